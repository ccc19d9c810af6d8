// Skinning and morphing through vector unit 0's vertex routine.

#include <gtest/gtest.h>

#include <vector>

#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "CORE/Qen/Qen_VuSkin.h"

namespace {

// Bone b: scale b + 1 on every axis, then translation (10 b, 0, 0).
std::vector<sMTHMATRIX43> Bones(int count) {
    std::vector<sMTHMATRIX43> bones(size_t(count), sMTHMATRIX43{});
    for (int b = 0; b < count; ++b) {
        const float s = float(b + 1);
        bones[size_t(b)] = {{{s, 0, 0}, {0, s, 0}, {0, 0, s}, {10.0f * float(b), 0, 0}}};
    }
    return bones;
}

MTH_VECTOR3 ByBone(const sMTHMATRIX43& m, MTH_VECTOR3 p) {
    mthMat43_ApplyV3(&m, &p);
    return p;
}

void ExpectEq(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.z, b.z);
}

class VuSkinTest : public ::testing::Test {
protected:
    void SetUp() override { vuRegisterPrograms(); }
};

// Mask 0xFFFC folds bones 4..7 onto matrix 4; a repeated bone gives what a fresh load gives.
TEST_F(VuSkinTest, SkinMovesEachVertexByItsMaskedBone) {
    const std::vector<sMTHMATRIX43> bones = Bones(8);
    const std::vector<uint16_t> index = {4, 5, 6, 7, 1, 1, 0};
    std::vector<MTH_VECTOR3> in;
    for (size_t i = 0; i < index.size(); ++i) {
        in.push_back({float(i), 1.0f, -2.0f});
    }
    for (uint32_t mask : {0xFFFCu, 0xFFFFu}) {
        SCOPED_TRACE(mask);
        std::vector<MTH_VECTOR3> out(in.size());
        _PS2ASMSkin(int(in.size()), bones.data(), index.data(), mask, out.data(), in.data());
        for (size_t i = 0; i < in.size(); ++i) {
            ExpectEq(out[i], ByBone(bones[index[i] & mask], in[i]));
        }
    }
}

TEST_F(VuSkinTest, MorphAddsWeightedDeltasOfTheSetBitsThenSkins) {
    const std::vector<sMTHMATRIX43> bones = Bones(2);
    const std::vector<uint16_t> index = {1, 0, 1};
    const std::vector<uint32_t> masks = {0b101, 0, 0b10};
    const std::vector<float> weights = {0.5f, 2.0f, 0.25f};
    const std::vector<MTH_VECTOR3> deltas = {{1, 0, 0}, {0, 4, 0}, {0, 0, 3}};
    const std::vector<MTH_VECTOR3> in = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    std::vector<MTH_VECTOR3> out(3);
    _PS2ASMMorphAndSkin(3, bones.data(), index.data(), 0xFFFF, masks.data(), weights.data(),
                        deltas.data(), out.data(), in.data());
    // Vertex 0 takes d0 with w0 and d1 with w2; vertex 1 no delta; vertex 2 the next, d2 with w1.
    ExpectEq(out[0], ByBone(bones[1], {1.5f, 2.0f, 1.0f}));
    ExpectEq(out[1], ByBone(bones[0], {2, 2, 2}));
    ExpectEq(out[2], ByBone(bones[1], {3, 3, 9}));
}

// A count of 0 (or less) touches nothing: no vertex is read or written.
TEST_F(VuSkinTest, CountOfZeroProcessesNothing) {
    const std::vector<sMTHMATRIX43> bones = Bones(1);
    const uint16_t index = 0;
    const uint32_t mask = 1;
    const float weight = 1;
    const MTH_VECTOR3 delta{1, 1, 1}, in{1, 2, 3};
    for (int count : {0, -1}) {
        MTH_VECTOR3 out{7, 7, 7};
        _PS2ASMSkin(count, bones.data(), &index, 0xFFFF, &out, &in);
        ExpectEq(out, {7, 7, 7});
        _PS2ASMMorphAndSkin(count, bones.data(), &index, 0xFFFF, &mask, &weight, &delta, &out, &in);
        ExpectEq(out, {7, 7, 7});
    }
}

TEST(VuSkin, ApplyV3TransformsInPlace) {
    const sMTHMATRIX43 m{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {5, 6, 7}}};
    MTH_VECTOR3 p{1, 2, 3};
    _PS2ASMmthMat43_ApplyV3(&m, &p);
    ExpectEq(p, {3, 7, 13});
}

} // namespace
