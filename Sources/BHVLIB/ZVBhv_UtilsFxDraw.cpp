// Effects drawn for the current frame only: each call builds a few faces or beams and hands
// them to the graphics context, whose alpha sorter or 2D list draws them.

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/GfxLightCache.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"

using GM = ZVBhv_GameManager;
using mth::add;
using mth::dot;
using mth::scale;
using mth::sub;

namespace {

// The effect maps the level script installs, by their byte offsets in the FX table.
uint8_t mapGlow() {
    return GM::GetFXByte(0);
}
uint8_t mapLaser() {
    return GM::GetFXByte(16);
}
uint8_t mapFlash() {
    return GM::GetFXByte(68);
}

MTH_VECTOR3 row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// A point given in the frame's axes, carried to world space.
MTH_VECTOR3 inFrame(const sMTHMATRIX43& f, float x, float y, float z) {
    // Rows 0 to 2 are the axes and row 3 the origin: in an unrotated frame at (10, 0, 0) the point
    // (1, 2, 0) lands at (11, 2, 0).
    return add(add(add(scale(row(f, 0), x), scale(row(f, 1), y)), scale(row(f, 2), z)), row(f, 3));
}

// The colour is split from the top byte down, with alpha in the lowest: 0xFFFFFF80 has alpha 128.
sGFXVECTORex vertex(const MTH_VECTOR3& p, float u, float v, uint32_t colour) {
    return {p.x,
            p.y,
            p.z,
            u,
            v,
            uint8_t(colour >> 24),
            uint8_t(colour >> 16),
            uint8_t(colour >> 8),
            uint8_t(colour)};
}

sGFXBEAMSETUP beam(const MTH_VECTOR3& start, const MTH_VECTOR3& end, float startWidth,
                   float endWidth, uint32_t colour, uint8_t endAlphaScale, uint8_t map,
                   uint8_t region) {
    // Zeroed first, so fields not set below hold 0. Both ends get the same colour; a caller that
    // wants a fade changes EndColor afterwards.
    sGFXBEAMSETUP b{};
    b.Start = start;
    b.End = end;
    b.StartWidth = startWidth;
    b.EndWidth = endWidth;
    b.UScale = 1.0f;
    b.UOffset = 0.0f;
    b.StartColor = colour;
    b.EndColor = colour;
    b.StartAlphaScale = 255;
    b.EndAlphaScale = endAlphaScale;
    b.Map = map;
    b.Region = region;
    b.Mode = 0;
    return b;
}

} // namespace

uint32_t zvbuFXLerpColour(uint32_t a, uint32_t b, float w) {
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float ca = float((a >> shift) & 0xFFu);
        const float cb = float((b >> shift) & 0xFFu);
        // w is not limited to 0..1, so a channel can leave the byte range: 200 to 100 at w 3 gives
        // -100, kept at 0. The clamp comes before the cast because a negative float has no valid
        // unsigned value.
        const float c = std::trunc(ca + (cb - ca) * w);
        const uint32_t byte = c <= 0.0f ? 0u : (c >= 255.0f ? 255u : uint32_t(c));
        out |= byte << shift;
    }
    return out;
}

void zvbuFXDrawNeon(MTH_VECTOR3* a, MTH_VECTOR3* b, float width, uint32_t colour) {
    if (!pGfxContext) {
        return;
    }
    MTH_VECTOR3 sa = *a;
    MTH_VECTOR3 sb = *b;
    pGfxContext->TrsVector(&sa);
    pGfxContext->TrsVector(&sb);
    // The distance is compared squared, so the limit is about 31.6 screen units: 30 apart gives
    // 900 and a square, 32 gives 1024 and a beam.
    const float dx = sa.x - sb.x;
    const float dy = sa.y - sb.y;
    // Short on screen: a beam would be thinner than its own glow.
    if (dx * dx + dy * dy < 1000.0f) {
        MTH_VECTOR3 middle = scale(add(*a, *b), 0.5f);
        pGfxContext->PushAlphaFace2D(&middle, width, colour, nullptr, mapGlow(), 20, 64);
        return;
    }
    sGFXBEAMSETUP tube = beam(*a, *b, width, width, colour, 255, mapGlow(), 21);
    pGfxContext->DrawBeam(&tube, 64);
}

void zvbuFXDrawLaserSight(MTH_VECTOR3& start, MTH_VECTOR3& end) {
    if (!pGfxContext) {
        return;
    }
    sGFXBEAMSETUP b = beam(start, end, 0.5f, 0.5f, 0xFF0000FFu, 255, mapLaser(), 0);
    b.EndColor = 0x00000000u;
    // The whole beam samples one column of the texture.
    b.UScale = 0.0f;
    b.UOffset = 0.1f;
    b.Mode = 1;
    pGfxContext->DrawBeam(&b, 0);
}

void zvbuFXDrawMGFlash(MTH_VECTOR3& position, MTH_VECTOR3& direction) {
    if (!pGfxContext) {
        return;
    }
    sMTHMATRIX43 f;
    const MTH_VECTOR3 unit = mth::normalise(direction);
    mthMat43_ComputeUnalign(&f, &unit);
    // Row 2 of the frame is the firing direction and row 3 the given position, so the z passed to
    // inFrame is distance along the shot.
    mth::setRow(f.m[3], position);

    // With mthRand at 0.5 the core beam is 9.5 long, 2.1 wide at its base and 1.5 at its tip.
    const float length = 6.0f + 7.0f * mthRand();
    const float width = 1.2f + 0.6f * mthRand();
    const uint32_t alpha = uint32_t(mthIRand()) & 0xFFu;
    sGFXBEAMSETUP core = beam(inFrame(f, 0.0f, 0.0f, 0.0f), inFrame(f, 0.0f, 0.0f, length),
                              1.4f * width, width, 0xFFFFFF00u | alpha, 160, mapFlash(), 0);
    pGfxContext->DrawBeam(&core, 0);

    for (int i = 0; i < 6; ++i) {
        // The step is about 60 degrees. Each petal draws its own and multiplies it by i, so the
        // first stays at 0 and the last strays by five times its jitter.
        const float step = mth::kPi / 3.0f + (mthRand() - 0.5f) * mth::kPi / 30.0f;
        const float theta = float(i) * step;
        const float k = 0.5f - 0.4f * mthRand();
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        const MTH_VECTOR3 base = inFrame(f, -k * s, k * c, 0.5f);
        // 0.94 and 0.34 make a nearly unit vector (0.8836 + 0.1156 = 0.9992) about 70 degrees off
        // the firing axis, so petal is in effect the beam's length.
        const MTH_VECTOR3 out = add(add(scale(row(f, 0), -0.94f * s), scale(row(f, 1), 0.94f * c)),
                                    scale(row(f, 2), 0.34f));
        const float petal = 2.0f + 0.8f * mthRand();
        const uint8_t region = uint8_t(5 + mthIRand() % 3);
        const uint32_t colour = 0xFFFFFF00u | (uint32_t(mthIRand()) & 0xFFu);
        sGFXBEAMSETUP b =
            beam(base, add(base, scale(out, petal)), width, width, colour, 160, mapFlash(), region);
        pGfxContext->DrawBeam(&b, 0);
    }
}

namespace {

// Moves alpha towards 255 as fov falls below 1: alpha 55 at fov 0.5 becomes 55 + 200 * 0.5 = 155.
// The caller makes sure that fov is below 1.
uint32_t glareAlpha(uint32_t colour, float fov) {
    const float a = float(colour & 0xFFu);
    return (colour & 0xFFFFFF00u) | (uint32_t(a + (255.0f - a) * (1.0f - fov)) & 0xFFu);
}

} // namespace

void zvbuFXDrawMGSTorche(short clip, sQENOBJECT* owner, MTH_VECTOR3* origin, uint32_t originColour,
                         float originWidth, MTH_VECTOR3* end, uint32_t endColour, float endWidth) {
    if (!pGfxContext) {
        return;
    }
    const MTH_VECTOR3 a = *origin;
    const MTH_VECTOR3 d = sub(*end, a);
    const float length = mth::length(d);
    const MTH_VECTOR3 dir = scale(d, 1.0f / length);
    int n = int(0.8f * length + 0.5f);

    MTH_VECTOR3 from;
    MTH_VECTOR3 at;
    pGfxContext->GetCameraFrom(&from);
    pGfxContext->GetCameraAt(&at);
    const float fov = pGfxContext->GetCameraFov();
    const MTH_VECTOR3 view = sub(at, from);
    // Checked against 0.0001 below to avoid dividing by zero. A cosine of -0.99 or less means the
    // camera looks back within about 8 degrees of the beam's axis.
    const float viewLength = mth::length(view);
    // Looked into head-on through a narrow view, the beam glares.
    if (viewLength >= 0.0001f && dot(view, dir) / viewLength <= -0.99f && fov < 1.0f) {
        // A beam 100 long has 80 squares, which drop to 20 at fov 0.5. The floor of 10 also lifts
        // a short beam that had fewer.
        n = int(float(n) * fov * fov);
        if (n <= 9) {
            n = 10;
        }
        originColour = glareAlpha(originColour, fov);
        endColour = glareAlpha(endColour, fov);
    }

    float reach = length;
    MTH_VECTOR3 cellProbe = a;
    if (clip != -1 && qenISP_CellIDFromVector(&cellProbe, clip) != -1) {
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, &a, end, 0xFFFFFFFFu, owner);
        // Starting the best hit at 1 limits the result to the segment from origin to end; a value
        // still at 1 afterwards means no hit.
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (ray.BestParam < 1.0f) {
            const float t = ray.BestParam;
            reach = mth::length(sub(ray.HitPoint, a));
            // The spot takes the width and colour the beam has at the hit: widths 2 to 10 with a
            // hit at 0.25 give a half side of 4.
            const float s = originWidth + (endWidth - originWidth) * t;
            sMTHMATRIX43 f;
            mthMat43_ComputeUnalign(&f, &ray.HitNormal);
            mth::setRow(f.m[3], ray.HitPoint);
            const uint32_t colour = zvbuFXLerpColour(originColour, endColour, t);
            sGFXVECTORex spot[4] = {
                vertex(inFrame(f, -s, -s, 0.0f), 0.0f, 0.0f, colour),
                vertex(inFrame(f, s, -s, 0.0f), 1.0f, 0.0f, colour),
                vertex(inFrame(f, s, s, 0.0f), 1.0f, 1.0f, colour),
                vertex(inFrame(f, -s, s, 0.0f), 0.0f, 1.0f, colour),
            };
            pGfxContext->PushAlphaFace(spot, 4, mapGlow(), 11, 0);
        }
    }

    for (int k = 0; k < n; ++k) {
        // A single square has no spacing to share: it stands at the origin.
        const float u = n > 1 ? float(k) / float(n - 1) : 0.0f;
        // Squaring u bunches the squares near the origin, while size and colour follow plain u:
        // with n = 5 they stand at 0, 1/16, 1/4, 9/16 and the full length.
        MTH_VECTOR3 p = add(a, scale(dir, u * u * length));
        const float size = originWidth + (endWidth - originWidth) * u;
        pGfxContext->PushAlphaFace2D(&p, size, zvbuFXLerpColour(originColour, endColour, u),
                                     nullptr, mapGlow(), 11, 0);
        // Tested after drawing, so the first square past the hit is still drawn and the beam does
        // not stop short of the surface.
        if (mth::length(sub(p, a)) > reach) {
            break;
        }
    }
}

namespace {

// What one light contributes, worked out once for the object and used again under each node.
struct sFOOTSHADOW {
    sMTHMATRIX43 Rotation;
    float LengthFactor;
    float Strength;
};

constexpr int kShadowLights = 4;
constexpr int kShadowsKept = 2;
// Half the base of the shadow triangle, whose base corners stand at minus and plus 8.6625.
constexpr float kShadowWidth = 0.875f * 9.9f;

// Strongest first; equal strengths keep their light order.
void sortShadows(sFOOTSHADOW* shadows, int count) {
    // Each swap starts again from the first pair. The comparison must stay strict: with equal
    // strengths swapped, the loop would not end.
    for (int i = 0; i + 1 < count;) {
        if (shadows[i].Strength < shadows[i + 1].Strength) {
            const sFOOTSHADOW swap = shadows[i];
            shadows[i] = shadows[i + 1];
            shadows[i + 1] = swap;
            i = 0;
        } else {
            ++i;
        }
    }
}

} // namespace

void zvbuFxDrawFootShadows(sQENOBJECT* object, int count, int* nodeIds, int, float, float) {
    if (!pGfxContext || !object || object->Type != QEN_OBJECT_DELMORMESH || !object->pTypeData) {
        return;
    }
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData.get());
    MTH_VECTOR3 position;
    object->pVTable->GetPosition(object, &position);
    const MTH_VECTOR3 raised = add(position, {0.0f, 0.0f, 3.0f});

    sFOOTSHADOW shadows[kShadowLights];
    int shadowCount = 0;
    for (const GFX_LIGHT_ENTRY& entry : mesh->LightCache.Lights) {
        const sQENOBJ_LIGHT* light = entry.pLight;
        if (!light || entry.Weight == 0.0f) {
            continue;
        }
        const float intensity = entry.Weight > 1.0f ? 1.0f : entry.Weight;
        MTH_VECTOR3 d = sub(light->Position, raised);
        mthV3_ToSpherical(&d);
        const float azimuth = d.x;
        const float elevation = std::fabs(d.y);
        const float distance = d.z;
        // Dropping lights out of reach before the division below also guarantees a range above 0
        // there.
        if (light->Range <= distance) {
            continue;
        }
        sFOOTSHADOW& s = shadows[shadowCount++];
        // The long point lies along +y, at 90 degrees; turning it by the azimuth plus 90 puts it
        // at azimuth plus 180, opposite the light.
        mthMat43_ComputeRotateZ(&s.Rotation, azimuth + mth::kHalfPi);
        // In radians: elevation 0 gives 1, 0.75 gives 0.5, and a light almost overhead gives 0.
        s.LengthFactor = elevation > 1.5f ? 0.0f : (1.5f - elevation) * 2.0f / 3.0f;
        // Halfway through its range a light of full weight gets 0.5 * 0.5 * 2 = 0.5.
        s.Strength = (1.0f - distance / light->Range) * 0.5f * (1.0f + intensity);
    }
    if (shadowCount == 0) {
        return;
    }
    // Sorting has to come before the cut, so that the strongest two remain.
    sortShadows(shadows, shadowCount);
    if (shadowCount > kShadowsKept) {
        shadowCount = kShadowsKept;
    }

    for (int i = 0; i < count; ++i) {
        MTH_VECTOR3 q = position;
        if (nodeIds) {
            const sMTHMATRIX43 node = qenOB_DELMORMESH_GetElementMatrix(object, nodeIds[i]);
            q = row(node, 3);
            mthMat43_ApplyV3(&mesh->XForm.Ref, &q);
        }
        const MTH_VECTOR3 above = add(q, {0.0f, 0.0f, 2.0f});
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, &above, &q, 0xFFFFFFFFu, object);
        qenGC_FindHitRay(&ray);
        if (q.z < ray.HitPoint.z + 0.5f) {
            continue;
        }
        // Lifted a little off the surface so that the two do not fight for depth.
        const MTH_VECTOR3 ground = add(ray.HitPoint, {0.0f, 0.0f, 0.2f});
        float h = q.z - ray.HitPoint.z;
        h = h < 0.0f ? 0.0f : (h > 20.0f ? 20.0f : h);
        // Fainter with height: 95 at 10 units up, and 31 from 20 units on.
        const int baseAlpha = int(128.0f * (1.0f - 0.05f * h) + 31.0f);
        const MTH_VECTOR3& normal = ray.HitNormal;

        for (int s = 0; s < shadowCount; ++s) {
            const sFOOTSHADOW& shadow = shadows[s];
            // The long point lies on the side away from the light.
            const MTH_VECTOR3 corners[3] = {
                {-kShadowWidth, -2.5f, 0.0f},
                {kShadowWidth, -2.5f, 0.0f},
                {0.0f, 6.0f + 44.0f * shadow.LengthFactor / 3.0f, 0.0f}};
            const float uv[3][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
            // Strength is at most 1 and the base alpha at most 159, so the mask cuts nothing off.
            // With only alpha set, the face is black.
            const uint32_t alpha = uint32_t(int(float(baseAlpha) * shadow.Strength)) & 0xFFu;
            sGFXVECTORex face[3];
            for (int v = 0; v < 3; ++v) {
                MTH_VECTOR3 p = corners[v];
                mthMat43_ApplyN3(&shadow.Rotation, &p);
                // Removes the part along the normal, which lays the triangle flat on a slope; this
                // relies on a normal of length 1.
                p = sub(p, scale(normal, dot(p, normal)));
                face[v] = vertex(add(p, ground), uv[v][0], uv[v][1], alpha);
            }
            pGfxContext->PushAlphaFace(face, 3, mapGlow(), 0, 4);
        }
    }
}

void zvbuCache2dAALine(MTH_VECTOR3* a, uint32_t colourA, MTH_VECTOR3* b, uint32_t colourB,
                       float width) {
    if (pGfxContext) {
        pGfxContext->MapCacheAdd(*a, colourA, *b, colourB, width, mapGlow());
    }
}

// Belongs after the last zvbuCache2dAALine call of a batch, since that call only queues.
void zvbuFlush2dAALine() {
    if (pGfxContext) {
        pGfxContext->MapCacheFlush();
    }
}
