#include "BHVLIB/Player/ZVBhv_PlayerState_StayFloor.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr float kGetUpBlend = 0.4f;
constexpr float kSwing = 0.5f;
// The last shot counts as a kick while lying, so that a pending hit interrupts at once.
constexpr uint32_t kShotKick = 9;

} // namespace

int ZVBhv_PlayerState_StayFloor::Init() {
    LoadSettings(ZVBHV_PLR_SETTING_STAYFLOOR);
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->TiltTarget = 0.0f;
    p->VelUnit = 0.0f;
    p->VisualAngle = 0.0f;
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    PushAnim(ZVBHV_PLR_ANIM_LYING, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Camera.Flags |= ZVBHV_PLR_CAM_NODECAL;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    SubState = ZVBHV_PLR_FLOOR_LYING;
    GetUpTimer = s.Float(PLRSET_FLOOR_TIME);
    Swings[0] = Swings[1] = 0;
    LastSide[0] = LastSide[1] = 0;
    p->HitDelay = s.Float(PLRSET_FLOOR_HITDELAY);
    p->Gear.Flags |= ZVBHV_PLR_GEAR_LYING;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_StayFloor::Shut() {
    RestoreSettings();
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_NODECAL);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->HitDelay = s.Float(PLRSET_FLOOR_GETUPDELAY);
    p->Gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_LYING);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

void ZVBhv_PlayerState_StayFloor::CountSwing(int axis, float value) {
    if (value == 0.0f) {
        LastSide[axis] = 0;
    } else if (value > kSwing || value < -kSwing) {
        const int16_t side = value > 0.0f ? 1 : -1;
        if (side != LastSide[axis]) {
            LastSide[axis] = side;
            ++Swings[axis];
        }
    }
}

int ZVBhv_PlayerState_StayFloor::Update60() {
    ZVBhv_Player* p = player;
    switch (SubState) {
        case ZVBHV_PLR_FLOOR_LYING: {
            p->LastShot.ShootType = kShotKick;
            if (p->StateDieShot.CheckConditions() == 0) {
                p->SetState(&p->StateDieShot, 0);
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            ManageGetShot();
            GetUpTimer -= PLR_TICK;
            if (GetUpTimer > 0.0f) {
                CountSwing(0, p->InputDirGetX());
                CountSwing(1, p->InputDirGetY());
            }
            const int32_t enough = int32_t(p->GetSettings().Word(PLRSET_FLOOR_SWINGS));
            if (GetUpTimer <= 0.0f || Swings[0] > enough || Swings[1] > enough) {
                PushAnim(ZVBHV_PLR_ANIM_GETUP, kGetUpBlend, 0);
                SubState = ZVBHV_PLR_FLOOR_GETTINGUP;
            }
            return 0;
        }
        case ZVBHV_PLR_FLOOR_GETTINGUP:
            if (!HeadAnimEnded()) {
                return 0;
            }
            if (SwitchToFirst({&p->StateMoveB, &p->StateMoveF})) {
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            ClearMovesForStay();
            p->SetState(&p->StateStay, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        default:
            return 0;
    }
}
