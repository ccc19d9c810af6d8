// The effect drawers: what each hands the graphics context, checked against the formulas with
// the random table replayed, in a world of a floor and a wall where rays are cast.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gfx/ContextFixture.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "Host/Kernel/Vblank.h"
#include "ScreenFixture.h"
#include "SpawnFixture.h"
#include "support/WorldBuilder.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr float kPi = 3.14159265f;

// Maps 7 (glow), 8 (laser) and 9 (flash) in the words the drawers read.
class FxDrawTest : public SpawnTest {
protected:
    // The effect words and the random table are globals, so their values are copied before the
    // tests overwrite them and put back in TearDown; otherwise one test's maps and draws would
    // leak into the next.
    void SetUp() override {
        SpawnTest::SetUp();
        std::memcpy(savedFx_, GM::FX, sizeof savedFx_);
        // The expected map is the low byte of the word: 0x107 has to come out as map 7, 0x208 as 8
        // and 0x309 as 9. The higher byte is non-zero so that a drawer passing the whole word on
        // would fail.
        GM::FX[0] = 0x107;
        GM::FX[4] = 0x208;
        GM::FX[17] = 0x309;
        std::memcpy(seed_, __mthrndseed, sizeof seed_);
        index_ = __mthrndseedidx;
        // The quantised rotations read the sine table the game fills at start.
        mthInitializeModule();
    }
    void TearDown() override {
        // The test's own state is undone before the base fixture's, the reverse of SetUp.
        std::memcpy(GM::FX, savedFx_, sizeof savedFx_);
        std::memcpy(__mthrndseed, seed_, sizeof seed_);
        __mthrndseedidx = index_;
        SpawnTest::TearDown();
    }
    // Sets the complete random state, four words and the index, so the same start always gives the
    // same sequence. SetTable(5) stores 5, 36, 67 and 98. A test calls it once before the drawer
    // and again before working out its expectations, so that both take the same draws in the same
    // order.
    static void SetTable(unsigned start) {
        for (unsigned i = 0; i < 4; ++i) {
            __mthrndseed[i] = start + 31 * i;
        }
        __mthrndseedidx = 0;
    }
    // The call log and the three capture lists are emptied together, so that counts and indices in
    // the next case start from zero.
    void Clear() {
        gfx_.clear();
        gfx_.squares.clear();
        gfx_.beams.clear();
        gfx_.alphaFaces.clear();
    }

private:
    uint32_t savedFx_[ZVBHV_GM_FX_COUNT] = {};
    unsigned seed_[4] = {};
    unsigned index_ = 0;
};

// Compares with an absolute tolerance of 1e-4, which leaves room for rounding in the rotated
// positions. The do-while makes the three checks a single statement, so the macro can stand in an
// unbraced branch.
#define EXPECT_VEC(v, ex, ey, ez)                                                                  \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-4f);                                                             \
    } while (0)

// The choice depends on the length in x and y after the ends are brought to the screen. Depth is
// ignored: (31, 0, 50) is about 59 long in space but 31 on screen, so it is still a square. The
// cases bracket the limit between squared lengths 999.94 (22.36 on both axes) and 1004.89 (31.7 on
// one), and -40 shows that the sign does not matter.
TEST_F(FxDrawTest, NeonIsOneSquareWhileShortOnScreenElseABeam) {
    const struct {
        MTH_VECTOR3 b;
        bool square;
    } cases[] = {{{31, 0, 50}, true},
                 {{22.36f, 22.36f, 0}, true},
                 {{0, 31.7f, 0}, false},
                 {{-40, 0, 0}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b.x);
        Clear();
        // b is a fresh copy of the case's end, so the check after the call shows whether the
        // drawer wrote to its argument.
        MTH_VECTOR3 a{0, 0, 0}, b = c.b;
        zvbuFXDrawNeon(&a, &b, 2.5f, 0x11223344u);
        // The ends are brought to the screen on copies.
        EXPECT_EQ(gfx_.callsTo("TrsVector").size(), 2u);
        EXPECT_VEC(b, c.b.x, c.b.y, c.b.z);
        if (c.square) {
            ASSERT_EQ(gfx_.squares.size(), 1u);
            EXPECT_TRUE(gfx_.beams.empty());
            // The square sits at the midpoint of the two ends, and since a is the origin that is
            // half of b on each axis.
            EXPECT_VEC(gfx_.squares[0].centre, c.b.x / 2, c.b.y / 2, c.b.z / 2);
            EXPECT_EQ(gfx_.squares[0].size, 2.5f);
            EXPECT_EQ(gfx_.squares[0].colour, 0x11223344u);
            const std::string call = gfx_.callsTo("PushAlphaFace2D")[0];
            // The closing arguments are captured only as text, so they are matched at the end of
            // the logged call; the 7 is the glow map set in SetUp.
            EXPECT_NE(call.find(", null, 7, 20, 64)"), std::string::npos) << call;
        } else {
            ASSERT_EQ(gfx_.beams.size(), 1u);
            EXPECT_TRUE(gfx_.squares.empty());
            const sGFXBEAMSETUP& s = gfx_.beams[0];
            // The beam is built from the untransformed ends, not from the screen copies used to
            // measure the length.
            EXPECT_VEC(s.End, c.b.x, c.b.y, c.b.z);
            EXPECT_EQ(s.StartWidth, 2.5f);
            EXPECT_EQ(s.EndWidth, 2.5f);
            EXPECT_EQ(s.UScale, 1.0f);
            EXPECT_EQ(s.UOffset, 0.0f);
            EXPECT_EQ(s.StartColor, 0x11223344u);
            EXPECT_EQ(s.EndColor, 0x11223344u);
            EXPECT_EQ(s.StartAlphaScale, 255);
            EXPECT_EQ(s.EndAlphaScale, 255);
            EXPECT_EQ(s.Map, 7);
            EXPECT_EQ(s.Region, 21);
            EXPECT_EQ(s.Mode, 0);
            EXPECT_NE(gfx_.callsTo("DrawBeam")[0].find(", 64)"), std::string::npos);
        }
    }
}

// Colours are packed with red in the top byte and alpha in the lowest, so 0xFF0000FF is opaque red
// and 0 is fully transparent. The fade comes from the two end colours alone, as the width stays at
// 0.5.
TEST_F(FxDrawTest, LaserSightFadesFromOpaqueRedToNothing) {
    MTH_VECTOR3 a{1, 2, 3}, b{4, 5, 6};
    zvbuFXDrawLaserSight(a, b);
    ASSERT_EQ(gfx_.beams.size(), 1u);
    const sGFXBEAMSETUP& s = gfx_.beams[0];
    EXPECT_VEC(s.Start, 1, 2, 3);
    EXPECT_VEC(s.End, 4, 5, 6);
    EXPECT_EQ(s.StartWidth, 0.5f);
    EXPECT_EQ(s.EndWidth, 0.5f);
    EXPECT_EQ(s.UScale, 0.0f);
    EXPECT_EQ(s.UOffset, 0.1f);
    EXPECT_EQ(s.StartColor, 0xFF0000FFu);
    EXPECT_EQ(s.EndColor, 0u);
    EXPECT_EQ(s.Map, 8);
    EXPECT_EQ(s.Region, 0);
    EXPECT_EQ(s.Mode, 1);
    EXPECT_NE(gfx_.callsTo("DrawBeam")[0].find(", 0)"), std::string::npos);
}

// Replays the drawer's random draws and rebuilds each beam from the formulas. The order of the
// draws is part of what is checked: length, width and alpha for the core, then step, offset, petal
// length, region and alpha for each petal. Adding, dropping or swapping a draw in the drawer
// shifts the values that follow it.
TEST_F(FxDrawTest, MuzzleFlashIsACoreAndSixPetalsAroundTheShot) {
    // The direction has length 3 while the expected frame is built from the unit vector, so the
    // drawer has to normalise it; otherwise the flash would be three times too long.
    MTH_VECTOR3 at{10, 0, 5}, dir{0, 3, 0};
    for (unsigned start : {0u, 300u, 777u}) {
        SCOPED_TRACE(start);
        Clear();
        SetTable(start);
        zvbuFXDrawMGFlash(at, dir);
        ASSERT_EQ(gfx_.beams.size(), 7u);
        sMTHMATRIX43 f;
        const MTH_VECTOR3 unit{0, 1, 0};
        mthMat43_ComputeUnalign(&f, &unit);
        // Takes a point from the flash's own frame to the world, with the rows of the matrix as
        // axes and the shot's position as origin. Row 2 is the shot's direction, so world(0, 0,
        // length) lies straight ahead.
        auto world = [&](float x, float y, float z) {
            return MTH_VECTOR3{at.x + x * f.m[0][0] + y * f.m[1][0] + z * f.m[2][0],
                               at.y + x * f.m[0][1] + y * f.m[1][1] + z * f.m[2][1],
                               at.z + x * f.m[0][2] + y * f.m[1][2] + z * f.m[2][2]};
        };
        // The drawer has used up draws by now, so the table is wound back before the same values
        // are drawn again.
        SetTable(start);
        // Between 6 and 13 units long; the width on the next line lies between 1.2 and 1.8 and is
        // used again for the petals.
        const float length = 6 + 7 * mthRand();
        const float width = 1.2f + 0.6f * mthRand();
        // The draw is scaled to 1023 and its low eight bits kept, so the alpha wraps instead of
        // rising with the draw: 0.5 gives 511, and 511 & 255 is 255.
        const uint32_t alpha = uint32_t(int(mthRand() * 1023.0f) & 255);
        const sGFXBEAMSETUP& core = gfx_.beams[0];
        EXPECT_VEC(core.Start, 10, 0, 5);
        const MTH_VECTOR3 far = world(0, 0, length);
        EXPECT_VEC(core.End, far.x, far.y, far.z);
        EXPECT_FLOAT_EQ(core.StartWidth, 1.4f * width);
        EXPECT_FLOAT_EQ(core.EndWidth, width);
        EXPECT_EQ(core.StartColor, 0xFFFFFF00u | alpha);
        EXPECT_EQ(core.EndColor, 0xFFFFFF00u | alpha);
        EXPECT_EQ(core.StartAlphaScale, 255);
        EXPECT_EQ(core.EndAlphaScale, 160);
        EXPECT_EQ(core.Map, 9);
        EXPECT_EQ(core.Region, 0);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The step is 60 degrees give or take 3, drawn anew for each petal and then multiplied
            // by the petal's number. The stray therefore grows with i: petal 0 is always at angle
            // 0 although it still spends a draw, while petal 5 can be up to 15 degrees off 300.
            const float step = kPi / 3 + (mthRand() - 0.5f) * kPi / 30;
            const float theta = float(i) * step;
            // The petal starts 0.1 to 0.5 from the axis; its length on the next line is 2 to 2.8.
            const float k = 0.5f - 0.4f * mthRand();
            const float petal = 2 + 0.8f * mthRand();
            // The remainder by 3 picks region 5, 6 or 7. This draw comes before the one for the
            // alpha.
            const int region = 5 + int(mthRand() * 1023.0f) % 3;
            const uint32_t colour = 0xFFFFFF00u | uint32_t(int(mthRand() * 1023.0f) & 255);
            // Beam 0 is the core, so petal i is found at i + 1.
            const sGFXBEAMSETUP& b = gfx_.beams[size_t(i) + 1];
            const MTH_VECTOR3 base = world(-k * std::sin(theta), k * std::cos(theta), 0.5f);
            // The petal leaves its base along (0.94 outwards, 0.34 forwards). That vector is about
            // 0.9996 long, not exactly 1, which is why the lower bound on the reach below is 2 x
            // 0.999 and not 2.
            const MTH_VECTOR3 tip =
                world(-k * std::sin(theta) - 0.94f * std::sin(theta) * petal,
                      k * std::cos(theta) + 0.94f * std::cos(theta) * petal, 0.5f + 0.34f * petal);
            EXPECT_VEC(b.Start, base.x, base.y, base.z);
            EXPECT_VEC(b.End, tip.x, tip.y, tip.z);
            const float reach = std::sqrt((tip.x - base.x) * (tip.x - base.x) +
                                          (tip.y - base.y) * (tip.y - base.y) +
                                          (tip.z - base.z) * (tip.z - base.z));
            EXPECT_GE(reach, 2.0f * 0.999f);
            EXPECT_LE(reach, 2.8f);
            EXPECT_EQ(b.Region, region);
            EXPECT_EQ(b.StartColor, colour);
            EXPECT_FLOAT_EQ(b.StartWidth, width);
            EXPECT_FLOAT_EQ(b.EndWidth, width);
            EXPECT_EQ(b.EndAlphaScale, 160);
            EXPECT_EQ(b.Map, 9);
        }
    }
}

// Each byte is mixed on its own and the fraction dropped: 0 to 0xFF at 0.5 is 127.5 and gives
// 0x7F, and 0xFF to 0 at 0.25 is 191.25 and gives 0xBF. With a weight of 1.5 the raw results would
// be 382.5 and -64; they must end at 0xFF and 0 without spilling into the neighbouring channel.
TEST_F(FxDrawTest, ColoursMixPerChannelTruncatedAndKeptInRange) {
    const struct {
        uint32_t a, b;
        float w;
        uint32_t out;
    } cases[] = {{0x00FF1000u, 0xFF00100Au, 0.5f, 0x7F7F1005u},
                 {0x10203040u, 0x50607080u, 0.0f, 0x10203040u},
                 {0x10203040u, 0x50607080u, 1.0f, 0x50607080u},
                 {0x00000000u, 0xFFFFFFFFu, 1.5f, 0xFFFFFFFFu},
                 {0x80808080u, 0x00000000u, 1.5f, 0x00000000u},
                 {0x000000FFu, 0x0A0A0A00u, 0.25f, 0x020202BFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(zvbuFXLerpColour(c.a, c.b, c.w), c.out) << std::hex << c.a << " " << c.b;
    }
}

TEST_F(FxDrawTest, UnclippedTorchCrowdsItsSquaresAtTheOrigin) {
    gfx_.cameraFrom = {0, 0, 0};
    gfx_.cameraAt = {0, 1, 0};
    const struct {
        float length;
        int squares;
    } cases[] = {{10.0f, 8}, {0.6f, 0}, {1.0f, 1}, {1.9f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Clear();
        MTH_VECTOR3 a{0, 0, 100}, b{c.length, 0, 100};
        zvbuFXDrawMGSTorche(-1, nullptr, &a, 0x000000FFu, 1.0f, &b, 0xFF000000u, 3.0f);
        EXPECT_TRUE(gfx_.alphaFaces.empty());
        ASSERT_EQ(int(gfx_.squares.size()), c.squares);
        for (int k = 0; k < c.squares; ++k) {
            // A single square would divide 0 by 0, so it is taken to lie at the start.
            const float u = c.squares > 1 ? float(k) / float(c.squares - 1) : 0.0f;
            // Squaring u draws the squares together near the start. With 8 squares over 10 units
            // the first gap is 10/49, about 0.2, and the last 130/49, about 2.65. Size and colour
            // follow u itself and so change evenly from square to square.
            EXPECT_VEC(gfx_.squares[size_t(k)].centre, u * u * c.length, 0, 100);
            EXPECT_FLOAT_EQ(gfx_.squares[size_t(k)].size, 1 + 2 * u);
            EXPECT_EQ(gfx_.squares[size_t(k)].colour, zvbuFXLerpColour(0xFFu, 0xFF000000u, u));
            EXPECT_NE(gfx_.callsTo("PushAlphaFace2D")[size_t(k)].find(", null, 7, 11, 0)"),
                      std::string::npos);
        }
    }
}

// The beam runs along +x for 50 units, which is 40 squares before any cut. Glare needs both a
// camera facing against the beam and a field of view below 1; the square count is then scaled by
// the square of the view and the alphas are moved towards 255 by one minus the view. At 0.2 the
// scaled count is 1.6, so the minimum of ten takes over.
TEST_F(FxDrawTest, TorchLookedIntoThroughANarrowViewGlares) {
    const struct {
        MTH_VECTOR3 at;
        float fov;
        int squares;
        uint32_t alphaA, alphaB;
    } cases[] = {
        // Head-on at fov 0.5: 40 x 0.25 = 10 squares, alphas pulled towards opaque.
        {{-1, 0, 0}, 0.5f, 10, uint32_t(40 + 215 * 0.5f), uint32_t(100 + 155 * 0.5f)},
        // Fewer than ten after the cut: ten.
        {{-1, 0, 0}, 0.2f, 10, uint32_t(40 + 215 * 0.8f), uint32_t(100 + 155 * 0.8f)},
        // Wide view, or looking along the beam: no glare.
        {{-1, 0, 0}, 1.0f, 40, 40, 100},
        {{1, 0, 0}, 0.5f, 40, 40, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fov);
        Clear();
        gfx_.cameraFrom = {0, 0, 0};
        gfx_.cameraAt = c.at;
        gfx_.cameraFov = c.fov;
        MTH_VECTOR3 a{0, 0, 0}, b{50, 0, 0};
        zvbuFXDrawMGSTorche(-1, nullptr, &a, 0x11223300u | 40u, 1.0f, &b, 0x44556600u | 100u, 1.0f);
        ASSERT_EQ(int(gfx_.squares.size()), c.squares);
        // The first square has u = 0 and the last u = 1, so they show the two end colours unmixed.
        // At a view of 0.5 the alphas are 147.5 and 177.5, truncated to 147 and 177; red, green
        // and blue keep their values.
        EXPECT_EQ(gfx_.squares.front().colour, 0x11223300u | c.alphaA);
        EXPECT_EQ(gfx_.squares.back().colour, 0x44556600u | c.alphaB);
    }
}

// Adding a line puts it in the context's map cache under the glow map, with the colours logged in
// decimal, and the separate flush call is passed on exactly once.
TEST_F(FxDrawTest, TwoDLinesGoToTheMapCache) {
    MTH_VECTOR3 a{1, 2, 3}, b{4, 5, 6};
    zvbuCache2dAALine(&a, 0x10u, &b, 0x20u, 1.5f);
    zvbuFlush2dAALine();
    EXPECT_EQ(gfx_.callsTo("MapCacheAdd"),
              (std::vector<std::string>{"MapCacheAdd((1 2 3), 16, (4 5 6), 32, 1.5, 7)"}));
    EXPECT_EQ(gfx_.callsTo("MapCacheFlush").size(), 1u);
}

// --- In a world --------------------------------------------------------------------------------

// A floor at z = 0 and a wall at x = 20, lights the tests place, the game running.
class FxWorldTest : public FxDrawTest {
protected:
    // The base fixture comes first because the world is installed into its pool. The world has to
    // be installed before the level is started, and the game is set running last.
    void SetUp() override {
        FxDrawTest::SetUp();
        WorldBuilder w;
        // The zone is far larger than the floor and the wall, so the rays and figures of the tests
        // stay inside it.
        const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
        w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float floorMin[3] = {-100, -100, 0}, floorMax[3] = {100, 100, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        const float wallMin[3] = {20, -100, 0}, wallMax[3] = {20, 100, 100};
        w.AxisFace(0, 20, +1, wallMin, wallMax);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
    }
    void TearDown() override {
        // The level's collision data is ended while the base fixture is still up, the reverse of
        // SetUp.
        qenISP_BVT_EndGame();
        FxDrawTest::TearDown();
    }
};

// With 0 instead of -1 as the first argument the torch casts a ray from its start to its end. The
// hit decides two things: where the spot is drawn, and at which square the row stops.
TEST_F(FxWorldTest, TorchStopsOneSquareBeyondTheWallWithItsSpotThere) {
    gfx_.cameraFrom = {0, 0, 0};
    gfx_.cameraAt = {0, 1, 0};
    MTH_VECTOR3 a{0, 0, 10}, b{40, 0, 10};
    zvbuFXDrawMGSTorche(0, nullptr, &a, 0x000000FFu, 1.0f, &b, 0xFF000000u, 5.0f);
    // The ray meets the wall half way.
    const float t = 0.5f;
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    const auto& spot = gfx_.alphaFaces[0];
    ASSERT_EQ(spot.size(), 4u);
    // At the hit the size is interpolated from 1 to 5, which gives a half side of 3, so the
    // corners lie 3 x sqrt(2), about 4.24, from the centre. Only that distance is checked, which
    // leaves the spot free to be turned within the wall.
    const float s = 1 + 4 * t;
    const uint32_t colour = zvbuFXLerpColour(0xFFu, 0xFF000000u, t);
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        // In the wall's plane, a corner of a square of half size s around the hit point.
        EXPECT_NEAR(spot[size_t(i)].x, 20.0f, 1e-4f);
        EXPECT_NEAR(std::hypot(spot[size_t(i)].y, spot[size_t(i)].z - 10.0f), s * std::sqrt(2.0f),
                    1e-4f);
        EXPECT_EQ(spot[size_t(i)].u, uv[i][0]);
        EXPECT_EQ(spot[size_t(i)].v, uv[i][1]);
        // Packs the vertex bytes in the order of the colour words, red on top and alpha lowest, to
        // compare them with the mixed colour; here that is 0x7F00007F.
        const uint32_t c = uint32_t(spot[size_t(i)].R) << 24 | uint32_t(spot[size_t(i)].G) << 16 |
                           uint32_t(spot[size_t(i)].B) << 8 | spot[size_t(i)].A;
        EXPECT_EQ(c, colour);
    }
    EXPECT_NE(gfx_.callsTo("PushAlphaFace")[0].find(", 4, 7, 11, 0)"), std::string::npos);
    // 32 squares unclipped; the first beyond 20 units is the last drawn.
    size_t first = 0;
    // The squares lie at (k/31)^2 x 40. Number 21 is at about 18.36 and number 22 at about 20.15,
    // so the loop ends with first = 22 and 23 squares are expected, counting the one past the
    // wall.
    while (float(first * first) / (31.0f * 31.0f) * 40.0f <= 20.0f) {
        ++first;
    }
    ASSERT_EQ(gfx_.squares.size(), first + 1);
    EXPECT_GT(gfx_.squares.back().centre.x, 20.0f);
    EXPECT_LE(gfx_.squares[first - 1].centre.x, 20.0f);

    // The clip switch -1 casts no ray and draws no spot.
    Clear();
    zvbuFXDrawMGSTorche(-1, nullptr, &a, 0x000000FFu, 1.0f, &b, 0xFF000000u, 5.0f);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
    EXPECT_EQ(gfx_.squares.size(), 32u);
}

class FootShadowTest : public FxWorldTest {
protected:
    // The figure stands at the origin, 4 units above the floor, and its light cache is blanked so
    // that the lights a test adds are the only ones in it.
    void SetUp() override {
        FxWorldTest::SetUp();
        object_ = Object(1, {0, 0, 4}, QEN_OBJECT_DELMORMESH);
        // The word struct is needed because an enumerator has the same name and would otherwise
        // hide the type.
        mesh_ = static_cast<struct QEN_OBJECT_DELMORMESH*>(object_->pTypeData.get());
        mesh_->LightCache = GFX_LIGHT_CACHE{};
    }
    // Fills one slot of the mesh's light cache. The cache keeps a pointer into lights_, so the
    // slot must be 0 to 3 and a second call for the same slot replaces the first light.
    void Light(int slot, const MTH_VECTOR3& at, float range, float weight) {
        lights_[slot] = sQENOBJ_LIGHT{};
        lights_[slot].Position = at;
        lights_[slot].Range = range;
        mesh_->LightCache.Lights[slot].pLight = &lights_[slot];
        mesh_->LightCache.Lights[slot].Weight = weight;
    }
    // Strength of a light as the shadow takes it (the figure's point 3 units up).
    float Strength(const MTH_VECTOR3& at, float range, float weight) const {
        // The 7 is the figure's height of 4 plus 3, so this helper holds only while the figure is
        // where SetUp put it; the test that moves the figure works out its own distance.
        const float dx = at.x, dy = at.y, dz = at.z - 7.0f;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Falls linearly to 0 at the light's range, and a weight above 1 counts as 1. For the
        // light at (0, 20, 7) with range 100 and weight 2 the distance is 20, and 0.8 x 0.5 x 2
        // gives 0.8.
        return (1 - d / range) * 0.5f * (1 + std::fmin(weight, 1.0f));
    }

    sQENOBJECT* object_ = nullptr;
    struct QEN_OBJECT_DELMORMESH* mesh_ = nullptr;
    sQENOBJ_LIGHT lights_[4] = {};
};

// The four strengths are 0.525, 0.8, 0.675 and 0, so slots 1 and 2 win. The strongest is in
// neither the first nor the last slot, so taking the lights in cache order would fail.
TEST_F(FootShadowTest, TheTwoStrongestLightsCastShadowsOnTheGround) {
    Light(0, {30, 0, 7}, 100, 0.5f);  // weak
    Light(1, {0, 20, 7}, 100, 2.0f);  // strongest
    Light(2, {-10, 0, 7}, 100, 0.5f); // second
    Light(3, {0, 0, 50}, 43, 1.0f);   // at its range's distance: nothing
    zvbuFxDrawFootShadows(object_, 1, nullptr, 0, 2.0f, 1.0f);
    ASSERT_EQ(gfx_.alphaFaces.size(), 2u);
    // Four units above the floor: base alpha trunc(128 x 0.8 + 31) = 133.
    const int base = int(128.0f * (1 - 0.05f * 4.0f) + 31.0f);
    // In order of strength, 0.8 and 0.675. With the base of 133 the alphas are 106.4 and 89.775,
    // truncated to 106 and 89.
    const float strengths[2] = {Strength({0, 20, 7}, 100, 2.0f), Strength({-10, 0, 7}, 100, 0.5f)};
    // A horizontal light: length factor 1, the long point 6 + 44/3 away from it.
    const float tip = 6 + 44.0f / 3;
    // Each tip points away from its light: the light at +y throws it towards -y, the one at -x
    // towards +x. The triangles lie 0.2 above the floor.
    const MTH_VECTOR3 tips[2] = {{0, -tip, 0.2f}, {tip, 0, 0.2f}};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const auto& face = gfx_.alphaFaces[size_t(s)];
        ASSERT_EQ(face.size(), 3u);
        for (const auto& v : face) {
            EXPECT_NEAR(v.z, 0.2f, 1e-4f);
            // The shadow is pure black and its strength is carried by the alpha alone.
            EXPECT_EQ(v.R | v.G | v.B, 0);
            EXPECT_EQ(v.A, int(float(base) * strengths[s]));
        }
        // Vertex 2 is the long point; the looser tolerance allows for the larger distance of about
        // 20.67.
        EXPECT_NEAR(face[2].x, tips[s].x, 1e-2f);
        EXPECT_NEAR(face[2].y, tips[s].y, 1e-2f);
        EXPECT_EQ(face[0].u, 0.0f);
        EXPECT_EQ(face[1].v, 1.0f);
        EXPECT_EQ(face[2].u, 1.0f);
        EXPECT_NE(gfx_.callsTo("PushAlphaFace")[size_t(s)].find(", 3, 7, 0, 4)"),
                  std::string::npos);
    }
}

// Height sets the base alpha and the light's elevation sets the length. From straight above only
// the fixed 6 units remain, while a light level with the figure's point adds the full 44/3. At
// height 25 the fade term would be negative, so it stops at 0 and leaves the base at 31.
TEST_F(FootShadowTest, HeightAndElevationShapeTheShadow) {
    const struct {
        float z;
        MTH_VECTOR3 light;
        int faces;
        int base;
        float tip;
    } cases[] = {
        {4, {0, 0, 60}, 1, int(128 * 0.8f + 31), 6}, // straight above: length factor 0
        {25, {30, 0, 28}, 1, 31, 6 + 44.0f / 3},     // 20 or more above the floor: faintest
        {0.3f, {30, 0, 3}, 0, 0, 0},                 // not clear of the ground
        {-5, {30, 0, -2}, 0, 0, 0},                  // below the floor: no ground under it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        Clear();
        // Move takes an offset, so the current height is subtracted to land on the height of the
        // case whatever the previous one left.
        Move(object_, {0, 0, c.z - Position(object_).z});
        Light(0, c.light, 200, 1.0f);
        zvbuFxDrawFootShadows(object_, 1, nullptr, 0, 0, 0);
        ASSERT_EQ(int(gfx_.alphaFaces.size()), c.faces);
        if (c.faces) {
            const auto& face = gfx_.alphaFaces[0];
            const float dz = c.light.z - (c.z + 3.0f);
            const float d = std::sqrt(c.light.x * c.light.x + dz * dz);
            // The weight is 1, hence the factor 2. For the light at 60 the distance is 53 and the
            // strength 0.735, which turns 133 into an alpha of 97.
            const float strength = (1 - d / 200) * 0.5f * 2;
            EXPECT_EQ(face[0].A, int(float(c.base) * strength));
            EXPECT_NEAR(std::hypot(face[2].x, face[2].y), c.tip, 1e-2f);
        }
    }
}

// Three separate reasons for no shadow: an empty cache, a light of weight 0, and an object that is
// not a mesh of this type. The strength formula would still give 0.35 for the weight of 0, so such
// a light has to be left out before the formula is applied.
TEST_F(FootShadowTest, NothingForOtherObjectsOrWithoutLights) {
    zvbuFxDrawFootShadows(object_, 1, nullptr, 0, 0, 0);
    Light(0, {30, 0, 7}, 100, 0.0f);
    zvbuFxDrawFootShadows(object_, 1, nullptr, 0, 0, 0);
    Light(0, {30, 0, 7}, 100, 1.0f);
    sQENOBJECT* node = Object(1, {0, 0, 4});
    zvbuFxDrawFootShadows(node, 1, nullptr, 0, 0, 0);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
}

// --- On screen ---------------------------------------------------------------------------------

// The floor, the wall and the figure of the shadow tests seen from above and behind, on a
// screen opened afresh for every run, the effect maps holding one grey texture.
class FxFrameTest : public FootShadowTest {
protected:
    void TearDown() override {
        // Run closes the screen itself, but it returns early when opening fails, so the screen is
        // closed here as well before the fixture below goes away.
        screen_.Close();
        FootShadowTest::TearDown();
    }
    // The frames of a run: an empty one, then one with the effect (the random table at the same
    // place both times).
    std::pair<uint64_t, uint64_t> Run(const std::function<void()>& draw) {
        screen_.Open();
        // A fatal assertion inside Open leaves only Open, so it has to be asked for here before
        // the context is used. The empty result is two equal hashes, which the test's first
        // comparison then reports.
        if (HasFatalFailure()) {
            return {};
        }
        // Each pixel is index 1 and each palette byte 0x80, so the texture is one flat colour. The
        // arrays are static so that the storage the map is built from outlives the call.
        static std::vector<uint8_t> pixels(256, 1), palette(1024, 0x80);
        sGDBMAP map = palettedMap16(pixels.data(), palette.data());
        // The slots are the three maps that SetUp wrote into the effect words; without them the
        // drawers would select slots that this screen has not filled.
        for (int slot : {7, 8, 9}) {
            EXPECT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[slot], &map, 1, int16_t(slot)),
                      1);
        }
        MTH_VECTOR3 from{0, -60, 40}, at{0, 0, 0};
        screen_.context().SetCamera(&from, &at, 0.0f, 1.0f, 0);
        // The empty frame comes first, so nothing the effect leaves behind can reach the frame it
        // is compared with.
        const uint64_t empty = Frame([] {});
        const uint64_t drawn = Frame(draw);
        screen_.Close();
        return {empty, drawn};
    }
    uint64_t Frame(const std::function<void()>& draw) {
        // The table is reset for each frame, so effects that draw random numbers, such as the
        // muzzle flash, look the same in both runs.
        SetTable(5);
        cGFXCONTEXT_PS2& ctx = screen_.context();
        ctx.BeginGfxTask();
        // A grey backdrop where the world would be, so that the shadows show.
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        CDMA::AddSpriteDrawTest(0, 0, 640, 448, 0, 0x60606080u, 0);
        draw();
        ctx.EndGfxTask();
        gbDoVSync = 0;
        // The queued drawing is flushed before the flip and what the flip queues is flushed after
        // it, so the picture is finished when it is read back and hashed.
        CRenderer::FlushAll();
        ctx.BlitAndFlip();
        CRenderer::FlushAll();
        hostVblankTick();
        return gsFrameHash(Screen::ReadOut());
    }

    Screen screen_;
};

// The hashes are compared with each other and not with stored values, so the test shows that an
// effect is visible and repeatable, not that it looks right.
TEST_F(FxFrameTest, EachEffectChangesTheFrameTheSameWayOnEveryRun) {
    // Used by the foot shadows alone; without a light they would draw nothing and their frame
    // would equal the empty one.
    Light(1, {0, 20, 7}, 100, 2.0f);
    const struct {
        const char* name;
        std::function<void()> draw;
    } effects[] = {
        {"neon",
         [] {
             MTH_VECTOR3 a{-15, 0, 5}, b{15, 10, 5};
             zvbuFXDrawNeon(&a, &b, 2.0f, 0xFF8040FFu);
         }},
        {"laser sight",
         [] {
             MTH_VECTOR3 a{-15, -10, 8}, b{15, 20, 2};
             zvbuFXDrawLaserSight(a, b);
         }},
        {"muzzle flash",
         [] {
             MTH_VECTOR3 at{0, 0, 10}, dir{1, 0, 0};
             zvbuFXDrawMGFlash(at, dir);
         }},
        {"torch",
         [] {
             MTH_VECTOR3 a{-15, 0, 10}, b{15, 10, 10};
             zvbuFXDrawMGSTorche(-1, nullptr, &a, 0xFFFFFFFFu, 1.0f, &b, 0xFF800040u, 5.0f);
         }},
        {"torch on the wall",
         [] {
             // The same drawer with the ray cast switched on, so that this frame also holds the
             // spot on the wall at x = 20.
             MTH_VECTOR3 a{0, 0, 10}, b{40, 0, 10};
             zvbuFXDrawMGSTorche(0, nullptr, &a, 0xFFFFFFFFu, 1.0f, &b, 0xFF800040u, 5.0f);
         }},
        {"foot shadows", [this] { zvbuFxDrawFootShadows(object_, 1, nullptr, 0, 0, 0); }},
        {"2D line",
         [] {
             MTH_VECTOR3 a{100, 100, 0}, b{400, 300, 0};
             zvbuCache2dAALine(&a, 0xFFFFFFFFu, &b, 0x00FF00FFu, 1.0f);
             zvbuFlush2dAALine();
         }},
    };
    for (const auto& e : effects) {
        SCOPED_TRACE(e.name);
        const auto first = Run(e.draw);
        const auto second = Run(e.draw);
        EXPECT_NE(first.second, first.first);
        // Compares both hashes of the pair, so a difference in the empty frame between runs fails
        // too.
        EXPECT_EQ(second, first);
    }
}

} // namespace
