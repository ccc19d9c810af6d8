// World module: installing a world, its zone block, point queries and zone close state.

#include "CORE/Qen/Qen_ISP.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP_BVT.h"

// Holds the one installed world: a header block whose cells, faces and tables are found by byte
// offset, and separately allocated zone records whose addresses sit in slot tables inside that
// header. qenISP_Set installs the header and records its size, which the accessors check offsets
// against. qenISP_AllocateDynamicPart then makes the blocks, and qenISP_InitializeDynamicPart
// links the records once the blocks are filled. Point queries walk the cell tree down to a leaf,
// while lookups by cell id use a table built at install. qenISP_Reset with a nonzero argument
// gives everything back.
sISPHEADER* pISP = nullptr;
Dbvt::AABB* pZoneBound = nullptr;
sQENOBJECT*** pStaticObjects = nullptr;
sQENOBJECT*** pStaticLights = nullptr;
uint16_t* pStaticObjCount = nullptr;
uint16_t* pStaticLightCount = nullptr;
ISP_STATICLOCATION* pISPLocations = nullptr;
uint16_t DrawTypeFlags = 0xFFFF;
uint16_t ISPParseMode = 0;
uint32_t PUID = 0;
// One entry for each non-negative int16_t cell id; -1 marks an id that no leaf carries.
int16_t CellID2ZoneID[32768];

namespace {

// Byte size of the installed header block: every offset it holds is checked against it.
uint32_t headerSize = 0;

uint8_t* headerBytes() {
    return reinterpret_cast<uint8_t*>(pISP);
}

// True when [offset, offset + bytes) lies inside a block of the given size.
bool inside(uint32_t offset, uint64_t bytes, uint32_t size) {
    // The sum is made in 64 bits so that an offset near the top of the range, such as 0xFFFFFFFC
    // plus 8, cannot wrap round and pass.
    return uint64_t(offset) + bytes <= size;
}

// Slot tables lie after the header's fixed part: their pointers must not land in its fields.
uint32_t* tableSlots(uint32_t offset, uint32_t count) {
    if (!pISP || (offset & 3) || offset < sizeof(sISPHEADER) ||
        !inside(offset, uint64_t(count) * 4, headerSize))
        return nullptr;
    return reinterpret_cast<uint32_t*>(headerBytes() + offset);
}

uint32_t* zoneTable() {
    return pISP ? tableSlots(pISP->ZoneTableOffset, pISP->ZoneCount) : nullptr;
}
uint32_t* tableB() {
    return pISP ? tableSlots(pISP->TableBOffset, pISP->ZoneCount) : nullptr;
}

bool cellInside(const sISPBVTCELL& cell, const MTH_VECTOR3& p) {
    // Faces of the box count as inside, so a point on a shared border belongs to both neighbours.
    return std::fabs(p.x - cell.Center[0]) <= cell.Half[0] &&
           std::fabs(p.y - cell.Center[1]) <= cell.Half[1] &&
           std::fabs(p.z - cell.Center[2]) <= cell.Half[2];
}

// The leaf holding p, if any.
const sISPBVTCELL* findLeaf(const MTH_VECTOR3& p) {
    const sISPBVTCELL* leaf = nullptr;
    // Cells not holding the point are pruned with all that lies below them. Because the walk looks
    // at the second child first, a point on a border shared by two siblings resolves to a leaf
    // under the second one if there is one.
    qenISP_WalkCells<ISP_CELL_STACK>("walk", [&](const sISPBVTCELL& cell) {
        if (!cellInside(cell, p))
            return ISP_CELLWALK_SKIP;
        if (cell.FirstChild != 0)
            return ISP_CELLWALK_INTO;
        leaf = &cell;
        return ISP_CELLWALK_STOP;
    });
    return leaf;
}

void fillCellTable() {
    // Bytes of 0xFF make every 16-bit entry -1. This also clears the table when no world is
    // installed, as the walk then does nothing.
    std::memset(CellID2ZoneID, 0xFF, sizeof(CellID2ZoneID));
    qenISP_WalkCells<ISP_CELL_STACK>("walk", [](const sISPBVTCELL& cell) {
        if (cell.FirstChild == 0)
            BuildCellID2ZoneIDTable(cell);
        return ISP_CELLWALK_INTO;
    });
}

sMEMX* levelPool() {
    sQENENGINE* engine = qenEN_GetCurrent();
    return engine ? engine->pMemx : nullptr;
}

// Does nothing for a null block or when there is no current engine with a pool.
void freeBlock(void* block) {
    if (block && levelPool())
        memxFree(block, levelPool());
}

sISPZONEPORTALS* zoneOfCell(int16_t cell) {
    if (cell < 0)
        return nullptr;
    // The casts sign-extend a table entry of -1 to 0xFFFFFFFF, which qenISP_GetZone refuses for
    // any zone count.
    return qenISP_GetZone(uint32_t(int32_t(CellID2ZoneID[cell])));
}

} // namespace

void qenISP_WorldResetDynamic(); // Qen_ISP_Dyn.cpp

uint32_t qenISP_HeaderSize() {
    return pISP ? headerSize : 0;
}

uint32_t qenISP_CellCapacity() {
    if (!pISP || pISP->CellOffset >= headerSize)
        return 0;
    // Rounds down to whole cells: a 1000-byte header with cells from offset 200 holds 800 / 32 =
    // 25.
    return (headerSize - pISP->CellOffset) / sizeof(sISPBVTCELL);
}

sISPBVTCELL* qenISP_GetCell(uint32_t index) {
    if (!pISP)
        return nullptr;
    uint64_t offset = uint64_t(pISP->CellOffset) + uint64_t(index) * sizeof(sISPBVTCELL);
    if ((offset & 3) || offset + sizeof(sISPBVTCELL) > headerSize) {
        hlpERROR("\"Bad world cell\" %u", index);
        return nullptr;
    }
    return reinterpret_cast<sISPBVTCELL*>(headerBytes() + offset);
}

// Returns null for a zone without a record, which callers treat as a zone to pass over. Slot 0
// doubles as the start of the zone block, so every other address is checked by its distance from
// it.
sISPZONEPORTALS* qenISP_GetZone(uint32_t zone) {
    if (!pISP || zone >= pISP->ZoneCount)
        return nullptr;
    uint32_t* slots = zoneTable();
    if (!slots || !slots[0] || !slots[zone])
        return nullptr;
    const uint32_t start = slots[0], at = slots[zone];
    if (at < start || ((at - start) & 3) ||
        !inside(at - start, sizeof(sISPZONEPORTALS), pISP->SizeZones))
        return nullptr;
    auto* record = hostPtr<sISPZONEPORTALS>(at);
    // The size word may only be read once the fixed head is known to lie in the block; the whole
    // record is then checked with that size. Accessors for portals, mirrors and polygons rely on
    // this when they test against Size alone.
    if (record->Size < sizeof(sISPZONEPORTALS) ||
        !inside(at - start, record->Size, pISP->SizeZones))
        return nullptr;
    return record;
}

sISPBVTCELL* qenISP_GetCollNode(uint32_t index) {
    if (!pISP)
        return nullptr;
    uint64_t offset = uint64_t(pISP->CollNodeOffset) + uint64_t(index) * sizeof(sISPBVTCELL);
    if (index >= pISP->CollNodeCount || (offset & 3) || offset + sizeof(sISPBVTCELL) > headerSize) {
        hlpERROR("\"Bad collision node\" %u", index);
        return nullptr;
    }
    return reinterpret_cast<sISPBVTCELL*>(headerBytes() + offset);
}

sISPBVTFACE* qenISP_GetFace(uint32_t offset) {
    if (!pISP)
        return nullptr;
    uint64_t at = uint64_t(pISP->FaceOffset) + offset;
    if ((at & 3) || at + sizeof(sISPBVTFACE) > headerSize) {
        hlpERROR("\"Bad world face\" %u", offset);
        return nullptr;
    }
    auto* face = reinterpret_cast<sISPBVTFACE*>(headerBytes() + at);
    // The vertex count can be read only after the head has passed the first check. Each (u, v)
    // pair takes 8 bytes, so a face at 1000 with 5 vertices must end by 1000 + 32 + 40 = 1072.
    if (at + sizeof(sISPBVTFACE) + uint64_t(face->VertexCount) * 8 > headerSize) {
        hlpERROR("\"Bad world face\" %u", offset);
        return nullptr;
    }
    return face;
}

uint32_t* qenISP_GetCustomLeaf(uint32_t index) {
    if (!pISP)
        return nullptr;
    uint64_t at = uint64_t(pISP->CustomLeafOffset) + uint64_t(index) * 4;
    if (index >= pISP->CustomLeafCount || (at & 3) || at + 4 > headerSize) {
        hlpERROR("\"Bad custom leaf\" %u", index);
        return nullptr;
    }
    return reinterpret_cast<uint32_t*>(headerBytes() + at);
}

uint32_t qenISP_GetZoneListCount(sISPZONEPORTALS* zone) {
    if (!zone || !pISP || zone->ListCount == 0)
        return 0;
    // A list running past the header is cut, not dropped. With a 1000-byte header, the table at
    // 900, ListFirst 20 and ListCount 10, the end is 1020; the list starts at 980, so (1000 - 980)
    // / 4 = 5 entries remain.
    uint64_t end =
        uint64_t(pISP->ZoneIndexOffset) + (uint64_t(zone->ListFirst) + zone->ListCount) * 4;
    if (end <= headerSize)
        return zone->ListCount;
    hlpERROR("\"Bad zone list\" %u", zone->ListFirst);
    uint64_t first = uint64_t(pISP->ZoneIndexOffset) + uint64_t(zone->ListFirst) * 4;
    return first < headerSize ? uint32_t((headerSize - first) / 4) : 0;
}

int32_t qenISP_GetZoneListEntry(sISPZONEPORTALS* zone, uint32_t i) {
    // The list always comes from the zone index table: the record's list pointer word is
    // never filled at run time, and a pointer read from the file is not to be trusted.
    if (!zone || !pISP || i >= zone->ListCount)
        return -1;
    uint64_t at = uint64_t(pISP->ZoneIndexOffset) + (uint64_t(zone->ListFirst) + i) * 4;
    if ((at & 3) || at + 4 > headerSize) {
        hlpERROR("\"Bad zone list\" %u", zone->ListFirst);
        return -1;
    }
    uint32_t index;
    std::memcpy(&index, headerBytes() + at, 4);
    // Values that do not fit a positive int32_t come back as -1, the same answer as for an entry
    // outside the table.
    return index > 0x7FFFFFFF ? -1 : int32_t(index);
}

sISPMIRROR* qenISP_GetMirror(sISPZONEPORTALS* zone, uint32_t index) {
    if (!zone || index >= zone->MirrorCount)
        return nullptr;
    uint64_t offset = uint64_t(zone->MirrorOffset) + uint64_t(index) * sizeof(sISPMIRROR);
    if ((offset & 3) || offset + sizeof(sISPMIRROR) > zone->Size) {
        hlpERROR("\"Bad zone mirror\" %u", index);
        return nullptr;
    }
    return reinterpret_cast<sISPMIRROR*>(reinterpret_cast<uint8_t*>(zone) + offset);
}

MTH_VECTOR3* qenISP_GetPortalVertices(sISPZONEPORTALS* zone, sISPPORTAL* portal) {
    if (!zone || !portal)
        return nullptr;
    // Each vertex is three floats, hence 12 bytes, and the polygon has to end inside its own zone
    // record.
    if ((portal->VertexOffset & 3) ||
        uint64_t(portal->VertexOffset) + uint64_t(portal->VertexCount) * 12 > zone->Size) {
        hlpERROR("\"Bad portal polygon\" %u", portal->VertexCount);
        return nullptr;
    }
    return reinterpret_cast<MTH_VECTOR3*>(reinterpret_cast<uint8_t*>(zone) + portal->VertexOffset);
}

sISPPORTAL* qenISP_GetPortal(sISPZONEPORTALS* zone, uint32_t index) {
    if (!zone || index >= zone->PortalCount)
        return nullptr;
    // Portals are written into (back index, stamp, rectangle): they must lie past the
    // record's head, whose words the draw pass and the list lookups rely on.
    uint64_t offset = uint64_t(zone->PortalOffset) + uint64_t(index) * sizeof(sISPPORTAL);
    if ((offset & 3) || offset < sizeof(sISPZONEPORTALS) ||
        offset + sizeof(sISPPORTAL) > zone->Size) {
        hlpERROR("\"Bad zone portal\" %u", index);
        return nullptr;
    }
    return reinterpret_cast<sISPPORTAL*>(reinterpret_cast<uint8_t*>(zone) + offset);
}

// Installs a header, or removes the current one when given null. The block must come from the memx
// allocator, since its size is asked from there. Dynamic state and the draw cache are dropped
// first, while pISP still points at the old world.
void qenISP_Set(sISPHEADER* header) {
    qenISP_WorldResetDynamic();
    if (pGfxContext)
        pGfxContext->ISP_DeleteCache();
    if (sQENENGINE* engine = qenEN_GetCurrent())
        engine->pWorld = header;
    pISP = header;
    headerSize = header ? uint32_t(memxRealSize(header)) : 0;
    if (header && headerSize < sizeof(sISPHEADER)) {
        hlpERROR("\"Bad world header\": %u bytes", headerSize);
        pISP = nullptr;
        headerSize = 0;
    }
    // Every per-zone loop runs to the zone count: one whose table cannot be in the header
    // leaves the world without zones.
    if (pISP && pISP->ZoneCount &&
        (pISP->ZoneTableOffset < sizeof(sISPHEADER) ||
         !inside(pISP->ZoneTableOffset, (uint64_t(pISP->ZoneCount) + 1) * 4, headerSize))) {
        hlpERROR("\"Bad zone table\": %u zones", pISP->ZoneCount);
        // With a count of zero qenISP_GetZone refuses every index, while cells and faces stay
        // usable.
        pISP->ZoneCount = 0;
    }
    ISPParseMode = 0;
    DrawTypeFlags = 0xFFFF;
    PUID = 1;
    // Has to follow the assignments of pISP and headerSize, because the walk reads cells through
    // both.
    fillCellTable();
    qenISP_BVT_ResetCache();
    if (pGfxContext)
        pGfxContext->ISP_Set(pISP);
}

// Call this after the zone blocks hold their records and before any zone is closed, since it
// clears the zone flags. It turns the single block address in slot 0 into one address per zone,
// resets the run-time words and then pairs up portals.
void qenISP_InitializeDynamicPart() {
    if (!pISP)
        return;
    uint32_t zones = pISP->ZoneCount;
    uint32_t* blocks[2] = {pISP->SizeB ? tableB() : nullptr,
                           pISP->SizeZones ? zoneTable() : nullptr};
    uint32_t sizes[2] = {pISP->SizeB, pISP->SizeZones};
    for (int b = 0; b < 2; ++b) {
        uint32_t* slots = blocks[b];
        if (!slots)
            continue;
        // Without a block there is nothing to chain from, so stale addresses in the other slots
        // are wiped.
        if (!slots[0]) {
            for (uint32_t i = 0; i < zones; ++i)
                slots[i] = 0;
            continue;
        }
        // Each record starts with its size; a chain leaving the block stops there.
        uint32_t used = 0;
        // Records lie back to back: sizes 100 and 120 put the first three at base, base + 100 and
        // base + 220. The extra 4 bytes in the check guarantee that the next record's size word
        // can be read on the following turn.
        for (uint32_t i = 1; i < zones; ++i) {
            uint32_t size = *hostPtr<uint32_t>(slots[i - 1]);
            if (size < 4 || (size & 3) || !inside(used, uint64_t(size) + 4, sizes[b])) {
                hlpERROR("\"Bad zone record\" %u", i - 1);
                // Continues with the same i, so the zones before the bad record keep their
                // addresses and the rest read as absent.
                for (; i < zones; ++i)
                    slots[i] = 0;
                break;
            }
            used += size;
            slots[i] = slots[i - 1] + size;
        }
    }
    for (uint32_t z = 0; z < zones; ++z) {
        sISPZONEPORTALS* zone = qenISP_GetZone(z);
        if (!zone)
            continue;
        zone->ListPtr = 0;
        zone->ParseStamp = 0;
        zone->Flags = 0;
        zone->DrawCache = 0;
    }
    for (uint32_t z = 0; z < zones; ++z) {
        sISPZONEPORTALS* zone = qenISP_GetZone(z);
        if (!zone)
            continue;
        for (uint32_t j = 0; j < zone->PortalCount; ++j) {
            sISPPORTAL* portal = qenISP_GetPortal(zone, j);
            if (!portal)
                break;
            portal->ParseStamp = 0;
            if (portal->ZoneBeyond >= zones) {
                hlpERROR("\"Bad portal zone\" %u", unsigned(portal->ZoneBeyond));
                continue;
            }
            sISPZONEPORTALS* beyond = qenISP_GetZone(portal->ZoneBeyond);
            if (!beyond)
                continue;
            // Tells the portals leading back here which portal they answer. If portal 1 of zone 2
            // leads to zone 5, and portal 3 of zone 5 leads to zone 2, that portal 3 gets
            // BackIndex 1.
            for (uint32_t k = 0; k < beyond->PortalCount; ++k) {
                sISPPORTAL* back = qenISP_GetPortal(beyond, k);
                if (!back)
                    break;
                if (back->ZoneBeyond == z)
                    back->BackIndex = uint16_t(j);
            }
        }
    }
}

// With all at zero only the draw cache is dropped and the world stays installed.
void qenISP_Reset(int all) {
    sQENENGINE* engine = qenEN_GetCurrent();
    bool world = engine && engine->pWorld;
    if (world && pGfxContext)
        pGfxContext->ISP_DeleteCache();
    if (!all)
        return;
    if (world) {
        // Must run before the header is freed, because the addresses of the zone blocks are stored
        // in the header's own slot tables.
        qenISP_DeleteDynamicPart(1, 1, 1);
        freeBlock(engine->pWorld);
    }
    if (engine)
        engine->pWorld = nullptr;
    pISP = nullptr;
    headerSize = 0;
}

// Only makes room: the contents of the blocks are not set here, and slots after the first stay
// zero until qenISP_InitializeDynamicPart fills them. Nothing happens without an installed world
// and a level pool.
void qenISP_AllocateDynamicPart(uint32_t sizeA, uint32_t sizeB, uint32_t sizeZones) {
    sMEMX* memx = levelPool();
    if (!pISP || !memx)
        return;
    if (sizeA) {
        pISP->PtrA = hostAddr(memxAllocate(int(sizeA), "ISP_A", __FILE__, __LINE__, memx));
        pISP->SizeA = sizeA;
    }
    uint32_t* tables[2] = {sizeB ? tableB() : nullptr, sizeZones ? zoneTable() : nullptr};
    uint32_t sizes[2] = {sizeB, sizeZones};
    for (int b = 0; b < 2; ++b) {
        // A size of zero or a table that does not fit the header leaves that block unallocated and
        // its recorded size unchanged.
        if (!tables[b])
            continue;
        tables[b][0] = hostAddr(memxAllocate(int(sizes[b]), "ISP_BLOCK", __FILE__, __LINE__, memx));
        for (uint32_t i = 1; i < pISP->ZoneCount; ++i)
            tables[b][i] = 0;
        (b == 0 ? pISP->SizeB : pISP->SizeZones) = sizes[b];
    }
}

void qenISP_DeleteDynamicPart(int, int freeB, int freeZones) {
    if (!pISP)
        return;
    // Clearing the size afterwards makes a second call do nothing for this block. The draw cache
    // goes before the block does.
    if (freeB && pISP->SizeB) {
        if (pGfxContext)
            pGfxContext->ISP_DeleteCache();
        if (uint32_t* slots = tableB()) {
            freeBlock(hostPtr(slots[0]));
            for (uint32_t i = 0; i < pISP->ZoneCount; ++i)
                slots[i] = 0;
        }
        pISP->SizeB = 0;
    }
    if (freeZones && pISP->SizeZones) {
        if (uint32_t* slots = zoneTable()) {
            // One free covers all zones, since the later slots are addresses inside the block that
            // slot 0 points to. Zeroing them makes qenISP_GetZone answer null from here on.
            freeBlock(hostPtr(slots[0]));
            for (uint32_t i = 0; i < pISP->ZoneCount; ++i)
                slots[i] = 0;
        }
        pISP->SizeZones = 0;
    }
}

void qenISP_Initialize() {}
void qenISP_Release() {}
void qenISP_AutoCheck() {}

// Gives -1 for a null point or one outside all leaves.
int32_t qenISP_CellIDFromVectorEx(MTH_VECTOR3* point) {
    const sISPBVTCELL* leaf = point ? findLeaf(*point) : nullptr;
    return leaf ? leaf->Leaf.CellId : -1;
}

int32_t qenISP_ZoneIDFromVector(MTH_VECTOR3* point) {
    const sISPBVTCELL* leaf = point ? findLeaf(*point) : nullptr;
    return leaf ? leaf->Leaf.ZoneIndex : -1;
}

int32_t qenISP_CellIDFromVector(MTH_VECTOR3*, int) {
    return 0;
}

int16_t qenISP_CellID2ZoneID(int16_t cell) {
    return cell < 0 ? int16_t(-1) : CellID2ZoneID[cell];
}

// Inner cells must be turned away because their second child index shares its storage with the
// leaf's zone and cell ids. If two leaves carry the same cell id, the one visited later wins.
void BuildCellID2ZoneIDTable(const sISPBVTCELL& cell) {
    if (cell.FirstChild != 0)
        return;
    // A negative id would index in front of the table.
    if (cell.Leaf.CellId < 0) {
        hlpERROR("\"Bad cell id\" %d", int(cell.Leaf.CellId));
        return;
    }
    CellID2ZoneID[cell.Leaf.CellId] = cell.Leaf.ZoneIndex;
}

// Acts on the whole zone, so every cell mapped to it changes state together. A cell without a zone
// record is ignored.
void qenISP_SetZoneCloseState(int16_t cell, int close) {
    if (!pISP || cell == -1)
        return;
    for (uint32_t z = 0; z < pISP->ZoneCount; ++z)
        if (sISPZONEPORTALS* zone = qenISP_GetZone(z))
            hlpTRACE2("Zone[%d]=0x%.8X", int(z), zone->Flags);
    sISPZONEPORTALS* zone = zoneOfCell(cell);
    if (!zone)
        return;
    // Only the closed bit is touched; an excluded mark in the same word survives both branches.
    if (close)
        zone->Flags |= ISP_ZONEFLAG_CLOSED;
    else
        zone->Flags &= ~uint32_t(ISP_ZONEFLAG_CLOSED);
}

// Reports 0, as for an open zone, when there is no world or the cell has no zone record.
int qenISP_GetZoneCloseState(int16_t cell) {
    if (!pISP || cell == -1)
        return 0;
    sISPZONEPORTALS* zone = zoneOfCell(cell);
    return zone && (zone->Flags & ISP_ZONEFLAG_CLOSED) ? 1 : 0;
}

void qenISP_SetDrawTypeFlags(uint16_t flags) {
    DrawTypeFlags = flags;
}
uint16_t qenISP_GetDrawTypeFlags() {
    return DrawTypeFlags;
}
void qenISP_SetParseMode(eISP_PARSEMODE mode) {
    ISPParseMode = uint16_t(mode);
}

// Looks nothing up: the object's zone becomes -1, the value the zone queries here return for no
// zone.
void SetObjectUZID(sQENOBJECT* object) {
    if (object)
        object->ZoneId = -1;
}
