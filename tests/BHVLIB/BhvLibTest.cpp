// Behaviour library record: entries, global flags, surfaces, the class registry and the
// resident data of each level.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/Gdb/Gdb.h"
#include "BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/TraceRecorder.h"

namespace {

using BhvLibTest = BhvTest;

TEST_F(BhvLibTest, InitializeFillsTheRecordAndTheGlobalFlags) {
    sQENBEHAVIOURLIB lib{};
    bhvGlobalFlags = 0xffffffff;
    bhvLib_Initialize(0x300, &lib);
    EXPECT_EQ(bhvGlobalFlags, 0xffffff02u);
    EXPECT_EQ(lib.Version, 1000);
    // Every entry is filled.
    void* entries[22];
    std::memcpy(entries, &lib, sizeof entries);
    for (void* entry : entries) {
        EXPECT_NE(entry, nullptr);
    }
    EXPECT_EQ(lib.CountZVClass, CountZVClass);
    EXPECT_EQ(lib.SetDemoDisc, SetDemoDisc);
    EXPECT_EQ(Surfaces[0], 0u);
    EXPECT_EQ(Surfaces[10], 0x20000u);
}

TEST_F(BhvLibTest, FlagSettersUseOnlyTheLowestBit) {
    struct Case {
        void (*set)(int);
        uint32_t bit;
    } cases[] = {{SetTestingMode, 0x1},        {SetGodMode, 0x2},
                 {SetAutoSkip, 0x4},           {SetNoBlood, 0x8},
                 {SetFakeFrontEnd, 0x10},      {SetFlyCam, 0x20},
                 {SetAccessAllMissions, 0x40}, {SetDemoDisc, 0x80}};
    for (const Case& c : cases) {
        bhvGlobalFlags = 0x5500;
        c.set(1);
        EXPECT_EQ(bhvGlobalFlags, 0x5500u | c.bit);
        c.set(2);
        EXPECT_EQ(bhvGlobalFlags, 0x5500u);
        c.set(3);
        EXPECT_EQ(bhvGlobalFlags, 0x5500u | c.bit);
    }
}

TEST_F(BhvLibTest, SurfaceNames) {
    char name[32];
    EXPECT_EQ(qenBL_CountSurfaces(), 11);
    qenBL_GetSurfaceName(4, name);
    EXPECT_STREQ(name, "Mirror");
    qenBL_GetSurfaceName(7, name);
    EXPECT_STREQ(name, "ShootPipe(Gas ViewLaser)");
    qenBL_GetSurfaceName(11, name);
    EXPECT_STREQ(name, "##ERROR##");
    qenBL_GetSurfaceName(-1, name);
    EXPECT_STREQ(name, "##ERROR##");
}

TEST_F(BhvLibTest, RegistryHoldsEveryClassInItsFixedOrder) {
    EXPECT_EQ(qenBL_CountZVClass(), 131);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(131), nullptr);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(255), nullptr);
    std::set<std::string> ids;
    for (int i = 0; i < 131; ++i) {
        const sQENZVCLASS* c = qenBL_GetZVClassInfoPtr(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_STREQ(c->pName, bhvClassInfo[i].Name) << i;
        ids.insert(std::string(reinterpret_cast<const char*>(c->ClassId), 16));
    }
    EXPECT_EQ(ids.size(), 131u);
    EXPECT_STREQ(qenBL_GetZVClassInfoPtr(58)->pName, "ZVBhv_GameManager");
    EXPECT_STREQ(qenBL_GetZVClassInfoPtr(130)->pName, "ZVBhv_MapStairs");

    // The built classes, with their records.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(0), &ZVBehaviour::UCID);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(2), &ZVBhv_Basic::UCID);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(3), &ZVBhv_Linker::UCID);
    EXPECT_EQ(ZVBehaviour::UCID.CreateObject, nullptr);
    EXPECT_STREQ(ZVBehaviour::UCID.pDescription, "~Base behaviour class");
    EXPECT_EQ(ZVBhv_Linker::UCID.pParent, &ZVBhv_Basic::UCID);
    EXPECT_EQ(ZVBhv_Linker::UCID.TypeMask, 0x1dfu);
    // Classes not built yet carry no create function.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(BHVCLASS_Door)->CreateObject, nullptr);
}

TEST_F(BhvLibTest, IdentifiersAreStoredAsFourLittleEndianWords) {
    const uint8_t basic[16] = {0x20, 0x27, 0x98, 0xc7, 0x6f, 0xc3, 0xd3, 0x11,
                               0x9f, 0xd2, 0x00, 0x90, 0x27, 0x1d, 0x80, 0xfb};
    EXPECT_EQ(std::memcmp(ZVBhv_Basic::UCID.ClassId, basic, 16), 0);
    const uint32_t mapStairs[4] = {0xdceb0cfc, 0x4f60836c, 0x8a8b3aa1, 0x52fbc783};
    EXPECT_EQ(std::memcmp(qenBL_GetZVClassInfoPtr(130)->ClassId, mapStairs, 16), 0);
    uint8_t bytes[16];
    bhvClassIdBytes(BHVCLASS_Linker, bytes);
    EXPECT_EQ(std::memcmp(bytes, ZVBhv_Linker::UCID.ClassId, 16), 0);
}

TEST_F(BhvLibTest, IndicesOutsideTheRegistryAreRefused) {
    TraceRecorder trace;
    EXPECT_EQ(GetZVClassInfoPtr(256), nullptr);
    EXPECT_EQ(GetZVClassInfoPtr(-1), nullptr);
    EXPECT_EQ(trace.count("class index"), 2);
}

TEST_F(BhvLibTest, LevelStartAndEndResetTheTimeCoefficient) {
    ZVBehaviour::SetTElapseCoef(0.25f);
    qenBL_StartLevel();
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    ZVBehaviour::SetTElapseCoef(0.25f);
    qenBL_EndLevel();
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    EXPECT_EQ(global_->ElapsedCoef, 1.0f);
}

TEST_F(BhvLibTest, PriorityDataHoldsOneLoadOfTheBlankMapEach) {
    FakeGfxContext gfx;
    GdbBuilder db;
    db.index({{"FX_BLANK", GDB_TYPE_MAP}}).load("FX_BLANK", gdbMapEntry({}));
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    sGDBENTRIE* blank = gdbGetEntrie("FX_BLANK");
    qenBL_DoPriorityLoad(&pool_);
    qenBL_DoPriorityLoad(&pool_);
    EXPECT_EQ(gfx.callsTo("SetMapSlot"),
              (std::vector<std::string>{fakeCall("SetMapSlot", blank->data, -1),
                                        fakeCall("SetMapSlot", blank->data, -1)}));
    EXPECT_EQ(blank->refCount, 2u);
    qenBL_FreePriorityData(&pool_);
    EXPECT_EQ(blank->refCount, 1u);
    qenBL_FreePriorityData(&pool_);
    TraceRecorder trace;
    qenBL_FreePriorityData(&pool_);
    EXPECT_EQ(blank->refCount, 0u);
    EXPECT_TRUE(trace.lines().empty());

    // A pool without room loads nothing.
    sMEMX tiny{};
    alignas(16) static uint8_t block[256];
    memxInitialize(&tiny, block, sizeof block, 16);
    while (memxAllocate(16, "fill", __FILE__, __LINE__, &tiny)) {
    }
    gfx.clear();
    qenBL_DoPriorityLoad(&tiny);
    EXPECT_TRUE(gfx.calls().empty());
    EXPECT_EQ(blank->refCount, 0u);
    qenBL_FreePriorityData(&tiny);
}

} // namespace

namespace {

// What each slot was given, while the map is loaded.
class LauncherGfx : public FakeGfxContext {
public:
    struct Given {
        std::string op;
        int slot;
        sGDBENTRIE* entry;
        uint16_t flags;
        bool operator==(const Given&) const = default;
    };
    std::vector<Given> given;
    void SetMapSlot(sGDBMAP* map, int slot) override { given.push_back(Of("map", map, slot)); }
    void SetFontSlot(sGDBMAP* map, int slot) override { given.push_back(Of("font", map, slot)); }

private:
    static Given Of(const char* op, sGDBMAP* map, int slot) {
        return {op, slot, map ? map->entry : nullptr, map ? map->flags : uint16_t(0)};
    }
};

TEST_F(BhvLibTest, LauncherDataInstallsMapsFontsAndMusic) {
    const std::vector<std::string> maps = {"fx_blank",   "ld_main_0",    "ld_main_1",  "ld_main_2",
                                           "ld_main_3",  "ld_main_4",    "ld_main_5",  "ld_start_0",
                                           "ld_start_1", "ld_start_2",   "ld_start_3", "ld_start_4",
                                           "ld_start_5", "press_start32"};
    const std::vector<std::string> fonts = {"FONTMENU_M", "FONTCOMBO", "FONT_JAP1", "FONT_JAP2",
                                            "FONT_JAP3"};
    std::vector<GdbIndexEntry> index;
    for (const std::string& m : maps) {
        index.push_back({m, GDB_TYPE_MAP});
    }
    for (const std::string& f : fonts) {
        index.push_back({f, GDB_TYPE_MAP});
    }
    index.push_back({"MENUMUSIC", GDB_TYPE_SND});
    GdbBuilder db;
    db.index(index);
    // Installed, then touched: everything but the music, which stays loaded, is read twice.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& m : maps) {
            db.load(m, gdbMapEntry({.flags = 2}));
        }
        for (const std::string& f : fonts) {
            db.load(f, gdbMapEntry({.flags = GDB_MAP_FLAG_FONT, .native = gdbNativeFont(1, 8, 8)}));
        }
        if (pass == 0) {
            db.load("MENUMUSIC", gdbSoundEntry(16));
        }
    }
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());

    LauncherGfx gfx;
    sLauncherData data{};
    bhvlib_LoadLauncherData(0, &data, &gfx);
    ASSERT_EQ(gfx.given.size(), 19u);
    EXPECT_EQ(gfx.given[13], (LauncherGfx::Given{"map", 13, gdbGetEntrie("press_start32"), 0x402}));
    EXPECT_EQ(gfx.given[14], (LauncherGfx::Given{"font", 0, gdbGetEntrie("FONTMENU_M"), 0x408}));
    EXPECT_EQ(gfx.given[18], (LauncherGfx::Given{"font", 4, gdbGetEntrie("FONT_JAP3"), 0x408}));
    EXPECT_EQ(gdbGetEntrie("fx_blank")->refCount, 0u);
    ASSERT_NE(data.pMenuMusic, nullptr);
    EXPECT_EQ(data.pMenuMusic->entry, gdbGetEntrie("MENUMUSIC"));

    // Touching reads and releases everything and installs nothing.
    gfx.clear();
    gfx.given.clear();
    sLauncherData touched{};
    bhvlib_LoadLauncherData(1, &touched, &gfx);
    EXPECT_TRUE(gfx.given.empty());
    EXPECT_TRUE(gfx.calls().empty());
    EXPECT_EQ(gdbGetEntrie("ld_main_2")->refCount, 0u);
    EXPECT_EQ(gdbGetEntrie("MENUMUSIC")->refCount, 1u);
    EXPECT_EQ(touched.pMenuMusic, nullptr);
}

// A missing map falls back to the last map found; before any, nothing is installed.
TEST_F(BhvLibTest, MissingLauncherMaps) {
    GdbBuilder db;
    db.index({{"ld_main_0", GDB_TYPE_MAP}}).load("ld_main_0", gdbMapEntry({}));
    for (const char* name :
         {"ld_main_1", "ld_main_2", "ld_main_3", "ld_main_4", "ld_main_5", "ld_start_0",
          "ld_start_1", "ld_start_2", "ld_start_3", "ld_start_4", "ld_start_5", "press_start32",
          "FONTMENU_M", "FONTCOMBO", "FONT_JAP1", "FONT_JAP2", "FONT_JAP3"}) {
        db.load(name, gdbMapEntry({})); // read again under the name asked for
    }
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    LauncherGfx gfx;
    TraceRecorder trace;
    sLauncherData data{};
    bhvlib_LoadLauncherData(0, &data, &gfx);
    EXPECT_TRUE(trace.contains("\"fx_blank\": launcher map not found"));
    ASSERT_EQ(gfx.given.size(), 18u);
    EXPECT_EQ(gfx.given[0], (LauncherGfx::Given{"map", 1, gdbGetEntrie("ld_main_0"), 0x400}));
    EXPECT_EQ(gfx.given[17], (LauncherGfx::Given{"font", 4, gdbGetEntrie("ld_main_0"), 0x400}));
    EXPECT_EQ(data.pMenuMusic, nullptr);
}

} // namespace
