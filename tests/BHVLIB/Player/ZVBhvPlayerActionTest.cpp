// The player's action states: hiding in hiding places and lockers, searching containers and
// bodies, using interactive objects, and pushing and pulling crates.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Stay.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"

namespace {

// An object of a class the test chooses that logs each custom event it is sent (and its
// actions, as FakeProp does) and answers from a script: the function of the event when it has
// one (given the record's address), else the next of its answers, else 0.
class RecordingProp : public FakeProp {
public:
    explicit RecordingProp(sQENOBJECT* object) : FakeProp(object) {}
    int ClassSize() override { return int(sizeof(RecordingProp)); }
    int OnCustomEvent(int hi, int lo) override {
        events.push_back(hi);
        auto f = handlers.find(hi);
        if (f != handlers.end()) {
            return f->second(uint32_t(lo));
        }
        std::vector<int>& a = answers[hi];
        if (a.empty()) {
            return 0;
        }
        const int r = a.front();
        if (a.size() > 1) {
            a.erase(a.begin());
        }
        return r;
    }
    int Count(int hi) const { return int(std::count(events.begin(), events.end(), hi)); }
    std::vector<int> events;
    // Answers by event: each is given once, the last one for good.
    std::map<int, std::vector<int>> answers;
    std::map<int, std::function<int(uint32_t)>> handlers;
};

constexpr int kLockerQuery = 0x7d0000, kLockerEnter = 0x7d0001, kLockerLeave = 0x7d0002;
constexpr int kSearchStep = 0x4d0000;
constexpr int kCrateStand = 0x6f0000, kCrateDirection = 0x6f0001, kCrateHeavy = 0x6f0002,
              kCrateStep = 0x6f0003, kCrateReleased = 0x6f0004, kCrateLetGo = 0x6f0005;
// The hiding place's animations: climbing in, hidden (looping) and climbing out.
constexpr int32_t kEnter = 500, kHidden = 501, kLeave = 502;

class PlayerActionTest : public PlayerStatesTest {
protected:
    void SetUp() override {
        PlayerStatesTest::SetUp();
        // The action animations: one-shot clips as long as a fall's (about a second), the
        // holds and searches looping as the idle does.
        std::vector<anmbuild::Clip> clips = anmbuild::playerClips();
        anmbuild::Clip once{}, loop{};
        for (const anmbuild::Clip& c : clips) {
            once = c.id == 1 ? c : once;
            loop = c.id == 3 ? c : loop;
        }
        for (uint32_t id : {43u, 305u, 306u, uint32_t(kEnter), uint32_t(kLeave)}) {
            once.id = id;
            clips.push_back(once);
        }
        for (uint32_t id : {44u, 45u, 172u, 186u, 187u, 241u, 244u, 247u, 288u, uint32_t(kHidden)}) {
            loop.id = id;
            clips.push_back(loop);
        }
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        MakeIn();
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
        searchableClass_ = fakeClassOf<RecordingProp>(BHVCLASS_Searchable);
        furnitureClass_ = fakeClassOf<RecordingProp>(BHVCLASS_SearchableObject);
        furnitureClass_.pParent = &searchableClass_;
        lockerClass_ = fakeClassOf<RecordingProp>(BHVCLASS_Cupboard);
        crateClass_ = fakeClassOf<RecordingProp>(BHVCLASS_Pushable);
        otherClass_ = fakeClassOf<RecordingProp>(BHVCLASS_Basic);
        ZVBhv_GameManager::HUDEx.Search.OnStartGame(&ZVBhv_GameManager::HUDEx);
        previousSpawns_ = zvbuPendingSpawnsInstall(&swaps_);
        rec_.Answer("Helper.Flags", 2.0f);
    }
    void TearDown() override {
        zvbuPendingSpawnsInstall(previousSpawns_);
        ZVBhv_GameManager::HUDEx.Search.OnEndGame();
        ZVBhv_GameManager::HUDEx.Search.Init();
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
        ZVBhv_GameManager::PlayerData.Difficulty = 0;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        plrPendingSetHidingPlace(nullptr);
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        PlayerStatesTest::TearDown();
    }
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    // An object of the class at `at`, turned by `yaw` about z (its second row (-sin, cos, 0)).
    template <class T = RecordingProp>
    T* Prop(int16_t tag, const MTH_VECTOR3& at, sQENZVCLASS& cls, float yaw = 0.0f) {
        sQENOBJECT* o = Object(tag, at);
        Turn(o, yaw);
        T* t = Attach<T>(o, cls);
        t->cls = &cls;
        return t;
    }
    static void Turn(sQENOBJECT* o, float yaw) {
        sMTHMATRIX43& m = o->pVTable->GetXFormPtr(o)->Ref;
        const float c = std::cos(yaw), s = std::sin(yaw);
        m.m[0][0] = c, m.m[0][1] = s, m.m[0][2] = 0;
        m.m[1][0] = -s, m.m[1][1] = c, m.m[1][2] = 0;
    }
    // The HUD offers a helper whose object belongs to `parent`.
    void Offer(sQENOBJECT* parent) {
        FakeProp* helper = Attach<FakeProp>(Object(41, parent ? Position(parent) : kOpen),
                                            helperClass_);
        helper->cls = &helperClass_;
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = helper;
        plrPendingSetLinks(parent, nullptr, nullptr);
    }
    // Frames while the state lasts (at most n); answers the frames run.
    int RunWhile(ZVBhv_PlayerState* s, int n, const std::function<bool()>& more = {}) {
        int f = 0;
        while (p_->GetCurrentState() == s && f < n && (!more || more())) {
            Frame();
            ++f;
        }
        return f;
    }
    static MTH_VECTOR3 Forward(const ZVBhv_Player* p) { return plrForwardAxis(p); }

    sQENZVCLASS helperClass_{}, searchableClass_{}, furnitureClass_{}, lockerClass_{},
        crateClass_{}, otherClass_{};
    struct SwapRequests : cZVBUPENDINGSPAWNS {
        int count = 0;
        ZVBhv_SwapObject* SwapObject(_GDB_DELMOR_SCENE*) override {
            ++count;
            return nullptr;
        }
    } swaps_;
    cZVBUPENDINGSPAWNS* previousSpawns_ = nullptr;
};

#define EXPECT_AT(v, X, Y, Z)                                                                      \
    do {                                                                                           \
        EXPECT_NEAR((v).x, (X), 1e-3f);                                                            \
        EXPECT_NEAR((v).y, (Y), 1e-3f);                                                            \
        EXPECT_NEAR((v).z, (Z), 1e-3f);                                                            \
    } while (0)

} // namespace

// --- Hiding ------------------------------------------------------------------------------

namespace {

// A hiding place at (0, 40, 0) whose second row points along -y (the player climbs in facing
// +y), with a locker behind it and three cameras unless a test takes them away.
class PlayerHideTest : public PlayerActionTest {
protected:
    void SetUp() override {
        PlayerActionTest::SetUp();
        placeClass_ = fakeClassOf<FakeProp>(BHVCLASS_HiddingPlace);
        place_ = Prop<FakeProp>(44, kPlace, placeClass_, PLR_PI);
        locker_ = Prop(45, {0, 46, 0}, lockerClass_);
        lockerAnswer_ = 3; // closed
        locker_->handlers[kLockerQuery] = [this](uint32_t lo) {
            hostPtr<uint32_t>(lo)[0] = lockerAnswer_;
            return 1;
        };
        // Camera objects as a level holds them, looking at the place from inside and out.
        for (int i = 0; i < 3; ++i) {
            cameras_[i] = qenOB_Create(QEN_OBJECT_CAMERA, int16_t(50 + i), 0);
            ASSERT_NE(cameras_[i], nullptr);
            auto* view = static_cast<sQENOBJ_CAMERA*>(cameras_[i]->pTypeData.get());
            view->From = {0, 30.0f + float(i), 15};
            view->At = {0, 40, 10};
            view->Fov = 1.0f;
        }
        setup_ = {0x2 | 0x4 | 0x8 | 0x10, place_->GetObject(), locker_->GetObject(), kEnter,
                  kHidden, kLeave, cameras_[0], cameras_[1], cameras_[2], 0.3f, 0.2f};
        ZVBhv_GameManager::HUDEx.Show();
        ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
    }
    ZVBhv_PlayerState_Hide& Hide() { return p_->StateHide; }
    // Asks to hide from standing, as the place's action does, and enters on standing's tick.
    void Enter() {
        plrPendingSetHidingPlace(&setup_);
        p_->SetState(&p_->StateStay, 1);
        p_->SetHiddingPlace(reinterpret_cast<ZVBhv_HiddingPlace*>(place_));
        Refresh();
        p_->ControlFlags |= PLR_CONTROL_REQ_HIDE;
        ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        ASSERT_EQ(p_->GetCurrentState(), &Hide());
    }
    void RunTo(int sub) {
        for (int f = 0; f < 600 && Hide().SubState != sub && p_->GetCurrentState() == &Hide();
             ++f) {
            Frame();
        }
        ASSERT_EQ(Hide().SubState, sub);
    }
    // The camera's hiding view was asked with this camera object.
    void ExpectView(int camera, float yaw, float pitch, float blend) {
        const sZVBHVPLRCAMHIDDEN& h = p_->Camera.HiddenData;
        EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_HIDDEN);
        EXPECT_EQ(h.View.get(), cameras_[camera]->pTypeData.get());
        EXPECT_FLOAT_EQ(h.YawUp, yaw);
        EXPECT_FLOAT_EQ(h.YawDown, yaw);
        EXPECT_FLOAT_EQ(h.PitchUp, pitch);
        EXPECT_FLOAT_EQ(h.PitchDown, pitch);
        EXPECT_NEAR(h.BlendTime, blend, 1e-4f);
        EXPECT_FLOAT_EQ(h.YawSpeed, 1.0f);
        EXPECT_FLOAT_EQ(h.PitchSpeed, 1.0f);
        EXPECT_FLOAT_EQ(h.YawRate, 8.0f);
        EXPECT_FLOAT_EQ(h.PitchRate, 8.0f);
    }
    bool Concealed() const {
        return (p_->StatusFlags & PLR_STATUS_SEETHROUGH) && (p_->ControlFlags & PLR_CONTROL_HIDDEN);
    }
    int Mode() const { return ZVBhv_GameManager::ScreenFilter.GetMode(); }
    bool HudShown() const { return ZVBhv_GameManager::HUDEx.GetShow() != 0; }
    float Duration(uint32_t id) {
        const sZVBHVPLRANMANIM_DATA* e = p_->Anim.PushAnimStack(id, 0, 0, -1, 0, 1, -1, -1, 0,
                                                                nullptr);
        return e ? e->Duration : -1.0f;
    }

    static constexpr MTH_VECTOR3 kPlace{0, 40, 0};
    sQENZVCLASS placeClass_{};
    FakeProp* place_ = nullptr;
    RecordingProp* locker_ = nullptr;
    uint32_t lockerAnswer_ = 3;
    sQENOBJECT* cameras_[3] = {};
    sPLRHIDINGPLACE setup_{};
};

TEST_F(PlayerHideTest, ALockerIsEnteredOnceTheHandsAreFreeWatchedFromAndLeftBesideIt) {
    const float once = Duration(kEnter), loop = Duration(kHidden);
    p_->Gear.DeviceState = 1;
    Enter();
    Frame(5);
    EXPECT_EQ(Hide().SubState, ZVBHV_PLR_HIDE_REQUESTED);
    EXPECT_TRUE(locker_->events.empty());
    EXPECT_TRUE(HudShown());

    p_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    Frame();
    EXPECT_EQ(Hide().SubState, ZVBHV_PLR_HIDE_ENTERING);
    EXPECT_EQ(locker_->events, std::vector<int>{kLockerEnter});
    EXPECT_AT(p_->Position, 0, 40, 0);
    EXPECT_AT(Forward(p_), 0, 1, 0);
    ExpectView(0, 0.0f, 0.0f, once);
    EXPECT_FALSE(HudShown());
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_LETTERBOX);
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);

    RunTo(ZVBHV_PLR_HIDE_HIDDEN);
    EXPECT_EQ(Head(), kHidden);
    EXPECT_TRUE(Concealed());
    EXPECT_EQ(p_->IsHiddenSomewhere(), 1);
    ExpectView(1, 0.3f, 0.2f, loop);
    EXPECT_FALSE(HudShown());
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_LETTERBOX);
    Frame(10);
    EXPECT_EQ(Hide().SubState, ZVBHV_PLR_HIDE_HIDDEN);
    EXPECT_EQ(locker_->Count(kLockerQuery), 10);

    Hold(ZVBHV_INPUT_BUTTON_ACTION);
    Frame();
    Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
    EXPECT_EQ(Hide().SubState, ZVBHV_PLR_HIDE_LEAVING);
    EXPECT_EQ(locker_->events.back(), kLockerLeave);
    EXPECT_EQ(Head(), kLeave);
    ExpectView(2, 0.0f, 0.0f, once);
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_LETTERBOX);

    ASSERT_LT(RunWhile(&Hide(), 600), 600);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    // Out in front of the door, one unit to the side, facing out.
    EXPECT_AT(p_->Position, -1, 25, 0);
    EXPECT_AT(Forward(p_), 0, -1, 0);
    EXPECT_EQ(p_->CondOnGround.Get(), ZVBHV_CONDITION_TRUE);
    for (ZVBhv_Condition* c : std::initializer_list<ZVBhv_Condition*>{
             &p_->CondMovePressed, &p_->CondMoveForwardPressed, &p_->CondMoveBackwardPressed,
             &p_->CondStrafeLeftPressed, &p_->CondStrafeRightPressed}) {
        EXPECT_EQ(c->Get(), ZVBHV_CONDITION_FALSE);
    }
    EXPECT_FALSE(Concealed());
    EXPECT_TRUE(HudShown());
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_NORMAL);
    EXPECT_EQ(locker_->Count(kLockerLeave), 1);
    EXPECT_EQ(Hide().pHiddingPlace.get(), nullptr);
    EXPECT_NE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
}

// A hit while hidden or a busy locker throws the player out: the leave animation and camera
// still play, but the door is not closed behind; the hit is never applied.
TEST_F(PlayerHideTest, AHitOrABusyLockerForcesTheExitWithoutClosingTheDoor) {
    struct Case {
        const char* name;
        std::function<void()> cause;
        bool closes;
    };
    const Case cases[] = {
        {"action", [] { Hold(ZVBHV_INPUT_BUTTON_ACTION); }, true},
        {"hit", [this] { p_->StatusFlags |= PLR_STATUS_SHOTPENDING; }, false},
        {"busy", [this] { lockerAnswer_ = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lockerAnswer_ = 3;
        locker_->events.clear();
        Enter();
        RunTo(ZVBHV_PLR_HIDE_HIDDEN);
        c.cause();
        Refresh();
        EXPECT_EQ(Hide().Update60(), 0);
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        EXPECT_EQ(Hide().SubState, ZVBHV_PLR_HIDE_LEAVING);
        EXPECT_EQ(p_->Camera.HiddenData.View.get(), cameras_[2]->pTypeData.get());
        EXPECT_EQ(locker_->Count(kLockerLeave), c.closes ? 1 : 0);
        ASSERT_LT(RunWhile(&Hide(), 600), 600);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        EXPECT_FLOAT_EQ(p_->Life.life, 100.0f);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SHOTPENDING, 0u);
    }
}

// A place without a locker, flags that cut every camera and hide nothing, and no camera for
// climbing in: the view stays as it was until the hidden camera, the HUD and the filter are
// left alone on entering, the player is not concealed, and the exit stands the player on the
// floor under the figure's node 2 facing away from it.
TEST_F(PlayerHideTest, APlainPlaceCutsItsCamerasAndLeavesThePlayerUnderTheFigure) {
    setup_.Flags = 0x20 | 0x40 | 0x80;
    setup_.Locker = nullptr;
    setup_.EnterCamera = nullptr;
    p_->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    ZVBhv_GameManager::HUDEx.Hide();
    ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_STATIC), 0.0f);
    Enter();
    Frame();
    ASSERT_EQ(Hide().SubState, ZVBHV_PLR_HIDE_ENTERING);
    EXPECT_NE(p_->Camera.GetState(), ZVBHV_PLR_CAM_HIDDEN);
    EXPECT_FALSE(HudShown());
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_STATIC);
    RunTo(ZVBHV_PLR_HIDE_HIDDEN);
    ExpectView(1, 0.3f, 0.2f, 0.0f);
    EXPECT_FALSE(Concealed());
    EXPECT_TRUE(HudShown());
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_NORMAL);
    Hold(ZVBHV_INPUT_BUTTON_ACTION);
    Frame();
    Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
    ExpectView(2, 0.0f, 0.0f, 0.0f);
    sMTHMATRIX43 node{};
    while (p_->GetCurrentState() == &Hide()) {
        p_->GetNodeMatrix(2, &node);
        Frame();
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_NEAR(p_->Position.x, node.m[3][0], 1e-3f);
    EXPECT_NEAR(p_->Position.y, node.m[3][1], 1e-3f);
    EXPECT_NEAR(p_->Position.z, 0.0f, 1e-3f);
    const float len = std::hypot(node.m[1][0], node.m[1][1]);
    ASSERT_GT(len, 0.1f);
    EXPECT_AT(Forward(p_), -node.m[1][0] / len, -node.m[1][1] / len, 0);
}

TEST_F(PlayerHideTest, NoPlaceNoEntryAPlaceGoneLeavesAndAnInterruptionUnhidesThePlayer) {
    // The request without a place.
    p_->ControlFlags |= PLR_CONTROL_REQ_HIDE;
    Hide().pHiddingPlace = nullptr;
    EXPECT_EQ(Hide().CheckConditions(), 1);

    // The place's object destroyed while the hands are busy.
    p_->Gear.DeviceState = 1;
    Enter();
    qenOB_Destroy(place_->GetObject());
    qenOB_FlushDestroyQueue();
    p_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    TraceRecorder trace;
    Frame();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_TRUE(trace.contains("hiding place is gone"));

    // Taken out by a death while hidden in a concealing, letterboxed place.
    place_ = Prop<FakeProp>(46, kPlace, placeClass_, PLR_PI);
    setup_.Object = place_->GetObject();
    Enter();
    RunTo(ZVBHV_PLR_HIDE_HIDDEN);
    ASSERT_TRUE(Concealed());
    ASSERT_FALSE(HudShown());
    p_->SetState(&p_->StateDieShot, 0);
    EXPECT_FALSE(Concealed());
    EXPECT_TRUE(HudShown());
    EXPECT_EQ(Mode(), SCREENFILTER_MODE_NORMAL);
}

} // namespace
