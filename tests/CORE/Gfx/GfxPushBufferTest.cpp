#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "EffectFixture.h"
#include "EffectPackets.h"
#include "ListEvents.h"
#include "support/TraceRecorder.h"

namespace {

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class PushBufferTest : public EffectTestOf<> {
protected:
    void SetUp() override {
        EffectTestOf::SetUp();
        mark_ = CDMA::mpCurrVifList->mWrite;
    }
    std::vector<EffectPacket> batches() const {
        std::vector<EffectPacket> out;
        for (const EffectPacket& p : effectPackets(mark_)) {
            if (p.reg.empty()) {
                out.push_back(p);
            }
        }
        return out;
    }

    uint32_t mark_ = 0;
};

TEST_F(PushBufferTest, ATriangleGoesOutWithHalvedColoursAndNoNoDrawFlags) {
    CDMA::meMode = eRM_StripTexClip; // no batch header in the words checked
    bUploadFlags = 0;
    sGFXVECTORex v[4] = {{9, 9, 9, 0, 0, 0, 0, 0, 0},
                         {1, 2, 3, 1, 0.5f, 255, 128, 0, 255},
                         {4, 5, 6, -1, 2, 2, 4, 6, 8},
                         {7, 8, 0, 0, 0, 0, 0, 0, 0}};
    float z1;
    const uint32_t odd = bits(3.0f) | 1; // a z whose lowest bit is set must not skip the vertex
    std::memcpy(&z1, &odd, 4);
    v[3].z = z1;
    ctx_.DrawTriangleEx(v, 1, 2, 3, 'x');
    const std::vector<EffectPacket> b = batches();
    ASSERT_EQ(b.size(), 1u);
    const std::vector<uint32_t> expected = {
        0x10000001,  0,
        0x01000404,  0x6C01800D, // CNT 1, STCYCL 4/4, UNPACK V4-32 to 13
        3 | 0x8000,  uint32_t(iaPrimitiveType[3]) << 15 | 0x30004000,
        0x3B800000,  0,
        0x10000003,  0,
        0x01000103,  0x6C038010, // positions 1, 2, 3
        bits(1),     bits(2),
        bits(3),     0x3F800000,
        bits(4),     bits(5),
        bits(6),     0x3F800000,
        bits(7),     bits(8),
        odd & ~1u,   0x3F800000,
        0x10000001,  0,
        0x01000103,  0x7503800E, // texture coordinates
        0x00800100,  0x0200FF00,
        0x00000000,  0,
        0x10000001,  0,
        0x01000103,  0x6E03800F | iaUSNBIT[3], // colours
        0x7F00407Fu, 0x04030201u,
        0,           0,
        0x10000000,  0,
        0x14000000,  0, // MSCAL 0
    };
    EXPECT_EQ(b[0].words, expected);
}

TEST_F(PushBufferTest, PrimitivesGoOutAsStripsWithTheirRegionsBetweenDepthMaskWrites) {
    sGFXVECTORex v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = {float(i), 10, 0, 1, 1, 255, 255, 255, 255};
    }
    int regions[2] = {255, 0};
    int flags = 0;
    ctx_.DrawPushBuffer(v, 4, 2, 5, regions, &flags);
    const std::vector<std::string> seen = listEventsOf(mark_, {"face", "4E="});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].rfind("4E=1", 0), 0u); // depth writes masked
    EXPECT_EQ(seen[1], "face 0 4");
    EXPECT_EQ(seen[2], "face 4 4");
    EXPECT_NE(seen[3].rfind("4E=1", 0), 0u); // and back on
    const std::vector<EffectPacket> b = batches();
    ASSERT_EQ(b.size(), 2u);
    const float order[4] = {0, 1, 3, 2};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(b[0].x[c], order[c]);
        EXPECT_EQ(b[0].zbits[c] & 1, c < 2 ? 1u : 0u) << c;
        EXPECT_EQ(b[0].rgba[c], 0x7F7F7F7Fu);
        EXPECT_EQ(b[0].uv[c], 0x01000100u);               // whole texture: 256, 256
        EXPECT_EQ(b[1].uv[c], uint32_t(126 << 16 | 127)); // region 0: 63.5/128, 31.5/64
    }
    EXPECT_EQ(CDMA::meMode, eRM_TexClip);
    // Three vertices a primitive: 0, 1, 2.
    mark_ = CDMA::mpCurrVifList->mWrite;
    ctx_.DrawPushBuffer(v, 3, 2, 5, nullptr, nullptr);
    const std::vector<EffectPacket> t = batches();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].count, 3u);
    EXPECT_EQ(t[1].x[0], 3.0f);
    EXPECT_EQ(t[1].x[2], 5.0f);
    EXPECT_EQ(t[1].uv[3], 0u);
}

TEST_F(PushBufferTest, AnUnusableSlotOrShapeEmitsNothing) {
    sGFXVECTORex v[8]{};
    int regions[2] = {255, 255};
    struct Case {
        int perPrimitive, slot;
    };
    const Case cases[] = {{4, 6}, {4, 256}, {4, -1}, {5, 5}, {2, 5}, {0, 5}};
    for (const Case& c : cases) {
        ctx_.DrawPushBuffer(v, c.perPrimitive, 2, c.slot, regions, nullptr);
        EXPECT_EQ(CDMA::mpCurrVifList->mWrite, mark_) << c.perPrimitive << " " << c.slot;
    }
}

TEST_F(PushBufferTest, SnakesDrawTwoTrianglesASegmentFacingTheCamera) {
    // Across the view: the ribbon stands up along z, 2 x width wide at the point ahead.
    MTH_VECTOR3 across[2] = {{0, 20, 0}, {4, 20, 0}};
    ASSERT_EQ(ctx_.PushSnake(2, across, 0.5f, 5), 1);
    std::vector<EffectPacket> b = batches();
    ASSERT_EQ(b.size(), 2u);
    // Records a = p0 + S, b = p0 - S, c = p1 - S, d = p1 + S; triangles (a, c, b), (a, d, c).
    EXPECT_EQ(b[0].x[0], 0.0f);
    EXPECT_FLOAT_EQ(b[0].z[0], -b[0].z[2]);
    EXPECT_NEAR(std::fabs(b[0].z[0] - b[0].z[2]), 1.0f, 1e-4);
    EXPECT_EQ(b[0].x[1], 4.0f);
    EXPECT_EQ(b[0].x[2], 0.0f);
    EXPECT_EQ(b[1].x[1], 4.0f);
    EXPECT_EQ(b[1].x[2], 4.0f);
    EXPECT_EQ(b[0].uv[0], 0u);          // record 0: u 0, v 0
    EXPECT_EQ(b[0].uv[1], 0x01000100u); // record 3: u 1, v 1
    EXPECT_EQ(b[0].uv[2], 0x01000000u); // record 1: u 0, v 1
    EXPECT_EQ(b[0].rgba[0], 0x7F7F7F7Fu);

    // Along the line of sight it collapses onto its axis.
    mark_ = CDMA::mpCurrVifList->mWrite;
    MTH_VECTOR3 along[2] = {{0, 20, 0}, {0, 30, 0}};
    ctx_.PushSnake(2, along, 0.5f, 5);
    b = batches();
    ASSERT_EQ(b.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(b[0].x[i], 0.0f, 1e-6);
        EXPECT_NEAR(b[0].z[i], 0.0f, 1e-6);
    }

    // Up to 64 points; fewer than 2 draw nothing; repeated points give no NaN.
    std::vector<MTH_VECTOR3> many(100);
    for (int i = 0; i < 100; ++i) {
        many[i] = {float(i / 2), 20, 0}; // each point twice
    }
    mark_ = CDMA::mpCurrVifList->mWrite;
    ctx_.PushSnake(100, many.data(), 0.5f, 5);
    b = batches();
    EXPECT_EQ(b.size(), 126u);
    for (const EffectPacket& p : b) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(std::isnan(p.z[i]));
        }
    }
    mark_ = CDMA::mpCurrVifList->mWrite;
    ctx_.PushSnake(1, many.data(), 0.5f, 5);
    EXPECT_EQ(CDMA::mpCurrVifList->mWrite, mark_);
}

} // namespace
