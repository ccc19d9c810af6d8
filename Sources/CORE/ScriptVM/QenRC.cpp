#include "CORE/ScriptVM/QenRC.h"

#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"

namespace {

MTH_VECTOR3 lerp(const MTH_VECTOR3& a, const MTH_VECTOR3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

void b3Point(const sRCBEZIERSEGMENT& c, float t, MTH_VECTOR3* out) {
    float u = 1.0f - t;
    float k0 = u * u * u, k1 = 3.0f * t * u * u, k2 = 3.0f * t * t * u, k3 = t * t * t;
    out->x = k0 * c.p[0].x + k1 * c.p[1].x + k2 * c.p[2].x + k3 * c.p[3].x;
    out->y = k0 * c.p[0].y + k1 * c.p[1].y + k2 * c.p[2].y + k3 * c.p[3].y;
    out->z = k0 * c.p[0].z + k1 * c.p[1].z + k2 * c.p[2].z + k3 * c.p[3].z;
}

void b3PointDirVel(const sRCBEZIERSEGMENT& c, float t, MTH_VECTOR3* point, MTH_VECTOR3* dir,
                   float* speed) {
    MTH_VECTOR3 q0 = lerp(c.p[0], c.p[1], t), q1 = lerp(c.p[1], c.p[2], t),
                q2 = lerp(c.p[2], c.p[3], t);
    MTH_VECTOR3 r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
    *point = lerp(r0, r1, t);
    MTH_VECTOR3 d{r1.x - r0.x, r1.y - r0.y, r1.z - r0.z};
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    *speed = len;
    *dir = {d.x / len, d.y / len, d.z / len};
}

// The segment and local parameter for t; false for a path without segments.
bool locate(RC_BEZIER_PATH* path, float t, const sRCBEZIERSEGMENT** seg, float* local) {
    int n = path->count;
    if (n <= 0) {
        return false;
    }
    t = !(t >= 0.0f) ? 0.0f : t > 1.0f ? 1.0f : t; // NaN counts as 0
    float f = t * float(n);
    int i = f >= float(n) ? n : int(f);
    if (i >= n) {
        i = n - 1;
        *local = 1.0f;
    } else {
        *local = f - float(i);
    }
    // The count comes from script data: the segment must be there.
    uint64_t at = uint64_t(hostAddr(path->segment)) + uint64_t(i) * sizeof(sRCBEZIERSEGMENT);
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
    b3Point(*seg, local, pos);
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
    b3PointDirVel(*seg, local, pos, dir, vel);
}

void qenRC_ExportResourceAPI() {
    sVSEENGINE* e = qenVSSvc_Level().engine;
    if (!e) {
        hlpERROR("no level script engine for the resource natives");
        return;
    }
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
    s->QueryMeshesInBox(&centre, &half, &dlFilter);
}

void qenRL_NotifyISPChange() {}

void qenRL_DrawOmniProjection(int16_t, MTH_VECTOR3*, int16_t, int16_t, uint32_t, float, int) {}
