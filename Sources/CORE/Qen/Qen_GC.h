#pragma once
// Collision queries: the hit-ray and hit-volume records, their set-up and search entries, and
// the box and ellipsoid shape tests the object types share.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
struct sISPBVTFACE;
struct sQENHITRAY;
struct sQENHITVOL;

// Hit flags of a ray.
enum : uint16_t {
    QEN_HITRAY_SPRITEGFX4 = 0x0002,  // sprites whose map slot carries graphics flag 4 are not hit
    QEN_HITRAY_NEEDFLAG1 = 0x0008,   // objects without object flag 0x1 are not candidates
    QEN_HITRAY_SPRITEALPHA = 0x0010, // sprites are not hit where their texel is transparent
    QEN_HITRAY_BACKFACES = 0x0020,   // world faces are hit from both sides
    QEN_HITRAY_NODYNAMIC = 0x0040,   // the dynamic objects are not searched
    QEN_HITRAY_NOTREE = 0x0080,      // the collision tree is not searched
    QEN_HITRAY_HIT = 0x0100,         // set by every accepted hit
    QEN_HITRAY_DEGENERATE = 0x0200,  // the ray had no length
    QEN_HITRAY_NOCACHE = 0x0800,     // the world hit-ray cache does not answer this ray
};

// Volume flags.
enum : uint16_t {
    QEN_HITVOL_IMPACT = 0x0001,  // an object added an impact
    QEN_HITVOL_NOFACES = 0x0008, // the world faces are not searched
};

// Impact kinds.
enum : uint32_t {
    QEN_IMPACT_FACE = 0,   // box face; ellipsoid contact
    QEN_IMPACT_EDGE = 1,   // box edge; world face
    QEN_IMPACT_CORNER = 2, // box corner
    QEN_IMPACT_INSIDE = 3, // the volume's centre is inside the box
};

constexpr float QEN_HITRAY_UNBOUNDED = 3.4e37f;
constexpr int QEN_MAX_VOLIMPACTS = 512;

using QEN_HITRAYFILTER = int (*)(sQENOBJECT*, sQENHITRAY*);
using QEN_HITVOLFILTER = int (*)(sQENOBJECT*, sQENHITVOL*);

// A point of the ray at parameter t is Start + t * Direction. Normals point into the solid hit.
struct sQENHITRAY {
    MTH_VECTOR3 Start;
    MTH_VECTOR3 Direction; // end - start, not normalised
    float MinParam;        // a hit needs MinParam <= t
    float BestParam;       // ... and t < BestParam; lowered to each accepted hit's t
    ConsolePtr<sQENOBJECT> pIgnore;
    ConsoleFn<QEN_HITRAYFILTER> pFilter; // 0 skips the candidate
    uint32_t CollMask;        // candidate types; 0 excludes every object
    uint16_t HitFlags;
    uint32_t CallbackData;
    ConsolePtr<sQENOBJECT> pHitObject; // null for a world face or no hit
    MTH_VECTOR3 HitPoint;   // the end point until something is hit
    MTH_VECTOR3 HitNormal;
    int32_t HitElement; // model element id, -1 when none
    ConsolePtr<sISPBVTFACE> pHitFace;
    uint8_t SurfaceByte; // object's surface id, 0 for a world face
    uint8_t MapSlot;     // face's map slot; 255 for the shared box and ellipsoid tests
    uint32_t QueryKind;  // free for callers (1: the player's action query)
    uint32_t Reserved[2];
};
static_assert(sizeof(sQENHITRAY) == 104);

struct sQENHITVOLIMPACT {
    uint32_t Kind;
    uint32_t AxisClass; // 0 nearest horizontal, 2 normal up, 1 otherwise
    MTH_VECTOR3 Point;
    MTH_VECTOR3 Normal;
    float Distance; // world faces: from the volume's centre to the point
    ConsolePtr<sQENOBJECT> pObject;
    uint8_t SurfaceByte;
};
static_assert(sizeof(sQENHITVOLIMPACT) == 44);

// The volume is the ellipsoid inscribed in the box Centre +- Half.
struct sQENHITVOL {
    MTH_VECTOR3 Centre;
    MTH_VECTOR3 Half;
    MTH_VECTOR3 BoxMin;
    MTH_VECTOR3 BoxMax;
    ConsolePtr<sQENOBJECT> pIgnore;
    ConsoleFn<QEN_HITVOLFILTER> pFilter;
    uint32_t CollMask;
    uint32_t CallbackData;
    uint32_t MaxImpacts; // 4 after set-up; not consulted
    uint16_t VolFlags;
    ConsolePtr<sQENHITVOLIMPACT> pImpacts;
    uint32_t ImpactCount;
};
static_assert(sizeof(sQENHITVOL) == 80);

// The impact list every volume shares.
extern sQENHITVOLIMPACT VolImpacts[QEN_MAX_VOLIMPACTS];

// Returns the address of the ray's direction. The s16 has no effect.
MTH_VECTOR3* qenGC_InitHitRay(sQENHITRAY* ray, int16_t, const MTH_VECTOR3* from,
                              const MTH_VECTOR3* to, uint32_t collMask, sQENOBJECT* ignore);
void qenGC_FindHitRay(sQENHITRAY* ray);
// Returns the impact list. The s16 has no effect.
sQENHITVOLIMPACT* qenGC_InitHitVol(sQENHITVOL* vol, int16_t, const MTH_VECTOR3* centre,
                                   const MTH_VECTOR3* half, uint32_t collMask, sQENOBJECT* ignore);
// Adds to the impact count; only qenGC_InitHitVol resets it.
void qenGC_FindHitVol(sQENHITVOL* vol);

// Shape tests for the object types; shapes in the object's local space. The ray tests use the
// transform's stored inverse as it stands; the volume tests take the volume's centre already
// brought into the shape's space.
void qenGC_FillHitRayFromOBOX(sQENOBJECT* object, sQENHITRAY* ray, const sMTHXFORM* xform,
                              const MTH_VECTOR3* boxMin, const MTH_VECTOR3* boxMax);
void qenGC_FillHitRayFromOELLIPSOID(sQENOBJECT* object, sQENHITRAY* ray, const sMTHXFORM* xform,
                                    const MTH_VECTOR3* centre, const MTH_VECTOR3* radii);
void qenGC_FillHitVolFromOBOX(sQENOBJECT* object, sQENHITVOL* vol, const sMTHMATRIX43* matrix,
                              const MTH_VECTOR3* p, const MTH_VECTOR3* boxMin,
                              const MTH_VECTOR3* boxMax);
void qenGC_FillHitVolFromOELLIPSOID(sQENOBJECT* object, sQENHITVOL* vol, const sMTHMATRIX43* matrix,
                                    const MTH_VECTOR3* p, const MTH_VECTOR3* centre,
                                    const MTH_VECTOR3* radii);

// Appends an impact to the volume's list (object types with their own shapes use it too).
// Null when the list is full: the contact is then dropped.
sQENHITVOLIMPACT* qenGC_AddImpact(sQENHITVOL* vol);
// Axis class of a unit normal.
uint32_t qenGC_AxisClass(const MTH_VECTOR3& normal);
// True when a point lies inside the volume's ellipsoid.
bool qenGC_InEllipsoid(const sQENHITVOL* vol, const MTH_VECTOR3& q);

// Object-against-world contacts: entry points only, no contact is ever reported.
using QEN_COLLIDECB = int (*)(sQENOBJECT*, uint32_t, MTH_VECTOR3&, MTH_VECTOR3&, MTH_VECTOR3&,
                              MTH_VECTOR3&);
void qenGC_CollideObject(sQENOBJECT* object, uint32_t mask, QEN_COLLIDECB callback, uint32_t value);
void qenISP_CollideObject(sQENOBJECT* object, uint32_t mask, QEN_COLLIDECB callback,
                          uint32_t value);
void qenISP_CollideObject_DelMorMesh(sQENOBJECT* object, uint32_t mask, QEN_COLLIDECB callback,
                                     uint32_t value);
int Collide_DELMORMESH();

// The collidable dynamic objects near a region, gathered once so that many rays cast inside
// it test those alone. Valid until the dynamic tree changes shape.
class qenGC_CColCache {
public:
    static constexpr int kMaxLeaves = 17;
    qenGC_CColCache() : Count(0) {}
    // 1 when every candidate fitted, 0 when the cache filled up.
    int BuildCache(sQENHITRAY* ray, const MTH_VECTOR3* boxMin, const MTH_VECTOR3* boxMax);
    int FillHitRay(sQENHITRAY* ray);

    uint32_t Count;
    ConsolePtr<void> Leaves[kMaxLeaves]; // DBVTNODE
};
static_assert(sizeof(qenGC_CColCache) == 72);
