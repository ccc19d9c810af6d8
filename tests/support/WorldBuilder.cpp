#include "support/WorldBuilder.h"

#include <cstring>

#include "CORE/BLib/Memx.h"

int WorldBuilder::Zone(const float mn[3], const float mx[3], uint32_t kind) {
    ZoneDef z{};
    std::memcpy(z.mn, mn, sizeof(z.mn));
    std::memcpy(z.mx, mx, sizeof(z.mx));
    z.kind = kind;
    zones.push_back(z);
    return int(zones.size()) - 1;
}

int WorldBuilder::Portal(int from, int to, const float plane[4]) {
    sISPPORTAL p{};
    if (plane)
        std::memcpy(p.Plane, plane, sizeof(p.Plane));
    p.ZoneBeyond = uint16_t(to);
    p.BackIndex = 0xBEEF;
    p.ParseStamp = 0xFFFFFFFF;
    zones[size_t(from)].portals.push_back(p);
    return int(zones[size_t(from)].portals.size()) - 1;
}

int WorldBuilder::Cell(const float centre[3], const float half[3], int16_t zone, int16_t cellId) {
    sISPBVTCELL c{};
    std::memcpy(c.Center, centre, sizeof(c.Center));
    std::memcpy(c.Half, half, sizeof(c.Half));
    c.Leaf.ZoneIndex = zone;
    c.Leaf.CellId = cellId;
    cells.push_back(c);
    return int(cells.size()) - 1;
}

void WorldBuilder::Children(int cell, uint32_t first, uint32_t second) {
    cells[size_t(cell)].FirstChild = first;
    cells[size_t(cell)].SecondChild = second;
}

void WorldBuilder::CellPerZone() {
    cells.clear();
    float big[3] = {1e6f, 1e6f, 1e6f}, zero[3] = {0, 0, 0};
    int n = int(zones.size());
    // Inner cells 0 .. n-2 form a chain; leaves follow.
    for (int i = 0; i + 1 < n; ++i)
        Cell(zero, big);
    for (int z = 0; z < n; ++z) {
        const ZoneDef& d = zones[size_t(z)];
        float c[3], h[3];
        for (int a = 0; a < 3; ++a)
            c[a] = (d.mn[a] + d.mx[a]) * 0.5f, h[a] = (d.mx[a] - d.mn[a]) * 0.5f;
        Cell(c, h, int16_t(z), int16_t(z));
    }
    int leaf0 = n - 1;
    for (int i = 0; i + 1 < n; ++i)
        Children(i, uint32_t(leaf0 + i), i + 2 < n ? uint32_t(i + 1) : uint32_t(leaf0 + i + 1));
}

namespace {
template <typename T> void put(std::vector<uint8_t>& out, size_t at, const T& value) {
    if (out.size() < at + sizeof(T))
        out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}
} // namespace

std::vector<uint8_t> WorldBuilder::HeaderBytes() const {
    std::vector<uint8_t> out(sizeof(sISPHEADER), 0);
    sISPHEADER h{};
    uint32_t at = sizeof(sISPHEADER);
    h.CellOffset = at;
    for (const auto& c : cells)
        put(out, at, c), at += sizeof(c);
    h.ZoneCount = uint32_t(zones.size());
    h.ZoneIndexOffset = at;
    h.TableBOffset = at;
    at += 4 * h.ZoneCount;
    h.ZoneTableOffset = at;
    at += 4 * (h.ZoneCount + 1);
    out.resize(at, 0);
    put(out, 0, h);
    return out;
}

std::vector<uint8_t> WorldBuilder::ZoneBytes() const {
    std::vector<uint8_t> out;
    for (const auto& d : zones) {
        size_t base = out.size();
        sISPZONEPORTALS z{};
        z.Kind = d.kind;
        z.PortalCount = uint32_t(d.portals.size());
        z.PortalOffset = sizeof(sISPZONEPORTALS);
        z.Size = uint32_t(sizeof(z) + d.portals.size() * sizeof(sISPPORTAL));
        for (int a = 0; a < 3; ++a)
            z.Bounds[2 * a] = d.mn[a], z.Bounds[2 * a + 1] = d.mx[a];
        z.ParseStamp = z.Flags = z.DrawCache = z.ListPtr = 0xFFFFFFFF;
        put(out, base, z);
        for (size_t j = 0; j < d.portals.size(); ++j)
            put(out, base + sizeof(z) + j * sizeof(sISPPORTAL), d.portals[j]);
    }
    return out;
}

sISPHEADER* WorldBuilder::Install(sMEMX* pool) const {
    std::vector<uint8_t> head = HeaderBytes(), zoneBytes = ZoneBytes();
    auto* h = static_cast<uint8_t*>(
        memxAllocate(int(head.size() + 16), "WORLD", __FILE__, __LINE__, pool));
    std::memset(h, 0, head.size() + 16);
    std::memcpy(h, head.data(), head.size());
    auto* header = reinterpret_cast<sISPHEADER*>(h);
    header->SizeB = header->SizeZones = header->PtrA = 0;
    if (!zoneBytes.empty()) {
        auto* block = static_cast<uint8_t*>(
            memxAllocate(int(zoneBytes.size()), "ZONES", __FILE__, __LINE__, pool));
        std::memcpy(block, zoneBytes.data(), zoneBytes.size());
        auto* slots = reinterpret_cast<uint32_t*>(h + header->ZoneTableOffset);
        slots[0] = uint32_t(uintptr_t(block));
        header->SizeZones = uint32_t(zoneBytes.size());
        for (uint32_t z = 0; z < header->ZoneCount; ++z) {
            auto* record = reinterpret_cast<sISPZONEPORTALS*>(uintptr_t(slots[z]));
            slots[z + 1] = slots[z] + record->Size;
            record->DrawCache = 0;
        }
    }
    qenISP_Set(header);
    qenISP_InitializeDynamicPart();
    return header;
}

int StaticTreeBuilder::Leaf(uint32_t uid, const float centre[3], const float half[3]) {
    ISP_STATICLOCATION n{};
    std::memcpy(n.Center, centre, sizeof(n.Center));
    std::memcpy(n.Half, half, sizeof(n.Half));
    n.Second = uid;
    nodes.push_back(n);
    return int(nodes.size()) - 1;
}

int StaticTreeBuilder::Inner(const float centre[3], const float half[3], uint32_t first,
                             uint32_t second) {
    int i = Leaf(second, centre, half);
    nodes[size_t(i)].FirstChild = first;
    return i;
}

ISP_STATICLOCATION* StaticTreeBuilder::Build(sMEMX* pool) const {
    auto* block = static_cast<ISP_STATICLOCATION*>(memxAllocate(
        int(nodes.size() * sizeof(ISP_STATICLOCATION)), "STATICLOC", __FILE__, __LINE__, pool));
    std::memcpy(block, nodes.data(), nodes.size() * sizeof(ISP_STATICLOCATION));
    return block;
}
