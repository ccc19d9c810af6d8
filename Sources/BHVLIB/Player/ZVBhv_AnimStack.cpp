/*
 * Keeps the player's animations in a list from oldest to newest, drawn from a fixed pool, and
 * layers them on one animation system. A push normally sets the older entries blending out and
 * puts the new one on top. Each update walks from oldest to newest, advances the clocks, drops
 * entries whose blend-out is over and evaluates the rest by weight. The system is pointed at each
 * entry in turn just before it is evaluated. Create must supply a system first: without one a push
 * returns null and an update does nothing.
 */
#include "BHVLIB/Player/ZVBhv_AnimStack.h"

#include <cstring>

#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Anm/DelMorManager.h"

namespace {

// A push whose animation is no longer than its blend-in plays at least this long.
constexpr float kShortestDuration = 0.08f;
constexpr float kStretchedDuration = 0.8f;

} // namespace

ZVBhv_AnimStack::ZVBhv_AnimStack()
    : pSystem(nullptr), pPackage(nullptr), Pool{}, pNewest(nullptr), pFree(nullptr),
      pOldest(nullptr), EventStates{} {
    Reset(nullptr);
}

void ZVBhv_AnimStack::Create(struct QEN_OBJECT_DELMORMESH* mesh, sGDBMBA* package, sMEMX* pool) {
    if (mesh) {
        Reset(delmoranmSysCreate(mesh, package, pool));
        pPackage = package;
    } else {
        Reset(nullptr);
        pPackage = nullptr;
    }
}

void ZVBhv_AnimStack::Destroy() {
    if (pSystem) {
        delmoranmSysDestroy(pSystem);
    }
    // The entries stay linked, but a null system stops pushes and updates, and the next Create
    // rebuilds the pool.
    pSystem = nullptr;
}

void ZVBhv_AnimStack::Reset(DELMORANM_SYSTEM* system) {
    pSystem = system;
    for (int i = 0; i < ZVBHV_ANM_STACK_SIZE; ++i) {
        Pool[i].IdFlags = ZVBHV_ANM_ID_MASK;
        Pool[i].pOlder = nullptr;
        Pool[i].pNewer = nullptr;
        Pool[i].pNextFree = i + 1 < ZVBHV_ANM_STACK_SIZE ? &Pool[i + 1] : nullptr;
    }
    pFree = &Pool[0];
    pNewest = nullptr;
    pOldest = nullptr;
}

void ZVBhv_AnimStack::ClearEventStates() {
    std::memset(EventStates, 0, sizeof EventStates);
}

sZVBHVPLRANMANIM_DATA* ZVBhv_AnimStack::PushAnimStack(uint32_t id, float blendIn, uint32_t flags,
                                                      float duration, float p1, float p2, float p3,
                                                      float p4, float fadeTime, sGDBMBA* package) {
    // Without a system there is no model to play on (its creation failed or it has none).
    if (!pSystem) {
        return nullptr;
    }
    // Only the newest entry is compared, so an animation that is still blending out further down
    // can be pushed again.
    if ((flags & ZVBHV_ANM_PUSH_ONCE) && pNewest && pNewest->Id() == int16_t(id)) {
        return nullptr;
    }
    // Blend-ins come from level scripts too: a negative one would let a duration of 0 or less
    // escape the stretch below and be divided by at every update.
    if (!(blendIn > 0.0f)) {
        blendIn = 0.0f;
    }
    // Comes before the length is settled: for a duration of -1 the system must already hold the
    // animation when it is asked for its duration.
    delmoranmSysPushAnim(pSystem, id, duration, blendIn, 0, package);
    if (duration == -1.0f) {
        duration = delmoranmSysGetDuration(pSystem);
    }
    // Written so that a duration that is not a number (a script's, or a turn's time) takes the
    // short-duration rule too: such an entry would never end.
    if (!(duration > blendIn)) {
        // With a blend-in of 0.2, a duration of 0.05 becomes 0.8 with blend-in 0.4, while a
        // duration of 0.1 is kept and gets blend-in 0.05. Either way the stored duration is above
        // zero, which the division in Evaluate relies on.
        if (!(duration >= kShortestDuration)) {
            duration = kStretchedDuration;
        }
        blendIn = duration * 0.5f;
    }
    // A blend-in of 0 is a cut: the whole stack is emptied, even when the push asks to keep the
    // older entries.
    if (blendIn <= 0.0f) {
        Reset(pSystem);
    } else if (!(flags & ZVBHV_ANM_PUSH_KEEP)) {
        // Older entries hold their pose while they blend out, and none outlasts the new blend-in.
        // For a blend-in of 0.3, an entry with 0.1 left keeps its 0.1, and one with 0.5 left is
        // shortened to 0.3.
        for (sZVBHVPLRANMANIM_DATA* e = pNewest; e; e = e->pOlder) {
            if ((e->IdFlags & ZVBHV_ANM_BLENDOUT) && e->BlendOutLeft < blendIn) {
                continue;
            }
            e->BlendOutLeft = blendIn;
            e->IdFlags = (e->IdFlags | ZVBHV_ANM_FROZEN | ZVBHV_ANM_BLENDOUT) & ~ZVBHV_ANM_LOOP;
        }
    }
    sZVBHVPLRANMANIM_DATA* e = AddAnim();
    e->IdFlags = (id & ZVBHV_ANM_ID_MASK) |
                 ((flags & ZVBHV_ANM_PUSH_LOOP) ? uint32_t(ZVBHV_ANM_LOOP) : 0u) |
                 ((flags & ZVBHV_ANM_PUSH_FROZEN) ? uint32_t(ZVBHV_ANM_FROZEN) : 0u);
    e->Time = 0.0f;
    e->Speed = 1.0f;
    e->BlendInElapsed = 0.0f;
    e->Duration = duration;
    e->BlendIn = blendIn;
    e->FadeTime = fadeTime;
    e->FadeElapsed = 0.0f;
    e->RateMin = p1;
    e->RateMax = p2;
    e->SpeedMin = p3;
    e->SpeedMax = p4;
    e->LoopCount = 0;
    e->pPackage = package;
    ClearEventStates();
    return e;
}

// The flag starts the fade at the next update instead of after the animation's end. With t at 0 or
// below no fade runs, since the update tests FadeTime first.
void ZVBhv_AnimStack::SetBlendDestroyDuration(float t) {
    for (sZVBHVPLRANMANIM_DATA* e = pNewest; e; e = e->pOlder) {
        e->FadeTime = t;
        e->FadeElapsed = 0.0f;
        e->IdFlags |= ZVBHV_ANM_FADE;
    }
}

sZVBHVPLRANMANIM_DATA* ZVBhv_AnimStack::AddAnim() {
    // When the pool is used up the oldest entry gives up its slot, so a push still gets one.
    if (!pFree) {
        FindFreeAnimStack();
    }
    sZVBHVPLRANMANIM_DATA* e = pFree;
    pFree = e->pNextFree;
    e->pNextFree = nullptr;
    e->pOlder = pNewest;
    e->pNewer = nullptr;
    if (pNewest) {
        pNewest->pNewer = e;
    } else {
        pOldest = e;
    }
    pNewest = e;
    return e;
}

// Returns the newer neighbour so that the walk in UpdateAnimStack can go on after the entry is
// unlinked.
sZVBHVPLRANMANIM_DATA* ZVBhv_AnimStack::DeleteAnim(sZVBHVPLRANMANIM_DATA* entry) {
    sZVBHVPLRANMANIM_DATA* older = entry->pOlder;
    sZVBHVPLRANMANIM_DATA* newer = entry->pNewer;
    if (older) {
        older->pNewer = newer;
    }
    if (newer) {
        newer->pOlder = older;
    }
    if (pNewest == entry) {
        pNewest = older;
    }
    if (pOldest == entry) {
        pOldest = newer;
    }
    entry->pOlder = nullptr;
    entry->pNewer = nullptr;
    entry->pNextFree = pFree;
    pFree = entry;
    return newer;
}

sZVBHVPLRANMANIM_DATA* ZVBhv_AnimStack::FindFreeAnimStack() {
    if (!pFree && pOldest) {
        DeleteAnim(pOldest);
    }
    return pFree;
}

uint32_t ZVBhv_AnimStack::GetFlags(const sZVBHVPLRANMANIM_DATA* entry) {
    uint32_t flags = (entry->IdFlags & ZVBHV_ANM_LOOP) ? uint32_t(DELMORANM_LOOP) : 4u;
    if (entry->BlendIn <= 0.0f) {
        flags |= DELMORANM_BLEND_DONE;
    }
    return flags;
}

void ZVBhv_AnimStack::PointSystemAt(const sZVBHVPLRANMANIM_DATA* entry) {
    delmoranmSysPushAnim(pSystem, uint32_t(entry->Id()), entry->Duration, entry->BlendIn,
                         GetFlags(entry), entry->pPackage);
}

void ZVBhv_AnimStack::DeleteAll() {
    while (pOldest) {
        DeleteAnim(pOldest);
    }
}

void ZVBhv_AnimStack::Evaluate(const sZVBHVPLRANMANIM_DATA* entry, bool outright, int morphs,
                               float weight) {
    // Reads the system's current animation, so PointSystemAt must have run for this same entry
    // just before.
    DELMORANM_CONTEXT* context = pSystem->pCurrent->pContext;
    CDelMorManager worker;
    if (!worker.SetScene(pSystem->pMesh)) {
        return;
    }
    if (outright) {
        worker.ResetXforms();
        worker.ResetMorphs();
    }
    delmoranmEvalTime(context, entry->Time / entry->Duration);
    if (!outright) {
        worker.BlendAnimation(context->pAnim, context->Time, weight);
        return;
    }
    worker.ApplyAnimation(context->pAnim, context->Time);
    if (morphs) {
        worker.ApplyMorphAnimation(context->pAnim, context->Time);
    }
}

void ZVBhv_AnimStack::UpdateAnimStack(float dt, int overlay, int morphs) {
    if (!pSystem) {
        return;
    }
    sZVBHVPLRANMANIM_DATA* e = pOldest;
    while (e) {
        if (e->IdFlags & ZVBHV_ANM_BLENDOUT) {
            e->BlendOutLeft -= dt;
            const sZVBHVPLRANMANIM_DATA* newer = e->pNewer;
            // An expired entry stays until the newer one has fully blended in; otherwise the pose
            // beneath a partly weighted animation would vanish. The newer entry is advanced later
            // in this walk, so its elapsed time here is from the previous update.
            if (e->BlendOutLeft <= 0.0f &&
                (!newer || (newer->BlendIn > 0.0f && newer->BlendInElapsed >= newer->BlendIn))) {
                e = DeleteAnim(e);
                continue;
            }
        }
        if (!(e->IdFlags & ZVBHV_ANM_FROZEN)) {
            e->Time += dt * e->Speed;
        }
        if (e->BlendIn > 0.0f) {
            e->BlendInElapsed += dt;
        }
        if (e->Time >= e->Duration) {
            if (e->IdFlags & ZVBHV_ANM_LOOP) {
                // Keeps the overshoot: 1.05 in an animation of length 1.0 continues at 0.05. One
                // length is taken off per update.
                e->Time -= e->Duration;
                ++e->LoopCount;
            } else if (e->LoopCount == 0) {
                // The first time the end is reached, the time stops exactly on it. Later updates
                // let it run past, and that is what makes the Time > Duration test below start the
                // fade.
                e->Time = e->Duration;
                e->LoopCount = 1;
            }
            if (e == pNewest) {
                ClearEventStates();
            }
        }
        PointSystemAt(e);
        // The oldest entry is the base: it resets the pose and is applied at full weight, without
        // its own blend-in or fade. As an overlay nothing is reset, and even the oldest is blended
        // over the existing pose.
        if (e == pOldest && !overlay) {
            Evaluate(e, true, morphs, 1.0f);
        } else {
            float w = 1.0f;
            // An entry with a fade time skips the blend-in ramp and keeps weight 1 until its fade
            // starts. At 0.1 into a fade of 0.4 the weight is 0.75.
            if (e->FadeTime > 0.0f) {
                if (e->Time > e->Duration || (e->IdFlags & ZVBHV_ANM_FADE)) {
                    e->FadeElapsed += dt;
                    if (e->FadeElapsed > e->FadeTime) {
                        // A finished fade empties the whole stack, this entry included, so the
                        // walk has to stop here.
                        DeleteAll();
                        return;
                    }
                    w = 1.0f - e->FadeElapsed / e->FadeTime;
                }
            } else if (e->BlendIn > 0.0f && e->BlendInElapsed < e->BlendIn) {
                w = e->BlendInElapsed / e->BlendIn;
            }
            Evaluate(e, false, morphs, w);
        }
        e = e->pNewer;
    }
}
