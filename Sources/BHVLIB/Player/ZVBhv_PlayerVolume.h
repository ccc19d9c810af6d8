#pragma once
// The player's collision box. Only what the player's core calls so far is declared here.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

class ZVBhv_Player;

enum ZVBHV_PLR_VOLUME_TYPE : int {
    ZVBHV_PLR_VOLUME_STAND = 0,
    ZVBHV_PLR_VOLUME_CROUCH = 1,
    ZVBHV_PLR_VOLUME_ROPE = 2,
    ZVBHV_PLR_VOLUME_TAKEDOWN = 3,
    ZVBHV_PLR_VOLUME_COUNT = 4,
};

class ZVBhv_PlayerVolume {
public:
    void Create(ZVBhv_Player* player);
    void Set(ZVBHV_PLR_VOLUME_TYPE type);
    // The box for a move from one point to another, of the given type (-1: the current one);
    // a null output goes into the volume's own centre or half extents.
    void Build(const MTH_VECTOR3& from, const MTH_VECTOR3& to, MTH_VECTOR3* outCentre,
               MTH_VECTOR3* outHalf, int type, int full);

    // 1 where the box of that type overlapped something at the last check.
    uint8_t typeBlocked[ZVBHV_PLR_VOLUME_COUNT] = {};
    // The top of the box above the player's feet.
    float height = 0.0f;
    MTH_VECTOR3 centre{};
    MTH_VECTOR3 halfExtents{};
};
