/*
 * Checks the quads that beams, thin lines and alpha snakes hand to PushAlphaFace. BeamContext
 * overrides that method and CheckVisible, so the drawing code runs while its output is copied to
 * faces and tested instead of reaching the real pool; corner positions, u, v and colours are
 * therefore seen before a face halves or packs them. BeamFrameTest goes the whole way with the
 * real context: it renders a wall and then a beam or flare, and looks at a pixel of the finished
 * frame.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "EffectFixture.h"
#include "support/TraceRecorder.h"

namespace {

// One recorded call. The corners are held by value, as the caller's array need not outlive the
// call.
struct Pushed {
    sGFXVECTORex v[4];
    int count;
    unsigned slot, region;
    int flags;
};

// Records the faces the beams hand over and the spheres they test.
class BeamContext : public cGFXCONTEXT_PS2 {
public:
    std::vector<Pushed> faces;
    std::vector<sQENBOUNDVOL> tested;
    int visible = 2;
    int PushAlphaFace(sGFXVECTORex* v, int count, unsigned char slot, unsigned char region,
                      int16_t flags) override {
        Pushed p{};
        for (int i = 0; i < count && i < 4; ++i) {
            p.v[i] = v[i];
        }
        p.count = count;
        p.slot = slot;
        p.region = region;
        p.flags = flags;
        faces.push_back(p);
        return 1;
    }
    int CheckVisible(sQENBOUNDVOL* bound) override {
        tested.push_back(*bound);
        return visible;
    }
};

// A beam across x has its side vector along z.
class BeamTest : public EffectTestOf<BeamContext> {
protected:
    // Both ends lie at depth y, so nothing is clipped at the default 20. The widths 2 and 4 put
    // the corners 1 and 2 off the axis, and the alpha scales 255 and 0 make the two ends easy to
    // tell apart.
    static sGFXBEAMSETUP across(float y = 20.0f) {
        sGFXBEAMSETUP b{};
        b.Start = {-5, y, 0};
        b.End = {5, y, 0};
        b.StartWidth = 2;
        b.EndWidth = 4;
        b.StartColor = 0xFF8040FFu;
        b.EndColor = 0x10203040u;
        b.StartAlphaScale = 255;
        b.EndAlphaScale = 0;
        b.Map = 5;
        b.Region = 0;
        return b;
    }
    static void expectAt(const sGFXVECTORex& v, float x, float y, float z, const char* what) {
        EXPECT_NEAR(v.x, x, 1e-3) << what;
        EXPECT_NEAR(v.y, y, 1e-3) << what;
        EXPECT_NEAR(v.z, z, 1e-3) << what;
    }
    static uint32_t rgba(const sGFXVECTORex& v) {
        return uint32_t(v.R) << 24 | uint32_t(v.G) << 16 | uint32_t(v.B) << 8 | v.A;
    }
};

TEST_F(BeamTest, StyleZeroIsOneQuadAroundTheEndsWithItsAlphaScaledPerEnd) {
    sGFXBEAMSETUP b = across();
    ASSERT_EQ(ctx_.DrawBeam(&b, 0x48), 1);
    ASSERT_EQ(ctx_.faces.size(), 1u);
    const Pushed& q = ctx_.faces[0];
    EXPECT_EQ(q.count, 4);
    EXPECT_EQ(q.slot, 5u);
    // The beam asks for region 0 but the face gets 255, the whole texture. With UScale at 0 the
    // region plays no part, so u runs from 0 to 1 below.
    EXPECT_EQ(q.region, 255u);
    EXPECT_EQ(q.flags, 0x48);
    // The side is along z; its sign is the camera's business, the corners' order is not.
    const float s = q.v[1].z > 0 ? 1.0f : -1.0f;
    expectAt(q.v[0], -5, 20, -s * 1, "A - OA");
    expectAt(q.v[1], -5, 20, s * 1, "A + OA");
    expectAt(q.v[2], 5, 20, s * 2, "B + OB");
    expectAt(q.v[3], 5, 20, -s * 2, "B - OB");
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.v[i].u, uv[i][0]) << i;
        EXPECT_EQ(q.v[i].v, uv[i][1]) << i;
        // 255 x 255 >> 8 at the first end, 0 at the second; the edge colour is not used.
        EXPECT_EQ(rgba(q.v[i]), i < 2 ? 0xFF8040FEu : 0xFF804000u) << i;
    }
}

TEST_F(BeamTest, OtherStylesAreTwoHalvesWithABrightCentreLine) {
    sGFXBEAMSETUP b = across();
    b.Mode = 1;
    b.StartAlphaScale = b.EndAlphaScale = 128;
    ctx_.DrawBeam(&b, 0);
    ASSERT_EQ(ctx_.faces.size(), 2u);
    const float s = ctx_.faces[0].v[1].z > 0 ? 1.0f : -1.0f;
    for (int h = 0; h < 2; ++h) {
        const Pushed& q = ctx_.faces[h];
        // The second half mirrors the first about the axis, with the same v, so both halves run
        // the texture from the centre outwards.
        const float side = h == 0 ? s : -s;
        expectAt(q.v[0], -5, 20, 0, "A");
        expectAt(q.v[1], -5, 20, side * 1, "A +- OA");
        expectAt(q.v[2], 5, 20, side * 2, "B +- OB");
        expectAt(q.v[3], 5, 20, 0, "B");
        const float uv[4][2] = {{0, 0.96f}, {0, 0.4f}, {1, 0.4f}, {1, 0.96f}};
        // Both colours have their alpha scaled by 128 / 256: 0xFF becomes 0x7F on the centre line
        // and 0x40 becomes 0x20 at the edges.
        const uint32_t colour[4] = {0xFF80407Fu, 0x10203020u, 0x10203020u, 0xFF80407Fu};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.v[i].u, uv[i][0]) << h << i;
            EXPECT_EQ(q.v[i].v, uv[i][1]) << h << i;
            EXPECT_EQ(rgba(q.v[i]), colour[i]) << h << i;
        }
    }
}

TEST_F(BeamTest, OnlyTheCameraPlaneAndAHeadOnViewStopABeam) {
    struct Case {
        MTH_VECTOR3 a, b;
        size_t faces;
    };
    // The side vector needs a beam that is seen from the side: pointing at the eye, or with both
    // ends equal, it has no direction. The clip is at depth 1, and the ends at 0.5 and 1.0 leave
    // nothing beyond it, while 1.5 is just past.
    const Case cases[] = {
        {{-5, 0.5f, 0}, {5, 1.0f, 0}, 0}, // wholly nearer than depth 1
        {{-5, -10, 0}, {5, 30, 0}, 1},    // crossing the camera plane
        {{5, 30, 0}, {-5, -10, 0}, 1},    // the same, ends swapped
        {{-5, 1.5f, 0}, {5, 1.5f, 0}, 1}, // across the view at one depth
        {{0, 10, 0}, {0, 20, 0}, 0},      // straight at the camera
        {{0, 20, 0}, {0, 20, 0}, 0},      // a point
    };
    for (const Case& c : cases) {
        ctx_.faces.clear();
        sGFXBEAMSETUP b = across();
        b.Start = c.a;
        b.End = c.b;
        ctx_.DrawBeam(&b, 0);
        ASSERT_EQ(ctx_.faces.size(), c.faces) << c.a.y << " " << c.b.y;
        if (c.faces) {
            // Drawn between the given ends, whatever part was clipped.
            const Pushed& q = ctx_.faces[0];
            EXPECT_NEAR(q.v[0].x, c.a.x, 1e-3);
            EXPECT_NEAR(q.v[0].y, c.a.y, 1e-3);
            EXPECT_NEAR(q.v[2].y, c.b.y, 1e-3);
            // A clip that divides by the difference in depth would give NaN for the beam with both
            // ends at 1.5.
            EXPECT_FALSE(std::isnan(q.v[0].z));
        }
    }
}

TEST_F(BeamTest, ABeamThroughTheCameraPlaneFacesTheCameraAlongItsVisiblePart) {
    // A slanted beam from behind the camera, and its part from depth 10 on.
    sGFXBEAMSETUP whole = across();
    whole.Start = {-5, -10, -3};
    // The depth rises by 40 over the length, so depth 10 is reached halfway, at (0, 10, 0), which
    // is where the part starts.
    whole.End = {5, 30, 3};
    whole.StartWidth = whole.EndWidth = 2;
    sGFXBEAMSETUP part = whole;
    part.Start = {0, 10, 0};
    ctx_.DrawBeam(&whole, 0);
    ctx_.DrawBeam(&part, 0);
    ASSERT_EQ(ctx_.faces.size(), 2u);
    const sGFXVECTORex& w = ctx_.faces[0].v[1];
    const sGFXVECTORex& p = ctx_.faces[1].v[1];
    // Corner 1 less its start is the half width along the side vector. It matches if the hidden
    // stretch behind the camera does not turn that vector.
    EXPECT_NEAR(w.x - whole.Start.x, p.x - part.Start.x, 1e-4);
    EXPECT_NEAR(w.y - whole.Start.y, p.y - part.Start.y, 1e-4);
    EXPECT_NEAR(w.z - whole.Start.z, p.z - part.Start.z, 1e-4);
}

TEST_F(BeamTest, TextureRepeatScalesUAfterTheRegionAndZeroLeavesItAlone) {
    struct Case {
        unsigned char slot;
        float repeat;
        float u0, u1; // at the first and the second end
    };
    // u is multiplied by the repeat, then the offset is added: 1 x 3 + 0.5 = 3.5. In slot 5 region
    // 0 first moves u = 1 to 0.5 / 128 + 0.5 = 0.50390625, which gives 2.01171875. With repeat 0
    // neither the region nor the offset applies, and u stays 0 to 1.
    const Case cases[] = {
        {255, 3.0f, 0.5f, 3.5f},
        {5, 3.0f, 0.5f + 3 * 0.5f / 128, 0.5f + 3 * (0.5f / 128 + 0.5f)}, // region 0 first
        {5, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        ctx_.faces.clear();
        sGFXBEAMSETUP b = across();
        b.Map = c.slot;
        b.UScale = c.repeat;
        b.UOffset = 0.5f;
        ctx_.DrawBeam(&b, 0);
        ASSERT_EQ(ctx_.faces.size(), 1u);
        EXPECT_FLOAT_EQ(ctx_.faces[0].v[0].u, c.u0) << int(c.slot);
        EXPECT_FLOAT_EQ(ctx_.faces[0].v[2].u, c.u1) << int(c.slot);
        EXPECT_EQ(ctx_.faces[0].slot, c.slot);
    }
}

TEST_F(BeamTest, SimpleBeamsTestTheirSphereAndDoNotClip) {
    sGFXBEAMSETUP b = across();
    b.Start = {-1, 20, 0};
    b.End = {1, 20, 0};
    b.StartWidth = 0.1f;
    b.EndWidth = 0.3f;
    b.UScale = 2.0f;
    b.Mode = 1; // ignored
    ctx_.DrawSimpleBeam(&b, 0x40);
    ASSERT_EQ(ctx_.tested.size(), 1u);
    // The length is 2, so its square 4 is under 40 and the base radius is 1; the wider end adds
    // 0.3.
    EXPECT_FLOAT_EQ(ctx_.tested[0].WRadius, 1.3f);
    EXPECT_NEAR(ctx_.tested[0].WCenter.y, 20, 1e-5);
    ASSERT_EQ(ctx_.faces.size(), 1u);
    const Pushed& q = ctx_.faces[0];
    EXPECT_EQ(q.region, 255u);
    EXPECT_EQ(q.flags, 0x40);
    const float uv[4][2] = {{0.05f, 0}, {0.05f, 1}, {1.9f, 1}, {1.9f, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q.v[i].u, uv[i][0]) << i;
        EXPECT_EQ(q.v[i].v, uv[i][1]) << i;
        EXPECT_EQ(rgba(q.v[i]), i < 2 ? 0xFF8040FEu : 0xFF804000u) << i;
    }
    EXPECT_NEAR(std::fabs(q.v[1].z - q.v[0].z), 0.1f, 1e-4);
    EXPECT_NEAR(std::fabs(q.v[2].z - q.v[3].z), 0.3f, 1e-4);

    // Up to a squared length of 40 the sphere's radius starts at 1, beyond it at half the
    // length; an invisible beam or one reaching depth 1 draws nothing.
    b.Start = {-3, 20, 0};
    b.End = {3, 20, 0};
    ctx_.DrawSimpleBeam(&b, 0);
    EXPECT_FLOAT_EQ(ctx_.tested.back().WRadius, 1.3f);
    b.Start = {-5, 20, 0};
    b.End = {5, 20, 0};
    ctx_.DrawSimpleBeam(&b, 0);
    EXPECT_FLOAT_EQ(ctx_.tested.back().WRadius, 5.3f);
    EXPECT_EQ(ctx_.faces.size(), 3u);
    ctx_.visible = 0;
    ctx_.DrawSimpleBeam(&b, 0);
    ctx_.visible = 2;
    // One end at depth 1 is enough to stop the simple beam, where DrawBeam would clip it and draw
    // the rest.
    b.Start.y = 1.0f;
    ctx_.DrawSimpleBeam(&b, 0);
    EXPECT_EQ(ctx_.faces.size(), 3u);
}

TEST_F(BeamTest, ALineIsAThinTwoHalfBeamFadingWithItsEndsAlpha) {
    // The colours 1 to 6 must not show up in the quads; positions and alpha are what carries over.
    sGFXVECTORex a{-5, 20, 0, 0, 0, 1, 2, 3, 255};
    sGFXVECTORex b{5, 20, 0, 0, 0, 4, 5, 6, 0};
    ctx_.DrawLineEx(&a, &b);
    ASSERT_EQ(ctx_.faces.size(), 2u);
    for (const Pushed& q : ctx_.faces) {
        EXPECT_EQ(q.slot, 255u);
        EXPECT_EQ(q.region, 255u);
        EXPECT_EQ(q.flags, 0);
        EXPECT_NEAR(std::fabs(q.v[1].z), 0.25f, 1e-4);
        EXPECT_EQ(rgba(q.v[0]), 0xFFFFFFFEu); // white centre, alpha 255 x 255 >> 8
        EXPECT_EQ(rgba(q.v[3]), 0xFFFFFF00u);
        EXPECT_EQ(rgba(q.v[1]), 0u); // black edge
        EXPECT_EQ(q.v[0].u, 0.0f);   // no repetition: the offset is not applied
        EXPECT_EQ(q.v[3].u, 1.0f);
    }
}

// Alpha snakes hand their quads over like beams do.
using AlphaSnakeTest = BeamTest;

TEST_F(AlphaSnakeTest, AnEvenRunOfPointsBecomesOneVerticalQuadASegment) {
    MTH_VECTOR3 p[70];
    for (int i = 0; i < 70; ++i) {
        p[i] = {float(i), 20, float(i % 2)};
    }
    ASSERT_EQ(ctx_.PushAlphaSnake(5, p, 0.25f, 0x11223344u, 5, 0, 0x40), 1);
    ASSERT_EQ(ctx_.faces.size(), 3u); // the fifth point is not used
    for (int k = 0; k < 3; ++k) {
        const Pushed& q = ctx_.faces[k];
        EXPECT_EQ(q.count, 4);
        EXPECT_EQ(q.slot, 5u);
        EXPECT_EQ(q.region, 0u);
        EXPECT_EQ(q.flags, 0x40);
        // Records 2k, 2k + 1, 2k + 3, 2k + 2.
        const float z0 = float(k % 2), z1 = float((k + 1) % 2);
        expectAt(q.v[0], float(k), 20, z0 + 0.25f, "2k");
        expectAt(q.v[1], float(k), 20, z0 - 0.25f, "2k + 1");
        expectAt(q.v[2], float(k + 1), 20, z1 - 0.25f, "2k + 3");
        expectAt(q.v[3], float(k + 1), 20, z1 + 0.25f, "2k + 2");
        // u spreads once over the whole snake: with three segments the second quad runs from 1/3
        // to 2/3.
        const float u0 = float(k) / 3, u1 = float(k + 1) / 3;
        EXPECT_FLOAT_EQ(q.v[0].u, u0);
        EXPECT_FLOAT_EQ(q.v[2].u, u1);
        EXPECT_EQ(q.v[0].v, 0.0f);
        EXPECT_EQ(q.v[1].v, 1.0f);
        EXPECT_EQ(q.v[2].v, 1.0f);
        EXPECT_EQ(q.v[3].v, 0.0f);
        EXPECT_EQ(rgba(q.v[1]), 0x11223344u); // halved later, by the face
    }
    ctx_.faces.clear();
    EXPECT_EQ(ctx_.PushAlphaSnake(3, p, 0.25f, 0, 5, 0, 0), 0);
    EXPECT_TRUE(ctx_.faces.empty());
    // Of 70 points 64 are used, which makes 63 segments.
    ctx_.PushAlphaSnake(70, p, 0.25f, 0, 5, 0, 0);
    EXPECT_EQ(ctx_.faces.size(), 63u);
}

TEST_F(BeamTest, TheOperationsWithoutDrawingOnlyTraceThemselves) {
    const uint32_t mark = CDMA::mpCurrVifList->mWrite;
    TraceRecorder trace;
    // Two rounds show that the message comes with each call and not just the first. Null is passed
    // for the pointers since these calls do no more than trace.
    for (int i = 0; i < 2; ++i) {
        ctx_.DrawLine(nullptr, nullptr);
        ctx_.DrawMeshElement(nullptr, 0, nullptr);
        ctx_.DrawTriangle(nullptr, 0, 1, 2);
        ctx_.PushStrip(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(trace.count("PS2TODO : cGFXCONTEXT_PS2::DrawLine()"), 2);
    EXPECT_EQ(trace.count("PS2TODO : cGFXCONTEXT_PS2::DrawMeshElement()"), 2);
    EXPECT_EQ(trace.count("PS2TODO : cGFXCONTEXT_PS2::DrawTriangle()"), 2);
    EXPECT_EQ(trace.count("Ps2 Stub: PushStrip"), 2);
    EXPECT_EQ(CDMA::mpCurrVifList->mWrite, mark);
    EXPECT_TRUE(ctx_.faces.empty());
}

} // namespace

namespace {

// A whole frame on the software GS: an opaque wall across the view at depth 50 and a beam in
// front of it or behind it.
class BeamFrameTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        setNtsc();
        gbDoVSync = 0;
        lookAlongY();
        // Slot 255 stands for the spare slot, and both the beam and the flare draw with it, so it
        // needs a map; the context keeps a pointer to this member.
        spare_.Width = spare_.Height = 64;
        pPS2Context->SpareMapSlot.info = &spare_;
    }
    // A red square of 40 units across at depth 50, drawn with depth writes.
    static void wall() {
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        CPS2_RenderState::SetRenderState(RS_PRMODE_TME, 0);
        CPS2_RenderState::FlushChanges();
        // Positions, uv and colours lie 0x1000 bytes apart at a fixed address in the console's
        // memory; the memset clears all three, which leaves each uv at zero.
        auto* pos = static_cast<SVertex3*>(hostPtr(kData));
        auto* uv = static_cast<SUV*>(hostPtr(kData + 0x1000));
        auto* col = static_cast<unsigned*>(hostPtr(kData + 0x2000));
        std::memset(hostPtr(kData), 0, 0x3000);
        const SVertex3 c[6] = {{-20, 50, -20}, {20, 50, -20}, {20, 50, 20},
                               {-20, 50, -20}, {20, 50, 20},  {-20, 50, 20}};
        for (int i = 0; i < 6; ++i) {
            pos[i] = c[i];
            col[i] = 0x80000080u; // bytes R 0x80, A 0x80
        }
        CRenderer::SetRenderMode(eRM_TexClip);
        CRenderer::DrawTriList(pos, uv, col, 6, 1.0f);
    }
    // A frame with the wall and the beam, or a green flare in its place.
    GsFrame frame(float beamDepth, bool flare = false) {
        ctx_.BeginGfxTask();
        // The wall goes first because its depths must be in the buffer when the beam is tested
        // against them. The beam or flare is pushed afterwards, and EndGfxTask has to come before
        // present() reads the frame.
        wall();
        if (flare) {
            MTH_VECTOR3 centre{0, beamDepth, 0};
            ctx_.PushAlphaFace2D(&centre, 8, 0x00FF00FFu, nullptr, 255, 255, 8);
            ctx_.EndGfxTask();
            return present();
        }
        sGFXBEAMSETUP b{};
        b.Start = {-10, beamDepth, 0};
        b.End = {10, beamDepth, 0};
        b.StartWidth = b.EndWidth = 4;
        b.StartColor = 0x00FF00FFu; // green
        b.StartAlphaScale = b.EndAlphaScale = 255;
        b.Map = 255;
        ctx_.DrawBeam(&b, 0);
        ctx_.EndGfxTask();
        return present();
    }

    static constexpr uint32_t kData = HOST_MAINMEM_BASE + 0x00600000u;
    PS2_MAPINFO spare_{};
};

TEST_F(BeamFrameTest, ABeamBehindAWallIsHiddenOneBeforeItAndAFlareBehindItShow) {
    const GsFrame before = frame(30.0f);
    const GsFrame behind = frame(80.0f);
    // Beam and flare are centred on x = 0, z = 0 and cover this pixel in the middle of the view.
    // Red is read from bits 16 to 23 and green from bits 8 to 15.
    const uint32_t mid = before.at(320, 224), hidden = behind.at(320, 224);
    EXPECT_GT(mid >> 8 & 0xFF, 0x60u) << std::hex << mid; // green over the wall
    EXPECT_LT(mid >> 16 & 0xFF, 0x40u) << std::hex << mid;
    EXPECT_GT(hidden >> 16 & 0xFF, 0x60u) << std::hex << hidden; // only the red wall
    EXPECT_LT(hidden >> 8 & 0xFF, 0x20u) << std::hex << hidden;

    // A flare behind the wall is drawn over it.
    const uint32_t flare = frame(80.0f, true).at(320, 224);
    EXPECT_GT(flare >> 8 & 0xFF, 0x60u) << std::hex << flare;
    EXPECT_LT(flare >> 16 & 0xFF, 0x40u) << std::hex << flare;
}

} // namespace
