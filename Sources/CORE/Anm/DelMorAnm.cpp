/*
 * Plays the animations of one mesh object and cross-fades from the one being replaced. A push
 * swaps the two sources and sets up the new animation in the one that becomes current. Each
 * integrate call then advances both sources and the blend, and writes the pose through a
 * CDelMorManager. A source keeps its own Time within its own Duration, and only the ratio of the
 * two reaches its context, which scales it to the length of the keyframes. Destroying the system
 * releases both contexts and the handler table with it.
 */
#include "CORE/Anm/DelMorAnm.h"

#include <cmath>
#include <cstring>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorEvents.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"

namespace {

// Seconds from the first to the last frame; 0 for no animation.
float animLength(const CMbr_DelMorAnim* anim) {
    // The negated comparison refuses a NaN rate along with zero and negative ones.
    if (!anim || anim->FrameCount == 0 || !(anim->FrameRate > 0.0f)) {
        return 0.0f;
    }
    // N frames have N - 1 intervals between them: 31 frames at 30 per second last 1 second, and a
    // single frame lasts 0.
    return float(anim->FrameCount - 1) / anim->FrameRate;
}

// A source of no length has nowhere to be but its start.
float positionOf(const DELMORANM_SOURCE& s) {
    return s.Duration > 0.0f ? s.Time / s.Duration : 0.0f;
}

// Adds in double, which holds every 32-bit count exactly, and sticks at 0xFFFFFFFF instead of
// wrapping round to 0.
void addLoops(DELMORANM_SOURCE& s, float wraps) {
    double total = double(s.LoopCount) + double(wraps);
    s.LoopCount = total >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(total);
}

// Advances one source by dt seconds and settles what happens at either end. An ended source is
// left alone, which is also how a frozen previous animation holds its pose. A one-shot stops
// exactly on the boundary, sets ENDED and counts one loop.
void integrateSource(DELMORANM_SOURCE& s, float dt) {
    if (s.Flags & DELMORANM_ENDED) {
        return;
    }
    bool loop = s.Flags & DELMORANM_LOOP;
    if (!(s.Flags & DELMORANM_REVERSED)) {
        s.Time += dt;
        if (!(s.Time >= s.Duration)) {
            return;
        }
        addLoops(s, 1.0f);
        if (!loop) {
            s.Time = s.Duration;
            s.Flags |= DELMORANM_ENDED;
        } else if (!(s.Duration > 0.0f)) {
            // With no duration to divide by, fmod would give NaN, so the source stays at its
            // start.
            s.Time = 0.0f;
        } else {
            // One remainder instead of repeated subtraction, which never ends once the
            // duration is below the time's precision.
            s.Time = std::fmod(s.Time, s.Duration);
        }
        return;
    }
    s.Time -= dt;
    if (!(s.Time < 0.0f)) {
        return;
    }
    if (!loop) {
        addLoops(s, 1.0f);
        s.Time = 0.0f;
        s.Flags |= DELMORANM_ENDED;
        return;
    }
    if (!(s.Duration > 0.0f)) {
        addLoops(s, 1.0f);
        s.Time = 0.0f;
        return;
    }
    // Every wrap back to the end counts.
    float under = -s.Time;
    float rest = std::fmod(under, s.Duration);
    // Rounding removes the float error of the division. From Time 0.5 with Duration 1, a dt of 3
    // gives under 2.5, rest 0.5 and whole 2, so three loops are counted and Time becomes 0.5.
    float whole = std::round((under - rest) / s.Duration);
    if (rest > 0.0f) {
        addLoops(s, whole + 1.0f);
        s.Time = s.Duration - rest;
    } else {
        // An exact multiple rests at 0 without the further jump to the end: a Time of -2 with
        // Duration 1 counts two loops.
        addLoops(s, whole);
        s.Time = 0.0f;
    }
}

// A Duration of 1 keeps positionOf meaningful before the first push. Flags of 0 mean forward and
// one-shot.
void resetSource(DELMORANM_SOURCE& s, DELMORANM_CONTEXT* context) {
    s = {context, 0.0f, 1.0f, 0, 0};
}

// Node indices come from scripts too: one outside the table is refused.
ANM_HANDLER* handlerAt(DELMORANM_SYSTEM* system, int16_t node) {
    if (!system || !system->pHandlers) {
        return nullptr;
    }
    if (node < 0 || uint32_t(node) >= system->HandlerCount) {
        hlpERROR("Animation handler of node %d refused (%u nodes)", node, system->HandlerCount);
        return nullptr;
    }
    return &system->pHandlers[node];
}

} // namespace

// Starts on the first animation of the set; with a null or empty package pAnim stays null. The
// mesh, package and pool are kept as pointers only, so they must outlive the context.
DELMORANM_CONTEXT* delmoranmCreateContext(struct QEN_OBJECT_DELMORMESH* mesh, sGDBMBA* package,
                                          sMEMX* pool) {
    auto* c = static_cast<DELMORANM_CONTEXT*>(
        delmor::allocateCleared(pool, sizeof(DELMORANM_CONTEXT), "DELMORANM_CONTEXT"));
    if (!c) {
        return nullptr;
    }
    c->pMesh = mesh;
    c->pSet = package ? &package->AnimSet : nullptr;
    c->pPool = pool;
    c->pAnim = c->pSet && c->pSet->AnimCount ? c->pSet->pAnims : nullptr;
    return c;
}

void delmoranmDestroyContext(DELMORANM_CONTEXT* context) {
    if (context) {
        delmor::release(context, context->pPool);
    }
}

// An id the set does not have returns a negative index and leaves pAnim as it was, so the caller
// must test the result.
int delmoranmSetKeyframes(DELMORANM_CONTEXT* context, uint32_t id) {
    int index = delmoranmGetIndexExists(context, id);
    if (index >= 0) {
        context->pAnim = &context->pSet->pAnims[index];
    }
    return index;
}

bool delmoranmCheckCompatible(const CMbr_DelMorAnimSet* set, uint32_t id) {
    return set && set->GetAnimIndex(id) >= 0;
}

int delmoranmGetIndexExists(const DELMORANM_CONTEXT* context, uint32_t id) {
    return context && context->pSet ? context->pSet->GetAnimIndex(id) : -1;
}

// Turns a position of 0..1 into seconds of the keyframes. A 2 second animation played over a
// Duration of 4 has position 0.25 after 1 second, which lands on 0.5 seconds here.
void delmoranmEvalTime(DELMORANM_CONTEXT* context, float position) {
    if (!context) {
        return;
    }
    if (!context->pAnim) {
        if (!context->pSet || !context->pSet->AnimCount) {
            return;
        }
        context->pAnim = context->pSet->pAnims;
    }
    context->Time = position * animLength(context->pAnim);
}

uint32_t delmoranmGetFrameCount(const DELMORANM_CONTEXT* context) {
    return context && context->pAnim ? context->pAnim->FrameCount : 0;
}

float delmoranmGetDuration(const DELMORANM_CONTEXT* context) {
    return context ? animLength(context->pAnim) : 0.0f;
}

// Looks up the track of the active model's first bone, or of the model itself when it has no
// bones. Without a valid active model the answer is 0; with a model but no animation it is -1.
int delmoranmGetIndexOfNode0(const DELMORANM_CONTEXT* context) {
    const struct QEN_OBJECT_DELMORMESH* mesh = context ? context->pMesh : nullptr;
    const _GDB_DELMOR_SCENE* scene = mesh ? mesh->pScene : nullptr;
    if (!scene || mesh->ActiveModel < 0 || mesh->ActiveModel >= scene->ModelCount) {
        return 0;
    }
    if (!context->pAnim) {
        return -1;
    }
    const _GDB_DELMOR_MODEL& model = scene->pModels[mesh->ActiveModel];
    uint32_t id = model.pBones && model.BoneCount ? model.pBones[0].Id : model.Id;
    return context->pAnim->NodeIndexFromNodeHash(id);
}

void delmoranmInitializeModule() {}
void delmoranmResetContext(DELMORANM_CONTEXT*) {}
void delmoranmSetNodeFlags(DELMORANM_CONTEXT*) {}

void delmoranmApply_Normal(DELMORANM_CONTEXT* context) {
    CDelMorManager worker;
    if (!context || !worker.SetScene(context->pMesh)) {
        return;
    }
    worker.ResetXforms();
    worker.ApplyAnimation(context->pAnim, context->Time);
    worker.ApplyMorphAnimation(context->pAnim, context->Time);
}

void delmoranmApply_Blend(DELMORANM_CONTEXT* current, DELMORANM_CONTEXT* previous, float weight) {
    CDelMorManager worker;
    if (!current || !previous || !worker.SetScene(current->pMesh)) {
        return;
    }
    worker.ResetXforms();
    worker.ResetMorphs();
    worker.ApplyAnimation(current->pAnim, current->Time);
    worker.BlendAnimation(previous->pAnim, previous->Time, 1.0f - weight);
    worker.ApplyMorphAnimation(current->pAnim, current->Time);
    worker.BlendMorphAnimation(previous->pAnim, previous->Time, 1.0f - weight);
}

DELMORANM_SYSTEM* delmoranmSysCreate(struct QEN_OBJECT_DELMORMESH* mesh, sGDBMBA* package,
                                     sMEMX* pool) {
    if (!mesh || !package || !pool) {
        return nullptr;
    }
    auto* s = static_cast<DELMORANM_SYSTEM*>(
        delmor::allocateCleared(pool, sizeof(DELMORANM_SYSTEM), "DELMORANM_SYSTEM"));
    if (!s) {
        return nullptr;
    }
    s->pMesh = mesh;
    s->pPool = pool;
    s->pDefaultSet = &package->AnimSet;
    uint32_t nodes = mesh->pScene ? mesh->pScene->NodeCount : 0;
    // The table keeps this size for the life of the system, and handlerAt checks against it. The
    // minimum of 1 avoids an empty allocation when the mesh has no scene.
    s->HandlerCount = nodes ? nodes : 1;
    DELMORANM_CONTEXT* a = delmoranmCreateContext(mesh, package, pool);
    DELMORANM_CONTEXT* b = delmoranmCreateContext(mesh, package, pool);
    s->pHandlers = static_cast<ANM_HANDLER*>(delmor::allocateCleared(
        pool, uint64_t(s->HandlerCount) * sizeof(ANM_HANDLER), "ANM_HANDLER"));
    // Testing the three allocations together lets one path give back whichever of them succeeded.
    if (!a || !b || !s->pHandlers) {
        delmoranmDestroyContext(a);
        delmoranmDestroyContext(b);
        delmor::release(s->pHandlers, pool);
        delmor::release(s, pool);
        return nullptr;
    }
    resetSource(s->SourceA, a);
    resetSource(s->SourceB, b);
    // These point into the system's own memory, so the structure cannot be moved or copied byte by
    // byte without setting them again.
    s->pCurrent = &s->SourceA;
    s->pPrevious = &s->SourceB;
    return s;
}

void delmoranmSysDestroy(DELMORANM_SYSTEM* system) {
    if (!system) {
        return;
    }
    sMEMX* pool = system->pPool;
    delmoranmDestroyContext(system->SourceA.pContext);
    delmoranmDestroyContext(system->SourceB.pContext);
    delmor::release(system->pHandlers, pool);
    delmor::release(system, pool);
}

// Makes an animation current and starts the blend towards it. The sources trade places, so a push
// in the middle of a blend drops the older animation at once and fades from the one that was
// current.
void delmoranmSysPushAnim(DELMORANM_SYSTEM* system, uint32_t id, float duration, float blend,
                          uint32_t flags, sGDBMBA* package) {
    if (!system) {
        return;
    }
    bool restart = flags & DELMORANM_RESTART;
    DELMORANM_SOURCE* playing = system->pCurrent;
    const CMbr_DelMorAnim* playingAnim = playing->pContext->pAnim;
    // Repeating the push that is already playing only clears the loop count, so callers may push
    // the same animation every step without restarting it. Flags set during play take part in the
    // comparison.
    if (!restart && playingAnim && playingAnim->Id == id && playing->Flags == flags &&
        playing->Duration == duration && system->BlendDuration == blend) {
        playing->LoopCount = 0;
        return;
    }
    system->pCurrent = system->pPrevious;
    system->pPrevious = playing;
    DELMORANM_SOURCE& cur = *system->pCurrent;
    DELMORANM_SOURCE& prev = *system->pPrevious;

    cur.pContext->pSet = package ? &package->AnimSet : system->pDefaultSet;
    if (delmoranmSetKeyframes(cur.pContext, id) < 0) {
        hlpERROR("No Animation %d In Package", int(id));
    }
    cur.Duration = duration == -1.0f ? delmoranmGetDuration(cur.pContext) : duration;
    cur.Flags = flags;
    const CMbr_DelMorAnim* previousAnim = prev.pContext->pAnim;
    // The same animation in the same direction carries on from where it was, and both sources are
    // marked as blended because there is nothing to fade between. Time is carried in seconds: 1.5
    // pushed into a Duration of 1 becomes 0.5.
    if (!restart && previousAnim && previousAnim->Id == id &&
        (prev.Flags & DELMORANM_REVERSED) == (flags & DELMORANM_REVERSED)) {
        cur.Time = prev.Time;
        if (cur.Time >= cur.Duration) {
            cur.Time -= cur.Duration;
        }
        cur.Flags |= DELMORANM_BLEND_DONE;
        prev.Flags |= DELMORANM_BLEND_DONE;
    } else {
        cur.Time = (flags & DELMORANM_REVERSED) ? cur.Duration : 0.0f;
    }
    cur.LoopCount = 0;
    // ENDED stops integrateSource from moving the previous source, so the blend starts from a
    // still pose.
    if (flags & DELMORANM_FREEZE_PREVIOUS) {
        prev.Flags |= DELMORANM_ENDED;
    }
    system->BlendDuration = blend;
    system->BlendElapsed = 0.0f;
}

// Both sources advance before any pose is evaluated, so a blend mixes two animations that are both
// moving. Once BLEND_DONE is set, only the current one is written.
void delmoranmSysIntegrateTime(DELMORANM_SYSTEM* system, sMTHXFORM*, float dt) {
    if (!system) {
        return;
    }
    DELMORANM_SOURCE& cur = *system->pCurrent;
    DELMORANM_SOURCE& prev = *system->pPrevious;
    integrateSource(cur, dt);
    integrateSource(prev, dt);
    if (cur.Flags & DELMORANM_BLEND_DONE) {
        delmoranmEvalTime(cur.pContext, positionOf(cur));
        delmoranmApply_Normal(cur.pContext);
        return;
    }
    if (dt > 0.0f) {
        system->BlendElapsed += dt;
        if (system->BlendElapsed > system->BlendDuration) {
            system->BlendElapsed = system->BlendDuration;
        }
    }
    // Tested before the zero case below, so a blend of length 0 shows the new animation on the
    // very first step, even with a dt of 0.
    if (system->BlendElapsed >= system->BlendDuration) {
        delmoranmEvalTime(cur.pContext, positionOf(cur));
        delmoranmApply_Normal(cur.pContext);
        cur.Flags |= DELMORANM_BLEND_DONE;
    } else if (system->BlendElapsed == 0.0f) {
        // No blend time has passed yet, so the current animation would have a weight of 0 and the
        // previous one is written alone.
        delmoranmEvalTime(prev.pContext, positionOf(prev));
        delmoranmApply_Normal(prev.pContext);
    } else {
        delmoranmEvalTime(cur.pContext, positionOf(cur));
        delmoranmEvalTime(prev.pContext, positionOf(prev));
        // With a BlendDuration of 0.4, an elapsed time of 0.1 gives the current animation a weight
        // of 0.25.
        delmoranmApply_Blend(cur.pContext, prev.pContext,
                             system->BlendElapsed / system->BlendDuration);
    }
}

uint32_t delmoranmSysGetLoopCnt(const DELMORANM_SYSTEM* system) {
    return system ? system->pCurrent->LoopCount : 0;
}

float delmoranmSysGetDuration(const DELMORANM_SYSTEM* system) {
    return system ? system->pCurrent->Duration : 0.0f;
}

float delmoranmSysGetTimeLeft(const DELMORANM_SYSTEM* system) {
    return system ? system->pCurrent->Duration - system->pCurrent->Time : 0.0f;
}

// Gives a position of 0..1, unlike the duration and time-left queries, which answer in seconds.
float delmoranmSysGetTime(const DELMORANM_SYSTEM* system) {
    return system ? positionOf(*system->pCurrent) : 0.0f;
}

// ENDED is not cleared, so a finished one-shot shows the new position but does not play on from
// it.
void delmoranmSysSetTime(DELMORANM_SYSTEM* system, float position) {
    if (system) {
        system->pCurrent->Time = position * system->pCurrent->Duration;
    }
}

void delmoranmSysSetDuration(DELMORANM_SYSTEM* system, float duration, bool keepPosition) {
    if (!system) {
        return;
    }
    DELMORANM_SOURCE& s = *system->pCurrent;
    // Scales Time with the duration: 1 second of 2 becomes 2 seconds of 4. Without keepPosition
    // the seconds stay and the position shifts.
    if (keepPosition) {
        s.Time = s.Duration > 0.0f ? s.Time * duration / s.Duration : 0.0f;
    }
    s.Duration = duration;
}

uint32_t delmoranmSysGetFlags(const DELMORANM_SYSTEM* system) {
    return system ? system->pCurrent->Flags : 0;
}

// Replaces the whole word, including ENDED and BLEND_DONE, so callers changing one flag should
// start from delmoranmSysGetFlags.
void delmoranmSysSetFlags(DELMORANM_SYSTEM* system, uint32_t flags) {
    if (system) {
        system->pCurrent->Flags = flags;
    }
}

bool delmoranmSysIsBlendOver(const DELMORANM_SYSTEM* system) {
    return !system || system->BlendDuration <= system->BlendElapsed ||
           (system->pCurrent->Flags & DELMORANM_BLEND_DONE);
}

// BLEND_DONE is left as it is, and while it is set on the current source these values do not
// affect the pose.
void delmoranmSysSetBlend(DELMORANM_SYSTEM* system, float elapsed, float duration) {
    if (system) {
        system->BlendElapsed = elapsed;
        system->BlendDuration = duration;
    }
}

// The handler is copied, so the caller's structure need not live on; null clears both fields.
void delmoranmSysSetHandler(DELMORANM_SYSTEM* system, int16_t node, const ANM_HANDLER* handler) {
    if (ANM_HANDLER* h = handlerAt(system, node)) {
        *h = handler ? *handler : ANM_HANDLER{};
    }
}

ANM_HANDLER* delmoranmSysGetHandler(DELMORANM_SYSTEM* system, int16_t node) {
    return handlerAt(system, node);
}

void delmoranmSysClrHandler(DELMORANM_SYSTEM* system, int16_t node) {
    if (ANM_HANDLER* h = handlerAt(system, node)) {
        // Only the function goes; pUser keeps its value.
        h->pFunction = nullptr;
    }
}

// The position is scaled by the animation's own length, not by the source's Duration, because
// events are timed in keyframes.
int delmoranmGetEventState(const DELMORANM_SYSTEM* system, uint32_t id, float position) {
    if (!system) {
        return 0;
    }
    const CMbr_DelMorAnim* anim = system->pCurrent->pContext->pAnim;
    return delmorGetEventState(anim, id, position * animLength(anim));
}
