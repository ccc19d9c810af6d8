// The script services' model animation: systems created on model objects over the level's
// shared animation packages, and the node frames the cut-scene camera reads.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/ImageBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/TraceRecorder.h"

namespace {

class VseAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        memxInitialize(&pool_, hostMainMemory(), 16 * 1024 * 1024, 16);
        memxScratchCreate(scratch_, sizeof(scratch_));
        global_ = qenGE_Create(&pool_);
        qenGE_SetCurrent(global_);
        // Shared data 1 is the sound "boom", 3 the package "walk".
        GdbBuilder db;
        db.index({{"boom", GDB_TYPE_SND}, {"walk", GDB_TYPE_MBA}});
        db.load("boom", gdbSoundEntry(8)).load("walk", gdbAnimationEntry(7));
        db.raw(imageTagBytes("end"));
        db_ = std::make_unique<TestDatabase>(db, &pool_);
        ASSERT_TRUE(db_->opened());
        LevelFileBuilder lf;
        lf.config({}).sharedData(1, 16, "boom").sharedData(3, 16384, "walk");
        file_ = lf.bytes();
        sUFO ufo;
        ASSERT_EQ(ufoMemoryOpen(file_.data(), int(file_.size()), &ufo), 1);
        engine_ = qenIO_Load(&pool_, &ufo, 0);
        ufoClose(&ufo);
        ASSERT_NE(engine_, nullptr);
        object_.Type = QEN_OBJECT_DELMORMESH;
        object_.pTypeData = &mesh_;
    }
    void TearDown() override {
        if (engine_) {
            qenEN_Release();
            qenEN_Destroy(engine_);
        }
        db_.reset();
        qenGE_Destroy(global_);
        memxScratchDestroy();
        memxRelease(&pool_);
    }

    FakeGfxContext gfx_;
    cVSESERVICES services_;
    sMEMX pool_{};
    alignas(16) uint8_t scratch_[4096];
    sGLOBAL_ENGINE* global_ = nullptr;
    sQENENGINE* engine_ = nullptr;
    std::vector<uint8_t> file_;
    std::unique_ptr<TestDatabase> db_;
    struct QEN_OBJECT_DELMORMESH mesh_ {};
    sQENOBJECT object_{};
};

} // namespace

TEST_F(VseAnimationTest, CreateTakesAModelObjectAndAnAnimationPackage) {
    int used = memxGetUsedMem(&pool_);
    auto* system = static_cast<DELMORANM_SYSTEM*>(services_.AnmCreate(&object_, 3));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->pMesh, &mesh_);
    EXPECT_EQ(system->pPool, &pool_); // the level's pool
    auto* walk = static_cast<sGDBMBA*>(gdbGetEntrie("walk")->data);
    EXPECT_EQ(system->pDefaultSet, &walk->AnimSet);
    // Play, update and loop count reach the system.
    services_.AnmPlay(system, 7, 0.5f, 0.0f, 0);
    services_.AnmUpdate(system, 0.6f);
    EXPECT_EQ(services_.AnmGetLoopCount(system), 1);
    services_.AnmDestroy(system);
    EXPECT_EQ(memxGetUsedMem(&pool_), used);

    // Another kind of entry, an empty or missing index, another type of object: refused.
    sQENOBJECT sprite{};
    sprite.Type = QEN_OBJECT_SPRITE;
    sprite.pTypeData = &mesh_;
    const struct {
        sQENOBJECT* object;
        int index;
    } refused[] = {{&object_, 1},   {&object_, 2}, {&object_, -1},
                   {&object_, 999}, {&sprite, 3},  {nullptr, 3}};
    for (const auto& r : refused) {
        TraceRecorder trace;
        EXPECT_EQ(services_.AnmCreate(r.object, r.index), nullptr) << r.index;
        EXPECT_EQ(trace.count("ERROR"), 1) << r.index;
    }
    EXPECT_EQ(memxGetUsedMem(&pool_), used);
}

TEST_F(VseAnimationTest, NodeFramesAtTheCurrentPlayPosition) {
    // Node 0x55 moves one fine step along x per frame; 3 frames at 10 per second.
    sMBR_DELMORANIMNODE track{
        0x55,
        DELMORANIM_TRACK_TRANSFORM,
        0,
        {3u << 30, (512u << 20 | 512u << 10 | 512u) | 1u << 30, 512u << 20 | 512u << 10 | 512u}};
    uint32_t frames[2] = {513u << 20 | 512u << 10 | 512u, 514u << 20 | 512u << 10 | 512u};
    CMbr_DelMorAnim anim{};
    anim.Id = 4;
    anim.FrameCount = 3;
    anim.FrameRate = 10.0f;
    anim.TrackCount = 1;
    anim.FrameSize = 4;
    anim.pTracks = &track;
    anim.pFrames = reinterpret_cast<uint8_t*>(frames);
    sGDBMBA package{};
    package.AnimSet = {1, &anim};
    DELMORANM_SYSTEM* system = delmoranmSysCreate(&mesh_, &package, &pool_);
    ASSERT_NE(system, nullptr);
    delmoranmSysPushAnim(system, 4, -1.0f, 0.0f, 0, nullptr);
    delmoranmSysIntegrateTime(system, nullptr, 0.15f);
    float q[4];
    MTH_VECTOR3 t;
    ASSERT_TRUE(services_.AnmNodeFrame(system, 0x55, q, &t));
    EXPECT_NEAR(t.x, 1.5f * 0.009765625f, 1e-6f);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    EXPECT_FALSE(services_.AnmNodeFrame(system, 0x56, q, &t));
    EXPECT_FALSE(services_.AnmNodeFrame(nullptr, 0x55, q, &t));
    delmoranmSysDestroy(system);
}
