#include "BHVLIB/Player/PlayerPending.h"

#include <cmath>
#include <cstdio>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_GrabBody.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "CORE/Qen/Qen_BasicTypes.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {

PLR_PENDING_RECORDER gRecorder = nullptr;
void* gUser = nullptr;

} // namespace

PLR_PENDING_RECORDER plrPendingInstall(PLR_PENDING_RECORDER recorder, void* user) {
    PLR_PENDING_RECORDER previous = gRecorder;
    gRecorder = recorder;
    gUser = user;
    return previous;
}

float plrPendingCall(const char* call, int arg) {
    return gRecorder ? gRecorder(gUser, call, arg) : 0.0f;
}

bool plrPendingRecording() {
    return gRecorder != nullptr;
}

// --- Other devices ---------------------------------------------------------------------------

DV_PENDING PlayerDevice_RetinalScanner Device_RetinalScanner;

DV_PENDING void PlayerDevice_RetinalScanner::ResetRecords() {
    plrPendingCall("RetinalScanner.ResetRecords");
}

DV_PENDING void PlayerDevice_RetinalScanner::AddRecord(sQENOBJECT* object) {
    plrPendingCall("RetinalScanner.AddRecord", object ? int(object->UID) : -1);
}

// The scanner's view is its own; until it is built the HUD shows nothing in its place.
DV_PENDING void PlayerDevice_RetinalScanner::Draw() {
    plrPendingCall("RetinalScanner.Draw");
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

DV_PENDING void ZVBhv_PlayerState_GrabBody::MakeBodyInvisible() {
    plrPendingCall("GrabBody.MakeBodyInvisible");
}

DV_PENDING void plrGearDeviceInstantUnequip(ZVBhv_Player*) {
    plrPendingCall("Gear.DeviceInstantUnequip");
}

DV_PENDING void plrHudClearSniperOverlay() {
    plrPendingCall("HUD.ClearSniperOverlay");
}

DV_PENDING uint32_t plrPlayMessageFlags(ZVBhv_Player*) {
    return uint32_t(plrPendingCall("PlayMessage.Flags"));
}

DV_PENDING int plrFatalityKind(ZVBhv_Player*) {
    return int(plrPendingCall("Fatality.Kind"));
}

DV_PENDING uint32_t plrFatalityFlags(ZVBhv_Player*) {
    return uint32_t(plrPendingCall("Fatality.Flags"));
}

// --- What the idle states call of the gear and the security manager ----------------------

// --- What the sound component reaches of the HUD and the grapple points --------------------

DV_PENDING sGDBSND* plrGrappleActivateSound() {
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

// --- What the rope and the water splashes read of the rope states and the held meshes ------

namespace {
MTH_VECTOR3 gRopeHook{};
} // namespace

void plrPendingSetRopeHookPoint(const MTH_VECTOR3& hook) {
    gRopeHook = hook;
}

DV_PENDING void plrRopeHookPoint(ZVBhv_Player*, MTH_VECTOR3* out) {
    *out = gRopeHook;
}

// --- What the targeting reaches of the HUD and the guards ------------------------------------

DV_PENDING int ZVBhv_NpcNg::GetSCType() {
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

DV_PENDING void ZVBhv_NpcNg::GetNodePosition(uint32_t, MTH_VECTOR3* out) {
    VtGetPosition(out);
}

DV_PENDING void ZVBhv_NpcNg::GetPosition(MTH_VECTOR3* out) {
    VtGetPosition(out);
}
