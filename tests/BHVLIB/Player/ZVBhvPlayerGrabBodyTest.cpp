// Carrying a body: the pick-up by the body's posture, the carry's locker, drop and gear tests,
// the drop marker's probes, the step's path, hits and death while carrying, the lockers, the
// put-down with the level's test, the body following the player and the forced exit.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// One custom event a test behaviour received, with a copy of its record (empty without one).
struct Sent {
    uint32_t event;
    std::vector<uint32_t> record;
};

// The dead body: its class identifier, each custom event logged.
class RecordingBody : public ZVBhv_Basic {
public:
    explicit RecordingBody(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(RecordingBody)); }
    int OnCustomEvent(int hi, int lo) override {
        Sent s{uint32_t(hi), {}};
        if (lo) {
            // The follow event's record is the matrix: 12 words; the others are 16.
            const size_t n = uint32_t(hi) == ZVBHV_PLR_BODY_FOLLOW ? 12 : 16;
            const uint32_t* r = hostPtr<uint32_t>(uint32_t(lo));
            s.record.assign(r, r + n);
        }
        sent.push_back(s);
        return 1;
    }
    std::vector<uint32_t> Events(bool withFollow = false) const {
        std::vector<uint32_t> out;
        for (const Sent& s : sent) {
            const bool every = s.event == ZVBHV_PLR_BODY_FOLLOW ||
                               s.event == ZVBHV_PLR_BODY_SHADOWON ||
                               s.event == ZVBHV_PLR_BODY_SHADOWOFF;
            if (!every || (withFollow && s.event == ZVBHV_PLR_BODY_FOLLOW)) {
                out.push_back(s.event);
            }
        }
        return out;
    }
    const Sent* Last(uint32_t event) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->event == event) {
                return &*it;
            }
        }
        return nullptr;
    }
    std::vector<Sent> sent;
};
sQENZVCLASS RecordingBody::UCID = fakeClassOf<RecordingBody>(BHVCLASS_DeadNpcNg);

// A locker: its identifier, scripted replies to the query, the action events it received.
class RecordingLocker : public ZVBhv_Basic {
public:
    explicit RecordingLocker(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(RecordingLocker)); }
    int OnCustomEvent(int hi, int lo) override {
        if (uint32_t(hi) == ZVBHV_PLR_LOCKER_QUERY && lo) {
            uint32_t* r = hostPtr<uint32_t>(uint32_t(lo));
            r[0] = reply;
            ++queries;
        }
        return 1;
    }
    int OnAction() override {
        ++actions;
        return 1;
    }
    uint32_t reply = 0;
    int queries = 0, actions = 0;
};
sQENZVCLASS RecordingLocker::UCID = fakeClassOf<RecordingLocker>(BHVCLASS_Cupboard);

// A body of another class offered by the same helper.
class OtherBody : public ZVBhv_Basic {
public:
    explicit OtherBody(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(OtherBody)); }
    int OnCustomEvent(int, int) override {
        ++events;
        return 1;
    }
    int events = 0;
};
sQENZVCLASS OtherBody::UCID = fakeClassOf<OtherBody>(BHVCLASS_Searchable);

sQENZVCLASS gHelperClass = fakeClassOf<FakeProp>(BHVCLASS_Helper);

constexpr MTH_VECTOR3 kPickUpAt{3, 4, 0};
constexpr float kPickUpAngle = 1.0f;
constexpr MTH_VECTOR3 kReference{0, -10, 2};

class GrabBodyTest : public PlayerStatesTest {
protected:
    void SetUp() override {
        PlayerStatesTest::SetUp();
        std::vector<anmbuild::Clip> clips = anmbuild::playerClips();
        anmbuild::Clip once{};
        for (const anmbuild::Clip& c : clips) {
            if (c.id == 1) {
                once = c;
            }
        }
        for (uint32_t id :
             {298u, 305u, 319u, 320u, 321u, 322u, 323u, 324u, 325u, 326u, 327u, 328u, 329u, 330u}) {
            once.id = id;
            clips.push_back(once);
        }
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        boxTable_ = table;
        boxTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        };
        boxTable_.FillHitVol = [](sQENOBJECT* o, sQENHITVOL* vol) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitVolFromOBOX(o, vol, &unit.Ref, &vol->Centre, &Bound(o).WMin,
                                     &Bound(o).WMax);
        };
        slopeTable_ = boxTable_;
        slopeTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
            if (ray->pHitObject == o) {
                ray->HitNormal = {0.6f, 0.0f, 0.8f};
            }
        };
        savedStairs_ = *bhvSurfaceKind(10);
        *bhvSurfaceKind(10) = 0x20000;
    }
    void TearDown() override {
        *bhvSurfaceKind(10) = savedStairs_;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        plrPendingSetLockers(nullptr, 0);
        GM::HUD.GetTargetInfoPtr()->pHelper = nullptr;
        PlayerStatesTest::TearDown();
    }
    ZVBhv_PlayerState_GrabBody& gb() { return p_->StateGrabBody; }

    // A solid box mn..mx of an object type, registered for the queries.
    sQENOBJECT* Box(MTH_VECTOR3 mn, MTH_VECTOR3 mx, uint32_t type = QEN_OBJECT_XNODE,
                    uint8_t surface = 0) {
        const MTH_VECTOR3 c{(mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2};
        sQENOBJECT* o = Object(60, c, type);
        o->pVTable = &boxTable_;
        sQENBOUNDVOL& b = Bound(o);
        b.WMin = mn;
        b.WMax = mx;
        b.WCenter = c;
        b.WRadius = std::sqrt((mx.x - c.x) * (mx.x - c.x) + (mx.y - c.y) * (mx.y - c.y) +
                              (mx.z - c.z) * (mx.z - c.z));
        o->LevelFileWord = surface;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    // A locker standing `ahead` in front of the player at the origin facing 0 (along -y), its
    // second row's y `front`: 1 towards the player, -1 turned away.
    // One locker a test (the engine has room for few meshes): asked again, it is set anew.
    RecordingLocker* Locker(uint32_t uid, float front = 1.0f) {
        if (!locker_) {
            sQENOBJECT* o = Box({-2, -7, 0}, {2, -5, 10}, QEN_OBJECT_DELMORMESH);
            locker_ = Attach<RecordingLocker>(o, RecordingLocker::UCID);
            ZVBehaviour* list[1] = {locker_};
            plrPendingSetLockers(list, 1);
            rec_.quiet.push_back("Cupboard.Flags");
        }
        sQENOBJECT* o = locker_->GetObject();
        o->UID = uid;
        qenISP_ObjectSetCollide(o, true);
        sMTHMATRIX43& m = o->pVTable->GetXFormPtr(o)->Ref;
        m.m[0][0] = m.m[1][1] = front;
        locker_->reply = 0;
        locker_->queries = locker_->actions = 0;
        return locker_;
    }
    // The body lying behind, offered by the targeting's helper; a posture of 8, 10 or other.
    // One body a test, offered anew each time.
    RecordingBody* OfferBody(int posture) {
        if (!body_) {
            sQENOBJECT* o = Object(50, {0, -10, 0});
            body_ = Attach<RecordingBody>(o, RecordingBody::UCID);
        }
        body_->GetObject()->Flags |= BHV_OBFLAG_DRAWN;
        body_->sent.clear();
        Offer(body_->GetObject());
        plrPendingSetBody({{}, {}, posture, {}});
        plrPendingSetCarry({kPickUpAngle, kPickUpAt, kReference});
        return body_;
    }
    void Offer(sQENOBJECT* bodyObject) {
        if (!helper_) {
            auto* helper = Attach<FakeProp>(Object(51, {0, -10, 1}), gHelperClass);
            helper->cls = &gHelperClass;
            helper_ = helper;
        }
        plrPendingSetLinks(bodyObject, nullptr, nullptr);
    }
    // The player standing at the origin facing along -y, asked to pick the body up.
    void Enter() {
        if (!p_) {
            MakeIn();
        }
        p_->SetState(&p_->StateStay, 0);
        Place({0, 0, 0});
        // What the targeting offers this frame.
        GM::HUD.GetTargetInfoPtr()->pHelper = helper_;
        p_->ControlFlags |= PLR_CONTROL_REQ_GRABBODY;
        p_->SetState(&gb(), 0);
    }
    void Place(const MTH_VECTOR3& at) {
        p_->SetFreeMode(0);
        p_->Camera.XYAngle = 0.0f;
        p_->SetXYAngle(0.0f);
        p_->Position = p_->PrevPosition = p_->VisualPosition = at;
        p_->UpdateGeometry();
    }
    // One tick as the player runs it: the state again while it answers a switch, and the
    // previous position brought along while the solver is off. Answers the first answer;
    // `before` runs after the pad's reading.
    int Tick(const std::function<void()>& before = {}) {
        Refresh();
        if (before) {
            before();
        }
        const int first = p_->GetCurrentState()->Update60();
        for (int r = first, n = 0; r == ZVBHV_PLR_STATE_SWITCHED && n < 8; ++n) {
            r = p_->GetCurrentState()->Update60();
        }
        if (!(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED)) {
            p_->PrevPosition = p_->Position;
        }
        p_->Anim.Update(kTick);
        return first;
    }
    // Ticks until the sub-state leaves `from` (or the state ends); the ticks run.
    int RunWhile(int32_t from, const std::function<void()>& before = {}) {
        for (int i = 1; i <= 600; ++i) {
            Tick(before);
            if (p_->GetCurrentState() != &gb() || gb().SubState != from) {
                return i;
            }
        }
        return -1;
    }
    // The body picked up and carried standing at the origin facing along -y.
    RecordingBody* Carrying(int posture = 8) {
        RecordingBody* body = OfferBody(posture);
        Enter();
        EXPECT_GT(RunWhile(ZVBHV_PLR_GRABBODY_PICKUP), 0);
        EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_STAND);
        Place({0, 0, 0});
        body->sent.clear();
        rec_.log.clear();
        return body;
    }
    static void Press(ZVBhv_Condition& c) { c.Set(ZVBHV_CONDITION_TRUE); }
    bool Logged(const std::string& call) const {
        return std::find(rec_.log.begin(), rec_.log.end(), call) != rec_.log.end();
    }

    sQENVTABLE boxTable_{};
    sQENVTABLE slopeTable_{};
    uint32_t savedStairs_ = 0;
    RecordingLocker* locker_ = nullptr;
    RecordingBody* body_ = nullptr;
    ZVBehaviour* helper_ = nullptr;
};

// --- The pick-up -------------------------------------------------------------------------------

TEST_F(GrabBodyTest, ThePickUpFollowsTheBodysPostureAndOnlyADeadBodyIsTakenUp) {
    struct Case {
        int posture;
        int anim; // -1: refused
        std::vector<uint32_t> events;
    };
    for (const Case& c : {Case{8, 328, {0x6e0000, 0x6e0002}}, Case{10, 319, {0x6e0000, 0x6e0001}},
                          Case{3, -1, {0x6e0000}}}) {
        SCOPED_TRACE(c.posture);
        RecordingBody* body = OfferBody(c.posture);
        // As a normal release of an earlier carry leaves it.
        ZVBhv_PlayerState_GrabBody::bGrabBodyFinish = 1;
        TraceRecorder traces;
        Enter();
        EXPECT_EQ(body->Events(), c.events);
        EXPECT_NEAR(p_->GetXYAngle(), kPickUpAngle, 1e-5f);
        EXPECT_EQ(p_->Position.x, kPickUpAt.x);
        EXPECT_EQ(p_->PrevPosition.y, kPickUpAt.y);
        EXPECT_EQ(GM::HUDEx.GetShow(), 0);
        EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
        EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_REQ_GRABBODY, 0u);
        if (c.anim > 0) {
            EXPECT_EQ(Head(), c.anim);
            EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_PICKUP);
            EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_GRABBODY);
            EXPECT_EQ(
                p_->ControlFlags &
                    (PLR_CONTROL_SOLVERFROZEN | PLR_CONTROL_AUTORADIO | PLR_CONTROL_CARRYING),
                uint32_t(PLR_CONTROL_SOLVERFROZEN | PLR_CONTROL_AUTORADIO | PLR_CONTROL_CARRYING));
            EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
            EXPECT_EQ(gb().GrabFlags, uint32_t(ZVBHV_PLR_GRABBODY_CARRY));
            p_->SetState(&p_->StateStay, 0);
            continue;
        }
        // Refused after the trace: the camera and the lockers untouched, and the first tick
        // hands back to standing, giving back what the entry took and releasing the body.
        EXPECT_TRUE(traces.contains("Unknown physical state!!"));
        EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
        EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CARRYING, 0u);
        Press(p_->CondMoveForwardPressed);
        EXPECT_EQ(p_->GetCurrentState()->Update60(), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
        EXPECT_EQ(GM::HUDEx.GetShow(), 1);
        EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
        EXPECT_EQ(body->Events(), (std::vector<uint32_t>{0x6e0000, 0x6e000c}));
    }

    // A helper of something else: nothing is sent to it, and no body is kept.
    sQENOBJECT* o = Object(52, {0, -10, 0});
    auto* other = Attach<OtherBody>(o, OtherBody::UCID);
    Offer(o);
    Enter();
    EXPECT_EQ(gb().pBody.get(), nullptr);
    Tick();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(other->events, 0);
}

TEST_F(GrabBodyTest, ThePickUpRaisesTheLookAtThenStandsCarryingWhereThePlayerWas) {
    RecordingBody* body = OfferBody(10);
    MakeIn();
    Locker(7);
    rec_.log.clear();
    Enter();
    EXPECT_TRUE(Logged("Cupboard.SetBlockGlobal(1):7"));
    Tick();
    const float t = HeadEntry()->Time / HeadEntry()->Duration;
    Tick();
    EXPECT_NEAR(gb().GrabCamTarget.z, kReference.z + 10.0f * t / (2.0f - t), 1e-4f);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_SOLVERFROZEN, 0u);
    body->sent.clear();
    RunWhile(ZVBHV_PLR_GRABBODY_PICKUP);
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_STAND);
    EXPECT_EQ(p_->Position.x, 0.0f);
    EXPECT_EQ(p_->PrevPosition.y, 0.0f);
    EXPECT_NEAR(p_->GetXYAngle(), 0.0f, 1e-5f);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(GM::HUDEx.GetShow(), 1);
    EXPECT_EQ(GM::ScreenFilter.GetMode(), SCREENFILTER_MODE_NORMAL);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
    EXPECT_EQ(Head(), 320);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CARRYING, 0u);
    const Sent* idle = body->Last(ZVBHV_PLR_BODY_IDLE);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->record[14], 0u);
    // Standing still the body idles with a blend of 0.2.
    body->sent.clear();
    Tick();
    idle = body->Last(ZVBHV_PLR_BODY_IDLE);
    ASSERT_NE(idle, nullptr);
    float blend;
    std::memcpy(&blend, &idle->record[14], 4);
    EXPECT_FLOAT_EQ(blend, 0.2f);
    EXPECT_NE(gb().GrabFlags & ZVBHV_PLR_GRABBODY_CARRY, 0u);
}

// --- The carry's tests ---------------------------------------------------------------------

TEST_F(GrabBodyTest, ALockerInFrontAnswersTheActionButtonAndKeepsTheDropTestAway) {
    struct Case {
        const char* what;
        uint32_t reply, flags;
        float front;
        int32_t next;
        bool dropTested;
    };
    // The locker's box stands over the drop marker's probes: the drop test runs and fails.
    for (const Case& c :
         {Case{"open, empty", 1, 0, 1.0f, ZVBHV_PLR_GRABBODY_RELEASE, false},
          Case{"closed, empty", 3, 0, 1.0f, ZVBHV_PLR_GRABBODY_LOCKEROPENING, false},
          Case{"busy", 0, 0, 1.0f, ZVBHV_PLR_GRABBODY_STAND, false},
          Case{"busy too", 2, 0, 1.0f, ZVBHV_PLR_GRABBODY_STAND, false},
          Case{"blocked", 1, 4, 1.0f, ZVBHV_PLR_GRABBODY_STAND, true},
          Case{"turned away", 1, 0, -1.0f, ZVBHV_PLR_GRABBODY_STAND, true},
          // Facing the player no more than the limit is not facing him.
          Case{"at the facing limit", 1, 0, 0.7f, ZVBHV_PLR_GRABBODY_STAND, true}}) {
        SCOPED_TRACE(c.what);
        if (p_) {
            p_->SetState(&p_->StateStay, 0);
        }
        Carrying();
        RecordingLocker* l = Locker(9, c.front);
        l->reply = c.reply;
        rec_.Answer("Cupboard.Flags", 9, float(c.flags));
        GM::HUD.Target.Flags &= ~uint32_t(HUDTARGET_DROPFREE);
        gb().DropReference = {99, 99, 99};
        Tick([&] { Press(p_->CondActionItemTouched); });
        EXPECT_EQ(gb().SubState, c.next);
        EXPECT_EQ(l->queries, c.flags || c.front != 1.0f ? 0 : 1);
        EXPECT_EQ(gb().DropReference.x == 0.0f, c.dropTested);
        if (c.next != ZVBHV_PLR_GRABBODY_STAND) {
            EXPECT_EQ(gb().pLocker.get(), l);
        }
        qenISP_ObjectSetCollide(l->GetObject(), false);
    }
}

TEST_F(GrabBodyTest, AFreeDropPlaceAndTheActionButtonPutTheBodyDown) {
    Carrying();
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_STAND);
    EXPECT_EQ(GM::HUD.Target.GrabMarker, HUDTARGET_GRAB_DROP);
    EXPECT_NE(GM::HUD.Target.Flags & HUDTARGET_DROPFREE, 0u);
    EXPECT_EQ(Tick([&] { Press(p_->CondActionItemTouched); }), ZVBHV_PLR_STATE_SWITCHED);
    // The put-down ran at once in the same tick: the drop, then the release waits for it.
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_RELEASE);
    EXPECT_EQ(Head(), 327);
}

TEST_F(GrabBodyTest, TouchingTheGearDropsTheBodyAtOnceAndKeepsTheRequestForAfter) {
    using Cond = ZVBhv_Condition& (*)(ZVBhv_Player*);
    struct Case {
        const char* what;
        Cond cond;
        uint32_t bit;
    };
    for (const Case& c :
         {Case{"equip",
               [](ZVBhv_Player* p) -> ZVBhv_Condition& { return p->CondEquipWeaponTouched; },
               ZVBHV_PLR_GEAR_RECHECKWEAPON},
          Case{"device",
               [](ZVBhv_Player* p) -> ZVBhv_Condition& { return p->CondActionDeviceTouched; },
               ZVBHV_PLR_GEAR_RECHECKDEVICE},
          Case{"shoot", [](ZVBhv_Player* p) -> ZVBhv_Condition& { return p->CondShootTouched; },
               ZVBHV_PLR_GEAR_SHOOTDRAWS}}) {
        SCOPED_TRACE(c.what);
        if (p_) {
            p_->SetState(&p_->StateStay, 0);
        }
        Carrying();
        p_->Gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEFERRED);
        EXPECT_EQ(Tick([&] { Press(c.cond(p_)); }), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(p_->Gear.Flags & ZVBHV_PLR_GEAR_DEFERRED, c.bit);
        // Dropped in place: the player did not move, so the drop starts in the same tick.
        EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_DROPPING);
        EXPECT_EQ(Head(), 325);
    }
}

// --- The drop marker and the step's path ------------------------------------------------------

// Facing 0 the player's frame is turned half round: the probes lie 5 ahead (y = -5) across
// x = 6.5, 3.5, 1.5 and -2, each ray from 7.8 above the feet reaching 0.7 below them.
TEST_F(GrabBodyTest, TheDropMarkerNeedsEveryProbeFreeOverFloorWithoutAStep) {
    struct Case {
        const char* what;
        float feet;
        std::vector<std::pair<MTH_VECTOR3, MTH_VECTOR3>> boxes;
        bool free;
    };
    const std::vector<Case> cases = {
        {"flat", 0.0f, {}, true},
        // Under probes 1 to 3 the floor is 0.25 above the feet, under probe 4 0.65 below:
        // the rays' fractions differ by 0.9 / 8.5.
        {"a step between probes", 0.65f, {{{0, -9, 0}, {10, -1, 0.9f}}}, false},
        {"a smaller step", 0.3f, {{{0, -9, 0}, {10, -1, 0.55f}}}, true},
        {"a step after the first probe", 0.65f, {{{5, -9, 0}, {10, -1, 0.9f}}}, false},
        // Probes 1 to 3 stand over a platform at the feet, probe 4 over nothing in reach.
        {"a hole", 1.0f, {{{0, -9, 0}, {10, -1, 1.0f}}}, false},
        {"a box on a probe", 0.0f, {{{3, -6, 0}, {4, -4, 5}}}, false},
    };
    MakeIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<sQENOBJECT*> made;
        for (const auto& b : c.boxes) {
            made.push_back(Box(b.first, b.second));
        }
        Place({0, 0, c.feet});
        EXPECT_EQ(gb().TestDropping(), c.free ? 1 : 0);
        EXPECT_EQ((GM::HUD.Target.Flags & HUDTARGET_DROPFREE) != 0, c.free);
        EXPECT_EQ(GM::HUD.Target.GrabMarker, HUDTARGET_GRAB_DROP);
        EXPECT_EQ(gb().DropReference.z, c.feet);
        EXPECT_NEAR(GM::HUD.Target.DropPoint.y, -4.0f, 1e-5f);
        for (sQENOBJECT* o : made) {
            qenISP_ObjectSetCollide(o, false);
        }
    }
}

TEST_F(GrabBodyTest, AStepNeedsRoomAheadAtShoulderHeightAndFloorBeyond) {
    MakeIn();
    Place({0, 0, 0});
    EXPECT_EQ(gb().CheckMove(1.0f), 1);
    // A wall a unit ahead: blocked ahead, free behind.
    sQENOBJECT* wall = Box({-10, -1.05f, 0}, {10, -0.95f, 10});
    EXPECT_EQ(gb().CheckMove(1.0f), 0);
    EXPECT_EQ(gb().CheckMove(-1.0f), 1);
    // A post in the path of one shoulder's start point only.
    qenISP_ObjectSetCollide(wall, false);
    sQENOBJECT* post = Box({1.5f, -1.2f, 0}, {2.5f, -1.1f, 10});
    EXPECT_EQ(gb().CheckMove(1.0f), 0);
    qenISP_ObjectSetCollide(post, false);
    // Over no floor within 6.2 below the step.
    Place({0, 0, 4.0f});
    EXPECT_EQ(gb().CheckMove(1.0f), 0);
}

TEST_F(GrabBodyTest, WalkingCarriesTheBodyAStepATickUntilThePathIsBlocked) {
    RecordingBody* body = Carrying();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED);
    ASSERT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_FORWARD);
    EXPECT_EQ(Head(), 321);
    EXPECT_EQ(body->Events(), (std::vector<uint32_t>{0x6e0003}));
    EXPECT_NEAR(p_->Position.y, -0.2107f, 1e-4f);
    EXPECT_NEAR(p_->Position.x, 0.0f, 1e-4f);
    // Blocked: the player stays, the walk keeps playing.
    Place({0, 0, 0});
    sQENOBJECT* wall = Box({-10, -1.05f, 0}, {10, -0.95f, 10});
    Tick();
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_FORWARD);
    EXPECT_EQ(p_->Position.y, 0.0f);
    EXPECT_EQ(Head(), 321);
    qenISP_ObjectSetCollide(wall, false);
    // Let go: standing again in the same tick.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    Tick();
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_STAND);
    EXPECT_NE(gb().GrabFlags & ZVBHV_PLR_GRABBODY_CARRY, 0u);
}

TEST_F(GrabBodyTest, SideStepsMoveAcrossAtTheirOwnSpeed) {
    Carrying();
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left);
        Place({0, 0, 0});
        gb().SubState = ZVBHV_PLR_GRABBODY_STAND;
        Tick([&] {
            Press(left ? static_cast<ZVBhv_Condition&>(p_->CondStrafeLeftPressed)
                       : p_->CondStrafeRightPressed);
        });
        EXPECT_EQ(gb().SubState, left ? ZVBHV_PLR_GRABBODY_LEFT : ZVBHV_PLR_GRABBODY_RIGHT);
        EXPECT_EQ(Head(), left ? 324 : 323);
        // Facing 0 (along -y) the left is -x.
        EXPECT_NEAR(p_->Position.x, left ? -0.065f : 0.065f, 1e-5f);
        EXPECT_NEAR(p_->Position.y, 0.0f, 1e-5f);
        // Forward held as well: back to standing.
        Tick([&] {
            Press(left ? static_cast<ZVBhv_Condition&>(p_->CondStrafeLeftPressed)
                       : p_->CondStrafeRightPressed);
            Press(p_->CondMoveForwardPressed);
        });
        EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_FORWARD);
    }
}

// --- Hits and death ---------------------------------------------------------------------------

TEST_F(GrabBodyTest, AHitWhileCarryingDropsTheBodyByTheFloorUnderThePlayer) {
    struct Case {
        const char* what;
        uint8_t surface; // of a sprite under the player; 0 none
        int32_t drop;
    };
    for (const Case& c : {Case{"stairs", 10, ZVBHV_PLR_GRABBODY_QUICKTURN},
                          Case{"a surface past the table", 200, ZVBHV_PLR_GRABBODY_QUICKDROP},
                          Case{"the floor", 0, ZVBHV_PLR_GRABBODY_QUICKDROP}}) {
        SCOPED_TRACE(c.what);
        if (p_) {
            p_->SetState(&p_->StateStay, 0);
        }
        RecordingBody* body = Carrying();
        sQENOBJECT* floor = nullptr;
        if (c.surface) {
            // A slope under the feet, rising away from +x.
            floor = Box({-5, -5, -1}, {5, 5, 0.5f}, QEN_OBJECT_SPRITE, c.surface);
            floor->pVTable = &slopeTable_;
        }
        p_->Life.lifeMax = 100.0f;
        p_->Life.life = 80.0f;
        p_->LastShot.Damage = 0.1f;
        p_->LastShot.ShootType = 1;
        p_->HitDelay = -1.0f;
        p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
        const float head = HeadEntry()->Duration;
        Tick([&] { p_->StatusFlags |= PLR_STATUS_SHOTPENDING; });
        EXPECT_FLOAT_EQ(p_->Life.Get(), 70.0f);
        EXPECT_FLOAT_EQ(p_->HitDelay, head + p_->GetSettings().Float(PLRSET_HIT_DELAY));
        if (c.drop == ZVBHV_PLR_GRABBODY_QUICKTURN) {
            EXPECT_EQ(gb().SubState, c.drop);
            EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
            // Towards the slope's horizontal normal, +x: facing pi / 2.
            EXPECT_NEAR(p_->TurnTarget, PLR_PI / 2.0f, 1e-5f);
            EXPECT_FLOAT_EQ(p_->TurnDuration, 0.4f);
            const int ticks = RunWhile(ZVBHV_PLR_GRABBODY_QUICKTURN);
            EXPECT_GE(ticks, 23);
            EXPECT_LE(ticks, 25);
        } else if (gb().SubState == ZVBHV_PLR_GRABBODY_QUICKDROP) {
            RunWhile(ZVBHV_PLR_GRABBODY_QUICKDROP);
        }
        EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_DROPPING);
        EXPECT_EQ(Head(), 325);
        EXPECT_EQ(body->Events(), (std::vector<uint32_t>{0x6e000c}));
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
        if (floor) {
            qenISP_ObjectSetCollide(floor, false);
        }
    }
}

TEST_F(GrabBodyTest, NoPlaceToDropMakesTheBodyVanishAtTheRelease) {
    RecordingBody* body = Carrying();
    // High over a void: no ground under any place to drop it.
    Place({0, 0, 60});
    gb().QuickDrop();
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_QUICKDROP);
    EXPECT_NE(gb().GrabFlags & ZVBHV_PLR_GRABBODY_NODROP, 0u);
    RunWhile(ZVBHV_PLR_GRABBODY_QUICKDROP);
    RunWhile(ZVBHV_PLR_GRABBODY_DROPPING);
    RunWhile(ZVBHV_PLR_GRABBODY_RELEASE);
    const Sent* release = body->Last(ZVBHV_PLR_BODY_RELEASE);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->record[12], 0u);
    EXPECT_EQ(release->record[15], uint32_t(ZVBHV_PLR_RELEASE_VANISH));
}

TEST_F(GrabBodyTest, DyingWhileCarryingPlaysItsDeathThenReleasesTheBodyForTheShotDeath) {
    RecordingBody* body = Carrying();
    p_->Life.life = 0.0f;
    p_->Camera.Flags |= ZVBHV_PLR_CAM_VIEWPRESSED;
    Tick();
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_DYING);
    // No view is taken while dying: one held is let go.
    EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_VIEWPRESSED, 0u);
    EXPECT_EQ(Head(), 326);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
    RunWhile(ZVBHV_PLR_GRABBODY_DYING);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateDieShot);
    const std::vector<uint32_t> events = body->Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], 0x6e000du);
    EXPECT_EQ(events[1], 0x6e000fu);
    EXPECT_TRUE(body->Last(ZVBHV_PLR_BODY_RELEASE)->record.empty());
    EXPECT_EQ(p_->LastShot.ShootType, uint32_t(-1));
}

// --- Lockers ---------------------------------------------------------------------------------

TEST_F(GrabBodyTest, AClosedLockerOpensThenShutsTheBodyInByARandomWay) {
    for (const bool high : {true, false}) {
        SCOPED_TRACE(high);
        if (p_) {
            p_->SetState(&p_->StateStay, 0);
        }
        RecordingBody* body = Carrying();
        RecordingLocker* l = Locker(11);
        l->reply = 3;
        Tick([&] { Press(p_->CondActionItemTouched); });
        ASSERT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_LOCKEROPENING);
        // The body goes along to the door in the same frame.
        EXPECT_NE(gb().GrabFlags & ZVBHV_PLR_GRABBODY_CARRY, 0u);
        EXPECT_TRUE(Logged("Cupboard.OnAction(1,8,1):11"));
        EXPECT_EQ(l->actions, 1);
        EXPECT_EQ(Head(), 330);
        // Placed before the locker: 2.5 along its first row, 9.8 along its second.
        EXPECT_NEAR(p_->Position.x, 2.5f, 1e-5f);
        EXPECT_NEAR(p_->Position.y, -6.0f + 9.8f, 1e-5f);
        EXPECT_NE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
        EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
        // The door is busy for as long as the locker says so.
        rec_.Answer("Cupboard.Flags", 11, 2.0f);
        for (int i = 0; i < 100; ++i) {
            Tick();
        }
        EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_LOCKEROPENING);
        rec_.Answer("Cupboard.Flags", 11, 0.0f);
        rec_.log.clear();
        NextDraws([&](int n) { return high ? n > 1000 : n < 900; });
        Tick();
        EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_RELEASE);
        EXPECT_EQ(Head(), high ? 329 : 298);
        EXPECT_TRUE(Logged(high ? "Cupboard.OnAction(1,8,1):11" : "Cupboard.OnAction(1,7,1):11"));
        EXPECT_EQ(body->Last(high ? 0x6e0009u : 0x6e000au) != nullptr, true);
        EXPECT_EQ(ZVBhv_PlayerState_GrabBody::bNoCupboardCam, 1);
        // The release names the locker; the carrying camera ended with the pick-up.
        RunWhile(ZVBHV_PLR_GRABBODY_RELEASE,
                 [&] { EXPECT_NE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u); });
        const Sent* release = body->Last(ZVBHV_PLR_BODY_RELEASE);
        ASSERT_NE(release, nullptr);
        EXPECT_EQ(release->record[12], hostAddr(static_cast<ZVBehaviour*>(l)));
        EXPECT_EQ(release->record[15], 0u);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        // The carry keeps no hold on the locker once it is over.
        EXPECT_EQ(gb().pLocker.get(), nullptr);
        qenISP_ObjectSetCollide(l->GetObject(), false);
    }
}

TEST_F(GrabBodyTest, AnOpenLockerTakesTheBodyAtOnce) {
    RecordingBody* body = Carrying();
    RecordingLocker* l = Locker(12);
    l->reply = 1;
    // Not quite facing it: turned square to its front.
    p_->SetXYAngle(0.3f);
    NextDraws([](int n) { return n < 900; });
    Tick([&] { Press(p_->CondActionItemTouched); });
    EXPECT_EQ(gb().SubState, ZVBHV_PLR_GRABBODY_RELEASE);
    EXPECT_NEAR(ZVBhv_Player::WrapAngle(p_->TurnTarget), 0.0f, 1e-5f);
    EXPECT_EQ(l->actions, 0);
    EXPECT_EQ(Head(), 298);
    EXPECT_NE(body->Last(0x6e000a), nullptr);
    EXPECT_EQ(body->Last(0x6e000b), nullptr);
    EXPECT_FLOAT_EQ(p_->GetSettings().Float(PLRSET_SMOOTHING), 10.0f);
    EXPECT_FLOAT_EQ(p_->GetSettings().Float(PLRSET_SMOOTHING + 1), 10.0f);
    qenISP_ObjectSetCollide(l->GetObject(), false);
}

// --- Putting down -------------------------------------------------------------------------

class GrabBodyPutDownTest : public GrabBodyTest {
protected:
    GrabBodyPutDownTest() { xgoneCount_ = 2; }
    void SetUp() override {
        GrabBodyTest::SetUp();
        script_.laserBox = true;
    }
    // An XGONE zone over x0..x1, y0..y1, 10 high from the floor.
    sQENOBJECT* Zone(float x0, float y0, float x1, float y1) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 70, 0);
        const MTH_VECTOR3 outline[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        qenOB_XGONE_Record(o)->Height = 10.0f;
        qenOB_XGONE_SetVectors(o, outline, 4);
        MTH_VECTOR3 at{0, 0, 0};
        o->pVTable->SetPosition(o, &at);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateWBound(o);
        return o;
    }
};

TEST_F(GrabBodyPutDownTest, TheLevelsZoneMovesThePlayerOntoItsMarkOrThePlayerStaysPut) {
    struct Case {
        const char* what;
        bool zoneHere;
        int mark; // 1 ahead, -1 behind, 0 none written
        bool spriteFirst;
        bool teleported;
    };
    Make();
    Frame();
    sQENOBJECT* here = Zone(-5, -5, 5, 5);
    sQENOBJECT* elsewhere = Zone(40, 40, 50, 50);
    // The mark at (20, -30), its first row along -y (ahead) or +y (behind).
    sQENOBJECT* ahead = Object(71, {20, -30, 0});
    ahead->pVTable->GetXFormPtr(ahead)->Ref.m[0][0] = 0.0f;
    ahead->pVTable->GetXFormPtr(ahead)->Ref.m[0][1] = -1.0f;
    sQENOBJECT* behind = Object(72, {20, -30, 0});
    behind->pVTable->GetXFormPtr(behind)->Ref.m[0][0] = 0.0f;
    behind->pVTable->GetXFormPtr(behind)->Ref.m[0][1] = 1.0f;
    sQENOBJECT* sprite = Object(73, {0, 0, 0}, QEN_OBJECT_SPRITE);
    for (const Case& c :
         {Case{"in the zone, the mark ahead", true, 1, false, true},
          Case{"the zone elsewhere", false, 1, false, false},
          Case{"the mark behind", true, -1, false, false}, Case{"no mark", true, 0, false, false},
          Case{"a sprite in the first slot", true, 1, true, false}}) {
        SCOPED_TRACE(c.what);
        p_->SetState(&p_->StateStay, 0);
        RecordingBody* body = Carrying();
        SetData(script_.laserZone, hostAddr(c.spriteFirst ? sprite
                                            : c.zoneHere  ? here
                                                          : elsewhere));
        SetData(script_.laserMark, c.mark > 0   ? hostAddr(ahead)
                                   : c.mark < 0 ? hostAddr(behind)
                                                : 0u);
        SetData(script_.laserCalls, 0);
        gb().DropReference = {1, 2, 0};
        gb().SubState = ZVBHV_PLR_GRABBODY_PUTDOWN;
        Tick();
        EXPECT_EQ(Data(script_.laserCalls), 1u);
        EXPECT_EQ(Data(script_.laserPhase), 0u);
        EXPECT_EQ(gb().ScriptSlots[0].get(), nullptr);
        if (c.teleported) {
            EXPECT_EQ(p_->Position.x, 20.0f);
            EXPECT_EQ(p_->Position.y, -30.0f);
            EXPECT_NEAR(ZVBhv_Player::WrapAngle(p_->GetXYAngle()), 0.0f, 1e-4f);
            EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_GRABBODY);
            EXPECT_EQ(gb().BodyReference.x, 20.0f);
            EXPECT_EQ(GM::ScreenFilter.GetMode(), SCREENFILTER_MODE_LETTERBOX);
            // The release tells the level's test it is over.
            RunWhile(ZVBHV_PLR_GRABBODY_RELEASE);
            EXPECT_EQ(Data(script_.laserCalls), 2u);
            EXPECT_EQ(Data(script_.laserPhase), 1u);
            EXPECT_EQ(body->Last(ZVBHV_PLR_BODY_RELEASE)->record[15],
                      uint32_t(ZVBHV_PLR_RELEASE_CAMERA));
        } else {
            EXPECT_EQ(p_->Position.x, 1.0f);
            EXPECT_EQ(p_->Position.y, 2.0f);
            EXPECT_EQ(p_->Camera.Flags & (ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE), 0u);
            EXPECT_FLOAT_EQ(p_->GetSettings().Float(PLRSET_SMOOTHING), 10.0f);
            EXPECT_FLOAT_EQ(p_->GetSettings().Float(PLRSET_SMOOTHING + 1), 10.0f);
        }
    }
}

TEST_F(GrabBodyTest, WithoutTheLevelsTestThePutDownStaysWhereTheMarkerWas) {
    Carrying();
    gb().DropReference = {1, 2, 0};
    gb().SubState = ZVBHV_PLR_GRABBODY_PUTDOWN;
    Tick();
    EXPECT_EQ(p_->Position.x, 1.0f);
    EXPECT_EQ(Head(), 327);
}

// --- Following, hiding the body and leaving -------------------------------------------------

TEST_F(GrabBodyTest, TheBodyTakesThePlayersMatrixEveryFrameOfTheCarryAndNoneAfter) {
    RecordingBody* body = Carrying();
    Frame(3);
    const std::vector<uint32_t> follows = body->Events(true);
    EXPECT_EQ(std::count(follows.begin(), follows.end(), ZVBHV_PLR_BODY_FOLLOW), 3);
    const Sent* f = body->Last(ZVBHV_PLR_BODY_FOLLOW);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::memcmp(f->record.data(), &p_->VtGetXFormPtr()->Ref, 48), 0);

    // Hidden only in the sub-states where the eye can be inside it; each tick draws it again.
    for (int32_t sub = 0; sub <= 15; ++sub) {
        body->GetObject()->Flags |= BHV_OBFLAG_DRAWN;
        gb().SubState = sub;
        gb().MakeBodyInvisible();
        const bool hidden = sub == 1 || sub == 6 || sub == 7 || sub == 10;
        EXPECT_EQ((body->GetObject()->Flags & BHV_OBFLAG_DRAWN) == 0, hidden) << sub;
    }
    gb().SubState = ZVBHV_PLR_GRABBODY_STAND;
    Tick();
    EXPECT_NE(body->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);

    // A forced exit: placed by the free-space search, the body dropped as if shot.
    body->sent.clear();
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(body->Events(), (std::vector<uint32_t>{0x6e000c}));
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    body->sent.clear();
    Frame(2);
    EXPECT_TRUE(body->Events(true).empty());
}

TEST_F(GrabBodyTest, AForcedExitDuringThePickUpGivesTheHudBack) {
    OfferBody(8);
    Enter();
    EXPECT_EQ(GM::HUDEx.GetShow(), 0);
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(GM::HUDEx.GetShow(), 1);
    EXPECT_EQ(GM::ScreenFilter.GetMode(), SCREENFILTER_MODE_NORMAL);
    EXPECT_EQ(p_->ControlFlags & (PLR_CONTROL_SOLVERFROZEN | PLR_CONTROL_CARRYING), 0u);
}

TEST_F(GrabBodyTest, ANormalReleaseLeavesTheMovesStillForStanding) {
    RecordingBody* body = Carrying();
    gb().SubState = ZVBHV_PLR_GRABBODY_PUTDOWN;
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    RunWhile(ZVBHV_PLR_GRABBODY_RELEASE);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    for (ZVBhv_Condition* c : std::initializer_list<ZVBhv_Condition*>{
             &p_->CondMovePressed, &p_->CondMoveForwardPressed, &p_->CondMoveBackwardPressed,
             &p_->CondStrafeLeftPressed, &p_->CondStrafeRightPressed}) {
        EXPECT_EQ(c->Get(), ZVBHV_CONDITION_FALSE);
    }
    // Released normally: no second drop.
    EXPECT_EQ(body->Last(ZVBHV_PLR_BODY_FALL), nullptr);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

TEST_F(GrabBodyTest, ABodyDestroyedWhileCarriedIsForgotten) {
    RecordingBody* body = Carrying();
    qenOB_Destroy(body->GetObject());
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(gb().pBody.get(), nullptr);
    Tick();
    Frame();
    p_->SetState(&p_->StateStay, 0);
}

} // namespace
