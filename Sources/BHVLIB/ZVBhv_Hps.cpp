/*
 * Runs the particle effects in fixed steps, from pool blocks kept in one shared engine record.
 * UpdateHps turns frame time into whole steps for each linked system; a step raises the callback,
 * lets the effectors update and then act on the particles, and finally moves and ages the
 * particles. DrawHps then walks the same lists. InitializeHps has to run before anything can be
 * created, and ReleaseHps destroys the remaining systems before it frees the pools. Callbacks may
 * add or delete while lists are being walked, so the order in which links are read matters
 * throughout.
 */
#include "BHVLIB/ZVBhv_Hps.h"

#include <cmath>

#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace Hps {

namespace {

// A frame adds at most the game loop's longest frame, ten steps, to an accumulator.
constexpr float kLongestFrame = 10 * kStep;

struct Engine {
    bool initialised = false;
    sSAT* effectors = nullptr;
    sSAT* eLists = nullptr;
    sSAT* pLists = nullptr;
    sSAT* systems = nullptr;
    System* head = nullptr;
};
Engine gHps;

// A failed allocation leaves the pool null. take then returns null for it, so creation fails
// cleanly instead of at start-up.
sSAT* makePool(int capacity, int slotSize) {
    auto* pool = static_cast<sSAT*>(qenEN_DynAlloc(satBYTES(capacity, slotSize)));
    if (pool) {
        satINIT(pool, capacity, slotSize);
    }
    return pool;
}

// Refuses once the engine is marked as released, while give does not look at that mark. That lets
// ReleaseHps return blocks while nothing new can be taken.
void* take(sSAT* pool) {
    return gHps.initialised && pool ? satALLOC(pool) : nullptr;
}

void give(sSAT* pool, void* block) {
    if (pool && block) {
        satFREE(pool, block);
    }
}

// A coefficient a script may have set to anything: only a positive finite one moves time.
bool usable(float coef) {
    return coef > 0.0f && std::isfinite(coef);
}

// The time one frame adds to a system's accumulator: the frame in unscaled time, at most the
// longest frame.
float unscaled(float dt, float coef) {
    if (!usable(coef)) {
        return 0.0f;
    }
    // A frame of 0.02 at coefficient 0.5 counts as 0.04. Results that are zero, negative or not a
    // number add nothing.
    const float t = dt / coef;
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    return t < kLongestFrame ? t : kLongestFrame;
}

// Advances one system by one fixed step. Each callback reason is raised before the phase it names,
// so a callback can still change what that phase will see.
void step(System* s) {
    s->fTime += kStep;
    s->dwTicks += 1;
    s->Raise(eCB_TICK);

    ESystem* es = s->pES;
    PSystem* ps = s->pPS;
    s->Raise(eCB_PRE_UPDATE_EFFECTORS);
    for (Effector* e = es->pFirst; e; e = es->pPassNext) {
        // The next link is kept in the list, not in a local, so that DelEffector can move it on if
        // a callback deletes that effector. Effectors added during the pass go to the head and are
        // missed by it, but the apply pass below starts from the head again and reaches them.
        es->pPassNext = e->pNext;
        es->pRunning = e;
        e->Update(es);
    }
    es->pRunning = nullptr;

    s->Raise(eCB_PRE_APPLY_EFFECTORS);
    if (es->iCount > 0 && ps->iCount > 0) {
        for (Effector* e = es->pFirst; e; e = es->pPassNext) {
            es->pPassNext = e->pNext;
            es->pRunning = e;
            e->Apply(ps);
        }
        es->pRunning = nullptr;
    }
    es->pPassNext = nullptr;

    s->Raise(eCB_PRE_MOVE_PARTICLES);
    const float coef = s->fTimeCoef;
    for (Particle* p = ps->pFirst; p;) {
        p->fAge += kStep;
        // Clamped so that the death callback sees an age equal to the life, never beyond it.
        if (p->fAge > p->fLife) {
            p->fAge = p->fLife;
        }
        // Velocities are per step, so slow motion scales the distance moved while age still grows
        // by a full step. At coefficient 0.5 a particle covers half the distance in the same
        // number of steps.
        p->vPos.x += p->vVel.x * coef;
        p->vPos.y += p->vVel.y * coef;
        p->vPos.z += p->vVel.z * coef;
        p->fAngle += p->fAngleSpeed * coef;
        // Also ends a particle whose life is not a number, which would otherwise live for ever.
        if (!(p->fAge < p->fLife)) {
            // Raised while the particle is still linked and readable. The callback must not delete
            // this particle, since it is read and deleted right after. The next link is read only
            // afterwards because the callback may delete the neighbour.
            s->Raise(eCB_PARTICLE_DEAD, p);
            Particle* next = p->pNext;
            ps->DelParticle(p);
            p = next;
        } else {
            p = p->pNext;
        }
    }
}

} // namespace

bool IsInitialized() {
    return gHps.initialised;
}

System* FirstSystem() {
    return gHps.head;
}

void InitializeHps() {
    if (gHps.initialised) {
        return;
    }
    gHps.initialised = true;
    gHps.effectors = makePool(kEffectorBlocks, kEffectorBytes);
    gHps.eLists = makePool(kListBlocks, sizeof(ESystem));
    gHps.pLists = makePool(kListBlocks, sizeof(PSystem));
    gHps.systems = makePool(kSystemBlocks, sizeof(System));
    gHps.head = nullptr;
}

void ReleaseHps() {
    if (!gHps.initialised) {
        return;
    }
    // Cleared first: a callback raised while the systems go creates nothing.
    gHps.initialised = false;
    // Each DestroySystem moves the head on, which ends the loop. The pools can go only after this,
    // as the systems, lists and effectors live in their blocks.
    while (gHps.head) {
        DestroySystem(gHps.head);
    }
    for (sSAT** pool : {&gHps.effectors, &gHps.eLists, &gHps.pLists, &gHps.systems}) {
        if (*pool) {
            qenEN_DynFree(*pool);
        }
        *pool = nullptr;
    }
}

void UpdateHps(float dt) {
    const float coef = ZVBehaviour::GetTElapseCoef();
    const float add = unscaled(dt, coef);
    for (System* s = gHps.head; s;) {
        // With an unusable coefficient the system keeps its last good one and gains no time.
        if (usable(coef)) {
            s->fTimeCoef = coef;
            s->fStepAccum += add;
        }
        while (s->fStepAccum >= kStep) {
            s->iStepCounter += 1;
            if (s->iStepCounter <= s->iStepThreshold) {
                continue;
            }
            step(s);
            s->iStepCounter = 0;
            // The remainder carries over to the next frame: an accumulator of 0.04 runs two steps
            // and keeps about 0.0067.
            s->fStepAccum -= kStep;
        }
        // Read after the steps, whose callbacks may unlink the neighbour, and before the system
        // itself is freed. A callback that wants to end its own system sets bKill, which takes
        // effect only here, when no step is using it any more.
        System* next = s->pNext;
        if (s->bKill) {
            DestroySystem(s);
        }
        s = next;
    }
}

void DrawHps() {
    for (System* s = gHps.head; s; s = s->pNext) {
        for (Particle* p = s->pPS->pFirst; p; p = p->pNext) {
            if (p->wFlags & HPS_PF_HIDDEN) {
                continue;
            }
            if (p->wFlags & HPS_PF_CUSTOMDRAW) {
                // The particle has to stay linked during this call, as the loop reads its next
                // link afterwards.
                s->Raise(eCB_DRAW_PARTICLE, p);
            } else {
                p->Draw(s->mWorld);
            }
        }
    }
}

System* CreateSystem(const sMTHMATRIX43& matrix, HpsCallback callback, void* userData,
                     void* sysUserData) {
    auto* s = static_cast<System*>(take(gHps.systems));
    if (!s) {
        return nullptr;
    }
    ESystem* es = CreateESystem();
    PSystem* ps = CreatePSystem();
    if (!es || !ps) {
        // Every system owns one list of each, so this only happens when a pool could not be made.
        give(gHps.eLists, es);
        give(gHps.pLists, ps);
        give(gHps.systems, s);
        return nullptr;
    }
    // New systems go to the head, so one created from a callback during UpdateHps is first stepped
    // by the following call.
    s->pPrev = nullptr;
    s->pNext = gHps.head;
    if (gHps.head) {
        gHps.head->pPrev = s;
    }
    gHps.head = s;
    s->mWorld = matrix;
    mthMat43_ComputeInverse(&s->mWorld, &s->mInvWorld);
    s->pfnCallback = callback;
    s->pUserData = userData;
    s->pSysUD = sysUserData;
    s->pES = es;
    s->pPS = ps;
    es->pOwner = s;
    ps->pOwner = s;
    s->fTime = 0.0f;
    s->dwTicks = 0;
    s->bKill = 0;
    // Raised last, once the matrices, lists and links are in place, so the callback can already
    // add effectors and particles.
    s->Raise(eCB_CREATE);
    return s;
}

void DestroySystem(System* s) {
    if (!s) {
        return;
    }
    // The system owns this block and returns it to the systems pool, so a non-null sysUserData
    // given to CreateSystem has to come from AllocateSysUD. The destroy callback below finds it
    // null, but both lists still whole.
    if (s->pSysUD) {
        FreeSysUD(s->pSysUD);
        s->pSysUD = nullptr;
    }
    s->Raise(eCB_DESTROY);
    DestroyESystem(s->pES);
    s->pES = nullptr;
    DestroyPSystem(s->pPS);
    s->pPS = nullptr;
    if (s->pPrev) {
        s->pPrev->pNext = s->pNext;
    } else {
        gHps.head = s->pNext;
    }
    if (s->pNext) {
        s->pNext->pPrev = s->pPrev;
    }
    give(gHps.systems, s);
}

// Ignores the size and hands out a block of the systems pool, so the data must fit in a System. It
// also uses up the same 32 blocks: 16 systems with data of their own fill the pool.
void* AllocateSysUD(int) {
    return take(gHps.systems);
}

void FreeSysUD(void* block) {
    give(gHps.systems, block);
}

void* AllocateUD(int) {
    return nullptr;
}

void FreeUD(void*) {}

bool CheckFreeEffector(int n) {
    const sSAT* pool = gHps.effectors;
    // With 250 of 256 blocks used, 6 passes and 7 does not. A negative count is refused.
    return gHps.initialised && pool && n >= 0 && pool->used + n <= pool->capacity;
}

void* CreateEffector() {
    return take(gHps.effectors);
}

// Returns the block without running a destructor, so an effector kind must not own anything that
// needs releasing.
void DestroyEffector(Effector* e) {
    give(gHps.effectors, e);
}

ESystem* CreateESystem() {
    auto* list = static_cast<ESystem*>(take(gHps.eLists));
    // A pool block may hold an earlier list's links, so it is cleared before use.
    if (list) {
        *list = ESystem{};
    }
    return list;
}

void DestroyESystem(ESystem* list) {
    if (!list) {
        return;
    }
    while (Effector* e = list->pFirst) {
        list->DelEffector(e);
    }
    give(gHps.eLists, list);
}

PSystem* CreatePSystem() {
    auto* list = static_cast<PSystem*>(take(gHps.pLists));
    if (list) {
        *list = PSystem{};
    }
    return list;
}

void DestroyPSystem(PSystem* list) {
    if (!list) {
        return;
    }
    while (Particle* p = list->pFirst) {
        list->DelParticle(p);
    }
    give(gHps.pLists, list);
}

Particle* CreateParticle() {
    return static_cast<Particle*>(ParticleSystem.AllocateParticle());
}

void DestroyParticle(Particle* p) {
    if (p) {
        ParticleSystem.FreeParticle(p);
    }
}

Effector* ESystem::AddEffector(Effector* e) {
    e->pPrev = nullptr;
    e->pNext = pFirst;
    if (pFirst) {
        pFirst->pPrev = e;
    }
    pFirst = e;
    iCount += 1;
    return e;
}

void ESystem::DelEffector(Effector* e) {
    iCount -= 1;
    // Done before unlinking, while the link to the next effector is still valid. Clearing pRunning
    // below is what EffectorGone detects.
    if (pPassNext == e) {
        pPassNext = e->pNext;
    }
    if (pRunning == e) {
        pRunning = nullptr;
    }
    if (e->pPrev) {
        e->pPrev->pNext = e->pNext;
    } else {
        pFirst = e->pNext;
    }
    if (e->pNext) {
        e->pNext->pPrev = e->pPrev;
    }
    DestroyEffector(e);
}

// Compares addresses only and never reads the effector, whose block may already be freed. The
// answer has meaning only inside the Update or Apply that is running.
bool EffectorGone(const PSystem* list, const Effector* e) {
    const ESystem* es = list->pOwner->pES;
    return es->pRunning != e;
}

// Returns null before start-up, during release and when the particle pool is empty, so callers
// need to test it. Fields not set below start at zero.
Particle* PSystem::AddParticle() {
    if (!gHps.initialised) {
        return nullptr;
    }
    Particle* p = CreateParticle();
    if (!p) {
        return nullptr;
    }
    *p = Particle{};
    p->pPrev = nullptr;
    p->pNext = pFirst;
    if (pFirst) {
        pFirst->pPrev = p;
    }
    pFirst = p;
    p->fLife = 1.0f;
    p->fSize = 1.0f;
    p->dwColor = 0xFFFFFFFFu;
    p->dwMask = 0xFFFFFFFFu;
    p->ucMapSlot = 255;
    iCount += 1;
    return p;
}

// The block is freed at the end, so a loop has to read the next link before calling this, as step
// does.
void PSystem::DelParticle(Particle* p) {
    iCount -= 1;
    if (p->pPrev) {
        p->pPrev->pNext = p->pNext;
    } else {
        pFirst = p->pNext;
    }
    if (p->pNext) {
        p->pNext->pPrev = p->pPrev;
    }
    DestroyParticle(p);
}

void Particle::Draw(sMTHMATRIX43& world) const {
    // Kept between calls as the graphics context copies what it needs when a face is pushed.
    static sMTHMATRIX32 rotation;
    static sGFXVECTORex corners[4];
    static sMTHMATRIX43 unalign;

    MTH_VECTOR3 w = vPos;
    mthMat43_ApplyV3(&world, &w);
    const bool rotated = fAngle != 0.0f;
    if (rotated) {
        mthMat32_ComputeRotate(&rotation, fAngle);
    }
    // Moves the particle's flags to the places used for faces: 0x80 stays, 0x08 becomes 0x40 and
    // 0x04 becomes 0x08. So 0x8C turns into 0xC8.
    const auto flags =
        int16_t((wFlags & 0x80) | ((wFlags & 0x08) << 3) | ((wFlags & 0x04) ? 0x08 : 0));
    const uint8_t r = uint8_t(dwColor >> 24), g = uint8_t(dwColor >> 16), b = uint8_t(dwColor >> 8),
                  a = uint8_t(dwColor);

    if (wFlags & HPS_PF_ORIENTED) {
        const float s = fSize;
        const float xy[4][4] = {{-s, -s, 0, 0}, {s, -s, 1, 0}, {s, s, 1, 1}, {-s, s, 0, 1}};
        // The order matters: each corner is spun in the flat square first, then turned to face
        // vDir, moved to the particle and only then taken into the world. Spinning later would
        // turn it about a different axis.
        mthMat43_ComputeUnalign(&unalign, &vDir);
        for (int i = 0; i < 4; ++i) {
            MTH_VECTOR2 c{xy[i][0], xy[i][1]};
            if (rotated) {
                mthMat32_ApplyV2(&rotation, &c);
            }
            MTH_VECTOR3 v{c.x, c.y, 0.0f};
            mthMat43_ApplyV3(&unalign, &v);
            v = {v.x + vPos.x, v.y + vPos.y, v.z + vPos.z};
            mthMat43_ApplyV3(&world, &v);
            corners[i] = {v.x, v.y, v.z, xy[i][2], xy[i][3], r, g, b, a};
        }
        pGfxContext->PushAlphaFace(corners, 4, ucMapSlot, ucRegion, flags);
        return;
    }

    const float size = fSize * world.m[2][2];
    sMTHMATRIX32* turn = rotated ? &rotation : nullptr;
    // A blend of 0 shows the current region alone and 1 the next one alone. Larger values draw
    // both with the opacity split between them: opacity 255 at blend 64 gives 63 to the next
    // region and 190 to the current one.
    if (!(wFlags & HPS_PF_REGIONBLEND) || ucRegionBlend == 0) {
        pGfxContext->PushAlphaFace2D(&w, size, dwColor, turn, ucMapSlot, ucRegion, flags);
    } else if (ucRegionBlend == 1) {
        pGfxContext->PushAlphaFace2D(&w, size, dwColor, turn, ucMapSlot, ucNextRegion, flags);
    } else {
        const uint32_t rgb = dwColor & 0xFFFFFF00u;
        const uint32_t next = (uint32_t(a) * ucRegionBlend) >> 8;
        const uint32_t first = (uint32_t(a) * (255u - ucRegionBlend)) >> 8;
        pGfxContext->PushAlphaFace2D(&w, size, rgb | next, turn, ucMapSlot, ucNextRegion, flags);
        pGfxContext->PushAlphaFace2D(&w, size, rgb | first, turn, ucMapSlot, ucRegion, flags);
    }
}

} // namespace Hps
