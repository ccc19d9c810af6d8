#include "BHVLIB/Player/PlayerManagersPending.h"

#include <cstdio>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PlayMessage.h"
#include "CORE/BLib/MthTypes.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {

sQENOBJECT* const* gScannerRing = nullptr;
const sMTHMATRIX43* gGunMatrix = nullptr;
struct QEN_OBJECT_DELMORMESH* gGunMesh = nullptr;
struct QEN_OBJECT_DELMORMESH* gWindowObjects[3][2] = {};

// A window's place in the player's three (-1: not the player's).
int WindowIndex(const ZVBhv_PlayerShowObject* window) {
    const ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0].get();
    return p && window >= p->ShowObject && window < p->ShowObject + 3 ? int(window - p->ShowObject)
                                                                      : -1;
}

// Until the windows are built they show nothing, so each is open from its Open on and closed
// from its Close on: a radio message waiting for them goes on (a recorder answers for itself).
bool gWindowOpen[3] = {};

int WindowAnswer(const ZVBhv_PlayerShowObject* window, float recorded, bool open) {
    if (plrPendingRecording()) {
        return int(recorded);
    }
    const int i = WindowIndex(window);
    return i < 0 || gWindowOpen[i] == open ? 1 : 0;
}

void SetWindowOpen(const ZVBhv_PlayerShowObject* window, bool open) {
    const int i = WindowIndex(window);
    if (i >= 0) {
        gWindowOpen[i] = open;
    }
}

// Which window a call reaches, folded into its name ("ShowObject1.Open").
float WindowCall(const ZVBhv_PlayerShowObject* window, const char* op, int arg = -1) {
    char name[96];
    std::snprintf(name, sizeof name, "ShowObject%d.%s", WindowIndex(window), op);
    return plrPendingCall(name, arg);
}

} // namespace

DV_PENDING uint32_t plrScannerRecordCount() {
    return uint32_t(plrPendingCall("RetinalScanner.Count"));
}

DV_PENDING sQENOBJECT* plrScannerRecord(int slot) {
    return gScannerRing && slot >= 0 && slot < PLR_SCANNER_RING ? gScannerRing[slot] : nullptr;
}

void plrPendingSetScannerRing(sQENOBJECT* const* ring) {
    gScannerRing = ring;
}

DV_PENDING int plrObjectiveCount() {
    return int(plrPendingCall("Objectives.Count"));
}

DV_PENDING uint32_t plrObjectiveTextId(int index) {
    return uint32_t(plrPendingCall("Objectives.TextId", index));
}

DV_PENDING uint32_t plrObjectiveLineFlags(int index) {
    return uint32_t(plrPendingCall("Objectives.Flags", index));
}

DV_PENDING void plrM60SetGunDirection(ZVBhv_M60*, const MTH_VECTOR3& d) {
    char name[96];
    std::snprintf(name, sizeof name, "M60.SetGunDirection(%.3f,%.3f,%.3f)", d.x, d.y, d.z);
    plrPendingCall(name);
}

DV_PENDING const sMTHMATRIX43* plrM60GunMatrix(ZVBhv_M60*) {
    return gGunMatrix;
}

DV_PENDING struct QEN_OBJECT_DELMORMESH* plrM60GunMesh(ZVBhv_M60*) {
    return gGunMesh;
}

DV_PENDING void plrM60SetActive(ZVBhv_M60*, int on) {
    plrPendingCall(on ? "M60.OnActivate" : "M60.OnDeactivate");
}

void plrPendingSetGun(const sMTHMATRIX43* matrix, struct QEN_OBJECT_DELMORMESH* mesh) {
    gGunMatrix = matrix;
    gGunMesh = mesh;
}

// --- The overlay windows -----------------------------------------------------------------

DV_PENDING void ZVBhv_PlayerShowObject::SetObject(_GDB_DELMOR_SCENE*, int type, unsigned slot) {
    WindowCall(this, type == 1 ? "SetObject.Framing1" : "SetObject.Framing2", int(slot));
}

DV_PENDING void ZVBhv_PlayerShowObject::PlayAnim(int id, float duration, float blend,
                                                 unsigned flags, unsigned slot) {
    char op[64];
    std::snprintf(op, sizeof op, "PlayAnim(%d,%.2f,%.2f,0x%x)", id, duration, blend, flags);
    WindowCall(this, op, int(slot));
}

DV_PENDING int ZVBhv_PlayerShowObject::GetCurrentAnimID(unsigned slot) {
    return int(WindowCall(this, "GetCurrentAnimID", int(slot)));
}

DV_PENDING void ZVBhv_PlayerShowObject::Open() {
    SetWindowOpen(this, true);
    WindowCall(this, "Open");
}

DV_PENDING void ZVBhv_PlayerShowObject::Close() {
    SetWindowOpen(this, false);
    WindowCall(this, "Close");
}

DV_PENDING int ZVBhv_PlayerShowObject::IsOpened() {
    return WindowAnswer(this, WindowCall(this, "IsOpened"), true);
}

DV_PENDING int ZVBhv_PlayerShowObject::IsClosed() {
    return WindowAnswer(this, WindowCall(this, "IsClosed"), false);
}

DV_PENDING void ZVBhv_PlayerShowObject::SetSoundSystem(float level) {
    char op[48];
    std::snprintf(op, sizeof op, "SetSoundSystem(%.2f)", level);
    WindowCall(this, op);
}

DV_PENDING void ZVBhv_PlayerShowObject::SetMouthOpen(float) {}

DV_PENDING void ZVBhv_PlayerShowObject::DrawNoise(float seconds) {
    char op[48];
    std::snprintf(op, sizeof op, "DrawNoise(%.2f)", seconds);
    WindowCall(this, op);
}

DV_PENDING void ZVBhv_PlayerShowObject::SelectDraw(unsigned slot) {
    WindowCall(this, "SelectDraw", int(slot));
}

DV_PENDING struct QEN_OBJECT_DELMORMESH* ZVBhv_PlayerShowObject::GetObject(unsigned slot) {
    const int window = WindowIndex(this);
    return window >= 0 && slot < 2 ? gWindowObjects[window][slot] : nullptr;
}

void plrPendingSetWindowObject(int window, unsigned slot, struct QEN_OBJECT_DELMORMESH* object) {
    if (window >= 0 && window < 3 && slot < 2) {
        gWindowObjects[window][slot] = object;
    }
}

// --- The radio-message state's subtitle callbacks ------------------------------------------

DV_PENDING unsigned ZVBhv_PlayerState_PlayMessage::OrroCB(AUD_CALLBACK_REASON, unsigned, void*) {
    return 1;
}

DV_PENDING unsigned ZVBhv_PlayerState_PlayMessage::TavrienCB(AUD_CALLBACK_REASON, unsigned, void*) {
    return 1;
}

DV_PENDING unsigned ZVBhv_PlayerState_PlayMessage::PlayerCB(AUD_CALLBACK_REASON, unsigned, void*) {
    return 1;
}
