#include "CORE/Gfx/Gfx_PS2_FacingSide.h"

#include "CORE/Gfx/Gfx_PS2_Prim.h"

bool gfxFacingSide(const MTH_VECTOR3& a, const MTH_VECTOR3& b, MTH_VECTOR3& side) {
    sGFXVIEWPOINT va = gfxViewPoint(a), vb = gfxViewPoint(b);
    if (!gfxClipToCameraPlane(va, vb)) {
        return false;
    }
    // An end clipped onto the camera plane projects with w 0: only its direction matters.
    return gfxScreenSide(va, vb, true, &side) > 0.0f;
}
