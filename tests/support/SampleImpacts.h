#pragma once
// What the sample level holds for hits, ready for the weapons: the impact sounds of the game
// manager's sound words 0 to 35 (each a pair of short clicks, pitched by its word) and the decal
// sheet of effect word 2 ("FX_DECALS": a dark blot in region 4, a glass star in region 8, and
// the explosions' shock ring and glow in regions 6 and 11). The
// chips and the splash of effect word 16 are regions 17 to 24 and 26 of the menu sheet
// (support/HudArt.h). Nothing in the level fires yet.

#include <string>
#include <vector>

#include "support/GdbBuilder.h"

class ScriptAssembler;
class TextureBankBuilder;

constexpr int kSampleImpactSounds = 36;
constexpr const char* kSampleDecalSheet = "FX_DECALS";
constexpr int kSampleDecalSheetWord = 2;

// The sound of word i's name in the database.
std::string sampleImpactSoundName(int i);
// The sounds' index entries (the sheet is one of the game manager's effect maps).
std::vector<GdbIndexEntry> sampleImpactIndex();
// The decal sheet, then the sounds, where the game manager's start loads them: the sheet with
// its effect maps, the sounds with its sound table.
void sampleImpactSheetLoads(GdbBuilder& loads, TextureBankBuilder& bank);
void sampleImpactSoundLoads(GdbBuilder& loads);
// The game manager's sound table event: each word's sound loaded by name into the table at
// the frame's +8; the game library's natives follow the object symbols.
void sampleImpactSoundTable(ScriptAssembler& a, int objectSymbols);
