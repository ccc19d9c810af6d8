/*
 * Binds a sound's lip-sync curve to one morph weight of a model, then plays it. Starting checks
 * sound, model, node and morph, and stores pointers to the sound and the weight. Each update
 * advances the time and writes the blended sample through that pointer.
 */
#include "CORE/Anm/AnmLipSync.h"

#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"

bool anmLipSyncStart(sAnmLipSync* record, sGDBSND* sound, struct QEN_OBJECT_DELMORMESH* mesh,
                     int model, int morph) {
    // Cleared before the checks, so a failed start leaves a record that updates to 0.
    if (record) {
        *record = {};
    }
    // A curve of no rate has no length.
    if (!record || !sound || !sound->lipSyncBytes || sound->lipSyncRate == 0 || !mesh ||
        !mesh->pScene || model < 0 || model >= mesh->pScene->ModelCount) {
        return false;
    }
    const _GDB_DELMOR_SCENE* scene = mesh->pScene;
    int node = scene->pModels[model].Node;
    auto* xforms = static_cast<sDELMORNODEXFORM*>(mesh->pNodeXForms);
    if (node >= 0 && node < scene->NodeCount && xforms && xforms[node].pMorphWeights &&
        morph >= 0 && uint32_t(morph) < scene->pNodes[node].MorphTargetCount) {
        record->pSound = sound;
        record->pWeight = xforms[node].pMorphWeights + morph;
        return true;
    }
    hlpERROR("No lipsync morph for the mesh %X", scene->pEntry ? scene->pEntry->nameHash : 0u);
    return false;
}

float anmLipSyncUpdate(sAnmLipSync* record, float dt) {
    if (!record || !record->pSound || !record->pWeight) {
        return 0.0f;
    }
    const sGDBSND& s = *record->pSound;
    float weight = 0.0f;
    // Tested before dt is added, so the update that crosses the end still writes the last sample.
    if (record->Time < float(s.lipSyncSize) / float(s.lipSyncRate)) {
        record->Time += dt;
        // Time run backwards stays on the first sample rather than reading before the curve.
        float x = record->Time > 0.0f ? record->Time * float(s.lipSyncRate) : 0.0f;
        // The last sample has no successor to blend with: of 4 samples, x = 2.5 mixes samples 2
        // and 3, x = 3.2 holds sample 3.
        if (x < float(s.lipSyncSize) - 1.0f) {
            uint32_t i = static_cast<uint32_t>(x);
            float fraction = x - float(i);
            weight = ((1.0f - fraction) * s.lipSyncBytes[i] + fraction * s.lipSyncBytes[i + 1]) *
                     0.003921569f;
        } else if (s.lipSyncSize) {
            weight = s.lipSyncBytes[s.lipSyncSize - 1] * 0.003921569f;
        }
    }
    *record->pWeight = weight;
    return weight;
}
