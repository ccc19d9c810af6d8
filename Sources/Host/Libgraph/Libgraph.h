#pragma once
// The console's graphics library over the host GIF, DMA and vertical-blank clock: GS
// reset, display and drawing environments, double buffering, image transfers and the
// vertical-sync calls.

#include <cstdint>

#include "Host/Gif/Gif.h"

// A GIF tag (128 bits).
struct alignas(16) sceGifTag {
    uint64_t NLOOP : 15;
    uint64_t EOP : 1;
    uint64_t pad16 : 30;
    uint64_t PRE : 1;
    uint64_t PRIM : 11;
    uint64_t FLG : 2;
    uint64_t NREG : 4;
    uint64_t REGS;
};
static_assert(sizeof(sceGifTag) == 16);

// GIF tag FLG values.
enum { GIF_FLG_PACKED = 0, GIF_FLG_REGLIST = 1, GIF_FLG_IMAGE = 2 };

// Register value packers.
constexpr uint64_t gsFrame(uint64_t fbp, uint64_t fbw, uint64_t psm, uint64_t fbmsk) {
    return (fbp & 0x1FF) | (fbw & 0x3F) << 16 | (psm & 0x3F) << 24 | (fbmsk & 0xFFFFFFFF) << 32;
}
constexpr uint64_t gsZbuf(uint64_t zbp, uint64_t psm, uint64_t zmsk) {
    return (zbp & 0x1FF) | (psm & 0xF) << 24 | (zmsk & 1) << 32;
}
constexpr uint64_t gsXyoffset(uint64_t ofx, uint64_t ofy) {
    return (ofx & 0xFFFF) | (ofy & 0xFFFF) << 32;
}
constexpr uint64_t gsScissor(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    return (x0 & 0x7FF) | (x1 & 0x7FF) << 16 | (y0 & 0x7FF) << 32 | (y1 & 0x7FF) << 48;
}
constexpr uint64_t gsTest(uint64_t zte, uint64_t ztst) {
    return (zte & 1) << 16 | (ztst & 3) << 17;
}
constexpr uint64_t gsRgbaq(uint64_t r, uint64_t g, uint64_t b, uint64_t a, uint32_t qBits) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24 |
           static_cast<uint64_t>(qBits) << 32;
}
constexpr uint64_t gsXyz(uint64_t x, uint64_t y, uint64_t z) {
    return (x & 0xFFFF) | (y & 0xFFFF) << 16 | (z & 0xFFFFFFFF) << 32;
}
constexpr uint64_t gsBitbltbuf(uint64_t sbp, uint64_t sbw, uint64_t spsm, uint64_t dbp,
                               uint64_t dbw, uint64_t dpsm) {
    return (sbp & 0x3FFF) | (sbw & 0x3F) << 16 | (spsm & 0x3F) << 24 | (dbp & 0x3FFF) << 32 |
           (dbw & 0x3F) << 48 | (dpsm & 0x3F) << 56;
}
constexpr uint64_t gsTrxpos(uint64_t ssax, uint64_t ssay, uint64_t dsax, uint64_t dsay) {
    return (ssax & 0x7FF) | (ssay & 0x7FF) << 16 | (dsax & 0x7FF) << 32 | (dsay & 0x7FF) << 48;
}
constexpr uint64_t gsTrxreg(uint64_t w, uint64_t h) {
    return (w & 0xFFF) | (h & 0xFFF) << 32;
}
constexpr uint32_t GS_ONE_F = 0x3F800000u; // 1.0f, the Q of untextured colours

struct alignas(16) sceGsDispEnv {
    uint64_t pmode, smode2, dispfb, display, bgcolor;
};

// Eight A+D pairs: value, then register number.
struct alignas(16) sceGsDrawEnv1 {
    uint64_t frame1, frame1addr;
    uint64_t zbuf1, zbuf1addr;
    uint64_t xyoffset1, xyoffset1addr;
    uint64_t scissor1, scissor1addr;
    uint64_t prmodecont, prmodecontaddr;
    uint64_t colclamp, colclampaddr;
    uint64_t dthe, dtheaddr;
    uint64_t test1, test1addr;
};
static_assert(sizeof(sceGsDrawEnv1) == 128);

// A full-rectangle clear: six A+D pairs.
struct alignas(16) sceGsClear {
    uint64_t testa, testaaddr;
    uint64_t prim, primaddr;
    uint64_t rgbaq, rgbaqaddr;
    uint64_t xyz2a, xyz2aaddr;
    uint64_t xyz2b, xyz2baddr;
    uint64_t testb, testbaddr;
};
static_assert(sizeof(sceGsClear) == 96);

struct alignas(16) sceGsDBuff {
    sceGsDispEnv disp[2];
    sceGifTag giftag0;
    sceGsDrawEnv1 draw0;
    sceGsClear clear0;
    sceGifTag giftag1;
    sceGsDrawEnv1 draw1;
    sceGsClear clear1;
};

// Host-to-local transfer: the set-up packet, then the image tag.
struct alignas(16) sceGsLoadImage {
    sceGifTag giftag0;
    uint64_t bitbltbuf, bitbltbufaddr;
    uint64_t trxpos, trxposaddr;
    uint64_t trxreg, trxregaddr;
    uint64_t trxdir, trxdiraddr;
    sceGifTag giftag1;
};
static_assert(sizeof(sceGsLoadImage) == 96);

// Local-to-host transfer set-up.
struct alignas(16) sceGsStoreImage {
    sceGifTag giftag0;
    uint64_t bitbltbuf, bitbltbufaddr;
    uint64_t trxpos, trxposaddr;
    uint64_t trxreg, trxregaddr;
    uint64_t finish, finishaddr;
    uint64_t trxdir, trxdiraddr;
};
static_assert(sizeof(sceGsStoreImage) == 96);

// Z test choices of the environment set-ups: 0 off (no depth writes), else the ZTST value
// (1 always, 2 greater or equal, 3 greater).
int sceGsResetGraph(short mode, short inter, short omode, short ffmode);
void sceGsResetPath();
void sceGsSetDefDispEnv(sceGsDispEnv* disp, short psm, short w, short h, short dx, short dy);
void sceGsPutDispEnv(const sceGsDispEnv* disp);
// Returns the number of registers written (8).
int sceGsSetDefDrawEnv(sceGsDrawEnv1* draw, short psm, short w, short h, short ztest, short zpsm);
// Returns the number of registers written (6). x, y, w, h in primitive coordinates (pixels).
int sceGsSetDefClear(sceGsClear* clear, short ztest, short x, short y, short w, short h, uint8_t r,
                     uint8_t g, uint8_t b, uint8_t a, uint32_t z);
// Sends the PACKED packet that starts with the tag (1 + NLOOP x NREG quadwords) on PATH3
// and waits for it.
int sceGsPutDrawEnv(const sceGifTag* giftag);
void sceGsSetDefDBuff(sceGsDBuff* db, short psm, short w, short h, short ztest, short zpsm,
                      short clear);
// Shows buffer id & 1 and draws into the other.
int sceGsSwapDBuff(sceGsDBuff* db, int id);
void sceGsSetHalfOffset(sceGsDrawEnv1* draw, short centerx, short centery, short halfoff);
// Waits for the next vertical blank; returns the field (0 even, 1 odd).
int sceGsSyncV(int mode);
// 0 when channels 1 and 2 and the paths are idle, else -1.
int sceGsSyncPath(int mode, uint16_t timeout);
// Called at each vertical-blank start with the cause (2); returns the previous callback.
using sceGsVCallback = int (*)(int);
sceGsVCallback sceGsSyncVCallback(sceGsVCallback func);
int sceGsSetDefLoadImage(sceGsLoadImage* lp, short dbp, short dbw, short dpsm, short x, short y,
                         short w, short h);
int sceGsExecLoadImage(sceGsLoadImage* lp, const void* src);
int sceGsSetDefStoreImage(sceGsStoreImage* sp, short sbp, short sbw, short spsm, short x, short y,
                          short w, short h);
int sceGsExecStoreImage(sceGsStoreImage* sp, void* dst);
