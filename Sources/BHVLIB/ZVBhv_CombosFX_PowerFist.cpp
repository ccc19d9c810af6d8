// The power fists: a blue glow on a hand that sheds sparks, which swarm about the moving hand
// held by a pulling point that follows it; and the burst of crossed quads when a fist ends.

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"

namespace {

using FX = CombosFX;

// Bits of both fists in FXRunningFlags. While neither is set, the next fist to start also has to
// bring the blend effectors shared by the glows.
constexpr uint32_t kFists = FX::eCOMBOSFX_POWERFIST1 | FX::eCOMBOSFX_POWERFIST2;
constexpr uint32_t kGlows = FX::eAMSK_PF1_GLOW | FX::eAMSK_PF2_GLOW;

// Ties a fist to the player's node it follows and to the two particle masks by which the effectors
// and update functions recognise its glow and sparks.
struct Hand {
    int node;
    FX::eCOMBOSFX_AMSK glow, spark;
};

// Any fist type but the first is the second hand.
Hand HandOf(uint32_t type) {
    if (type & FX::eCOMBOSFX_POWERFIST1) {
        return {3, FX::eAMSK_PF1_GLOW, FX::eAMSK_PF1_SPARK};
    }
    return {4, FX::eAMSK_PF2_GLOW, FX::eAMSK_PF2_SPARK};
}

// Gives the zero vector when there is no player. CreatePowerFistEffectors depends on that
// fallback, while the other callers check for the player first.
MTH_VECTOR3 NodeAt(int node) {
    MTH_VECTOR3 p{};
    if (ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0]) {
        player->GetNodePosition(node, &p, 0, 0);
    }
    return p;
}

// Null without a running system, so each adder tests the result before it fills the particle in.
Hps::Particle* Add() {
    Hps::System* s = FX::pCombosFXSystem;
    return s ? s->pPS->AddParticle() : nullptr;
}

float Turn(float full) {
    return full * Hps::EffectRand();
}

// The mask is what later tells UpdatePowerFistParticle which hand this glow belongs to. sparkLife
// is not the glow's own life, which is fixed at 1.
void AddFistGlow(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, float sparkLife) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    p->vPos = point;
    p->fLife = 1.0f;
    p->fSize = 10.0f;
    p->dwColor = 0x0000FF80u;
    p->dwMask = mask;
    p->wFlags = HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 2, 5);
    p->fAngle = Turn(3.1415927f);
    p->fAngleSpeed = 0.04f;
    p->iBlendCurve = 1;
    // Not oriented: the direction only carries the sparks' life to the per-step spawning.
    p->vDir = {sparkLife, 0.0f, 0.0f};
}

// Sets no velocity: motion is left to the gravity point and damping effectors bound to the same
// spark mask.
void AddFistSpark(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, float life) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    p->vPos = point;
    p->fLife = life;
    p->fSize = 1.5f;
    p->dwColor = 0x0000FF40u;
    p->dwMask = mask;
    p->wFlags = HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 2, 2);
    p->fAngle = 0.0f;
    p->fAngleSpeed = 0.0f;
    p->iBlendCurve = 0;
}

void AddFistImpact(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const MTH_VECTOR3& dir) {
    Hps::Particle* p = Add();
    if (!p) {
        return;
    }
    p->vPos = point;
    p->fLife = 0.3f;
    p->fSize = 8.0f;
    p->dwColor = 0x0000FF80u;
    p->dwMask = mask;
    // Oriented, so vDir is the quad's direction here and cannot carry other data as it does in the
    // glow.
    p->wFlags = HPS_PF_ORIENTED | HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 2, 9);
    p->fAngle = Turn(6.2831855f);
    p->fAngleSpeed = 0.04f;
    p->iBlendCurve = 1;
    p->vDir = dir;
}

} // namespace

void CombosFX::CreatePowerFistEffectors(eCOMBOSFX_TYPE type, float value) {
    Hps::System* s = pCombosFXSystem;
    // Must run before this type's bit enters FXRunningFlags; with the bit already set, first would
    // be false and the blend effectors would not be added.
    const bool first = (FXRunningFlags & kFists) == 0;
    // All or nothing: four effectors belong to the hand, and the first fist adds the two shared
    // ones, making six.
    if (!s || !Hps::CheckFreeEffector(first ? 6 : 4)) {
        return;
    }
    using namespace Hps;
    if (first) {
        AddEffector<Effector_AlphaBlendBLT>(s, kGlows, 128, 255);
        AddEffector<Effector_SizeBlendBLT>(s, kGlows, 10.0f, 2.0f);
    }
    const Hand h = HandOf(type);
    AddEffector<Effector_Notify>(s, uint32_t(h.glow), 0u);
    AddEffector<Effector_GravityPointNotify>(s, uint32_t(h.spark), NodeAt(h.node), 20.0f, 1.0f);
    AddEffector<Effector_VelocityDamping>(s, uint32_t(h.spark), 0.5f);
    // Here value is how long the fist runs; in CreatePowerFistParticles the parameter of that name
    // is the life of a spark.
    AddEffector<Effector_TimeOut>(s, uint32_t(type), value);
}

void CombosFX::CreatePowerFistParticles(eCOMBOSFX_TYPE type, float value) {
    // No hand to put the glow on.
    if (!ZVBhv_Player::pZVPlayers[0]) {
        return;
    }
    const Hand h = HandOf(type);
    AddFistGlow(h.glow, NodeAt(h.node), value);
}

void CombosFX::UpdatePowerFistParticle(Hps::Particle* particle) {
    if (!particle || !ZVBhv_Player::pZVPlayers[0]) {
        return;
    }
    const Hand h =
        HandOf((particle->dwMask & eAMSK_PF2_GLOW) ? eCOMBOSFX_POWERFIST2 : eCOMBOSFX_POWERFIST1);
    particle->vPos = NodeAt(h.node);
    const MTH_VECTOR3 u = Hps::EffectRandDir();
    // Sparks start half the glow's current size from its centre: at size 10, r is 5, and a
    // direction of (0, 1, 0) puts the spark 5 units up y.
    const float r = 0.5f * particle->fSize;
    const MTH_VECTOR3 at{particle->vPos.x + r * u.x, particle->vPos.y + r * u.y,
                         particle->vPos.z + r * u.z};
    AddFistSpark(h.spark, at, particle->vDir.x);
}

void CombosFX::UpdatePowerFistEffector(Hps::Effector* effector) {
    // The cast gives null for a null pointer or another kind of effector, so both are ignored.
    auto* point = dynamic_cast<Hps::Effector_GravityPoint*>(effector);
    if (!point || !ZVBhv_Player::pZVPlayers[0]) {
        return;
    }
    // Nodes 4 and 3 must stay the ones HandOf returns, or the sparks would be pulled towards the
    // wrong hand.
    if (point->dwMask & eAMSK_PF2_SPARK) {
        point->vPoint = NodeAt(4);
    } else if (point->dwMask & eAMSK_PF1_SPARK) {
        point->vPoint = NodeAt(3);
    }
}

void CombosFX::CreatePFImpactEffectors(eCOMBOSFX_TYPE type) {
    Hps::System* s = pCombosFXSystem;
    if (!s || !Hps::CheckFreeEffector(3)) {
        return;
    }
    using namespace Hps;
    AddEffector<Effector_AlphaBlendBLT>(s, uint32_t(eAMSK_PFIMPACT), 128, 255);
    AddEffector<Effector_SizeBlendBLT>(s, uint32_t(eAMSK_PFIMPACT), 20.0f, 1.0f);
    AddEffector<Effector_TimeOut>(s, uint32_t(type), 0.5f);
}

void CombosFX::CreatePFImpactParticles(const MTH_VECTOR3& pos) {
    // Directions are not normalised. Each pair has dot product 1 and lengths of root 2, a cosine
    // of 0.5, so the quads cross at 60 degrees.
    static const MTH_VECTOR3 kDirs[3] = {{1, 0, 1}, {0, 1, 1}, {1, 1, 0}};
    for (const MTH_VECTOR3& d : kDirs) {
        AddFistImpact(eAMSK_PFIMPACT, pos, d);
    }
}
