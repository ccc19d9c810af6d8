// The emitter pair's coordinator over recording motions in the laser range.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Motion.h"
#include "BHVLIB/ZVBhv_UpDownLaser.h"
#include "CORE/BLib/Mth.h"
#include "support/LaserRange.h"
#include "support/TraceRecorder.h"

namespace {

// Points at the running fixture's log, since motions are built through a plain function pointer
// that has no way to receive it. The hooks below use it unchecked, so it must be set before a
// motion starts or has its matrix set.
std::vector<std::string>* gMotionLog = nullptr;

// Stands in for the mechanisms' translating motion: records what it is told.
class RecordingMotion : public ZVBhv_MotionTranslation {
public:
    explicit RecordingMotion(sQENOBJECT* object) : ZVBhv_MotionTranslation(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    // Gives the size of this class, not the base's, so that it matches what CreateMotion builds.
    int ClassSize() override { return int(sizeof(RecordingMotion)); }
    int OnActivate() override {
        gMotionLog->push_back("start " + std::to_string(pObject->UID));
        return 1;
    }
    // Logs in place of the base's work, so the tests see the call itself and the order it came in.
    void SetMatrix() override { gMotionLog->push_back("matrix " + std::to_string(pObject->UID)); }
};

void* CreateMotion(sQENOBJECT* object) {
    return bhvCreate<RecordingMotion>(object);
}

// Takes the class id of the translating motion, which is how the recorder passes for one when the
// coordinator looks at an emitter.
sQENZVCLASS RecordingMotion::UCID = bhvMakeClass(BHVCLASS_MotionTranslation, &ZVBhv_Linker::UCID,
                                                 CreateMotion, nullptr, nullptr, 0xffffffff);

// The uids appear as text in the log, so "start 70" is emitter 1 and "matrix 71" is emitter 2.
constexpr uint32_t kE1 = 70, kE2 = 71, kRef = 72, kCoord = 73;

} // namespace

class UpDownLaserTest : public LaserRange {
protected:
    void SetUp() override {
        LaserRange::SetUp();
        gMotionLog = &log_;
    }
    void TearDown() override {
        // The base tears down while the log pointer is still set, so a motion called during that
        // step still has somewhere to write.
        LaserRange::TearDown();
        gMotionLog = nullptr;
    }
    // An emitter: a solid box carrying a motion (or a plain target when `motion` is false).
    sQENOBJECT* Emitter(uint32_t uid, const MTH_VECTOR3& at, bool motion = true) {
        if (!motion) {
            return Target(uid, at, 2.0f)->GetObject();
        }
        sQENOBJECT* o = Block(uid, at, 2.0f);
        Attach<RecordingMotion>(o, RecordingMotion::UCID);
        made_.push_back(o);
        return o;
    }
    ZVBhv_UpDownLaser* Coordinator(const MTH_VECTOR3& travel, float time,
                                   const std::vector<uint8_t>& flags = {}, bool ref = true) {
        LaserChunks c;
        // Chunks 1 and 2 name the emitters, 3 the reference object, 4 the travel, 5 its time and 6
        // the flags. Chunks 3 and 6 are left out entirely when not wanted, which tests absence and
        // not a zero value.
        c.word(1, kE1).word(2, kE2).vec(4, travel).real(5, time);
        if (ref) {
            c.word(3, kRef);
        }
        if (!flags.empty()) {
            c.bytes(6, flags);
        }
        sQENOBJECT* o = Object(1, {0, 0, 0});
        o->UID = kCoord;
        auto* bhv = Attach<ZVBhv_UpDownLaser>(o, ZVBhv_UpDownLaser::UCID);
        LoadSetup(o, ZVBhv_UpDownLaser::UCID, c.done());
        made_.push_back(o);
        return bhv;
    }
    static RecordingMotion* MotionOf(sQENOBJECT* o) {
        // The cast is unchecked: it holds only for objects from Emitter with `motion` true.
        return static_cast<RecordingMotion*>(bhvInstance(o));
    }
    static MTH_VECTOR3 Where(sQENOBJECT* o) {
        MTH_VECTOR3 p;
        o->pVTable->GetPosition(o, &p);
        return p;
    }
    std::vector<std::string> log_;
};

TEST_F(UpDownLaserTest, BothEmittersGetTheTravelAndStartTogetherAndEmitter2LandsOnTheRaysHit) {
    sQENOBJECT* e1 = Emitter(kE1, {50, 0, 90});
    sQENOBJECT* e2 = Emitter(kE2, {50, 0, -10});
    Node(kRef, {50, 0, 60});
    Coordinator({0, 0, 200}, 2.0f);
    StartAll();
    for (sQENOBJECT* e : {e1, e2}) {
        RecordingMotion* m = MotionOf(e);
        EXPECT_FLOAT_EQ(m->Translation.z, 200.0f);
        EXPECT_FLOAT_EQ(m->Translation.x, 0.0f);
        EXPECT_FLOAT_EQ(m->TravelTime[0], 2.0f);
        EXPECT_FLOAT_EQ(m->TravelTime[1], 2.0f);
        EXPECT_TRUE(e->pBehaviour->Flags & BHV_SLOT_UPDATE);
    }
    // Emitter 2 is placed only after both motions have started, and emitter 1's matrix is never
    // set.
    EXPECT_EQ(log_, (std::vector<std::string>{"start 70", "start 71", "matrix 71"}));
    // The ray from the reference object down to emitter 2 meets the floor.
    EXPECT_NEAR(Where(e2).z, 0.0f, 1e-3f);
    EXPECT_NEAR(Where(e2).x, 50.0f, 1e-3f);
}

TEST_F(UpDownLaserTest, ZeroTravelLeavesBothStillWithoutUpdatesButPlacesEmitter2) {
    sQENOBJECT* e1 = Emitter(kE1, {50, 0, 90});
    sQENOBJECT* e2 = Emitter(kE2, {50, 0, -10});
    Node(kRef, {50, 0, 60});
    Coordinator({0, 0, 0}, 2.0f);
    StartAll();
    // Even with a time of 2 s, a zero vector starts neither motion; the single entry comes from
    // placing emitter 2, which goes from z -10 to the floor at 0.
    EXPECT_EQ(log_, (std::vector<std::string>{"matrix 71"}));
    EXPECT_FALSE(e1->pBehaviour->Flags & BHV_SLOT_UPDATE);
    EXPECT_FALSE(e2->pBehaviour->Flags & BHV_SLOT_UPDATE);
    EXPECT_NEAR(Where(e2).z, 0.0f, 1e-3f);
    EXPECT_NEAR(Where(e1).z, 90.0f, 1e-3f);
}

TEST_F(UpDownLaserTest, ThePassFlagLetsABeamThroughTheEmittersAndPutsTheReferenceOnEmitter1) {
    struct Case {
        std::vector<uint8_t> flags;
        bool pass;
    } cases[] = {
        {{}, false},
        {{1, 0, 0, 0}, true},
        // Only the flag byte of a longer payload counts.
        {{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {{0xFE, 0xFF, 0xFF, 0xFF}, false},
    };
    uint32_t laserUid = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.size());
        sQENOBJECT* e1 = Emitter(kE1, {70, 0, 50});
        Emitter(kE2, {70, 0, 10});
        sQENOBJECT* ref = Node(kRef, {70, 0, 80});
        static sQENVTABLE placed;
        // SetPosition is replaced in a copy of the table, so other objects sharing the original
        // are unaffected. The copy is static because the object keeps a pointer to it.
        placed = *ref->pVTable;
        placed.SetPosition = [](sQENOBJECT* o, MTH_VECTOR3* at) {
            mthX_SetTranslation(o->pVTable->GetXFormPtr(o), at, 1);
        };
        ref->pVTable = &placed;
        Coordinator({0, 0, 0}, 1.0f, c.flags);
        LaserChunks l;
        // The beam leaves x 50 at height 50 along +x, straight at emitter 1 at x 70.
        l.word(6, LASER_ON_AT_START | LASER_KEEP_AIM).word(5, 0).vec(9, {1, 0, 0});
        ZVBhv_Laser* laser = Laser(laserUid++, ZVBhv_Laser::UCID, l.done(), {50, 0, 50});
        // The coordinator has to start before the frame is drawn, or the beam would be traced with
        // the emitters as they were built.
        StartAll();
        DrawnFrame();
        ASSERT_EQ(laser->GetSegmentCount(), 1u);
        if (c.pass) {
            EXPECT_NEAR(laser->GetPoint(1).x, 99.9f, 1e-3f);
        } else {
            // Without the flag the beam ends on the near face of emitter 1's box, short of its
            // centre at 70. 0xFE has bit 0 clear, so it counts as no flag although the other bits
            // are set.
            EXPECT_LT(laser->GetPoint(1).x, 70.0f);
        }
        // With the flag the reference drops from z 80 to emitter 1's 50; without it, it stays put.
        EXPECT_NEAR(Where(ref).z, c.pass ? 50.0f : 80.0f, 1e-3f);
        // Letting the beam through shows on emitter 1 as bit 0 of its object flags being cleared.
        EXPECT_EQ((e1->Flags & 0x1u) == 0, c.pass);
        // Destroy this case's objects: the uids come again.
        for (sQENOBJECT* o : made_) {
            qenOB_Destroy(o);
        }
        qenOB_Destroy(ref);
        qenOB_FlushDestroyQueue();
        // These lists outlive a case; made_ would otherwise hand already destroyed objects to
        // qenOB_Destroy in the next round.
        made_.clear();
        started_.clear();
        drawn_.clear();
        log_.clear();
    }
}

TEST_F(UpDownLaserTest, MissingOrForeignEmittersAndReferenceAreSkippedWithATrace) {
    TraceRecorder trace;
    sQENOBJECT* e1 = Emitter(kE1, {50, 0, 90});
    // Emitter 2 is a plain target with no motion, and the coordinator's setup below names no
    // reference object.
    sQENOBJECT* e2 = Emitter(kE2, {50, 0, -10}, false);
    Coordinator({0, 0, 200}, 2.0f, {}, false);
    StartAll();
    EXPECT_TRUE(trace.contains("translating emitter"));
    EXPECT_TRUE(trace.contains("reference object"));
    // Emitter 1 is still given its travel and started alone, while emitter 2 keeps its z of -10
    // with no matrix call.
    EXPECT_EQ(log_, (std::vector<std::string>{"start 70"}));
    EXPECT_FLOAT_EQ(MotionOf(e1)->Translation.z, 200.0f);
    EXPECT_NEAR(Where(e2).z, -10.0f, 1e-3f);
}

TEST_F(UpDownLaserTest, ATravelPayloadLongerThanItsVectorGivesOnlyItsFirstThreeWords) {
    sQENOBJECT* e1 = Emitter(kE1, {50, 0, 90});
    Emitter(kE2, {50, 0, -10});
    Node(kRef, {50, 0, 60});
    // Five floats make a 20-byte payload where a vector needs 12. The setup is built by hand
    // because Coordinator can only write a three-word travel.
    const float words[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    std::vector<uint8_t> travel(sizeof words);
    std::memcpy(travel.data(), words, sizeof words);
    LaserChunks c;
    c.word(1, kE1).word(2, kE2).word(3, kRef).bytes(4, travel).real(5, 2.0f);
    sQENOBJECT* o = Object(1, {0, 0, 0});
    o->UID = kCoord;
    Attach<ZVBhv_UpDownLaser>(o, ZVBhv_UpDownLaser::UCID);
    LoadSetup(o, ZVBhv_UpDownLaser::UCID, c.done());
    made_.push_back(o);
    StartAll();
    const MTH_VECTOR3& t = MotionOf(e1)->Translation;
    EXPECT_FLOAT_EQ(t.x, 1.0f);
    EXPECT_FLOAT_EQ(t.y, 2.0f);
    EXPECT_FLOAT_EQ(t.z, 3.0f);
    // The time chunk comes right after the long payload, so reading 2 here shows that the surplus
    // 4 and 5 neither spilled into the time nor upset the reading of the next chunk.
    EXPECT_FLOAT_EQ(MotionOf(e1)->TravelTime[0], 2.0f);
}
