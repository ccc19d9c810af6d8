#pragma once
// The sounds of the takedown's combo prompt in the sample level's database, tones of our own
// ADPCM encoder: the tick of a move entered, the security alarm of a wrong one and the timer
// that loops while the sequence runs. The prompt loads them when the HUD starts, between the
// game manager's text tables and its music.

#include <vector>

#include "support/GdbBuilder.h"

std::vector<GdbIndexEntry> sampleHudSoundIndex();
void sampleHudSoundLoads(GdbBuilder& loads);
