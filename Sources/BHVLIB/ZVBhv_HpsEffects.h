#pragma once
// Helpers the engine's effects share: their draws from the standard generator and the texture
// slots of the game manager's effect table.

#include <cstdint>

#include "BHVLIB/ZVBhv_Hps.h"

namespace Hps {

// One draw of the standard generator, 0 to 1 in 512 steps.
float EffectRand();
// A direction of three such draws, each mapped to -1 .. 1, normalised.
MTH_VECTOR3 EffectRandDir();
// A particle's texture: the slot of an entry of the effect table and a region in it.
void SetEffectTexture(Particle* p, int entry, int region);

} // namespace Hps
