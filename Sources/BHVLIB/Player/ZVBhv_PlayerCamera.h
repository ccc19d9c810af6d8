#pragma once
// The player's camera. Only what the player's core calls so far is declared here.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerVolume;
struct sQENOBJ_CAMERA;

enum ZVBHV_PLR_CAM_STATE : int32_t {
    ZVBHV_PLR_CAM_FROZEN = 6,
};

// Bits of the camera's flag word the player sets.
enum : uint32_t {
    ZVBHV_PLR_CAM_INPUT = 0x1,
    ZVBHV_PLR_CAM_ANGLEUPDATE = 0x2,
};

class ZVBhv_PlayerCamera {
public:
    void Create(ZVBhv_Player* player, ZVBhv_PlayerVolume* volume);
    void Destroy();
    void Update(float dt, int ticks);
    ZVBHV_PLR_CAM_STATE GetState() const { return State; }

    ZVBHV_PLR_CAM_STATE State = ZVBHV_PLR_CAM_STATE(0);
    uint32_t Flags = 0;
    float XYAngle = 0.0f;                  // yaw added to the player's facing outside free mode
    ConsolePtr<sQENOBJ_CAMERA> CameraData; // the view record: eye, look-at, field of view
};
