/*
 * Divides video memory, from a given start address, into two streaming texture sets, a
 * render-to-texture area and the resident start behind them. Initialize stores the range and runs
 * Setup, which walks one byte address upward through the areas and leaves block addresses and
 * ready-shifted register fields in the shared statics. Code that binds textures depends on those
 * values, so the layout has to run first.
 */
#include "CORE/Gfx/PS2/TextureManager.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/UtilityFunctions.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Printf.h"

uint32_t CPS2_TextureManager::m_uiTextureStartAddr = 0;
uint32_t CPS2_TextureManager::m_uiTextureSpaceSize = 0;
uint32_t CPS2_TextureManager::m_uiTextureSetCount = 0;
uint32_t CPS2_TextureManager::m_uiUsedSlots = 0;
int32_t CPS2_TextureManager::m_iMaxSlots = 0;
uint32_t CPS2_TextureManager::m_uiStartOfResidentSlotVRam = 0;
CPS2_ManagedSlot CPS2_TextureManager::m_aSlots[2] = {};
int32_t iGRTTVRamAddr = 0;

namespace {

constexpr uint32_t kPage = 8192;
// Area of each mip level of a set, in bytes.
constexpr uint32_t kLevelBytes[6] = {0x40000, 0x20000, 0x4000, 0x1000, 0x400, 0x100};

uint32_t pageAlign(uint32_t a) {
    return (a + kPage - 1) & ~(kPage - 1);
}

// Sets placed over the frame buffers would be overwritten by every frame: stop instead.
void checkFits(uint32_t end) {
    if (end > GS_VRAM_BYTES) {
        scePrintf("Not enough texture space\n");
        hlpBREAK();
    }
}

} // namespace

void CPS2_TextureManager::Initialize(unsigned int start, unsigned int size) {
    m_uiTextureStartAddr = start;
    m_uiTextureSpaceSize = size;
    Setup();
}

uint32_t CPS2_TextureManager::Setup() {
    m_uiTextureSetCount = 0;
    m_uiUsedSlots = 0;
    m_iMaxSlots = 2;
    m_uiTextureStartAddr = pageAlign(m_uiTextureStartAddr);
    uint32_t addr = m_uiTextureStartAddr;
    for (CPS2_ManagedSlot& set : m_aSlots) {
        uint32_t base[6];
        base[0] = pageAlign(addr);
        for (int l = 1; l < 6; ++l) {
            // Every level starts on a fresh page, however small the one before it. From a set
            // start S the levels lie at S, S + 0x40000, S + 0x60000, S + 0x64000, S + 0x66000 and
            // S + 0x68000.
            base[l] = pageAlign(base[l - 1] + kLevelBytes[l - 1]);
        }
        addr = base[5] + kLevelBytes[5];
        checkFits(addr);
        for (int l = 0; l < 6; ++l) {
            set.mauLevelBase[l] = static_cast<uint16_t>(base[l] >> 8);
        }
        // The palette borrows the end of level 0, at S + 0x3E000. A 256 x 256 level of 8-bit
        // pixels ends at S + 0x10000, well short of it; one of 32-bit pixels fills the area but
        // needs no palette.
        set.muPaletteBase = static_cast<uint16_t>((base[1] - kPage) >> 8);
        set.mulTex0 = static_cast<uint64_t>(set.mauLevelBase[0]) |
                      static_cast<uint64_t>(set.muPaletteBase) << 37;
        set.mulMipTbp1 = static_cast<uint64_t>(set.mauLevelBase[1]) |
                         static_cast<uint64_t>(set.mauLevelBase[2]) << 20 |
                         static_cast<uint64_t>(set.mauLevelBase[3]) << 40;
        set.mulMipTbp2 = static_cast<uint64_t>(set.mauLevelBase[4]) |
                         static_cast<uint64_t>(set.mauLevelBase[5]) << 20;
    }
    addr = pageAlign(addr);
    iGRTTVRamAddr = static_cast<int32_t>(addr >> 8);
    // A 256 x 256 picture of 32-bit pixels.
    addr += static_cast<uint32_t>(PSM2BPP(GS_PSMCT32)) << 13;
    checkFits(addr);
    m_uiStartOfResidentSlotVRam = pageAlign(addr);
    // The start moves past all that was laid out, so running Setup again places new sets behind
    // the old ones. Go through Initialize with the original start to repeat a layout.
    m_uiTextureStartAddr = m_uiStartOfResidentSlotVRam;
    return m_uiStartOfResidentSlotVRam;
}

int CPS2_TextureManager::PageAlign(int address) {
    return static_cast<int>(pageAlign(static_cast<uint32_t>(address)));
}

int CPS2_TextureManager::Align256(int address) {
    return static_cast<int>((static_cast<uint32_t>(address) + 255u) & ~255u);
}
