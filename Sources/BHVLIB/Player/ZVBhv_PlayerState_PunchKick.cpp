/*
 * Runs a timed chain of melee blows as a small step machine. Init resets the step and the press
 * counters; on each tick Update60 turns the player and then acts on the current step. The start
 * steps push an animation and move on, while the two punch steps wait in CheckNextState, which
 * picks the next blow or the recovery. Shut takes back the settings, camera flags, focus and
 * target changes made by Init.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_PunchKick.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerTarget.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"

namespace {

constexpr float kFirstBlend = 0.4f;
constexpr float kRecoveryTime = 0.32f;
constexpr float kRecoveryBlend = 0.4f;
constexpr int kSCTypeGuard = 2;
// Above any real squared distance, so a search that finds no guard also fails the reach test.
constexpr float kNoGuard = 3.4e37f;
// A squared distance: guards count within 30 units.
constexpr float kAimReach2 = 900.0f;
constexpr float kAimMinLength = 0.0001f;
constexpr float kAimCone = 0.70710678f; // cos 45 degrees
constexpr float kFullTurnTime = 1.2f;

} // namespace

int ZVBhv_PlayerState_PunchKick::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_PUNCHKICK);
    SetCameraViewFlags();
    p->VelUnit = 0.0f;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    p->Camera.AlignOffset = 0.0f;
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    SetFocus(0);
    Step = ZVBHV_PLR_PUNCHKICK_START1;
    Presses = Released = 0;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    return 0;
}

int ZVBhv_PlayerState_PunchKick::Shut() {
    RestoreSettings();
    ResetCameraViewFlags();
    SetFocus(1);
    player->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    return 0;
}

// The button is read only while the blow's animation runs. One held since before the chain leaves
// Released at 0; letting go sets it to 1, and the next press counts once and clears it, so holding
// on adds nothing.
void ZVBhv_PlayerState_PunchKick::CheckNextState(ZVBHV_PLR_STATE_PUNCHKICK_STATE next) {
    if (HeadAnimEnded()) {
        if (Presses == 0) {
            Step = ZVBHV_PLR_PUNCHKICK_STARTRECOVER;
        } else {
            Step = next;
            // Surplus presses are dropped: three presses during the first punch still buy one more
            // blow, not two.
            Presses = 0;
        }
        return;
    }
    // Holding the button from before the blow is no press: one must follow a release.
    if (ZVBhv_GameManager::Input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_ACTION)) {
        if (Released == 1) {
            ++Presses;
        }
        Released = 0;
    } else {
        Released = 1;
    }
}

// Only the nearest guard is considered: if it stands outside the cone, a farther one in front is
// not tried.
void ZVBhv_PlayerState_PunchKick::AimNearestNPC() {
    ZVBhv_Player* p = player;
    float best = kNoGuard;
    MTH_VECTOR3 at{};
    for (ZVBhv_SecurityComponent* c = ZVBhv_SecurityComponent::pFirstComponent; c;
         c = c->GetNextComponent()) {
        sQENOBJECT* object = c->GetObject();
        if (!object || !(object->Flags & BHV_OBFLAG_DRAWN) || c->GetSCType() != kSCTypeGuard) {
            continue;
        }
        MTH_VECTOR3 g{};
        object->pVTable->GetPosition(object, &g);
        const float dx = g.x - p->Position.x, dy = g.y - p->Position.y, dz = g.z - p->Position.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best) {
            best = d2;
            at = g;
        }
    }
    if (!(best < kAimReach2)) {
        return;
    }
    const float a = p->GetXYAngle();
    // Angle 0 faces -y, and a growing angle turns from there towards +x.
    const MTH_VECTOR3 f{std::sin(a), -std::cos(a), 0.0f};
    MTH_VECTOR3 d{at.x - p->Position.x, at.y - p->Position.y, 0.0f};
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // A guard straight above or below gives no horizontal direction, and the division would be by
    // almost zero.
    if (len <= kAimMinLength) {
        return;
    }
    d = {d.x / len, d.y / len, 0.0f};
    const float c = f.x * d.x + f.y * d.y;
    if (c < kAimCone) {
        return;
    }
    // The sign of the cross product picks the side. Facing (0, -1) with the guard towards (0.5,
    // -0.866), cross is 0.5 and c is 0.866, so about 30 degrees are added. The clamp below keeps a
    // rounding error just past 1 from making acos return NaN.
    const float cross = f.x * d.y - f.y * d.x;
    const float s = cross > 0.0f ? 1.0f : (cross < 0.0f ? -1.0f : 0.0f);
    p->LerpXYAngle(p->XYAngle + s * std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))), kFullTurnTime,
                   1);
}

int ZVBhv_PlayerState_PunchKick::Update60() {
    ZVBhv_Player* p = player;
    SetCameraViewFlags();
    AimNearestNPC();
    p->Update60XYAngle(1.0f);
    switch (Step) {
        case ZVBHV_PLR_PUNCHKICK_START1:
            PushAnim(ZVBHV_PLR_ANIM_PUNCH1, kFirstBlend, 0);
            Step = ZVBHV_PLR_PUNCHKICK_PUNCH1;
            break;
        case ZVBHV_PLR_PUNCHKICK_PUNCH1:
            CheckNextState(ZVBHV_PLR_PUNCHKICK_START2);
            break;
        case ZVBHV_PLR_PUNCHKICK_START2:
            PushAnim(ZVBHV_PLR_ANIM_PUNCH2, 0.0f, 0);
            Step = ZVBHV_PLR_PUNCHKICK_PUNCH2;
            break;
        case ZVBHV_PLR_PUNCHKICK_PUNCH2:
            CheckNextState(ZVBHV_PLR_PUNCHKICK_STARTKICK);
            break;
        case ZVBHV_PLR_PUNCHKICK_STARTKICK:
            PushAnim(ZVBHV_PLR_ANIM_KICK, 0.0f, 0);
            Step = ZVBHV_PLR_PUNCHKICK_KICK;
            break;
        case ZVBHV_PLR_PUNCHKICK_KICK:
            if (HeadAnimEnded() && SwitchToFirst({&p->StateStay})) {
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            break;
        case ZVBHV_PLR_PUNCHKICK_STARTRECOVER:
            RecoveryTimer = kRecoveryTime;
            PushAnim(ZVBHV_PLR_ANIM_IDLE, kRecoveryBlend, ZVBHV_ANM_PUSH_LOOP);
            Step = ZVBHV_PLR_PUNCHKICK_RECOVER;
            break;
        case ZVBHV_PLR_PUNCHKICK_RECOVER:
            RecoveryTimer -= PLR_TICK;
            if (RecoveryTimer <= 0.0f) {
                ClearMovesForStay();
                p->SetState(&p->StateStay, 0);
                // Leaves at once, so the switches below cannot replace the state just set.
                return 0;
            }
            break;
    }
    ManageHit();
    if (SwitchToFirst(
            {&p->StateReset, &p->StateDieShot, &p->StateShot, &p->StateFallF, &p->StateFallS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return 0;
}
