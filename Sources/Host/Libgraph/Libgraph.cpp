/*
 * Builds GS register packets in the caller's structures and sends them through the GIF DMA
 * channel, or writes display registers directly. sceGsResetGraph stores the video mode that
 * sceGsSetDefDispEnv later reads, so it comes before any environment is set up. The double-buffer
 * set-up combines the display, drawing and clear builders, and sceGsSwapDBuff sends the result.
 * Image transfers are prepared by a SetDef call and run by the matching Exec call, which works out
 * the size again from the packed registers.
 */
#include "Host/Libgraph/Libgraph.h"

#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/GfxLog.h"
#include "Host/Gs/GsMemory.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Vif/Vif.h"

namespace {

// The video mode of the last sceGsResetGraph; the display size, position and SMODE2 value are
// derived from it.
short g_inter = 1, g_omode = 2, g_ffmode = 1;
sceGsVCallback g_vcb = nullptr;
// Handler id while callVcb is registered, -1 otherwise.
int g_vcbId = -1;

int callVcb(int cause, void*) {
    return g_vcb ? g_vcb(cause) : 0;
}

// With a single A+D register per loop, NLOOP is simply the number of register writes that follow
// the tag.
sceGifTag adTag(uint32_t nloop, bool eop) {
    sceGifTag t{};
    t.NLOOP = nloop;
    t.EOP = eop;
    t.FLG = GIF_FLG_PACKED;
    t.NREG = 1;
    t.REGS = GIF_REG_AD;
    return t;
}

// A choice of 0 becomes 1 (always pass) with the test left enabled; depth writes are switched off
// separately through ZBUF.
uint64_t ztestValue(short ztest) {
    return gsTest(1, ztest ? static_cast<uint64_t>(ztest) : 1);
}

// 8 KB pages of a w x h buffer of the format.
uint32_t pages(uint32_t psm, uint32_t w, uint32_t h) {
    // A page is 64 pixels wide and 32 rows high, or 64 rows at 16 bits. A 640 x 448 buffer takes
    // 10 x 14 = 140 pages at 32 bits and 10 x 7 = 70 at 16 bits.
    uint32_t rows = gsPsmTransferBits(psm) == 16 ? 64 : 32;
    return ((w + 63) / 64) * ((h + rows - 1) / rows);
}

bool sendPath3(const void* p, uint32_t qwc) {
    sceDmaChan* ch = sceDmaGetChan(SCE_DMA_GIF);
    // Nothing is queued: a channel still busy makes the send fail, with a log entry.
    if (sceDmaSync(ch, 0, 0) != 0 || sceDmaSendN(ch, p, static_cast<int>(qwc)) != 0) {
        hostERROR("libgraph: GIF channel busy, %u quadwords not sent", qwc);
        return false;
    }
    return true;
}

// Rounds the image's bits up to whole quadwords: 5 x 5 pixels at 16 bits are 400 bits, so 4
// quadwords. Width and height come from the packed TRXREG value, so they are already cut to 12
// bits.
uint32_t imageQwc(uint64_t bitbltbufPsm, uint64_t trxreg) {
    uint64_t w = trxreg & 0xFFF, h = (trxreg >> 32) & 0xFFF;
    return static_cast<uint32_t>(
        (w * h * uint32_t(gsPsmTransferBits(static_cast<uint32_t>(bitbltbufPsm))) + 127) / 128);
}

} // namespace

int sceGsResetGraph(short mode, short inter, short omode, short ffmode) {
    g_inter = inter;
    g_omode = omode;
    g_ffmode = ffmode;
    hostVblankSetRate(omode == 3 ? 50 : 60);
    // Other modes change the video settings without resetting the GIF or the GS.
    if (mode == 0) {
        hostRegWrite32(GIF_CTRL, 1);
        hostRegWrite64(GS_CSR, 0x200); // GS reset
    }
    hostRegWrite64(GS_SMODE2, static_cast<uint64_t>(inter & 1) | static_cast<uint64_t>(ffmode & 1)
                                                                     << 1);
    return 0;
}

void sceGsResetPath() {
    hostRegWrite32(VIF1_FBRST, 1);
    hostRegWrite32(GIF_CTRL, 1);
}

void sceGsSetDefDispEnv(sceGsDispEnv* disp, short psm, short w, short h, short dx, short dy) {
    // Clearing first means the early returns below leave a display value of 0.
    std::memset(disp, 0, sizeof(*disp));
    disp->pmode = 0x66;
    // A non-interlaced picture gets the frame-mode bit whatever ffmode says.
    bool ffmd = g_ffmode == 1 || g_inter == 0;
    disp->smode2 = static_cast<uint64_t>(g_inter & 1) | static_cast<uint64_t>(ffmd) << 1;
    // The buffer width is counted in units of 64 pixels, rounded up: 640 gives 10. The base page
    // stays 0 here; sceGsSetDefDBuff adds the second buffer's.
    disp->dispfb = static_cast<uint64_t>((w + 63) / 64) << 9 | static_cast<uint64_t>(psm & 0x1F)
                                                                   << 15;
    if (w <= 0 || h <= 0) {
        return;
    }
    // Rounds 2560 / w up to find the horizontal magnification, stored less one. Width 640 gives
    // 3199 / 640 = 4, so magh is 3 and dw is 4 x 640 - 1 = 2559; width 512 gives magh 4 and again
    // 2559.
    uint64_t magh = (2559 + w) / w - 1;
    uint64_t dw = (magh + 1) * w - 1;
    // Interlaced frame mode displays twice the buffer's lines: a height of 224 gives 447,
    // otherwise 223.
    uint64_t dh = (g_inter == 1 && g_ffmode == 1) ? 2 * h - 1 : h - 1;
    uint64_t x, y;
    if (g_omode == 2) {
        // dx is in buffer pixels, so it is scaled by the magnification before the screen origin is
        // added.
        x = dx * (magh + 1) + 636;
        y = dy + (g_inter ? 50 : 25);
    } else if (g_omode == 3) {
        x = dx * (magh + 1) + 656;
        y = dy + (g_inter ? 72 : 36);
    } else {
        hostERROR("sceGsSetDefDispEnv: unsupported output mode %d", g_omode);
        return;
    }
    disp->display = (x & 0xFFF) | (y & 0x7FF) << 12 | (magh & 0xF) << 23 | (dw & 0xFFF) << 32 |
                    (dh & 0x7FF) << 44;
}

void sceGsPutDispEnv(const sceGsDispEnv* disp) {
    hostRegWrite64(GS_PMODE, disp->pmode);
    hostRegWrite64(GS_SMODE2, disp->smode2);
    hostRegWrite64(GS_DISPFB2, disp->dispfb);
    hostRegWrite64(GS_DISPLAY2, disp->display);
    hostRegWrite64(GS_BGCOLOR, disp->bgcolor);
}

int sceGsSetDefDrawEnv(sceGsDrawEnv1* draw, short psm, short w, short h, short ztest, short zpsm) {
    uint32_t fb =
        pages(static_cast<uint32_t>(psm), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // The frame buffer starts at page 0 and the depth buffer right behind it, at page fb;
    // sceGsSetDefDBuff changes both for two buffers.
    draw->frame1 = gsFrame(0, (w + 63) / 64, static_cast<uint64_t>(psm), 0);
    draw->frame1addr = GS_FRAME_1;
    // Without a depth test the mask bit is set, so drawing leaves the depth buffer alone.
    draw->zbuf1 = gsZbuf(fb, static_cast<uint64_t>(zpsm), ztest ? 0 : 1);
    draw->zbuf1addr = GS_ZBUF_1;
    // Places the window centre at primitive coordinate 2048, with 4 fraction bits. For a width of
    // 640 the left edge is 2048 - 320 = 1728, stored as 27648.
    draw->xyoffset1 = gsXyoffset(static_cast<uint64_t>(2048 - w / 2) << 4,
                                 static_cast<uint64_t>(2048 - h / 2) << 4);
    draw->xyoffset1addr = GS_XYOFFSET_1;
    draw->scissor1 = gsScissor(0, static_cast<uint64_t>(w - 1), 0, static_cast<uint64_t>(h - 1));
    draw->scissor1addr = GS_SCISSOR_1;
    draw->prmodecont = 1;
    draw->prmodecontaddr = GS_PRMODECONT;
    draw->colclamp = 1;
    draw->colclampaddr = GS_COLCLAMP;
    // Dithering is turned on for 16-bit formats.
    draw->dthe = gsPsmTransferBits(static_cast<uint32_t>(psm)) == 16 ? 1 : 0;
    draw->dtheaddr = GS_DTHE;
    draw->test1 = ztestValue(ztest);
    draw->test1addr = GS_TEST_1;
    return 8;
}

int sceGsSetDefClear(sceGsClear* clear, short ztest, short x, short y, short w, short h, uint8_t r,
                     uint8_t g, uint8_t b, uint8_t a, uint32_t z) {
    // The depth test passes everywhere during the clear, so old depth values cannot keep parts of
    // the rectangle; testb then sets the test wanted for drawing.
    clear->testa = gsTest(1, 1);
    clear->testaaddr = GS_TEST_1;
    // Primitive 6 is a sprite, drawn from the two opposite corners given by the XYZ2 writes.
    clear->prim = 6;
    clear->primaddr = GS_PRIM;
    clear->rgbaq = gsRgbaq(r, g, b, a, GS_ONE_F);
    clear->rgbaqaddr = GS_RGBAQ;
    clear->xyz2a = gsXyz(static_cast<uint64_t>(x) << 4, static_cast<uint64_t>(y) << 4, z);
    clear->xyz2aaddr = GS_XYZ2;
    clear->xyz2b = gsXyz(static_cast<uint64_t>(x + w) << 4, static_cast<uint64_t>(y + h) << 4, z);
    clear->xyz2baddr = GS_XYZ2;
    clear->testb = ztestValue(ztest);
    clear->testbaddr = GS_TEST_1;
    return 6;
}

int sceGsPutDrawEnv(const sceGifTag* giftag) {
    // In a GIF tag an NREG of 0 stands for 16 registers.
    uint32_t nreg = giftag->NREG ? static_cast<uint32_t>(giftag->NREG) : 16;
    uint32_t qwc = 1 + static_cast<uint32_t>(giftag->NLOOP) * nreg;
    return sendPath3(giftag, qwc) ? 0 : -1;
}

void sceGsSetDefDBuff(sceGsDBuff* db, short psm, short w, short h, short ztest, short zpsm,
                      short clear) {
    std::memset(db, 0, sizeof(*db));
    uint32_t fb =
        pages(static_cast<uint32_t>(psm), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    sceGsSetDefDispEnv(&db->disp[0], psm, w, h, 0, 0);
    sceGsSetDefDispEnv(&db->disp[1], psm, w, h, 0, 0);
    db->disp[0].dispfb |= fb; // shown while buffer 0 is drawn
    // The clear block lies directly behind the drawing environment, so one tag covers both: 8 + 6
    // = 14 writes. With 8 the clear is still filled in but not sent.
    uint32_t nloop = clear ? 14 : 8;
    db->giftag0 = adTag(nloop, true);
    db->giftag1 = adTag(nloop, true);
    sceGsSetDefDrawEnv(&db->draw0, psm, w, h, ztest, zpsm);
    sceGsSetDefDrawEnv(&db->draw1, psm, w, h, ztest, zpsm);
    // Buffer 1 is drawn at page fb, while disp[1] keeps base 0 and so shows buffer 0.
    db->draw1.frame1 |= fb;
    // Both buffers share one depth buffer behind them: at 140 pages each it starts at page 280.
    db->draw0.zbuf1 = (db->draw0.zbuf1 & ~0x1FFull) | (2 * fb);
    db->draw1.zbuf1 = db->draw0.zbuf1;
    // The same corner that XYOFFSET maps to the window's origin, so the clear covers the window
    // exactly.
    short x = static_cast<short>(2048 - w / 2), y = static_cast<short>(2048 - h / 2);
    sceGsSetDefClear(&db->clear0, ztest, x, y, w, h, 0, 0, 0, 0, 0);
    sceGsSetDefClear(&db->clear1, ztest, x, y, w, h, 0, 0, 0, 0, 0);
}

int sceGsSwapDBuff(sceGsDBuff* db, int id) {
    sceGsPutDispEnv(&db->disp[id & 1]);
    return sceGsPutDrawEnv((id & 1) ? &db->giftag1 : &db->giftag0);
}

void sceGsSetHalfOffset(sceGsDrawEnv1* draw, short centerx, short centery, short halfoff) {
    // The offset has 4 fraction bits, so adding 8 moves the picture by half a line for the odd
    // field.
    uint64_t y = (static_cast<uint64_t>(centery) << 4) + ((halfoff & 1) ? 8 : 0);
    draw->xyoffset1 = gsXyoffset(static_cast<uint64_t>(centerx) << 4, y);
}

int sceGsSyncV(int) {
    return hostVblankWaitNext();
}

int sceGsSyncPath(int, uint16_t) {
    bool busy = hostDmacBusy(1) || hostDmacBusy(2) || hostVifStalled(1);
    return busy ? -1 : 0;
}

sceGsVCallback sceGsSyncVCallback(sceGsVCallback func) {
    sceGsVCallback old = g_vcb;
    g_vcb = func;
    // The handler is registered once, and later callbacks just replace g_vcb; null removes it.
    if (func && g_vcbId < 0) {
        g_vcbId = hostVblankAddHandler(HOST_INTC_VBLANK_START, callVcb, nullptr);
    } else if (!func && g_vcbId >= 0) {
        hostVblankRemoveHandler(g_vcbId);
        g_vcbId = -1;
    }
    return old;
}

int sceGsSetDefLoadImage(sceGsLoadImage* lp, short dbp, short dbw, short dpsm, short x, short y,
                         short w, short h) {
    // EOP stays clear because the image tag and its data belong to the same packet.
    lp->giftag0 = adTag(4, false);
    lp->bitbltbuf = gsBitbltbuf(0, 0, 0, static_cast<uint64_t>(dbp), static_cast<uint64_t>(dbw),
                                static_cast<uint64_t>(dpsm));
    lp->bitbltbufaddr = GS_BITBLTBUF;
    lp->trxpos = gsTrxpos(0, 0, static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    lp->trxposaddr = GS_TRXPOS;
    lp->trxreg = gsTrxreg(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    lp->trxregaddr = GS_TRXREG;
    lp->trxdir = 0;
    lp->trxdiraddr = GS_TRXDIR;
    uint32_t qwc = imageQwc(static_cast<uint64_t>(dpsm), lp->trxreg);
    lp->giftag1 = sceGifTag{};
    // NLOOP has 15 bits; a larger image is refused below, after the structure has been filled in.
    lp->giftag1.NLOOP = qwc & 0x7FFF;
    lp->giftag1.EOP = 1;
    lp->giftag1.FLG = GIF_FLG_IMAGE;
    if (qwc > 0x7FFF) {
        hostERROR("sceGsSetDefLoadImage: %u quadwords do not fit one transfer", qwc);
        return -1;
    }
    return 0;
}

int sceGsExecLoadImage(sceGsLoadImage* lp, const void* src) {
    uint32_t qwc = imageQwc((lp->bitbltbuf >> 56) & 0x3F, lp->trxreg);
    // The size is worked out again from the registers, so a structure whose tag no longer agrees
    // with them is refused before anything is sent.
    if (qwc > 0x7FFF || qwc != lp->giftag1.NLOOP) {
        hostERROR("sceGsExecLoadImage: transfer of %u quadwords refused", qwc);
        return -1;
    }
    // Six quadwords: the tag, four register writes and the image tag. The pixels follow from src
    // as a second transfer.
    if (!sendPath3(lp, 6)) {
        return -1;
    }
    return sendPath3(src, qwc) ? 0 : -1;
}

int sceGsSetDefStoreImage(sceGsStoreImage* sp, short sbp, short sbw, short spsm, short x, short y,
                          short w, short h) {
    sp->giftag0 = adTag(5, true);
    sp->bitbltbuf = gsBitbltbuf(static_cast<uint64_t>(sbp), static_cast<uint64_t>(sbw),
                                static_cast<uint64_t>(spsm), 0, 0, 0);
    sp->bitbltbufaddr = GS_BITBLTBUF;
    sp->trxpos = gsTrxpos(static_cast<uint64_t>(x), static_cast<uint64_t>(y), 0, 0);
    sp->trxposaddr = GS_TRXPOS;
    sp->trxreg = gsTrxreg(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    sp->trxregaddr = GS_TRXREG;
    sp->finish = 0;
    sp->finishaddr = GS_FINISH;
    // TRXDIR comes last because writing it starts the transfer, which needs the other registers in
    // place.
    sp->trxdir = 1;
    sp->trxdiraddr = GS_TRXDIR;
    return 0;
}

int sceGsExecStoreImage(sceGsStoreImage* sp, void* dst) {
    uint32_t qwc = imageQwc((sp->bitbltbuf >> 24) & 0x3F, sp->trxreg);
    // No image tag is involved here, so the limit is the 16-bit DMA count and not the 15-bit
    // NLOOP.
    if (qwc > 0xFFFF) {
        hostERROR("sceGsExecStoreImage: transfer of %u quadwords refused", qwc);
        return -1;
    }
    if (!sendPath3(sp, 6)) {
        return -1;
    }
    // The bus is turned towards the host before VIF1 is started, and turned back afterwards.
    hostRegWrite64(GS_BUSDIR, 1);
    uint32_t base = hostDmacChannelBase(SCE_DMA_VIF1);
    hostRegWrite32(base + DMA_MADR, hostDmaAddrOf(dst));
    hostRegWrite32(base + DMA_QWC, qwc);
    hostRegWrite32(base + DMA_CHCR, CHCR_STR); // to memory, normal mode
    hostRegWrite64(GS_BUSDIR, 0);
    return 0;
}
