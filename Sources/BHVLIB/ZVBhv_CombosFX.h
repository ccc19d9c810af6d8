#pragma once
// The close-combat and hit effects: impact flashes, blood jets, leg trails, power fists and the
// body-part colour particles. All of them run in one shared particle system, made by the first
// request and gone at the first step that finds it empty. A request for a type builds the
// type's effectors once while it runs, adds its particles and re-arms the type's countdown;
// the countdown's end removes the type's effectors and lets its particles finish alone.

#include <cstdint>

#include "BHVLIB/ZVBhv_Hps.h"
#include "CORE/BLib/MthTypes.h"

class CombosFX {
public:
    enum eCOMBOSFX_TYPE : uint32_t {
        eCOMBOSFX_IMPACT1 = 1,
        eCOMBOSFX_IMPACT2 = 2,
        eCOMBOSFX_IMPACT3 = 4,
        eCOMBOSFX_LEGTRAIL1 = 8,
        eCOMBOSFX_LEGTRAIL2 = 16,
        eCOMBOSFX_JETBLOOD = 32,
        eCOMBOSFX_POWERFIST1 = 64,
        eCOMBOSFX_POWERFIST2 = 128,
        eCOMBOSFX_PFIMPACT = 256,
        eCOMBOSFX_OC = 512,
    };

    // One bit per particle kind; an effector's mask is the union of the kinds it acts on.
    enum eCOMBOSFX_AMSK : uint32_t {
        eAMSK_IMPACT1_FLARE = 0x1,
        eAMSK_IMPACT1_GLOW0 = 0x2,
        eAMSK_IMPACT1_GLOW1 = 0x4,
        eAMSK_IMPACT1_SPARK0 = 0x8,
        eAMSK_IMPACT1_SPARK1 = 0x10,
        eAMSK_IMPACT2_FLARE = 0x20,
        eAMSK_IMPACT2_GLOW0 = 0x40,
        eAMSK_IMPACT2_GLOW1 = 0x80,
        eAMSK_IMPACT2_SPARK0 = 0x100,
        eAMSK_IMPACT2_SPARK1 = 0x200,
        eAMSK_IMPACT3_FLARE = 0x400,
        eAMSK_IMPACT3_GLOW0 = 0x800,
        eAMSK_IMPACT3_GLOW1 = 0x1000,
        eAMSK_IMPACT3_SPARK0 = 0x2000,
        eAMSK_IMPACT3_SPARK1 = 0x4000,
        eAMSK_LEGGLOW = 0x8000,
        eAMSK_JETBLOOD_HEAD = 0x10000,
        eAMSK_JETBLOOD_DROP = 0x20000,
        eAMSK_PF2_GLOW = 0x40000,
        eAMSK_PF2_SPARK = 0x80000,
        eAMSK_PF1_GLOW = 0x100000,
        eAMSK_PF1_SPARK = 0x200000,
        eAMSK_PFIMPACT = 0x400000,
        eAMSK_OC = 0x800000,
    };

    static const MTH_VECTOR3 V3NULL;

    // Starts or refreshes one effect: pos is where an impact, jet or fist impact happens, dir
    // the direction of a jet (any length but zero), value the duration of a continuous type.
    static void SetCombosFX(eCOMBOSFX_TYPE type, const MTH_VECTOR3& pos, const MTH_VECTOR3& dir,
                            float value);
    static void SetCombosFX(eCOMBOSFX_TYPE type, float value);
    // Switches a continuous type (legs, fists, body parts) on, or off at the next step.
    static void SetCombosFX(eCOMBOSFX_TYPE type, unsigned char on);

    // The blood jet.
    static void CreateJetBloodEffectors(eCOMBOSFX_TYPE type);
    static void CreateJetBloodParticles(eCOMBOSFX_TYPE type, const MTH_VECTOR3& pos,
                                        const MTH_VECTOR3& dir);
    static void AddBlood(eCOMBOSFX_AMSK mask, const MTH_VECTOR3& pos, const MTH_VECTOR3& vel,
                         const unsigned int& colour, float life);

    // The other effects' creators and per-step work.
    static void CreateImpactEffectors(eCOMBOSFX_TYPE type);
    static void CreateImpactParticles(eCOMBOSFX_TYPE type, const MTH_VECTOR3& pos);
    static void CreateOCEffectors(eCOMBOSFX_TYPE type);
    static void UpdateOC_Color();
    static void SpawnOCParticles(int phase);
    static void CreateLegTrailEffectors(eCOMBOSFX_TYPE type, float value);
    static void LegTrailUpdate();
    static void CreatePowerFistEffectors(eCOMBOSFX_TYPE type, float value);
    static void CreatePowerFistParticles(eCOMBOSFX_TYPE type, float value);
    static void UpdatePowerFistParticle(Hps::Particle* particle);
    static void UpdatePowerFistEffector(Hps::Effector* effector);
    static void CreatePFImpactEffectors(eCOMBOSFX_TYPE type);
    static void CreatePFImpactParticles(const MTH_VECTOR3& pos);

    // The shared system, null while none exists, and the bits of the types whose effectors
    // exist in it.
    static Hps::System* pCombosFXSystem;
    static uint32_t FXRunningFlags;
    static uint32_t OC_ColorTable[12];
};

void CombosFXSystem_CB(Hps::System* system, Hps::eCB_REASON reason, Hps::Particle* particle,
                       const Hps::Effector* effector);
