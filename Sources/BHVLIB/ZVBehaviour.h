#pragma once
// Base of every behaviour class: turns the object engine's events into virtual handler calls.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

class ZVLevelMap;
class ZVBehaviour;
class ZVBhv_Player;
struct ZVBHV_GROUND;
struct ZVBHV_BULLET_REPORT;
struct ZVBHV_BOXDIR_DATA;
struct sZVBHVMOVINGOBJECTCOLLIDEINFO;

// Events of the behaviour library, after the engine's own.
enum : uint32_t {
    QEN_ZVBHVEVENT_COLLIDE = 0x2006,
    QEN_ZVBHVEVENT_BLOCK = 0x2007,
    QEN_ZVBHVEVENT_UNBLOCK = 0x2008,
    QEN_ZVBHVEVENT_ENTERGROUND = 0x2009,
    QEN_ZVBHVEVENT_EXITGROUND = 0x200a,
    QEN_ZVBHVEVENT_SAVELEVELSTATE = 0x200b,
    QEN_ZVBHVEVENT_LOADLEVELSTATE = 0x200c,
    QEN_ZVBHVEVENT_SAVEGROUPSTATE = 0x200d,
    QEN_ZVBHVEVENT_LOADGROUPSTATE = 0x200e,
    QEN_ZVBHVEVENT_SAVEPLAYERSTATE = 0x200f,
    QEN_ZVBHVEVENT_LOADPLAYERSTATE = 0x2010,
    QEN_ZVBHVEVENT_SAVEGAMESTATE = 0x2011,
    QEN_ZVBHVEVENT_LOADGAMESTATE = 0x2012,
    QEN_ZVBHVEVENT_BULLETSHOT = 0x2014,
    QEN_ZVBHVEVENT_BULLETREPORT = 0x2015,
    QEN_ZVBHVEVENT_GROUPSYNCHRONIZED = 0x2016,
    QEN_ZVBHVEVENT_CHECKPOINTCLEARED = 0x2017,
    QEN_ZVBHVEVENT_INTERRUPTCUSTOMSTATE = 0x2018,
    QEN_ZVBHVEVENT_GETMOVINGOBJECTCOLLIDEINFO = 0x2019,
    QEN_ZVBHVEVENT_BOXDIRCHANGE = 0x201a,
    QEN_ZVBHVEVENT_CUSTOMEVENT = 0x201c,
};

// Behaviour-slot flag bits the framework uses.
enum : uint32_t {
    BHV_SLOT_UPDATE = 0x1,
    BHV_SLOT_MOVEABLE = 0x2,
    BHV_SLOT_MANAGEDBOUND = 0x8,
};

// Object flag bits the framework reads and writes.
enum : uint32_t {
    BHV_OBFLAG_DRAWN = 0x1,
    BHV_OBFLAG_NOCOLLIDE = 0x2,
    BHV_OBFLAG_ALWAYSDRAWN = 0x20,
    BHV_OBFLAG_NODYNAMIC = 0x80,
};

// A shot, blow or blast.
struct ZVBHV_SHOOT {
    uint32_t ShootType;
    float Damage;
    MTH_VECTOR3 Impact;
    MTH_VECTOR3 Direction;
    MTH_VECTOR3 Normal;
    ConsolePtr<sQENOBJECT> pShooter;
    int32_t Cell;
    ConsolePtr<sQENOBJECT> pTarget;
};
static_assert(sizeof(ZVBHV_SHOOT) == 56);

enum : uint32_t { ZVBHV_SHOOT_SENDEVENT = 18 };

// Something starts or stops standing on the object (events 0x2009 and 0x200a).
struct ZVBHV_GROUND {
    float Weight;
    ConsolePtr<sQENOBJECT> pObject; // what stands
};
static_assert(sizeof(ZVBHV_GROUND) == 8);

// Asked of a moving object the player's box touches (event 0x2019).
struct sZVBHVMOVINGOBJECTCOLLIDEINFO {
    uint32_t Word0;
};

// The first fields of the player targeting's action record: what an object's action query
// (event 17) reads and fills.
struct BHL_ACTION_DATA {
    uint32_t ArmAnimId; // the player's close-up arm animation; 0 none
    float MaxDistance;
    float MaxAngle;
    int32_t ActionType; // 25: no action
    uint32_t ObjectFlags;
};
static_assert(sizeof(BHL_ACTION_DATA) == 20);

// Object flags of the action record.
enum : uint32_t {
    BHL_ACTION_SWITCH = 0x1,
    BHL_ACTION_LOCKED = 0x2,
    BHL_ACTION_CUSTOMANIM = 0x4,
    BHL_ACTION_PLACE = 0x8, // the player is put at the target position
    BHL_ACTION_TURN = 0x10, // and turned to the target direction
};

// The whole action record: what the player's targeting chose this frame and hands to the HUD,
// which keeps a pending and a shown copy. Objects asked for their action receive it as its
// first fields.
struct sBHLACTIONINFO : BHL_ACTION_DATA {
    // The helper that was met; a grapple point for a rope, a guard for a takedown; null: none.
    ConsolePtr<ZVBehaviour> pHelper;
    uint32_t DisplayFlags;
    // Its hit point and normal are the target position and direction.
    sQENHITRAY ActionRay;
    uint32_t SettingWords[4];
    float SquaredDistance; // -1.0 until measured
    float FrameTime;
    ConsolePtr<ZVBhv_Player> pPlayer;
    sQENHITRAY AimRay;
    // What an object offering its own animation (BHL_ACTION_CUSTOMANIM) asks the player to play:
    // the animation id (-1 none, and once consumed) and the shared-data index of its package
    // (-1: the player's own).
    int32_t CustomAnimId = -1;
    int32_t CustomAnimPackage = -1;
};

// Display flags of the record, read by the HUD.
enum : uint32_t {
    BHL_DISPLAY_SHOWN = 0x1,
    BHL_DISPLAY_DIMMED = 0x2,      // not possible from here and now
    BHL_DISPLAY_DISABLED = 0x4,    // targeting is off: nothing is drawn
    BHL_DISPLAY_CROSSHAIR = 0x200, // the first-person reticle is wanted
    BHL_DISPLAY_ONTARGET = 0x400,  // the aiming ray rests on a targetable object
    BHL_DISPLAY_LOCKED = 0x800,    // drawn in red
};

// The action types objects offer; 25 and above offer none.
enum : int32_t {
    BHL_ACTION_TYPE_TAKEDOWN = 4,
    BHL_ACTION_TYPE_SEARCH = 10,
    BHL_ACTION_TYPE_NONE = 25,
};

// The reference table the start and end events fill: object references per class.
constexpr int BHV_MAX_OBJECT_REFS = 64;

class ZVBehaviour {
public:
    explicit ZVBehaviour(sQENOBJECT* object);

    static sQENZVCLASS UCID;
    static float TElapseCoef;
    static sQENOBJECT* pLastSender;
    static ZVBehaviour* pFirstDrawInMapBhv;

    // Instances are built in memory the create function takes from the engine.
    static void* operator new(size_t, void* memory) { return memory; }
    static void operator delete(void*) {}
    static void operator delete(void*, void*) {}

    static void SetupLoad(sQENOBJECT*, sUFO*) {}
    static void SetupSave(sQENOBJECT*, sUFO*, int) {}

    virtual const sQENZVCLASS& GetUCID() const { return UCID; }
    virtual sQENZVCLASS& GetUCID() { return UCID; }
    virtual void DrawInMap(ZVLevelMap*, float, float) {}
    virtual int ClassSize() = 0;
    virtual void* GetPerfItem() { return nullptr; }
    virtual void* GetPerfItemUpdate() { return nullptr; }
    virtual void* GetPerfItemAfterDraw() { return nullptr; }
    virtual ~ZVBehaviour();
    virtual int GetObjectRefs(uint32_t*) { return 0; }
    virtual int GetVseSymbolRefs(uint32_t*) { return 0; }
    virtual void OnStartGame();
    virtual void OnPostStartGame() {}
    virtual void OnEndGame();
    virtual void OnUpdate(float) {}
    virtual int OnAfterLoad() { return 0; }
    virtual int OnBeforeSave() { return 0; }
    virtual int OnTimer() { return 0; }
    virtual int OnAlarm() { return 0; }
    virtual int OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo);
    virtual int OnBeforeDraw() { return 0; }
    virtual int OnAfterDraw() { return 0; }
    virtual int OnAction() { return 0; }
    virtual void OnLock() {}
    virtual void OnUnlock() {}
    virtual int OnActivate() { return 0; }
    virtual int OnDeactivate() { return 0; }
    virtual int OnShoot(ZVBHV_SHOOT* shoot);
    virtual int OnCollide(ZVBHV_SHOOT* shoot);
    virtual int OnBlock() { return 0; }
    virtual int OnUnblock(ZVBHV_SHOOT*) { return 0; }
    virtual int OnEnterGround(ZVBHV_GROUND*) { return 0; }
    virtual int OnExitGround(ZVBHV_GROUND*) { return 0; }
    virtual int OnInitialize() { return 0; }
    virtual int OnRelease() { return 0; }
    virtual int OnGetActionInfo(BHL_ACTION_DATA*) { return 0; }
    virtual int OnBulletShot() { return 0; }
    virtual int OnBulletReport(ZVBHV_BULLET_REPORT*) { return 0; }
    virtual int OnCustomEvent(int, int) { return 0; }
    virtual int OnGroupSynchronized(int, int) { return 0; }
    virtual int OnCheckPointCleared(sQENOBJECT*) { return 0; }
    virtual int OnGetMovingObjectCollideInfo(sZVBHVMOVINGOBJECTCOLLIDEINFO*) { return 0; }
    virtual int OnInterruptCustomSate() { return 0; }
    virtual int OnSaveGameState() { return 0; }
    virtual int OnLoadGameState() { return 0; }
    virtual int OnSavePlayerState() { return 0; }
    virtual int OnLoadPlayerState() { return 0; }
    virtual int OnSaveLevelState() { return 0; }
    virtual int OnLoadLevelState() { return 0; }
    virtual int OnSaveGroupState() { return 0; }
    virtual int OnLoadGroupState() { return 0; }
    virtual int OnBoxDirChange(ZVBHV_BOXDIR_DATA*) { return 0; }
    virtual int GetStatus() { return 0; }

    // A class's GetObjectRefs lists each reference field through this: entries past the
    // reference table's size are refused with a trace instead of written.
    static int AddObjectRef(uint32_t* list, int count, ConsolePtr<sQENOBJECT>* field);

    sQENOBJECT* GetObject() const { return pObject; }
    sQENOBJECT* GetMaster() const { return pMaster; }
    void SetMaster(sQENOBJECT* master) { pMaster = master; }
    ZVBehaviour* GetMasterBhv() const {
        return pMaster && pMaster->pBehaviour
                   ? static_cast<ZVBehaviour*>(pMaster->pBehaviour->pInstance)
                   : nullptr;
    }
    static sQENOBJECT* GetSender() { return pLastSender; }
    int IsMoveable() const { return SlotBit(BHV_SLOT_MOVEABLE); }
    void SetMoveable(int on) { SetSlotBit(BHV_SLOT_MOVEABLE, on); }
    void SetLocalized(int on) { SetSlotBit(BHV_SLOT_MOVEABLE, on); }
    int IsManagedBound() const { return SlotBit(BHV_SLOT_MANAGEDBOUND); }
    void SetManagedBound(int on) { SetSlotBit(BHV_SLOT_MANAGEDBOUND, on); }
    int IsDrawAlways() const { return (pObject->Flags & BHV_OBFLAG_ALWAYSDRAWN) ? 1 : 0; }
    void SetDrawAlways(int on) {
        pObject->Flags = on ? (pObject->Flags | BHV_OBFLAG_ALWAYSDRAWN)
                            : (pObject->Flags & ~BHV_OBFLAG_ALWAYSDRAWN);
    }
    int IsKindOf(const sQENZVCLASS& zvClass);
    ZVBehaviour* GetNextDrawInMapBhv() const { return pNextInMap; }
    ZVBehaviour* GetPrevDrawInMapBhv() const { return pPrevInMap; }
    void RegisterDrawInMap();
    void UnregisterDrawInMap();
    static void SetTElapseCoef(float coef);
    static float GetTElapseCoef() { return TElapseCoef; }

    // The object's operation table, entry by entry.
    void VtRelease() { pObject->pVTable->Release(pObject); }
    sQENVTABLE* VtGetVTablePtr() { return pObject->pVTable->GetVTablePtr(pObject); }
    sMTHXFORM* VtGetXFormPtr() { return pObject->pVTable->GetXFormPtr(pObject); }
    void VtGetPosition(MTH_VECTOR3* out) { pObject->pVTable->GetPosition(pObject, out); }
    void VtSetPosition(MTH_VECTOR3* in) { pObject->pVTable->SetPosition(pObject, in); }
    void VtUpdateXForm() { pObject->pVTable->UpdateXForm(pObject); }
    sQENBOUNDVOL* VtGetBoundPtr() { return pObject->pVTable->GetBoundPtr(pObject); }
    void VtUpdateWBound() { pObject->pVTable->UpdateWBound(pObject); }
    void VtUpdateOBound() { pObject->pVTable->UpdateOBound(pObject); }
    void VtUpdateOWBound() { pObject->pVTable->UpdateOWBound(pObject); }
    void VtUpdateCellID() { pObject->pVTable->UpdateCellID(pObject); }
    void VtDraw() { pObject->pVTable->Draw(pObject); }
    void VtInvalidateDC(int bits) { pObject->pVTable->InvalidateDC(pObject, uint32_t(bits)); }
    void VtFreeDC() { pObject->pVTable->FreeDC(pObject); }
    void VtMakeDC() { pObject->pVTable->MakeDC(pObject); }
    void VtFillHitRay(sQENHITRAY* ray) { pObject->pVTable->FillHitRay(pObject, ray); }
    void VtFillHitVol(sQENHITVOL* vol) { pObject->pVTable->FillHitVol(pObject, vol); }

protected:
    uint32_t& SlotFlags() { return pObject->pBehaviour->Flags; }
    int SlotBit(uint32_t bit) const { return (pObject->pBehaviour->Flags & bit) ? 1 : 0; }
    void SetSlotBit(uint32_t bit, int on) {
        uint32_t& f = pObject->pBehaviour->Flags;
        f = on ? (f | bit) : (f & ~bit);
    }

    ConsolePtr<sQENOBJECT> pObject;
    ConsolePtr<sQENOBJECT> pMaster;
    ConsolePtr<ZVBehaviour> pNextInMap;
    ConsolePtr<ZVBehaviour> pPrevInMap;
};
// Made by our code in the engine's pool, never read from a file: the table pointer may be wider.
static_assert(sizeof(ZVBehaviour) == (sizeof(void*) == 4 ? 20 : 24));

// The event function every class-based behaviour's slot holds.
int BhvZV_bhvfnc(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi, uint32_t lo);

// Calls one handler of the object's behaviour directly (codes 1 to 7).
int BHVSendEvent(unsigned long code, sQENOBJECT* object);

// Create function of a class record: the instance is built in memory from the engine's
// dynamic allocator. Null (traced) when the allocator has no room.
void* bhvCreateInstance(sQENOBJECT* object, int size, const char* className);
template <class T> void* bhvCreate(sQENOBJECT* object) {
    void* memory = bhvCreateInstance(object, int(sizeof(T)), T::UCID.pName);
    return memory ? static_cast<ZVBehaviour*>(new (memory) T(object)) : nullptr;
}

// The behaviour instance an object carries, or null.
inline ZVBehaviour* bhvInstance(sQENOBJECT* object) {
    return object && object->pBehaviour ? static_cast<ZVBehaviour*>(object->pBehaviour->pInstance)
                                        : nullptr;
}
