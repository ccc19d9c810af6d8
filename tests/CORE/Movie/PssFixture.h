#pragma once
// The stream player's host made fresh for each test: the I/O-processor heap with the player's
// two buffers reserved, the sound processor and its log, the disc stream, a movie pool over
// static memory, and a disc (also the host folder) to put movies on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Movie/PssPlayer.h"
#include "Host/Cdvd/CdStream.h"
#include "Host/Iop/IopHeap.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "support/DiscBuilder.h"

constexpr int kPssPoolSize = 0x380000;
alignas(64) inline uint8_t g_pssPool[kPssPoolSize];

template <typename Base> class PssFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        hostIopHeapReset();
        ResetPSSIOPMemory();
        hostSdReset();
        hostSpuReset();
        hostAudioReset();
        hostCdStreamReset();
        InitPSSIOPMemory();
        newPool();
        hostSetDiscRoot(disc_.root().c_str());
        hostSetHostRoot(disc_.root().c_str());
        CRenderer::miScreenWidth = 640;
        CRenderer::miScreenHeight = 448;
    }
    void TearDown() override {
        hostAudioSetSink(nullptr);
        memxRelease(&pool_);
        ResetPSSIOPMemory();
        hostIopHeapReset();
        hostSdReset();
        hostSpuReset();
        hostCdStreamReset();
        sceFsReset();
        Base::TearDown();
    }
    // The movie pool, empty again.
    void newPool(int size = kPssPoolSize) {
        memxRelease(&pool_);
        memxInitialize(&pool_, g_pssPool, size, 64);
    }
    static std::string discPath(const std::string& name) {
        return "cdrom0:\\DUSKVANE\\MOVIES\\" + name;
    }
    bool start(const std::string& path) {
        return InitPSSMoviePlayer(path.c_str(), &pool_, false, false, true, 2, 0);
    }
    bool startMovie(const std::vector<uint8_t>& movie, const std::string& name = "X.PSS") {
        disc_.file("MOVIES/" + name, std::string(movie.begin(), movie.end()));
        return start(discPath(name));
    }
    DiscBuilder disc_;
    sMEMX pool_{};
};
