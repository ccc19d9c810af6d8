/*
 * Moves, colours, resizes and animates the particles of a system, and lets some effectors call
 * back through the system that owns the list. Apply walks the list and writes straight into the
 * particles, while Update, on the two countdown kinds, touches no particle and only raises an
 * event. The curve-driven kinds go through BlendOf, which turns age and life into 0 to 1, and
 * interpolate between their end values. After a callback raised from Apply, the effector asks
 * EffectorGone before it goes on, since the callback may have deleted it.
 */
#include "BHVLIB/ZVBhv_HpsEffectors.h"

#include <cmath>

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Rand.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"

namespace Hps {

namespace {

float smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// One shared bit is enough, so a particle can be under several effectors at once, and an effector
// with mask 0 acts on none.
bool acts(const Effector* e, const Particle* p) {
    return (e->dwMask & p->dwMask) != 0;
}

// The step's particles this effector acts on, newest first.
template <class F> void forEach(const Effector* e, PSystem* list, F&& f) {
    // pNext is read after f returns, so f must not free or unlink its particle. Kinds that raise a
    // callback per particle write this loop out themselves, because they must be able to stop in
    // the middle.
    for (Particle* p = list->pFirst; p; p = p->pNext) {
        if (acts(e, p)) {
            f(*p);
        }
    }
}

// A colour byte blended from a to b by f (0 to 1).
uint32_t blendByte(uint32_t a, uint32_t b, float f) {
    // An f of 0 to 1 keeps v between a and b, so the unsigned conversion gets no negative value.
    // The fraction is cut off: 255 to 0 at 0.5 gives 127.
    const float v = float(a) + (float(b) - float(a)) * f;
    return uint32_t(v) & 0xFFu;
}

uint32_t blendColour(uint32_t from, uint32_t to, float f) {
    uint32_t out = 0;
    // Each byte is blended on its own, so nothing carries from one channel into the next. The
    // lowest byte is the alpha that setAlpha writes.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out |= blendByte((from >> shift) & 0xFFu, (to >> shift) & 0xFFu, f) << shift;
    }
    return out;
}

void setAlpha(Particle& p, uint32_t alpha) {
    p.dwColor = (p.dwColor & 0xFFFFFF00u) | (alpha & 0xFFu);
}

System* ownerOf(PSystem* list) {
    return list->pOwner;
}

} // namespace

float BlendCurve(int curve, float t) {
    switch (curve) {
        case 1:
            return t * t;
        case 2:
            return t * (2.0f - t);
        case 3:
            return t * t * t * t;
        // Equal to 1 - (1 - t)^4, which is fast at first and then flattens: at t = 0.5 it has
        // already reached 0.9375.
        case 4:
            return -(t - 2.0f) * t * ((t - 2.0f) * t + 2.0f);
        case 5:
            return smooth(t);
        case 6:
            return smooth(smooth(t));
        case 7:
            return smooth(smooth(smooth(t)));
        default:
            return t;
    }
}

float BlendOf(const Particle& p) {
    // With a life of 0, an age of 0 gives NaN, which fails the negated test below and becomes 0; a
    // positive age gives infinity and becomes 1.
    float t = p.fAge / p.fLife;
    // A life of 0 or less, or an age past it, stays on the curve's ends.
    if (!(t > 0.0f)) {
        t = 0.0f;
    } else if (t > 1.0f) {
        t = 1.0f;
    }
    return BlendCurve(p.iBlendCurve, t);
}

void Effector_Force::Apply(PSystem* list) const {
    forEach(this, list, [&](Particle& p) {
        p.vVel.x += vForce.x;
        p.vVel.y += vForce.y;
        p.vVel.z += vForce.z;
    });
}

void Effector_VelocityDamping::Apply(PSystem* list) const {
    forEach(this, list, [&](Particle& p) {
        p.vVel.x *= fDamping;
        p.vVel.y *= fDamping;
        p.vVel.z *= fDamping;
    });
}

void Effector_PlanarDampGrav::Apply(PSystem* list) const {
    forEach(this, list, [&](Particle& p) {
        p.vVel.x *= fDamping;
        p.vVel.y *= fDamping;
        p.vVel.z *= fDamping;
        // Added after the damping, so the fall settles at fGravity / (1 - fDamping): 0.95 and
        // -0.001 settle at -0.02.
        p.vVel.z += fGravity;
    });
}

void Effector_GravityPoint::Pull(PSystem* list) const {
    // A radius of 0 is harmless to the division below: every distance is then either out of range
    // or exactly 0, and both return first.
    const float r2 = fRadius * fRadius;
    forEach(this, list, [&](Particle& p) {
        const MTH_VECTOR3 d{vPoint.x - p.vPos.x, vPoint.y - p.vPos.y, vPoint.z - p.vPos.z};
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // A particle exactly at the point has no direction to be pulled in.
        if (d2 > r2 || d2 == 0.0f) {
            return;
        }
        // The pull is weakest at the rim. With radius 10 and strength 2, a particle 5 away gains
        // (100 - 25) / 100 * 2 = 1.5 towards the point.
        float k = (r2 - d2) / r2 * fStrength;
        // The lower limit means a negative strength does nothing rather than push particles away.
        k = k < 0.0f ? 0.0f : (k > 20.0f ? 20.0f : k);
        const float s = k / std::sqrt(d2);
        p.vVel.x += d.x * s;
        p.vVel.y += d.y * s;
        p.vVel.z += d.z * s;
    });
}

void Effector_GravityPoint::Apply(PSystem* list) const {
    Pull(list);
}

void Effector_GravityPointNotify::Apply(PSystem* list) const {
    // Raised once per step, before the pull, with the newest particle whatever its mask. On an
    // empty list that particle is null.
    ownerOf(list)->Raise(eCB_NOTIFY, list->pFirst, this);
    if (!EffectorGone(list, this)) {
        Pull(list);
    }
}

void Effector_Bounce::Apply(PSystem* list) const {
    System* s = ownerOf(list);
    forEach(this, list, [&](Particle& part) {
        // Particles live in the system's own space but the collision calls need world space, so
        // position and velocity are both converted first. The velocity goes through the N3 call so
        // that it is not treated as a point.
        MTH_VECTOR3 p = part.vPos;
        mthMat43_ApplyV3(&s->mWorld, &p);
        MTH_VECTOR3 v = part.vVel;
        mthMat43_ApplyN3(&s->mWorld, &v);
        const MTH_VECTOR3 q{p.x + v.x, p.y + v.y, p.z + v.z};
        if (qenISP_CheckInterior(&q)) {
            return;
        }
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, &p, &q, 0, nullptr);
        // The ray runs from p to q, one step of travel, so a hit counts only up to parameter 1.
        // Starting at 1.1 lets a ray without a hit fail the test below.
        ray.BestParam = 1.1f;
        qenGC_FindHitRay(&ray);
        if (!(ray.BestParam <= 1.0f)) {
            return;
        }
        const MTH_VECTOR3 n = ray.HitNormal;
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(len > 0.0f)) {
            return;
        }
        const float vn = 2.0f * (v.x * n.x + v.y * n.y + v.z * n.z);
        MTH_VECTOR3 out{(v.x - vn * n.x / len) * fRestitution,
                        (v.y - vn * n.y / len) * fRestitution,
                        (v.z - vn * n.z / len) * fRestitution};
        // Back into the system's space, the one vVel is kept in.
        mthMat43_ApplyN3(&s->mInvWorld, &out);
        part.vVel = out;
        if (fScatter == 0.0f) {
            return;
        }
        const float speed = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
        if (!(speed > 0.0f)) {
            return;
        }
        MTH_VECTOR3 d{out.x / speed, out.y / speed, out.z / speed};
        // Each axis of the unit direction moves by its own draw, from -fScatter at 0 to +fScatter
        // at 511.
        for (float* c : {&d.x, &d.y, &d.z}) {
            const float r = float(blibRand() & 511) / 511.0f;
            *c += -fScatter + 2.0f * fScatter * r;
        }
        part.vVel = {d.x * speed, d.y * speed, d.z * speed};
    });
}

void Effector_AlphaBlendBLT::Apply(PSystem* list) const {
    forEach(this, list, [&](Particle& p) {
        const float a = float(iAlphaStart) + float(iAlphaEnd - iAlphaStart) * BlendOf(p);
        setAlpha(p, uint32_t(mthTruncSaturate(a)));
    });
}

void Effector_SizeBlendBLT::Apply(PSystem* list) const {
    forEach(this, list,
            [&](Particle& p) { p.fSize = fSizeStart + (fSizeEnd - fSizeStart) * BlendOf(p); });
}

void Effector_ColorBlendBLT::Apply(PSystem* list) const {
    forEach(this, list,
            [&](Particle& p) { p.dwColor = blendColour(dwColorStart, dwColorEnd, BlendOf(p)); });
}

// Starts from the colour the particle has now, so the blend compounds from step to step: a byte of
// 255 going to 0 at a steady 0.5 becomes 127, then 63.
void Effector_VariableColorBlendBLT::Apply(PSystem* list) const {
    forEach(this, list,
            [&](Particle& p) { p.dwColor = blendColour(p.dwColor, dwColorEnd, BlendOf(p)); });
}

void Effector_AnimRegionsBLT::Apply(PSystem* list) const {
    System* s = ownerOf(list);
    for (Particle* p = list->pFirst; p; p = p->pNext) {
        if (!acts(this, p)) {
            continue;
        }
        // The whole part picks the region and the fraction the mix with the next one. Regions 0 to
        // 13 at blend 0.5 give r = 6.5: region 6, next 7, mix 127.
        const float r = float(iRegionFirst) + float(iRegionLast - iRegionFirst) * BlendOf(*p);
        const uint8_t before = p->ucRegion;
        p->ucRegion = uint8_t(mthTruncSaturate(r));
        p->ucNextRegion = uint8_t(p->ucRegion + 1);
        p->ucRegionBlend = uint8_t(mthTruncSaturate((r - float(p->ucRegion)) * 255.0f));
        if ((dwAnimFlags & HPS_ANIM_NOTIFY) && p->ucRegion != before) {
            s->Raise(eCB_REGION_CHANGED, p, this);
            if (EffectorGone(list, this)) {
                return;
            }
        }
    }
}

void Effector_AlphaTimeFlip::Apply(PSystem* list) const {
    forEach(this, list, [&](Particle& p) {
        const float f = BlendOf(p);
        // Full brightness up to 0.9 of the curve, then a linear fade to 0 at its end: 0.95 gives
        // about half.
        const float k = f >= 0.9f ? 1.0f - (f - 0.9f) * 10.0f : 1.0f;
        const bool odd = (mthIRand() & 1) != 0;
        setAlpha(p, odd ? uint32_t(mthTruncSaturate(k * 255.0f)) : 0u);
    });
}

void SpecEffector_Buzz::Apply(PSystem* list) const {
    // Tests fixed mask bits instead of the effector's own mask, so the two ring stages need no
    // more than one effector.
    for (Particle* p = list->pFirst; p; p = p->pNext) {
        const float f = BlendOf(*p);
        const uint32_t a = uint32_t(mthTruncSaturate(f * 127.0f));
        if (p->dwMask & 0x1) {
            p->dwColor = 0x0000FF00u | a;
            p->fSize = 50.0f * f;
        }
        // Takes over where the first stage ends: at f = 0 it has size 50 and alpha 127, the values
        // bit 0x1 reaches at f = 1. From there it rises, shrinks and fades.
        if (p->dwMask & 0x2) {
            p->dwColor = 0x0000FF00u | (127u - a);
            p->vPos.z = 50.0f * f;
            p->fSize = 50.0f - 50.0f * f * f;
        }
    }
}

void Effector_Notify::Apply(PSystem* list) const {
    System* s = ownerOf(list);
    for (Particle* p = list->pFirst; p; p = p->pNext) {
        if (!acts(this, p)) {
            continue;
        }
        s->Raise(eCB_NOTIFY, p, this);
        if (EffectorGone(list, this)) {
            return;
        }
    }
}

void Effector_DestroyOnObjNoDraw::Apply(PSystem* list) const {
    System* s = ownerOf(list);
    for (Particle* p = list->pFirst; p; p = p->pNext) {
        if (!acts(this, p)) {
            continue;
        }
        if (sQENOBJECT* o = p->pObject) {
            // Expires the particle by its age instead of unlinking it here, so the walk can still
            // follow pNext.
            if (!(o->Flags & 1)) {
                p->fAge = p->fLife;
            }
            if (o->Type == QEN_OBJECT_SPRITE && o->pTypeData) {
                const uint32_t alpha = qenOB_SPRITE_Record(o)->Color[0] & 0xFFu;
                setAlpha(*p, alpha);
                if (alpha == 0) {
                    p->fAge = p->fLife;
                }
            }
        }
        // Raised for each matching particle, also one that has no object.
        s->Raise(eCB_OBJECT_CHECK, p, this);
        if (EffectorGone(list, this)) {
            return;
        }
    }
}

void Effector_TimeOut::Update(ESystem* list) {
    // Below 0 the countdown is idle until someone sets fTimeLeft again. A start value of 0 still
    // passes and raises at the first update.
    if (fTimeLeft < 0.0f) {
        return;
    }
    fTimeLeft -= kStep;
    if (fTimeLeft <= 0.0f) {
        list->pOwner->Raise(eCB_TIMEOUT, nullptr, this);
    }
}

void Effector_Timer::Update(ESystem* list) {
    if (iRepeat == 0) {
        return;
    }
    if (fTimeLeft <= 0.0f) {
        // The period is added to what is left, not assigned, so an overshoot of part of a step
        // does not make the timer drift. It is done before the callback, when the timer surely
        // still exists.
        fTimeLeft += fPeriod;
        list->pOwner->Raise(eCB_TIMER, nullptr, this);
        // A callback that deleted the timer left its block to the pool.
        if (list->pRunning != this) {
            return;
        }
        if (iRepeat > 0) {
            iRepeat -= 1;
        }
    }
    fTimeLeft -= kStep;
}

} // namespace Hps
