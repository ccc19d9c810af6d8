/*
 * Declares the maths layer: vectors, matrices of three shapes, transforms with a stored inverse,
 * quaternions, curves and ellipsoids, over shared lookup tables. The mthBH_ group at the end is a
 * second matrix interface that takes degrees and turns clockwise, against the convention below, so
 * angles and signs must be converted when the two are mixed. Random numbers come from two
 * unrelated sources: mthRand walks a table with global positions, while the mthBH_ generator keeps
 * a single seed word. Both hold global state, so every draw affects the draws that follow it.
 */
#pragma once
// The maths module. Row vectors (p' = p x M), A x B applies A first, rotations turn
// counter-clockwise about the positive axis, z is up, angles in radians unless stated.

#include "CORE/BLib/MthTypes.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Tables and module start

extern float __sintable[1024];  // entry i = sin(i * 2pi/1024 - pi)
// The ends are -pi/2 at entry 0 and pi/2 at entry 1023. An input of 0 falls at 511.5, between two
// entries, so no entry is exactly asin(0).
extern float __asintable[1024]; // entry i = asin(2i/1023 - 1)
extern const float __mthrndlut[1024];
// Four read positions into __mthrndlut, used in turn by mthRand. They grow without limit and are
// masked on use; since 2^32 is a multiple of 1024, unsigned overflow carries on smoothly from
// entry 1023 to entry 0.
extern unsigned __mthrndseed[4];
// Counts draws, and its low two bits pick the position to use next. Replaying a sequence needs
// this value as well as the four positions.
extern unsigned __mthrndseedidx;
extern unsigned __mthrndseedsav[4];
extern unsigned __mthrndseedidxsav;
extern MTH_VECTOR3 __mthnormlut[256];
// The whole state of the mthBH_ generator. mthRand neither reads nor changes it, so seeding one
// source leaves the other where it was.
extern uint32_t __MTH_BH_SEED;

void mthInitializeModule();
MTH_VECTOR3* mthGetNormalLUTPtr();

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int mthTruncSaturate(float f);

// Sine and cosine of an angle snapped toward zero to a multiple of 2pi/1024.
void mthTableSinCos(float angle, float* s, float* c);

// One draw from the shared random table; expanded at every call site, so the order of draws
// inside a routine is part of its behaviour.
inline float mthRand() {
    // The slot is taken before the counter moves on, so draws 0, 1, 2, 3 use positions 0, 1, 2, 3
    // and draw 4 returns to position 0.
    unsigned slot = __mthrndseedidx & 3;
    __mthrndseedidx++;
    float value = __mthrndlut[__mthrndseed[slot] & 1023];
    // Only the position just used advances, so each one steps through the table at a quarter of
    // the rate of the draws.
    __mthrndseed[slot]++;
    return value;
}
// Consumes one mthRand draw. The cast drops the fraction: a table value of 0.5 gives 511.5,
// returned as 511.
inline int mthIRand() {
    return (int)(mthRand() * 1023.0f);
}

// ---------------------------------------------------------------------------------------------
// Vectors

float mthV3_SolveLineDist(const MTH_VECTOR3* a, const MTH_VECTOR3* b, const MTH_VECTOR3* p,
                          float* t);
float mthV3_SolveLineDistSquare(const MTH_VECTOR3* a, const MTH_VECTOR3* b, const MTH_VECTOR3* p,
                                MTH_VECTOR3* nearest);
float mthV3_SolveLineLineDist(const MTH_VECTOR3& a0, const MTH_VECTOR3& a1, const MTH_VECTOR3& b0,
                              const MTH_VECTOR3& b1, MTH_VECTOR3* pa, MTH_VECTOR3* pb, float* ta,
                              float* tb);
int mthV3_IsSphereIntersect(const MTH_VECTOR3* origin, const MTH_VECTOR3* dir,
                            const MTH_VECTOR3* centre, float radius, float maxT);
int mthV3_SolveSphereIntersect(MTH_VECTOR3* point, MTH_VECTOR3* normal, const MTH_VECTOR3* origin,
                               const MTH_VECTOR3* dir, const MTH_VECTOR3* centre, float radius);
float mthV3_SolveCylinderDist(const MTH_VECTOR3* a0, const MTH_VECTOR3* a1, const MTH_VECTOR3* b0,
                              const MTH_VECTOR3* b1, float* ta, float* tb);
void mthV3_Reflect(MTH_VECTOR3* out, const MTH_VECTOR3* dir, const MTH_VECTOR3* normal);
void mthV3_ToSpherical(MTH_VECTOR3* v);
void mthV3_ToCartesian(MTH_VECTOR3* v);
int mthV3_GetMajorAxis(const MTH_VECTOR3* v);
int mthV3_GetMinorAxis(const MTH_VECTOR3* v);
void mthV3_SetLength(MTH_VECTOR3* v, float length);
void mthV3_EvalBezier(MTH_VECTOR3* out, const MTH_VECTOR3 p[3], float t);
float mthV3_CalcXYAngle(const MTH_VECTOR3* a, const MTH_VECTOR3* b);
float mthV3_CalcXZAngle(const MTH_VECTOR3* a, const MTH_VECTOR3* b);
int mthAreAnglesWithin(float a, float b, float tolerance);

// ---------------------------------------------------------------------------------------------
// 4x3 matrices

void mthMat43_MulMatF(sMTHMATRIX43* out, const sMTHMATRIX43* a, const sMTHMATRIX43* b);
void mthMat43_ApplyV3(const sMTHMATRIX43* m, MTH_VECTOR3* p);
void mthMat43_ApplyN3(const sMTHMATRIX43* m, MTH_VECTOR3* n);
void mthMat43_ApplyV3Array(const sMTHMATRIX43* m, MTH_VECTOR3* first, int count, int strideBytes);
void mthMat43_ApplyN3Array(const sMTHMATRIX43* m, MTH_VECTOR3* first, int count, int strideBytes);
void mthMat43_ApplyV4(const sMTHMATRIX43* m, sMTHVECTOR4* v);
void mthMat43_ApplyV3_V4(const sMTHMATRIX43* m, sMTHVECTOR4* out, const MTH_VECTOR3* p);
void mthMat43_ApplyOut3(const sMTHMATRIX43* m, float x, float y, float z, float* ox, float* oy,
                        float* oz);
void mthMat43_Scale(sMTHMATRIX43* m, float k);
void mthCpuMat43_ComputeRotateX(sMTHMATRIX43* m, float angle);
void mthCpuMat43_ComputeRotateY(sMTHMATRIX43* m, float angle);
void mthCpuMat43_ComputeRotateZ(sMTHMATRIX43* m, float angle);
void mthMat43_ComputeRotateX(sMTHMATRIX43* m, float angle);
void mthMat43_ComputeRotateY(sMTHMATRIX43* m, float angle);
void mthMat43_ComputeRotateZ(sMTHMATRIX43* m, float angle);
void mthMat43_ComputeRotateAxis(sMTHMATRIX43* m, MTH_VECTOR3* axis, float angle);
void mthMat43_ComputeRotateAxisFpu(sMTHMATRIX43* m, MTH_VECTOR3* axis, float angle);
void mthMat43_ComputeScale(sMTHMATRIX43* m, const MTH_VECTOR3* v);
void mthMat43_ComputeTranslate(sMTHMATRIX43* m, const MTH_VECTOR3* v);
void mthMat43_ComputeInverse(sMTHMATRIX43* m, sMTHMATRIX43* out);
void mthMat43_ComputeInversePOSROT(const sMTHMATRIX43* m, sMTHMATRIX43* out);
void mthMat43_ComputeTranspose(const sMTHMATRIX43* m, sMTHMATRIX43* out);
void mthMat43_ComputeAlign(sMTHMATRIX43* m, const MTH_VECTOR3* dir);
void mthMat43_ComputeUnalign(sMTHMATRIX43* m, const MTH_VECTOR3* dir);
void mthMat43_ComputeAlignAxis(sMTHMATRIX43* m, const MTH_VECTOR3* from, const MTH_VECTOR3* to);
void mthMat43_ComputeDirFrom2V3(sMTHMATRIX43* m, const MTH_VECTOR3* dir, const MTH_VECTOR3* up);
void mthMat43_ComputeMirror(sMTHMATRIX43* m, float a, float b, float c, float d);
void mthMat43_ComputeMirrorNew(sMTHMATRIX43* m, float a, float b, float c, float d, float e,
                               float f);
void mthMat43_ComputeView(sMTHMATRIX43* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
                          const MTH_VECTOR3* up, float roll);
// Reads six vectors: a source triangle (three points), then a target triangle.
void mthMat43_ComputeLinearTransform(const MTH_VECTOR3 (&v)[6], sMTHMATRIX43& out);
// Source first, destination second. mthBH_MatrixCopy43to44 wraps this with the two the other way
// round.
void mthMat43_To44(const sMTHMATRIX43* m43, sMTHMATRIX44* m44);

// ---------------------------------------------------------------------------------------------
// 4x4 matrices

void mthMat44_MulMatF(sMTHMATRIX44* out, const sMTHMATRIX44* a, const sMTHMATRIX44* b);
sMTHMATRIX44* mthMat44_ComputeInverse(sMTHMATRIX44* m, sMTHMATRIX44* out);
void mthMat44_ComputeView(sMTHMATRIX44* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
                          const MTH_VECTOR3* up, float roll);
void mthMat44_ComputeView(sMTHMATRIX44* m, const MTH_VECTOR3* eye, const MTH_VECTOR3* target,
                          const MTH_VECTOR3* up, float roll, float sx, float sy);
void mthMat44_ComputeRoll(sMTHMATRIX44* m, float angle);
void mthMat44_ComputePerspective(sMTHMATRIX44* m, float zNear, float zFar, float fov);
void mthMat44_To43(const sMTHMATRIX44* m44, sMTHMATRIX43* m43);

// ---------------------------------------------------------------------------------------------
// 3x2 matrices

void mthMat32_ApplyV2(const sMTHMATRIX32* m, MTH_VECTOR2* p);
void mthMat32_ComputeRotate(sMTHMATRIX32* m, float angle);
void mthMat32_ComputeScale(sMTHMATRIX32* m, const MTH_VECTOR3* v);
void mthMat32_ComputeTranslate(sMTHMATRIX32* m, const MTH_VECTOR3* v);
void mthMat32_MulMatF(sMTHMATRIX32* out, const sMTHMATRIX32* a, const sMTHMATRIX32* b);
void mthMat32_ComputeInverse(sMTHMATRIX32* m);

// ---------------------------------------------------------------------------------------------
// Transforms. The inverse-using operations read the stored inverse as it is; call
// mthX_CheckAndUpdateIRef first where it may be stale.

void mthX_BuildUnit(sMTHXFORM* x);
void mthX_SetRef(sMTHXFORM* x, const sMTHMATRIX43* m, int update);
void mthX_SetIRef(sMTHXFORM* x, const sMTHMATRIX43* m);
void mthX_UpdateIRef(sMTHXFORM* x);
void mthX_CheckAndUpdateIRef(sMTHXFORM* x);
void mthX_GetTranslation(const sMTHXFORM* x, MTH_VECTOR3* out);
void mthX_SetTranslation(sMTHXFORM* x, const MTH_VECTOR3* v, int update);
void mthX_ApplyV3(const sMTHXFORM* x, MTH_VECTOR3* p);
// mthBH_LockObject depends on this to bring a point into the transform's own space, so a stale
// inverse there gives wrong angles.
void mthX_IApplyV3(const sMTHXFORM* x, MTH_VECTOR3* p);
void mthX_ApplyN3(const sMTHXFORM* x, MTH_VECTOR3* n);
void mthX_IApplyN3(const sMTHXFORM* x, MTH_VECTOR3* n);
void mthX_AddX(sMTHXFORM* out, const sMTHXFORM* a, const sMTHXFORM* b);
void mthX_SubX(sMTHXFORM* out, const sMTHXFORM* a, const sMTHXFORM* b);
void mthX_BuildRotTrans(sMTHXFORM* x, const sMTHQUAT* q, const MTH_VECTOR3* t);
void mthX_PreScale(sMTHXFORM* x, const MTH_VECTOR3* v);
void mthX_PostScale(sMTHXFORM* x, const MTH_VECTOR3* v);
void mthX_PreRotateX(sMTHXFORM* x, float angle);
void mthX_PostRotateX(sMTHXFORM* x, float angle);
void mthX_PreRotateY(sMTHXFORM* x, float angle);
void mthX_PostRotateY(sMTHXFORM* x, float angle);
void mthX_PreRotateZ(sMTHXFORM* x, float angle);
void mthX_PostRotateZ(sMTHXFORM* x, float angle);
void mthX_PreRotateAxis(sMTHXFORM* x, const MTH_VECTOR3* axis, float angle);
void mthX_PostRotateAxis(sMTHXFORM* x, const MTH_VECTOR3* axis, float angle);
void mthX_PreTranslate(sMTHXFORM* x, const MTH_VECTOR3* v);
void mthX_PostTranslate(sMTHXFORM* x, const MTH_VECTOR3* v);

// ---------------------------------------------------------------------------------------------
// Quaternions

void mthQ_Mul(sMTHQUAT* a, const sMTHQUAT* b);
void mthQ_ComputeRotateAxis(sMTHQUAT* q, const MTH_VECTOR3* axis, float angle);
void mthQ_ComputeRotateUp(sMTHQUAT* q, float angle);
void mthQ_ComputeRotateLeft(sMTHQUAT* q, float angle);
void mthQ_ExtractAxisAngle(const sMTHQUAT* q, MTH_VECTOR3* axis, float* angle);
void mthQ_ComputeFromMatrix43(sMTHQUAT* q, const sMTHMATRIX43* m);
void mthQ_BuildMatrix43(const sMTHQUAT* q, sMTHMATRIX43* m);
void mthQ_Normalize(sMTHQUAT* q);
void mthQ_Slerp(sMTHQUAT* out, float t, int spin, const sMTHQUAT* a, const sMTHQUAT* b);
void mthQ_ComputeFromEuler(sMTHQUAT* q, float yaw, float pitch, float roll);
void mthQ_ExtractEuler(const sMTHQUAT* q, float* yaw, float* pitch, float* roll);
void mthQ_ToSpherical(const sMTHQUAT* q, MTH_VECTOR3* out);
void mthQ_Pack(const sMTHQUAT* q, unsigned* word);
void mthQ_Unpack(sMTHQUAT* q, const unsigned* word);

// ---------------------------------------------------------------------------------------------
// Curves. EvalPointDirVelocity and SplitCurve share a static scratch: not reentrant.

extern float bzCastPoint[15];

void mthB3_EvalPoint(const sMTHBEZIER3* c, float t, MTH_VECTOR3* out);
void mthB3_EvalPointDirVelocity(const sMTHBEZIER3* c, float t, MTH_VECTOR3* point, MTH_VECTOR3* dir,
                                float* speed);
void mthB3_SplitCurve(const sMTHBEZIER3* c, float t, sMTHBEZIER3* left, sMTHBEZIER3* right);
float mthB3_CalcLength(const sMTHBEZIER3* c, int steps);
void mthB3_CalcLinearCoeffs(sMTHBEZIER3* c);
float mthH_SrcDerive(float t, float c, float b, float p0, float p1, float p2);
float mthH_DstDerive(float t, float c, float b, float p0, float p1, float p2);
float mthH_Interpolate(float p0, float p1, float p2, float p3, float t1, float c1, float b1,
                       float t2, float c2, float b2, float s);
int mthDT_Triangulate(int, int, const float*, const float*, int (*)(int, int, int, int), void*);

// ---------------------------------------------------------------------------------------------
// Axis-aligned ellipsoids, given by a centre and three radii

void mthEll_GetSurfacePoint(MTH_VECTOR3* out, const MTH_VECTOR3* dir, const MTH_VECTOR3* radii);
int mthEll_GetRayIntersection(MTH_VECTOR3* out1, MTH_VECTOR3* out2, const MTH_VECTOR3* p0,
                              const MTH_VECTOR3* p1, const MTH_VECTOR3* centre,
                              const MTH_VECTOR3* radii);
int mthEll_GetMidRayIntersection(MTH_VECTOR3* out, const MTH_VECTOR3* p0, const MTH_VECTOR3* p1,
                                 const MTH_VECTOR3* centre, const MTH_VECTOR3* radii);

// ---------------------------------------------------------------------------------------------
// Degree-based 4x4 helpers with their own linear congruential generator

float mthBH_ATan(float x);
// Input must lie in [-1, 1]; outside it the square root of a negative number makes the result NaN,
// for mthBH_ACos as well.
float mthBH_ASin(float x);
float mthBH_ACos(float x);
// Approximate, for positive x. Zero gives a very large finite number instead of infinity.
float mthBH_InvSqrt(float x);
// The same seed always replays the same sequence across mthBH_Random and mthBH_FloatRandom, which
// draw from it in common.
void mthBH_SetSeed(uint32_t seed);
uint32_t mthBH_GetSeed();
// Scales one draw by hi + 1 - lo, adds lo and truncates toward zero. With lo 1 and hi 6, a draw of
// 0.5 gives 6 x 0.5 + 1 = 4.
int mthBH_Random(int lo, int hi);
float mthBH_FloatRandom(float lo, float hi);
// Returns the cosine of the angle at the middle point (x2, y2), not the angle itself. Points
// (1,0), (0,0), (1,1) give about 0.707. A result of 0 means either a right angle or an outer point
// that coincides with the middle one.
float mthBH_2DAngle(float x1, float y1, float x2, float y2, float x3, float y3);
// Gives, in degrees, the pitch and yaw of the direction from p to the transform's origin, measured
// in the transform's own space with +y as zero. Yaw is negative when that direction leans toward
// +x. With an identity transform and p = (-1,-1,0), the direction is (1,1,0), so yaw is -45 and
// pitch 0. Refresh a stale inverse before calling, as this does not do it.
void mthBH_LockObject(const sMTHXFORM* x, MTH_VECTOR3 p, float* pitch, float* yaw);
// out may be the same matrix as a or b.
void mthBH_MatrixMul(sMTHMATRIX44* out, const sMTHMATRIX44* a, const sMTHMATRIX44* b);
void mthBH_MatrixCopy(sMTHMATRIX44* out, const sMTHMATRIX44* m);
void mthBH_MatrixIdentity(sMTHMATRIX44* m);
void mthBH_MatrixCopy44to43(sMTHMATRIX43* out, const sMTHMATRIX44* m);
void mthBH_MatrixCopy43to44(sMTHMATRIX44* out, const sMTHMATRIX43* m);
// The Pre forms apply the new step before what m already does, the Post forms after it. Here that
// means the offset is itself turned and scaled by m, whereas mthBH_MatrixPostTranslate adds it in
// the output space.
void mthBH_MatrixPreTranslate(sMTHMATRIX44* m, float x, float y, float z);
void mthBH_MatrixPostTranslate(sMTHMATRIX44* m, float x, float y, float z);
// A positive angle turns clockwise about the positive axis: 90 degrees about z takes +x to -y.
// Passing an angle meant for the counter-clockwise functions above needs both a sign change and a
// conversion to degrees.
void mthBH_MatrixPreRotateX(sMTHMATRIX44* m, float degrees);
void mthBH_MatrixPostRotateX(sMTHMATRIX44* m, float degrees);
void mthBH_MatrixPreRotateY(sMTHMATRIX44* m, float degrees);
void mthBH_MatrixPostRotateY(sMTHMATRIX44* m, float degrees);
void mthBH_MatrixPreRotateZ(sMTHMATRIX44* m, float degrees);
void mthBH_MatrixPostRotateZ(sMTHMATRIX44* m, float degrees);
// Leaves the translation row alone. With a translation of 5 in x, scaling x by 2 keeps 5 here, but
// mthBH_MatrixPostScale makes it 10.
void mthBH_MatrixPreScale(sMTHMATRIX44* m, float x, float y, float z);
void mthBH_MatrixPostScale(sMTHMATRIX44* m, float x, float y, float z);
// Moves x by a times z and y by b times z, leaving z as it is.
void mthBH_MatrixPreShearZ(sMTHMATRIX44* m, float a, float b);
void mthBH_MatrixPostShearZ(sMTHMATRIX44* m, float a, float b);
// Treats p as a position: translation counts, and the result is divided by w. out may be p.
void mthBH_MatrixApply(MTH_VECTOR3* out, const MTH_VECTOR3* p, const sMTHMATRIX44* m);
// Uses the upper 3x3 transposed and ignores translation. For a pure rotation this undoes the turn
// that mthBH_MatrixApply makes. Note that the matrix comes before the vector here.
void mthBH_MatrixApply332(MTH_VECTOR3* out, const sMTHMATRIX44* m, const MTH_VECTOR3* p);
// Covers the upper 3x3 only; translation and the fourth column come out as zero, apart from the
// corner, which is copied.
void mthBH_MatrixTranspose(sMTHMATRIX44* out, const sMTHMATRIX44* m);
// Valid only for a rotation plus a translation. Scale or shear in m is not undone, because the 3x3
// part is merely transposed.
void mthBH_MatrixInvert(sMTHMATRIX44* out, const sMTHMATRIX44* m);
// Computes a x inverse(b), so multiplying the result by b gives a back. b must meet the condition
// of mthBH_MatrixInvert.
void mthBH_MatrixRelative(sMTHMATRIX44* out, const sMTHMATRIX44* a, const sMTHMATRIX44* b);
// The rows are t, n x t and n. mthBH_MatrixApply332 therefore takes a world vector to its
// components along them, while mthBH_MatrixApply goes from texture space back to world.
void mthBH_MatrixWorldToTextureSpace(sMTHMATRIX44* out, const MTH_VECTOR3* n, const MTH_VECTOR3* t);
