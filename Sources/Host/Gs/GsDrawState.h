#pragma once
// The drawing registers of one primitive, decoded once: shared by both rasterisers.

#include <cstdint>

#include "Host/Gs/HostGs.h"

struct HostGs::DrawState {
    // primitive attributes
    bool iip, tme, fge, abe, fst;
    int ctxt;
    // frame and depth buffers
    uint32_t fbp, fbw, fpsm, fbmsk;
    uint32_t zbp, zpsm;
    bool zmsk;
    uint32_t zmax;
    // scissor, inclusive
    int scx0, scx1, scy0, scy1;
    // tests
    bool ate, date, datm, zte;
    int atst, aref, afail, ztst;
    // blending
    int ba, bb, bc, bd, bfix;
    bool pabe, colclamp, dthe, fba;
    int dimx[4][4];
    int fogcol[3];
    // texture
    int tw, th; // log2 sizes, level 0
    uint32_t tpsm, cpsm;
    bool tcc, csm;
    int tfx, csa;
    uint32_t tbp[7], tbw[7];
    int wms, wmt, minu, maxu, minv, maxv;
    bool lcm;
    int mxl, mmag, mmin, l;
    float k;
    bool needLod; // whether the level of detail changes the result
    bool indexed, clut16;
    uint32_t clutOff;
    int ta0, ta1;
    bool aem;
};
