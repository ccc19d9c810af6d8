#pragma once
// A rope of chained parts. Only what the player's core uses so far is declared here.

#include <cstdint>

#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

// Flags of a part.
enum : uint32_t {
    ZVBHV_DYNPART_SIMULATED = 0x1,
    ZVBHV_DYNPART_COLLIDE = 0x2,
    ZVBHV_DYNPART_SLACK = 0x4,
    ZVBHV_DYNPART_SPEEDLIMIT = 0x8,
    ZVBHV_DYNPART_DRAWN = 0x10,
    ZVBHV_DYNPART_OWNCOLOUR = 0x20,
};

// Flags of the whole body.
enum : uint32_t {
    ZVBHV_DYNSEG_ALWAYSDRAWN = 0x1,
    ZVBHV_DYNSEG_FROZEN = 0x2,
    ZVBHV_DYNSEG_VISIBLE = 0x4,
    ZVBHV_DYNSEG_ENDFLARE = 0x8,
};

// One part: its end point, held at its length from the previous part's end (the body's object
// for the first).
struct sZVBHVDYNAMICPART {
    MTH_VECTOR3 Position;
    MTH_VECTOR3 Velocity;
    MTH_VECTOR3 GravityDirection;
    MTH_VECTOR3 Gravity;
    float SpeedLimit;
    float Length;
    float Mass;
    uint32_t Flags;
    uint32_t Colour;
    float Width;
};
static_assert(sizeof(sZVBHVDYNAMICPART) == 72);

class ZVBhv_DynamicBodySegment : public ZVBhv_Basic {
public:
    using ZVBhv_Basic::ZVBhv_Basic;

    ConsolePtr<sZVBHVDYNAMICPART> Parts;
    uint32_t PartCount = 0;
    uint32_t SegFlags = 0;
    float TotalLength = 10.0f;
    MTH_VECTOR3 GravityVector{0.0f, 0.0f, -1.0f};
};
