#pragma once
// Surface volumes (SBV): rational B-spline patches sharing one pool of weighted control
// points. Built and evaluated on request; no bound, no collision, not drawn.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"

struct sUFO;

struct SBV_POINT {
    float x, y, z; // already multiplied by the weight
    float w;
};
static_assert(sizeof(SBV_POINT) == 16);

struct SBV_PATCH {
    uint32_t Reserved0[2];
    ConsolePtr<uint16_t> PointIndex; // CountU x CountV; point (i, j) is entry j * CountU + i
    ConsolePtr<float> KnotsU;        // CountU + DegreeU + 1, non-decreasing
    ConsolePtr<float> KnotsV;        // CountV + DegreeV + 1
    int16_t CountU;
    int16_t CountV;
    int16_t DegreeU;
    int16_t DegreeV;
    uint32_t Reserved1[6];
    ConsolePtr<void> DLOD; // DLODCount entries of 8 bytes
    int32_t DLODCount;
};
static_assert(sizeof(SBV_PATCH) == 60);

struct sQENOBJ_SBV {
    ConsolePtr<SBV_POINT> Points;
    int32_t PointCount;
    ConsolePtr<SBV_PATCH> Patches;
    int32_t PatchCount;
    sMTHXFORM XForm;
    sQENBOUNDVOL Bound;
};
static_assert(sizeof(sQENOBJ_SBV) == 176);

// Limits of the evaluation's working storage.
constexpr int SBV_MAX_DEGREE = 15;
constexpr int SBV_MAX_NORMAL_DEGREE = 10;

inline sQENOBJ_SBV* qenOB_SBV_Record(sQENOBJECT* object) {
    return static_cast<sQENOBJ_SBV*>(object->pTypeData);
}

void qenOB_SBV_Initialize(sQENOBJECT* object);
int qenOB_SBV_CountPoints(sQENOBJECT* object);
int qenOB_SBV_CountPatchs(sQENOBJECT* object);
int qenOB_SBV_AddPoint(sQENOBJECT* object, const SBV_POINT* point);
int qenOB_SBV_DelPoint(sQENOBJECT* object, int index);
int qenOB_SBV_AddPatch(sQENOBJECT* object, const SBV_PATCH* patch);
void qenOB_SBV_DelPatch(sQENOBJECT* object, int index);
// -1 when the sizes are refused (degrees 0..15, counts from 1).
int qenOB_SBV_CreatePatch(sQENOBJECT* object, int nu, int nv, int pu, int pv);
void* qenOB_SBV_AllocateDLOD(sQENOBJECT* object, int patch, int count);
SBV_PATCH* qenOB_SBV_GetPatchAt(sQENOBJECT* object, int index);
// Object-space results. A patch the working storage cannot take is refused with a trace and
// gives zero vectors.
void qenOB_SBV_Eval(sQENOBJECT* object, int patch, float u, float v, MTH_VECTOR3* point);
void qenOB_SBV_EvalNormal(sQENOBJECT* object, int patch, float u, float v, MTH_VECTOR3* normal,
                          MTH_VECTOR3* tu, MTH_VECTOR3* tv);
void qenOB_SBV_FreeAll(sQENOBJECT* object);
int qenOB_SBV_IsVolume(sQENOBJECT* object);

void CalcBasisFunctions(float t, int span, int degree, const float* knots, float* N);
void CalcDersBasisFuns(float t, int span, int degree, int n, const float* knots, float** ders);

// Level-file container 0x80000008, entered; closes it.
void qenIO_LoadSBV(sQENOBJECT* object, sUFO* ufo);
