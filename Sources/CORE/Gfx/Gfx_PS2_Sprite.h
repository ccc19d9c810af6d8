#pragma once
// Sprite objects, drawn as faces of the alpha sorter, and extruded-polygon volumes, drawn
// from display caches of three vertex buffers (band, bottom cap, top cap).

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"

struct sMEMX;
struct sQENOBJ_SPRITE;
struct sQENOBJ_XGONE;
struct Def_PS2_ALPHAFACE;

// Sprite flags the renderer reads.
enum : uint16_t {
    SPRITE_VIEW_ALIGNED = 0x0004,
    SPRITE_NO_DEPTH_TEST = 0x0010,
    SPRITE_AXIS_ROW0 = 0x0080, // turns about its first row to face the camera
    SPRITE_AXIS_ROW1 = 0x0100, // turns about its second row
    SPRITE_PORTAL_DEPTH0 = 0x0200,
    SPRITE_ONE_SIDED = 0x4000,
    SPRITE_ADDITIVE = 0x8000,
};

// Face flags of a sprite's alpha face.
enum : uint16_t {
    SPRITEFACE_NO_DEPTH_TEST = 0x0001,
    SPRITEFACE_ADDITIVE = 0x0010,
    SPRITEFACE_OBJECT_ADDITIVE = 0x0100, // from the object's own flag word
};

struct sXGONEDC {
    uint16_t TotalIndices;
    uint16_t BandIndices;
    uint16_t BottomIndices;
    uint16_t TopIndices;
    CVertexBuffer Band;
    CVertexBuffer Bottom;
    CVertexBuffer Top;
};

// Corners, colours, texture coordinates and depth of a sprite's face. depth: the largest
// corner depth; distance: the size limit for a sprite wider or higher than it, else the
// nearest corner depth, the corners fading out between the near and far limits.
void _PS2ASMDrawSprite_FastCalc(sQENOBJ_SPRITE* sprite, Def_PS2_ALPHAFACE* record,
                                const sMTHMATRIX43* transform, const sMTHMATRIX44* view,
                                MTH_VECTOR3* corners, float* depth, float* distance, float uvScale,
                                float nearLimit, float farLimit, float sizeLimit);

// Display caches, their blocks from the pool given.
sXGONEDC* CalcVCounts(sQENOBJ_XGONE* volume, sMEMX* pool);
void makedc_xgone(sQENOBJ_XGONE* volume, sMEMX* pool);
void drawdc_xgone(sQENOBJ_XGONE* volume, sMEMX* pool);
void freedc_xgone(sQENOBJ_XGONE* volume, sMEMX* pool);

// Ear-clipping triangulation of the volume's outline; winding 1 writes (p, n, i), 0 writes
// (p, i, n). Returns the indices written, 3 x (points - 2); none below 3 points.
int Rebuild(const sQENOBJ_XGONE* volume, uint16_t* out, int winding);
// q lies in the angle at a between the directions to b and c.
bool _checkptinto(float ax, float ay, float bx, float by, float cx, float cy, float qx, float qy);
