// The impact flash: three crossed flares, two glows, a spray of sparks that bounce off the world
// and a flat ring of sparks, in three presets of rising size and length.

#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "CORE/BLib/Mth.h"

namespace {

using FX = CombosFX;

// One row per impact type. Each row has its own five particle bits, so the effectors of one impact
// never resize or fade the particles of another that runs at the same time.
struct Preset {
    FX::eCOMBOSFX_AMSK flare, glow0, glow1, spark0, spark1;
    // Colours are packed with red in the top byte, then green, blue and alpha. The alpha of 0x60
    // is the 96 that the glow and ring fades start from.
    uint32_t flareColour, glow0Colour, glow1Colour, sparkColour;
    float flareSize, flareEndSize;
    int sparks;
    float sparkLife;
    // Must stay above zero or the ring loop never ends. Steps of 40, 30 and 20 give 9, 12 and 18
    // sparks.
    int ringStep; // degrees
    float ringLife;
};

const Preset kPresets[3] = {
    {FX::eAMSK_IMPACT1_FLARE, FX::eAMSK_IMPACT1_GLOW0, FX::eAMSK_IMPACT1_GLOW1,
     FX::eAMSK_IMPACT1_SPARK0, FX::eAMSK_IMPACT1_SPARK1, 0xA0000060u, 0xC0004060u, 0xA0002060u,
     0xC0000060u, 12.0f, 5.0f, 8, 2.5f, 40, 1.5f},
    {FX::eAMSK_IMPACT2_FLARE, FX::eAMSK_IMPACT2_GLOW0, FX::eAMSK_IMPACT2_GLOW1,
     FX::eAMSK_IMPACT2_SPARK0, FX::eAMSK_IMPACT2_SPARK1, 0x80800060u, 0xA0A04060u, 0x80802060u,
     0x80800060u, 16.0f, 7.0f, 12, 2.75f, 30, 1.75f},
    {FX::eAMSK_IMPACT3_FLARE, FX::eAMSK_IMPACT3_GLOW0, FX::eAMSK_IMPACT3_GLOW1,
     FX::eAMSK_IMPACT3_SPARK0, FX::eAMSK_IMPACT3_SPARK1, 0x0000FF60u, 0x4000FF60u, 0x2000FF60u,
     0x0000FF60u, 20.0f, 9.0f, 16, 3.0f, 20, 2.0f},
};

// Whatever is neither the first nor the second type gets the third row, so the index stays inside
// the table.
const Preset& PresetOf(FX::eCOMBOSFX_TYPE type) {
    return kPresets[type == FX::eCOMBOSFX_IMPACT1 ? 0 : type == FX::eCOMBOSFX_IMPACT2 ? 1 : 2];
}

// Gives null when there is no system, and callers test the result. Every particle is requested
// separately, so a shortage thins the flash instead of cancelling it.
Hps::Particle* Add() {
    Hps::System* s = FX::pCombosFXSystem;
    return s ? s->pPS->AddParticle() : nullptr;
}

void AddImpactFlare(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const MTH_VECTOR3& dir,
                    const unsigned int& colour, float size) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    p->vPos = point;
    p->fAngle = 0.1f;
    p->fAngleSpeed = 0.05235988f;
    p->vDir = dir;
    p->fLife = 0.35f;
    p->fSize = size;
    p->dwColor = colour;
    p->dwMask = mask;
    p->wFlags = HPS_PF_ORIENTED | HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 1, 6);
    p->iBlendCurve = 0;
}

// The two glows differ only in their timing, size, texture and curve.
void AddGlow(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const unsigned int& colour,
             float life, float size, int entry, int region, int curve) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    p->vPos = point;
    p->fAngle = 0.1f;
    p->fAngleSpeed = 0.1f;
    p->fLife = life;
    p->fSize = size;
    p->dwColor = colour;
    p->dwMask = mask;
    p->wFlags = HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, entry, region);
    p->iBlendCurve = curve;
}

// The size of 1 is where this glow's size effector starts, before it grows to 10. Change both
// together or the glow jumps in size.
void AddImpactGlow0(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const unsigned int& colour) {
    AddGlow(mask, point, colour, 0.35f, 1.0f, 0, 2, 0);
}

// Starts at size zero and grows to the flare's starting size through its effector, over a shorter
// life than the flare and the other glow.
void AddImpactGlow1(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const unsigned int& colour) {
    AddGlow(mask, point, colour, 0.25f, 0.0f, 2, 6, 2);
}

void AddImpactSpark0(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const unsigned int& colour,
                     float life) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    const MTH_VECTOR3 d = Hps::EffectRandDir();
    const float speed = 2.0f + 2.0f * Hps::EffectRand();
    p->vPos = point;
    p->vVel = {d.x * speed, d.y * speed, d.z * speed};
    p->fAngle = 0.0f;
    p->fAngleSpeed = 0.0f;
    p->fLife = life;
    p->fSize = 1.0f;
    // The spark colours' alpha is 0x60, so the raise never carries into blue.
    p->dwColor = colour + 0x30u;
    p->dwMask = mask;
    p->wFlags = HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 2, 4);
    p->iBlendCurve = 4;
}

void AddImpactSpark1(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const unsigned int& colour,
                     float life, float angle) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    // 162.97466 is 1024 / 2π, so radians become an index into a table of 1024 steps per turn. An
    // angle of 40 degrees gives 113.78, cut to 113.
    const int i = int(angle * 162.97466f);
    p->vPos = point;
    // The two offsets lie 256 entries apart, a quarter turn, which makes the pair a cosine and
    // sine of the same angle and gives each ring spark a speed of 5 in the horizontal plane. The
    // mask wraps sums past the table's end: index 967 plus 768 is 1735, read at 711.
    p->vVel = {5.0f * __sintable[(i + 768) & 1023], 5.0f * __sintable[(i + 512) & 1023], 0.0f};
    p->fAngle = 0.0f;
    p->fAngleSpeed = 0.0f;
    p->fLife = life;
    p->fSize = 2.0f;
    p->dwColor = colour;
    p->dwMask = mask;
    p->wFlags = HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 2, 2);
    p->iBlendCurve = 2;
}

} // namespace

void CombosFX::CreateImpactEffectors(eCOMBOSFX_TYPE type) {
    Hps::System* s = pCombosFXSystem;
    // Ten is the number of AddEffector calls below. Checking first means the set is added whole or
    // not at all, so keep the number in step with the calls.
    if (!s || !Hps::CheckFreeEffector(10)) {
        return;
    }
    const Preset& k = PresetOf(type);
    using namespace Hps;
    AddEffector<Effector_SizeBlendBLT>(s, uint32_t(k.flare), k.flareSize, k.flareEndSize);
    AddEffector<Effector_SizeBlendBLT>(s, uint32_t(k.glow1), 0.0f, k.flareSize);
    AddEffector<Effector_SizeBlendBLT>(s, uint32_t(k.glow0), 1.0f, 10.0f);
    AddEffector<Effector_AlphaBlendBLT>(s, uint32_t(k.flare), 32, 96);
    AddEffector<Effector_AlphaBlendBLT>(s, uint32_t(k.glow0), 96, 32);
    AddEffector<Effector_AlphaBlendBLT>(s, uint32_t(k.glow1), 96, 0);
    // 144 is the sparks' raised alpha, 0x60 + 0x30, so the fade begins at the value the particle
    // was given.
    AddEffector<Effector_AlphaBlendBLT>(s, uint32_t(k.spark0), 144, 0);
    AddEffector<Effector_AlphaBlendBLT>(s, uint32_t(k.spark1), 96, 0);
    AddEffector<Effector_Bounce>(s, uint32_t(k.spark0), 1.0f, 0.0f);
    // This mask is a type bit, unlike the particle bits above, although the numbers overlap. The
    // 3.5 exceeds the longest spark life of 3.0, so the fades outlast the particles they act on.
    AddEffector<Effector_TimeOut>(s, uint32_t(type), 3.5f);
}

void CombosFX::CreateImpactParticles(eCOMBOSFX_TYPE type, const MTH_VECTOR3& pos) {
    const Preset& k = PresetOf(type);
    // One diagonal in each coordinate plane, so the three flares cross. The vectors are not of
    // unit length.
    static const MTH_VECTOR3 kFlareDirs[3] = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    for (const MTH_VECTOR3& d : kFlareDirs) {
        AddImpactFlare(k.flare, pos, d, k.flareColour, k.flareSize);
    }
    AddImpactGlow0(k.glow0, pos, k.glow0Colour);
    AddImpactGlow1(k.glow1, pos, k.glow1Colour);
    for (int i = 0; i < k.sparks; ++i) {
        AddImpactSpark0(k.spark0, pos, k.sparkColour, k.sparkLife);
    }
    // Stopping short of 360 avoids a second spark on top of the one at 0.
    for (int deg = 0; deg < 360; deg += k.ringStep) {
        AddImpactSpark1(k.spark1, pos, k.sparkColour, k.ringLife, float(deg) * 0.01745329f);
    }
}
