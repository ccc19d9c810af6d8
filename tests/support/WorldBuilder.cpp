/*
 * Gathers zones, faces, leaves, portals, mirrors and cells in vectors, then lays them out as a
 * header block and a zone block. The adding methods mostly return an index that later calls use
 * unchecked, so a zone must exist before its portals, mirrors, list or cache entries.
 * HeaderBytes() and ZoneBytes() store offsets relative to their block or record; Install() copies
 * both into a pool and fills the zone table with addresses. StaticTreeBuilder does the same on a
 * smaller scale for a tree of static locations.
 */
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "CORE/BLib/Memx.h"

// Two bits of sides belong to each axis, the lower for the minimum face and the upper for the
// maximum: 0x30 adds both z faces and 0x3f closes the box. The normals of these faces point out of
// the zone, towards the solid side.
int WorldBuilder::Zone(const float mn[3], const float mx[3], uint32_t kind, uint32_t sides,
                       uint8_t mapSlot) {
    ZoneDef z{};
    std::memcpy(z.mn, mn, sizeof(z.mn));
    std::memcpy(z.mx, mx, sizeof(z.mx));
    z.kind = kind;
    zones.push_back(z);
    for (int axis = 0; axis < 3; ++axis) {
        if (sides & (1u << (2 * axis)))
            AxisFace(axis, mn[axis], -1, mn, mx, mapSlot);
        if (sides & (2u << (2 * axis)))
            AxisFace(axis, mx[axis], +1, mn, mx, mapSlot);
    }
    return int(zones.size()) - 1;
}

namespace {
// World axes of (u, v) for each projection code.
const int kProjU[6] = {1, 2, 0, 1, 2, 0};
// Codes 0, 1 and 2 give (y, z), (z, x) and (x, y), and 3 to 5 repeat them; the axis left out is
// the code modulo 3.
const int kProjV[6] = {2, 0, 1, 2, 0, 1};
} // namespace

// The plane is normal . p + d = 0. The normal need not have unit length, as its length is stored
// beside it, but d must be scaled to match. uv holds two floats per vertex.
int WorldBuilder::Face(const float normal[3], float d, uint32_t projection,
                       const std::vector<float>& uv, uint8_t mapSlot) {
    FaceDef f{};
    f.head.MapSlot = mapSlot;
    std::memcpy(f.head.Normal, normal, sizeof(f.head.Normal));
    f.head.D = d;
    f.head.NormalLength =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    f.head.Projection = projection;
    f.head.VertexCount = uint32_t(uv.size() / 2);
    f.uv = uv;
    faces.push_back(f);
    return int(faces.size()) - 1;
}

int WorldBuilder::AxisFace(int axis, float at, int solidSide, const float mn[3], const float mx[3],
                           uint8_t mapSlot, float scale) {
    float n[3] = {0, 0, 0};
    n[axis] = scale * float(solidSide);
    // Codes 3..5 wind anticlockwise, 0..2 clockwise; the axis picks the pair.
    uint32_t code = uint32_t(axis) + (solidSide > 0 ? 3u : 0u);
    int u = kProjU[code], v = kProjV[code];
    std::vector<float> uv = {mn[u], mn[v], mx[u], mn[v], mx[u], mx[v], mn[u], mx[v]};
    if (solidSide < 0)
        uv = {mn[u], mn[v], mn[u], mx[v], mx[u], mx[v], mx[u], mn[v]};
    // D cancels the normal's term at the plane: axis 2, at 5, solidSide +1 and scale 2 give normal
    // (0, 0, 2), D -10 and code 5.
    return Face(n, -n[axis] * at, code, uv, mapSlot);
}

// The leaf word carries an index into the table of custom leaves, not the uid itself;
// HeaderBytes() writes that table at the end of the block.
int WorldBuilder::CustomLeaf(uint32_t uid, const float centre[3], const float half[3]) {
    customLeaves.push_back(uid);
    int index = int(customLeaves.size()) - 1;
    RawLeaf(ISP_LEAF_CUSTOM | uint32_t(index), centre, half);
    return index;
}

// The word goes into the tree unchecked. These leaves come after those of the faces in Leaves().
void WorldBuilder::RawLeaf(uint32_t word, const float centre[3], const float half[3]) {
    LeafDef l{};
    l.word = word;
    std::memcpy(l.c, centre, sizeof(l.c));
    std::memcpy(l.h, half, sizeof(l.h));
    extraLeaves.push_back(l);
}

void WorldBuilder::ZoneCacheEntry(int zone, uint32_t mapSlot, uint16_t vertexCount) {
    zones[size_t(zone)].cache.emplace_back(mapSlot, vertexCount);
}

// For each zone this writes a 16-byte head, then its entries, then one vertex buffer per entry in
// the same order. A zone without entries still gets its head, so the zones stay in step.
std::vector<uint8_t> WorldBuilder::ZoneCacheImageBytes() const {
    std::vector<uint8_t> out;
    auto append = [&out](const void* data, size_t size) {
        auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    };
    for (const ZoneDef& z : zones) {
        uint32_t head[4] = {uint32_t(z.cache.size()), 0, 0, 0xDEADBEEF};
        append(head, sizeof(head));
        for (const auto& e : z.cache) {
            uint8_t entry[ISP_ZONECACHE_ENTRY_SIZE] = {};
            std::memcpy(entry, &e.first, 4);
            std::memset(entry + ISP_ZONECACHE_VB_OFFSET, 0xEE, 28); // filled when loaded
            append(entry, sizeof(entry));
        }
        for (const auto& e : z.cache) {
            uint16_t n = e.second;
            // The vertex buffer's image form: arrays padded to 16 bytes.
            const uint32_t positions = (n + 3u) / 4 * 48, uvs = (n + 3u) / 4 * 16;
            // Five vertices round up to two groups of four: 96 bytes of positions and 32 of uvs,
            // so 144 with the 16-byte header. The size word itself is not counted.
            uint32_t bytes = 16 + positions + uvs;
            append(&bytes, 4);
            uint16_t header[8] = {0, 0, 0, 0, 1 | 8, 0, n, 0};
            append(header, sizeof(header));
            std::vector<uint8_t> arrays(positions + uvs, 0);
            for (uint16_t v = 0; v < n; ++v) {
                // Each vertex can be told from its neighbours: vertex 3 has x 3.0 and u 0x300.
                float p[3] = {float(v), 0, 0};
                std::memcpy(arrays.data() + 12 * v, p, sizeof(p));
                int16_t uv[2] = {int16_t(v << 8), 0};
                std::memcpy(arrays.data() + positions + 4 * v, uv, sizeof(uv));
            }
            append(arrays.data(), arrays.size());
        }
    }
    return out;
}

// Face records vary in length, so the offset is the sum of the records before it. It must follow
// the layout HeaderBytes() writes, a head and then four bytes per uv float, or the leaf words
// point into the wrong record.
uint32_t WorldBuilder::FaceByteOffset(int face) const {
    uint32_t at = 0;
    for (int i = 0; i < face; ++i)
        at += uint32_t(sizeof(sISPBVTFACE) + faces[size_t(i)].uv.size() * 4);
    return at;
}

// Makes one box per face from its projected vertices and appends the extra leaves unchanged.
std::vector<WorldBuilder::LeafDef> WorldBuilder::Leaves() const {
    std::vector<LeafDef> out;
    for (size_t i = 0; i < faces.size(); ++i) {
        const sISPBVTFACE& f = faces[i].head;
        const std::vector<float>& uv = faces[i].uv;
        int code = int(f.Projection % 6), u = kProjU[code], v = kProjV[code];
        // The three axis numbers add up to 3, so this is the axis the projection drops: u 2 and v
        // 0 leave 1.
        int w = 3 - u - v;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t k = 0; k + 1 < uv.size(); k += 2) {
            float p[3];
            p[u] = uv[k];
            p[v] = uv[k + 1];
            // Solves the plane equation for the dropped coordinate: normal (0, 0, 2) with D -10
            // gives 5. A normal with no part along that axis would divide by zero, so 0 is used.
            p[w] = f.Normal[w] != 0 ? -(f.D + f.Normal[u] * p[u] + f.Normal[v] * p[v]) / f.Normal[w]
                                    : 0.0f;
            for (int a = 0; a < 3; ++a)
                lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        }
        LeafDef l{};
        l.word = ISP_LEAF_FACE | FaceByteOffset(int(i));
        // The padding matters for flat faces: one lying at z = 5 has lo and hi equal there, and
        // its half size would otherwise be 0.
        for (int a = 0; a < 3; ++a)
            l.c[a] = (lo[a] + hi[a]) * 0.5f, l.h[a] = (hi[a] - lo[a]) * 0.5f + kLeafPad;
        out.push_back(l);
    }
    out.insert(out.end(), extraLeaves.begin(), extraLeaves.end());
    return out;
}

// Splits the leaves in two by the median until one is left per node, so n leaves give 2n - 1
// nodes.
std::vector<sISPBVTCELL> WorldBuilder::CollisionTree() const {
    std::vector<LeafDef> leaves = Leaves();
    std::vector<sISPBVTCELL> nodes;
    // build() stops at a count of 1 and would recurse without end on 0.
    if (leaves.empty())
        return nodes;
    std::vector<int> order(leaves.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Pre-order: a node's index is taken before its children's, so the root is 0.
    std::function<uint32_t(int, int)> build = [&](int first, int count) -> uint32_t {
        uint32_t index = uint32_t(nodes.size());
        nodes.push_back(sISPBVTCELL{});
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        // The box of the centres alone, used to choose the split axis; lo and hi cover the full
        // leaf boxes and become the node's bounds.
        float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
        for (int i = first; i < first + count; ++i) {
            const LeafDef& l = leaves[size_t(order[size_t(i)])];
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], l.c[a] - l.h[a]), hi[a] = std::max(hi[a], l.c[a] + l.h[a]);
                clo[a] = std::min(clo[a], l.c[a]), chi[a] = std::max(chi[a], l.c[a]);
            }
        }
        sISPBVTCELL node{};
        for (int a = 0; a < 3; ++a)
            node.Center[a] = (lo[a] + hi[a]) * 0.5f, node.Half[a] = (hi[a] - lo[a]) * 0.5f;
        // A leaf keeps its word in SecondChild and leaves FirstChild at 0. That cannot be mistaken
        // for an inner node, because index 0 is the root and so is no node's child.
        if (count == 1) {
            node.SecondChild = leaves[size_t(order[size_t(first)])].word;
        } else {
            // Takes the axis along which the centres spread widest; on a tie the lower axis stays.
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (chi[a] - clo[a] > chi[axis] - clo[axis])
                    axis = a;
            std::stable_sort(order.begin() + first, order.begin() + first + count,
                             [&](int x, int y) {
                                 return leaves[size_t(x)].c[axis] < leaves[size_t(y)].c[axis];
                             });
            // Splitting by count rather than by position leaves both halves non-empty even if all
            // centres coincide: 5 leaves become 2 and 3.
            int half = count / 2;
            node.FirstChild = build(first, half);
            node.SecondChild = build(first + half, count - half);
        }
        // Stored by index and only now, since the recursive calls grow the vector and a reference
        // taken earlier could dangle.
        nodes[index] = node;
        return index;
    };
    build(0, int(leaves.size()));
    return nodes;
}

// Keeps a copy that HeaderBytes() prefers to a fresh tree. Faces or leaves added later are missing
// from it until this is called again.
void WorldBuilder::BuildCollisionTree() {
    collNodes = CollisionTree();
}

// Adds one direction only; the way back needs its own call. An empty polygon becomes a unit square
// at y = 0, shifted by the number of portals the zone already has, so the third one spans x 2 to
// 3. A null plane leaves zeros.
int WorldBuilder::Portal(int from, int to, const float plane[4],
                         const std::vector<MTH_VECTOR3>& polygon) {
    ZoneDef& z = zones[size_t(from)];
    float n = float(z.portals.size());
    z.polygons.push_back(
        polygon.empty()
            ? std::vector<MTH_VECTOR3>{{n, 0, 0}, {n + 1, 0, 0}, {n + 1, 0, 1}, {n, 0, 1}}
            : polygon);
    // The vertex count and offset stay 0 here; ZoneBytes() fills them from the polygon at the same
    // index.
    sISPPORTAL p{};
    if (plane)
        std::memcpy(p.Plane, plane, sizeof(p.Plane));
    p.ZoneBeyond = uint16_t(to);
    p.BackIndex = 0xBEEF;
    p.ParseStamp = 0xFFFFFFFF;
    zones[size_t(from)].portals.push_back(p);
    return int(zones[size_t(from)].portals.size()) - 1;
}

int WorldBuilder::Mirror(int zone, const MTH_VECTOR3 corners[4], const float xform[12]) {
    sISPMIRROR m{};
    std::memcpy(m.Corner, corners, sizeof(m.Corner));
    std::memcpy(m.XForm, xform, sizeof(m.XForm));
    zones[size_t(zone)].mirrors.push_back(m);
    return int(zones[size_t(zone)].mirrors.size()) - 1;
}

void WorldBuilder::ZoneList(int zone, const std::vector<uint32_t>& list) {
    zones[size_t(zone)].list = list;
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

// The cell must exist already, but the links are plain numbers and may name cells added later.
void WorldBuilder::Children(int cell, uint32_t first, uint32_t second) {
    cells[size_t(cell)].FirstChild = first;
    cells[size_t(cell)].SecondChild = second;
}

// Discards the existing cells and builds 2n - 1 for n zones: a chain of inner cells followed by
// one leaf per zone. A single zone gives just a leaf at index 0.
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
    // Each inner cell takes one leaf and the next inner cell, and the last takes two leaves. With
    // three zones cell 0 links to 2 and 1, and cell 1 to 3 and 4.
    for (int i = 0; i + 1 < n; ++i)
        Children(i, uint32_t(leaf0 + i), i + 2 < n ? uint32_t(i + 1) : uint32_t(leaf0 + i + 1));
}

namespace {
// Grows the buffer when needed, filling any gap with zeros, and otherwise overwrites in place.
// Copying the bytes avoids any demand on the alignment of the offset.
template <typename T> void put(std::vector<uint8_t>& out, size_t at, const T& value) {
    if (out.size() < at + sizeof(T))
        out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}
} // namespace

// Lays the parts out one after another while at tracks the next free offset from the start of the
// block. The header is written last, when its offsets and counts are known.
std::vector<uint8_t> WorldBuilder::HeaderBytes() const {
    std::vector<uint8_t> out(sizeof(sISPHEADER), 0);
    sISPHEADER h{};
    uint32_t at = sizeof(sISPHEADER);
    h.CellOffset = at;
    for (const auto& c : cells)
        put(out, at, c), at += sizeof(c);
    h.ZoneCount = uint32_t(zones.size());
    h.ZoneIndexOffset = at;
    // The lists are joined in zone order. ZoneBytes() adds up ListFirst in the same order, so
    // lists of 2, 0 and 3 entries start at 0, 2 and 2.
    for (const auto& d : zones)
        for (uint32_t index : d.list)
            put(out, at, index), at += 4;
    h.TableBOffset = at;
    at += 4 * h.ZoneCount;
    h.ZoneTableOffset = at;
    // One slot more than there are zones: Install() puts the end address of the last record there.
    at += 4 * (h.ZoneCount + 1);
    std::vector<sISPBVTCELL> nodes = collNodes.empty() ? CollisionTree() : collNodes;
    h.CollNodeCount = uint32_t(nodes.size());
    h.CollNodeOffset = at;
    for (const auto& n : nodes)
        put(out, at, n), at += sizeof(n);
    h.FaceCount = uint32_t(faces.size());
    h.FaceOffset = at;
    for (const auto& f : faces) {
        put(out, at, f.head), at += sizeof(f.head);
        for (float x : f.uv)
            put(out, at, x), at += 4;
    }
    h.CustomLeafCount = uint32_t(customLeaves.size());
    h.CustomLeafOffset = at;
    for (uint32_t uid : customLeaves)
        put(out, at, uid), at += 4;
    // The two tables above were only skipped over, so the block must be extended here when nothing
    // was written after them.
    out.resize(at, 0);
    put(out, 0, h);
    return out;
}

// Each record holds its fixed part, the portals, the mirrors and then the portal polygons'
// vertices. Offsets count from the start of the record, not of the block.
std::vector<uint8_t> WorldBuilder::ZoneBytes() const {
    std::vector<uint8_t> out;
    uint32_t listFirst = 0;
    for (const auto& d : zones) {
        size_t base = out.size();
        sISPZONEPORTALS z{};
        z.Kind = d.kind;
        z.ListCount = uint32_t(d.list.size());
        z.ListFirst = listFirst;
        listFirst += z.ListCount;
        uint32_t at = sizeof(sISPZONEPORTALS);
        z.PortalCount = uint32_t(d.portals.size());
        z.PortalOffset = at;
        at += z.PortalCount * sizeof(sISPPORTAL);
        z.MirrorCount = uint32_t(d.mirrors.size());
        z.MirrorOffset = at;
        at += z.MirrorCount * sizeof(sISPMIRROR);
        // Minimum and maximum alternate per axis: min x, max x, min y, max y, min z, max z.
        for (int a = 0; a < 3; ++a)
            z.Bounds[2 * a] = d.mn[a], z.Bounds[2 * a + 1] = d.mx[a];
        z.ParseStamp = z.Flags = z.DrawCache = z.ListPtr = 0xFFFFFFFF;
        for (size_t j = 0; j < d.portals.size(); ++j) {
            sISPPORTAL p = d.portals[j];
            p.VertexCount = uint32_t(d.polygons[j].size());
            p.VertexOffset = at;
            for (const MTH_VECTOR3& v : d.polygons[j])
                put(out, base + at, v), at += sizeof(v);
            // The portal goes back into the space reserved for it, while at has moved on past its
            // vertices.
            put(out, base + z.PortalOffset + j * sizeof(sISPPORTAL), p);
        }
        for (size_t m = 0; m < d.mirrors.size(); ++m)
            put(out, base + z.MirrorOffset + m * sizeof(sISPMIRROR), d.mirrors[m]);
        // Size covers the vertices too, as Install() steps from record to record by it.
        z.Size = at;
        out.resize(base + at);
        put(out, base, z);
    }
    return out;
}

// Makes new blocks in the pool on each call and leaves the builder as it was. Nothing is freed
// here, so the blocks last as long as the pool keeps them.
sISPHEADER* WorldBuilder::Install(sMEMX* pool) const {
    std::vector<uint8_t> head = HeaderBytes(), zoneBytes = ZoneBytes();
    auto* h = static_cast<uint8_t*>(
        memxAllocate(int(head.size() + 16), "WORLD", __FILE__, __LINE__, pool));
    std::memset(h, 0, head.size() + 16);
    std::memcpy(h, head.data(), head.size());
    auto* header = reinterpret_cast<sISPHEADER*>(h);
    header->SizeB = header->SizeZones = header->PtrA = 0;
    // Without zones there is no second block, and the zone table keeps its zeros.
    if (!zoneBytes.empty()) {
        auto* block = static_cast<uint8_t*>(
            memxAllocate(int(zoneBytes.size()), "ZONES", __FILE__, __LINE__, pool));
        std::memcpy(block, zoneBytes.data(), zoneBytes.size());
        auto* slots = reinterpret_cast<uint32_t*>(h + header->ZoneTableOffset);
        slots[0] = hostAddr(block);
        header->SizeZones = uint32_t(zoneBytes.size());
        for (uint32_t z = 0; z < header->ZoneCount; ++z) {
            auto* record = hostPtr<sISPZONEPORTALS>(slots[z]);
            // Each address follows from the one before: records of 200 and 300 bytes give the
            // block's start, start + 200 and start + 500, the last being the end.
            slots[z + 1] = slots[z] + record->Size;
            record->DrawCache = 0;
        }
    }
    qenISP_Set(header);
    qenISP_InitializeDynamicPart();
    return header;
}

// FirstChild stays 0, and Second holds the uid.
int StaticTreeBuilder::Leaf(uint32_t uid, const float centre[3], const float half[3]) {
    ISP_STATICLOCATION n{};
    std::memcpy(n.Center, centre, sizeof(n.Center));
    std::memcpy(n.Half, half, sizeof(n.Half));
    n.Second = uid;
    nodes.push_back(n);
    return int(nodes.size()) - 1;
}

// Reuses Leaf() because both kinds share one layout: Second holds the second child here instead of
// a uid, and FirstChild is then filled in.
int StaticTreeBuilder::Inner(const float centre[3], const float half[3], uint32_t first,
                             uint32_t second) {
    int i = Leaf(second, centre, half);
    nodes[size_t(i)].FirstChild = first;
    return i;
}

// Nodes are copied in the order they were added, so the indices returned by Leaf() and Inner() are
// also positions in the block.
ISP_STATICLOCATION* StaticTreeBuilder::Build(sMEMX* pool) const {
    auto* block = static_cast<ISP_STATICLOCATION*>(memxAllocate(
        int(nodes.size() * sizeof(ISP_STATICLOCATION)), "STATICLOC", __FILE__, __LINE__, pool));
    std::memcpy(block, nodes.data(), nodes.size() * sizeof(ISP_STATICLOCATION));
    return block;
}
