#pragma once
// The sample level's game manager: a node first among the level's behaviours, and the level
// script's "GameManager" and "AfterDraw" exports. The script gives the blank map as effect map
// 3, loads the project's pixel font into font slots 0-2, names the player's figure as both
// heads, names the level's text table, sets every difficulty setting to its normal value, and
// draws the level's name, a pause hint, the difficulty and the reload count over every frame.
// A separate function, for an object of its own, keeps that count in the group state and
// reloads the level when CROSS is touched.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
struct ObjectStartLoad;

constexpr const char* kSampleFontName = "PIXELFONT";
constexpr const char* kSampleLevelTitle = "KORVEL";
constexpr const char* kSamplePauseHint = "START: pause";
// Where the two lines are drawn, in 2D screen units, and their colour (RGBA).
constexpr int kSampleTitleAt[2] = {24, 20};
constexpr int kSampleHintAt[2] = {24, 44};
constexpr int kSampleDifficultyAt[2] = {24, 68};
constexpr int kSampleReloadsAt[2] = {24, 92};
constexpr uint32_t kSampleTextColour = 0xF0E0A0FF;
// The reload counter's function, and the script data export holding the count.
constexpr const char* kReloadCounterLabel = "ReloadCounter";
constexpr const char* kReloadCountExport = "ReloadCount";

// The database index entries the game manager's start loads: the font and the text tables.
std::vector<GdbIndexEntry> sampleGameManagerIndex();
// The game-manager node: an XNODE placed at `at`, with its class and three empty setups.
void gameManagerObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at);
// What the game manager's start reads: the font, loaded by the script during event 5, then the
// text tables.
ObjectStartLoad gameManagerStartLoad(uint32_t uid);
// The exports, appended after the level's other functions.
void gameManagerScriptExports(ScriptAssembler& a, int objectSymbols, const char* headName);
