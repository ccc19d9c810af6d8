#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "Host/Memory/HostMemory.h"
#include "support/TraceRecorder.h"

namespace {

constexpr float kStep = 0.009765625f; // one fine translation step
constexpr uint32_t kNode = 0x200;

uint32_t pack(uint32_t x, uint32_t y, uint32_t z) {
    return (x << 20) | (y << 10) | z;
}

// An animation as the loader leaves it: node kNode moves along x by `step` fine steps per
// frame and turns about z by `turn` (as a stored magnitude) per frame.
struct Anim {
    CMbr_DelMorAnim a{};
    std::vector<sMBR_DELMORANIMNODE> tracks;
    std::vector<uint8_t> frames;
    std::vector<sDELMORANIMEVENT> events;

    Anim(uint32_t id, uint32_t n, float rate, int step, uint32_t turn = 0) {
        tracks = {{kNode,
                   DELMORANIM_TRACK_TRANSFORM,
                   0,
                   {3u << 30, pack(512, 512, 512) | (3u << 30), pack(512, 512, 512)}}};
        frames.resize((n - 1) * 8);
        for (uint32_t f = 1; f < n; ++f) {
            uint32_t rot = (3u << 30) | (turn * f);
            uint32_t fine = pack(uint32_t(512 + step * int(f)), 512, 512);
            std::memcpy(&frames[(f - 1) * 8], &rot, 4);
            std::memcpy(&frames[(f - 1) * 8 + 4], &fine, 4);
        }
        a.Id = id;
        a.FrameCount = n;
        a.FrameRate = rate;
        a.FrameSize = 8;
    }
    void finish() {
        a.TrackCount = uint32_t(tracks.size());
        a.pTracks = tracks.data();
        a.pFrames = frames.empty() ? nullptr : frames.data();
        a.pEvents = events.empty() ? nullptr : events.data();
        a.EventCount = uint32_t(events.size());
    }
};

// A package of animations sorted by id.
struct Package {
    std::deque<Anim> anims;
    std::vector<CMbr_DelMorAnim> table;
    sGDBMBA mba{};
    void finish() {
        table.clear();
        for (Anim& an : anims) {
            an.finish();
            table.push_back(an.a);
        }
        mba.AnimSet.AnimCount = uint32_t(table.size());
        mba.AnimSet.pAnims = table.data();
    }
    CMbr_DelMorAnim* anim(uint32_t id) { return mba.AnimSet.GetAnim(id); }
};

// A model object of two nodes; node 1 (kNode) is animated.
struct Rig {
    _GDB_DELMOR_SCENENODE nodes[2]{};
    _GDB_DELMOR_MODEL models[1]{};
    _GDB_DELMOR_SCENE scene{};
    sDELMORNODEXFORM xforms[2]{};
    struct QEN_OBJECT_DELMORMESH mesh {};
    Rig() {
        nodes[0].Id = 0x100;
        nodes[0].Parent = -1;
        nodes[1].Id = kNode;
        for (int i = 0; i < 2; ++i) {
            nodes[i].Rotation = xforms[i].Rotation = {0, 0, 0, 1};
            xforms[i].Flags = DELMOR_XFORM_RESETTABLE | DELMOR_XFORM_ANIMATED;
        }
        models[0].Id = 0x900;
        models[0].Node = 1;
        scene.pNodes = nodes;
        scene.NodeCount = 2;
        scene.pModels = models;
        scene.ModelCount = 1;
        mesh.pScene = &scene;
        mesh.pNodeXForms = xforms;
        mesh.AnimLod = 65535;
        mesh.ActiveModel = -1;
    }
    float x() const { return xforms[1].Translation.x; }
    float angle() const { return 2.0f * std::atan2(xforms[1].Rotation.z, xforms[1].Rotation.w); }
};

class AnmSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        memxInitialize(&pool_, hostMainMemory(), 256 * 1024, 16);
        // 1: 11 frames at 10/s, 1 step per frame. 2: 11 frames, -2 steps and a turn per frame.
        // 3: 26 frames at 25/s. 4: one frame.
        pkg_.anims.emplace_back(1, 11, 10.0f, 1);
        pkg_.anims.emplace_back(2, 11, 10.0f, -2, 40);
        pkg_.anims.emplace_back(3, 26, 25.0f, 1);
        pkg_.anims.emplace_back(4, 1, 10.0f, 0);
        pkg_.finish();
        used_ = memxGetUsedMem(&pool_);
        sys_ = delmoranmSysCreate(&rig_.mesh, &pkg_.mba, &pool_);
        ASSERT_NE(sys_, nullptr);
    }
    void TearDown() override {
        delmoranmSysDestroy(sys_);
        EXPECT_EQ(memxGetUsedMem(&pool_), used_);
        memxRelease(&pool_);
    }
    DELMORANM_SOURCE& cur() { return *sys_->pCurrent; }
    DELMORANM_SOURCE& prev() { return *sys_->pPrevious; }

    sMEMX pool_{};
    int used_ = 0;
    Package pkg_;
    Rig rig_;
    DELMORANM_SYSTEM* sys_ = nullptr;
};

} // namespace

TEST_F(AnmSystemTest, CreationAndHandlers) {
    EXPECT_EQ(sys_->pCurrent, &sys_->SourceA);
    EXPECT_EQ(cur().pContext->pAnim, pkg_.anim(1)); // the set's first
    EXPECT_FLOAT_EQ(cur().Duration, 1.0f);
    EXPECT_EQ(delmoranmSysCreate(nullptr, &pkg_.mba, &pool_), nullptr);
    EXPECT_EQ(delmoranmSysCreate(&rig_.mesh, nullptr, &pool_), nullptr);
    EXPECT_EQ(delmoranmSysCreate(&rig_.mesh, &pkg_.mba, nullptr), nullptr);

    // A pool that runs out part way gives back what was taken.
    sMEMX small{};
    memxInitialize(&small, static_cast<uint8_t*>(hostMainMemory()) + (1 << 20), 200, 16);
    int before = memxGetUsedMem(&small);
    {
        TraceRecorder quiet;
        EXPECT_EQ(delmoranmSysCreate(&rig_.mesh, &pkg_.mba, &small), nullptr);
    }
    EXPECT_EQ(memxGetUsedMem(&small), before);
    memxRelease(&small);

    // One handler per node; indices outside the table are refused, not written.
    ANM_HANDLER h{&pool_, &rig_};
    delmoranmSysSetHandler(sys_, 1, &h);
    ASSERT_NE(delmoranmSysGetHandler(sys_, 1), nullptr);
    EXPECT_EQ(delmoranmSysGetHandler(sys_, 1)->pUser, &rig_);
    delmoranmSysClrHandler(sys_, 1);
    EXPECT_EQ(delmoranmSysGetHandler(sys_, 1)->pFunction, nullptr);
    EXPECT_EQ(delmoranmSysGetHandler(sys_, 1)->pUser, &rig_);
    TraceRecorder trace;
    for (int16_t bad : {int16_t(2), int16_t(-1), int16_t(32767)}) {
        delmoranmSysSetHandler(sys_, bad, &h);
        delmoranmSysClrHandler(sys_, bad);
        EXPECT_EQ(delmoranmSysGetHandler(sys_, bad), nullptr);
    }
    EXPECT_EQ(trace.count("refused"), 9);
}

TEST_F(AnmSystemTest, SourcesAdvanceByTheirRules) {
    struct Case {
        const char* what;
        uint32_t flags;
        float duration, time, dt;
        float endTime;
        uint32_t loops;
        bool ended;
    } cases[] = {
        {"looping wraps once", DELMORANM_LOOP, 1.0f, 0.9f, 2.5f, 0.4f, 1, false},
        {"one-shot stops at its end", 0, 1.0f, 0.9f, 0.5f, 1.0f, 1, true},
        {"reversed wrap", DELMORANM_LOOP | DELMORANM_REVERSED, 1.0f, 0.2f, 0.5f, 0.7f, 1, false},
        {"reversed counts every wrap", DELMORANM_LOOP | DELMORANM_REVERSED, 1.0f, 0.2f, 2.5f, 0.7f,
         3, false},
        {"reversed exact wrap", DELMORANM_LOOP | DELMORANM_REVERSED, 1.0f, 0.5f, 2.5f, 0.0f, 2,
         false},
        {"reversed one-shot", DELMORANM_REVERSED, 1.0f, 0.2f, 0.5f, 0.0f, 1, true},
        {"no length holds 0", DELMORANM_LOOP, 0.0f, 0.0f, 0.1f, 0.0f, 1, false},
        {"no length reversed", DELMORANM_LOOP | DELMORANM_REVERSED, 0.0f, 0.0f, 0.1f, 0.0f, 1,
         false},
        {"negative length", DELMORANM_LOOP, -2.0f, 0.0f, 0.1f, 0.0f, 1, false},
        {"tiny length, long step", DELMORANM_LOOP, 1e-6f, 0.0f, 1000.0f, -1.0f, 1, false},
        {"reversed tiny length", DELMORANM_LOOP | DELMORANM_REVERSED, 0.001f, 0.0f, 1000.0f, -1.0f,
         1000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delmoranmSysPushAnim(sys_, 1, c.duration, 0.0f, c.flags | DELMORANM_RESTART, nullptr);
        cur().Time = c.time;
        delmoranmSysIntegrateTime(sys_, nullptr, c.dt);
        if (c.endTime >= 0.0f) {
            EXPECT_NEAR(cur().Time, c.endTime, 1e-5f);
        } else {
            EXPECT_GE(cur().Time, 0.0f);
            EXPECT_LE(cur().Time, c.duration);
        }
        EXPECT_NEAR(double(cur().LoopCount), double(c.loops), c.loops / 1000.0);
        EXPECT_EQ((cur().Flags & DELMORANM_ENDED) != 0, c.ended);
    }
    // An ended source stays put.
    delmoranmSysPushAnim(sys_, 1, 1.0f, 0.0f, DELMORANM_RESTART, nullptr);
    delmoranmSysIntegrateTime(sys_, nullptr, 2.0f);
    delmoranmSysIntegrateTime(sys_, nullptr, 2.0f);
    EXPECT_EQ(cur().LoopCount, 1u);
    EXPECT_FLOAT_EQ(cur().Time, 1.0f);
}

TEST_F(AnmSystemTest, PushRules) {
    delmoranmSysPushAnim(sys_, 2, 1.0f, 0.0f, 0, nullptr);
    delmoranmSysPushAnim(sys_, 1, 1.0f, 0.5f, DELMORANM_LOOP, nullptr);
    DELMORANM_SOURCE* first = sys_->pCurrent;
    EXPECT_EQ(first, &sys_->SourceA); // the sources swap at every push
    EXPECT_EQ(first->Time, 0.0f);
    delmoranmSysIntegrateTime(sys_, nullptr, 0.3f);
    first->LoopCount = 5;
    // The same push while it plays: only the loop count is cleared.
    delmoranmSysPushAnim(sys_, 1, 1.0f, 0.5f, DELMORANM_LOOP, nullptr);
    EXPECT_EQ(sys_->pCurrent, first);
    EXPECT_EQ(first->LoopCount, 0u);
    EXPECT_FLOAT_EQ(first->Time, 0.3f);
    EXPECT_FLOAT_EQ(sys_->BlendElapsed, 0.3f);

    // The playing animation pushed with another duration goes on from its time, unfaded.
    delmoranmSysPushAnim(sys_, 1, 0.25f, 0.5f, DELMORANM_LOOP, nullptr);
    EXPECT_NE(sys_->pCurrent, first);
    EXPECT_NEAR(cur().Time, 0.3f - 0.25f, 1e-6f); // at or beyond the new duration
    EXPECT_TRUE(cur().Flags & DELMORANM_BLEND_DONE);
    EXPECT_TRUE(prev().Flags & DELMORANM_BLEND_DONE);
    EXPECT_TRUE(delmoranmSysIsBlendOver(sys_));
    // Another reverse bit does not go on from it; reversed starts at the end.
    delmoranmSysPushAnim(sys_, 1, 0.8f, 0.5f, DELMORANM_REVERSED, nullptr);
    EXPECT_FLOAT_EQ(cur().Time, 0.8f);
    EXPECT_FALSE(cur().Flags & DELMORANM_BLEND_DONE);
    // With the restart flag the same animation starts over and fades in.
    delmoranmSysPushAnim(sys_, 1, 0.8f, 0.5f, DELMORANM_RESTART, nullptr);
    EXPECT_EQ(cur().Time, 0.0f);
    EXPECT_FALSE(cur().Flags & DELMORANM_BLEND_DONE);
    EXPECT_FALSE(delmoranmSysIsBlendOver(sys_));
    // Freezing stops the outgoing source where it is.
    delmoranmSysPushAnim(sys_, 2, 1.0f, 0.5f, DELMORANM_FREEZE_PREVIOUS, nullptr);
    EXPECT_TRUE(prev().Flags & DELMORANM_ENDED);

    // Own length; an id not in the package keeps the animation chosen before, traced.
    delmoranmSysPushAnim(sys_, 3, -1.0f, 0.0f, 0, nullptr);
    EXPECT_FLOAT_EQ(delmoranmSysGetDuration(sys_), 1.0f);
    TraceRecorder trace;
    DELMORANM_CONTEXT* c = sys_->pPrevious->pContext;
    CMbr_DelMorAnim* before = c->pAnim;
    delmoranmSysPushAnim(sys_, 77, -1.0f, 0.0f, 0, nullptr);
    EXPECT_TRUE(trace.contains("No Animation 77 In Package"));
    EXPECT_EQ(cur().pContext, c);
    EXPECT_EQ(c->pAnim, before);
    EXPECT_FLOAT_EQ(delmoranmSysGetDuration(sys_), delmoranmGetDuration(c));
    // Another package for one push.
    Package other;
    other.anims.emplace_back(9, 5, 10.0f, 1);
    other.finish();
    delmoranmSysPushAnim(sys_, 9, -1.0f, 0.0f, 0, &other.mba);
    EXPECT_EQ(cur().pContext->pAnim, other.anim(9));
    EXPECT_FLOAT_EQ(delmoranmSysGetDuration(sys_), 0.4f);
}

TEST_F(AnmSystemTest, TimeStepsPoseAndCrossFade) {
    // Evaluation maps the source's duration onto the animation's length: animation 3 (1 s)
    // over 2 s is at 0.5 s, frame 12.5, at source time 1.0.
    delmoranmSysPushAnim(sys_, 3, 2.0f, 0.0f, 0, nullptr);
    delmoranmSysIntegrateTime(sys_, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(cur().pContext->Time, 0.5f);
    EXPECT_NEAR(rig_.x(), 12.5f * kStep, 1e-6f);
    EXPECT_TRUE(cur().Flags & DELMORANM_BLEND_DONE); // a blend time of 0 ends at once

    // Animation 1 at frame 4 (x = 4 steps) fades over 1 s into animation 2 from frame 0.
    delmoranmSysPushAnim(sys_, 1, 1.0f, 0.0f, DELMORANM_RESTART, nullptr);
    delmoranmSysIntegrateTime(sys_, nullptr, 0.4f);
    EXPECT_NEAR(rig_.x(), 4 * kStep, 1e-6f);
    delmoranmSysPushAnim(sys_, 2, 1.0f, 1.0f, DELMORANM_FREEZE_PREVIOUS, nullptr);
    // A step of 0 before the fade starts shows the previous animation alone.
    delmoranmSysIntegrateTime(sys_, nullptr, 0.0f);
    EXPECT_NEAR(rig_.x(), 4 * kStep, 1e-6f);
    EXPECT_EQ(sys_->BlendElapsed, 0.0f);
    // A quarter in: the new animation at frame 2.5 (x = -5 steps, turned by 2.5 steps), the
    // frozen one still at frame 4, mixed a quarter of the way.
    delmoranmSysIntegrateTime(sys_, nullptr, 0.25f);
    EXPECT_FLOAT_EQ(sys_->BlendElapsed, 0.25f);
    EXPECT_NEAR(rig_.x(), 0.25f * -5 * kStep + 0.75f * 4 * kStep, 1e-6f);
    CDelXForm fresh;
    CDelMorManager().InterpolateFrame(pkg_.anim(2), 2.5f, 0, &fresh);
    float turned = 2.0f * std::atan2(fresh.Rotation.z, fresh.Rotation.w);
    EXPECT_NEAR(rig_.angle(), 0.25f * turned, 1e-5f); // slerp from the rest orientation
    delmoranmSysIntegrateTime(sys_, nullptr, 0.0f);   // a step of 0 keeps the fade where it is
    EXPECT_FLOAT_EQ(sys_->BlendElapsed, 0.25f);
    // Past the blend time the new animation shows alone.
    delmoranmSysIntegrateTime(sys_, nullptr, 0.75f);
    EXPECT_TRUE(delmoranmSysIsBlendOver(sys_));
    EXPECT_NEAR(rig_.x(), -20 * kStep, 1e-6f);
    EXPECT_EQ(delmoranmSysGetLoopCnt(sys_), 1u);

    // A one-frame animation looping over its own length (0) holds frame 0.
    delmoranmSysPushAnim(sys_, 4, -1.0f, 0.0f, DELMORANM_LOOP, nullptr);
    delmoranmSysIntegrateTime(sys_, nullptr, 0.1f);
    EXPECT_EQ(cur().Time, 0.0f);
    EXPECT_EQ(rig_.x(), 0.0f);
    EXPECT_EQ(delmoranmSysGetTime(sys_), 0.0f);
}

TEST_F(AnmSystemTest, PositionsAndDurations) {
    delmoranmSysPushAnim(sys_, 1, 2.0f, 0.5f, DELMORANM_LOOP, nullptr);
    delmoranmSysSetTime(sys_, 0.25f);
    EXPECT_FLOAT_EQ(cur().Time, 0.5f);
    EXPECT_FLOAT_EQ(delmoranmSysGetTime(sys_), 0.25f);
    EXPECT_FLOAT_EQ(delmoranmSysGetTimeLeft(sys_), 1.5f);
    delmoranmSysSetDuration(sys_, 4.0f, true);
    EXPECT_FLOAT_EQ(cur().Time, 1.0f);
    delmoranmSysSetDuration(sys_, 1.0f, false);
    EXPECT_FLOAT_EQ(cur().Time, 1.0f);
    EXPECT_FLOAT_EQ(delmoranmSysGetDuration(sys_), 1.0f);
    delmoranmSysSetDuration(sys_, 0.0f, false);
    cur().Time = 0.5f;
    delmoranmSysSetDuration(sys_, 3.0f, true); // from no length: the start
    EXPECT_EQ(cur().Time, 0.0f);
    delmoranmSysSetFlags(sys_, 0x123);
    EXPECT_EQ(delmoranmSysGetFlags(sys_), 0x123u);
    delmoranmSysSetBlend(sys_, 0.2f, 0.4f);
    EXPECT_FALSE(delmoranmSysIsBlendOver(sys_));
    delmoranmSysSetBlend(sys_, 0.4f, 0.4f);
    EXPECT_TRUE(delmoranmSysIsBlendOver(sys_));

    DELMORANM_CONTEXT* c = cur().pContext;
    EXPECT_EQ(delmoranmGetFrameCount(c), 11u);
    delmoranmEvalTime(c, 0.5f);
    EXPECT_FLOAT_EQ(c->Time, 0.5f);
    EXPECT_EQ(delmoranmSetKeyframes(c, 3), 2);
    EXPECT_EQ(delmoranmSetKeyframes(c, 5), -1);
    EXPECT_EQ(c->pAnim, pkg_.anim(3));
    EXPECT_TRUE(delmoranmCheckCompatible(&pkg_.mba.AnimSet, 4));
    EXPECT_FALSE(delmoranmCheckCompatible(&pkg_.mba.AnimSet, 5));
    // The active model's node has the first track of the animation.
    EXPECT_EQ(delmoranmGetIndexOfNode0(c), 0);
    rig_.mesh.ActiveModel = 0;
    rig_.models[0].Id = kNode;
    EXPECT_EQ(delmoranmGetIndexOfNode0(c), 0);
    rig_.models[0].Id = 0x999;
    EXPECT_EQ(delmoranmGetIndexOfNode0(c), -1);
}

TEST_F(AnmSystemTest, EventStateAtAPositionOfTheCurrentAnimation) {
    // Animation 1 lasts 1 s (frames 0..10): position 0.5 is frame 5.
    Anim& a1 = pkg_.anims[0];
    a1.events = {{5.0f, 0xE1}, {8.0f, 0xE1}};
    Anim& a2 = pkg_.anims[1];
    a2.tracks.push_back({0x300, DELMORANIM_TRACK_EVENTS, 8, {0, 0, 0}});
    a2.a.Frame0EventBits = 0;
    a2.a.EventTrackFrame0[2] = 0xE2; // bit 1
    a2.a.FrameSize = 9;
    a2.frames.assign(10 * 9, 0);
    for (uint32_t f = 4; f < 11; ++f)
        a2.frames[(f - 1) * 9 + 8] = 0x02;
    pkg_.finish();
    pkg_.table[1].pEventTrack = &pkg_.anims[1].tracks[1];
    delmoranmSysPushAnim(sys_, 1, 3.0f, 0.0f, 0, nullptr);
    struct Case {
        float position;
        int state;
    } list[] = {{0.49f, 0}, {0.5f, 1}, {0.79f, 1}, {0.8f, 0}};
    for (const Case& c : list)
        EXPECT_EQ(delmoranmGetEventState(sys_, 0xE1, c.position), c.state) << c.position;
    // The event track answers the masked bit.
    delmoranmSysPushAnim(sys_, 2, 1.0f, 0.0f, 0, nullptr);
    EXPECT_EQ(delmoranmGetEventState(sys_, 0xE2, 0.39f), 0);
    EXPECT_EQ(delmoranmGetEventState(sys_, 0xE2, 0.4f), 2);
    EXPECT_EQ(delmoranmGetEventState(sys_, 0xE1, 0.4f), 0);
    EXPECT_EQ(delmoranmGetEventState(nullptr, 0xE2, 0.4f), 0);
}
