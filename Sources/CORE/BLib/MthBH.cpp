// Degree-based 4x4 helpers, polynomial arc functions and their linear congruential generator.

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

#include <cmath>
#include <cstring>

using namespace mth;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

// Accurate only for x in [-1, 1], so callers must reduce larger inputs first. At x = 1 the
// coefficients sum to 0.78541, close to pi/4.
float atanPoly(float x) {
    float x2 = x * x, x4 = x2 * x2, x6 = x4 * x2, x8 = x4 * x4;
    return x * (0.999866f - 0.3302995f * x2 + 0.180141f * x4 - 0.085133f * x6 + 0.0208351f * x8);
}

float nextRandom() {
    // The multiplication relies on unsigned wrap at 2^32. All 32 bits carry on to the next draw;
    // only the low 31 are scaled by 2^-31 into the result. From seed 0 the state becomes 12345 and
    // the draw about 0.00000575.
    __MTH_BH_SEED = __MTH_BH_SEED * 1103515245u + 12345u;
    return (float)(__MTH_BH_SEED & 0x7FFFFFFFu) * 4.656613e-10f;
}

// Rotation of the maths module's convention by minus the angle: a clockwise turn.
void clockwise(sMTHMATRIX44* r, int axis, float degrees) {
    float a = -degrees * kDegToRad;
    float s = std::sin(a), c = std::cos(a);
    mthBH_MatrixIdentity(r);
    // Taking the next two axes cyclically keeps the sign right for all three cases: x uses (1,2),
    // y uses (2,0) and z uses (0,1). A plain ascending pair for y would turn it the other way.
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r->m[i][i] = c;
    r->m[i][j] = s;
    r->m[j][i] = -s;
    r->m[j][j] = c;
}

// With row vectors the left factor acts first, so this puts the new step ahead of m.
void preMul(sMTHMATRIX44* m, const sMTHMATRIX44* left) {
    sMTHMATRIX44 r;
    mthBH_MatrixMul(&r, left, m);
    *m = r;
}
void postMul(sMTHMATRIX44* m, const sMTHMATRIX44* right) {
    sMTHMATRIX44 r;
    mthBH_MatrixMul(&r, m, right);
    *m = r;
}

void shear(sMTHMATRIX44* s, float a, float b) {
    mthBH_MatrixIdentity(s);
    // Row 2 is what z multiplies, so with a = 2 the point (1,0,3) gets x = 1 + 3 x 2 = 7.
    s->m[2][0] = a;
    s->m[2][1] = b;
}

} // namespace

float mthBH_ATan(float x) {
    // Beyond 1 the polynomial diverges, so the reciprocal is used: atan(2) = pi/2 - atan(0.5). NaN
    // fails both tests and passes through the polynomial as NaN.
    if (x > 1.0f) {
        return kHalfPi - atanPoly(1.0f / x);
    }
    if (x < -1.0f) {
        return -kHalfPi - atanPoly(1.0f / x);
    }
    return atanPoly(x);
}

float mthBH_ASin(float x) {
    // Half-angle form, which avoids dividing by zero at x = 1 or -1. For 0.5 the argument is
    // 0.26795, whose arctangent 0.2618 doubles to 0.5236.
    return 2.0f * mthBH_ATan(x / (1.0f + std::sqrt(1.0f - x * x)));
}

float mthBH_ACos(float x) {
    return kHalfPi - mthBH_ASin(x);
}

float mthBH_InvSqrt(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Halving and negating the exponent through the integer bits gives a rough first estimate. The
    // two Newton steps below refine it, and dropping one costs accuracy.
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    y = 1.5f * y - 0.5f * x * y * y * y;
    y = 1.5f * y - 0.5f * x * y * y * y;
    return y;
}

void mthBH_SetSeed(uint32_t seed) {
    __MTH_BH_SEED = seed;
}
uint32_t mthBH_GetSeed() {
    return __MTH_BH_SEED;
}

int mthBH_Random(int lo, int hi) {
    float r = nextRandom();
    return (int)((float)(hi + 1 - lo) * r + (float)lo);
}

float mthBH_FloatRandom(float lo, float hi) {
    return nextRandom() * (hi - lo) + lo;
}

float mthBH_2DAngle(float x1, float y1, float x2, float y2, float x3, float y3) {
    float ax = x1 - x2, ay = y1 - y2, bx = x3 - x2, by = y3 - y2;
    float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    // Tested before the division, which would otherwise yield NaN for a zero-length side.
    if (la == 0.0f || lb == 0.0f) {
        return 0.0f;
    }
    return (ax * bx + ay * by) / (la * lb);
}

void mthBH_LockObject(const sMTHXFORM* x, MTH_VECTOR3 p, float* pitch, float* yaw) {
    // p is passed by value, so the caller's point is unchanged.
    mthX_IApplyV3(x, &p);
    // Negating a zero gives -0, and atan2(0, -0) is pi, not 0. The zero tests below treat -0 as 0
    // and so keep a false half turn out of the yaw.
    MTH_VECTOR3 v = scale(p, -1.0f);
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) {
        *pitch = 0.0f;
        *yaw = 0.0f;
        return;
    }
    float xy = std::sqrt(v.x * v.x + v.y * v.y);
    // Straight above or below, the xy part has no direction: no yaw.
    float y = xy == 0.0f ? 0.0f : std::atan2(std::fabs(v.x), v.y) * kRadToDeg;
    // Turned by the yaw, v lies in the yz plane with its y part equal to xy.
    float pt = std::atan2(std::fabs(v.z), xy) * kRadToDeg;
    *yaw = v.x > 0.0f ? -y : y;
    *pitch = v.z < 0.0f ? -pt : pt;
}

void mthBH_MatrixMul(sMTHMATRIX44* out, const sMTHMATRIX44* a, const sMTHMATRIX44* b) {
    // The local result keeps a and b intact until the product is finished.
    sMTHMATRIX44 r;
    mthMat44_MulMatF(&r, a, b);
    *out = r;
}

void mthBH_MatrixCopy(sMTHMATRIX44* out, const sMTHMATRIX44* m) {
    *out = *m;
}

void mthBH_MatrixIdentity(sMTHMATRIX44* m) {
    *m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

void mthBH_MatrixCopy44to43(sMTHMATRIX43* out, const sMTHMATRIX44* m) {
    mthMat44_To43(m, out);
}
void mthBH_MatrixCopy43to44(sMTHMATRIX44* out, const sMTHMATRIX43* m) {
    mthMat43_To44(m, out);
}

void mthBH_MatrixPreTranslate(sMTHMATRIX44* m, float x, float y, float z) {
    for (int c = 0; c < 4; c++) {
        // Adds the product's only changed row directly. Including column 3 keeps this right for
        // projective matrices too.
        m->m[3][c] += x * m->m[0][c] + y * m->m[1][c] + z * m->m[2][c];
    }
}

void mthBH_MatrixPostTranslate(sMTHMATRIX44* m, float x, float y, float z) {
    for (int r = 0; r < 4; r++) {
        // In an affine matrix w is 0 for rows 0 to 2 and 1 for row 3, so only the translation row
        // changes.
        float w = m->m[r][3];
        m->m[r][0] += w * x;
        m->m[r][1] += w * y;
        m->m[r][2] += w * z;
    }
}

void mthBH_MatrixPreRotateX(sMTHMATRIX44* m, float degrees) {
    sMTHMATRIX44 r;
    clockwise(&r, 0, degrees);
    preMul(m, &r);
}
void mthBH_MatrixPostRotateX(sMTHMATRIX44* m, float degrees) {
    sMTHMATRIX44 r;
    clockwise(&r, 0, degrees);
    postMul(m, &r);
}
void mthBH_MatrixPreRotateY(sMTHMATRIX44* m, float degrees) {
    sMTHMATRIX44 r;
    clockwise(&r, 1, degrees);
    preMul(m, &r);
}
void mthBH_MatrixPostRotateY(sMTHMATRIX44* m, float degrees) {
    sMTHMATRIX44 r;
    clockwise(&r, 1, degrees);
    postMul(m, &r);
}
void mthBH_MatrixPreRotateZ(sMTHMATRIX44* m, float degrees) {
    sMTHMATRIX44 r;
    clockwise(&r, 2, degrees);
    preMul(m, &r);
}
void mthBH_MatrixPostRotateZ(sMTHMATRIX44* m, float degrees) {
    sMTHMATRIX44 r;
    clockwise(&r, 2, degrees);
    postMul(m, &r);
}

void mthBH_MatrixPreScale(sMTHMATRIX44* m, float x, float y, float z) {
    const float k[3] = {x, y, z};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            m->m[r][c] *= k[r];
        }
    }
}

void mthBH_MatrixPostScale(sMTHMATRIX44* m, float x, float y, float z) {
    // Includes row 3, which is why the translation is scaled along with the axes.
    for (int r = 0; r < 4; r++) {
        m->m[r][0] *= x;
        m->m[r][1] *= y;
        m->m[r][2] *= z;
    }
}

void mthBH_MatrixPreShearZ(sMTHMATRIX44* m, float a, float b) {
    sMTHMATRIX44 s;
    shear(&s, a, b);
    preMul(m, &s);
}

void mthBH_MatrixPostShearZ(sMTHMATRIX44* m, float a, float b) {
    sMTHMATRIX44 s;
    shear(&s, a, b);
    postMul(m, &s);
}

void mthBH_MatrixApply(MTH_VECTOR3* out, const MTH_VECTOR3* p, const sMTHMATRIX44* m) {
    float v[4];
    for (int c = 0; c < 4; c++) {
        v[c] = p->x * m->m[0][c] + p->y * m->m[1][c] + p->z * m->m[2][c] + m->m[3][c];
    }
    // A w of 0 has no finite point; using 1 returns the undivided coordinates.
    float w = v[3] == 0.0f ? 1.0f : v[3];
    *out = {v[0] / w, v[1] / w, v[2] / w};
}

void mthBH_MatrixApply332(MTH_VECTOR3* out, const sMTHMATRIX44* m, const MTH_VECTOR3* p) {
    MTH_VECTOR3 r;
    // Indexing from x relies on x, y and z being adjacent floats. Row i of the matrix fills
    // component i.
    float* o = &r.x;
    for (int i = 0; i < 3; i++) {
        o[i] = m->m[i][0] * p->x + m->m[i][1] * p->y + m->m[i][2] * p->z;
    }
    *out = r;
}

void mthBH_MatrixTranspose(sMTHMATRIX44* out, const sMTHMATRIX44* m) {
    sMTHMATRIX44 r = {};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.m[i][j] = m->m[j][i];
        }
    }
    r.m[3][3] = m->m[3][3];
    *out = r;
}

void mthBH_MatrixInvert(sMTHMATRIX44* out, const sMTHMATRIX44* m) {
    sMTHMATRIX44 r = {};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.m[i][j] = m->m[j][i];
        }
    }
    // Runs after the transpose because it reads r's rotation: the new translation is the old one
    // negated and turned back. With no rotation, (5,0,0) becomes (-5,0,0).
    for (int c = 0; c < 3; c++) {
        r.m[3][c] = -(m->m[3][0] * r.m[0][c] + m->m[3][1] * r.m[1][c] + m->m[3][2] * r.m[2][c]);
    }
    r.m[3][3] = 1.0f;
    *out = r;
}

void mthBH_MatrixRelative(sMTHMATRIX44* out, const sMTHMATRIX44* a, const sMTHMATRIX44* b) {
    sMTHMATRIX44 inv;
    mthBH_MatrixInvert(&inv, b);
    mthBH_MatrixMul(out, a, &inv);
}

void mthBH_MatrixWorldToTextureSpace(sMTHMATRIX44* out, const MTH_VECTOR3* n,
                                     const MTH_VECTOR3* t) {
    // Nothing is normalised here, so n and t must be perpendicular unit vectors for the rows to
    // form a rotation.
    MTH_VECTOR3 b = cross(*n, *t);
    *out = {{{t->x, t->y, t->z, 0.0f},
             {b.x, b.y, b.z, 0.0f},
             {n->x, n->y, n->z, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}
