/*
 * Checks how triangles, quads and camera-facing billboards become stored alpha faces. The tests
 * push through ctx_ and then read the results straight from pPS2Context: the record pool with its
 * AlphaFaceCount, and the sorter buckets, whose index grows with depth. Billboards pushed with
 * flag 8 go to the global Flares table and iNumFlares instead, and spill into the pool when that
 * table is full. Because pushes add to this shared state, tests compare with an earlier count or
 * reset the counters between cases. The last test also runs the sorter and reads back the display
 * list it writes.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Qen/Qen.h"
#include "EffectFixture.h"
#include "ListEvents.h"
#include "support/TraceRecorder.h"

namespace {

// The spare slot holds a 64 by 32 map with slot 5's region table.
class AlphaFaceTest : public EffectTestOf<> {
protected:
    void SetUp() override {
        EffectTestOf::SetUp();
        // iNumFlares is a global outside the context, so a count left by an earlier test would
        // shift the flare checks here.
        iNumFlares = 0;
        // A copy, so that the smaller size for the spare slot leaves slot 5's own map as it was;
        // the region test needs the two sizes to differ.
        spareInfo_ = info_;
        spareInfo_.Width = 64;
        spareInfo_.Height = 32;
        pPS2Context->SpareMapSlot.info = &spareInfo_;
        pPS2Context->SpareMapSlot.regions = &region_;
    }
    void TearDown() override {
        iNumFlares = 0;
        EffectTestOf::TearDown();
    }
    static sPS2CONTEXT& s() { return *pPS2Context; }
    // Takes the colour packed with red in the top byte and alpha in the lowest: 0xFF8000FF gives R
    // 255, G 128, B 0, A 255.
    static sGFXVECTORex vtx(float x, float y, float z, float u = 0, float v = 0,
                            uint32_t rgba = 0xFFFFFFFFu) {
        return {x,
                y,
                z,
                u,
                v,
                uint8_t(rgba >> 24),
                uint8_t(rgba >> 16),
                uint8_t(rgba >> 8),
                uint8_t(rgba)};
    }
    // The sorter bucket holding the face, or -1.
    static int bucketOf(const Def_PS2_ALPHAFACE* f) {
        for (int b = 0; b < kAlphaBuckets; ++b) {
            for (sALPHAITEM* i = s().AlphaSorter.Buckets[b]; i; i = i->pNext) {
                if (i->Arg1 == hostAddr(f) && !i->Callback) {
                    return b;
                }
            }
        }
        return -1;
    }
    // Needs at least one stored face: with AlphaFaceCount at 0 the index would be -1.
    static Def_PS2_ALPHAFACE& last() { return s().AlphaFaces[s().AlphaFaceCount - 1]; }
    // Pushes a triangle at depth 10 with u = v = 1 on its first corner.
    int pushUV(unsigned char slot, unsigned char region) {
        sGFXVECTORex v[3] = {vtx(0, 10, 0, 1, 1), vtx(1, 10, 0, 0, 0), vtx(0, 10, 1)};
        return ctx_.PushAlphaFace(v, 3, slot, region, 0);
    }

    PS2_MAPINFO spareInfo_{};
};

TEST_F(AlphaFaceTest, AFaceIsStoredByteForByteAndQueuedAtItsFarthestCorner) {
    sGFXVECTORex v[4] = {vtx(1, 10, 2, 0, 0, 0xFFFFFFFFu), vtx(2, 20, 2, 1, 0, 0xFF8000FFu),
                         vtx(2, 20, 3, 1, 0.5f, 0x01020304u), vtx(1, 12, 3, -0.25f, 1, 0)};
    EXPECT_EQ(ctx_.PushAlphaFace(v, 4, 7, 255, 0x40), 1);
    ASSERT_EQ(s().AlphaFaceCount, 1);
    Def_PS2_ALPHAFACE want{};
    // Colours are stored halved and rounded down (255 to 127, 128 to 64, 3 to 1); u and v are
    // stored in steps of 1/256, so 0.5 becomes 128 and -0.25 becomes -64.
    want.Vertices[0] = {{1, 10, 2}, 127, 127, 127, 127, 0, 0};
    want.Vertices[1] = {{2, 20, 2}, 127, 64, 0, 127, 256, 0};
    want.Vertices[2] = {{2, 20, 3}, 0, 1, 1, 2, 256, 128};
    want.Vertices[3] = {{1, 12, 3}, 0, 0, 0, 0, -64, 256};
    want.Flags = 0x10;
    want.Count = 4;
    want.MapSlot = 7;
    EXPECT_EQ(std::memcmp(&s().AlphaFaces[0], &want, sizeof want), 0);
    // The corner depths are 10, 20, 20 and 12; the largest counts, and 20 x 1.792 = 35.84 gives
    // bucket 35.
    EXPECT_EQ(bucketOf(&s().AlphaFaces[0]), int(20 * 1.792f));

    // Every corner behind the camera: depth 0; one in front: its depth.
    sGFXVECTORex behind[3] = {vtx(0, -5, 0), vtx(1, -6, 0), vtx(0, -7, 1)};
    ctx_.PushAlphaFace(behind, 3, 5, 255, 0);
    EXPECT_EQ(bucketOf(&last()), 0);
    behind[1].y = 100;
    ctx_.PushAlphaFace(behind, 3, 5, 255, 0);
    EXPECT_EQ(bucketOf(&last()), int(100 * 1.792f));
}

TEST_F(AlphaFaceTest, FlagsPickTheDepthTestAndTheBlend) {
    struct Case {
        int16_t in;
        uint16_t face, billboard;
    };
    // Columns are the pushed flags, the flags stored for a face and those for a billboard. Bit 8
    // becomes 1 and 0x40 becomes 0x10 for both, and 0x48 combines them. Bits 0x10, 0x20, 0x80 and
    // 0x100 also give 0x10 for a face but nothing for a billboard, and 4 leaves no trace.
    const Case cases[] = {{0, 0, 0},        {0x08, 1, 1},       {0x40, 0x10, 0x10},
                          {0x10, 0x10, 0},  {0x20, 0x10, 0},    {0x80, 0x10, 0},
                          {0x100, 0x10, 0}, {0x48, 0x11, 0x11}, {0x04, 0, 0}};
    for (const Case& c : cases) {
        // The records were used before: their old flags must not survive.
        s().AlphaFaceCount = 0;
        iNumFlares = 0;
        s().AlphaFaces[0].Flags = 0xFFFF;
        Flares[0].Flags = 0xFFFF;
        sGFXVECTORex v[3] = {vtx(0, 10, 0), vtx(1, 10, 0), vtx(0, 10, 1)};
        ctx_.PushAlphaFace(v, 3, 5, 255, c.in);
        EXPECT_EQ(s().AlphaFaces[0].Flags, c.face) << c.in;
        s().AlphaFaceCount = 0;
        s().AlphaFaces[0].Flags = 0xFFFF;
        MTH_VECTOR3 centre{0, 10, 0};
        ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, 5, 255, c.in);
        const bool flare = c.in & 8;
        EXPECT_EQ(flare ? Flares[0].Flags : s().AlphaFaces[0].Flags, c.billboard) << c.in;
        EXPECT_EQ(iNumFlares, flare ? 1 : 0);
        iNumFlares = 0;
    }
}

TEST_F(AlphaFaceTest, BadCountsAndAFullPoolQueueNothing) {
    TraceRecorder trace;
    sGFXVECTORex v[5] = {vtx(0, 10, 0), vtx(1, 10, 0), vtx(0, 10, 1), vtx(1, 10, 1), vtx(2, 10, 1)};
    EXPECT_EQ(ctx_.PushAlphaFace(v, 5, 5, 255, 0), 0);
    EXPECT_EQ(ctx_.PushAlphaFace(v, 2, 5, 255, 0), 0);
    EXPECT_EQ(s().AlphaFaceCount, 0);
    EXPECT_EQ(s().AlphaFaces[0].Vertices[0].Position.x, 0.0f);
    EXPECT_EQ(trace.count("Wrong number of vertices"), 2);

    // Marks all places but one as used without filling them; the next push takes the last place
    // and the ones after it must fail.
    s().AlphaFaceCount = kGfxAlphaFaces - 1;
    EXPECT_EQ(ctx_.PushAlphaFace(v, 3, 5, 255, 0), 1);
    EXPECT_EQ(trace.count("\"Not Enough Alpha Face!!\""), 0);
    EXPECT_EQ(ctx_.PushAlphaFace(v, 3, 5, 255, 0), 0);
    MTH_VECTOR3 centre{0, 10, 0};
    EXPECT_EQ(ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, 5, 255, 0), 0);
    EXPECT_EQ(s().AlphaFaceCount, kGfxAlphaFaces);
    EXPECT_EQ(trace.count("\"Not Enough Alpha Face!!\""), 2);
    // A flare still has its table.
    EXPECT_EQ(ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, 5, 255, 8), 1);
    EXPECT_EQ(iNumFlares, 1);
}

TEST_F(AlphaFaceTest, TheEngineDisplayOptionEightKeepsFacesOut) {
    // The engine is swapped for one of the test's own, which is freed at the end of the test, so
    // the saved pointer has to be put back before then. EXPECT carries on after a failure, so the
    // restore is reached; an ASSERT in between could skip it.
    auto engine = std::make_unique<sQENENGINE>();
    engine->DrawMask = 8;
    sQENENGINE* saved = qenEngine;
    qenEngine = engine.get();
    sGFXVECTORex v[3] = {vtx(0, 10, 0), vtx(1, 10, 0), vtx(0, 10, 1)};
    MTH_VECTOR3 centre{0, 10, 0};
    MTH_VECTOR3 line[4] = {{0, 10, 0}, {1, 10, 0}, {2, 10, 0}, {3, 10, 0}};
    ctx_.PushAlphaFace(v, 3, 5, 255, 0);
    ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, 5, 255, 8);
    ctx_.PushAlphaSnake(4, line, 1, 0xFFFFFFFFu, 5, 255, 0);
    EXPECT_EQ(s().AlphaFaceCount + iNumFlares, 0);
    engine->DrawMask = ~8u; // the other options do not matter here
    ctx_.PushAlphaFace(v, 3, 5, 255, 0);
    qenEngine = saved;
    EXPECT_EQ(s().AlphaFaceCount, 1);
}

TEST_F(AlphaFaceTest, FacesFadeAndAreCutFartherWhenTheViewIsNarrow) {
    // Field of view 1: the limits grow by 1.2 (start 120000, cut 120001.2, band 1.2).
    struct Case {
        float fov, depth;
        int alpha; // -1: dropped
    };
    // The cases fit a factor of 1.2 / fov that does not drop below 1: fov 0.6 doubles the limits
    // to 200000 and 200002, while 1.2 and 2.0 share the cut at 100001. Alpha falls evenly across
    // the band, so 120000.6 lies halfway through its 1.2 and leaves 63 of 127.
    const Case cases[] = {{1.0f, 99999.0f, 127},  {1.0f, 120000.6f, 63}, {1.0f, 120002.0f, -1},
                          {1.2f, 100000.5f, 63},  {1.2f, 100001.5f, -1}, {2.0f, 100001.5f, -1},
                          {0.6f, 200000.0f, 127}, {0.6f, 200002.5f, -1}};
    for (const Case& c : cases) {
        MTH_VECTOR3 from{0, 0, 0}, at{0, 100, 0};
        ctx_.SetCamera(&from, &at, 0.0f, c.fov, 0);
        const int64_t before = s().AlphaFaceCount;
        sGFXVECTORex v[3] = {vtx(0, c.depth, 0), vtx(1, c.depth, 0), vtx(0, c.depth, 1)};
        ctx_.PushAlphaFace(v, 3, 5, 255, 0);
        if (c.alpha < 0) {
            EXPECT_EQ(s().AlphaFaceCount, before) << c.fov << " " << c.depth;
        } else {
            ASSERT_EQ(s().AlphaFaceCount, before + 1) << c.fov << " " << c.depth;
            EXPECT_NEAR(last().Vertices[0].A, c.alpha, 1) << c.fov << " " << c.depth;
        }
        // The billboard fades its full alpha, then halves it.
        MTH_VECTOR3 centre{0, c.depth, 0};
        const int64_t count2D = s().AlphaFaceCount;
        ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, 5, 255, 0);
        EXPECT_EQ(s().AlphaFaceCount, count2D + (c.alpha < 0 ? 0 : 1));
        if (c.alpha >= 0) {
            EXPECT_NEAR(last().Vertices[0].A, c.alpha, 1);
        }
    }
}

TEST_F(AlphaFaceTest, RegionsMapOntoTexelCentresAndUnusableOnesMeanTheWholeTexture) {
    struct Case {
        unsigned char slot, region;
        int16_t u1, v1; // stored for u = v = 1
        int16_t u0, v0; // for u = v = 0
    };
    // Region 0 covers 64 by 32 texels, drawn in by half a texel at each edge, which keeps texture
    // filtering from reaching its neighbours. On the 128 wide map u = 1 becomes 63.5 / 128 x 256 =
    // 127; on the 64 wide spare map the same region gives 63.5 / 64 x 256 = 254, and u = 0 gives
    // 0.5 / 64 x 256 = 2.
    const Case cases[] = {
        {5, 0, 127, 126, 1, 2},   // 0.5/128 .. 63.5/128, 0.5/64 .. 31.5/64
        {5, 255, 256, 256, 0, 0}, // whole texture
        {5, 1, 256, 256, 0, 0},   // past the slot's regions
        {6, 0, 256, 256, 0, 0},   // empty slot
        {255, 0, 254, 252, 2, 4}, // the spare slot's own map: 64 by 32
    };
    for (const Case& c : cases) {
        pushUV(c.slot, c.region);
        const Def_PS2_ALPHAFACE& f = last();
        EXPECT_EQ(f.Vertices[0].U, c.u1) << int(c.slot) << "/" << int(c.region);
        EXPECT_EQ(f.Vertices[0].V, c.v1) << int(c.slot) << "/" << int(c.region);
        EXPECT_EQ(f.Vertices[1].U, c.u0) << int(c.slot) << "/" << int(c.region);
        EXPECT_EQ(f.Vertices[1].V, c.v0) << int(c.slot) << "/" << int(c.region);
        // Corner 2 of a billboard has (1, 1), corner 0 (0, 0).
        MTH_VECTOR3 centre{0, 10, 0};
        ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, c.slot, c.region, 0);
        EXPECT_EQ(last().Vertices[2].U, c.u1);
        EXPECT_EQ(last().Vertices[2].V, c.v1);
        EXPECT_EQ(last().Vertices[0].U, c.u0);
        EXPECT_EQ(last().Vertices[0].V, c.v0);
    }
    // A slot without its region table, or with a map of no size.
    pPS2Context->MapSlots[5].regions = nullptr;
    pushUV(5, 0);
    EXPECT_EQ(last().Vertices[0].U, 256);
    // The table is put back first, so the zero width alone causes the fallback; half a texel is
    // 0.5 / width, which has no value at 0.
    pPS2Context->MapSlots[5].regions = &region_;
    info_.Width = 0;
    pushUV(5, 0);
    EXPECT_EQ(last().Vertices[0].U, 256);
}

TEST_F(AlphaFaceTest, BillboardsFaceTheCameraAroundTheirCentre) {
    MTH_VECTOR3 centre{2, 50, 3};
    sMTHMATRIX32 turn{{0, 1, -1, 0, 0, 0}}; // width along view y, height along -x
    for (sMTHMATRIX32* m : {static_cast<sMTHMATRIX32*>(nullptr), &turn}) {
        ASSERT_EQ(ctx_.PushAlphaFace2D(&centre, 4, 0xFF804021u, m, 5, 255, 0), 1);
        const Def_PS2_ALPHAFACE& f = last();
        EXPECT_EQ(f.Count, 4);
        EXPECT_EQ(f.MapSlot, 5);
        EXPECT_EQ(bucketOf(&f), int(50 * 1.792f));
        // Stored corners are world positions. Taking the centre and the corners through
        // gfxViewPoint makes the expected offsets independent of where the camera stands.
        const sGFXVIEWPOINT c = gfxViewPoint(centre);
        // Corners in view space: C - R - U, C + R - U, C + R + U, C - R + U.
        const float r[2] = {m ? 0.0f : 2.0f, m ? 2.0f : 0.0f};
        const float up[2] = {m ? -2.0f : 0.0f, m ? 0.0f : 2.0f};
        const float sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const int16_t uv[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
        for (int i = 0; i < 4; ++i) {
            const sGFXVIEWPOINT p = gfxViewPoint(f.Vertices[i].Position);
            EXPECT_NEAR(p.x, c.x + sign[i][0] * r[0] + sign[i][1] * up[0], 1e-3) << i;
            EXPECT_NEAR(p.y, c.y + sign[i][0] * r[1] + sign[i][1] * up[1], 1e-3) << i;
            EXPECT_NEAR(p.z, c.z, 1e-3) << i;
            EXPECT_EQ(f.Vertices[i].U, uv[i][0]) << i;
            EXPECT_EQ(f.Vertices[i].V, uv[i][1]) << i;
            EXPECT_EQ(f.Vertices[i].R, 127);
            EXPECT_EQ(f.Vertices[i].G, 64);
            EXPECT_EQ(f.Vertices[i].B, 32);
            EXPECT_EQ(f.Vertices[i].A, 16);
        }
    }
}

TEST_F(AlphaFaceTest, BillboardsBehindOrBeyondAreDroppedUnlessTheyIgnoreDistance) {
    MTH_VECTOR3 behind{0, -10, 0}, far{0, 300000, 0};
    EXPECT_EQ(ctx_.PushAlphaFace2D(&behind, 1, 0xFFFFFFFFu, nullptr, 5, 255, 0), 0);
    EXPECT_EQ(ctx_.PushAlphaFace2D(&far, 1, 0xFFFFFFFFu, nullptr, 5, 255, 0), 0);
    EXPECT_EQ(s().AlphaFaceCount, 0);
    // Flag 0x100 lifts both limits; the bucket is then held to the ends of the range, 0 for the
    // one behind and the last for the far one.
    EXPECT_EQ(ctx_.PushAlphaFace2D(&behind, 1, 0xFFFFFFFFu, nullptr, 5, 255, 0x100), 1);
    EXPECT_EQ(bucketOf(&last()), 0);
    EXPECT_EQ(ctx_.PushAlphaFace2D(&far, 1, 0xFFFFFFFFu, nullptr, 5, 255, 0x100), 1);
    EXPECT_EQ(bucketOf(&last()), kAlphaBuckets - 1);
    EXPECT_EQ(last().Vertices[0].A, 127); // not faded
}

TEST_F(AlphaFaceTest, FlaresDrawOverEverythingInPushOrderAndTheThirtyThirdIsSorted) {
    MTH_VECTOR3 centre{0, 20, 0};
    for (int i = 0; i < 33; ++i) {
        // A different x for each flare lets the event list tell them apart: the centre at 1 puts
        // the first corner at 1.5, listed as 1.
        centre.x = float(i + 1);
        ctx_.PushAlphaFace2D(&centre, 1, 0xFFFFFFFFu, nullptr, i == 1 ? 6 : 5, 255, 8);
    }
    EXPECT_EQ(iNumFlares, 32);
    ASSERT_EQ(s().AlphaFaceCount, 1);
    EXPECT_EQ(last().Flags, 1);
    EXPECT_EQ(bucketOf(&last()), int(20 * 1.792f));
    sGFXVECTORex v[3] = {vtx(100, 10, 0), vtx(101, 10, 0), vtx(100, 10, 1)};
    ctx_.PushAlphaFace(v, 3, 5, 255, 0);

    const uint32_t mark = CDMA::mpCurrVifList->mWrite;
    s().AlphaSorter.Process();
    EXPECT_EQ(iNumFlares, 0);
    const std::vector<std::string> seen = listEventsOf(mark, {"face", "47="});
    // The sorted faces far to near, then the flares in push order (the second has no map).
    std::vector<std::string> want = {"47=50000",   "47=30000", "face 33 4", "47=50000",
                                     "face 100 3", "47=50000", "47=30000"};
    // A billboard's first corner lies half its width off the centre, on the +x side here.
    for (int i = 1; i <= 32; ++i) {
        if (i != 2) {
            want.push_back("face " + std::to_string(i) + " 4");
        }
    }
    want.push_back("47=50000");
    EXPECT_EQ(seen, want);
}

} // namespace
