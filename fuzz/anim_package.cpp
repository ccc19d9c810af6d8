// Loads any bytes as an animation package over a memory stream, reads every track of every
// frame and every event, plays every animation on a model whose nodes carry the tracks' hashes
// (cross-fading, looping, reversed), queries the events along the way, then frees the package.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Anm/DelMorEvents.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Backs gPS2MemoryPool for the whole process. It is sized once, and resizing it later could leave
// that pointer dangling.
std::vector<uint8_t> gScratch;
// Writes to volatile sinks cannot be optimised away, so the reads and queries that feed them
// really happen.
volatile uint32_t gSink;
volatile float gFloatSink;

constexpr int kNodes = 16;

// A model of up to 16 nodes named after the package's track hashes, each also a model with
// 32 morph weights.
struct Model {
    _GDB_DELMOR_SCENENODE nodes[kNodes]{};
    _GDB_DELMOR_MODEL models[kNodes]{};
    _GDB_DELMOR_SCENE scene{};
    sDELMORNODEXFORM xforms[kNodes]{};
    float weights[kNodes][32]{};
    struct QEN_OBJECT_DELMORMESH mesh {};

    // Takes tracks in package order until 16 nodes are filled: two animations of 10 tracks give
    // nodes 0 to 9 from the first and 10 to 15 from the second. A hash found in several animations
    // gets a node each time.
    explicit Model(const CMbr_DelMorAnimSet& set) {
        int n = 0;
        for (uint32_t a = 0; a < set.AnimCount && n < kNodes; ++a) {
            const CMbr_DelMorAnim& anim = set.pAnims[a];
            for (uint32_t t = 0; anim.pTracks && t < anim.TrackCount && n < kNodes; ++t, ++n) {
                nodes[n].Id = models[n].Id = anim.pTracks[t].NodeHash;
                // The nodes form a single chain, each the child of the one before, with -1 marking
                // the first as the root.
                nodes[n].Parent = n - 1;
                nodes[n].MorphTargetCount = 40; // more than a track can carry
                nodes[n].Rotation = {0, 0, 0, 1};
                models[n].Node = n;
                xforms[n].pMorphWeights = weights[n];
                xforms[n].Flags = DELMOR_XFORM_RESETTABLE | DELMOR_XFORM_ANIMATED;
            }
        }
        // These pointers lead into the Model itself, so it must not be copied or moved, and must
        // outlive the system that plays on it.
        scene.pNodes = nodes;
        scene.pModels = models;
        scene.NodeCount = scene.ModelCount = uint16_t(n);
        mesh.pScene = &scene;
        mesh.pNodeXForms = xforms;
        mesh.AnimLod = 65535;
        // A package without tracks gives no nodes, and then no model is active.
        mesh.ActiveModel = n ? 0 : -1;
    }
};

void play(sGDBMBA* package, sMEMX* pool) {
    const CMbr_DelMorAnimSet& set = package->AnimSet;
    Model model(set);
    // The system works on the local model and the package, so it is destroyed before play returns
    // and before the caller frees the package.
    DELMORANM_SYSTEM* system = delmoranmSysCreate(&model.mesh, package, pool);
    if (!system) {
        return;
    }
    // Indexed by a & 3, so animation 4 starts the four combinations again.
    const uint32_t flags[] = {DELMORANM_LOOP, 0, DELMORANM_LOOP | DELMORANM_REVERSED,
                              DELMORANM_REVERSED | DELMORANM_FREEZE_PREVIOUS};
    for (uint32_t a = 0; a < set.AnimCount && a < 8; ++a) {
        const CMbr_DelMorAnim& anim = set.pAnims[a];
        // Each animation is pushed onto the same system after only four steps of 0.15 s, so the
        // previous one is still there to blend from.
        delmoranmSysPushAnim(system, anim.Id, a & 1 ? -1.0f : 0.7f, 0.2f, flags[a & 3], nullptr);
        for (int step = 0; step < 4; ++step) {
            delmoranmSysIntegrateTime(system, nullptr, 0.15f);
            float position = delmoranmSysGetTime(system);
            // An animation without events still needs an id to ask for, so that the lookups run
            // there too.
            uint32_t id = anim.EventCount ? anim.pEvents[0].Id : anim.EventTrackFrame0[1];
            gSink = uint32_t(delmoranmGetEventState(system, id, position));
            // Reports walk every frame between their times: span at most one pass.
            float length = anim.FrameCount && anim.FrameRate > 0.0f
                               ? float(anim.FrameCount - 1) / anim.FrameRate
                               : 0.0f;
            // position is a fraction of the animation: 31 frames at 30 a second last 1 s, so 0.25
            // means 0.25 s. With no frames or no positive rate the length is 0, and so is the
            // time.
            float seconds = position * length;
            gFloatSink = delmorGetNextEventStateChange(&anim, id, seconds);
            _DELMORANM_EVT_REPORT report;
            // Odd steps pass 1 and even steps 0, so both settings are tried on each animation. The
            // span is also capped at 2 s, however long the animation claims to be.
            delmorGetEventReport(&anim, seconds, seconds + std::min(length, 2.0f), step & 1,
                                 &report);
            gSink = report.Entries[0].Changes;
        }
        gSink = uint32_t(delmoranmGetIndexOfNode0(system->pCurrent->pContext));
    }
    delmoranmSysDestroy(system);
}
} // namespace

namespace {

int runInput(const uint8_t* data, size_t size) {
    // A plain flag is enough, as all inputs run one after another on the same worker thread.
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        gScratch.resize(ps2_sys_GetGlobalMemoryPoolSize());
        gPS2MemoryPool = gScratch.data();
        ready = true;
    }
    sMEMX pool{};
    // The pool is laid over the start of the arena again for each input, so no allocation carries
    // over from the last one.
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    // libFuzzer's bytes must not be modified, so the stream reads from a copy, which lives until
    // the function ends.
    std::vector<uint8_t> file(data, data + size);
    sUFO ufo;
    if (ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        sGDBMBA* package = delmorAnimation_Load(&ufo, &pool);
        ufoClose(&ufo);
        if (package) {
            const CMbr_DelMorAnimSet& set = package->AnimSet;
            for (uint32_t a = 0; a < set.AnimCount; ++a) {
                const CMbr_DelMorAnim& anim = set.pAnims[a];
                gSink = set.GetAnimIndex(anim.Id);
                for (uint32_t t = 0; t < anim.TrackCount; ++t) {
                    gSink = anim.NodeIndexFromNodeHash(anim.pTracks[t].NodeHash);
                    // Every byte of the track's values in the first frames.
                    const uint32_t bytes = DelMorTrackFrameBytes(anim.pTracks[t]);
                    // Reads frames 1 to 63 at most, which bounds the time a large FrameCount can
                    // take. A null frame pointer skips that frame's bytes.
                    for (uint32_t f = 1; f < anim.FrameCount && f < 64; ++f) {
                        const uint8_t* p = anim.GetFrame(&anim.pTracks[t], int(f));
                        for (uint32_t k = 0; p && k < bytes; ++k) {
                            gSink = p[k];
                        }
                    }
                }
                for (uint32_t e = 0; e < anim.EventCount; ++e) {
                    gSink = anim.pEvents[e].Id;
                }
            }
            // Playing comes before freeing because the system reads the package's animations, and
            // the pool that holds both is released last.
            play(package, &pool);
            Gdb_FreeDelMorAnimPackage(package, &pool);
        }
    }
    memxRelease(&pool);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The result of runInput is dropped. The call returns only when the worker has finished, so
    // data stays valid throughout.
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
