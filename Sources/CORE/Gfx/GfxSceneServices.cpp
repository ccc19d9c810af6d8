/*
 * Routes map-slot lookups, override queries and K/L measurement through one replaceable object.
 * The free functions dispatch virtually on gServices, so an installed subclass takes over their
 * calls, while the base class answers from the ps2_sys functions and gfxMeasureKandL. gServices
 * starts at the built-in gMinimal.
 */
#include "CORE/Gfx/GfxSceneServices.h"

#include <cstring>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/Gfx_PS2_Isp.h"

PS2_MAPSLOT* cGFXSCENESERVICES::GetMapSlot(int slot) {
    return ps2_sys_GetMapSlot(slot);
}
int cGFXSCENESERVICES::HasTrilinearOveride(int slot) {
    return ps2_sys_HasTrilinearOveride(slot);
}
int cGFXSCENESERVICES::HasMipmapOveride(int slot) {
    return ps2_sys_HasMipmapOveride(slot);
}

namespace {
cGFXSCENESERVICES gMinimal;
cGFXSCENESERVICES* gServices = &gMinimal;
} // namespace

cGFXSCENESERVICES* gfxSceneServicesInstall(cGFXSCENESERVICES* services) {
    cGFXSCENESERVICES* previous = gServices;
    // Null selects gMinimal again, so gServices is never null and the free functions below can
    // call through it unchecked. The object is not owned and must outlive its installation.
    gServices = services ? services : &gMinimal;
    return previous;
}

void cGFXSCENESERVICES::CalculateKandL(PS2_MAPSLOT* slot, SVertex3* positions, SUV* uvs, int count,
                                       float sx, float sy, float sz) {
    gfxMeasureKandL(slot, positions, uvs, count, sx, sy, sz);
}

PS2_MAPSLOT* gfxGetMapSlot(int slot) {
    return gServices->GetMapSlot(slot);
}
void CalculateKandL(PS2_MAPSLOT* slot, SVertex3* positions, SUV* uvs, int count, float sx, float sy,
                    float sz) {
    gServices->CalculateKandL(slot, positions, uvs, count, sx, sy, sz);
}
int HasTrilinearOveride(int slot) {
    return gServices->HasTrilinearOveride(slot);
}
int HasMipmapOveride(int slot) {
    return gServices->HasMipmapOveride(slot);
}
