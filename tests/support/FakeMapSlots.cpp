/*
 * Records the inputs of each map slot build and the slots freed while installed as the builder,
 * then passes every call on to the base class.
 */
#include "support/FakeMapSlots.h"

#include <cstddef>
#include <utility>

FakeMapSlots::FakeMapSlots() : previous_(gfxMapSlotBuilderInstall(this)) {}

// Reinstalls what the constructor's install call returned, so nested instances must end in reverse
// order.
FakeMapSlots::~FakeMapSlots() {
    gfxMapSlotBuilderInstall(previous_);
}

int FakeMapSlots::Build(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip, short index) {
    BuiltMap b{slot, *map, noMip, index, {}, {}};
    if (map->pixels) {
        const auto* p = static_cast<const uint8_t*>(map->pixels);
        // Copies half a byte per pixel: a 64 by 64 map yields 2048 bytes.
        b.pixels.assign(p, p + size_t(map->width) * size_t(map->height) / 2);
    }
    if (map->palette) {
        const auto* p = static_cast<const uint8_t*>(map->palette);
        // A non-null palette must have 1024 readable bytes, whatever the map's size.
        b.palette.assign(p, p + 1024);
    }
    builds.push_back(std::move(b));
    return cGFXMAPSLOTBUILDER::Build(slot, map, noMip, index);
}

void FakeMapSlots::Free(PS2_MAPSLOT* slot) {
    frees.push_back(slot);
    cGFXMAPSLOTBUILDER::Free(slot);
}
