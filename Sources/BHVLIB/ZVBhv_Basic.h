/*
 * Declares the state behind a behaviour's life in the world, with small accessors around it.
 * Derived classes override the virtual hooks and call this class's versions from theirs, because
 * those register, refresh and release the object. Level data and running code share the single
 * Flags word. Other behaviours hold an object back from destruction by pairing BhvLock with
 * BhvUnlock.
 */
#pragma once
// Base of every concrete behaviour class: level-file flags, world registration, locks held by
// other behaviours, deferred destruction, auto-destroy and the spawned state.

#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBehaviour.h"

// SetupLoad takes the word straight from level data, so a bit that level files set cannot be
// renumbered without changing them.
enum : uint32_t {
    ZVBHV_FLAG_ALWAYSDRAWN = 0x1,
    ZVBHV_FLAG_LOCKED = 0x2,
    ZVBHV_FLAG_NODIFFICULTY0 = 0x4,
    ZVBHV_FLAG_NODIFFICULTY1 = 0x8,
    ZVBHV_FLAG_NODIFFICULTY2 = 0x10,
    ZVBHV_FLAG_TARGETTABLE = 0x20,
    ZVBHV_FLAG_AUTOAIMABLE = 0x40,
    ZVBHV_FLAG_NOIMPACT = 0x80,
    ZVBHV_FLAG_DESTROYED = 0x800000,
    ZVBHV_FLAG_GMREGISTERED = 0x1000000,
    ZVBHV_FLAG_AUTODESTROY = 0x2000000,
    // Set together with DESTROYED when the object is handed over for destruction. DESTROYPENDING
    // without these two means destruction was asked for while a lock was held.
    ZVBHV_FLAG_INDESTROYQUEUE = 0x4000000,
    ZVBHV_FLAG_DESTROYPENDING = 0x8000000,
    ZVBHV_FLAG_SAVESPAWNED = 0x40000000,
    ZVBHV_FLAG_SPAWNED = 0x80000000,
};

// Lock count of a behaviour that has not started yet.
constexpr int32_t ZVBHV_LOCK_UNSTARTED = int32_t(0xcdcdcdcd);

class ZVBhv_Basic : public ZVBehaviour {
public:
    explicit ZVBhv_Basic(sQENOBJECT* object);
    ~ZVBhv_Basic() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Basic)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    void OnLock() override;
    void OnUnlock() override;
    int OnGetActionInfo(BHL_ACTION_DATA* data) override;

    // The base belongs to no group; a class has to override this to be stopped or made to bleed by
    // a dangerous beam.
    virtual int IsInGroup(unsigned) { return 0; }
    virtual void SetSpawned(unsigned spawned);
    virtual int IsTargettable(MTH_VECTOR3*) { return (Flags & ZVBHV_FLAG_TARGETTABLE) ? 1 : 0; }
    virtual int LoadLevelStateSpawned() { return 1; }
    virtual int SaveLevelStateSpawned() { return 1; }

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void ReleaseDynamic();
    void UpdateDynamic();
    void ForceUpdateDynamic();
    void SetVTable(sQENVTABLE* table);
    sQENVTABLE* GetVTable() const { return pObject->pVTable; }
    int IsInDifficultyLevel() const;
    // Starts or restarts the countdown that OnUpdate runs, so it only advances while the behaviour
    // is being updated.
    void SetAutoDestroy(float seconds) {
        AutoDestroyTime = seconds;
        Flags |= ZVBHV_FLAG_AUTODESTROY;
    }
    void SetLocked(int on) { SetFlag(ZVBHV_FLAG_LOCKED, on); }
    int IsLocked() const { return (Flags & ZVBHV_FLAG_LOCKED) ? 1 : 0; }
    void SetTargettable(int on) { SetFlag(ZVBHV_FLAG_TARGETTABLE, on); }
    void SetAutoAimable(int on) { SetFlag(ZVBHV_FLAG_AUTOAIMABLE, on); }
    int IsAutoAimable() const { return (Flags & ZVBHV_FLAG_AUTOAIMABLE) ? 1 : 0; }
    int IsNoImpact() const { return (Flags & ZVBHV_FLAG_NOIMPACT) ? 1 : 0; }
    int IsSpawned() const { return (Flags & ZVBHV_FLAG_SPAWNED) ? 1 : 0; }
    void MakeInactive();
    void BhvLock(ZVBehaviour* by);
    void BhvUnlock(ZVBehaviour* by);
    int IsBhvLocked() const;
    void BhvDestroy();
    int BhvNeedToBeDestroy() const { return (Flags & ZVBHV_FLAG_DESTROYPENDING) ? 1 : 0; }

    uint32_t GetFlags() const { return Flags; }
    uint32_t GetFreezeCount() const { return FreezeCount; }
    void SetFreezeCount(uint32_t count) { FreezeCount = count; }
    int32_t GetLockCount() const { return LockCount; }
    float GetAutoDestroyTime() const { return AutoDestroyTime; }

protected:
    void SetFlag(uint32_t bit, int on) { Flags = on ? (Flags | bit) : (Flags & ~bit); }

    // Stays null unless OnStartGame registered the object.
    ConsolePtr<void> pDynHandle;
    float AutoDestroyTime;
    uint32_t FreezeCount;
    uint32_t Flags;
    // Locks held by other behaviours; nonzero reads as locked, and that includes the marker before
    // OnStartGame.
    int32_t LockCount;
};
static_assert(sizeof(ZVBhv_Basic) == (sizeof(void*) == 4 ? 40 : 48));

void* CreateObjectZVBhv_Basic(sQENOBJECT* object);
void SetupLoadZVBhv_Basic(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Basic(sQENOBJECT* object, sUFO* ufo, int);
