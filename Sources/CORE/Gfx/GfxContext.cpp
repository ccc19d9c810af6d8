// The current context and the minimal map-slot builder of the graphics device.

#include "CORE/Gfx/GfxContext.h"

#include <cstring>

cGFXCONTEXT* pGfxContext = nullptr;

// CalculateKandL, HasTrilinearOveride, HasMipmapOveride: GfxSceneServices.cpp.
