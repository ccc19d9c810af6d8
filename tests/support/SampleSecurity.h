#pragma once
// The sample level's alarm: a security manager whose level function the game manager's
// after-draw shows as "ALERT n", an alarm zone on the first room's floor before the doorway to
// the second, a light on the first room's east wall following the manager, and a standalone
// light in the second room that the manager switches on and off as its linked object.

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

class LevelFileBuilder;
class TextureBankBuilder;
struct ObjectStartLoad;

constexpr uint32_t kSampleManagerUid = 80;
constexpr uint32_t kSampleZoneUid = 81;
constexpr uint32_t kSampleLightAUid = 82;
constexpr uint32_t kSampleLightBUid = 83;
// The zone: x 340 to 400 across the doorway's width (y -60 to 60), 40 high.
constexpr float kSampleZoneFrom[2] = {340, -60};
constexpr float kSampleZoneTo[2] = {400, 60};
constexpr float kSampleZoneHeight = 40;
constexpr float kSampleLightAAt[3] = {392, 100, 120};
constexpr float kSampleLightBAt[3] = {600, 0, 125};
constexpr const char* kSampleAlarmMap = "FX_ALARMLIGHTRED";

std::vector<GdbIndexEntry> sampleSecurityIndex();
// The manager and both lights, their setups naming one another. The lights start in the order
// opposite to the file's: the one read last loads the alarm map.
void sampleSecurityObjects(LevelFileBuilder& lf);
// The zone's class and setups, in the open object of a volume the level writes: an ordinary
// zone reporting to the manager.
void sampleZoneClass(LevelFileBuilder& lf);
// The map's load at the start of the light that starts first; its picture goes into the bank.
ObjectStartLoad sampleSecurityStartLoad(TextureBankBuilder& bank);
