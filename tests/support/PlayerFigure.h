#pragma once
// The sample level's player: a figure of 21 nodes (support/PlayerSettingsTable.h names them),
// about 18 units tall, on a model object that carries the player behaviour, and the level
// script's player exports: "PlayerSetSetting", which copies the shared settings table into the
// block for the first start event and names the level camera in word 1255, and
// "PlayerSetInitState", which chooses the idle state.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
struct LevelFileLoad;

constexpr const char* kPlayerSceneName = "PLAYER";
// Where the sample level's player starts: a unit above the first room's floor, which the
// player's floor snap puts it on at its first tick.
constexpr float kSamplePlayerAt[3] = {200, -20, 1};
// The camera word of the settings block.
constexpr int kPlayerCameraWord = 1255;

// The figure's database entry, as its first load reads it.
GdbChunks playerFigureScene();

// The level file's shared-data entry of the figure and the database load it makes.
LevelFileLoad playerFigureData(LevelFileBuilder& lf, int sceneIndex);

// A model object of the figure carrying the player behaviour (its class setup chunks root
// first, all empty), standing at a place and turned so that the player faces `toward`.
void playerObject(LevelFileBuilder& lf, uint32_t uid, int sceneIndex, const MTH_VECTOR3& at,
                  const MTH_VECTOR3& toward);

// Appends the two exports to a level script whose symbols start with `objects` objects, the
// level camera being object symbol `camera`.
void playerScriptExports(ScriptAssembler& a, int objects, int camera);
