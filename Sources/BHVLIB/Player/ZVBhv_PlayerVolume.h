#pragma once
// The player's collision box. Only what the player's core calls so far is declared here.

class ZVBhv_Player;

enum ZVBHV_PLR_VOLUME_TYPE : int {
    ZVBHV_PLR_VOLUME_STAND = 0,
    ZVBHV_PLR_VOLUME_CROUCH = 1,
    ZVBHV_PLR_VOLUME_ROPE = 2,
    ZVBHV_PLR_VOLUME_TAKEDOWN = 3,
};

class ZVBhv_PlayerVolume {
public:
    void Create(ZVBhv_Player* player);
    void Set(ZVBHV_PLR_VOLUME_TYPE type);
};
