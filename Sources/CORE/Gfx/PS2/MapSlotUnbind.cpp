// Until map slots can be bound, binding only ever unbinds: no texture, the plain blend.
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Gs/GsRegs.h"

namespace {
constexpr uint64_t kAlphaBlend = 0x44; // (Cs - Cd) x As + Cd
constexpr int32_t kPrimTme = 0x10;
} // namespace

__attribute__((weak)) void ps2_sys_SetCurrentMapSlot(unsigned char, PS2_MAPSLOT* slot, float, int) {
    if (slot == pGMapPrevSlot) {
        return;
    }
    pGMapPrevSlot = slot;
    if (uGCurrentAlpha1 != kAlphaBlend) {
        CDMA::EnsureRoom(6);
        CDMA::AddRegBlock(1);
        CDMA::AddReg(GS_ALPHA_1, kAlphaBlend);
        uGCurrentAlpha1 = kAlphaBlend;
    }
    iG_GSPrimReg &= ~kPrimTme;
    CDMA::EnsureRoom(6);
    CDMA::AddRegBlock(1);
    CDMA::AddReg(GS_PRMODE, static_cast<uint32_t>(iG_GSPrimReg));
}
