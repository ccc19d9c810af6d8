#pragma once
// Resource Bezier paths that scripts follow by a parameter from 0 to 1, the engine's two
// resource natives, dynamic light colours and the lighting hooks.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

// One segment: the four control points and one further word.
using sRCBEZIERSEGMENT = sMTHBEZIER3;
static_assert(sizeof(sRCBEZIERSEGMENT) == 52);

struct RC_BEZIER_PATH {
    uint32_t word0;
    int32_t count;
    uint32_t word2;
    sRCBEZIERSEGMENT segment[1]; // count segments
};
static_assert(sizeof(RC_BEZIER_PATH) == 12 + 52);

void rcBezierPath_EvalPoint(RC_BEZIER_PATH* path, float t, MTH_VECTOR3* pos);
void rcBezierPath_EvalPointDirVel(RC_BEZIER_PATH* path, float t, MTH_VECTOR3* pos, MTH_VECTOR3* dir,
                                  float* vel);
void qenRC_ExportResourceAPI();
void qenDL_SetColor(int group, uint32_t colour);
void qenRL_NotifyISPChange();
void qenRL_DrawOmniProjection(int16_t, MTH_VECTOR3*, int16_t, int16_t, uint32_t, float, int);
