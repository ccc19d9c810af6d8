#pragma once
// What the game manager calls of the parts of the game that are not built yet, declared as
// their owners will define them. The bodies (GameManagerPending.cpp) are minimal and weak:
// each owner's own definitions replace them, and its declarations move to its own header
// when it lands. Every minimal body reports its call to the installed recorder, so tests can
// check the order of the game manager's calls.

#include <cstddef>
#include <cstdint>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/MsgBox.h"
#include "BHVLIB/SubtitleBar.h"
#include "BHVLIB/ZVBhv_FrontEndManager.h"
#include "BHVLIB/ZVBhv_HUD.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_GC.h"

struct sQENOBJECT;
struct sGDBMLT;
class ZVBhv_Basic;
class ZVBhv_SpyCam;

// The spy camera in use, null when none.
extern ZVBhv_SpyCam* pCurrentActiveSpyCam;

// Receives the name of each minimal body called with its integer and text arguments (text may
// be null); answers what the body returns. Without a recorder a body answers its fallback.
using GM_PENDING_RECORDER = int (*)(void* user, const char* call, int arg, const char* text);
GM_PENDING_RECORDER gmPendingInstall(GM_PENDING_RECORDER recorder, void* user);
int gmPendingCall(const char* call, int arg = 0, const char* text = nullptr, int fallback = 0);

// --- Game flow: failure screen, filters, shakers, footprints, music, saving ---------------

// --- HUD and in-game menus -------------------------------------------------------------------

// Bit of the inventory screen's state word: a tab page has the focus.
constexpr uint32_t DM_INVENTORY_TABFOCUS = 0x20;
constexpr int DM_INVENTORY_SETTINGS = 5;

class DM_Inventory {
public:
    void Setup();
    void ResetItems();
    void Update(float dt);
    void Draw();
    void Select();
    void Back();
    void ResetMenus();
    void InvitePlayerToSave();
    void ClearObjective(int textId);
    void RemoveObjective(int textId);
    void AddObjective(int textId);
    uint32_t State = 0;
    int ControllerConfig = 0;
    int OptionSliders[2] = {};
    float SettingSliders[DM_INVENTORY_SETTINGS] = {};
    float Pitch = 1.0f;
};

// The items page's text box of the pause screen: its text buffer and the buffer's size in
// bytes (a plain text, or a glyph string in the Japanese edition).
constexpr size_t DM_INVENTORY_ITEMS_TEXT = 2048;
char* dmInventoryItemsText(size_t* size);
// Where dmInventoryItemsText points until the front end lands (null: its own buffer).
void gmPendingSetItemsBox(char* buffer, size_t size);

class DM_BootCheck {
public:
    static int m_bControllerCheckDone;
};

// --- Particles, security, weapons, guards, props ---------------------------------------------

// What the player's takedown hands the guard for each blow: the kind, a variant added to it,
// where the attacker stands and the way the guard must face.
struct NPCNG_FATALITY_ATTACK {
    int32_t Kind;
    int32_t Variant;
    MTH_VECTOR3 Position;
    MTH_VECTOR3 Direction;
};
static_assert(sizeof(NPCNG_FATALITY_ATTACK) == 32);

// A guard, as the player's targeting and takedowns see it.
class ZVBhv_NpcNg : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_NpcNg(sQENOBJECT* object) : ZVBhv_SecurityComponent(object) {}
    int GetSCType() override;
    // Tells the guard's script that something aims at it.
    virtual void SendTargeted(sQENOBJECT* by, int word);
    virtual int GetState();
    // Whether its current task lets it be taken down.
    virtual int FatalityAble();
    // The room a takedown animation needs around the guard.
    virtual void FatalityGetMinMax(int fatality, int direction, MTH_VECTOR3* min, MTH_VECTOR3* max);
    virtual int IsOnStairs();
    virtual int HasGun();
    virtual void GetNodePosition(uint32_t node, MTH_VECTOR3* out);
    virtual void GetPosition(MTH_VECTOR3* out);
    virtual int UtNpcNgIsDead();
    // The takedown reaction: started with the guard's own facing and position (answers its
    // state record), handed each blow (0 when it has no animation for the kind), stopped by a
    // null blow.
    virtual void* FatalityStart(MTH_VECTOR3& direction, MTH_VECTOR3* nearPoint);
    virtual int FatalityAttack(NPCNG_FATALITY_ATTACK* attack, int* out);
    virtual void SetNoDraw(int on);
    virtual void SetSkin(int skin);
    // Adds to a graph node's synchronisation count (shared by guards and drones).
    static void NodeAddSyncCount(struct RC_GRAPH_NODE* node, int number);
    int32_t DetectionLevel = 0; // 0: nothing detected
    MTH_VECTOR3 Facing{};       // horizontal, unit length
};

class ZVBhv_ProjectileBasic {
public:
    static void InitProjectileBasic();
    static void EndProjectileBasic();
    // What the projectiles may spawn this frame.
    static int m_DebrisBudget;
    static int m_BloodBudget;
};

class ZVBhv_Grenade {
public:
    static void GrenadeEffectInit();
    static void GrenadeEffectUpdate(float dt);
    // 0 when the segment passes through an active smoke cloud, else 1.
    static int GrenadeEffectCheckVisibility(const MTH_VECTOR3& from, const MTH_VECTOR3& to);
    static int m_nJammActive;
    static int m_nSmokeActive;
    static int m_nFragActive;
};

class ZVBhv_ProximityMine {
public:
    static int m_nProxActive;
    static int m_nRemoteActive;
};

class ZVBhv_SecurityGuardNg {
public:
    // The guards' text table; null until the guards load it.
    static sGDBMLT* pMltStandard;
};

class ZVBhv_BloodEntity;

class ZVBhv_DeadNpcNg {
public:
    // Unlinks a stain from the body's chain when it heads it.
    void DeleteBlood(ZVBhv_BloodEntity* stain);
    static uint32_t m_FrameNumber;
};

// The pick-up lying in the level; the list holds the respawnable ones.
class ZVBhv_PowerUp {
public:
    virtual ~ZVBhv_PowerUp() = default;
    // Asked to come back when the player runs out of an item this id gives.
    virtual int Respawn(int id) = 0;
    // Give, count and take away the item of a power-up type through the player's gear.
    static int UpdatePowerUp(int type, int count);
    static int GetCount(int type);
    static int DeletePowerUp(int type);

    static constexpr int kListSize = 32;
    static ZVBhv_PowerUp* PowerUpList[kListSize];
    static uint32_t nPowerUp;
};

class ZVBhv_Searchable {
public:
    static uint32_t m_FrameCounter;
};
