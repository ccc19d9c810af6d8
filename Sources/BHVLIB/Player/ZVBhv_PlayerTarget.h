#pragma once
// The player's action targeting. Only what the player's core calls so far is declared here.

#include <cstdint>

class ZVBhv_Player;

// Bits of the targeting's flags: no target is chosen (a state holds it for its time); the
// takedown offer is kept this frame.
constexpr uint32_t ZVBHV_PLR_TARGET_DISABLED = 0x1;
constexpr uint32_t ZVBHV_PLR_TARGET_KEEPFATALITY = 0x2;

class ZVBhv_PlayerTarget {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void CheckStillActive();
    void Update(float dt, int ticks);
    void ResetFatality();

    uint32_t Flags = 0;
    uint32_t CombosLevel = 0;
};
