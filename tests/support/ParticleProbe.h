#pragma once
// The game's particle pool as a test sees it. A probe starts the pool on the current level
// engine's memory and ends it when it goes (the pool's memory belongs to that level), and gives
// copies of the live records with the blocks they own.

#include <vector>

#include "BHVLIB/ZVBhv_ParticleSystem.h"

struct ParticleCopy {
    sZVBHVPARTSYSPARTICLE rec;
    // The splash's matrix, or the trail's curve, as its block holds it.
    sMTHMATRIX43 splash{};
    sMTHBEZIER3 trail{};
    sZVBHVPARTSYSPARTICLE* live;
    const sZVBHVPARTSYSPARTICLE* operator->() const { return &rec; }
};

class ParticleProbe {
public:
    ParticleProbe();
    ~ParticleProbe();
    ParticleProbe(const ParticleProbe&) = delete;
    ParticleProbe& operator=(const ParticleProbe&) = delete;

    // Newest first.
    static std::vector<ParticleCopy> Dynamic();
    static std::vector<ParticleCopy> Static();
    // The dynamic list, then the static one.
    static std::vector<ParticleCopy> All();
    // Blocks in use per pool; -1 for a pool the level has not got.
    static int Particles();
    static int Trails();
    static int Splashes();
};
