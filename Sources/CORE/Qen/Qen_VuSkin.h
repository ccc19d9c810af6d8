#pragma once
// Skinning and morphing of vertex arrays for skinned model drawing: each vertex moved by the
// 4x3 matrix of its bone through vector unit 0's resident vertex routine, after the weighted
// deltas of the morph targets that touch it. A count of 0 or less processes nothing.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

// out[i] = in[i] x matrices[bones[i] & mask].
void _PS2ASMSkin(int count, const sMTHMATRIX43* matrices, const uint16_t* bones, uint32_t mask,
                 MTH_VECTOR3* out, const MTH_VECTOR3* in);
// As _PS2ASMSkin after adding weights[k] x (next delta) for every set bit k of the vertex's
// morph mask; the delta stream holds one delta per set bit, vertex after vertex.
void _PS2ASMMorphAndSkin(int count, const sMTHMATRIX43* matrices, const uint16_t* bones,
                         uint32_t mask, const uint32_t* morphMasks, const float* weights,
                         const MTH_VECTOR3* deltas, MTH_VECTOR3* out, const MTH_VECTOR3* in);
// point = point x matrix, in place.
void _PS2ASMmthMat43_ApplyV3(const sMTHMATRIX43* matrix, MTH_VECTOR3* point);
