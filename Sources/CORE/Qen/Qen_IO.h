#pragma once
// Level file loader: reads a level's chunk tree once, front to back, and builds a level engine
// with its palette, map slots, shared data, world header and objects.

#include <cstdint>

#include "CORE/Qen/Qen.h"

struct sMEMX;
struct sUFO;

enum : uint32_t {
    QENIO_ROOT = 0x80000001,
    QENIO_VERSION = 0x8000000A,
    QENIO_CONFIG = 0x80000001,
    QENIO_PALETTE = 2,
    QENIO_MAPSLOT = 0x80000004,
    QENIO_MAPSLOTCFG = 0x80000003,
    QENIO_SHAREDDATA = 0x80000005,
    QENIO_STATICLOCATIONS = 4,
    QENIO_SCRIPT = 6,
    QENIO_WORLDHEADER = 3,
    QENIO_WORLD = 0x81100008,
    QENIO_CURRENTTAG = 1,
    QENIO_OBJECT = 0x80000002,
    QENIO_SHADOWCOLORS = 0x80020001,
    QENIO_INLINE = 0x61,
    // Object children.
    QENIO_OB_TYPE = 1,
    QENIO_OB_FLAGS = 2,
    QENIO_OB_HANDLER = 3,
    QENIO_OB_RAWSETUP = 4,
    QENIO_OB_SLOTFLAGS = 5,
    QENIO_OB_FILEWORD = 6,
    QENIO_OB_UID = 7,
    QENIO_OB_CLASS = 8,
    QENIO_OB_CLASSSETUP = 9,
    QENIO_OB_XFORM = 0x80000001,
    QENIO_OB_CAMERA = 0x80000002,
    QENIO_OB_XGONE = 0x80000003,
    QENIO_OB_SPRITE = 0x80000004,
    QENIO_OB_MESH = 0x80000005,
    QENIO_OB_LIGHT = 0x80000006,
    QENIO_OB_SBV = 0x80000008,
    QENIO_OB_DELMORMESH = 0x80000009,
};

extern uint32_t EditorVersion;

// Builds the level engine from a level file; null when the file held no configuration.
// The engine is current on return.
sQENENGINE* qenIO_Load(sMEMX* memx, sUFO* ufo, int loadWorld);

// Object-type containers plug in here. A loader is called with the container master entered
// (its header read) and must leave it closed (ufoEndMaster). Objects of another type than the
// row's are refused, so a container never fills a record of the wrong size.
using QENIO_CONTAINERLOAD = void (*)(sQENOBJECT* object, sUFO* ufo);
struct sQENIOCONTAINER {
    uint32_t ChunkId;
    uint32_t Type;
    QENIO_CONTAINERLOAD Load;
};
// Replaces the row of a container id (type modules and tests); returns the previous row.
sQENIOCONTAINER qenIO_SetContainer(const sQENIOCONTAINER& row);

// Loader temporaries shared by the XGONE, SPRITE and MESH containers: rotation and scale held
// until a position child builds the transform.
void qenIO_SetRotation(const sMTHQUAT& q);
void qenIO_SetScale(const MTH_VECTOR3& s);
// Direct matrix = scale x rotation, translation = position, inverse recomputed.
void qenIO_BuildXForm(sMTHXFORM* x, const MTH_VECTOR3& position);
// Reads a matrix chunk of `size` bytes (4x4, or else 4x3) into the transform's direct matrix;
// the transform is left as it was when nothing is read.
void qenIO_ReadRef(sUFO* ufo, unsigned size, sMTHXFORM* x);
// Reads the whole payload as bytes into a destination of capacity bytes; false when the
// payload is larger (the reader refuses it) or short.
bool qenIO_ReadRaw(sUFO* ufo, void* destination, unsigned capacity);
