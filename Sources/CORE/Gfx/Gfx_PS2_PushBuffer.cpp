// Primitives that go straight into the frame's display list in call order.
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"

namespace {
constexpr unsigned int kWholeTexture = 255;

// A record as the vector unit takes it: colours halved, coordinates in fixed point.
Def_PS2_ALPHAFACE::Vertex packed(const sGFXVECTORex& r, float u, float v) {
    Def_PS2_ALPHAFACE::Vertex out;
    out.Position = {r.x, r.y, r.z};
    out.R = r.R >> 1;
    out.G = r.G >> 1;
    out.B = r.B >> 1;
    out.A = r.A >> 1;
    out.U = gfxFixedUV(u);
    out.V = gfxFixedUV(v);
    return out;
}
} // namespace

void cGFXCONTEXT_PS2::DrawTriangleEx(sGFXVECTORex* v, int i0, int i1, int i2, char) {
    if (!v) {
        return;
    }
    const Def_PS2_ALPHAFACE::Vertex tri[3] = {packed(v[i0], v[i0].u, v[i0].v),
                                              packed(v[i1], v[i1].u, v[i1].v),
                                              packed(v[i2], v[i2].u, v[i2].v)};
    if (bUploadFlags) {
        CDMA::AddVuAddrSet(CDMA::meMode);
    }
    CDMA::EnsureRoom(21);
    gfxAddVertexPacket(tri, 3, 0);
}

void cGFXCONTEXT_PS2::DrawPushBuffer(sGFXVECTORex* v, int perPrimitive, int count, int slot,
                                     int* regions, int* flags) {
    // The slot number and the shape come from the caller's data: anything else draws nothing.
    if (!v || slot < 0 || slot > 255 || (perPrimitive != 3 && perPrimitive != 4)) {
        return;
    }
    PS2_MAPSLOT* map = gfxFaceSlot(unsigned(slot));
    if (!map || !map->info) {
        return;
    }
    static const int kTriangle[3] = {0, 1, 2};
    static const int kQuad[4] = {0, 1, 3, 2};
    const int* order = perPrimitive == 4 ? kQuad : kTriangle;
    CRenderer::SetRenderMode(eRM_StripTexClip);
    const int flagWord = flags ? *flags : 0;
    ps2_sys_SetCurrentMapSlot((flagWord & GFX_AF_ADDITIVE_MASK) ? 1 : 0, map, map->K, map->L);
    gfxWriteDepthMask(true);
    for (int p = 0; p < count; ++p) {
        const unsigned int region = regions ? unsigned(regions[p]) : kWholeTexture;
        Def_PS2_ALPHAFACE::Vertex strip[4];
        for (int c = 0; c < perPrimitive; ++c) {
            const sGFXVECTORex& r = v[p * perPrimitive + order[c]];
            float u = r.u, t = r.v;
            gfxRegionUV(map, region, u, t);
            strip[c] = packed(r, u, t);
        }
        // Without it the vector unit would read the strip with the previous mode's layout.
        if (bUploadFlags) {
            CDMA::AddVuAddrSet(CDMA::meMode);
        }
        CDMA::EnsureRoom(22);
        gfxAddVertexPacket(strip, uint32_t(perPrimitive), 2);
    }
    gfxWriteDepthMask(false);
    CRenderer::SetRenderMode(eRM_TexClip);
}
