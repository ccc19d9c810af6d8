// The level file's model container: binds the model scene, selects the shown model, places
// the object and sets its hit modes.

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_IO.h"

namespace {

// Reads the children of a model container until none are left and writes the known ones into the
// object's type data. The scene child has to come before the model id child, because the id is
// looked up in whichever scene is bound at that moment. A nested container runs through the same
// loop on the same object.
enum : uint32_t {
    kSceneIndex = 1,
    kHitRayMode = 6,
    kXForm = 7,
    kHitVolMode = 8,
    kNested = 9,
    kModelId = 10,
};

// The mode children hold one byte; longer payloads keep only their first byte.
void ReadModeByte(sUFO* ufo, const sUFO_ChunkHeader& h, uint8_t* mode) {
    if (h.size >= 1) {
        ufoReadPieces(ufo, mode, 1, 1, 1);
    }
}

// An id found at index 5 gives mask 0x20. An index of 32 or more has no bit in the mask, so all
// bits stay set. An unknown id still selects model 0 when the scene holds just one.
void SelectModel(struct QEN_OBJECT_DELMORMESH* d, uint32_t id) {
    d->ActiveModel = -1;
    d->ModelMask = 0xFFFFFFFFu;
    if (!d->pScene) {
        return;
    }
    const int model = id == 0xFFFFFFFFu ? -1 : delmorScene_GetModelFromId(d->pScene, id);
    if (model >= 0) {
        d->ActiveModel = model;
        d->ModelMask = model < 32 ? 1u << model : 0xFFFFFFFFu;
    } else if (d->pScene->ModelCount == 1) {
        d->ActiveModel = 0;
        d->ModelMask = 1;
    }
}

} // namespace

void qenIO_LoadDelMorMesh(sQENOBJECT* object, sUFO* ufo) {
    auto* d = static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData);
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        sUFO_StackEntry* entry = ufo->top;
        switch (h.id) {
            case kSceneIndex: {
                int32_t index = 0;
                if (ufoGetChunkData(ufo, &index)) {
                    qenOB_DELMORMESH_SetData(object, index);
                }
                break;
            }
            case kModelId: {
                uint32_t id = 0;
                if (ufoGetChunkData(ufo, &id)) {
                    SelectModel(d, id);
                }
                break;
            }
            case kXForm:
                qenIO_ReadRef(ufo, h.size, &d->XForm);
                break;
            case kHitRayMode:
                ReadModeByte(ufo, h, &d->HitRayMode);
                break;
            case kHitVolMode:
                ReadModeByte(ufo, h, &d->HitVolMode);
                break;
            case kNested:
                qenIO_LoadDelMorMesh(object, ufo);
                break;
            default:
                break;
        }
        // An unchanged stack top means no case consumed the child. Skipping without this test
        // would act on whatever chunk is on top after a case has closed its own.
        if (ufo->top == entry) {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}
