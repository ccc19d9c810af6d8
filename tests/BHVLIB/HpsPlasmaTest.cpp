// The plasma cannon's charging ball.

#include <cmath>

#include "HpsFixture.h"
#include "support/TraceRecorder.h"

using namespace Hps;

namespace {

// The caller's record; static data lies where a system's user data word can name it.
tPlasmaCannonData gRecord;

class HpsPlasma : public HpsTest {
protected:
    void SetUp() override {
        HpsTest::SetUp();
        // The record is static and the tests write to it, so every field is set anew before each
        // one. Sphere radius and charge time are both 10 here; a test that needs the charge to run
        // out sets its own time.
        gRecord = {0xFFDE4230u, 0x2040FF80u, 10.0f, {0, 0, 0}, 10.0f, 0.01f};
    }
    static System* Spawn() {
        // The system keeps this address as its user data, so what a test writes to the record
        // after the spawn still reaches the running ball.
        SpawnPlasmaCannon(&gRecord);
        return FirstSystem();
    }
    static float Len(const MTH_VECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
};

TEST_F(HpsPlasma, CreationBuildsThreeEffectorsAndTwoParticles) {
    gRecord.vCenter = {5, 6, 7};
    System* s = Spawn();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pUserData.get(), &gRecord);
    EXPECT_VEC3(Row(s->mWorld, 3), 5, 6, 7);
    EXPECT_VEC3(Row(s->mInvWorld, 3), -5, -6, -7);
    // The casts pin the order of the list, colour, size, pull: another order gives null here.
    // EachStepReadsTheRecordAgain walks the same links with unchecked casts.
    auto* blend = dynamic_cast<Effector_VariableColorBlendBLT*>(s->pES->pFirst.get());
    auto* size = dynamic_cast<Effector_SizeBlendBLT*>(s->pES->pFirst->pNext.get());
    auto* pull = dynamic_cast<Effector_GravityPoint*>(s->pES->pFirst->pNext->pNext.get());
    ASSERT_TRUE(blend && size && pull);
    EXPECT_EQ(s->pES->iCount, 3);
    EXPECT_EQ(blend->dwColorEnd, 0x2040FF80u);
    EXPECT_FLOAT_EQ(size->fSizeStart, 0.5f);
    EXPECT_FLOAT_EQ(size->fSizeEnd, 40.0f);
    EXPECT_VEC3(pull->vPoint, 0, 0, 0);
    EXPECT_FLOAT_EQ(pull->fRadius, 20.0f);
    EXPECT_FLOAT_EQ(pull->fStrength, 0.01f);
    for (Effector* e = s->pES->pFirst; e; e = e->pNext) {
        // The effectors' mask is the same bit that the particles carry below.
        EXPECT_EQ(e->dwMask, 0x2u);
    }
    const std::vector<Particle*> ps = Particles(s);
    ASSERT_EQ(ps.size(), 2u);
    for (Particle* p : ps) {
        EXPECT_EQ(p->dwMask, 0x2u);
        // Only the distance from the centre is checked: the particles start on the sphere's
        // surface, in the ball's own space.
        EXPECT_NEAR(Len(p->vPos), 10.0f, 1e-4f);
        EXPECT_VEC3(p->vVel, 0, 0, 0);
        EXPECT_FLOAT_EQ(p->fLife, 50.0f / 60);
        EXPECT_FLOAT_EQ(p->fSize, 1.0f);
        EXPECT_EQ(p->dwColor, 0xFFDE4230u);
        EXPECT_EQ(p->ucMapSlot, kParticleSlot[0]);
        EXPECT_EQ(p->ucRegion, 11);
        EXPECT_EQ(p->wFlags, 0x8);
        EXPECT_EQ(p->iBlendCurve, 3);
    }
}

TEST_F(HpsPlasma, WithoutChargeTimeOnlyTheFirstTwoAppear) {
    gRecord.fChargeTime = 0.0f;
    System* s = Spawn();
    // A life of 50/60 lasts about fifty steps, so both are still there after 49 and gone, with
    // their system, by 52.
    Steps(49);
    EXPECT_EQ(s->pPS->iCount, 2);
    EXPECT_EQ(Systems(), 1);
    Steps(3);
    EXPECT_EQ(Systems(), 0);
}

TEST_F(HpsPlasma, ChargingKeepsAboutFiftyAliveThenEnds) {
    gRecord.fChargeTime = 1.0f;
    System* s = Spawn();
    Steps(45);
    // The two from creation and one more for each step, 2 + 45, with none yet at the end of its
    // life.
    EXPECT_EQ(s->pPS->iCount, 47);
    Steps(15);
    // From here one dies for each one born, which holds the count near the fifty steps of a life.
    EXPECT_GE(s->pPS->iCount, 49);
    EXPECT_LE(s->pPS->iCount, 51);
    // The charge ended at about step 60, so by step 70 some ten have died without being replaced
    // and about forty are left.
    Steps(10);
    EXPECT_LT(s->pPS->iCount, 45);
    // Step 112 is past the life of the last one born near step 60, and the empty system goes too.
    Steps(42);
    EXPECT_EQ(Systems(), 0);
}

TEST_F(HpsPlasma, EachStepReadsTheRecordAgain) {
    System* s = Spawn();
    Steps(10);
    gRecord.vCenter = {100, -20, 3};
    gRecord.dwColorOuter = 0x11111111u;
    gRecord.dwColorFinal = 0x22222222u;
    gRecord.fPull = 0.5f;
    gRecord.fSphereRadius = 4.0f;
    std::vector<MTH_VECTOR3> before;
    for (Particle* p : Particles(s)) {
        before.push_back(p->vPos);
    }
    Steps(1);
    // The ball moves as a whole: the particles keep their place in its space.
    EXPECT_VEC3(Row(s->mWorld, 3), 100, -20, 3);
    EXPECT_VEC3(Row(s->mInvWorld, 3), -100, 20, -3);
    EXPECT_VEC3(Row(s->mWorld, 0), 1, 0, 0);
    EXPECT_VEC3(Row(s->mInvWorld, 2), 0, 0, 1);
    const std::vector<Particle*> ps = Particles(s);
    for (size_t i = 0; i < before.size(); ++i) {
        // A new particle goes in at the head of the list, so each older one has moved down by one
        // place.
        const Particle* p = ps[i + 1];
        const MTH_VECTOR3 moved{p->vPos.x - before[i].x, p->vPos.y - before[i].y,
                                p->vPos.z - before[i].z};
        EXPECT_LT(Len(moved), 1.0f) << i;
    }
    // The newest particle starts on the new radius and has been pulled once with the new
    // strength: (400 - 16) / 400 x 0.5 toward the centre.
    EXPECT_NEAR(Len(ps[0]->vPos), 4.0f - 0.48f, 1e-4f);
    EXPECT_EQ(ps[0]->dwColor, 0x11111111u);
    auto* blend = static_cast<Effector_VariableColorBlendBLT*>(s->pES->pFirst.get());
    auto* pull = static_cast<Effector_GravityPoint*>(s->pES->pFirst->pNext->pNext.get());
    EXPECT_EQ(blend->dwColorStart, 0x11111111u);
    EXPECT_EQ(blend->dwColorEnd, 0x22222222u);
    EXPECT_FLOAT_EQ(pull->fStrength, 0.5f);
    // The pull's radius stays as set at creation, though the sphere's radius is now 4.
    EXPECT_FLOAT_EQ(pull->fRadius, 20.0f);
    EXPECT_VEC3(pull->vPoint, 0, 0, 0);
}

TEST_F(HpsPlasma, ThePullIsTheSameFarFromTheOrigin) {
    gRecord.fPull = 0.3f;
    std::vector<std::pair<MTH_VECTOR3, MTH_VECTOR3>> runs[2];
    const MTH_VECTOR3 centres[2] = {{0, 0, 0}, {1000, -500, 200}};
    for (int r = 0; r < 2; ++r) {
        ReleaseHps();
        InitializeHps();
        // Both runs need the same random draws, or their particles could not be compared one by
        // one.
        blibSetRandState(3);
        gRecord.vCenter = centres[r];
        System* s = Spawn();
        Steps(30);
        for (Particle* p : Particles(s)) {
            runs[r].push_back({p->vPos, p->vVel});
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    bool pulled = false;
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_VEC3(runs[1][i].first, runs[0][i].first.x, runs[0][i].first.y, runs[0][i].first.z);
        EXPECT_VEC3(runs[1][i].second, runs[0][i].second.x, runs[0][i].second.y,
                    runs[0][i].second.z);
        // Without this, two runs with no motion at all would also compare equal.
        pulled = pulled || Len(runs[0][i].second) > 0.0f;
    }
    EXPECT_TRUE(pulled);
    // The newest has had one pull, toward the centre of the ball.
    const MTH_VECTOR3 p = runs[0][0].first, v = runs[0][0].second;
    // The dot product equals minus the product of the lengths only when the velocity points
    // straight back at the centre.
    EXPECT_NEAR(p.x * v.x + p.y * v.y + p.z * v.z, -Len(p) * Len(v), 1e-3f);
}

TEST_F(HpsPlasma, ShortOfEffectorsTheSystemEndsAtOnce) {
    System* hog = rec_.Make();
    // Leaves fewer free effectors than the three the ball needs.
    while (CheckFreeEffector(3)) {
        AddEffector<Effector_Notify>(hog, 1u);
    }
    Spawn();
    // The ball's system is still made beside the hog, and the first step removes it.
    EXPECT_EQ(Systems(), 2);
    Steps(1);
    EXPECT_EQ(Systems(), 1);
}

TEST_F(HpsPlasma, NoRecordIsRefused) {
    TraceRecorder trace;
    SpawnPlasmaCannon(nullptr);
    EXPECT_EQ(Systems(), 0);
    EXPECT_EQ(trace.lines().size(), 1u);
}

} // namespace
