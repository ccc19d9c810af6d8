#pragma once
// The shared base of hugging a wall: the tests that find a straight wall to put the back to,
// room for the body against it, room to shuffle sideways and to step off, and the sideways
// speed ranges. No state of its own is registered.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "CORE/BLib/MthTypes.h"

struct sQENHITRAY;

// Settings words of hugging a wall.
enum : int {
    PLRSET_ALONG_SMOOTHING = 1366,  // divisor of the stick's smoothing while shuffling
    PLRSET_ALONG_FEET = 1368,       // the feet probe's sideways factor
    PLRSET_ALONG_ENTRY_TIME = 1370, // seconds
    PLRSET_ALONG_REACH = 1448,      // half the length of the wall rays
    PLRSET_ALONG_MAX_ANGLE = 1450,  // radians
    PLRSET_ALONG_RAY_HEIGHT = 1451, // above the feet
    PLRSET_ALONG_TURN = 1452,       // seconds for a whole circle
    PLRSET_ALONG_ALIGN_IN = 1453,   // the camera's align-lock speed on entry
    PLRSET_ALONG_ALIGN_OUT = 1454,  // and on leaving (below 1 releases it)
    PLRSET_ALONG_ALIGN_STEP = 1455,
    PLRSET_ALONG_ALIGN_RANGE = 1456,
    PLRSET_ALONG_HALF_WIDTH = 1293, // the standing half width
};

// Bits of the side flags: set by each alignment test, cleared by what failed.
enum : int32_t {
    ZVBHV_PLR_ALONG_PLAIN = 0x1,    // cleared: a side met something that is no wall to hug
    ZVBHV_PLR_ALONG_RIGHT = 0x2,    // cleared: the right side failed
    ZVBHV_PLR_ALONG_LEFT = 0x4,     // cleared: the left side failed
    ZVBHV_PLR_ALONG_STRAIGHT = 0x8, // cleared: the sides disagree or the wall is too askew
    ZVBHV_PLR_ALONG_ALL = 0xF,
};

class ZVBhv_PlayerState_Along : public ZVBhv_PlayerState {
public:
    ZVBhv_PlayerState_Along() = default;

    // 0 when a wall to hug stands ahead with room for the body against it; leaves the wall
    // point and the wall angle set.
    int CheckConditions() override;
    // 1 when a straight, plain wall stands ahead of the probe point; sets the wall point (x, y
    // of the centre ray's hit), the side flags and the angle (unless null).
    int CheckAlignment(const MTH_VECTOR3& probe, float* angle);
    // 1 when the body of half width w fits at the wall point moved back from the wall, which
    // the wall direction b points at; the point itself is not read, the wall point is.
    int CheckVolume(const MTH_VECTOR3& point, float b, float w);
    // 1 when nothing blocks a sideways step (side -1 left, +1 right).
    int CheckMoveHand(int side);
    // 1 when there is floor for the feet beside the last built box.
    int CheckMoveFeet(int side);
    // The sideways range of a speed (-1: none), and where in it the speed lies.
    int GetRange(float speed);
    int GetRange(float speed, float* t);
    // 1 when there is room behind to step off the wall.
    int EnoughSpaceeOff();

    float WallAngle = -1.0f;
    MTH_VECTOR3 WallPoint{};
    int32_t SideFlags = 0;

protected:
    // A ray of the player's filters between two points; true when it hits.
    bool Ray(sQENHITRAY* ray, const MTH_VECTOR3& from, const MTH_VECTOR3& to, uint16_t flags = 0);
    // The current box built over a point from the step height up, with its horizontal half
    // sizes set; true when it meets nothing.
    bool BoxFits(const MTH_VECTOR3& at, int type, float halfSize);
};
