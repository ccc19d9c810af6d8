#pragma once
// The player's two saved records. They go to the memory card as raw little-endian bytes, so
// their layout is fixed: every offset below is part of the saved-game format.

#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

constexpr int ZVBHV_PLR_REC_WEAPONS = 11;
constexpr int ZVBHV_PLR_REC_DEVICES = 11;
// Device entries the gear fills; the others stay reserved.
constexpr int ZVBHV_PLR_REC_DEVICES_USED = 7;
constexpr int ZVBHV_PLR_REC_OBJECTIVES = 10;
constexpr int ZVBHV_PLR_REC_RETINAS = 64;

// What the player starts again with: life, battery, gear and objectives.
struct ZVBHV_PLR_GROUPRECORD {
    float Life;
    float Battery;
    int32_t WeaponTypes[ZVBHV_PLR_REC_WEAPONS]; // -1: empty slot
    int32_t DeviceTypes[ZVBHV_PLR_REC_DEVICES];
    uint16_t WeaponAmmo[ZVBHV_PLR_REC_WEAPONS];
    uint16_t DeviceRefills[ZVBHV_PLR_REC_DEVICES];
    uint16_t ObjectiveCount;
    uint16_t ObjectiveDone[ZVBHV_PLR_REC_OBJECTIVES];
    uint16_t Padding;
    uint32_t ObjectiveIds[ZVBHV_PLR_REC_OBJECTIVES];
    int32_t CurrentWeapon;
    int32_t CurrentDevice;
};
static_assert(sizeof(ZVBHV_PLR_GROUPRECORD) == 212);
static_assert(offsetof(ZVBHV_PLR_GROUPRECORD, ObjectiveIds) == 164);

// Where the player starts again, and the retinas already scanned there.
struct ZVBHV_PLR_LEVELRECORD {
    MTH_VECTOR3 Position;
    MTH_VECTOR3 Direction;
    uint32_t ScannedIds[ZVBHV_PLR_REC_RETINAS];
    uint32_t ScannedCount;
};
static_assert(sizeof(ZVBHV_PLR_LEVELRECORD) == 284);
