// Screen-space primitives, the special-vision filter, rectangle Z clears and the blit: GIF
// packets sent straight to the GS through PATH2 (VIF DIRECT).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Memory/HostMemory.h"

namespace {

constexpr uint32_t PRIM_TME = 0x10;
constexpr uint32_t FLOAT_ONE = 0x3F800000u;
constexpr uint32_t FILL_COLOUR = 0xFF00C0FFu; // (255, 0, 192, 255)
constexpr int32_t FULL_SCISSOR[4] = {0, 0, 640, 448};

// The count covers the GIF tag as well as its data, and the VIF code keeps it in 16 bits.
uint32_t direct(uint32_t qwc) {
    return VIFC_DIRECT | (qwc & 0xFFFF);
}

// Low half of a PACKED GIF tag: NLOOP in bits 0-14, EOP at 15, PRE at 46 so that the tag itself
// writes PRIM (bits 47-57), and NREG from bit 60. The caller supplies the register list as the
// high half.
uint64_t gifTag(uint32_t nloop, uint32_t prim, uint32_t nreg) {
    return (nloop & 0x7FFF) | 1ull << 15 | 1ull << 46 | static_cast<uint64_t>(prim & 0x7FF) << 47 |
           static_cast<uint64_t>(nreg & 0xF) << 60;
}

uint32_t fbits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// GS window coordinates are unsigned 12.4 fixed point, with the screen centred on 2048. On a
// 640-wide screen x = 0 gives (2048 - 320) * 16 = 27648, so points somewhat left of the screen
// still encode as positive values.
uint32_t gsX(int32_t x) {
    return static_cast<uint32_t>((2048 - CRenderer::miScreenWidth / 2 + x) * 16);
}
uint32_t gsY(int32_t y) {
    return static_cast<uint32_t>((2048 - CRenderer::miScreenHeight / 2 + y) * 16);
}

bool textured() {
    return (iG_GSPrimReg & PRIM_TME) != 0;
}

CDMAListVif& list() {
    return *CDMA::mpCurrVifList;
}

// In packed mode the GS latches Q from the ST quadword and uses it at the next RGBAQ, so each
// vertex needs st() before rgba(). Q = 1 leaves S and T undivided.
void st(float s, float t) {
    list().AddQW(fbits(s), fbits(t), FLOAT_ONE, 0);
}

// RGBAQ from 0xRRGGBBAA, each channel halved or as it stands.
void rgba(uint32_t c, bool halve) {
    // Halving brings 255 to 127, close to the 128 that the GS takes as 1.0: 0xFF8040FF becomes
    // 127, 64, 32, 127.
    const uint32_t sh = halve ? 1 : 0;
    list().AddQW((c >> 24) >> sh, ((c >> 16) & 0xFF) >> sh, ((c >> 8) & 0xFF) >> sh,
                 (c & 0xFF) >> sh);
}

// XYZ2 or XYZF2 (packed): the third word holds Z (XYZ2) or Z << 4 (XYZF2, so 0 or a raw
// depth word as the callers give it).
void xyz(int32_t x, int32_t y, uint32_t z) {
    list().AddQW(gsX(x), gsY(y), z, 0);
}

// The rectangle is held as left, top, right, bottom, but the register takes both x limits before
// both y limits, hence the index order 0, 2, 1, 3.
void scissorBlock(const int32_t r[4]) {
    CDMA::AddRegBlock(1);
    CDMA::AddReg(GS_SCISSOR_1,
                 static_cast<uint64_t>(static_cast<uint32_t>(r[0]) & 0x7FF) |
                     static_cast<uint64_t>(static_cast<uint32_t>(r[2]) & 0x7FF) << 16 |
                     static_cast<uint64_t>(static_cast<uint32_t>(r[1]) & 0x7FF) << 32 |
                     static_cast<uint64_t>(static_cast<uint32_t>(r[3]) & 0x7FF) << 48);
}

bool sameRect(const int32_t a[4], const int32_t b[4]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Header of a 2D list run: cnt(n q + 1) with FLUSHE and DIRECT, then the GIF tag.
void runHeader(uint32_t n, uint32_t q, uint32_t prim, uint32_t nreg, uint64_t regs) {
    CDMA::EnsureRoom(n * q + 3);
    // DIRECT goes in the last word of the tag, so its data starts on the quadword boundary it
    // requires. The caller must then add exactly n * q quadwords: ten textured sprites with q = 6
    // announce 61, GIF tag included. With fewer, the GIF would swallow the next tags as data. n *
    // q + 1 has to fit 16 bits.
    list().ADDDMAVIFTAG(direct(n * q + 1), VIFC_FLUSHE, 0, DMA_CNT, n * q + 1);
    list().AddQW64(gifTag(n, prim, nreg), regs);
}

// The quadwords must follow the register list, read from its lowest nibble: 0x412412 is ST, RGBAQ,
// XYZF2 twice over, and 0x4141 is the same without ST.
void sprite2D(const s_ps22dlist_sprite& s, bool tex) {
    if (tex) {
        st(s.u0, s.v0);
    }
    rgba(s.colour, true);
    xyz(s.x0, s.y0, 0);
    if (tex) {
        st(s.u1, s.v1);
    }
    rgba(s.colour, true);
    xyz(s.x1, s.y1, 0);
}

// A negative count becomes 0 here, before it can turn into a huge unsigned size.
uint32_t count(int n) {
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

} // namespace

void CDMA::Add2DListSpritesToBuffer(const s_ps22dlist_sprite* s, int n) {
    const bool tex = textured();
    const uint32_t k = count(n);
    // PRIM 30 is a sprite (6) with Gouraud shading (8) and texture (16); 14 drops the texture bit.
    // One loop holds one sprite, so the quadwords per loop equal NREG.
    runHeader(k, tex ? 6 : 4, tex ? 30 : 14, tex ? 6 : 4, tex ? 0x412412 : 0x4141);
    for (uint32_t i = 0; i < k; ++i) {
        sprite2D(s[i], tex);
    }
}

void CDMA::Add2DListSpritesToBufferPerMap(const s_ps22dlist_sprite* s, int n, int group, int) {
    // The header counts the records actually emitted, so a wrong count from the caller
    // cannot leave the DIRECT size and the data apart.
    const bool tex = textured();
    const uint32_t k = count(n);
    uint32_t inGroup = 0;
    // The header states its size ahead of the data, so the matches are counted in a pass of their
    // own.
    for (uint32_t i = 0; i < k; ++i) {
        inGroup += s[i].mapGroup == static_cast<uint32_t>(group);
    }
    runHeader(inGroup, tex ? 6 : 4, tex ? 30 : 14, tex ? 6 : 4, tex ? 0x412412 : 0x4141);
    for (uint32_t i = 0; i < k; ++i) {
        // This test has to stay identical to the one in the counting pass.
        if (s[i].mapGroup == static_cast<uint32_t>(group)) {
            sprite2D(s[i], tex);
        }
    }
}

void CDMA::Add2DListTrispritesToBuffer(const s_ps22dlist_trisprite* t, int n) {
    // One GIF loop per triangle: corners 0, 3, 1, then 3, 1, 2.
    const bool tex = textured();
    const uint32_t k = count(n);
    // Each record makes two loops: 5 textured records give 10 loops of 9 registers, 91 quadwords
    // with the GIF tag.
    runHeader(2 * k, tex ? 9 : 6, tex ? 27 : 11, tex ? 9 : 6, tex ? 0x412412412 : 0x414141);
    static const int order[6] = {0, 3, 1, 3, 1, 2};
    for (uint32_t i = 0; i < k; ++i) {
        for (int c : order) {
            if (tex) {
                st(t[i].uv[c][0], t[i].uv[c][1]);
            }
            rgba(t[i].colour, true);
            xyz(t[i].x[c], t[i].y[c], 0);
        }
    }
}

void CDMA::AddTriDrawAAWithAlphaList(const s_ps22dlist_triangle* t, int n) {
    const uint32_t k = count(n);
    // 0xCB is a Gouraud triangle with blending (0x40) and edge antialiasing (0x80). Each corner
    // brings its own colour, sent at full range.
    runHeader(k, 6, 0xCB, 6, 0x414141);
    for (uint32_t i = 0; i < k; ++i) {
        for (int c = 0; c < 3; ++c) {
            rgba(t[i].colour[c], false);
            xyz(t[i].x[c], t[i].y[c], 0);
        }
    }
}

void CDMA::AddDrawForegroundLineList(const s_ps22dlist_line* l, int n) {
    const uint32_t k = count(n);
    // The same attribute bits as the antialiased triangles, on primitive type 1, a line.
    runHeader(k, 4, 0xC9, 4, 0x4141);
    for (uint32_t i = 0; i < k; ++i) {
        rgba(l[i].colour0, false);
        xyz(l[i].x0, l[i].y0, 0);
        rgba(l[i].colour1, false);
        xyz(l[i].x1, l[i].y1, 0);
    }
}

void CDMA::AddTriDrawTest(const int* x, const int* y, const int* z, const SFloatUV*,
                          const uint32_t* colours, int, int) {
    // Pending VU1 uploads are announced first; AddVuAddrSet also clears the flags.
    if (bUploadFlags) {
        AddVuAddrSet(meMode);
    }
    EnsureRoom(10);
    CDMAListVif& l = list();
    l.ADDDMAVIFTAG(direct(7), VIFC_FLUSHE, 0, DMA_CNT, 7);
    // Register 5 is XYZ2, which takes a full 32-bit Z in its third word, so depth needs no shift
    // here. All three corners get z[0].
    l.AddQW64(gifTag(1, 11, 6), 0x515151);
    for (int i = 0; i < 3; ++i) {
        rgba(colours[i], false);
        xyz(x[i], y[i], static_cast<uint32_t>(z[0]));
    }
}

void CDMA::AddSpriteDrawTest(int x0, int y0, int x1, int y1, int z, uint32_t colour, int) {
    EnsureRoom(10);
    CDMAListVif& l = list();
    // FLUSH also waits for PATH1 and PATH2 transfers to finish, where FLUSHE waits only for the
    // VU1 program.
    l.ADDDMAVIFTAG(direct(7), VIFC_FLUSH, 0, DMA_CNT, 7);
    l.AddQW64(gifTag(1, 6, 6), 0x512512);
    st(0.0f, 0.0f);
    rgba(colour, false);
    xyz(x0, y0, static_cast<uint32_t>(z));
    st(1.0f, 1.0f);
    rgba(colour, false);
    xyz(x1, y1, static_cast<uint32_t>(z));
}

void CDMA::AddSpritesToBuffer(const SSprite* s, int n) {
    const bool tex = textured();
    const uint32_t v = tex ? 12 : 8;
    const uint32_t k = count(n);
    EnsureRoom(k * (v + 2) + 21);
    // A sprite takes v + 5 quadwords and a scissor change 5 more, so the check above does
    // not cover long lists: each sprite also makes room for itself and the closing block.
    const uint32_t worst = v + 15;
    // PRIM 12 and 28 are triangle strips, so this order draws triangles 0-3-1 and 3-1-2, the same
    // split as the trisprites.
    static const int order[4] = {0, 3, 1, 2};
    for (uint32_t i = 0; i < k; ++i) {
        const SSprite& sp = s[i];
        // With texture this is 27 quadwords: 17 for the sprite, 5 for a scissor change and 5 for
        // the closing scissor block, which makes no check of its own.
        EnsureRoom(worst);
        // iaGScissor mirrors the GS register, so neighbours with the same rectangle share one
        // scissor block. Other code that writes SCISSOR_1 must keep the mirror in step.
        if (!sameRect(sp.scissor, iaGScissor)) {
            for (int j = 0; j < 4; ++j) {
                iaGScissor[j] = sp.scissor[j];
            }
            scissorBlock(iaGScissor);
        }
        CDMAListVif& l = list();
        l.ADDDMAVIFTAG(VIFC_NOP, VIFC_FLUSHE, 0, DMA_CNT, 1);
        l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP);
        // The DMA count is one more than the DIRECT count (14 against 13 with texture), because
        // the FLUSH quadword after the vertices is read by the VIF as codes and is not GIF data.
        l.ADDDMAVIFTAG(direct(v + 1), VIFC_NOP, 0, DMA_CNT, v + 2);
        l.AddQW64(gifTag(1, tex ? 28 : 12, v), tex ? 0x412412412412ull : 0x41414141ull);
        for (int c : order) {
            if (tex) {
                st(sp.s[c], sp.t[c]);
            }
            rgba(sp.colour, true);
            xyz(sp.x[c], sp.y[c], sp.z[c]);
        }
        l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP);
    }
    // Later drawing finds the full-screen scissor again, whatever the last sprite used.
    if (!sameRect(iaGScissor, FULL_SCISSOR)) {
        for (int j = 0; j < 4; ++j) {
            iaGScissor[j] = FULL_SCISSOR[j];
        }
        scissorBlock(FULL_SCISSOR);
    }
}

void CDMA::DrawSpecialVision(int w, int h) {
    EnsureRoom(32);
    // ALPHA 129 (0x81) selects (destination - source) * source alpha / 128. With FILL_COLOUR's
    // alpha of 255, a green of 50 becomes 50 * 255 / 128 = 99, while red, less 255, drops to 0
    // when colours are clamped. uGCurrentAlpha1 caches the register and must change with it.
    if (uGCurrentAlpha1 != 129) {
        AddRegBlock(1);
        AddReg(GS_ALPHA_1, 129);
        uGCurrentAlpha1 = 129;
    }
    CDMAListVif& l = list();
    l.ADDDMAVIFTAG(direct(5), VIFC_FLUSH, 0, DMA_CNT, 5);
    l.AddQW64(gifTag(1, 0x46, 4), 0x5151);
    rgba(FILL_COLOUR, false);
    xyz(0, 0, 0);
    rgba(FILL_COLOUR, false);
    xyz(w, h, 0);
}

void CDMA::ClearZBuffer(int x, int y, int w, int h) {
    EnsureRoom(32);
    AddRegBlock(1);
    // 0x32001 makes the alpha test fail for every pixel with "write Z only" as the failure action,
    // and the depth test always pass. The sprite therefore stores Z = 0 and its fill colour never
    // reaches the frame. TEST_1 keeps this value afterwards, so the next drawing has to set its
    // own.
    AddReg(GS_TEST_1, 0x32001);
    EnsureRoom(6);
    CDMAListVif& l = list();
    l.ADDDMAVIFTAG(direct(5), VIFC_FLUSH, 0, DMA_CNT, 5);
    l.AddQW64(gifTag(1, 6, 4), 0x5151);
    rgba(FILL_COLOUR, false);
    xyz(x, y, 0);
    rgba(FILL_COLOUR, false);
    xyz(x + w, y + h, 0);
}

void CDMA::DoBlit(const sceGifTag* a, const sceGifTag* b, const sceGifTag* c) {
    EnsureRoom(6);
    AddRegBlock(1);
    // REGION_CLAMP in both directions over the screen.
    AddReg(GS_CLAMP_1, 2ull | 2ull << 2 |
                           static_cast<uint64_t>(CRenderer::miScreenWidth & 0x3FF) << 14 |
                           static_cast<uint64_t>(CRenderer::miScreenHeight & 0x3FF) << 34);
    EnsureRoom(4);
    for (const sceGifTag* p : {a, b, c}) {
        // One quadword for the tag and one per loop, so each packet must be a single GIF tag whose
        // loops are one quadword long. The packets are referenced, not copied, and must stay in
        // place until the DMA has read them.
        const uint32_t qwc = static_cast<uint32_t>(p->NLOOP) + 1;
        list().ADDDMAVIFTAG(direct(qwc), VIFC_FLUSH, hostAddr(p), DMA_REF, qwc);
    }
    EnsureRoom(7);
    // The block count must match the number of AddReg calls that follow. PRMODECONT 0 takes
    // drawing attributes from PRMODE again, and CLAMP_1 0 returns to repeat in both directions.
    AddRegBlock(2);
    AddReg(GS_PRMODECONT, 0);
    AddReg(GS_CLAMP_1, 0);
}

void CDMA::AddBlitToBuffer(const sceGifTag* a, const sceGifTag* b, const sceGifTag* c) {
    DoBlit(a, b, c);
}
