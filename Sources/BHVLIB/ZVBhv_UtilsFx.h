#pragma once
// Effects the behaviours draw from their draw handlers, every frame they are to be seen.

struct sQENOBJECT;

// Blob shadows on the ground under the listed nodes of a model, one per strong nearby light.
// The int and the two floats have no effect.
void zvbuFxDrawFootShadows(sQENOBJECT* object, int count, int* nodeIds, int unused, float size,
                           float alpha);
