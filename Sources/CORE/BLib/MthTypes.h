#pragma once
// The maths records: plain floats, stored as they are in data files, without padding.

struct MTH_VECTOR2 {
    float x, y;
};
struct MTH_VECTOR3 {
    float x, y, z;
};
struct sMTHVECTOR4 {
    float x, y, z, w;
};
// Rows 0-2: images of the x, y and z axes; row 3: translation. Points are row vectors.
struct sMTHMATRIX43 {
    float m[4][3];
};
struct sMTHMATRIX44 {
    float m[4][4];
};
// Rows (m[0], m[1]), (m[2], m[3]); translation (m[4], m[5]).
struct sMTHMATRIX32 {
    float m[6];
};

// Rotation quaternion, w last: (axis * sin(a/2), cos(a/2)).
struct sMTHQUAT {
    float x, y, z, w;
};
// A placement with its cached inverse. Ref is local to parent; IRef holds +infinity in its
// first element while it is stale.
struct sMTHXFORM {
    sMTHMATRIX43 Ref;
    sMTHMATRIX43 IRef;
};
// Cubic Bezier curve. The curve operations use only the four control points; the word after
// them belongs to the records that embed curves (paths, throw curves).
struct sMTHBEZIER3 {
    MTH_VECTOR3 P0, P1, P2, P3;
    float Extra;
};

static_assert(sizeof(MTH_VECTOR2) == 8);
static_assert(sizeof(MTH_VECTOR3) == 12);
static_assert(sizeof(sMTHVECTOR4) == 16);
static_assert(sizeof(sMTHMATRIX43) == 48);
static_assert(sizeof(sMTHMATRIX44) == 64);
static_assert(sizeof(sMTHMATRIX32) == 24);
static_assert(sizeof(sMTHQUAT) == 16);
static_assert(sizeof(sMTHXFORM) == 96);
static_assert(sizeof(sMTHBEZIER3) == 52);
