// The spawners' common sequence and their entry points, the standard projectiles, the game
// pause, the caps on live instances and the placements the later spawners compute.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "SpawnFixture.h"
#include "support/TraceRecorder.h"

namespace {

#define EXPECT_ROW(row, ex, ey, ez)                                                                \
    do {                                                                                           \
        EXPECT_NEAR((row)[0], ex, 1e-5f);                                                          \
        EXPECT_NEAR((row)[1], ey, 1e-5f);                                                          \
        EXPECT_NEAR((row)[2], ez, 1e-5f);                                                          \
    } while (0)

using Events = std::vector<std::pair<std::string, sQENOBJECT*>>;

Events EventsOf(sQENOBJECT* object) {
    Events out;
    for (const auto& e : RecordingBhv::events) {
        if (e.second == object) {
            out.push_back(e);
        }
    }
    return out;
}

// Spawning while the game runs starts the behaviour at once, with its reference as a pointer;
// the spawned state decides whether the game manager keeps the object.
TEST_F(SpawnTest, CommonSequenceStartsTheBehaviourWithItsReferencesAsPointers) {
    SetRunning(true);
    sQENOBJECT* other = Object(3, {1, 2, 3});
    struct Case {
        eZVBUSPAWNSTATE state;
        bool boundAndCell;
        std::vector<std::string> manager;
        int bounds; // the start updates the bound once more
    } cases[] = {
        {ZVBU_SPAWNSTATE_KEPT, true, {"register"}, 2},
        {ZVBU_SPAWNSTATE_LEVEL, false, {}, 1},
        {ZVBU_SPAWNSTATE_NONE, true, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        RecordingGameManager manager;
        RecordingBhv::events.clear();
        RecordingBhv::otherAtStart.clear();
        auto* bhv = static_cast<RecordingBhv*>(
            zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE}, nullptr,
                           RecordingBhv::UCID, [](sQENOBJECT* o) {
                               o->pVTable = &table;
                               Move(o, {4, 5, 6});
                           }));
        ASSERT_NE(bhv, nullptr);
        sQENOBJECT* o = bhv->GetObject();
        bhv->pOther = zvbuRefOf(other);
        EXPECT_EQ(bhv->pOther.word(), other->UID);
        zvbuSpawnFinish(bhv, c.state, c.boundAndCell);

        EXPECT_EQ(o->Tag, ZVBU_TAG_OTHER);
        EXPECT_EQ(o->Type, QEN_OBJECT_XNODE);
        const MTH_VECTOR3 at = Position(o);
        EXPECT_EQ(at.x, 4.0f);
        EXPECT_EQ(at.z, 6.0f);
        EXPECT_EQ(EventsOf(o), (Events{{"after-load", o}, {"start", o}, {"post-start", o}}));
        EXPECT_EQ(RecordingBhv::otherAtStart, std::vector<sQENOBJECT*>{other});
        EXPECT_EQ(bhv->pOther, other);
        std::vector<std::string> calls;
        for (const auto& call : manager.calls) {
            calls.push_back(call.first);
        }
        EXPECT_EQ(calls, c.manager);
        EXPECT_EQ(bhv->IsSpawned(), c.state == ZVBU_SPAWNSTATE_NONE ? 0 : 1);
        EXPECT_EQ(counts[o].updateWBound, c.bounds);
        EXPECT_EQ(counts[o].updateCellID, c.bounds);
    }
}

// Outside the game the sequence builds and fills the behaviour but starts nothing.
TEST_F(SpawnTest, OutsideTheGameTheSpawnStartsNothing) {
    RecordingBhv* bhv = Spawn({0, 0, 0});
    ASSERT_NE(bhv, nullptr);
    EXPECT_TRUE(RecordingBhv::events.empty());
    EXPECT_EQ(bhv->GetLockCount(), ZVBHV_LOCK_UNSTARTED);
}

// No object, a class without code and a class whose instance finds no memory: null, and no
// object is left behind, in the game (the queue takes it) and outside it (at once).
TEST_F(SpawnTest, FailedCreationOrAttachLeavesNoObject) {
    const sQENZVCLASS* classes[] = {&RecordingBhv::NoCode, &RecordingBhv::NoMemory};
    for (bool running : {false, true}) {
        SetRunning(running);
        for (const sQENZVCLASS* zvClass : classes) {
            SCOPED_TRACE(std::string(zvClass->pName.get()) + (running ? " running" : ""));
            TraceRecorder trace;
            int placed = 0;
            ZVBhv_Basic* bhv =
                zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE}, nullptr,
                               *zvClass, [&](sQENOBJECT*) { ++placed; });
            EXPECT_EQ(bhv, nullptr);
            EXPECT_EQ(placed, 1);
            EXPECT_EQ(trace.count("not spawned"), 1);
            qenOB_FlushDestroyQueue();
            EXPECT_EQ(CountTag(ZVBU_TAG_OTHER), 0);
        }
    }
    // A full object pool: nothing placed, nothing attached.
    while (qenOB_Create(QEN_OBJECT_XNODE, 5, 0)) {
    }
    int placed = 0;
    EXPECT_EQ(zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE}, nullptr,
                             RecordingBhv::UCID, [&](sQENOBJECT*) { ++placed; }),
              nullptr);
    EXPECT_EQ(placed, 0);
    EXPECT_EQ(CountTag(ZVBU_TAG_OTHER), 0);
    EXPECT_TRUE(RecordingBhv::events.empty());
}

class LinkedSpawnTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        UseModelType();
        scene_ = scenes_.one;
    }
    SkinScenes scenes_;
    _GDB_DELMOR_SCENE* scene_ = nullptr;
};

TEST_F(LinkedSpawnTest, LinkedObjectFollowsItsParentAndEndsAfterItsLifeTime) {
    SetRunning(true);
    sQENOBJECT* parent = Object(1, {10, 0, 0});
    Attach(parent, ZVBhv_Basic::UCID);
    Start(parent);
    RecordingGameManager manager;

    ZVBhv_Linker* linker = zvbuSpawnLinkedObject({1, 2, 3}, {0, 3, 4}, scene_, parent, -1, 2.0f);
    ASSERT_NE(linker, nullptr);
    sQENOBJECT* o = linker->GetObject();
    EXPECT_EQ(o->Tag, ZVBU_TAG_OTHER);
    EXPECT_EQ(o->Type, QEN_OBJECT_DELMORMESH);
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    EXPECT_EQ(mesh->pScene.get(), scene_);
    // The object's z axis runs along the unit direction; the inverse undoes the matrix.
    const sMTHXFORM& x = mesh->XForm;
    EXPECT_ROW(x.Ref.m[2], 0.0f, 0.6f, 0.8f);
    EXPECT_ROW(x.Ref.m[3], 1.0f, 2.0f, 3.0f);
    MTH_VECTOR3 p{7, -2, 5};
    mthMat43_ApplyV3(&x.Ref, &p);
    mthMat43_ApplyV3(&x.IRef, &p);
    EXPECT_NEAR(p.x, 7.0f, 1e-4f);
    EXPECT_NEAR(p.y, -2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 5.0f, 1e-4f);
    // Started at once: the parent is linked and locked.
    EXPECT_EQ(linker->GetParent(), parent);
    EXPECT_EQ(linker->GetLockedParent(), parent);
    EXPECT_EQ(static_cast<ZVBhv_Basic*>(bhvInstance(parent))->GetLockCount(), 1);
    EXPECT_EQ(linker->GetNode(), -1);
    EXPECT_EQ(linker->IsSpawned(), 1);
    EXPECT_TRUE(manager.calls.empty());
    EXPECT_NE(linker->GetFlags() & ZVBHV_FLAG_AUTODESTROY, 0u);
    EXPECT_EQ(linker->GetAutoDestroyTime(), 2.0f);

    // Without a life time nothing is armed; without a parent the reference stays empty.
    ZVBhv_Linker* still = zvbuSpawnLinkedObject({0, 0, 0}, {1, 0, 0}, scene_, nullptr, 3, 0.0f);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetFlags() & ZVBHV_FLAG_AUTODESTROY, 0u);
    EXPECT_EQ(still->GetParent(), nullptr);
}

TEST_F(SpawnTest, CameraSpawnLooksAtTheOriginWithoutABehaviour) {
    MTH_VECTOR3 from{5, 6, 7};
    sQENOBJECT* o = zvbuSpawnCamera(&from);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Type, QEN_OBJECT_CAMERA);
    EXPECT_EQ(o->Tag, ZVBU_TAG_OTHER);
    EXPECT_EQ(o->pBehaviour, nullptr);
    const auto* cam = static_cast<const sQENOBJ_CAMERA*>(o->pTypeData);
    EXPECT_EQ(cam->From.x, 5.0f);
    EXPECT_EQ(cam->From.z, 7.0f);
    EXPECT_EQ(cam->At.x, 0.0f);
    EXPECT_EQ(cam->At.y, 0.0f);
    EXPECT_EQ(cam->At.z, 0.0f);
    EXPECT_EQ(cam->Fov, 0.9f);
    EXPECT_EQ(cam->Roll, 0.0f);
    EXPECT_EQ(cam->NearPlane, 10.0f);
    EXPECT_EQ(cam->FarPlane, 32768.0f);
}

TEST_F(SpawnTest, MasterIsSetOnTheObjectsBehaviour) {
    RecordingBhv* bhv = Spawn({0, 0, 0});
    sQENOBJECT* master = Object(1);
    SetObjMaster(bhv->GetObject(), master);
    EXPECT_EQ(bhv->GetMaster(), master);
    // Objects without a behaviour and null are left alone.
    SetObjMaster(master, bhv->GetObject());
    SetObjMaster(nullptr, master);
    EXPECT_EQ(master->pBehaviour, nullptr);
}

// Two pauses and one resume leave one freeze; a behaviour started meanwhile runs; tag 0 and
// objects without a behaviour are not touched; an extra resume cannot wrap the counter.
TEST_F(SpawnTest, PausesNestAndResumesStopAtZero) {
    SetRunning(true);
    sQENOBJECT* frozen = Object(1);
    Attach<RecordingBhv>(frozen, RecordingBhv::UCID);
    Start(frozen);
    sQENOBJECT* inTagZero = Object(0);
    auto* zero = Attach<RecordingBhv>(inTagZero, RecordingBhv::UCID);
    Start(inTagZero);
    auto* bhv = static_cast<RecordingBhv*>(bhvInstance(frozen));

    zvbuSetPause(1);
    EXPECT_EQ(qenGlobalEngine->Flags & QEN_GEFLAG_PAUSED, QEN_GEFLAG_PAUSED);
    zvbuSetPause(1);
    zvbuSetPause(0);
    EXPECT_EQ(bhv->GetFreezeCount(), 1u);
    EXPECT_EQ(zero->GetFreezeCount(), 0u);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 1u);
    // The timers follow the last call's argument.
    EXPECT_EQ(qenGlobalEngine->Flags & QEN_GEFLAG_PAUSED, 0u);

    RecordingBhv* late = Spawn({0, 0, 0});
    RecordingBhv::events.clear();
    Update(frozen, 0.1f);
    Update(late->GetObject(), 0.1f);
    EXPECT_EQ(RecordingBhv::events, (Events{{"update", late->GetObject()}}));

    zvbuSetPause(0);
    EXPECT_EQ(bhv->GetFreezeCount(), 0u);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
    TraceRecorder trace;
    zvbuSetPause(0);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
    EXPECT_EQ(bhv->GetFreezeCount(), 0u);
    EXPECT_EQ(trace.count("resume without a pause"), 1);
}

// With the cap minus one alive the next spawn first asks every instance, newest first, with
// the best so far, and gives up the class's choice; with one fewer nothing is asked.
TEST_F(SpawnTest, CapGivesUpTheClassesChoiceBeforeTheSpawn) {
    SetRunning(true);
    constexpr int kCap = ZVBU_CAP_DEADBODIES;
    std::vector<RecordingBhv*> live;
    for (int i = 0; i < kCap - 2; ++i) {
        live.push_back(Spawn({float(i), 0, 0}));
    }
    RecordingBhv::events.clear();
    RecordingBhv::ManageBhvMakeRoom(kCap);
    EXPECT_TRUE(RecordingBhv::events.empty());
    live.push_back(Spawn({9, 0, 0}));
    ASSERT_EQ(RecordingBhv::ManageBhvCount(), kCap - 1);

    // The instance spawned third is the one to go; the best so far is handed along.
    std::vector<std::pair<RecordingBhv*, RecordingBhv*>> asked;
    RecordingBhv::choose = [&](RecordingBhv* self, RecordingBhv* best) {
        asked.push_back({self, best});
        return self == live[2] ? self : best;
    };
    sQENOBJECT* chosen = live[2]->GetObject();
    RecordingBhv::ManageBhvMakeRoom(kCap);
    ASSERT_EQ(asked.size(), size_t(kCap - 1));
    EXPECT_EQ(asked.front().first, live.back());
    EXPECT_EQ(asked.back().first, live.front());
    EXPECT_EQ(asked.back().second, live[2]);
    EXPECT_EQ(RecordingBhv::events.back(),
              (std::pair<std::string, sQENOBJECT*>{"give up", chosen}));
    // Gone with the frame's destroy queue.
    EXPECT_NE(chosen->Flags & QEN_OBFLAG_DESTROYQUEUED, 0u);
    const uint32_t uid = chosen->UID;
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(RecordingBhv::ManageBhvCount(), kCap - 2);
    EXPECT_EQ(qenOB_FindByUID(uid), nullptr);

    // None chosen: the trace, and the spawn goes on over the cap.
    live.erase(live.begin() + 2);
    live.push_back(Spawn({10, 0, 0}));
    RecordingBhv::choose = [](RecordingBhv*, RecordingBhv* best) { return best; };
    TraceRecorder trace;
    RecordingBhv::ManageBhvMakeRoom(kCap);
    EXPECT_EQ(trace.count("Can't destroy a CManageBhv"), 1);
    EXPECT_NE(Spawn({11, 0, 0}), nullptr);
    EXPECT_EQ(RecordingBhv::ManageBhvCount(), kCap);

    // The newest leaving hands the head of the list to the one spawned before it.
    RecordingBhv* newest = RecordingBhv::ManageBhvFirst();
    RecordingBhv* before = newest->ManageBhvNext();
    newest->ManageBhvLeave();
    EXPECT_EQ(RecordingBhv::ManageBhvFirst(), before);
    EXPECT_EQ(RecordingBhv::ManageBhvCount(), kCap - 1);
}

// The standard projectiles: kinds 0 to 4 name their spawner's preset and the kind's power.
class RecordingSpawns : public cZVBUPENDINGSPAWNS {
public:
    RecordingSpawns() : previous_(zvbuPendingSpawnsInstall(this)) {}
    ~RecordingSpawns() override { zvbuPendingSpawnsInstall(previous_); }
    void ProjectileBullet(sQENOBJECT* shooter, int type, float power, const MTH_VECTOR3& at,
                          const MTH_VECTOR3& dir, float speed, float drop, float delay) override {
        calls.push_back(fakeCall("bullet", shooter, type, power, at, dir, speed, drop, delay));
    }
    void ProjectileLaser(sQENOBJECT* shooter, int type, float power, const MTH_VECTOR3& at,
                         const MTH_VECTOR3& dir, float size, int colour, float life) override {
        calls.push_back(
            fakeCall("laser", shooter, type, power, at, dir, size, unsigned(colour), life));
    }
    void ProxMine(sQENOBJECT* owner, const MTH_VECTOR3* at, const MTH_VECTOR3* target, int flag,
                  int placed, int type) override {
        calls.push_back(fakeCall("mine", owner, at, target, flag, placed, type));
    }
    std::vector<std::string> calls;

private:
    cZVBUPENDINGSPAWNS* previous_;
};

class ProjectileTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        std::memcpy(saved_, ZVBhv_std_Projectile_Power, sizeof saved_);
    }
    void TearDown() override {
        std::memcpy(ZVBhv_std_Projectile_Power, saved_, sizeof saved_);
        SpawnTest::TearDown();
    }
    float saved_[ZVBHV_STD_PROJECTILE_COUNT] = {};
};

TEST_F(ProjectileTest, StandardProjectilesTakeTheirKindsPresetAndPower) {
    for (float power : ZVBhv_std_Projectile_Power) {
        EXPECT_EQ(power, 0.25f);
    }
    for (int kind = 0; kind < ZVBHV_STD_PROJECTILE_COUNT; ++kind) {
        zvbuSetStdProjectilePower(kind, 0.5f + float(kind));
    }
    sQENOBJECT* shooter = Object(1);
    const MTH_VECTOR3 at{1, 2, 3}, dir{0, 1, 0};
    const char* const expected[] = {
        "bullet(%s, 3, 0.5, (1 2 3), (0 1 0), 1, 0, 0)",
        "laser(%s, 1, 1.5, (1 2 3), (0 1 0), 2, 4278190335, 0)",
        "bullet(%s, 3, 2.5, (1 2 3), (0 1 0), 1, 0, 0)",
        "laser(%s, 1, 3.5, (1 2 3), (0 1 0), 2, 4278190335, 0)",
        "bullet(%s, 13, 4.5, (1 2 3), (0 1 0), 1, 0, 0)",
    };
    for (int kind = -1; kind <= ZVBHV_STD_PROJECTILE_COUNT; ++kind) {
        SCOPED_TRACE(kind);
        RecordingSpawns spawns;
        EXPECT_EQ(zvbuSpawnProjectile(shooter, ZVBHV_STANDARD_PROJECTILE(kind), at, dir), nullptr);
        if (kind < 0 || kind >= ZVBHV_STD_PROJECTILE_COUNT) {
            EXPECT_TRUE(spawns.calls.empty());
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, expected[kind], fakeArg(shooter).c_str());
        EXPECT_EQ(spawns.calls, std::vector<std::string>{line});
    }

    // A kind from a script outside the table is refused.
    TraceRecorder trace;
    zvbuSetStdProjectilePower(5, 9.0f);
    zvbuSetStdProjectilePower(-1, 9.0f);
    EXPECT_EQ(trace.count("kind"), 2);
    EXPECT_EQ(ZVBhv_std_Projectile_Power[4], 4.5f);
    EXPECT_EQ(ZVBhv_std_Projectile_Power[0], 0.5f);
}

// A remote mine is a placed mine of type 0: it is never thrown.
TEST_F(SpawnTest, RemoteMineIsPlacedNeverThrown) {
    RecordingSpawns spawns;
    sQENOBJECT* owner = Object(1);
    MTH_VECTOR3 at{1, 1, 1}, target{5, 5, 5};
    EXPECT_EQ(zvbuSpawnRemoteMine(owner, &at, &target, 1), nullptr);
    EXPECT_EQ(spawns.calls,
              std::vector<std::string>{fakeCall("mine", owner, &at, &target, 1, 1, 0)});
}

// Spawners of kinds the game dropped make nothing; spawners of classes not built yet say so
// once a level.
TEST_F(SpawnTest, DroppedAndPendingSpawnersMakeNothing) {
    SetRunning(true);
    TraceRecorder trace;
    MTH_VECTOR3 at{0, 0, 0};
    EXPECT_EQ(zvbuSpawnGrenadeFlash(nullptr, at, &at, 0), nullptr);
    EXPECT_EQ(zvbuSpawnGrenadeBuzz(nullptr, at, &at, 1), nullptr);
    EXPECT_EQ(trace.count("\"Old Shit!!\""), 2);
    EXPECT_EQ(CountTag(ZVBU_TAG_GRENADE), 0);

    trace.clear();
    EXPECT_EQ(zvbuSpawnDynamicBody(&at), nullptr);
    EXPECT_EQ(zvbuSpawnDynamicBody(&at), nullptr);
    EXPECT_EQ(trace.count("\"zvbuSpawnDynamicBody\""), 1);
    EXPECT_EQ(CountTag(ZVBU_TAG_OTHER), 0);
    // The next level is told again.
    lib_.StartLevel();
    zvbuSpawnDynamicBody(&at);
    EXPECT_EQ(trace.count("\"zvbuSpawnDynamicBody\""), 2);
}

// A blood stain keeps the red and halves the rest; it lies on its normal, a vertical normal
// nudged so the basis exists.
TEST(SpawnPlacement, BloodStainColourAndBasis) {
    struct Colour {
        uint32_t in, out;
    } colours[] = {
        {0xff808080, 0x7f404080}, // red, green, blue 128, alpha 255
        {0x01020304, 0x00010104},
        {0x000000ff, 0x000000ff},
    };
    for (const Colour& c : colours) {
        EXPECT_EQ(zvbuBloodStainColour(c.in), c.out) << std::hex << c.in;
    }

    struct Basis {
        MTH_VECTOR3 normal;
        float rows[3][3];
    } bases[] = {
        {{0.6f, 0, 0.8f}, {{0, 1, 0}, {-0.8f, 0, 0.6f}, {0.6f, 0, 0.8f}}},
        {{1, 0, 0}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        // (0, 0, 1) becomes (0.001, 0, 1) normalised.
        {{0, 0, 1}, {{0, 1, 0}, {-0.9999995f, 0, 0.001f}, {0.001f, 0, 0.9999995f}}},
    };
    for (const Basis& b : bases) {
        sMTHMATRIX43 m{};
        zvbuBloodStainBasis(b.normal, &m);
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            EXPECT_ROW(m.m[r], b.rows[r][0], b.rows[r][1], b.rows[r][2]);
        }
    }
}

// The stain turns about its own normal by one draw of the random table, then moves to its
// position.
TEST(SpawnPlacement, BloodStainTurnsByOneRandomDraw) {
    unsigned seeds[4];
    std::memcpy(seeds, __mthrndseed, sizeof seeds);
    const unsigned index = __mthrndseedidx;
    const float r = mthRand();
    std::memcpy(__mthrndseed, seeds, sizeof seeds);
    __mthrndseedidx = index;

    sMTHMATRIX43 m{};
    const MTH_VECTOR3 normal{0.6f, 0, 0.8f};
    zvbuBloodStainPlace(&m, &normal, {7, 8, 9});
    EXPECT_EQ(__mthrndseedidx, index + 1);
    float s, c;
    mthTableSinCos(6.2831855f * r, &s, &c);
    // Rows 0 and 1 of the laid basis turned in the stain's plane; the normal stays.
    EXPECT_ROW(m.m[0], -0.8f * s, c, 0.6f * s);
    EXPECT_ROW(m.m[1], -0.8f * c, -s, 0.6f * c);
    EXPECT_ROW(m.m[2], 0.6f, 0.0f, 0.8f);
    EXPECT_ROW(m.m[3], 7.0f, 8.0f, 9.0f);
}

// A detector's basis keeps rows 0 and 1 at the length of the direction's horizontal part.
TEST(SpawnPlacement, DetectorBasisRowsAreNotNormalised) {
    sMTHMATRIX43 m{};
    zvbuDetectorBasis({3, 4, 0}, {1, 2, 3}, &m);
    EXPECT_ROW(m.m[0], -0.8f, 0.6f, 0.0f);
    EXPECT_ROW(m.m[1], 0.0f, 0.0f, 1.0f);
    EXPECT_ROW(m.m[2], 0.6f, 0.8f, 0.0f);
    EXPECT_ROW(m.m[3], 1.0f, 2.0f, 3.0f);
    // Straight up: x becomes 0.1 before the direction is normalised.
    zvbuDetectorBasis({0, 0, 5}, {0, 0, 0}, &m);
    EXPECT_ROW(m.m[0], 0.0f, 0.0199960f, 0.0f);
    EXPECT_ROW(m.m[1], -0.0199920f, 0.0f, 0.00039984f);
    EXPECT_ROW(m.m[2], 0.0199960f, 0.0f, 0.9998001f);
    // Along one horizontal axis only, the direction is kept as it is.
    zvbuDetectorBasis({0, 5, 0}, {0, 0, 0}, &m);
    EXPECT_ROW(m.m[0], -1.0f, 0.0f, 0.0f);
    EXPECT_ROW(m.m[1], 0.0f, 0.0f, 1.0f);
    EXPECT_ROW(m.m[2], 0.0f, 1.0f, 0.0f);
}

// Saved levels and every tag walk name spawned objects by these tags, so they never move.
TEST(SpawnPlacement, SpawnedObjectsLiveInTheirKindsTags) {
    const struct {
        int tag;
        int expected;
    } table[] = {
        {ZVBU_TAG_PROJECTILE, 1002}, {ZVBU_TAG_HELPER, 1004},   {ZVBU_TAG_SEARCHABLE, 1006},
        {ZVBU_TAG_DETECTOR, 1009},   {ZVBU_TAG_ENTITY, 1010},   {ZVBU_TAG_WEAPON, 1011},
        {ZVBU_TAG_OTHER, 1012},      {ZVBU_TAG_DEADBODY, 1013}, {ZVBU_TAG_MINE, 2000},
        {ZVBU_TAG_GRENADE, 2001},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.tag, row.expected);
    }
    // And the priorities that let a spawn take the overflow pool.
    const struct {
        uint32_t priority;
        uint32_t expected;
    } priorities[] = {
        {ZVBU_PRIORITY_NONE, 0},        {ZVBU_PRIORITY_SMALL, 2},       {ZVBU_PRIORITY_CAMERA, 4},
        {ZVBU_PRIORITY_DEADBODY, 8},    {ZVBU_PRIORITY_SEARCHABLE, 16}, {ZVBU_PRIORITY_HELPER, 32},
        {ZVBU_PRIORITY_PICKOBJECT, 64},
    };
    for (const auto& row : priorities) {
        EXPECT_EQ(row.priority, row.expected);
    }
}

// The model a spawned body or a skin selection shows: an index, or the only model, or none.
TEST(SpawnPlacement, ModelChoiceByIndexAndByName) {
    SkinScenes scenes;
    _GDB_DELMOR_SCENE* manyScene = scenes.many;
    _GDB_DELMOR_SCENE* oneScene = scenes.one;

    struct Case {
        _GDB_DELMOR_SCENE* scene;
        int index;
        int32_t active;
        uint32_t mask;
    } cases[] = {
        {manyScene, 2, 2, 4},
        {manyScene, 0, 0, 1},
        {manyScene, -1, -1, 0xffffffff},
        {oneScene, -1, 0, 1},
        {oneScene, 0, 0, 1},
        {nullptr, -1, -1, 0xffffffff},
        {manyScene, 31, 31, 0x80000000},
        {manyScene, 32, 32, 0xffffffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        struct QEN_OBJECT_DELMORMESH mesh {};
        mesh.pScene = c.scene;
        mesh.ActiveModel = 7;
        EXPECT_EQ(zvbuSelectModel(&mesh, c.index), c.mask);
        EXPECT_EQ(mesh.ActiveModel, c.active);
        EXPECT_EQ(mesh.ModelMask, c.mask);
    }

    struct Named {
        _GDB_DELMOR_SCENE* scene;
        const char* name;
        int32_t active;
        uint32_t mask;
    } names[] = {
        {manyScene, "SKIN1", 1, 2},
        {manyScene, "NONE", -1, 0xffffffff},
        {oneScene, "NONE", 0, 1},
    };
    for (const Named& n : names) {
        SCOPED_TRACE(n.name);
        struct QEN_OBJECT_DELMORMESH mesh {};
        mesh.pScene = n.scene;
        EXPECT_EQ(zvbuSelectModelByName(&mesh, n.name), n.mask);
        EXPECT_EQ(mesh.ActiveModel, n.active);
    }
}

} // namespace
