#pragma once
// Pieces of the world ray search shared by the hit-ray cache, the object collision cache and
// the triangle clipper.

#include <cmath>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Dbvt.h"

struct sQENHITRAY;
struct sQENOBJECT;
struct sISPBVTCELL;
struct sISPBVTFACE;

namespace bvt {

enum : uint32_t {
    OBFLAG_1 = 0x1,           // hit flag 0x0008 asks for objects carrying it
    OBFLAG_NOCOLLISION = 0x2, // never a candidate
};

// A ray prepared for the node tests: unit direction D, length L, and the box of the segment
// from the start to the end point at parameter 1.
struct RayPrep {
    MTH_VECTOR3 S, D;
    float L;
    float segC[3], segH[3];
    bool Prepare(const sQENHITRAY& ray);
    bool Vertical(const float c[3], const float h[3]) const {
        return std::fabs(S.x - c[0]) <= h[0] && std::fabs(S.y - c[1]) <= h[1];
    }
    bool Unbounded(const float c[3], const float h[3]) const;
    bool Bounded(const float c[3], const float h[3]) const {
        for (int a = 0; a < 3; ++a)
            if (std::fabs(segC[a] - c[a]) > segH[a] + h[a])
                return false;
        return Unbounded(c, h);
    }
};

bool GameRunning();
// Runs the object's FillHitRay unless the ray's filters exclude it.
void VisitRayObject(sQENOBJECT* object, sQENHITRAY* ray);

// Tables of the installed world, checked against its block; null when absent or bad.
const sISPBVTCELL* Node(uint32_t index);
const sISPBVTFACE* Face(uint32_t offset);
uint32_t NodeCount();
// Point-in-face test on the face's projection axes, with the 0.01 margin.
bool PointInFace(const sISPBVTFACE& face, const MTH_VECTOR3& p);
// World-space vertex i of a face, rebuilt from its (u, v) and its plane; false when the plane
// cannot give it.
bool FaceVertex(const sISPBVTFACE& face, uint32_t i, MTH_VECTOR3* out);

} // namespace bvt
