#pragma once
// Model object drawing: level of detail with the skinned-vertex feedback, the opaque and
// alpha paths, the screen-copy texture coordinates, the face query, and the sky.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
struct sQENBOUNDVOL;
struct _GDB_DELMOR_SCENE;
struct _GDB_DELMOR_MODEL;
struct GDB_DELMOR_RENDERDATA;
struct QEN_OBJECT_DELMORMESH;

// Vertices of one pool half; a frame's skinned parts must fit into it.
constexpr uint32_t kDelMorPoolVertices = 62000;
// Frames the coarser skinned detail lasts after an overflow.
constexpr uint32_t kLodForceFrames = 2;

extern uint32_t gSkinnedMeshBufferLODForce;
extern uint32_t gSkinnedMeshBufferLODForceTimer;
extern uint32_t gSkinnedMeshBufferLODForceVertCounter;

// The member of the model's detail group that suits the object's distance from the camera;
// bias asks for the next coarser one. The given index when none qualifies.
int FindLOD(sQENOBJECT* object, int model, int bias);
// End of a frame's drawing: counts the forced coarser detail down after frames whose skinned
// models fitted the pool.
void gfxSkinnedLODEndFrame();
// Vertices a part of n deformed vertices takes in the pool (16-byte runs).
uint32_t gfxPaddedVertices(uint32_t n);

extern _GDB_DELMOR_MODEL* pProperModel;
extern GDB_DELMOR_RENDERDATA* pProperModelRenderData;

void DrawDelMorMeshModel(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene, int model);
void DelMorRenderAlpha(unsigned int object, unsigned int model);
void DelMorRenderAlphaPart(sQENOBJECT* object, struct QEN_OBJECT_DELMORMESH* mesh,
                           _GDB_DELMOR_SCENE* scene, _GDB_DELMOR_MODEL* model,
                           GDB_DELMOR_RENDERDATA* r, int modelIndex);
// Screen-copy texture coordinates (fixed point, 8 fraction bits) of count positions.
void ps2_sys_CalculateTOCcoords(const MTH_VECTOR3* positions, int16_t* uvs, int count,
                                const sMTHMATRIX43* object, const sQENBOUNDVOL* bounds);
// The three corners of a face of the object's models; the node id it touches, or 0.
int gfxDelMorMeshExtractFace(sQENOBJECT* object, MTH_VECTOR3* corners, uint32_t faceId,
                             uint32_t nodeId);

extern uint32_t bDisableSkinned;
extern uint32_t bDisableStatic;
