#include "CORE/Gfx/PS2/VuPrograms.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Gif/Gif.h"
#include "Host/Gs/HostGs.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Vu/Vu.h"
#include "support/GfxPipeline.h"
#include "support/GsFixture.h"
#include "support/TraceRecorder.h"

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
    // One batch of vertices in a mode, sent through the list and run; texture coordinates
    // (256, 512) apart unless given.
    void batch(ERenderMode mode, const std::vector<Vtx>& vs, const std::vector<SUV>& uvs = {}) {
        CDMA::meMode = mode;
        bUploadFlags |= UPLOAD_MODE;
        CDMA::AddVuAddrSet(mode);
        std::memset(hostPtr(DATA), 0, 0x3000); // zero padding after the vertices
        SVertex3* pos = static_cast<SVertex3*>(hostPtr(DATA));
        SUV* uv = static_cast<SUV*>(hostPtr(DATA + 0x1000));
        uint32_t* col = static_cast<uint32_t*>(hostPtr(DATA + 0x2000));
        for (size_t i = 0; i < vs.size(); ++i) {
            pos[i] = {vs[i].x, vs[i].y, vs[i].z};
            uv[i] = i < uvs.size() ? uvs[i] : SUV{static_cast<int16_t>(256 * i), 512};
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

TEST_F(Vu1Batch, EachClipPlaneClipsOneVertexAndDropsAWholeTriangle) {
    struct Case {
        const char* plane;
        float x, y, z; // a point beyond that plane only
    } cases[] = {{"near", 0.1f, 0.1f, -3},
                 {"right", 3, 0.1f, 0},
                 {"left", -3, 0.1f, 0},
                 {"top", 0.1f, 3, 0},
                 {"bottom", 0.1f, -3, 0}};
    for (const Case& c : cases) {
        batch(eRM_TexClip, {{c.x, c.y, c.z, 0x80808080u},
                            {0.5f, 0, 0, 0x80808080u},
                            {0, 0.5f, 0, 0x80808080u},
                            {c.x, c.y, c.z, 0},
                            {c.x + 0.5f, c.y, c.z, 0},
                            {c.x, c.y + 0.5f, c.z, 0}});
        std::vector<HostGsRecord> w = out();
        // Main packet, then one fan: the clipped triangle as a quad; the other is dropped.
        ASSERT_EQ(w.size(), 1u + 18 + 1 + 12) << c.plane;
        EXPECT_EQ(w[9].reg, GS_XYZ3) << c.plane;
        EXPECT_EQ(w[18].reg, GS_XYZ3) << c.plane;
        EXPECT_EQ(w[19].value, 5u) << c.plane;
        for (int v = 0; v < 4; ++v) {
            const uint64_t xyz = w[20 + 3 * v + 2].value;
            const float x = static_cast<float>(static_cast<int32_t>(xyz & 0xFFFF)) / 16 - 2048;
            const float y =
                static_cast<float>(static_cast<int32_t>((xyz >> 16) & 0xFFFF)) / 16 - 2048;
            const float z = static_cast<float>(static_cast<int32_t>(xyz >> 32)) / 16;
            EXPECT_LE(std::fabs(x), 1.0625f) << c.plane << " " << v;
            EXPECT_LE(std::fabs(y), 1.0625f) << c.plane << " " << v;
            EXPECT_GE(z, -1.0625f) << c.plane << " " << v;
        }
    }
}

// Through a perspective matrix (w = z, the near plane at z = 1), a triangle with a corner
// behind the eye is cut where its edges cross the near plane, in front of the eye: every corner
// of the fan lies on the triangle's side of the screen's centre, none flipped through it.
TEST_F(Vu1Batch, ACornerBehindTheEyeIsCutAtTheNearPlaneInFront) {
    static const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.02f, 1, 0, 0, -2.02f, 0};
    std::memcpy(hostPtr(DATA + 0x3140), perspective, sizeof perspective);
    CDMA::AddTransformMatrixToBuffer(static_cast<const float*>(hostPtr(DATA + 0x3140)), 2);
    batch(eRM_TexClip,
          {{1, 0.5f, 5, 0x80808080u}, {-1, 0.5f, 5, 0x80808080u}, {0, 0.5f, -5, 0x80808080u}});
    std::vector<HostGsRecord> w = out();
    ASSERT_EQ(w.size(), 1u + 9 + 1 + 12);
    EXPECT_EQ(w[10].value, 5u);
    // The edges from the front corners reach the near plane at z = 1, where y / w = 0.5 and x
    // has come to within 0.6 of the centre.
    for (int v = 0; v < 4; ++v) {
        const uint64_t xyz = w[11 + 3 * v + 2].value;
        const float x = static_cast<float>(static_cast<int32_t>(xyz & 0xFFFF)) / 16 - 2048;
        const float y = static_cast<float>(static_cast<int32_t>((xyz >> 16) & 0xFFFF)) / 16 - 2048;
        EXPECT_GE(y, 0.0625f) << v;
        EXPECT_LE(y, 0.5625f) << v;
        EXPECT_LE(std::fabs(x), 0.625f) << v;
    }
}

// A clipped vertex takes both texture coordinates from the same place on its edge as its
// position: with s = x + 4 and t = 2y + 4 at the corners, so at every vertex of the fan.
TEST_F(Vu1Batch, ClippedVerticesInterpolateBothTextureCoordinates) {
    const std::vector<Vtx> tri = {
        {-3, 0, 0, 0x80808080u}, {0.5f, 0, 0, 0x80808080u}, {0, 0.5f, 0, 0x80808080u}};
    std::vector<SUV> uvs;
    for (const Vtx& v : tri) {
        uvs.push_back(
            {static_cast<int16_t>(256 * (v.x + 4)), static_cast<int16_t>(256 * (2 * v.y + 4))});
    }
    batch(eRM_TexClip, tri, uvs);
    std::vector<HostGsRecord> w = out();
    ASSERT_EQ(w.size(), 1u + 9 + 1 + 12);
    int checked = 0;
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const HostGsRecord& st = w[11 + 3 * v];
        const HostGsRecord& xyz = w[11 + 3 * v + 2];
        ASSERT_EQ(st.reg, GS_ST);
        const float x = static_cast<float>(xyz.value & 0xFFFF) / 16 - 2048;
        const float y = static_cast<float>((xyz.value >> 16) & 0xFFFF) / 16 - 2048;
        const float s = asFloat(static_cast<uint32_t>(st.value));
        const float t = asFloat(static_cast<uint32_t>(st.value >> 32));
        EXPECT_NEAR(s, x + 4, 0.07f);
        EXPECT_NEAR(t, 2 * y + 4, 0.13f);
        checked += std::fabs(x + 1) < 0.07f ? 1 : 0;
    }
    EXPECT_EQ(checked, 2) << "two vertices made on the clip line";
}

// Writes the light block the batch programs read: ambient, the two colour rows, directions.
void lightBlock(const float (&amb)[4], const uint32_t (&q7)[4], const uint32_t (&q8)[4],
                const float (&dirs)[12]) {
    uint32_t* b = static_cast<uint32_t*>(hostPtr(DATA + 0x3200));
    std::memcpy(b, amb, 16);
    std::memcpy(b + 4, q7, 16);
    std::memcpy(b + 8, q8, 16);
    std::memcpy(b + 12, dirs, 48);
    CDMA::AddLightsToBuffer(static_cast<const Vertex4D*>(hostPtr(DATA + 0x3200)),
                            static_cast<const Vertex4D*>(hostPtr(DATA + 0x3230)));
}

// Light block: ambient (0, 0, 0, alpha); light 0 along z with red 127; others off.
void lights(float alpha) {
    lightBlock({0, 0, 0, alpha}, {127, 0, 0, 0x42FE0000u}, {0, 0, 0, 0x46FE0000u},
               {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
}

// Light block: ambient (10, 20, 30, alpha); light 0 along z in red, light 1 along x in green.
void twoLights(float alpha) {
    lightBlock({10, 20, 30, alpha}, {127, 0, 0, 0}, {0, 127, 0, 0},
               {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
}

uint32_t normal(int x, int y, int z) {
    return static_cast<uint32_t>(x & 0xFF) | static_cast<uint32_t>(y & 0xFF) << 8 |
           static_cast<uint32_t>(z & 0xFF) << 16;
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

    // Both lights reach a skinned vertex, each from either side.
    twoLights(127.0f);
    nrm[0] = normal(-30, 0, -40);
    bUploadFlags |= UPLOAD_MODE;
    CDMA::AddVuAddrSet(eRM_TexClip);
    CDMA::AddSkinPacketToBuffer(&p, reinterpret_cast<const sMTHMATRIX43*>(palette));
    log.clear();
    CDMA::StartDisplayList();
    w = out();
    ASSERT_EQ(w.size(), 1u + 9);
    EXPECT_EQ(w[2].value & 0xFFFFFFFFull, 50u | 50u << 8 | 30u << 16 | 128u << 24);
}

TEST_F(Vu1Batch, LitColoursAddEachLightOverTheAmbient) {
    twoLights(128.0f);
    batch(eRM_TexClipLight, {{0, 0, 0, normal(30, 0, 40)},
                             {0.5f, 0, 0, normal(-30, 0, 40)},
                             {0, 0.5f, 0, normal(0, 0, -127)}});
    std::vector<HostGsRecord> w = out();
    ASSERT_EQ(w.size(), 10u);
    const uint64_t want[3] = {50 | 50u << 8 | 30u << 16 | 128u << 24,
                              50 | 20u << 8 | 30u << 16 | 128u << 24,
                              10 | 20u << 8 | 30u << 16 | 128u << 24};
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(w[2 + 3 * v].value & 0xFFFFFFFFull, want[v]) << v;
        // Q rides in RGBAQ; ST = (u, v) x the batch scale x q.
        EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[2 + 3 * v].value >> 32)), 1.0f);
        EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[1 + 3 * v].value)), static_cast<float>(v));
        EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[1 + 3 * v].value >> 32)), 2.0f);
    }
}

TEST_F(Vu1Batch, ABatchProgramStartedAtItsOwnEntryRunsOnWhatIsLoaded) {
    batch(eRM_TexClip, {{0, 0, 0, 0x80402010}, {0.5f, 0, 0, 0x80402010}, {0, 0.5f, 0, 0x80402010}});
    const std::vector<HostGsRecord> first = out();
    ASSERT_EQ(first.size(), 10u);
    log.clear();
    hostVuStart(1, 465);
    const std::vector<HostGsRecord> again = out();
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].reg, first[i].reg) << i;
        EXPECT_EQ(again[i].value, first[i].value) << i;
    }
}

TEST_F(Vu1Batch, EnvironmentMapCoordinatesAreHalvedForStrips) {
    // E = rows (1, 2), (3, 5), (7, 11), reflection factor 96; (S, T) = n E.
    const float env[16] = {1, 2, 0, 0, 3, 5, 0, 0, 7, 11, 0, 0, 0, 0, 0, 0};
    const uint32_t n = 64u | 32u << 8 | 16u << 16; // normal (64, 32, 16): n = (0.5, 0.25, 0.125)
    struct Case {
        ERenderMode mode;
        float s, t;
    } cases[] = {{eRM_TexClipEnvMap, 2.125f, 3.625f}, {eRM_StripEnvMapClip, 1.0625f, 1.8125f}};
    for (const Case& c : cases) {
        CDMA::AddEnvMapMatrix(env, 96);
        batch(c.mode, {{0, 0, 0, n}, {0.5f, 0, 0, n}, {0, 0.5f, 0, n}});
        std::vector<HostGsRecord> w = out();
        ASSERT_EQ(w.size(), 10u) << c.mode;
        EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[1].value)), c.s) << c.mode;
        EXPECT_FLOAT_EQ(asFloat(static_cast<uint32_t>(w[1].value >> 32)), c.t) << c.mode;
        EXPECT_EQ(w[2].value & 0xFFFFFFFFull, 0x60606060ull) << c.mode;
    }
}

TEST_F(Vu1Batch, SkinOutputPacketInVuMemory) {
    lights(127.0f);
    bUploadFlags |= UPLOAD_MODE;
    CDMA::AddVuAddrSet(eRM_TexClip);
    // One bone (palette entry 0, translated by (0.25, 0, 0)), two triangles over 4 vertices.
    uint32_t* header = static_cast<uint32_t*>(hostPtr(DATA + 0x4000));
    header[0] = 0 | 12u << 8 | 2u << 16 | 1u << 24;
    header[1] = 0 | 3u << 8 | 6u << 16 | 7u << 24; // w = T + 5B
    header[2] = 3 | 6u << 8 | 9u << 16;
    float* palette = static_cast<float*>(hostPtr(DATA + 0x4100));
    const float bone[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25f, 0, 0};
    std::memcpy(palette, bone, sizeof bone);
    SVertex3* pos = static_cast<SVertex3*>(hostPtr(DATA + 0x4200));
    pos[0] = {0, 0, 0}, pos[1] = {0.5f, 0, 0}, pos[2] = {0, 0.5f, 0}, pos[3] = {0.5f, 0.5f, 0};
    uint32_t* nrm = static_cast<uint32_t*>(hostPtr(DATA + 0x4300));
    nrm[0] = nrm[1] = nrm[2] = nrm[3] = 127u << 16;
    SUV* uv = static_cast<SUV*>(hostPtr(DATA + 0x4400));
    uv[0] = {16384, 8192}, uv[1] = uv[2] = uv[3] = {0, 0};
    SSkinPacket p = {1, 4, 2, pos, nrm, uv, header, 0};
    CDMA::AddSkinPacketToBuffer(&p, reinterpret_cast<const sMTHMATRIX43*>(palette));
    log.clear();
    CDMA::StartDisplayList();
    ASSERT_EQ(log.vuStarts.size(), 1u);
    EXPECT_EQ(log.vuStarts[0].entry, VU1_SKIN_ENTRY);
    const uint32_t o = log.vuStarts[0].top + VU1_OUTPUT;
    auto qw = [&](uint32_t a) {
        const uint32_t* q = hostVu(1).qw(a);
        return std::vector<uint32_t>(q, q + 4);
    };
    // NLOOP 2, EOP, PRE, PRIM 3, PACKED, NREG 9; REGS ST, RGBAQ, XYZ2 three times.
    EXPECT_EQ(qw(o),
              (std::vector<uint32_t>{0x8002, 1u << 14 | 3u << 15 | 9u << 28, 0x12512512, 0x5}));
    const float half = 0.5f, quarter = 0.25f, one = 1.0f;
    uint32_t hb, qb, ob;
    std::memcpy(&hb, &half, 4), std::memcpy(&qb, &quarter, 4), std::memcpy(&ob, &one, 4);
    EXPECT_EQ(qw(o + 1), (std::vector<uint32_t>{hb, qb, ob, 0}));
    EXPECT_EQ(qw(o + 2), (std::vector<uint32_t>{127, 0, 0, 128}));
    EXPECT_EQ(qw(o + 3), (std::vector<uint32_t>{(2048 * 16) + 4, 2048 * 16, 0, 0}));
    // The second triangle's last corner is vertex 3 at (0.75, 0.5).
    EXPECT_EQ(qw(o + 18), (std::vector<uint32_t>{2048 * 16 + 12, 2048 * 16 + 8, 0, 0}));
    EXPECT_EQ(out().size(), 1u + 18);

    // 25 triangles would write over the fan template and the other input buffer: refused.
    header[0] = 0 | 12u << 8 | 25u << 16 | 1u << 24;
    p.miNumTris = 25;
    for (int i = 3; i < 26; ++i) {
        header[i] = header[2];
    }
    bUploadFlags |= UPLOAD_MODE;
    CDMA::AddVuAddrSet(eRM_TexClip);
    CDMA::AddSkinPacketToBuffer(&p, reinterpret_cast<const sMTHMATRIX43*>(palette));
    TraceRecorder trace;
    log.clear();
    CDMA::StartDisplayList();
    EXPECT_EQ(log.vuStarts.size(), 1u);
    EXPECT_TRUE(out().empty());
    EXPECT_TRUE(trace.contains("VUSkin: packet of 1 bones and 25 triangles does not fit"));
}

// Lists, VU1 and the software GS together: a lit strip, a triangle clipped at the left
// edge and a 2D sprite in a 64 x 64 frame.
TEST_F(Vu1Batch, SmallSceneDrawsAStableFrame) {
    HostGs gs;
    gsfx::drawSetup(gs);
    GsSink* previous = hostGsSetSink(&gs);
    // Pixel 0 at GS 2048 - 32, so the 2D builders' screen (64 x 64) and VU1's viewport
    // (centre 2048, 32 pixels per clip unit) both cover the frame.
    gs.writeReg(1, GS_XYOFFSET_1, gsfx::xyoffset((2048 - 32) * 16, (2048 - 32) * 16));
    CRenderer::miScreenWidth = 64;
    CRenderer::miScreenHeight = 64;
    static const float st[8] = {32, 32, 1, 1, 2048, 2048, 0, 0};
    std::memcpy(hostPtr(DATA + 0x3000), st, sizeof st);
    CDMA::AddScaleTransToBuffer(static_cast<const Vertex4D*>(hostPtr(DATA + 0x3000)));
    CDMA::AddRegBlock(2);
    CDMA::AddReg(GS_PRMODECONT, 0);
    CDMA::AddReg(GS_PRMODE, 8); // Gouraud
    lights(127.0f);
    const uint32_t up = 127u << 16, tilted = 90u | 90u << 16;
    batch(eRM_StripTexClipLight, {{-0.9f, -0.9f, 0, up},
                                  {0.9f, -0.9f, 0, tilted},
                                  {-0.9f, -0.2f, 0, up},
                                  {0.9f, -0.2f, 0, tilted}});
    batch(eRM_TexClip,
          {{-1.5f, 0.1f, 0, 0x80202080u}, {0.5f, 0.2f, 0, 0x20802080u}, {0, 0.9f, 0, 0x20208080u}});
    iG_GSPrimReg = 0;
    s_ps22dlist_sprite s{};
    s.x0 = 40, s.x1 = 60, s.y0 = 40, s.y1 = 60, s.colour = 0x40C0FFFFu;
    CDMA::Add2DListSpritesToBuffer(&s, 1);
    CDMA::StartDisplayList();
    hostGsSetSink(previous);

    uint32_t hash = 2166136261u;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = gs.memory().read(GS_PSMCT32, 0, 1, x, y);
            for (int k = 0; k < 4; ++k) {
                hash = (hash ^ ((p >> (8 * k)) & 0xFF)) * 16777619u;
            }
        }
    }
    // The sprite in halved colour, the strip lit red, the clipped triangle reaching column 0.
    EXPECT_EQ(gs.memory().read(GS_PSMCT32, 0, 1, 50, 50), 0x7F7F6020u);
    EXPECT_GE(gs.memory().read(GS_PSMCT32, 0, 1, 4, 8) & 0xFF, 120u);
    EXPECT_NE(gs.memory().read(GS_PSMCT32, 0, 1, 0, 40), 0u);
    EXPECT_EQ(hash, 607827892u);
}

} // namespace
