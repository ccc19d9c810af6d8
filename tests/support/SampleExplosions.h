#pragma once
// The sample level's explosions: the fireball sheet the game manager's effect word 17 names (a
// flip-book of an orange ball opening and fading, and the small column the bursts throw), the
// three bangs of its sound words 38 to 40 (short noise bursts, the bigger the darker and
// longer), and a driver the level script runs every frame: a small explosion in the third room
// every few seconds and one large explosion in the second room.

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"
#include "support/HudArt.h"

class ScriptAssembler;
class TextureBankBuilder;

constexpr const char* kSampleFireballName = "FX_FIREBALL";
constexpr int kSampleFireballWord = 17;
// Its cells: the flip-book's frames, then the column.
constexpr int kSampleFireballCell = 32;
constexpr int kSampleFireballFrames = 14;
constexpr int kSampleColumnRegion = 14;
// The shock rings and glows are drawn from effect word 2: the decals' sheet, whose regions 6
// and 11 are a ring and a glow (support/SampleImpacts.h).
constexpr int kSampleRingWord = 2; // "FX_DECALS"

// The bangs, as sound words and their names.
constexpr int kSampleBlastSoundWords[3] = {38, 39, 40};
constexpr const char* kSampleBlastSoundNames[3] = {"BLAST_SMALL", "BLAST_MEDIUM", "BLAST_LARGE"};
constexpr uint32_t kSampleBlastRate = 22050;

// The small explosions (type 0) in the third room: the first this long into the level, then
// one every period; the large one (type 2) in the second room, once.
constexpr float kSampleBlastAt[3] = {880, 110, 6};
constexpr float kSampleBlastFirst = 2.0f;
constexpr float kSampleBlastEvery = 6.0f;
constexpr float kSampleBigBlastAt[3] = {690, -110, 25};
constexpr float kSampleBigBlastTime = 20.0f;
// The script function the driver's update calls, its one argument the frame's seconds.
constexpr const char* kSampleExplosionDriverLabel = "SampleExplosions";

// The fireball sheet (palette 0xRRGGBBAA, entry 0 clear) and its database entry over a level's
// texture bank.
HudSheet sampleFireballSheet();
GdbChunks sampleFireballEntry(TextureBankBuilder& bank);
// Bang i (0 small, 1 medium, 2 large) as 16-bit samples at kSampleBlastRate, and its entry.
std::vector<int16_t> sampleBlastPcm(int i);
GdbChunks sampleBlastSound(int i);
// The database index entries of the sheet and the bangs, and the bangs' loads in the order the
// script makes them.
std::vector<GdbIndexEntry> sampleExplosionIndex();
std::vector<uint8_t> sampleBlastSoundLoads();

// Inside the game manager's script function, at its effect table's event: loads the fireball
// sheet into its word.
void sampleExplosionEffectWords(ScriptAssembler& a, int objectSymbols);
// Inside the game manager's script function, at its sound table's event: loads the bangs and
// writes them into their words of the table whose address is the frame's word at +8.
void sampleBlastSoundTable(ScriptAssembler& a, int objectSymbols);
// The driver's data and its function (kSampleExplosionDriverLabel), which starts its clock
// afresh in the level frame the data word `frames` counts as the first.
void sampleExplosionDriver(ScriptAssembler& a, int objectSymbols, uint32_t frames);
