/*
 * Turns contact with a dangerous surface into lost life and a stagger. Entry reverses the velocity
 * and picks the animation from the walk state that came before, ticks move the player until that
 * animation ends, and then the standing state takes over. Exit gives back the settings that entry
 * loaded.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Repulse.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"
#include "CORE/BLib/Hlp.h"

namespace {

constexpr float kBlendIn = 0.4f;
constexpr float kLifeLost = 1.0f;
constexpr float kThrowSpeed = 0.2f;

} // namespace

int ZVBhv_PlayerState_Repulse::CheckConditions() {
    // Here 0 lets the state be entered and 1 refuses it.
    return player->CondIsCollidingWithDangerousSurface.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_Repulse::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_REPULSE);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->Life.Add(-kLifeLost);
    p->LastShot.ShootType = ZVBHV_SHOOT_REPULSE;
    MTH_VECTOR3& v = p->Velocity;
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Entered by a script or a load while still, there is no way back to throw along.
    if (len > 0.0f && std::isfinite(len)) {
        // Scales to a fixed speed and reverses in one step: velocity (3, 4, 0) has length 5, so k
        // is -0.04 and the throw is (-0.12, -0.16, 0).
        const float k = -kThrowSpeed / len;
        v = {v.x * k, v.y * k, v.z * k};
    } else {
        v = {0.0f, 0.0f, 0.0f};
    }
    uint32_t anim;
    if (p->CondPreviousState.IsTrue(&p->StateMoveF)) {
        anim = ZVBHV_PLR_ANIM_REPULSE_F;
    } else if (p->CondPreviousState.IsTrue(&p->StateMoveB)) {
        anim = ZVBHV_PLR_ANIM_REPULSE_B;
    } else if (p->CondPreviousState.IsTrue(&p->StateMoveL)) {
        anim = ZVBHV_PLR_ANIM_REPULSE_L;
    } else if (p->CondPreviousState.IsTrue(&p->StateMoveR)) {
        anim = ZVBHV_PLR_ANIM_REPULSE_R;
    } else {
        hlpERROR("\"Previous state not handled!!\"");
        return 1;
    }
    PushAnim(anim, kBlendIn, 0);
    return 0;
}

int ZVBhv_PlayerState_Repulse::Shut() {
    RestoreSettings();
    return 0;
}

int ZVBhv_PlayerState_Repulse::Update60() {
    ZVBhv_Player* p = player;
    if (!HeadAnimEnded()) {
        p->UpdatePosition();
        return 0;
    }
    ClearMovesForStay();
    p->SetState(&p->StateStay, 0);
    return 0;
}
