#pragma once
// Builds world headers and zone blocks in memory the way a level file lays them out, and
// installs them as the level loader does.

#include <cstdint>
#include <vector>

#include "CORE/Qen/Qen_ISP.h"

struct sMEMX;

class WorldBuilder {
public:
    // A box room zone with bounds min..max; returns its index.
    int Zone(const float mn[3], const float mx[3], uint32_t kind = ISP_ZONE_PORTAL);
    // A portal of zone `from` into zone `to`; returns its index within `from`.
    int Portal(int from, int to, const float plane[4] = nullptr);
    // Cells: index 0 is the root. A leaf until Children is called.
    int Cell(const float centre[3], const float half[3], int16_t zone = 0, int16_t cellId = 0);
    void Children(int cell, uint32_t first, uint32_t second);
    // One leaf cell per zone (cell id = zone index) under a chain of inner cells.
    void CellPerZone();

    std::vector<uint8_t> HeaderBytes() const;
    std::vector<uint8_t> ZoneBytes() const;
    // Loader steps: header block (+16 bytes) and zone block from the pool, slots chained,
    // then qenISP_Set and qenISP_InitializeDynamicPart.
    sISPHEADER* Install(sMEMX* pool) const;

    std::vector<sISPBVTCELL> cells;
    struct ZoneDef {
        float mn[3], mx[3];
        uint32_t kind;
        std::vector<sISPPORTAL> portals;
    };
    std::vector<ZoneDef> zones;
};

// Static-location tree in save form: index 0 is the root.
class StaticTreeBuilder {
public:
    int Leaf(uint32_t uid, const float centre[3], const float half[3]);
    int Inner(const float centre[3], const float half[3], uint32_t first, uint32_t second);
    // A block from the pool holding the records.
    ISP_STATICLOCATION* Build(sMEMX* pool) const;
    std::vector<ISP_STATICLOCATION> nodes;
};
