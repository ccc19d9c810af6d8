/*
 * Takes the player through a stay in a hiding place, one phase at a time: Update60 runs the
 * handler of the current SubState, and the handler picks the phase for the next tick. Init takes
 * the camera angle, targeting and motion solver away from normal play, and Shut gives them back
 * whatever phase it interrupts. The handlers read the place again through Setup, because its
 * object can go away during the stay. They then play the phase's animation and ask for its camera
 * with AskCamera. Flags remembers what was done to the HUD and to the player's visibility, so that
 * Shut can undo it.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Hide.h"

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerActionLinks.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr float kBlendIn = 0.4f;
constexpr uint32_t kAllObjects = 0xFFFFFFFF;
// The locker's custom events: the query, the player going in and coming out.
constexpr int kLockerQuery = 0x7d0000;
constexpr int kLockerEnter = 0x7d0001;
constexpr int kLockerLeave = 0x7d0002;
// The locker's answer to the query that throws the player out.
constexpr uint32_t kLockerOpening = 0;
// Leaving a locker: this far out along its axis, one unit to the side.
constexpr float kLockerStepOut = 15.0f;
// The skeleton node whose place and facing a plain hiding place leaves the player with.
constexpr int kExitNode = 2;
// The free look from inside: input speeds and smoothing rates.
constexpr float kLookSpeed = 1.0f;
constexpr float kLookRate = 8.0f;

// The locker writes its state and its occupant here (by address: static memory).
struct sLOCKERSTATE {
    uint32_t State;
    uint32_t Occupant;
};
// One record serves every instance of the state, so its contents mean something only right after
// the query in Hidden.
sLOCKERSTATE gLockerState;

// Returns what qenEV_Send returns, which the query in Hidden tests for an answer. Only that query
// passes a record address; entering and leaving send 0.
int SendLocker(sQENOBJECT* locker, sQENOBJECT* sender, int event, uint32_t record = 0) {
    return qenEV_Send(locker, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), sender, event, record);
}

} // namespace

// Returns 0 when the state may be entered and 1 when it may not.
int ZVBhv_PlayerState_Hide::CheckConditions() {
    // A request whose place is unknown has nowhere to hide.
    return (player->ControlFlags & PLR_CONTROL_REQ_HIDE) && pHiddingPlace ? 0 : 1;
}

// Clears the output before anything else, so a caller that ignores a false result reads no flags,
// no locker, no cameras and zero limits. Entering, Hidden and Leave count on that.
bool ZVBhv_PlayerState_Hide::Setup(sPLRHIDINGPLACE* out) {
    *out = {};
    // The raw place pointer cannot show that its object is gone, so the kept object is asked first
    // and the pointer dropped before plrHidingPlaceSetup reads through it.
    if (PlaceObject.held() && !PlaceObject.get()) {
        pHiddingPlace = nullptr;
    }
    if (!pHiddingPlace || !plrHidingPlaceSetup(pHiddingPlace, out)) {
        *out = {};
        return false;
    }
    return true;
}

int ZVBhv_PlayerState_Hide::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_EVENT(SettingsEvent));
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE);
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    SubState = ZVBHV_PLR_HIDE_REQUESTED;
    // The request is used up here; left set, it would let CheckConditions accept the state again
    // after the player has come out.
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_HIDE);
    // The HUD is taken to be visible on entry, so the first HideHud really hides it. Assigning the
    // whole word also drops a CONCEALED bit from an earlier stay.
    Flags = ZVBHV_PLR_HIDE_HUDSHOWN;
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    // This looping idle fills the wait in Requested, in the stance the player had when asking to
    // hide.
    PushAnim(p->CondCrouchPressed.IsTrue() ? ZVBHV_PLR_ANIM_CROUCHIDLE : ZVBHV_PLR_ANIM_IDLE,
             kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    sPLRHIDINGPLACE place;
    // From here on Setup can notice the loss of the object. A failed setup keeps none, and
    // Requested then gives up.
    PlaceObject = Setup(&place) ? place.Object : nullptr;
    WaitsForAnim = false;
    return 0;
}

// Undoes Init and then whatever Flags says is still in force. After a normal Leave the concealment
// and the letterbox are already gone, so both tests at the end are skipped.
int ZVBhv_PlayerState_Hide::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->Camera.Flags |= ZVBHV_PLR_CAM_ANGLEUPDATE;
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    // The next stay must bring its own place, since CheckConditions refuses a request without one.
    pHiddingPlace = nullptr;
    PlaceObject = nullptr;
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    // Taken out by another state (a script, a death), the player must not stay unseen, nor the
    // screen stay letterboxed without its HUD.
    if (Flags & ZVBHV_PLR_HIDE_CONCEALED) {
        Conceal(false);
    }
    if (!(Flags & ZVBHV_PLR_HIDE_HUDSHOWN)) {
        Letterbox(false);
    }
    return 0;
}

// Fills the record from the phase's values and hands it to the camera. Limits of zero, as used
// while entering and leaving, allow no free look; a blend of zero is a cut. Without a camera
// object the view asked for earlier stays.
void ZVBhv_PlayerState_Hide::AskCamera(sQENOBJECT* camera, float yawLimit, float pitchLimit,
                                       float blend) {
    ZVBhv_Player* p = player;
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE);
    if (!camera || !camera->pTypeData) {
        return;
    }
    // The limits are the hiding place's own floats: one that is no number looks nowhere.
    if (!std::isfinite(yawLimit) || !std::isfinite(pitchLimit)) {
        hlpWARNING("\"ZVBhv_PlayerState_Hide\": free-look limits (%g, %g) are no numbers, none "
                   "given",
                   double(yawLimit), double(pitchLimit));
        // Just the bad limit is replaced: a yaw that is no number with a pitch of 0.5 gives 0 and
        // 0.5.
        yawLimit = std::isfinite(yawLimit) ? yawLimit : 0.0f;
        pitchLimit = std::isfinite(pitchLimit) ? pitchLimit : 0.0f;
    }
    // The record is a member rather than a local, so the address given to SetState stays valid
    // after this call returns.
    CameraRecord = {};
    CameraRecord.View = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData.get());
    // One limit serves both directions, so the free look is symmetrical about the view.
    CameraRecord.YawUp = CameraRecord.YawDown = yawLimit;
    CameraRecord.PitchUp = CameraRecord.PitchDown = pitchLimit;
    CameraRecord.BlendTime = blend;
    CameraRecord.YawSpeed = CameraRecord.PitchSpeed = kLookSpeed;
    CameraRecord.YawRate = CameraRecord.PitchRate = kLookRate;
    p->Camera.SetState(ZVBHV_PLR_CAM_HIDDEN, &CameraRecord);
}

void ZVBhv_PlayerState_Hide::Conceal(bool on) {
    ZVBhv_Player* p = player;
    if (on) {
        p->StatusFlags |= PLR_STATUS_SEETHROUGH;
        p->ControlFlags |= PLR_CONTROL_HIDDEN;
        // Remembers that the concealment is this state's own, which is what Shut tests before
        // lifting it. Repeated calls are harmless to the bits, and Hidden makes one per tick.
        Flags |= ZVBHV_PLR_HIDE_CONCEALED;
    } else {
        p->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_HIDDEN);
        Flags &= ~ZVBHV_PLR_HIDE_CONCEALED;
    }
}

// Sends Show even when the HUD already counts as shown; HideHud is the one that checks first.
void ZVBhv_PlayerState_Hide::ShowHud() {
    ZVBhv_GameManager::HUDEx.Show();
    Flags |= ZVBHV_PLR_HIDE_HUDSHOWN;
}

void ZVBhv_PlayerState_Hide::HideHud() {
    if (Flags & ZVBHV_PLR_HIDE_HUDSHOWN) {
        ZVBhv_GameManager::HUDEx.Hide();
        Flags &= ~ZVBHV_PLR_HIDE_HUDSHOWN;
    }
}

// HUD and screen overlay change together here, so turning the letterbox off also brings back a HUD
// hidden by HideHud alone.
void ZVBhv_PlayerState_Hide::Letterbox(bool on) {
    if (on) {
        HideHud();
    } else {
        ShowHud();
    }
    ZVBhv_GameManager::ScreenFilter.SetMode(
        char(on ? SCREENFILTER_MODE_LETTERBOX : SCREENFILTER_MODE_NORMAL), 0.0f);
}

int ZVBhv_PlayerState_Hide::Update60() {
    // Raised again on each tick, so targeting stays off even if something else cleared the bit
    // after Init.
    player->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    switch (SubState) {
        case ZVBHV_PLR_HIDE_REQUESTED:
            return Requested();
        case ZVBHV_PLR_HIDE_ENTERING:
            return Entering();
        case ZVBHV_PLR_HIDE_HIDDEN:
            return Hidden();
        default:
            return Leaving();
    }
}

// Waits until the gear has no device in use, then puts the player at the place and starts the
// entering phase. If the object vanished during the wait, the player goes back to standing.
int ZVBhv_PlayerState_Hide::Requested() {
    ZVBhv_Player* p = player;
    if (p->Gear.DeviceState != ZVBHV_PLR_GEAR_DS_NONE) {
        return 0;
    }
    sPLRHIDINGPLACE place;
    if (!Setup(&place) || !place.Object) {
        hlpERROR("\"ZVBhv_PlayerState_Hide\": the hiding place is gone, nothing to enter");
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    const sZVBHVPLRANMANIM_DATA* entry = PushAnim(uint32_t(place.EnterAnim), 0.0f, 0);
    // A null entry means the animation could not be played. The phase then ends on its next tick,
    // and the camera cuts because there is no duration to blend over.
    WaitsForAnim = entry != nullptr;
    SubState = ZVBHV_PLR_HIDE_ENTERING;
    const MTH_VECTOR3 at = plrObjectPosition(place.Object);
    const MTH_VECTOR3 r = plrObjectRow(place.Object, 1);
    // The player faces against the object's second row: a row of (0, 1, 0) gives a facing of (0,
    // -1, 0).
    const MTH_VECTOR3 facing{-r.x, -r.y, -r.z};
    p->Teleport(&at, &facing);
    // The camera blend lasts as long as the animation: an entry of 1.5 gives 1.5, while the cut
    // flag or a missing entry gives 0.
    const float blend = (place.Flags & ZVBHV_HIDE_CUT_ENTER) || !entry ? 0.0f : entry->Duration;
    AskCamera(place.EnterCamera, 0.0f, 0.0f, blend);
    if (place.Locker) {
        SendLocker(place.Locker, GetObject(), kLockerEnter);
    }
    if (place.Flags & ZVBHV_HIDE_LETTERBOX_ENTER) {
        Letterbox(true);
    }
    // A hit while climbing in is not applied.
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
    return 0;
}

int ZVBhv_PlayerState_Hide::Entering() {
    ZVBhv_Player* p = player;
    // The player stays visible while climbing in; concealment starts with the hidden phase.
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
    if (WaitsForAnim && !HeadAnimEnded()) {
        return 0;
    }
    sPLRHIDINGPLACE place;
    // The result is not tested: a lost place reads as no flags and no camera, so the player is not
    // concealed and the view stays as it is.
    Setup(&place);
    const sZVBHVPLRANMANIM_DATA* entry =
        PushAnim(uint32_t(place.HiddenAnim), kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    SubState = ZVBHV_PLR_HIDE_HIDDEN;
    if (place.Flags & ZVBHV_HIDE_CONCEALS) {
        Conceal(true);
    }
    const float blend = (place.Flags & ZVBHV_HIDE_CUT_HIDDEN) || !entry ? 0.0f : entry->Duration;
    AskCamera(place.HiddenCamera, place.YawLimit, place.PitchLimit, blend);
    ShowHud();
    // Whatever the entering phase left, HUDSHOWN ends up as the opposite of the letterbox flag.
    Letterbox((place.Flags & ZVBHV_HIDE_LETTERBOX_HIDDEN) != 0);
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
    return 0;
}

// Runs each tick of the stay and starts the way out on a touched action, a pending hit or an
// opening locker. The last two count as forced.
int ZVBhv_PlayerState_Hide::Hidden() {
    ZVBhv_Player* p = player;
    sPLRHIDINGPLACE place;
    Setup(&place);
    if (place.Flags & ZVBHV_HIDE_CONCEALS) {
        Conceal(true);
    } else {
        p->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
    }
    bool forced = (p->StatusFlags & PLR_STATUS_SHOTPENDING) != 0;
    if (place.Locker) {
        // Only a locker that answers the query has a state to read.
        gLockerState = {~0u, 0};
        if (SendLocker(place.Locker, GetObject(), kLockerQuery, hostAddr(&gLockerState)) != 0 &&
            gLockerState.State == kLockerOpening) {
            forced = true;
        }
    }
    if (!forced && !p->CondActionItemTouched.IsTrue()) {
        return 0;
    }
    const sZVBHVPLRANMANIM_DATA* entry = PushAnim(uint32_t(place.LeaveAnim), kBlendIn, 0);
    WaitsForAnim = entry != nullptr;
    SubState = ZVBHV_PLR_HIDE_LEAVING;
    const float blend = (place.Flags & ZVBHV_HIDE_CUT_LEAVE) || !entry ? 0.0f : entry->Duration;
    AskCamera(place.LeaveCamera, 0.0f, 0.0f, blend);
    // The leave event goes out only when the player chose to come out; a forced exit sends none.
    if (place.Locker && !forced) {
        SendLocker(place.Locker, GetObject(), kLockerLeave);
    }
    HideHud();
    Letterbox((place.Flags & ZVBHV_HIDE_LETTERBOX_LEAVE) != 0);
    return 0;
}

int ZVBhv_PlayerState_Hide::Leaving() {
    // Lifted on the first tick of leaving, before the animation test, so the player can be seen
    // climbing out.
    Conceal(false);
    if (WaitsForAnim && !HeadAnimEnded()) {
        return 0;
    }
    return Leave();
}

// Puts the player outside and hands over to standing. A cupboard has its exit worked out from its
// object's axes; other places use the skeleton node where the leaving animation ended.
int ZVBhv_PlayerState_Hide::Leave() {
    ZVBhv_Player* p = player;
    Letterbox(false);
    sPLRHIDINGPLACE place;
    Setup(&place);
    ZVBehaviour* locker = place.Locker ? bhvInstance(place.Locker) : nullptr;
    if (place.Object && plrIsKindOf(locker, BHVCLASS_Cupboard)) {
        const MTH_VECTOR3 at = plrObjectPosition(place.Object);
        const MTH_VECTOR3 r = plrObjectRow(place.Object, 1);
        // With the object at (100, 200, 0) and a second row of (0, 1, 0) this gives (101, 215, 0):
        // 15 out along the row and 1 to the side. The player then faces along the row, away from
        // the entry position.
        const MTH_VECTOR3 out{at.x + kLockerStepOut * r.x + r.y, at.y + kLockerStepOut * r.y - r.x,
                              at.z};
        p->Teleport(&out, &r);
    } else {
        sMTHMATRIX43 node;
        p->GetNodeMatrix(kExitNode, &node);
        MTH_VECTOR3 from{node.m[3][0], node.m[3][1], node.m[3][2]};
        // The end point one unit down gives the ray its direction, not its length; the floor may
        // lie deeper.
        MTH_VECTOR3 to{from.x, from.y, from.z - 1.0f};
        sQENHITRAY ray;
        p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
        qenGC_FindHitRay(&ray);
        // Over no floor at all the player stays where it is.
        const bool floor = (ray.HitFlags & QEN_HITRAY_HIT) && std::isfinite(ray.HitPoint.z);
        // The node's negated second row is flattened and brought back to length 1: (0.6, 0, 0.8)
        // becomes (-0.6, 0) and then (-1, 0).
        const MTH_VECTOR3 dir{-node.m[1][0], -node.m[1][1], 0.0f};
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        const MTH_VECTOR3 unit{len > 0.0f ? dir.x / len : 0.0f, len > 0.0f ? dir.y / len : 0.0f,
                               0.0f};
        // A node axis that is nearly vertical has no horizontal facing to offer, so no direction
        // is passed.
        p->Teleport(floor ? &ray.HitPoint : nullptr, len > 1e-6f ? &unit : nullptr);
    }
    // The solver has been off since Init, so the ground condition is set by hand before standing
    // takes over.
    p->CondOnGround.Set(ZVBHV_CONDITION_TRUE);
    ClearMovesForStay();
    p->SetState(&p->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}
