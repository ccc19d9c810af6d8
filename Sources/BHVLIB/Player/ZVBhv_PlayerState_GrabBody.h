#pragma once
// One of the player's states; its behaviour comes with the player states. What the player's
// geometry reads of it is here already.

#include <cstdint>

#include "BHVLIB/Player/PlayerStatePending.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBehaviour;

// Bits of the state's flag word.
enum : uint32_t {
    ZVBHV_PLR_GRABBODY_CARRY = 0x1, // the body follows the player this frame
};

class ZVBhv_PlayerState_GrabBody
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_GRABBODY,
                                       ZVBHV_PLR_VOLUME_KEPT> {
public:
    // Hides the carried body while the camera's eye is inside it.
    void MakeBodyInvisible();

    int32_t SubState = 0;
    MTH_VECTOR3 DropReference{};
    ConsolePtr<void> pLocker;
    uint32_t GrabFlags = 0;
    ConsolePtr<ZVBehaviour> pBody; // the carried body
    // The points the carrying camera looks from and at.
    MTH_VECTOR3 GrabCamEye{};
    MTH_VECTOR3 GrabCamTarget{};
};
