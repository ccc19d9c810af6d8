#include "CORE/Gfx/PS2/VuPrograms.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Gif/Gif.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Vu/Vu.h"
#include "support/GfxPipeline.h"

namespace {

constexpr uint32_t AREA = HOST_MAINMEM_BASE + 0x00400000u;
constexpr uint32_t DATA = HOST_MAINMEM_BASE + 0x00600000u;

struct Vtx {
    float x, y, z;
    uint32_t colour; // colour or packed normal
};

class Vu1Batch : public GfxPipelineTest {
protected:
    void SetUp() override {
        GfxPipelineTest::SetUp();
        vuRegisterPrograms();
        CDMA::CreateLists(hostPtr(AREA));
        CDMA::mpPrevVifList = nullptr;
        bGDMAInited = 0;
        bGDMAMaskSent = 0;
        gbDoVSync = 0;
        bUploadFlags = 0;
        CDMA::InitDisplayList();
        // The VIF decodes the words after an unpack's data as codes: vertex arrays are padded
        // with zeros (NOPs), so nothing an earlier test left there may remain.
        std::memset(hostPtr(DATA), 0, 0x10000);
        // Identity matrix, unit scale, screen centre at 2048.
        static const float st[8] = {1, 1, 1, 1, 2048, 2048, 0, 0};
        static const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(hostPtr(DATA + 0x3000), st, sizeof st);
        std::memcpy(hostPtr(DATA + 0x3100), id, sizeof id);
        CDMA::AddScaleTransToBuffer(static_cast<const Vertex4D*>(hostPtr(DATA + 0x3000)));
        CDMA::AddTransformMatrixToBuffer(static_cast<const float*>(hostPtr(DATA + 0x3100)), 2);
    }
    // One batch of vertices in a mode, sent through the list and run.
    void batch(ERenderMode mode, const std::vector<Vtx>& vs) {
        CDMA::meMode = mode;
        bUploadFlags |= UPLOAD_MODE;
        CDMA::AddVuAddrSet(mode);
        std::memset(hostPtr(DATA), 0, 0x3000); // zero padding after the vertices
        SVertex3* pos = static_cast<SVertex3*>(hostPtr(DATA));
        SUV* uv = static_cast<SUV*>(hostPtr(DATA + 0x1000));
        uint32_t* col = static_cast<uint32_t*>(hostPtr(DATA + 0x2000));
        for (size_t i = 0; i < vs.size(); ++i) {
            pos[i] = {vs[i].x, vs[i].y, vs[i].z};
            uv[i] = {static_cast<int16_t>(256 * i), 512};
            col[i] = vs[i].colour;
        }
        CDMA::AddVertsPrimAndSize(static_cast<uint32_t>(vs.size()), 1.0f / 256.0f);
        CDMA::AddVertsToBuffer(pos, uv, col, static_cast<uint32_t>(vs.size()), 0.0f);
        log.clear();
        CDMA::StartDisplayList();
    }
    // Path-1 register writes.
    std::vector<HostGsRecord> out() const { return log.regWrites(1); }
    static std::vector<uint8_t> regs(const std::vector<HostGsRecord>& w) {
        std::vector<uint8_t> r;
        for (const HostGsRecord& g : w) {
            r.push_back(g.reg);
        }
        return r;
    }
};

uint32_t setLow(float f) { // z with its lowest bit set: the strip no-draw mark
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w | 1u;
}
float asFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

TEST_F(Vu1Batch, ListClipsDropsAndLeavesTheFarPlaneAlone) {
    batch(eRM_TexClip, {
                           {0, 0, 0, 0x80402010},
                           {0.5f, 0, 0, 0x80402010},
                           {0, 0.5f, 0, 0x80402010},
                           {-3, 0, 0, 0x80808080},
                           {0.5f, 0, 0, 0x80808080},
                           {0, 0.5f, 0, 0x80808080},
                           {-3, 0, 0, 0},
                           {-2, 0, 0, 0},
                           {-3, 0.5f, 0, 0},
                           {0, 0, 5, 0},
                           {0.5f, 0, 5, 0},
                           {0, 0.5f, 5, 0},
                       });
    std::vector<HostGsRecord> w = out();
    // Main packet: PRIM, then ST, RGBAQ, XYZ per vertex; the second and third triangles end
    // with XYZ3 (no kick).
    ASSERT_GE(w.size(), 1u + 36);
    EXPECT_EQ(w[0].reg, GS_PRIM);
    EXPECT_EQ(w[0].value, 3u);
    std::vector<uint8_t> kicks;
    for (int v = 0; v < 12; ++v) {
        kicks.push_back(w[1 + 3 * v + 2].reg);
    }
    EXPECT_EQ(kicks, (std::vector<uint8_t>{GS_XYZ2, GS_XYZ2, GS_XYZ2, GS_XYZ2, GS_XYZ2, GS_XYZ3,
                                           GS_XYZ2, GS_XYZ2, GS_XYZ3, GS_XYZ2, GS_XYZ2, GS_XYZ2}));
    // First vertex: ST (0, 2), halved nothing: colour bytes as given, XYZ at the centre.
    EXPECT_EQ(w[1].reg, GS_ST);
    EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[1].value >> 32)), 2.0f);
    EXPECT_EQ(w[2].value & 0xFFFFFFFFull, 0x80402010ull); // R, G, B, A as the bytes stand
    EXPECT_EQ(w[3].value & 0xFFFFFFFFull, (2048u * 16u) | (2048u * 16u) << 16);
    // One fan follows, for the second triangle only: clipped at x = -1 to a quad.
    std::vector<HostGsRecord> fan(w.begin() + 37, w.end());
    ASSERT_EQ(fan.size(), 1u + 4 * 3);
    EXPECT_EQ(fan[0].reg, GS_PRIM);
    EXPECT_EQ(fan[0].value, 5u);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(fan[1 + 3 * v + 2].reg, GS_XYZ2);
        const uint32_t x = static_cast<uint32_t>(fan[1 + 3 * v + 2].value & 0xFFFF);
        EXPECT_GE(x, 2047u * 16u);
        EXPECT_LE(x, 2049u * 16u);
    }
}

TEST_F(Vu1Batch, StripNoDrawSuppressesOnlyItsTriangle) {
    batch(eRM_StripTexClip, {
                                {0, 0, 0, 0x80808080},
                                {0.5f, 0, 0, 0x80808080},
                                {-3, 0.5f, asFloat(setLow(0.25f)), 0x80808080}, // would clip
                                {0.5f, 0.5f, 0, 0x80808080},
                            });
    std::vector<HostGsRecord> w = out();
    // One fan: for the triangle ending at vertex 3, not for the one marked at vertex 2.
    int prims = 0;
    for (const HostGsRecord& g : w) {
        prims += g.reg == GS_PRIM;
    }
    EXPECT_EQ(prims, 2);
    ASSERT_GT(w.size(), 13u);
    EXPECT_EQ(w[0].value, 4u);
    EXPECT_EQ(w[13].value, 5u);
    // Vertex 2 does not kick; vertex 3 ends a triangle with vertex 2 outside: held and clipped.
    EXPECT_EQ(regs({w[3], w[6], w[9], w[12]}),
              (std::vector<uint8_t>{GS_XYZ2, GS_XYZ2, GS_XYZ3, GS_XYZ3}));
}

// Light block: ambient (0, 0, 0, alpha); light 0 along z with red 127; others off.
void lights(float alpha) {
    uint32_t* b = static_cast<uint32_t*>(hostPtr(DATA + 0x3200));
    const float amb[4] = {0, 0, 0, alpha};
    std::memcpy(b, amb, 16);
    const uint32_t q7[4] = {127, 0, 0, 0x42FE0000u}, q8[4] = {0, 0, 0, 0x46FE0000u};
    std::memcpy(b + 4, q7, 16);
    std::memcpy(b + 8, q8, 16);
    const float dirs[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(b + 12, dirs, 48);
    CDMA::AddLightsToBuffer(static_cast<const Vertex4D*>(hostPtr(DATA + 0x3200)),
                            static_cast<const Vertex4D*>(hostPtr(DATA + 0x3230)));
}

TEST_F(Vu1Batch, LitAlphaDependsOnListOrStripAndSkinsAddOne) {
    struct Case {
        ERenderMode mode;
        float alpha;
        uint64_t want; // R, G, B, A of the first vertex
    } cases[] = {
        {eRM_TexClipLight, 127.0f, 127 | 127ull << 24},
        {eRM_StripTexClipLight, 127.0f, 127 | 128ull << 24},
        {eRM_TexClipLight, 128.0f, 127 | 128ull << 24},
    };
    const uint32_t normalZ = 127u << 16; // signed bytes (0, 0, 127)
    for (const Case& c : cases) {
        lights(c.alpha);
        batch(c.mode, {{0, 0, 0, normalZ}, {0.5f, 0, 0, normalZ}, {0, 0.5f, 0, normalZ}});
        std::vector<HostGsRecord> w = out();
        ASSERT_FALSE(log.transfers.empty());
        EXPECT_FALSE(log.transfers.back().failed);
        EXPECT_EQ(log.vuStarts.size(), 1u);
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(w[2].reg, GS_RGBAQ);
        EXPECT_EQ(w[2].value & 0xFFFFFFFFull, c.want) << c.mode << " " << c.alpha;
    }

    // A skin packet of one bone and one triangle: lit on both sides, alpha + 1, no culling.
    lights(127.0f);
    bUploadFlags |= UPLOAD_MODE;
    CDMA::AddVuAddrSet(eRM_TexClip);
    uint32_t* header = static_cast<uint32_t*>(hostPtr(DATA + 0x4000));
    header[0] = 0 | 9u << 8 | 1u << 16 | 1u << 24; // palette 0, 3 vertices, T 1, B 1
    header[1] = 0 | 3u << 8 | 6u << 16 | 6u << 24; // corners 0, 1, 2; w = T + 5B
    float* palette = static_cast<float*>(hostPtr(DATA + 0x4100));
    const float ident[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(palette, ident, sizeof ident);
    SVertex3* pos = static_cast<SVertex3*>(hostPtr(DATA + 0x4200));
    pos[0] = {0, 0, 0}, pos[1] = {-5, 0, 0}, pos[2] = {0, 0.5f, 0}; // one vertex off screen
    uint32_t* nrm = static_cast<uint32_t*>(hostPtr(DATA + 0x4300));
    nrm[0] = nrm[1] = nrm[2] = 0x81u << 16; // (0, 0, -127): lit from behind
    SUV* uv = static_cast<SUV*>(hostPtr(DATA + 0x4400));
    uv[0] = {16384, 0}, uv[1] = {0, 0}, uv[2] = {0, 0};
    SSkinPacket p = {1, 3, 1, pos, nrm, uv, header, 0};
    CDMA::AddSkinPacketToBuffer(&p, reinterpret_cast<const sMTHMATRIX43*>(palette));
    log.clear();
    CDMA::StartDisplayList();
    std::vector<HostGsRecord> w = out();
    ASSERT_EQ(w.size(), 1u + 9);
    EXPECT_EQ(w[0].value, 3u);
    EXPECT_EQ(regs(w), (std::vector<uint8_t>{GS_PRIM, GS_ST, GS_RGBAQ, GS_XYZ2, GS_ST, GS_RGBAQ,
                                             GS_XYZ2, GS_ST, GS_RGBAQ, GS_XYZ2}));
    EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[1].value)), 0.5f);
    EXPECT_EQ(w[2].value & 0xFFFFFFFFull, 127u | 128u << 24);
}

} // namespace
