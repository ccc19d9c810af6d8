#pragma once
// The player's life and alert relay. Only what the player's core calls so far is declared here.

#include <cstdint>

class ZVBhv_Player;

// Bit of the life's flags: the need for a health power-up has been reported.
constexpr uint32_t ZVBHV_PLR_LIFE_NEEDREPORTED = 0x1;

class ZVBhv_PlayerLife {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt, int ticks);
    // Changes life by the amount.
    void Add(float amount);

    float life = 0.0f;
    float lifeMax = 0.0f;
    uint32_t flags = 0;
};

class ZVBhv_PlayerAlert {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt, int ticks);
};
