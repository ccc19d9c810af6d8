// Drawing into a map slot's texture, the screen blur and plasma maps.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Libgraph/Libgraph.h"

// Redirects drawing into a map slot's texture, grabs the screen for the blur and generates plasma
// images. RTT_PrepForRender keeps the old frame register in the single global biGSRFRameSave and
// RTT_EndRender writes it back, so the two have to be paired and cannot nest. The plasma functions
// work on a plain byte buffer: plasmaBuild seeds the shared generator and sets the corners, then
// plasmaSubDivide fills in midpoints recursively.
int bGrabScreen = 0;
int gRTTMapSlot = 0;
uint64_t biGSRFRameSave = 0;
uint32_t _rtt_PlasmaSeed = 0;

namespace {
constexpr int kRttViewport = 256;
constexpr int kBlurDepth = 0xFFFF6;
constexpr uint32_t kBlurColour = 0xA0CF3028u;

// Slots come from effects and level data: only a slot holding a texture can be a target.
CPS2_Texture* targetTexture(sPS2CONTEXT* s, int slot, const char* what) {
    PS2_MAPSLOT* m = nullptr;
    if (s && slot >= -1 && slot < kGfxMapSlots) {
        // -1 names the spare slot, which lies outside the MapSlots array.
        m = slot == -1 ? &s->SpareMapSlot : &s->MapSlots[slot];
    }
    if (!m || !m->texture || !m->texture->mpHeader) {
        hlpTRACE(2, __FILE__, __LINE__, "\"%s: no texture in map slot %d\"", what, slot);
        return nullptr;
    }
    return m->texture;
}
} // namespace

// The grab and the area binding only touch the render-to-texture area, not the object.
CPS2_Texture& gfxRttArea() {
    static CPS2_Texture texture;
    return texture;
}

int cGFXCONTEXT_PS2::RTT_Create(int slot, sGFXDYNMAP*) {
    CPS2_Texture* t = targetTexture(pState, slot, "RTT_Create");
    if (!t) {
        return 0;
    }
    t->MakeRenderToTextureSlot();
    return 1;
}

int cGFXCONTEXT_PS2::RTT_Destroy(int, sGFXDYNMAP*) {
    return 1;
}

int cGFXCONTEXT_PS2::RTT_PrepForRender(int slot, sGFXDYNMAP*) {
    CPS2_Texture* t = targetTexture(pState, slot, "RTT_PrepForRender");
    if (!t) {
        return 0;
    }
    gRTTMapSlot = slot;
    if (!t->mpManagedSlot) {
        t->MakeRenderToTextureSlot();
    }
    // Taken before FRAME_1 is redirected, so that RTT_EndRender can return to the previous target.
    biGSRFRameSave = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_FRAME_1];
    const uint64_t base = t->mpManagedSlot ? t->mpManagedSlot->mauLevelBase[0] : 0;
    // The register counts width in units of 64 pixels: 256 gives 4, and a texture narrower than 64
    // still gets 1 instead of 0.
    const uint64_t width = std::max(1, t->mpHeader->width / 64);
    // FRAME_1 counts its base in pages of 32 blocks, hence the division: block 320 becomes page
    // 10.
    gfxWriteGsReg(GS_FRAME_1, gsFrame(base / 32, width, GS_PSMCT24, 0));
    SetViewport(0, 0, kRttViewport, kRttViewport, 0);
    return 1;
}

int cGFXCONTEXT_PS2::RTT_EndRender(int, sGFXDYNMAP*) {
    gfxWriteGsReg(GS_FRAME_1, biGSRFRameSave);
    // The target was drawn with the screen's depth buffer.
    pGfxContext->ClearZBuffer();
    return 1;
}

int cGFXCONTEXT_PS2::RTT_RenderBlur(sGFXBLURCTRL*) {
    gfxRttArea().SetRTT();
    CDMA::AddSpriteDrawTest(0, 0, 639, 447, kBlurDepth, kBlurColour, 255);
    return 1;
}

int cGFXCONTEXT_PS2::RTT_CopyBlur() {
    gfxRttArea().GrabBackToTexture();
    bGrabScreen = 0;
    // While this stays set, ps2_sys_IsRTTOK answers 0.
    bRenderBlur = 1;
    bGDoGrab = 0;
    bUpdateRTT = 0;
    return 1;
}

int ps2_sys_IsRTTOK() {
    return !bRenderBlur && !bGrabScreen;
}

namespace {
// Corner values (0, 0), (w-1, h-1), (0, h-1), (w-1, 0).
constexpr unsigned char uStart[6][4] = {{0, 0, 255, 255}, {255, 255, 0, 0}, {0, 255, 255, 0},
                                        {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 0, 255, 0}};

// The lower bound is 1 because plasmaSetPix8 takes 0 to mean a pixel not yet written.
int clampPix(int v) {
    return v < 1 ? 1 : std::min(v, 255);
}
} // namespace

// Advances the shared seed, then scales its low 31 bits to the range: for 0 to 6, a masked seed of
// 0x40000000 gives 7 x 0.5 = 3.5, cut to 3. Each call changes the next result, so reordering calls
// changes the image.
int plasmaRandom(int lo, int hi) {
    _rtt_PlasmaSeed = _rtt_PlasmaSeed * 1103515245u + 0x3039u;
    const float r =
        float(hi + 1 - lo) * 4.656613e-10f * float(_rtt_PlasmaSeed & 0x7FFFFFFFu) + float(lo);
    // The scale is a shade above 2^-31, so the largest seeds would give hi + 1.
    return std::min(int(r), hi);
}

int plasmaClamp(short v) {
    return clampPix(v);
}

// One byte per pixel, row after row; the coordinates are not checked against the buffer.
int plasmaGetPix8(unsigned char* buf, unsigned short w, unsigned short x, unsigned short y) {
    return buf[size_t(y) * w + x];
}

void plasmaSetPix8(unsigned char* buf, unsigned short w, unsigned short x, unsigned short y,
                   unsigned char value) {
    unsigned char& p = buf[size_t(y) * w + x];
    // The first write wins. Neighbouring rectangles share an edge, and the second one must not
    // replace a midpoint that the first has already built upon.
    if (p == 0) {
        p = value;
    }
}

void plasmaSubDivide(unsigned char* buf, unsigned short w, unsigned int amplitude,
                     unsigned short x0, unsigned short y0, unsigned short x1, unsigned short y1) {
    const unsigned short xm = uint16_t((x0 + x1) >> 1);
    const unsigned short ym = uint16_t((y0 + y1) >> 1);
    const int c00 = plasmaGetPix8(buf, w, x0, y0);
    const int c10 = plasmaGetPix8(buf, w, x1, y0);
    const int c01 = plasmaGetPix8(buf, w, x0, y1);
    const int c11 = plasmaGetPix8(buf, w, x1, y1);
    // Pixels clamp to 1..255 anyway; this keeps the range of the random draw in an int.
    const int a = int(std::min(amplitude, 0x3FFFFFFFu));
    const int left = clampPix((c00 + c01) / 2 + plasmaRandom(-a, a));
    const int right = clampPix((c10 + c11) / 2 + plasmaRandom(-a, a));
    const int top = clampPix((c00 + c10) / 2 + plasmaRandom(-a, a));
    const int bottom = clampPix((c01 + c11) / 2 + plasmaRandom(-a, a));
    plasmaSetPix8(buf, w, x0, ym, uint8_t(left));
    plasmaSetPix8(buf, w, x1, ym, uint8_t(right));
    plasmaSetPix8(buf, w, xm, y0, uint8_t(top));
    plasmaSetPix8(buf, w, xm, y1, uint8_t(bottom));
    plasmaSetPix8(buf, w, xm, ym, uint8_t(clampPix((left + right + top + bottom) / 4)));
    // With neighbouring columns or rows the midpoint falls back on the start, as 4 and 5 give 4,
    // and a further split would never shrink. The recursion ends once this happens in either
    // direction.
    if (xm != x0 && ym != y0) {
        // Halving makes large areas vary strongly and small ones weakly: 64, 32, 16 and so on.
        const unsigned int half = amplitude >> 1;
        plasmaSubDivide(buf, w, half, x0, y0, xm, ym);
        plasmaSubDivide(buf, w, half, xm, y0, x1, ym);
        plasmaSubDivide(buf, w, half, x0, ym, xm, y1);
        plasmaSubDivide(buf, w, half, xm, ym, x1, y1);
    }
}

void plasmaBuild(unsigned char* buf, int w, int h, int seed, unsigned int amplitude) {
    // Coordinates are 16-bit: larger or empty buffers cannot be addressed.
    if (!buf || w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF) {
        hlpTRACE(2, __FILE__, __LINE__, "\"plasmaBuild: %d x %d refused\"", w, h);
        return;
    }
    // Seeding on every build makes the image repeatable for the same size, seed and amplitude.
    _rtt_PlasmaSeed = uint32_t(seed);
    // The remainder folds a draw of 6 back to row 0, keeping the index inside the six rows.
    const unsigned char* set = uStart[plasmaRandom(0, 6) % 6];
    // Has to come before the corners and the subdivision, since plasmaSetPix8 fills only pixels
    // that are 0.
    std::memset(buf, 0, size_t(w) * size_t(h));
    const unsigned short W = uint16_t(w), x1 = uint16_t(w - 1), y1 = uint16_t(h - 1);
    buf[0] = set[0];
    buf[size_t(y1) * W + x1] = set[1];
    buf[size_t(y1) * W] = set[2];
    buf[x1] = set[3];
    plasmaSubDivide(buf, W, amplitude, 0, 0, x1, y1);
}
