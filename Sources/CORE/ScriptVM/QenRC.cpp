/*
 * Evaluates Bezier paths for scripts and refreshes lighting when a dynamic light group changes
 * colour. Both path functions first turn a parameter over the whole path into one segment and a
 * parameter within it, then leave the curve maths to the base library; a path that yields no
 * segment gives zeros. The two are registered as script natives. The colour change reaches the
 * meshes around the group's lights through a box query.
 */
#include "CORE/ScriptVM/QenRC.h"

#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"

namespace {

// The segment and local parameter for t; false for a path without segments.
bool locate(RC_BEZIER_PATH* path, float t, const sRCBEZIERSEGMENT** seg, float* local) {
    int n = path->count;
    if (n <= 0) {
        return false;
    }
    t = !(t >= 0.0f) ? 0.0f : t > 1.0f ? 1.0f : t; // NaN counts as 0
    float f = t * float(n);
    // Each segment covers an equal share of t: with 4 segments, t = 0.6 gives f = 2.4, so segment
    // 2 at 0.4. At t = 1 the index is pulled back to 3 with local 1, the end of the last segment.
    int i = f >= float(n) ? n : int(f);
    if (i >= n) {
        i = n - 1;
        *local = 1.0f;
    } else {
        *local = f - float(i);
    }
    // The count comes from script data: the segment must be there.
    uint64_t at = uint64_t(hostAddr(path->segment)) + uint64_t(i) * sizeof(sRCBEZIERSEGMENT);
    // Summed in 64 bits, as a large count times 52 bytes passes 4 GB and would wrap in 32. Only
    // the chosen segment is checked, not the whole path.
    if (at > 0xFFFFFFFFull || !hostIsConsoleMemory(uint32_t(at), sizeof(sRCBEZIERSEGMENT))) {
        hlpERROR("Bezier path of %d segments runs outside memory", n);
        return false;
    }
    *seg = static_cast<const sRCBEZIERSEGMENT*>(hostPtr(uint32_t(at)));
    return true;
}

// A path without segments stays at its start: the origin of its record.
const MTH_VECTOR3 kNoPathPoint{0.0f, 0.0f, 0.0f};

int dlFilter(void* object, void* /*volume*/) {
    vseServices()->MeshInvalidateLighting(object);
    return 0;
}

} // namespace

void rcBezierPath_EvalPoint(RC_BEZIER_PATH* path, float t, MTH_VECTOR3* pos) {
    const sRCBEZIERSEGMENT* seg;
    float local;
    if (!locate(path, t, &seg, &local)) {
        *pos = kNoPathPoint;
        return;
    }
    mthB3_EvalPoint(seg, local, pos);
}

void rcBezierPath_EvalPointDirVel(RC_BEZIER_PATH* path, float t, MTH_VECTOR3* pos, MTH_VECTOR3* dir,
                                  float* vel) {
    const sRCBEZIERSEGMENT* seg;
    float local;
    if (!locate(path, t, &seg, &local)) {
        *pos = kNoPathPoint;
        *dir = kNoPathPoint;
        *vel = 0.0f;
        return;
    }
    mthB3_EvalPointDirVelocity(seg, local, pos, dir, vel);
}

void qenRC_ExportResourceAPI() {
    sVSEENGINE* e = qenVSSvc_Level().engine;
    if (!e) {
        hlpERROR("no level script engine for the resource natives");
        return;
    }
    // Scripts reach natives by symbol number, so the order of these two registrations must stay.
    vseAddNative<&rcBezierPath_EvalPoint>(
        e, "void Rc::Path:EvalPoint(RC_BEZIER_PATH *pPath,float t,MTH_VECTOR3 *pPos)");
    vseAddNative<&rcBezierPath_EvalPointDirVel>(
        e, "void Rc::Path:EvalPointDirVel(RC_BEZIER_PATH *pPath,float t,MTH_VECTOR3 "
           "*pPos,MTH_VECTOR3 *pDir,float *pVel)");
}

void qenDL_SetColor(int group, uint32_t colour) {
    cVSESERVICES* s = vseServices();
    s->SetDLightColor(group, colour);
    void** lights = nullptr;
    int count = s->GetDLights(group, &lights);
    if (count <= 0 || !lights) {
        return;
    }
    // Starts inside out, so the first light's box replaces both corners.
    MTH_VECTOR3 lo{3.4e37f, 3.4e37f, 3.4e37f}, hi{-3.4e37f, -3.4e37f, -3.4e37f};
    for (int i = 0; i < count; ++i) {
        MTH_VECTOR3 bmin, bmax;
        if (!s->LightWorldBox(lights[i], &bmin, &bmax)) {
            continue;
        }
        lo = {std::fmin(lo.x, bmin.x), std::fmin(lo.y, bmin.y), std::fmin(lo.z, bmin.z)};
        hi = {std::fmax(hi.x, bmax.x), std::fmax(hi.y, bmax.y), std::fmax(hi.z, bmax.z)};
    }
    MTH_VECTOR3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    MTH_VECTOR3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // One box spans all the lights, so meshes lying between distant lights are invalidated too.
    s->QueryMeshesInBox(&centre, &half, &dlFilter);
}

void qenRL_NotifyISPChange() {}

void qenRL_DrawOmniProjection(int16_t, MTH_VECTOR3*, int16_t, int16_t, uint32_t, float, int) {}
