// Minimal free functions of the scene renderer until it is built.

#include "CORE/Gfx/GfxContext.h"

#include <cstring>

cGFXCONTEXT* pGfxContext = nullptr;

void ps2_sys_GetWorldTransform(sMTHMATRIX43* out) {
    if (out) {
        std::memset(out, 0, sizeof(*out));
        out->m[0][0] = out->m[1][1] = out->m[2][2] = 1.0f;
    }
}

// CalculateKandL, HasTrilinearOveride, HasMipmapOveride: GfxSceneServices.cpp.
void gfxStartAfterDraw() {}
