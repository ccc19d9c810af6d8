#pragma once
// Transparent faces, flares, beams and immediate primitives of the platform context: what the
// effect drawers share.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/Gfx_PS2_alphasort.h"

struct PS2_MAPSLOT;
struct sGFXVECTORex;

// Alpha-face flag bits.
enum : int16_t {
    GFX_AF_NOZTEST = 0x0008, // faces: no depth test; billboards: a flare
    GFX_AF_ADDITIVE = 0x0040,
    GFX_AF_ADDITIVE_MASK = 0x01F0, // faces: any of these blends additively
    GFX_AF_NOFADE = 0x0100,        // billboards: no distance cut-off and no fade
};

// Two sets {fade start, cut-off, third value, fade band}: billboards and sprites, then faces.
extern float SpriteRenderLimitsOFF[8];

constexpr int kGfxFlares = 32;
extern Def_PS2_ALPHAFACE Flares[kGfxFlares];
extern int64_t iNumFlares;

// How far the distance limits reach: wider for a narrow (zoomed) view, never below 1.
float gfxDistanceScale();
// The slot a face's slot byte names: 255 is the spare slot. Null without a context.
PS2_MAPSLOT* gfxFaceSlot(unsigned int slot);
// (u, v) inside a region of the slot, 0 and 1 on the centres of its edge texels. Region 255,
// a region the slot does not have, or a slot without map: the whole texture, unchanged.
void gfxRegionUV(const PS2_MAPSLOT* slot, unsigned int region, float& u, float& v);
// A strip corner: position, texture coordinates and colour 0xRRGGBBAA.
sGFXVECTORex gfxCorner(const MTH_VECTOR3& p, float u, float v, uint32_t colour);
// Texture coordinate in the face's fixed point: times 256, truncated to 16 bits.
int16_t gfxFixedUV(float t);

// A point through the context's view matrix: z is its view depth.
struct sGFXVIEWPOINT {
    float x, y, z, w;
};
sGFXVIEWPOINT gfxViewPoint(const MTH_VECTOR3& p);
// Moves the end nearer than view depth 1 onto the camera plane; false (nothing to draw)
// when both ends are that near.
bool gfxClipToCameraPlane(sGFXVIEWPOINT& a, sGFXVIEWPOINT& b);
// The screen-facing side direction of a segment given by its view-space ends: the segment as
// seen on screen, lifted back into the world and crossed with the viewing direction. Returns
// its length and stores it normalised when the length is not 0. A projected w of 0 becomes
// 0.01 when nudgeZeroW, else the answer is 0.
float gfxScreenSide(const sGFXVIEWPOINT& a, const sGFXVIEWPOINT& b, bool nudgeZeroW,
                    MTH_VECTOR3* side);

// Sends vertices already in strip order as one vector-unit batch of the current render mode;
// the first noDrawCount of them complete no triangle.
void gfxAddVertexPacket(const Def_PS2_ALPHAFACE::Vertex* v, uint32_t count, uint32_t noDrawCount);
// A face of 3 or 4 corners in perimeter order: a quad goes out as the strip 0, 1, 3, 2.
void gfxAddFacePacket(const Def_PS2_ALPHAFACE& face);
