#pragma once
// The lights chosen for one reference point, embedded in every model object.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJ_LIGHT;

struct GFX_LIGHT_ENTRY {
    ConsolePtr<sQENOBJ_LIGHT> pLight; // null = empty
    float Weight;
    MTH_VECTOR3 Direction;
};
static_assert(sizeof(GFX_LIGHT_ENTRY) == 20);

struct GFX_LIGHT_CACHE {
    uint32_t Mode;
    MTH_VECTOR3 Position;
    MTH_VECTOR3 LastCentre;
    GFX_LIGHT_ENTRY SavedLights[4];
    float SavedAmbient[4];
    GFX_LIGHT_ENTRY Lights[4];
    float Ambient[4];
    uint32_t Flags;
    uint32_t Unsmoothed;
};
static_assert(sizeof(GFX_LIGHT_CACHE) == 228);
