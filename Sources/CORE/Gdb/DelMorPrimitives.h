#pragma once
// Geometric primitives of model collision: oriented boxes (also the node of a model's box
// tree), lines, flat rectangles, box overlap tests and line entry tests.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

// Rows of Rotation are the box's unit axes. A tree node with both children -1 is a leaf.
class CDelMorObb {
public:
    CDelMorObb();

    float Rotation[3][3];
    MTH_VECTOR3 Centre;
    MTH_VECTOR3 HalfSize;
    int32_t FirstChild;
    int32_t SecondChild;
};
static_assert(sizeof(CDelMorObb) == 68);

// As an input: Point + t * Direction. As the output of a fill test: the surface normal in
// Direction and the hit point in Point.
struct DelLine {
    MTH_VECTOR3 Direction;
    MTH_VECTOR3 Point;
};
static_assert(sizeof(DelLine) == 24);

// A box with no extent along its third axis.
struct DelRect {
    float Rotation[3][3];
    MTH_VECTOR3 Centre;
    float HalfSize[2];
};
static_assert(sizeof(DelRect) == 56);

// Box a is axis-aligned at the origin (only its half sizes are read); b is given in a's frame.
// True when the two overlap or touch.
bool TestObbVsRelObb(const CDelMorObb& a, const CDelMorObb& b);
bool TestObbVsRect(const CDelMorObb& a, const DelRect& b);

// Half extents of a box with half sizes h and axes the rows of m, along the world axes or v.
void COMOBoxRadiiAlongAxes(const MTH_VECTOR3& h, const float m[3][3], MTH_VECTOR3* out);
float COMOBoxRadiusAlongX(const MTH_VECTOR3& h, const float m[3][3]);
float COMOBoxRadiusAlongY(const MTH_VECTOR3& h, const float m[3][3]);
float COMOBoxRadiusAlongZ(const MTH_VECTOR3& h, const float m[3][3]);
float COMOBoxRadiusAlongV(const MTH_VECTOR3& h, const float m[3][3], const MTH_VECTOR3& v);

// Line tests: the parameter t of the reported point, or exactly -1.0f for no hit. The fill
// forms also write the normal and the point into out.
float RayAABoxDistTest(const MTH_VECTOR3& halfSize, const DelLine& line);
float RayAABoxTestFillLine(const MTH_VECTOR3& halfSize, const DelLine& line, DelLine* out);
float RayBoxDistTest(const CDelMorObb& box, const DelLine& line);
float RayBoxTestFillLine(const CDelMorObb& box, const DelLine& line, DelLine* out);
// The direction must be of unit length; t may be negative (sphere behind or around the point).
float RaySphereDistTest(const MTH_VECTOR3& centre, float radius, const DelLine& line);
float RaySphereTestFillLine(const MTH_VECTOR3& centre, float radius, const DelLine& line,
                            DelLine* out);
// Cylinder along local z from 0 to height.
float RayCylinderDistTest(float radius, float height, const DelLine& line);
float RayCylinderTestFillLine(float radius, float height, const DelLine& line, DelLine* out);
