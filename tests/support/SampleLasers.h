#pragma once
// The sample level's lasers and beam, in the third room. Across the doorway from the second room
// two posts hold a cyan alarm laser at knee height and, a few units further in, an invisible one
// at the hip that only the vision device or a touch shows (green); both report to the alarm's
// manager (support/SampleSecurity.h) but do not follow its level, so they stay as they are. A
// burning red laser shines from an emitter on the ceiling down onto a mirror panel on the south
// wall and bounces once, into the room and down to the floor. North of the pillar an electric
// beam crackles between two posts: harmless, of fixed length. The hums and the sizzle are tones
// of our own ADPCM encoder in the level's shared data, named by the lasers' setups; the electric
// beam loads its crackle by name as it starts, and draws with the map of the surveillance
// camera's ripple, whose name it shares.

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

class LevelFileBuilder;
struct LevelFileLoad;
struct ObjectStartLoad;

constexpr uint32_t kSampleSensorLaserUid = 170;
constexpr uint32_t kSampleInvisibleLaserUid = 171;
constexpr uint32_t kSampleDangerousLaserUid = 172;
constexpr uint32_t kSampleBeamUid = 173;
constexpr uint32_t kSampleBeamEndUid = 174;

// The lasers' emitters: each a node whose position starts its beam.
constexpr float kSampleSensorLaserAt[3] = {805, -59.5f, 6};
constexpr float kSampleInvisibleLaserAt[3] = {815, -59.5f, 12};
constexpr float kSampleDangerousLaserAt[3] = {840, 90, 195.5f};
// Where the red beam meets the mirror panel's face, and the floor after its bounce.
constexpr float kSampleMirrorHit[3] = {840, -197, 24};
constexpr float kSampleBurnFloor[2] = {840, -156.8f};
// The electric beam runs between the two posts' middles at this height.
constexpr float kSampleBeamFrom[3] = {985, 110, 30};
constexpr float kSampleBeamTo[3] = {1015, 110, 30};

// The solid, drawn boxes that go with them: the doorway's two posts, the mirror panel, the
// emitter's housing and the beam's two posts; each stands in the collision tree, so the rays
// end on it.
struct SampleLaserBox {
    uint32_t uid;
    float mn[3], mx[3];
    uint16_t colour; // as the volumes keep it: red bits 15-11, green 10-6, blue 5-1
};
constexpr SampleLaserBox kSampleLaserBoxes[] = {
    {175, {802, -66, 0}, {818, -60, 16}, 0x3190},   // the doorway's south post
    {176, {802, 60, 0}, {818, 66, 16}, 0x3190},     // its north post
    {177, {825, -200, 4}, {855, -197, 44}, 0xE73E}, // the mirror panel
    {178, {836, 86, 196}, {844, 94, 200}, 0x3190},  // the red laser's housing
    {179, {981, 106, 0}, {989, 114, 36}, 0x2108},   // the beam's west post
    {180, {1011, 106, 0}, {1019, 114, 36}, 0x2108}, // the beam's east post
};

constexpr const char* kSampleLaserHumName = "LASER_HUM";
constexpr const char* kSampleLaserBurnName = "LASER_BURN";
constexpr const char* kSampleLaserSizzleName = "LASER_SIZZLE";
// Where the three tones sit in the level's shared data, in that order.
constexpr int kSampleLasersFirstShared = 28;
constexpr uint32_t kSampleLasersRate = 22050;

std::vector<GdbIndexEntry> sampleLasersIndex();
// The shared-data entries of the three tones, and the database loads they make.
std::vector<LevelFileLoad> sampleLasersData(LevelFileBuilder& lf);
// The four lasers' and the beam's nodes, the alarm lasers reporting to `manager`.
void sampleLasersObjects(LevelFileBuilder& lf, uint32_t manager);
// What the electric beam's start reads: its crackle.
ObjectStartLoad sampleBeamStartLoad();
// A tone's samples as encoded: 0 the alarm lasers' hum, 1 the red laser's hum, 2 its sizzle,
// 3 the electric beam's crackle.
std::vector<int16_t> sampleLaserTone(int which);
