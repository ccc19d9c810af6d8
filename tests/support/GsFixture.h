#pragma once
// Builders for graphics-synthesizer test input: register values packed from their fields,
// transfers, and a GS set up to draw into a small frame.

#include <cstdint>
#include <vector>

#include "Host/Gs/GsSink.h"

namespace gsfx {

uint64_t frame(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t fbmsk = 0);
uint64_t zbuf(uint32_t zbp, uint32_t psm, bool zmsk = false);
uint64_t scissor(int x0, int x1, int y0, int y1);
uint64_t xyoffset(int ofx, int ofy);
uint64_t test(bool ate, int atst, int aref, int afail, bool date, bool datm, bool zte, int ztst);
uint64_t alpha(int a, int b, int c, int d, int fix);
uint64_t prim(int type, bool iip = false, bool tme = false, bool fge = false, bool abe = false,
              bool fst = false, int ctxt = 0);
uint64_t rgbaq(int r, int g, int b, int a, float q = 1.0f);
uint64_t st(float s, float t);
uint64_t uv(int u16, int v16); // 12.4 fixed point
uint64_t xyz(int x16, int y16, uint32_t z);
uint64_t xyzf(int x16, int y16, uint32_t z, int f);
uint64_t tex0(uint32_t tbp, uint32_t tbw, uint32_t psm, int tw, int th, bool tcc, int tfx,
              uint32_t cbp = 0, uint32_t cpsm = 0, bool csm = false, int csa = 0, int cld = 0);
uint64_t tex1(bool lcm, int mxl, int mmag, int mmin, bool mtba, int l, int k16);
uint64_t clampReg(int wms, int wmt, int minu, int maxu, int minv, int maxv);
uint64_t bitbltbuf(uint32_t sbp, uint32_t sbw, uint32_t spsm, uint32_t dbp, uint32_t dbw,
                   uint32_t dpsm);
uint64_t trxpos(int ssx, int ssy, int dsx, int dsy, int dir = 0);
uint64_t trxreg(int w, int h);

// Host-to-local transfer of packed pixel bytes (padded to whole quadwords).
void upload(GsSink& gs, uint32_t dbp, uint32_t dbw, uint32_t psm, int x, int y, int w, int h,
            const std::vector<uint8_t>& bytes);
// Local-to-host transfer; returns the packed bytes (bytes = what the rectangle takes).
std::vector<uint8_t> download(GsSink& gs, uint32_t sbp, uint32_t sbw, uint32_t psm, int x, int y,
                              int w, int h, uint32_t bytes);

// Context 1 drawing into a PSMCT32 frame at block 0 with width 64, Z24 at page 8, offset
// 2048/2048 and a full scissor; no tests except depth ALWAYS, no blending.
void drawSetup(GsSink& gs, uint32_t fpsm = 0, uint32_t zpsm = 49);

} // namespace gsfx
