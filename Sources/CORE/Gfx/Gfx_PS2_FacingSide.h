#pragma once
// The sideways direction of neon tubes and ropes: perpendicular to the strip as it is seen on
// screen.

#include "CORE/BLib/MthTypes.h"

// The unit side vector for the segment a-b in world space. A segment wholly at or before
// view depth 1 gives false; an end behind the camera is first moved to where the segment
// crosses the camera plane. A segment seen exactly end-on has no side and also gives false.
bool gfxFacingSide(const MTH_VECTOR3& a, const MTH_VECTOR3& b, MTH_VECTOR3& side);
