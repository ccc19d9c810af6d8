#pragma once
// The sample level's surveillance in the second room: a security camera high on the north wall
// just past the doorway from the first room, and a double-gun turret hanging from the ceiling over
// the room's middle, both reporting to the alarm's manager (support/SampleSecurity.h). The camera
// is three objects: a support node that a script behaviour swings to and fro about z, the camera
// head (a model, intact and broken) hanging from it under a pole from the ceiling, and the body
// that ties them together. The
// camera's output is the alarm's second light. A round fired from the player's gun in the second
// room makes the script shoot at the camera head with an area blast (the bullets themselves are
// not built yet), which breaks it. The beeps, the camera's breaking and the turret's four sounds
// are tones of our own ADPCM encoder under the names the classes load; the body's force-field maps
// are in the database too.

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
class TextureBankBuilder;
struct LevelFileLoad;
struct ObjectStartLoad;

constexpr uint32_t kSampleCamSupportUid = 90;
constexpr uint32_t kSampleCamBodyUid = 91;
constexpr uint32_t kSampleCamHeadUid = 92;
constexpr uint32_t kSampleTurretUid = 93;
constexpr uint32_t kSampleCamPoleUid = 94;
// The support's pivot, where the head hangs from a pole down from the ceiling, near the north
// wall.
constexpr float kSampleCamPivot[3] = {414, 184, 150};
// The head looks this far east of south at the middle of its swing (due east, along the north
// wall), and swings this far either way over the period (degrees, seconds).
constexpr float kSampleCamRestDegrees = 90.0f;
constexpr float kSampleCamSwingDegrees = 40.0f;
constexpr float kSampleCamSwingPeriod = 8.0f;
// Its flat cone: the whole angle (degrees), the range and the heights above and below it, in the
// setup's tenths. The cone's near edge never turns nearer south than 30 degrees, and the range
// ends short of the floor within 35 units of the rooms' middle line: the camera watches the
// north half of the room, and never the first room through the doorway.
constexpr float kSampleCamCone[4] = {40.0f, 21.0f, 2.0f, 16.0f};
// A place in its view, clear of the panel on the north wall.
constexpr float kSampleCamWatched[2] = {520, 70};
// The turret's object, its top against the ceiling.
constexpr float kSampleTurretAt[3] = {600, 50, 196};
// The blast the script fires at the camera head when the gun's rounds fall: its power, range and
// the range within which it deals the whole power.
constexpr float kSampleCamBlast[3] = {5.0f, 6.0f, 3.0f};
// Where the scenes sit in the level's shared data: the head's, the turret's, then the support's
// pole. The tones are loaded by name as the objects start.
constexpr int kSampleSurveillanceFirstShared = 12;
constexpr const char* kSampleCamHeadSceneName = "SECURITY_CAM";
constexpr const char* kSampleTurretSceneName = "CEILING_TURRET";
constexpr const char* kSampleCamPoleSceneName = "SECURITY_CAM_POLE";
// The camera's beep and breaking, then the turret's firing loop, beep, move and fizz.
constexpr const char* kSampleSurveillanceSounds[6] = {
    "sec_simon_countdown_yellow_1", "GEN_SFX_CAM_DIST_1", "WEAP_TURRET_SHOOT_1",
    "ENVIR_TURRET_BEEP_1",          "WEAP_TURRET_MOVE",   "WEAP_TURRET_FIZZ"};
constexpr uint32_t kSampleSurveillanceRate = 22050;
// The head's materials (0xRRGGBB): its housing, its dark parts, its lens, and its scorched wreck.
constexpr uint32_t kSampleCamColours[4] = {0xC8CCD0, 0x282C30, 0x102850, 0x403830};
// The script function of the support's behaviour.
constexpr const char* kSampleCamSwingLabel = "SurveillanceSwing";

std::vector<GdbIndexEntry> sampleSurveillanceIndex();
// The shared-data entries of both scenes, and the database loads they make.
std::vector<LevelFileLoad> sampleSurveillanceData(LevelFileBuilder& lf);
// The camera's objects in the order that makes the body start before its head, and the turret.
void sampleSurveillanceObjects(LevelFileBuilder& lf, uint32_t manager, uint32_t output);
// What the starts read: the body's force-field maps (their pictures go into the bank), the head's
// two sounds and the turret's four.
std::vector<ObjectStartLoad> sampleSurveillanceStartLoads(TextureBankBuilder& bank);
// The support's function, appended to the level script; `player` is the player's object symbol.
void sampleSurveillanceScript(ScriptAssembler& a, int objects, int player);
// A tone's samples as encoded, by its place in kSampleSurveillanceSounds.
std::vector<int16_t> sampleSurveillanceTone(int which);
