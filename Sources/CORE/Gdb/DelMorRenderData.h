#pragma once
// A model's drawable data: read from the disc image after its vertex chunk, or built from
// the chunk itself into vertex buffers and skin packets; and their release.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gdb/DelMorScene.h"

struct sUFO;
struct sMEMX;
struct SSkinPacket;
class CVertexBuffer;

constexpr int DELMOR_STATIC_VB_COUNT = 2048;
// Per render data with triangles: its array of part-count vertex buffers.
extern CVertexBuffer* gStaticVB[DELMOR_STATIC_VB_COUNT];
// Next free entry (the model drawing state's); only grows until that state is reset.
extern int gNextVB;

// Vertex record while a render data is built from its vertex chunk.
struct DELMOR_BUILD_VERTEX {
    MTH_VECTOR3 Position;
    MTH_VECTOR3 Normal;
    float U, V;
};
static_assert(sizeof(DELMOR_BUILD_VERTEX) == 32);

// Graphics context operations on render data.
void DML_Load_IB_VB(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* data, uint32_t vertexFormat,
                    const MTH_VECTOR3* centre, float scale);
void DML_Load_TB(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* data);

void ps2_SetSceneName(const char* name);
int IsRenderDataAlpha(const GDB_DELMOR_RENDERDATA* data, const _GDB_DELMOR_SCENE* scene);
void DecompressNormal(int16_t packed, float* x, float* y, float* z);
uint16_t InfluenceToMtxIdx(uint16_t influence);
// Reads vertex i of a vertex chunk; false when the chunk ends or its morph deltas overrun.
bool _LoadVertex(sUFO* ufo, GDB_DELMOR_RENDERDATA* data, uint32_t i, uint32_t* deltaCursor,
                 uint32_t vertexFormat, const MTH_VECTOR3* centre, float scale);

void CreateVB(GDB_DELMOR_RENDERDATA* data, sMEMX* pool);
void SkinPacketAddData(SSkinPacket* packet, const GDB_DELMOR_RENDERDATA* data,
                       const uint16_t* corners, const uint16_t* vertices, const uint16_t* bones,
                       const uint16_t* verticesPerBone);
int CalcNumVerts(uint16_t* corners, int cornerCount, uint16_t* vertices);
int CalcNumBones(const uint16_t* vertices, int vertexCount, const uint16_t* skinIndices,
                 uint16_t* bones);
void RemapVertsByBone(uint16_t* corners, int triangleCount, uint16_t* vertices, int vertexCount,
                      const uint16_t* bones, int boneCount, const uint16_t* skinIndices,
                      uint16_t* verticesPerBone);
