// Surface volumes: points and patches, B-spline evaluation, refused patches and the container.

#include <cmath>
#include <vector>

#include "CORE/Qen/Qen_SBV.h"
#include "QenVolumeFixture.h"
#include "support/TraceRecorder.h"
#include "support/ChunkBuilder.h"

namespace {

// Runs the surface volume functions on an object built by hand from two members instead of one
// made by qenOB_Create. Patches and points added by a test hang on record_, which starts empty for
// each test.
class SbvTest : public VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        Level();
        Load();
        // The record, type and table must be in place before the initialise call, which works on
        // the object through them.
        object_.pTypeData = &record_;
        object_.Type = QEN_OBJECT_SBV;
        object_.pVTable = qenOB_GetDefaultVTable();
        qenOB_SBV_Initialize(&object_);
    }
    void TearDown() override {
        // No pool owns this object, so its own Release has to run here, before the base fixture is
        // taken down.
        object_.pVTable->Release(&object_);
        VolumeTest::TearDown();
    }
    // A patch whose control points sit at the Greville abscissae of its knots, so that it
    // reproduces the plane (u, v, 0) over the knot range.
    int LinearPatch(const std::vector<float>& ku, const std::vector<float>& kv, int pu, int pv,
                    float weight = 1) {
        // A B-spline has one knot more than its points and degree together: the four knots 0, 0,
        // 1, 1 with degree 1 give 4 - 1 - 1 = 2 points.
        const int nu = int(ku.size()) - pu - 1;
        const int nv = int(kv.size()) - pv - 1;
        const int index = qenOB_SBV_CreatePatch(&object_, nu, nv, pu, pv);
        // A refused patch is passed on as its negative index, before there is any patch to fill.
        if (index < 0) {
            return index;
        }
        SBV_PATCH* p = qenOB_SBV_GetPatchAt(&object_, index);
        std::copy(ku.begin(), ku.end(), p->KnotsU);
        std::copy(kv.begin(), kv.end(), p->KnotsV);
        for (int j = 0; j < nv; ++j) {
            for (int i = 0; i < nu; ++i) {
                float x = 0, y = 0;
                // The abscissa of point i is the mean of the pu knots after knot i. For the knots
                // 0, 0, 0, 0.5, 1, 1, 1 with degree 2, point 1 gets (0 + 0.5) / 2 = 0.25.
                for (int k = 1; k <= pu; ++k) {
                    x += ku[i + k] / float(pu);
                }
                for (int k = 1; k <= pv; ++k) {
                    y += kv[j + k] / float(pv);
                }
                // Points are stored already multiplied by their weight, row by row with nu points
                // to a row, and are reached through PointIndex because the patch needn't start at
                // point 0.
                record_.Points[p->PointIndex[j * nu + i]] = {x * weight, y * weight, 0, weight};
            }
        }
        return index;
    }
    // Knots over 0 to 1 whose ends repeat degree + 1 times, which makes the surface reach its
    // border points. Degree 2 with inner knot 0.5 gives 0, 0, 0, 0.5, 1, 1, 1. The inner knots
    // must ascend.
    static std::vector<float> Clamped(int degree, std::vector<float> inner = {}) {
        std::vector<float> k(size_t(degree + 1), 0.0f);
        k.insert(k.end(), inner.begin(), inner.end());
        k.insert(k.end(), size_t(degree + 1), 1.0f);
        return k;
    }

    sQENOBJECT object_{};
    sQENOBJ_SBV record_{};
};

TEST_F(SbvTest, BilinearPatch) {
    const int index = qenOB_SBV_CreatePatch(&object_, 2, 2, 1, 1);
    ASSERT_EQ(index, 0);
    SBV_PATCH* p = qenOB_SBV_GetPatchAt(&object_, 0);
    const float k[4] = {0, 0, 1, 1};
    std::copy(k, k + 4, p->KnotsU);
    std::copy(k, k + 4, p->KnotsV);
    // (i, j) = (0, 0), (1, 0), (0, 1), (1, 1).
    const SBV_POINT pts[4] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 2, 1}, {1, 1, 5, 1}};
    for (int n = 0; n < 4; ++n) {
        record_.Points[p->PointIndex[n]] = pts[n];
    }
    struct Case {
        float u, v;
        MTH_VECTOR3 want;
    } cases[] = {
        {0.5f, 0.5f, {0.5f, 0.5f, 2}}, // the average of the four points
        {1, 1, {1, 1, 5}},             // span 1: the last corner
        {0, 0, {0, 0, 0}},
        {1, 0, {1, 0, 1}},
        {2, -1, {1, 0, 1}}, // clamped into the knot range
    };
    // The second round runs with weight 2 everywhere. At the centre z sums to (0 + 2 + 4 + 10) / 4
    // = 4, and dividing by the weight 2 gives the same 2 as before.
    for (int doubled = 0; doubled < 2; ++doubled) {
        for (const Case& c : cases) {
            MTH_VECTOR3 got;
            qenOB_SBV_Eval(&object_, index, c.u, c.v, &got);
            ExpectVec(got, c.want.x, c.want.y, c.want.z, 1e-5f);
        }
        // Doubling every point's four values changes nothing.
        for (int n = 0; n < 4; ++n) {
            SBV_POINT& q = record_.Points[n];
            q = {q.x * 2, q.y * 2, q.z * 2, q.w * 2};
        }
    }
}

TEST_F(SbvTest, PlanarPatchNormalAndTangents) {
    const int index = LinearPatch({0, 0, 1, 1}, {0, 0, 1, 1}, 1, 1);
    for (float uv : {0.0f, 0.3f, 1.0f}) {
        MTH_VECTOR3 n, tu, tv;
        // v runs against u, so the samples go from one corner, (0, 1), to the opposite one, (1,
        // 0). The normal is the cross product of the u tangent and the v tangent.
        qenOB_SBV_EvalNormal(&object_, index, uv, 1 - uv, &n, &tu, &tv);
        ExpectVec(n, 0, 0, 1);
        ExpectVec(tu, 1, 0, 0);
        ExpectVec(tv, 0, 1, 0);
    }
    MTH_VECTOR3 n;
    // Either tangent may be null when the caller wants the normal alone.
    qenOB_SBV_EvalNormal(&object_, index, 0.5f, 0.5f, &n, nullptr, nullptr);
    ExpectVec(n, 0, 0, 1);
}

TEST_F(SbvTest, APatchOfTotalWeightZeroGivesTheOriginAndNoNormal) {
    // Weight 0 makes all four stored values 0, so a plain division by the weight would be 0 / 0.
    const int index = LinearPatch({0, 0, 1, 1}, {0, 0, 1, 1}, 1, 1, 0.0f);
    TraceRecorder trace;
    MTH_VECTOR3 point{9, 9, 9}, n{9, 9, 9}, tu, tv;
    qenOB_SBV_Eval(&object_, index, 0.5f, 0.5f, &point);
    qenOB_SBV_EvalNormal(&object_, index, 0.5f, 0.5f, &n, &tu, &tv);
    ExpectVec(point, 0, 0, 0);
    ExpectVec(n, 0, 0, 0);
    ExpectVec(tu, 0, 0, 0);
    // One report comes from the point and one from the normal.
    EXPECT_EQ(trace.count("total weight of 0"), 2);
}

TEST_F(SbvTest, HigherDegreesReproduceThePlaneAcrossSpans) {
    struct Case {
        int pu, pv;
        std::vector<float> ku, kv;
        float weight;
    } cases[] = {
        {2, 2, Clamped(2, {0.5f}), Clamped(2), 1},
        {3, 2, Clamped(3, {0.3f, 0.6f}), Clamped(2, {0.25f, 0.5f, 0.75f}), 3},
        {10, 1, Clamped(10), Clamped(1), 1}, // the largest degree of the normal
        {15, 4, Clamped(15), Clamped(4, {0.1f}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pu << " x " << c.pv);
        const int index = LinearPatch(c.ku, c.kv, c.pu, c.pv, c.weight);
        ASSERT_GE(index, 0);
        for (float u : {0.0f, 0.2f, 0.5f, 0.65f, 1.0f}) {
            // v falls from 1 to 0.1 as u rises, so the samples cross knot spans in both
            // directions. In the second case u = 0.5 lies between the knots 0.3 and 0.6, and u =
            // 0.65 beyond them.
            const float v = 1 - u * 0.9f;
            MTH_VECTOR3 got;
            qenOB_SBV_Eval(&object_, index, u, v, &got);
            // The constant weight 3 of the second case must cancel out, as the expected point is
            // the same for each case.
            ExpectVec(got, u, v, 0, 1e-4f);
            // Normals have a lower degree limit than points, so the degree 15 case checks the
            // position alone.
            if (c.pu <= SBV_MAX_NORMAL_DEGREE) {
                MTH_VECTOR3 n, tu, tv;
                qenOB_SBV_EvalNormal(&object_, index, u, v, &n, &tu, &tv);
                ExpectVec(n, 0, 0, 1);
                ExpectVec(tu, 1, 0, 0);
                ExpectVec(tv, 0, 1, 0);
            }
        }
    }
}

TEST_F(SbvTest, RationalCurveAndItsTangent) {
    // Quadratic along u with the middle point weighted 2, linear along v.
    const int index = qenOB_SBV_CreatePatch(&object_, 3, 2, 2, 1);
    SBV_PATCH* p = qenOB_SBV_GetPatchAt(&object_, index);
    const std::vector<float> ku = Clamped(2), kv = Clamped(1);
    std::copy(ku.begin(), ku.end(), p->KnotsU);
    std::copy(kv.begin(), kv.end(), p->KnotsV);
    const SBV_POINT row[3] = {{0, 0, 0, 1}, {2, 0, 2, 2}, {2, 0, 0, 1}}; // (1, 0, 1) weighted
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            SBV_POINT q = row[i];
            // y is stored multiplied by the weight like the other coordinates; the middle point of
            // row 1 gets y = 2 and stands for y = 1.
            q.y = float(j) * q.w;
            record_.Points[p->PointIndex[j * 3 + i]] = q;
        }
    }
    MTH_VECTOR3 got;
    qenOB_SBV_Eval(&object_, index, 0.5f, 0.5f, &got);
    // (0.25 * 0 + 0.5 * 2 + 0.25 * 2, ..) / (0.25 + 1 + 0.25)
    ExpectVec(got, 1, 0.5f, 1 / 1.5f, 1e-5f);
    MTH_VECTOR3 n, tu;
    qenOB_SBV_EvalNormal(&object_, index, 0.5f, 0.5f, &n, &tu, nullptr);
    ExpectVec(tu, 1, 0, 0);
    ExpectVec(n, 0, 0, 1);
    qenOB_SBV_EvalNormal(&object_, index, 0, 0, &n, &tu, nullptr); // taken at u = 0.00001
    // At the start the curve heads for its middle point (1, 0, 1), whose direction is (0.7071, 0,
    // 0.7071); crossed with the v tangent (0, 1, 0) it gives the normal below.
    ExpectVec(tu, 0.7071068f, 0, 0.7071068f, 1e-3f);
    ExpectVec(n, -0.7071068f, 0, 0.7071068f, 1e-3f);
}

TEST_F(SbvTest, PointsAndPatchesBookkeeping) {
    const SBV_POINT a{1, 2, 3, 1};
    EXPECT_EQ(qenOB_SBV_AddPoint(&object_, &a), 0);
    const int index = qenOB_SBV_CreatePatch(&object_, 3, 2, 2, 1);
    EXPECT_EQ(index, 0);
    // The patch brings its own 3 x 2 = 6 points, added behind the one already there, so it names
    // points 1 to 6.
    EXPECT_EQ(qenOB_SBV_CountPoints(&object_), 7);
    const SBV_PATCH* p = qenOB_SBV_GetPatchAt(&object_, index);
    EXPECT_EQ(p->PointIndex[0], 1);
    EXPECT_EQ(p->PointIndex[5], 6);
    EXPECT_EQ(p->CountU, 3);
    EXPECT_EQ(p->DegreeV, 1);

    // Deleting point 0 moves the later points down; the patch keeps its indices.
    record_.Points[1].x = 11;
    // Returns the number of points left. The 11 written to point 1 shows up at index 0, so index 1
    // in the patch now means what used to be point 2.
    EXPECT_EQ(qenOB_SBV_DelPoint(&object_, 0), 6);
    EXPECT_EQ(record_.Points[0].x, 11.0f);
    EXPECT_EQ(p->PointIndex[0], 1);

    SBV_PATCH copy = *p;
    // A mark that tells the copy from the first patch once their places change.
    copy.CountU = 9;
    copy.DLOD = nullptr;
    EXPECT_EQ(qenOB_SBV_AddPatch(&object_, &copy), 1);
    EXPECT_NE(qenOB_SBV_AllocateDLOD(&object_, 1, 3), nullptr);
    EXPECT_EQ(qenOB_SBV_GetPatchAt(&object_, 1)->DLODCount, 3);
    // The copy shares the first patch's arrays; clear them before the first one goes.
    SBV_PATCH* second = qenOB_SBV_GetPatchAt(&object_, 1);
    second->KnotsU = second->KnotsV = nullptr;
    second->PointIndex = nullptr;
    // The later patch moves down to index 0, where the mark 9 identifies it.
    qenOB_SBV_DelPatch(&object_, 0);
    EXPECT_EQ(qenOB_SBV_CountPatchs(&object_), 1);
    EXPECT_EQ(qenOB_SBV_GetPatchAt(&object_, 0)->CountU, 9);
    EXPECT_EQ(qenOB_SBV_IsVolume(&object_), 1);

    gfx_.clear();
    object_.pVTable->Draw(&object_);
    qenOB_SBV_FreeAll(&object_);
    // Pointers and counts must both be reset, because TearDown releases this record again.
    EXPECT_EQ(record_.Points, nullptr);
    EXPECT_EQ(record_.PointCount, 0);
    EXPECT_EQ(record_.Patches, nullptr);
    EXPECT_EQ(record_.PatchCount, 0);
    EXPECT_EQ(gfx_.calls(),
              (std::vector<std::string>{fakeCall("DrawDisplayCache", (void*)&object_),
                                        fakeCall("FreeDisplayCache", (void*)&object_)}));
}

TEST_F(SbvTest, RefusedPatches) {
    TraceRecorder trace;
    EXPECT_EQ(qenOB_SBV_CreatePatch(&object_, 17, 2, 16, 1), -1);
    EXPECT_EQ(qenOB_SBV_CreatePatch(&object_, 2, 0, 1, 1), -1);
    // The refusal comes before anything is added, so neither the patch list nor the point list
    // grows.
    EXPECT_EQ(qenOB_SBV_CountPatchs(&object_), 0);
    EXPECT_EQ(qenOB_SBV_CountPoints(&object_), 0);
    EXPECT_TRUE(trace.contains("patch of degree 16 x 1 refused (at most 15)"));
    EXPECT_TRUE(trace.contains("patch of 2 x 0 points refused"));

    // Degree 11 lies between the two limits, 10 for normals and 15 for points. Its 24 knots along
    // u give 12 points, and with 2 along v the patch has 24.
    const int ok = LinearPatch(Clamped(11), Clamped(1), 11, 1);
    MTH_VECTOR3 got{9, 9, 9};
    qenOB_SBV_Eval(&object_, ok, 0.5f, 0.5f, &got);
    ExpectVec(got, 0.5f, 0.5f, 0); // degree 11 evaluates; its normal does not
    MTH_VECTOR3 n{9, 9, 9};
    qenOB_SBV_EvalNormal(&object_, ok, 0.5f, 0.5f, &n, nullptr, nullptr);
    ExpectVec(n, 0, 0, 0);
    EXPECT_TRUE(trace.contains("patch of degree 11 x 1 refused (at most 10)"));

    struct Case {
        const char* name;
        // Damages a patch that was created properly, to show that evaluation checks the patch
        // again and doesn't rely on the checks at creation.
        void (*spoil)(SBV_PATCH*, sQENOBJECT*);
        const char* message;
    } cases[] = {
        {"degree 16 by hand", [](SBV_PATCH* p, sQENOBJECT*) { p->DegreeU = 16; },
         "degree 16 x 1 refused"},
        {"too few points", [](SBV_PATCH* p, sQENOBJECT*) { p->CountV = 1; },
         "patch of 12 x 1 points refused"},
        {"empty knot range",
         [](SBV_PATCH* p, sQENOBJECT*) {
             // The count follows from the patch itself, 12 + 11 + 1 = 24 knots; once they are all
             // equal there is no range left to evaluate over.
             for (int i = 0; i < p->CountU + p->DegreeU + 1; ++i) {
                 p->KnotsU[i] = 0.5f;
             }
         },
         "empty knot range"},
        {"point deleted under the patch",
         [](SBV_PATCH*, sQENOBJECT* o) { qenOB_SBV_DelPoint(o, 0); }, "names point 119 of 119"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh patch each round keeps the damage apart. With the one made before the loop, five
        // patches of 24 points make 120; deleting point 0 in the last case leaves 119, while that
        // patch still names point 119. The message therefore depends on the number and order of
        // the cases.
        const int index = LinearPatch(Clamped(11), Clamped(1), 11, 1);
        c.spoil(qenOB_SBV_GetPatchAt(&object_, index), &object_);
        // Cleared after the damage is done, so the message found below comes from the evaluation.
        trace.clear();
        got = {9, 9, 9};
        qenOB_SBV_Eval(&object_, index, 0.5f, 0.5f, &got);
        ExpectVec(got, 0, 0, 0);
        EXPECT_TRUE(trace.contains(c.message));
    }
    trace.clear();
    qenOB_SBV_Eval(&object_, 99, 0, 0, &got);
    EXPECT_TRUE(trace.contains("no patch 99"));
}

TEST_F(SbvTest, ContainerSetsTheTransform) {
    sMTHMATRIX43 m{};
    // Scales by 2 and moves by 4 along y, so the position and the inverse below have simple
    // values.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2;
    m.m[3][1] = 4;
    ChunkBuilder b;
    SbvChunks c(b);
    // A short chunk ahead of the matrix; the position checked below shows that the loader gets
    // past it.
    c.bytes(2, {1, 2, 3});
    c.matrix(m);
    c.end();
    // Must stay alive until ufoClose, since the reader is opened on a pointer into it.
    std::vector<uint8_t> file = b.bytes();
    sUFO ufo;
    ASSERT_EQ(ufoMemoryOpen(file.data(), int(file.size()), &ufo), 1);
    sUFO_ChunkHeader h;
    // The outer header is read here because the loader takes over from the content behind it.
    ASSERT_EQ(ufoGetChunkHeader(&ufo, &h), 1);
    qenIO_LoadSBV(&object_, &ufo);
    ufoClose(&ufo);
    MTH_VECTOR3 pos;
    object_.pVTable->GetPosition(&object_, &pos);
    ExpectVec(pos, 0, 4, 0);
    MTH_VECTOR3 p{2, 6, 2};
    // The inverse takes the move off first and then the scale: (2, 6, 2) becomes (2, 2, 2) and
    // then (1, 1, 1). It shows that loading sets the inverse matrix along with the forward one.
    mthX_IApplyV3(object_.pVTable->GetXFormPtr(&object_), &p);
    ExpectVec(p, 1, 1, 1);
}

} // namespace
