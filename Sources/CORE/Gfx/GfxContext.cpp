// The current context and the minimal map-slot builder of the graphics device.

#include "CORE/Gfx/GfxContext.h"

#include <cstring>

cGFXCONTEXT* pGfxContext = nullptr;

// CalculateKandL, HasTrilinearOveride, HasMipmapOveride: GfxSceneServices.cpp.

namespace {
cGFXMAPSLOTBUILDER gMinimalSlotBuilder;
cGFXMAPSLOTBUILDER* gSlotBuilder = &gMinimalSlotBuilder;
} // namespace

int cGFXMAPSLOTBUILDER::Build(PS2_MAPSLOT* slot, sGDBMAP*, int, short) {
    if (slot) {
        slot->index[0] = slot->index[1] = 255;
    }
    return 0;
}

void cGFXMAPSLOTBUILDER::Free(PS2_MAPSLOT* slot) {
    if (slot) {
        slot->info = nullptr;
        slot->texture = nullptr;
        slot->regions = nullptr;
        slot->index[0] = slot->index[1] = 255;
    }
}

cGFXMAPSLOTBUILDER* gfxMapSlotBuilderInstall(cGFXMAPSLOTBUILDER* builder) {
    cGFXMAPSLOTBUILDER* previous = gSlotBuilder;
    gSlotBuilder = builder ? builder : &gMinimalSlotBuilder;
    return previous;
}

// Weak: the graphics device's own definitions take their place.
__attribute__((weak)) int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip,
                                               short index) {
    return gSlotBuilder->Build(slot, map, noMip, index);
}
__attribute__((weak)) void ps2_sys_FreeMapSlot(PS2_MAPSLOT* slot) {
    gSlotBuilder->Free(slot);
}
