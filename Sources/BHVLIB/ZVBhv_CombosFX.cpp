// The shared combat effect system: requests, the types' countdowns and the removal of a type's
// effectors when its countdown ends.

#include "BHVLIB/ZVBhv_CombosFX.h"

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"

const MTH_VECTOR3 CombosFX::V3NULL{0.0f, 0.0f, 0.0f};
Hps::System* CombosFX::pCombosFXSystem = nullptr;
// One bit per effect type. SetCombosFX leaves a bit set only if the type's countdown was found,
// and TimeOut clears it when that countdown ends.
uint32_t CombosFX::FXRunningFlags = 0;
uint32_t CombosFX::OC_ColorTable[12] = {};

namespace {

using FX = CombosFX;

const sMTHMATRIX43 kIdentityMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

constexpr uint32_t kLegs = FX::eCOMBOSFX_LEGTRAIL1 | FX::eCOMBOSFX_LEGTRAIL2;
constexpr uint32_t kFists = FX::eCOMBOSFX_POWERFIST1 | FX::eCOMBOSFX_POWERFIST2;
constexpr uint32_t kVisible = 0x1;
// The impact's own creator arms its countdown with this; each request re-arms it the same.
constexpr float kPFImpactTime = 0.5f;

// The player's scene object; null in a level without a player.
sQENOBJECT* PlayerObject() {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    return player ? player->GetObject() : nullptr;
}

void ShowPlayer() {
    if (sQENOBJECT* o = PlayerObject()) {
        o->Flags |= kVisible;
    }
}

// Ends every running type at once; the body-part type's end gives the body back.
void ClearRunning() {
    if (FX::FXRunningFlags & FX::eCOMBOSFX_OC) {
        ShowPlayer();
    }
    FX::FXRunningFlags = 0;
}

// Sets the countdown of the type to the value; false when the type has none.
bool Rearm(uint32_t type, float value) {
    Hps::System* s = FX::pCombosFXSystem;
    for (Hps::Effector* e = s ? s->pES->pFirst.get() : nullptr; e; e = e->pNext) {
        // A countdown is recognised by being a time-out effector whose mask holds the type's bit;
        // the first match is the one set.
        if (!e->IsTimeOut() || !(e->dwMask & type)) {
            continue;
        }
        if (auto* countdown = dynamic_cast<Hps::Effector_TimeOut*>(e)) {
            countdown->fTimeLeft = value;
        } else if (auto* timer = dynamic_cast<Hps::Effector_Timer*>(e)) {
            timer->fTimeLeft = value;
        }
        return true;
    }
    return false;
}

// Groups are a separate set of mask bits from the types, marking the effectors that do the work.
// The impacts own five bits each without overlap: 0x1F, 0x3E0, 0x7C00. Both leg trails share one
// group and so do both fists, so a caller must not remove the group while the other of the pair
// still runs.
void RemoveEffectors(uint32_t type) {
    uint32_t group = 0;
    switch (type) {
        case FX::eCOMBOSFX_IMPACT1:
            group = 0x1F;
            break;
        case FX::eCOMBOSFX_IMPACT2:
            group = 0x3E0;
            break;
        case FX::eCOMBOSFX_IMPACT3:
            group = 0x7C00;
            break;
        case FX::eCOMBOSFX_LEGTRAIL1:
        case FX::eCOMBOSFX_LEGTRAIL2:
            group = 0x8000;
            break;
        case FX::eCOMBOSFX_JETBLOOD:
            group = 0x10000;
            break;
        case FX::eCOMBOSFX_POWERFIST1:
        case FX::eCOMBOSFX_POWERFIST2:
            group = 0x3C0000;
            break;
        case FX::eCOMBOSFX_PFIMPACT:
            group = 0x400000;
            break;
        case FX::eCOMBOSFX_OC:
            group = 0x800000;
            ShowPlayer();
            break;
        default:
            // The group stays 0 here, so the loop below matches nothing.
            hlpERROR("\"RemoveEffectors - Bad type - Default case\"");
            break;
    }
    Hps::System* s = FX::pCombosFXSystem;
    Hps::Effector* next = nullptr;
    for (Hps::Effector* e = s ? s->pES->pFirst.get() : nullptr; e; e = next) {
        // Read before the removal, since e may no longer be valid afterwards.
        next = e->pNext;
        // Countdowns are passed over because their masks hold type bits, not group bits; TimeOut
        // removes the one that ended.
        if ((e->dwMask & group) && !e->IsTimeOut()) {
            s->pES->DelEffector(e);
        }
    }
}

void Tick(Hps::System* system) {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    // Without a player the body-part and leg work has no body to follow.
    if ((FX::FXRunningFlags & FX::eCOMBOSFX_OC) && player) {
        // The phase runs from 0 to 15 and the colours are renewed at 0, once in 16 ticks: tick 32
        // gives phase 0, tick 37 phase 5.
        const int phase = int(system->dwTicks % 16);
        if (phase == 0) {
            FX::UpdateOC_Color();
        }
        FX::SpawnOCParticles(phase);
        // Cleared again on each tick while the type runs, so the body stays hidden until
        // ShowPlayer sets the bit at the type's end.
        player->GetObject()->Flags &= ~kVisible;
    }
    if ((FX::FXRunningFlags & kLegs) && player) {
        FX::LegTrailUpdate();
    }
    // Checked after the spawning above, so particles added in this tick count. The bits go along
    // with the system; left set, they would make the next request skip creating its effectors.
    if (system->pPS->iCount == 0) {
        system->bKill = 1;
        ClearRunning();
    }
}

void TimeOut(Hps::System* system, const Hps::Effector* countdown) {
    const uint32_t m = countdown->dwMask;
    if (m & kLegs) {
        FX::FXRunningFlags &= ~m;
        // The pair shares its effectors, so they go only when the second trail ends too: with
        // LEGTRAIL2 still running, the end of LEGTRAIL1 clears just its bit.
        if (!(FX::FXRunningFlags & kLegs)) {
            RemoveEffectors(m);
        }
    } else if (m & kFists) {
        FX::FXRunningFlags &= ~m;
        if (!(FX::FXRunningFlags & kFists)) {
            RemoveEffectors(m);
        }
        // A fist that runs out ends in an impact at the player's node, 3 for the first fist and 4
        // for the second. The value of 0 passed has no effect, because that type sets its own
        // time.
        if (ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0]) {
            MTH_VECTOR3 p{};
            player->GetNodePosition((m & FX::eCOMBOSFX_POWERFIST1) ? 3 : 4, &p, 0, 0);
            FX::SetCombosFX(FX::eCOMBOSFX_PFIMPACT, p, FX::V3NULL, 0.0f);
        }
    } else {
        FX::FXRunningFlags &= ~m;
        RemoveEffectors(m);
    }
    // Comes last because the mask and the removals above are done with it by now, and
    // RemoveEffectors leaves countdowns alone.
    system->pES->DelEffector(const_cast<Hps::Effector*>(countdown));
}

} // namespace

void CombosFX::SetCombosFX(eCOMBOSFX_TYPE type, const MTH_VECTOR3& pos, const MTH_VECTOR3& dir,
                           float value) {
    if (type == eCOMBOSFX_JETBLOOD && (bhvGlobalFlags & BHV_GFLAG_NOBLOOD)) {
        return;
    }
    if (!pCombosFXSystem) {
        // The new system is not returned here: the callback stores it in pCombosFXSystem on
        // eCB_CREATE, which is why the pointer is tested again below.
        Hps::CreateSystem(kIdentityMatrix, &CombosFXSystem_CB, nullptr, nullptr);
    }
    // All systems in use: nothing to build into.
    if (!pCombosFXSystem) {
        return;
    }
    // Effectors are built only for a type that is not running yet. A repeated impact or blood
    // request adds new particles and restarts the time; a repeated trail or fist only has its
    // countdown set to the new value.
    const bool running = (FXRunningFlags & type) != 0;
    float rearm = value;
    switch (type) {
        case eCOMBOSFX_IMPACT1:
        case eCOMBOSFX_IMPACT2:
        case eCOMBOSFX_IMPACT3:
            if (!running) {
                CreateImpactEffectors(type);
            }
            CreateImpactParticles(type, pos);
            // The impacts ignore the caller's value and use fixed times, a quarter of a second
            // longer for each step.
            rearm = type == eCOMBOSFX_IMPACT1 ? 2.6f : type == eCOMBOSFX_IMPACT2 ? 2.85f : 3.1f;
            break;
        case eCOMBOSFX_LEGTRAIL1:
        case eCOMBOSFX_LEGTRAIL2:
            if (!running) {
                CreateLegTrailEffectors(type, value);
            }
            break;
        case eCOMBOSFX_JETBLOOD:
            if (!running) {
                CreateJetBloodEffectors(type);
            }
            CreateJetBloodParticles(type, pos, dir);
            rearm = 1.0f;
            break;
        case eCOMBOSFX_POWERFIST1:
        case eCOMBOSFX_POWERFIST2:
            if (!running) {
                CreatePowerFistEffectors(type, value);
                CreatePowerFistParticles(type, value);
            }
            break;
        case eCOMBOSFX_PFIMPACT:
            if (!running) {
                CreatePFImpactEffectors(type);
            }
            CreatePFImpactParticles(pos);
            rearm = kPFImpactTime;
            break;
        case eCOMBOSFX_OC:
            if (!running) {
                CreateOCEffectors(type);
            }
            break;
        default:
            return;
    }
    // A type without a countdown (its creator found no room) would never end: it runs only
    // while its countdown exists.
    if (Rearm(type, rearm)) {
        FXRunningFlags |= type;
    } else {
        FXRunningFlags &= ~uint32_t(type);
    }
}

void CombosFX::SetCombosFX(eCOMBOSFX_TYPE type, float value) {
    SetCombosFX(type, V3NULL, V3NULL, value);
}

// Switches the lasting types on with a preset time: 10 for a trail, 5 for a fist, 3600 for the
// body-part type. Other types are ignored, since they need a position.
void CombosFX::SetCombosFX(eCOMBOSFX_TYPE type, unsigned char on) {
    float value = 0.0f;
    switch (type) {
        case eCOMBOSFX_LEGTRAIL1:
        case eCOMBOSFX_LEGTRAIL2:
            value = 10.0f;
            break;
        case eCOMBOSFX_POWERFIST1:
        case eCOMBOSFX_POWERFIST2:
            value = 5.0f;
            break;
        case eCOMBOSFX_OC:
            value = 3600.0f;
            break;
        default:
            return;
    }
    if (on) {
        SetCombosFX(type, V3NULL, V3NULL, value);
    } else if (FXRunningFlags & type) {
        // Switching off only runs the countdown down to 0 and leaves the clearing to TimeOut, so a
        // fist stopped this way still ends in its impact.
        Rearm(type, 0.0f);
    }
}

void CombosFXSystem_CB(Hps::System* system, Hps::eCB_REASON reason, Hps::Particle* particle,
                       const Hps::Effector* effector) {
    using FX = CombosFX;
    switch (reason) {
        case Hps::eCB_CREATE:
            FX::pCombosFXSystem = system;
            system->iStepThreshold = 0;
            return;
        case Hps::eCB_DESTROY:
            // Only the end of the current system resets the shared state; another one reporting
            // its end must not clear it.
            if (FX::pCombosFXSystem == system) {
                FX::pCombosFXSystem = nullptr;
                ClearRunning();
            }
            return;
        case Hps::eCB_TICK:
            Tick(system);
            return;
        case Hps::eCB_NOTIFY: {
            // Without an effector the mask is 0, so each test below fails and the null pointer is
            // never used.
            const uint32_t m = effector ? effector->dwMask : 0;
            if ((m & FX::eAMSK_JETBLOOD_HEAD) && particle) {
                // A drop starts at the head's position with a fifth of its velocity, so a speed of
                // 5 gives 1. This needs no player and therefore comes before the player test.
                const MTH_VECTOR3 v{0.2f * particle->vVel.x, 0.2f * particle->vVel.y,
                                    0.2f * particle->vVel.z};
                const unsigned int colour = particle->dwColor;
                FX::AddBlood(FX::eAMSK_JETBLOOD_DROP, particle->vPos, v, colour, 0.2f);
            }
            // The fists follow the player's hands.
            if (!ZVBhv_Player::pZVPlayers[0]) {
                return;
            }
            if ((m & (FX::eAMSK_PF2_GLOW | FX::eAMSK_PF1_GLOW)) && particle) {
                FX::UpdatePowerFistParticle(particle);
            }
            if (m & (FX::eAMSK_PF2_SPARK | FX::eAMSK_PF1_SPARK)) {
                FX::UpdatePowerFistEffector(const_cast<Hps::Effector*>(effector));
            }
            return;
        }
        case Hps::eCB_TIMEOUT:
            if (effector) {
                TimeOut(system, effector);
            }
            return;
        default:
            return;
    }
}
