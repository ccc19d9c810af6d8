/*
 * Answers the player's calls to other parts in two ways: through an installed recorder, or from
 * file-level values that the plrPendingSet functions store beforehand. Queries that use the
 * recorder convert its float to their own type, so they read 0 when none is installed. The stored
 * answers are shared: one helper, body or searchable gets the same answer as another, because the
 * object passed in is not looked at. A test therefore sets the values or the recorder first, then
 * runs the player and follows the reported names.
 */
#include "BHVLIB/Player/PlayerPending.h"

#include <cmath>
#include <cstdio>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen_BasicTypes.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {

PLR_PENDING_RECORDER gRecorder = nullptr;
void* gUser = nullptr;

} // namespace

// Replaces the recorder and its user pointer together but returns only the recorder. A caller that
// wants to restore the earlier pair must have kept the earlier user pointer itself.
PLR_PENDING_RECORDER plrPendingInstall(PLR_PENDING_RECORDER recorder, void* user) {
    PLR_PENDING_RECORDER previous = gRecorder;
    gRecorder = recorder;
    gUser = user;
    return previous;
}

// Flag words, counts and ids all travel back as a float, which holds every integer exactly only up
// to 16777216 (2^24). Larger answers may be rounded before the caller converts them.
float plrPendingCall(const char* call, int arg) {
    return gRecorder ? gRecorder(gUser, call, arg) : 0.0f;
}

bool plrPendingRecording() {
    return gRecorder != nullptr;
}

// --- What the states' base, the conditions and the facing call ------------------------------

namespace {

sQENOBJECT* gSearchable = nullptr;

} // namespace

DV_PENDING sQENOBJECT* plrHudSearchable() {
    return gSearchable;
}

void plrPendingSetSearchable(sQENOBJECT* searchable) {
    gSearchable = searchable;
}

// --- What the camera reads of parts still to come -------------------------------------------

DV_PENDING void plrHudClearSniperOverlay() {
    plrPendingCall("HUD.ClearSniperOverlay");
}

// --- What the idle states call of the gear and the security manager ----------------------

// --- What the sound component reaches of the HUD and the grapple points --------------------

DV_PENDING sGDBSND* plrGrappleActivateSound() {
    // The float becomes a 32-bit value before hostPtr makes a pointer of it, so a recorder has to
    // answer a value that a float holds exactly: 0x1000 survives, 0x1000001 does not.
    return hostPtr<sGDBSND>(uint32_t(plrPendingCall("GrapplePoint.pActivateSound")));
}

// --- What the life, the hits and the external interface call -------------------------------

namespace {
sQENOBJECT* gHelperLink = nullptr;
sQENOBJECT* gSearchableOwner = nullptr;
sQENOBJECT* gAirVent = nullptr;
} // namespace

void plrPendingSetLinks(sQENOBJECT* helperLink, sQENOBJECT* searchableOwner, sQENOBJECT* airVent) {
    gHelperLink = helperLink;
    gSearchableOwner = searchableOwner;
    gAirVent = airVent;
}

DV_PENDING sQENOBJECT* plrHelperLinkedObject(ZVBhv_Helper*) {
    return gHelperLink;
}

DV_PENDING sQENOBJECT* plrSearchableOwner(ZVBehaviour*) {
    return gSearchableOwner;
}

DV_PENDING int plrAirVentType(ZVBhv_EnterAirVent*) {
    return int(plrPendingCall("AirVent.GetType"));
}

DV_PENDING sQENOBJECT* plrAirVentObject(ZVBhv_EnterAirVent*) {
    return gAirVent;
}

DV_PENDING uint32_t plrHelperFlags(ZVBhv_Helper*) {
    return uint32_t(plrPendingCall("Helper.Flags"));
}

DV_PENDING int plrHelperType(ZVBhv_Helper*) {
    return int(plrPendingCall("Helper.Type"));
}

namespace {
bool gHasHelperTarget = false;
MTH_VECTOR3 gHelperTarget{};
} // namespace

// Copies the point, so the caller's vector need not outlive the call.
void plrPendingSetHelperTarget(const MTH_VECTOR3* at) {
    gHasHelperTarget = at != nullptr;
    gHelperTarget = at ? *at : MTH_VECTOR3{};
}

DV_PENDING void plrHelperTargetPosition(ZVBhv_Helper*, MTH_VECTOR3* out, const MTH_VECTOR3& near) {
    *out = gHasHelperTarget ? gHelperTarget : near;
}

DV_PENDING int plrGrappleKind(ZVBhv_GrapplePoint*) {
    return int(plrPendingCall("GrapplePoint.Kind"));
}

DV_PENDING int plrGrapplePlayerCanActionate(ZVBhv_GrapplePoint*) {
    return int(plrPendingCall("GrapplePoint.PlayerCanActionate"));
}

DV_PENDING int plrSearchableKind(ZVBehaviour*) {
    return int(plrPendingCall("Searchable.Kind"));
}

// The recorder's answer is dropped: the caller gets null here whatever a test returns for
// "SwapObject.Hide".
DV_PENDING sQENOBJECT* plrSwapObjectHide(ZVBhv_SwapObject*) {
    plrPendingCall("SwapObject.Hide");
    return nullptr;
}

// --- What the body placement and the throwing curve read of guards' bodies and the gear ------

namespace {
sPLRPENDINGBODY gBody{};
} // namespace

void plrPendingSetBody(const sPLRPENDINGBODY& body) {
    gBody = body;
}

// Searches the two stored ids and takes the first match, so a second slot with the same id is not
// reached. When nothing matches, the result is 0 and *out is left as it was. Before a body is set
// both ids are 0, so node 0 is found and gives the default position.
DV_PENDING int plrBodyNodePosition(ZVBhv_DeadNpcNg*, uint32_t node, MTH_VECTOR3* out) {
    for (int i = 0; i < 2; ++i) {
        if (gBody.NodeIds[i] == node) {
            *out = gBody.Nodes[i];
            return 1;
        }
    }
    return 0;
}

DV_PENDING int plrBodyPosture(ZVBhv_DeadNpcNg*) {
    return gBody.Posture;
}

DV_PENDING void plrBodyPosition(ZVBhv_DeadNpcNg*, MTH_VECTOR3* out) {
    *out = gBody.Position;
}

namespace {
sPLRPENDINGCARRY gCarry{};
constexpr uint32_t kMaxLockers = 16;
ZVBehaviour* gLockers[kMaxLockers] = {};
uint32_t gLockerCount = 0;

// A null behaviour and one without an object both give -1, which is also the recorder's value for
// a call without an argument.
int UidOf(const ZVBehaviour* bhv) {
    return bhv && bhv->GetObject() ? int(bhv->GetObject()->UID) : -1;
}
} // namespace

void plrPendingSetCarry(const sPLRPENDINGCARRY& carry) {
    gCarry = carry;
}

DV_PENDING float plrBodyPickUpAngle(ZVBhv_DeadNpcNg*) {
    return gCarry.PickUpAngle;
}

DV_PENDING void plrBodyPickUpPosition(ZVBhv_DeadNpcNg*, MTH_VECTOR3* out) {
    *out = gCarry.PickUpPosition;
}

DV_PENDING void plrBodyReferencePoint(ZVBhv_DeadNpcNg*, MTH_VECTOR3* out) {
    *out = gCarry.Reference;
}

// Keeps at most 16 lockers: from a list of 20 the first 16 are taken and plrLockerCount answers
// 16. Only the pointers are copied, so the lockers themselves must stay alive. After a shorter
// list the old pointers remain in the later slots, but the index check in plrLockerAt hides them.
void plrPendingSetLockers(ZVBehaviour* const* lockers, uint32_t count) {
    gLockerCount = count < kMaxLockers ? count : kMaxLockers;
    for (uint32_t i = 0; i < gLockerCount; ++i) {
        gLockers[i] = lockers[i];
    }
}

DV_PENDING uint32_t plrLockerFlags(ZVBehaviour* locker) {
    return uint32_t(plrPendingCall("Cupboard.Flags", UidOf(locker)));
}

DV_PENDING void plrLockerOnAction(ZVBehaviour* locker, int a, int b, int c) {
    char call[48];
    // The locker's UID takes the recorder's one argument, so the three values go into the name. A
    // name longer than 47 characters is cut by snprintf.
    std::snprintf(call, sizeof call, "Cupboard.OnAction(%d,%d,%d)", a, b, c);
    plrPendingCall(call, UidOf(locker));
}

DV_PENDING void plrLockerSetBlockGlobal(ZVBehaviour* locker, int on) {
    plrPendingCall(on ? "Cupboard.SetBlockGlobal(1)" : "Cupboard.SetBlockGlobal(0)", UidOf(locker));
}

DV_PENDING uint32_t plrLockerCount() {
    return gLockerCount;
}

DV_PENDING ZVBehaviour* plrLockerAt(uint32_t index) {
    return index < gLockerCount ? gLockers[index] : nullptr;
}

// --- What the targeting reaches of the HUD and the guards ------------------------------------

DV_PENDING int ZVBhv_NpcNg::GetSCType() {
    // A fixed answer that bypasses the recorder, so installing one does not change it.
    return 2;
}

DV_PENDING void ZVBhv_NpcNg::SendTargeted(sQENOBJECT*, int word) {
    plrPendingCall("NpcNg.SendTargeted", word);
}

DV_PENDING int ZVBhv_NpcNg::GetState() {
    return int(plrPendingCall("NpcNg.GetState"));
}

DV_PENDING int ZVBhv_NpcNg::FatalityAble() {
    return int(plrPendingCall("NpcNg.FatalityAble"));
}

// Both corners get the same default value whatever the recorder answers, which gives a box without
// extent.
DV_PENDING void ZVBhv_NpcNg::FatalityGetMinMax(int fatality, int, MTH_VECTOR3* min,
                                               MTH_VECTOR3* max) {
    plrPendingCall("NpcNg.FatalityGetMinMax", fatality);
    *min = {};
    *max = {};
}

DV_PENDING int ZVBhv_NpcNg::IsOnStairs() {
    return int(plrPendingCall("NpcNg.IsOnStairs"));
}

DV_PENDING int ZVBhv_NpcNg::HasGun() {
    return int(plrPendingCall("NpcNg.HasGun"));
}

// The node id is ignored: each node is placed at the guard's own position.
DV_PENDING void ZVBhv_NpcNg::GetNodePosition(uint32_t, MTH_VECTOR3* out) {
    VtGetPosition(out);
}

DV_PENDING void ZVBhv_NpcNg::GetPosition(MTH_VECTOR3* out) {
    VtGetPosition(out);
}

// --- What the hint and look-at states read -------------------------------------------------

namespace {
const sPLRHINTPASSAGE* gHintPassage = nullptr;
sQENOBJECT* gLookAt = nullptr;
} // namespace

// Keeps the pointer and copies the passage only when plrHintPassage asks for it. The passage must
// therefore stay alive while it is set, and changes made to it show up in the next answer.
void plrPendingSetHintPassage(const sPLRHINTPASSAGE* passage) {
    gHintPassage = passage;
}

void plrPendingSetLookAt(sQENOBJECT* lookAt) {
    gLookAt = lookAt;
}

DV_PENDING int plrHintPassage(ZVBhv_BoxPassageHint*, sPLRHINTPASSAGE* out) {
    // Reported before the check, so a test sees the question even when no passage is set. The
    // recorder's answer does not affect the result.
    plrPendingCall("HintZone.Passage");
    if (!gHintPassage) {
        return 0;
    }
    *out = *gHintPassage;
    return 1;
}

DV_PENDING sQENOBJECT* plrActionHintLookAt(ZVBehaviour*) {
    plrPendingCall("ActionHint.LookAt");
    return gLookAt;
}

// --- What the takedowns ask of the guard -----------------------------------------------------

DV_PENDING int ZVBhv_NpcNg::UtNpcNgIsDead() {
    return int(plrPendingCall("NpcNg.UtNpcNgIsDead"));
}

// Returns null and leaves both vector arguments untouched, whatever the recorder answers.
DV_PENDING void* ZVBhv_NpcNg::FatalityStart(MTH_VECTOR3&, MTH_VECTOR3*) {
    plrPendingCall("NpcNg.FatalityStart");
    return nullptr;
}

DV_PENDING int ZVBhv_NpcNg::FatalityAttack(NPCNG_FATALITY_ATTACK* attack, int* out) {
    // A null attack is reported as kind -1. The out pointer is optional too; when given it
    // receives 0, independently of the returned value.
    const int r = int(plrPendingCall("NpcNg.FatalityAttack", attack ? attack->Kind : -1));
    if (out) {
        *out = 0;
    }
    return r;
}

DV_PENDING void ZVBhv_NpcNg::SetNoDraw(int on) {
    plrPendingCall("NpcNg.SetNoDraw", on);
}

DV_PENDING void ZVBhv_NpcNg::SetSkin(int skin) {
    plrPendingCall("NpcNg.SetSkin", skin);
}

// --- What the action states read of hiding places and searchables ----------------------------

namespace {
bool gHasHidingPlace = false;
sPLRHIDINGPLACE gHidingPlace{};
MTH_VECTOR3 gStandPosition{};
} // namespace

// Unlike the hint passage, the setup is copied at once, so the caller may discard it afterwards.
// Null clears both the flag and the copy.
void plrPendingSetHidingPlace(const sPLRHIDINGPLACE* setup) {
    gHasHidingPlace = setup != nullptr;
    gHidingPlace = setup ? *setup : sPLRHIDINGPLACE{};
}

DV_PENDING int plrHidingPlaceSetup(ZVBhv_HiddingPlace* place, sPLRHIDINGPLACE* out) {
    // A null place is refused even when a setup is stored, and *out stays unwritten on this path.
    if (!place || !gHasHidingPlace) {
        return 0;
    }
    *out = gHidingPlace;
    return 1;
}

void plrPendingSetStandPosition(const MTH_VECTOR3& at) {
    gStandPosition = at;
}

DV_PENDING void plrSearchableStandPosition(ZVBehaviour*, MTH_VECTOR3* out) {
    *out = gStandPosition;
}

DV_PENDING void plrSearchableClose(ZVBehaviour*, int a, int b) {
    // Only the exact pair -2 and -513 gets the plain name. Any other pair is reported with
    // ":other", so a test notices different values without being told what they were.
    plrPendingCall(a == -2 && b == -513 ? "Searchable.Close" : "Searchable.Close:other");
}
