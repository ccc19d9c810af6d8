// The plasma cannon's charge: particles keep appearing on a sphere about a point that moves with
// the boss, grow, shift colour and are pulled into the centre, for the record's charge time.

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"

namespace Hps {

namespace {

constexpr uint32_t kMask = 0x2;

void AddOuter(System* s, float radius, unsigned int colour) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    const MTH_VECTOR3 d = EffectRandDir();
    p->dwMask = kMask;
    p->vPos = {d.x * radius, d.y * radius, d.z * radius};
    p->vVel = {0.0f, 0.0f, 0.0f};
    p->fLife = 50.0f / 60.0f;
    p->fSize = 1.0f;
    p->dwColor = colour;
    SetEffectTexture(p, 0, 11);
    p->wFlags = HPS_PF_ADDITIVE;
    p->iBlendCurve = 3;
}

void PlasmaCannonCB(System* s, eCB_REASON reason, Particle*, const Effector*) {
    const auto* r = static_cast<const tPlasmaCannonData*>(s->pUserData.get());
    switch (reason) {
        case eCB_CREATE:
            if (!CheckFreeEffector(3)) {
                s->bKill = 1;
                return;
            }
            AddEffector<Effector_GravityPoint>(s, kMask, MTH_VECTOR3{0.0f, 0.0f, 0.0f},
                                               2.0f * r->fSphereRadius, r->fPull);
            AddEffector<Effector_SizeBlendBLT>(s, kMask, 0.5f, 40.0f);
            AddEffector<Effector_VariableColorBlendBLT>(s, kMask, r->dwColorOuter, r->dwColorFinal);
            AddOuter(s, r->fSphereRadius, r->dwColorOuter);
            AddOuter(s, r->fSphereRadius, r->dwColorOuter);
            return;
        case eCB_TICK: {
            // No other effector joins this list, so the creation's order still holds: the colour
            // blend at the head and the pull third. A list cut short at creation has neither.
            Effector* head = s->pES->pFirst;
            Effector* third = head && head->pNext ? head->pNext->pNext.get() : nullptr;
            if (auto* blend = dynamic_cast<Effector_VariableColorBlendBLT*>(head)) {
                blend->dwColorStart = r->dwColorOuter;
                blend->dwColorEnd = r->dwColorFinal;
            }
            if (auto* pull = dynamic_cast<Effector_GravityPoint*>(third)) {
                pull->fStrength = r->fPull;
            }
            s->mWorld.m[3][0] = r->vCenter.x;
            s->mWorld.m[3][1] = r->vCenter.y;
            s->mWorld.m[3][2] = r->vCenter.z;
            s->mInvWorld.m[3][0] = -r->vCenter.x;
            s->mInvWorld.m[3][1] = -r->vCenter.y;
            s->mInvWorld.m[3][2] = -r->vCenter.z;
            if (s->fTime < r->fChargeTime) {
                AddOuter(s, r->fSphereRadius, r->dwColorOuter);
            }
            if (s->pPS->iCount == 0) {
                s->bKill = 1;
            }
            return;
        }
        default:
            return;
    }
}

} // namespace

void SpawnPlasmaCannon(tPlasmaCannonData* data) {
    if (!data) {
        hlpERROR("\"SpawnPlasmaCannon\": no record, no charge");
        return;
    }
    sMTHMATRIX43 m;
    mthMat43_ComputeTranslate(&m, &data->vCenter);
    CreateSystem(m, &PlasmaCannonCB, data, nullptr);
}

} // namespace Hps
