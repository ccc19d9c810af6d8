#include "BHVLIB/Player/ZVBhv_PlayerState_Stay.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"

namespace {

constexpr float kTiredLife = 0.33f;
constexpr float kIdleBlend = 0.4f;
constexpr float kStandUpBlend = 0.1f;
constexpr float kStandUpTime = 0.25f;
constexpr float kAfterBrakeBlend = 0.4f;
constexpr float kAfterStandUpBlend = 0.2f;
constexpr float kTurnRateMin = 0.4f;
constexpr uint32_t kOnceLoop = ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE;

bool IsFidget(int id) {
    return (id >= int(ZVBHV_PLR_ANIM_FIDGET) &&
            id < int(ZVBHV_PLR_ANIM_FIDGET + ZVBHV_PLR_ANIM_FIDGET_COUNT)) ||
           id == int(ZVBHV_PLR_ANIM_TIREDFIDGET1) || id == int(ZVBHV_PLR_ANIM_TIREDFIDGET2);
}

} // namespace

void ZVBhv_PlayerState_Stay::TiredTest() {
    if (player->Life.life <= kTiredLife * player->Life.lifeMax) {
        IdleAnim = int32_t(ZVBHV_PLR_ANIM_TIREDIDLE);
        Flags |= ZVBHV_PLR_STAY_TIRED;
    } else {
        IdleAnim = int32_t(ZVBHV_PLR_ANIM_IDLE);
        Flags &= ~uint32_t(ZVBHV_PLR_STAY_TIRED);
    }
}

void ZVBhv_PlayerState_Stay::DrawFidgetTime() {
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    const float lo = s.Float(PLRSET_FIDGET_MIN), hi = s.Float(PLRSET_FIDGET_MAX);
    FidgetTimer = lo + (hi - lo) * mthRand();
}

int ZVBhv_PlayerState_Stay::FidgetAnim(int n) const {
    if (Flags & ZVBHV_PLR_STAY_TIRED) {
        return int(n % 2 == 0 ? ZVBHV_PLR_ANIM_TIREDFIDGET1 : ZVBHV_PLR_ANIM_TIREDFIDGET2);
    }
    const int i = n % int(ZVBHV_PLR_ANIM_FIDGET_COUNT);
    if (i < 0) {
        hlpERROR("\"Unkown Fidget Animation!!\"");
        return -1;
    }
    return int(ZVBHV_PLR_ANIM_FIDGET) + i;
}

int ZVBhv_PlayerState_Stay::Init() {
    TiredTest();
    LoadSettings(ZVBHV_PLR_SETTING_STAY);
    ZVBhv_PlayerState* previous = player->GetPreviousState();
    if (previous == &player->StateStayC || (Flags & ZVBHV_PLR_STAY_FROMCROUCH)) {
        PushAnim(ZVBHV_PLR_ANIM_STANDUP, kStandUpBlend, 0, kStandUpTime);
        Flags &= ~uint32_t(ZVBHV_PLR_STAY_FROMCROUCH);
    } else if ((Flags & ZVBHV_PLR_STAY_FROMLADDER) || previous == &player->StateFatality ||
               previous == &player->StateHide || previous == &player->StateCustom) {
        // Those hand over a pose the idle takes at once.
        PushAnim(ZVBHV_PLR_ANIM_IDLE, 0.0f, ZVBHV_ANM_PUSH_LOOP);
        if (Flags & ZVBHV_PLR_STAY_TIRED) {
            PushAnim(uint32_t(IdleAnim), kIdleBlend, ZVBHV_ANM_PUSH_LOOP);
        }
    } else {
        PushAnim(uint32_t(IdleAnim), kIdleBlend, ZVBHV_ANM_PUSH_LOOP);
    }
    player->TiltTarget = 0.0f;
    player->VelUnit = 0.0f;
    player->Camera.AlignOffset = 0.0f;
    player->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    DrawFidgetTime();
    player->Camera.SetXYAngleAlignLock(player->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    player->StatusFlags |= PLR_STATUS_MOVING;
    SetCameraViewFlags();
    Flags &= ~uint32_t(ZVBHV_PLR_STAY_FROMCROUCH);
    player->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_Stay::Shut() {
    RestoreSettings();
    player->StatusFlags &= ~uint32_t(PLR_STATUS_MOVING);
    ResetCameraViewFlags();
    Flags &= ~uint32_t(ZVBHV_PLR_STAY_FROMLADDER);
    player->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_Stay::CheckConditions() {
    return player->CondMoveForwardPressed.IsTrue() || player->CondMoveBackwardPressed.IsTrue() ||
                   player->CondStrafeLeftPressed.IsTrue() || player->CondStrafeRightPressed.IsTrue()
               ? 1
               : 0;
}

int ZVBhv_PlayerState_Stay::Update60() {
    SetCameraViewFlags();
    player->Gear.CheckEquipUnequipWeapon(1);
    player->Gear.CheckEquipUnequipDevice(1);
    player->Gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEFERRED);
    TiredTest();

    // A stand-up or a brake plays out before anything else may start.
    const int head = HeadAnimId();
    if (head == int(ZVBHV_PLR_ANIM_STANDUP) || head == int(ZVBHV_PLR_ANIM_BRAKE)) {
        ManageGetShot();
        if (HeadAnimEnded()) {
            PushAnim(uint32_t(IdleAnim),
                     head == int(ZVBHV_PLR_ANIM_BRAKE) ? kAfterBrakeBlend : kAfterStandUpBlend,
                     ZVBHV_ANM_PUSH_LOOP);
        }
        return 0;
    }

    const bool weaponDrawn = (player->Gear.Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) != 0;
    if (player->InputDirGetX() != 0.0f || player->InputDirGetY() != 0.0f ||
        player->InputCamGetX() != 0.0f || player->InputCamGetY() != 0.0f ||
        player->CondViewPressed.IsTrue() || ZVBhv_Condition::IsBlockingDevice()) {
        DrawFidgetTime();
    }

    const int direction = player->Camera.GetRotationDirection();
    if (direction != 0) {
        const float x = std::fabs(player->Camera.InputGetX());
        PushAnim(direction == 1 ? ZVBHV_PLR_ANIM_TURN1 : ZVBHV_PLR_ANIM_TURN2, kIdleBlend,
                 kOnceLoop, -1.0f, kTurnRateMin, 1.0f);
        if (sZVBHVPLRANMANIM_DATA* a = HeadAnim()) {
            a->Speed = kTurnRateMin + (1.0f - kTurnRateMin) * x;
        }
    } else if (IsFidget(head)) {
        if (HeadAnimEnded() || weaponDrawn) {
            PushAnim(uint32_t(IdleAnim), kIdleBlend, kOnceLoop);
        }
    } else {
        bool due = false;
        FidgetTimer -= PLR_TICK;
        if (FidgetTimer <= 0.0f) {
            DrawFidgetTime();
            due = true;
        }
        if (ZVBhv_SecurityManager::GetGlobalAlertLevelEx() != 0 || weaponDrawn) {
            DrawFidgetTime();
            due = false;
        }
        const int fidget = due ? FidgetAnim(mthIRand()) : -1;
        if (fidget >= 0) {
            PushAnim(uint32_t(fidget), kIdleBlend, 0);
        } else if (!due) {
            PushAnim(uint32_t(IdleAnim), kIdleBlend, kOnceLoop);
        }
    }

    ZVBhv_Player* p = player;
    return SwitchToFirst(
        {&p->StateReset,          &p->StateDieShot,        &p->StateShot,        &p->StatePunchKick,
         &p->StateInteract,       &p->StateHide,           &p->StatePlayHint,    &p->StatePushPull,
         &p->StateFatalityCombos, &p->StateGrabBody,       &p->StateSearch,      &p->StateAlongS,
         &p->StateRopeAlongG,     &p->StateRopeCeiling,    &p->StateLookAt,      &p->StatePipe,
         &p->StateLadder,         &p->StateFirstPersonGun, &p->StateCustomAnim,  &p->StateStayC,
         &p->StateMoveB,          &p->StateMoveF,          &p->StateMoveR,       &p->StateMoveL,
         &p->StateMoveCF,         &p->StateMoveCB,         &p->StateMoveCL,      &p->StateMoveCR,
         &p->StateFallF,          &p->StateFallS,          &p->StatePlayMessage, &p->StateFusion});
}
