// The position step and what a colliding particle does where the world stops it: shards bounce
// and break into fragments, drops leave palette splashes, sparks sound and scorch. Everything
// else simply dies there.

#include <cmath>

#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

using PS = ZVBhv_ParticleSystem;

// A bounced shard slower than this on every axis stops turning.
constexpr float kSpinStopSpeed = 5.0f;
// A normal's component above this reflects the velocity on its axis.
constexpr float kReflectAxis = 0.5f;
// Splash impacts: smaller drops than this leave a splash of the fallback size.
constexpr float kSmallestSplash = 0.5f;
constexpr float kFallbackSplash = 2.0f;
// Surfaces flatter than this get no column splash.
constexpr float kWallSlope = 0.7f;
// The impact splashes' palettes: water, mud and blood.
constexpr int kImpactPalette = 16;
constexpr float kScorchLife = 5.0f;

struct Hit {
    MTH_VECTOR3 point;
    MTH_VECTOR3 normal;
    sQENOBJECT* object;
};

void die(sZVBHVPARTSYSPARTICLE* p) {
    p->Age = p->Lifetime;
}

int pick(int n) {
    return mthIRand() % n;
}

// Velocity k times over, reflected on each axis the normal leans on.
void bounce(sZVBHVPARTSYSPARTICLE* p, const MTH_VECTOR3& n, float k) {
    float* v[3] = {&p->Velocity.x, &p->Velocity.y, &p->Velocity.z};
    const float nn[3] = {n.x, n.y, n.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (!(std::fabs(nn[axis]) > kReflectAxis)) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            *v[i] = i == axis ? -*v[i] * k : *v[i] * k;
        }
    }
}

// A fragment's velocity: each component of the parent's between half and one and a half of it.
MTH_VECTOR3 scatter(const MTH_VECTOR3& v) {
    MTH_VECTOR3 out;
    out.x = v.x * (mthRand() + 0.5f);
    out.y = v.y * (mthRand() + 0.5f);
    out.z = v.z * (mthRand() + 0.5f);
    return out;
}

// Steps the two shard kinds share after their own part: a fragment rests where it lands, a fast
// shard answers how many fragments it breaks into, a slow one rests. 0: no split.
int fragments(sZVBHVPARTSYSPARTICLE* p, float fragmentSpeed) {
    if (p->Generation != 0) {
        p->Velocity = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    const float speed2 = mth::dot(p->Velocity, p->Velocity);
    if (!(speed2 > fragmentSpeed * fragmentSpeed)) {
        p->Velocity = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    return pick(3) + 2;
}

void shardImpact(PS& ps, sZVBHVPARTSYSPARTICLE* p, const Hit& hit) {
    sZVBHVPARTSYSSPARK3D& s = p->Spark3D;
    bounce(p, hit.normal, s.Bounce);
    const MTH_VECTOR3& v = p->Velocity;
    if (std::fabs(v.x) < kSpinStopSpeed && std::fabs(v.y) < kSpinStopSpeed &&
        std::fabs(v.z) < kSpinStopSpeed) {
        s.Spin1 = 0.0f;
        s.Spin2 = 0.0f;
    } else {
        s.Spin1 *= 2.0f * (mthRand() + 0.2f);
        s.Spin2 *= 2.0f * (mthRand() + 0.2f);
    }
    const int m = fragments(p, s.FragmentSpeed);
    if (m == 0) {
        return;
    }
    const sZVBHVPARTSYSPARTICLE& parent = *p;
    for (int i = 0; i < m; ++i) {
        MTH_VECTOR3 at = parent.Position;
        MTH_VECTOR3 velocity = scatter(parent.Velocity);
        MTH_VECTOR3 acceleration = parent.Acceleration;
        const int corners = 3 + pick(2);
        ps.AddSpark3D(&at, &velocity, corners, parent.Lifetime - parent.Age, parent.Size / float(m),
                      parent.EndSize / float(m), parent.ColourA, parent.ColourB, &acceleration,
                      0.0f, parent.Spark3D.Spin1, parent.Spark3D.Spin2, parent.Spark3D.Bounce,
                      parent.Spark3D.FragmentSpeed, uint8_t(parent.Generation + 1), parent.Flags, 0,
                      parent.Spark3D.Map, parent.Spark3D.Region);
    }
    die(p);
}

void glowImpact(PS& ps, sZVBHVPARTSYSPARTICLE* p, const Hit& hit) {
    bounce(p, hit.normal, p->Glow.Bounce);
    const int m = fragments(p, p->Glow.FragmentSpeed);
    if (m == 0) {
        return;
    }
    const sZVBHVPARTSYSPARTICLE& parent = *p;
    const float share = 1.5f / float(m);
    for (int i = 0; i < m; ++i) {
        MTH_VECTOR3 at = parent.Position;
        MTH_VECTOR3 velocity = scatter(parent.Velocity);
        MTH_VECTOR3 acceleration = parent.Acceleration;
        ps.AddSpark3DGlow(&at, &velocity, parent.Lifetime - parent.Age, parent.Size * share,
                          parent.EndSize * share, parent.ColourA, parent.ColourB, &acceleration,
                          0.0f, parent.Glow.Bounce, parent.Glow.FragmentSpeed,
                          uint8_t(parent.Generation + 1), parent.Flags, 0);
    }
    die(p);
}

// A blot where the drop lands, and on a wall or steep slope a column rising from it as well,
// both of one palette.
void splashImpact(PS& ps, sZVBHVPARTSYSPARTICLE* p, const Hit& hit) {
    float s = 3.0f * p->Size;
    if (!(s >= kSmallestSplash)) {
        s = kFallbackSplash;
    }
    const float life = 2.0f * s * (0.8f + 0.4f * mthRand()) + 0.01f;
    const auto palette = ZVBHV_GM_PALETTE_NAME(kImpactPalette + pick(3));
    MTH_VECTOR3 at = hit.point;
    MTH_VECTOR3 n = hit.normal;
    ps.AddSplash(&at, &n, hit.object, life, s, 0.7f * s, ZVBHV_PARTSYS_SIZE_LINEAR, palette, 0.0f,
                 ZVBHV_PARTSYS_SPLASH_FLAT, -1, -1, 0.0f, 0);
    if (std::fabs(n.z) <= kWallSlope) {
        const float wallLife = 2.0f * s * (0.8f + 0.4f * mthRand()) + 0.01f;
        const float end = s / 2.0f * (5.0f + 5.0f * mthRand());
        ps.AddSplash(&at, &n, hit.object, wallLife, s / 2.0f, end, ZVBHV_PARTSYS_SIZE_LINEAR,
                     palette, 0.0f, ZVBHV_PARTSYS_SPLASH_COLUMN, -1, -1, 0.0f, 0);
    }
    die(p);
}

// The spark's own sound where it lands and a scorch in its colour fading out.
void sparkImpact(PS& ps, sZVBHVPARTSYSPARTICLE* p, const Hit& hit) {
    // Only a spark holds a sound and a scorch's look in these words; any other kind given the
    // flag holds its own fields there.
    if (p->Kind == PART_SPARK) {
        if (AUD_CAKE_SOUND* sound = p->Spark.Sound) {
            sound->position = hit.point;
            sound->priority = 0;
            if (pAudContext) {
                pAudContext->QuickPlaySound(sound, 1);
            }
        }
        if (p->Spark.SplashMap != 255) {
            MTH_VECTOR3 at = hit.point;
            MTH_VECTOR3 n = hit.normal;
            ps.AddSplash(&at, &n, hit.object, kScorchLife, p->Spark.SplashStartSize,
                         p->Spark.SplashEndSize, ZVBHV_PARTSYS_SIZE_LINEAR, p->Colour,
                         p->Colour & 0xFFFFFF00u, 0.0f, ZVBHV_PARTSYS_SPLASH_FLAT,
                         p->Spark.SplashMap, p->Spark.SplashRegion, 0.0f, 0);
        }
    }
    die(p);
}

} // namespace

void ZVBhv_ParticleSystem::SetPositionParticle(sZVBHVPARTSYSPARTICLE* p, float dt) {
    const MTH_VECTOR3 end = mth::add(p->Position, mth::scale(p->Velocity, dt));
    if (!(p->Flags & ZVBHV_PARTSYS_FLAG_COLLIDE)) {
        p->Position = end;
        return;
    }
    // The level's fixed geometry only: no object type is a candidate.
    sQENHITRAY ray;
    qenGC_InitHitRay(&ray, 0, &p->Position, &end, 0, nullptr);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
        p->Position = end;
        return;
    }
    // Stopped: the particle keeps its place this frame.
    const Hit hit{ray.HitPoint, ray.HitNormal, ray.pHitObject};
    const uint32_t flags = p->Flags;
    if (flags & ZVBHV_PARTSYS_FLAG_SHARD) {
        if (p->Kind == PART_SPARK3D) {
            shardImpact(*this, p, hit);
        } else if (p->Kind == PART_SPARK3DGLOW) {
            glowImpact(*this, p, hit);
        } else {
            die(p);
        }
    } else if (flags & ZVBHV_PARTSYS_FLAG_SPLASH) {
        splashImpact(*this, p, hit);
    } else if (flags & ZVBHV_PARTSYS_FLAG_SPARKIMPACT) {
        sparkImpact(*this, p, hit);
    } else {
        die(p);
    }
}
