// The explosion: a flip-book fireball that throws follow-up fireballs, glows racing outward,
// spreading shock-wave rings and smoke columns that fly up, fall, bounce and trail smoke; with a
// sound by size and a screen shake near the camera. Each explosion is a system of its own that
// ends once its last particle is gone.

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "BHVLIB/ZVBhv_Shaker.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Rand.h"
#include "CORE/Gfx/GfxContext.h"

namespace Hps {

namespace {

// The parameters of the last explosion spawned; the matrix form alone reuses them.
float ExpSize = 0.0f;
// Holds the number of smoke columns: the point form stores its columns argument here, and
// AddExplode receives it as columns.
int NumGlow = 0;
// Nonzero adds the glows, both at the start and with each follow-up fireball.
int Glows = 0;

// Each live explosion's own size and glow flag, read by its follow-ups long after its spawn,
// when the statics may already hold a later explosion's.
struct Own {
    // Null marks a free slot, which is why ownOf(nullptr) finds room for a new explosion.
    System* system;
    float size;
    int glows;
};
Own gOwn[kSystemBlocks];

// Returns the first match or null. The region handler covers a null by using the statics instead.
Own* ownOf(const System* s) {
    for (Own& o : gOwn) {
        if (o.system == s) {
            return &o;
        }
    }
    return nullptr;
}

// Each bit ties a kind of particle to its effectors. The first fireball and its follow-ups share
// theirs but have separate bits, because only the first may throw more.
constexpr unsigned short kFireball = 0x01;
constexpr uint32_t kGlow = 0x04;
constexpr uint32_t kWave = 0x08;
constexpr uint32_t kColumn = 0x10;
// No effector takes this bit, so a puff keeps the size and colour it was born with.
constexpr uint32_t kPuff = 0x20;
constexpr unsigned short kFollowUp = 0x40;

void AddExplodeAnim(System* s, unsigned short mask, float size) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = mask;
    p->fLife = 1.6f;
    p->fSize = size;
    SetEffectTexture(p, 17, 0);
    // A random starting angle from 0 to about 4.03, so that the overlapping fireballs do not look
    // alike.
    p->fAngle = float(blibRand() % 255) / 63.0f;
    // Invisible until the colour effector first runs and writes the real colour.
    p->dwColor = 0;
    p->iBlendCurve = 0;
    p->wFlags = 0;
}

void AddGlow(System* s, const MTH_VECTOR3& point, float size) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = kGlow;
    p->vPos = point;
    const MTH_VECTOR3 d = EffectRandDir();
    const float speed = 1.0f + EffectRand();
    // The vertical part of the direction is dropped, so the glows spread sideways only, at most at
    // the drawn speed of 1 to 2.
    p->vVel = {d.x * speed, d.y * speed, 0.0f};
    p->fLife = 1.12f;
    p->fSize = 2.0f * size;
    SetEffectTexture(p, 0, 11);
    p->dwColor = 0;
    p->iBlendCurve = 4;
    p->wFlags = HPS_PF_ADDITIVE;
}

void AddWave(System* s, const MTH_VECTOR3& point) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = kWave;
    p->vPos = point;
    p->fLife = 3.2f;
    // Starts at nothing; the size effector opens the ring to 0.8 of the explosion's size.
    p->fSize = 0.0f;
    SetEffectTexture(p, 2, 6);
    p->vDir = EffectRandDir();
    p->iBlendCurve = 4;
    p->wFlags = HPS_PF_ORIENTED | HPS_PF_ADDITIVE;
}

Particle* AddSmokeBase(System* s, const MTH_VECTOR3& point) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return nullptr;
    }
    p->dwMask = kColumn;
    p->vPos = point;
    const MTH_VECTOR3 d = EffectRandDir();
    const float speed = 2.5f + 1.5f * EffectRand();
    p->vVel = {d.x * speed, d.y * speed, d.z * speed};
    // Turns a downward direction right round, so every column starts upwards and keeps its drawn
    // speed of 2.5 to 4.
    if (p->vVel.z < 0.0f) {
        p->vVel = {-p->vVel.x, -p->vVel.y, -p->vVel.z};
    }
    p->fLife = 6.4f;
    p->fSize = 3.0f;
    SetEffectTexture(p, 17, 14);
    p->dwColor = 0xFFFF80FFu;
    p->iBlendCurve = 4;
    p->wFlags = HPS_PF_ADDITIVE;
    return p;
}

// Only the low byte is kept, so v has to lie within 0 to 255; a larger value would wrap.
uint32_t toByte(float v) {
    return uint32_t(mthTruncSaturate(v)) & 0xFFu;
}

void AddSmokeTrail(System* s, const Particle* column) {
    // The column's curve rises steeply, so its trail thins early. At half its life f is 0.9375,
    // which gives a puff of size 0.94, grey 15 and alpha 24.
    const float f = BlendOf(*column);
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = kPuff;
    p->vPos = column->vPos;
    p->fLife = 0.8f;
    p->fSize = 15.0f - 15.0f * f;
    SetEffectTexture(p, 0, 7);
    p->fAngleSpeed = -0.1f + 0.2f * EffectRand();
    const uint32_t grey = toByte(255.0f - 255.0f * f);
    p->dwColor = grey << 24 | grey << 16 | grey << 8 | toByte(96.0f - 76.0f * f);
}

void AddExplode(System* s, float size, int glows, int columns) {
    // Everything starts at the system's own origin; the matrix given to CreateSystem places it in
    // the world.
    const MTH_VECTOR3 origin{0.0f, 0.0f, 0.0f};
    AddExplodeAnim(s, kFireball, size);
    if (glows) {
        for (int i = 0; i < 4; ++i) {
            AddGlow(s, origin, size);
        }
    }
    for (int i = 0; i < 5; ++i) {
        AddWave(s, origin);
    }
    // Once the pool gives none, no further column could be had either.
    for (int i = 0; i < columns && AddSmokeBase(s, origin); ++i) {
    }
}

void Explode0CB(System* s, eCB_REASON reason, Particle* p, const Effector*) {
    switch (reason) {
        case eCB_CREATE: {
            // Must equal the number of AddEffector calls below. Checking before the first one
            // means an explosion gets all its effectors or is ended at once.
            if (!CheckFreeEffector(9)) {
                s->bKill = 1;
                return;
            }
            // With every slot taken the explosion still runs, and its follow-ups then read the
            // statics.
            if (Own* own = ownOf(nullptr)) {
                *own = {s, ExpSize, Glows};
            }
            // The notify flag is what drives the follow-ups: each change of region comes back as
            // eCB_REGION_CHANGED.
            AddEffector<Effector_AnimRegionsBLT>(s, kFireball | kFollowUp, 0, 13, HPS_ANIM_NOTIFY);
            AddEffector<Effector_ColorBlendBLT>(s, kFireball | kFollowUp, 0xFFFFFFFFu, 0xFFFFFF00u);
            AddEffector<Effector_ColorBlendBLT>(s, kGlow, 0xFFFFC8FFu, 0xFFFFC800u);
            AddEffector<Effector_ColorBlendBLT>(s, kWave, 0xFFFF00FFu, 0xFF000000u);
            AddEffector<Effector_SizeBlendBLT>(s, kWave, 0.0f, 0.8f * ExpSize);
            // Acts as gravity per step: a column rising at 2 stops climbing after 40 steps.
            AddEffector<Effector_Force>(s, kColumn, MTH_VECTOR3{0.0f, 0.0f, -0.05f});
            AddEffector<Effector_Notify>(s, kColumn, 0u);
            AddEffector<Effector_Bounce>(s, kColumn, 0.6f, 0.0f);
            AddEffector<Effector_ColorBlendBLT>(s, kColumn, 0xFFFFFFFFu, 0xFF640000u);
            AddExplode(s, ExpSize, Glows, NumGlow);
            return;
        }
        case eCB_DESTROY:
            // Gives the slot back. Left set, it would be lost to later explosions and could match
            // a new system at the same address.
            if (Own* own = ownOf(s)) {
                own->system = nullptr;
            }
            return;
        case eCB_TICK:
            if (s->pPS->iCount == 0) {
                s->bKill = 1;
            }
            return;
        case eCB_REGION_CHANGED:
            // The first fireball starts at region 0, so only the changes to regions 1 to 5 count:
            // at most five follow-ups. The kFollowUp particles raise the same event but fail the
            // mask test, which keeps them from multiplying.
            if ((p->dwMask & kFireball) && p->ucRegion < 6) {
                const Own* own = ownOf(s);
                const float size = own ? own->size : ExpSize;
                const int glows = own ? own->glows : Glows;
                AddExplodeAnim(s, kFollowUp, size);
                if (glows) {
                    AddGlow(s, MTH_VECTOR3{0.0f, 0.0f, 0.0f}, size);
                }
            }
            return;
        case eCB_NOTIFY:
            // Leaves a puff on odd ticks only, which halves the particles a column takes from the
            // pool.
            if ((s->dwTicks & 1) && p->fLife > 1.6f) {
                AddSmokeTrail(s, p);
            }
            return;
        default:
            return;
    }
}

} // namespace

void SpawnExplode0(const sMTHMATRIX43& matrix) {
    MTH_VECTOR3 p{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
    int sound = 0;
    // The limits are exclusive: a size of 45 still gets sound 39 and 10 gets 38. A size of 0 or
    // less is silent.
    if (ExpSize > 45.0f) {
        sound = 40;
    } else if (ExpSize > 10.0f) {
        sound = 39;
    } else if (ExpSize > 0.0f) {
        sound = 38;
    }
    if (sound) {
        zvbuPlayGMSound(ZVBHV_GM_FXSOUND(sound), p, 1, 800.0f, 1.0f, 1.0f, 200.0f, 0, 2);
    }
    // The create handler reads the statics, so they must be set before this call.
    CreateSystem(matrix, Explode0CB, nullptr, nullptr);
    if (pGfxContext) {
        MTH_VECTOR3 camera{};
        pGfxContext->GetCameraFrom(&camera);
        const float dx = camera.x - p.x, dy = camera.y - p.y, dz = camera.z - p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The shake weakens with the camera's distance: 0.75 at 25 units, nothing from 100 on.
        if (d < 100.0f) {
            ZVBhv_GameManager::ScreenShaker.Set(1.0f - 0.01f * d, 2.0f);
        }
    }
}

void SpawnExplode0(const MTH_VECTOR3& point, float size, int columns, int glows) {
    // Stored first, as the matrix form called below takes all three from the statics.
    ExpSize = size;
    NumGlow = columns;
    Glows = glows;
    sMTHMATRIX43 m;
    mthMat43_ComputeTranslate(&m, &point);
    SpawnExplode0(m);
}

void SpawnExplode0(const MTH_VECTOR3& point, EXPLOSION_TYPE type) {
    switch (type) {
        case EXPLOSION_SMALL:
            // The last two arguments are columns and glows: small has neither, medium adds the
            // glows, and large adds 16 columns as well.
            SpawnExplode0(point, 10.0f, 0, 0);
            return;
        case EXPLOSION_MEDIUM:
            SpawnExplode0(point, 45.0f, 0, 1);
            return;
        case EXPLOSION_LARGE:
            SpawnExplode0(point, 50.0f, 16, 1);
            return;
        default:
            hlpERROR("\"Unknown Explosion Type!!\"");
            return;
    }
}

} // namespace Hps
