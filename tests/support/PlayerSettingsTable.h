#pragma once
// The player's settings block as our level scripts fill it: the program's presets, then
// consistent values for the words the player's built parts read (a standing box 18 high, 3
// wide each way, stepping 2; no smoothing; the player figure's node ids,
// support/PlayerRigFigure.h). Shared by the tests, the seeds of the settings fuzz target and the
// sample level; the parts still to come add their words.

#include <cstdint>
#include <vector>

#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"

constexpr float kPlayerHeight = 18.0f;
constexpr float kPlayerHalfWidth = 3.0f;
constexpr float kPlayerStepHeight = 2.0f;

// The 1,520 words.
std::vector<uint32_t> playerSettingsTable();
