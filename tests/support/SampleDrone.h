#pragma once
// The sample level's drone: a flying security device over the second and third rooms, reporting
// to the alarm's manager (support/SampleSecurity.h). It flies a loop of four nodes at one
// height through both rooms, its re-entry node halfway along the north side; its home node
// hangs over the third room's east end. The model is boxes on three nodes: the hull, and a gun
// on each side that the package's deploy animation slides out of the hull and down. The level
// script gives the graph and the drone's flight settings and configuration; its eight sounds
// are tones of our own ADPCM encoder under the names the class loads.
//
// The level's figure is 18 units tall and the drone flies at 120, so its cone reaches the floor
// only beyond 119 units ahead: the configuration's radius is long enough for the cone to meet
// the floor there (a short band ahead of it at the level's rest, and more of the floor below it
// as the cone widens when alerted).

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
struct LevelFileLoad;
struct ObjectStartLoad;

constexpr uint32_t kSampleDroneUid = 125;
constexpr float kSampleDroneHeight = 120;
// The graph: the loop's corners (north-west, north-east, south-east, south-west), the re-entry
// node between the first two, and the home node; x and y, all at the drone's height.
constexpr int kSampleDroneNodes = 6;
constexpr float kSampleDroneNodeAt[kSampleDroneNodes][2] = {{480, 130},  {1080, 130}, {1080, -150},
                                                            {480, -150}, {780, 130},  {1150, 0}};
constexpr int kSampleDroneReentry = 4;
constexpr int kSampleDroneHome = 5;
// Where it starts: over the loop's north-west corner, heading east.
constexpr float kSampleDroneAt[3] = {480, 130, kSampleDroneHeight};
// The configuration by alert level: detector radius, sound radius, cone (half angle, radians);
// then the chase distance and the fire interval (seconds). Alerted, the cone widens; the radius
// stays, so that from its nodes it never sees into the first room.
constexpr float kSampleDroneCone[3][3] = {
    {180, 60, 0.7853982f}, {180, 80, 1.0471976f}, {180, 100, 1.3089969f}};
constexpr float kSampleDroneChase = 300;
constexpr float kSampleDroneFireInterval = 0.2f;
constexpr uint32_t kSampleDroneProjectile = 2;
constexpr const char* kSampleDroneSceneName = "SECURITY_DRONE";
constexpr const char* kSampleDroneAnimsName = "SECURITY_DRONE_GUNS";
constexpr const char* kSampleDroneGraph = "DRONE";
// Its place among the level's shared data.
constexpr int kSampleDroneShared = 24;
// The sounds by the class's names, in its load order.
constexpr const char* kSampleDroneSounds[8] = {
    "BEEPS_DRONE_MOVE_1",       "BEEPS_DRONE_1",
    "ENVIR_CCTV_SERVO_1",       "WEAP_M60_FIRE",
    "IMP_DRONE_SHIELD",         "GEN_SFX_DRONE_SHIELD_ON",
    "GEN_SFX_DRONE_SHIELD_OFF", "GEN_SFX_DRONE_SHIELD"};
constexpr uint32_t kSampleDroneRate = 22050;
// The hull, its dark parts, its lamps and lens, the guns (0xRRGGBB): blues dark enough never to
// pass for the pause box's light grey frame or its yellow prompt.
constexpr uint32_t kSampleDroneColours[4] = {0x4A6A90, 0x202830, 0x30C0F0, 0x505C70};

std::vector<GdbIndexEntry> sampleDroneIndex();
// The scene's shared-data entry and the database load it makes.
std::vector<LevelFileLoad> sampleDroneData(LevelFileBuilder& lf);
// The drone's model object with its class, reporting to `manager`.
void sampleDroneObjects(LevelFileBuilder& lf, uint32_t manager);
// What its start reads: the eight sounds, then the package.
ObjectStartLoad sampleDroneStartLoad();
// The graph's exports and the flight settings' and configuration's functions, appended to the
// level script.
void sampleDroneScript(ScriptAssembler& a);
// A tone's samples as encoded, by its place in kSampleDroneSounds.
std::vector<int16_t> sampleDroneTone(int which);
