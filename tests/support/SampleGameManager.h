#pragma once
// The sample level's game manager: a node first among the level's behaviours, and the level
// script's "GameManager" and "AfterDraw" exports. The script gives the blank map as effect map
// 3, names the player's figure as both heads, and asks for the level's name and a pause hint in
// font 1 over every frame; the level sets no font of its own, so nothing shows yet.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;

constexpr const char* kSampleLevelTitle = "KORVEL";
constexpr const char* kSamplePauseHint = "START: pause";
// Where the two lines are drawn, in 2D screen units, and their colour (RGBA).
constexpr int kSampleTitleAt[2] = {24, 20};
constexpr int kSampleHintAt[2] = {24, 44};
constexpr uint32_t kSampleTextColour = 0xF0E0A0FF;

// The game-manager node: an XNODE placed at `at`, with its class and three empty setups.
void gameManagerObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at);
// The exports, appended after the level's other functions.
void gameManagerScriptExports(ScriptAssembler& a, int objectSymbols, const char* headName);
