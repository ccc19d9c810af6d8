#pragma once
// The sample level's laser walls and area lasers, reporting to the alarm's manager
// (support/SampleSecurity.h): a block wall of two panels across the third room's east end,
// before the volume that sends the player back, off at the start, powered up when the alarm
// goes to 2 and down when it is back to 0; a flat fan hanging under the third room's ceiling
// before the wall, sweeping the floor across the middle of the room and humming with the
// proximity sensor's hum (support/SampleSensor.h); a curtain of rays hanging in the south half
// of the doorway from the first room into the second. The game manager's script sets the
// walls' colours. The panel that starts first loads the panels' hum ("SEC_WALL_LAZER_1"); their
// shimmer map ("fx_laserwall") is the one the security camera's body loads before them
// (support/SampleSurveillance.h).

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
class TextureBankBuilder;
struct ObjectStartLoad;

constexpr uint32_t kSampleLaserWallUid = 190;
constexpr uint32_t kSampleWallPanelUids[2] = {191, 192};
constexpr uint32_t kSampleFanUid = 193;
constexpr uint32_t kSampleCurtainUid = 194;
constexpr uint32_t kSampleCurtainEndUid = 195;
// The panels stand in this plane across the room, each half of its width, from the floor to
// the ceiling; the volume that sends the player back starts 20 further east.
constexpr float kSampleWallX = 1120;
constexpr float kSampleWallPanelHalf[2] = {100, 100}; // across, up
// The fan hangs 50 under the ceiling, so that its hum (heard within 150 of it) reaches a
// player's head on the floor below; its rays spread this far either side of straight down,
// across the room.
constexpr float kSampleFanAt[3] = {1070, 0, 150};
constexpr float kSampleFanAngle = 0.45f;
// The curtain's rays hang from the line between these two points down to the floor.
constexpr float kSampleCurtainFrom[3] = {404, -58, 138};
constexpr float kSampleCurtainTo[3] = {404, -16, 138};
constexpr uint32_t kSampleCurtainRays = 16;
// The walls' colours as the script sets them (0xRRGGBBAA, the opacity in the low byte), in the
// setter's order: damage, sensor, block, then the bars' damage, sensor, block.
constexpr uint32_t kSampleLaserWallColours[6] = {0xFF2818A0u, 0x20E0FFA0u, 0xFFA018A0u,
                                                 0xFF8070C0u, 0xA0FFFFC0u, 0xFFE080C0u};
constexpr const char* kSampleLaserWallHum = "SEC_WALL_LAZER_1";

std::vector<GdbIndexEntry> sampleLaserWallIndex();
// The panels (sprites), the wall, the fan, and the curtain with the node its line ends at.
void sampleLaserWallObjects(LevelFileBuilder& lf, uint32_t manager);
// The hum's load at the start of the panel that starts first.
ObjectStartLoad sampleLaserWallStartLoad();
// The shimmer map's entry (its picture goes into the bank): white, its opacity following its
// brightness, so that what draws it gives it its colour.
GdbChunks sampleLaserWallMapEntry(TextureBankBuilder& bank);
// The game manager's call of the colour setter, in its start's first event (before any wall
// starts). `objects` is the script's count of object symbols.
void sampleLaserWallColourCall(ScriptAssembler& a, int objects);
// The hum's samples (22,050 Hz), as encoded: it loops.
std::vector<int16_t> sampleLaserWallTone();
