/*
 * Couples the player to a crate through events: Init finds the crate and asks where to stand and
 * which way to face, and Shut tells it that it is released. Update60 runs Holding until the player
 * has settled and a direction is possible, then Moving, which plays the animation and asks for a
 * real step. Both go through Move, whose answers to real steps set the blocked and stop bits in
 * Flags. Questions pass their data by address in gStep and gVector, so an answer must be copied
 * before the same variable is used again.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_PushPull.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerActionLinks.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr float kBlendIn = 0.4f;
constexpr float kTurnTime = 1.2f;
constexpr float kGlide = 10.0f;
constexpr float kNoGlide = 1.0f;
constexpr float kTick = 1.0f / 60.0f;
constexpr uint32_t kAllObjects = 0xFFFFFFFF;
// Taking hold: this far back from where the crate wants the player.
constexpr float kHoldBack = 3.0f;
// The drawn player has come to rest when it moved less than this (squared) in a tick.
constexpr float kAtRest = 0.1f;
// A step asked without motion.
constexpr float kProbeSpeed = 0.1f;
// The crate's events.
enum : int {
    kWhereToStand = 0x6f0000,
    kPushDirection = 0x6f0001,
    kIsHeavy = 0x6f0002,
    kStep = 0x6f0003,
    kReleased = 0x6f0004,
    kMayLetGo = 0x6f0005,
};
// The crate's answers to a step.
enum : int { kMoved = 0, kBlocked = 1, kStop = 2 };

// What the crate reads and writes (by address: static memory).
struct sCRATESTEP {
    float Speed;
    int32_t WithMotion;
};
sCRATESTEP gStep;
MTH_VECTOR3 gVector;

// The two smoothing words lie side by side and are kept equal: 10 during the slide to the crate, 1
// once the player holds or moves it.
void Glide(ZVBhv_Player* p, float divisor) {
    p->Settings.SetFloat(PLRSET_SMOOTHING, divisor);
    p->Settings.SetFloat(PLRSET_SMOOTHING + 1, divisor);
}

bool IsPush(int32_t sub) {
    return sub == ZVBHV_PLR_PUSHPULL_PUSH_HEAVY || sub == ZVBHV_PLR_PUSHPULL_PUSH_LIGHT;
}

} // namespace

// Answers 0 when a push or pull is possible and 1 when it is not.
int ZVBhv_PlayerState_PushPull::CheckConditions() {
    return player->CondPushPullPossible.IsTrue() ? 0 : 1;
}

// Without a crate nothing is sent and the answer is 0, so Shut may call this even after a refused
// start.
int ZVBhv_PlayerState_PushPull::Send(int event, uint32_t record) {
    sQENOBJECT* crate = Crate;
    return crate ? qenEV_Send(crate, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), GetObject(), event,
                              record)
                 : 0;
}

// The speed handed to the crate is signed, while the player gets a direction and a length. With
// SpeedMax 2 and direction -1 the crate reads -2 and the player moves by (-1, 2). A step without
// motion sends 0.1 or -0.1 and returns before position or Flags change.
int ZVBhv_PlayerState_PushPull::Move(int withMotion, float direction) {
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    float speed = withMotion ? (head ? head->SpeedMax : 0.0f) * direction : direction * kProbeSpeed;
    // The speed is the level script's word: one that is no number would carry the crate and
    // the player off to nowhere.
    if (!std::isfinite(speed)) {
        hlpWARNING("\"ZVBhv_PlayerState_PushPull\": push speed is no number, no step");
        speed = 0.0f;
    }
    gStep = {speed, withMotion};
    const int answer = Send(kStep, hostAddr(&gStep));
    if (!withMotion) {
        return answer;
    }
    switch (answer) {
        case kMoved:
            UpdatePositionFB(direction, speed * direction);
            // A step made one way leaves room behind it, so the block on the opposite way is
            // lifted.
            Flags &= ~(direction > 0.0f ? ZVBHV_PLR_PUSHPULL_BACKBLOCKED
                                        : ZVBHV_PLR_PUSHPULL_FWDBLOCKED);
            break;
        case kBlocked:
            // The bit makes CanGoForward or CanGoBackward refuse without asking the crate again,
            // until a step the other way succeeds or both directions are let go.
            Flags |=
                direction > 0.0f ? ZVBHV_PLR_PUSHPULL_FWDBLOCKED : ZVBHV_PLR_PUSHPULL_BACKBLOCKED;
            break;
        case kStop:
            // The stop bit stays set until the state is entered again; Update60 lets go once the
            // crate also allows it.
            Flags = (Flags | ZVBHV_PLR_PUSHPULL_STOP) &
                    ~(ZVBHV_PLR_PUSHPULL_FWDBLOCKED | ZVBHV_PLR_PUSHPULL_BACKBLOCKED);
            break;
        default:
            break;
    }
    return answer;
}

int ZVBhv_PlayerState_PushPull::CanGoForward() {
    return (Flags & ZVBHV_PLR_PUSHPULL_FWDBLOCKED) ? 0 : 1;
}

int ZVBhv_PlayerState_PushPull::CanGoBackward() {
    if (Flags & ZVBHV_PLR_PUSHPULL_BACKBLOCKED) {
        return 0;
    }
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 r = plrForwardAxis(p);
    const MTH_VECTOR3 to{p->Position.x - r.x, p->Position.y - r.y, p->Position.z - r.z};
    MTH_VECTOR3 centre{}, half{};
    p->Volume.Build(p->Position, to, &centre, &half, ZVBHV_PLR_VOLUME_CURRENT, 1);
    sQENHITVOL vol;
    p->MotionSolver.InitHitVol(&vol, &centre, &half, kAllObjects, 0);
    qenGC_FindHitVol(&vol);
    return vol.ImpactCount == 0 ? 1 : 0;
}

int ZVBhv_PlayerState_PushPull::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_EVENT(SettingsEvent));
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->SetFreeMode(1);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    Crate = plrOfferedParent();
    // The solver stays frozen while the player is placed at the crate; Holding releases it once
    // the player has settled.
    p->ControlFlags |= PLR_CONTROL_SOLVERFROZEN;
    p->MotionSolver.linkedObject = Crate.get();
    Refused = !Crate.get();
    SubState = ZVBHV_PLR_PUSHPULL_HOLDING;
    Flags = 0;
    TurnTime = 0.0f;
    // Returning here skips every question to the crate; the first Update60 then leads back to
    // standing.
    if (Refused) {
        hlpERROR("\"ZVBhv_PlayerState_PushPull\": no crate behind the helper offered");
        return 0;
    }
    qenEV_Send(Crate, QEN_EVENT_ACTION, GetObject(), 0, 0);
    // A crate that answers nothing leaves the direction zero (no turn) and the player in place.
    gVector = {};
    Send(kPushDirection, hostAddr(&gVector));
    // Copied now because gVector is reused for the standing place, preset to the current position.
    const MTH_VECTOR3 d = gVector;
    gVector = p->Position;
    Send(kWhereToStand, hostAddr(&gVector));
    if (std::isfinite(gVector.x) && std::isfinite(gVector.y) && std::isfinite(gVector.z)) {
        p->Position = gVector;
    }
    if (std::isfinite(d.x) && std::isfinite(d.y)) {
        // Backs off against the push direction: for (0, -1) and a standing place of (5, 8), the
        // player ends at (5, 11). An answer that is not finite is ignored.
        p->Position.x -= kHoldBack * d.x;
        p->Position.y -= kHoldBack * d.y;
    }
    const float a = p->XYAngle;
    const MTH_VECTOR3 f{std::sin(a), -std::cos(a), 0.0f};
    // The turn time returned here is what Holding counts down before it accepts any input.
    TurnTime = p->LerpXYAngle(a + plrHorizontalTurn(f, d), kTurnTime, 1);
    Glide(p, kGlide);
    PushAnim(ZVBHV_PLR_ANIM_PUSHPULL_TAKE, kBlendIn, 0);
    Flags = Send(kIsHeavy) == 1 ? ZVBHV_PLR_PUSHPULL_HEAVY : 0u;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    SetCameraViewFlags();
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    // Gives the first Holding tick a real place to measure movement from.
    LastSeen = p->VisualPosition;
    return 0;
}

int ZVBhv_PlayerState_PushPull::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->SetFreeMode(0);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    // Must come before Crate is cleared below, or the crate would not hear of the release.
    Send(kReleased);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    p->MotionSolver.linkedObject = nullptr;
    ResetCameraViewFlags();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    Crate = nullptr;
    return 0;
}

int ZVBhv_PlayerState_PushPull::Holding() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 now = p->VisualPosition;
    const float dx = now.x - LastSeen.x, dy = now.y - LastSeen.y;
    LastSeen = now;
    // Both the turn and the slide must be over: a TurnTime of 0.5 takes about 30 ticks, and the
    // drawn player must have moved less than about 0.32 units since the last tick.
    if (!(TurnTime <= 0.0f && dx * dx + dy * dy < kAtRest)) {
        TurnTime -= kTick;
        return 0;
    }
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    const bool heavy = Flags & ZVBHV_PLR_PUSHPULL_HEAVY;
    // A wall behind is found before the crate is asked.
    if (p->CondMoveBackwardPressed.IsTrue() && CanGoBackward() && Move(0, -1.0f) == kMoved) {
        SubState = heavy ? ZVBHV_PLR_PUSHPULL_PULL_HEAVY : ZVBHV_PLR_PUSHPULL_PULL_LIGHT;
    } else if (p->CondMoveForwardPressed.IsTrue() && CanGoForward() && Move(0, 1.0f) == kMoved) {
        SubState = heavy ? ZVBHV_PLR_PUSHPULL_PUSH_HEAVY : ZVBHV_PLR_PUSHPULL_PUSH_LIGHT;
    } else {
        const int head = HeadAnimId();
        // The taking animation plays to its end, while a push or pull animation gives way at once.
        // When the hold animation is already the head, nothing is pushed again.
        if ((head == int(ZVBHV_PLR_ANIM_PUSHPULL_TAKE) && HeadAnimEnded()) ||
            (head != int(ZVBHV_PLR_ANIM_PUSHPULL_TAKE) &&
             head != int(ZVBHV_PLR_ANIM_PUSHPULL_HOLD))) {
            PushAnim(ZVBHV_PLR_ANIM_PUSHPULL_HOLD, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
            Glide(p, kNoGlide);
        }
    }
    return 0;
}

int ZVBhv_PlayerState_PushPull::Moving() {
    ZVBhv_Player* p = player;
    Glide(p, kNoGlide);
    const bool heavy = Flags & ZVBHV_PLR_PUSHPULL_HEAVY;
    bool push = IsPush(SubState);
    // Lets the player change between push and pull without passing through Holding.
    if (push && p->CondMoveBackwardPressed.IsTrue() && CanGoBackward()) {
        push = false;
    } else if (!push && p->CondMoveForwardPressed.IsTrue() && CanGoForward()) {
        push = true;
    }
    SubState = push ? (heavy ? ZVBHV_PLR_PUSHPULL_PUSH_HEAVY : ZVBHV_PLR_PUSHPULL_PUSH_LIGHT)
                    : (heavy ? ZVBHV_PLR_PUSHPULL_PULL_HEAVY : ZVBHV_PLR_PUSHPULL_PULL_LIGHT);
    // Indexed by SubState, 1 to 4; entry 0 only fills the place of holding, which does not get
    // here.
    static constexpr uint32_t kAnims[] = {0, ZVBHV_PLR_ANIM_PUSH_HEAVY, ZVBHV_PLR_ANIM_PULL_HEAVY,
                                          ZVBHV_PLR_ANIM_PUSH_LIGHT, ZVBHV_PLR_ANIM_PULL_LIGHT};
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // Each sub-state owns two words: the heavy push reads 1116 and 1117, the light pull 1122 and
    // 1123.
    const int words = PLRSET_PUSHPULL_SPEEDS + 2 * (SubState - 1);
    anim->PushAnimStack(kAnims[SubState], kBlendIn, ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE,
                        -1.0f, 1.0f, 1.0f, s.Float(words), s.Float(words + 1), 0.0f, nullptr);
    const float direction = push ? 1.0f : -1.0f;
    const bool held =
        push ? p->CondMoveForwardPressed.IsTrue() : p->CondMoveBackwardPressed.IsTrue();
    // The path is looked at before the crate moves: pulling into a wall moves nothing.
    if (held && (push ? CanGoForward() : CanGoBackward()) && Move(1, direction) != kBlocked) {
        return 0;
    }
    SubState = ZVBHV_PLR_PUSHPULL_HOLDING;
    // The player's state has not changed: the code only makes Update60 end this tick early, and
    // Holding takes over on the next.
    return ZVBHV_PLR_STATE_SWITCHED;
}

int ZVBhv_PlayerState_PushPull::Update60() {
    ZVBhv_Player* p = player;
    if (Refused) {
        // The request stands for the rest of the frame: standing would take it straight back.
        p->StatusFlags &= ~uint32_t(PLR_STATUS_CAN_PUSHPULL);
        p->CondPushPullPossible.Set(ZVBHV_CONDITION_FALSE);
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    p->Update60XYAngle(1.0f);
    SetCameraViewFlags();
    ManageGetShot();
    if (p->CondIsDead.IsTrue()) {
        p->SetState(&p->StateDieShot, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // Letting go of both directions forgets the blocks, so a fresh press asks the crate again.
    if (!p->CondMoveForwardPressed.IsTrue() && !p->CondMoveBackwardPressed.IsTrue()) {
        Flags &= ~(ZVBHV_PLR_PUSHPULL_FWDBLOCKED | ZVBHV_PLR_PUSHPULL_BACKBLOCKED);
    }
    if (SubState == ZVBHV_PLR_PUSHPULL_HOLDING) {
        Holding();
    } else if (Moving() == ZVBHV_PLR_STATE_SWITCHED) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // The crate has the last word: neither the action nor a stop ends the hold while it answers 0.
    if (Send(kMayLetGo) != 0 &&
        (p->CondActionItemTouched.IsTrue() || (Flags & ZVBHV_PLR_PUSHPULL_STOP))) {
        const MTH_VECTOR3 r = plrForwardAxis(p);
        p->Position.x -= r.x;
        p->Position.y -= r.y;
        // Uses up the action, so the same request does not carry over into standing.
        p->CondActionItemTouched.Set(ZVBHV_CONDITION_FALSE);
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
    }
    return SwitchToFirst({&p->StateFallS, &p->StateFallF, &p->StateFallB});
}
