/*
 * Checks how a detail level is chosen from camera distance, field of view and bias, how long
 * forced detail lasts after an overflow, and how vertex counts are rounded up. The first test
 * works on a scene built by the fixture; the second drives globals frame by frame.
 */
#include <gtest/gtest.h>

#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"

namespace {

constexpr float kRadians = 1.0f / 57.29578f;

struct LODTest : ::testing::Test {
    DelMorRig rig;
    FakeGfxContext gfx;
    struct QEN_OBJECT_DELMORMESH data {};
    sQENOBJECT object{};

    void SetUp() override {
        const int root = rig.node(1, -1, {0, 0, 0});
        // Group 7: switch distances 0, 5, 5, 20; group 9: only 1.
        const float distances[] = {0, 5, 5, 20, 1};
        for (float d : distances) {
            rig.model(0x10, root, d);
        }
        for (int i = 0; i < 4; ++i) {
            rig.modelAt(i).LodGroup = 7;
        }
        rig.modelAt(4).LodGroup = 9;
        data.pScene = rig.finish();
        object.Type = QEN_OBJECT_DELMORMESH;
        object.pTypeData = &data;
    }
    // The object is placed along y from a camera at (3, 4, 0), so the argument is the true
    // distance: 40 puts it at y = 44.
    int at(float distance, float fovDegrees, int model = 0, int bias = 0) {
        gfx.cameraFov = fovDegrees * kRadians;
        gfx.cameraFrom = {3, 4, 0};
        data.XForm.Ref.m[3][0] = 3;
        data.XForm.Ref.m[3][1] = 4 + distance;
        return FindLOD(&object, model, bias);
    }
};

TEST_F(LODTest, DetailFollowsDistanceScaledByTheFieldOfView) {
    struct Case {
        float distance, fov;
        int model, bias, expected;
    };
    // The results fit d = distance / 10 * t, with 10 added for a bias of 1, and the member with
    // the largest switch distance not above d. For 150 units at 90 degrees with bias 1, d is 15 +
    // 10 = 25, which picks model 3 at 20. With no match the given index comes back.
    const Case cases[] = {
        {40, 90, 0, 0, 0},      // d = 4
        {50, 90, 0, 0, 1},      // d = 5: the first of two equal members
        {250, 68.75f, 0, 0, 3}, // t = 1 from 68.75 degrees up
        {190, 60, 0, 0, 1},     // t = 0.865: d = 16.4
        {50, 3, 0, 0, 0},       // t = 0.0625 below 4 degrees
        {800, 8, 0, 0, 1},      // t floored: d = 5
        {40, 90, 0, 1, 1},      // bias: d = 14
        {150, 90, 3, 1, 3},     // bias: d = 25
        {5, 90, 4, 0, 4},       // no member of group 9 qualifies
        {500, 90, 5, 0, 5},     // no such model
        {500, 90, -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " at " << c.fov << " bias " << c.bias);
        EXPECT_EQ(at(c.distance, c.fov, c.model, c.bias), c.expected);
    }
}

TEST_F(LODTest, ForcedDetailLastsTwoFramesThatFitThePool) {
    struct Frame {
        bool overflow;
        uint32_t counter;
        uint32_t force, timer;
    };
    const Frame frames[] = {
        {true, 1000, 1, 1}, {false, 70000, 1, 1}, {false, 62000, 1, 1}, {false, 61999, 0, 0},
        {false, 100, 0, 0}, {true, 70000, 1, 2},  {true, 10, 1, 1},     {false, 10, 0, 0},
    };
    gSkinnedMeshBufferLODForce = gSkinnedMeshBufferLODForceTimer = 0;
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(n++);
        gSkinnedMeshBufferLODForceVertCounter = f.counter;
        // An overflow restarts the timer before the frame ends. A frame counts it down only with
        // fewer than 62000 vertices: 62000 leaves it at 1, 61999 ends the force.
        if (f.overflow) {
            gSkinnedMeshBufferLODForce = 1;
            gSkinnedMeshBufferLODForceTimer = kLodForceFrames;
        }
        gfxSkinnedLODEndFrame();
        EXPECT_EQ(gSkinnedMeshBufferLODForce, f.force);
        EXPECT_EQ(gSkinnedMeshBufferLODForceTimer, f.timer);
    }
    // The counter is a global, so it is cleared for later tests.
    gSkinnedMeshBufferLODForceVertCounter = 0;
}

TEST(LODPadding, PoolVerticesComeInFoursSoThatEachPartStartsOnAQuadword) {
    const uint32_t cases[][2] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {9, 12}, {12, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(gfxPaddedVertices(c[0]), c[1]) << c[0];
    }
}

} // namespace
