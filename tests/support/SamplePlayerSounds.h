#pragma once
// The sample player's sounds, generated from fixed seeds at 22,050 Hz, each small enough for a
// dynamic sample: a footstep pair for each of the sample level's three floors (a dull thud on
// stone, a ringing tap on metal, a crunch of filtered noise on snow), the gun's draw slide and
// holster click, a device hum that loops, and a grunt pair for the hits taken and the throws.
// The level script's "PlayerSetSetting" loads each once and writes it into the words of the
// player's sound table it serves.

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

constexpr uint32_t kPlayerSoundRate = 22050;
// The floors' surface types, room by room: stone, metal, snow.
constexpr uint32_t kSampleFloorSurfaces[3] = {0, 4, 41};

struct SamplePlayerSound {
    const char* name;
    std::vector<int> words; // sound-table words it is written into
};
const std::vector<SamplePlayerSound>& samplePlayerSounds();
// The ADPCM bytes of sound i, and its database entry.
std::vector<uint8_t> samplePlayerSoundBytes(size_t i);
GdbChunks samplePlayerSoundEntry(size_t i);
std::vector<GdbIndexEntry> samplePlayerSoundIndex();
// The sounds' loads in the order the script makes them.
std::vector<uint8_t> samplePlayerSoundLoads();
