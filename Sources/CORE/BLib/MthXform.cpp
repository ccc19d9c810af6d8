// Transforms that keep their inverse, and rotation quaternions.

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace mth;

namespace {

// As a float this is positive infinity, a value the first element of a finite inverse cannot hold,
// so that single element can carry the out-of-date mark.
constexpr uint32_t kStale = 0x7F800000u;

const sMTHMATRIX43 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

// Only the first element is overwritten. The other elements keep their old values, so IRef is
// unusable until it is replaced whole.
void markStale(sMTHXFORM* x) {
    std::memcpy(&x->IRef.m[0][0], &kStale, sizeof kStale);
}

bool isStale(const sMTHXFORM* x) {
    uint32_t bits;
    std::memcpy(&bits, &x->IRef.m[0][0], sizeof bits);
    return bits == kStale;
}

// With update 0 the inversion is put off, so several edits of Ref can share a single one, made
// later by mthX_CheckAndUpdateIRef.
void refresh(sMTHXFORM* x, int update) {
    if (update) {
        mthX_UpdateIRef(x);
    } else {
        markStale(x);
    }
}

} // namespace

void mthX_BuildUnit(sMTHXFORM* x) {
    x->Ref = kIdentity;
    x->IRef = kIdentity;
}

void mthX_SetRef(sMTHXFORM* x, const sMTHMATRIX43* m, int update) {
    x->Ref = *m;
    refresh(x, update);
}

// Ref is not touched, so m must already be its inverse. Storing it also removes the stale mark.
void mthX_SetIRef(sMTHXFORM* x, const sMTHMATRIX43* m) {
    x->IRef = *m;
}

void mthX_UpdateIRef(sMTHXFORM* x) {
    mthMat43_ComputeInverse(&x->Ref, &x->IRef);
}

void mthX_CheckAndUpdateIRef(sMTHXFORM* x) {
    if (isStale(x)) {
        mthX_UpdateIRef(x);
    }
}

void mthX_GetTranslation(const sMTHXFORM* x, MTH_VECTOR3* out) {
    *out = {x->Ref.m[3][0], x->Ref.m[3][1], x->Ref.m[3][2]};
}

void mthX_SetTranslation(sMTHXFORM* x, const MTH_VECTOR3* v, int update) {
    setRow(x->Ref.m[3], *v);
    refresh(x, update);
}

void mthX_ApplyV3(const sMTHXFORM* x, MTH_VECTOR3* p) {
    mthMat43_ApplyV3(&x->Ref, p);
}
// Reads IRef without testing for the mark: after an edit made with update 0,
// mthX_CheckAndUpdateIRef has to run first.
void mthX_IApplyV3(const sMTHXFORM* x, MTH_VECTOR3* p) {
    mthMat43_ApplyV3(&x->IRef, p);
}
void mthX_ApplyN3(const sMTHXFORM* x, MTH_VECTOR3* n) {
    mthMat43_ApplyN3(&x->Ref, n);
}
void mthX_IApplyN3(const sMTHXFORM* x, MTH_VECTOR3* n) {
    mthMat43_ApplyN3(&x->IRef, n);
}

// Both chainings go through a temporary so that out may be a or b.
void mthX_AddX(sMTHXFORM* out, const sMTHXFORM* a, const sMTHXFORM* b) {
    sMTHXFORM r;
    mthMat43_MulMatF(&r.Ref, &a->Ref, &b->Ref);
    // The inverse of a product is the product of the inverses in reverse order, hence b before a.
    // This saves an inversion but needs both inputs' IRef current.
    mthMat43_MulMatF(&r.IRef, &b->IRef, &a->IRef);
    *out = r;
}

void mthX_SubX(sMTHXFORM* out, const sMTHXFORM* a, const sMTHXFORM* b) {
    sMTHXFORM r;
    // Needs b's inverse current. The inverse held by a is not read, because the result's own is
    // computed from its new Ref.
    mthMat43_MulMatF(&r.Ref, &a->Ref, &b->IRef);
    mthX_UpdateIRef(&r);
    *out = r;
}

void mthX_BuildRotTrans(sMTHXFORM* x, const sMTHQUAT* q, const MTH_VECTOR3* t) {
    mthQ_BuildMatrix43(q, &x->Ref);
    // mthQ_BuildMatrix43 zeroes row 3, so the translation goes in after it, and the inverse is
    // taken last, from the finished matrix.
    setRow(x->Ref.m[3], *t);
    mthMat43_ComputeInversePOSROT(&x->Ref, &x->IRef);
}

void mthX_PreScale(sMTHXFORM*, const MTH_VECTOR3*) {}
void mthX_PostScale(sMTHXFORM*, const MTH_VECTOR3*) {}
void mthX_PreRotateX(sMTHXFORM*, float) {}
void mthX_PostRotateX(sMTHXFORM*, float) {}
void mthX_PreRotateY(sMTHXFORM*, float) {}
void mthX_PostRotateY(sMTHXFORM*, float) {}
void mthX_PreRotateZ(sMTHXFORM*, float) {}
void mthX_PostRotateZ(sMTHXFORM*, float) {}
void mthX_PreRotateAxis(sMTHXFORM*, const MTH_VECTOR3*, float) {}
void mthX_PostRotateAxis(sMTHXFORM*, const MTH_VECTOR3*, float) {}
void mthX_PreTranslate(sMTHXFORM*, const MTH_VECTOR3*) {}
void mthX_PostTranslate(sMTHXFORM*, const MTH_VECTOR3*) {}

// ---------------------------------------------------------------------------------------------

void mthQ_Mul(sMTHQUAT* a, const sMTHQUAT* b) {
    // Each component needs all four old values of a, hence the copy. There is none of b, so b must
    // not be the same object as a.
    const sMTHQUAT p = *a;
    a->w = p.w * b->w - p.x * b->x - p.y * b->y - p.z * b->z;
    a->x = p.w * b->x + p.x * b->w + p.y * b->z - p.z * b->y;
    a->y = p.w * b->y + p.y * b->w + p.z * b->x - p.x * b->z;
    a->z = p.w * b->z + p.z * b->w + p.x * b->y - p.y * b->x;
}

// Takes radians and a unit axis; another axis length would give a quaternion that is not of unit
// length.
void mthQ_ComputeRotateAxis(sMTHQUAT* q, const MTH_VECTOR3* axis, float angle) {
    float s = std::sin(angle * 0.5f);
    *q = {axis->x * s, axis->y * s, axis->z * s, std::cos(angle * 0.5f)};
}

void mthQ_ComputeRotateUp(sMTHQUAT* q, float angle) {
    *q = {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

void mthQ_ComputeRotateLeft(sMTHQUAT* q, float angle) {
    *q = {std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)};
}

void mthQ_ExtractAxisAngle(const sMTHQUAT* q, MTH_VECTOR3* axis, float* angle) {
    // Needs w within -1 to 1, else acos yields NaN. The angle comes out between 0 and a full turn.
    float half = std::acos(q->w);
    *angle = 2.0f * half;
    float s = std::sin(half);
    // With w = 1 there is no rotation and the axis is undefined, so z stands in and the division
    // by zero is avoided.
    if (s == 0.0f) {
        *axis = {0.0f, 0.0f, 1.0f};
    } else {
        *axis = {q->x / s, q->y / s, q->z / s};
    }
}

void mthQ_ComputeFromMatrix43(sMTHQUAT* q, const sMTHMATRIX43* m) {
    const float(*a)[3] = m->m;
    float tr = a[0][0] + a[1][1] + a[2][2];
    // For a rotation the trace is 4w² - 1, so here w is at least 0.5 and dividing by s is stable.
    // The identity has trace 3, giving s = 2 and w = 1.
    if (tr >= 0.0f) {
        float s = std::sqrt(tr + 1.0f);
        float f = 0.5f / s;
        *q = {(a[1][2] - a[2][1]) * f, (a[2][0] - a[0][2]) * f, (a[0][1] - a[1][0]) * f, s * 0.5f};
        return;
    }
    // With w small, the largest diagonal element picks the largest of x, y and z to divide by. A
    // half turn about z has diagonal -1, -1, 1: i becomes 2, s is 2, and the result is (0, 0, 1,
    // 0).
    int i = 0;
    if (a[0][0] < a[1][1]) {
        i = 1;
    }
    if (a[i][i] < a[2][2]) {
        i = 2;
    }
    // j and k follow i cyclically, which keeps the sign of w right in the last line.
    int j = (i + 1) % 3, k = (j + 1) % 3;
    float v[3];
    float s = std::sqrt(a[i][i] - (a[j][j] + a[k][k]) + 1.0f);
    v[i] = s * 0.5f;
    float f = 0.5f / s;
    v[j] = (a[i][j] + a[j][i]) * f;
    v[k] = (a[i][k] + a[k][i]) * f;
    *q = {v[0], v[1], v[2], (a[j][k] - a[k][j]) * f};
}

void mthQ_BuildMatrix43(const sMTHQUAT* q, sMTHMATRIX43* m) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    // Dividing by the squared length makes any nonzero q give a pure rotation: (0, 0, 2, 0) yields
    // the same matrix as (0, 0, 1, 0).
    float s = 2.0f / (x * x + y * y + z * z + w * w);
    *m = {{{1.0f - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)},
           {s * (x * y - w * z), 1.0f - s * (x * x + z * z), s * (y * z + w * x)},
           {s * (x * z + w * y), s * (y * z - w * x), 1.0f - s * (x * x + y * y)},
           {0.0f, 0.0f, 0.0f}}};
}

void mthQ_Normalize(sMTHQUAT* q) {
    float l2 = q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
    // A length below 0.01 gives no dependable direction, so the identity is returned instead.
    if (l2 < 0.0001f) {
        *q = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    float l = std::sqrt(l2);
    *q = {q->x / l, q->y / l, q->z / l, q->w / l};
}

void mthQ_Slerp(sMTHQUAT* out, float t, int spin, const sMTHQUAT* a, const sMTHQUAT* b) {
    float d = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float ad = std::fabs(d);
    // Rounding can lift the dot product of unit quaternions just over 1, where acos would return
    // NaN.
    if (ad > 1.0f) {
        ad = 1.0f;
    }
    float theta = std::acos(ad);
    float st = std::sin(theta);
    float wa, wb;
    // Nearly equal rotations would divide by almost zero, so the weights become linear and spin
    // has no effect.
    if (st < 0.0001f) {
        wa = 1.0f - t;
        wb = t;
    } else {
        // Quaternion angles are half the rotation's, so each unit of spin adds a full turn on the
        // way. At t = 1 the result is still b's rotation, perhaps with its sign reversed.
        float phi = t * (theta + (float)spin * kPi);
        wa = std::sin(theta - phi) / st;
        wb = std::sin(phi) / st;
    }
    // q and -q are the same rotation; since theta came from |d|, flipping b takes the shorter arc.
    if (d < 0.0f) {
        wb = -wb;
    }
    *out = {wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
            wa * a->w + wb * b->w};
}

void mthQ_ComputeFromEuler(sMTHQUAT* q, float yaw, float pitch, float roll) {
    sMTHQUAT qy, qx;
    mthQ_ComputeRotateUp(q, yaw);
    qy = {0.0f, std::sin(pitch * 0.5f), 0.0f, std::cos(pitch * 0.5f)};
    mthQ_ComputeRotateLeft(&qx, roll);
    // The product is yaw * pitch * roll, so roll about x acts first, then pitch about y, then yaw
    // about z. mthQ_ExtractEuler relies on this order.
    mthQ_Mul(q, &qy);
    mthQ_Mul(q, &qx);
}

void mthQ_ExtractEuler(const sMTHQUAT* q, float* yaw, float* pitch, float* roll) {
    sMTHMATRIX43 mat;
    mthQ_BuildMatrix43(q, &mat);
    const float* m = &mat.m[0][0];
    // Rounding can push |m[2]| a hair past 1 at +-90 degrees of pitch; that is still c = 0.
    float c2 = 1.0f - m[2] * m[2];
    float c = c2 > 0.0f ? std::sqrt(c2) : 0.0f;
    *pitch = std::atan2(-m[2], c);
    // c is the cosine of pitch. Near zero, yaw and roll turn about the same axis and cannot be
    // told apart, so yaw is set to 0 and roll takes the whole turn.
    if (c > 0.0001f) {
        *yaw = std::atan2(m[1] / c, m[0] / c);
        *roll = std::atan2(m[5] / c, m[8] / c);
    } else {
        *yaw = 0.0f;
        *roll = std::atan2(-m[7], m[4]);
    }
}

void mthQ_ToSpherical(const sMTHQUAT* q, MTH_VECTOR3* out) {
    float s2 = 1.0f - q->w * q->w;
    float s = s2 > 0.0f ? std::sqrt(s2) : 0.0f;
    // Near the identity there is no axis to recover; dividing by 1 leaves the tiny components as
    // they are.
    if (std::fabs(s) < 0.0001f) {
        s = 1.0f;
    }
    float x = q->x / s, y = q->y / s, z = q->z / s;
    // An axis almost along y has no azimuth, so 0 is used. The x axis gives a quarter turn.
    float az = x * x + z * z < 0.0001f ? 0.0f : std::atan2(x, z);
    // Rounding can put a unit axis component just past 1.
    y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
    *out = {-std::asin(y), az, 1.0f};
}

namespace {

// Sign and magnitude in one byte, with the fraction cut off: 0.5 becomes 63 and -0.5 becomes 0xBF.
// NaN fails both comparisons and packs as 0.
unsigned packComponent(float c) {
    float mag = std::fabs(c) * 127.0f;
    // A component beyond unit length would carry into the sign bit: saturate at 127.
    unsigned b = mag >= 127.0f ? 127u : (mag > 0.0f ? (unsigned)mag : 0u);
    return c < 0.0f ? (b | 0x80u) : b;
}

// The factor is about 1/127, so 63 comes back as roughly 0.496.
float unpackComponent(unsigned b) {
    float mag = (float)(b & 0x7Fu) * 0.007874016f;
    return (b & 0x80u) ? -mag : mag;
}

} // namespace

// x takes the top byte and w the lowest, the order mthQ_Unpack expects; the identity packs to
// 0x0000007F.
void mthQ_Pack(const sMTHQUAT* q, unsigned* word) {
    *word = packComponent(q->x) << 24 | packComponent(q->y) << 16 | packComponent(q->z) << 8 |
            packComponent(q->w);
}

void mthQ_Unpack(sMTHQUAT* q, const unsigned* word) {
    unsigned w = *word;
    *q = {unpackComponent(w >> 24), unpackComponent((w >> 16) & 0xFF),
          unpackComponent((w >> 8) & 0xFF), unpackComponent(w & 0xFF)};
}
