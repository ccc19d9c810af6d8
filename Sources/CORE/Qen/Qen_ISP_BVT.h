#pragma once
// World face collision: the collision tree of the world header, its ray, volume and
// point-in-solid searches, the world hit-ray cache in front of the ray search, and the
// triangle clipper that walks the same tree.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENHITRAY;
struct sQENOBJECT;
struct sQENHITVOL;
struct sQENHITVOLIMPACT;
struct sISPBVTFACE; // Qen_ISP.h

constexpr int ISP_BVT_STACK = 512;
constexpr float ISP_FACE_MARGIN = 0.01f;

void qenISP_FillHitRay(sQENHITRAY* ray);
void qenISP_FillHitVol(sQENHITVOL* vol);
void qenISP_BVT_FillHitRay(sQENHITRAY* ray);
void qenISP_BVT_FillHitVol(sQENHITVOL* vol);
void qenISP_BVT_FillHitRay_2D(sQENHITRAY* ray);
void qenISP_BVT_FillHitRay_BOUNDED(sQENHITRAY* ray);
void qenISP_BVT_FillHitRay_UNBOUNDED(sQENHITRAY* ray);
int FillImpactFaceEllipsoid(sQENHITVOLIMPACT* impact, const MTH_VECTOR3* centre,
                            const MTH_VECTOR3* radii, const sISPBVTFACE* face);
int qenISP_CheckInterior(const MTH_VECTOR3* point);
void qenISP_BVT_ResetCache();
void qenISP_BVT_StartGame();
void qenISP_BVT_EndGame();
// An object destroyed while the game runs leaves the custom leaves that point at it empty.
void qenISP_BVT_ForgetObject(sQENOBJECT* object);

// World hit-ray cache.
constexpr int ISP_RAYCACHE_SLOTS = 1024;
uint32_t qenISPBVTFillHitRay_Cache_getDataSize();
void qenISPBVTFillHitRay_Cache_setDataPointer(void* memory);
void qenISPBVTFillHitRay_Cache_LockMemory(bool lock);
void qenISP_BVT_ResetHitRayCache();
extern int32_t __isp_cache_call__;
extern int32_t __isp_cache_hits__;

// Cuts the triangle a, v1, v2 to the part a sees past the world faces; the callback receives
// each visible piece as (a, corner, corner, value).
using QEN_CLIPTRIANGLECB = void (*)(MTH_VECTOR3&, MTH_VECTOR3&, MTH_VECTOR3&, uint32_t);
void qenISP_ClipTriangle(MTH_VECTOR3& a, MTH_VECTOR3& v1, MTH_VECTOR3& v2,
                         QEN_CLIPTRIANGLECB callback, uint32_t value);

// Moves a sphere of the given radius from *position toward target until it is out of contact;
// 1 when it settled (position updated), 0 when 64 steps did not settle. The cell is not used.
int qenISP_SecurizeVector(MTH_VECTOR3* position, int16_t cell, MTH_VECTOR3* target, float radius,
                          uint32_t user, int (*filter)(sQENOBJECT*, sQENHITVOL*));
