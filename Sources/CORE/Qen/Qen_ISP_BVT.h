#pragma once
// World face collision: the collision tree of the world header, its ray, volume and
// point-in-solid searches, the world hit-ray cache in front of the ray search, and the
// triangle clipper that walks the same tree.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENHITRAY;
struct sQENHITVOL;
struct sQENHITVOLIMPACT;

// Leaf word of a collision tree node (sISPBVTCELL), by its two top bits.
enum : uint32_t {
    ISP_BVTLEAF_KINDMASK = 0xC0000000u,
    ISP_BVTLEAF_FACE = 0x00000000u,   // byte offset of a face from the face records
    ISP_BVTLEAF_CUSTOM = 0x40000000u, // low 24 bits: custom-leaf table index
};

// Projection codes: the (u, v) axes of a face's vertices and its winding sign.
enum : uint32_t {
    ISP_PROJ_YZ_NEG = 0,
    ISP_PROJ_ZX_NEG = 1,
    ISP_PROJ_XY_NEG = 2,
    ISP_PROJ_YZ_POS = 3,
    ISP_PROJ_ZX_POS = 4,
    ISP_PROJ_XY_POS = 5,
};

// One convex planar polygon; the vertices (u, v) follow the record.
struct sISPBVTFACE {
    uint8_t MapSlot;
    uint8_t Unused01[3];
    MTH_VECTOR3 Normal; // not unit length; points into the solid behind the face
    float Dist;         // plane: Normal.p + Dist = 0, negative on the open side
    float NormalLength;
    uint32_t Projection;
    uint32_t VertexCount;
    const MTH_VECTOR2* Vertices() const { return reinterpret_cast<const MTH_VECTOR2*>(this + 1); }
};
static_assert(sizeof(sISPBVTFACE) == 0x20);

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
