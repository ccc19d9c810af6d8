// The render-to-texture area: grabs of the back or front buffer drawn into it by the GS
// itself, and the area or the back buffer bound straight as the texture. These write the
// registers themselves, past the render-state shadows.

#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/Display.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Host/Gs/GsRegs.h"

// One slot shared by every texture that goes through MakeRenderToTextureSlot, as there is a single
// area.
CPS2_ManagedSlot sRTTSlot = {};

namespace {

constexpr uint64_t kAlphaGrab = 0x88;  // Cs x As
constexpr uint64_t kAlphaBlend = 0x44; // (Cs - Cd) x As + Cd
constexpr int32_t kPrimTme = 0x10;
constexpr int32_t kPrimTmeAbe = 0x50;
constexpr uint64_t kZmsk = 1ull << 32;
// LCM, MMAG and MMIN are 1: a fixed level of detail, with linear filtering both ways.
constexpr uint64_t kTex1Bilinear = 0x61;
// TBW 4, PSMCT24, TW = TH = 8, TCC 1, modulate: the 256 x 256 area.
constexpr uint64_t kRttTex0 = 0x620110000ull;
// TW = TH = 10, TCC 1, decal: a whole frame buffer.
constexpr uint64_t kBufferTex0 = 0xEA8000000ull;
constexpr int kArea = 256;

// Packs a position for XYZ2 in 12.4 fixed point, with Z left at 0: x 1792 gives 0x7000.
uint64_t xy(int x, int y) {
    return uint64_t(uint32_t(x * 16) & 0xFFFF) | uint64_t(uint32_t(y * 16) & 0xFFFF) << 16;
}

// Draws the buffer (base in pages) scaled into the area and leaves the area bound.
void grab(int base, int width, int height) {
    // The AddReg calls below bypass the shadows, so these still hold the values from before the
    // grab. TEX0_1, TEST_1 and ZBUF_1 then differ from their shadows, and sending a shadow's value
    // again takes ForceRegisterUpdate.
    const uint64_t frame = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_FRAME_1];
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1];
    // The corner of a window centred on 2048; a 640 x 448 buffer gives 1728, 1824. XYOFFSET_1 is
    // not written here and must match, or the sprite misses the area's origin.
    const int x0 = 2048 - width / 2, y0 = 2048 - height / 2;
    iG_GSPrimReg |= kPrimTmeAbe;
    CDMA::EnsureRoom(26);
    // Must equal the number of AddReg calls down to the last TEXFLUSH.
    CDMA::AddRegBlock(21);
    // FRAME counts in pages and TEX0 in blocks, 32 to a page, so the area has to start on a page
    // boundary. Width 4 stands for 4 * 64 = 256 pixels.
    CDMA::AddReg(GS_FRAME_1,
                 uint64_t(iGRTTVRamAddr / 32) | 4ull << 16 | uint64_t(GS_PSMCT24) << 24);
    CDMA::AddReg(GS_TEX0_1, uint64_t(uint32_t(base) * 32) | uint64_t((width / 64) & 0x3F) << 14 |
                                uint64_t(GS_PSMCT24) << 20 | 10ull << 26 | 10ull << 30 |
                                1ull << 34 | 1ull << 35);
    CDMA::AddReg(GS_TEX1_1, kTex1Bilinear);
    CDMA::AddReg(GS_TEST_1, 0x30000);
    CDMA::AddReg(GS_ZBUF_1, zbuf | kZmsk);
    CDMA::AddReg(GS_TEXFLUSH, 1);
    CDMA::AddReg(GS_PRMODECONT, 1);
    // A sprite (6) with TME (0x10), ABE (0x40) and UV coordinates (0x100). PRMODECONT 1 above
    // makes these bits count instead of PRMODE.
    CDMA::AddReg(GS_PRIM, 0x156);
    CDMA::AddReg(GS_RGBAQ, 0x00FF00FF);
    // UV is in sixteenths of a texel, so 8 is the half-texel centre. For a width of 640 the other
    // end is 640 * 16 + 8 = 10248.
    CDMA::AddReg(GS_UV, 8 | 8 << 16);
    CDMA::AddReg(GS_XYZ2, xy(x0, y0));
    CDMA::AddReg(GS_UV, uint64_t(uint32_t(width * 16 + 8) & 0x3FFF) |
                            uint64_t(uint32_t(height * 16 + 8) & 0x3FFF) << 16);
    CDMA::AddReg(GS_XYZ2, xy(x0 + kArea, y0 + kArea));
    CDMA::AddReg(GS_PRMODECONT, 0);
    CDMA::AddReg(GS_PRMODE, uint32_t(iG_GSPrimReg));
    CDMA::AddReg(GS_FRAME_1, frame);
    CDMA::AddReg(GS_TEX0_1, uint64_t(uint32_t(iGRTTVRamAddr)) | kRttTex0);
    CDMA::AddReg(GS_TEX1_1, kTex1Bilinear);
    // Depth test "greater or equal"; Z writes remain masked by the next line.
    CDMA::AddReg(GS_TEST_1, 0x50000);
    CDMA::AddReg(GS_ZBUF_1, zbuf | kZmsk);
    // The area has just been drawn, so texels cached from it earlier are stale.
    CDMA::AddReg(GS_TEXFLUSH, 1);
    pGMapPrevSlot = &gNoMapSlot;
}

} // namespace

// Does nothing without a header. Otherwise it describes the area as one 24-bit level of 256 x 256
// (2 to the 8th) with no palette.
void CPS2_Texture::MakeRenderToTextureSlot() {
    if (!mpHeader) {
        return;
    }
    sRTTSlot.mauLevelBase[0] = uint16_t(iGRTTVRamAddr);
    sRTTSlot.mulTex0 = uint64_t(uint32_t(iGRTTVRamAddr));
    sRTTSlot.mulMipTbp1 = sRTTSlot.mulMipTbp2 = 0;
    mpManagedSlot = &sRTTSlot;
    mpHeader->mipCount = 1;
    mpHeader->psm = GS_PSMCT24;
    mpHeader->width = mpHeader->height = kArea;
    mpHeader->tw = mpHeader->th = 8;
    mpPalette = nullptr;
    SetGSRegisters(0.0f, 0);
}

int CPS2_Texture::GrabBackToTexture() {
    CIDisplay* display = ps2_sys_GetDisplay();
    if (!display) {
        return 0;
    }
    // Set before the draw because the grab's sprite blends.
    ps2_sys_WriteAlpha1(kAlphaGrab);
    grab(display->GetBackBufferPtr(), display->GetBackBufferWidth(),
         display->GetBackBufferHeight());
    return 1;
}

int CPS2_Texture::GrabFrontToTexture() {
    CIDisplay* display = ps2_sys_GetDisplay();
    if (!display) {
        return 0;
    }
    // No blend equation is written here, so the sprite uses the one in force.
    grab(display->GetFrontBufferPtr(), display->GetFrontBufferWidth(),
         display->GetFrontBufferHeight());
    return 1;
}

// Needs no TEXFLUSH of its own after a grab, which ends with one.
void CPS2_Texture::SetRTT() {
    iG_GSPrimReg |= kPrimTme;
    ps2_sys_WriteAlpha1(kAlphaBlend);
    CDMA::EnsureRoom(7);
    CDMA::AddRegBlock(3);
    CDMA::AddReg(GS_PRMODE, uint32_t(iG_GSPrimReg));
    CDMA::AddReg(GS_TEX0_1, uint64_t(uint32_t(iGRTTVRamAddr)) | kRttTex0);
    CDMA::AddReg(GS_TEX1_1, kTex1Bilinear);
    pGMapPrevSlot = &gNoMapSlot;
}

int CPS2_Texture::SetBackAsTexture() {
    CIDisplay* display = ps2_sys_GetDisplay();
    if (!display) {
        return 0;
    }
    const int base = display->GetBackBufferPtr();
    const int width = display->GetBackBufferWidth();
    display->GetBackBufferHeight();
    int psm = display->GetBackBufferPSM();
    // The buffer's alpha is not a texture alpha.
    psm = psm == GS_PSMCT32 ? int(GS_PSMCT24) : psm;
    iG_GSPrimReg |= kPrimTme;
    ps2_sys_WriteAlpha1(kAlphaBlend);
    CDMA::EnsureRoom(8);
    CDMA::AddRegBlock(4);
    CDMA::AddReg(GS_PRMODE, uint32_t(iG_GSPrimReg));
    // TW and TH of 10 make the texture 1024 square, so a 640 x 448 buffer ends at 0.625 and 0.4375
    // in normalised coordinates.
    CDMA::AddReg(GS_TEX0_1, uint64_t(uint32_t(base) * 32) | uint64_t((width / 64) & 0x3F) << 14 |
                                uint64_t(psm & 0x3F) << 20 | kBufferTex0);
    CDMA::AddReg(GS_TEX1_1, kTex1Bilinear);
    CDMA::AddReg(GS_TEXFLUSH, 1);
    // TEX0_1 no longer holds the map bound last, so the remembered slot is replaced too.
    pGMapPrevSlot = &gNoMapSlot;
    return 1;
}
