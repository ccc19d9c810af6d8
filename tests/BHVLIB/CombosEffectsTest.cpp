// The combat effects in the shared system: impact flashes, body-part colour particles, leg
// trails and power fists.

#include <algorithm>
#include <cmath>
#include <set>

#include "CombosFixture.h"
#include "CORE/BLib/Rand.h"

using namespace Hps;

namespace {

float Len(const MTH_VECTOR3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
MTH_VECTOR3 Minus(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Distance from p to the segment a..b.
float ToSegment(const MTH_VECTOR3& p, const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    // Projects p onto the line through a and b: t is the fraction of the way from a to b at which
    // the nearest point lies.
    const MTH_VECTOR3 ab = Minus(b, a), ap = Minus(p, a);
    const float l2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    // A segment whose ends coincide has l2 = 0; t = 0 then measures to a instead of dividing by
    // zero.
    float t = l2 > 0 ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / l2 : 0.0f;
    // Beyond either end the nearest point is that end. With a = (0, 0, 0), b = (0, 0, 2) and p =
    // (0, 0, 5), t = 10 / 4 = 2.5 becomes 1 and the distance is 3.
    t = std::clamp(t, 0.0f, 1.0f);
    return Len(Minus(p, {a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z}));
}
// Oldest first: the order the particles were spawned in.
std::vector<Particle*> Spawned(std::vector<Particle*> v) {
    // Live hands the particles over newest first. The vector is taken by value, so the reversal
    // leaves the caller's list as it was.
    std::reverse(v.begin(), v.end());
    return v;
}

// ------------------------------------------------------------------------------------------
// Impact flashes

class CombosFlash : public CombosTest {
protected:
    // Requests the preset numbered type, with the null vector and a time of zero as the remaining
    // arguments. The particle lives and the countdown checked below therefore come from the preset
    // itself.
    static void Flash(int type, const MTH_VECTOR3& at = {0, 0, 10}) {
        FX::SetCombosFX(T(type), at, FX::V3NULL, 0.0f);
    }
};

// Runs each preset in a fresh system and checks its particles kind by kind. The five counts of a
// row add up to its total (3 + 1 + 1 + 8 + 9 = 22 for preset 1), so a particle under an unlisted
// mask would show up in the total.
TEST_F(CombosFlash, EachPresetSpawnsItsBurst) {
    // What the particles sharing one mask must look like. No mask is used twice in the table,
    // which is what lets Live pick out a single kind; slot is an index into kParticleSlot, not the
    // map slot itself.
    struct Kind {
        uint32_t mask;
        int count;
        uint32_t colour;
        float size, life, angle, spin;
        uint16_t flags;
        int slot, region, curve;
    };
    const struct {
        int type;
        int total;
        Kind kinds[5];
    } cases[] = {
        {1,
         22,
         {{0x1, 3, 0xA0000060u, 12.0f, 0.35f, 0.1f, 0.05235988f, 0x18, 1, 6, 0},
          {0x2, 1, 0xC0004060u, 1.0f, 0.35f, 0.1f, 0.1f, 0x8, 0, 2, 0},
          {0x4, 1, 0xA0002060u, 0.0f, 0.25f, 0.1f, 0.1f, 0x8, 2, 6, 2},
          {0x8, 8, 0xC0000090u, 1.0f, 2.5f, 0, 0, 0x8, 2, 4, 4},
          {0x10, 9, 0xC0000060u, 2.0f, 1.5f, 0, 0, 0x8, 2, 2, 2}}},
        {2,
         29,
         {{0x20, 3, 0x80800060u, 16.0f, 0.35f, 0.1f, 0.05235988f, 0x18, 1, 6, 0},
          {0x40, 1, 0xA0A04060u, 1.0f, 0.35f, 0.1f, 0.1f, 0x8, 0, 2, 0},
          {0x80, 1, 0x80802060u, 0.0f, 0.25f, 0.1f, 0.1f, 0x8, 2, 6, 2},
          {0x100, 12, 0x80800090u, 1.0f, 2.75f, 0, 0, 0x8, 2, 4, 4},
          {0x200, 12, 0x80800060u, 2.0f, 1.75f, 0, 0, 0x8, 2, 2, 2}}},
        {4,
         39,
         {{0x400, 3, 0x0000FF60u, 20.0f, 0.35f, 0.1f, 0.05235988f, 0x18, 1, 6, 0},
          {0x800, 1, 0x4000FF60u, 1.0f, 0.35f, 0.1f, 0.1f, 0x8, 0, 2, 0},
          {0x1000, 1, 0x2000FF60u, 0.0f, 0.25f, 0.1f, 0.1f, 0x8, 2, 6, 2},
          {0x2000, 16, 0x0000FF90u, 1.0f, 3.0f, 0, 0, 0x8, 2, 4, 4},
          {0x4000, 18, 0x0000FF60u, 2.0f, 2.0f, 0, 0, 0x8, 2, 2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Starting the system anew drops the particles and effectors of the previous preset, which
        // would otherwise be counted in the total.
        ReleaseHps();
        InitializeHps();
        Flash(c.type, {1, 2, 3});
        EXPECT_EQ(Count(), c.total);
        for (const Kind& k : c.kinds) {
            SCOPED_TRACE(k.mask);
            const std::vector<Particle*> ps = Live(k.mask);
            // Stops the test on a wrong count, because the flare checks below index the first
            // three particles without looking at the size.
            ASSERT_EQ(int(ps.size()), k.count);
            for (Particle* p : ps) {
                EXPECT_EQ(p->dwMask, k.mask);
                EXPECT_EQ(p->dwColor, k.colour);
                EXPECT_FLOAT_EQ(p->fSize, k.size);
                EXPECT_FLOAT_EQ(p->fLife, k.life);
                EXPECT_FLOAT_EQ(p->fAngle, k.angle);
                EXPECT_FLOAT_EQ(p->fAngleSpeed, k.spin);
                EXPECT_EQ(p->wFlags, k.flags);
                EXPECT_EQ(p->ucMapSlot, kParticleSlot[k.slot]);
                EXPECT_EQ(p->ucRegion, k.region);
                EXPECT_EQ(p->iBlendCurve, k.curve);
                EXPECT_VEC3(p->vPos, 1, 2, 3);
            }
        }
        // The flares' directions, in order, as given.
        const std::vector<Particle*> flares = Spawned(Live(c.kinds[0].mask));
        EXPECT_VEC3(flares[0]->vDir, 1, 1, 0);
        EXPECT_VEC3(flares[1]->vDir, 0, 1, 1);
        EXPECT_VEC3(flares[2]->vDir, 1, 0, 1);
        // The inverted mask selects whatever is not a flare: 19 of the 22 particles for preset 1.
        for (Particle* p : Live(~c.kinds[0].mask)) {
            EXPECT_VEC3(p->vDir, 0, 0, 0);
        }
    }
}

// Turns the effector list into one line of text per entry, so a single comparison covers type,
// mask, parameters and order together. An effector of another type becomes an "other" line and
// fails the comparison with its mask visible.
TEST_F(CombosFlash, TheTenEffectorsOfAPreset) {
    Flash(2);
    std::vector<std::string> kinds;
    for (Effector* e = FX::pCombosFXSystem->pES->pFirst; e; e = e->pNext) {
        char text[96];
        if (auto* t = dynamic_cast<Effector_TimeOut*>(e)) {
            std::snprintf(text, sizeof text, "timeout %x", t->dwMask);
        } else if (auto* b = dynamic_cast<Effector_Bounce*>(e)) {
            std::snprintf(text, sizeof text, "bounce %x %g %g", b->dwMask, b->fRestitution,
                          b->fScatter);
        } else if (auto* a = dynamic_cast<Effector_AlphaBlendBLT*>(e)) {
            std::snprintf(text, sizeof text, "alpha %x %d %d", a->dwMask, a->iAlphaStart,
                          a->iAlphaEnd);
        } else if (auto* s = dynamic_cast<Effector_SizeBlendBLT*>(e)) {
            std::snprintf(text, sizeof text, "size %x %g %g", s->dwMask, s->fSizeStart,
                          s->fSizeEnd);
        } else {
            std::snprintf(text, sizeof text, "other %x", e->dwMask);
        }
        kinds.push_back(text);
    }
    // Newest first.
    EXPECT_EQ(kinds, (std::vector<std::string>{"timeout 2", "bounce 100 1 0", "alpha 200 96 0",
                                               "alpha 100 144 0", "alpha 80 96 0", "alpha 40 96 32",
                                               "alpha 20 32 96", "size 40 1 10", "size 80 0 16",
                                               "size 20 16 7"}));
    // The countdown outlasts the longest-lived particles of the preset by a tenth of a second:
    // 2.75 + 0.1 = 2.85. Its mask is the preset's number, not a particle mask.
    EXPECT_FLOAT_EQ(Countdown(2)->fTimeLeft, 2.85f);
}

TEST_F(CombosFlash, TwoQuickRequestsShareTheEffectors) {
    Flash(2);
    // Three steps are 0.05 s, shorter than the shortest life in the preset (0.25 s), so the first
    // burst is still whole when the second arrives.
    Steps(3);
    Flash(2);
    // Two bursts of 29 particles, but still one set of ten effectors. 0x3E0 joins the preset's
    // five particle masks, 0x20 to 0x200, so it finds the nine that act on particles and leaves
    // out the countdown with mask 2.
    EXPECT_EQ(Count(), 58);
    EXPECT_EQ(Effectors(~0u, true), 10);
    EXPECT_EQ(Effectors(0x3E0), 9);
}

TEST_F(CombosFlash, TheRingIsFlatAtFiveUnitsAStep) {
    for (int type : {1, 2, 4}) {
        SCOPED_TRACE(type);
        ReleaseHps();
        InitializeHps();
        Flash(type);
        const uint32_t ring = type == 1 ? 0x10 : type == 2 ? 0x200 : 0x4000;
        // Degrees between neighbours. Each ring closes exactly: 9 x 40, 12 x 30 and 18 x 20 are
        // all 360.
        const int step = type == 1 ? 40 : type == 2 ? 30 : 20;
        const std::vector<Particle*> ps = Spawned(Live(ring));
        EXPECT_VEC3(ps[0]->vVel, 5, 0, 0);
        for (size_t i = 0; i < ps.size(); ++i) {
            const MTH_VECTOR3 v = ps[i]->vVel;
            EXPECT_EQ(v.z, 0.0f);
            EXPECT_NEAR(Len(v), 5.0f, 1e-3f);
            // The angle, quantised down to a 1024th of a turn.
            const float want = float(i) * float(step) * 0.0174532925f;
            // atan2 answers between minus and plus half a turn, while the wanted angles run from 0
            // up to a full turn: 200 degrees comes back as -160 and needs a turn added. The small
            // margin keeps a first particle that is a rounding error below zero from being moved
            // to 360.
            float got = std::atan2(v.y, v.x);
            got += got < -1e-3f ? 6.2831853f : 0.0f;
            EXPECT_LE(got, want + 1e-4f) << i;
            EXPECT_GT(got, want - 6.2831853f / 1024 - 1e-4f) << i;
        }
        if (type == 2) {
            // Particle 3 stands at 3 x 30 = 90 degrees, along +y. Rounding down by up to a 1024th
            // of a turn can leave about 5 x 0.0061 = 0.031 in x, hence the wider tolerance there.
            EXPECT_NEAR(ps[3]->vVel.x, 0.0f, 0.04f);
            EXPECT_NEAR(ps[3]->vVel.y, 5.0f, 1e-3f);
        }
    }
}

// Replays the random sequence to pin the order of the draws. It holds only while the first four
// numbers after seeding go to the first spark, so an additional draw earlier in the preset, or a
// different order of components, breaks it.
TEST_F(CombosFlash, ABouncingSparkDrawsXYZThenSpeed) {
    blibSetRandState(11);
    float r[4];
    for (float& v : r) {
        v = float(blibRand() % 512) / 511.0f;
    }
    // Three draws from 0..1 are stretched to -1..1 and serve only as a direction, since the length
    // is divided out below; the fourth draw sets the speed, between 2 and 4.
    MTH_VECTOR3 d{2 * r[0] - 1, 2 * r[1] - 1, 2 * r[2] - 1};
    const float l = Len(d), speed = 2 + 2 * r[3];
    // The same seed again, so that the preset sees the numbers just drawn.
    blibSetRandState(11);
    Flash(1);
    const Particle* first = Spawned(Live(0x8)).front();
    EXPECT_VEC3(first->vVel, d.x / l * speed, d.y / l * speed, d.z / l * speed);
    for (Particle* p : Live(0x8)) {
        EXPECT_GE(Len(p->vVel), 2.0f - 1e-4f);
        EXPECT_LE(Len(p->vVel), 4.0f + 1e-4f);
    }
}

// The sparks fly in a closed room and bounce off its walls without losing speed.
TEST_F(CombosFlash, ABouncingSparkKeepsItsSpeedUntilItsLifeEnds) {
    Room();
    const struct {
        int type;
        uint32_t mask;
        // The life of the sparks in steps of a 60th of a second: 2.5 s is 150 steps, 2.75 s is 165
        // and 3 s is 180.
        int steps;
    } cases[] = {{1, 0x8, 150}, {2, 0x100, 165}, {4, 0x2000, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ReleaseHps();
        InitializeHps();
        Flash(c.type, {0, 0, 20});
        const std::vector<Particle*> sparks = Live(c.mask);
        std::vector<float> speeds;
        for (Particle* p : sparks) {
            speeds.push_back(Len(p->vVel));
            EXPECT_EQ(p->dwColor & 0xFF, 0x90u);
        }
        Steps(1);
        // The fade takes over from 144 at once.
        EXPECT_EQ(sparks[0]->dwColor & 0xFF, 144u);
        int bounced = 0;
        // Together with the step above this runs two steps short of the sparks' life, 148 of 150
        // for preset 1, so they can still be read through their pointers. The three steps after
        // the loop carry them past the end, and from there only the count is used.
        for (int i = 1; i < c.steps - 2; ++i) {
            const MTH_VECTOR3 before = sparks[0]->vVel;
            Steps(1);
            // A bounce shows as a change of velocity between two steps. Comparing speeds would
            // miss it, because the speed stays the same.
            bounced += Len(Minus(before, sparks[0]->vVel)) > 1e-3f ? 1 : 0;
        }
        EXPECT_GT(bounced, 0);
        for (size_t i = 0; i < sparks.size(); ++i) {
            EXPECT_NEAR(Len(sparks[i]->vVel), speeds[i], 1e-3f);
        }
        EXPECT_EQ(Count(c.mask), int(sparks.size()));
        Steps(3);
        EXPECT_EQ(Count(c.mask), 0);
    }
}

// ------------------------------------------------------------------------------------------
// Body-part colour particles

// Walls behind the player: at x = 20 a white texture (slot 7), at x = -20 an empty slot (8);
// the room is open toward +y.
void OCWalls(WorldBuilder& w) {
    const float mn[3] = {0, -50, 0}, mx[3] = {0, 50, 40};
    w.AxisFace(0, 20, +1, mn, mx, 7);
    w.AxisFace(0, -20, -1, mn, mx, 8);
}

class CombosOC : public CombosTest {
protected:
    // White light on a white texture is the baseline, so that a darker sample can only come from
    // the values a test changes. The camera stands at the origin's x and y at height 10, from
    // where the sampling looks out through each point.
    void SetUp() override {
        CombosTest::SetUp();
        WithPlayer();
        gfx_.slotAverageColors[7] = 0xFFFFFF00u;
        gfx_.positionColor = 0xFFFFFFFFu;
        gfx_.cameraFrom = {0, 0, 10};
    }
    // A hundred seconds is far longer than any test here runs, so the effect does not expire
    // midway.
    static void Start() { FX::SetCombosFX(FX::eCOMBOSFX_OC, 100.0f); }
    // The region entry of the particle spawned at index i of a step (11 a round).
    static int EntryOf(size_t i) {
        static const int entries[11] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5};
        return entries[i % 11];
    }
};

TEST_F(CombosOC, SamplesTakeTheLightBehindTimesTheTexture) {
    // Leaving out the +y side gives one sample a direction in which there is nothing to hit.
    Room(&OCWalls, WorldBuilder::kAllSides & ~WorldBuilder::kMaxY);
    Start();
    // Recognisable values in the latest half of the table. The update must move them to entries 6
    // to 11 before it samples, and the last digit tells which entry each came from.
    for (int k = 0; k < 6; ++k) {
        FX::OC_ColorTable[k] = 0x11223300u + uint32_t(k);
    }
    // Arms sample 2 units out along their x axis, whatever its length.
    player_->NodeMatrix[7] = {{{3, 0, 0}, {0, 1, 0}, {0, 0, 1}, {8, 0, 10}}};   // (10, 0, 10): +x
    player_->NodeMatrix[8] = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-8, 0, 10}}}; // -x, empty
    Node(0, {0, 10, 10}); // +y: nothing behind
    Node(1, {10, 0, 10});
    Node(2, {-10, 0, 10});
    Node(5, {10, 0, 10});
    gfx_.clear();
    FX::UpdateOC_Color();
    EXPECT_EQ(gfx_.callsTo("GetCameraFrom").size(), 1u);
    // White times white gives 0xFE, not 0xFF, since 255 x 255 >> 8 = 254. The empty slot gives
    // black, and the sample with nothing behind it (entry 2) keeps its old value. The second half
    // holds the former first half.
    const uint32_t want[12] = {0xFEFEFEFFu, 0x000000FFu, 0x11223302u, 0xFEFEFEFFu,
                               0x000000FFu, 0xFEFEFEFFu, 0x11223300u, 0x11223301u,
                               0x11223302u, 0x11223303u, 0x11223304u, 0x11223305u};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(FX::OC_ColorTable[k], want[k]) << k;
    }
    // The light is taken one unit behind the face hit, with the player's object.
    const std::vector<std::string> lights = gfx_.callsTo("GetPositionColor");
    // Six samples less the one that hit nothing; the light is not asked for where there is no
    // face.
    ASSERT_EQ(lights.size(), 5u);
    EXPECT_EQ(lights[0], fakeCall("GetPositionColor", MTH_VECTOR3{19, 0, 10}, int16_t(0),
                                  static_cast<void*>(player_->GetObject())));
    EXPECT_EQ(gfx_.callsTo("GetMapSlotAverageColor")[0], fakeCall("GetMapSlotAverageColor", 7));

    // Light times texture, channel by channel, the texture's alpha ignored.
    gfx_.positionColor = 0x80402011u;
    gfx_.slotAverageColors[7] = 0xFF80FF00u;
    FX::UpdateOC_Color();
    // Red is 0x80 x 0xFF >> 8 = 0x7F, green 0x40 x 0x80 >> 8 = 0x20, blue 0x20 x 0xFF >> 8 = 0x1F.
    // Alpha is 0xFF whatever the inputs carry.
    EXPECT_EQ(FX::OC_ColorTable[0], 0x7F201FFFu);
    EXPECT_EQ(FX::OC_ColorTable[6], 0xFEFEFEFFu);
}

// The first six table entries are the latest sample and the next six the one before it. The phase,
// in sixteenths, weighs the two: at 0 only the older counts, at 15 almost only the newer.
TEST_F(CombosOC, ParticlesGlideFromThePreviousSampleToTheLatest) {
    Start();
    for (int k = 0; k < 6; ++k) {
        // The channels stay low enough that the random brightness never reaches the cap: the
        // highest is red 0x78 = 120, and 120 + 96 = 216. Otherwise the subtraction below would not
        // give the brightness back.
        FX::OC_ColorTable[k] = (0x50607000u + 0x08000000u * uint32_t(k)) | 0xFFu;
        FX::OC_ColorTable[k + 6] = (0x10213000u + 0x00040000u * uint32_t(k)) | 0xFFu;
    }
    for (int phase : {0, 8, 15}) {
        SCOPED_TRACE(phase);
        const int before = Count();
        FX::SpawnOCParticles(phase);
        std::vector<Particle*> ps = Spawned(Live());
        // No step is run between the phases, so the particles of earlier phases are still alive at
        // the front of the list; they are cut off to leave this call's 110.
        ps.erase(ps.begin(), ps.begin() + before);
        ASSERT_EQ(ps.size(), 110u);
        for (size_t i = 0; i < ps.size(); ++i) {
            const int k = EntryOf(i);
            uint32_t want[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = 24 - 8 * c;
                const uint32_t cur = (FX::OC_ColorTable[k] >> shift) & 0xFF;
                const uint32_t prev = (FX::OC_ColorTable[k + 6] >> shift) & 0xFF;
                // For entry 0 at phase 8 red is (16 x 8 + 80 x 8) >> 4 = 48, halfway between the
                // samples.
                want[c] = (prev * (16 - phase) + cur * phase) >> 4;
            }
            const uint32_t col = ps[i]->dwColor;
            // What red has above the mix is the particle's brightness. Green and blue must show
            // the same amount: one draw lightens the three channels together.
            const uint32_t bright = (col >> 24) - want[0];
            EXPECT_GE(bright, 32u);
            EXPECT_LE(bright, 96u);
            EXPECT_EQ(((col >> 16) & 0xFF) - want[1], bright) << i;
            EXPECT_EQ(((col >> 8) & 0xFF) - want[2], bright) << i;
            EXPECT_EQ(col & 0xFF, 0xFFu);
        }
    }
}

TEST_F(CombosOC, BrightnessIsCappedAtWhite) {
    Start();
    for (int k = 0; k < 12; ++k) {
        // All twelve entries are alike, so the phase has no influence on the mix. Blue starts at 0
        // and therefore shows the added brightness directly, while red passes 255 as soon as that
        // brightness reaches 55.
        FX::OC_ColorTable[k] = 0xC81000FFu; // red 200, green 16, blue 0
    }
    FX::SpawnOCParticles(3);
    int capped = 0;
    for (Particle* p : Live()) {
        const uint32_t k = ((p->dwColor >> 16) & 0xFF) - 16;
        EXPECT_EQ((p->dwColor >> 8) & 0xFF, k);
        EXPECT_EQ(p->dwColor >> 24, std::min(255u, 200 + k));
        capped += k >= 55 ? 1 : 0;
    }
    EXPECT_EQ(Count(), 110);
    EXPECT_GT(capped, 0);
}

TEST_F(CombosOC, EachParticleOfAStep) {
    // Leftover colours that starting the effect must overwrite with white; if they survived, the
    // colour check below would fail.
    for (uint32_t& c : FX::OC_ColorTable) {
        c = 0x102030FFu;
    }
    // Until the first sampling the particles are white.
    Start();
    std::set<int> regions;
    int additive = 0, oriented = 0, total = 0;
    for (int step = 0; step < 10; ++step) {
        Steps(1);
    }
    for (Particle* p : Live(0x800000)) {
        ++total;
        regions.insert(p->ucRegion);
        EXPECT_GE(p->ucRegion, 18);
        EXPECT_LE(p->ucRegion, 22);
        // Only the additive bit 0x8 and the oriented bit 0x10 may be set, in any combination.
        EXPECT_EQ(p->wFlags & ~0x18u, 0u);
        additive += (p->wFlags & 0x8) ? 1 : 0;
        oriented += (p->wFlags & 0x10) ? 1 : 0;
        EXPECT_EQ(p->dwMask, 0x800000u);
        // Alpha is masked out of the comparison, so only red, green and blue have to be white.
        EXPECT_EQ(p->dwColor | 0xFF, 0xFFFFFFFFu);
        EXPECT_EQ(p->ucMapSlot, kParticleSlot[1]);
        EXPECT_FLOAT_EQ(p->fLife, 0.15f);
        EXPECT_FLOAT_EQ(p->fAngle, 3.1415927f);
        EXPECT_EQ(p->fAngleSpeed, 0.0f);
        EXPECT_EQ(p->iBlendCurve, 0);
        EXPECT_GE(p->fSize, 0.15f);
        EXPECT_LE(p->fSize, 0.3f);
        EXPECT_NEAR(Len(p->vVel), 0.02f, 1e-6f);
        // The direction is the velocity flattened to the ground plane.
        EXPECT_VEC3(p->vDir, p->vVel.x, p->vVel.y, 0);
    }
    // The last eight steps' 110 are alive: each lives 0.15 s, nine steps counting its first.
    EXPECT_EQ(total, 880);
    EXPECT_EQ(regions.size(), 5u);
    // About 7 % drawn additive and a quarter oriented.
    EXPECT_GT(additive, total * 3 / 100);
    // Wide bands, because the flags are drawn at random: 7 % of 880 is about 62 and 27 to 104
    // pass; a quarter is 220 and 159 to 280 pass.
    EXPECT_LT(additive, total * 12 / 100);
    EXPECT_GT(oriented, total * 18 / 100);
    EXPECT_LT(oriented, total * 32 / 100);
}

TEST_F(CombosOC, ParticlesLieAlongTheLimbsChestAndHead) {
    Start();
    // Axes of any length: the limbs run their own length along the unit axis.
    player_->NodeMatrix[7] = {{{0, 0, 3}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}};
    player_->NodeMatrix[8] = {{{0, 5, 0}, {1, 0, 0}, {0, 0, 1}, {-10, 0, 0}}};
    player_->NodeMatrix[9] = {{{0, 0, -2}, {0, 1, 0}, {1, 0, 0}, {0, 10, 0}}};
    player_->NodeMatrix[10] = {{{0.5f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -10, 0}}};
    player_->NodeMatrix[5] = {{{0, 0, 7}, {0, 1, 0}, {1, 0, 0}, {0, 0, 30}}};
    Node(3, {10, 0, -5});
    Node(4, {-10, -3, 0});
    Node(0, {0, 12, -6});
    Node(1, {0, -12, -6});
    Node(2, {0, 0, 20});
    Node(6, {0, 0, 20}); // the chest's two points together
    FX::SpawnOCParticles(0);
    const std::vector<Particle*> ps = Spawned(Live());
    ASSERT_EQ(ps.size(), 110u);
    // For each limb, t is the node's position, e the point reached along its unit axis and s the
    // node at the other end. Arms reach 2 units and legs 4: node 9's axis (0, 0, -2) becomes (0,
    // 0, -1), which leads from (0, 10, 0) to (0, 10, -4).
    const struct {
        MTH_VECTOR3 t, e, s;
    } limbs[4] = {{{10, 0, 0}, {10, 0, 2}, {10, 0, -5}},
                  {{-10, 0, 0}, {-10, 2, 0}, {-10, -3, 0}},
                  {{0, 10, 0}, {0, 10, -4}, {0, 12, -6}},
                  {{0, -10, 0}, {4, -10, 0}, {0, -12, -6}}};
    for (size_t i = 0; i < ps.size(); ++i) {
        const MTH_VECTOR3 p = ps[i]->vPos;
        // The place within the round of eleven decides the body part. Limb particles alternate
        // between the t-e part, up to 0.5 away from it, and the s-e part, up to 0.4 away.
        const size_t j = i % 11;
        if (j < 8) {
            const auto& l = limbs[j / 2];
            if (j % 2 == 0) {
                EXPECT_LE(ToSegment(p, l.t, l.e), 0.5f + 1e-4f) << i;
            } else {
                EXPECT_LE(ToSegment(p, l.s, l.e), 0.4f + 1e-4f) << i;
            }
        } else if (j < 10) {
            EXPECT_LE(Len(Minus(p, {0, 0, 20})), 2.0f + 1e-4f) << i;
        } else {
            EXPECT_LE(ToSegment(p, {0, 0, 30}, {0, 0, 31}), 1.0f + 1e-4f) << i;
        }
    }
}

// ------------------------------------------------------------------------------------------
// Leg trails

class CombosLegs : public CombosTest {
protected:
    // The axis of node 9 has length 2 on purpose: glows that followed it without normalising would
    // lie twice as far apart as the test expects.
    void SetUp() override {
        CombosTest::SetUp();
        WithPlayer();
        // Leg 8: node 9 at (0, 0, 10) with an x axis of length 2 along +z, node 0 at (4, 0, 0).
        player_->NodeMatrix[9] = {{{0, 0, 2}, {0, 1, 0}, {1, 0, 0}, {0, 0, 10}}};
        Node(0, {4, 0, 0});
        // Leg 16: node 10 at (0, 20, 0) with its axis along +x, node 1 at (0, 20, -8).
        Node(10, {0, 20, 0});
        Node(1, {0, 20, -8});
    }
};

TEST_F(CombosLegs, ALegLaysNineGlowsAStep) {
    FX::SetCombosFX(FX::eCOMBOSFX_LEGTRAIL1, 10.0f);
    // The request itself lays nothing; the first glows come with the next step.
    EXPECT_EQ(Count(), 0);
    Steps(1);
    const std::vector<Particle*> ps = Spawned(Live());
    ASSERT_EQ(ps.size(), 9u);
    // Five out along the axis, 1.125 apart, then four from node 0 toward the last of them;
    // none at that last point itself.
    const float s = 1.125f;
    // The fifth glow, at z = 10 + 4.5 = 14.5. The other four start at node 0 and approach it in
    // quarters, so the next one after (4, 0, 0) is (3, 0, 3.625).
    const MTH_VECTOR3 e{0, 0, 10 + 4 * s};
    const MTH_VECTOR3 want[9] = {
        {0, 0, 10}, {0, 0, 10 + s},  {0, 0, 10 + 2 * s}, {0, 0, 10 + 3 * s}, e,
        {4, 0, 0},  {3, 0, e.z / 4}, {2, 0, e.z / 2},    {1, 0, 0.75f * e.z}};
    const float sizes[9] = {4, 5, 6, 7, 8, 4, 5, 6, 7};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_VEC3(ps[i]->vPos, want[i].x, want[i].y, want[i].z);
        EXPECT_FLOAT_EQ(ps[i]->fSize, sizes[i]);
        EXPECT_FLOAT_EQ(ps[i]->fLife, 0.15f);
        EXPECT_EQ(ps[i]->dwMask, 0x8000u);
        EXPECT_EQ(ps[i]->wFlags, 0x8);
        EXPECT_EQ(ps[i]->ucMapSlot, kParticleSlot[2]);
        EXPECT_EQ(ps[i]->ucRegion, 2);
        EXPECT_EQ(ps[i]->iBlendCurve, 0);
        // The fade has already started from 24.
        EXPECT_EQ(ps[i]->dwColor & 0xFFFFFF00u, 0x0000FF00u);
        EXPECT_LE(ps[i]->dwColor & 0xFF, 24u);
    }
    // The glows stay where they were laid while the leg moves.
    Node(0, {40, 40, 40});
    Steps(2);
    // Three steps of nine glows. Their life of 0.15 s is longer than three steps, so none has gone
    // yet.
    EXPECT_EQ(Count(), 27);
    for (int i = 0; i < 9; ++i) {
        EXPECT_VEC3(ps[i]->vPos, want[i].x, want[i].y, want[i].z);
    }
    // The newest glow is the ninth of the last step, three quarters of the way from the moved node
    // 0 to the fifth glow: 40 - 30 = 10 in x and y, and 40 - 0.75 x 25.5 = 20.875 in z.
    EXPECT_VEC3(Live().front()->vPos, 40 - 0.75f * (40 - 0), 40 - 0.75f * 40,
                40 + 0.75f * (e.z - 40));
}

TEST_F(CombosLegs, TheSecondLegBuildsOnlyItsCountdownAndLaysFirst) {
    FX::SetCombosFX(FX::eCOMBOSFX_LEGTRAIL1, 10.0f);
    FX::SetCombosFX(FX::eCOMBOSFX_LEGTRAIL2, 3.0f);
    // The fade on mask 0x8000 serves both legs, so the second request adds only a countdown of its
    // own: one fade and two countdowns make the three effectors below.
    EXPECT_EQ(Effectors(0x8000), 1);
    EXPECT_EQ(Countdowns(8), 1);
    EXPECT_FLOAT_EQ(Countdown(16)->fTimeLeft, 3.0f);
    EXPECT_EQ(Effectors(~0u, true), 3);
    Steps(1);
    const std::vector<Particle*> ps = Spawned(Live());
    // Nine glows for each leg, with those of the leg requested last at the front.
    ASSERT_EQ(ps.size(), 18u);
    EXPECT_VEC3(ps[0]->vPos, 0, 20, 0);
    EXPECT_VEC3(ps[9]->vPos, 0, 0, 10);
}

// ------------------------------------------------------------------------------------------
// Power fists

class CombosFist : public CombosTest {
protected:
    void SetUp() override {
        CombosTest::SetUp();
        WithPlayer();
    }
};

TEST_F(CombosFist, TheGlowShedsASparkEachStepForItsSecond) {
    On(64);
    const std::vector<Particle*> glows = Live(0x100000);
    ASSERT_EQ(glows.size(), 1u);
    Particle* glow = glows[0];
    EXPECT_VEC3(glow->vPos, 1, 2, 3);
    EXPECT_FLOAT_EQ(glow->fLife, 1.0f);
    EXPECT_FLOAT_EQ(glow->fSize, 10.0f);
    EXPECT_EQ(glow->dwColor, 0x0000FF80u);
    EXPECT_EQ(glow->wFlags, 0x8);
    EXPECT_EQ(glow->ucMapSlot, kParticleSlot[2]);
    EXPECT_EQ(glow->ucRegion, 5);
    EXPECT_EQ(glow->iBlendCurve, 1);
    EXPECT_FLOAT_EQ(glow->fAngleSpeed, 0.04f);
    EXPECT_GE(glow->fAngle, 0.0f);
    EXPECT_LE(glow->fAngle, 3.1415927f);
    EXPECT_VEC3(glow->vDir, 5, 0, 0);
    // The glow follows the hand; each spark starts at rest within half the glow's size of it.
    Node(3, {2, 2, 3});
    Steps(1);
    EXPECT_VEC3(glow->vPos, 2, 2, 3);
    std::vector<Particle*> sparks = Live(0x200000);
    ASSERT_EQ(sparks.size(), 1u);
    // Half of the spawn size of 10, measured from the hand's new position.
    EXPECT_LE(Len(Minus(sparks[0]->vPos, {2, 2, 3})), 5.0f + 1e-4f);
    EXPECT_FLOAT_EQ(sparks[0]->fLife, 5.0f);
    EXPECT_FLOAT_EQ(sparks[0]->fSize, 1.5f);
    EXPECT_EQ(sparks[0]->dwColor, 0x0000FF40u);
    EXPECT_EQ(sparks[0]->ucRegion, 2);
    // The glow shrinks to 2 and brightens to 255 over its second, along t squared.
    Steps(58);
    // 59 steps have run, but the blend's first step stands at t = 0, so t is 58 / 60 and the size
    // about 2.52. The glow is still alive here; its pointer is not used after the steps that end
    // it.
    const float t = 58.0f / 60;
    EXPECT_NEAR(glow->fSize, 10.0f - 8.0f * t * t, 1e-3f);
    EXPECT_GT(glow->dwColor & 0xFF, 240u);
    Steps(10);
    EXPECT_EQ(Count(0x100000), 0);
    sparks = Live(0x200000);
    // One spark a step for 60 steps, with a step of slack either way for the moment the glow ends.
    // None has expired, as only 69 steps have passed of their 5 seconds.
    EXPECT_GE(sparks.size(), 59u);
    EXPECT_LE(sparks.size(), 61u);
    for (Particle* p : sparks) {
        EXPECT_FLOAT_EQ(p->fLife, 5.0f);
        EXPECT_EQ(p->dwColor, 0x0000FF40u);
        EXPECT_FLOAT_EQ(p->fSize, 1.5f);
    }
}

TEST_F(CombosFist, ThePullFollowsItsHandAndReachesTwentyUnits) {
    On(128);
    // The pull is reached by its place, third from the newest end of the list, so a change in the
    // order in which the effectors are created moves it. The cast and the assertion then stop the
    // test.
    auto* pull = dynamic_cast<Effector_GravityPointNotify*>(
        FX::pCombosFXSystem->pES->pFirst->pNext->pNext.get());
    ASSERT_NE(pull, nullptr);
    EXPECT_EQ(pull->dwMask, 0x80000u);
    EXPECT_VEC3(pull->vPoint, 4, 5, 6);
    EXPECT_FLOAT_EQ(pull->fRadius, 20.0f);
    EXPECT_FLOAT_EQ(pull->fStrength, 1.0f);
    // Two sparks moving along +x: one 10 units from the hand, one 30 units away.
    Node(4, {0, 0, 0});
    Particle* near = FX::pCombosFXSystem->pPS->AddParticle();
    Particle* far = FX::pCombosFXSystem->pPS->AddParticle();
    for (Particle* p : {near, far}) {
        p->dwMask = 0x80000;
        // Long enough to outlive the steps below, so both pointers stay usable.
        p->fLife = 100.0f;
        p->vVel = {1, 0, 0};
    }
    near->vPos = {0, 10, 0};
    far->vPos = {0, 30, 0};
    Steps(1);
    EXPECT_VEC3(pull->vPoint, 0, 0, 0);
    EXPECT_LT(near->vVel.y, 0.0f);
    // Outside the radius of 20 there is no pull, yet the speed still halves each step. After 30
    // more it is 0.5 to the 31st power, below a billionth, and y has not moved from 30.
    EXPECT_VEC3(far->vVel, 0.5f, 0, 0);
    Steps(30);
    EXPECT_LT(Len(far->vVel), 1e-6f);
    EXPECT_NEAR(far->vPos.y, 30.0f, 1e-6f);
}

TEST_F(CombosFist, BothHandsShareTheBlendsAndEachEndBursts) {
    On(64);
    On(128);
    int shared = 0;
    for (Effector* e = FX::pCombosFXSystem->pES->pFirst; e; e = e->pNext) {
        // Compares the whole mask: 0x140000 is 0x100000 and 0x40000 joined, so effectors acting on
        // just one of the two are not counted as shared.
        shared += e->dwMask == 0x140000u ? 1 : 0;
    }
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(Effectors(0x3C0000), 8);
}

TEST_F(CombosFist, TheImpactsQuadsFaceFixedDirectionsAndShrink) {
    FX::SetCombosFX(FX::eCOMBOSFX_PFIMPACT, {7, 8, 9}, FX::V3NULL, 0.0f);
    const std::vector<Particle*> ps = Spawned(Live(0x400000));
    ASSERT_EQ(ps.size(), 3u);
    const MTH_VECTOR3 dirs[3] = {{1, 0, 1}, {0, 1, 1}, {1, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_VEC3(ps[i]->vPos, 7, 8, 9);
        EXPECT_VEC3(ps[i]->vDir, dirs[i].x, dirs[i].y, dirs[i].z);
        EXPECT_FLOAT_EQ(ps[i]->fSize, 8.0f);
        EXPECT_FLOAT_EQ(ps[i]->fLife, 0.3f);
        EXPECT_EQ(ps[i]->wFlags, 0x18);
        EXPECT_EQ(ps[i]->ucRegion, 9);
        EXPECT_EQ(ps[i]->dwColor, 0x0000FF80u);
        EXPECT_GE(ps[i]->fAngle, 0.0f);
        EXPECT_LE(ps[i]->fAngle, 6.2831855f);
        EXPECT_FLOAT_EQ(ps[i]->fAngleSpeed, 0.04f);
    }
    Steps(1);
    // The blend sets the size from its own start value of 20 and replaces the 8 the quads were
    // spawned with.
    EXPECT_FLOAT_EQ(ps[0]->fSize, 20.0f);
    EXPECT_EQ(ps[0]->dwColor & 0xFF, 128u);
    Steps(16);
    // Seventeen steps have run and the first counted as t = 0, so t = 0.267 / 0.3 = 0.89 and the
    // size is about 5. The eighteenth step completes the 0.3 s and removes the quads.
    const float t = (16.0f / 60) / 0.3f;
    EXPECT_NEAR(ps[0]->fSize, 20.0f - 19.0f * t * t, 1e-3f);
    EXPECT_EQ(Count(0x400000), 3);
    Steps(1);
    EXPECT_EQ(Count(0x400000), 0);
}

} // namespace
