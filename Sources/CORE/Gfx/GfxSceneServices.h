#pragma once
// The graphics device's texture and map-slot services, as far as the world's zone draw caches
// use them. The bodies (GfxSceneServices.cpp) are minimal and go through one replaceable
// services object until those subsystems land.

#include <cstdint>

#include "CORE/Gfx/PS2/VertexBuffer.h"

struct sMEMX;
struct PS2_MAPSLOT;
struct CPS2_ManagedSlot;
struct SVertex3;
struct SUV;

// Only the fields the world touches: the header record pointer is the second word; bit 3
// of the header's byte 15 selects trilinear filtering.
class CPS2_Texture {
public:
    void SetGSRegisters(float lod, int);
    // Appends the texture's image transfers into the set to the GIF texture list; called
    // by the VIF1 interrupt for each queued texture.
    void UploadToSlot(CPS2_ManagedSlot* slot);

    uint32_t Word0;
    uint8_t* pHeader;
};

// The platform context's map slot record for a slot index (null when there is none). Word 0
// is non-zero when the slot holds a texture, word 1 points to its CPS2_Texture.
PS2_MAPSLOT* gfxGetMapSlot(int slot);

class cGFXSCENESERVICES {
public:
    virtual ~cGFXSCENESERVICES() = default;
    virtual void SetGSRegisters(CPS2_Texture*, float, int) {}
    virtual void UploadToSlot(CPS2_Texture*, CPS2_ManagedSlot*) {}
    virtual PS2_MAPSLOT* GetMapSlot(int) { return nullptr; }
    virtual int HasTrilinearOveride(int) { return 0; }
    virtual int HasMipmapOveride(int) { return 1; }
    virtual void CalculateKandL(PS2_MAPSLOT*, SVertex3*, SUV*, int, float, float, float) {}
};

// Installs the services the free functions above call (null: the minimal ones); returns
// the previous ones.
cGFXSCENESERVICES* gfxSceneServicesInstall(cGFXSCENESERVICES* services);
