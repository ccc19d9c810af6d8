#pragma once
// The particle engine on a test level: the game particle pool started and the engine initialised
// for each test and both ended after it, the standard generator and the random table at known
// places, and a recording system callback that can act at a chosen reason.

#include <functional>
#include <string>
#include <vector>

#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "CORE/BLib/Rand.h"
#include "ParticleFixture.h"

inline const sMTHMATRIX43 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

inline sMTHMATRIX43 At(const MTH_VECTOR3& v) {
    sMTHMATRIX43 m = kIdentity;
    m.m[3][0] = v.x;
    m.m[3][1] = v.y;
    m.m[3][2] = v.z;
    return m;
}

// Every reason raised, with the particle and effector it came with; an action may run at each.
class HpsRecorder {
public:
    struct Entry {
        Hps::System* system;
        Hps::eCB_REASON reason;
        Hps::Particle* particle;
        const Hps::Effector* effector;
    };
    HpsRecorder() { current = this; }
    ~HpsRecorder() { current = nullptr; }
    HpsRecorder(const HpsRecorder&) = delete;
    HpsRecorder& operator=(const HpsRecorder&) = delete;

    static void Callback(Hps::System* s, Hps::eCB_REASON reason, Hps::Particle* p,
                         const Hps::Effector* e) {
        if (!current) {
            return;
        }
        current->log.push_back({s, reason, p, e});
        if (current->action) {
            current->action(s, reason, p, e);
        }
    }
    Hps::System* Make(const sMTHMATRIX43& m = kIdentity) {
        return Hps::CreateSystem(m, &HpsRecorder::Callback, nullptr, nullptr);
    }
    std::vector<Hps::eCB_REASON> Reasons() const {
        std::vector<Hps::eCB_REASON> out;
        for (const Entry& e : log) {
            out.push_back(e.reason);
        }
        return out;
    }
    int Count(Hps::eCB_REASON reason) const {
        int n = 0;
        for (const Entry& e : log) {
            n += e.reason == reason ? 1 : 0;
        }
        return n;
    }

    std::vector<Entry> log;
    std::function<void(Hps::System*, Hps::eCB_REASON, Hps::Particle*, const Hps::Effector*)> action;
    static inline HpsRecorder* current = nullptr;
};

class HpsTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        blibSetRandState(1);
        ZVBehaviour::SetTElapseCoef(1.0f);
        Hps::InitializeHps();
    }
    void TearDown() override {
        Hps::ReleaseHps();
        ZVBehaviour::SetTElapseCoef(1.0f);
        ParticleTest::TearDown();
    }

    // Frames of exactly one step each.
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            Hps::UpdateHps(Hps::kStep);
        }
    }
    static int Systems() {
        int n = 0;
        for (Hps::System* s = Hps::FirstSystem(); s; s = s->pNext) {
            ++n;
        }
        return n;
    }
    // The system's particles with the mask bit, newest first.
    static std::vector<Hps::Particle*> Particles(const Hps::System* s, uint32_t mask = ~0u) {
        std::vector<Hps::Particle*> out;
        for (Hps::Particle* p = s->pPS->pFirst; p; p = p->pNext) {
            if (p->dwMask & mask) {
                out.push_back(p);
            }
        }
        return out;
    }

    HpsRecorder rec_;
};
