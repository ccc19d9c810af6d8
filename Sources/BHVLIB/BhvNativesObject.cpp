/*
 * Lets scripts shoot around a point, test whether an object can be seen, and change its shadow,
 * skin and ambient colour. Pointer arguments are checked by Present, which traces a null, and
 * model data is reached through ModelOf, which yields null for other object types. The ambient
 * natives share the model's light cache: setting stores a colour and raises a flag, restoring
 * drops the flag.
 */
#include "BHVLIB/BhvNativesObject.h"

#include "BHVLIB/BhvNativesPlayer.h"

#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_Sprite.h"

namespace {

constexpr uint32_t kObjectDrawn = 0x1;
constexpr uint32_t kObjectCastsShadow = 0x200000;
constexpr uint32_t kOwnAmbient = 0x1; // light-cache flag: the model keeps its own ambient colour
constexpr uint32_t kGroupSeenThrough = 129;
// Surface types of sprite maps that do not hide what lies behind them.
constexpr int kSurfaceSeeThrough0 = 34;
constexpr int kSurfaceSeeThrough1 = 35;

bool Present(const void* argument, int native) {
    if (!argument) {
        bhvNativeTraceOnce(native, "null argument, ignored");
    }
    return argument != nullptr;
}

struct QEN_OBJECT_DELMORMESH* ModelOf(sQENOBJECT* object) {
    // The type test must come before the cast, since pTypeData is only model data for this object
    // type.
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)
               : nullptr;
}

// Ray filter for bhvnObjectIsVisible: 0 lets the ray pass the object, 1 makes it block the view.
// Undrawn objects, see-through sprites and members of the seen-through group are passed; an object
// without behaviour blocks.
int VisibleFilter(sQENOBJECT* object, sQENHITRAY*) {
    if (!(object->Flags & kObjectDrawn)) {
        return 0;
    }
    if (object->Type == QEN_OBJECT_SPRITE && object->pTypeData) {
        const int surface =
            pGfxContext->GetMapSlotSurfaceType(qenOB_SPRITE_Record(object)->MapSlot);
        if (surface == kSurfaceSeeThrough0 || surface == kSurfaceSeeThrough1) {
            return 0;
        }
    }
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    return bhv && bhv->IsInGroup(kGroupSeenThrough) ? 0 : 1;
}

} // namespace

void bhvnShootInRange(sQENOBJECT* parent, MTH_VECTOR3* from, float power, float range,
                      float killRange) {
    if (Present(from, BHV_N_SHOOTINRANGE)) {
        zvbuShootInRange(parent, *from, power, range, killRange, nullptr);
    }
}

int bhvnObjectIsVisible(sQENOBJECT* object, float xMin, float xMax, float yMin, float yMax) {
    if (!Present(object, BHV_N_ISVISIBLE) || !Present(pGfxContext, BHV_N_ISVISIBLE)) {
        return 0;
    }
    MTH_VECTOR3 position;
    object->pVTable->GetPosition(object, &position);
    // TrsVector overwrites its argument, so a copy is transformed and the world position is kept
    // for the ray.
    MTH_VECTOR3 screen = position;
    pGfxContext->TrsVector(&screen);
    // Rejects points not in front of the camera; written as a negation, it also rejects a NaN
    // depth.
    if (!(screen.z > 0.0f)) {
        return 0;
    }
    int width = 0;
    int height = 0;
    pGfxContext->GetDisplaySize(&width, &height);
    // The limits are fractions of the display size, edges included: on a width of 640, xMin 0.25
    // and xMax 0.75 accept x from 160 to 480.
    if (screen.x < xMin * float(width) || screen.x > xMax * float(width) ||
        screen.y < yMin * float(height) || screen.y > yMax * float(height)) {
        return 0;
    }
    MTH_VECTOR3 camera;
    pGfxContext->GetCameraFrom(&camera);
    sQENHITRAY ray{};
    // One ray from the object's position to the camera decides, so an object whose position is
    // covered counts as hidden even if other parts show. The fields below are set after the init
    // call so that it cannot overwrite them.
    qenGC_InitHitRay(&ray, 0, &position, &camera, 0xffffffff, object);
    ray.BestParam = 1.0f;
    ray.pFilter = VisibleFilter;
    qenGC_FindHitRay(&ray);
    return (ray.HitFlags & QEN_HITRAY_HIT) ? 0 : 1;
}

void bhvnSetCastRTShadow(sQENOBJECT* object, int cast) {
    // The player code is asked first; a nonzero answer means it has dealt with the object, and the
    // flag is left alone.
    if (Present(object, BHV_N_SETCASTRTSHADOW) && !bhvnPlayerSetCastRTShadow(object, cast)) {
        object->Flags =
            cast ? (object->Flags | kObjectCastsShadow) : (object->Flags & ~kObjectCastsShadow);
    }
}

int bhvnMeshSelectSkin(sQENOBJECT* object, const char* name) {
    struct QEN_OBJECT_DELMORMESH* mesh = ModelOf(object);
    if (!mesh) {
        bhvNativeTraceOnce(BHV_N_MESHSELECTSKIN, "not a model object, ignored");
        return 0;
    }
    return int(zvbuSelectModelByName(mesh, name));
}

uint32_t bhvnGetAmbientColor(sQENOBJECT* object) {
    if (!Present(object, BHV_N_GETAMBIENTCOLOR)) {
        return 0;
    }
    const struct QEN_OBJECT_DELMORMESH* mesh = ModelOf(object);
    if (!mesh) {
        return 0;
    }
    uint32_t colour = 0;
    for (float channel : mesh->LightCache.Ambient) {
        // Each step pushes the earlier channels up a byte, so the first of four ends in the top
        // byte. Fractions are cut off: 0.5 gives 127.5, stored as 0x7f.
        colour = colour << 8 | (uint32_t(int(channel * 255.0f)) & 0xff);
    }
    return colour;
}

void bhvnRestoreAmbientColor(sQENOBJECT* object) {
    if (!Present(object, BHV_N_RESTOREAMBIENTCOLOR)) {
        return;
    }
    if (struct QEN_OBJECT_DELMORMESH* mesh = ModelOf(object)) {
        // Only the flag is cleared; the stored channels keep their values.
        mesh->LightCache.Flags &= ~kOwnAmbient;
    }
}

void bhvnSetAmbientColor(sQENOBJECT* object, uint32_t colour) {
    if (!Present(object, BHV_N_SETAMBIENTCOLOR)) {
        return;
    }
    if (struct QEN_OBJECT_DELMORMESH* mesh = ModelOf(object)) {
        for (int c = 0; c < 4; ++c) {
            // Channel 0 comes from the top byte, matching bhvnGetAmbientColor. For 0x80000000 the
            // shift is 24, and 128 * 0.003921569 gives about 0.502.
            mesh->LightCache.Ambient[c] = float((colour >> (24 - 8 * c)) & 0xff) * 0.003921569f;
        }
        mesh->LightCache.Flags |= kOwnAmbient;
    }
}
