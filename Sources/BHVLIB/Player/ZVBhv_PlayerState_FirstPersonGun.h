#pragma once
// One of the player's states; its behaviour comes with the player states.

#include <cstdint>

#include "BHVLIB/Player/PlayerStatePending.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_M60;
struct sQENOBJ_CAMERA;

class ZVBhv_PlayerState_FirstPersonGun
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_FIRSTPERSONGUN,
                                       ZVBHV_PLR_VOLUME_STAND> {
public:
    // What the player's mounted-gun handler reads: the gun manned, the sight camera's record,
    // the phase (1: manning) and the flags (bit 0: firing).
    ConsolePtr<ZVBhv_M60> pGun;
    ConsolePtr<sQENOBJ_CAMERA> pCameraData;
    int32_t Phase = 0;
    uint32_t Flags = 0;
};
