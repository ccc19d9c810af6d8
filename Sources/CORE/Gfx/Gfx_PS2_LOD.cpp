// Model level of detail and the feedback that coarsens skinned models while the vertex pool
// overflows.
#include <algorithm>
#include <cmath>

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"

// Picks a model of a level-of-detail group from the camera's distance and field of view, and lets
// a forced coarsening of skinned models run out. FindLOD changes nothing it reads. These three
// globals carry the forced level, its remaining frames and the vertex count from frame to frame,
// and gfxSkinnedLODEndFrame has to run once per frame for the timer to mean frames.
uint32_t gSkinnedMeshBufferLODForce = 0;
uint32_t gSkinnedMeshBufferLODForceTimer = 0;
uint32_t gSkinnedMeshBufferLODForceVertCounter = 0;

namespace {
constexpr float kDegrees = 57.29578f;
constexpr float kMinFov = 4.0f;
constexpr float kMaxFov = 68.75f;
constexpr float kFovScale = 0.015444015f;
constexpr float kMinScale = 0.0625f;
constexpr float kDistanceUnit = 0.1f;
constexpr float kBias = 10.0f;
} // namespace

// Without a scene, a camera context or a valid index, the model passed in comes back unchanged, as
// it does when the lookup finds none.
int FindLOD(sQENOBJECT* object, int model, int bias) {
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, "FindLOD");
    _GDB_DELMOR_SCENE* scene = data ? data->pScene : nullptr;
    if (!scene || !scene->pModels || model < 0 || model >= scene->ModelCount || !pGfxContext) {
        return model;
    }
    const float f = std::clamp(pGfxContext->GetCameraFov() * kDegrees, kMinFov, kMaxFov);
    // A narrow view makes things count as nearer: 4 degrees gives the floor of 0.0625, 68.75 gives
    // 1. At 36.375 degrees t is 0.5, so 200 units become d = 10, or 20 with bias.
    const float t = std::max((f - kMinFov) * kFovScale, kMinScale);
    MTH_VECTOR3 from{};
    pGfxContext->GetCameraFrom(&from);
    const float* p = data->XForm.Ref.m[3];
    const float dx = p[0] - from.x, dy = p[1] - from.y, dz = p[2] - from.z;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) * t * kDistanceUnit;
    if (bias) {
        d += kBias;
    }
    const int r = delmorScene_GetModelFromIdAndLOD(scene, scene->pModels[model].LodGroup, d);
    return r < 0 ? model : r;
}

// The timer stands still in frames that fill the pool. Testing for zero before the decrement keeps
// the unsigned timer from wrapping.
void gfxSkinnedLODEndFrame() {
    if (gSkinnedMeshBufferLODForceVertCounter < kDelMorPoolVertices &&
        gSkinnedMeshBufferLODForceTimer != 0 && --gSkinnedMeshBufferLODForceTimer == 0) {
        gSkinnedMeshBufferLODForce = 0;
    }
}

uint32_t gfxPaddedVertices(uint32_t n) {
    // 12-byte vertices reach a 16-byte boundary every fourth vertex.
    return (n + 3) & ~3u;
}
