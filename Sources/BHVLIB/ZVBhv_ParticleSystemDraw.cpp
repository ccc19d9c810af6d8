// Drawing: each kind hands its geometry to the graphics context once a frame, as screen-facing
// squares, streaks or world-space faces. Nothing here changes a particle.

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr int kFxParticles = 0;
constexpr int kFxSparks = 3;
constexpr uint8_t kGlowRegion = 20;
// These two are bits of the graphics context's draw flags, separate from the particle flags in the
// header. They do not overlap, so they can be added: 64 + 8 = 72 asks for both.
constexpr int16_t kDrawAdditive = 64;
constexpr int16_t kDrawFlare = 8;
// The flare's line of sight meets everything but objects of this type bit.
constexpr uint32_t kSightMask = ~0x100u;
constexpr float kRedGlowTime = 3.0f;
constexpr int kTrailPoints = 17;
constexpr int kTrailSegments = kTrailPoints - 1;

// An entry of the effect table is four bytes wide and its first byte is the map, so the sparks'
// entry 3 reads byte 12.
uint8_t fxMap(int entry) {
    return ZVBhv_GameManager::GetFXByte(4 * entry);
}

int16_t drawFlags(const sZVBHVPARTSYSPARTICLE* p) {
    return (p->Flags & ZVBHV_PARTSYS_FLAG_ADDITIVE) ? kDrawAdditive : 0;
}

// Unpacks a colour whose top byte is red and whose lowest byte is alpha: 0xFF000080 is full red at
// alpha 128.
sGFXVECTORex vertex(const MTH_VECTOR3& at, float u, float v, uint32_t colour) {
    return {at.x,
            at.y,
            at.z,
            u,
            v,
            uint8_t(colour >> 24),
            uint8_t(colour >> 16),
            uint8_t(colour >> 8),
            uint8_t(colour)};
}

// The point is taken by value because the matrix call works in place; the caller's corner stays as
// it was.
MTH_VECTOR3 through(const sMTHMATRIX43& m, MTH_VECTOR3 p) {
    mthMat43_ApplyV3(&m, &p);
    return p;
}

// A byte from a float worked on byte values: truncated, held within 0..255.
uint8_t toByte(float v) {
    // Written as a negated test so that a NaN also gives 0. Converting a float outside the byte's
    // range would be undefined, hence both limits.
    if (!(v > 0.0f)) {
        return 0;
    }
    return v < 255.0f ? uint8_t(v) : 255;
}

// A quad of local corners (x, y) through a matrix, textured over the whole region.
void pushQuad(const float (&corners)[4][2], const sMTHMATRIX43& m, uint32_t colour, uint8_t map,
              uint8_t region, int16_t flags) {
    // These follow the corner order, so callers must list corners round the edge, starting with
    // the one that gets texture corner (0, 0). Another order mirrors or twists the picture.
    static constexpr float kU[4] = {0, 1, 1, 0};
    static constexpr float kV[4] = {0, 0, 1, 1};
    sGFXVECTORex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = vertex(through(m, {corners[i][0], corners[i][1], 0.0f}), kU[i], kV[i], colour);
    }
    pGfxContext->PushAlphaFace(v, 4, map, region, flags);
}

// The trail's points, filled and drawn before the routine returns.
MTH_VECTOR3 gTrailPoints[kTrailPoints];

} // namespace

void ZVBhv_ParticleSystem::OnDraw() {
    if (!pGfxContext) {
        return;
    }
    for (sZVBHVPARTSYSPARTICLE* head : {pDynamicHead, pStaticHead}) {
        // The link is read after the particle has been drawn, so a draw routine must not unlink or
        // free its particle.
        for (sZVBHVPARTSYSPARTICLE* p = head; p; p = p->pNext) {
            // Drawn from its first update on.
            if ((p->Flags & (ZVBHV_PARTSYS_FLAG_SUSPENDED | ZVBHV_PARTSYS_FLAG_HIDDEN)) ||
                !(p->Age > 0.0f)) {
                continue;
            }
            DrawKind(p);
        }
    }
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawKind(sZVBHVPARTSYSPARTICLE* p) {
    // There is no default case: each of the twelve kinds is named, and only a value outside the
    // enum reaches the error below.
    switch (p->Kind) {
        case PART_SMOKE:
        case PART_DYNSMOKE:
            return DrawSmoke(p);
        case PART_SPARK:
            return DrawSpark(p);
        case PART_SPLASH:
            return DrawSplash(p);
        case PART_OBJECT:
            // Nothing is pushed for debris here; its particle only refers to a mesh object.
            return p;
        case PART_LEAF:
            return DrawLeaf(p);
        case PART_SPARK3D:
            return DrawSpark3D(p);
        case PART_SPARK3DGLOW:
            return DrawSpark3DGlow(p);
        case PART_BULLETRIPPLE:
            return DrawBulletRipple(p);
        case PART_PLAYERFOLLOWER:
            return DrawPlayerFollower(p);
        case PART_TRAIL:
            return DrawTrail(p);
        case PART_VAPOURTRAIL:
            return DrawVapourTrail(p);
    }
    hlpERROR("\"Unkown particle type!!\"");
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawSmoke(sZVBHVPARTSYSPARTICLE* p) {
    int16_t flags = drawFlags(p);
    if (p->Flags & ZVBHV_PARTSYS_FLAG_FLARE) {
        MTH_VECTOR3 camera;
        pGfxContext->GetCameraFrom(&camera);
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, &p->Position, &camera, kSightMask, nullptr);
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (ray.HitFlags & QEN_HITRAY_HIT) {
            // A blocked flare is left out for this frame only. The ray is cast again on the next
            // draw, at the cost of one world query per flare particle per frame.
            return p;
        }
        flags = int16_t(flags + kDrawFlare);
    }
    sMTHMATRIX32 rotation;
    mthMat32_ComputeRotate(&rotation, p->Smoke.Angle);
    pGfxContext->PushAlphaFace2D(&p->Position, p->Size, p->Colour, &rotation, p->Smoke.Map,
                                 p->Smoke.Region, flags);
    return p;
}

// Uses the smoke's words of the union, but without the sight test: the flare flag has no effect on
// a follower.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawPlayerFollower(sZVBHVPARTSYSPARTICLE* p) {
    sMTHMATRIX32 rotation;
    mthMat32_ComputeRotate(&rotation, p->Smoke.Angle);
    pGfxContext->PushAlphaFace2D(&p->Position, p->Size, p->Colour, &rotation, p->Smoke.Map,
                                 p->Smoke.Region, drawFlags(p));
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawSpark3DGlow(sZVBHVPARTSYSPARTICLE* p) {
    // No rotation is passed, and the glow is additive whatever the particle's own flags say.
    pGfxContext->PushAlphaFace2D(&p->Position, p->Size, p->Colour, nullptr, fxMap(kFxParticles),
                                 kGlowRegion, kDrawAdditive);
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawSpark(sZVBHVPARTSYSPARTICLE* p) {
    sGFXBEAMSETUP beam{};
    // For a spark the size fields have other meanings: StartSize is the tail time and EndSize the
    // width. With velocity (0, 100, 0) and a tail time of 0.05, the streak starts 5 units ahead of
    // the particle, at full opacity, and fades to nothing at the particle itself.
    beam.Start = mth::add(p->Position, mth::scale(p->Velocity, p->StartSize));
    beam.End = p->Position;
    beam.StartWidth = p->EndSize;
    beam.EndWidth = p->EndSize;
    beam.UScale = 1.0f;
    beam.StartColor = p->Colour;
    beam.StartAlphaScale = 255;
    beam.EndAlphaScale = 0;
    beam.Map = fxMap(kFxSparks);
    pGfxContext->DrawSimpleBeam(&beam, drawFlags(p));
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawSpark3D(sZVBHVPARTSYSPARTICLE* p) {
    const float h = p->Size * 0.5f;
    const bool triangle = p->Spark3D.Corners == 3;
    const MTH_VECTOR3 triangleCorners[3] = {{0, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    const MTH_VECTOR3 quadCorners[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    // Texture coordinates stop at the extent, so a quad with extent 0.5 shows a quarter of its
    // region. A triangle takes the first three pairs, which is half of that square.
    const float e = p->Spark3D.Extent;
    const float u[4] = {0, e, e, 0};
    const float v[4] = {0, 0, e, e};
    const float sa = std::sin(p->Spark3D.Angle1), ca = std::cos(p->Spark3D.Angle1);
    const float sb = std::sin(p->Spark3D.Angle2), cb = std::cos(p->Spark3D.Angle2);
    // Only the corners the count names: three, or the quad's four for any other count.
    const int count = triangle ? 3 : 4;
    sGFXVECTORex out[4];
    for (int i = 0; i < count; ++i) {
        const MTH_VECTOR3& c = triangle ? triangleCorners[i] : quadCorners[i];
        // Turns the corner about Y by Angle2, then about X by Angle1, before moving it to the
        // position. With Angle1 at 0 and Angle2 at 90 degrees, corner (1, 1, 0) becomes (0, 1,
        // -1).
        const MTH_VECTOR3 turned{c.x * cb + c.z * sb, c.x * sa * sb + c.y * ca - c.z * sa * cb,
                                 -c.x * ca * sb + c.y * sa + c.z * ca * cb};
        out[i] = vertex(mth::add(turned, p->Position), u[i], v[i], p->Colour);
    }
    // For a triangle the fourth vertex is never filled, so the count must go with the array. The
    // additive flag is not passed on for shards.
    pGfxContext->PushAlphaFace(out, count, p->Spark3D.Map, p->Spark3D.Region, 0);
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawSplash(sZVBHVPARTSYSPARTICLE* p) {
    // Place and facing come from this matrix alone; the particle's Position is not read. Without a
    // block there is nothing to draw.
    const sMTHMATRIX43* block = p->Splash.Block;
    if (!block) {
        return p;
    }
    const int16_t flags = drawFlags(p);
    // Works on a copy: writing the product back to the block would apply the object's transform
    // again every frame.
    sMTHMATRIX43 m = *block;
    if (sQENOBJECT* follow = p->Splash.Follow) {
        // Moves and turns with the object.
        mthMat43_MulMatF(&m, block, &follow->pVTable->GetXFormPtr(follow)->Ref);
    }
    if (p->Splash.Type == ZVBHV_PARTSYS_SPLASH_COLUMN) {
        // The width stays fixed by the start size while the height follows the current size,
        // downwards from the matrix origin. Start size 4 and size 10 give x from -2 to 2 and y
        // from 0 to -5.
        const float w = p->StartSize * 0.5f, h = p->Size * 0.5f;
        const float corners[4][2] = {{-w, 0}, {w, 0}, {w, -h}, {-w, -h}};
        pushQuad(corners, m, p->Colour, p->Splash.Map, p->Splash.Region, flags);
    } else {
        const float h = p->Size * 0.5f;
        const float corners[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
        pushQuad(corners, m, p->Colour, p->Splash.Map, p->Splash.Region, flags);
    }
    if ((p->Flags & ZVBHV_PARTSYS_FLAG_REDGLOW) && p->Age < kRedGlowTime) {
        // Under the splash where it was made, not carried by the object.
        const float s = p->Size;
        const float corners[4][2] = {{-s, s}, {s, s}, {s, -s}, {-s, -s}};
        // The glow's corners lie a full size from the centre, so it is twice as wide as a flat
        // splash. Its alpha falls evenly with age: at 1.5 s it is 127.5, cut to 127.
        const uint32_t red = 0xFF000000u | toByte(255.0f - p->Age / kRedGlowTime * 255.0f);
        pushQuad(corners, *block, red, fxMap(kFxParticles), kGlowRegion, flags);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawBulletRipple(sZVBHVPARTSYSPARTICLE* p) {
    // Size measures from the centre to the edge here, in lengths of U and V, so the square spans
    // two sizes each way. The axes are not normalised, and their length scales the ring.
    const MTH_VECTOR3 A = mth::scale(p->Ripple.U, p->Size);
    const MTH_VECTOR3 B = mth::scale(p->Ripple.V, p->Size);
    const MTH_VECTOR3& o = p->Position;
    sGFXVECTORex v[4] = {
        vertex(mth::sub(mth::sub(o, A), B), 0, 0, p->Colour),
        vertex(mth::sub(mth::add(o, A), B), 1, 0, p->Colour),
        vertex(mth::add(mth::add(o, A), B), 1, 1, p->Colour),
        vertex(mth::add(mth::sub(o, A), B), 0, 1, p->Colour),
    };
    pGfxContext->PushAlphaFace(v, 4, p->Ripple.Map, p->Ripple.Region, drawFlags(p));
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawTrail(sZVBHVPARTSYSPARTICLE* p) {
    const sMTHBEZIER3* curve = p->Trail.Block;
    if (!curve) {
        return p;
    }
    const float delay = p->Trail.Delay, duration = p->Trail.Duration;
    float t0 = 0.0f, t1 = 1.0f, fade = 1.0f;
    // Up to the delay the far end runs out along the curve; after it the near end catches up and
    // the trail fades. With delay 0.5 and duration 1, age 0.25 draws the first half, and age 1 the
    // second half at half opacity. A delay of 0 takes this branch at once, so the other never
    // divides by zero.
    if (delay <= p->Age) {
        t0 = (p->Age - delay) / duration;
        fade = 1.0f - t0;
    } else {
        t1 = p->Age / delay;
    }
    for (int i = 0; i < kTrailPoints; ++i) {
        // All 17 points are spread over the visible stretch, so segments grow and shrink with it
        // instead of appearing one by one.
        mthB3_EvalPoint(curve, t0 + float(i) * (t1 - t0) / float(kTrailSegments), &gTrailPoints[i]);
        if (p->Trail.Jitter > 0.0f) {
            const float j = p->Trail.Jitter;
            // The offsets are new every frame, so the trail shivers. Moving the shared points, not
            // the segments, keeps neighbours joined.
            gTrailPoints[i].x += (mthRand() - 0.5f) * j;
            gTrailPoints[i].y += (mthRand() - 0.5f) * j;
            gTrailPoints[i].z += (mthRand() - 0.5f) * j;
        }
    }
    const uint32_t a = p->ColourA, b = p->ColourB;
    auto step = [](uint32_t from, uint32_t to, int shift, int i) {
        const int x = int((from >> shift) & 0xFF), y = int((to >> shift) & 0xFF);
        // Works on signed ints because a channel may fall. Dividing by 15 lets the last segment
        // reach the end colour exactly: from 200 to 50, segment 5 gives 150.
        return x + (y - x) * i / (kTrailSegments - 1);
    };
    for (int i = 0; i < kTrailSegments; ++i) {
        sGFXBEAMSETUP beam{};
        beam.Start = gTrailPoints[i];
        beam.End = gTrailPoints[i + 1];
        // Widths are taken at the points, so each segment starts as wide as the one before it
        // ended. From 4 to 20, the first runs from 4 to 5 and the last from 19 to 20.
        beam.StartWidth = p->StartSize + (p->EndSize - p->StartSize) * float(i) / kTrailSegments;
        beam.EndWidth = p->StartSize + (p->EndSize - p->StartSize) * float(i + 1) / kTrailSegments;
        // The alpha byte is fixed at full because the trail's own alpha goes into the opacity
        // below, where the fade can scale it.
        const uint32_t colour = uint32_t(step(a, b, 24, i)) << 24 |
                                uint32_t(step(a, b, 16, i)) << 16 |
                                uint32_t(step(a, b, 8, i)) << 8 | 0xFFu;
        beam.StartColor = colour;
        beam.EndColor = colour;
        // Alpha 200 at fade 0.5 gives 100. Past the end of the duration the fade turns negative,
        // and toByte holds the opacity at 0.
        const uint8_t opacity = toByte(fade * float(step(a, b, 0, i)));
        beam.StartAlphaScale = opacity;
        beam.EndAlphaScale = opacity;
        beam.UScale = 1.0f;
        beam.Map = p->Trail.Map;
        beam.Region = p->Trail.Region;
        pGfxContext->DrawSimpleBeam(&beam, 0);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawLeaf(sZVBHVPARTSYSPARTICLE* p) {
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DrawVapourTrail(sZVBHVPARTSYSPARTICLE* p) {
    return p;
}
