// The particle engine's effectors: each kind on a particle over one step, the blend curves, the
// countdowns and the bounce off the world.

#include <cmath>
#include <functional>

#include "CORE/Qen/Qen_Sprite.h"
#include "HpsFixture.h"

using namespace Hps;

namespace {

// The expected values fit t, t^2, 1-(1-t)^2, t^4, 1-(1-t)^4 and 3t^2-2t^3 for curves 0 to 5. For
// example, curve 2 at 0.25 gives 1 - 0.75^2 = 0.4375. Numbers outside the table of curves, such as
// 8 and -1, must fall back to the straight line.
TEST(HpsCurves, EachCurveAtAQuarterAndAtHalf) {
    struct Case {
        int curve;
        float quarter;
        float half;
    } cases[] = {
        {0, 0.25f, 0.5f},          {1, 0.0625f, 0.25f},       {2, 0.4375f, 0.75f},
        {3, 0.00390625f, 0.0625f}, {4, 0.68359375f, 0.9375f}, {5, 0.15625f, 0.5f},
        {6, 0.065612793f, 0.5f},   {7, 0.0123502f, 0.5f},     {8, 0.25f, 0.5f},
        {-1, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        EXPECT_NEAR(BlendCurve(c.curve, 0.25f), c.quarter, 1e-6f);
        EXPECT_NEAR(BlendCurve(c.curve, 0.5f), c.half, 1e-6f);
        // Every curve has to start at 0 and end at 1, so that a blend begins and finishes exactly
        // on its two values whichever curve is chosen.
        EXPECT_NEAR(BlendCurve(c.curve, 0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(BlendCurve(c.curve, 1.0f), 1.0f, 1e-6f);
    }
}

// One row a kind: the particle as built, one step, the particle as the text makes it. The
// particle has lived half its life of 1 s unless the row says otherwise; positions move by the
// new velocity after the effectors.
TEST_F(HpsTest, EachKindOverOneStep) {
    using Build = std::function<void(System*)>;
    using Setup = std::function<void(Particle&)>;
    using Check = std::function<void(const Particle&)>;
    // The three functions run in the order build, setup, check. Setup comes after the default age
    // is set, so a row can override it.
    struct Case {
        const char* name;
        Build build;
        Setup setup;
        Check check;
    } cases[] = {
        {"force",
         [](System* s) {
             AddEffector<Effector_Force>(s, 1u, MTH_VECTOR3{0, 0, -1});
         },
         [](Particle& p) {
             p.vVel = {1, 0, 0};
         },
         [](const Particle& p) {
             // The new velocity is (1, 0, 0) + (0, 0, -1), and the position, starting at 0, moves
             // by that sum and not by the old velocity.
             EXPECT_VEC3(p.vVel, 1, 0, -1);
             EXPECT_VEC3(p.vPos, 1, 0, -1);
         }},
        {"no shared bit",
         [](System* s) {
             // Mask 2 here and mask 1 on the particle have no bit in common, so the force must
             // pass the particle by.
             AddEffector<Effector_Force>(s, 2u, MTH_VECTOR3{0, 0, -1});
         },
         [](Particle& p) {
             p.dwMask = 1;
             p.vVel = {1, 0, 0};
         },
         [](const Particle& p) { EXPECT_VEC3(p.vVel, 1, 0, 0); }},
        {"damping", [](System* s) { AddEffector<Effector_VelocityDamping>(s, 1u, 0.5f); },
         [](Particle& p) {
             p.vVel = {2, 4, -6};
         },
         [](const Particle& p) { EXPECT_VEC3(p.vVel, 1, 2, -3); }},
        {"damping and gravity",
         [](System* s) { AddEffector<Effector_PlanarDampGrav>(s, 1u, 0.5f, -1.0f); },
         [](Particle& p) {
             // Damping comes before gravity: z goes from -6 to -3 and then to -4. The other order
             // would give -3.5.
             p.vVel = {2, 4, -6};
         },
         [](const Particle& p) { EXPECT_VEC3(p.vVel, 1, 2, -4); }},
        {"pull",
         [](System* s) {
             // The point is 10 away with a radius of 20 and a strength of 4. The expected 3 fits 4
             // * (1 - (10/20)^2), where a linear falloff would give 2.
             AddEffector<Effector_GravityPoint>(s, 1u, MTH_VECTOR3{10, 0, 0}, 20.0f, 4.0f);
         },
         [](Particle&) {}, [](const Particle& p) { EXPECT_VEC3(p.vVel, 3, 0, 0); }},
        {"pull clamped at 20",
         [](System* s) {
             // Same distance and radius as the row above, but a strength of 1000 would give far
             // more than 20. The limit holds the speed and keeps the direction.
             AddEffector<Effector_GravityPoint>(s, 1u, MTH_VECTOR3{0, -10, 0}, 20.0f, 1000.0f);
         },
         [](Particle&) {}, [](const Particle& p) { EXPECT_VEC3(p.vVel, 0, -20, 0); }},
        {"no pull at the radius",
         [](System* s) {
             AddEffector<Effector_GravityPoint>(s, 1u, MTH_VECTOR3{0, 0, 10}, 10.0f, 5.0f);
         },
         [](Particle&) {}, [](const Particle& p) { EXPECT_VEC3(p.vVel, 0, 0, 0); }},
        {"no pull outside",
         [](System* s) {
             AddEffector<Effector_GravityPoint>(s, 1u, MTH_VECTOR3{0, 0, 11}, 10.0f, 5.0f);
         },
         [](Particle&) {}, [](const Particle& p) { EXPECT_VEC3(p.vVel, 0, 0, 0); }},
        {"no pull at the point",
         [](System* s) {
             // At distance 0 there is no direction to pull in, so the velocity must stay 0 and not
             // become the result of a division by zero.
             AddEffector<Effector_GravityPoint>(s, 1u, MTH_VECTOR3{0, 0, 0}, 10.0f, 5.0f);
         },
         [](Particle&) {}, [](const Particle& p) { EXPECT_VEC3(p.vVel, 0, 0, 0); }},
        {"alpha 255 to 0", [](System* s) { AddEffector<Effector_AlphaBlendBLT>(s, 1u, 255, 0); },
         [](Particle& p) { p.dwColor = 0x11223344u; },
         [](const Particle& p) { EXPECT_EQ(p.dwColor, 0x1122337Fu); }},
        {"alpha on curve 1", [](System* s) { AddEffector<Effector_AlphaBlendBLT>(s, 1u, 0, 200); },
         [](Particle& p) { p.iBlendCurve = 1; },
         [](const Particle& p) { EXPECT_EQ(p.dwColor, 0xFFFFFF32u); }},
        {"size", [](System* s) { AddEffector<Effector_SizeBlendBLT>(s, 1u, 10.0f, 20.0f); },
         [](Particle&) {}, [](const Particle& p) { EXPECT_FLOAT_EQ(p.fSize, 15.0f); }},
        {"colour",
         [](System* s) { AddEffector<Effector_ColorBlendBLT>(s, 1u, 0x00000000u, 0xFF804020u); },
         [](Particle&) {}, [](const Particle& p) { EXPECT_EQ(p.dwColor, 0x7F402010u); }},
        {"colour downward",
         [](System* s) { AddEffector<Effector_ColorBlendBLT>(s, 1u, 0xFF804020u, 0x00000000u); },
         [](Particle& p) { p.dwColor = 0; },
         [](const Particle& p) { EXPECT_EQ(p.dwColor, 0x7F402010u); }},
        {"variable colour",
         [](System* s) {
             // The blend starts from the particle's own colour, not from the first argument:
             // halfway from 0x00808080 to 0xFF000000 is alpha 127 and 64 in the other channels,
             // with no trace of 0x12345678.
             AddEffector<Effector_VariableColorBlendBLT>(s, 1u, 0x12345678u, 0xFF000000u);
         },
         [](Particle& p) { p.dwColor = 0x00808080u; },
         [](const Particle& p) { EXPECT_EQ(p.dwColor, 0x7F404040u); }},
        {"regions", [](System* s) { AddEffector<Effector_AnimRegionsBLT>(s, 1u, 0, 8, 0u); },
         [](Particle& p) { p.fAge = 0.5625f; },
         [](const Particle& p) {
             // Age 0.5625 of 1 s over 8 regions is 4.5: region 4, next region 5, and a blend of
             // 0.5 * 255 = 127.5, cut to 127. The default age of 0.5 would land on 4.0 and leave
             // the blend untested.
             EXPECT_EQ(p.ucRegion, 4);
             EXPECT_EQ(p.ucNextRegion, 5);
             EXPECT_EQ(p.ucRegionBlend, 127);
         }},
        {"buzz, growing", [](System* s) { AddEffector<SpecEffector_Buzz>(s, 0u); },
         [](Particle& p) { p.dwMask = 0x1; },
         [](const Particle& p) {
             // This effector was added with mask 0 and still acts: it reads the particle's bits as
             // a choice of behaviour, not as a match against its own mask. Bit 0x1 alone changes
             // the size and leaves z at 0.
             EXPECT_EQ(p.dwColor, 0x0000FF3Fu);
             EXPECT_FLOAT_EQ(p.fSize, 25.0f);
             EXPECT_FLOAT_EQ(p.vPos.z, 0.0f);
         }},
        {"buzz, rising", [](System* s) { AddEffector<SpecEffector_Buzz>(s, 0u); },
         [](Particle& p) { p.dwMask = 0x2; },
         [](const Particle& p) {
             EXPECT_EQ(p.dwColor, 0x0000FF40u);
             EXPECT_FLOAT_EQ(p.fSize, 37.5f);
             EXPECT_FLOAT_EQ(p.vPos.z, 25.0f);
         }},
        {"buzz, both", [](System* s) { AddEffector<SpecEffector_Buzz>(s, 0u); },
         [](Particle& p) { p.dwMask = 0x3; },
         [](const Particle& p) {
             // With both bits set, the colour and size equal those of the rising row, so 0x2 takes
             // precedence over 0x1 for these two.
             EXPECT_EQ(p.dwColor, 0x0000FF40u);
             EXPECT_FLOAT_EQ(p.fSize, 37.5f);
         }},
        {"buzz, neither", [](System* s) { AddEffector<SpecEffector_Buzz>(s, ~0u); },
         [](Particle& p) { p.dwMask = 0x4; },
         [](const Particle& p) { EXPECT_EQ(p.dwColor, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System* s = rec_.Make();
        ASSERT_NE(s, nullptr);
        // An empty accumulator and a threshold of 0 make the row's step independent of the values
        // a new system starts with.
        s->fStepAccum = 0.0f;
        s->iStepThreshold = 0;
        c.build(s);
        Particle* p = s->pPS->AddParticle();
        ASSERT_NE(p, nullptr);
        p->fAge = 0.5f;
        c.setup(*p);
        Steps(1);
        c.check(*p);
        // The kill takes effect at the end of the next update. A frame time of 0 adds no step, so
        // the system goes away and the next row starts with no other system running.
        s->bKill = 1;
        UpdateHps(0.0f);
    }
}

// Over a full life the flip-book walks regions 0 to 7: Apply comes before the step's ageing.
TEST_F(HpsTest, RegionsRaiseAChangeAtEachNewRegion) {
    System* s = rec_.Make();
    // The notify flag is what asks for the region-changed reason; the "regions" row above passes 0
    // in its place.
    const Effector* e = AddEffector<Effector_AnimRegionsBLT>(s, 1u, 0, 8, HPS_ANIM_NOTIFY);
    Particle* p = s->pPS->AddParticle();
    std::vector<int> regions;
    rec_.action = [&](System*, eCB_REASON reason, Particle* q, const Effector* by) {
        if (reason == eCB_REGION_CHANGED) {
            EXPECT_EQ(q, p);
            EXPECT_EQ(by, e);
            regions.push_back(q->ucRegion);
        }
    };
    // A life of 1 s is 60 steps. One more makes sure that the particle has died before the count
    // is checked.
    Steps(61);
    // Region 0 is missing because the particle starts in it, and only a change is reported. Region
    // 8 is missing because the end of the range is exclusive.
    EXPECT_EQ(regions, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s->pPS->iCount, 0);
}

// The flicker shows the particle on odd draws of the random table, faded over the last tenth.
TEST_F(HpsTest, FlickerFollowsTheParityOfTheDraw) {
    // The slots are looked up with the same scaling and truncation that decide the parity, so the
    // test follows the table's contents instead of fixed indices.
    unsigned odd = 0, even = 0;
    while ((int(__mthrndlut[odd] * 1023.0f) & 1) == 0) {
        ++odd;
    }
    while ((int(__mthrndlut[even] * 1023.0f) & 1) == 1) {
        ++even;
    }
    // At age 0.95 of 1 s, half of the last tenth is left: 0.5 * 255 = 127.5, cut to 127. An even
    // draw gives alpha 0 at either age.
    struct Case {
        unsigned slot;
        float age;
        uint32_t alpha;
    } cases[] = {{odd, 0.5f, 255}, {even, 0.5f, 0}, {odd, 0.95f, 127}, {even, 0.95f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        System* s = rec_.Make();
        AddEffector<Effector_AlphaTimeFlip>(s, 1u);
        Particle* p = s->pPS->AddParticle();
        p->fAge = c.age;
        p->dwColor = 0xAABBCC11u;
        // Point the first seed at the chosen slot and rewind the index just before the step, after
        // the system and particle are made, so that the effector's draw is the one that reads it.
        __mthrndseed[0] = c.slot;
        __mthrndseedidx = 0;
        Steps(1);
        EXPECT_EQ(p->dwColor, 0xAABBCC00u | c.alpha);
        // One particle in one step uses up exactly one draw.
        EXPECT_EQ(__mthrndseedidx, 1u);
        s->bKill = 1;
        UpdateHps(0.0f);
    }
}

// Covers the special values: a time-out of 0 fires in the first step and a negative one never; a
// timer count of -1 repeats without end and a count of 0 never fires.
TEST_F(HpsTest, TimeOutAndTimerCountDown) {
    System* s = rec_.Make();
    const Effector* now = AddEffector<Effector_TimeOut>(s, 1u, 0.0f);
    AddEffector<Effector_TimeOut>(s, 1u, -1.0f);
    const Effector* later = AddEffector<Effector_TimeOut>(s, 1u, 0.1f);
    const Effector* timer = AddEffector<Effector_Timer>(s, 1u, 0.5f, 0.0f, 3);
    const Effector* endless = AddEffector<Effector_Timer>(s, 1u, 1.0f, 0.0f, -1);
    AddEffector<Effector_Timer>(s, 1u, 0.5f, 0.0f, 0);
    // Asked before any step has run, so IsTimeOut tells the kind of effector, timers included, and
    // not whether its time is up.
    EXPECT_TRUE(now->IsTimeOut() && timer->IsTimeOut());
    EXPECT_FALSE(Effector_Force(1u, MTH_VECTOR3{}).IsTimeOut());
    std::vector<std::pair<const Effector*, uint32_t>> seen;
    rec_.action = [&](System* sys, eCB_REASON reason, Particle*, const Effector* e) {
        if (reason == eCB_TIMEOUT || reason == eCB_TIMER) {
            seen.push_back({e, sys->dwTicks});
        }
    };
    // 300 steps are 5 s, which stops just short of the endless timer's sixth call.
    Steps(300);
    // Single-precision steps put the later countdowns a step past the whole sixtieths.
    const std::vector<std::pair<const Effector*, uint32_t>> want = {
        {endless, 1}, {timer, 1},    {now, 1},       {later, 7},     {timer, 31},
        {timer, 61},  {endless, 62}, {endless, 122}, {endless, 182}, {endless, 242}};
    // The exact match also proves that the two silent effectors raised nothing. Within tick 1 the
    // order is newest first, since effectors are added at the head of the list.
    EXPECT_EQ(seen, want);
}

// A callback may delete the running timer at its reason: the timer then leaves its block alone.
TEST_F(HpsTest, TimerDeletedByItsOwnReason) {
    System* s = rec_.Make();
    AddEffector<Effector_Timer>(s, 1u, 0.5f, 0.0f, 5);
    rec_.action = [](System* sys, eCB_REASON reason, Particle*, const Effector* e) {
        if (reason == eCB_TIMER) {
            // The reason hands out a const pointer, while deletion needs a mutable one.
            sys->pES->DelEffector(const_cast<Effector*>(e));
            // The freed block is taken again at once, as a new effector would.
            AddEffector<Effector_Force>(sys, 1u, MTH_VECTOR3{1, 2, 3});
        }
    };
    // Long enough for a surviving timer to fire again at tick 31, so the count of 1 below shows
    // that it is really gone.
    Steps(60);
    ASSERT_EQ(s->pES->iCount, 1);
    // The cast relies on the count just checked: the force is the only effector left.
    const auto* force = static_cast<const Effector_Force*>(s->pES->pFirst.get());
    // Had the timer written its countdown or its remaining count after the callback returned, it
    // could have landed in these fields of the reused block.
    EXPECT_VEC3(force->vForce, 1, 2, 3);
    EXPECT_EQ(rec_.Count(eCB_TIMER), 1);
}

// A particle bound to an object dies when the object is not drawn, or takes a sprite's first
// corner alpha and dies at 0; every particle is handed to the callback.
TEST_F(HpsTest, ObjectBoundParticles) {
    sQENOBJ_SPRITE sprite{};
    sQENOBJECT object{};
    object.Type = QEN_OBJECT_SPRITE;
    object.pTypeData = &sprite;
    // The second row takes the corner alpha even though the object is not drawn, and dies all the
    // same. The last row has no object, so neither the flags nor the alpha touch it.
    struct Case {
        uint32_t flags;
        uint32_t alpha;
        bool bound;
        bool dies;
        uint32_t colour;
    } cases[] = {
        {1, 0x80, true, false, 0x11223380u},
        {0, 0x80, true, true, 0x11223380u},
        {1, 0x00, true, true, 0x11223300u},
        {0, 0x80, false, false, 0x11223344u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 1000 + c.alpha);
        System* s = rec_.Make();
        AddEffector<Effector_DestroyOnObjNoDraw>(s, 1u);
        Particle* p = s->pPS->AddParticle();
        p->dwColor = 0x11223344u;
        object.Flags = c.flags;
        // The other channels are 0xFF, so copying more than the alpha byte would show in the
        // particle's colour.
        sprite.Color[0] = 0xFFFFFF00u | c.alpha;
        p->pObject = c.bound ? &object : nullptr;
        uint32_t colour = 0;
        rec_.action = [&](System*, eCB_REASON reason, Particle* q, const Effector*) {
            if (reason == eCB_OBJECT_CHECK) {
                // Read the colour inside the callback: in the rows that die, the particle is
                // already gone when Steps returns.
                colour = q->dwColor;
            }
        };
        // The log carries over between rows, so without this the count would include the checks of
        // earlier ones.
        rec_.log.clear();
        Steps(1);
        EXPECT_EQ(rec_.Count(eCB_OBJECT_CHECK), 1);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(s->pPS->iCount, c.dies ? 0 : 1);
        s->bKill = 1;
        UpdateHps(0.0f);
    }
}

// The pull with notification asks the callback first, once a step, with the list's head.
TEST_F(HpsTest, NotifiedPullAsksFirst) {
    System* s = rec_.Make();
    // The point starts 100 away with a radius of 20, out of reach. Only a callback that runs
    // before the pull is worked out can lead to the velocity expected below.
    auto* e = AddEffector<Effector_GravityPointNotify>(s, 1u, MTH_VECTOR3{100, 0, 0}, 20.0f, 4.0f);
    s->pPS->AddParticle();
    Particle* head = s->pPS->AddParticle();
    rec_.action = [&](System*, eCB_REASON reason, Particle* q, const Effector* by) {
        if (reason == eCB_NOTIFY) {
            // The second particle added is the head, because new particles go to the front of the
            // list.
            EXPECT_EQ(q, head);
            // The callback moves the point within reach.
            const_cast<Effector_GravityPoint*>(static_cast<const Effector_GravityPoint*>(by))
                ->vPoint = {10, 0, 0};
        }
    };
    Steps(1);
    EXPECT_EQ(rec_.Count(eCB_NOTIFY), 1);
    EXPECT_VEC3(head->vVel, 3, 0, 0);
    EXPECT_EQ(e->SizeOf(), int(sizeof(Effector_GravityPointNotify)));
}

// The room's floor (solid below z = 0) and ceiling (solid above z = 40), and a closed box from
// z = 10 to z = 20 in it.
void FloorAndBox(WorldBuilder& w) {
    const float mn[3] = {-50, -50, 0}, mx[3] = {50, 50, 0};
    // The sign names the solid side of the plane: -1 is solid below it, +1 solid above.
    w.AxisFace(2, 0, -1, mn, mx);
    w.AxisFace(2, 40, +1, mn, mx);
    const float bmn[3] = {20, -10, 0}, bmx[3] = {40, 10, 0};
    // Solid above z = 10 and solid below z = 20 together make the slab between them solid.
    w.AxisFace(2, 10, +1, bmn, bmx);
    w.AxisFace(2, 20, -1, bmn, bmx);
}

TEST_F(HpsTest, BounceOffTheFloorButNotInsideSolid) {
    Room(&FloorAndBox);
    // In the first row the step would end at z = -1, so the velocity is mirrored to (1, 0, 2) and
    // the whole of it halved, the sideways part too. The third row crosses the face at z = 10 from
    // within the solid, which must not count as a hit.
    struct Case {
        const char* name;
        MTH_VECTOR3 pos, vel;
        float restitution, scatter;
        MTH_VECTOR3 want;
    } cases[] = {
        {"off the floor", {0, 0, 1}, {1, 0, -2}, 0.5f, 0.0f, {0.5f, 0, 1}},
        {"short of the floor", {0, 0, 5}, {1, 0, -2}, 0.5f, 0.0f, {1, 0, -2}},
        {"inside the box", {30, 0, 11}, {0, 0, -2}, 0.5f, 0.0f, {0, 0, -2}},
        {"up", {0, 0, 1}, {0, 0, 2}, 0.5f, 0.0f, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System* s = rec_.Make(At({0, 0, 0}));
        AddEffector<Effector_Bounce>(s, 1u, c.restitution, c.scatter);
        Particle* p = s->pPS->AddParticle();
        // A life well beyond one step keeps the particle alive for the check.
        p->fLife = 10.0f;
        p->vPos = c.pos;
        p->vVel = c.vel;
        Steps(1);
        EXPECT_VEC3(p->vVel, c.want.x, c.want.y, c.want.z);
        s->bKill = 1;
        UpdateHps(0.0f);
    }
    // Scatter: three draws of the standard generator turn the bounced direction.
    blibSetRandState(7);
    float r[3];
    for (float& v : r) {
        // The low nine bits divided by 511 give a value from 0 to 1, both ends included.
        v = float(blibRand() & 511) / 511.0f;
    }
    // Restart the sequence so that the effector draws the same three numbers. This relies on
    // making the system, effector and particle without using this generator.
    blibSetRandState(7);
    System* s = rec_.Make();
    AddEffector<Effector_Bounce>(s, 1u, 1.0f, 0.5f);
    Particle* p = s->pPS->AddParticle();
    p->vPos = {0, 0, 1};
    p->vVel = {0, 0, -2};
    Steps(1);
    // The mirrored direction is (0, 0, 1). With a scatter of 0.5 each axis shifts by -0.5 + r, so
    // by at most 0.5 either way, and the result is scaled by the speed of 2 without being
    // normalised again.
    EXPECT_VEC3(p->vVel, 2 * (-0.5f + r[0]), 2 * (-0.5f + r[1]), 2 * (1 - 0.5f + r[2]));
}

} // namespace
