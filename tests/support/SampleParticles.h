#pragma once
// The sample level's particles: the soft shapes the particles are drawn with, the palettes the
// level script hands the game manager, and a driver the script runs every frame: a chimney smoking
// in room 0, a bank of smoke across the way into room 1 that gives way to the walking figure,
// sparks thrown from room 2's south wall every 30 frames, a plume running through the fire
// palette, and drops falling from room 1's ceiling that splash on its floor and on a steep panel
// leaning on its north wall.

#include <cstdint>
#include <vector>

class ScriptAssembler;

// The particles draw with the general effect sheet (word 0), whose 16-texel cells hold their
// shapes (support/HudArt.h).
constexpr int kParticleSheetCell = 16;
// The script function the driver's update calls.
constexpr const char* kSampleParticleDriverLabel = "SampleParticles";

// Where the effects are.
constexpr float kSampleChimneyAt[3] = {300, 150, 0};
constexpr float kSampleBankX = 470;
constexpr int kSampleBankPuffs = 20;
constexpr float kSampleSparksAt[3] = {1000, -195, 110};
constexpr int kSampleSparksPerBurst = 12;
constexpr float kSamplePlumeAt[3] = {1080, 120, 0};
// Frames between puffs of the chimney, between bursts of sparks and between puffs of the
// plume; the frame the bank is laid in.
constexpr int kSampleChimneyEvery = 4;
constexpr int kSampleSparksEvery = 30;
constexpr int kSamplePlumeEvery = 3;
constexpr int kSampleBankFrame = 20;
// The drops: one every so many frames, in turn onto the floor beside the pool and onto the
// panel, from this high.
constexpr int kSampleDropsEvery = 30;
constexpr int kSampleDropSpots = 6;
constexpr float kSampleDropHeight = 190;
// The panel leaning on room 1's north wall: its foot along y = 120 on the floor, its top against
// the wall, 50 degrees steep, from x = 560 to 680. Its normal points into the solid behind it.
constexpr float kSampleDropPanelX[2] = {560, 680};
constexpr float kSampleDropPanelFootY = 120;
constexpr float kSampleDropPanelTopY = 200;
constexpr float kSampleDropPanelNormal[3] = {0, 0.76604444f, -0.64278761f};
// Its corners, wound to be seen from the room, and its height against the wall.
float sampleDropPanelTop();
void sampleDropPanelCorners(float corners[4][3]);

// A shape's alpha (0..1) at dx, dy texels from its cell's middle, or -1 for a region without
// one: soft discs in regions 7, 11 and 20, a dot in 4, rings in 3, 6, 18 and 19, blots in 12 to 14
// and columns in 15 and 16.
float particleShape(int region, float dx, float dy);

// The palette tables in the script's data: the entry counts of the 20 palettes, then their
// colours (palette 0 fire, 16 water blue, 17 mud brown, 18 dark red, 19 ripple white).
struct SampleParticleTables {
    uint32_t counts, colours;
};
SampleParticleTables sampleParticleTables(ScriptAssembler& a);
std::vector<uint32_t> samplePaletteCounts();
std::vector<uint32_t> samplePaletteColours();

// The panel as a face of the collision world.
class WorldBuilder;
void addSampleDropPanel(WorldBuilder& w);

// The driver's records and its function (kSampleParticleDriverLabel), reading the frame count
// at the data word `frames`; the game library's natives follow the object symbols.
void sampleParticleDriver(ScriptAssembler& a, int objectSymbols, uint32_t frames);
