#pragma once
// The player's states on the animation tests' figure, in a small world of its own: a floor at
// z = 0 over x, y in -100..100, a ceiling 14 high over x 50..100 and a wall at y = 80 over
// x -40..40 unless a test builds another.

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/PlayerRigFigure.h"
#include "support/PlayerSettingsTable.h"
#include "support/TargetFakes.h"
#include "support/WorldBuilder.h"

inline constexpr float kTick = 1.0f / 60.0f;
// Under the low ceiling there is room to crouch (11 high) but not to stand (18).
inline constexpr MTH_VECTOR3 kOpen{0, 0, 0}, kLow{75, 0, 0};
inline constexpr float kWallY = 80.0f;

// The reset, the custom animation, the repulse, the takedown, the deaths and the hit reactions
// answer the player, not the recorder; so do the look-at, the hint and the radio message.
inline bool IsHitOrDeath(int id) {
    return id == 8 || id == 10 || id == 12 || id == 13 || (id >= 24 && id <= 29) || id == 5 ||
           id == 6 || id == 31;
}

// A state of the tests' own that does nothing: it loads no settings, plays nothing and never
// leaves, so a test can take the player out of every state the game has.
class IdleState : public ZVBhv_PlayerState {};

// The player's script answers "PlayerSetInitState" with a word the test sets.
class PlayerStatesTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        script_.initState = true;
        WorldBuilder w;
        const float zmn[3] = {-200, -200, -200}, zmx[3] = {200, 200, 200};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        BuildWorld(w);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::playerAnimPackage(), &pool_);
        ASSERT_NE(package_->get(), nullptr);
    }
    // The world inside the zone: the floor, the low ceiling and the wall.
    virtual void BuildWorld(WorldBuilder& w) {
        const float floorMin[3] = {-100, -100, 0}, floorMax[3] = {100, 100, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        const float ceilMin[3] = {50, -100, 14}, ceilMax[3] = {100, 100, 14};
        w.AxisFace(2, 14, +1, ceilMin, ceilMax);
        // A wall across the walk ahead (the camera settles behind the player, looking along +y).
        const float wallMin[3] = {-40, kWallY, 0}, wallMax[3] = {40, kWallY, 30};
        w.AxisFace(1, kWallY, +1, wallMin, wallMax);
    }
    void TearDown() override {
        if (p_) {
            p_->Anim.Destroy();
        }
        ZVBhv_GameManager::HUD.Target.Current.pHelper = nullptr;
        package_.reset();
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_Condition::sFlags = 0;
        qenISP_BVT_EndGame();
        PlayerTest::TearDown();
    }
    // The player on the figure with the test's animations and the shared settings, started and
    // still in its first state.
    void Make() {
        Load(script_);
        buildPlayerFigure(figure_);
        AddNodes(figure_);
        figure_.finish();
        sQENOBJECT* o = Object(1, kOpen, QEN_OBJECT_DELMORMESH);
        auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
        figure_.bindTo(data);
        data->ActiveModel = 0;
        p_ = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
        idle_.SetPlayer(p_);
        Start(o);
        p_->Anim.Destroy();
        p_->Anim.Create(p_, package_->get(), nullptr);
        const std::vector<uint32_t> words = playerSettingsTable();
        std::memcpy(p_->Settings.Words, words.data(), sizeof p_->Settings.Words);
        // The camera reads its own stick.
        p_->ControlFlags |= PLR_CONTROL_CONFIG0;
        rec_.log.clear();
    }
    // Nodes a test's figure has besides the player's.
    virtual void AddNodes(DelMorRig&) {}
    // The player standing after its first frame.
    void MakeIn() {
        Make();
        Frame();
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            Update(p_->GetObject(), kTick);
        }
    }
    // A new frame's reading of the pad.
    void Refresh() {
        p_->UpdateInput();
        p_->ResetConditions();
    }
    int Head() const { return p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].PlayingId(); }
    const sZVBHVPLRANMANIM_DATA* HeadEntry() const {
        return p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest.get();
    }
    int CurrentId() const {
        for (int id = 0; id < p_->GetStateCount(); ++id) {
            if (p_->GetState(id) == p_->GetCurrentState()) {
                return id;
            }
        }
        return -1;
    }
    // Makes the next random draws all give the first table value whose draw n = int(1023 r)
    // passes the test.
    static void NextDraws(const std::function<bool(int)>& pick) {
        for (unsigned i = 0; i < 1024; ++i) {
            if (pick(int(__mthrndlut[i] * 1023.0f))) {
                for (unsigned& s : __mthrndseed) {
                    s = i;
                }
                return;
            }
        }
        FAIL() << "no such draw";
    }
    // The reset, the repulse, the deaths and the hit reactions answer the player, not the
    // recorder: this raises (or takes back) what makes one of them accept. The repulse's
    // surface test is answered for the frame, so it is set after the frame's refresh.
    void Entice(int id, bool on) {
        ZVBhv_Player* p = p_;
        switch (id) {
            case 8:
                p->StatusFlags = on ? p->StatusFlags | PLR_STATUS_RESET
                                    : p->StatusFlags & ~uint32_t(PLR_STATUS_RESET);
                break;
            case 10:
                p->ControlFlags = on ? p->ControlFlags | PLR_CONTROL_REQ_CUSTOMANIM
                                     : p->ControlFlags & ~uint32_t(PLR_CONTROL_REQ_CUSTOMANIM);
                break;
            case 12:
                p->CondIsCollidingWithDangerousSurface.Set(on ? ZVBHV_CONDITION_TRUE
                                                              : ZVBHV_CONDITION_FALSE);
                break;
            case 5:
                p->StatusFlags = on ? p->StatusFlags | PLR_STATUS_LOOKAT
                                    : p->StatusFlags & ~uint32_t(PLR_STATUS_LOOKAT);
                p->CondGotoLookAt.Reset();
                break;
            case 6:
                // Any zone will do: until the zones land the passage comes from the test.
                p->pHint = on ? static_cast<void*>(p) : nullptr;
                p->CondPlayHint.Reset();
                break;
            case 31:
                p->MsgAvailable = on ? 2 : 0;
                p->MsgTimer = 0.0f;
                break;
            case 13: {
                // An unaware guard ahead, offered by the HUD.
                sBHLACTIONINFO& r = ZVBhv_GameManager::HUD.Target.Current;
                if (!takedownGuard_) {
                    takedownGuard_ = Attach<FakeGuard>(Object(40, {0, 10, 0}), FakeGuard::UCID);
                }
                r.ActionType = on ? BHL_ACTION_TYPE_TAKEDOWN : BHL_ACTION_TYPE_NONE;
                r.ObjectFlags = 0;
                r.pHelper = on ? takedownGuard_ : nullptr;
                p->StatusFlags = on ? p->StatusFlags | PLR_STATUS_CAN_FATALITY
                                    : p->StatusFlags & ~uint32_t(PLR_STATUS_CAN_FATALITY);
                p->CondFatalityPossible.Reset();
                break;
            }
            case 28:
            case 29:
                p->LastShot.Damage = 0.0f;
                p->HitDelay = -1.0f;
                p->StatusFlags = on ? p->StatusFlags | PLR_STATUS_SHOTPENDING
                                    : p->StatusFlags & ~uint32_t(PLR_STATUS_SHOTPENDING);
                break;
            default:
                p->Life.life = on ? 0.0f : p->Life.lifeMax;
                break;
        }
        p->CondResetPressed.Reset();
        p->CondIsDead.Reset();
    }
    uint32_t SetCount() const { return p_->Settings.Word(PlayerScript::kCountWord); }
    // The stick (the alternative layout: its x strafes) and crouch that enter a walk.
    void DriveWalk(int id);
    // Just before the wall, facing it, forward held: what presses the back to it.
    void FaceTheWall() {
        p_->Position = p_->PrevPosition = p_->VisualPosition = {0, kWallY - 3.5f, 0};
        const bool free = p_->StatusFlags & PLR_STATUS_FREEMODE;
        p_->SetXYAngle(free ? PLR_PI : PLR_PI - p_->Camera.XYAngle);
        p_->UpdateGeometry();
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    IdleState idle_;
    FakeGuard* takedownGuard_ = nullptr;
    DelMorRig figure_;
    std::unique_ptr<LoadedAnimPackage> package_;
};

inline void PlayerStatesTest::DriveWalk(int id) {
    ZVBhv_Player* p = p_;
    const bool crouched = id >= 35 && id <= 38;
    float x = 0.0f, y = 0.0f;
    switch (id) {
        case 33:
        case 35:
            y = 1.0f;
            break;
        case 36:
        case 39:
            y = -1.0f;
            break;
        case 37:
        case 40:
            x = 1.0f;
            break;
        case 38:
        case 41:
            x = -1.0f;
            break;
        default:
            break;
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, x, y);
    if (crouched) {
        p->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    } else {
        p->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    }
}
