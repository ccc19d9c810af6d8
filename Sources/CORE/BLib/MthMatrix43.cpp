// 4x3 matrices: rows 0-2 the basis, row 3 the translation.

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace mth;

namespace {

// Builds, combines, inverts and applies affine 4x3 matrices that act on row vectors, so
// mthMat43_MulMatF(out, a, b) means a first, then b. The rotation helpers take a ready sine and
// cosine; the mthCpuMat43 and Fpu functions get these from the standard library, their
// counterparts from mthTableSinCos. applyPoint adds the translation row and applyDir leaves it
// out. mthMat43_ComputeInverse can work in place, while the product, the transpose and
// mthMat43_ComputeInversePOSROT write out while still reading their input, so there out must be a
// separate matrix.
void rotX(sMTHMATRIX43* m, float s, float c) {
    *m = {{{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}, {0.0f, 0.0f, 0.0f}}};
}
void rotY(sMTHMATRIX43* m, float s, float c) {
    *m = {{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {0.0f, 0.0f, 0.0f}}};
}
void rotZ(sMTHMATRIX43* m, float s, float c) {
    *m = {{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
}

void rotAxis(sMTHMATRIX43* m, MTH_VECTOR3* axis, float s, float c) {
    float len = length(*axis);
    // A zero axis stays zero after the divide, and the matrix becomes c times the identity instead
    // of NaNs.
    if (len == 0.0f) {
        len = 0.0001f;
    }
    // The caller's axis is overwritten with its unit form, which the formulas below rely on.
    axis->x /= len;
    axis->y /= len;
    axis->z /= len;
    float x = axis->x, y = axis->y, z = axis->z;
    float k = 1.0f - c;
    m->m[0][0] = x * x + c * (1.0f - x * x);
    m->m[0][1] = x * y * k + z * s;
    m->m[0][2] = x * z * k - y * s;
    m->m[1][0] = x * y * k - z * s;
    m->m[1][1] = y * y + c * (1.0f - y * y);
    m->m[1][2] = y * z * k + x * s;
    m->m[2][0] = x * z * k + y * s;
    m->m[2][1] = y * z * k - x * s;
    m->m[2][2] = z * z + c * (1.0f - z * z);
    m->m[3][0] = m->m[3][1] = m->m[3][2] = 0.0f;
}

MTH_VECTOR3 applyPoint(const sMTHMATRIX43* m, const MTH_VECTOR3& p) {
    return {p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
            p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
            p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2]};
}
MTH_VECTOR3 applyDir(const sMTHMATRIX43* m, const MTH_VECTOR3& p) {
    return {p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0],
            p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1],
            p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2]};
}

} // namespace

void mthMat43_MulMatF(sMTHMATRIX43* out, const sMTHMATRIX43* a, const sMTHMATRIX43* b) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out->m[r][c] =
                a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c];
        }
    }
    for (int c = 0; c < 3; c++) {
        // The translation of a passes through the basis of b before b's own is added: moving by
        // (1, 0, 0) and then scaling by 2 moves by (2, 0, 0).
        out->m[3][c] = a->m[3][0] * b->m[0][c] + a->m[3][1] * b->m[1][c] + a->m[3][2] * b->m[2][c] +
                       b->m[3][c];
    }
}

void mthMat43_ApplyV3(const sMTHMATRIX43* m, MTH_VECTOR3* p) {
    *p = applyPoint(m, *p);
}
// Uses the basis as it is, with no inverse transpose and no renormalising, so a scaled basis
// changes the length of n.
void mthMat43_ApplyN3(const sMTHMATRIX43* m, MTH_VECTOR3* n) {
    *n = applyDir(m, *n);
}

void mthMat43_ApplyV3Array(const sMTHMATRIX43* m, MTH_VECTOR3* first, int count, int strideBytes) {
    auto* at = reinterpret_cast<uint8_t*>(first);
    // The stride is in bytes, so the vectors may sit inside larger records; memcpy touches just
    // the 12 bytes of the vector and makes no demand on alignment.
    for (int i = 0; i < count; i++, at += strideBytes) {
        MTH_VECTOR3 p;
        std::memcpy(&p, at, sizeof p);
        p = applyPoint(m, p);
        std::memcpy(at, &p, sizeof p);
    }
}

void mthMat43_ApplyN3Array(const sMTHMATRIX43* m, MTH_VECTOR3* first, int count, int strideBytes) {
    auto* at = reinterpret_cast<uint8_t*>(first);
    for (int i = 0; i < count; i++, at += strideBytes) {
        MTH_VECTOR3 p;
        std::memcpy(&p, at, sizeof p);
        p = applyDir(m, p);
        std::memcpy(at, &p, sizeof p);
    }
}

void mthMat43_ApplyV4(const sMTHMATRIX43* m, sMTHVECTOR4* v) {
    // The incoming w weights the translation, 0 leaving it out, and the stored w is 1 in either
    // case.
    MTH_VECTOR3 p = applyDir(m, {v->x, v->y, v->z});
    *v = {p.x + m->m[3][0] * v->w, p.y + m->m[3][1] * v->w, p.z + m->m[3][2] * v->w, 1.0f};
}

void mthMat43_ApplyV3_V4(const sMTHMATRIX43* m, sMTHVECTOR4* out, const MTH_VECTOR3* p) {
    MTH_VECTOR3 r = applyPoint(m, *p);
    *out = {r.x, r.y, r.z, 1.0f};
}

void mthMat43_ApplyOut3(const sMTHMATRIX43* m, float x, float y, float z, float* ox, float* oy,
                        float* oz) {
    MTH_VECTOR3 r = applyPoint(m, {x, y, z});
    *ox = r.x;
    *oy = r.y;
    *oz = r.z;
}

void mthMat43_Scale(sMTHMATRIX43* m, float k) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            m->m[r][c] *= k;
        }
    }
}

void mthCpuMat43_ComputeRotateX(sMTHMATRIX43* m, float angle) {
    rotX(m, std::sin(angle), std::cos(angle));
}
void mthCpuMat43_ComputeRotateY(sMTHMATRIX43* m, float angle) {
    rotY(m, std::sin(angle), std::cos(angle));
}
void mthCpuMat43_ComputeRotateZ(sMTHMATRIX43* m, float angle) {
    rotZ(m, std::sin(angle), std::cos(angle));
}

void mthMat43_ComputeRotateX(sMTHMATRIX43* m, float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    rotX(m, s, c);
}
void mthMat43_ComputeRotateY(sMTHMATRIX43* m, float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    rotY(m, s, c);
}
void mthMat43_ComputeRotateZ(sMTHMATRIX43* m, float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    rotZ(m, s, c);
}

void mthMat43_ComputeRotateAxis(sMTHMATRIX43* m, MTH_VECTOR3* axis, float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    rotAxis(m, axis, s, c);
}
void mthMat43_ComputeRotateAxisFpu(sMTHMATRIX43* m, MTH_VECTOR3* axis, float angle) {
    rotAxis(m, axis, std::sin(angle), std::cos(angle));
}

void mthMat43_ComputeScale(sMTHMATRIX43* m, const MTH_VECTOR3* v) {
    *m = {{{v->x, 0.0f, 0.0f}, {0.0f, v->y, 0.0f}, {0.0f, 0.0f, v->z}, {0.0f, 0.0f, 0.0f}}};
}

void mthMat43_ComputeTranslate(sMTHMATRIX43* m, const MTH_VECTOR3* v) {
    *m = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {v->x, v->y, v->z}}};
}

void mthMat43_ComputeInverse(sMTHMATRIX43* m, sMTHMATRIX43* out) {
    if (!out) {
        out = m;
    }
    const float(*a)[3] = m->m;
    // Built apart from m, because out may be m and the cofactors need the old values to the end.
    sMTHMATRIX43 r;
    r.m[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    r.m[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    r.m[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    r.m[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    r.m[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    r.m[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    r.m[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    r.m[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    r.m[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    // Row 0 of m times column 0 of the adjugate gives the determinant, which must not be zero. A
    // basis scaled by 2 with translation x = 4 has cofactors of 4 and a determinant of 8, so the
    // inverse scales by 0.5 and moves x by -2.
    float det = a[0][0] * r.m[0][0] + a[0][1] * r.m[1][0] + a[0][2] * r.m[2][0];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.m[i][j] /= det;
        }
    }
    for (int c = 0; c < 3; c++) {
        r.m[3][c] = -(a[3][0] * r.m[0][c] + a[3][1] * r.m[1][c] + a[3][2] * r.m[2][c]);
    }
    *out = r;
}

// Takes the transpose as the inverse, which holds for an orthonormal basis only: one scaled by 2
// would stay scaled by 2. The basis must be complete in out before the second loop, which carries
// the negated translation through it.
void mthMat43_ComputeInversePOSROT(const sMTHMATRIX43* m, sMTHMATRIX43* out) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out->m[r][c] = m->m[c][r];
        }
    }
    for (int c = 0; c < 3; c++) {
        out->m[3][c] =
            -(m->m[3][0] * out->m[0][c] + m->m[3][1] * out->m[1][c] + m->m[3][2] * out->m[2][c]);
    }
}

void mthMat43_ComputeTranspose(const sMTHMATRIX43* m, sMTHMATRIX43* out) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out->m[r][c] = m->m[c][r];
        }
    }
    out->m[3][0] = out->m[3][1] = out->m[3][2] = 0.0f;
}

void mthMat43_ComputeAlign(sMTHMATRIX43* m, const MTH_VECTOR3* dir) {
    const MTH_VECTOR3 d = *dir;
    // A dir along x would make lyz below zero and divide by it, so this case is set by hand. A
    // zero dir also lands here and is treated as +x.
    if (d.y == 0.0f && d.z == 0.0f) {
        float g = d.x < 0.0f ? -1.0f : 1.0f;
        *m = {{{0.0f, 0.0f, g}, {0.0f, 1.0f, 0.0f}, {-g, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
        return;
    }
    float l = length(d);
    // Column 2 of the result is the unit dir and the other columns are perpendicular to it, so the
    // matrix turns dir onto +z; dir (0, 0, 5) gives the identity.
    float lyz = std::sqrt(d.y * d.y + d.z * d.z);
    float llyz = l * lyz;
    *m = {{{lyz / l, 0.0f, d.x / l},
           {-d.x * d.y / llyz, d.z / lyz, d.y / l},
           {-d.x * d.z / llyz, -d.y / lyz, d.z / l},
           {0.0f, 0.0f, 0.0f}}};
}

void mthMat43_ComputeUnalign(sMTHMATRIX43* m, const MTH_VECTOR3* dir) {
    mthMat43_ComputeAlign(m, dir);
    // Inverting in place turns the mapping round, so +z is carried onto dir.
    mthMat43_ComputeInverse(m, nullptr);
}

void mthMat43_ComputeAlignAxis(sMTHMATRIX43* m, const MTH_VECTOR3* from, const MTH_VECTOR3* to) {
    MTH_VECTOR3 f = normalise(*from);
    MTH_VECTOR3 t = normalise(*to);
    float d = dot(f, t);
    // Within about 0.6 degrees of parallel or opposite, the cross product is too short to give a
    // reliable axis. k = 1 then leaves vectors as they are and k = -1 negates them, which still
    // brings from onto to, or very near it.
    if (d * d > 0.9999f) {
        float k = d < 0.0f ? -1.0f : 1.0f;
        *m = {{{k, 0.0f, 0.0f}, {0.0f, k, 0.0f}, {0.0f, 0.0f, k}, {0.0f, 0.0f, 0.0f}}};
        return;
    }
    MTH_VECTOR3 axis = normalise(cross(f, t));
    // Turning about f x t by the angle between them carries from onto to: x to y is a quarter turn
    // about z.
    mthMat43_ComputeRotateAxisFpu(m, &axis, std::acos(d));
}

// Carries y onto dir and z onto up. up is normalised but not made perpendicular to dir, so the
// basis is orthonormal only if the caller passes perpendicular vectors, and parallel ones leave
// row 0 without a direction.
void mthMat43_ComputeDirFrom2V3(sMTHMATRIX43* m, const MTH_VECTOR3* dir, const MTH_VECTOR3* up) {
    MTH_VECTOR3 d = normalise(*dir);
    MTH_VECTOR3 u = normalise(*up);
    setRow(m->m[0], normalise(cross(d, u)));
    setRow(m->m[1], d);
    setRow(m->m[2], u);
    setRow(m->m[3], {0.0f, 0.0f, 0.0f});
}

void mthMat43_ComputeMirror(sMTHMATRIX43* m, float a, float b, float c, float d) {
    *m = {{{-a, 0.0f, 0.0f},
           {0.0f, -b, 0.0f},
           {0.0f, 0.0f, -c},
           {-2.0f * a * d, -2.0f * b * d, -2.0f * c * d}}};
}

void mthMat43_ComputeMirrorNew(sMTHMATRIX43* m, float a, float b, float c, float d, float e,
                               float f) {
    *m = {{{-a, 0.0f, 0.0f},
           {0.0f, -b, 0.0f},
           {0.0f, 0.0f, -c},
           {-2.0f * a * d, -2.0f * b * e, -2.0f * c * f}}};
}

void mthMat43_ComputeView(sMTHMATRIX43* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
                          const MTH_VECTOR3* up, float roll) {
    MTH_VECTOR3 f = normalise(sub(*target, *eye));
    // With up along z, a view straight up or down would make cross(up, f) zero. The nudge gives it
    // a direction: up (0, 0, 1) yields s = (0, 1, 0).
    if (f.x == 0.0f && f.y == 0.0f) {
        f.x = 1e-5f;
    }
    MTH_VECTOR3 s = normalise(cross(*up, f));
    // s, u and f become the columns, so a point's view coordinates are its dot products with them,
    // +z being forward; row 3 then brings the eye to the origin.
    MTH_VECTOR3 u = normalise(cross(f, s));
    *m = {{{s.x, u.x, f.x},
           {s.y, u.y, f.y},
           {s.z, u.z, f.z},
           {-dot(s, *eye), -dot(u, *eye), -dot(f, *eye)}}};
    if (roll != 0.0f) {
        // The product reads its operands while writing m, so the view is copied first. As the
        // right operand, the roll turns about the view's own z axis.
        sMTHMATRIX43 r, view = *m;
        mthMat43_ComputeRotateZ(&r, roll);
        mthMat43_MulMatF(m, &view, &r);
    }
}

void mthMat43_ComputeLinearTransform(const MTH_VECTOR3 (&v)[6], sMTHMATRIX43& out) {
    // The affine map that carries the triangle v0 v1 v2 onto v3 v4 v5 and the unit normal of
    // the first onto the unit normal of the second.
    auto d = [](const MTH_VECTOR3& a, const MTH_VECTOR3& b, double r[3]) {
        r[0] = (double)a.x - b.x;
        r[1] = (double)a.y - b.y;
        r[2] = (double)a.z - b.z;
    };
    auto unitNormal = [](const double a[3], const double b[3], double r[3]) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
        double k = 1.0 / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        r[0] *= k;
        r[1] *= k;
        r[2] *= k;
    };
    double e[3][3], f[3][3];
    d(v[1], v[0], e[0]);
    d(v[2], v[0], e[1]);
    // The normal as third row makes E invertible whenever the triangle has an area. The
    // determinant is then twice that area: legs of 2 and 3 at a right angle give 6.
    unitNormal(e[0], e[1], e[2]);
    d(v[4], v[3], f[0]);
    d(v[5], v[3], f[1]);
    unitNormal(f[0], f[1], f[2]);
    // M = E^-1 F, E^-1 by cofactors.
    double inv[3][3];
    inv[0][0] = e[1][1] * e[2][2] - e[1][2] * e[2][1];
    inv[0][1] = e[0][2] * e[2][1] - e[0][1] * e[2][2];
    inv[0][2] = e[0][1] * e[1][2] - e[0][2] * e[1][1];
    inv[1][0] = e[1][2] * e[2][0] - e[1][0] * e[2][2];
    inv[1][1] = e[0][0] * e[2][2] - e[0][2] * e[2][0];
    inv[1][2] = e[0][2] * e[1][0] - e[0][0] * e[1][2];
    inv[2][0] = e[1][0] * e[2][1] - e[1][1] * e[2][0];
    inv[2][1] = e[0][1] * e[2][0] - e[0][0] * e[2][1];
    inv[2][2] = e[0][0] * e[1][1] - e[0][1] * e[1][0];
    double k = 1.0 / (e[0][0] * inv[0][0] + e[0][1] * inv[1][0] + e[0][2] * inv[2][0]);
    double m[3][3];
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            m[r][c] = k * (inv[r][0] * f[0][c] + inv[r][1] * f[1][c] + inv[r][2] * f[2][c]);
            out.m[r][c] = (float)m[r][c];
        }
    }
    // Placing v0 on v3 fixes the translation; v1 and v2 follow, since m already maps their edges.
    // The double m is used here rather than the rounded values in out.
    const double q0[3] = {v[3].x, v[3].y, v[3].z};
    for (int c = 0; c < 3; c++) {
        out.m[3][c] = (float)(q0[c] - (v[0].x * m[0][c] + v[0].y * m[1][c] + v[0].z * m[2][c]));
    }
}

void mthMat43_To44(const sMTHMATRIX43* m43, sMTHMATRIX44* m44) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            m44->m[r][c] = m43->m[r][c];
        }
        // The last column (0, 0, 0, 1) passes w through unchanged.
        m44->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}
