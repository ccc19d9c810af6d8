/*
 * Checks the skinning and morphing routines on small arrays owned by the fixture, then the encoder
 * that rewrites a mesh's bone indices in place as a stream of matrix loads and vertex runs. A test
 * fills the render data through vertices, bones and morph, calls a routine and compares positions
 * or stream words. The table matrices differ only in their x translation, so the x of a result
 * tells which one was applied. Refused data shows as a zero return, a cleared TriangleCount and a
 * trace message.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "CORE/Gfx/Gfx_PS2_Skin.h"
#include "support/TraceRecorder.h"

namespace {

// Render data over test-owned arrays; table matrix k translates by (k, 0, 0).
struct SkinFixture : ::testing::Test {
    // Holds raw pointers into the vectors below, so resizing one of them by hand would leave r
    // pointing at freed storage.
    GDB_DELMOR_RENDERDATA r{};
    std::vector<MTH_VECTOR3> base, out, deltas;
    std::vector<uint16_t> skin;
    std::vector<uint32_t> masks;
    float weights[kMorphWeights] = {};

    void SetUp() override {
        vuRegisterPrograms();
        sMTHMATRIX43* table = gfxSkinTable();
        for (uint32_t k = 0; k < kSkinTableMatrices; ++k) {
            table[k] = {};
            table[k].m[0][0] = table[k].m[1][1] = table[k].m[2][2] = 1.0f;
            table[k].m[3][0] = float(k);
        }
    }
    // The -1 fill shows whether a routine wrote anything, and TriangleCount goes back to 1 because
    // a refusal clears it.
    void vertices(std::vector<MTH_VECTOR3> positions) {
        base = std::move(positions);
        out.assign(base.size(), MTH_VECTOR3{-1, -1, -1});
        r.VertexCount = uint32_t(base.size());
        r.TriangleCount = 1;
        r.pVertices = base.data();
    }
    void bones(uint32_t count, std::vector<uint16_t> indices) {
        skin = std::move(indices);
        r.BoneCount = count;
        r.pSkinIndices = skin.data();
    }
    // There is one mask per vertex, and the deltas are packed without gaps: each set bit uses up
    // the next one.
    void morph(std::vector<uint32_t> m, std::vector<MTH_VECTOR3> d) {
        masks = std::move(m);
        deltas = std::move(d);
        r.pMorphMasks = masks.data();
        r.pMorphDeltas = deltas.data();
        r.MorphDeltaCount = uint32_t(deltas.size());
    }
};

// The last argument decides whether the low two bits of an index count. With 1, index 7 moves x
// from 1 to 8; with 0 it drops to matrix 4 and gives 5, just as index 5 becomes 4 and index 1
// becomes 0.
TEST_F(SkinFixture, PartialInfluencesPickTheBlendMatricesOnlyWhenAllowed) {
    vertices({{0, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 0}});
    bones(2, {0, 1, 5, 7});
    ASSERT_EQ(Skin(out.data(), nullptr, &r, 1), 1);
    EXPECT_FLOAT_EQ(out[0].x, 0);
    EXPECT_FLOAT_EQ(out[1].x, 1);
    EXPECT_FLOAT_EQ(out[1].y, 1);
    EXPECT_FLOAT_EQ(out[2].x, 5);
    EXPECT_FLOAT_EQ(out[2].z, 2);
    EXPECT_FLOAT_EQ(out[3].x, 8);
    ASSERT_EQ(Skin(out.data(), nullptr, &r, 0), 1);
    EXPECT_FLOAT_EQ(out[1].x, 0);
    EXPECT_FLOAT_EQ(out[2].x, 4);
    EXPECT_FLOAT_EQ(out[3].x, 5);
}

TEST_F(SkinFixture, MorphAddsWeightedDeltasPerSetBitAndAZeroMaskConsumesNone) {
    vertices({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // Bits 0 and 2 of the first mask take the first two deltas with weights 2 and 4, giving y = 2
    // and z = 4. The last vertex takes the third delta with weight 0.5, so y = 3 * 0.5.
    morph({0b101, 0, 0b10}, {{0, 1, 0}, {0, 0, 1}, {0, 3, 0}});
    weights[0] = 2.0f;
    weights[1] = 0.5f;
    weights[2] = 4.0f;
    // Morph takes no bone index but still applies table matrix 0, which this offset makes visible
    // in x.
    gfxSkinTable()[0].m[3][0] = 10.0f;
    ASSERT_EQ(Morph(out.data(), nullptr, &r, weights), 1);
    EXPECT_FLOAT_EQ(out[0].x, 10);
    EXPECT_FLOAT_EQ(out[0].y, 2);
    EXPECT_FLOAT_EQ(out[0].z, 4);
    EXPECT_FLOAT_EQ(out[1].x, 10);
    EXPECT_FLOAT_EQ(out[1].y, 0);
    EXPECT_FLOAT_EQ(out[2].y, 1.5f); // the third delta, not the second
    EXPECT_FLOAT_EQ(out[2].z, 0);

    bones(1, {0, 3, 1});
    // The last argument is a mask on the index: 3 & 0xFFFC is 0, so vertex 1 lands at 10 with
    // matrix 0, while the full mask below lets it reach matrix 3.
    ASSERT_EQ(MorphAndSkin(out.data(), &r, weights, 0xFFFC), 1);
    EXPECT_FLOAT_EQ(out[0].x, 10);
    EXPECT_FLOAT_EQ(out[0].y, 2);
    EXPECT_FLOAT_EQ(out[1].x, 10);
    ASSERT_EQ(MorphAndSkin(out.data(), &r, weights, 0xFFFF), 1);
    EXPECT_FLOAT_EQ(out[1].x, 3);
    EXPECT_FLOAT_EQ(out[2].x, 1);
    EXPECT_FLOAT_EQ(out[2].y, 1.5f);
}

TEST_F(SkinFixture, NoVerticesSucceedWithoutOutputAndNoRenderDataFails) {
    vertices({});
    bones(1, {});
    morph({}, {});
    MTH_VECTOR3 sentinel{7, 7, 7};
    EXPECT_EQ(Skin(&sentinel, nullptr, &r, 1), 1);
    EXPECT_EQ(Morph(&sentinel, nullptr, &r, weights), 1);
    EXPECT_EQ(MorphAndSkin(&sentinel, &r, weights, 0xFFFF), 1);
    EXPECT_FLOAT_EQ(sentinel.x, 7);
    EXPECT_EQ(Skin(&sentinel, nullptr, nullptr, 1), 0);
    EXPECT_EQ(Morph(&sentinel, nullptr, nullptr, weights), 0);
}

// Two bones admit indices up to 8. For 85 bones four matrices each would make 340, so the 280
// entries of the table are the limit instead. 0xFFFF is the word that opens an encoded stream and
// is no valid index here.
TEST_F(SkinFixture, DataReachingPastTheTableOrTheDeltasIsRefusedAndNotDrawnAgain) {
    struct Case {
        const char* name;
        uint32_t boneCount;
        uint16_t index;
        uint32_t mask;
        bool fits;
    };
    const Case cases[] = {
        {"last matrix of the bones", 2, 8, 0, true},   {"one past the bones", 2, 9, 0, false},
        {"last of the table", 85, 279, 0, true},       {"past the table", 85, 280, 0, false},
        {"stream header", 85, 0xFFFF, 0, false},       {"bits for the deltas", 1, 0, 0b11, true},
        {"a bit past the deltas", 1, 0, 0b111, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, since a refused case leaves TriangleCount at 0 and the next one
        // expects 1 if it fits.
        vertices({{1, 2, 3}});
        bones(c.boneCount, {c.index});
        morph({c.mask}, {{0, 0, 0}, {0, 0, 0}});
        TraceRecorder trace;
        EXPECT_EQ(MorphAndSkin(out.data(), &r, weights, 0xFFFF), c.fits ? 1 : 0);
        EXPECT_EQ(r.TriangleCount, c.fits ? 1u : 0u);
        EXPECT_EQ(trace.count("\"Render data\""), c.fits ? 0 : 1);
        if (!c.fits) {
            EXPECT_FLOAT_EQ(out[0].x, -1); // nothing written
        }
    }
    vertices({{1, 2, 3}});
    bones(2, {9});
    EXPECT_EQ(Skin(out.data(), nullptr, &r, 1), 0);
    r.pMorphMasks = nullptr;
    r.pSkinIndices = nullptr;
    morph({1}, {});
    EXPECT_EQ(Morph(out.data(), nullptr, &r, weights), 0);
}

// Stream words: matrix (index | slot << 10), run (0x200 | slot | (length - 1) << 10), bit 15
// on a batch's last word.
constexpr uint16_t K = 0x7FFF;
// The length is stored less one in bits 10 to 14, so a run holds 1 to 32 vertices: run(0, 6) is
// 0x200 | 5 << 10 = 0x1600.
uint16_t run(uint16_t slot, uint16_t length, bool last = false) {
    return uint16_t(0x200 | slot | (length - 1) << 10 | (last ? 0x8000 : 0));
}

TEST_F(SkinFixture, EncodingLoadsEachMatrixOnceAndRunsKeepMatricesForMarkedVertices) {
    vertices(std::vector<MTH_VECTOR3>(12));
    bones(3, {4, K, K, K, K, K, 9, K, K, K, K, 4});
    uint8_t scratch[kSkinStreamScratch];
    ASSERT_EQ(VU0EncodeSkinningData(scratch, &r, 0), 1);
    // After the header comes the number of words that follow, here 5. Index 9 is stored as 8
    // because partial influences are off, and the last vertex reuses matrix 4, still held in slot
    // 0, without a new load.
    const std::vector<uint16_t> expected = {0xFFFF,         5, 4, run(0, 6), 8 | 1 << 10, run(1, 5),
                                            run(0, 1, true)};
    EXPECT_EQ(std::vector<uint16_t>(skin.begin(), skin.begin() + 7), expected);
    EXPECT_EQ(skin[7], K); // past the stream: the indices as they were

    // Data that already starts with the stream header is accepted and left alone, so encoding
    // twice does no harm.
    ASSERT_EQ(VU0EncodeSkinningData(scratch, &r, 0), 1);
    EXPECT_EQ(std::vector<uint16_t>(skin.begin(), skin.begin() + 7), expected);
}

TEST_F(SkinFixture, BatchesEndAtThirtyTwoVerticesOrWhenTheBudgetRunsOut) {
    std::vector<uint16_t> long_run(40, K);
    long_run[0] = 4;
    vertices(std::vector<MTH_VECTOR3>(40));
    bones(2, long_run);
    ASSERT_EQ(VU0EncodeSkinningData(nullptr, &r, 1), 1);
    // The second batch loads nothing: slot 0x1FF marks a run that goes on with the matrix of the
    // batch before.
    const std::vector<uint16_t> split = {0xFFFF, 3, 4, run(0, 32, true), run(0x1FF, 8, true)};
    EXPECT_EQ(std::vector<uint16_t>(skin.begin(), skin.begin() + 5), split);

    // 27 loads of 64 bytes and 27 vertices of 16 leave less than 160 of the 2,304 bytes.
    std::vector<uint16_t> loads(90, K);
    // Each of the first 28 vertices brings its own matrix and costs two words, a load and a run of
    // one. Vertex 27 also carries the 62 marked ones after it, 63 in all, which split into runs of
    // 32 and 31.
    for (uint16_t k = 0; k < 28; ++k) {
        loads[k] = k;
    }
    vertices(std::vector<MTH_VECTOR3>(90));
    bones(7, loads);
    ASSERT_EQ(VU0EncodeSkinningData(nullptr, &r, 1), 1);
    EXPECT_EQ(skin[2 + 2 * 26 + 1], run(26 % 8, 1, true));
    EXPECT_EQ(skin[2 + 2 * 8], 8); // slots go round: the ninth matrix into slot 0
    EXPECT_EQ(skin[2 + 2 * 27], 27 | 3 << 10);
    EXPECT_EQ(skin[2 + 2 * 27 + 1], run(3, 32, true));
    EXPECT_EQ(skin[2 + 2 * 28], run(0x1FF, 31, true));
    EXPECT_EQ(skin[1], 2 * 28 + 1);
}

TEST_F(SkinFixture, EncodingRefusesIndicesPastTheTableAndStreamsLongerThanTheIndices) {
    vertices(std::vector<MTH_VECTOR3>(8));
    bones(85, {280, K, K, K, K, K, K, K});
    TraceRecorder trace;
    EXPECT_EQ(VU0EncodeSkinningData(nullptr, &r, 1), 0);
    EXPECT_TRUE(trace.contains("**Matrix index now greater than 280"));
    EXPECT_EQ(skin[0], 280);
    EXPECT_EQ(r.TriangleCount, 0u);

    vertices(std::vector<MTH_VECTOR3>(3));
    // Three different matrices need 2 + 3 * 2 = 8 words, but only three indices' worth of room
    // exists, so the array must stay untouched.
    bones(3, {0, 4, 8});
    trace.clear();
    EXPECT_EQ(VU0EncodeSkinningData(nullptr, &r, 1), 0);
    EXPECT_EQ(skin, (std::vector<uint16_t>{0, 4, 8}));
    EXPECT_EQ(trace.count("\"Render data\""), 1);
}

} // namespace
