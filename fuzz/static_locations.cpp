// Turns any bytes, as a static-location tree, into per-zone slices of a three-zone world with
// four objects (two of them lights), then back into its saved form.
#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"
#include "FuzzEngine.h"
#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kZones = 3;
// The zone table starts directly after the header, so its offset is the header's own size.
constexpr uint32_t kTable = sizeof(sISPHEADER);

// Header and zone block of three rooms along x, as the loader leaves them.
sISPHEADER* installWorld(sMEMX* pool) {
    // Four 4-byte slots for three zones: with kZones at 3 the table takes 16 bytes, and the
    // clearing below leaves every slot but the first at zero.
    const uint32_t headerBytes = kTable + (kZones + 1) * 4;
    auto* h = static_cast<uint8_t*>(
        memxAllocate(int(headerBytes + 16), "WORLD", __FILE__, __LINE__, pool));
    auto* zones = static_cast<uint8_t*>(
        memxAllocate(int(kZones * sizeof(sISPZONEPORTALS)), "ZONES", __FILE__, __LINE__, pool));
    if (!h || !zones) {
        return nullptr;
    }
    std::memset(h, 0, headerBytes + 16);
    std::memset(zones, 0, kZones * sizeof(sISPZONEPORTALS));
    auto* header = reinterpret_cast<sISPHEADER*>(h);
    header->ZoneCount = kZones;
    header->ZoneTableOffset = kTable;
    header->SizeZones = kZones * sizeof(sISPZONEPORTALS);
    // The offset lands on the 16 extra bytes allocated past the table, which are zeroed and still
    // inside the block.
    header->CellOffset = headerBytes; // no cells
    for (uint32_t z = 0; z < kZones; ++z) {
        auto* zone = reinterpret_cast<sISPZONEPORTALS*>(zones) + z;
        zone->Size = sizeof(sISPZONEPORTALS);
        // Neighbouring rooms share a face: zone 1 gets {10, 20, 0, 10, 0, 10}, starting at the x
        // where zone 0 ends.
        const float bounds[6] = {10.0f * float(z), 10.0f * float(z + 1), 0, 10, 0, 10};
        std::memcpy(zone->Bounds, bounds, sizeof(bounds));
    }
    // Table slots are 32 bits wide, so the block goes in as a host address, not a native pointer.
    // One slot serves all three zones because their records lie back to back.
    const uint32_t slot = hostAddr(zones);
    std::memcpy(h + kTable, &slot, 4);
    // The dynamic part is set up without an argument, so the header has to be installed first.
    qenISP_Set(header);
    qenISP_InitializeDynamicPart();
    return header;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    // An empty input has no tree to allocate, and the 64 KiB cap keeps the tree small beside the 8
    // MiB given to the level.
    if (size == 0 || size > 64 * 1024) {
        return 0;
    }
    sQENENGINECONFIG config{};
    config.TagCount = 2;
    config.ObjectCount = 16;
    config.BehaviourCount = 4;
    config.XNodeCount = 8;
    config.LightCount = 8;
    FuzzEngine level(8 * 1024 * 1024, config, false);
    if (level.engine) {
        const uint32_t types[4] = {QEN_OBJECT_XNODE, QEN_OBJECT_LIGHT, QEN_OBJECT_XNODE,
                                   QEN_OBJECT_LIGHT};
        for (uint32_t i = 0; i < 4; ++i) {
            if (sQENOBJECT* o = qenOB_Create(types[i], 0, 0)) {
                // UIDs run from 1 to 4, so a tree can name a plain object with 1 or 3 and a light
                // with 2 or 4.
                o->UID = i + 1;
            }
        }
        installWorld(&level.pool);
        auto* tree = static_cast<uint8_t*>(
            memxAllocate(int(size), "STATICLOCATIONS", __FILE__, __LINE__, &level.pool));
        if (tree) {
            // The tree gets a writable copy of exactly the input's length, since the input itself
            // is const.
            std::memcpy(tree, data, size);
            level.engine->pStaticLocations = reinterpret_cast<ISP_STATICLOCATION*>(tree);
            qenISP_StartLevel();
            // A null count table ends the walk before any zone is indexed.
            for (uint32_t z = 0; pStaticObjCount && z < kZones; ++z) {
                // Loading each UID through its pointer makes a bad slice entry or an overlong
                // count show up as a bad read; the value is not needed.
                for (uint16_t i = 0; i < pStaticObjCount[z]; ++i) {
                    (void)pStaticObjects[z][i]->UID;
                }
                for (uint16_t i = 0; i < pStaticLightCount[z]; ++i) {
                    (void)pStaticLights[z][i]->UID;
                }
            }
            qenISP_EndLevel();
        }
    }
    return 0;
}
