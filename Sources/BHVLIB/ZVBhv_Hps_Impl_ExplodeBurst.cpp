// The grenade bursts: blue rings spreading on the ground and rising away (buzz), flickering
// sparks thrown up and bouncing (jamming), and a cloud of growing grey puffs fed for 12 s beside
// one large smoke particle of the game pool (smoke). Each is a system of its own that ends at a
// step without particles.

#include <cmath>

#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"

namespace Hps {

namespace {

// The lifetime of the last buzz burst, read by its callback while the system is created.
float LifeTime = 0.0f;
// Serves twice: as the time between two buzz rings and between two feeds of the smoke cloud.
constexpr float BaseDelay = 0.25f;
constexpr float kSmokeFeed = 12.0f;
// Tested before a pair of puffs is added, so a count of 32 can still grow to 34.
constexpr int kSmokeCap = 32;

// A lifetime that is not a number or not finite would keep a burst alive for the level.
bool finiteLifetime(float lifetime) {
    if (std::isfinite(lifetime)) {
        return true;
    }
    hlpERROR("grenade burst lifetime %g is not finite, ignored", double(lifetime));
    return false;
}

// Ends a burst at the first tick without particles, so a burst must have its first particles
// before it is ticked.
void killWhenEmpty(System* s) {
    if (s->pPS->iCount == 0) {
        s->bKill = 1;
    }
}

void AddRing(System* s, uint32_t mask) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = mask;
    // Facing straight up, the ring lies flat on the system's ground plane.
    p->vDir = {0.0f, 0.0f, 1.0f};
    SetEffectTexture(p, 2, 3);
    p->wFlags = HPS_PF_ORIENTED | HPS_PF_ADDITIVE;
    p->iBlendCurve = 0;
    // 0x1 is the ring that spreads on the ground, starting at size 0; the other is the one that
    // rises from it. SpecEffector_Buzz animates both by the same bits.
    if (mask == 0x1) {
        p->fLife = 1.0f;
        p->fSize = 0.0f;
    } else {
        p->fLife = 2.0f;
        p->fSize = 50.0f;
        // Alpha 0x7F is 127, the value the ground ring ends with, so the change from one to the
        // other does not flash.
        p->dwColor = 0x0000FF7Fu;
    }
}

void ExplodeBuzzCB(System* s, eCB_REASON reason, Particle* p, const Effector*) {
    switch (reason) {
        case eCB_CREATE: {
            // As in each create handler here, the count matches the effectors added below, and a
            // burst that cannot have them all is ended.
            if (!CheckFreeEffector(2)) {
                s->bKill = 1;
                return;
            }
            // A negative count would repeat for ever: a lifetime below 0 makes the first ring only.
            int repeat = mthTruncSaturate(LifeTime / BaseDelay);
            repeat = repeat < 0 ? 0 : repeat;
            // With 0 time left the timer fires at its first update. A lifetime of 1 gives 1 / 0.25
            // = 4 events, so five ground rings with the one the spawn function adds.
            AddEffector<Effector_Timer>(s, 0xFFFFFFFFu, BaseDelay, 0.0f, repeat);
            AddEffector<SpecEffector_Buzz>(s, 0xFFFFFFFFu);
            return;
        }
        case eCB_TIMER:
            AddRing(s, 0x1);
            return;
        case eCB_PARTICLE_DEAD:
            // Only a ground ring is followed by another; the death of a rising ring adds nothing,
            // which lets the burst run out.
            if (p->dwMask & 0x1) {
                AddRing(s, 0x2);
            }
            return;
        case eCB_TICK:
            killWhenEmpty(s);
            return;
        default:
            return;
    }
}

void ExplodeJammCB(System* s, eCB_REASON reason, Particle*, const Effector*) {
    switch (reason) {
        case eCB_CREATE:
            if (!CheckFreeEffector(3)) {
                s->bKill = 1;
                return;
            }
            // Makes each spark flicker by a random choice between visible and alpha 0 at every
            // step.
            AddEffector<Effector_AlphaTimeFlip>(s, 0x1u);
            AddEffector<Effector_PlanarDampGrav>(s, 0x1u, 0.95f, -0.001f);
            // Restitution 1 takes no speed at a bounce; the damping above is what slows the
            // sparks.
            AddEffector<Effector_Bounce>(s, 0x1u, 1.0f, 0.0f);
            return;
        case eCB_TICK:
            killWhenEmpty(s);
            return;
        default:
            return;
    }
}

void AddSpark(System* s, float lifetime) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = 0x1;
    const MTH_VECTOR3 d = EffectRandDir();
    const float speed = 0.7f + 0.8f * EffectRand();
    // The vertical part is doubled and made positive, so sparks are thrown up whatever direction
    // was drawn.
    p->vVel = {d.x * speed, d.y * speed, std::fabs(2.0f * d.z * speed)};
    // Spreads the ends over two seconds, so the sparks do not vanish together: a lifetime of 5
    // gives 4 to 6.
    p->fLife = lifetime - 1.0f + 2.0f * EffectRand();
    p->fSize = 1.0f;
    SetEffectTexture(p, 2, 4);
    p->dwColor = 0xFFFF7F00u;
    p->fAngle = 0.0f;
    p->fAngleSpeed = 2.0f * EffectRand() - 1.0f;
    p->wFlags = HPS_PF_ADDITIVE;
    p->iBlendCurve = 0;
}

void SpawnSmoke(System* s) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = 0x1;
    const MTH_VECTOR3 d = EffectRandDir();
    // A slow drift that never starts downwards.
    p->vVel = {d.x * 0.05f, d.y * 0.05f, std::fabs(d.z * 0.05f)};
    p->fLife = 1.0f + 9.0f * EffectRand();
    // Size 0 and alpha 0 hide the puff until the blend effectors reach it.
    p->fSize = 0.0f;
    SetEffectTexture(p, 0, 7);
    p->dwColor = 0xB4B4A000u;
    p->fAngle = 0.0f;
    p->fAngleSpeed = -0.01f + 0.02f * EffectRand();
    p->wFlags = 0;
    p->iBlendCurve = 0;
}

void ExplodeSmokeCB(System* s, eCB_REASON reason, Particle*, const Effector* e) {
    switch (reason) {
        case eCB_CREATE:
            if (!CheckFreeEffector(4)) {
                s->bKill = 1;
                return;
            }
            AddEffector<Effector_Bounce>(s, 0x1u, 1.0f, 0.0f);
            // With 0 time left it raises at the first update, so the first puffs come without a
            // delay.
            AddEffector<Effector_TimeOut>(s, 0x1u, 0.0f);
            // Size and colour follow the puff's linear curve: at half its life it is about 50
            // large with alpha 40, half of the starting 0x50.
            AddEffector<Effector_SizeBlendBLT>(s, 0x1u, 0.1f, 100.0f);
            AddEffector<Effector_ColorBlendBLT>(s, 0x1u, 0xB4B4A050u, 0xB4B4A000u);
            return;
        case eCB_TIMEOUT:
            // After 12 s the time-out is not armed again, and that ends the feed.
            if (s->fTime < kSmokeFeed) {
                // A full cloud skips this pair only; the time-out is armed again below either way,
                // so feeding resumes once puffs have died.
                if (s->pPS->iCount <= kSmokeCap) {
                    SpawnSmoke(s);
                    SpawnSmoke(s);
                }
                // The callback owns its system's effectors; only the time-out raises this.
                const_cast<Effector_TimeOut*>(static_cast<const Effector_TimeOut*>(e))->fTimeLeft =
                    BaseDelay;
            }
            return;
        case eCB_TICK:
            // The time test is needed because the system is created without particles and would
            // otherwise end at its first empty tick.
            if (s->fTime > kSmokeFeed && s->pPS->iCount == 0) {
                s->bKill = 1;
            }
            return;
        default:
            return;
    }
}

sMTHMATRIX43 translation(const MTH_VECTOR3& point) {
    sMTHMATRIX43 m;
    mthMat43_ComputeTranslate(&m, &point);
    return m;
}

} // namespace

void SpawnExplodeBuzz(const MTH_VECTOR3& point, float lifetime) {
    SpawnExplodeBuzz(translation(point), lifetime);
}

void SpawnExplodeBuzz(const sMTHMATRIX43& matrix, float lifetime) {
    if (!finiteLifetime(lifetime)) {
        return;
    }
    // Set before CreateSystem, because the create handler works out the number of rings from it.
    LifeTime = lifetime;
    if (System* s = CreateSystem(matrix, ExplodeBuzzCB, nullptr, nullptr)) {
        // The first ring does not depend on the timer, so even a lifetime too short for one timer
        // event shows a ring.
        AddRing(s, 0x1);
    }
}

void SpawnExplodeJamm(const MTH_VECTOR3& point, float lifetime) {
    SpawnExplodeJamm(translation(point), lifetime);
}

void SpawnExplodeJamm(const sMTHMATRIX43& matrix, float lifetime) {
    if (!finiteLifetime(lifetime)) {
        return;
    }
    if (System* s = CreateSystem(matrix, ExplodeJammCB, nullptr, nullptr)) {
        // The sparks are added here and not in the callback, so the lifetime reaches them as an
        // argument and needs no static.
        for (int i = 0; i < 40; ++i) {
            AddSpark(s, lifetime);
        }
    }
}

void SpawnExplodeSmoke(const MTH_VECTOR3& point, float lifetime) {
    SpawnExplodeSmoke(translation(point), lifetime);
}

void SpawnExplodeSmoke(const sMTHMATRIX43& matrix, float) {
    // The length of the feed comes from kSmokeFeed, whatever lifetime was passed.
    CreateSystem(matrix, ExplodeSmokeCB, nullptr, nullptr);
    // The fourth row of the matrix is its translation, so the large smoke starts where the cloud
    // does. It is added even if the system could not be created.
    MTH_VECTOR3 at{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
    ParticleSystem.AddSmoke(&at, nullptr, 18.0f, 0.0f, 60.0f, ZVBHV_PARTSYS_SIZE_FCT(0),
                            0xFFFFFFFFu, 0xFFFFFF00u, nullptr, 0.0f, 3.14159265f, 6.28318531f,
                            0x820u, -1, -1, -1);
}

} // namespace Hps
