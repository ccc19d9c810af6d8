#pragma once
// The player's collision box: its dimensions for what the player is doing (standing, crouched,
// on a rope, held in a takedown), the box built from them, and which other kinds of box would
// fit where the player stands.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
struct sQENOBJECT;

// Where an operation takes a type, ZVBHV_PLR_VOLUME_CURRENT stands for the current one.
enum ZVBHV_PLR_VOLUME_TYPE : int {
    ZVBHV_PLR_VOLUME_CURRENT = -1,
    ZVBHV_PLR_VOLUME_STAND = 0,
    ZVBHV_PLR_VOLUME_CROUCH = 1,
    ZVBHV_PLR_VOLUME_ROPE = 2,
    ZVBHV_PLR_VOLUME_TAKEDOWN = 3,
    ZVBHV_PLR_VOLUME_COUNT = 4,
};

class ZVBhv_PlayerVolume {
public:
    void Create(ZVBhv_Player* player);
    void Destroy() {}
    // Makes a type current and loads its dimensions from the player's settings.
    void Set(ZVBHV_PLR_VOLUME_TYPE type);
    // The box for a move from one point to another, of the given type (-1: the current one);
    // full: from the step height to the height, else nearly the whole height. A null output
    // goes into the volume's own centre or half extents.
    void Build(const MTH_VECTOR3& from, const MTH_VECTOR3& to, MTH_VECTOR3* outCentre,
               MTH_VECTOR3* outHalf, int type, int full);
    // Refreshes typeBlocked at a position.
    void CheckOthers(const MTH_VECTOR3& position);

    ConsolePtr<sQENOBJECT> playerObject;
    ConsolePtr<ZVBhv_Player> player;
    float height = 0.0f;     // top of the box above the feet
    float stepHeight = 0.0f; // bottom of the box above the feet
    float halfWidth = 0.0f;
    float cameraDrop = 0.0f;
    float eyeHeight = 0.0f; // also the centre of the solver's overhead box
    float startEyeHeight = 0.0f;
    float scopeEyeHeight = 0.0f;
    // The box last built into the volume.
    MTH_VECTOR3 centre{};
    MTH_VECTOR3 halfExtents{};
    sQENHITVOL query{};
    // 1 where the box of that type overlapped something at the last check; the current type
    // is always 0.
    uint8_t typeBlocked[ZVBHV_PLR_VOLUME_COUNT] = {};
    ZVBHV_PLR_VOLUME_TYPE type = ZVBHV_PLR_VOLUME_STAND;
    // A dimension word that was not a number has been traced this level.
    uint32_t badWordTraced = 0;
};
