#pragma once
// Builds world headers and zone blocks in memory the way a level file lays them out, and
// installs them as the level loader does.

#include <cstdint>
#include <utility>
#include <vector>

#include "CORE/Qen/Qen_ISP.h"

struct sMEMX;

class WorldBuilder {
public:
    // Sides of a box room that get a face (z is up).
    enum RoomSide : uint32_t {
        kMinX = 1,
        kMaxX = 2,
        kMinY = 4,
        kMaxY = 8,
        kFloor = 16,
        kCeiling = 32,
        kAllSides = 63,
    };
    // A box room zone with bounds min..max and a face on each of the chosen sides, solid
    // outside the room; returns its index.
    int Zone(const float mn[3], const float mx[3], uint32_t kind = ISP_ZONE_PORTAL,
             uint32_t sides = kAllSides, uint8_t mapSlot = 0);
    // A portal of zone `from` into zone `to`; returns its index within `from`. Its polygon
    // is a square of side 1 at `at` (x = at[0] + i, z = at[2] + k) unless given.
    int Portal(int from, int to, const float plane[4] = nullptr,
               const std::vector<MTH_VECTOR3>& polygon = {});
    // A mirror of zone `zone` with its four corners and transform (3 x 3 rows, then the
    // translation row); returns its index within the zone.
    int Mirror(int zone, const MTH_VECTOR3 corners[4], const float xform[12]);
    // The zone list of an exclusion or list zone, in the zone index table.
    void ZoneList(int zone, const std::vector<uint32_t>& list);
    // Cells: index 0 is the root. A leaf until Children is called.
    int Cell(const float centre[3], const float half[3], int16_t zone = 0, int16_t cellId = 0);
    void Children(int cell, uint32_t first, uint32_t second);
    // One leaf cell per zone (cell id = zone index) under a chain of inner cells.
    void CellPerZone();

    // A face from its plane (normal into the solid, n.p + d < 0 on the open side) and its
    // vertices projected on the code's axes (u0, v0, u1, v1, ...); returns its index.
    int Face(const float normal[3], float d, uint32_t projection, const std::vector<float>& uv,
             uint8_t mapSlot = 0);
    // An axis-aligned rectangle on plane p[axis] = at spanning mn..mx on the other two axes,
    // the solid on the positive (solidSide +1) or negative (-1) side. `scale` gives the
    // normal's length.
    int AxisFace(int axis, float at, int solidSide, const float mn[3], const float mx[3],
                 uint8_t mapSlot = 0, float scale = 1.0f);
    // A custom collision leaf holding an object UID; returns its table index.
    int CustomLeaf(uint32_t uid, const float centre[3], const float half[3]);
    // A tree leaf with any leaf word (the kinds every search ignores, for instance).
    void RawLeaf(uint32_t word, const float centre[3], const float half[3]);
    // An entry of a zone's draw cache: its map slot and a vertex buffer of that many
    // vertices (positions and texture coordinates).
    void ZoneCacheEntry(int zone, uint32_t mapSlot, uint16_t vertexCount);
    // Every zone's draw cache in zone order as the level image holds it at game start.
    std::vector<uint8_t> ZoneCacheImageBytes() const;
    // Byte offset of a face from the start of the face records: its leaf word.
    uint32_t FaceByteOffset(int face) const;
    // Collision tree over every leaf (faces in order, then custom and raw leaves), median
    // split on the widest axis, node 0 the root. HeaderBytes builds it when collNodes is
    // empty; call this first to edit nodes by hand.
    void BuildCollisionTree();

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
        std::vector<std::vector<MTH_VECTOR3>> polygons; // one per portal
        std::vector<sISPMIRROR> mirrors;
        std::vector<uint32_t> list;
        std::vector<std::pair<uint32_t, uint16_t>> cache; // map slot, vertex count
    };
    std::vector<ZoneDef> zones;
    struct FaceDef {
        sISPBVTFACE head;
        std::vector<float> uv;
    };
    std::vector<FaceDef> faces;
    struct LeafDef {
        uint32_t word;
        float c[3], h[3];
    };
    std::vector<LeafDef> extraLeaves;
    std::vector<uint32_t> customLeaves;
    std::vector<sISPBVTCELL> collNodes;
    // Leaf boxes of faces grow by this much on every axis.
    static constexpr float kLeafPad = 0.01f;

private:
    std::vector<LeafDef> Leaves() const;
    std::vector<sISPBVTCELL> CollisionTree() const;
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
