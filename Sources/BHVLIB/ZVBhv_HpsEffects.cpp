/*
 * Draws random numbers and directions for the effects and gives a particle its texture from the
 * game manager's table.
 */
#include "BHVLIB/ZVBhv_HpsEffects.h"

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Rand.h"

namespace Hps {

float EffectRand() {
    return float(blibRand() % 512) / 511.0f;
}

MTH_VECTOR3 EffectRandDir() {
    MTH_VECTOR3 d;
    d.x = 2.0f * EffectRand() - 1.0f;
    d.y = 2.0f * EffectRand() - 1.0f;
    d.z = 2.0f * EffectRand() - 1.0f;
    // Never all three 0: 2k/511 - 1 has no integer k giving 0.
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

void SetEffectTexture(Particle* p, int entry, int region) {
    // The entry indexes FX unchecked, so callers must pass a valid one.
    p->ucMapSlot = uint8_t(ZVBhv_GameManager::FX[entry]);
    p->ucRegion = uint8_t(region);
}

} // namespace Hps
