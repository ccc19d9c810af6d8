#pragma once
// The shared combat effect system on a test level: counts of its effectors and particles by
// mask, its countdowns, a player whose nodes 0 to 10 stand apart, and ways to leave the engine's
// pools short.

#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "HpsFixture.h"

using FX = CombosFX;

class CombosTest : public HpsTest {
protected:
    void SetUp() override {
        HpsTest::SetUp();
        flags_ = bhvGlobalFlags;
    }
    void TearDown() override {
        bhvGlobalFlags = flags_;
        HpsTest::TearDown();
    }

    // The shared system's effectors with a bit of the mask, countdowns included.
    static int Effectors(uint32_t mask, bool countdowns = false) {
        int n = 0;
        for (Hps::Effector* e = FX::pCombosFXSystem ? FX::pCombosFXSystem->pES->pFirst.get()
                                                    : nullptr;
             e; e = e->pNext) {
            n += (e->dwMask & mask) && (countdowns || !e->IsTimeOut()) ? 1 : 0;
        }
        return n;
    }
    static int Countdowns(uint32_t type) {
        int n = 0;
        for (Hps::Effector* e = FX::pCombosFXSystem->pES->pFirst.get(); e; e = e->pNext) {
            n += e->IsTimeOut() && (e->dwMask & type) ? 1 : 0;
        }
        return n;
    }
    static Hps::Effector_TimeOut* Countdown(uint32_t type) {
        for (Hps::Effector* e = FX::pCombosFXSystem ? FX::pCombosFXSystem->pES->pFirst.get()
                                                    : nullptr;
             e; e = e->pNext) {
            if (e->IsTimeOut() && (e->dwMask & type)) {
                return static_cast<Hps::Effector_TimeOut*>(e);
            }
        }
        return nullptr;
    }
    static std::vector<Hps::Particle*> Live(uint32_t mask = ~0u) {
        return FX::pCombosFXSystem ? Particles(FX::pCombosFXSystem, mask)
                                   : std::vector<Hps::Particle*>{};
    }
    static int Count(uint32_t mask = ~0u) { return int(Live(mask).size()); }
    bool Visible() const { return (player_->GetObject()->Flags & 1) != 0; }
    void WithPlayer() {
        Player({0, 0, 0});
        for (int n = 0; n <= 10; ++n) {
            Node(n, {0, 0, float(n)});
        }
        Node(3, {1, 2, 3});
        Node(4, {4, 5, 6});
        player_->GetObject()->Flags |= 1;
    }
    // Takes every effector block but n.
    void LeaveEffectors(int n) {
        Hps::System* hog = rec_.Make();
        while (Hps::CheckFreeEffector(n + 1)) {
            Hps::AddEffector<Hps::Effector_Notify>(hog, 1u);
        }
    }
    // Takes every particle block.
    void FillParticles() {
        Hps::System* hog = rec_.Make();
        while (Hps::Particle* p = hog->pPS->AddParticle()) {
            p->fLife = 1000.0f;
            p->dwMask = 0;
        }
    }
    static FX::eCOMBOSFX_TYPE T(int type) { return FX::eCOMBOSFX_TYPE(type); }
    static void On(int type) { FX::SetCombosFX(T(type), static_cast<unsigned char>(1)); }
    static void Off(int type) { FX::SetCombosFX(T(type), static_cast<unsigned char>(0)); }

private:
    uint32_t flags_ = 0;
};
