// The player's action states: hiding in hiding places and lockers, searching containers and
// bodies, using interactive objects, and pushing and pulling crates.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    // A level's script reads the action event's words.
    int OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) override {
        if (uint32_t(event) == QEN_EVENT_ACTION) {
            actionWords.push_back({hi, lo});
        }
        return FakeProp::OnEvent(event, sender, hi, lo);
    }
    int Count(int hi) const { return int(std::count(events.begin(), events.end(), hi)); }
    std::vector<int> events;
    std::vector<std::pair<int, int>> actionWords;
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
        for (uint32_t id :
             {44u, 45u, 172u, 186u, 187u, 241u, 244u, 247u, 288u, uint32_t(kHidden)}) {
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
        FakeProp* helper =
            Attach<FakeProp>(Object(41, parent ? Position(parent) : kOpen), helperClass_);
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
        setup_ = {0x2 | 0x4 | 0x8 | 0x10,
                  place_->GetObject(),
                  locker_->GetObject(),
                  kEnter,
                  kHidden,
                  kLeave,
                  cameras_[0],
                  cameras_[1],
                  cameras_[2],
                  0.3f,
                  0.2f};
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
        const sZVBHVPLRANMANIM_DATA* e =
            p_->Anim.PushAnimStack(id, 0, 0, -1, 0, 1, -1, -1, 0, nullptr);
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
    // A device in use (held so each frame: the gear's own machine would put an unknown one
    // away) keeps the player out.
    p_->Gear.DeviceState = 1;
    Enter();
    for (int i = 0; i < 5; ++i) {
        p_->Gear.DeviceState = 1;
        Frame();
    }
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

// The place's limits are level data: one that is no number gives no free look that way.
TEST_F(PlayerHideTest, ALimitThatIsNoNumberGivesNoFreeLook) {
    setup_.YawLimit = std::nanf("");
    TraceRecorder trace;
    Enter();
    RunTo(ZVBHV_PLR_HIDE_HIDDEN);
    EXPECT_FLOAT_EQ(p_->Camera.HiddenData.YawUp, 0.0f);
    EXPECT_FLOAT_EQ(p_->Camera.HiddenData.PitchUp, 0.2f);
    EXPECT_TRUE(trace.contains("free-look limits"));
}

} // namespace

// --- Searching -----------------------------------------------------------------------------

namespace {

// A searchable at (0, 20, 0) facing -x (second row (1, 0, 0) turned a quarter: (-1, 0, 0)),
// whose stand position is (0, 15, 0); its search steps answer from `results` (then 1), with a
// progress of 0.5 and found flags `found`.
class PlayerSearchStateTest : public PlayerActionTest {
protected:
    void SetUp() override {
        PlayerActionTest::SetUp();
        searchable_ = MakeSearchable(searchableClass_);
        plrPendingSetStandPosition({0, 15, 0});
    }
    RecordingProp* MakeSearchable(sQENZVCLASS& cls) {
        RecordingProp* s = Prop(60, {0, 20, 0}, cls, PLR_PI / 2);
        s->handlers[kSearchStep] = [this](uint32_t lo) {
            auto* out = hostPtr<uint32_t>(lo);
            const float progress = 0.5f;
            std::memcpy(&out[0], &progress, 4);
            out[2] = found_;
            const int r = next_ < results_.size() ? results_[next_] : 1;
            ++next_;
            return r;
        };
        return s;
    }
    ZVBhv_PlayerState_Search& Search() { return p_->StateSearch; }
    // Holding the action at the searchable of this kind, entered on standing's tick (or
    // straight from another state).
    void Enter(int kind, ZVBhv_PlayerState* from = nullptr) {
        rec_.Answer("Searchable.Kind", float(kind));
        Offer(searchable_->GetObject());
        Hold(ZVBHV_INPUT_BUTTON_ACTION);
        p_->SetState(from ? from : &p_->StateStay, 1);
        p_->StatusFlags |= PLR_STATUS_SEARCHREQUEST;
        Refresh();
        if (from) {
            p_->SetState(&Search(), 0);
        } else {
            ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        }
        ASSERT_EQ(p_->GetCurrentState(), &Search());
        rec_.log.clear();
    }
    // Frames while searching (at most n), counting the finds the HUD was shown.
    void Run(int n = 600) {
        for (int f = 0; f < n && p_->GetCurrentState() == &Search(); ++f) {
            Frame();
            if (ZVBhv_GameManager::HUDEx.Search.Mode == 2) {
                ++shown_;
                ZVBhv_GameManager::HUDEx.Search.Mode = 1;
            }
        }
    }
    RecordingProp* searchable_ = nullptr;
    std::vector<int> results_;
    size_t next_ = 0;
    uint32_t found_ = 1;
    int shown_ = 0;
};

TEST_F(PlayerSearchStateTest, TheEasiestDifficultySearchesOnAfterEachFindTheOthersStopAtTheFirst) {
    struct Case {
        uint32_t difficulty;
        int asked, collected;
    };
    for (const Case c : {Case{0, 5, 2}, Case{1, 2, 1}, Case{2, 2, 1}}) {
        SCOPED_TRACE(c.difficulty);
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        results_ = {1, 2, 1, 3, 4};
        next_ = 0;
        shown_ = 0;
        swaps_.count = 0;
        searchable_->events.clear();
        Enter(2);
        Run();
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        EXPECT_EQ(searchable_->Count(kSearchStep), c.asked);
        EXPECT_EQ(swaps_.count, c.collected);
        // Each find is shown, and so is the empty search's common object.
        EXPECT_EQ(shown_, c.asked == 5 ? 3 : 1);
        EXPECT_EQ(ZVBhv_GameManager::HUDEx.Search.Progress, 0.5f);
        EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "Searchable.Close"), 1);
        rec_.log.clear();
    }
    // A find the player does not keep is shown but not collected.
    ZVBhv_GameManager::PlayerData.Difficulty = 1;
    results_ = {2};
    next_ = 0;
    shown_ = 0;
    found_ = 0;
    swaps_.count = 0;
    Enter(2);
    Run();
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(swaps_.count, 0);
}

// How a search ends: at once on a searchable that cannot be searched, when its helper goes
// inactive, when the button is let go, on death (to the crouched hit reaction); a hit is taken
// and the search goes on.
TEST_F(PlayerSearchStateTest, ASearchEndsOnRefusalInactivityReleaseOrDeathButNotOnAHit) {
    struct Case {
        const char* name;
        std::function<void()> then;
        int state;
        int asked;
    };
    const Case cases[] = {
        {"refused", [this] { results_ = {0}; }, 14, 1},
        {"inactive", [this] { rec_.Answer("Helper.Flags", 0.0f); }, 14, 0},
        // The frame of the release still takes its step.
        {"released", [] { Hold(ZVBHV_INPUT_BUTTON_ACTION, false); }, 14, 1},
        {"dead", [this] { p_->Life.life = 0.0f; }, 29, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p_->Life.life = 100.0f;
        rec_.Answer("Helper.Flags", 2.0f);
        results_ = {1};
        next_ = 0;
        Enter(2);
        searchable_->events.clear();
        c.then();
        Run(3);
        EXPECT_EQ(CurrentId(), c.state);
        if (c.asked >= 0) {
            EXPECT_EQ(searchable_->Count(kSearchStep), c.asked);
        }
    }
    p_->Life.life = 100.0f;
    results_ = {1};
    Enter(2);
    p_->LastShot.Damage = 0.1f;
    p_->HitDelay = -1.0f;
    p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
    Frame();
    EXPECT_NEAR(p_->Life.life, 90.0f, 1e-3f);
    Run(5);
    EXPECT_EQ(p_->GetCurrentState(), &Search());
}

// Each kind's animation, place and way out: a body is searched where the player crouches (the
// crouch-down first when standing), a container from its stand position facing it; the low
// container is left crouched, a body by the crouch held, the others standing; a kind no
// animation fits is traced and left standing.
TEST_F(PlayerSearchStateTest, EachKindPlaysItsAnimationAndLeavesItsOwnWay) {
    struct Case {
        int kind;
        bool fromStay, crouch;
        int anim;
        int leaves;
    };
    const Case cases[] = {
        {0, true, false, 36, 14},  {0, false, false, 288, 14}, {0, false, true, 288, 19},
        {1, true, false, 244, 19}, {2, true, false, 244, 14},  {3, true, false, 241, 14},
        {4, true, false, 247, 14}, {7, true, false, 3, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.fromStay << " " << c.crouch);
        p_->InputFlags = c.crouch ? (p_->InputFlags | PLR_INPUT_CROUCHTOGGLE)
                                  : (p_->InputFlags & ~uint32_t(PLR_INPUT_CROUCHTOGGLE));
        Place({5, 0, 0});
        p_->SetState(&p_->StateStay, 1);
        p_->Anim.PushAnimStack(3, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
        TraceRecorder trace;
        Enter(c.kind, c.fromStay ? nullptr : &p_->StateMoveF);
        EXPECT_EQ(Head(), c.anim);
        EXPECT_EQ(trace.contains("unknown searchable kind"), c.kind == 7);
        if (c.kind >= 1 && c.kind <= 4) {
            EXPECT_AT(p_->Position, 0, 15, 0);
            // The drawn player glides there.
            EXPECT_FLOAT_EQ(p_->GetSettings().Float(PLRSET_SMOOTHING), 10.0f);
            EXPECT_FLOAT_EQ(p_->GetSettings().Float(PLRSET_SMOOTHING + 1), 10.0f);
            Frame(90); // the turn
            EXPECT_AT(Forward(p_), 1, 0, 0);
        } else {
            EXPECT_AT(p_->Position, 5, 0, 0);
        }
        if (c.anim == 36) {
            for (int f = 0; f < 300 && Head() == 36; ++f) {
                Frame();
            }
            EXPECT_EQ(Head(), 288);
        }
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        Run(3);
        EXPECT_EQ(CurrentId(), c.leaves);
        if (c.kind == 0 && c.leaves == 14) {
            EXPECT_EQ(Head(), 9); // the stand-up
        }
    }
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
}

// A helper whose parent is no searchable (by class, the furniture class derived from it
// accepted) asks nothing of it and stands at the first tick; nor is it closed.
TEST_F(PlayerSearchStateTest, OnlyASearchableOrAClassDerivedFromItIsSearched) {
    for (sQENZVCLASS* cls : {&otherClass_, &furnitureClass_}) {
        const bool searchable = cls == &furnitureClass_;
        SCOPED_TRACE(searchable);
        searchable_ = MakeSearchable(*cls);
        results_ = {1};
        next_ = 0;
        TraceRecorder trace;
        Enter(2);
        Run(2);
        EXPECT_EQ(p_->GetCurrentState() == &Search(), searchable);
        EXPECT_EQ(searchable_->Count(kSearchStep), searchable ? 2 : 0);
        EXPECT_EQ(trace.contains("no searchable"), !searchable);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "Searchable.Close"),
                  searchable ? 1 : 0);
        // Nothing of the search is kept once it is over.
        EXPECT_EQ(Search().Searchable.get(), nullptr);
        EXPECT_EQ(Search().Helper.get(), nullptr);
    }
}

} // namespace

// --- Interacting ---------------------------------------------------------------------------

namespace {

// The object at (10, 20, 0) turned a quarter: its first row (0, 1, 0), its second (-1, 0, 0);
// or tilted, its first row rising (0, 0.8, 0.6).
TEST_F(PlayerActionTest, UsingAnObjectPlacesThePlayerByEachRequestAndStandsWhenDone) {
    RecordingProp* object = Prop(70, {10, 20, 0}, otherClass_, PLR_PI / 2);
    struct Case {
        uint32_t requests;
        bool tilted;
        int anim;
        MTH_VECTOR3 at;
        size_t actions;
    };
    const Case cases[] = {
        {PLR_CONTROL_REQ_INTERACT, false, 305, {-2, 22.5f, 0}, 1},
        {PLR_CONTROL_REQ_INTERACT2, false, 306, {-3, 20, 0}, 1},
        {PLR_CONTROL_REQ_INTERACT | PLR_CONTROL_REQ_INTERACT2, false, 306, {-15, 22.5f, 0}, 2},
        {PLR_CONTROL_REQ_INTERACT, true, 305, {-2, 22, 1.5f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requests << " " << c.tilted);
        sMTHMATRIX43& m = object->GetObject()->pVTable->GetXFormPtr(object->GetObject())->Ref;
        m.m[0][1] = c.tilted ? 0.8f : 1.0f;
        m.m[0][2] = c.tilted ? 0.6f : 0.0f;
        object->actions.clear();
        object->actionWords.clear();
        Offer(object->GetObject());
        Place({0, 0, 0});
        p_->SetState(&p_->StateStay, 1);
        // Whatever box the player last had, the use is played standing.
        p_->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
        p_->ControlFlags |= c.requests;
        Refresh();
        ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        ASSERT_EQ(p_->GetCurrentState(), &p_->StateInteract);
        EXPECT_AT(p_->Position, c.at.x, c.at.y, c.at.z);
        EXPECT_EQ(Head(), c.anim);
        ASSERT_EQ(object->actions.size(), c.actions);
        EXPECT_EQ(object->actions[0], p_->GetObject());
        EXPECT_EQ(object->actionWords, (std::vector<std::pair<int, int>>(c.actions, {0, 0})));
        EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_STAND);
        EXPECT_EQ(p_->ControlFlags & (PLR_CONTROL_REQ_INTERACT | PLR_CONTROL_REQ_INTERACT2), 0u);
        EXPECT_NE(p_->ControlFlags & PLR_CONTROL_SOLVERFROZEN, 0u);
        // Camera rays pass lockers for the frames the state ticks; the camera clears it.
        Refresh();
        p_->StateInteract.Update60();
        EXPECT_NE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
        const int frames = RunWhile(&p_->StateInteract, 600);
        EXPECT_GT(frames, 30);
        EXPECT_LT(frames, 600);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
        EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_SOLVERFROZEN, 0u);
        EXPECT_AT(Forward(p_), 1, 0, 0);
    }
}

// A helper whose object is gone (or none offered) leaves the state at its first tick, nothing
// sent to anyone; the request that stands for the rest of the frame does not take standing
// straight back into it.
TEST_F(PlayerActionTest, InteractAndPushWithoutAnObjectStandAtTheirFirstTick) {
    struct Case {
        ZVBhv_PlayerState* state;
        uint32_t status, control;
    };
    for (const Case& c : {Case{&p_->StateInteract, 0, PLR_CONTROL_REQ_INTERACT},
                          Case{&p_->StatePushPull, PLR_STATUS_CAN_PUSHPULL, 0}}) {
        RecordingProp* object = Prop(71, {10, 20, 0}, crateClass_);
        Offer(object->GetObject());
        qenOB_Destroy(object->GetObject());
        qenOB_FlushDestroyQueue();
        p_->SetState(&p_->StateStay, 1);
        Refresh();
        p_->StatusFlags |= c.status;
        p_->ControlFlags |= c.control;
        TraceRecorder trace;
        ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        ASSERT_EQ(p_->GetCurrentState(), c.state);
        EXPECT_TRUE(trace.contains("no "));
        EXPECT_EQ(c.state->Update60(), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        EXPECT_EQ(p_->StateStay.Update60(), 0);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
        EXPECT_EQ(p_->MotionSolver.linkedObject.get(), nullptr);
    }
}

// --- Pushing and pulling -------------------------------------------------------------------

// A crate at (0, 30, 0) pushed along +y; the player must stand at (0, 20, 0).
class PlayerPushPullTest : public PlayerActionTest {
protected:
    void SetUp() override {
        PlayerActionTest::SetUp();
        crate_ = Prop(80, {0, 30, 0}, crateClass_);
        crate_->handlers[kCrateDirection] = [this](uint32_t lo) {
            *hostPtr<MTH_VECTOR3>(lo) = direction_;
            return 1;
        };
        crate_->handlers[kCrateStand] = [this](uint32_t lo) {
            *hostPtr<MTH_VECTOR3>(lo) = stand_;
            return 1;
        };
        crate_->handlers[kCrateHeavy] = [this](uint32_t) { return heavy_ ? 1 : 0; };
        crate_->handlers[kCrateStep] = [this](uint32_t lo) {
            float speed;
            std::memcpy(&speed, hostPtr<uint32_t>(lo), 4);
            steps_.push_back({speed, int(hostPtr<int32_t>(lo)[1])});
            return stepAnswer_;
        };
        crate_->handlers[kCrateLetGo] = [this](uint32_t) { return letGo_; };
        for (int w = 0; w < 8; ++w) {
            p_->Settings.SetFloat(1116 + w, 0.1f * float(w + 1));
            p_->SettingsBackup.SetFloat(1116 + w, 0.1f * float(w + 1));
        }
    }
    void TearDown() override {
        ZVBhv_Condition::sFlags = 0;
        PlayerActionTest::TearDown();
    }
    ZVBhv_PlayerState_PushPull& PP() { return p_->StatePushPull; }
    // From standing at (0, 10, 0) facing +x, takes hold on standing's tick.
    void Enter() {
        Offer(crate_->GetObject());
        p_->SetState(&p_->StateStay, 1);
        Place({0, 10, 0});
        p_->SetXYAngle(PLR_PI / 2 - p_->Camera.XYAngle);
        p_->UpdateGeometry();
        p_->StatusFlags |= PLR_STATUS_CAN_PUSHPULL;
        Refresh();
        ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        ASSERT_EQ(p_->GetCurrentState(), &PP());
        crate_->events.clear();
        steps_.clear();
    }
    // Frames until the hold is settled (the turn done, the player at rest).
    void Settle() {
        for (int f = 0;
             f < 300 && p_->GetCurrentState() == &PP() && (PP().TurnTime > 0.0f || Head() != 172);
             ++f) {
            Frame();
        }
        ASSERT_EQ(Head(), 172);
        Frame(30);
        steps_.clear();
    }
    // One tick on the pad as it is, with the forward and back conditions forced when asked.
    int Tick(int forward = -1, int back = -1) {
        Refresh();
        if (forward >= 0) {
            p_->CondMoveForwardPressed.Set(forward ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        }
        if (back >= 0) {
            p_->CondMoveBackwardPressed.Set(back ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        }
        const int r = p_->GetCurrentState()->Update60();
        p_->Anim.Update(kTick);
        return r;
    }
    struct Step {
        float speed;
        int withMotion;
    };
    RecordingProp* crate_ = nullptr;
    MTH_VECTOR3 direction_{0, 1, 0}, stand_{0, 20, 0};
    bool heavy_ = false;
    int stepAnswer_ = 0, letGo_ = 1;
    std::vector<Step> steps_;
};

TEST_F(PlayerPushPullTest, TakingHoldTurnsAndPlacesThePlayerAndNothingMovesUntilItSettles) {
    heavy_ = true;
    Enter();
    EXPECT_AT(p_->Position, 0, 17, 0);
    EXPECT_EQ(Head(), 43);
    EXPECT_EQ(PP().Flags, ZVBHV_PLR_PUSHPULL_HEAVY);
    EXPECT_NEAR(PP().TurnTime, 0.3f, 1e-3f); // a quarter turn at 1.2 s a turn
    EXPECT_EQ(p_->MotionSolver.linkedObject.get(), crate_->GetObject());
    EXPECT_EQ(crate_->actions.size(), 1u);
    EXPECT_EQ(crate_->actionWords, (std::vector<std::pair<int, int>>{{0, 0}}));
    // Forward held from the start: no step is asked while the turn and the slide last.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    int frames = 0;
    while (steps_.empty() && frames < 300) {
        EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_HOLDING);
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 18);
    EXPECT_AT(Forward(p_), 0, 1, 0);
    EXPECT_EQ(steps_.front().withMotion, 0);
    EXPECT_FLOAT_EQ(steps_.front().speed, 0.1f);

    // Taken from afar and off to the side, the slide outlasts the turn: no step until the drawn
    // player has come to rest. It covers a tenth of what is left a tick, so resting (under 0.1
    // squared a tick) is within about 3.2 of the hold.
    p_->SetState(&p_->StateStay, 0);
    stand_ = {4, 60, 0};
    Enter();
    for (frames = 0; steps_.empty() && frames < 300; ++frames) {
        Frame();
    }
    ASSERT_FALSE(steps_.empty());
    const float dx = p_->VisualPosition.x - p_->Position.x;
    const float dy = p_->VisualPosition.y - p_->Position.y;
    EXPECT_LT(std::sqrt(dx * dx + dy * dy), 3.2f);
}

// Pushing and pulling by weight: the moving animation with its speed range, the crate asked
// with the range's upper bound, the player following it; the opposite direction switches at
// once; both held, back is tried first.
TEST_F(PlayerPushPullTest, EachWeightPushesAndPullsWithItsOwnAnimationAndSpeed) {
    struct Case {
        bool heavy;
        int push, pull;
        int pushSub, pullSub;
        float pushMax, pullMax;
    };
    for (const Case c :
         {Case{true, 44, 45, 1, 2, 0.2f, 0.4f}, Case{false, 186, 187, 3, 4, 0.6f, 0.8f}}) {
        SCOPED_TRACE(c.heavy);
        heavy_ = c.heavy;
        Enter();
        Settle();
        const float y = p_->Position.y;
        EXPECT_EQ(Tick(1, 0), 0);
        EXPECT_EQ(PP().SubState, c.pushSub);
        EXPECT_EQ(Tick(1, 0), 0);
        EXPECT_EQ(Head(), c.push);
        EXPECT_FLOAT_EQ(HeadEntry()->SpeedMax, c.pushMax);
        ASSERT_FALSE(steps_.empty());
        EXPECT_EQ(steps_.back().withMotion, 1);
        EXPECT_FLOAT_EQ(steps_.back().speed, c.pushMax);
        EXPECT_GT(p_->Position.y, y);
        // Back held while pushing: pulling at once.
        EXPECT_EQ(Tick(0, 1), 0);
        EXPECT_EQ(PP().SubState, c.pullSub);
        EXPECT_EQ(Head(), c.pull);
        EXPECT_FLOAT_EQ(steps_.back().speed, -c.pullMax);
        // Forward held as well: pushing again at once.
        EXPECT_EQ(Tick(1, 1), 0);
        EXPECT_EQ(PP().SubState, c.pushSub);
        // Let go of the stick: holding again, the tick run anew.
        EXPECT_EQ(Tick(0, 0), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_HOLDING);
        Tick(0, 0);
        // Both held: back first.
        steps_.clear();
        Tick(1, 1);
        EXPECT_EQ(PP().SubState, c.pullSub);
        ASSERT_FALSE(steps_.empty());
        EXPECT_LT(steps_.front().speed, 0.0f);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(crate_->events.back(), kCrateReleased);
        EXPECT_EQ(p_->MotionSolver.linkedObject.get(), nullptr);
    }
}

// The speeds are the level script's words: one that is no number asks for no step and moves
// nobody.
TEST_F(PlayerPushPullTest, ASpeedThatIsNoNumberMovesNothing) {
    p_->Settings.SetFloat(1121, std::nanf(""));
    p_->SettingsBackup.SetFloat(1121, std::nanf(""));
    Enter();
    Settle();
    const MTH_VECTOR3 at = p_->Position;
    TraceRecorder trace;
    Tick(1, 0);
    Tick(1, 0);
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back().speed, 0.0f);
    EXPECT_AT(p_->Position, at.x, at.y, at.z);
    EXPECT_TRUE(trace.contains("push speed is no number"));
}

// A refused step blocks that way until both are released; a wall behind forbids pulling
// without asking the crate.
TEST_F(PlayerPushPullTest, ARefusedStepBlocksItsWayAndAWallBehindForbidsPulling) {
    Enter();
    Settle();
    Tick(1, 0);
    ASSERT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_PUSH_LIGHT);
    stepAnswer_ = 1;
    EXPECT_EQ(Tick(1, 0), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_HOLDING);
    EXPECT_NE(PP().Flags & ZVBHV_PLR_PUSHPULL_FWDBLOCKED, 0u);
    stepAnswer_ = 0;
    steps_.clear();
    Tick(1, 0);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_HOLDING);
    Tick(0, 0);
    EXPECT_EQ(PP().Flags & ZVBHV_PLR_PUSHPULL_FWDBLOCKED, 0u);
    Tick(1, 0);
    EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_PUSH_LIGHT);
    p_->SetState(&p_->StateStay, 0);

    // Against the wall at y = 80, pushing along -y.
    direction_ = {0, -1, 0};
    stand_ = {0, 74, 0};
    Enter();
    Settle();
    ASSERT_EQ(p_->GetCurrentState(), &PP());
    EXPECT_EQ(PP().CanGoBackward(), 0);
    Tick(0, 1);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_HOLDING);
    Tick(1, 0);
    EXPECT_EQ(PP().SubState, ZVBHV_PLR_PUSHPULL_PUSH_LIGHT);
}

// Letting go: the crate's stop answer (or the player's stop request) lets go at the let-go test
// alone; otherwise the action touched; a crate that does not allow it keeps the player; the
// player steps back one unit; a fall found in the same tick wins over standing; death.
TEST_F(PlayerPushPullTest, TheStopOrTheActionLetsGoAFallWinsAndDeathEndsIt) {
    struct Case {
        const char* name;
        std::function<void()> then;
        int letGo;
        bool ground;
        int state;
    };
    const Case cases[] = {
        {"stop answer",
         [this] {
             Tick(1, 0);
             stepAnswer_ = 2;
             Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
         },
         1, true, 14},
        {"stop request", [] { ZVBhv_Player::StopPushPull(); }, 1, true, 14},
        {"action", [] { Hold(ZVBHV_INPUT_BUTTON_ACTION); }, 1, true, 14},
        {"not allowed", [] { Hold(ZVBHV_INPUT_BUTTON_ACTION); }, 0, true, 48},
        {"unhandled crate", [] { Hold(ZVBHV_INPUT_BUTTON_ACTION); }, 2, true, 14},
        {"fall", [] { Hold(ZVBHV_INPUT_BUTTON_ACTION); }, 1, false, 52},
        {"death", [this] { p_->Life.life = 0.0f; }, 0, true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stepAnswer_ = 0;
        letGo_ = c.letGo;
        p_->Life.life = 100.0f;
        Enter();
        Settle();
        c.then();
        const float y = p_->Position.y;
        Refresh();
        if (!c.ground) {
            p_->CondOnGround.Set(ZVBHV_CONDITION_FALSE);
        }
        p_->GetCurrentState()->Update60();
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        EXPECT_EQ(CurrentId(), c.state);
        if (c.state == 14) {
            EXPECT_NEAR(p_->Position.y, y - 1.0f, 1e-3f);
            EXPECT_EQ(crate_->events.back(), kCrateReleased);
        }
        p_->SetState(&p_->StateStay, 0);
    }
}

} // namespace
