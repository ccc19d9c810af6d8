/*
 * Walks the particle system's linked lists from their heads and returns each record by value,
 * together with the contents of its splash or trail block. The copies therefore keep their values
 * when the game later changes the records; only the `live` pointer still leads into the pool.
 */
#include "support/ParticleProbe.h"

#include "CORE/BLib/Sat.h"
#include "Host/Kernel/HostHeap.h"

namespace {

std::vector<ParticleCopy> copies(const sZVBHVPARTSYSPARTICLE* head) {
    HostHeapScope heap;
    std::vector<ParticleCopy> out;
    for (const sZVBHVPARTSYSPARTICLE* p = head; p; p = p->pNext) {
        ParticleCopy c{*p, {}, {}, const_cast<sZVBHVPARTSYSPARTICLE*>(p)};
        // The kind decides which block pointer may be read. Other kinds, and records without a
        // block, leave both copies at their initial values.
        if (p->Kind == PART_SPLASH && p->Splash.Block) {
            c.splash = *p->Splash.Block;
        } else if (p->Kind == PART_TRAIL && p->Trail.Block) {
            c.trail = *p->Trail.Block;
        }
        out.push_back(c);
    }
    return out;
}

int used(const sSAT* pool) {
    // An existing but empty pool gives 0, so -1 stays distinct.
    return pool ? pool->used : -1;
}

} // namespace

ParticleProbe::ParticleProbe() {
    ParticleSystem.OnStartGame();
}

ParticleProbe::~ParticleProbe() {
    ParticleSystem.OnEndGame();
}

std::vector<ParticleCopy> ParticleProbe::Dynamic() {
    return copies(ParticleSystem.pDynamicHead);
}

std::vector<ParticleCopy> ParticleProbe::Static() {
    return copies(ParticleSystem.pStaticHead);
}

std::vector<ParticleCopy> ParticleProbe::All() {
    std::vector<ParticleCopy> all = Dynamic();
    const std::vector<ParticleCopy> s = Static();
    HostHeapScope heap;
    all.insert(all.end(), s.begin(), s.end());
    return all;
}

int ParticleProbe::Particles() {
    return used(ParticleSystem.pPool);
}

int ParticleProbe::Trails() {
    return used(ParticleSystem.pTrailPool);
}

int ParticleProbe::Splashes() {
    return used(ParticleSystem.pSplashPool);
}
