// The spawners: every form's record compared whole against the fields its kind writes, on
// blocks left dirty by earlier particles, with the random table advanced by exactly its draws;
// then the splash's orientation and following, and the trail's curve and block budget.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CORE/BLib/Sat.h"
#include "ParticleFixture.h"
#include "support/TraceRecorder.h"

namespace {

using ParticleSpawn = ParticleTest;

constexpr float kPi = 3.14159265f;
// A field that a spawner leaves alone keeps these bytes in both the real and the expected record,
// so the comparison also catches writes to fields the kind should not touch.
constexpr uint8_t kDirt = 0xA5;

// Position and velocity share no component, so a swapped axis or a mixed-up argument shows in the
// record. They are handed to the spawners by address.
MTH_VECTOR3 gPos{1, 2, 3}, gVel{4, 5, 6}, gAcc{0, 0, -7};
// What a record must hold when the caller passes null for the velocity or the acceleration.
const MTH_VECTOR3 kZero{0, 0, 0};
// A made-up address. The tests just compare the pointer stored in the record with it and must not
// follow it.
AUD_CAKE_SOUND* const gSound = reinterpret_cast<AUD_CAKE_SOUND*>(uintptr_t(0x01234568));

// Every free block of the pool filled with dirt, as blocks are found after earlier particles.
void Dirty() {
    // Blocks are taken until the allocator answers null, so the pool must have no particles in use
    // that the test still needs, and the next spawn is sure to get a dirtied block whichever one
    // it is given.
    std::vector<void*> blocks;
    while (void* b = ParticleSystem.AllocateParticle()) {
        blocks.push_back(b);
    }
    // The dirt goes in before the block is given back, because after that the block belongs to the
    // pool again.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        std::memset(*it, kDirt, ZVBHV_PARTSYS_PARTICLE_BYTES);
        ParticleSystem.FreeParticle(*it);
    }
}

// The expected record starts as the same dirt as the pool's blocks, and the row's expectation then
// overwrites just the fields its kind must write.
sZVBHVPARTSYSPARTICLE DirtyRecord() {
    sZVBHVPARTSYSPARTICLE r;
    std::memset(&r, kDirt, sizeof r);
    return r;
}

// The common start: kind, flags, generation 0 and age 0.
void Common(sZVBHVPARTSYSPARTICLE& e, ePART_KIND kind, uint32_t flags) {
    // Must run before the colour helpers: Palette() ors its flag into Flags, which would be dirt
    // without this, and this assignment would wipe the flag if it came later.
    e.Kind = kind;
    e.Flags = flags;
    e.Generation = 0;
    e.Age = 0.0f;
}

// The order here is not that of the spawners, which take the two sizes right after the lifetime
// and the grow time later. AddSmoke(..., 2, 1, 3, curve, &gAcc, 0.5f, ...) is therefore Sizes(e,
// 2, 0.5, 1, 3).
void Sizes(sZVBHVPARTSYSPARTICLE& e, float lifetime, float grow, float start, float end) {
    e.Lifetime = lifetime;
    e.GrowTime = grow;
    e.StartSize = start;
    e.EndSize = end;
}

// The smoke kinds' base fields: two draws, angle first.
void SmokeBase(sZVBHVPARTSYSPARTICLE& e, ePART_KIND kind, uint32_t flags, const float* r,
               const MTH_VECTOR3& vel, const MTH_VECTOR3& acc, float angleRange, float spinRange,
               uint8_t map, uint8_t region) {
    // Each draw is spread evenly around zero: with a range of 2, a draw of 0.75 gives 2 * (1.5 -
    // 1) = 1. With a range of 0 a draw below a half gives minus zero, whose bytes differ from plus
    // zero, so the formula has to be kept as it is even for that case.
    Common(e, kind, flags);
    e.Position = gPos;
    e.Velocity = vel;
    e.Acceleration = acc;
    Sizes(e, 2.0f, 0.5f, 1.0f, 3.0f);
    e.SizeFct = ZVBHV_PARTSYS_SIZE_POW4;
    e.Size = 0.0f;
    e.Colour = 0;
    e.Smoke.Angle = angleRange * (2 * r[0] - 1);
    e.Smoke.Spin = spinRange * (2 * r[1] - 1);
    e.Smoke.Map = map;
    e.Smoke.Region = region;
}

// SizeFct, Size and Colour are not set here, unlike for smoke, so they are expected to stay dirty,
// and so are the impact fields unless a row sets them.
void SparkBase(sZVBHVPARTSYSPARTICLE& e, uint32_t flags) {
    Common(e, PART_SPARK, flags);
    e.Position = gPos;
    e.Velocity = gVel;
    Sizes(e, 2.0f, 0.25f, 0.1f, 0.3f);
    e.Acceleration = gAcc;
}

// Shared by the shard and its glow. The flags and the generation are fixed here, so each row using
// this helper has to pass 0x2002 and generation 2. The array r is read for PART_SPARK3D alone, as
// the glow makes no draws and gets an unfilled array.
void ShardBase(sZVBHVPARTSYSPARTICLE& e, ePART_KIND kind, const float* r) {
    Common(e, kind, 0x2002);
    e.Generation = 2;
    e.Position = gPos;
    e.Velocity = gVel;
    Sizes(e, 1.5f, 0.2f, 2.0f, 0.5f);
    e.SizeFct = ZVBHV_PARTSYS_SIZE_LINEAR;
    e.Acceleration = gAcc;
    // The three draws go to Angle1, Angle2 and Extent in that order. The angles run from zero
    // upwards, not around zero as for smoke: a draw of 0.5 gives half of pi. Extent is the bare
    // draw.
    if (kind == PART_SPARK3D) {
        e.Spark3D.Corners = 4;
        e.Spark3D.Angle1 = kPi * r[0];
        e.Spark3D.Spin1 = 7.0f;
        e.Spark3D.Spin2 = 8.0f;
        e.Spark3D.Bounce = 0.4f;
        e.Spark3D.FragmentSpeed = 9.0f;
        e.Spark3D.Angle2 = kPi * r[1];
        e.Spark3D.Extent = r[2];
        e.Spark3D.Map = kParticleSlot[3];
        e.Spark3D.Region = 7;
    } else {
        // For a glow just these two fields are written after the common ones, and the rest of the
        // record must still be dirt.
        e.Glow.Bounce = 0.4f;
        e.Glow.FragmentSpeed = 9.0f;
    }
}

// A follower takes no acceleration, yet the field must be cleared to zero. Its map has no default
// as smoke's has: -1 is simply cut to a byte and stored as 255, and the region given with it is
// kept.
void FollowerBase(sZVBHVPARTSYSPARTICLE& e, float lifetime, const float* r, uint8_t map) {
    Common(e, PART_PLAYERFOLLOWER, 0x200);
    e.Position = gPos;
    e.Velocity = gVel;
    Sizes(e, lifetime, 0.5f, 1.0f, 3.0f);
    e.SizeFct = ZVBHV_PARTSYS_SIZE_SINE;
    e.Size = 0.0f;
    e.Colour = 0;
    e.Acceleration = kZero;
    e.Smoke.Node = ZVBHV_PLR_NODEID(5);
    e.Smoke.Map = map;
    e.Smoke.Region = 9;
    e.Smoke.Angle = 1.0f * (2 * r[0] - 1);
    e.Smoke.Spin = 2.0f * (2 * r[1] - 1);
}

// Velocity and Acceleration are left out on purpose of the check: a ripple must leave them dirty.
void RippleBase(sZVBHVPARTSYSPARTICLE& e, uint8_t map, uint8_t region) {
    Common(e, PART_BULLETRIPPLE, 0x200);
    e.Position = gPos;
    Sizes(e, 2.0f, 0.5f, 1.0f, 3.0f);
    e.SizeFct = ZVBHV_PARTSYS_SIZE_SQUARE;
    e.Size = 0.0f;
    e.Colour = 0;
    e.Ripple.Map = map;
    e.Ripple.Region = region;
    // From the normal (0.6, 0, 0.8).
    e.Ripple.U = {-0.0f, 0.6f, 0.0f};
    // U is (-n.y, n.x, 0) and V is U cross n, here (0.48, 0, -0.36). Neither is normalised; both
    // are 0.6 long, the length of the normal's part in the xy plane. The products and the minus
    // zero in U are spelled out because the comparison is by bytes, where a different rounding or
    // sign of zero would fail.
    e.Ripple.V = {0.6f * 0.8f, 0.0f, -(0.6f * 0.6f)};
}

void Colours(sZVBHVPARTSYSPARTICLE& e) {
    e.ColourA = 0x11223344u;
    e.ColourB = 0x55667788u;
}

// Palette 2 of the fixture's tables: five colours from index 6.
void Palette(sZVBHVPARTSYSPARTICLE& e) {
    // The first index is the sum of the counts before palette 2, 4 + 2 = 6. Call this after the
    // base helper so that the flag is added to the real flags, for example 0x200 to 0x204.
    e.ColourA = 5;
    e.ColourB = 6;
    e.Flags |= ZVBHV_PARTSYS_FLAG_PALETTE;
}

// The byte ranges where two records differ, by offset.
std::string Differences(const sZVBHVPARTSYSPARTICLE& a, const sZVBHVPARTSYSPARTICLE& b) {
    // Returns the offset of each differing byte, counted from the start of the record, and an
    // empty string when they match. The comparison begins at Words, so whatever lies before it,
    // which the expected record does not reproduce, is ignored.
    std::string out;
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = offsetof(sZVBHVPARTSYSPARTICLE, Words); i < sizeof a; ++i) {
        if (x[i] != y[i]) {
            out += " " + std::to_string(i);
        }
    }
    return out;
}

// What the spawner answers, apart from whether it made a particle: the new particle, null although
// a particle was made, or nothing because that form returns void.
enum Result { kParticle, kNull, kNothing };

// One spawner form. The expectation is given an array of which just the first draws entries are
// filled, so it must not read past them. For a form that returns void, spawn answers a null that
// is never checked.
struct Form {
    const char* name;
    int draws;
    Result result;
    std::function<sZVBHVPARTSYSPARTICLE*()> spawn;
    std::function<void(sZVBHVPARTSYSPARTICLE&, const float*)> expect;
};

TEST_F(ParticleSpawn, EachFormWritesItsKindsFieldsAndDrawsItsShare) {
    // Three palettes need 4 + 2 + 5 = 11 colours. Their values can all be zero, since a spawner
    // stores a palette's count and first index and not its colours.
    Palettes({4, 2, 5}, std::vector<uint32_t>(11, 0));
    const auto curve = ZVBHV_PARTSYS_SIZE_POW4;
    const auto pal = ZVBHV_GM_PALETTE_NAME(2);
    const std::vector<Form> rows = {
        {"smoke", 2, kParticle,
         [&] {
             return ParticleSystem.AddSmoke(&gPos, &gVel, 2, 1, 3, curve, &gAcc, 0.5f, 1, 2, 0x200,
                                            -1);
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0x200, r, gVel, gAcc, 1, 2, kParticleSlot[0], 7);
         }},
        {"smoke, nothing given, ranges 0", 2, kParticle,
         [&] {
             return ParticleSystem.AddSmoke(&gPos, nullptr, 2, 1, 3, curve, nullptr, 0.5f, 0, 0,
                                            0x20, -1);
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0x20, r, kZero, kZero, 0, 0, kParticleSlot[0], 7);
         }},
        {"smoke colours, map -1", 2, kNothing,
         [&] {
             // With map -1 the region argument 9 is ignored as well: the expected record has the
             // default map together with its default region 7. The next row passes map 2 and then
             // both values are stored as given.
             ParticleSystem.AddSmoke(&gPos, &gVel, 2, 1, 3, curve, 0x11223344u, 0x55667788u, &gAcc,
                                     0.5f, 1, 2, 0x200, -1, 9, -1);
             return nullptr;
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0x200, r, gVel, gAcc, 1, 2, kParticleSlot[0], 7);
             Colours(e);
         }},
        {"smoke colours, map 2", 2, kNothing,
         [&] {
             ParticleSystem.AddSmoke(&gPos, &gVel, 2, 1, 3, curve, 0x11223344u, 0x55667788u, &gAcc,
                                     0.5f, 1, 2, 0x200, 2, 9, -1);
             return nullptr;
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0x200, r, gVel, gAcc, 1, 2, 2, 9);
             Colours(e);
         }},
        {"smoke palette", 2, kNothing,
         [&] {
             ParticleSystem.AddSmoke(&gPos, &gVel, 2, 1, 3, curve, pal, &gAcc, 0.5f, 1, 2, 0x200, 3,
                                     4, -1);
             return nullptr;
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0x200, r, gVel, gAcc, 1, 2, 3, 4);
             Palette(e);
         }},
        {"dynamic smoke", 2, kParticle,
         [&] {
             return ParticleSystem.AddDynSmoke(&gPos, &gVel, 2, 1, 3, curve, &gAcc, 0.5f, 1, 2,
                                               0x20, -1);
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_DYNSMOKE, 0x20, r, gVel, gAcc, 1, 2, kParticleSlot[0], 7);
         }},
        {"dynamic smoke colours", 2, kNothing,
         [&] {
             ParticleSystem.AddDynSmoke(&gPos, &gVel, 2, 1, 3, curve, 0x11223344u, 0x55667788u,
                                        &gAcc, 0.5f, 1, 2, 0x20, -1, 9, -1);
             return nullptr;
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_DYNSMOKE, 0x20, r, gVel, gAcc, 1, 2, kParticleSlot[0], 7);
             Colours(e);
         }},
        {"dynamic smoke palette", 2, kNothing,
         [&] {
             ParticleSystem.AddDynSmoke(&gPos, &gVel, 2, 1, 3, curve, pal, &gAcc, 0.5f, 1, 2, 0x20,
                                        3, 4, -1);
             return nullptr;
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_DYNSMOKE, 0x20, r, gVel, gAcc, 1, 2, 3, 4);
             Palette(e);
         }},
        {"bubble", 2, kParticle,
         [&] {
             // A bubble is stored as PART_SMOKE and differs from smoke by its defaults for map -1,
             // slot 1 and region 4.
             return ParticleSystem.AddBubble(&gPos, &gVel, 2, 1, 3, curve, &gAcc, 0.5f, 1, 2, 0,
                                             -1);
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0, r, gVel, gAcc, 1, 2, kParticleSlot[1], 4);
         }},
        {"bubble colours, finite life", 2, kNull,
         [&] {
             // The particle is made and linked in either case, but with a finite lifetime the
             // caller gets null. The next row is the same form with an open-ended life, which does
             // answer the particle.
             return ParticleSystem.AddBubble(&gPos, &gVel, 2, 1, 3, curve, 0x11223344u, 0x55667788u,
                                             &gAcc, 0.5f, 1, 2, 0, -1, 9, -1);
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0, r, gVel, gAcc, 1, 2, kParticleSlot[1], 4);
             Colours(e);
         }},
        {"bubble colours, open-ended", 2, kParticle,
         [&] {
             return ParticleSystem.AddBubble(&gPos, &gVel, ZVBHV_PARTSYS_OPENENDED, 1, 3, curve,
                                             0x11223344u, 0x55667788u, &gAcc, 0.5f, 1, 2, 0, 6, 9,
                                             -1);
         },
         [](auto& e, auto r) {
             SmokeBase(e, PART_SMOKE, 0, r, gVel, gAcc, 1, 2, 6, 9);
             e.Lifetime = ZVBHV_PARTSYS_OPENENDED;
             Colours(e);
         }},
        {"spark", 0, kParticle,
         [&] {
             // Without flag 0x8000 the sound and the four splash values are dropped, so those
             // fields are expected to stay dirty although the call passes them.
             return ParticleSystem.AddSpark(&gPos, &gVel, 2, 0.1f, 0.3f, &gAcc, 0.25f, -1, 0x200,
                                            gSound, 5, 6, 7, 8);
         },
         [](auto& e, auto) { SparkBase(e, 0x200); }},
        {"spark with impact", 0, kParticle,
         [&] {
             // Flag 0x8000 makes the spawner keep the impact values, and it adds flag 0x2 by
             // itself: 0x8000 goes in and 0x8002 is stored.
             return ParticleSystem.AddSpark(&gPos, &gVel, 2, 0.1f, 0.3f, &gAcc, 0.25f, -1, 0x8000,
                                            gSound, 5, 6, 7, 8);
         },
         [](auto& e, auto) {
             SparkBase(e, 0x8002);
             e.Spark.Sound = gSound;
             e.Spark.SplashMap = 5;
             e.Spark.SplashRegion = 6;
             e.Spark.SplashStartSize = 7;
             e.Spark.SplashEndSize = 8;
         }},
        {"spark colours, nothing given", 0, kParticle,
         [&] {
             return ParticleSystem.AddSpark(&gPos, nullptr, 2, 0.1f, 0.3f, 0x11223344u, 0x55667788u,
                                            nullptr, 0.25f, -1, 0, nullptr, 255, 255, 0, 0);
         },
         [](auto& e, auto) {
             SparkBase(e, 0);
             e.Velocity = kZero;
             e.Acceleration = kZero;
             Colours(e);
         }},
        {"spark palette", 0, kNothing,
         [&] {
             ParticleSystem.AddSpark(&gPos, &gVel, 2, 0.1f, 0.3f, pal, &gAcc, 0.25f, -1, 0, nullptr,
                                     255, 255, 0, 0);
             return nullptr;
         },
         [](auto& e, auto) {
             SparkBase(e, 0);
             Palette(e);
         }},
        {"shard", 3, kParticle,
         [&] {
             // The corner count is cut to a byte, so 0x104 is stored as 4. Map -1 brings its own
             // region 7, and the 4 passed last is ignored.
             return ParticleSystem.AddSpark3D(&gPos, &gVel, 0x104, 1.5f, 2.0f, 0.5f, &gAcc, 0.2f, 7,
                                              8, 0.4f, 9, 2, 0x2002, -1, -1, 4);
         },
         [](auto& e, auto r) { ShardBase(e, PART_SPARK3D, r); }},
        {"shard colours, map 6", 3, kParticle,
         [&] {
             // Map and region are cut to bytes too: 0x106 becomes 6 and 0x109 becomes 9.
             return ParticleSystem.AddSpark3D(&gPos, &gVel, 4, 1.5f, 2.0f, 0.5f, 0x11223344u,
                                              0x55667788u, &gAcc, 0.2f, 7, 8, 0.4f, 9, 2, 0x2002,
                                              -1, 0x106, 0x109);
         },
         [](auto& e, auto r) {
             ShardBase(e, PART_SPARK3D, r);
             e.Spark3D.Map = 6;
             e.Spark3D.Region = 9;
             Colours(e);
         }},
        {"shard palette", 3, kParticle,
         [&] {
             return ParticleSystem.AddSpark3D(&gPos, &gVel, 4, 1.5f, 2.0f, 0.5f, pal, &gAcc, 0.2f,
                                              7, 8, 0.4f, 9, 2, 0x2002, -1, -1, -1);
         },
         [](auto& e, auto r) {
             ShardBase(e, PART_SPARK3D, r);
             Palette(e);
         }},
        {"glow", 0, kParticle,
         [&] {
             return ParticleSystem.AddSpark3DGlow(&gPos, &gVel, 1.5f, 2.0f, 0.5f, &gAcc, 0.2f, 0.4f,
                                                  9, 2, 0x2002, -1);
         },
         [](auto& e, auto r) { ShardBase(e, PART_SPARK3DGLOW, r); }},
        {"glow colours", 0, kParticle,
         [&] {
             return ParticleSystem.AddSpark3DGlow(&gPos, &gVel, 1.5f, 2.0f, 0.5f, 0x11223344u,
                                                  0x55667788u, &gAcc, 0.2f, 0.4f, 9, 2, 0x2002, -1);
         },
         [](auto& e, auto r) {
             ShardBase(e, PART_SPARK3DGLOW, r);
             Colours(e);
         }},
        {"glow palette, nothing given", 0, kParticle,
         [&] {
             return ParticleSystem.AddSpark3DGlow(&gPos, nullptr, 1.5f, 2.0f, 0.5f, pal, nullptr,
                                                  0.2f, 0.4f, 9, 2, 0x2002, -1);
         },
         [](auto& e, auto r) {
             ShardBase(e, PART_SPARK3DGLOW, r);
             e.Velocity = kZero;
             e.Acceleration = kZero;
             Palette(e);
         }},
        {"follower", 2, kParticle,
         [&] {
             return ParticleSystem.AddPlayerFollower(&gPos, &gVel, 2, ZVBHV_PLR_NODEID(5), 1, 3,
                                                     ZVBHV_PARTSYS_SIZE_SINE, 0.5f, 1, 2, 0x200, -1,
                                                     9);
         },
         [](auto& e, auto r) { FollowerBase(e, 2, r, 255); }},
        {"follower colours", 2, kNothing,
         [&] {
             // The colour and palette forms have no lifetime argument and make the follower
             // open-ended.
             ParticleSystem.AddPlayerFollower(&gPos, &gVel, ZVBHV_PLR_NODEID(5), 1, 3,
                                              ZVBHV_PARTSYS_SIZE_SINE, 0x11223344u, 0x55667788u,
                                              0.5f, 1, 2, 0x200, 6, 9);
             return nullptr;
         },
         [](auto& e, auto r) {
             FollowerBase(e, ZVBHV_PARTSYS_OPENENDED, r, 6);
             Colours(e);
         }},
        {"follower palette", 2, kNothing,
         [&] {
             ParticleSystem.AddPlayerFollower(&gPos, &gVel, ZVBHV_PLR_NODEID(5), 1, 3,
                                              ZVBHV_PARTSYS_SIZE_SINE, pal, 0.5f, 1, 2, 0x200, 6,
                                              9);
             return nullptr;
         },
         [](auto& e, auto r) {
             FollowerBase(e, ZVBHV_PARTSYS_OPENENDED, r, 6);
             Palette(e);
         }},
        {"ripple", 0, kParticle,
         [&] {
             // Map -1 replaces the region as well: 9 is passed and 19 is stored.
             return ParticleSystem.AddBulletRipple(&gPos, {0.6f, 0, 0.8f}, 2, 1, 3,
                                                   ZVBHV_PARTSYS_SIZE_SQUARE, 0.5f, -1, -1, 9,
                                                   0x200);
         },
         [](auto& e, auto) { RippleBase(e, kParticleSlot[0], 19); }},
        {"ripple colours, map 6", 0, kParticle,
         [&] {
             return ParticleSystem.AddBulletRipple(&gPos, {0.6f, 0, 0.8f}, 2, 1, 3,
                                                   ZVBHV_PARTSYS_SIZE_SQUARE, 0x11223344u,
                                                   0x55667788u, 0.5f, -1, 6, 9, 0x200);
         },
         [](auto& e, auto) {
             RippleBase(e, 6, 9);
             Colours(e);
         }},
        {"ripple palette", 0, kNothing,
         [&] {
             ParticleSystem.AddBulletRipple(&gPos, {0.6f, 0, 0.8f}, 2, 1, 3,
                                            ZVBHV_PARTSYS_SIZE_SQUARE, pal, 0.5f, -1, 6, 9, 0x200);
             return nullptr;
         },
         [](auto& e, auto) {
             RippleBase(e, 6, 9);
             Palette(e);
         }},
    };
    // The order matters. The level start empties the lists and frees the blocks, then the free
    // blocks are dirtied, and the random table is set last, so that the index counts the spawner's
    // draws alone.
    for (const Form& row : rows) {
        SCOPED_TRACE(row.name);
        ParticleSystem.OnStartGame();
        Dirty();
        SetTable(11);
        sZVBHVPARTSYSPARTICLE* result = row.spawn();
        // Read straight after the spawn, because the index moves on with each draw and the replay
        // below uses the same table.
        const unsigned drawn = __mthrndseedidx;
        const auto all = ParticleProbe::All();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(drawn, unsigned(row.draws));
        if (row.result != kNothing) {
            EXPECT_EQ(result, row.result == kParticle ? all[0].live : nullptr);
        }
        // Setting the same table again makes these draws repeat the ones the spawner got, in the
        // same order, so the expected values can be worked out from them.
        SetTable(11);
        float r[3];
        for (int i = 0; i < row.draws; ++i) {
            r[i] = mthRand();
        }
        sZVBHVPARTSYSPARTICLE expected = DirtyRecord();
        row.expect(expected, r);
        EXPECT_EQ(Differences(all[0].rec, expected), "");
    }
}

TEST_F(ParticleSpawn, LeavesAndVapourTrailsAreNeverMade) {
    TraceRecorder trace;
    MTH_VECTOR3 to{2, 2, 2};
    EXPECT_EQ(
        ParticleSystem.AddLeaf(nullptr, &gPos, &gVel, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, nullptr),
        nullptr);
    // Returns nothing, so the proof that no trail was made is the empty lists, the unchanged
    // particle count and the traced message. The random index must stay at 0 too.
    ParticleSystem.AddVapourTrail(&gPos, &to, 1, 2, 3, 4, 5, 6, 7, nullptr, 0);
    EXPECT_TRUE(ParticleProbe::All().empty());
    EXPECT_EQ(ParticleProbe::Particles(), 0);
    EXPECT_EQ(trace.count("ERROR"), 1);
    EXPECT_EQ(trace.count("No VapourTrail particle available in the code"), 1);
    EXPECT_EQ(__mthrndseedidx, 0u);
}

// The splash's matrix: rows a, b and n from the direction, a fifth of it back from the
// position; a flat splash then turned by 2 pi r about its own z.
TEST_F(ParticleSpawn, SplashesFaceTheirDirection) {
    // The expected rows are a = (-d.y, d.x, 0) normalised, b = n cross a normalised, and n, which
    // is not normalised when the direction leaves the z axis: (3, 0, 0) stays 3 long. For (0, 0,
    // 2) the nudged (0.001, 0, 2) has length 2 and gives n = (0.0005, 0, 1). The nudge is needed
    // because a would otherwise have no length.
    struct Case {
        const char* name;
        MTH_VECTOR3 direction;
        ZVBHV_PARTSYS_SPLASH_TYPE type;
        MTH_VECTOR3 a, b, n;
    } cases[] = {
        // Along z the direction's x becomes 0.001 before it is normalised.
        {"up",
         {0, 0, 2},
         ZVBHV_PARTSYS_SPLASH_COLUMN,
         {0, 1, 0},
         {-1, 0, 0.0005f},
         {0.0005f, 0, 1}},
        {"along x", {3, 0, 0}, ZVBHV_PARTSYS_SPLASH_COLUMN, {0, 1, 0}, {0, 0, 1}, {3, 0, 0}},
        {"slanted",
         {0, 0.6f, 0.8f},
         ZVBHV_PARTSYS_SPLASH_COLUMN,
         {-1, 0, 0},
         {0, -0.8f, 0.6f},
         {0, 0.6f, 0.8f}},
        {"flat, along x", {3, 0, 0}, ZVBHV_PARTSYS_SPLASH_FLAT, {0, 1, 0}, {0, 0, 1}, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem.OnStartGame();
        SetTable(3);
        // The call takes the direction by pointer, so it gets a copy and the table row stays
        // intact. The origin check below uses d as the call leaves it.
        MTH_VECTOR3 d = c.direction;
        ParticleSystem.AddSplash(&gPos, &d, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0, c.type,
                                 -1, -1, 0, 0);
        const auto all = ParticleProbe::All();
        ASSERT_EQ(all.size(), 1u);
        const sMTHMATRIX43& m = all[0].splash;
        // For direction (3, 0, 0) the origin is 1 - 0.6 = 0.4 in x, with y and z unchanged.
        EXPECT_VEC3(Row(m, 3), 1 - 0.2f * d.x, 2 - 0.2f * d.y, 3 - 0.2f * d.z);
        if (c.type == ZVBHV_PARTSYS_SPLASH_COLUMN) {
            EXPECT_VEC3(Row(m, 0), c.a.x, c.a.y, c.a.z);
            EXPECT_VEC3(Row(m, 1), c.b.x, c.b.y, c.b.z);
            EXPECT_VEC3(Row(m, 2), c.n.x, c.n.y, c.n.z);
            continue;
        }
        // Turned about its z: a and b keep their plane, n and the translation stay.
        SetTable(3);
        // The turn comes from the splash's first draw, so the table is set back to the same start
        // before it is drawn again. Cosine and sine are read from the library's own rotation
        // matrix, which keeps its sign convention and rounding.
        const float turn = 2 * kPi * mthRand();
        sMTHMATRIX43 r;
        mthMat43_ComputeRotateZ(&r, turn);
        const float ca = r.m[0][0], sa = r.m[0][1];
        EXPECT_VEC3(Row(m, 0), ca * c.a.x + sa * c.b.x, ca * c.a.y + sa * c.b.y,
                    ca * c.a.z + sa * c.b.z);
        EXPECT_VEC3(Row(m, 2), c.n.x, c.n.y, c.n.z);
        // Guards the test itself: with a sine near zero the turned rows would look like the
        // unturned ones and the checks above would prove little.
        EXPECT_GT(std::fabs(sa), 0.01f);
    }
}

// A splash on a followed object is kept in the object's space and drawn where the object is.
TEST_F(ParticleSpawn, ASplashFollowsItsObject) {
    // The object stands at x = 10, so the splash made at (12, 1, 5) is stored as (2, 1, 4.8): x
    // relative to the object, and z a fifth of the direction back.
    sQENOBJECT* door = Object(3, {10, 0, 0});
    MTH_VECTOR3 d{0, 0, 1}, at{12, 1, 5};
    ParticleSystem.AddSplash(&at, &d, door, 1, 4, 4, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                             ZVBHV_PARTSYS_SPLASH_COLUMN, -1, -1, 0, 0);
    auto all = ParticleProbe::All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->Splash.Follow.get(), door);
    EXPECT_VEC3(Row(all[0].splash, 3), 2, 1, 4.8f);
    // An object in tag 0 is not followed: the splash stays where it was made.
    sQENOBJECT* loose = Object(0, {10, 0, 0});
    ParticleSystem.AddSplash(&at, &d, loose, 1, 4, 4, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                             ZVBHV_PARTSYS_SPLASH_COLUMN, -1, -1, 0, 0);
    // The list has to be fetched again after the second spawn. The newest comes first, so index 0
    // is now the loose splash and the followed one has moved to index 1.
    all = ParticleProbe::All();
    EXPECT_EQ(all[0]->Splash.Follow.get(), nullptr);
    EXPECT_VEC3(Row(all[0].splash, 3), 12, 1, 4.8f);

    // Drawn after the object moved, the followed splash's corners moved with it.
    Frame();
    Player({0, 0, 0});
    Frame(0.5f);
    Move(door, {0, 20, 0});
    ParticleSystem.OnDraw();
    ASSERT_EQ(gfx_.alphaFaces.size(), 2u);
    // The newest first: the loose splash, then the followed one; the first corner lies two
    // units along -y from the middle of the column's top.
    EXPECT_NEAR(gfx_.alphaFaces[0][0].y, -1.0f, 1e-4f);
    // The followed splash's middle is at y = 1 in the object's space, plus 20 for the move, minus
    // 2 for half of size 4, which makes 19. The loose one gets 1 - 2 = -1. In x the result is 10 +
    // 2 = 12.
    EXPECT_NEAR(gfx_.alphaFaces[1][0].y, 19.0f, 1e-4f);
    EXPECT_NEAR(gfx_.alphaFaces[1][0].x, 12.0f, 1e-4f);

    // Once the object is destroyed the splash stays where the object last had it.
    gfx_.alphaFaces.clear();
    // The pointer is taken before the object is destroyed, to show that the particle itself
    // survives and that just its Follow link is cleared.
    const sZVBHVPARTSYSPARTICLE* followed = ParticleProbe::All()[1].live;
    qenOB_Destroy(door);
    EXPECT_EQ(followed->Splash.Follow.get(), nullptr);
    ParticleSystem.OnDraw();
    ASSERT_EQ(gfx_.alphaFaces.size(), 2u);
    // The same corner as before the destruction. Had the stored matrix stayed in the object's
    // space, y would be -1 and x would be 2.
    EXPECT_NEAR(gfx_.alphaFaces[1][0].y, 19.0f, 1e-4f);
    EXPECT_NEAR(gfx_.alphaFaces[1][0].x, 12.0f, 1e-4f);
}

// The map of a flat splash is an entry of the effect table, or the splashes' default regions;
// a column ignores both and takes region 15 or 16.
TEST_F(ParticleSpawn, SplashMapsAndRegions) {
    // The given region counts just for a flat splash with a map of 0 or more. A negative map picks
    // one of regions 12 to 14, and a column picks 15 or 16. A flat splash draws once for its turn,
    // and a random region costs one more draw.
    MTH_VECTOR3 d{0, 0, 1};
    struct Case {
        const char* name;
        ZVBHV_PARTSYS_SPLASH_TYPE type;
        int map, region;
        // The expected map byte. For an index past the effect table it is 255, and the given
        // region is still kept.
        uint8_t slot;
        int firstRegion, regions;
        unsigned draws;
    } cases[] = {
        {"flat, map 2", ZVBHV_PARTSYS_SPLASH_FLAT, 2, 9, kParticleSlot[2], 9, 1, 1},
        {"flat, map -1", ZVBHV_PARTSYS_SPLASH_FLAT, -1, 9, kParticleSlot[0], 12, 3, 2},
        {"flat, map -5", ZVBHV_PARTSYS_SPLASH_FLAT, -5, 9, kParticleSlot[0], 12, 3, 2},
        {"flat, past the table", ZVBHV_PARTSYS_SPLASH_FLAT, 30, 9, 255, 9, 1, 1},
        {"column", ZVBHV_PARTSYS_SPLASH_COLUMN, 2, 9, kParticleSlot[0], 15, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> seen(20, 0);
        // Tries 43 different table starts, 0 to 294, so that the drawn regions vary.
        for (unsigned start = 0; start < 300; start += 7) {
            ParticleSystem.OnStartGame();
            SetTable(start);
            ParticleSystem.AddSplash(&gPos, &d, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                                     c.type, c.map, c.region, 0, 0);
            ASSERT_EQ(__mthrndseedidx, c.draws);
            // Copied by value, since the list that All() returns is gone at the end of this
            // statement.
            const sZVBHVPARTSYSPARTICLE p = ParticleProbe::All()[0].rec;
            EXPECT_EQ(p.Splash.Map, c.slot);
            // The region's draw is the last: trunc(1023 r) picks it.
            SetTable(start);
            float r = 0;
            for (unsigned i = 0; i < c.draws; ++i) {
                r = mthRand();
            }
            // A draw of 0.5 gives 511. Its remainder by 3 is 1, so a flat splash gets region 13;
            // it is odd, so a column gets region 16.
            const int k = int(r * 1023.0f);
            const int expected = c.regions == 3   ? 12 + k % 3
                                 : c.regions == 2 ? 15 + (k & 1)
                                                  : c.firstRegion;
            EXPECT_EQ(p.Splash.Region, expected);
            ++seen[p.Splash.Region];
        }
        // Each region in the range must have turned up at least once, which a choice stuck on one
        // value would fail.
        for (int i = 0; i < c.regions; ++i) {
            EXPECT_GT(seen[c.firstRegion + i], 0) << c.firstRegion + i;
        }
    }
}

TEST_F(ParticleSpawn, SplashColourFormsAnswerOnlyOpenEndedSplashes) {
    Palettes({4, 2, 5}, std::vector<uint32_t>(11, 0));
    MTH_VECTOR3 d{0, 0, 1};
    for (float life : {2.0f, ZVBHV_PARTSYS_OPENENDED}) {
        SCOPED_TRACE(life);
        const bool kept = life == ZVBHV_PARTSYS_OPENENDED;
        // Both splashes are made for either lifetime, as the list size of 2 shows; the lifetime
        // decides just whether the caller gets the pointer.
        sZVBHVPARTSYSPARTICLE* a = ParticleSystem.AddSplash(
            &gPos, &d, nullptr, life, 1, 2, ZVBHV_PARTSYS_SIZE_LINEAR, 0x11223344u, 0x55667788u,
            0.5f, ZVBHV_PARTSYS_SPLASH_FLAT, -1, -1, 0.1f, 0x20000);
        sZVBHVPARTSYSPARTICLE* b = ParticleSystem.AddSplash(
            &gPos, &d, nullptr, life, 1, 2, ZVBHV_PARTSYS_SIZE_LINEAR, ZVBHV_GM_PALETTE_NAME(2),
            0.5f, ZVBHV_PARTSYS_SPLASH_FLAT, -1, -1, 0.1f, 0);
        const auto all = ParticleProbe::Static();
        ASSERT_EQ(all.size(), 2u);
        // The list runs newest first, so a, spawned first, is at index 1 and b at index 0.
        EXPECT_EQ(a, kept ? all[1].live : nullptr);
        EXPECT_EQ(b, kept ? all[0].live : nullptr);
        EXPECT_EQ(all[1]->ColourA, 0x11223344u);
        EXPECT_EQ(all[1]->ColourB, 0x55667788u);
        EXPECT_EQ(all[1]->Flags, 0x20000u);
        EXPECT_EQ(all[0]->ColourA, 5u);
        EXPECT_EQ(all[0]->ColourB, 6u);
        EXPECT_EQ(all[0]->Flags, 0x4u);
        for (const auto& c : all) {
            EXPECT_EQ(c->Kind, PART_SPLASH);
            EXPECT_EQ(c->Age, 0.0f);
            EXPECT_EQ(c->Lifetime, life);
            EXPECT_EQ(c->StartSize, 1.0f);
            EXPECT_EQ(c->EndSize, 2.0f);
            EXPECT_EQ(c->GrowTime, 0.5f);
            EXPECT_EQ(c->Splash.Turn, 0.1f);
            EXPECT_EQ(c->Splash.Type, ZVBHV_PARTSYS_SPLASH_FLAT);
        }
        // Empties the lists so that the second lifetime finds exactly its own two splashes.
        ParticleSystem.OnStartGame();
    }
}

// The 65th splash and the 17th trail find no block: the particle goes again, silently.
TEST_F(ParticleSpawn, SplashAndTrailBlocksRunOut) {
    MTH_VECTOR3 d{0, 0, 1}, to{11, 2, 3};
    for (int i = 0; i < 64; ++i) {
        ParticleSystem.AddSplash(&gPos, &d, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                                 ZVBHV_PARTSYS_SPLASH_COLUMN, -1, -1, 0, 0);
    }
    for (int i = 0; i < 16; ++i) {
        ParticleSystem.AddTrail(&gPos, &to, 1, 1, 1, 1, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(ParticleProbe::Particles(), 80);
    TraceRecorder trace;
    // The open-ended life matters: a finite one makes the colour forms answer null anyway, and
    // here the null has to stand for the missing splash block.
    EXPECT_EQ(ParticleSystem.AddSplash(&gPos, &d, nullptr, ZVBHV_PARTSYS_OPENENDED, 1, 1,
                                       ZVBHV_PARTSYS_SIZE_LINEAR, 0, ZVBHV_PARTSYS_SPLASH_COLUMN,
                                       -1, -1, 0, 0),
              nullptr);
    ParticleSystem.AddTrail(&gPos, &to, 1, 1, 1, 1, 0, 0, 0, 0, 0);
    // The particle pool itself still has room, so no shortage of particles is traced, and the
    // count returns to 64 + 16 = 80.
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(ParticleProbe::Particles(), 80);
    EXPECT_EQ(ParticleProbe::Splashes(), 64);
    EXPECT_EQ(ParticleProbe::Trails(), 16);
}

TEST_F(ParticleSpawn, TrailsBendThroughTwoDrawnPoints) {
    MTH_VECTOR3 from{0, 0, 0}, to{10, 0, 0};
    SetTable(21);
    ParticleSystem.AddTrail(&from, &to, 0.25f, 0.5f, 1.0f, 2.0f, 0x11223344u, 0x55667788u, 6, 9,
                            0.7f);
    // Three draws for each inner point, in the order x, y, z, with P1 before P2.
    EXPECT_EQ(__mthrndseedidx, 6u);
    const auto all = ParticleProbe::Static();
    ASSERT_EQ(all.size(), 1u);
    const sZVBHVPARTSYSPARTICLE& p = all[0].rec;
    const sMTHBEZIER3& c = all[0].trail;
    SetTable(21);
    float r[6];
    for (float& x : r) {
        x = mthRand();
    }
    EXPECT_VEC3(c.P0, 0, 0, 0);
    // P1 starts a third along the 10 unit line and strays by up to 1.5 on each axis, while P2
    // starts two thirds along and strays by up to 6. A first draw of 0.75 puts P1 at x = 3.33 +
    // 0.75 = 4.08. The end points are not moved.
    EXPECT_VEC3(c.P1, 3.33f + (r[0] - 0.5f) * 3, (r[1] - 0.5f) * 3, (r[2] - 0.5f) * 3);
    EXPECT_VEC3(c.P2, 6.66f + (r[3] - 0.5f) * 12, (r[4] - 0.5f) * 12, (r[5] - 0.5f) * 12);
    EXPECT_VEC3(c.P3, 10, 0, 0);
    EXPECT_EQ(p.Kind, PART_TRAIL);
    EXPECT_EQ(p.Flags, 0u);
    EXPECT_EQ(p.Age, 0.0f);
    // The lifetime is the delay plus the duration, 0.25 + 0.5, and both parts are also stored
    // separately.
    EXPECT_EQ(p.Lifetime, 0.75f);
    EXPECT_EQ(p.StartSize, 1.0f);
    EXPECT_EQ(p.EndSize, 2.0f);
    EXPECT_EQ(p.ColourA, 0x11223344u);
    EXPECT_EQ(p.ColourB, 0x55667788u);
    EXPECT_EQ(p.Trail.Delay, 0.25f);
    EXPECT_EQ(p.Trail.Duration, 0.5f);
    EXPECT_EQ(p.Trail.Map, 6);
    EXPECT_EQ(p.Trail.Region, 9);
    EXPECT_EQ(p.Trail.Jitter, 0.7f);
}

} // namespace
