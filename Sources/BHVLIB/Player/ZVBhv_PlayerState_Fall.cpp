/*
 * Moves an airborne player under gravity and hands over to a climb or a landing. Enter and Leave
 * set up and undo what a derived fall's kind record describes, and Tick does the work of one
 * update, calling the derived Horizontal for the sideways part of the velocity. SetHorizontal,
 * StopIfBlocked and FallSideways are there for that override. Flags is cleared in Enter, so a
 * block lasts for one fall.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Fall.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"

namespace {

constexpr int kSkeletonNode = 1;
constexpr float kAnimBlendIn = 0.4f;
constexpr float kCameraZStep = 0.2f;
constexpr float kCameraZSmallest = 1.0f;

} // namespace

int ZVBhv_PlayerState_Fall::CheckConditions() {
    return player->CondOnGround.IsTrue() ? 1 : 0;
}

int ZVBhv_PlayerState_Fall::Init() {
    MTH_VECTOR3 node{};
    player->GetNodePosition(kSkeletonNode, &node, 0, 0);
    player->FallHeight = node.z;
    return 0;
}

void ZVBhv_PlayerState_Fall::RescaleCameraZSmooth() {
    ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    // Lowers the settings word itself by 0.2 a tick: 1.5 goes to 1.3, 1.1 and then stays at 1. A
    // word already below 1 is raised to 1.
    s.SetFloat(PLRSET_CAM_LOOKAT_FALL,
               std::fmax(kCameraZSmallest, s.Float(PLRSET_CAM_LOOKAT_FALL) - kCameraZStep));
}

void ZVBhv_PlayerState_Fall::Enter(const sZVBHVPLRFALLKIND& kind, float blendIn) {
    ZVBhv_Player* p = player;
    LoadSettings(kind.Event);
    PushAnim(kind.Entry, blendIn, 0);
    Flags = 0;
    // Gravity starts from nothing, while the horizontal velocity is kept.
    p->Velocity.z = 0.0f;
    if (kind.Standing) {
        p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    }
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    if (kind.AlignLock) {
        p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_FALL_ALIGN_SPEED), 0.0f, 0.0f);
    }
}

// Needs the same kind that Enter was given, since AlignLock decides in both whether the camera's
// align speed is touched. The settings are restored first, so the speed is read from them.
void ZVBhv_PlayerState_Fall::Leave(const sZVBHVPLRFALLKIND& kind) {
    ZVBhv_Player* p = player;
    RestoreSettings();
    if (kind.AlignLock) {
        p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    }
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
}

void ZVBhv_PlayerState_Fall::SetHorizontal(float angle, float length) {
    MTH_VECTOR3 d{};
    GetXYNormalVelocity(&d, angle);
    player->Velocity.x = d.x * length;
    player->Velocity.y = d.y * length;
}

bool ZVBhv_PlayerState_Fall::StopIfBlocked() {
    ZVBhv_Player* p = player;
    // The wall bit is copied into Flags, so a player who comes clear of the wall still falls
    // straight down.
    if (p->MotionSolver.flags & ZVBHV_PLR_SOLVER_WALL) {
        Flags |= ZVBHV_PLR_FALL_BLOCKED;
    }
    if (!(Flags & ZVBHV_PLR_FALL_BLOCKED)) {
        return false;
    }
    p->Velocity.x = 0.0f;
    p->Velocity.y = 0.0f;
    return true;
}

void ZVBhv_PlayerState_Fall::FallSideways(float side) {
    ZVBhv_Player* p = player;
    if (StopIfBlocked()) {
        return;
    }
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    SetHorizontal(p->GetXYAngle() + side * PLR_PI / 2.0f,
                  s.Float(PLRSET_FALLLR_SPEED) + s.Float(PLRSET_FALLLR_SPEED + 1));
}

int ZVBhv_PlayerState_Fall::Tick(const sZVBHVPLRFALLKIND& kind,
                                 std::initializer_list<ZVBhv_PlayerState*> landings) {
    ZVBhv_Player* p = player;
    ManageGetShot();
    RescaleCameraZSmooth();

    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const float factor = s.Float(PLRSET_FALL_GRAVITY_FACTOR + (p->GetDodgeMode() ? 1 : 0));
    const float limit = s.Float(kind.LimitWord);
    // Down is negative, so the larger value caps the speed: at -9.5 with a pull of 1 and a limit
    // of 10, -10.5 becomes -10. The limit word must be positive.
    p->Velocity.z = std::fmax(p->Velocity.z - s.Float(PLRSET_FALL_GRAVITY) * factor, -limit);
    // Comes before the move so that both parts of the velocity act in the same tick; the height
    // and ground tests below then follow the new position.
    Horizontal();
    p->UpdatePosition();

    const int height = GetHeightAnimID(nullptr);
    switch (height) {
        case ZVBHV_PLR_HEIGHT_LOW:
            break;
        case ZVBHV_PLR_HEIGHT_MEDIUM:
        case ZVBHV_PLR_HEIGHT_HIGH:
            // The kept animation is spared only while it is the head and still running; once it
            // ends, the one for the height takes over. This is reached on each tick at that
            // height, hence the push-once flag.
            if (!(KeepsAnimation() && HeadAnimId() == int(ZVBHV_PLR_ANIM_FALLS_KEPT) &&
                  !HeadAnimEnded())) {
                PushAnim(height == ZVBHV_PLR_HEIGHT_MEDIUM ? kind.Medium : kind.High, kAnimBlendIn,
                         ZVBHV_ANM_PUSH_ONCE);
            }
            break;
        default:
            hlpERROR("\"Unknown ID!!\"");
            break;
    }

    // Tested before the ground, so a ledge caught on the tick of landing wins over the landing.
    if (kind.AlignLock && SwitchToFirst({&p->StateClimb})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!p->CondOnGround.IsTrue()) {
        return 0;
    }
    // Tried in the caller's order, so a landing with narrow conditions must come before a more
    // general one. Standing is the fallback.
    for (ZVBhv_PlayerState* landing : landings) {
        if (SwitchToFirst({landing})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
    }
    if (SwitchToFirst({&p->StateStay})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // Not even standing was accepted: the fall stays current and the next tick tries again.
    hlpERROR("\"%s\"", kind.EndMessage);
    return 0;
}
