#pragma once
// Natives of the game library that act on objects through the engine's own services: the
// area blast, the visibility test, cast shadows, model selection and the ambient colour.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;

enum : int {
    BHV_N_SHOOTINRANGE = 21,
    BHV_N_ISVISIBLE = 75,
    BHV_N_STDPROJECTILESETPOWER = 80,
    BHV_N_SETCASTRTSHADOW = 85,
    BHV_N_MESHSELECTSKIN = 207,
    BHV_N_GETAMBIENTCOLOR = 208,
    BHV_N_RESTOREAMBIENTCOLOR = 209,
    BHV_N_SETAMBIENTCOLOR = 210,
};

void bhvnShootInRange(sQENOBJECT* parent, MTH_VECTOR3* from, float power, float range,
                      float killRange);
// 1 when the current camera sees the object's position inside the screen rectangle (bounds
// as fractions of the display, inclusive) with nothing in between.
int bhvnObjectIsVisible(sQENOBJECT* object, float xMin, float xMax, float yMin, float yMax);
void bhvnSetCastRTShadow(sQENOBJECT* object, int cast);
// Answers the model mask selected (-1: none).
int bhvnMeshSelectSkin(sQENOBJECT* object, const char* name);
// Colours as 0xRRGGBBAA; model objects only.
uint32_t bhvnGetAmbientColor(sQENOBJECT* object);
void bhvnRestoreAmbientColor(sQENOBJECT* object);
void bhvnSetAmbientColor(sQENOBJECT* object, uint32_t colour);
