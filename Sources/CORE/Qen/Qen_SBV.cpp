// Surface volumes: control points and patches, and the B-spline evaluation of a patch's
// point and normal.

#include "CORE/Qen/Qen_SBV.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_IO.h"

namespace {

// Zero until the first qenOB_SBV_Initialize fills it; a null Release is the sign that it is still
// empty.
sQENVTABLE SbvVTable;

// Working storage of the evaluation: shared, so evaluation is not re-entrant.
float Nu[SBV_MAX_DEGREE + 1];
float Nv[SBV_MAX_DEGREE + 1];
// One weighted sum along U per V basis function; qenOB_SBV_Eval then blends these rows along V.
sMTHVECTOR4 temp[SBV_MAX_DEGREE + 1];
// Distances from the parameter to the knots on its left and right, filled from entry 1 upwards.
float gLeft[128];
float gRight[128];
// A square table of degree + 1 rows: basis values on and above the diagonal, knot differences
// below it.
float ndu_buf[128];
float a_buf[128];
// Split into four rows of 128: U values, U first derivatives, V values, V first derivatives.
float der_buf[512];
// Derivatives before the division by weight, indexed by the order in U and then in V. SKL holds
// the same after the division.
sMTHVECTOR4 HSKL[2][2];
MTH_VECTOR3 SKL[2][2];
const float Bin[2][2] = {{1, 0}, {1, 1}};

sQENOBJ_SBV* Rec(sQENOBJECT* object) {
    return qenOB_SBV_Record(object);
}

// Empties the record instead of assuming that it is about to go: qenOB_SBV_FreeAll calls this too,
// and the object may be filled again afterwards.
void SBRelease(sQENOBJECT* object) {
    sQENOBJ_SBV* r = Rec(object);
    qenEN_FreeStatic(r->Points);
    r->Points = nullptr;
    r->PointCount = 0;
    // Taken from the end, so no patch has to be moved down. qenOB_SBV_DelPatch lowers PatchCount,
    // which ends the loop.
    while (r->PatchCount != 0) {
        qenOB_SBV_DelPatch(object, r->PatchCount - 1);
    }
    // The inherited FreeDC entry serves XGONE and MESH objects, so the cache of a surface has to
    // be freed here.
    if (pGfxContext) {
        pGfxContext->FreeDisplayCache(object);
    }
}

sQENVTABLE* SBGetVTablePtr(sQENOBJECT*) {
    return &SbvVTable;
}

sMTHXFORM* SBGetXFormPtr(sQENOBJECT* object) {
    return &Rec(object)->XForm;
}

void SBGetPosition(sQENOBJECT* object, MTH_VECTOR3* out) {
    mthX_GetTranslation(&Rec(object)->XForm, out);
}

// The inverse is brought up to date before the bound, so that a bound update may rely on both
// directions of the transform.
void SBUpdateXForm(sQENOBJECT* object) {
    mthX_CheckAndUpdateIRef(&Rec(object)->XForm);
    object->pVTable->UpdateWBound(object);
}

sQENBOUNDVOL* SBGetBoundPtr(sQENOBJECT* object) {
    return &Rec(object)->Bound;
}

// Serves as both UpdateWBound and UpdateOBound: the bound is not derived from the control points.
void SBNothing(sQENOBJECT*) {}

void SBUpdateOWBound(sQENOBJECT* object) {
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateWBound(object);
}

void SBDraw(sQENOBJECT* object) {
    if (pGfxContext) {
        pGfxContext->DrawDisplayCache(object);
    }
}

void SBFillHitRay(sQENOBJECT*, sQENHITRAY*) {}
void SBFillHitVol(sQENOBJECT*, sQENHITVOL*) {}

// Grows an array by one entry; the old entries are copied and the old array given back.
template <class T> T* Grow(T* old, int count) {
    // The new array holds exactly one more entry, so each addition copies the whole array and
    // pointers into the old one become stale. The added entry is not written here. On failure the
    // old array is untouched and still belongs to the caller.
    T* grown = static_cast<T*>(qenEN_AllocateStatic((count + 1) * int(sizeof(T))));
    if (!grown) {
        return nullptr;
    }
    if (old && count > 0) {
        std::memcpy(grown, old, size_t(count) * sizeof(T));
    }
    qenEN_FreeStatic(old);
    return grown;
}

// Caller's parameter s to the knot range [K[p], K[n]].
float MapParam(float s, int n, int p, const float* K) {
    // Maps 0..1 onto the range where the full set of basis functions exists. With degree 2, 4
    // points and knots 0 0 0 1 2 2 2 the range is K[2] = 0 to K[4] = 2, and s = 0.25 gives 0.5.
    // Values of s outside 0..1 are held at the ends.
    float t = K[p] + (K[n] - K[p]) * s;
    if (t < K[p]) {
        t = K[p];
    }
    if (t > K[n]) {
        t = K[n];
    }
    return t;
}

// Finds the span i with K[i] <= t < K[i + 1] by bisection; the knots must not decrease. With knots
// 0 0 0 1 2 2 2, n = 4, p = 2 and t = 0.5, the middle goes from 3 to 2, and span 2 is the answer.
int FindSpan(float t, int n, int p, const float* K) {
    // Spans are open at their upper end, so none of them claims the end of the range; it is given
    // to the last span. These two tests also guarantee that the search below ends.
    if (t >= K[n]) {
        return n - 1;
    }
    if (t <= K[p]) {
        return p;
    }
    int low = p;
    int high = n + 1;
    int mid = (low + high) / 2;
    while (t < K[mid] || t >= K[mid + 1]) {
        if (t < K[mid]) {
            high = mid;
        } else {
            low = mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

// A patch the evaluation can take: sizes within the working storage, non-empty parameter
// ranges, and every control point index inside the point array.
const SBV_PATCH* Evaluable(sQENOBJECT* object, int index, int maxDegree) {
    // Both evaluators must pass through here first, since their loops index knots, points and the
    // shared buffers without further checks. Each gives the degree limit that its own buffers
    // allow.
    const sQENOBJ_SBV* r = Rec(object);
    if (index < 0 || index >= r->PatchCount || !r->Patches) {
        hlpERROR("\"SBV\": no patch %d", index);
        return nullptr;
    }
    const SBV_PATCH* p = &r->Patches[index];
    if (p->DegreeU < 0 || p->DegreeV < 0 || p->DegreeU > maxDegree || p->DegreeV > maxDegree) {
        hlpERROR("\"SBV\": patch of degree %d x %d refused (at most %d)", p->DegreeU, p->DegreeV,
                 maxDegree);
        return nullptr;
    }
    // A degree p needs at least p + 1 points in that direction: a cubic needs 4.
    if (p->CountU <= p->DegreeU || p->CountV <= p->DegreeV || !p->KnotsU || !p->KnotsV ||
        !p->PointIndex) {
        hlpERROR("\"SBV\": patch of %d x %d points refused", p->CountU, p->CountV);
        return nullptr;
    }
    // Written as a negated "less than" so that a NaN knot at either end is refused as well.
    if (!(p->KnotsU[p->DegreeU] < p->KnotsU[p->CountU]) ||
        !(p->KnotsV[p->DegreeV] < p->KnotsV[p->CountV])) {
        hlpERROR("\"SBV\": patch with an empty knot range refused");
        return nullptr;
    }
    const int total = int(p->CountU) * int(p->CountV);
    // Run on every evaluation, because points can be deleted or indices rewritten between calls.
    // With no points stored, the first index already fails.
    for (int k = 0; k < total; ++k) {
        if (p->PointIndex[k] >= r->PointCount) {
            hlpERROR("\"SBV\": patch point %d names point %d of %d", k, p->PointIndex[k],
                     r->PointCount);
            return nullptr;
        }
    }
    return p;
}

// U runs fastest in the index list: with CountU = 4, point (1, 2) is entry 2 * 4 + 1 = 9.
const SBV_POINT& P(const sQENOBJ_SBV* r, const SBV_PATCH* p, int i, int j) {
    return r->Points[p->PointIndex[j * p->CountU + i]];
}

// Coordinates are summed as stored and divided by the summed weight at the end, so a control point
// must hold them already multiplied by its weight: a point at x = 3 with weight 2 is stored as x =
// 6, w = 2.
void Accumulate(sMTHVECTOR4& sum, const SBV_POINT& q, float k) {
    sum.x += k * q.x;
    sum.y += k * q.y;
    sum.z += k * q.z;
    sum.w += k * q.w;
}

MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    return mth::normalise(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CalcBasisFunctions(float t, int span, int degree, const float* knots, float* N) {
    // Cox-de Boor recursion: raises the degree one step at a time, in place, and leaves the degree
    // + 1 functions that are nonzero on this span. With knots 0 0 1 1, span 1 and t = 0.25, N
    // becomes 0.75 and 0.25. Degree 0 leaves the single value 1.
    N[0] = 1.0f;
    for (int j = 1; j <= degree; ++j) {
        gLeft[j] = t - knots[span + 1 - j];
        gRight[j] = knots[span + j] - t;
        float saved = 0.0f;
        for (int r = 0; r < j; ++r) {
            // The divisor is the width of a knot interval that contains the span, so it is nonzero
            // as long as the span itself is not empty. The other part of q is carried to the next
            // function in saved.
            const float q = N[r] / (gRight[r + 1] + gLeft[j - r]);
            N[r] = saved + gRight[r + 1] * q;
            saved = gLeft[j - r] * q;
        }
        N[j] = saved;
    }
}

void CalcDersBasisFuns(float t, int span, int degree, int n, const float* knots, float** ders) {
    // Fills ders[k][j] with the k-th derivative of the j-th nonzero function, for k up to n. It
    // runs the recursion of CalcBasisFunctions but keeps every intermediate degree, as the
    // derivatives are built from the lower-degree values and the knot differences.
    const int p = degree;
    const int stride = p + 1;
    float* ndu[SBV_MAX_NORMAL_DEGREE + 1] = {};
    for (int i = 0; i <= p; ++i) {
        ndu[i] = ndu_buf + i * stride;
    }
    // Coefficients of the previous and the current derivative order; s1 and s2 swap after each
    // order, so two rows are enough.
    float* a[2] = {a_buf, a_buf + 64};

    ndu[0][0] = 1.0f;
    for (int j = 1; j <= p; ++j) {
        gLeft[j] = t - knots[span + 1 - j];
        gRight[j] = knots[span + j] - t;
        float saved = 0.0f;
        for (int r = 0; r < j; ++r) {
            ndu[j][r] = gRight[r + 1] + gLeft[j - r];
            const float q = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + gRight[r + 1] * q;
            saved = gLeft[j - r] * q;
        }
        ndu[j][j] = saved;
    }
    // The last column holds the functions of full degree, which are the order 0 result.
    for (int j = 0; j <= p; ++j) {
        ders[0][j] = ndu[j][p];
    }
    for (int r = 0; r <= p; ++r) {
        int s1 = 0;
        int s2 = 1;
        a[0][0] = 1.0f;
        for (int k = 1; k <= n; ++k) {
            float d = 0.0f;
            const int rk = r - k;
            const int pk = p - k;
            // The first, middle and last terms are added separately, each under a condition that
            // keeps its index inside the triangle. With degree 0 none of them applies and the
            // derivative is 0.
            if (r >= k) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                d = a[s2][0] * ndu[rk][pk];
            }
            const int j1 = rk >= -1 ? 1 : -rk;
            const int j2 = r - 1 <= pk ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                d += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
                d += a[s2][k] * ndu[r][pk];
            }
            ders[k][r] = d;
            const int swap = s1;
            s1 = s2;
            s2 = swap;
        }
    }
    // The sums above lack the factor p (p - 1) ... (p - k + 1). For degree 3 the first order is
    // multiplied by 3 and the second by 6.
    float f = float(p);
    for (int k = 1; k <= n; ++k) {
        for (int j = 0; j <= p; ++j) {
            ders[k][j] *= f;
        }
        f *= float(p - k);
    }
}

void qenOB_SBV_Initialize(sQENOBJECT* object) {
    // Builds the shared table on first use, from the table the object came with, so entries not
    // replaced here keep that behaviour. The object must therefore arrive with a table set.
    if (!SbvVTable.Release) {
        SbvVTable = *object->pVTable->GetVTablePtr(object);
        SbvVTable.Release = SBRelease;
        SbvVTable.GetVTablePtr = SBGetVTablePtr;
        SbvVTable.GetXFormPtr = SBGetXFormPtr;
        SbvVTable.GetPosition = SBGetPosition;
        SbvVTable.UpdateXForm = SBUpdateXForm;
        SbvVTable.GetBoundPtr = SBGetBoundPtr;
        SbvVTable.UpdateWBound = SBNothing;
        SbvVTable.UpdateOBound = SBNothing;
        SbvVTable.UpdateOWBound = SBUpdateOWBound;
        SbvVTable.Draw = SBDraw;
        SbvVTable.FillHitRay = SBFillHitRay;
        SbvVTable.FillHitVol = SBFillHitVol;
    }
    object->Flags |= 1;
    object->pVTable = &SbvVTable;
    sQENOBJ_SBV* r = Rec(object);
    // The record is cleared and given a unit transform before the update calls below, which go
    // through the table installed just above.
    std::memset(r, 0, sizeof(*r));
    mthX_BuildUnit(&r->XForm);
    object->pVTable->UpdateXForm(object);
    object->pVTable->UpdateOWBound(object);
}

int qenOB_SBV_CountPoints(sQENOBJECT* object) {
    return Rec(object)->PointCount;
}

int qenOB_SBV_CountPatchs(sQENOBJECT* object) {
    return Rec(object)->PatchCount;
}

// Returns the index of the new point, or -1 with the object unchanged. A null point reserves an
// entry without writing it, which is how qenOB_SBV_CreatePatch adds its points.
int qenOB_SBV_AddPoint(sQENOBJECT* object, const SBV_POINT* point) {
    sQENOBJ_SBV* r = Rec(object);
    SBV_POINT* grown = Grow(r->Points.get(), r->PointCount);
    if (!grown) {
        hlpERROR("\"SBV\": no room for point %d", r->PointCount);
        return -1;
    }
    r->Points = grown;
    if (point) {
        r->Points[r->PointCount] = *point;
    }
    return r->PointCount++;
}

// Returns the number of points left, also when the index is refused. The points behind the removed
// one move down, so their indices drop by one.
int qenOB_SBV_DelPoint(sQENOBJECT* object, int index) {
    sQENOBJ_SBV* r = Rec(object);
    if (index < 0 || index >= r->PointCount) {
        hlpERROR("\"SBV\": no point %d", index);
        return r->PointCount;
    }
    if (r->PointCount == 1) {
        qenEN_FreeStatic(r->Points);
        r->Points = nullptr;
        r->PointCount = 0;
        return 0;
    }
    // The ranges overlap, hence memmove. The array keeps its size until the next addition
    // reallocates it.
    std::memmove(&r->Points[index], &r->Points[index + 1],
                 size_t(r->PointCount - index - 1) * sizeof(SBV_POINT));
    return --r->PointCount;
}

// The patch is copied member by member, pointers included, and the object takes over its knot,
// index and detail arrays. They must come from qenEN_AllocateStatic, since qenOB_SBV_DelPatch
// gives them back with qenEN_FreeStatic.
int qenOB_SBV_AddPatch(sQENOBJECT* object, const SBV_PATCH* patch) {
    sQENOBJ_SBV* r = Rec(object);
    SBV_PATCH* grown = Grow(r->Patches.get(), r->PatchCount);
    if (!grown) {
        hlpERROR("\"SBV\": no room for patch %d", r->PatchCount);
        return -1;
    }
    r->Patches = grown;
    if (patch) {
        r->Patches[r->PatchCount] = *patch;
    }
    return r->PatchCount++;
}

// Frees what the patch owns before its entry is overwritten. The control points it names stay in
// the object, and later patches move down by one index.
void qenOB_SBV_DelPatch(sQENOBJECT* object, int index) {
    sQENOBJ_SBV* r = Rec(object);
    if (index < 0 || index >= r->PatchCount) {
        hlpERROR("\"SBV\": no patch %d", index);
        return;
    }
    SBV_PATCH& p = r->Patches[index];
    qenEN_FreeStatic(p.KnotsU);
    qenEN_FreeStatic(p.KnotsV);
    qenEN_FreeStatic(p.PointIndex);
    if (p.DLOD) {
        qenEN_FreeStatic(p.DLOD);
    }
    if (r->PatchCount == 1) {
        qenEN_FreeStatic(r->Patches);
        r->Patches = nullptr;
    } else {
        std::memmove(&r->Patches[index], &r->Patches[index + 1],
                     size_t(r->PatchCount - index - 1) * sizeof(SBV_PATCH));
    }
    --r->PatchCount;
}

// Adds a patch together with nu * nv new control points and returns its index, or -1. The knot and
// point values are not filled in, so the caller must write them before evaluating.
int qenOB_SBV_CreatePatch(sQENOBJECT* object, int nu, int nv, int pu, int pv) {
    if (pu < 0 || pv < 0 || pu > SBV_MAX_DEGREE || pv > SBV_MAX_DEGREE) {
        hlpERROR("\"SBV\": patch of degree %d x %d refused (at most %d)", pu, pv, SBV_MAX_DEGREE);
        return -1;
    }
    // Counts are stored as int16_t and point indices as uint16_t, hence the two limits.
    if (nu < 1 || nv < 1 || nu > 0x7FFF || nv > 0x7FFF || nu * nv > 0xFFFF) {
        hlpERROR("\"SBV\": patch of %d x %d points refused", nu, nv);
        return -1;
    }
    const int index = qenOB_SBV_AddPatch(object, nullptr);
    if (index < 0) {
        return -1;
    }
    SBV_PATCH& p = Rec(object)->Patches[index];
    // Clearing first matters for the failure path: qenOB_SBV_DelPatch must not find leftover
    // pointers in an array that was not allocated.
    std::memset(&p, 0, sizeof(p));
    p.CountU = int16_t(nu);
    p.CountV = int16_t(nv);
    p.DegreeU = int16_t(pu);
    p.DegreeV = int16_t(pv);
    // A knot vector has one entry per point plus degree + 1: 4 points of degree 3 need 8 knots.
    p.KnotsU = static_cast<float*>(qenEN_AllocateStatic((nu + pu + 1) * int(sizeof(float))));
    p.KnotsV = static_cast<float*>(qenEN_AllocateStatic((nv + pv + 1) * int(sizeof(float))));
    p.PointIndex = static_cast<uint16_t*>(qenEN_AllocateStatic(nu * nv * int(sizeof(uint16_t))));
    if (!p.KnotsU || !p.KnotsV || !p.PointIndex) {
        hlpERROR("\"SBV\": no room for a patch of %d x %d points", nu, nv);
        qenOB_SBV_DelPatch(object, index);
        return -1;
    }
    // The new points are appended in index order, U first: with 10 points already stored, a 3 x 2
    // patch names points 10 to 15.
    for (int k = 0; k < nu * nv; ++k) {
        const int point = qenOB_SBV_AddPoint(object, nullptr);
        Rec(object)->Patches[index].PointIndex[k] = uint16_t(point < 0 ? 0 : point);
    }
    return index;
}

// Gives the patch a block of 8 bytes per level and frees the previous one, whose contents are not
// carried over. The patch owns the block.
void* qenOB_SBV_AllocateDLOD(sQENOBJECT* object, int patch, int count) {
    sQENOBJ_SBV* r = Rec(object);
    if (patch < 0 || patch >= r->PatchCount || count < 0) {
        hlpERROR("\"SBV\": no detail levels for patch %d", patch);
        return nullptr;
    }
    SBV_PATCH& p = r->Patches[patch];
    p.DLODCount = count;
    qenEN_FreeStatic(p.DLOD);
    p.DLOD = qenEN_AllocateStatic(count * 8);
    return p.DLOD;
}

// The pointer holds until a patch is added or deleted, since both may move the array. An index out
// of range gives null without a trace.
SBV_PATCH* qenOB_SBV_GetPatchAt(sQENOBJECT* object, int index) {
    sQENOBJ_SBV* r = Rec(object);
    return index >= 0 && index < r->PatchCount ? &r->Patches[index] : nullptr;
}

// Weighted sum of the (degree U + 1) x (degree V + 1) control points that act on the span, divided
// by the total weight. The result is the origin when the patch is refused.
void qenOB_SBV_Eval(sQENOBJECT* object, int patch, float u, float v, MTH_VECTOR3* point) {
    *point = MTH_VECTOR3{0.0f, 0.0f, 0.0f};
    const SBV_PATCH* p = Evaluable(object, patch, SBV_MAX_DEGREE);
    if (!p) {
        return;
    }
    const sQENOBJ_SBV* r = Rec(object);
    const int pu = p->DegreeU;
    const int pv = p->DegreeV;
    const float tu = MapParam(u, p->CountU, pu, p->KnotsU);
    const float tv = MapParam(v, p->CountV, pv, p->KnotsV);
    const int su = FindSpan(tu, p->CountU, pu, p->KnotsU);
    const int sv = FindSpan(tv, p->CountV, pv, p->KnotsV);
    CalcBasisFunctions(tu, su, pu, p->KnotsU, Nu);
    CalcBasisFunctions(tv, sv, pv, p->KnotsV, Nv);
    // The points acting on span su are su - pu to su: for a cubic with su = 5, points 2 to 5.
    // Summing along U first leaves one value per V row to blend.
    for (int l = 0; l <= pv; ++l) {
        temp[l] = sMTHVECTOR4{0, 0, 0, 0};
        for (int k = 0; k <= pu; ++k) {
            Accumulate(temp[l], P(r, p, su - pu + k, sv - pv + l), Nu[k]);
        }
    }
    sMTHVECTOR4 S{0, 0, 0, 0};
    for (int l = 0; l <= pv; ++l) {
        S.x += Nv[l] * temp[l].x;
        S.y += Nv[l] * temp[l].y;
        S.z += Nv[l] * temp[l].z;
        S.w += Nv[l] * temp[l].w;
    }
    // Weights summing to zero place the point nowhere: it stays at the origin.
    if (S.w == 0.0f) {
        hlpERROR("\"SBV\": patch %d has a total weight of 0 at (%g, %g)", patch, u, v);
        return;
    }
    *point = MTH_VECTOR3{S.x / S.w, S.y / S.w, S.z / S.w};
}

// The normal is the cross product of the U and V tangents, in that order, so swapping the
// directions flips it. Either tangent pointer may be null. When the patch is refused or its weight
// is zero, the outputs stay zero.
void qenOB_SBV_EvalNormal(sQENOBJECT* object, int patch, float u, float v, MTH_VECTOR3* normal,
                          MTH_VECTOR3* tu, MTH_VECTOR3* tv) {
    *normal = MTH_VECTOR3{0.0f, 0.0f, 0.0f};
    if (tu) {
        *tu = *normal;
    }
    if (tv) {
        *tv = *normal;
    }
    const SBV_PATCH* p = Evaluable(object, patch, SBV_MAX_NORMAL_DEGREE);
    if (!p) {
        return;
    }
    const sQENOBJ_SBV* r = Rec(object);
    constexpr float kLo = 1e-5f;
    constexpr float kHi = 0.99999f;
    // Keeps the parameters just inside the range: 0 is evaluated at 0.00001 and 1 at 0.99999.
    // Where an edge collapses to one point, the derivative along it vanishes on the edge itself,
    // while slightly inside there is usually still a direction.
    u = u < kLo ? kLo : (u > kHi ? kHi : u);
    v = v < kLo ? kLo : (v > kHi ? kHi : v);
    const int pu = p->DegreeU;
    const int pv = p->DegreeV;
    const float mu = MapParam(u, p->CountU, pu, p->KnotsU);
    const float mv = MapParam(v, p->CountV, pv, p->KnotsV);
    const int su = FindSpan(mu, p->CountU, pu, p->KnotsU);
    const int sv = FindSpan(mv, p->CountV, pv, p->KnotsV);
    float* dNu[2] = {der_buf, der_buf + 128};
    float* dNv[2] = {der_buf + 256, der_buf + 384};
    CalcDersBasisFuns(mu, su, pu, 1, p->KnotsU, dNu);
    CalcDersBasisFuns(mv, sv, pv, 1, p->KnotsV, dNv);

    // Covers the orders (0,0), (0,1) and (1,0): the point and its two first derivatives.
    // HSKL[1][1] is not written and must not be read.
    for (int k = 0; k <= 1; ++k) {
        for (int l = 0; l <= 1 - k; ++l) {
            sMTHVECTOR4 sum{0, 0, 0, 0};
            for (int s = 0; s <= pv; ++s) {
                sMTHVECTOR4 row{0, 0, 0, 0};
                for (int q = 0; q <= pu; ++q) {
                    Accumulate(row, P(r, p, su - pu + q, sv - pv + s), dNu[k][q]);
                }
                sum.x += dNv[l][s] * row.x;
                sum.y += dNv[l][s] * row.y;
                sum.z += dNv[l][s] * row.z;
                sum.w += dNv[l][s] * row.w;
            }
            HSKL[k][l] = sum;
        }
    }
    const float w = HSKL[0][0].w;
    if (w == 0.0f) {
        hlpERROR("\"SBV\": patch %d has a total weight of 0 at (%g, %g)", patch, u, v);
        return;
    }
    // The point itself comes first, because the quotient rule below needs it for both derivatives.
    SKL[0][0] = {HSKL[0][0].x / w, HSKL[0][0].y / w, HSKL[0][0].z / w};
    for (int k = 0; k <= 1; ++k) {
        for (int l = 0; l <= 1 - k; ++l) {
            if (k + l == 0) {
                continue;
            }
            // Order-1 quotient rule: one binomial term each.
            const sMTHVECTOR4& h = HSKL[k][l];
            // The derivative of A / w is (A' - w' S) / w, with S the divided point. With A' = 6,
            // w' = 1, S = 2 and w = 2 it is (6 - 2) / 2 = 2.
            const float b = Bin[k + l][1];
            SKL[k][l] = {(h.x - b * h.w * SKL[0][0].x) / w, (h.y - b * h.w * SKL[0][0].y) / w,
                         (h.z - b * h.w * SKL[0][0].z) / w};
        }
    }
    *normal = Unit(mth::cross(SKL[1][0], SKL[0][1]));
    if (tu) {
        *tu = Unit(SKL[1][0]);
    }
    if (tv) {
        *tv = Unit(SKL[0][1]);
    }
}

// Drops the points, patches and display cache; the object record itself stays allocated and
// linked.
void qenOB_SBV_FreeAll(sQENOBJECT* object) {
    object->pVTable->Release(object);
}

int qenOB_SBV_IsVolume(sQENOBJECT*) {
    return 1;
}

// Reads the chunks of a surface container until none is left, then closes the master. Chunk 1
// carries the object-to-world matrix, and chunks with other ids are skipped so that reading stays
// in step.
void qenIO_LoadSBV(sQENOBJECT* object, sUFO* ufo) {
    sQENOBJ_SBV* r = Rec(object);
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            // Read into a copy, so a failed read leaves the object's transform as it was. Setting
            // it through mthX_SetRef and not by a plain write lets the inverse follow.
            sMTHMATRIX43 m = r->XForm.Ref;
            if (ufoGetChunkData(ufo, &m)) {
                mthX_SetRef(&r->XForm, &m, 1);
            }
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

namespace {
// The loader finds the container through its table.
[[maybe_unused]] const bool kContainerRow =
    (qenIO_SetContainer({QENIO_OB_SBV, QEN_OBJECT_SBV, qenIO_LoadSBV}), true);
} // namespace
