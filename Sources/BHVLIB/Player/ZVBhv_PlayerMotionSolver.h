#pragma once
// Moves the player and prepares its collision queries. Only what the player's core calls so
// far is declared here.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerVolume;
struct sQENHITRAY;
struct sQENOBJECT;
struct sQENHITVOL;

// Bits of the solver's groundFlags.
enum : uint32_t {
    ZVBHV_PLR_GROUND_ON = 0x1,
    ZVBHV_PLR_GROUND_TRACKING = 0x4,
};

// What the last solve found above the player.
struct sZVBHVPLRCEILING {
    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<void> surfaceFlags;
    MTH_VECTOR3 normal;
    MTH_VECTOR3 point;
};
static_assert(sizeof(sZVBHVPLRCEILING) == 32);

class ZVBhv_PlayerMotionSolver {
public:
    void Create(ZVBhv_Player* player, ZVBhv_PlayerVolume* volume);
    void SolveMovingObjects();
    void SolveMovingLinks();
    // One solve of a tick of dt seconds.
    void SolveMove(float dt);
    // Prepare a query with the player's collision filters; the caller runs it.
    void InitHitRay(sQENHITRAY* ray, MTH_VECTOR3* from, MTH_VECTOR3* to, uint32_t mask,
                    uint16_t filterFlags);
    void InitHitVol(sQENHITVOL* vol, MTH_VECTOR3* centre, MTH_VECTOR3* halfSize, uint32_t mask,
                    uint16_t filterFlags);

    uint32_t groundFlags = 0;
    sZVBHVPLRCEILING ceiling{};
};
