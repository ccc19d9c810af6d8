#pragma once
// Game utilities shared by the behaviour classes.

struct sQENOBJECT;
struct MTH_VECTOR3;
class ZVBhv_DynamicBodySegment;

// The standard way to destroy an object: through its behaviour's destruction request (which
// waits while the behaviour is locked), or at once for an object without a behaviour.
void zvbuDestroyObject(sQENOBJECT* object);

// A rope of parts chained from the position (gravity along the vector, (0, 0, -1) without one);
// the owner becomes its link parent. Returns its behaviour.
ZVBhv_DynamicBodySegment* zvbuSpawnDynamicBodySegment(MTH_VECTOR3* position, unsigned parts,
                                                      float length, unsigned flags,
                                                      MTH_VECTOR3* vector, sQENOBJECT* owner);
