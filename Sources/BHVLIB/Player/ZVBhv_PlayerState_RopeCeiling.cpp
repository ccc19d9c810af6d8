/*
 * Drives the player on a rope hung from an overhead anchor as a state machine on SubState. Init
 * fixes the anchor and the rope's limits, and Update60 runs the handler for the current stage. The
 * throw, straighten and pull stages lead into StartHang, which measures the rope as it then hangs
 * and seeds the swing from it. After that, hanging, climbing and sliding call UpdateSwing60, which
 * turns RopeLength, HangYaw and two phases into the position of the rope body's first part.
 * Letting go hands over to StateFallS, and Shut undoes the mode changes.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_RopeCeiling.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_AnimStack.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_DynamicBodySegment.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

using mth::add;
using mth::length;
using mth::scale;
using mth::sub;

// Indices of the script words that tune this state, read through Word() where they are used.
constexpr int kWordAlignRange = 1493;
constexpr int kWordAlignSpeed = 1495;
constexpr int kWordAlignStep = 1496;
constexpr int kWordHangDepth = 1506;
constexpr int kWordYawSmoothing = 1507;
constexpr int kWordSwingStep = 1508;
constexpr int kWordSwingThreshold = 1509;
constexpr int kWordSway = 1510;
constexpr int kWordSwingWindow = 1511;
constexpr int kWordSwingMax = 1512;
constexpr int kWordSwingRest = 1513;
constexpr int kWordSwingRate = 1514;

// The hands do not reach the anchor itself: the rope ends this far above the world below it.
constexpr float kFloorClearance = 6.0f;
constexpr float kHangDepthExtra = 15.0f;
// Stop and resume differ so that a player halted at the top does not flicker between hanging and
// climbing. At a length of 6.1 a climb under way goes on, but a new one does not start.
constexpr float kClimbStop = 6.0f;
constexpr float kClimbResume = 6.2f;
constexpr float kSlideRoom = 1.0f;
constexpr float kSlowSlide = 0.5f;
constexpr float kFastSlideStep = 0.8f;
// Less rope than this below the grip and the player lets go.
constexpr float kRopeEndRoom = 23.5f;
// The sideways sway advances by 0.11 of the swing's step, so one sway lasts about nine swings.
constexpr float kSwayRate = 0.11f;
constexpr float kSwayFadeIn = 0.05f;
constexpr float kBlendIn = 0.4f;
// The part of the climb or slide cycle, both ends included, in which stopping leaves the other
// hand on top. Stopped at 0.6 of the cycle the player gets HANG_OTHER, at 0.9 plain HANG.
constexpr float kLatchFrom = 0.25f;
constexpr float kLatchTo = 0.75f;
constexpr uint32_t kContacts =
    ZVBHV_PLR_SOLVER_WALL | ZVBHV_PLR_SOLVER_FLOOR | ZVBHV_PLR_SOLVER_CEILING;
// The rope body needs a free end beyond the four parts that follow the player's body.
constexpr uint32_t kFewestSegments = 5;

// Brings an angle into a single turn counted from zero. fmod keeps the sign of its argument, so a
// negative remainder needs a full turn added: -2.0 becomes about 4.28.
float WrapTurn(float a) {
    const float w = std::fmod(a, PLR_TWOPI);
    return w < 0.0f ? w + PLR_TWOPI : w;
}

// A missing animation or one of zero duration counts as just begun, which also keeps the division
// from running on zero.
float HeadProgress(const sZVBHVPLRANMANIM_DATA* head) {
    return head && head->Duration > 0.0f ? head->Time / head->Duration : 0.0f;
}

} // namespace

// Reads the anchor from the ceiling state without asking whether that state is running, so the
// caller must know that it applies.
void plrRopeHookPoint(ZVBhv_Player* player, MTH_VECTOR3* out) {
    *out = player->StateRopeCeiling.Action.Anchor;
}

// Returns 0 when the state may be entered and 1 when it may not, the convention LettingGo relies
// on when it asks the fall state.
int ZVBhv_PlayerState_RopeCeiling::CheckConditions() {
    ZVBhv_Player* p = player;
    if (!p->CondRopePossible.IsTrue()) {
        return 1;
    }
    // Without a body to throw, or one too short to hang from, the request does nothing.
    const ZVBhv_DynamicBodySegment* body = p->pRope;
    return body && body->Parts && body->PartCount >= kFewestSegments ? 0 : 1;
}

// Casts a ray down from the anchor to find how much rope fits above the world, then picks the
// point to hang from. Action.Anchor must be set first, as Init does.
void ZVBhv_PlayerState_RopeCeiling::SetRopeMinMaxSize() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 a = Action.Anchor;
    // One unit below the anchor, so the ray has unit length and its parameter can be used as a
    // distance.
    const MTH_VECTOR3 below{a.x, a.y, a.z - 1.0f};
    sQENHITRAY ray;
    qenGC_InitHitRay(&ray, 0, &a, &below, 0xFFFFFFFFu, nullptr);
    qenGC_FindHitRay(&ray);
    MaxRopeLength = ray.BestParam - kFloorClearance;
    // The hang is no deeper than the player already is below the anchor. With the player 50 below,
    // a MaxRopeLength of 44 and a hang depth word of 20, the second limit is 44 - 20 + 15 = 39,
    // and HangPoint lies 39 under the anchor.
    const float depth =
        std::min(a.z - p->Position.z, MaxRopeLength - Word(kWordHangDepth, 0.0f) + kHangDepthExtra);
    HangPoint = {a.x, a.y, a.z - depth};
    StartPosition = p->Position;
}

// Prepares the throw. The settings, the floor snap, the free mode and the auto radio flag changed
// here are given back later: free mode in StartHang, or in Shut if the hang was never reached, and
// the others in Shut.
int ZVBhv_PlayerState_RopeCeiling::Init() {
    ZVBhv_Player* p = player;
    Traced = 0;
    LoadSettings(ZVBHV_PLR_SETTING_ROPECEILING);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);

    // Taken now, so that a later record does not move the anchor.
    const sBHLACTIONINFO* record = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
    Action.Anchor = record->ActionRay.HitPoint;
    Action.Direction = record->ActionRay.HitNormal;
    const MTH_VECTOR3 a = Action.Anchor;

    MTH_VECTOR3 d{a.x - p->Position.x, a.y - p->Position.y, 0.0f};
    // Straight below the anchor there is no horizontal direction, and normalising would divide by
    // zero, so the player's facing is used. A facing of 0 gives (0, -1, 0).
    if (d.x == 0.0f && d.y == 0.0f) {
        const float facing = p->GetXYAngle();
        d = {std::sin(facing), -std::cos(facing), 0.0f};
    } else {
        d = scale(d, 1.0f / std::sqrt(d.x * d.x + d.y * d.y));
    }
    Action.Direction = d;

    SetRopeMinMaxSize();
    p->StatusFlags &= ~uint32_t(PLR_STATUS_FLOORSNAP);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(1.0f, 1.0f, 0.001f);

    ZVBhv_PlayerState_Rope::Init();

    p->Sound.utlPushTakeOff();
    ResetCameraViewFlags();
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    return 0;
}

int ZVBhv_PlayerState_RopeCeiling::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->StatusFlags |= PLR_STATUS_FLOORSNAP;
    p->RopeState = PLR_ROPE_RELEASED;
    // Left before the hang began (a reset, a script), the player would keep no input and steer
    // in world axes for the rest of the level: give back what the hang would have.
    if (SubState < ZVBHV_PLR_ROPECEILING_HANG) {
        SetFocus(1);
        p->SetFreeMode(0);
    }
    p->Camera.MoveValue = 0.0f;
    ResetCameraViewFlags();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    return 0;
}

// Moves the amplitude towards a target by a fraction of the remaining gap, then limits it. A
// forced call aims at rest, an unforced one without input at low. From 0.4 towards 0 at a rate of
// 0.1 the result is 0.36, provided low and high allow it.
void ZVBhv_PlayerState_RopeCeiling::GetAngleCoef(float input, float* amplitude, float* target,
                                                 float*, ZVBHV_ROPE_WAY* way, float low, float,
                                                 float high, float rest, float rate, float,
                                                 int force) {
    if (force) {
        *target = rest;
    } else if (input == 0.0f) {
        *target = low;
    } else {
        // The steered swings are reached by no caller.
        return;
    }
    *way = ZVBHV_ROPE_WAY_SETTLE;
    // Script words may give a floor above the ceiling: the ceiling wins, and no clamp is asked
    // of an empty range.
    const float a = *amplitude + (*target - *amplitude) * rate;
    *amplitude = std::min(std::max(a, low), high);
}

// Advances the swing by one tick and places the rope's first part. The order matters: contacts may
// reverse the phase before it is stepped, and the amplitude is settled before the angles are taken
// from it.
void ZVBhv_PlayerState_RopeCeiling::UpdateSwing60(float input, int force) {
    ZVBhv_Player* p = player;
    if (p->MotionSolver.flags & kContacts) {
        // Negating the phase keeps the cosine, and so the present angle, but makes the next step
        // retrace the arc. A phase of 2.0 becomes 4.28; a step of 0.1 then gives 4.38, whose
        // cosine equals that of 1.9.
        SwingPhase = WrapTurn(-SwingPhase);
        force = 1;
        Bounced = 1;
    } else if (!p->CondMoveForwardPressed.IsTrue() && !p->CondMoveBackwardPressed.IsTrue()) {
        // The bounce is forgotten only once the solver reports no contact and both move keys are
        // up. Until then the swing stays forced to rest.
        Bounced = 0;
    }
    if (Bounced == 1) {
        force = 1;
    }

    // The word is a divisor: 4 gives a rate of 0.25. A word of 0 would give an infinite rate, so
    // the rate falls back to 1.
    const float smoothing = Word(kWordYawSmoothing, 1.0f);
    const float rate = std::isfinite(1.0f / smoothing) ? 1.0f / smoothing : 1.0f;
    // RopeSwing is added after the interpolation, so it is part of the yaw from which the next
    // tick starts.
    HangYaw = ZVBhv_Player_Util_InterpolateAngle(HangYaw, p->GetXYAngle(), rate) + p->RopeSwing;

    const float step = Word(kWordSwingStep, 0.0f);
    const float sway = Word(kWordSway, 0.0f);
    SwingPhase = WrapTurn(SwingPhase + step);
    // The lower limit is the faded sway, so it starts at zero and grows as SwayBlend rises. A
    // settling swing therefore ends in a slight movement and not in a dead stop, if the sway word
    // is above zero.
    GetAngleCoef(input, &SwingAmplitude, &SwingTarget, &SwingPhase, &SwingWay, sway * SwayBlend,
                 Word(kWordSwingWindow, 0.0f), Word(kWordSwingMax, 0.0f),
                 Word(kWordSwingRest, 0.0f), Word(kWordSwingRate, 0.0f),
                 Word(kWordSwingThreshold, 0.0f), force);

    const float sx = -std::cos(SwingPhase) * SwingAmplitude;
    SwayPhase = WrapTurn(SwayPhase + kSwayRate * step);
    const float sy = -std::cos(SwayPhase) * sway * SwayBlend;
    // Closes a twentieth of the remaining gap per tick: 0.05 after one tick, about 0.51 after
    // fourteen. It is raised after use, so the first tick of a hang has no sideways sway.
    SwayBlend += (1.0f - SwayBlend) * kSwayFadeIn;

    sMTHMATRIX43 ry, rx, rz, yx, m;
    mthCpuMat43_ComputeRotateY(&ry, sy);
    mthCpuMat43_ComputeRotateX(&rx, sx);
    mthCpuMat43_ComputeRotateZ(&rz, HangYaw);
    mthMat43_MulMatF(&yx, &ry, &rx);
    mthMat43_MulMatF(&m, &yx, &rz);
    // The matrices only rotate, so the first part stays exactly RopeLength away from the anchor
    // however far the rope leans.
    MTH_VECTOR3 down{0.0f, 0.0f, -RopeLength};
    mthMat43_ApplyV3(&m, &down);
    if (ZVBhv_DynamicBodySegment* body = Body(); body && SegmentCount() > 0) {
        body->Parts[0].Position = add(Action.Anchor, down);
    }
}

sZVBHVPLRANMANIM_DATA* ZVBhv_PlayerState_RopeCeiling::Push(uint32_t id, uint32_t flags) {
    return PushAnim(id, kBlendIn, flags);
}

// Shared ending of the hanging, climbing and slide-end ticks. RopeState is written after
// ManageStateHang, so HANGING stands whatever that call left there.
int ZVBhv_PlayerState_RopeCeiling::Hang() {
    ManageStateHang();
    player->RopeState = PLR_ROPE_HANGING;
    return 0;
}

// Turns the end of the pull into the start of the hang: gives control back to the player and takes
// length and lean from where the rope's first part is now, so the swing carries on from there.
void ZVBhv_PlayerState_RopeCeiling::StartHang() {
    ZVBhv_Player* p = player;
    SubState = ZVBHV_PLR_ROPECEILING_HANG;
    SetFocus(1);
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(Word(kWordAlignSpeed, 0.0f), Word(kWordAlignStep, 0.0f),
                                  Word(kWordAlignRange, 0.0f));

    ZVBhv_DynamicBodySegment* body = Body();
    // Without a usable body the rope is taken as hanging straight down at its present length,
    // which gives a lean of zero.
    const MTH_VECTOR3 v = body && SegmentCount() > 0 ? sub(body->Parts[0].Position, Action.Anchor)
                                                     : MTH_VECTOR3{0.0f, 0.0f, -RopeLength};
    RopeLength = length(v);
    // A grip on the anchor itself hangs straight down.
    SwingAmplitude =
        RopeLength > 0.0f ? std::acos(std::clamp(-v.z / RopeLength, -1.0f, 1.0f)) : 0.0f;

    SwayBlend = 0.0f;
    p->RopeNodes[0] = 4;
    SwayPhase = 0.0f;
    // At this phase -cos is 1, so the swing begins at its full amplitude, which is the lean just
    // measured.
    SwingPhase = PLR_PI;
    SwingTarget = 0.0f;
    SwingWay = ZVBHV_ROPE_WAY_SETTLE;
    SwingAnimFlags[0] = 1;
    SwingAnimFlags[1] = 0;
    Bounced = 0;
    GripBlend = 1.0f;
    HangYaw = p->GetXYAngle();
}

// Idle tick on the rope, from which climbing or sliding starts. Forward is tested first and wins
// if both keys are held. Either choice only sets SubState; its handler runs on the next tick.
int ZVBhv_PlayerState_RopeCeiling::Hanging() {
    ZVBhv_Player* p = player;
    SetCameraViewFlags();
    p->Camera.MoveValue = 0.0f;
    UpdateSwing60(p->Camera.MoveValue, 1);
    if (p->CondMoveForwardPressed.IsTrue() && RopeLength > kClimbResume) {
        SubState = ZVBHV_PLR_ROPECEILING_CLIMB;
    } else if (p->CondMoveBackwardPressed.IsTrue() && HangRopeLength > MaxRopeLength - kSlideRoom) {
        SubState = ZVBHV_PLR_ROPECEILING_SLIDE;
    } else {
        const int h = HeadAnimId();
        // Ids 161 to 164 are kept or matched to a hand below. Others, such as the slide's ending
        // at 166, are replaced by the plain hang.
        if (h < int(ZVBHV_PLR_ANIM_ROPE_HANG) || h > int(ZVBHV_PLR_ANIM_ROPE_SLIDE)) {
            Push(ZVBHV_PLR_ANIM_ROPE_HANG, ZVBHV_ANM_PUSH_LOOP);
        } else if (h == int(ZVBHV_PLR_ANIM_ROPE_CLIMB) || h == int(ZVBHV_PLR_ANIM_ROPE_SLIDE)) {
            // Stopped between two grips, the hand that is on top holds.
            const float t = HeadProgress(HeadAnim());
            Push(t >= kLatchFrom && t <= kLatchTo ? ZVBHV_PLR_ANIM_ROPE_HANG_OTHER
                                                  : ZVBHV_PLR_ANIM_ROPE_HANG,
                 ZVBHV_ANM_PUSH_LOOP);
        }
    }
    return Hang();
}

// Keeps the climb animation going while forward is held, and falls back to hanging on release or
// at the top.
int ZVBhv_PlayerState_RopeCeiling::Climbing() {
    ZVBhv_Player* p = player;
    if (RopeLength <= kClimbStop) {
        SubState = ZVBHV_PLR_ROPECEILING_HANG;
        return 0;
    }
    p->Camera.MoveValue = 0.0f;
    UpdateSwing60(p->Camera.MoveValue, 1);
    if (p->CondMoveForwardPressed.IsTrue()) {
        const int h = HeadAnimId();
        if (h == int(ZVBHV_PLR_ANIM_ROPE_HANG_OTHER)) {
            // The other hand is on top: the climb picks up half way through its cycle.
            if (sZVBHVPLRANMANIM_DATA* e = Push(ZVBHV_PLR_ANIM_ROPE_CLIMB, ZVBHV_ANM_PUSH_LOOP)) {
                e->Time = e->Duration * 0.5f;
            }
        } else if (h != int(ZVBHV_PLR_ANIM_ROPE_CLIMB)) {
            Push(ZVBHV_PLR_ANIM_ROPE_CLIMB, ZVBHV_ANM_PUSH_LOOP);
        }
    } else {
        SubState = ZVBHV_PLR_ROPECEILING_HANG;
    }
    return Hang();
}

// Slides while backward is held, slowly or fast depending on VelUnit, and checks in the same tick
// whether the rope has run out.
int ZVBhv_PlayerState_RopeCeiling::Sliding() {
    ZVBhv_Player* p = player;
    p->Camera.MoveValue = 0.0f;
    UpdateSwing60(p->Camera.MoveValue, 1);
    const int h = HeadAnimId();
    // A fast slide has its own closing animation, so both slowing down and releasing the key pass
    // through SLIDEEND before the hang.
    const auto endFastSlide = [&] {
        Push(ZVBHV_PLR_ANIM_ROPE_SLIDE_END, 0);
        SubState = ZVBHV_PLR_ROPECEILING_SLIDEEND;
    };
    if (p->CondMoveBackwardPressed.IsTrue()) {
        SetVelUnit(1.0f);
        if (p->VelUnit < kSlowSlide) {
            if (h == int(ZVBHV_PLR_ANIM_ROPE_SLIDE_FAST)) {
                endFastSlide();
            } else if (h == int(ZVBHV_PLR_ANIM_ROPE_HANG_OTHER)) {
                if (sZVBHVPLRANMANIM_DATA* e =
                        Push(ZVBHV_PLR_ANIM_ROPE_SLIDE, ZVBHV_ANM_PUSH_LOOP)) {
                    e->Time = e->Duration * 0.5f;
                }
            } else if (h != int(ZVBHV_PLR_ANIM_ROPE_SLIDE)) {
                Push(ZVBHV_PLR_ANIM_ROPE_SLIDE, ZVBHV_ANM_PUSH_LOOP);
            }
        } else {
            // The slow slide checks the head animation before pushing; this push is repeated on
            // each fast tick and relies on ZVBHV_ANM_PUSH_ONCE.
            Push(ZVBHV_PLR_ANIM_ROPE_SLIDE_FAST, ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE);
            RopeLength += kFastSlideStep;
        }
    } else if (h == int(ZVBHV_PLR_ANIM_ROPE_SLIDE_FAST)) {
        endFastSlide();
    } else {
        SubState = ZVBHV_PLR_ROPECEILING_HANG;
    }
    // Tested after the branches above, so running out of rope overrides the substate they chose.
    // With a HangRopeLength of 44 the player holds on at a RopeLength of 20.5 and lets go beyond
    // it.
    if (HangRopeLength - RopeLength < kRopeEndRoom) {
        p->RopeState = PLR_ROPE_RELEASED;
        SubState = ZVBHV_PLR_ROPECEILING_LETGO;
        return 0;
    }
    p->RopeState = PLR_ROPE_HANGING;
    ManageStateHang();
    return 0;
}

// Waits for the closing animation. Its id lies outside the range Hanging accepts, so the next tick
// replaces it with the hang.
int ZVBhv_PlayerState_RopeCeiling::SlideEnding() {
    ZVBhv_Player* p = player;
    p->Camera.MoveValue = 0.0f;
    UpdateSwing60(p->Camera.MoveValue, 1);
    if (HeadAnimEnded()) {
        SubState = ZVBHV_PLR_ROPECEILING_HANG;
    }
    return Hang();
}

// Clears the velocity so that the fall starts from rest, then changes state. If the fall refuses,
// SubState is unchanged and the next tick tries again.
int ZVBhv_PlayerState_RopeCeiling::LettingGo() {
    ZVBhv_Player* p = player;
    p->RopeState = PLR_ROPE_RELEASED;
    UpdateSwing60(0.0f, 1);
    p->Velocity = {0.0f, 0.0f, 0.0f};
    if (p->StateFallS.CheckConditions() == 0) {
        p->SetState(&p->StateFallS, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    hlpERROR("\"End of Move Rope Ceiling is corrupted!!\"");
    return 0;
}

// Runs one tick. A Manage call that returns nonzero means its stage is still busy; zero lets the
// next stage start within the same tick, so no tick passes without a stage in charge.
int ZVBhv_PlayerState_RopeCeiling::Update60() {
    ZVBhv_Player* p = player;
    p->ControlFlags |= PLR_CONTROL_NOSHADOW;
    SubStateTime += PLR_TICK;
    ManageGetShot();
    // Death is handled before the switch, so LettingGo runs in this same tick. The throw,
    // straighten and pull stages are left to finish first.
    if (p->IsDead() && SubState >= ZVBHV_PLR_ROPECEILING_HANG &&
        SubState <= ZVBHV_PLR_ROPECEILING_SLIDEEND) {
        p->RopeState = PLR_ROPE_RELEASED;
        SubState = ZVBHV_PLR_ROPECEILING_LETGO;
    }
    switch (SubState) {
        case ZVBHV_PLR_ROPECEILING_THROW:
            p->Camera.Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
            if (ManageStateThrow()) {
                return 0;
            }
            // The clock restarts with each stage, so the straightening that follows at once begins
            // at time zero.
            SubStateTime = 0.0f;
            SubState = ZVBHV_PLR_ROPECEILING_STRAIGHTEN;
            [[fallthrough]];
        case ZVBHV_PLR_ROPECEILING_STRAIGHTEN:
            p->Camera.Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
            if (ManageStateThrowStraight()) {
                return 0;
            }
            p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
            SubStateTime = 0.0f;
            SubState = ZVBHV_PLR_ROPECEILING_PULL;
            [[fallthrough]];
        case ZVBHV_PLR_ROPECEILING_PULL: {
            p->Camera.Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
            p->Camera.MoveValue = 0.0f;
            const int pulling = ManageStateDrag(p->Camera.MoveValue);
            p->RopeState = PLR_ROPE_HANGING;
            if (pulling) {
                return 0;
            }
            // Must come before Hanging, whose first swing update needs the length, amplitude and
            // phases set here.
            StartHang();
            [[fallthrough]];
        }
        case ZVBHV_PLR_ROPECEILING_HANG:
            return Hanging();
        case ZVBHV_PLR_ROPECEILING_CLIMB:
            return Climbing();
        case ZVBHV_PLR_ROPECEILING_SLIDE:
            return Sliding();
        case ZVBHV_PLR_ROPECEILING_SLIDEEND:
            return SlideEnding();
        case ZVBHV_PLR_ROPECEILING_LETGO:
            return LettingGo();
        default:
            return 0;
    }
}
