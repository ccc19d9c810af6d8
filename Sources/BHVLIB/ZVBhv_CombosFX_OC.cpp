// The body-part colour particles: while the player's body is hidden, a cloud of short-lived
// particles along its limbs, chest and head takes the colours of what the camera sees behind
// each part, so the player shows as a shimmer of the surroundings.

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

using FX = CombosFX;

constexpr uint32_t kRayMask = 12;

MTH_VECTOR3 Add(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MTH_VECTOR3 Sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MTH_VECTOR3 Scale(const MTH_VECTOR3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
// The unit vector along v; a null vector stays null.
MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Scale(v, 1.0f / l) : MTH_VECTOR3{0.0f, 0.0f, 0.0f};
}

// A node's world position and unit x axis.
void NodeFrame(ZVBhv_Player* player, int node, MTH_VECTOR3* at, MTH_VECTOR3* x) {
    sMTHMATRIX43 m;
    player->GetNodeMatrix(node, &m);
    *at = {m.m[3][0], m.m[3][1], m.m[3][2]};
    if (x) {
        *x = Unit({m.m[0][0], m.m[0][1], m.m[0][2]});
    }
}

MTH_VECTOR3 NodeAt(ZVBhv_Player* player, int node) {
    MTH_VECTOR3 at;
    NodeFrame(player, node, &at, nullptr);
    return at;
}

// The colour behind the point as seen from the eye: the static light at the first surface
// behind it times that surface's texture colour. A point with no surface behind it, or one
// on the eye, leaves the sample as it was.
void OC_ColorGrab(const MTH_VECTOR3& eye, MTH_VECTOR3 point, uint32_t& sample) {
    const MTH_VECTOR3 d = Sub(point, eye);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(l > 0.0f) || !std::isfinite(l)) {
        return;
    }
    // The ray starts at the point itself, so whatever stands between the eye and the point is not
    // considered. The end, one unit farther along the line of sight, gives the direction.
    const MTH_VECTOR3 end = Add(point, Scale(d, 1.0f / l));
    sQENHITRAY ray;
    qenGC_InitHitRay(&ray, 0, &point, &end, kRayMask, nullptr);
    qenGC_FindHitRay(&ray);
    // A miss and a missing graphics context both return before the sample is written, so the
    // region keeps its last colour.
    if (!(ray.BestParam < QEN_HITRAY_UNBOUNDED) || !pGfxContext) {
        return;
    }
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    const MTH_VECTOR3 behind = Sub(ray.HitPoint, ray.HitNormal);
    const uint32_t c1 =
        pGfxContext->GetPositionColor(behind, 0, player ? player->GetObject() : nullptr);
    const uint32_t c2 = pGfxContext->GetMapSlotAverageColor(ray.MapSlot) | 0xFFu;
    uint32_t out = 0xFFu;
    // Multiplies channel by channel and drops eight bits: 128 by 128 gives 64, and 255 by 255
    // gives 254. Alpha stays at 255.
    for (int shift = 8; shift <= 24; shift += 8) {
        const uint32_t a = (c1 >> shift) & 0xFFu, b = (c2 >> shift) & 0xFFu;
        out |= ((a * b) >> 8) << shift;
    }
    sample = out;
}

// Uses the player without a null test, so the caller must have checked it, as UpdateOC_Color does.
void OC_ColorGrab(const MTH_VECTOR3& eye, int node, uint32_t& sample) {
    MTH_VECTOR3 at{};
    ZVBhv_Player::pZVPlayers[0]->GetNodePosition(node, &at, 0, 0);
    OC_ColorGrab(eye, at, sample);
}

// A region's colour at a phase: from its previous sample toward its latest over 16 steps.
uint32_t PhaseColour(int entry, int phase) {
    // Entries 0 to 5 hold the latest samples and 6 to 11 the previous ones, in the same region
    // order: two arms, two legs, chest, head.
    const uint32_t cur = FX::OC_ColorTable[entry], prev = FX::OC_ColorTable[entry + 6];
    const uint32_t p = uint32_t(phase);
    uint32_t out = 0xFFu;
    for (int shift = 8; shift <= 24; shift += 8) {
        const uint32_t c = (cur >> shift) & 0xFFu, q = (prev >> shift) & 0xFFu;
        // Phase 0 gives the previous sample exactly, and phase 15 stops one sixteenth short of the
        // latest. From 0 to 160 at phase 4 the channel is (0 * 12 + 160 * 4) >> 4 = 40.
        out |= (((q * (16 - p) + c * p) >> 4) & 0xFFu) << shift;
    }
    return out;
}

void AddOCPArticle(FX::eCOMBOSFX_AMSK mask, const MTH_VECTOR3& point, const unsigned int& colour) {
    Hps::System* s = FX::pCombosFXSystem;
    Hps::Particle* p = s ? s->pPS->AddParticle() : nullptr;
    if (!p) {
        return;
    }
    const MTH_VECTOR3 v = Hps::EffectRandDir();
    const float r1 = mthRand(), r2 = mthRand(), r3 = mthRand(), r4 = mthRand(), r5 = mthRand();
    p->vPos = point;
    p->vVel = Scale(v, 0.02f);
    p->vDir = {p->vVel.x, p->vVel.y, 0.0f};
    p->dwMask = mask;
    // Picks one of the five regions 18 to 22. A draw of 0.5 gives 511, whose remainder of 1
    // selects region 19.
    Hps::SetEffectTexture(p, 1, 18 + int(r1 * 1023.0f) % 5);
    p->wFlags = uint16_t((r2 > 0.93f ? HPS_PF_ADDITIVE : 0) | (r3 > 0.75f ? HPS_PF_ORIENTED : 0));
    p->fLife = 0.15f;
    // One lift is shared by all three channels, which brightens the particle without favouring a
    // channel. At a draw of 0.5 it is 64, so 100 becomes 164 and 224 is held at 255. Without that
    // limit the sum would carry into the next channel.
    const uint32_t k = uint32_t(int(r4 * 64.0f + 32.0f));
    uint32_t c = 0xFFu;
    for (int shift = 8; shift <= 24; shift += 8) {
        const uint32_t ch = ((colour >> shift) & 0xFFu) + k;
        c |= (ch > 255u ? 255u : ch) << shift;
    }
    p->dwColor = c;
    p->fAngle = 3.1415927f;
    p->fAngleSpeed = 0.0f;
    p->iBlendCurve = 0;
    p->fSize = 0.15f + 0.15f * r5;
}

// A limb is drawn as two segments that meet at a joint, found by going length units from nodeA
// along its x axis. The second segment runs from nodeB to that joint, and entry is the limb's
// place in the colour table.
struct Limb {
    int nodeA, nodeB;
    float length;
    int entry;
};
// The entries must agree with the order in which UpdateOC_Color fills the table.
constexpr Limb kLimbs[4] = {{7, 3, 2.0f, 0}, {8, 4, 2.0f, 1}, {9, 0, 4.0f, 2}, {10, 1, 4.0f, 3}};

// Adds two particles per limb, one at a random place on each segment, pushed off the line so that
// the limb has thickness.
void SpawnOC_ArmLeg(ZVBhv_Player* player, int phase) {
    for (const Limb& limb : kLimbs) {
        const unsigned int colour = PhaseColour(limb.entry, phase);
        MTH_VECTOR3 t, x;
        NodeFrame(player, limb.nodeA, &t, &x);
        const MTH_VECTOR3 e = Add(t, Scale(x, limb.length));
        const float r = mthRand();
        const MTH_VECTOR3 v = Hps::EffectRandDir();
        AddOCPArticle(FX::eAMSK_OC, Add(Add(t, Scale(x, limb.length * r)), Scale(v, 0.5f)), colour);
        const MTH_VECTOR3 s = NodeAt(player, limb.nodeB);
        const float r2 = mthRand();
        const MTH_VECTOR3 v2 = Hps::EffectRandDir();
        AddOCPArticle(FX::eAMSK_OC, Add(Add(s, Scale(Sub(e, s), r2)), Scale(v2, 0.4f)), colour);
    }
}

void SpawnOC_Chest(ZVBhv_Player* player, int phase) {
    const unsigned int colour = PhaseColour(4, phase);
    const MTH_VECTOR3 a = NodeAt(player, 2), b = NodeAt(player, 6);
    const float r = mthRand();
    const MTH_VECTOR3 v = Hps::EffectRandDir();
    const MTH_VECTOR3 w = Hps::EffectRandDir();
    const float r2 = mthRand();
    // The factor of 1.6 lets particles land beyond the second node, so the cloud covers more than
    // the stretch between the two. Two separate random offsets then widen it.
    const MTH_VECTOR3 at = Add(Add(Add(a, Scale(Sub(b, a), 1.6f * r)), v), Scale(w, r2));
    AddOCPArticle(FX::eAMSK_OC, at, colour);
}

void SpawnOC_Head(ZVBhv_Player* player, int phase) {
    const unsigned int colour = PhaseColour(5, phase);
    MTH_VECTOR3 t, x;
    NodeFrame(player, 5, &t, &x);
    const float r = mthRand();
    const MTH_VECTOR3 v = Hps::EffectRandDir();
    const float r2 = mthRand();
    AddOCPArticle(FX::eAMSK_OC, Add(Add(t, Scale(x, r)), Scale(v, r2)), colour);
}

} // namespace

void CombosFX::CreateOCEffectors(eCOMBOSFX_TYPE type) {
    Hps::System* s = pCombosFXSystem;
    if (!s || !Hps::CheckFreeEffector(2)) {
        return;
    }
    // Both halves start white, so the first blend runs from white toward the first real samples
    // and does not use colours left by an earlier run.
    for (uint32_t& c : OC_ColorTable) {
        c = 0xFFFFFFFFu;
    }
    Hps::AddEffector<Hps::Effector_AlphaBlendBLT>(s, uint32_t(eAMSK_OC), 255, 0);
    // The very long countdown keeps the effect alive until it is switched off.
    Hps::AddEffector<Hps::Effector_TimeOut>(s, uint32_t(type), 500000.0f);
}

void CombosFX::UpdateOC_Color() {
    // The copy comes before the new samples, or the colours being blended from would be lost. It
    // also runs without a player: both halves then become equal and the blend holds a steady
    // colour.
    for (int k = 0; k < 6; ++k) {
        OC_ColorTable[k + 6] = OC_ColorTable[k];
    }
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player || !pGfxContext) {
        return;
    }
    MTH_VECTOR3 eye{};
    pGfxContext->GetCameraFrom(&eye);
    for (int k = 0; k < 2; ++k) {
        MTH_VECTOR3 t, x;
        NodeFrame(player, 7 + k, &t, &x);
        // Arms are sampled two units along the node's axis, the joint that SpawnOC_ArmLeg computes
        // with its length of 2.
        OC_ColorGrab(eye, Add(t, Scale(x, 2.0f)), OC_ColorTable[k]);
    }
    // These fill entries 2 to 5: the legs at the nodes their second segments start from, then
    // chest and head.
    const int nodes[4] = {0, 1, 2, 5};
    for (int k = 0; k < 4; ++k) {
        OC_ColorGrab(eye, nodes[k], OC_ColorTable[2 + k]);
    }
}

void CombosFX::SpawnOCParticles(int phase) {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        return;
    }
    // The phase is the step count modulo 16; any other value would blend past the samples.
    phase &= 15;
    // Each pass adds eight limb particles, two for the chest and one for the head, so a call asks
    // for up to 110.
    for (int i = 0; i < 10; ++i) {
        SpawnOC_ArmLeg(player, phase);
        SpawnOC_Chest(player, phase);
        SpawnOC_Chest(player, phase);
        SpawnOC_Head(player, phase);
    }
}
