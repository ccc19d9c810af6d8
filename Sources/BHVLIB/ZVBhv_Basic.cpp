/*
 * Carries the life cycle that behaviours derived from ZVBhv_Basic share: flags come in from level
 * data, OnStartGame enters the object in the world's dynamic list, OnUpdate keeps its bound
 * current there and OnEndGame takes it out. Destruction runs through a lock count. BhvDestroy
 * hands the object over at once when nothing holds it, otherwise it only leaves a pending mark
 * that the last BhvUnlock acts on. OnStartGame has to come before other behaviours take locks,
 * since it replaces the unstarted marker with a count of zero.
 */
#include "BHVLIB/ZVBhv_Basic.h"

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_ISP.h"

sQENZVCLASS ZVBhv_Basic::UCID =
    bhvMakeClass(BHVCLASS_Basic, &ZVBehaviour::UCID, CreateObjectZVBhv_Basic, SetupLoadZVBhv_Basic,
                 SetupSaveZVBhv_Basic, 0xffffffff);

void* CreateObjectZVBhv_Basic(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Basic>(object);
}

void SetupLoadZVBhv_Basic(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Basic*>(bhvInstance(object))) {
        bhv->ZVBhv_Basic::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_Basic(sQENOBJECT*, sUFO*, int) {}

ZVBhv_Basic::ZVBhv_Basic(sQENOBJECT* object)
    : ZVBehaviour(object), pDynHandle(nullptr), AutoDestroyTime(0.0f), FreezeCount(0), Flags(0),
      LockCount(ZVBHV_LOCK_UNSTARTED) {}

ZVBhv_Basic::~ZVBhv_Basic() = default;

// Chunk 1 replaces the whole Flags word, run-time bits included. Without that chunk Flags keeps
// the 0 from the constructor; other chunks are skipped so the reader stays in step.
void ZVBhv_Basic::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            ufoGetChunkData(ufo, &Flags);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_Basic::OnStartGame() {
    FreezeCount = 0;
    ZVBehaviour::OnStartGame();
    // This must come before the registration below, which picks the group from the object's own
    // always-drawn flag and not from this one.
    if (Flags & ZVBHV_FLAG_ALWAYSDRAWN) {
        pObject->Flags |= BHV_OBFLAG_ALWAYSDRAWN;
        SetMoveable(0);
    }
    if (!(pObject->Flags & BHV_OBFLAG_NODYNAMIC)) {
        // The bound is brought up to date first because it is passed on right after registration.
        // An object that is neither always drawn nor moveable gets no handle.
        VtUpdateWBound();
        VtUpdateCellID();
        bool registered = false;
        if (pObject->Flags & BHV_OBFLAG_ALWAYSDRAWN) {
            pDynHandle = qenISP_RegisterDynamic(pObject, ISP_DLOC_GROUP_ALWAYS);
            registered = true;
        } else if (IsMoveable()) {
            pDynHandle = qenISP_RegisterDynamic(pObject, ISP_DLOC_GROUP_TREE);
            registered = true;
        }
        if (registered) {
            qenISP_UpdateDynamic(pDynHandle, VtGetBoundPtr(), 0);
        }
    }
    // Until here the nonzero marker made IsBhvLocked report the behaviour as held; from now on it
    // answers a real count.
    LockCount = 0;
}

int ZVBhv_Basic::OnAfterLoad() {
    ZVBehaviour::OnAfterLoad();
    SetMoveable(1);
    return 1;
}

void ZVBhv_Basic::OnUpdate(float dt) {
    if (Flags & ZVBHV_FLAG_AUTODESTROY) {
        AutoDestroyTime -= dt;
        if (AutoDestroyTime <= 0.0f) {
            // Destroyed at once when the game is not running: touch nothing after this.
            zvbuDestroyObject(pObject);
            return;
        }
        // Fades the mesh over its last second. With 0.5 s left the opacity is int(127.5) = 127,
        // and as the time lies between 0 and 1 here the value fits a byte.
        if (pObject->Type == QEN_OBJECT_DELMORMESH && AutoDestroyTime < 1.0f) {
            auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(pObject->pTypeData);
            mesh->Opacity = uint8_t(int(AutoDestroyTime * 255.0f));
        }
    }
    ZVBehaviour::OnUpdate(dt);
    if (IsMoveable() && !(pObject->Flags & BHV_OBFLAG_ALWAYSDRAWN)) {
        if (!IsManagedBound()) {
            VtUpdateWBound();
        }
        qenISP_UpdateDynamic(pDynHandle, VtGetBoundPtr(), 0);
    }
}

void ZVBhv_Basic::OnEndGame() {
    ZVBehaviour::OnEndGame();
    ReleaseDynamic();
    // A null table puts the object type's own table back, which undoes an override such as the one
    // ZVBhv_Beam installs.
    SetVTable(nullptr);
    if ((Flags & ZVBHV_FLAG_SAVESPAWNED) && (Flags & ZVBHV_FLAG_SPAWNED)) {
        GM_UnregisterSpawnedObject(this);
    }
}

// This flag only marks the object as locked for actions, through OnGetActionInfo. It is
// independent of LockCount and does not hold off destruction.
void ZVBhv_Basic::OnLock() {
    ZVBehaviour::OnLock();
    Flags |= ZVBHV_FLAG_LOCKED;
}

void ZVBhv_Basic::OnUnlock() {
    ZVBehaviour::OnUnlock();
    Flags &= ~ZVBHV_FLAG_LOCKED;
}

int ZVBhv_Basic::OnGetActionInfo(BHL_ACTION_DATA* data) {
    if ((Flags & ZVBHV_FLAG_LOCKED) && data) {
        data->ObjectFlags |= BHL_ACTION_LOCKED;
    }
    return 0;
}

// GMREGISTERED keeps repeated calls from registering or unregistering twice. SPAWNED is set for
// either argument, which only decides whether the game manager keeps the object on its books.
void ZVBhv_Basic::SetSpawned(unsigned spawned) {
    if (spawned) {
        Flags |= ZVBHV_FLAG_SAVESPAWNED;
        if (!(Flags & ZVBHV_FLAG_GMREGISTERED)) {
            GM_RegisterSpawnedObject(this);
            Flags |= ZVBHV_FLAG_GMREGISTERED;
        }
    } else {
        Flags &= ~ZVBHV_FLAG_SAVESPAWNED;
        if (Flags & ZVBHV_FLAG_GMREGISTERED) {
            GM_UnregisterSpawnedObject(this);
            Flags &= ~ZVBHV_FLAG_GMREGISTERED;
        }
    }
    Flags |= ZVBHV_FLAG_SPAWNED;
}

void ZVBhv_Basic::ReleaseDynamic() {
    if (pObject->Flags & BHV_OBFLAG_NODYNAMIC) {
        return;
    }
    if (IsMoveable() || (pObject->Flags & BHV_OBFLAG_ALWAYSDRAWN)) {
        qenISP_ReleaseDynamic(pDynHandle);
    }
}

void ZVBhv_Basic::UpdateDynamic() {
    if (qenISP_HasObjectMoved(pDynHandle)) {
        VtUpdateWBound();
        VtUpdateCellID();
        qenISP_UpdateDynamic(pDynHandle, nullptr, 0);
    }
}

void ZVBhv_Basic::ForceUpdateDynamic() {
    VtUpdateWBound();
    VtUpdateCellID();
    qenISP_UpdateDynamic(pDynHandle, nullptr, 1);
}

// Starts the caller's table as a copy of the type's table, so entries must be overridden after
// this call, not before. The object points at the table itself, which therefore has to outlive its
// use.
void ZVBhv_Basic::SetVTable(sQENVTABLE* table) {
    sQENVTABLE* typeTable = pObject->pVTable->GetVTablePtr(pObject);
    if (table) {
        *table = *typeTable;
        pObject->pVTable = table;
    } else {
        pObject->pVTable = typeTable;
    }
}

// Each flag bars one difficulty. Flags of 0x14 (0x4 and 0x10) give 0 for difficulties 0 and 2 and
// 1 for difficulty 1; a value above 2 passes.
int ZVBhv_Basic::IsInDifficultyLevel() const {
    const uint32_t difficulty = ZVBhv_GameManager::PlayerData.Difficulty;
    if ((Flags & ZVBHV_FLAG_NODIFFICULTY0) && difficulty == 0) {
        return 0;
    }
    if ((Flags & ZVBHV_FLAG_NODIFFICULTY1) && difficulty == 1) {
        return 0;
    }
    if ((Flags & ZVBHV_FLAG_NODIFFICULTY2) && difficulty == 2) {
        return 0;
    }
    return 1;
}

void ZVBhv_Basic::MakeInactive() {
    SlotFlags() &= ~BHV_SLOT_UPDATE;
    pObject->Flags &= ~(BHV_OBFLAG_DRAWN | BHV_OBFLAG_ALWAYSDRAWN);
    qenISP_ObjectSetCollide(pObject, false);
}

// During the engine's end pass locks no longer count, so BhvDestroy goes through at once instead
// of waiting for an unlock.
int ZVBhv_Basic::IsBhvLocked() const {
    if (qenEngine && (qenEngine->Flags & QEN_ENFLAG_ENDPASS)) {
        return 0;
    }
    return LockCount;
}

void ZVBhv_Basic::BhvLock(ZVBehaviour*) {
    if (LockCount == ZVBHV_LOCK_UNSTARTED) {
        hlpERROR("pParent (UID : 0x%08x) must be before in the tag hierarchy", pObject->UID);
        LockCount = 0;
    }
    ++LockCount;
    // A lock taken while the object is queued pulls it out again and turns the request into a
    // pending one. DESTROYED must go too, because BhvUnlock and BhvDestroy do nothing while it is
    // set.
    if (Flags & ZVBHV_FLAG_INDESTROYQUEUE) {
        qenOB_RemoveFromDestroy(pObject);
        Flags &= ~(ZVBHV_FLAG_INDESTROYQUEUE | ZVBHV_FLAG_DESTROYED);
        Flags |= ZVBHV_FLAG_DESTROYPENDING;
    }
}

namespace {

// Queues (or, outside the game, carries out) the destruction. Outside the game the instance
// is gone when this returns; a refused queue entry leaves the object as it was.
void DestroyNow(sQENOBJECT* object, uint32_t& flags) {
    // Set before the call, as flags refers into the instance and may not be written after a
    // successful destruction.
    flags |= ZVBHV_FLAG_INDESTROYQUEUE | ZVBHV_FLAG_DESTROYED;
    const uint32_t before = flags;
    if (!qenOB_Destroy(object)) {
        flags = before & ~(ZVBHV_FLAG_INDESTROYQUEUE | ZVBHV_FLAG_DESTROYED);
    }
}

} // namespace

// With two locks held and a destroy pending, the first unlock leaves 1 and does nothing, the
// second reaches 0 and destroys. In the end pass the first one already does. Callers must reckon
// with the instance being gone afterwards.
void ZVBhv_Basic::BhvUnlock(ZVBehaviour*) {
    --LockCount;
    const bool ending = qenEngine && (qenEngine->Flags & QEN_ENFLAG_ENDPASS);
    if ((Flags & ZVBHV_FLAG_DESTROYPENDING) && !(Flags & ZVBHV_FLAG_DESTROYED) &&
        (LockCount <= 0 || ending)) {
        DestroyNow(pObject, Flags);
    }
}

void ZVBhv_Basic::BhvDestroy() {
    if (Flags & ZVBHV_FLAG_DESTROYED) {
        return;
    }
    if (IsBhvLocked()) {
        Flags |= ZVBHV_FLAG_DESTROYPENDING;
        return;
    }
    DestroyNow(pObject, Flags);
}
