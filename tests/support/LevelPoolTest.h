#pragma once
// Base of fixtures that load level files: the level's pool at the arena's start, a scratch stack
// and the global engine made current; the engine a load built is released before they go.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include "support/LevelFileBuilder.h"

class LevelPoolTest : public ::testing::Test {
protected:
    static constexpr int kPoolBytes = 16 * 1024 * 1024;

    explicit LevelPoolTest(int poolBytes = kPoolBytes) : poolBytes_(poolBytes) {}
    void SetUp() override { OpenPool(); }
    void TearDown() override {
        ReleaseEngine();
        ClosePool();
    }

    void OpenPool() {
        memxInitialize(&pool_, hostMainMemory(), poolBytes_, 16);
        memxScratchCreate(scratch_, sizeof(scratch_));
        global_ = qenGE_Create(&pool_);
        qenGE_SetCurrent(global_);
    }
    void ReleaseEngine() {
        if (engine_) {
            qenEN_Release();
            qenEN_Destroy(engine_);
            engine_ = nullptr;
        }
    }
    void ClosePool() {
        qenGE_Destroy(global_);
        memxScratchDestroy();
        memxRelease(&pool_);
    }
    // Loads the level file (its bytes kept in file_) into engine_.
    sQENENGINE* Load(LevelFileBuilder& lf, int loadWorld = 1) {
        file_ = lf.bytes();
        sUFO ufo;
        EXPECT_EQ(ufoMemoryOpen(file_.data(), int(file_.size()), &ufo), 1);
        engine_ = qenIO_Load(&pool_, &ufo, loadWorld);
        ufoClose(&ufo);
        return engine_;
    }

    sMEMX pool_{};
    sGLOBAL_ENGINE* global_ = nullptr;
    sQENENGINE* engine_ = nullptr;
    std::vector<uint8_t> file_;

private:
    int poolBytes_;
    alignas(16) uint8_t scratch_[4096];
};
