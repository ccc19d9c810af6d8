// Loads any bytes as a model scene, binds it to a model object of a small level engine, then
// flattens its skins and runs hit rays and hit volumes of every mode against it.
#include "FuzzLowStack.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "FuzzEngine.h"
#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Runs 7 modes x 2 settings of SeveralModels x 4 segments, so 56 rays and 56 volumes for each
// scene that loads. The modes are written straight into the object's data, which the two vtable
// calls are given through o.
void Probe(sQENOBJECT* o) {
    auto* d = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    const MTH_VECTOR3 ends[4][2] = {{{-50, 0, 0}, {50, 0, 0}},
                                    {{0, -50, 1}, {0, 50, 1}},
                                    {{0, 0, 50}, {0, 0, -50}},
                                    {{0, 0, 0}, {3, 4, 5}}};
    for (int mode = 0; mode < 7; ++mode) {
        d->HitRayMode = uint8_t(mode);
        d->HitVolMode = uint8_t(mode);
        for (int several = 0; several < 2; ++several) {
            d->SeveralModels = uint32_t(several);
            for (const auto& e : ends) {
                // The ray and the volume are built anew on each pass, so no result of one mode
                // reaches the next. BestParam is set after the init call, which could otherwise
                // replace it.
                sQENHITRAY ray{};
                qenGC_InitHitRay(&ray, 0, &e[0], &e[1], QEN_OBJECT_DELMORMESH, nullptr);
                ray.BestParam = 1.0f;
                o->pVTable->FillHitRay(o, &ray);
                sQENHITVOL vol{};
                const MTH_VECTOR3 half{2, 2, 2};
                qenGC_InitHitVol(&vol, 0, &e[1], &half, QEN_OBJECT_DELMORMESH, nullptr);
                o->pVTable->FillHitVol(o, &vol);
            }
        }
    }
    CDelMorManager worker;
    worker.SetScene(d);
    // The scene pointer is tested before its count is read, and at most 16 models are flattened,
    // which bounds the time one input can take.
    for (int m = 0; d->pScene && m < d->pScene->ModelCount && m < 16; ++m) {
        worker.FlattenSkin(m, true);
        worker.NewFlattenSkin(m, false);
    }
}
} // namespace

namespace {
int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    sQENENGINECONFIG c{};
    c.TagCount = 2;
    c.ObjectCount = 4;
    c.BehaviourCount = 2;
    c.SharedDataCount = 1;
    c.XNodeCount = 1;
    c.DelMorMeshCount = 2;
    FuzzEngine level(16 * 1024 * 1024, c);
    // A copy of exactly the input's size, which can be written to, unlike the fuzzer's const data.
    std::vector<uint8_t> file(data, data + size);
    sUFO ufo;
    // Without an engine the stream is never opened, so there is nothing to close on that path.
    if (level.engine && ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        _GDB_DELMOR_SCENE* scene = delmorScene_Load(&ufo, &level.pool);
        // Closed before the scene is tested, so a failed load closes the stream too.
        ufoClose(&ufo);
        if (scene) {
            sQENOBJECT* o = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 0);
            if (o) {
                qenOB_DELMORMESH_SetData(o, scene);
                Probe(o);
                // The object was given the scene, so it goes first; the scene is freed even when
                // no object could be created.
                qenOB_Destroy(o);
            }
            delmorScene_Free(&level.pool, scene);
        }
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
