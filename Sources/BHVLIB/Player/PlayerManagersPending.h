#pragma once
// What the player's message, mounted-gun and continue managers reach of parts not built yet:
// the gear's put-aways and current device, the scanner's ring, the pause screen's objectives,
// the HUD's shown flag and the mounted gun. Minimal bodies (PlayerManagersPending.cpp) are weak
// and report their calls through the player's pending recorder (PlayerPending.h).

#include <cstdint>

struct MTH_VECTOR3;
struct sMTHMATRIX43;
struct sQENOBJECT;
struct QEN_OBJECT_DELMORMESH;
class ZVBhv_Player;
class ZVBhv_M60;

// The gear: the weapon in hand put away at once, and the type of the device in use (-1: none).
void plrGearWeaponInstantUnequip(ZVBhv_Player* player);
int plrGearActiveDeviceType(ZVBhv_Player* player);

// The retinal scanner's ring of recorded objects: its count of recordings and a slot's object
// (null: empty).
constexpr int PLR_SCANNER_RING = 64;
uint32_t plrScannerRecordCount();
sQENOBJECT* plrScannerRecord(int slot);

// The pause screen's objective list: its count, an objective's text id and its line's flags
// (bit 0x4: still active).
constexpr uint32_t PLR_OBJECTIVE_ACTIVE = 0x4;
int plrObjectiveCount();
uint32_t plrObjectiveTextId(int index);
uint32_t plrObjectiveLineFlags(int index);

// The mounted gun: its aim, its matrix (row 2 points along the barrel), the model its nodes
// belong to (null: none), and whether it fires.
void plrM60SetGunDirection(ZVBhv_M60* gun, const MTH_VECTOR3& direction);
const sMTHMATRIX43* plrM60GunMatrix(ZVBhv_M60* gun);
struct QEN_OBJECT_DELMORMESH* plrM60GunMesh(ZVBhv_M60* gun);
void plrM60SetActive(ZVBhv_M60* gun, int on);
// What the manning state reaches besides: the gun's two view-angle limits (0: the first, from
// its setup chunk 2; 1: the second, from chunk 1; pi/4 unless set) and bit 0 of its flag word
// (cleared while it is manned).
float plrM60AngleLimit(ZVBhv_M60* gun, int which);
void plrM60SetFlag(ZVBhv_M60* gun, int on);
// What plrM60GunMatrix and plrM60GunMesh answer until the gun lands.
void plrPendingSetGun(const sMTHMATRIX43* matrix, struct QEN_OBJECT_DELMORMESH* mesh);
// A table that answers every mounted-gun call above in place of the minimal bodies (tests);
// null gives them back. Returns the previous one.
class cPLRPENDINGGUN {
public:
    virtual ~cPLRPENDINGGUN() = default;
    virtual void SetGunDirection(ZVBhv_M60* gun, const MTH_VECTOR3& direction) = 0;
    virtual const sMTHMATRIX43* GunMatrix(ZVBhv_M60* gun) = 0;
    virtual struct QEN_OBJECT_DELMORMESH* GunMesh(ZVBhv_M60* gun) = 0;
    virtual void SetActive(ZVBhv_M60* gun, int on) = 0;
    virtual float AngleLimit(ZVBhv_M60* gun, int which) = 0;
    virtual void SetFlag(ZVBhv_M60* gun, int on) = 0;
};
cPLRPENDINGGUN* plrPendingGunInstall(cPLRPENDINGGUN* table);
