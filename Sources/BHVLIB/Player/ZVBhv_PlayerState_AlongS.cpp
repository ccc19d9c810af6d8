/*
 * Runs the player while it stands with its back to a wall and shuffles along it. Init relies on
 * the wall point and angle that a passed entry test left behind, and Shut takes back the settings,
 * camera, target and gear changes. Update60 rewrites the shuffle table, handles reset and death,
 * retests the wall, turns the body, then runs the one step that SubState names. Steps pass control
 * on by writing SubState, which the next tick dispatches. The wall tests of the base overwrite
 * WallAngle, WallPoint and SideFlags on each run, so the order of calls decides which results a
 * step reads.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_AlongS.h"

#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"

namespace {

constexpr float kBlendIn = 0.4f;
// The body's half width against the wall, and the room the entry asks for in front of it.
constexpr float kWallHalfWidth = 1.5f;
constexpr float kEntryRoom = 3.2f;
// Half size of the standing box that must fit at the player's position before it may rise from a
// crouch.
constexpr float kStraightHalfWidth = 1.5f;
// The drawn position's divisors while the state places the player, and after.
constexpr float kGlide = 10.0f;
constexpr float kNoGlide = 1.0f;
// The view's sideways shift at a wall's end.
constexpr float kEndOffset = 8.0f;
// The view yaw's hold: 70 degrees each way with the view button; 15 degrees out past the wall's
// end and 45 degrees back along it at an end.
constexpr float kViewHold = 1.2217305f;
constexpr float kEndOut = 0.2617994f;
constexpr float kEndBack = 0.7853982f;
constexpr uint32_t kShuffleFlags = ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE;
// The gear's wall-aim modes: 0 flat against the wall, 2 and 3 ready at the right and left end;
// aiming round the left corner 5 and 7, round the right one 4 and 6.
constexpr int32_t kAimFlat = 0;
constexpr int32_t kAimRightEnd = 2;
constexpr int32_t kAimLeftEnd = 3;

// The sideways range table: bounds 0, 0.95, 1.0 of the stick's magnitude.
constexpr int32_t kRangeCount = 3;
// Three bounds enclose two ranges, split at 0.95, which is why the shuffle tables have two entries
// in their last index and Shuffle accepts ranges 0 and 1 alone.
constexpr float kRangeBounds[kRangeCount] = {0.0f, 0.95f, 1.0f};

// A shuffle's animation and the settings words of its play-speed and distance bounds, each a
// (lower, upper) pair.
struct ShuffleAnim {
    uint32_t Anim;
    int RateWord;
    int DistanceWord;
};
// [crouched][right][range]
constexpr ShuffleAnim kShuffles[2][2][2] = {
    {{{ZVBHV_PLR_ANIM_ALONG_LEFT, 286, 1152}, {ZVBHV_PLR_ANIM_ALONG_LEFT_FAST, 288, 1154}},
     {{ZVBHV_PLR_ANIM_ALONG_RIGHT, 292, 1156}, {ZVBHV_PLR_ANIM_ALONG_RIGHT_FAST, 294, 1158}}},
    {{{ZVBHV_PLR_ANIM_ALONG_LEFT_CROUCHED, 408, 1160},
      {ZVBHV_PLR_ANIM_ALONG_LEFT_CROUCHED_FAST, 410, 1162}},
     {{ZVBHV_PLR_ANIM_ALONG_RIGHT_CROUCHED, 412, 1164},
      {ZVBHV_PLR_ANIM_ALONG_RIGHT_CROUCHED_FAST, 414, 1166}}},
};
// Play-speed bounds shared by all eight shuffles; a stick halfway through its range plays at 1.0.
constexpr float kRateLower = 0.9f, kRateUpper = 1.1f;
// Distance a tick, (lower, upper) per range: standing, then crouched.
constexpr float kDistances[2][2][2] = {{{0.01f, 0.035f}, {0.05f, 0.12f}},
                                       {{0.023f, 0.023f}, {0.06f, 0.06f}}};

} // namespace

ZVBhv_PlayerState_AlongS::ZVBhv_PlayerState_AlongS() {
    WallAngle = -1.0f;
    // A static member of the base, so this write is seen by every state and not just by this
    // object.
    bCanEquipWeapon = 1;
}

// --- The tests ----------------------------------------------------------------------------------

int ZVBhv_PlayerState_AlongS::CheckVolumeStraight() {
    // BoxFits builds the box in the player's own Volume and overwrites its horizontal half
    // extents, so this question changes that volume whatever the answer is. CheckMoveFeet measures
    // from the volume's centre and so sees the last box built.
    ZVBhv_Player* p = player;
    return BoxFits(p->Position, ZVBHV_PLR_VOLUME_STAND, kStraightHalfWidth) ? 1 : 0;
}

// Answers 0 when entry is allowed. The stick test comes first and spares the ray casts when
// forward is not pressed. The base test must run before the last box, because it computes the
// WallPoint that box is built at.
int ZVBhv_PlayerState_AlongS::CheckConditions() {
    ZVBhv_Player* p = player;
    if (!p->CondMoveForwardPressed.IsTrue() || ZVBhv_PlayerState_Along::CheckConditions() != 0) {
        return 1;
    }
    // The base test has already fitted a half size of 1.5 at this point. Entry alone asks for 3.2;
    // the rechecks at the wall call the base test directly and need neither this room nor the
    // forward stick.
    return BoxFits(WallPoint, ZVBHV_PLR_VOLUME_CURRENT, kEntryRoom) ? 0 : 1;
}

// --- Entry and exit -----------------------------------------------------------------------------

int ZVBhv_PlayerState_AlongS::Init() {
    ZVBhv_Player* p = player;
    // Must come before the settings are read or written: it backs the old values up and loads this
    // state's set, so the writes below land on the loaded set and RestoreSettings can undo them.
    LoadSettings(ZVBHV_PLR_SETTING_ALONGS);
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->VisualAngle = 0.0f;
    p->VelUnit = 0.0f;
    SetCrouchState();

    // WallAngle is an offset from the current facing, hence the sum. If the left wall ray runs 1
    // unit further than the right one, 5.6 apart, acos(5.6 / 5.689) gives about 0.177 radians to
    // add.
    p->LerpXYAngle(p->XYAngle + WallAngle, s.Float(PLRSET_ALONG_TURN), 1);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALONG_ALIGN_IN), s.Float(PLRSET_ALONG_ALIGN_STEP),
                                  s.Float(PLRSET_ALONG_ALIGN_RANGE));

    p->Volume.halfWidth = kWallHalfWidth;
    // The body is put at the wall in a single step just below; the larger divisor makes the drawn
    // position follow it gradually.
    s.SetFloat(PLRSET_SMOOTHING, kGlide);
    s.SetFloat(PLRSET_SMOOTHING + 1, kGlide);
    // The entry test has already moved this point back from the wall by the half width plus 0.3
    // and kept the player's own height, so it is a place for the body and not a point on the wall.
    p->Position = WallPoint;
    SubState = ZVBHV_PLR_ALONG_IDLE;
    p->SpeedBand = -1;

    // Animation, volume and posture bit change together here, so the first tick already finds a
    // consistent posture.
    if (p->CondCrouchPressed.IsTrue()) {
        PushAnim(ZVBHV_PLR_ANIM_ALONG_ENTER_CROUCHED, 0.0f, 0);
        p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
        PostureFlags |= ZVBHV_PLR_ALONG_CROUCHED;
    } else {
        PushAnim(ZVBHV_PLR_ANIM_ALONG_ENTER, 0.0f, 0);
        p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
        PostureFlags &= ~ZVBHV_PLR_ALONG_CROUCHED;
    }

    // While this runs and the entry animation is at the head, CheckLeave wants the forward stick
    // held; letting go in that time backs out of the wall.
    EntryTimer = s.Float(PLRSET_ALONG_ENTRY_TIME);
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->VisualAngleTarget = p->YawOffset = p->YawOffsetTarget = 0.0f;
    SetCameraViewFlags();
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.Flags |= ZVBHV_PLR_GEAR_AIMALONG;
    p->Gear.AimAlongState = kAimFlat;
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    return 0;
}

int ZVBhv_PlayerState_AlongS::Shut() {
    ZVBhv_Player* p = player;
    // Restoring comes first: the divisors written next would otherwise be overwritten by the
    // backup, and the align speed and half width read below are meant to come from the restored
    // set.
    RestoreSettings();
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    s.SetFloat(PLRSET_SMOOTHING, kNoGlide);
    s.SetFloat(PLRSET_SMOOTHING + 1, kNoGlide);
    WallAngle = -1.0f;
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALONG_ALIGN_OUT), s.Float(PLRSET_ALONG_ALIGN_STEP),
                                  s.Float(PLRSET_ALONG_ALIGN_RANGE));
    p->Camera.SideOffsetDist = 0.0f;
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    ResetCameraViewFlags();
    // The word is the script's: a width that is not a number would spread into every box; the
    // next state's volume loads its own.
    const float width = s.Float(PLRSET_ALONG_HALF_WIDTH);
    if (std::isfinite(width)) {
        p->Volume.halfWidth = width;
    } else {
        hlpERROR("\"ZVBhv_PlayerState_AlongS\": half width %g refused", double(width));
    }
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->Gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_AIMALONG);
    // An end step or the view button may have left a yaw hold on in the last tick, and it would
    // otherwise outlast the state.
    p->Camera.SetViewXYAngleLock(0, 0.0f, 0.0f, nullptr);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    return 0;
}

// --- The tick -----------------------------------------------------------------------------------

void ZVBhv_PlayerState_AlongS::WriteTable() {
    ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    // The number of bounds, not of ranges, is stored in its own word at a fixed offset from the
    // first bound.
    s.SetWord(PLRSET_RANGE_LATERAL + PLRSET_RANGE_BOUNDS, uint32_t(kRangeCount));
    for (int i = 0; i < kRangeCount; ++i) {
        s.SetFloat(PLRSET_RANGE_LATERAL + i, kRangeBounds[i]);
    }
    // Left and right share their distances, so the side picks the words but not the values.
    // Crouched 0, right 1, range 1 writes 0.9 and 1.1 to words 294 and 295, and 0.05 and 0.12 to
    // words 1158 and 1159.
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 2; ++r) {
            for (int k = 0; k < 2; ++k) {
                const ShuffleAnim& e = kShuffles[c][r][k];
                s.SetFloat(e.RateWord, kRateLower);
                s.SetFloat(e.RateWord + 1, kRateUpper);
                s.SetFloat(e.DistanceWord, kDistances[c][k][0]);
                s.SetFloat(e.DistanceWord + 1, kDistances[c][k][1]);
            }
        }
    }
}

// Lets AgainstWall hold back the idle animation until the entry one has played out.
bool ZVBhv_PlayerState_AlongS::EntryPlaying() const {
    const int head = HeadAnimId();
    return (head == int(ZVBHV_PLR_ANIM_ALONG_ENTER) ||
            head == int(ZVBHV_PLR_ANIM_ALONG_ENTER_CROUCHED)) &&
           !HeadAnimEnded();
}

void ZVBhv_PlayerState_AlongS::CheckLeave() {
    ZVBhv_Player* p = player;
    const int head = HeadAnimId();
    const bool entering = (head == int(ZVBHV_PLR_ANIM_ALONG_ENTER) ||
                           head == int(ZVBHV_PLR_ANIM_ALONG_ENTER_CROUCHED)) &&
                          EntryTimer > 0.0f;
    const bool back = p->CondMoveBackwardPressed.IsTrue();
    // During entry the forward stick must stay held, afterwards it may be released; pulling back
    // ends the hug at any time. When the wall test runs, it also refreshes the wall angle, wall
    // point and side flags.
    const bool hugging = (!entering || p->CondMoveForwardPressed.IsTrue()) &&
                         ZVBhv_PlayerState_Along::CheckConditions() == 0 && !back;
    if (hugging) {
        return;
    }
    // A wall lost while shuffling or at an end leads to the end steps, not off the wall.
    if (SubState >= ZVBHV_PLR_ALONG_STANDUP && SubState <= ZVBHV_PLR_ALONG_RIGHTEND && !back) {
        return;
    }
    // Without room behind, SubState stays as it is and the question comes up again next tick. With
    // room, Leave starts in this same tick, as the dispatch follows. No step takes SubState back
    // from leaving, so it then runs on unless a reset or death switch cuts in.
    if (EnoughSpaceeOff()) {
        SubState = ZVBHV_PLR_ALONG_LEAVE;
    }
}

void ZVBhv_PlayerState_AlongS::LockView() {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerCamera& cam = p->Camera;
    const float facing = p->GetXYAngle();
    // Cleared on each tick and set again only while the conditions below hold, so neither flag
    // outlasts the button.
    cam.Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_LOOKBACK | ZVBHV_PLR_CAM2_NARROWPITCH);
    // The end steps are excluded, so at a wall's end their narrower hold wins even with the view
    // button down.
    if ((cam.Flags & (ZVBHV_PLR_CAM_VIEWPRESSED | ZVBHV_PLR_CAM_GEARMANUAL)) &&
        SubState < ZVBHV_PLR_ALONG_LEFTEND) {
        cam.Flags2 |= ZVBHV_PLR_CAM2_LOOKBACK | ZVBHV_PLR_CAM2_NARROWPITCH;
        cam.SetViewXYAngleLock(1, kViewHold, kViewHold, &facing);
    } else if (SubState == ZVBHV_PLR_ALONG_LEFTEND) {
        // The limits are measured from the facing and swap with the end: 15 then 45 degrees here,
        // 45 then 15 at the right end.
        cam.SetViewXYAngleLock(1, kEndOut, kEndBack, &facing);
    } else if (SubState == ZVBHV_PLR_ALONG_RIGHTEND) {
        cam.SetViewXYAngleLock(1, kEndBack, kEndOut, &facing);
    } else {
        cam.SetViewXYAngleLock(0, 0.0f, 0.0f, nullptr);
    }
}

int ZVBhv_PlayerState_AlongS::Update60() {
    ZVBhv_Player* p = player;
    // Has to precede the dispatch, because Shuffle reads its ranges, rates and distances back from
    // these words; values a script put there do not survive the tick.
    WriteTable();
    p->Volume.halfWidth = kWallHalfWidth;

    p->Update60XYAngle(1.0f);
    SetCameraViewFlags();
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);

    // Reset is asked before death, and either switch ends the tick at once, since everything below
    // would still act for a state the player has left.
    if (p->StateReset.CheckConditions() == 0) {
        p->SetState(&p->StateReset, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (p->StateDieAlongShot.CheckConditions() == 0) {
        p->SetState(&p->StateDieAlongShot, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // The answer is dropped: a pending hit is applied, but no reaction interrupts the stand at the
    // wall.
    ManageGetShot();
    EntryTimer -= PLR_TICK;

    CheckLeave();
    // Follows CheckLeave so that it can use the newly measured offset. When a side ray finds no
    // wall that offset is 0 and the player keeps its facing.
    p->LerpXYAngle(p->XYAngle + WallAngle, p->GetSettings().Float(PLRSET_ALONG_TURN), 1);
    LockView();

    switch (SubState) {
        case ZVBHV_PLR_ALONG_IDLE:
            return AgainstWall();
        case ZVBHV_PLR_ALONG_STANDUP:
            return ChangePosture(ZVBHV_PLR_ANIM_ALONG_STANDUP, ZVBHV_PLR_VOLUME_STAND, false);
        case ZVBHV_PLR_ALONG_CROUCHDOWN:
            return ChangePosture(ZVBHV_PLR_ANIM_ALONG_CROUCHDOWN, ZVBHV_PLR_VOLUME_CROUCH, true);
        case ZVBHV_PLR_ALONG_MOVELEFT:
            return Shuffle(-1);
        case ZVBHV_PLR_ALONG_MOVERIGHT:
            return Shuffle(1);
        case ZVBHV_PLR_ALONG_LEFTEND:
            return AtEnd(-1);
        case ZVBHV_PLR_ALONG_RIGHTEND:
            return AtEnd(1);
        case ZVBHV_PLR_ALONG_LEAVE:
            return Leave();
        default:
            hlpERROR("\"Wrong state!!\"");
            return 0;
    }
}

// A nonzero answer means the player is already in another state, so callers must return it at once
// and touch nothing more.
int ZVBhv_PlayerState_AlongS::TryTakedown() {
    ZVBhv_Player* p = player;
    if (p->StateFatalityCombos.CheckConditions() == 0) {
        p->SetState(&p->StateFatalityCombos, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return 0;
}

int ZVBhv_PlayerState_AlongS::AgainstWall() {
    ZVBhv_Player* p = player;
    p->Gear.AimAlongState = kAimFlat;
    if (TryTakedown()) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // Left is asked first and wins when both sides are pressed. A shuffle needs clear space beside
    // the body and also floor under the feet on that side.
    if (p->CondMoveLeftPressed.IsTrue() && CheckMoveHand(-1) && CheckMoveFeet(-1)) {
        SubState = ZVBHV_PLR_ALONG_MOVELEFT;
        return 0;
    }
    if (p->CondMoveRightPressed.IsTrue() && CheckMoveHand(1) && CheckMoveFeet(1)) {
        SubState = ZVBHV_PLR_ALONG_MOVERIGHT;
        return 0;
    }
    const bool crouchHeld = p->CondCrouchPressed.IsTrue();
    // Rising needs room, so under a low ceiling the player stays crouched after the button is
    // released; crouching down needs no such test.
    if (Crouched() && !crouchHeld && CheckVolumeStraight()) {
        SubState = ZVBHV_PLR_ALONG_STANDUP;
        return 0;
    }
    if (!Crouched() && crouchHeld) {
        SubState = ZVBHV_PLR_ALONG_CROUCHDOWN;
        return 0;
    }
    const uint32_t idle =
        Crouched() ? ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED : ZVBHV_PLR_ANIM_ALONG_IDLE;
    // Pushed only when it is not already at the head, so the idle does not restart each tick, and
    // never over an entry animation still playing.
    if (HeadAnimId() != int(idle) && !EntryPlaying()) {
        PushAnim(idle, kBlendIn, 0);
    }
    p->SpeedBand = -1;
    return 0;
}

int ZVBhv_PlayerState_AlongS::ChangePosture(uint32_t animId, ZVBHV_PLR_VOLUME_TYPE volume,
                                            bool crouched) {
    // The first tick starts the animation and swaps the volume; later ticks only wait. The posture
    // bit flips at the end, so until then Crouched still answers the old posture.
    if (HeadAnimId() != int(animId)) {
        PushAnim(animId, kBlendIn, 0);
        player->Volume.Set(volume);
        return 0;
    }
    if (HeadAnimEnded()) {
        SubState = ZVBHV_PLR_ALONG_IDLE;
        PostureFlags = crouched ? PostureFlags | ZVBHV_PLR_ALONG_CROUCHED
                                : PostureFlags & ~ZVBHV_PLR_ALONG_CROUCHED;
    }
    return 0;
}

int ZVBhv_PlayerState_AlongS::Shuffle(int side) {
    ZVBhv_Player* p = player;
    const bool held = side < 0 ? p->CondMoveLeftPressed.IsTrue() : p->CondMoveRightPressed.IsTrue();
    // The stick, the space and the floor are tested again on each tick; if one fails, the player
    // stops here without moving and the wall step takes over on the next tick.
    if (!held || !CheckMoveHand(side) || !CheckMoveFeet(side)) {
        SubState = ZVBHV_PLR_ALONG_IDLE;
        return 0;
    }
    p->Gear.AimAlongState = kAimFlat;
    if (TryTakedown()) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    p->Camera.SideOffsetDist = 0.0f;
    SetVelUnit(p->SmoothingDivisor(PLRSET_ALONG_SMOOTHING));
    if (p->VelUnit > 0.0f) {
        float t = 0.0f;
        const int k = GetRange(p->VelUnit, &t);
        p->SpeedBand = k;
        if (k == 0 || k == 1) {
            const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
            const ShuffleAnim& e = kShuffles[Crouched() ? 1 : 0][side > 0 ? 1 : 0][k];
            anim->PushAnimStack(e.Anim, kBlendIn, kShuffleFlags, -1.0f, s.Float(e.RateWord),
                                s.Float(e.RateWord + 1), s.Float(e.DistanceWord),
                                s.Float(e.DistanceWord + 1), 0.0f, nullptr);
            // Only the shuffle's own bounds move the body: another head's are no distances.
            if (sZVBHVPLRANMANIM_DATA* head = HeadAnim(); head && HeadAnimId() == int(e.Anim)) {
                // The position t within the range drives both play speed and distance, which keeps
                // the steps matched to the ground covered. Standing in range 0 with t at 0.5 gives
                // a speed of 1.0 and 0.01 + 0.025 * 0.5 = 0.0225 a tick.
                head->Speed = head->RateMin + (head->RateMax - head->RateMin) * t;
                const float distance = head->SpeedMin + (head->SpeedMax - head->SpeedMin) * t;
                // A facing a points along (sin a, -cos a), so adding a quarter turn gives (cos a,
                // sin a), the player's right, and subtracting one gives its left.
                UpdatePositionFB(distance, 1.0f, p->GetXYAngle() + float(side) * PLR_PI / 2.0f);
            }
        } else {
            hlpERROR("\"Wrong number of ranges!!\"");
        }
    }
    const bool crouchHeld = p->CondCrouchPressed.IsTrue();
    if (Crouched() && !crouchHeld && CheckVolumeStraight()) {
        SubState = ZVBHV_PLR_ALONG_STANDUP;
    } else if (!Crouched() && crouchHeld) {
        SubState = ZVBHV_PLR_ALONG_CROUCHDOWN;
    }
    const int32_t sideBit = side < 0 ? ZVBHV_PLR_ALONG_LEFT : ZVBHV_PLR_ALONG_RIGHT;
    // Tested after the move, so the flags describe the new position. A failed test alone is not an
    // end: the side being moved to must have lost its wall. This overrides a posture change chosen
    // just above.
    if (ZVBhv_PlayerState_Along::CheckConditions() != 0 && !(SideFlags & sideBit)) {
        SubState = side < 0 ? ZVBHV_PLR_ALONG_LEFTEND : ZVBHV_PLR_ALONG_RIGHTEND;
        // The shift is -8 at the left end and 8 at the right; it stays through the end step until
        // the next shuffle or Shut clears it.
        p->Camera.SideOffsetDist = float(side) * kEndOffset;
    }
    return 0;
}

// Used at a wall's end, where SubState must not change: it goes straight to the other idle and
// sets volume and bit at once, without the transition animation of ChangePosture.
void ZVBhv_PlayerState_AlongS::SetPosture(bool crouched) {
    ZVBhv_Player* p = player;
    if (crouched) {
        PushAnim(ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED, kBlendIn, 0);
        p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
        PostureFlags |= ZVBHV_PLR_ALONG_CROUCHED;
    } else {
        PushAnim(ZVBHV_PLR_ANIM_ALONG_IDLE, kBlendIn, 0);
        p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
        PostureFlags &= ~ZVBHV_PLR_ALONG_CROUCHED;
    }
}

int ZVBhv_PlayerState_AlongS::AtEnd(int side) {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerGear& gear = p->Gear;
    const int32_t mode = gear.AimAlongState;
    const int32_t ready = side < 0 ? kAimLeftEnd : kAimRightEnd;
    const int32_t other = side < 0 ? kAimRightEnd : kAimLeftEnd;
    // Arriving from a shuffle finds mode 0, which becomes 3 at the left end and 2 at the right.
    // The aiming modes 4 to 7 are left alone, so aiming is not cut short here.
    if (mode == kAimFlat || mode == other) {
        gear.AimAlongState = ready;
        const uint32_t idle =
            Crouched() ? ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED : ZVBHV_PLR_ANIM_ALONG_IDLE;
        if (HeadAnimId() != int(idle)) {
            PushAnim(idle, kBlendIn, 0);
        }
    }
    // Aiming round the corner holds the posture.
    const int32_t m = gear.AimAlongState;
    const bool aiming = side < 0 ? (m == 5 || m == 7) : (m == 4 || m == 6);
    if (!aiming) {
        const bool crouchHeld = p->CondCrouchPressed.IsTrue();
        if (Crouched() && !crouchHeld && CheckVolumeStraight()) {
            SetPosture(false);
        } else if (!Crouched() && crouchHeld) {
            SetPosture(true);
        }
    }
    // Back along the wall, away from its end.
    const int back = -side;
    // At the left end side is -1 and back is 1, so the right stick leads away. The shuffle starts
    // next tick without passing through the idle step.
    const bool held = back < 0 ? p->CondMoveLeftPressed.IsTrue() : p->CondMoveRightPressed.IsTrue();
    if (held && CheckMoveHand(back) && CheckMoveFeet(back)) {
        SubState = back < 0 ? ZVBHV_PLR_ALONG_MOVELEFT : ZVBHV_PLR_ALONG_MOVERIGHT;
    }
    return 0;
}

int ZVBhv_PlayerState_AlongS::Leave() {
    ZVBhv_Player* p = player;
    const uint32_t leave =
        Crouched() ? ZVBHV_PLR_ANIM_ALONG_LEAVE_CROUCHED : ZVBHV_PLR_ANIM_ALONG_LEAVE;
    // Runs over several ticks: push the animation once, wait for it to end, then hand over to the
    // idle state that matches the posture.
    if (HeadAnimId() != int(leave)) {
        PushAnim(leave, kBlendIn, 0);
        return 0;
    }
    if (!HeadAnimEnded()) {
        return 0;
    }
    if (Crouched()) {
        ClearMovesForStayC();
        p->SetState(&p->StateStayC, 0);
    } else {
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
    }
    return 0;
}

// --- What the camera and the throw read of the state ---------------------------------------------

uint32_t plrAlongSPhase(ZVBhv_Player* player) {
    return uint32_t(player->StateAlongS.SubState);
}

// Answers the same SubState as the function above, only signed; it has to be compared with the
// step values and is not a -1 or +1 side.
int plrAlongSSide(ZVBhv_Player* player) {
    return player->StateAlongS.SubState;
}
