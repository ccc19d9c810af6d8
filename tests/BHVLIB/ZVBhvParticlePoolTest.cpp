// The particle pool: its shared budget of blocks, the two lists and which spawners use which,
// the level's start and end, the palettes the level script writes, and the hit-ray filter.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/HostMemory.h"
#include "ParticleFixture.h"
#include "support/TraceRecorder.h"

namespace {

using ParticlePool = ParticleTest;

MTH_VECTOR3 gAt{1, 2, 3};

sZVBHVPARTSYSPARTICLE* Smoke(uint32_t flags = 0) {
    return ParticleSystem.AddSmoke(&gAt, nullptr, 1.0f, 1.0f, 2.0f, ZVBHV_PARTSYS_SIZE_LINEAR,
                                   nullptr, 0.0f, 0.0f, 0.0f, flags, -1);
}

std::vector<sZVBHVPARTSYSPARTICLE*> Live(const std::vector<ParticleCopy>& list) {
    std::vector<sZVBHVPARTSYSPARTICLE*> out;
    for (const ParticleCopy& c : list) {
        out.push_back(c.live);
    }
    return out;
}

TEST_F(ParticlePool, GameAndEngineParticlesShareTheBudget) {
    // Engine particles take bare blocks; the rest are game particles.
    std::vector<void*> engine;
    for (int i = 0; i < 560; ++i) {
        engine.push_back(ParticleSystem.AllocateParticle());
        ASSERT_NE(engine.back(), nullptr);
    }
    for (int i = 0; i < 2000; ++i) {
        ASSERT_NE(Smoke(), nullptr) << i;
    }
    EXPECT_EQ(ParticleProbe::Particles(), 2560);
    TraceRecorder trace;
    EXPECT_EQ(Smoke(), nullptr);
    EXPECT_EQ(ParticleSystem.AddParticle(PART_SPARK, 0), nullptr);
    EXPECT_EQ(ParticleSystem.AllocateParticle(), nullptr);
    EXPECT_EQ(trace.count("Not Enough particles!!"), 2);
    EXPECT_EQ(ParticleProbe::Static().size(), 2000u);
    // One block given back lets the next spawn through.
    ParticleSystem.FreeParticle(engine.back());
    ParticleSystem.FreeParticle(nullptr);
    EXPECT_NE(Smoke(), nullptr);
    EXPECT_EQ(Smoke(), nullptr);
    ParticleSystem.DeleteParticle(ParticleSystem.pStaticHead);
    EXPECT_NE(Smoke(), nullptr);
    EXPECT_EQ(ParticleProbe::Particles(), 2560);
}

// Which list each spawner links to: the caller's flags for the smoke kinds, shards and
// splashes; always the static list for sparks, trails and ripples, which take their flags after.
TEST_F(ParticlePool, EachSpawnerLinksToItsList) {
    MTH_VECTOR3 to{4, 5, 6}, n{0, 0, 1};
    struct Case {
        const char* name;
        uint32_t flags;
        std::function<void()> spawn;
        bool dynamic;
        uint32_t kept;
    } cases[] = {
        {"smoke", 0x20, [] { Smoke(0x20); }, true, 0x20},
        {"smoke without", 0x2, [] { Smoke(0x2); }, false, 0x2},
        {"dynamic smoke", 0x20,
         [] {
             ParticleSystem.AddDynSmoke(&gAt, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, nullptr,
                                        0, 0, 0, 0x20, -1);
         },
         true, 0x20},
        {"bubble", 0x20,
         [] {
             ParticleSystem.AddBubble(&gAt, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, nullptr, 0,
                                      0, 0, 0x20, -1);
         },
         true, 0x20},
        {"shard", 0x20,
         [] {
             ParticleSystem.AddSpark3D(&gAt, nullptr, 3, 1, 1, 1, nullptr, 0, 0, 0, 0, 0, 0, 0x20,
                                       -1, -1, -1);
         },
         true, 0x20},
        {"glow", 0x20,
         [] {
             ParticleSystem.AddSpark3DGlow(&gAt, nullptr, 1, 1, 1, nullptr, 0, 0, 0, 0, 0x20, -1);
         },
         true, 0x20},
        {"splash", 0x20,
         [&n] {
             ParticleSystem.AddSplash(&gAt, &n, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                                      ZVBHV_PARTSYS_SPLASH_FLAT, -1, -1, 0, 0x20);
         },
         true, 0x20},
        {"follower", 0x20,
         [] {
             ParticleSystem.AddPlayerFollower(&gAt, nullptr, 1, ZVBHV_PLR_NODEID(0), 1, 1,
                                              ZVBHV_PARTSYS_SIZE_LINEAR, 0, 0, 0, 0x20, -1, -1);
         },
         true, 0x20},
        {"spark", 0x20,
         [] {
             ParticleSystem.AddSpark(&gAt, nullptr, 1, 1, 1, nullptr, 0, -1, 0x20, nullptr, 255,
                                     255, 0, 0);
         },
         false, 0x20},
        {"ripple", 0x20,
         [&n] {
             ParticleSystem.AddBulletRipple(&gAt, n, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0, -1, -1,
                                            -1, 0x20);
         },
         false, 0x20},
        {"trail", 0, [&to] { ParticleSystem.AddTrail(&gAt, &to, 1, 1, 1, 1, 0, 0, 0, 0, 0); },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spawn();
        const auto list = c.dynamic ? ParticleProbe::Dynamic() : ParticleProbe::Static();
        const auto other = c.dynamic ? ParticleProbe::Static() : ParticleProbe::Dynamic();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(list[0]->Flags, c.kept);
        EXPECT_EQ(ParticleSystem.GetFirstDynamic(0x20) != nullptr, c.dynamic);
        // Whatever its flags say, it leaves the list it is on.
        EXPECT_EQ(ParticleSystem.DeleteParticle(list[0].live), nullptr);
        EXPECT_EQ(ParticleSystem.pStaticHead, nullptr);
        EXPECT_EQ(ParticleSystem.pDynamicHead, nullptr);
    }
}

TEST_F(ParticlePool, ListsRunNewestFirstAndUnlinkFromEitherEnd) {
    sZVBHVPARTSYSPARTICLE* a = Smoke(0x20 | 0x400);
    sZVBHVPARTSYSPARTICLE* b = Smoke(0x20);
    sZVBHVPARTSYSPARTICLE* c = Smoke(0x20 | 0x800);
    sZVBHVPARTSYSPARTICLE* s = Smoke(0x400);
    EXPECT_EQ(Live(ParticleProbe::Dynamic()), (std::vector{c, b, a}));
    EXPECT_EQ(Live(ParticleProbe::Static()), (std::vector{s}));
    EXPECT_EQ(c->pPrev.get(), nullptr);
    EXPECT_EQ(b->pPrev.get(), c);
    // The mask picks among the dynamic particles only.
    EXPECT_EQ(ParticleSystem.GetFirstDynamic(0x20), c);
    EXPECT_EQ(ParticleSystem.GetNextDynamic(c, 0x20), b);
    EXPECT_EQ(ParticleSystem.GetFirstDynamic(0x400), a);
    EXPECT_EQ(ParticleSystem.GetNextDynamic(a, 0x400), nullptr);
    EXPECT_EQ(ParticleSystem.GetFirstDynamic(0x2), nullptr);
    EXPECT_EQ(ParticleSystem.GetNextDynamic(nullptr, 0x20), nullptr);

    // The head's successor becomes the head; the middle one joins its neighbours; the last.
    EXPECT_EQ(ParticleSystem.DeleteParticle(c), b);
    EXPECT_EQ(ParticleSystem.pDynamicHead, b);
    EXPECT_EQ(b->pPrev.get(), nullptr);
    sZVBHVPARTSYSPARTICLE* d = Smoke(0x20);
    EXPECT_EQ(ParticleSystem.DeleteParticle(b), a);
    EXPECT_EQ(Live(ParticleProbe::Dynamic()), (std::vector{d, a}));
    EXPECT_EQ(a->pPrev.get(), d);
    EXPECT_EQ(ParticleSystem.DeleteParticle(a), nullptr);
    EXPECT_EQ(d->pNext.get(), nullptr);
    EXPECT_EQ(Live(ParticleProbe::Static()), (std::vector{s}));
    EXPECT_EQ(ParticleSystem.DeleteParticle(nullptr), nullptr);
    EXPECT_EQ(ParticleProbe::Particles(), 2);
}

TEST_F(ParticlePool, ALevelTakesItsThreePoolsAndGivesThemBack) {
    const int before = memxGetUsedMem(&pool_);
    sSAT* pools[3] = {ParticleSystem.pPool, ParticleSystem.pTrailPool, ParticleSystem.pSplashPool};
    EXPECT_EQ(pools[0]->capacity, 2560);
    EXPECT_EQ(pools[0]->slotSize, 132);
    EXPECT_EQ(pools[1]->capacity, 16);
    EXPECT_EQ(pools[1]->slotSize, 52);
    EXPECT_EQ(pools[2]->capacity, 64);
    EXPECT_EQ(pools[2]->slotSize, 48);
    // Each with its 16-byte header, rounded up to the level pool's 16 bytes.
    const int bytes[3] = {337936, 848, 3088};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(memxSize(pools[i]), bytes[i]) << i;
        EXPECT_LE(memxSize(pools[i]), bytes[i] + 16) << i;
    }

    // Started again without an end: the same memory, both lists empty, every block free.
    MTH_VECTOR3 n{0, 0, 1}, to{9, 9, 9};
    Smoke(0x20);
    Smoke();
    ParticleSystem.AddSplash(&gAt, &n, nullptr, 1, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                             ZVBHV_PARTSYS_SPLASH_FLAT, -1, -1, 0, 0);
    ParticleSystem.AddTrail(&gAt, &to, 1, 1, 1, 1, 0, 0, 0, 0, 0);
    ParticleSystem.PlayerPos = ParticleSystem.PrevPlayerPos = {1, 1, 1};
    ParticleSystem.OnStartGame();
    EXPECT_EQ(ParticleSystem.pPool, pools[0]);
    EXPECT_EQ(ParticleSystem.pTrailPool, pools[1]);
    EXPECT_EQ(ParticleSystem.pSplashPool, pools[2]);
    EXPECT_TRUE(ParticleProbe::All().empty());
    EXPECT_EQ(ParticleProbe::Particles(), 0);
    EXPECT_EQ(ParticleProbe::Trails(), 0);
    EXPECT_EQ(ParticleProbe::Splashes(), 0);
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    EXPECT_VEC3(ParticleSystem.PlayerPos, 0, 0, 0);
    EXPECT_VEC3(ParticleSystem.PrevPlayerPos, 0, 0, 0);

    // The end deletes every particle and gives the three memories back.
    Smoke(0x20);
    Smoke();
    ParticleSystem.OnEndGame();
    EXPECT_EQ(ParticleSystem.pPool, nullptr);
    EXPECT_EQ(ParticleSystem.pTrailPool, nullptr);
    EXPECT_EQ(ParticleSystem.pSplashPool, nullptr);
    EXPECT_EQ(ParticleSystem.pStaticHead, nullptr);
    EXPECT_EQ(ParticleSystem.pDynamicHead, nullptr);
    EXPECT_LE(memxGetUsedMem(&pool_), before - 337936 - 848 - 3088);
    // Between levels every spawner makes nothing, as when the pool is full.
    TraceRecorder trace;
    EXPECT_EQ(Smoke(), nullptr);
    ParticleSystem.AddTrail(&gAt, &to, 1, 1, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(ParticleSystem.AllocateParticle(), nullptr);
    ParticleSystem.FreeParticle(&to);
    EXPECT_EQ(trace.count("Not Enough particles!!"), 2);
    ParticleSystem.OnStartGame();
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
}

// A level whose memory cannot hold a pool goes without it: traced once, and the spawners that
// need it make nothing.
TEST_F(ParticlePool, APoolTheLevelCannotHoldStaysAway) {
    probe_.reset();
    struct Case {
        const char* name;
        int leave;
        bool particles, trails, splashes;
    } cases[] = {
        {"no particle pool", 100000, false, true, true},
        {"no splash pool", 337936 + 848 + 1000, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All the level's memory taken but a block of about `leave` bytes.
        void* reserve = memxAllocate(c.leave, "reserve", __FILE__, __LINE__, &pool_);
        ASSERT_NE(reserve, nullptr);
        std::vector<void*> fillers;
        for (int i = 0; i < 64; ++i) {
            const int largest = memxGetLargestFreeBlock(&pool_);
            void* b = largest > 256
                          ? memxAllocate(largest - 128, "filler", __FILE__, __LINE__, &pool_)
                          : nullptr;
            if (!b) {
                break;
            }
            fillers.push_back(b);
        }
        memxFree(reserve, &pool_);
        TraceRecorder trace;
        ParticleSystem.OnStartGame();
        EXPECT_EQ(ParticleSystem.pPool != nullptr, c.particles);
        EXPECT_EQ(ParticleSystem.pTrailPool != nullptr, c.trails);
        EXPECT_EQ(ParticleSystem.pSplashPool != nullptr, c.splashes);
        EXPECT_EQ(trace.count("\"ZVBhv_ParticleSystem\": no memory for"), 1);

        trace.clear();
        MTH_VECTOR3 n{0, 0, 1};
        const bool made = Smoke() != nullptr;
        EXPECT_EQ(made, c.particles);
        EXPECT_EQ(ParticleSystem.AddSplash(&gAt, &n, nullptr, ZVBHV_PARTSYS_OPENENDED, 1, 1,
                                           ZVBHV_PARTSYS_SIZE_LINEAR, 0, ZVBHV_PARTSYS_SPLASH_FLAT,
                                           -1, -1, 0, 0),
                  nullptr);
        // The splash without its block is deleted again, without a trace of its own.
        EXPECT_EQ(ParticleProbe::Particles(), c.particles ? 1 : -1);
        EXPECT_EQ(trace.count("Not Enough particles!!"), c.particles ? 0 : 2);
        ParticleSystem.OnEndGame();
        for (void* b : fillers) {
            memxFree(b, &pool_);
        }
    }
    probe_.emplace();
}

TEST_F(ParticlePool, PaletteIndicesAndColours) {
    Palettes({4, 2, 5, 3}, {0, 0, 0, 0, 0, 0, 0x102030FF, 0x50607000, 0xFF0080C8, 0, 0, 0, 0, 0});
    EXPECT_EQ(ParticleSystem.GetColID(0), 0u);
    EXPECT_EQ(ParticleSystem.GetColID(1), 4u);
    EXPECT_EQ(ParticleSystem.GetColID(3), 11u);
    // The same tables through memory's uncached alias.
    ZVBhv_GameManager::pPaletteSize |= 0x20000000u;
    EXPECT_EQ(ParticleSystem.GetColID(3), 11u);

    // Palette 3's three colours, against values worked by hand.
    Palettes({4, 2, 3}, {0, 0, 0, 0, 0, 0, 0x102030FF, 0x50607000, 0xFF0080C8});
    struct Case {
        float t;
        float r, g, b, a;
    } cases[] = {
        {0.0f, 0x10, 0x20, 0x30, 0xFF}, {0.25f, 0x30, 0x40, 0x50, 127.5f},
        {0.5f, 0x50, 0x60, 0x70, 0},    {0.75f, 167.5f, 48, 120, 100},
        {1.0f, 0xFF, 0x00, 0x80, 0xC8}, {7.0f, 0xFF, 0x00, 0x80, 0xC8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        float r, g, b, a;
        ParticleSystem.GetColorFromPalette(6, 3, c.t, &r, &g, &b, &a);
        EXPECT_FLOAT_EQ(r, c.r);
        EXPECT_FLOAT_EQ(g, c.g);
        EXPECT_FLOAT_EQ(b, c.b);
        EXPECT_FLOAT_EQ(a, c.a);
    }
    // A palette particle holds its count and first index.
    sZVBHVPARTSYSPARTICLE* p = Smoke();
    ParticleSystem.SetupPaletteParticle(p, ZVBHV_GM_PALETTE_NAME(2));
    EXPECT_EQ(p->ColourA, 3u);
    EXPECT_EQ(p->ColourB, 6u);
    EXPECT_EQ(p->Flags, 0x4u);
    ParticleSystem.SetupColorParticle(p, 0x11, 0x22);
    EXPECT_EQ(p->ColourA, 0x11u);
    EXPECT_EQ(p->ColourB, 0x22u);
}

// The palette tables are the script's: what its memory does not hold, a palette of no colours
// and counts past 32 bits give colour 0, traced once a level; a palette of one colour never
// reads past it.
TEST_F(ParticlePool, PalettesTheScriptCannotBackGiveColourZero) {
    const auto [counts, colours] = Palettes({1, 0, 0xFFFFFFFF, 2}, {0xAABBCCDD, 0x11111111});
    float c[4];
    auto colour = [&c](int first, int count, float t) {
        ParticleSystem.GetColorFromPalette(first, count, t, &c[0], &c[1], &c[2], &c[3]);
        return std::vector<float>(c, c + 4);
    };
    const std::vector<float> none = {0, 0, 0, 0};
    TraceRecorder trace;
    // One colour, at any t, without reading the word after it.
    EXPECT_EQ(colour(0, 1, 0.5f), (std::vector<float>{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_TRUE(trace.lines().empty());
    sZVBHVPARTSYSPARTICLE* p = Smoke();
    ParticleSystem.SetupPaletteParticle(p, ZVBHV_GM_PALETTE_NAME(1));
    EXPECT_EQ(p->ColourA, 0u);
    EXPECT_EQ(colour(int(p->ColourB), int(p->ColourA), 0.5f), none);
    EXPECT_EQ(trace.count("ERROR"), 1);
    // Counts adding up past 32 bits, and a palette past any table a script can hold.
    EXPECT_EQ(ParticleSystem.GetColID(4), 0u);
    EXPECT_EQ(ParticleSystem.GetColID(0x40000000u), 0u);
    ParticleSystem.SetupPaletteParticle(p, ZVBHV_GM_PALETTE_NAME(3));
    EXPECT_EQ(p->ColourA, 0u);
    EXPECT_EQ(p->ColourB, 0u);
    // Colours past the end of script memory.
    ZVBhv_GameManager::pPalette =
        ConsolePtr<void>::fromWord(HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - 4);
    EXPECT_EQ(colour(0, 2, 0.0f), none);
    EXPECT_EQ(colour(0, 1, 1.0f).size(), 4u);
    EXPECT_EQ(colour(1, 1, 0.0f), none);
    // A count table past it.
    ZVBhv_GameManager::pPaletteSize = HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - 8;
    EXPECT_EQ(ParticleSystem.GetColID(3), 0u);
    ParticleSystem.SetupPaletteParticle(p, ZVBHV_GM_PALETTE_NAME(2));
    EXPECT_EQ(p->ColourA, 0u);
    ZVBhv_GameManager::pPaletteSize = 0;
    EXPECT_EQ(ParticleSystem.GetColID(1), 0u);
    EXPECT_EQ(trace.count("ERROR"), 1);
    // The next level traces again.
    ParticleSystem.OnStartGame();
    EXPECT_EQ(ParticleSystem.GetColID(1), 0u);
    EXPECT_EQ(trace.count("ERROR"), 2);
    (void)counts;
    (void)colours;
}

TEST_F(ParticlePool, MapSetUpKeepsTheDefaultForMapMinusOne) {
    sZVBHVPARTSYSPARTICLE* p = Smoke();
    ParticleSystem.SetupMapParticle(p, -1, 5);
    EXPECT_EQ(p->Smoke.Map, kParticleSlot[0]);
    EXPECT_EQ(p->Smoke.Region, 7);
    ParticleSystem.SetupMapParticle(p, 0x1FF, 0x102);
    EXPECT_EQ(p->Smoke.Map, 0xFF);
    EXPECT_EQ(p->Smoke.Region, 2);
}

// The filter of object particles' rays: stairs sprites and the groups a debris mesh passes
// through are skipped; objects without a behaviour are kept.
class GroupBhv : public ZVBhv_Basic {
public:
    using ZVBhv_Basic::ZVBhv_Basic;
    int IsInGroup(unsigned mask) override { return (mask & groups) != 0; }
    static inline uint32_t groups = 0;
};

TEST_F(ParticlePool, DebrisRaysSkipStairsSpritesAndTheirGroups) {
    sQENZVCLASS cls = ZVBhv_Basic::UCID;
    cls.pParent = &ZVBhv_Basic::UCID;
    cls.CreateObject = [](sQENOBJECT* o) { return bhvCreate<GroupBhv>(o); };
    sQENOBJECT* plain = Object(1);
    sQENOBJECT* with = Object(1);
    Attach(with, cls);
    EXPECT_EQ(ExludeHitRayCB(nullptr, nullptr), 1);
    EXPECT_EQ(ExludeHitRayCB(plain, nullptr), 1);
    plain->LevelFileWord = 10;
    EXPECT_EQ(ExludeHitRayCB(plain, nullptr), 0);
    plain->LevelFileWord = 9;
    EXPECT_EQ(ExludeHitRayCB(plain, nullptr), 1);
    plain->LevelFileWord = 200;
    EXPECT_EQ(ExludeHitRayCB(plain, nullptr), 1);
    const struct {
        uint32_t groups;
        int keep;
    } cases[] = {{0, 1}, {0x1, 0}, {0x8, 0}, {0x800, 0}, {0x2, 1}, {0x10, 1}, {0x400, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        GroupBhv::groups = c.groups;
        EXPECT_EQ(ExludeHitRayCB(with, nullptr), c.keep);
    }
}

} // namespace
