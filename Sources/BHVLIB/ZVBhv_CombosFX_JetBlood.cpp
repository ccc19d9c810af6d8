// The blood jet: a short spray of dark red drops at a hit, lit by the static light at the place
// of the hit, falling and fading, each jet head leaving a trail of drops.

#include <cmath>

#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

// The result is not normalised again, so the scatter changes a drop's speed a little as well as
// its direction.
MTH_VECTOR3 Spread(const MTH_VECTOR3& d) {
    const MTH_VECTOR3 r = Hps::EffectRandDir();
    return {d.x + 0.2f * r.x, d.y + 0.2f * r.y, d.z + 0.2f * r.z};
}

MTH_VECTOR3 Scaled(const MTH_VECTOR3& v, float s) {
    return {s * v.x, s * v.y, s * v.z};
}

} // namespace

void CombosFX::CreateJetBloodEffectors(eCOMBOSFX_TYPE) {
    Hps::System* s = pCombosFXSystem;
    // Four matches the calls below, so a jet never gets only part of its effectors.
    if (!s || !Hps::CheckFreeEffector(4)) {
        return;
    }
    constexpr uint32_t both = eAMSK_JETBLOOD_HEAD | eAMSK_JETBLOOD_DROP;
    Hps::AddEffector<Hps::Effector_Force>(s, both, MTH_VECTOR3{0.0f, 0.0f, -0.001f});
    // Only heads are named here. Drops share the fall and the fade but raise no notification.
    Hps::AddEffector<Hps::Effector_Notify>(s, uint32_t(eAMSK_JETBLOOD_HEAD), 0u);
    Hps::AddEffector<Hps::Effector_AlphaBlendBLT>(s, both, 255, 0);
    Hps::AddEffector<Hps::Effector_TimeOut>(s, uint32_t(eCOMBOSFX_JETBLOOD), 1.0f);
}

void CombosFX::CreateJetBloodParticles(eCOMBOSFX_TYPE, const MTH_VECTOR3& pos,
                                       const MTH_VECTOR3& dir) {
    const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Must precede the division. The negated comparison rejects a NaN length as well as zero, and
    // the finite test catches lengths whose squares overflowed.
    if (!(l > 0.0f) || !std::isfinite(l) || !std::isfinite(pos.x) || !std::isfinite(pos.y) ||
        !std::isfinite(pos.z)) {
        hlpERROR("\"CreateJetBloodParticles\": a jet without a direction or place, not spawned");
        return;
    }
    const MTH_VECTOR3 d{dir.x / l, dir.y / l, dir.z / l};
    MTH_VECTOR3 j = Spread(d);

    const MTH_VECTOR3 lit{pos.x + 3.0f * d.x, pos.y + 3.0f * d.y, pos.z + 3.0f * d.z};
    const uint32_t c = pGfxContext ? pGfxContext->GetPositionColor(lit, 0, nullptr) : 0xFFFFFFFFu;
    // Averages the light's red, green and blue, halves the result and adds 16, leaving alpha out.
    // Black gives 16 and white gives 765 / 6 + 16 = 143, so the value always fits the top byte and
    // a drop is never fully black.
    const uint32_t red = ((c >> 24) + ((c >> 16) & 0xFFu) + ((c >> 8) & 0xFFu)) / 6 + 16;
    const unsigned int colour = red << 24 | 0xFFu;

    const MTH_VECTOR3 mist{pos.x + d.x, pos.y + d.y, pos.z + d.z};
    AddBlood(eAMSK_JETBLOOD_HEAD, mist, Scaled(d, 0.3f), colour, 0.2f);
    for (int i = 0; i < 48; ++i) {
        const float speed = 0.2f + 0.2f * Hps::EffectRand();
        const float r = mthRand();
        // Passes 0, 12, 24 and 36 make heads and the other 44 make drops. With the two heads
        // outside the loop, a full jet is 50 particles.
        if (i % 12 == 0) {
            AddBlood(eAMSK_JETBLOOD_HEAD, pos, Scaled(j, speed), colour, 0.15f * r);
        } else {
            AddBlood(eAMSK_JETBLOOD_DROP, pos, Scaled(j, speed), colour, 0.3f * r);
        }
        // Drawn after use, so the first drop takes the direction made before the loop and the
        // closing head takes the last one drawn here.
        j = Spread(d);
    }
    AddBlood(eAMSK_JETBLOOD_HEAD, pos, Scaled(j, 0.25f), colour, 0.5f);
}

void CombosFX::AddBlood(eCOMBOSFX_AMSK mask, const MTH_VECTOR3& pos, const MTH_VECTOR3& vel,
                        const unsigned int& colour, float life) {
    Hps::System* s = pCombosFXSystem;
    Hps::Particle* p = s ? s->pPS->AddParticle() : nullptr;
    if (!p) {
        return;
    }
    p->vPos = pos;
    p->vVel = vel;
    p->dwMask = mask;
    p->dwColor = colour;
    p->fLife = life;
    p->fSize = 0.2f + 0.2f * Hps::EffectRand();
    // No additive flag, unlike the impact's particles, so the dark red is not added as light.
    p->wFlags = 0;
    Hps::SetEffectTexture(p, 0, 7);
    p->iBlendCurve = 0;
    p->fAngle = 0.0f;
    p->fAngleSpeed = 0.0f;
}
