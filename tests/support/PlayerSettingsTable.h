#pragma once
// The player's settings block as our level scripts fill it: the program's presets, then
// consistent values for the words the player's built parts read (a standing box 18 high, 3
// wide each way, stepping 2; no smoothing; the figure's nodes). Shared by the tests, the seeds
// of the settings fuzz target and the sample level; the parts still to come add their words.

#include <cstdint>
#include <vector>

#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"

// Element ids of the player figure's skeleton nodes 0..20, taken from the player animation's
// lower-body and upper-body id lists so that its masks fit the figure: 0 and 1 the feet, 2 the
// pelvis, 3 and 4 the hands, 5 the head, 6 the chest, 7 and 8 the upper arms, 11 and 12 the
// thighs, 13 and 14 the forearms, the rest on the pelvis.
extern const uint32_t kPlayerNodeIds[PLRSET_NODE_COUNT];

constexpr float kPlayerHeight = 18.0f;
constexpr float kPlayerHalfWidth = 3.0f;
constexpr float kPlayerStepHeight = 2.0f;

// The 1,520 words.
std::vector<uint32_t> playerSettingsTable();
