/*
 * Answers yes-or-no questions about a player, drawn from the pad, the flag words, the camera state
 * and the collision solver. An Evaluate works out a truth value, passes it to Answer and returns
 * state, so callers get the stored result. Some answers build on others: the stick directions
 * first need the player's move condition to be true, and the move test in turn needs the view
 * condition to be false. Input, the global flags and the condition device bits are shared, while
 * player and object belong to the condition. SetPlayer must have supplied a player before these
 * questions are evaluated.
 */
#include "BHVLIB/Player/ZVBhv_PlayerCondition.h"

#include <cmath>
#include <cstdint>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_GL.h"

// One word shared by all conditions, so a device bit set here affects each question that reads it,
// for whichever player.
uint32_t ZVBhv_Condition::sFlags = 0;

// Clears the device bits in the shared word, not just in the new object: constructing a condition
// while a device is open would drop that device's bit for the others too.
ZVBhv_Condition::ZVBhv_Condition() : state(ZVBHV_CONDITION_UNKNOWN), flags(0) {
    sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_BITS);
}

void ZVBhv_PlayerCondition::SetPlayer(ZVBhv_Player* p) {
    player = p;
    // The object is fetched once and kept for the input focus tests, so a player whose object
    // changes has to be set again. A null player clears it.
    object = p ? p->GetObject() : nullptr;
}

// Compares addresses: param must be the very state object the player holds, passed as a
// ZVBhv_PlayerState pointer, not a name or an equal copy.
int ZVBhv_PlayerCondition_PreviousState::Evaluate(void* param) {
    Answer(player->GetPreviousState() == static_cast<ZVBhv_PlayerState*>(param));
    return state;
}

int ZVBhv_PlayerCondition_NextState::Evaluate(void* param) {
    Answer(player->GetNextState() == static_cast<ZVBhv_PlayerState*>(param));
    return state;
}

int ZVBhv_PlayerCondition_CurrentState::Evaluate(void* param) {
    Answer(player->GetCurrentState() == static_cast<ZVBhv_PlayerState*>(param));
    return state;
}

int ZVBhv_PlayerCondition_GodModeTouched::Evaluate(void*) {
    // Every touch is consumed, so the pad is asked first.
    const int touched =
        ZVBhv_GameManager::Input.IsButtonTouched(player->GetPlayerID(), ZVBHV_INPUT_BUTTON_GODMODE);
    // Needs the touch, the global god mode flag and the input focus together. A touch made while
    // one of the others is missing is used up and does not count later.
    Answer(touched && (bhvGlobalFlags & BHV_GFLAG_GODMODE) && qenGL_GetInputFocus() == object);
    return state;
}

// --- The questions on the pad, the flag words and the solver --------------------------------

namespace {

constexpr float kStrafeDeflection = 0.3f;
// The dangerous-surface probe: from the hips, a short way along the motion.
constexpr float kProbeRise = 0.5f;
constexpr float kProbeLength = 2.5f;
constexpr float kProbeStill = 0.0001f;
constexpr uint32_t kProbeMask = 12;
constexpr int kDangerousSurface = 38;

ZVBhv_Input& Input() {
    return ZVBhv_GameManager::Input;
}

bool Blocking() {
    return ZVBhv_Condition::IsBlockingDevice() != 0;
}

bool Immobile(const ZVBhv_Player* p) {
    return (p->ControlFlags & PLR_CONTROL_IMMOBILE) != 0;
}

bool Focused(const sQENOBJECT* object) {
    return qenGL_GetInputFocus() == object;
}

// The sectors of the stick circle: forward centred on 0 with width f, backward on pi with
// width b; the boundaries belong to forward and backward.
enum Sector { kNone, kForward, kBackward, kRight, kLeft };

Sector StickSector(float angle, float f, float b) {
    // The angle is expected in 0 to two pi, because forward wraps around 0 and needs two tests.
    // With both widths at pi/2, forward runs up to 0.785 and from 5.498, backward from 2.356 to
    // 3.927; 1.571 is then right and 4.712 left. Where wide sectors overlap, forward wins because
    // it is tested first.
    if (angle >= PLR_TWOPI - f / 2.0f || angle <= f / 2.0f) {
        return kForward;
    }
    if (angle >= PLR_PI - b / 2.0f && angle <= PLR_PI + b / 2.0f) {
        return kBackward;
    }
    if (angle > f / 2.0f && angle < PLR_PI - b / 2.0f) {
        return kRight;
    }
    if (angle > PLR_PI + b / 2.0f && angle < PLR_TWOPI - f / 2.0f) {
        return kLeft;
    }
    // With widths of zero or more, an ordinary angle has matched by now. An angle that is not a
    // number fails every comparison and ends here, matching no direction.
    return kNone;
}

// The direction comes from the player's stored MoveAngle, not from a fresh pad reading. Climbing
// has its own pair of sector widths in the settings and skips the immobile test made here.
bool Moving(ZVBhv_Player* p, Sector sector, bool climbing) {
    if (Blocking() || (!climbing && Immobile(p)) || !p->CondMovePressed.IsTrue()) {
        return false;
    }
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const float f = s.Float(climbing ? PLRSET_SECTOR_CLIMBFORWARD : PLRSET_SECTOR_FORWARD);
    const float b = s.Float(climbing ? PLRSET_SECTOR_CLIMBBACKWARD : PLRSET_SECTOR_BACKWARD);
    return StickSector(p->MoveAngle, f, b) == sector;
}

// The sign folds both sides into one comparison: for left, a stick at -0.5 times -1 gives 0.5,
// which passes 0.3, while exactly 0.3 does not.
bool Strafing(ZVBhv_Player* p, float sign) {
    if (Immobile(p) ||
        (ZVBhv_Condition::sFlags & (ZVBHV_COND_DEVICE_MAP | ZVBHV_COND_DEVICE_SPYCAM))) {
        return false;
    }
    // The control layout decides which stick strafes, so the axis has to be chosen before the
    // deflection is read.
    const auto axe =
        (p->ControlFlags & PLR_CONTROL_CONFIG0) ? ZVBHV_INPUT_AXE_MOVE : ZVBHV_INPUT_AXE_CAMERA;
    return Input().GetAxe(&p->Controller, axe, INP_STICK_X) * sign > kStrafeDeflection;
}

// The parameter of the volume questions: a volume type carried in the pointer (null: 0).
int VolumeType(void* param) {
    return int(reinterpret_cast<intptr_t>(param));
}

// Keeps the type inside the range of the per-type tables; callers must answer false on failure
// instead of indexing with it.
bool ValidVolume(int type) {
    if (type < 0 || type >= ZVBHV_PLR_VOLUME_COUNT) {
        hlpERROR("\"ZVBhv_PlayerCondition\": volume type %d unknown", type);
        return false;
    }
    return true;
}

} // namespace

int ZVBhv_PlayerCondition_OnGround::Evaluate(void*) {
    Answer(player->IsOnGround() != 0);
    return state;
}

// There is no threshold here: any deflection other than exactly zero on either axis counts.
// Holding the view button turns the answer off even with the stick pushed.
int ZVBhv_PlayerCondition_MovePressed::Evaluate(void*) {
    Answer(!player->CondViewPressed.IsTrue() && !Blocking() && !Immobile(player) &&
           (Input().GetAxe(&player->Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X) != 0.0f ||
            Input().GetAxe(&player->Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y) != 0.0f));
    return state;
}

int ZVBhv_PlayerCondition_ViewPressed::Evaluate(void*) {
    Answer(!Blocking() && Input().IsButtonPressed(&player->Controller, ZVBHV_INPUT_BUTTON_VIEW));
    return state;
}

// Either source is enough, so while the lock flag is set the answer stays true whatever the toggle
// says.
int ZVBhv_PlayerCondition_CrouchPressed::Evaluate(void*) {
    Answer((player->InputFlags & PLR_INPUT_CROUCHTOGGLE) ||
           (player->StatusFlags & PLR_STATUS_CROUCHLOCK));
    return state;
}

// True means the volume of that type, built at the player's present position, meets nothing. An
// unknown type answers false, the same as an obstructed one.
int ZVBhv_PlayerCondition_CheckVolume::Evaluate(void* param) {
    const int type = VolumeType(param);
    if (!ValidVolume(type)) {
        Answer(false);
        return state;
    }
    MTH_VECTOR3 centre, half;
    player->Volume.Build(player->Position, player->Position, &centre, &half, type, 1);
    sQENHITVOL vol;
    player->MotionSolver.InitHitVol(&vol, &centre, &half, 0xFFFFFFFF, 0);
    qenGC_FindHitVol(&vol);
    Answer(vol.ImpactCount == 0);
    return state;
}

int ZVBhv_PlayerCondition_CheckVolumeHeight::Evaluate(void* param) {
    const int type = VolumeType(param);
    if (!ValidVolume(type)) {
        Answer(false);
        return state;
    }
    MTH_VECTOR3 centre, half;
    player->Volume.Build(player->Position, player->Position, &centre, &half, type, 1);
    // The half extent reaches from the centre to the top: a centre at 1.0 with a half height of
    // 0.9 gives a ray ending at 1.9. Only this vertical line is tested, so an obstacle off to the
    // side goes unnoticed, unlike in the full volume test.
    MTH_VECTOR3 top{centre.x, centre.y, centre.z + half.z};
    sQENHITRAY ray;
    player->MotionSolver.InitHitRay(&ray, &centre, &top, 0xFFFFFFFF, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    Answer(!(ray.HitFlags & QEN_HITRAY_HIT));
    return state;
}

int ZVBhv_PlayerCondition_MoveForwardPressed::Evaluate(void*) {
    Answer(Moving(player, kForward, false));
    return state;
}
int ZVBhv_PlayerCondition_MoveBackwardPressed::Evaluate(void*) {
    Answer(Moving(player, kBackward, false));
    return state;
}
int ZVBhv_PlayerCondition_MoveRightPressed::Evaluate(void*) {
    Answer(Moving(player, kRight, false));
    return state;
}
int ZVBhv_PlayerCondition_MoveLeftPressed::Evaluate(void*) {
    Answer(Moving(player, kLeft, false));
    return state;
}
int ZVBhv_PlayerCondition_ClimbMoveForwardPressed::Evaluate(void*) {
    Answer(Moving(player, kForward, true));
    return state;
}
int ZVBhv_PlayerCondition_ClimbMoveBackwardPressed::Evaluate(void*) {
    Answer(Moving(player, kBackward, true));
    return state;
}
int ZVBhv_PlayerCondition_ClimbMoveRightPressed::Evaluate(void*) {
    Answer(Moving(player, kRight, true));
    return state;
}
int ZVBhv_PlayerCondition_ClimbMoveLeftPressed::Evaluate(void*) {
    Answer(Moving(player, kLeft, true));
    return state;
}

int ZVBhv_PlayerCondition_StrafeLeftPressed::Evaluate(void*) {
    Answer(Strafing(player, -1.0f));
    return state;
}
int ZVBhv_PlayerCondition_StrafeRightPressed::Evaluate(void*) {
    Answer(Strafing(player, 1.0f));
    return state;
}

// The touch questions ask the pad first: every touch is consumed when it is asked.
int ZVBhv_PlayerCondition_ArmTouched::Evaluate(void*) {
    const int touched = Input().IsButtonTouched(&player->Controller, ZVBHV_INPUT_BUTTON_WRISTMENU);
    Answer(touched && Focused(object) && !Blocking());
    return state;
}
int ZVBhv_PlayerCondition_ShootTouched::Evaluate(void*) {
    const int touched = Input().IsButtonTouched(&player->Controller, ZVBHV_INPUT_BUTTON_SHOOT);
    Answer(touched && Focused(object));
    return state;
}
int ZVBhv_PlayerCondition_ShootPressed::Evaluate(void*) {
    Answer(Input().IsButtonPressed(&player->Controller, ZVBHV_INPUT_BUTTON_SHOOT) &&
           Focused(object));
    return state;
}
// Reads a flag the player already holds, so asking takes no touch from the pad; the device
// question works the same way.
int ZVBhv_PlayerCondition_EquipWeaponTouched::Evaluate(void*) {
    Answer((player->InputFlags & PLR_INPUT_EQUIPTOUCHED) && Focused(object));
    return state;
}
int ZVBhv_PlayerCondition_ActionDeviceTouched::Evaluate(void*) {
    Answer((player->InputFlags & PLR_INPUT_DEVICETOUCHED) && Focused(object));
    return state;
}
int ZVBhv_PlayerCondition_ActionItemTouched::Evaluate(void*) {
    const int touched = Input().IsButtonTouched(&player->Controller, ZVBHV_INPUT_BUTTON_ACTION);
    Answer(touched && Focused(object));
    return state;
}
// Unlike the shoot question, the held action button counts without the input focus.
int ZVBhv_PlayerCondition_ActionItemPressed::Evaluate(void*) {
    Answer(Input().IsButtonPressed(&player->Controller, ZVBHV_INPUT_BUTTON_ACTION) != 0);
    return state;
}
int ZVBhv_PlayerCondition_MessageTouched::Evaluate(void*) {
    const int touched = Input().IsButtonTouched(&player->Controller, ZVBHV_INPUT_BUTTON_MESSAGE);
    Answer(touched && Focused(object));
    return state;
}
int ZVBhv_PlayerCondition_MessagePressed::Evaluate(void*) {
    Answer(Input().IsButtonPressed(&player->Controller, ZVBHV_INPUT_BUTTON_MESSAGE) != 0);
    return state;
}

// Any one of the four slot buttons is enough, and neither the focus nor a blocking device is
// considered.
int ZVBhv_PlayerCondition_InventoryPressed::Evaluate(void*) {
    const int pad = player->GetPlayerID();
    Answer(Input().IsButtonPressed(pad, ZVBHV_INPUT_BUTTON_SLOT0) ||
           Input().IsButtonPressed(pad, ZVBHV_INPUT_BUTTON_SLOT1) ||
           Input().IsButtonPressed(pad, ZVBHV_INPUT_BUTTON_SLOT2) ||
           Input().IsButtonPressed(pad, ZVBHV_INPUT_BUTTON_SLOT3));
    return state;
}

int ZVBhv_PlayerCondition_ResetPressed::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_RESET);
    return state;
}
int ZVBhv_PlayerCondition_ContinuePressed::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_CONTINUE);
    return state;
}

// Exactly zero life already counts as dead.
int ZVBhv_PlayerCondition_IsDead::Evaluate(void*) {
    Answer(player->Life.life <= 0.0f);
    return state;
}

int ZVBhv_PlayerCondition_IsInFirstPerson::Evaluate(void*) {
    const int cam = player->Camera.GetState();
    // 2 and 3 are the camera's GOTOFIRST and FIRST states, so the move into first person counts as
    // well. The snipe states and FIRSTOFFSET answer false.
    Answer(cam == 2 || cam == 3);
    return state;
}

int ZVBhv_PlayerCondition_VolumeEnabled::Evaluate(void* param) {
    const int type = VolumeType(param);
    // The range test must stay on the left: it stops an unknown type from indexing typeBlocked.
    Answer(ValidVolume(type) && player->Volume.typeBlocked[type] == 0);
    return state;
}

// Uses the ceiling point kept by the solver and casts no ray itself. With feet at 0, a height of
// 1.8 and a clearance of 0.5, the ceiling must lie above 2.3; exactly 2.3 refuses the jump.
int ZVBhv_PlayerCondition_CeilingEnablesJump::Evaluate(void*) {
    Answer(player->Position.z + player->Volume.height +
               player->GetSettings().Float(PLRSET_JUMP_CLEARANCE) <
           player->MotionSolver.ceiling.point.z);
    return state;
}

int ZVBhv_PlayerCondition_RopePossible::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_CAN_ROPE);
    return state;
}
int ZVBhv_PlayerCondition_RopeAlongPossible::Evaluate(void*) {
    Answer(player->StatusFlags & (PLR_STATUS_CAN_ROPEALONG | PLR_STATUS_CAN_ROPEALONG2));
    return state;
}
// A blocking device refuses this even when the status flag allows it, as with push and pull; the
// rope, ladder and pipe questions read their flags alone.
int ZVBhv_PlayerCondition_FatalityPossible::Evaluate(void*) {
    Answer(!Blocking() && (player->StatusFlags & PLR_STATUS_CAN_FATALITY));
    return state;
}
int ZVBhv_PlayerCondition_PushPullPossible::Evaluate(void*) {
    Answer(!Blocking() && (player->StatusFlags & PLR_STATUS_CAN_PUSHPULL));
    return state;
}
int ZVBhv_PlayerCondition_GotoLadderUp::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_CAN_LADDERUP);
    return state;
}
int ZVBhv_PlayerCondition_GotoLadderDown::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_CAN_LADDERDOWN);
    return state;
}
int ZVBhv_PlayerCondition_GotoPipeUp::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_CAN_PIPEUP);
    return state;
}
int ZVBhv_PlayerCondition_GotoPipeDown::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_CAN_PIPEDOWN);
    return state;
}
int ZVBhv_PlayerCondition_GotoLookAt::Evaluate(void*) {
    Answer(player->StatusFlags & PLR_STATUS_LOOKAT);
    return state;
}

int ZVBhv_PlayerCondition_PlayHint::Evaluate(void*) {
    Answer(player->pHint.get() != nullptr);
    return state;
}

int ZVBhv_PlayerCondition_IsCollidingWithDangerousSurface::Evaluate(void*) {
    MTH_VECTOR3 from;
    object->pVTable->GetPosition(object, &from);
    from.z += kProbeRise;
    const MTH_VECTOR3& d = player->Velocity;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Without motion there is no direction to probe, and the early answer also keeps the division
    // below away from zero.
    if (len <= kProbeStill) {
        Answer(false);
        return state;
    }
    // Scales the velocity to the fixed probe length whatever the speed: a velocity of (3, 4, 0)
    // has length 5, so k is 0.5 and the ray reaches (1.5, 2, 0), 2.5 away.
    const float k = kProbeLength / len;
    MTH_VECTOR3 to{from.x + d.x * k, from.y + d.y * k, from.z + d.z * k};
    sQENHITRAY ray;
    player->MotionSolver.InitHitRay(&ray, &from, &to, kProbeMask, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    // The order matters: the map slot is looked up only after a hit and only when a graphics
    // context exists. A hit on another surface type answers false.
    Answer((ray.HitFlags & QEN_HITRAY_HIT) && pGfxContext &&
           pGfxContext->GetMapSlotSurfaceType(ray.MapSlot) == kDangerousSurface);
    return state;
}
