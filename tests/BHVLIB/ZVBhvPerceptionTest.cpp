/*
 * Exercises detectors, the stimuli they perceive and the blood stains built on those stimuli. A
 * test spawns objects through the fixture, moves time on with Frame for just the behaviours it
 * names, then reads their public state or what the recording graphics received. Destroyed objects
 * stay readable until the destroy queue is flushed, so a test can check the destroyed flag first.
 * The detector's entry pool, the level statistics and the stain limiter are static state shared by
 * all instances, which makes creation order and clean-up part of several expectations. The map
 * helpers turn recorded draw calls into shapes that can be compared.
 */
#include <cmath>
#include <cstring>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "support/LevelMapGfx.h"
#include "support/PerceptionFixture.h"
#include "support/TraceRecorder.h"

namespace {

// Detector angles are half angles measured from straight ahead, so a 3D cone of kPi covers every
// direction.
constexpr float kPi = 3.1415927f;

// Reads the position through the object's own function table, so the behaviour must still have its
// object.
MTH_VECTOR3 PositionOf(ZVBehaviour* b) {
    MTH_VECTOR3 p;
    b->GetObject()->pVTable->GetPosition(b->GetObject(), &p);
    return p;
}

// Ends every object of a behaviour at once.
void Gone(std::initializer_list<ZVBehaviour*> bhvs) {
    for (ZVBehaviour* b : bhvs) {
        zvbuDestroyObject(b->GetObject());
    }
    // One flush after the loop removes all the objects together. No caller uses the behaviour
    // pointers again after this.
    qenOB_FlushDestroyQueue();
}

} // namespace

// --- Channels, cone and winner ---------------------------------------------------------------

TEST_F(PerceptionTest, ChannelsConeAndRangesDecideWhatIsPerceivedAndOnWhichChannel) {
    // The numbers fit a score per channel of level + threshold - 255. In the first case 100 + 155
    // - 255 = 0 on every channel, and nothing is perceived; in the velocity case 1 + 255 - 255 = 1
    // is already enough.
    struct Case {
        const char* what;
        Levels levels;     // visibility, sound, heat, velocity
        Levels thresholds; // the same order
        // Relative to the detector, which looks along +y; the loop adds the detector's height of
        // 10.
        MTH_VECTOR3 at;
        // The larger of the two is the reach: with range 5 and minimum 15 a stimulus at 14 is seen
        // and one at 16 is not.
        float range, minRange;
        // Nonzero measures the cone in space, zero on the ground plane. For (0, 30, 28) the
        // elevation is about 0.75 rad, outside a 3D cone of 0.2 but dead ahead for the flat one.
        // The flat cone reaches no further than abeam, even at kPi.
        int threeD;
        float angle;
        ZVBHV_ALARM_TYPE expect; // NONE: not perceived
    };
    // Ties inside the cone go to visibility first, then velocity, then heat. Sound needs no cone,
    // only its own range, which the edge case puts at 50, and it must score strictly higher than
    // the cone's winner: 250 against 100 gives sound, 200 against 200 stays visibility. One
    // positive score lets the scan go on, which is how a visibility score of 0 can still win when
    // the loud sound is out of range.
    const Case cases[] = {
        {"every score at or below 0",
         {100, 100, 100, 100},
         {155, 155, 155, 155},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_NONE},
        {"visibility score 0 wins the cone over a sound out of range",
         {255, 255, 0, 0},
         {0, 255, 0, 0},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VISIBILITY},
        {"heat and visibility above velocity",
         {200, 0, 200, 100},
         {255, 255, 255, 255},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VISIBILITY},
        {"heat and velocity above visibility",
         {100, 0, 200, 200},
         {255, 255, 255, 255},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VELOCITY},
        {"three equal",
         {200, 0, 200, 200},
         {255, 255, 255, 255},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VISIBILITY},
        {"heat alone",
         {100, 0, 250, 100},
         {255, 255, 255, 255},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_HEAT},
        {"velocity alone",
         {100, 0, 100, 250},
         {255, 255, 255, 255},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VELOCITY},
        {"a velocity score of 1 alone is enough",
         {0, 0, 0, 1},
         {255, 255, 255, 255},
         {0, 60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VELOCITY},
        {"a noise behind within the sound range",
         {0, 200, 0, 0},
         {255, 255, 255, 255},
         {0, -30, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_SOUND},
        {"a noise behind past the sound range",
         {0, 200, 0, 0},
         {255, 255, 255, 255},
         {0, -60, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_NONE},
        {"a louder noise ahead outranks the cone",
         {100, 250, 0, 0},
         {255, 255, 255, 255},
         {0, 30, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_SOUND},
        {"a noise as loud as the sight stays seen",
         {200, 200, 0, 0},
         {255, 255, 255, 255},
         {0, 30, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VISIBILITY},
        {"a noise at the sound range's edge",
         {0, 200, 0, 0},
         {255, 255, 255, 255},
         {0, -50, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_SOUND},
        {"at the range's edge",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 150, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VISIBILITY},
        {"beside the cone",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {60, 40, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_NONE},
        {"past the range",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 151, 0},
         150,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_NONE},
        {"a range below the minimum takes the minimum",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 14, 0},
         5,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_VISIBILITY},
        {"and no more",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 16, 0},
         5,
         15,
         1,
         0.78f,
         ZVBHV_ALARM_NONE},
        {"all round in 3D sees behind",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, -60, 0},
         150,
         15,
         1,
         kPi,
         ZVBHV_ALARM_VISIBILITY},
        {"the flat cone has no backward half",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, -60, 0},
         150,
         15,
         0,
         kPi,
         ZVBHV_ALARM_NONE},
        {"abeam of a flat all-round cone",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {30, 0, 0},
         150,
         15,
         0,
         kPi,
         ZVBHV_ALARM_VISIBILITY},
        {"the flat cone ignores height",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 30, 28},
         150,
         15,
         0,
         0.2f,
         ZVBHV_ALARM_VISIBILITY},
        {"the 3D cone does not",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 30, 28},
         150,
         15,
         1,
         0.2f,
         ZVBHV_ALARM_NONE},
        {"on the detector itself",
         {255, 0, 0, 0},
         {255, 255, 255, 255},
         {0, 0, 0},
         150,
         15,
         1,
         kPi,
         ZVBHV_ALARM_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectorArgs a;
        a.at = {0, 0, 10};
        a.thresholds = c.thresholds;
        a.range = c.range;
        a.minRange = c.minRange;
        a.threeD = c.threeD;
        a.angle = c.angle;
        ZVBhv_Detector* d = Detector(a);
        ASSERT_NE(d, nullptr);
        const MTH_VECTOR3 at{c.at.x, c.at.y, c.at.z + 10};
        ZVBhv_Entity* e = Entity(at, c.levels);
        ASSERT_NE(e, nullptr);
        // Only the detector is updated; the stimulus needs no update of its own to be perceived.
        Frame({d});
        const sZVBHVDETECTORINFO& info = d->GetInfo();
        EXPECT_EQ(info.AlarmType, c.expect);
        // The held flag must agree with the alarm type in every case, the unperceived ones
        // included.
        EXPECT_EQ((d->GetDFlags() & DETECTOR_HELD) != 0, c.expect != ZVBHV_ALARM_NONE);
        if (c.expect != ZVBHV_ALARM_NONE) {
            EXPECT_EQ(info.EntityType, ZVBHV_ENTITY_NOISE);
            EXPECT_EQ(info.pTarget.get(), e->GetObject());
            // The distance is the full 3D one even for a flat detector: (0, 30, 28) gives about
            // 41.04, not 30.
            EXPECT_NEAR(info.Distance,
                        std::sqrt(c.at.x * c.at.x + c.at.y * c.at.y + c.at.z * c.at.z), 1e-3f);
        }
        // Both go before the next case, since a leftover stimulus could be perceived by the next
        // detector.
        zvbuDestroyObject(d->GetObject());
        zvbuDestroyObject(e->GetObject());
        qenOB_FlushDestroyQueue();
    }
}

// The band is measured from the detector's own height: at z = 10 with 4 above and 2 below it runs
// from 8 to 14. The group mask is a bit test, so group 3 passes mask 2 while group 1 does not.
TEST_F(PerceptionTest, TheHeightBandOfAFlatDetectorAndItsGroupMask) {
    DetectorArgs a;
    a.at = {0, 0, 10};
    a.threeD = 0;
    a.angle = kPi;
    a.upper = 4;
    a.lower = 2;
    a.group = 0x2;
    struct Case {
        float z;
        uint8_t group;
        bool seen;
    } cases[] = {{13.9f, 2, true}, {14.1f, 2, false}, {8.1f, 2, true},
                 {7.9f, 2, false}, {10, 1, false},    {10, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        ZVBhv_Detector* d = Detector(a);
        // The height limits need this switch. The channel test leaves it alone, and there a flat
        // detector sees a stimulus 28 units up.
        d->SetBand(1);
        ZVBhv_Entity* e = Entity({0, 30, c.z}, {255, 0, 0, 0}, c.group);
        Frame({d});
        EXPECT_EQ(d->GetInfo().AlarmType != ZVBHV_ALARM_NONE, c.seen);
        zvbuDestroyObject(d->GetObject());
        zvbuDestroyObject(e->GetObject());
        qenOB_FlushDestroyQueue();
    }
}

// --- Line of sight ---------------------------------------------------------------------------

TEST_F(PerceptionTest, WallsBlockEverySenseSmokeOnlyVisibility) {
    // The wall in this room lies between y = 30 and y = 60: the stimulus at 60 is lost, while
    // those at 30 are reached.
    Room(true);
    DetectorArgs a;
    a.at = {0, 0, 10};
    // Reaches past the hidden stimulus at 60, so that its silence can only come from the wall and
    // not from the sound range.
    a.soundRange = 100;
    ZVBhv_Detector* d = Detector(a);
    // Behind the wall: neither seen nor heard.
    ZVBhv_Entity* hidden = Entity({0, 60, 10}, {255, 255, 0, 0});
    Frame({d});
    EXPECT_EQ(d->GetInfo().AlarmType, ZVBHV_ALARM_NONE);
    Gone({hidden});

    // Without smoke the last case would give visibility, 255 against 200. Getting heat shows that
    // smoke takes away the visibility channel alone and leaves the choice among the others to go
    // on.
    struct Case {
        const char* what;
        Levels levels;
        ZVBHV_ENTITY_TYPE kind;
        ZVBHV_ALARM_TYPE expect;
    } cases[] = {
        {"seen only: hidden", {255, 0, 0, 0}, ZVBHV_ENTITY_NOISE, ZVBHV_ALARM_NONE},
        {"kind 6 is never hidden", {255, 0, 0, 0}, ZVBHV_ENTITY_GRENADE2, ZVBHV_ALARM_VISIBILITY},
        {"another sense still counts", {255, 0, 200, 0}, ZVBHV_ENTITY_NOISE, ZVBHV_ALARM_HEAT},
    };
    // The key spells out the ray's start and end, so it matches only a detector at (0, 0, 10) and
    // a stimulus at exactly (0, 30, 10). It is added after the wall check, which must not depend
    // on it.
    smoke_.insert("0,0,10>0,30,10");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVBhv_Entity* e = Entity({0, 30, 10}, c.levels, 1, c.kind);
        Frame({d});
        EXPECT_EQ(d->GetInfo().AlarmType, c.expect);
        // The detector lives on through all the cases. A frame with the stimulus quiet makes it
        // drop its target before that object is destroyed.
        e->OnDeactivate();
        Frame({d});
        Gone({e});
    }
}

TEST_F(PerceptionTest, WhatTheLineOfSightPassesThrough) {
    DetectorArgs a;
    ZVBhv_Detector* d = Detector(a);
    // Class and group bits both count. The same Basic class passes with 0x40 but blocks with 0 or
    // 0x4, whereas a window or a dead body passes with no bits at all.
    struct Case {
        const char* what;
        eBHVCLASS cls;
        unsigned groups;
        bool blocks;
    } cases[] = {
        {"window", BHVCLASS_Window, 0, false},
        {"player", BHVCLASS_Player, 0x1, false},
        {"guard", BHVCLASS_SecurityGuardNg, 0x8, false},
        {"weapon", BHVCLASS_WeaponGunMG, 0x20, false},
        {"projectile", BHVCLASS_Basic, 0x40, false},
        {"dead body", BHVCLASS_DeadNpcNg, 0, false},
        {"crate", BHVCLASS_Basic, 0, true},
        {"security device", BHVCLASS_Basic, 0x4, true},
        {"drone-like linked behaviour", BHVCLASS_Linker, 0x400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No position is given, because the filter judges the object itself and not where the ray
        // met it.
        StandIn* b = Behaviour(c.cls, c.groups);
        EXPECT_EQ(d->ExludeHitRayCB(b->GetObject()), c.blocks);
    }
    // Maps a texture slot to a surface type. Sprites whose slot has type 7 or 8 let the sight
    // through, and type 2 stops it.
    gfx_.slotSurfaceTypes = {{3, 7}, {4, 8}, {5, 2}};
    for (auto [slot, blocks] : {std::pair{3, false}, {4, false}, {5, true}}) {
        sQENOBJECT* sprite = Object(1, {0, 0, 0}, QEN_OBJECT_SPRITE);
        ASSERT_NE(sprite, nullptr);
        qenOB_SPRITE_Record(sprite)->MapSlot = uint8_t(slot);
        EXPECT_EQ(d->ExludeHitRayCB(sprite), blocks) << slot;
    }
    // The ray's callback reaches the detector through its user word.
    StandIn* crate = Behaviour(BHVCLASS_Basic, 0);
    sQENHITRAY ray{};
    ray.CallbackData = hostAddr(d);
    // The static callback gives the member filter's answer as a number: 1 for an object that
    // blocks, 0 for one to pass through.
    EXPECT_EQ(ZVBhv_Detector::ExCB(crate->GetObject(), &ray), 1);
    EXPECT_EQ(ZVBhv_Detector::ExCB(Behaviour(BHVCLASS_Window, 0)->GetObject(), &ray), 0);
}

// --- Nearest, statistics and the lock ----------------------------------------------------------

TEST_F(PerceptionTest, TheNearestWinsTheFirstOfEqualsStaysAndTheTargetIsLockedOneFrame) {
    // These stand in as owners. A stimulus with an owner reports the owner's object as the target,
    // so the locks land here and not on the stimulus.
    StandIn* far = Behaviour(BHVCLASS_Basic, 0, {0, 80, 10});
    StandIn* near = Behaviour(BHVCLASS_Basic, 0, {0, 40, 10});
    StandIn* twin = Behaviour(BHVCLASS_Basic, 0, {40, 0, 10});
    // Stimuli are walked newest first.
    Entity({0, 80, 10}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE, 0, 0, far->GetObject());
    // Creation order matters: walked newest first, the scan meets near, then twin, then far. Near
    // and twin are both 40 away, so the tie goes to near.
    Entity({40, 0, 10}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE, 0, 0, twin->GetObject());
    ZVBhv_Entity* first =
        Entity({0, 40, 10}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE, 0, 0, near->GetObject());
    DetectorArgs a;
    a.at = {0, 0, 10};
    a.angle = kPi;
    a.type = ZVBHV_DETECTOR_CAMERA;
    ZVBhv_Detector* d = Detector(a);
    DetectorArgs g = a;
    g.type = ZVBHV_DETECTOR_NPC;
    ZVBhv_Detector* guard = Detector(g);
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[8], 2u);
    Frame({d, guard});
    EXPECT_EQ(d->GetInfo().pTarget.get(), near->GetObject());
    // One lock from each of the two detectors.
    EXPECT_EQ(near->GetLockCount(), 2);
    EXPECT_EQ(far->GetLockCount(), 0);
    // One camera and one guard have each perceived something, and entries 7 and 10 stand at 1
    // each. Holding the target for another frame adds nothing to either.
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[7], 1u);
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[10], 1u);
    Frame({d, guard});
    // Still 2 and not 4: an update gives back the lock of the frame before when it takes the new
    // one.
    EXPECT_EQ(near->GetLockCount(), 2);
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[7], 1u);
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[10], 1u);
    // Of the two at 40 the first met stays; once it is quiet the other wins.
    first->OnDeactivate();
    Frame({d});
    EXPECT_EQ(d->GetInfo().pTarget.get(), twin->GetObject());
    // Deactivating alone does not give the lock back; the detector needs one more update for that,
    // so it must still be run after being switched off.
    d->Deactivate();
    Frame({d});
    EXPECT_EQ(twin->GetLockCount(), 0);
    EXPECT_EQ(near->GetLockCount(), 1); // the guard's lock until its next update
    Frame({guard});
    EXPECT_EQ(near->GetLockCount(), 0);
    // Losing sight and finding it again counts nothing more.
    d->Activate();
    Frame({d});
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[7], 1u);
}

// The offset from the owner at creation is kept. The owner starts at (0, 0, 10) and the detector
// at (0, 0, 12), so after a shift of 5 in x the detector stands at (5, 0, 12). Move adds its
// vector; it does not set the position.
TEST_F(PerceptionTest, ADetectorFollowsItsOwnerAndStopsWhenTheOwnerIsGone) {
    StandIn* owner = Behaviour(BHVCLASS_Basic, 0, {0, 0, 10});
    DetectorArgs a;
    a.owner = owner->GetObject();
    a.at = {0, 0, 12};
    ZVBhv_Detector* d = Detector(a);
    EXPECT_TRUE(d->IsActive());
    Move(owner->GetObject(), {5, 0, 0});
    Frame({d});
    const MTH_VECTOR3 p = PositionOf(d);
    EXPECT_NEAR(p.x, 5, 1e-4f);
    EXPECT_NEAR(p.z, 12, 1e-4f);
    Gone({owner});
    TraceRecorder trace;
    Frame({d});
    Frame({d});
    // Two updates, one message: the first finds the owner gone, forgets it and switches the
    // detector off, so the second has nothing left to report.
    EXPECT_EQ(trace.count("owner of object"), 1);
    EXPECT_FALSE(d->IsActive());
    EXPECT_EQ(d->GetOwner(), nullptr);
}

// --- Lists -------------------------------------------------------------------------------------

TEST_F(PerceptionTest, ListsSortEachGroupNearestFirstAndShareOnePool) {
    // Lists 0 to 3 take groups 1, 2, 4 and 8. A stimulus joins one list only, that of its lowest
    // bit: group 6 goes to list 1 and leaves list 2 empty. Group 0x10 has no list, even under the
    // mask 0xff.
    DetectorArgs a;
    a.angle = kPi;
    ZVBhv_Detector* d = Detector(a);
    struct Made {
        float y;
        uint8_t group;
    } made[] = {{30, 1}, {10, 1}, {20, 1}, {10, 1}, {50, 2}, {40, 6}, {25, 8}, {35, 0x10}};
    std::vector<ZVBhv_Entity*> es;
    for (const auto& m : made) {
        es.push_back(Entity({0, m.y, 0}, {255, 0, 0, 0}, m.group));
    }
    ZVBHV_ENTITY_ENTRY_STRUCT lists{};
    d->CreateEntityList(0xff, &lists);
    // Equal distances in the order met: newest first.
    const std::vector<std::vector<ZVBhv_Entity*>> expect = {
        {es[3], es[1], es[2], es[0]}, {es[5], es[4]}, {}, {es[6]}};
    for (int l = 0; l < DETECTOR_LISTS; ++l) {
        std::vector<ZVBhv_Entity*> got;
        sZVBHV_ENTITY_ENTRY* prev = nullptr;
        for (sZVBHV_ENTITY_ENTRY* e = lists.pHead[l]; e; e = e->pNext) {
            // Walks forwards while checking the links backwards, so a broken pPrev shows up even
            // when the order is right.
            EXPECT_EQ(e->pPrev.get(), prev) << l;
            got.push_back(e->pEntity);
            prev = e;
        }
        EXPECT_EQ(got, expect[l]) << l;
    }
    // Eight stimuli less the one in group 0x10, which takes no entry.
    EXPECT_EQ(ZVBhv_Detector::EntriesInUse(), 7);
    // A second list starts from an empty pool.
    ConsolePtr<sZVBHV_ENTITY_ENTRY> head(nullptr);
    // Switched off on purpose: the sphere query still returns it, unlike a detector's scan.
    es[3]->OnDeactivate();
    // Measured from y = 10, the stimuli at 10, 10 and 20 lie within 10.5; the next, at y = 25, is
    // 15 away.
    ZVBhv_Detector::sCreateEntityListInSphere({0, 10, 0}, 10.5f, &head);
    std::vector<ZVBhv_Entity*> got;
    for (sZVBHV_ENTITY_ENTRY* e = head; e; e = e->pNext) {
        got.push_back(e->pEntity);
    }
    EXPECT_EQ(got, (std::vector<ZVBhv_Entity*>{es[3], es[1], es[2]}));
    // 3 and not 10, because building a list empties the shared pool first. Entries of an earlier
    // list, the detector's own included, must not be used after this.
    EXPECT_EQ(ZVBhv_Detector::EntriesInUse(), 3);
    // A negative radius is not taken by its size: stimuli 0.05 away are found, but at 0.2 nothing
    // is. It acts as a small positive radius somewhere between the two.
    ZVBhv_Detector::sCreateEntityListInSphere({0, 10.05f, 0}, -3.0f, &head);
    EXPECT_EQ(head->pEntity.get(), es[3]);
    EXPECT_EQ(head->pNext.get()->pEntity.get(), es[1]);
    ZVBhv_Detector::sCreateEntityListInSphere({0, 10.2f, 0}, -3.0f, &head);
    EXPECT_EQ(head.get(), nullptr);
    d->DestroyEntityList();
    EXPECT_EQ(ZVBhv_Detector::EntriesInUse(), 0);
}

TEST_F(PerceptionTest, ThePoolHoldsOneHundredAndTwentyEightEntries) {
    for (int i = 0; i < DETECTOR_ENTRIES; ++i) {
        ASSERT_NE(ZVBhv_Detector::Allocate(), nullptr) << i;
    }
    // An exhausted pool gives null and does not grow, so callers must be ready for it.
    EXPECT_EQ(ZVBhv_Detector::Allocate(), nullptr);
    ZVBhv_Detector::Reset();
    sZVBHV_ENTITY_ENTRY* e = ZVBhv_Detector::Allocate();
    ZVBhv_Detector::Release(e);
    EXPECT_EQ(ZVBhv_Detector::EntriesInUse(), 0);
    // The entry just released is the next one handed out, which shows that Release returns it to
    // the free entries and does more than lower the count.
    EXPECT_EQ(ZVBhv_Detector::Allocate(), e);
}

TEST_F(PerceptionTest, SortedInsertionFromTheTail) {
    sZVBHV_ENTITY_ENTRY n[5] = {};
    const float d[5] = {5, 1, 5, 9, 3};
    ConsolePtr<sZVBHV_ENTITY_ENTRY> head(nullptr), tail(nullptr);
    for (int i = 0; i < 5; ++i) {
        n[i].Distance = d[i];
        // Head and tail are both updated by the call, and the entries may come from outside the
        // pool. Searching from the tail puts an equal distance behind those already there: 5, 1,
        // 5, 9, 3 become 1, 3, 5, 5, 9 with the first 5 still ahead of the second.
        ZVBhv_Detector::SetInList(&n[i], head, tail);
    }
    const sZVBHV_ENTITY_ENTRY* order[5] = {&n[1], &n[4], &n[0], &n[2], &n[3]};
    const sZVBHV_ENTITY_ENTRY* e = head;
    for (int i = 0; i < 5; ++i, e = e->pNext) {
        ASSERT_EQ(e, order[i]) << i;
        EXPECT_EQ(e->pPrev.get(), i ? order[i - 1] : nullptr) << i;
    }
    EXPECT_EQ(tail.get(), &n[3]);
}

// --- The level map -----------------------------------------------------------------------------

namespace {

// A shape the map handed over: a triangle's corners and colours, or a circle's centre, colour
// and sprite scale.
struct MapShape {
    bool circle;
    std::vector<std::pair<MTH_VECTOR3, uint32_t>> points;
    float scale;
};

uint32_t Rgba(const sGFXVECTORex& v) {
    // The cast comes before the shift: a byte of 0x80 or more, widened to int and shifted by 24,
    // would run into the sign bit.
    return uint32_t(v.R) << 24 | uint32_t(v.G) << 16 | uint32_t(v.B) << 8 | v.A;
}

// Triangles are listed first and circles after them, whatever order they were drawn in, so
// expected lists must be written the same way.
std::vector<MapShape> Shapes(const MapGfx& gfx) {
    std::vector<MapShape> out;
    for (const auto& t : gfx.triangles) {
        MapShape shape{false, {}, 0.0f};
        for (const sGFXVECTORex& v : t) {
            shape.points.push_back({{v.x, v.y, v.z}, Rgba(v)});
        }
        out.push_back(shape);
    }
    // Sprites do not record their colour. The n-th Set2DColor call is taken as the colour of the
    // n-th sprite, which holds only if each sprite sets its colour once.
    const std::vector<std::string> colours = gfx.callsTo("Set2DColor");
    for (size_t i = 0; i < gfx.sprites.size(); ++i) {
        const auto& s = gfx.sprites[i];
        // The name Set2DColor has ten letters, so cutting 11 characters removes it and one
        // separator and leaves a decimal number. A sprite without a matching call gets colour 0.
        const uint32_t colour =
            i < colours.size() ? uint32_t(std::stoul(colours[i].substr(11))) : 0u;
        out.push_back({true, {{{float(s.x), float(s.y), 0}, colour}}, s.scale});
    }
    return out;
}

void ExpectShapes(const std::vector<MapShape>& got, const std::vector<MapShape>& want) {
    // A failed assertion leaves only this helper, not the calling test. It also keeps the loop
    // from indexing past a shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].circle, want[i].circle);
        ASSERT_EQ(got[i].points.size(), want[i].points.size());
        for (size_t k = 0; k < want[i].points.size(); ++k) {
            EXPECT_NEAR(got[i].points[k].first.x, want[i].points[k].first.x, 1e-3f) << k;
            EXPECT_NEAR(got[i].points[k].first.y, want[i].points[k].first.y, 1e-3f) << k;
            EXPECT_NEAR(got[i].points[k].first.z, want[i].points[k].first.z, 1e-3f) << k;
            EXPECT_EQ(got[i].points[k].second, want[i].points[k].second) << std::hex << k;
        }
        EXPECT_NEAR(got[i].scale, want[i].scale, 1e-4f);
    }
}

} // namespace

TEST_F(PerceptionTest, EachTypeDrawsItsFieldOnTheMap) {
    MapGfx gfx;
    WorldMapView view(map_);
    DetectorArgs a;
    a.at = {10, 20, 0};
    a.range = 100;
    a.angle = 0.5f;
    using P = std::pair<MTH_VECTOR3, uint32_t>;
    // Worked for range 100 and half angle 0.5. The NPC field ends at a flat depth of 75, with a
    // half width of 75 x tan 0.5 = 40.97. The camera field ends on the arc, at depth 100 x cos 0.5
    // = 87.76 and half width 100 x sin 0.5 = 47.94. The proximity radius is 110 x s, so 0.917647
    // gives 100.941.
    struct Case {
        ZVBHV_DETECTOR_TYPE type;
        float angle, time;
        std::vector<MapShape> shapes;
    } cases[] = {
        {ZVBHV_DETECTOR_NPC,
         0.5f,
         0,
         {{false,
           {P{{10, 20, 0}, 0x112233cc}, P{{50.9727f, 95, 0}, 0x445566cc},
            P{{-30.9727f, 95, 0}, 0x445566cc}},
           0}}},
        {ZVBHV_DETECTOR_CAMERA,
         0.5f,
         0,
         {{false,
           {P{{10, 20, 0}, 0x112233cc}, P{{57.9426f, 107.758f, 0}, 0x445566cc},
            P{{-37.9426f, 107.758f, 0}, 0x445566cc}},
           0}}},
        // f = 0: s = 0, the circle has no radius and full alpha.
        {ZVBHV_DETECTOR_PROXIMITY, 0.5f, 0, {{true, {P{{10, 20, 0}, 0x112233ff}}, 0}}},
        // t = 0.5: f = 0.65, s = 0.917647; radius 100.941 at zoom 1.
        {ZVBHV_DETECTOR_PROXIMITY,
         0.5f,
         0.5f,
         {{true, {P{{10, 20, 0}, 0x11223314}}, 100.941f * 0.007f}}},
        {ZVBHV_DETECTOR_GENERIC,
         0.001f,
         0,
         {{false,
           {P{{10, 20, 0}, 0x112233cc}, P{{10.1f, 120, 0}, 0x445566cc},
            P{{9.9f, 120, 0}, 0x445566cc}},
           0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        a.type = c.type;
        a.angle = c.angle;
        ZVBhv_Detector* d = Detector(a);
        ZVBhv_GameManager::TimeElapsed = c.time;
        // The fade climbs with time from 0, so a single update of 0.8 s puts it at 0.8.
        Frame({d}, 0.8f);
        gfx.Clear();
        // The first colour belongs to the detector's own point, the second to the far edge. For
        // the triangles the alpha passed in gives way to the fade: 0.8 x 255 = 204 = 0xcc. The
        // proximity circle works out its own alpha and reaches 0xff at the same fade.
        d->DrawInMap(&map_, 0, 0, 0x112233ff, 0x445566ff);
        // The fade has risen to 0.8.
        ExpectShapes(Shapes(gfx), c.shapes);
        Gone({d});
    }
    // The fan: 1 to 4 triangles.
    for (auto [angle, n] : {std::pair{0.001f, 1}, {0.03f, 2}, {0.05f, 4}, {1.5f, 4}}) {
        a.type = ZVBHV_DETECTOR_GENERIC;
        a.angle = angle;
        ZVBhv_Detector* d = Detector(a);
        Frame({d}, 0.8f);
        gfx.Clear();
        d->DrawInMap(&map_, 0, 0, 0x112233ff, 0x445566ff);
        // The number of triangles grows with the angle and stops at 4: 0.05 and 1.5 both give
        // four.
        EXPECT_EQ(int(gfx.triangles.size()), n) << angle;
        EXPECT_TRUE(gfx.sprites.empty());
        // Nothing once faded out.
        d->Deactivate();
        // Switching off does not blank the field at once. The detector must go on being updated,
        // here for 1.5 s in all, until the fade has run out.
        for (int i = 0; i < 6; ++i) {
            Frame({d}, 0.25f);
        }
        gfx.Clear();
        d->DrawInMap(&map_, 0, 0, 0x112233ff, 0x445566ff);
        EXPECT_TRUE(gfx.triangles.empty());
        EXPECT_TRUE(gfx.sprites.empty());
        Gone({d});
    }
}

// --- Stimuli -----------------------------------------------------------------------------------

TEST_F(PerceptionTest, LifetimesEndDeactivateOrPulse) {
    struct Case {
        const char* what;
        // 0 means no limit. With 2.5 and steps of 1 s, 1.5 and then 0.5 are left, and the third
        // update goes below 0 and ends the stimulus.
        float life;
        unsigned flags;
        ZVBHV_ENTITY_TYPE kind;
        // after each update of 1 s: 'a' active, 'i' inactive, 'x' destroyed
        const char* states;
    } cases[] = {
        {"unlimited", 0, 0, ZVBHV_ENTITY_NOISE, "aaaaa"},
        {"ends", 2.5f, 0, ZVBHV_ENTITY_NOISE, "aax"},
        {"deactivated", 2.5f, ZVBHV_ENTITY_DEACTIVATES, ZVBHV_ENTITY_NOISE, "aaiii"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVBhv_Entity* e = Entity({0, 0, 0}, {255, 0, 0, 0}, 1, c.kind, c.flags, c.life);
        for (const char* s = c.states; *s; ++s) {
            Frame({e}, 1.0f);
            // The destroyed flag is tested first, since a destroyed stimulus may still report
            // itself active or inactive.
            const char state = (e->GetFlags() & ZVBHV_FLAG_DESTROYED) ? 'x'
                               : e->IsActive()                        ? 'a'
                                                                      : 'i';
            ASSERT_EQ(state, *s) << s - c.states;
            if (state == 'i') {
                // Deactivated again at each update whatever switched it on.
                e->OnActivate();
            }
        }
        Gone({e});
    }
    // Pulsing: switched back on as each whole second of the remaining time passes.
    ZVBhv_Entity* p =
        Entity({0, 0, 0}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE, ZVBHV_ENTITY_PULSES, 3.5f);
    p->OnDeactivate();
    // Going from 3.5 to 3.1 stays within the same whole second and wakes nothing; the next step,
    // to 2.9, crosses 3 and switches the stimulus on.
    Frame({p}, 0.4f); // 3.1
    EXPECT_FALSE(p->IsActive());
    Frame({p}, 0.2f); // 2.9
    EXPECT_TRUE(p->IsActive());
    // Kind 10 ends at the update after its deactivation.
    ZVBhv_Entity* k = Entity({0, 0, 0}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_ENDSONDEACTIVATE);
    Frame({k}, 1.0f);
    EXPECT_EQ(k->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    // Only switches it off; the destroyed flag appears with the following update, however short
    // that is.
    k->OnDeactivate();
    Frame({k}, 0.01f);
    EXPECT_NE(k->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
}

// Locks are counted. The stimulus outlives its 1 s while either lock is held, and the end that
// fell due is then carried out inside the last BhvUnlock, without waiting for another update.
TEST_F(PerceptionTest, ALockedStimulusEndsAtItsLastUnlock) {
    ZVBhv_Entity* e = Entity({0, 0, 0}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE, 0, 1.0f);
    e->BhvLock(nullptr);
    e->BhvLock(nullptr);
    Frame({e}, 2.0f);
    Frame({e}, 2.0f);
    EXPECT_EQ(e->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    e->BhvUnlock(nullptr);
    EXPECT_EQ(e->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    e->BhvUnlock(nullptr);
    EXPECT_NE(e->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
}

// The follower keeps its starting offset of (2, 1, 3): with the owner shifted to (10, 5, 0) it
// stands at (12, 6, 3). The one flagged to stay keeps its place but can still be moved with
// SetPosition.
TEST_F(PerceptionTest, AStimulusFollowsItsOwnerUnlessItStays) {
    StandIn* owner = Behaviour(BHVCLASS_Basic, 0, {10, 0, 0});
    ZVBhv_Entity* follows =
        Entity({12, 1, 3}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE, 0, 0, owner->GetObject());
    ZVBhv_Entity* stays = Entity({12, 1, 3}, {255, 0, 0, 0}, 1, ZVBHV_ENTITY_NOISE,
                                 ZVBHV_ENTITY_STAYS, 0, owner->GetObject());
    Move(owner->GetObject(), {0, 5, 0});
    Frame({follows, stays});
    const MTH_VECTOR3 f = PositionOf(follows), s = PositionOf(stays);
    EXPECT_NEAR(f.x, 12, 1e-4f);
    EXPECT_NEAR(f.y, 6, 1e-4f);
    EXPECT_NEAR(f.z, 3, 1e-4f);
    EXPECT_NEAR(s.y, 1, 1e-4f);
    MTH_VECTOR3 to{0, 0, 9};
    stays->SetPosition(&to);
    EXPECT_NEAR(PositionOf(stays).z, 9, 1e-4f);
    // A stimulus ignores the value it is given: the call answers 1 and the coefficient stays at 1.
    EXPECT_EQ(follows->SetVisibilityCoef(0.2f), 1.0f);
    EXPECT_EQ(follows->VisibilityCoef, 1.0f);
    // This asks for the behaviour's group, not the stimulus mask that detectors compare. The
    // stimulus was made with mask 1 and yet is in none of the groups under 0xff.
    EXPECT_TRUE(follows->IsInGroup(0x100));
    EXPECT_FALSE(follows->IsInGroup(0xff));
    // Grenades and mines are picked up by the guards' scans.
    for (auto [kind, scanned] : {std::pair{ZVBHV_ENTITY_GRENADE0, true},
                                 {ZVBHV_ENTITY_MINE0, true},
                                 {ZVBHV_ENTITY_GRENADE1, false},
                                 {ZVBHV_ENTITY_MINE1, false}}) {
        ZVBhv_Entity* e = Entity({0, 0, 0}, {0, 0, 0, 0}, 1, kind);
        EXPECT_EQ((e->EntityFlags & ZVBHV_ENTITY_SCANNED) != 0, scanned) << int(kind);
    }
    // A NaN makes the spawn return null and leave a trace. The second call has a valid position,
    // so the NaN in its fourth argument is enough by itself.
    MTH_VECTOR3 nowhere{std::nanf(""), 0, 0};
    TraceRecorder trace;
    EXPECT_EQ(zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_NOISE, &nowhere, 0, 1, 1, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_NOISE, &to, std::nanf(""), 1, 1, 1, 1, 1, 0),
              nullptr);
    EXPECT_EQ(trace.count("zvbuSpawnEntity"), 2);
}

// --- Blood stains ------------------------------------------------------------------------------

namespace {

// The target is the radius the stain grows towards, and max is the ceiling that later blood can
// raise the target to.
ZVBhv_BloodEntity* Stain(const MTH_VECTOR3& at, float target, float max, sQENOBJECT* body = nullptr,
                         uint32_t colour = 0x804020ff) {
    MTH_VECTOR3 p = at;
    MTH_VECTOR3 up{0, 0, 1};
    return zvbuSpawnBloodEntity(body, &p, colour, target, max, &up, nullptr);
}

} // namespace

// Far from the target the radius grows by 6 a second (0.6 in 0.1 s), close to it by 0.2 a second
// (2.95 to 2.97). Another 0.5 s would pass 3, so the radius is held at exactly the target.
TEST_F(PerceptionTest, AStainGrowsFastFarFromItsTargetSlowlyNearItAndStopsAtALedge) {
    Room(false);
    ZVBhv_BloodEntity* s = Stain({0, 0, 0}, 3, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Kind, ZVBHV_ENTITY_BLOOD);
    EXPECT_EQ(s->Group, 8);
    EXPECT_EQ(s->Levels[ZVBHV_ENTITY_VISIBILITY], 255);
    EXPECT_EQ(s->TargetColour, 0x402010ffu); // red, green and blue halved
    EXPECT_EQ(s->LifeTime, 40.0f);
    Frame({s}, 0.1f);
    EXPECT_NEAR(s->Radius, 0.6f, 1e-5f);
    s->Radius = 2.95f;
    Frame({s}, 0.1f);
    EXPECT_NEAR(s->Radius, 2.97f, 1e-5f);
    Frame({s}, 0.5f);
    EXPECT_EQ(s->Radius, 3.0f);
    EXPECT_EQ(s->MaxRadius, 5.0f);

    // Near the room's edge at x = 100 a corner leaves the floor: the stain stops there.
    ZVBhv_BloodEntity* edge = Stain({99, 0, 0}, 5, 6);
    // At x = 99 a radius of 2 already reaches over the edge at 100. The step in progress is still
    // made, 2 to 2.6, and then the target and the maximum are both pulled down to that radius,
    // which rules out later growth, added blood included.
    edge->Radius = 2.0f;
    Frame({edge}, 0.1f);
    EXPECT_NEAR(edge->Radius, 2.6f, 1e-5f);
    EXPECT_EQ(edge->TargetRadius, edge->Radius);
    EXPECT_EQ(edge->MaxRadius, edge->Radius);
    Frame({edge}, 0.1f);
    EXPECT_NEAR(edge->Radius, 2.6f, 1e-5f);
}

// The cases build on each other, so their order matters. No frame is run: whether a stain covers a
// point is judged by its target radius, not by how far it has grown. At (24, 0, 0) the second
// stain's target of 4 just fails to cover, though its maximum is 4.5.
TEST_F(PerceptionTest, AddedBloodGrowsTheCoveringStainAndSetsItsLifetime) {
    ZVBhv_BloodEntity* a = Stain({0, 0, 0}, 3, 5);
    ZVBhv_BloodEntity* b = Stain({20, 0, 0}, 3, 4.5f);
    // Links b behind a. AddBlood on a tries a first and then passes the blood along the chain.
    a->AddInChain(b);
    EXPECT_EQ(a->GetNextStain(), b);
    EXPECT_EQ(b->GetPrevStain(), a);
    struct Case {
        float amount;
        MTH_VECTOR3 at;
        int covered;
        float targetA, targetB, lifeA, lifeB;
    } cases[] = {
        {0.5f, {1, 0, 0}, 1, 3.5f, 3, 40, 40},
        {10, {0, 0, 0}, 1, 5, 3, 0, 40},      // capped at the maximum, unlimited above 4
        {1, {21, 0, 0}, 1, 5, 4, 0, 40},      // the chain's next stain covers it
        {1, {10, 10, 0}, 0, 5, 4, 0, 40},     // nobody covers it
        {1, {24, 0, 0}, 0, 5, 4, 0, 40},      // on the edge is outside
        {0.5f, {21, 0, 0}, 1, 5, 4.5f, 0, 0}, // past 4 the stain no longer dries
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        b->LifeLeft = 7;
        EXPECT_EQ(a->AddBlood(c.amount, c.at), c.covered);
        EXPECT_EQ(a->TargetRadius, c.targetA);
        EXPECT_EQ(b->TargetRadius, c.targetB);
        EXPECT_EQ(a->LifeTime, c.lifeA);
        EXPECT_EQ(b->LifeTime, c.lifeB);
    }
    // Works from the stain it is called on towards the end of the chain; stains before it keep
    // their alpha, as the call on b shows.
    a->SetAlpha(0x11);
    EXPECT_EQ(a->TargetColour & 0xffu, 0x11u);
    EXPECT_EQ(b->TargetColour & 0xffu, 0x11u);
    b->SetAlpha(0x22);
    EXPECT_EQ(a->TargetColour & 0xffu, 0x11u);
    for (float r : {0.0f, 1.0f, 4.0f}) {
        a->SetLifetime(r);
        EXPECT_EQ(a->LifeTime, 40.0f) << r;
        EXPECT_EQ(a->LifeLeft, 40.0f) << r;
    }
    // The argument is a radius, not a time: up to and including 4 the stain gets 40 s and a full
    // remaining time, above that no limit.
    a->SetLifetime(4.01f);
    EXPECT_EQ(a->LifeTime, 0.0f);
}

// For the sampled ground, red 0x64 = 100 gives 100 x 0.3 + 20 = 50 = 0x32; the stain's own alpha
// is kept.
TEST_F(PerceptionTest, OneStainSamplesTheGroundAFrameAndTheTintFades) {
    gfx_.positionColor = 0x64C8FAFFu;
    ZVBhv_BloodEntity* s[3];
    for (auto& x : s) {
        x = Stain({0, 0, 0}, 1, 1, nullptr, 0xffffff80u);
        x->ColourSlot = 4;
        x->Colour = 0x00000080u;
    }
    // At this count it is the turn of slot 4. All three stains hold that slot, so the first one
    // samples and the other two are moved on to 5 and 6, which spreads the ground queries over
    // later frames.
    ZVBhv_GameManager::dwFrameCount = 34;
    gfx_.clear();
    Frame({s[0], s[1], s[2]}, 1.0f / 30);
    EXPECT_EQ(gfx_.callsTo("GetPositionColor").size(), 1u);
    EXPECT_EQ(s[0]->TargetColour, 0x32505F80u); // each of red, green, blue x 0.3 + 20
    EXPECT_EQ(s[1]->ColourSlot, 5);
    EXPECT_EQ(s[2]->ColourSlot, 6);
    // Each channel moves by 8.5 a frame towards its target; the alpha stays.
    EXPECT_EQ(s[0]->Colour, 0x08080880u);
    // Red is 8 from its target, less than a step of 8.5, and lands on 0x32. Green goes from 90
    // towards 80 and stops at 81.5, cut to 0x51; blue goes from 107 towards 95 and stops at 98.5,
    // cut to 0x62.
    s[0]->Colour = 0x3A5A6B80u;
    Frame({s[0]}, 1.0f / 30);
    // Within a step the target is taken; beyond it a step is made.
    EXPECT_EQ(s[0]->Colour, 0x32516280u);
    // Drawing lets the next stain sample.
    s[0]->Draw();
    EXPECT_EQ(ZVBhv_BloodEntity::MyFrameNum, 0);
}

TEST_F(PerceptionTest, AStainIsDrawnAsAGrowingSquareFadingInItsLastSecond) {
    // The low byte of this entry is the texture slot the stain is drawn with, 0x2A below.
    ZVBhv_GameManager::FX[16] = 0xFFFFFF2Au;
    ZVBhv_BloodEntity* s = Stain({5, 6, 7}, 4, 4, nullptr, 0xffffff80u);
    s->Radius = 2.0f; // r = 0.5: side 4 x 0.5 x 1.125 = 2.25
    s->Colour = 0x10203040u;
    s->LifeLeft = 0.5f;
    gfx_.alphaFaces.clear();
    s->Draw();
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    const auto& face = gfx_.alphaFaces[0];
    EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, 0x2A);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 15);
    float minX = 1e9f, maxX = -1e9f;
    for (const sGFXVECTORex& v : face) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        EXPECT_NEAR(v.z, 7, 1e-2f); // laid on a nudged normal
        EXPECT_EQ(v.R, 0x10);
        EXPECT_EQ(v.B, 0x30);
        EXPECT_EQ(v.A, 0x40); // the target's alpha 0x80 halved by the last half second
    }
    float side = 0;
    // The greatest distance from one corner to the others is the diagonal, whatever order the
    // corners come in, hence the side times the root of 2.
    for (int i = 1; i < 4; ++i) {
        side = std::max(side, std::hypot(face[i].x - face[0].x, face[i].y - face[0].y));
    }
    EXPECT_NEAR(side, 2.25f * std::sqrt(2.0f), 1e-3f);
    // No room to grow: nothing to draw, and no division by zero.
    ZVBhv_BloodEntity* none = Stain({0, 0, 0}, 0, 0);
    gfx_.alphaFaces.clear();
    none->Draw();
    EXPECT_TRUE(gfx_.alphaFaces.empty());
}

TEST_F(PerceptionTest, TheTwentiethStainRetiresTheOneNearestItsEnd) {
    std::vector<ZVBhv_BloodEntity*> s;
    for (int i = 0; i < 19; ++i) {
        s.push_back(Stain({float(i), 0, 0}, 1, 2));
        // Gives remaining times from 24 to 30, so that the 20 set on stain 11 below is the
        // shortest of the limited ones. Stain 3 has 0 left but no limit, and must not be taken for
        // the nearest to its end.
        s.back()->LifeLeft = 30.0f - float(i % 7);
    }
    s[3]->LifeTime = 0; // unlimited ones go last
    s[3]->LifeLeft = 0;
    s[11]->LifeLeft = 20.0f;
    EXPECT_EQ(ZVBhv_BloodEntity::ManageBhvCount(), 19);
    ZVBhv_BloodEntity* next = Stain({0, 5, 0}, 1, 2);
    EXPECT_EQ(ZVBhv_BloodEntity::ManageBhvCount(), 19);
    // The retired stain is not removed on the spot: its remaining time is cut to 1 s, the span
    // over which a stain fades. It has already left the limiter, so the count stays at 19 while it
    // is still there.
    EXPECT_EQ(s[11]->LifeLeft, 1.0f);
    Frame({s[11]}, 0.5f);
    EXPECT_EQ(s[11]->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    Frame({s[11]}, 0.5f);
    EXPECT_NE(s[11]->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(ZVBhv_BloodEntity::ManageBhvCount(), 19);
    (void)next;

    // Among unlimited stains the oldest goes; a stain with a lifetime before any of them.
    struct Case {
        // A lifetime of 0 or less means unlimited, and between two such stains the lower value
        // goes first, -3 before -2. Between limited ones the shorter remaining time goes, and a
        // tie picks the stain that was asked.
        float lifeA, leftA, lifeB, leftB;
        bool first;
    } cases[] = {{0, 0, 40, 5, false},  {40, 5, 0, 0, true},  {-3, 0, -2, 0, true},
                 {-2, 0, -3, 0, false}, {40, 5, 40, 6, true}, {40, 6, 40, 5, false},
                 {40, 5, 40, 5, true}};
    for (const auto& c : cases) {
        s[0]->LifeTime = c.lifeA;
        s[0]->LifeLeft = c.leftA;
        s[1]->LifeTime = c.lifeB;
        s[1]->LifeLeft = c.leftB;
        EXPECT_EQ(s[0]->ManageBhvTest(s[1]), c.first ? s[0] : s[1]) << c.lifeA << " " << c.lifeB;
    }
    EXPECT_EQ(s[0]->ManageBhvTest(nullptr), s[0]);
}

// Taking out the middle stain must join its neighbours, lower the limiter's count and tell the
// body once. Ending the whole chain through its head empties the limiter without a word to the
// body.
TEST_F(PerceptionTest, AnEndingStainLeavesItsChainAndLimiterAndTellsItsBody) {
    StandIn* body = Behaviour(BHVCLASS_DeadNpcNg, 0);
    ZVBhv_BloodEntity* a = Stain({0, 0, 0}, 1, 2, body->GetObject());
    ZVBhv_BloodEntity* b = Stain({1, 0, 0}, 1, 2, body->GetObject());
    ZVBhv_BloodEntity* c = Stain({2, 0, 0}, 1, 2, body->GetObject());
    // The tail is joined first and the head put in front afterwards, which gives a, b, c; joining
    // b to a keeps what already hangs behind b.
    b->AddInChain(c);
    a->AddInChain(b);
    calls_.clear();
    Gone({b});
    EXPECT_EQ(a->GetNextStain(), c);
    EXPECT_EQ(c->GetPrevStain(), a);
    EXPECT_EQ(ZVBhv_BloodEntity::ManageBhvCount(), 2);
    EXPECT_EQ(Recorded("DeadNpcNg.DeleteBlood").size(), 1u);
    // Destroying a chain marks each stain: the body is not told again.
    calls_.clear();
    a->Destroy();
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(ZVBhv_BloodEntity::ManageBhvCount(), 0);
    EXPECT_TRUE(Recorded("DeadNpcNg.DeleteBlood").empty());
    // Skipped by the stains' own ray filter: characters, bodies, stains and mounted guns.
    for (auto [cls, skipped] : {std::pair{BHVCLASS_Player, true},
                                {BHVCLASS_NpcNg, true},
                                {BHVCLASS_SecurityGuardNg, true},
                                {BHVCLASS_DeadNpcNg, true},
                                {BHVCLASS_WeaponGunMG, true},
                                {BHVCLASS_Window, false},
                                {BHVCLASS_Basic, false}}) {
        StandIn* o = Behaviour(cls, 0);
        // 0 lets the ray pass through the object, 1 lets it count as a hit.
        EXPECT_EQ(ZVBhv_BloodEntity::CollideExcludeHRCB(o->GetObject(), nullptr), skipped ? 0 : 1)
            << int(cls);
    }
}

// While placed, the detector ignores its owner's movement but does not forget its offset: once
// released it catches up with the whole shift of 5 in a single update.
TEST_F(PerceptionTest, TheActionTogglesAndAPlacedDetectorStaysWhereItsOwnerPutsIt) {
    StandIn* owner = Behaviour(BHVCLASS_Basic, 0, {0, 0, 0});
    DetectorArgs a;
    a.owner = owner->GetObject();
    ZVBhv_Detector* d = Detector(a);
    EXPECT_TRUE(d->IsActive());
    d->OnAction();
    EXPECT_FALSE(d->IsActive());
    d->OnAction();
    EXPECT_TRUE(d->IsActive());
    d->OnDeactivate();
    EXPECT_FALSE(d->IsActive());
    d->OnActivate();
    d->SetPlaced(1);
    Move(owner->GetObject(), {5, 0, 0});
    Frame({d});
    EXPECT_NEAR(PositionOf(d).x, 0, 1e-4f);
    d->SetPlaced(0);
    Frame({d});
    EXPECT_NEAR(PositionOf(d).x, 5, 1e-4f);
}
