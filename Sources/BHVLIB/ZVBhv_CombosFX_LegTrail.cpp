// The leg trails: each step a row of faint blue glows laid along a leg of the player, each
// fading where it was laid, so that a kicking leg leaves a short luminous wake.

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"

namespace {

using FX = CombosFX;

constexpr uint32_t kLegs = FX::eCOMBOSFX_LEGTRAIL1 | FX::eCOMBOSFX_LEGTRAIL2;

void AddLegGlow(const MTH_VECTOR3& point, float size) {
    Hps::System* s = FX::pCombosFXSystem;
    Hps::Particle* p = s ? s->pPS->AddParticle() : nullptr;
    if (!p) {
        return;
    }
    p->vPos = point;
    p->fSize = size;
    p->fLife = 0.15f;
    p->dwColor = 0x0000FF18u;
    p->dwMask = FX::eAMSK_LEGGLOW;
    p->wFlags = HPS_PF_ADDITIVE;
    Hps::SetEffectTexture(p, 2, 2);
    p->iBlendCurve = 0;
    p->fAngle = 0.0f;
    p->fAngleSpeed = 0.0f;
}

void Leg(ZVBhv_Player* player, int nodeA, int nodeB) {
    sMTHMATRIX43 a;
    player->GetNodeMatrix(nodeA, &a);
    const MTH_VECTOR3 t{a.m[3][0], a.m[3][1], a.m[3][2]};
    MTH_VECTOR3 x{a.m[0][0], a.m[0][1], a.m[0][2]};
    const float l = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    // A degenerate axis lays the whole first row on the node rather than nowhere.
    const float k = l > 0.0f ? 1.125f / l : 0.0f;
    x = {x.x * k, x.y * k, x.z * k};
    for (int i = 0; i < 5; ++i) {
        const float f = float(i);
        AddLegGlow({t.x + f * x.x, t.y + f * x.y, t.z + f * x.z}, 4.0f + f);
    }
    const MTH_VECTOR3 e{t.x + 4.0f * x.x, t.y + 4.0f * x.y, t.z + 4.0f * x.z};
    sMTHMATRIX43 b;
    player->GetNodeMatrix(nodeB, &b);
    const MTH_VECTOR3 s{b.m[3][0], b.m[3][1], b.m[3][2]};
    const MTH_VECTOR3 d{e.x - s.x, e.y - s.y, e.z - s.z};
    for (int i = 0; i < 4; ++i) {
        const float f = 0.25f * float(i);
        AddLegGlow({s.x + f * d.x, s.y + f * d.y, s.z + f * d.z}, 4.0f + float(i));
    }
}

} // namespace

void CombosFX::CreateLegTrailEffectors(eCOMBOSFX_TYPE type, float value) {
    Hps::System* s = pCombosFXSystem;
    const bool first = (FXRunningFlags & kLegs) == 0;
    if (!s || !Hps::CheckFreeEffector(first ? 2 : 1)) {
        return;
    }
    Hps::AddEffector<Hps::Effector_TimeOut>(s, uint32_t(type), value);
    if (first) {
        Hps::AddEffector<Hps::Effector_AlphaBlendBLT>(s, uint32_t(eAMSK_LEGGLOW), 24, 0);
    }
}

void CombosFX::LegTrailUpdate() {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        return;
    }
    if (FXRunningFlags & eCOMBOSFX_LEGTRAIL2) {
        Leg(player, 10, 1);
    }
    if (FXRunningFlags & eCOMBOSFX_LEGTRAIL1) {
        Leg(player, 9, 0);
    }
}
