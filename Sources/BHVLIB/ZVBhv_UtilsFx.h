#pragma once
// Effects the behaviours draw from their draw handlers, every frame they are to be seen, and
// the effects they start once (particle bursts, small effect objects) that then live alone.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
struct sQENZVCLASS;
class ZVBhv_Basic;
class ZVBhv_FlareFX;
class ZVBhv_Remanence;
class ZVBhv_LensFlare2FX;
class ZVBhv_GlowFX;

// ---------------------------------------------------------------------------------------------
// Drawn every frame

// A short tube on screen is one glowing square at its middle, a longer one a beam.
void zvbuFXDrawNeon(MTH_VECTOR3* a, MTH_VECTOR3* b, float width, uint32_t colour);
void zvbuFXDrawLaserSight(MTH_VECTOR3& start, MTH_VECTOR3& end);
// A random flash of seven beams around the firing direction.
void zvbuFXDrawMGFlash(MTH_VECTOR3& position, MTH_VECTOR3& direction);
// A torch beam of glow squares from origin to end, cut where it meets the world (unless the
// clip switch is -1) with a spot there.
void zvbuFXDrawMGSTorche(short clip, sQENOBJECT* owner, MTH_VECTOR3* origin, uint32_t originColour,
                         float originWidth, MTH_VECTOR3* end, uint32_t endColour, float endWidth);
// Blob shadows on the ground under the listed nodes of a model, one per strong nearby light.
// The int and the two floats have no effect.
void zvbuFxDrawFootShadows(sQENOBJECT* object, int count, int* nodeIds, int unused, float size,
                           float alpha);
// Anti-aliased 2D lines: queued, then drawn.
void zvbuCache2dAALine(MTH_VECTOR3* a, uint32_t colourA, MTH_VECTOR3* b, uint32_t colourB,
                       float width);
void zvbuFlush2dAALine();

// Each channel of the two colours mixed at w, truncated and kept within 0..255.
uint32_t zvbuFXLerpColour(uint32_t a, uint32_t b, float w);

// ---------------------------------------------------------------------------------------------
// Started once

void zvbuSpawnLaserSmoke(MTH_VECTOR3* position);
void zvbuSpawnSpark(MTH_VECTOR3* position, MTH_VECTOR3* direction, uint32_t startColour,
                    uint32_t endColour);
void zvbuSpawnLaserSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction, sQENOBJECT* follow,
                          float size);
// Nothing while the game runs without blood.
void zvbuFXSpawnBlood(MTH_VECTOR3* position, MTH_VECTOR3* direction, short kind);
void zvbuSpawnLaserDebris(MTH_VECTOR3* position, MTH_VECTOR3* direction, float size,
                          uint32_t colour, int count, short kind);
void zvbuSpawnBulletDebris(MTH_VECTOR3* position, MTH_VECTOR3* direction, float size,
                           uint32_t colour, int count, short kind, uint8_t extra);

// The effect objects: an XNODE in the tag of other objects carrying the effect class, linked
// to its owner when one is given, kept out of the saved level state. Null when none was made.
ZVBhv_FlareFX* zvbuFXSpawnFlare(MTH_VECTOR3* position, uint8_t type, uint32_t colour, float size,
                                float second, int halo, uint32_t haloColour, sQENOBJECT* owner);
ZVBhv_Remanence* zvbuFXSpawnRemanence(sQENOBJECT* owner, MTH_VECTOR3* position, float width,
                                      uint32_t colourA, uint32_t colourB, int flag, int count,
                                      int node);
ZVBhv_LensFlare2FX* zvbuFXSpawnLensFlare2(sQENOBJECT* owner, MTH_VECTOR3* position, float first,
                                          float second, uint32_t colour, bool firstSwitch,
                                          bool secondSwitch);
ZVBhv_GlowFX* zvbuSpawnGlowFX(sQENOBJECT* owner, MTH_VECTOR3& position);

// The effect objects' shared steps: fill(instance) sets the class's fields between the link
// and the start.
ZVBhv_Basic* zvbuFXSpawnObject(const sQENZVCLASS& zvClass, sQENOBJECT* owner,
                               const MTH_VECTOR3& position, void (*fill)(ZVBhv_Basic*, void*),
                               void* user);
