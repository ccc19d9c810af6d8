#pragma once
// The world: header block, cell tree, zones with portals and mirrors, static locations, and
// the dynamic part (object trees, zone dynamic lists, always-drawn list).

#include <cstdint>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Dbvt.h"

struct sQENOBJECT;
struct sQENBOUNDVOL;
struct sQENHITRAY;
struct sQENHITVOL;

// Offsets are bytes from the start of the header; slots marked run time hold pointers.
struct sISPHEADER {
    uint32_t Unused00;
    uint32_t CollNodeCount;
    uint32_t CollNodeOffset;
    uint32_t FaceCount;
    uint32_t FaceOffset;
    uint32_t Count14;
    uint32_t CellOffset;
    uint32_t Unused1C;
    uint32_t Unused20;
    uint32_t CustomLeafCount;
    uint32_t CustomLeafOffset;
    uint32_t Count2C;
    uint32_t ZoneIndexOffset;
    uint32_t SizeA;
    uint32_t SizeB;
    uint32_t SizeZones;
    uint32_t Unused40;
    uint32_t Unused44;
    uint32_t PtrA;
    uint32_t Unused4C;
    uint32_t ZoneCount;
    uint32_t TableBOffset;
    uint32_t ZoneTableOffset;
};
static_assert(sizeof(sISPHEADER) == 0x5C);

struct sISPBVTCELL {
    float Center[3];
    uint32_t FirstChild; // 0: leaf
    float Half[3];
    union {
        uint32_t SecondChild;
        struct {
            int16_t ZoneIndex;
            int16_t CellId;
        } Leaf;
    };
};
static_assert(sizeof(sISPBVTCELL) == 32);

// Collision tree nodes have the cell layout; a leaf's SecondChild is its leaf word.
constexpr uint32_t ISP_LEAF_KIND_MASK = 0xC0000000u;
constexpr uint32_t ISP_LEAF_FACE = 0x00000000u;   // byte offset into the face records
constexpr uint32_t ISP_LEAF_CUSTOM = 0x40000000u; // low 24 bits: custom-leaf table index
constexpr uint32_t ISP_LEAF_CUSTOM_INDEX = 0x00FFFFFFu;

// One convex planar face; VertexCount (u, v) pairs follow the head. The normal points into
// the solid behind the face and need not be of unit length.
struct sISPBVTFACE {
    uint8_t MapSlot;
    uint8_t Unused01[3];
    float Normal[3];
    float D; // n.p + d < 0 on the open side
    float NormalLength;
    uint32_t Projection; // 0..5: (u, v) axes yz, zx, xy; 0..2 clockwise, 3..5 anticlockwise
    uint32_t VertexCount;
    const float* UV() const { return reinterpret_cast<const float*>(this + 1); }
};
static_assert(sizeof(sISPBVTFACE) == 32);

enum { ISP_ZONE_PORTAL = 0, ISP_ZONE_EXCLUSION = 1, ISP_ZONE_LIST = 2 };
enum { ISP_ZONEFLAG_EXCLUDED = 1, ISP_ZONEFLAG_CLOSED = 2 };

// Offsets are bytes from the start of the zone record.
struct sISPZONEPORTALS {
    uint32_t Size;
    uint32_t Unused04;
    uint32_t Kind;
    uint32_t Unused0C;
    uint32_t ListCount;
    uint32_t ListFirst;
    uint32_t ListPtr;
    uint32_t MirrorCount;
    uint32_t MirrorOffset;
    uint32_t PortalCount;
    uint32_t PortalOffset;
    float Bounds[6]; // min x, max x, min y, max y, min z, max z
    uint32_t ParseStamp;
    uint32_t Unused48;
    uint32_t Unused4C;
    uint32_t Flags;
    uint32_t DrawCache;
};
static_assert(sizeof(sISPZONEPORTALS) == 0x58);

struct sISPPORTAL {
    float Plane[4];
    uint16_t ZoneBeyond;
    uint16_t BackIndex;
    uint32_t VertexCount;
    uint32_t VertexOffset;
    uint8_t Unused1C[16];
    uint32_t ParseStamp;
    int32_t Rect[4]; // min x, max x, min y, max y; min x -1: invisible
    uint8_t Unused40[8];
};
static_assert(sizeof(sISPPORTAL) == 72);

struct sISPMIRROR {
    MTH_VECTOR3 Corner[4];
    uint32_t Unused30;
    float XForm[12];
};
static_assert(sizeof(sISPMIRROR) == 100);

struct ISP_STATICLOCATION {
    float Center[3];
    uint32_t FirstChild; // 0: leaf
    float Half[3];
    uint32_t Second; // inner: second child; leaf: object UID (save form) or pointer (run time)
};
static_assert(sizeof(ISP_STATICLOCATION) == 32);

// Zone draw cache head; entries are 124 bytes, the vertex buffer record at 92.
struct sISPZONECACHE {
    uint32_t Count;
    uint32_t Word4;
    uint32_t Word8;
    uint32_t Entries; // run time
};
static_assert(sizeof(sISPZONECACHE) == 16);
constexpr int ISP_ZONECACHE_ENTRY_SIZE = 124;
constexpr int ISP_ZONECACHE_VB_OFFSET = 92;

enum eISP_PARSEMODE { ISP_PARSEMODE_NORMAL = 0, ISP_PARSEMODE_SPECIALVISION = 1 };
enum eISPDLOC_GROUP { ISP_DLOC_GROUP_TREE = 0, ISP_DLOC_GROUP_ALWAYS = 1 };

constexpr int MAX_DYNA_OBJECTS = 2048;
constexpr int ISP_CELL_STACK = 256;
constexpr int ISP_STATIC_STACK = 128;

struct sDANC_HANDLE {
    sQENOBJECT* pObject;
    sDANC_HANDLE* pPrev;
    sDANC_HANDLE* pNext;
};
struct sDYNAOBJECT {
    sQENOBJECT* pObject;
    sDYNAOBJECT* pNext;
    sDYNAOBJECT* pPrev;
};

// Module state read by the draw pass, lighting and collision.
extern sISPHEADER* pISP;
extern Dbvt::AABB* pZoneBound;
extern sQENOBJECT*** pStaticObjects;
extern sQENOBJECT*** pStaticLights;
extern uint16_t* pStaticObjCount;
extern uint16_t* pStaticLightCount;
extern ISP_STATICLOCATION* pISPLocations;
extern uint16_t DrawTypeFlags;
extern uint16_t ISPParseMode;
extern uint32_t PUID;
extern int16_t CellID2ZoneID[32768];
extern Dbvt::Tree<ConsolePtr<sQENOBJECT>> DBVTTREE_DYNA;
extern Dbvt::Tree<ConsolePtr<sQENOBJECT>> DBVTTREE_DYNA_NOCOLLONLY;
extern Dbvt::StaticSat<DBVTNODE, 16384> DBVTSAT;
extern Dbvt::StaticSat<sDANC_HANDLE, 1024> DANCSAT;
extern sDANC_HANDLE* pFirstDANC;
extern sDYNAOBJECT* DynaObjects;
extern sDYNAOBJECT** pFirstDynamicObject;
extern sDYNAOBJECT* pFirstDynaFree;

// Checked accessors: null (with a trace) when the world data points outside its block.
sISPBVTCELL* qenISP_GetCell(uint32_t index);
// Usable bytes of the installed header block, against which its offsets are checked.
uint32_t qenISP_HeaderSize();
// Cells the header block can hold after the cell tree's start: a walk visiting more has met
// a child leading back up the tree.
uint32_t qenISP_CellCapacity();

// What a cell-tree walk does after visiting a cell.
enum eISPCELLWALK { ISP_CELLWALK_SKIP, ISP_CELLWALK_INTO, ISP_CELLWALK_STOP };

// Depth-first walk of the cell tree from the root, the second child looked at first, with at
// most Depth cells pending. visit(cell) says whether to go below the cell (leaves have nothing
// below) or to stop. A tree leading back up or too deep is traced, naming `what`, and the walk
// stops.
template <int Depth, class Visit> void qenISP_WalkCells(const char* what, Visit&& visit) {
    if (!pISP)
        return;
    uint32_t stack[Depth];
    int top = 0;
    stack[top++] = 0;
    uint32_t visited = 0, capacity = qenISP_CellCapacity();
    while (top > 0) {
        const sISPBVTCELL* cell = qenISP_GetCell(stack[--top]);
        if (!cell)
            continue;
        // A tree visits each cell once at most: more visits mean a child leads back up.
        if (++visited > capacity) {
            hlpERROR("\"Bad world cell tree\": %s stopped", what);
            return;
        }
        const eISPCELLWALK next = visit(*cell);
        if (next == ISP_CELLWALK_STOP)
            return;
        if (next == ISP_CELLWALK_SKIP || cell->FirstChild == 0)
            continue;
        if (top + 2 > Depth) {
            hlpERROR("\"Cell tree too deep\": %s stopped", what);
            return;
        }
        stack[top++] = cell->FirstChild;
        stack[top++] = cell->SecondChild;
    }
}
sISPZONEPORTALS* qenISP_GetZone(uint32_t zone);
sISPPORTAL* qenISP_GetPortal(sISPZONEPORTALS* zone, uint32_t index);
sISPMIRROR* qenISP_GetMirror(sISPZONEPORTALS* zone, uint32_t index);
MTH_VECTOR3* qenISP_GetPortalVertices(sISPZONEPORTALS* zone, sISPPORTAL* portal);
// Entries of a zone's zone list (kinds 1 and 2) that lie inside the zone index table, and
// entry i of it (-1 when outside the table).
uint32_t qenISP_GetZoneListCount(sISPZONEPORTALS* zone);
int32_t qenISP_GetZoneListEntry(sISPZONEPORTALS* zone, uint32_t i);
// Collision tree node, face by its leaf word, custom-leaf table entry.
sISPBVTCELL* qenISP_GetCollNode(uint32_t index);
sISPBVTFACE* qenISP_GetFace(uint32_t offset);
uint32_t* qenISP_GetCustomLeaf(uint32_t index);

// Installing and releasing a world.
void qenISP_Set(sISPHEADER* header);
void qenISP_InitializeDynamicPart();
void qenISP_Reset(int all);
void qenISP_AllocateDynamicPart(uint32_t sizeA, uint32_t sizeB, uint32_t sizeZones);
void qenISP_DeleteDynamicPart(int, int freeB, int freeZones);
void qenISP_Initialize();
void qenISP_Release();
void qenISP_AutoCheck();

// Level start and end.
void qenISP_StartLevel();
void qenISP_EndLevel();
void qenISP_StaticLocationAsRuntimeFormat(ISP_STATICLOCATION* root);
void qenISP_StaticLocationAsSaveFormat(ISP_STATICLOCATION* root);
ISP_STATICLOCATION* qenISP_GetStaticLocationsRoot();
void qenISP_PS2_Load_PreCacheZone(sISPHEADER* header, sISPZONEPORTALS* zone);
// The level's pool is going (its engine is destroyed): everything the world module took from
// it is given back and forgotten, the world itself, the node and handle pools, the trees, the
// zone lists, zone boxes and static slices (null again: no static lights).
void qenISP_ForgetLevel();
// Level end's half of the dynamic part: objects still registered lose their handles, the
// trees are emptied and the pools give their arrays back.
void qenISP_DynamicEndLevel();
// The trees are emptied and the pools give their arrays back; objects are not touched.
void qenISP_DynamicForget();
void SetObjectUZID(sQENOBJECT* object);

// Point queries.
int32_t qenISP_CellIDFromVectorEx(MTH_VECTOR3* point);
int32_t qenISP_ZoneIDFromVector(MTH_VECTOR3* point);
int32_t qenISP_CellIDFromVector(MTH_VECTOR3* point, int);
int16_t qenISP_CellID2ZoneID(int16_t cell);
void BuildCellID2ZoneIDTable(const sISPBVTCELL& cell);
void qenISP_SetZoneCloseState(int16_t cell, int close);
int qenISP_GetZoneCloseState(int16_t cell);

// Settings.
void qenISP_SetDrawTypeFlags(uint16_t flags);
uint16_t qenISP_GetDrawTypeFlags();
void qenISP_SetParseMode(eISP_PARSEMODE mode);

// Collision entry points (world face collision).
void qenISP_ResetHitRayCache();

// Dynamic part.
// A capacity whose array could not be addressed is refused with a trace.
void qenISP_SetDynamicBVTSize(uint32_t capacity);
void* qenISP_RegisterDynamic(sQENOBJECT* object, eISPDLOC_GROUP group);
void qenISP_UpdateDynamic(void* handle, sQENBOUNDVOL* bound, int force);
int qenISP_HasObjectMoved(void* handle);
void qenISP_ReleaseDynamic(void* handle);
void qenISP_ObjectSetCollide(sQENOBJECT* object, bool collide);
int qenISP_QueryDynamic(sQENBOUNDVOL* bound, int16_t, sQENOBJECT** out, int max, int typeMask,
                        sQENOBJECT* exclude);
void qenISP_QueryDynamicCB(sQENBOUNDVOL* bound, int16_t,
                           void (*callback)(sQENBOUNDVOL*, sQENOBJECT*, uint32_t), uint32_t user);
void DynaObjectAddToList(sQENOBJECT* object, const Dbvt::AABB& box);
void DynaObjectUpdate(sQENOBJECT* object, const Dbvt::AABB& newBox, const Dbvt::AABB& oldBox);
void DynaObjectRemoveFromList(sQENOBJECT* object, const Dbvt::AABB& box);
