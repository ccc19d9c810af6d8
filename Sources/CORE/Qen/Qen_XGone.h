#pragma once
// Extruded polygon volumes (XGONE): a closed outline in the object's x-y plane extruded along
// its z axis from 0 to Height. Drawn from the graphics context's display cache, answers
// collision rays and volumes, and tells whether a world point lies inside.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"

struct sUFO;

struct sXGVertex {
    float x, y;
};
static_assert(sizeof(sXGVertex) == 8);

// Colours: red bits 15-11, green 10-6, blue 5-1. Texture coordinates: 1024 = 1.0.
// Band corners: first vertex at Height, first at 0, second at Height, second at 0.
struct sXGEdge {
    uint16_t SideColor[2];
    int16_t CapU[2];
    int16_t CapV[2];
    uint16_t BandColor[4];
    int16_t BandU[4];
    int16_t BandV[4];
    uint8_t EdgeFlags; // bit 0: open wall
};
static_assert(sizeof(sXGEdge) == 38);

enum : uint8_t {
    XG_EDGE_OPEN = 0x01,
    XG_SIDE_OPEN = 0x01,
    XG_INFO_FROMVECTORS = 0x20,
    XG_NOMAP = 0xFF,
};

struct sXGInfos {
    uint8_t InfoFlags;
    uint8_t BandMap;
    uint8_t SideMap[2];
    uint8_t SideOpen[2];
};
static_assert(sizeof(sXGInfos) == 6);

constexpr int XG_MAX_VERTICES = 127;

struct sQENOBJ_XGONE {
    ConsolePtr<sXGVertex> Vertices;
    ConsolePtr<sXGEdge> Edges; // edge k joins vertex k to vertex k + 1 (the last closes the outline)
    sXGInfos Infos;
    float Height; // negative extrudes downwards
    int16_t ExtraShort;
    uint8_t NoScriptSymbol;
    int8_t VertexCount;
    sMTHXFORM XForm;
    sQENBOUNDVOL Bound;
    uint32_t DCFlags; // 4 map changed, 8 colour changed
    ConsolePtr<void> DCData;
    uint32_t DCWord;
};
static_assert(sizeof(sQENOBJ_XGONE) == 196);

// Old edge records of level files, converted while loading.
struct sOldEdge_SCHK_XGONE_EDGES {
    uint32_t Unused0;
    float Cap[4]; // CapU[0], CapU[1], CapV[0], CapV[1]
    uint32_t Unused1;
    float Band[8]; // BandU[0..3], BandV[0..3]
    uint8_t EdgeFlags;
    uint8_t Pad[3];
};
static_assert(sizeof(sOldEdge_SCHK_XGONE_EDGES) == 60);

struct sOldEdge_SCHK_XGONE_EDGES2 {
    uint16_t SideColor[2];
    float Cap[4];
    uint16_t BandColor[4];
    float Band[8];
    uint8_t EdgeFlags;
    uint8_t Pad[3];
};
static_assert(sizeof(sOldEdge_SCHK_XGONE_EDGES2) == 64);

enum : uint32_t { XG_DC_MAP = 4, XG_DC_COLOR = 8 };

inline sQENOBJ_XGONE* qenOB_XGONE_Record(sQENOBJECT* object) {
    return static_cast<sQENOBJ_XGONE*>(object->pTypeData);
}

void qenOB_XGONE_Initialize(sQENOBJECT* object);
// Frees the old outline and makes room for count vertices and edges (contents unset).
// Counts outside 0..127 are refused: the object is left without an outline.
void qenOB_XGONE_SetVectorsCount(sQENOBJECT* object, int count);
void qenOB_XGONE_SetVectors(sQENOBJECT* object, const MTH_VECTOR3* points, char count);
void qenOB_XGONE_SetOrigin(sQENOBJECT* object, const MTH_VECTOR3* origin);
int qenOB_XGONE_CheckPtInto(sQENOBJECT* object, float x, float y);
int qenOB_XGONE_CheckVectorInto(sQENOBJECT* object, const MTH_VECTOR3* point);

// The look, as the script natives change it; each invalidates the display cache.
uint16_t qenOB_XGONE_Color16(uint32_t colour);
void qenOB_XGONE_SetBandColor(sQENOBJECT* object, int band, uint32_t colour);
void qenOB_XGONE_SetSideColor(sQENOBJECT* object, int side, uint32_t colour);
void qenOB_XGONE_SetBandMap(sQENOBJECT* object, int map);
void qenOB_XGONE_SetSideMap(sQENOBJECT* object, int side, int map);

// Level-file container 0x80000003, entered; closes it.
void qenIO_LoadXGone(sQENOBJECT* object, sUFO* ufo);
