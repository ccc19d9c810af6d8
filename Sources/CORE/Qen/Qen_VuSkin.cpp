// Skinning on vector unit 0 in macro mode: the bone matrix stays in VF2-VF5 while consecutive
// vertices share it, and each vertex goes through the resident routine in VF1.

#include "CORE/Qen/Qen_VuSkin.h"

#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Host/Vu/Vu.h"

namespace {

// Moves vertices by the matrix of their bone on vector unit 0, optionally after adding weighted
// morph deltas. Both array functions create one skinner per call and pass each vertex through
// Apply, which uploads a matrix only when its address differs from the last one. The matrices must
// therefore not change during a call. The single-point function does the same kind of product
// without the unit.
class Vu0Skinner {
public:
    Vu0Skinner() : vu_(hostVu(0)) {}

    MTH_VECTOR3 Apply(const sMTHMATRIX43* matrix, const MTH_VECTOR3& p) {
        if (matrix != loaded_) {
            for (int row = 0; row < 4; ++row) {
                for (int k = 0; k < 3; ++k) {
                    vu_.vf[2 + row][k] = matrix->m[row][k];
                }
            }
            loaded_ = matrix;
        }
        vu_.vf[1][0] = p.x;
        vu_.vf[1][1] = p.y;
        vu_.vf[1][2] = p.z;
        hostVu0CallMs(VU0_MULTIPLYVERTEXBYMAT43);
        return {vu_.vf[1][0], vu_.vf[1][1], vu_.vf[1][2]};
    }

private:
    HostVu& vu_;
    const sMTHMATRIX43* loaded_ = nullptr; // nothing loaded before the first vertex
};

} // namespace

void _PS2ASMSkin(int count, const sMTHMATRIX43* matrices, const uint16_t* bones, uint32_t mask,
                 MTH_VECTOR3* out, const MTH_VECTOR3* in) {
    Vu0Skinner vu;
    for (int i = 0; i < count; ++i) {
        out[i] = vu.Apply(&matrices[bones[i] & mask], in[i]);
    }
}

void _PS2ASMMorphAndSkin(int count, const sMTHMATRIX43* matrices, const uint16_t* bones,
                         uint32_t mask, const uint32_t* morphMasks, const float* weights,
                         const MTH_VECTOR3* deltas, MTH_VECTOR3* out, const MTH_VECTOR3* in) {
    Vu0Skinner vu;
    for (int i = 0; i < count; ++i) {
        MTH_VECTOR3 v = in[i];
        int k = 0;
        // Bit k selects weights[k], while deltas moves on only for set bits and carries over to
        // the next vertex. A mask of 5 uses weights 0 and 2 and takes two deltas.
        for (uint32_t bits = morphMasks[i]; bits; bits >>= 1, ++k) {
            if (bits & 1) {
                const MTH_VECTOR3& d = *deltas++;
                v = {v.x + weights[k] * d.x, v.y + weights[k] * d.y, v.z + weights[k] * d.z};
            }
        }
        out[i] = vu.Apply(&matrices[bones[i] & mask], v);
    }
}

void _PS2ASMmthMat43_ApplyV3(const sMTHMATRIX43* matrix, MTH_VECTOR3* point) {
    // The point is both input and output, so its coordinates are saved first.
    const float x = point->x, y = point->y, z = point->z;
    float r[3];
    for (int k = 0; k < 3; ++k) {
        float acc = matrix->m[3][k];
        acc += x * matrix->m[0][k];
        acc += y * matrix->m[1][k];
        acc += z * matrix->m[2][k];
        r[k] = acc;
    }
    *point = {r[0], r[1], r[2]};
}
