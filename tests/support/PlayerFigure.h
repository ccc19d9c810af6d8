#pragma once
// The sample level's player: the animation tests' figure (support/PlayerRigFigure.h; the
// settings table names its skeleton nodes), about 18 units tall, on a model object that carries
// the player behaviour, and the level script's player exports: "PlayerSetSetting", which for the
// first start event copies the shared settings table into the block, names the level camera in
// word 1255, loads "PLAYER_ANIMS" into words 1188 and 1189 and the player's sounds
// (support/SamplePlayerSounds.h) into its sound table and sets the footsteps' volumes, for the
// roll out of a run (event 30) writes its speeds, and for lowering over an edge, hanging and
// clambering (events 27, 50 and 56) the camera's align lock; and "PlayerSetInitState", which
// chooses the idle state.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
struct LevelFileLoad;
struct ObjectStartLoad;

constexpr const char* kPlayerSceneName = "PLAYER";
constexpr const char* kPlayerAnimsName = "PLAYER_ANIMS";
// Where the sample level's player starts: a unit above the first room's floor, which the
// player's floor snap puts it on at its first tick.
constexpr float kSamplePlayerAt[3] = {200, -20, 1};
// Above the course's rise, so the sample's figure walks up its stairs.
constexpr float kSampleStepHeight = 4;
// The camera word of the settings block.
constexpr int kPlayerCameraWord = 1255;
// The player camera's default pitch (settings word 1215) and field of view across the picture
// (word 1230) in the sample level, radians.
constexpr int kSampleDefaultPitchWord = 1215;
constexpr float kSampleDefaultPitch = 0.4f;
constexpr int kSampleFieldOfViewWord = 1230;
constexpr float kSampleFieldOfView = 1.2f;

// The colour of the goggles on the front of the figure's head: seen from behind they are hidden.
constexpr MTH_VECTOR3 kSampleGogglesColour{0.2f, 0.9f, 0.3f};

// The figure's database entry, as its first load reads it.
GdbChunks playerFigureScene();

// The level file's shared-data entry of the figure and the database load it makes.
LevelFileLoad playerFigureData(LevelFileBuilder& lf, int sceneIndex);

// The player's animations (support/AnimPackageBuilder.h), loaded by the start-game event of
// the player object of that uid.
ObjectStartLoad playerAnimsLoad(uint32_t uid);

// A model object of the figure carrying the player behaviour (its class setup chunks root
// first, all empty), standing at a place and turned so that the player faces `toward`.
void playerObject(LevelFileBuilder& lf, uint32_t uid, int sceneIndex, const MTH_VECTOR3& at,
                  const MTH_VECTOR3& toward);

// Appends the three exports to a level script whose symbols start with `objects` objects, the
// level camera being object symbol `camera`: the two above and "PlayerCollisionExclude", which
// keeps the player from colliding with the object of symbol `excluded`.
void playerScriptExports(ScriptAssembler& a, int objects, int camera, int excluded);
