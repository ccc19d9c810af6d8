#pragma once
// Game utilities shared by the behaviour classes.

struct sQENOBJECT;

// The standard way to destroy an object: through its behaviour's destruction request (which
// waits while the behaviour is locked), or at once for an object without a behaviour.
void zvbuDestroyObject(sQENOBJECT* object);
