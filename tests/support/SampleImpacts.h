#pragma once
// What the sample level holds for hits, ready for the weapons: the impact sounds of the game
// manager's sound words 0 to 35 (each a pair of short clicks, pitched by its word), the debris
// and decal sheet of effect word 16 ("FX_PARTICLES": chips in regions 17 to 24, a splash in
// region 26) and the decal sheet of word 2 ("FX_DECALS": a dark blot in region 4, a glass
// star in region 8). Nothing in the level fires yet.

#include <string>
#include <vector>

#include "support/GdbBuilder.h"

class ScriptAssembler;
class TextureBankBuilder;

constexpr int kSampleImpactSounds = 36;
constexpr const char* kSampleParticleSheet = "FX_PARTICLES";
constexpr const char* kSampleDecalSheet = "FX_DECALS";
constexpr int kSampleParticleSheetWord = 16;
constexpr int kSampleDecalSheetWord = 2;

// The sound of word i's name in the database.
std::string sampleImpactSoundName(int i);
// The sounds' index entries (the sheets are the game manager's effect maps).
std::vector<GdbIndexEntry> sampleImpactIndex();
// The two sheets, then the sounds, where the game manager's start loads them: the sheets with
// its effect maps, the sounds with its sound table.
void sampleImpactSheetLoads(GdbBuilder& loads, TextureBankBuilder& bank);
void sampleImpactSoundLoads(GdbBuilder& loads);
// The game manager's sound table event: each word's sound loaded by name into the table at
// the frame's +8; the game library's natives follow the object symbols.
void sampleImpactSoundTable(ScriptAssembler& a, int objectSymbols);
