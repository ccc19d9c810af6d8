#include "BHVLIB/Player/ZVBhv_PlayerState_StopF.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr float kBlendIn = 0.4f;
// How long the brake runs before a wall met may be hugged.
constexpr float kWallDelay = 0.25f;

} // namespace

int ZVBhv_PlayerState_StopF::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_STOPF);
    PushAnim(ZVBHV_PLR_ANIM_BRAKE, kBlendIn, 0);
    p->TiltTarget = 0.0f;
    p->Camera.AlignOffset = 0.0f;
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    Timer = kWallDelay;
    SetCameraViewFlags();
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_StopF::Shut() {
    RestoreSettings();
    ResetCameraViewFlags();
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_StopF::Update60() {
    ZVBhv_Player* p = player;
    SetCameraViewFlags();
    Timer -= PLR_TICK;
    if (Timer < 0.0f && SwitchToFirst({&p->StateAlongS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (SwitchToFirst({&p->StateHide, &p->StateShot, &p->StateFatalityCombos, &p->StatePushPull,
                       &p->StatePlayMessage, &p->StateFusion, &p->StateCustomAnim,
                       &p->StatePunchKick})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!HeadAnimEnded()) {
        return 0;
    }
    return SwitchToFirst({&p->StateRopeAlongG, &p->StateRopeCeiling, &p->StateStay, &p->StateStayC,
                          &p->StateMoveF, &p->StateMoveB, &p->StateMoveR, &p->StateMoveL,
                          &p->StateFallS});
}
