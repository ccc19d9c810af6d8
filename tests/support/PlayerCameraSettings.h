#pragma once
// The camera's words of the player's settings block, chosen for the sample's scale: an 18-unit
// figure seen from about 40 units, a little from above.

#include <cstdint>
#include <vector>

// Writes the camera's words into a settings table of 1,520 words (word 1255, the start camera,
// is the level script's to fill).
void playerCameraSettings(std::vector<uint32_t>& table);
