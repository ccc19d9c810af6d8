/*
 * Makes an object ride on another one: the offset between the two transforms is taken when the
 * link is made, then added back onto the parent's current transform as updates run. Loading leaves
 * only a parent UID and a node number. The game start goes through LinkObject, which locks the
 * parent's behaviour and records the offset, and the game end goes through it again to let go.
 * Linking and updating both ask NodeReference for the frame to measure against.
 */
#include "BHVLIB/ZVBhv_Linker.h"

#include "BHVLIB/BhvClassIds.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_GC.h"

sQENZVCLASS ZVBhv_Linker::UCID =
    bhvMakeClass(BHVCLASS_Linker, &ZVBhv_Basic::UCID, CreateObjectZVBhv_Linker,
                 SetupLoadZVBhv_Linker, SetupSaveZVBhv_Linker, 0x1df);

void* CreateObjectZVBhv_Linker(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Linker>(object);
}

void SetupLoadZVBhv_Linker(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Linker*>(bhvInstance(object))) {
        bhv->ZVBhv_Linker::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_Linker(sQENOBJECT*, sUFO*, int) {}

ZVBhv_Linker::ZVBhv_Linker(sQENOBJECT* object)
    : ZVBhv_Basic(object), pParent(nullptr), pLockedParent(nullptr), Node(-1), Relative{} {}

ZVBhv_Linker::~ZVBhv_Linker() = default;

void ZVBhv_Linker::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            // The parent's UID, turned into a pointer when the game starts.
            uint32_t uid = 0;
            if (ufoGetChunkData(ufo, &uid)) {
                pParent = ConsolePtr<sQENOBJECT>::fromWord(uid);
            }
        } else if (h.id == 2) {
            ufoGetChunkData(ufo, &Node);
        } else {
            // Chunks with other ids are stepped over, so the next header is read from the right
            // place.
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

int ZVBhv_Linker::GetObjectRefs(uint32_t* list) {
    const int count = ZVBhv_Basic::GetObjectRefs(list);
    return AddObjectRef(list, count, &pParent);
}

int ZVBhv_Linker::OnAfterLoad() {
    ZVBhv_Basic::OnAfterLoad();
    if (pParent) {
        SetMoveable(1);
    }
    return 1;
}

void ZVBhv_Linker::OnStartGame() {
    ZVBhv_Basic::OnStartGame();
    SlotFlags() |= BHV_SLOT_UPDATE;
    // Cleared before linking, because LinkObject would otherwise unlock a parent that this run has
    // not locked.
    pLockedParent = nullptr;
    LinkObject(pParent, Node);
}

void ZVBhv_Linker::OnEndGame() {
    // Releases the lock and clears pParent. Node keeps its value, because LinkObject returns early
    // for a null parent.
    LinkObject(nullptr, -1);
    ZVBhv_Basic::OnEndGame();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
}

void ZVBhv_Linker::OnUpdate(float dt) {
    UpdateLink();
    ZVBhv_Basic::OnUpdate(dt);
}

// Needs a non-null pParent. On success the inverse is filled along with the matrix.
bool ZVBhv_Linker::NodeReference(sMTHXFORM* out) const {
    if (pParent->Type != QEN_OBJECT_DELMORMESH || Node == -1 || !pParent->pTypeData) {
        return false;
    }
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(pParent->pTypeData);
    if (!mesh->GetNodeWorldMatrix(uint32_t(Node), &out->Ref)) {
        return false;
    }
    mthMat43_ComputeInversePOSROT(&out->Ref, &out->IRef);
    return true;
}

void ZVBhv_Linker::LinkObject(sQENOBJECT* parent, int node) {
    if (pLockedParent) {
        // May carry out the parent's pending destruction.
        if (auto* locked = static_cast<ZVBhv_Basic*>(bhvInstance(pLockedParent))) {
            locked->BhvUnlock(this);
        }
        pLockedParent = nullptr;
    }
    pParent = parent;
    if (!parent) {
        return;
    }
    if (auto* parentBhv = static_cast<ZVBhv_Basic*>(bhvInstance(parent))) {
        pLockedParent = parent;
        parentBhv->BhvLock(this);
    }
    // Set before the call below, since NodeReference reads both pParent and Node.
    Node = node;
    sMTHXFORM nodeXForm;
    const sMTHXFORM* reference;
    if (NodeReference(&nodeXForm)) {
        reference = &nodeXForm;
    } else {
        // Forgetting the node keeps later updates on the same frame that Relative is measured from
        // here.
        Node = -1;
        reference = parent->pVTable->GetXFormPtr(parent);
    }
    // Both transforms are taken as they stand now, so the object has to be in place before it is
    // linked.
    mthX_SubX(&Relative, VtGetXFormPtr(), reference);
}

void ZVBhv_Linker::UpdateLink() {
    // While the parent is not updating, the object stays where it is. Relative is kept, so it
    // follows again once the parent resumes.
    if (!pParent || !pParent->pBehaviour || !(pParent->pBehaviour->Flags & BHV_SLOT_UPDATE)) {
        return;
    }
    sMTHXFORM nodeXForm;
    const sMTHXFORM* reference = &nodeXForm;
    // A node that left the model since the link falls back to the parent's own transform.
    if (!NodeReference(&nodeXForm)) {
        reference = pParent->pVTable->GetXFormPtr(pParent);
    }
    sMTHXFORM* own = VtGetXFormPtr();
    mthX_AddX(own, &Relative, reference);
    VtUpdateWBound();
    VtUpdateCellID();
}

// Casts a ray towards the centre of the parent's bounds and gives the normal it finds, reversed
// and turned into the parent's space. Returns 0 only when there is no parent.
int ZVBhv_Linker::GetNearestSurfNormOfParent(MTH_VECTOR3* normal, int relink) {
    if (!pParent) {
        return 0;
    }
    MTH_VECTOR3 from;
    VtGetPosition(&from);
    const sQENBOUNDVOL* bound = pParent->pVTable->GetBoundPtr(pParent);
    const MTH_VECTOR3 centre{(bound->WMin.x + bound->WMax.x) * 0.5f,
                             (bound->WMin.y + bound->WMax.y) * 0.5f,
                             (bound->WMin.z + bound->WMax.z) * 0.5f};
    // Zeroed so that a ray that hits nothing gives a zero normal.
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, 0, &from, &centre, 0xffffffff, nullptr);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    if (relink) {
        const MTH_VECTOR3 to{from.x + ray.HitNormal.x, from.y + ray.HitNormal.y,
                             from.z + ray.HitNormal.z};
        sQENHITRAY second{};
        qenGC_InitHitRay(&second, 0, &from, &to, 0xffffffff, nullptr);
        qenGC_FindHitRay(&second);
        VtSetPosition(&second.HitPoint);
        // Linking again after the move makes Relative match the new spot.
        LinkObject(pParent, -1);
        ray = second;
    }
    if (normal) {
        *normal = {-ray.HitNormal.x, -ray.HitNormal.y, -ray.HitNormal.z};
        mthMat43_ApplyN3(&pParent->pVTable->GetXFormPtr(pParent)->IRef, normal);
    }
    return 1;
}
