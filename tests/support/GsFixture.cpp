/*
 * Packs named fields into 64-bit Graphics Synthesizer register values and sends them to a GsSink
 * to move pixels in and out of local memory or to prepare a small drawing target. The builders
 * keep no state: each widens its fields to 64 bits, shifts them into place and ORs them together.
 * Few of them mask their input, so a negative or too wide value generally spills into neighbouring
 * fields. The transfer and setup functions feed these values to the sink, whose registers carry
 * the state from one call to the next.
 */
#include "support/GsFixture.h"

#include <cstring>

#include "Host/Gs/HostGs.h"

namespace gsfx {

uint64_t frame(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t fbmsk) {
    return uint64_t(fbp) | uint64_t(fbw) << 16 | uint64_t(psm) << 24 | uint64_t(fbmsk) << 32;
}
uint64_t zbuf(uint32_t zbp, uint32_t psm, bool zmsk) {
    // Only the low four bits of the format fit the field: 49 (0x31) is stored as 1.
    return uint64_t(zbp) | uint64_t(psm & 15) << 24 | uint64_t(zmsk) << 32;
}
uint64_t scissor(int x0, int x1, int y0, int y1) {
    // Both ends are inclusive, so 0 to 63 covers 64 pixels.
    return uint64_t(x0) | uint64_t(x1) << 16 | uint64_t(y0) << 32 | uint64_t(y1) << 48;
}
uint64_t xyoffset(int ofx, int ofy) {
    return uint64_t(ofx) | uint64_t(ofy) << 32;
}
uint64_t test(bool ate, int atst, int aref, int afail, bool date, bool datm, bool zte, int ztst) {
    return uint64_t(ate) | uint64_t(atst) << 1 | uint64_t(aref) << 4 | uint64_t(afail) << 12 |
           uint64_t(date) << 14 | uint64_t(datm) << 15 | uint64_t(zte) << 16 | uint64_t(ztst) << 17;
}
uint64_t alpha(int a, int b, int c, int d, int fix) {
    return uint64_t(a) | uint64_t(b) << 2 | uint64_t(c) << 4 | uint64_t(d) << 6 |
           uint64_t(fix) << 32;
}
uint64_t prim(int type, bool iip, bool tme, bool fge, bool abe, bool fst, int ctxt) {
    return uint64_t(type) | uint64_t(iip) << 3 | uint64_t(tme) << 4 | uint64_t(fge) << 5 |
           uint64_t(abe) << 6 | uint64_t(fst) << 8 | uint64_t(ctxt) << 9;
}
uint64_t rgbaq(int r, int g, int b, int a, float q) {
    uint32_t qb;
    // The register takes the float's bit pattern, not a converted integer: 1.0f goes in as
    // 0x3F800000.
    std::memcpy(&qb, &q, 4);
    return uint64_t(r) | uint64_t(g) << 8 | uint64_t(b) << 16 | uint64_t(a) << 24 |
           uint64_t(qb) << 32;
}
uint64_t st(float s, float t) {
    uint32_t sb, tb;
    std::memcpy(&sb, &s, 4);
    std::memcpy(&tb, &t, 4);
    return uint64_t(sb) | uint64_t(tb) << 32;
}
uint64_t uv(int u16, int v16) {
    return uint64_t(u16) | uint64_t(v16) << 16;
}
uint64_t xyz(int x16, int y16, uint32_t z) {
    // Narrowing to 16 bits first keeps a negative coordinate's sign bits out of y and z.
    return uint64_t(uint16_t(x16)) | uint64_t(uint16_t(y16)) << 16 | uint64_t(z) << 32;
}
uint64_t xyzf(int x16, int y16, uint32_t z, int f) {
    // Depth has 24 bits here; the mask keeps larger values out of the fog byte at bit 56.
    return uint64_t(uint16_t(x16)) | uint64_t(uint16_t(y16)) << 16 | uint64_t(z & 0xFFFFFF) << 32 |
           uint64_t(f) << 56;
}
uint64_t tex0(uint32_t tbp, uint32_t tbw, uint32_t psm, int tw, int th, bool tcc, int tfx,
              uint32_t cbp, uint32_t cpsm, bool csm, int csa, int cld) {
    return uint64_t(tbp) | uint64_t(tbw) << 14 | uint64_t(psm) << 20 | uint64_t(tw) << 26 |
           uint64_t(th) << 30 | uint64_t(tcc) << 34 | uint64_t(tfx) << 35 | uint64_t(cbp) << 37 |
           uint64_t(cpsm) << 51 | uint64_t(csm) << 55 | uint64_t(csa) << 56 | uint64_t(cld) << 61;
}
uint64_t tex1(bool lcm, int mxl, int mmag, int mmin, bool mtba, int l, int k16) {
    // k is signed 12-bit fixed point with four fraction bits, so -16 (-1.0) becomes 0xFF0.
    return uint64_t(lcm) | uint64_t(mxl) << 2 | uint64_t(mmag) << 5 | uint64_t(mmin) << 6 |
           uint64_t(mtba) << 9 | uint64_t(l) << 19 | uint64_t(uint32_t(k16) & 0xFFF) << 32;
}
uint64_t clampReg(int wms, int wmt, int minu, int maxu, int minv, int maxv) {
    return uint64_t(wms) | uint64_t(wmt) << 2 | uint64_t(minu) << 4 | uint64_t(maxu) << 14 |
           uint64_t(minv) << 24 | uint64_t(maxv) << 34;
}
uint64_t bitbltbuf(uint32_t sbp, uint32_t sbw, uint32_t spsm, uint32_t dbp, uint32_t dbw,
                   uint32_t dpsm) {
    return uint64_t(sbp) | uint64_t(sbw) << 16 | uint64_t(spsm) << 24 | uint64_t(dbp) << 32 |
           uint64_t(dbw) << 48 | uint64_t(dpsm) << 56;
}
uint64_t trxpos(int ssx, int ssy, int dsx, int dsy, int dir) {
    return uint64_t(ssx) | uint64_t(ssy) << 16 | uint64_t(dsx) << 32 | uint64_t(dsy) << 48 |
           uint64_t(dir) << 59;
}
uint64_t trxreg(int w, int h) {
    return uint64_t(w) | uint64_t(h) << 32;
}

void upload(GsSink& gs, uint32_t dbp, uint32_t dbw, uint32_t psm, int x, int y, int w, int h,
            const std::vector<uint8_t>& bytes) {
    gs.writeReg(2, GS_BITBLTBUF, bitbltbuf(0, 0, 0, dbp, dbw, psm));
    gs.writeReg(2, GS_TRXPOS, trxpos(0, 0, x, y));
    gs.writeReg(2, GS_TRXREG, trxreg(w, h));
    // Writing TRXDIR starts the transfer, so the buffer, position and size must be set before it.
    gs.writeReg(2, GS_TRXDIR, 0);
    // Rounds up to whole quadwords of two words each, the tail left zero: 20 bytes give 2
    // quadwords, or 4 words.
    std::vector<uint64_t> qw((bytes.size() + 15) / 16 * 2, 0);
    std::memcpy(qw.data(), bytes.data(), bytes.size());
    gs.writeImage(2, qw.data(), uint32_t(qw.size() / 2));
}

std::vector<uint8_t> download(GsSink& gs, uint32_t sbp, uint32_t sbw, uint32_t psm, int x, int y,
                              int w, int h, uint32_t bytes) {
    gs.writeReg(2, GS_BITBLTBUF, bitbltbuf(sbp, sbw, psm, 0, 0, 0));
    gs.writeReg(2, GS_TRXPOS, trxpos(x, y, 0, 0));
    gs.writeReg(2, GS_TRXREG, trxreg(w, h));
    gs.writeReg(2, GS_TRXDIR, 1);
    std::vector<uint64_t> qw((bytes + 15) / 16 * 2, 0);
    uint32_t got = gs.readImage(qw.data(), uint32_t(qw.size() / 2));
    std::vector<uint8_t> out(bytes);
    // The sink's count is in quadwords. The smaller size guards both buffers: for 20 bytes, 2
    // quadwords copy 20, while a short read of 1 copies 16 and leaves the last 4 zero.
    std::memcpy(out.data(), qw.data(), std::min<size_t>(bytes, got * 16));
    return out;
}

void drawSetup(GsSink& gs, uint32_t fpsm, uint32_t zpsm) {
    gs.writeReg(1, GS_FRAME_1, frame(0, 1, fpsm));
    gs.writeReg(1, GS_ZBUF_1, zbuf(8, zpsm)); // page 8, clear of a 64x64 frame
    // The offset is in 12.4 fixed point and is subtracted from vertex positions, so a vertex x of
    // (2048 + 10) * 16 lands on pixel 10.
    gs.writeReg(1, GS_XYOFFSET_1, xyoffset(2048 * 16, 2048 * 16));
    gs.writeReg(1, GS_SCISSOR_1, scissor(0, 63, 0, 63));
    gs.writeReg(1, GS_TEST_1, test(false, 0, 0, 0, false, false, true, 1));
    // Takes the primitive's attributes from PRIM rather than PRMODE, so the flags packed by prim()
    // apply.
    gs.writeReg(1, GS_PRMODECONT, 1);
    // Colours beyond 0 to 255 clamp instead of wrapping.
    gs.writeReg(1, GS_COLCLAMP, 1);
}

} // namespace gsfx
