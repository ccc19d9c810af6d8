#pragma once
// The graphics device's map-slot services, as far as the world's zone draw caches use them.
// The bodies (GfxSceneServices.cpp) are minimal and go through one replaceable services
// object until those subsystems land.

#include <cstdint>

#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"

struct sMEMX;
struct PS2_MAPSLOT;
struct SVertex3;
struct SUV;

// The platform context's map slot record for a slot index (null when there is none). Word 0
// is non-zero when the slot holds a texture, word 1 points to its CPS2_Texture.
PS2_MAPSLOT* gfxGetMapSlot(int slot);

class cGFXSCENESERVICES {
public:
    virtual ~cGFXSCENESERVICES() = default;
    // By default the current platform context's.
    virtual PS2_MAPSLOT* GetMapSlot(int slot);
    virtual int HasTrilinearOveride(int slot);
    virtual int HasMipmapOveride(int slot);
    // The real measurement (gfxMeasureKandL).
    virtual void CalculateKandL(PS2_MAPSLOT* slot, SVertex3* positions, SUV* uvs, int count,
                                float sx, float sy, float sz);
};

// Installs the services the free functions above call (null: the minimal ones); returns
// the previous ones.
cGFXSCENESERVICES* gfxSceneServicesInstall(cGFXSCENESERVICES* services);
