#pragma once
// Recording map-slot builder: installed while alive, records each build and free of the
// graphics device's map slots, and keeps a copy of each built map's record, pixels and
// palette (their memory may be reused once the build returns).

#include <cstdint>
#include <vector>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"

class FakeMapSlots : public cGFXMAPSLOTBUILDER {
public:
    struct BuiltMap {
        PS2_MAPSLOT* slot;
        sGDBMAP map;
        int noMip;
        short index;
        std::vector<uint8_t> pixels;  // width x height / 2 bytes (4-bit maps)
        std::vector<uint8_t> palette; // 1,024 bytes
    };

    FakeMapSlots();
    ~FakeMapSlots() override;
    FakeMapSlots(const FakeMapSlots&) = delete;
    FakeMapSlots& operator=(const FakeMapSlots&) = delete;

    int Build(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip, short index) override;
    void Free(PS2_MAPSLOT* slot) override;

    std::vector<BuiltMap> builds;
    std::vector<PS2_MAPSLOT*> frees;

private:
    cGFXMAPSLOTBUILDER* previous_;
};
