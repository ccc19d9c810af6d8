/*
 * Records footprints as ground quads in a fixed pool and threads them on a singly linked list from
 * oldest to newest. Add appends at the tail, Update ages the records and returns spent ones to the
 * pool, and Draw turns the rest into textured faces. The pool is taken lazily by Add and must be
 * given back with Destroy, which also forgets the list because its records live inside the pool.
 */
#include "BHVLIB/ZVBhv_FootSteps.h"

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {

// The FX word of the four footprint pictures, and the first of their regions.
constexpr int kFxFootSteps = 10;
constexpr int kFirstRegion = 49;
// Greys and alphas vary with the place so that the prints do not look stamped.
constexpr int kMaxByte = 255;
constexpr int kGreyRange = 80;
constexpr int kAlphaRange = 100;
constexpr float kVariation = 50.0f;
// The stimulus a footprint leaves for the guards.
constexpr int kStimulusType = 1;
constexpr float kStimulusHeight = 0.7f;
// Half a footprint's life: the stimulus lasts 5 seconds, the print 10.
constexpr float kStimulusLife = 0.5f * FOOTSTEPS_LIFE;
constexpr uint8_t kStimulusGroup = 1;
constexpr unsigned kStimulusFlags = 3;
constexpr float kMinLength = 1e-6f;

MTH_VECTOR3 cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Normalises v in place; false when it has no length to normalise.
bool normalise(MTH_VECTOR3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated test so that a NaN length is refused too.
    if (!(length > kMinLength)) {
        return false;
    }
    v = {v.x / length, v.y / length, v.z / length};
    return true;
}

} // namespace

void ZVBhv_FootSteps::Create() {
    if (pPool) {
        return;
    }
    const int bytes = satBYTES(FOOTSTEPS_MAX, int(sizeof(sGMFOOTSTEPDATA)));
    pPool = static_cast<sSAT*>(qenEN_DynAlloc(bytes));
    if (!pPool) {
        hlpERROR("\"ZVBhv_FootSteps\": no memory for %d footprints", FOOTSTEPS_MAX);
        return;
    }
    satINIT(pPool, FOOTSTEPS_MAX, int(sizeof(sGMFOOTSTEPDATA)));
    // Create returns early while a pool exists, so the list is emptied only along with a new pool.
    pHead = pTail = nullptr;
}

void ZVBhv_FootSteps::Destroy() {
    if (pPool) {
        qenEN_DynFree(pPool);
    }
    pPool = nullptr;
    pHead = pTail = nullptr;
}

void ZVBhv_FootSteps::Add(sQENOBJECT* object, MTH_VECTOR3* position, MTH_VECTOR3* normal,
                          MTH_VECTOR3* direction, float size, uint32_t flags) {
    if (!position || !normal || !direction) {
        return;
    }
    // The basis first: a print without one would give every corner NaN.
    MTH_VECTOR3 forward{direction->x, direction->y, 0.0f};
    MTH_VECTOR3 side{};
    if (normalise(forward)) {
        // A vertical direction leaves forward without length and side at zero; a normal parallel
        // to forward gives a zero product. Both cases are caught by the one check on side below.
        side = cross(forward, *normal);
    }
    if (!normalise(side)) {
        hlpWARNING("\"ZVBhv_FootSteps\": direction (%g %g %g) gives no footprint",
                   double(direction->x), double(direction->y), double(direction->z));
        return;
    }

    Create();
    if (!pPool) {
        return;
    }
    auto* step = static_cast<sGMFOOTSTEPDATA*>(satALLOC(pPool));
    if (!step) {
        // With all 128 records in use the oldest print is recycled. It is unlinked but not freed,
        // since the record goes straight back into the list at the tail.
        step = GetOldest();
        if (!step) {
            return;
        }
        Unlink(step);
    }
    step->pNext = nullptr;
    step->Life = FOOTSTEPS_LIFE;
    if (pTail) {
        pTail->pNext = step;
    } else {
        pHead = step;
    }
    pTail = step;

    const MTH_VECTOR3 origin{position->x - 0.1f * normal->x, position->y - 0.1f * normal->y,
                             position->z - 0.1f * normal->z};
    // Offsets along and across the walking direction, in units of size: the quad is 1.0 long and
    // 0.5 wide. With size 20 it reaches 16 behind the point, 4 ahead and 5 to each side.
    const float offsets[4][2] = {{-0.8f, -0.25f}, {-0.8f, 0.25f}, {0.2f, 0.25f}, {0.2f, -0.25f}};
    for (int k = 0; k < 4; ++k) {
        const float f = offsets[k][0] * size, s = offsets[k][1] * size;
        step->Corners[k] = {origin.x + f * forward.x + s * side.x,
                            origin.y + f * forward.y + s * side.y,
                            origin.z + f * forward.z + s * side.z};
    }

    if (flags & FOOTSTEPS_STIMULUS) {
        MTH_VECTOR3 at{position->x, position->y, position->z + kStimulusHeight};
        zvbuSpawnEntity(object, ZVBHV_ENTITY_TYPE(kStimulusType), &at, kStimulusLife, 255, 0, 0, 0,
                        kStimulusGroup, kStimulusFlags);
    }
}

void ZVBhv_FootSteps::Update(float dt) {
    for (sGMFOOTSTEPDATA* step = pHead; step;) {
        // The successor is read first, because Delete clears pNext and hands the record back.
        sGMFOOTSTEPDATA* next = step->pNext.get();
        step->Life -= dt;
        if (step->Life <= 0.0f) {
            Delete(step);
        }
        step = next;
    }
}

void ZVBhv_FootSteps::Draw() {
    if (!pGfxContext) {
        return;
    }
    const int slot = int(ZVBhv_GameManager::GetFXWord(kFxFootSteps) & 0xFF);
    // Texture corners: the heel at the bottom of the picture, the toes at its top.
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (sGMFOOTSTEPDATA* step = pHead; step; step = step->pNext.get()) {
        const float life = step->Life;
        // Gives 1 at 10 seconds left, about 0.97 at 5, 0.78 at 1 and 0 at 0, so a print stays
        // nearly solid and vanishes in its last second.
        const float fade = (0.1f * life - 1.0f) / (3.0f * life + 1.0f) + 1.0f;
        const int x3 = int(step->Corners[3].x * kVariation);
        // The remainder may be negative for negative coordinates; the base value then lies in
        // 56..254 and still fits a byte.
        const auto alpha = uint8_t(int(float(kMaxByte - kAlphaRange + x3 % kAlphaRange) * fade));
        sGFXVECTORex v[4];
        for (int k = 0; k < 4; ++k) {
            const MTH_VECTOR3& c = step->Corners[k];
            const float along = (k == 0 || k == 3) ? c.x : c.y;
            const auto grey = uint8_t(kMaxByte - kGreyRange + int(along * kVariation) % kGreyRange);
            v[k] = {c.x, c.y, c.z, uv[k][0], uv[k][1], grey, grey, grey, alpha};
        }
        // One of four pictures, the same for a print wherever it is drawn from.
        const int pick = ((int(step->Corners[0].x + step->Corners[0].y) % 4) + 4) % 4;
        pGfxContext->PushAlphaFace(v, 4, uint8_t(slot), uint8_t(kFirstRegion + pick), 0);
    }
}

sGMFOOTSTEPDATA* ZVBhv_FootSteps::GetOldest() {
    sGMFOOTSTEPDATA* oldest = nullptr;
    for (sGMFOOTSTEPDATA* step = pHead; step; step = step->pNext.get()) {
        if (step->Life <= 0.0f) {
            return step;
        }
        // The strict comparison lets the earlier record win a tie.
        if (!oldest || step->Life < oldest->Life) {
            oldest = step;
        }
    }
    return oldest;
}

void ZVBhv_FootSteps::Unlink(sGMFOOTSTEPDATA* footstep) {
    sGMFOOTSTEPDATA* previous = nullptr;
    for (sGMFOOTSTEPDATA* step = pHead; step; previous = step, step = step->pNext.get()) {
        if (step != footstep) {
            continue;
        }
        if (previous) {
            previous->pNext = step->pNext;
        } else {
            pHead = step->pNext.get();
        }
        if (pTail == step) {
            // Removing the last record moves the tail back, to null when the list becomes empty;
            // Add relies on that to set the head.
            pTail = previous;
        }
        step->pNext = nullptr;
        return;
    }
}

void ZVBhv_FootSteps::Delete(sGMFOOTSTEPDATA* footstep) {
    if (!footstep) {
        return;
    }
    Unlink(footstep);
    if (pPool) {
        satFREE(pPool, footstep);
    }
}
