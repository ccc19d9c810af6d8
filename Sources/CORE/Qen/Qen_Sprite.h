#pragma once
// Sprites: one flat textured quadrilateral in the object's z = 0 plane with a colour and a
// texture coordinate at each corner, placed by its own transform.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"

struct sUFO;

// Drawing flags, read by the graphics context.
enum : uint16_t {
    QEN_SPRITE_ALTMODE = 0x0002,
    QEN_SPRITE_2D = 0x0004,
    QEN_SPRITE_RECORD10 = 0x0010,
    QEN_SPRITE_BILLBOARD0 = 0x0080,
    QEN_SPRITE_BILLBOARD1 = 0x0100,
    QEN_SPRITE_DEPTH0 = 0x0200,
    QEN_SPRITE_DEFAULT = 0x2000,
    QEN_SPRITE_ONESIDED = 0x4000,
    QEN_SPRITE_RECORD8000 = 0x8000,
};

struct sQENOBJ_SPRITE {
    float x[4]; // corners in object space, in outline order
    float y[4];
    float u[4];
    float v[4];
    uint32_t Color[4]; // 0xRRGGBBAA
    sMTHXFORM XForm;
    sQENBOUNDVOL Bound;
    uint16_t Flags;
    int16_t SpareShort;
    uint8_t MapSlot;
    uint8_t SpareByte;
};
static_assert(sizeof(sQENOBJ_SPRITE) == 248);

inline sQENOBJ_SPRITE* qenOB_SPRITE_Record(sQENOBJECT* object) {
    return static_cast<sQENOBJ_SPRITE*>(object->pTypeData);
}

void qenOB_SPRITE_Initialize(sQENOBJECT* object);
int qenOB_SPRITE_CheckPtInto(sQENOBJECT* object, float x, float y);

// Level-file container 0x80000004, entered; closes it.
void qenIO_LoadSprite(sQENOBJECT* object, sUFO* ufo);
