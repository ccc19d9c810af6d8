#pragma once
// Scene rendering's vertex buffer and the graphics device's texture and map-slot services, as
// far as the world's zone draw caches use them. The bodies (GfxSceneServices.cpp) are minimal
// and go through one replaceable services object until those subsystems land.

#include <cstdint>

struct sMEMX;
struct PS2_MAPSLOT;
struct CPS2_ManagedSlot;
struct SVertex3;
struct SUV;

// 28 bytes: seven pointers, null when absent.
class CVertexBuffer {
public:
    // Reads one buffer from the level image: a u32 byte count, then that many bytes into a
    // block of the pool (the 16-byte header first; its u16 at 0x0C is the vertex count).
    void LoadFromImage(sMEMX* pool);

    SVertex3* pPositions;
    SUV* pUVs;
    SUV* pUVs2;
    uint32_t* pColours;
    void* pDisplayList;
    void* pDisplayList2;
    uint8_t* pHeader;
};
static_assert(sizeof(CVertexBuffer) == 28);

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
    // Minimal image read: the byte count and the block, header pointer set, no arrays.
    virtual void LoadFromImage(CVertexBuffer* buffer, sMEMX* pool);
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
