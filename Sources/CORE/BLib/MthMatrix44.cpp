// 4x4 matrices for views and projection, and the 3x2 matrices of 2D work.

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

#include <cmath>

using namespace mth;

// Builds, combines and inverts 4x4 matrices for row vectors, and treats 3x2 matrices in the same
// order, the left operand acting first. Both mthMat44_ComputeView overloads go through view44,
// which puts the eye at the origin looking along +z, the direction mthMat44_ComputePerspective
// takes as depth. The 4x4 product writes out while still reading a and b, so out must be neither
// of them, whereas mthMat32_MulMatF and mthMat44_ComputeInverse can overwrite their input.
void mthMat44_MulMatF(sMTHMATRIX44* out, const sMTHMATRIX44* a, const sMTHMATRIX44* b) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            out->m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] +
                           a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
        }
    }
}

sMTHMATRIX44* mthMat44_ComputeInverse(sMTHMATRIX44* m, sMTHMATRIX44* out) {
    if (!out) {
        out = m;
    }
    const float* a = &m->m[0][0];
    float inv[16];
    // The adjugate of m, with flat index row * 4 + column. It is gathered in inv because out may
    // be m, whose old values are needed to the last term.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A determinant within 0.0001 of 1, as a rigid view matrix has, counts as 1 and the adjugate
    // is stored undivided. Any other must not be zero.
    bool unit = std::fabs(det - 1.0f) <= 0.0001f;
    float* o = &out->m[0][0];
    for (int i = 0; i < 16; i++) {
        o[i] = unit ? inv[i] : inv[i] / det;
    }
    return out;
}

namespace {

void view44(sMTHMATRIX44* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
            const MTH_VECTOR3* up, float roll) {
    MTH_VECTOR3 f = normalise(sub(*target, *eye));
    // Looking along z with up also along z would make cross(up, f) zero; the small x gives s a
    // direction, (0, 1, 0) for up (0, 0, 1).
    if (f.x == 0.0f && f.y == 0.0f) {
        f.x = 1e-5f;
    }
    MTH_VECTOR3 s = normalise(cross(*up, f));
    MTH_VECTOR3 u = normalise(cross(f, s));
    *m = {{{s.x, u.x, f.x, 0.0f},
           {s.y, u.y, f.y, 0.0f},
           {s.z, u.z, f.z, 0.0f},
           {-dot(s, *eye), -dot(u, *eye), -dot(f, *eye), 1.0f}}};
    if (roll != 0.0f) {
        // Copied because the product cannot read from its own output. As the right operand, the
        // roll acts after the view.
        sMTHMATRIX44 r, view = *m;
        mthMat44_ComputeRoll(&r, roll);
        mthMat44_MulMatF(m, &view, &r);
    }
}

} // namespace

void mthMat44_ComputeView(sMTHMATRIX44* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
                          const MTH_VECTOR3* up, float roll) {
    view44(m, eye, target, up, roll);
}

void mthMat44_ComputeView(sMTHMATRIX44* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
                          const MTH_VECTOR3* up, float roll, float sx, float sy) {
    view44(m, eye, target, up, roll);
    // Columns 0 and 1 produce the view's x and y, row 3 included, so the scale acts after both
    // view and roll and leaves depth alone.
    for (int r = 0; r < 4; r++) {
        m->m[r][0] *= sx;
        m->m[r][1] *= sy;
    }
}

void mthMat44_ComputeRoll(sMTHMATRIX44* m, float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    *m = {{{c, s, 0.0f, 0.0f}, {-s, c, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0, 1.0f}}};
}

void mthMat44_ComputePerspective(sMTHMATRIX44* m, float zNear, float zFar, float fov) {
    *m = {};
    // x and y are scaled by the cosine and w becomes z times the sine, so the divide by w yields x
    // / (z * tan(fov / 2)). fov is the full angle in radians.
    float c = std::cos(fov * 0.5f), s = std::sin(fov * 0.5f);
    m->m[0][0] = c;
    m->m[1][1] = c;
    m->m[2][3] = s;
    // Brings zNear to depth 0 and zFar to depth 1 after the divide. For 1 and 100 at 90 degrees
    // the two entries are about 0.7143 and -0.7143, and z = 100 gives 70.71 over a w of 70.71.
    // zFar must be neither zero nor equal to zNear.
    m->m[2][2] = s / (1.0f - zNear / zFar);
    m->m[3][2] = -m->m[2][2] * zNear;
}

// Drops the fourth column, so the result is equivalent only if that column is (0, 0, 0, 1); a
// perspective matrix loses its divide.
void mthMat44_To43(const sMTHMATRIX44* m44, sMTHMATRIX43* m43) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            m43->m[r][c] = m44->m[r][c];
        }
    }
}

void mthMat32_ApplyV2(const sMTHMATRIX32* m, MTH_VECTOR2* p) {
    const float* a = m->m;
    *p = {p->x * a[0] + p->y * a[2] + a[4], p->x * a[1] + p->y * a[3] + a[5]};
}

void mthMat32_ComputeRotate(sMTHMATRIX32* m, float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    *m = {{c, s, -s, c, 0.0f, 0.0f}};
}

void mthMat32_ComputeScale(sMTHMATRIX32* m, const MTH_VECTOR3* v) {
    *m = {{v->x, 0.0f, 0.0f, v->y, 0.0f, 0.0f}};
}

void mthMat32_ComputeTranslate(sMTHMATRIX32* m, const MTH_VECTOR3* v) {
    *m = {{1.0f, 0.0f, 0.0f, 1.0f, v->x, v->y}};
}

void mthMat32_MulMatF(sMTHMATRIX32* out, const sMTHMATRIX32* a, const sMTHMATRIX32* b) {
    const float* x = a->m;
    const float* y = b->m;
    // Collected in r so that out may be a or b. A move by (1, 0) followed by a scale by 2 gives a
    // translation of (2, 0).
    sMTHMATRIX32 r = {{x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3],
                       x[2] * y[0] + x[3] * y[2], x[2] * y[1] + x[3] * y[3],
                       x[4] * y[0] + x[5] * y[2] + y[4], x[4] * y[1] + x[5] * y[3] + y[5]}};
    *out = r;
}

void mthMat32_ComputeInverse(sMTHMATRIX32*) {}
