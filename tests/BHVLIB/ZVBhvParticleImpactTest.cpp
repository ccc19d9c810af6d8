// What a colliding particle does where the world stops it: the responses in their order, shards
// bouncing, resting and breaking, drops splashing on floors and steep faces, sparks sounding and
// scorching. Random draws are replayed from the table's position before the impact.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ParticleFixture.h"
#include "support/RecordingAudContext.h"

namespace {

// The room with a steep panel leaning on its +x wall: 50 degrees up, its foot along x = 20.
// Its normal leans on x and z both, and it is steep enough for a column.
constexpr MTH_VECTOR3 kPanelNormal{0.76604444f, 0, -0.64278761f};
void SteepPanel(WorldBuilder& w) {
    const float n[3] = {kPanelNormal.x, 0, kPanelNormal.z};
    w.Face(n, -n[0] * 20.0f, 3, {-10, 0, 10, 0, 10, 30, -10, 30});
}

std::vector<float> Replay(const RandomState& from, int n) {
    const RandomState now = RandomState::Now();
    from.Restore();
    std::vector<float> r(static_cast<size_t>(n));
    for (float& x : r) {
        x = mthRand();
    }
    now.Restore();
    return r;
}

int Drawn(const RandomState& from) {
    return int(__mthrndseedidx - from.index);
}

int Pick(float r, int n) {
    return int(r * 1023.0f) % n;
}

// Palettes 16, 17 and 18 have 2, 3 and 4 colours, so a particle's colour A names its palette.
constexpr int kPaletteBase = 16;
int PaletteOf(const sZVBHVPARTSYSPARTICLE& p) {
    return kPaletteBase + int(p.ColourA) - 2;
}

AUD_CAKE_SOUND gSound{};

class ParticleImpact : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        Room(SteepPanel);
        std::vector<uint32_t> counts(16, 1);
        counts.insert(counts.end(), {2, 3, 4});
        Palettes(counts, std::vector<uint32_t>(25, 0x80808080u));
        gSound = AUD_CAKE_SOUND{};
        gSound.priority = 2;
    }

    static sZVBHVPARTSYSPARTICLE* Shard(uint32_t flags, float bounce, float fragmentSpeed,
                                        uint8_t generation = 0) {
        MTH_VECTOR3 at{0, 0, 5}, acc{0, 0, -9};
        sZVBHVPARTSYSPARTICLE* p = ParticleSystem.AddSpark3D(
            &at, nullptr, 4, 3.0f, 1.0f, 0.5f, 0xAABBCCDDu, 0x11223344u, &acc, 0.2f, 2.0f, 3.0f,
            bounce, fragmentSpeed, generation, flags, 0, 2, 9);
        return Aged(p);
    }
    static sZVBHVPARTSYSPARTICLE* Glow(uint32_t flags, float bounce, float fragmentSpeed) {
        MTH_VECTOR3 at{0, 0, 5}, acc{0, 0, -9};
        sZVBHVPARTSYSPARTICLE* p =
            ParticleSystem.AddSpark3DGlow(&at, nullptr, 3.0f, 1.0f, 0.5f, 0xAABBCCDDu, 0x11223344u,
                                          &acc, 0.2f, bounce, fragmentSpeed, 0, flags, 0);
        return Aged(p);
    }
    static sZVBHVPARTSYSPARTICLE* Smoke(uint32_t flags, float size = 0.9f) {
        MTH_VECTOR3 at{0, 0, 5};
        ParticleSystem.AddSmoke(&at, nullptr, 3.0f, 1, 2, ZVBHV_PARTSYS_SIZE_LINEAR, 0u, 0u,
                                nullptr, 0, 0, 0, flags, -1, -1, -1);
        sZVBHVPARTSYSPARTICLE* p =
            (flags & 0x20) ? ParticleSystem.pDynamicHead : ParticleSystem.pStaticHead;
        // Angle and spin words where a spark keeps its sound: never read as one.
        p->Smoke.Angle = 1.0f;
        return Aged(p, size);
    }
    static sZVBHVPARTSYSPARTICLE* Spark(uint32_t flags, AUD_CAKE_SOUND* sound, uint8_t map) {
        MTH_VECTOR3 at{0, 0, 5};
        sZVBHVPARTSYSPARTICLE* p =
            ParticleSystem.AddSpark(&at, nullptr, 3.0f, 0.1f, 0.2f, 0u, 0u, nullptr, 0, 0, flags,
                                    sound, map, 9, 3.0f, 4.0f);
        p->Colour = 0x11223344u;
        return Aged(p);
    }
    // Part-way through its life, moving down and across onto the floor.
    static sZVBHVPARTSYSPARTICLE* Aged(sZVBHVPARTSYSPARTICLE* p, float size = 0.9f) {
        p->Age = 1.0f;
        p->Size = size;
        p->Position = {0, 0, 5};
        p->Velocity = {10, 0, -20};
        return p;
    }
    static void Hit(sZVBHVPARTSYSPARTICLE* p, const MTH_VECTOR3& from = {0, 0, 5}) {
        p->Position = from;
        ParticleSystem.SetPositionParticle(p, 1.0f);
    }
    // The particles made since the given count, oldest first.
    static std::vector<ParticleCopy> Made(size_t before) {
        std::vector<ParticleCopy> all = ParticleProbe::Static();
        std::vector<ParticleCopy> out(all.begin(), all.end() - long(before));
        return {out.rbegin(), out.rend()};
    }

    RecordingAudContext aud_;
};

// The first matching row answers: shard kinds bounce and rest (too slow to break here), other
// shards die, then splashing, then the spark's impact, and without any of them the particle
// dies. Every row keeps the particle where it was.
TEST_F(ParticleImpact, TheResponsesInTheirOrder) {
    enum What { kShard, kGlow, kSmoke, kSpark };
    struct Row {
        const char* name;
        What what;
        uint32_t flags;
        bool dies;
        int made;
        int draws;
        int sounds;
    } rows[] = {
        {"3D shard rests", kShard, 0x2002, false, 0, 2, 0},
        {"shard before splash", kShard, 0x2003, false, 0, 2, 0},
        {"glowing shard rests", kGlow, 0x2002, false, 0, 0, 0},
        {"other shard dies", kSmoke, 0x2003, true, 0, 0, 0},
        {"splash", kSmoke, 0x3, true, 1, 4, 0},
        {"splash before spark", kSpark, 0x8001, true, 1, 4, 0},
        {"spark", kSpark, 0x8000, true, 1, 1, 1},
        {"no shard flag", kShard, 0x2, true, 0, 0, 0},
        {"none", kSmoke, 0x2, true, 0, 0, 0},
        {"spark flag on smoke", kSmoke, 0x8002, true, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sZVBHVPARTSYSPARTICLE* p = nullptr;
        switch (r.what) {
            case kShard:
                p = Shard(r.flags, 0.5f, 12.0f);
                break;
            case kGlow:
                p = Glow(r.flags, 0.5f, 12.0f);
                break;
            case kSmoke:
                p = Smoke(r.flags);
                break;
            case kSpark:
                p = Spark(r.flags, &gSound, 2);
                break;
        }
        const size_t before = ParticleProbe::Static().size();
        const size_t plays = aud_.cakePlays.size();
        const RandomState state = RandomState::Now();
        Hit(p);
        EXPECT_VEC3(p->Position, 0, 0, 5);
        EXPECT_EQ(p->Age == p->Lifetime, r.dies);
        if (r.dies) {
            EXPECT_VEC3(p->Velocity, 10, 0, -20);
        } else {
            EXPECT_VEC3(p->Velocity, 0, 0, 0);
        }
        EXPECT_EQ(ParticleProbe::Static().size() - before, size_t(r.made));
        EXPECT_EQ(Drawn(state), r.draws);
        EXPECT_EQ(aud_.cakePlays.size() - plays, size_t(r.sounds));
    }
}

// A move too short to measure is no hit: the particle goes through the floor.
TEST_F(ParticleImpact, AMoveTooShortIsNoHit) {
    sZVBHVPARTSYSPARTICLE* p = Smoke(0x3);
    p->Velocity = {0.00005f, 0, -0.00009f};
    Hit(p, {0, 0, 0.00002f});
    EXPECT_NEAR(p->Position.z, -0.00007f, 1e-7f);
    EXPECT_EQ(p->Age, 1.0f);
    EXPECT_EQ(ParticleProbe::Static().size(), 1u);
}

// A fast shard of generation 0 bounces (0.5 of (10, 0, -20) off the floor is (5, 0, 10)) and
// breaks into 2 to 4 fragments that share its size and inherit what is left of its life.
TEST_F(ParticleImpact, AFastShardBreaksIntoFragments) {
    for (int start : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(start);
        SetTable(unsigned(start) * 7);
        sZVBHVPARTSYSPARTICLE* p = Shard(0x2002, 0.5f, 10.0f);
        const size_t before = ParticleProbe::Static().size();
        const RandomState state = RandomState::Now();
        Hit(p);
        const std::vector<float> r = Replay(state, 3 + 7 * 4);
        const int m = Pick(r[2], 3) + 2;
        const std::vector<ParticleCopy> frags = Made(before);
        ASSERT_EQ(frags.size(), size_t(m));
        EXPECT_EQ(Drawn(state), 3 + 7 * m);
        EXPECT_EQ(p->Age, p->Lifetime);
        const float spin1 = 2.0f * 2.0f * (r[0] + 0.2f), spin2 = 3.0f * 2.0f * (r[1] + 0.2f);
        EXPECT_FLOAT_EQ(p->Spark3D.Spin1, spin1);
        EXPECT_FLOAT_EQ(p->Spark3D.Spin2, spin2);
        float sizes = 0;
        for (int i = 0; i < m; ++i) {
            const sZVBHVPARTSYSPARTICLE& f = frags[size_t(i)].rec;
            const float* d = &r[size_t(3 + 7 * i)];
            EXPECT_EQ(f.Kind, PART_SPARK3D);
            EXPECT_VEC3(f.Position, 0, 0, 5);
            EXPECT_VEC3(f.Velocity, 5 * (d[0] + 0.5f), 0, 10 * (d[2] + 0.5f));
            EXPECT_GE(f.Velocity.x, 2.5f);
            EXPECT_LE(f.Velocity.x, 7.5f);
            EXPECT_GE(f.Velocity.z, 5.0f);
            EXPECT_LE(f.Velocity.z, 15.0f);
            EXPECT_EQ(f.Spark3D.Corners, 3 + Pick(d[3], 2));
            EXPECT_FLOAT_EQ(f.Lifetime, 2.0f);
            EXPECT_FLOAT_EQ(f.EndSize, 0.5f / float(m));
            sizes += f.StartSize;
            EXPECT_EQ(f.GrowTime, 0.0f);
            EXPECT_EQ(f.ColourA, 0xAABBCCDDu);
            EXPECT_EQ(f.ColourB, 0x11223344u);
            EXPECT_VEC3(f.Acceleration, 0, 0, -9);
            EXPECT_FLOAT_EQ(f.Spark3D.Spin1, spin1);
            EXPECT_FLOAT_EQ(f.Spark3D.Spin2, spin2);
            EXPECT_EQ(f.Spark3D.Bounce, 0.5f);
            EXPECT_EQ(f.Spark3D.FragmentSpeed, 10.0f);
            EXPECT_EQ(f.Generation, 1);
            EXPECT_EQ(f.Flags, 0x2002u);
            EXPECT_EQ(f.Spark3D.Map, 2);
            EXPECT_EQ(f.Spark3D.Region, 9);
        }
        EXPECT_NEAR(sizes, 0.9f, 1e-5f);
        // Its fragments land and rest: a fragment never breaks again.
        sZVBHVPARTSYSPARTICLE* f = frags[0].live;
        f->Velocity = {10, 0, -20};
        Hit(f);
        EXPECT_VEC3(f->Velocity, 0, 0, 0);
        EXPECT_LT(f->Age, f->Lifetime);
        EXPECT_EQ(ParticleProbe::Static().size(), before + size_t(m));
        ParticleSystem.OnStartGame();
    }
}

// The same with a glowing shard: three draws a fragment, sizes 1.5 times the parent's shared.
TEST_F(ParticleImpact, AFastGlowingShardBreaksIntoBrighterFragments) {
    sZVBHVPARTSYSPARTICLE* p = Glow(0x2002, 0.5f, 10.0f);
    const RandomState state = RandomState::Now();
    Hit(p);
    const std::vector<float> r = Replay(state, 1 + 3 * 4);
    const int m = Pick(r[0], 3) + 2;
    const std::vector<ParticleCopy> frags = Made(1);
    ASSERT_EQ(frags.size(), size_t(m));
    EXPECT_EQ(Drawn(state), 1 + 3 * m);
    EXPECT_EQ(p->Age, p->Lifetime);
    float sizes = 0;
    for (int i = 0; i < m; ++i) {
        const sZVBHVPARTSYSPARTICLE& f = frags[size_t(i)].rec;
        const float* d = &r[size_t(1 + 3 * i)];
        EXPECT_EQ(f.Kind, PART_SPARK3DGLOW);
        EXPECT_VEC3(f.Velocity, 5 * (d[0] + 0.5f), 0, 10 * (d[2] + 0.5f));
        EXPECT_FLOAT_EQ(f.EndSize, 0.75f / float(m));
        EXPECT_FLOAT_EQ(f.Lifetime, 2.0f);
        EXPECT_EQ(f.ColourA, 0xAABBCCDDu);
        EXPECT_EQ(f.ColourB, 0x11223344u);
        EXPECT_VEC3(f.Acceleration, 0, 0, -9);
        EXPECT_EQ(f.Glow.Bounce, 0.5f);
        EXPECT_EQ(f.Glow.FragmentSpeed, 10.0f);
        EXPECT_EQ(f.Generation, 1);
        EXPECT_EQ(f.Flags, 0x2002u);
        sizes += f.StartSize;
    }
    EXPECT_NEAR(sizes, 1.35f, 1e-5f);
}

// The bounce reflects the velocity on every axis the normal leans on by more than 0.5, and
// scales it by the bounce factor; the fragments show the bounced velocity.
TEST_F(ParticleImpact, TheBounceReflectsOnEachSteepAxis) {
    const struct {
        const char* surface;
        MTH_VECTOR3 from;
        MTH_VECTOR3 bounced;
    } cases[] = {
        {"floor", {0, 0, 5}, {5, 0, 10}},
        {"wall", {45, 0, 20}, {-5, 0, -10}},
        // Leaning on x and z both: reflected twice, scaled twice.
        {"panel", {20, 0, 10}, {-2.5f, 0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surface);
        sZVBHVPARTSYSPARTICLE* p = Shard(0x2002, 0.5f, 0.001f);
        const size_t before = ParticleProbe::Static().size();
        const RandomState state = RandomState::Now();
        Hit(p, c.from);
        EXPECT_VEC3(p->Position, c.from.x, c.from.y, c.from.z);
        const std::vector<float> r = Replay(state, 7);
        const std::vector<ParticleCopy> frags = Made(before);
        ASSERT_FALSE(frags.empty());
        const sZVBHVPARTSYSPARTICLE& f = frags[0].rec;
        EXPECT_NEAR(f.Velocity.x / (r[3] + 0.5f), c.bounced.x, 1e-4f);
        EXPECT_NEAR(f.Velocity.z / (r[3 + 2] + 0.5f), c.bounced.z, 1e-4f);
        EXPECT_VEC3(f.Position, c.from.x, c.from.y, c.from.z);
    }
}

// A shard bounced slower than 5 on every axis stops turning, without a draw; at 5 it turns on,
// faster.
TEST_F(ParticleImpact, ASlowBounceStopsTheTurning) {
    const struct {
        MTH_VECTOR3 velocity;
        bool stops;
    } cases[] = {{{8, 0, -9.98f}, true}, {{10, 0, -8}, false}, {{-8, 9.98f, -10}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.velocity.z);
        sZVBHVPARTSYSPARTICLE* p = Shard(0x2002, 0.5f, 100.0f);
        p->Velocity = c.velocity;
        const RandomState state = RandomState::Now();
        Hit(p);
        EXPECT_EQ(Drawn(state), c.stops ? 0 : 2);
        EXPECT_EQ(p->Spark3D.Spin1 == 0.0f && p->Spark3D.Spin2 == 0.0f, c.stops);
        EXPECT_VEC3(p->Velocity, 0, 0, 0);
        EXPECT_LT(p->Age, p->Lifetime);
    }
}

// A drop leaves a blot of one of three palettes where it hits, three times its size (2 for one
// smaller than 1/6); a steep face gets a column of the same palette as well.
TEST_F(ParticleImpact, DropsSplashOnFloorsAndSteepFaces) {
    const struct {
        const char* name;
        float size;
        MTH_VECTOR3 from;
        MTH_VECTOR3 point;
        MTH_VECTOR3 normal;
        float s;
        bool column;
    } cases[] = {
        {"small drop", 0.1f, {0, 0, 5}, {2.5f, 0, 0}, {0, 0, -1}, 2.0f, false},
        {"drop", 0.2f, {0, 0, 5}, {2.5f, 0, 0}, {0, 0, -1}, 0.6f, false},
        {"wall", 0.2f, {45, 0, 20}, {50, 0, 10}, {1, 0, 0}, 0.6f, true},
        {"panel", 0.2f, {20, 0, 10}, {23.133074f, 0, 3.733852f}, kPanelNormal, 0.6f, true},
    };
    for (unsigned start = 0; start < 6; ++start) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SetTable(start * 11);
            sZVBHVPARTSYSPARTICLE* p = Smoke(0x3, c.size);
            const RandomState state = RandomState::Now();
            Hit(p, c.from);
            const std::vector<float> r = Replay(state, 7);
            EXPECT_EQ(Drawn(state), c.column ? 7 : 4);
            EXPECT_EQ(p->Age, p->Lifetime);
            const std::vector<ParticleCopy> made = Made(1);
            ASSERT_EQ(made.size(), c.column ? 2u : 1u);
            const sZVBHVPARTSYSPARTICLE& blot = made[0].rec;
            const int palette = kPaletteBase + Pick(r[1], 3);
            EXPECT_EQ(blot.Kind, PART_SPLASH);
            EXPECT_EQ(PaletteOf(blot), palette);
            EXPECT_EQ(blot.ColourB, ParticleSystem.GetColID(uint32_t(palette)));
            EXPECT_EQ(blot.Splash.Type, ZVBHV_PARTSYS_SPLASH_FLAT);
            EXPECT_FLOAT_EQ(blot.Lifetime, 2 * c.s * (0.8f + 0.4f * r[0]) + 0.01f);
            EXPECT_FLOAT_EQ(blot.StartSize, c.s);
            EXPECT_FLOAT_EQ(blot.EndSize, 0.7f * c.s);
            EXPECT_EQ(blot.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
            EXPECT_EQ(blot.GrowTime, 0.0f);
            EXPECT_EQ(blot.Splash.Turn, 0.0f);
            EXPECT_EQ(blot.Splash.Map, kParticleSlot[0]);
            EXPECT_EQ(blot.Flags, ZVBHV_PARTSYS_FLAG_PALETTE);
            // A fifth of the normal back from the hit point, facing along it.
            const MTH_VECTOR3 n = c.normal;
            EXPECT_VEC3(Row(made[0].splash, 3), c.point.x - 0.2f * n.x, c.point.y - 0.2f * n.y,
                        c.point.z - 0.2f * n.z);
            // (A normal along z is nudged off it by 0.001.)
            EXPECT_NEAR(Row(made[0].splash, 2).x, n.x, 2e-3f);
            EXPECT_NEAR(Row(made[0].splash, 2).z, n.z, 1e-4f);
            if (c.column) {
                const sZVBHVPARTSYSPARTICLE& column = made[1].rec;
                EXPECT_EQ(column.Splash.Type, ZVBHV_PARTSYS_SPLASH_COLUMN);
                EXPECT_EQ(PaletteOf(column), palette);
                EXPECT_FLOAT_EQ(column.Lifetime, 2 * c.s * (0.8f + 0.4f * r[4]) + 0.01f);
                EXPECT_FLOAT_EQ(column.StartSize, c.s / 2);
                EXPECT_FLOAT_EQ(column.EndSize, c.s / 2 * (5 + 5 * r[5]));
                EXPECT_EQ(column.GrowTime, 0.0f);
                EXPECT_VEC3(Row(made[1].splash, 3), c.point.x - 0.2f * n.x, c.point.y - 0.2f * n.y,
                            c.point.z - 0.2f * n.z);
            }
            ParticleSystem.OnStartGame();
        }
    }
}

// Every palette is chosen by some draw.
TEST_F(ParticleImpact, EachPaletteIsChosen) {
    bool seen[3] = {};
    for (unsigned start = 0; start < 40; ++start) {
        SetTable(start);
        Hit(Smoke(0x3));
        seen[PaletteOf(*ParticleSystem.pStaticHead) - kPaletteBase] = true;
        ParticleSystem.OnStartGame();
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// A spark plays its own sound block once where it lands, at priority 0, and leaves a scorch in
// its colour that fades out over 5 s; one with neither just dies.
TEST_F(ParticleImpact, ASparkSoundsAndScorchesWhereItLands) {
    sZVBHVPARTSYSPARTICLE* p = Spark(0x8000, &gSound, 2);
    Hit(p);
    EXPECT_EQ(p->Age, p->Lifetime);
    ASSERT_EQ(aud_.cakePlays.size(), 1u);
    EXPECT_EQ(aud_.Only("QuickPlayPos"), std::vector<std::string>{"QuickPlayPos(1, 1)"});
    EXPECT_VEC3(gSound.position, 2.5f, 0, 0);
    EXPECT_EQ(gSound.priority, 0);
    EXPECT_VEC3(aud_.cakePlays[0].position, 2.5f, 0, 0);
    const std::vector<ParticleCopy> made = Made(1);
    ASSERT_EQ(made.size(), 1u);
    const sZVBHVPARTSYSPARTICLE& s = made[0].rec;
    EXPECT_EQ(s.Kind, PART_SPLASH);
    EXPECT_EQ(s.Splash.Type, ZVBHV_PARTSYS_SPLASH_FLAT);
    EXPECT_EQ(s.Lifetime, 5.0f);
    EXPECT_EQ(s.StartSize, 3.0f);
    EXPECT_EQ(s.EndSize, 4.0f);
    EXPECT_EQ(s.ColourA, 0x11223344u);
    EXPECT_EQ(s.ColourB, 0x11223300u);
    EXPECT_EQ(s.Flags, 0u);
    EXPECT_EQ(s.Splash.Map, kParticleSlot[2]);
    EXPECT_EQ(s.Splash.Region, 9);
    EXPECT_VEC3(Row(made[0].splash, 3), 2.5f, 0, 0.2f);

    ParticleSystem.OnStartGame();
    sZVBHVPARTSYSPARTICLE* quiet = Spark(0x8000, nullptr, 255);
    const RandomState state = RandomState::Now();
    Hit(quiet);
    EXPECT_EQ(quiet->Age, quiet->Lifetime);
    EXPECT_EQ(aud_.cakePlays.size(), 1u);
    EXPECT_EQ(ParticleProbe::Static().size(), 1u);
    EXPECT_EQ(Drawn(state), 0);
}

// In the frame loop: a dynamic drop that lands is drawn once more and goes at the next update;
// its blot, made on the static list while the dynamic one is walked, is aged in that same frame.
// A dynamic shard's fragments join the list being walked and wait for the next frame.
TEST_F(ParticleImpact, ImpactsInTheFrameLoop) {
    Player({0, 0, 0});
    sZVBHVPARTSYSPARTICLE* drop = Smoke(0x23);
    ASSERT_EQ(ParticleSystem.pDynamicHead, drop);
    sZVBHVPARTSYSPARTICLE* shard = Shard(0x2022, 0.5f, 1.0f);
    ASSERT_EQ(ParticleSystem.pDynamicHead, shard);
    shard->Acceleration = {0, 0, 0};
    Frame(1.0f);
    EXPECT_EQ(drop->Age, drop->Lifetime);
    EXPECT_EQ(shard->Age, shard->Lifetime);
    ASSERT_EQ(ParticleProbe::Static().size(), 1u);
    EXPECT_EQ(ParticleProbe::Static()[0]->Kind, PART_SPLASH);
    EXPECT_EQ(ParticleProbe::Static()[0]->Age, 1.0f);
    const std::vector<ParticleCopy> dynamic = ParticleProbe::Dynamic();
    ASSERT_GE(dynamic.size(), 4u);
    for (size_t i = 0; i + 2 < dynamic.size(); ++i) {
        EXPECT_EQ(dynamic[i]->Generation, 1);
        EXPECT_EQ(dynamic[i]->Age, 0.0f);
    }
    Frame(0.0f);
    EXPECT_EQ(ParticleProbe::Dynamic().size(), dynamic.size());
    Frame(0.01f);
    EXPECT_EQ(ParticleProbe::Dynamic().size(), dynamic.size() - 2);
    EXPECT_EQ(ParticleProbe::Static().size(), 1u);
}

} // namespace
