#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "ContextFixture.h"

namespace {

struct Face {
    std::vector<sGFXVECTORex> v;
    int slot, region, flags;
};

// A platform context that records the faces queued to it.
class FaceRecorder : public cGFXCONTEXT_PS2 {
public:
    std::vector<Face> faces;
    int PushAlphaFace(sGFXVECTORex* v, int count, unsigned char slot, unsigned char region,
                      int16_t flags) override {
        faces.push_back({std::vector<sGFXVECTORex>(v, v + count), slot, region, flags});
        return 0;
    }
};

class FxStrip : public ContextTestOf<FaceRecorder> {
protected:
    void SetUp() override {
        ContextTestOf::SetUp();
        create();
        lookAlongY();
    }
    const std::vector<Face>& faces() const { return ctx_.faces; }
};

// Corners as (x, y, z, u, v).
struct C {
    float x, y, z, u, v;
};

void expectCorners(const Face& f, const std::vector<C>& want) {
    ASSERT_EQ(f.v.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(f.v[i].x, want[i].x, 1e-4f);
        EXPECT_NEAR(f.v[i].y, want[i].y, 1e-4f);
        EXPECT_NEAR(f.v[i].z, want[i].z, 1e-4f);
        EXPECT_NEAR(f.v[i].u, want[i].u, 1e-5f);
        EXPECT_NEAR(f.v[i].v, want[i].v, 1e-5f);
    }
}

// Across the view at depth 10, seen from the side: the side is up (+z).
TEST_F(FxStrip, NeonBodyAndCapsCoverTheTubeAndItsRoundEnds) {
    sGFXNEONSETUP n{{-2, 10, 0}, {2, 10, 0}, 1.0f, 0x11223344u, 7};
    ctx_.DrawNeon(&n);
    ASSERT_EQ(faces().size(), 3u);
    expectCorners(faces()[0], {{-2, 10, -0.5f, 0.5f, 0},
                               {-2, 10, 0.5f, 0.5f, 1},
                               {2, 10, 0.5f, 0.5f, 1},
                               {2, 10, -0.5f, 0.5f, 0}});
    expectCorners(faces()[1], {{-2.5f, 10, -0.5f, 0, 0},
                               {-2.5f, 10, 0.5f, 0, 1},
                               {-2, 10, 0.5f, 0.5f, 1},
                               {-2, 10, -0.5f, 0.5f, 0}});
    expectCorners(faces()[2], {{2, 10, -0.5f, 0.5f, 0},
                               {2, 10, 0.5f, 0.5f, 1},
                               {2.5f, 10, 0.5f, 0, 1},
                               {2.5f, 10, -0.5f, 0, 0}});
    for (const Face& f : faces()) {
        EXPECT_EQ(f.slot, 7);
        EXPECT_EQ(f.region, 255);
        EXPECT_EQ(f.flags, 0x0008) << "drawn over the scene";
        for (const sGFXVECTORex& v : f.v) {
            EXPECT_EQ((std::vector<int>{v.R, v.G, v.B, v.A}),
                      (std::vector<int>{0x11, 0x22, 0x33, 0x44}));
        }
    }
}

TEST_F(FxStrip, NeonNearTheCameraOrEndOn) {
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        uint32_t colour;
        size_t faces;
    };
    const Case cases[] = {
        {"wholly behind the camera", {-2, -1, 0}, {2, -3, 0}, 0xFFFFFFFF, 0},
        {"both ends at depth 1", {-2, 1, 0}, {2, 1, 0}, 0xFFFFFFFF, 0},
        {"end-on: no side", {0, 5, 0}, {0, 20, 0}, 0xFFFFFFFF, 0},
        {"alpha 0 still queues", {-2, 10, 0}, {2, 10, 0}, 0xFFFFFF00, 3},
        // Clipped exactly onto the camera plane, where the projected w is 0.
        {"one end behind", {-2, -1, 0}, {2, 3, 0}, 0xFFFFFFFF, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_.faces.clear();
        sGFXNEONSETUP n{c.from, c.to, 2.0f, c.colour, 1};
        ctx_.DrawNeon(&n);
        ASSERT_EQ(faces().size(), c.faces);
    }
    // The tube behind the camera keeps its given ends and faces the camera along the
    // visible part: the side is still up.
    expectCorners(
        faces()[0],
        {{-2, -1, -1, 0.5f, 0}, {-2, -1, 1, 0.5f, 1}, {2, 3, 1, 0.5f, 1}, {2, 3, -1, 0.5f, 0}});
}

TEST_F(FxStrip, RopeRunsTheTextureDownItsHeightWithOneSide) {
    // Hanging straight down through depth 10, then a point above the top one.
    sROPESETUP r{};
    const float z[6] = {5, 3, 1, -1, -5, 7};
    for (int i = 0; i < 6; ++i) {
        r.Points[i] = {0, 10, z[i]};
    }
    r.Points[4].x = 3; // a sideways kink does not turn the side
    r.Width = 0.5f;
    r.TextureOffset = 0.25f;
    r.TextureLength = 2.5f;
    r.MapSlot = 9;
    ctx_.DrawRope(&r);
    ASSERT_EQ(faces().size(), 5u);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const MTH_VECTOR3 p = r.Points[k], q = r.Points[k + 1];
        const float vp = (5 - p.z) / 2.5f, vq = (5 - q.z) / 2.5f;
        expectCorners(faces()[k], {{p.x - 0.25f, 10, p.z, 1.25f, vp},
                                   {p.x + 0.25f, 10, p.z, 0.25f, vp},
                                   {q.x + 0.25f, 10, q.z, 0.25f, vq},
                                   {q.x - 0.25f, 10, q.z, 1.25f, vq}});
        EXPECT_EQ(faces()[k].slot, 9);
        EXPECT_EQ(faces()[k].region, 255);
        EXPECT_EQ(faces()[k].flags, 0);
        EXPECT_EQ(faces()[k].v[2].A, 255);
    }
    EXPECT_FLOAT_EQ(faces()[3].v[2].v, 4.0f) << "10 units down, four repetitions";
    EXPECT_FLOAT_EQ(faces()[4].v[2].v, -0.8f) << "above the top point";

    // Culled by its first segment alone.
    ctx_.faces.clear();
    r.Points[0] = {0, -5, 0};
    r.Points[1] = {0, -3, 0};
    ctx_.DrawRope(&r);
    EXPECT_TRUE(faces().empty());
}

} // namespace

namespace {

// A frame on the software GS: a wall drawn with depth writes, then effects behind it.
class FxStripFrame : public PooledContextTestOf<> {
protected:
    void SetUp() override {
        PooledContextTestOf::SetUp();
        MTH_VECTOR3 from{0, 0, 0}, at{0, 100, 0};
        ctx_.SetCamera(&from, &at, 0.0f, 1.0f, 0);
        ctx_.BeginGfxTask();
        // A white 16 x 16 glow map in slot 5.
        pixels_.assign(256, 1);
        palette_.assign(1024, 0);
        for (int i = 0; i < 4; ++i) {
            palette_[4 + i] = 255;
        }
        sGDBMAP map{};
        map.width = map.height = 16;
        map.format = 1;
        map.flags = 0x20;
        map.paletteEntrySize = 4;
        map.pixels = pixels_.data();
        map.palette = palette_.data();
        ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[5], &map, 1, 5), 1);
    }
    // An untextured dark green wall across the view at depth 5.
    void wall() {
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        CPS2_RenderState::SetRenderState(RS_PRMODE_TME, 0);
        CPS2_RenderState::FlushChanges();
        // DMA reads whole quadwords: aligned and padded.
        alignas(16) static SVertex3 pos[4];
        alignas(16) static SUV uv[4];
        alignas(16) static unsigned colour[4];
        pos[0] = {-40, 5, -40};
        pos[1] = {40, 5, -40};
        pos[2] = {0, 5, 40};
        for (int i = 0; i < 3; ++i) {
            colour[i] = 0x80004000u; // R 0, G 0x40, B 0, A 0x80
        }
        CRenderer::DrawTriList(pos, uv, colour, 3, 1.0f);
    }

    std::vector<uint8_t> pixels_, palette_;
};

TEST_F(FxStripFrame, ANeonTubeShowsOverAWallThatHidesABeam) {
    wall();
    sGFXNEONSETUP neon{{-3, 20, 1}, {3, 20, 1}, 0.5f, 0xFFFFFFFFu, 5};
    ctx_.DrawNeon(&neon);
    sGFXBEAMSETUP beam{{-3, 20, -1}, {3, 20, -1}, 0.5f, 0.5f, 0, 0xFF0000FFu, 0, 255,
                       255,          5,           255,  0,    0};
    ctx_.DrawBeam(&beam, 0);
    ctx_.FlushTransparency();
    const GsFrame f = present();
    const uint32_t background = f.at(320, 300), tube = f.at(320, 195), behind = f.at(320, 253);
    EXPECT_GT((background >> 8) & 0xFF, 0x30u) << std::hex << background << " the wall";
    EXPECT_GT(tube & 0xFF, 0xC0u) << std::hex << tube;
    EXPECT_LT(behind >> 16, 0x10u) << std::hex << behind << " the beam stays hidden";
    EXPECT_GT((behind >> 8) & 0xFF, 0x30u) << std::hex << behind;
}

} // namespace
