// Shared level data over a real graphics database: loads by name and hint, lookups, walks by
// kind, the map slots of the game loop's start, the loads made while the level runs, and the
// scripts' animation systems over its packages.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"
#include "support/TraceRecorder.h"

namespace {

// What each map slot call was given, taken while the maps are loaded.
class SlotGfx : public FakeGfxContext {
public:
    struct Slot {
        int slot;
        sGDBENTRIE* map;
        sGDBENTRIE* alpha;
        uint32_t mapRefs;
        bool operator==(const Slot&) const = default;
    };
    std::vector<Slot> slots;
    void SetMapSlot(sGDBMAP* map, int slot) override {
        FakeGfxContext::SetMapSlot(map, slot);
        slots.push_back(
            {slot, map ? map->entry : nullptr, nullptr, map ? map->entry->refCount : 0});
    }
    int SetAlphaMapSlot(sGDBMAP* map, sGDBMAP* alpha, int slot) override {
        FakeGfxContext::SetAlphaMapSlot(map, alpha, slot);
        slots.push_back({slot, map ? map->entry : nullptr, alpha ? alpha->entry : nullptr,
                         map ? map->entry->refCount : 0});
        return 0;
    }
};

class SharedDataTest : public LevelPoolTest {
protected:
    void TearDown() override {
        ReleaseEngine();
        db_.reset();
        ClosePool();
    }
    // Opens the database, then loads the level (its shared data from the database).
    sQENENGINE* Load(GdbBuilder& db, LevelFileBuilder& lf) {
        db.raw(imageTagBytes("end"));
        db_ = std::make_unique<TestDatabase>(db, &pool_);
        EXPECT_TRUE(db_->opened());
        return LevelPoolTest::Load(lf, 0);
    }
    bool AtEnd() {
        std::vector<uint8_t> next(4);
        return strmImageRead(next.data(), 4) == 4 && next == imageTagBytes("end");
    }
    void* Record() { return memxAllocate(32, "record", __FILE__, __LINE__, &pool_); }
    // Entries 1 and 5 share the sound "boom", 3 is the package "walk", 6 the scene "hero".
    sQENENGINE* LoadLevel(const std::vector<std::pair<std::string, GdbChunks>>& later = {}) {
        GdbBuilder db;
        db.index({{"boom", GDB_TYPE_SND},
                  {"walk", GDB_TYPE_MBA},
                  {"hero", GDB_TYPE_MBR},
                  {"bell", GDB_TYPE_SND}});
        db.load("boom", gdbSoundEntry(8)).load("walk", gdbAnimationEntry(1));
        db.load("hero", gdbSceneEntry());
        for (const auto& [name, entry] : later) {
            db.load(name, entry);
        }
        LevelFileBuilder lf;
        lf.config({}).sharedData(1, 16, "boom").sharedData(3, 16384, "walk");
        lf.sharedData(5, 16, "boom").sharedData(6, 8192, "hero");
        return Load(db, lf);
    }

    SlotGfx gfx_;
    std::unique_ptr<TestDatabase> db_;
};

TEST_F(SharedDataTest, LoadDataTakesARightHintAndFindsByNameOtherwise) {
    ASSERT_NE(LoadLevel({{"bell", gdbSoundEntry(4)}}), nullptr);
    EXPECT_EQ(gdbGetEntrie("boom")->refCount, 2u);
    // Entry 5 holds the name: taken without a search, which would find 1.
    EXPECT_EQ(qenSD_LoadData("BOOM", GDB_TYPE_SND, 5), 5);
    EXPECT_EQ(qenSD_LoadData("boom", GDB_TYPE_SND, 3), 1);
    EXPECT_EQ(qenSD_LoadData("boom", GDB_TYPE_SND, 99), 1);
    EXPECT_EQ(qenSD_LoadData("boom", GDB_TYPE_SND, -1), 1);
    EXPECT_EQ(qenSD_LoadData("", GDB_TYPE_SND, 6), 6);
    EXPECT_EQ(gdbGetEntrie("boom")->refCount, 2u); // found, not loaded again

    // Not yet loaded: loaded by its kind into the first free place.
    EXPECT_EQ(qenSD_LoadData("bell", GDB_TYPE_SND, 3), 0);
    EXPECT_EQ(qenSD_GetSndAt(0), gdbGetEntrie("bell")->data);
    EXPECT_EQ(qenSD_LoadData("gone", GDB_TYPE_SND, -1), -1);
    TraceRecorder trace;
    EXPECT_EQ(qenSD_LoadData("other", 5, -1), -1);
    EXPECT_TRUE(trace.contains("\"Unkown Data Type!!\""));
    EXPECT_TRUE(AtEnd());
}

TEST_F(SharedDataTest, LookupsAndWalksByKind) {
    ASSERT_NE(LoadLevel(), nullptr);
    EXPECT_EQ(qenSD_FindDataIdxByName("WALK"), 3);
    EXPECT_EQ(qenSD_FindDataIdxByName("boom"), 1);
    EXPECT_EQ(qenSD_FindDataIdxByName("bell"), -1);
    EXPECT_EQ(qenSD_FindDataIdxByPtr(gdbGetEntrie("hero")->data), 6);
    EXPECT_EQ(qenSD_FindDataIdxByPtr(nullptr), -1);
    EXPECT_EQ(qenSD_GetEntrieAt(3), gdbGetEntrie("walk"));
    EXPECT_EQ(qenSD_GetMBAAt(3), gdbGetEntrie("walk")->data);

    EXPECT_EQ(qenSD_GetFirstEntrie(GDB_TYPE_SND), 1);
    EXPECT_EQ(qenSD_GetNextEntrie(1), 5);
    EXPECT_EQ(qenSD_GetNextEntrie(5), -1);
    EXPECT_EQ(qenSD_GetFirstEntrie(GDB_TYPE_MBA), 3);
    EXPECT_EQ(qenSD_GetNextEntrie(3), -1);
    EXPECT_EQ(qenSD_GetFirstEntrie(GDB_TYPE_MBR), 6);
    EXPECT_EQ(qenSD_GetFirstEntrie(GDB_TYPE_MAP), -1);
    EXPECT_EQ(qenSD_GetNextEntrie(2), -1);
    EXPECT_EQ(qenSD_GetFreeEntrie(), 0);
}

// Each named slot loads its map, hands it over and frees it at once, so a name used twice is
// read twice; the palette goes last.
TEST_F(SharedDataTest, InitGfxInstallsTheNamedSlotsAndThePalette) {
    GdbBuilder db;
    db.index({{"rock", GDB_TYPE_MAP}, {"moss", GDB_TYPE_MAP}});
    db.load("rock", gdbMapEntry({})).load("ROCK", gdbMapEntry({})).load("moss", gdbMapEntry({}));
    LevelFileBuilder lf;
    lf.config({}).palette({0x11223344}).mapSlot(2, "rock").mapSlot(7, "ROCK").mapSlot(9, "moss");
    ASSERT_NE(Load(db, lf), nullptr);
    gfx_.clear();
    qenSD_InitGfx();
    sGDBENTRIE* rock = gdbGetEntrie("rock");
    sGDBENTRIE* moss = gdbGetEntrie("moss");
    EXPECT_EQ(gfx_.slots,
              (std::vector<SlotGfx::Slot>{
                  {2, rock, nullptr, 1}, {7, rock, nullptr, 1}, {9, moss, nullptr, 1}}));
    EXPECT_EQ(gfx_.calls().front(), "ResetMapSlots()");
    EXPECT_EQ(gfx_.calls().back(), fakeCall("SetColorTable", static_cast<void*>(engine_->Palette)));
    EXPECT_EQ(engine_->Palette[0], 0x11223344u);
    EXPECT_EQ(rock->refCount, 0u);
    EXPECT_EQ(moss->data, nullptr);
    EXPECT_TRUE(AtEnd());
}

TEST_F(SharedDataTest, MapsLoadedWhileTheLevelRuns) {
    GdbBuilder db;
    db.index({{"Wall", GDB_TYPE_MAP}, {"glow", GDB_TYPE_MAP}, {"glowA", GDB_TYPE_MAP}});
    db.load("Wall", gdbMapEntry({}));
    for (int i = 0; i < 2; ++i) {
        db.load("glow", gdbMapEntry({})).load("glowA", gdbMapEntry({}));
    }
    LevelFileBuilder lf;
    lf.config({});
    ASSERT_NE(Load(db, lf), nullptr);

    // A map slot by name: a name already in a slot, in any case, loads nothing.
    gfx_.freeMapSlot = 12;
    EXPECT_EQ(qenSD_JitLoadMAP("Wall"), 12);
    EXPECT_STREQ(engine_->MapSlotNames[12], "Wall");
    gfx_.freeMapSlot = 13;
    EXPECT_EQ(qenSD_JitLoadMAP("WALL"), 12);
    EXPECT_EQ(gdbGetEntrie("Wall")->refCount, 0u);

    // Colour and alpha pairs take a new slot each time: the slot keeps no name.
    sGDBENTRIE* glow = gdbGetEntrie("glow");
    sGDBENTRIE* alpha = gdbGetEntrie("glowA");
    gfx_.slots.clear();
    gfx_.freeMapSlot = 20;
    EXPECT_EQ(qenSD_JitLoadALPHAMAP("glow", "glowA"), 20);
    gfx_.freeMapSlot = 21;
    EXPECT_EQ(qenSD_JitLoadALPHAMAP("glow", "glowA"), 21);
    EXPECT_EQ(gfx_.slots, (std::vector<SlotGfx::Slot>{{20, glow, alpha, 1}, {21, glow, alpha, 1}}));
    EXPECT_EQ(engine_->MapSlotNames[20][0], 0);
    EXPECT_EQ(glow->refCount + alpha->refCount, 0u);
    EXPECT_TRUE(AtEnd());

    gfx_.freeMapSlot = 255; // none free
    TraceRecorder trace;
    EXPECT_EQ(qenSD_JitLoadMAP("other"), -1);
    EXPECT_EQ(qenSD_JitLoadALPHAMAP("glow", "glowA"), -1);
    EXPECT_EQ(trace.count("no free map slot"), 2);
}

// Sounds, tables, scenes and packages loaded on demand are kept in blocks of three until the
// game loop ends; sounds are handed to the audio context.
TEST_F(SharedDataTest, DataLoadedWhileTheLevelRunsIsFreedAtTheEnd) {
    GdbBuilder db;
    db.index({{"a", GDB_TYPE_SND}, {"b", GDB_TYPE_SND}, {"c", GDB_TYPE_SND}, {"t", GDB_TYPE_MLT}});
    db.load("a", gdbSoundEntry(4)).load("b", gdbSoundEntry(4)).load("c", gdbSoundEntry(4));
    db.load("t", gdbTextEntry(0, {"x"}));
    LevelFileBuilder lf;
    lf.config({});
    ASSERT_NE(Load(db, lf), nullptr);
    struct RemapAud : cAUDCONTEXT {
        std::vector<sGDBSND*> remapped;
        void RemapWaveTable(sGDBSND* sound) override { remapped.push_back(sound); }
    } aud;
    pAudContext = &aud;
    qenSD_JitInitialize();
    for (const char* n : {"a", "b", "c"}) {
        qenSD_JitLoadSND(n);
    }
    sGDBMLT* t = qenSD_JitLoadMLT("t");
    pAudContext = nullptr;
    ASSERT_EQ(aud.remapped.size(), 3u);
    EXPECT_EQ(static_cast<void*>(aud.remapped[2]), gdbGetEntrie("c")->data);
    EXPECT_EQ(t, gdbGetEntrie("t")->data);
    EXPECT_TRUE(AtEnd());
    qenSD_JitRelease();
    for (const char* n : {"a", "b", "c", "t"}) {
        EXPECT_EQ(gdbGetEntrie(n)->refCount, 0u) << n;
    }
}

// Data is named by its address as a word, in the shared table or among the loads made while
// the level runs, and of the kind asked for; the word is compared, never followed.
TEST_F(SharedDataTest, HeldDataIsFoundByItsAddressAndKind) {
    GdbBuilder db;
    db.index({{"walk", GDB_TYPE_MBA}, {"run", GDB_TYPE_MBA}, {"boom", GDB_TYPE_SND}});
    db.load("walk", gdbAnimationEntry(1)).load("boom", gdbSoundEntry(4));
    db.load("run", gdbAnimationEntry(1));
    LevelFileBuilder lf;
    lf.config({}).sharedData(1, 16384, "walk").sharedData(2, 16, "boom");
    ASSERT_NE(Load(db, lf), nullptr);
    qenSD_JitInitialize();
    sGDBMBA* run = qenSD_JitLoadMBA("run");
    ASSERT_NE(run, nullptr);
    const uint32_t walk = hostAddr(gdbGetEntrie("walk")->data.get());
    const uint32_t boom = hostAddr(gdbGetEntrie("boom")->data.get());
    EXPECT_EQ(qenSD_HoldsData(walk, GDB_TYPE_MBA), 1);
    EXPECT_EQ(qenSD_HoldsData(hostAddr(run), GDB_TYPE_MBA), 1);
    EXPECT_EQ(qenSD_HoldsData(boom, GDB_TYPE_SND), 1);
    EXPECT_EQ(qenSD_HoldsData(walk, GDB_TYPE_SND), 0);
    EXPECT_EQ(qenSD_HoldsData(hostAddr(run), GDB_TYPE_SND), 0);
    EXPECT_EQ(qenSD_HoldsData(boom, GDB_TYPE_MBA), 0);
    EXPECT_EQ(qenSD_HoldsData(walk + 4, GDB_TYPE_MBA), 0);
    EXPECT_EQ(qenSD_HoldsData(0x7ffffff0u, GDB_TYPE_MBA), 0);
    EXPECT_EQ(qenSD_HoldsData(0, GDB_TYPE_MBA), 0);
    qenSD_JitRelease();
}

// A script's animation system takes a model object and an animation package of the shared
// data; the system comes from the level's pool.
TEST_F(SharedDataTest, ScriptAnimationSystemsTakeSharedAnimationPackages) {
    ASSERT_NE(LoadLevel(), nullptr);
    cVSESERVICES services;
    struct QEN_OBJECT_DELMORMESH mesh {};
    sQENOBJECT model{}, sprite{};
    model.Type = QEN_OBJECT_DELMORMESH;
    sprite.Type = QEN_OBJECT_SPRITE;
    model.pTypeData = sprite.pTypeData = &mesh;
    int used = memxGetUsedMem(&pool_);
    auto* system = static_cast<DELMORANM_SYSTEM*>(services.AnmCreate(&model, 3));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->pMesh, &mesh);
    EXPECT_EQ(system->pPool, &pool_);
    EXPECT_EQ(system->pDefaultSet, &static_cast<sGDBMBA*>(qenSD_GetMBAAt(3))->AnimSet);
    // Play, update and loop count reach it.
    services.AnmPlay(system, 1, 0.5f, 0.0f, 0);
    services.AnmUpdate(system, 0.6f);
    EXPECT_EQ(services.AnmGetLoopCount(system), 1);
    services.AnmDestroy(system);
    EXPECT_EQ(memxGetUsedMem(&pool_), used);

    // A sound, an empty entry, indices outside the table, another type of object: refused.
    const struct {
        sQENOBJECT* object;
        int index;
    } refused[] = {{&model, 1},   {&model, 2},  {&model, -1},
                   {&model, 999}, {&sprite, 3}, {nullptr, 3}};
    for (const auto& r : refused) {
        TraceRecorder trace;
        EXPECT_EQ(services.AnmCreate(r.object, r.index), nullptr) << r.index;
        EXPECT_EQ(trace.count("ERROR"), 1) << r.index;
    }
    EXPECT_EQ(memxGetUsedMem(&pool_), used);
}

} // namespace
