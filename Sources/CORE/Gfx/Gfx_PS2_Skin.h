#pragma once
// Processor deformation of skinned and morphed model vertices, the checks that keep it inside
// the skin matrix table and the delta array, and the vector-unit-0 skin command stream.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct GDB_DELMOR_RENDERDATA;
struct Def_DEL_TANGENT;

// Matrices of the skin table the deformation may read.
constexpr uint32_t kSkinTableMatrices = 280;
// Vertices the drawing routine's work buffer holds.
constexpr uint32_t kDeformWorkVertices = 7500;
// Bytes of the command stream's scratch buffer.
constexpr uint32_t kSkinStreamScratch = 7500;
// Weights a morph mask can select.
constexpr int kMorphWeights = 32;

// The skin matrix table in the scratchpad.
sMTHMATRIX43* gfxSkinTable();

// Whether the render data's skin indices stay inside its bones' matrices and the table, and
// its mask bits inside its delta array. A render data that fails is traced once and made
// undrawable.
bool gfxDeformDataFits(GDB_DELMOR_RENDERDATA* r);

// out[i] = (base[i] + morph) x the table's first matrix; weights hold kMorphWeights values.
int Morph(MTH_VECTOR3* out, Def_DEL_TANGENT* tangents, GDB_DELMOR_RENDERDATA* r,
          const float* weights);
// out[i] = base[i] x the matrix of its skin index; partial 0 keeps every vertex on its bone's
// full matrix.
int Skin(MTH_VECTOR3* out, Def_DEL_TANGENT* tangents, GDB_DELMOR_RENDERDATA* r, int partial);
// Both at once; weights hold kMorphWeights values.
int MorphAndSkin(MTH_VECTOR3* out, GDB_DELMOR_RENDERDATA* r, const float* weights, uint32_t mask);
int BurnSkin(MTH_VECTOR3*, MTH_VECTOR3*, int, sMTHMATRIX43*, float, int);

// Rewrites the skin indices as the vector-unit-0 command stream, once; 1 when the render data
// holds a stream afterwards.
int VU0EncodeSkinningData(void* scratch, GDB_DELMOR_RENDERDATA* r, int partial);

// Name hash of the model file being drawn, for the skin warnings.
extern uint32_t snccurrentmodelhash;
