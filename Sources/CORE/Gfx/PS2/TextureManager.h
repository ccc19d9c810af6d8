#pragma once
// Video memory after the display's buffers: two streaming texture sets that textures are
// uploaded into each time they are bound, the render-to-texture area, and the resident
// start. Addresses kept here are in 256-byte blocks unless named as byte addresses.
#include <cstdint>

// One streaming set (or the render-to-texture slot). The register fields hold only the
// address bits; a texture ORs its own widths and formats in when it is bound.
struct CPS2_ManagedSlot {
    uint16_t mauLevelBase[6];
    uint16_t muSpare;
    uint16_t muPaletteBase; // the last 8 KB page of the level-0 area
    uint64_t mulTex0;       // TBP0 and CBP
    uint64_t mulMipTbp1;    // TBP1, TBP2, TBP3
    uint64_t mulMipTbp2;    // TBP4, TBP5
};
static_assert(sizeof(CPS2_ManagedSlot) == 40);

class CPS2_TextureManager {
public:
    static uint32_t m_uiTextureStartAddr;
    static uint32_t m_uiTextureSpaceSize;
    static uint32_t m_uiTextureSetCount;
    static uint32_t m_uiUsedSlots;
    static int32_t m_iMaxSlots;
    static uint32_t m_uiStartOfResidentSlotVRam;
    static CPS2_ManagedSlot m_aSlots[2];

    // Byte start and size of the texture memory, then the layout.
    static void Initialize(unsigned int start, unsigned int size);
    // Lays the sets out from the start address; returns the resident start (bytes). A
    // layout that does not fit in video memory stops the program.
    static uint32_t Setup();
    static int PageAlign(int address);
    static int Align256(int address);
};

// Block address of the render-to-texture area.
extern int32_t iGRTTVRamAddr;

// Bytes of video memory.
constexpr uint32_t GS_VRAM_BYTES = 0x400000;
