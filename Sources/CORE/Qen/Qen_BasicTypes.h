#pragma once
// Camera, light and node object types: small records without geometry.

#include <cstdint>

#include "CORE/Qen/Qen.h"

struct sUFO;

struct sQENOBJ_CAMERA {
    MTH_VECTOR3 From;
    MTH_VECTOR3 At;
    float Fov;
    float Roll;
    float NearPlane;
    float FarPlane;
};
static_assert(sizeof(sQENOBJ_CAMERA) == 40);

enum : uint16_t { QEN_LIGHTFLAG_AMBIENT = 0x8, QEN_LIGHTFLAG_STATIC = 0x10 };

struct sQENOBJ_LIGHT {
    MTH_VECTOR3 Position;
    float Range;
    float Exposition;
    float ShadowFactor;
    float Extra0;
    float Extra1;
    float Extra2;
    uint16_t Flags;
    uint8_t Color[3];
    uint8_t DLightGroup;
    sQENBOUNDVOL Bound;
    int16_t GfxSlot;
};

extern sQENVTABLE XNodeVTable;
extern sQENVTABLE CameraVTable;
extern sQENVTABLE LightVTable;

void qenOB_CAMERA_Initialize(sQENOBJECT* object);
void qenOB_LIGHT_Initialize(sQENOBJECT* object);
void qenOB_LIGHT_GfxRegister(sQENOBJECT* object);
void qenOB_LIGHT_GfxRelease(sQENOBJECT* object);
void qenOB_XNODE_Initialize(sQENOBJECT* object);

// Level-file containers of the camera and the light (the loader's container table).
void qenIO_LoadCamera(sQENOBJECT* object, sUFO* ufo);
void qenIO_LoadLight(sQENOBJECT* object, sUFO* ufo);
