// The player's collected story objects: the list and its refusals, the pause screen's item text
// in both editions and within its buffers, and the map button's zoom and crouch latch.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerInventory.h"
#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "PlayerFixture.h"
#include "support/DelMorRig.h"
#include "support/MltTable.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

constexpr int kTexts = 112;
// The scenes the tests collect, by database name; the last is named by no row.
const char* const kNames[] = {"SWIPECARD_RED",    "CD",           "BANKGUARDS01",
                              "REDCELLSOLDIERS2", "ITEM_SIDEARM", "WATERTOWER"};
enum { kCard, kCd, kGuards, kSoldiers, kSidearm, kUnlisted, kScenes };

sGDBENTRIE gEntries[kScenes];

std::string TextOf(int id) {
    return id == 29 ? "ITEMS" : "TEXT " + std::to_string(id);
}

// The general table in the Japanese edition: table 0 of the glyph strings, the same texts.
class JapaneseTexts {
public:
    explicit JapaneseTexts(const std::vector<std::string>& texts) {
        data_.resize(1 + texts.size());
        data_[0] = uint16_t(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_LT(data_.size() * 2, 0x10000u);     // offsets are 16-bit
            data_[1 + i] = uint16_t(data_.size() * 2); // bytes from the table's start
            std::vector<uint16_t> s(texts[i].size() + 1);
            EngToJap(texts[i].c_str(), s.data());
            data_.insert(data_.end(), s.begin(), s.end());
        }
        saved_ = {japanesehandler.m_StringData, japanesehandler.m_StringDataSize,
                  japanesehandler.m_StringTables[0]};
        japanesehandler.m_StringData = reinterpret_cast<uint8_t*>(data_.data());
        japanesehandler.m_StringDataSize = uint32_t(data_.size() * 2);
        japanesehandler.m_StringTables[0] = data_.data();
        DV_Version_Type = 2;
    }
    ~JapaneseTexts() {
        japanesehandler.m_StringData = saved_.data;
        japanesehandler.m_StringDataSize = saved_.size;
        japanesehandler.m_StringTables[0] = saved_.table;
        DV_Version_Type = 0;
    }

private:
    std::vector<uint16_t> data_;
    struct {
        uint8_t* data;
        uint32_t size;
        uint16_t* table;
    } saved_{};
};

// A glyph string of the text.
std::vector<uint16_t> Glyphs(const std::string& text) {
    std::vector<uint16_t> s(text.size() + 1);
    EngToJap(text.c_str(), s.data());
    return s;
}

class PlayerInventoryTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        p_ = Player();
        // Each scene's database entry is named; the unnamed one has none.
        for (int i = 0; i < kScenes; ++i) {
            rigs_[i].model(0x90, rigs_[i].node(0x10, -1, {0, 0, 0}));
            scenes_[i] = rigs_[i].finish();
            gEntries[i].nameHash = uint32_t(hashDWordEncodeUppercase(kNames[i]));
            scenes_[i]->pEntry = &gEntries[i];
        }
        unnamed_.model(0x90, unnamed_.node(0x10, -1, {0, 0, 0}));
        unnamed_.finish();
        SetTexts([](int id) { return TextOf(id); });
        std::memset(box_, 0x5A, sizeof box_);
        gmPendingSetItemsBox(box_, DM_INVENTORY_ITEMS_TEXT);
    }
    void TearDown() override {
        gmPendingSetItemsBox(nullptr, 0);
        GM::pSysGeneralMlt = nullptr;
        std::memset(inpControlers, 0, sizeof inpControlers);
        PlayerTest::TearDown();
    }
    template <class F> void SetTexts(F text) {
        texts_.clear();
        for (int id = 0; id < kTexts; ++id) {
            texts_.push_back(text(id));
        }
        table_ = std::make_unique<MltTable>(texts_);
        GM::pSysGeneralMlt = *table_;
    }
    // A model object showing the scene.
    sQENOBJECT* Model(int scene) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 1);
        EXPECT_NE(o, nullptr);
        if (o) {
            qenOB_DELMORMESH_SetData(o, scenes_[scene]);
        }
        return o;
    }
    std::string Box() const { return std::string(box_); }
    ZVBhv_PlayerInventory& Inv() { return p_->Inventory; }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    DelMorRig rigs_[kScenes];
    DelMorRig unnamed_;
    _GDB_DELMOR_SCENE* scenes_[kScenes] = {};
    std::vector<std::string> texts_;
    std::unique_ptr<MltTable> table_;
    // The text box, with a guard after its 2,048 bytes.
    char box_[DM_INVENTORY_ITEMS_TEXT + 64];
};

TEST_F(PlayerInventoryTest, EachSceneAddsTheTextOfTheFirstRowNamingIt) {
    Inv().RebuildItemsList();
    EXPECT_EQ(Box(), "ITEMS\n");
    for (int s : {kCd, kGuards, kSoldiers, kUnlisted, kSidearm, kCard}) {
        ASSERT_EQ(Inv().AddCollected(Model(s)), 1) << kNames[s];
    }
    sQENOBJECT* nameless = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 1);
    ASSERT_NE(nameless, nullptr);
    qenOB_DELMORMESH_SetData(nameless, unnamed_.scene());
    ASSERT_EQ(Inv().AddCollected(nameless), 1);
    // The unlisted and the unnamed scenes are kept but show no line.
    EXPECT_EQ(Inv().GetCollectedNum(), 7);
    EXPECT_EQ(Box(), "ITEMS\n* TEXT 111\n* TEXT 104\n* TEXT 104\n* TEXT 108\n* TEXT 98\n");
}

TEST_F(PlayerInventoryTest, TheListRefusesTwinsAndA33rdObjectAndKeepsItsOrderOnDelete) {
    TraceRecorder trace;
    std::vector<sQENOBJECT*> objects;
    for (int i = 0; i < 32; ++i) {
        objects.push_back(Model(i == 0 ? kCd : kCard));
        ASSERT_EQ(Inv().AddCollected(objects.back()), 1) << i;
    }
    const std::string full = Box();
    EXPECT_EQ(Inv().AddCollected(objects[5]), 0);
    EXPECT_EQ(trace.count("\"Object already in!!\""), 1);
    EXPECT_EQ(Inv().AddCollected(Model(kGuards)), 0);
    EXPECT_EQ(trace.count("\"Too Many objects!!\""), 1);
    EXPECT_EQ(Inv().GetCollectedNum(), 32);
    EXPECT_EQ(Box(), full);

    // Down to three: deleting the first keeps the other two in their order.
    for (int i = 31; i >= 3; --i) {
        ASSERT_EQ(Inv().DeleteCollected(objects[size_t(i)]), 1);
    }
    ASSERT_EQ(Inv().DeleteCollected(objects[1]), 1);
    ASSERT_EQ(Inv().AddCollected(Model(kGuards)), 1);
    EXPECT_EQ(Box(), "ITEMS\n* TEXT 111\n* TEXT 98\n* TEXT 104\n");
    ASSERT_EQ(Inv().DeleteCollected(objects[0]), 1);
    EXPECT_EQ(Box(), "ITEMS\n* TEXT 98\n* TEXT 104\n");
    EXPECT_EQ(Inv().IsCollected(objects[0]), 0);
    EXPECT_EQ(Inv().IsCollected(objects[2]), 1);
}

TEST_F(PlayerInventoryTest, ScenesAreFoundAndDeletedThroughTheirModels) {
    TraceRecorder trace;
    sQENOBJECT* a = Model(kCd);
    sQENOBJECT* b = Model(kCd);
    ASSERT_EQ(Inv().AddCollected(a), 1);
    ASSERT_EQ(Inv().AddCollected(b), 1);
    EXPECT_EQ(Inv().IsCollected(scenes_[kCd]), 1);
    EXPECT_EQ(Inv().IsCollected(scenes_[kGuards]), 0);
    EXPECT_EQ(Inv().IsCollected(static_cast<const _GDB_DELMOR_SCENE*>(nullptr)), 0);
    EXPECT_EQ(Box(), "ITEMS\n* TEXT 111\n* TEXT 111\n");
    // The first entry of the scene goes, and its line with it.
    EXPECT_EQ(Inv().DeleteCollected(scenes_[kCd]), 1);
    EXPECT_EQ(Inv().IsCollected(a), 0);
    EXPECT_EQ(Inv().IsCollected(b), 1);
    EXPECT_EQ(Box(), "ITEMS\n* TEXT 111\n");
    const char* const notIn = "\"This Object was not collected before, and you try to suppress "
                              "it from the inventory!!\"";
    EXPECT_EQ(Inv().DeleteCollected(scenes_[kGuards]), 0);
    EXPECT_EQ(Inv().DeleteCollected(a), 0);
    EXPECT_EQ(trace.count(notIn), 2);
    EXPECT_EQ(Inv().GetCollectedNum(), 1);
    // A new level's start empties the list.
    Inv().Create(p_);
    EXPECT_EQ(Inv().GetCollectedNum(), 0);
}

TEST_F(PlayerInventoryTest, OnlyModelObjectsAreCollectedAndADestroyedOneLeavesTheList) {
    TraceRecorder trace;
    EXPECT_EQ(Inv().AddCollected(nullptr), 0);
    sQENOBJECT* light = qenOB_Create(QEN_OBJECT_LIGHT, 1, 1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(Inv().AddCollected(light), 0);
    EXPECT_EQ(trace.count("Not a model object"), 2);
    EXPECT_EQ(Inv().IsCollected(light), 0);
    EXPECT_EQ(Inv().GetCollectedNum(), 0);

    sQENOBJECT* kept = Model(kCard);
    sQENOBJECT* gone = Model(kCd);
    ASSERT_EQ(Inv().AddCollected(gone), 1);
    ASSERT_EQ(Inv().AddCollected(kept), 1);
    qenOB_Destroy(gone);
    EXPECT_EQ(Inv().GetCollectedNum(), 1);
    EXPECT_EQ(Inv().IsCollected(scenes_[kCd]), 0);
    EXPECT_EQ(Inv().IsCollected(kept), 1);
}

TEST_F(PlayerInventoryTest, TheJapaneseTextMarksEachLineEndAndStartsEachItemWithItsMark) {
    JapaneseTexts japanese(texts_);
    Inv().RebuildItemsList();
    auto boxGlyphs = [&] {
        uint16_t n;
        std::memcpy(&n, box_, 2);
        std::vector<uint16_t> out(size_t(n & JAP_LENGTH_MASK) + 1);
        std::memcpy(out.data(), box_, out.size() * 2);
        return out;
    };
    EXPECT_EQ(boxGlyphs(), Glyphs("ITEMS")); // the heading alone
    ASSERT_EQ(Inv().AddCollected(Model(kCd)), 1);
    ASSERT_EQ(Inv().AddCollected(Model(kUnlisted)), 1);
    ASSERT_EQ(Inv().AddCollected(Model(kGuards)), 1);
    // Built here: each line's last glyph carries bit 15, then glyph 36, then the item's text.
    std::vector<uint16_t> want = Glyphs("ITEMS");
    for (int id : {111, 104}) {
        want.back() |= 0x8000;
        want.push_back(36);
        const std::vector<uint16_t> item = Glyphs(TextOf(id));
        want.insert(want.end(), item.begin() + 1, item.end());
    }
    want[0] = uint16_t(want.size() - 1);
    EXPECT_EQ(boxGlyphs(), want);
}

// Long level texts: the lines that would pass the build buffer or the box are left out, with one
// trace per rebuild, and nothing is written past the box.
TEST_F(PlayerInventoryTest, LongTextsLeaveLinesOutAndNeverPassTheBufferOrTheBox) {
    const std::string heading = "ITEMS";
    // Only the item texts are long: the glyph table's offsets are 16-bit.
    SetTexts([&](int id) {
        return id == 29 ? heading : id >= 98 ? std::string(300, char('A' + id % 26)) : "";
    });
    const struct {
        bool japanese;
        size_t box;
        int lines; // lines that fit
    } cases[] = {
        // 6 + 258 k < 2,048 bytes with room for the end.
        {false, DM_INVENTORY_ITEMS_TEXT, 7},
        {false, 600, 2},
        // 5 + 128 k glyphs of the 1,023 after the length word; a box of 300 holds 149.
        {true, DM_INVENTORY_ITEMS_TEXT, 7},
        {true, 300, 1},
        // A line that fills the box to its last glyph still fits: 1 + 133 words in 268 bytes.
        {true, 268, 1},
    };
    std::vector<sQENOBJECT*> guards;
    for (int i = 0; i < 31; ++i) {
        guards.push_back(Model(kGuards));
    }
    sQENOBJECT* cd = Model(kCd);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.japanese << " " << c.box);
        std::unique_ptr<JapaneseTexts> japanese;
        if (c.japanese) {
            japanese = std::make_unique<JapaneseTexts>(texts_);
        }
        std::memset(box_, 0x5A, sizeof box_);
        gmPendingSetItemsBox(box_, c.box);
        Inv().Create(p_);
        for (sQENOBJECT* o : guards) {
            ASSERT_EQ(Inv().AddCollected(o), 1);
        }
        TraceRecorder trace;
        ASSERT_EQ(Inv().AddCollected(cd), 1);
        EXPECT_EQ(trace.count("left out"), 1);
        for (size_t i = c.box; i < sizeof box_; ++i) {
            ASSERT_EQ(box_[i], 0x5A) << i;
        }
        if (c.japanese) {
            uint16_t n;
            std::memcpy(&n, box_, 2);
            EXPECT_EQ(size_t(n), 5 + 128 * size_t(c.lines));
        } else {
            const std::string text = Box();
            EXPECT_EQ(text.size(), 6 + 258 * size_t(c.lines));
            EXPECT_EQ(text.rfind("* " + std::string(255, char('A' + 104 % 26)) + "\n"),
                      text.size() - 258);
        }
    }
}

TEST_F(PlayerInventoryTest, HoldingTheMapButtonZoomsTheMapAndKeepsACrouchUntilReleased) {
    static sGDBSND cue{};
    p_->Settings.SetWord(PLRSET_SOUNDS + int(PLR_SND_MAP_ZOOM), hostAddr(&cue));
    RecordingAudContext aud;
    std::memset(inpControlers, 0, sizeof inpControlers);
    GM::Input.OnStartGame();
    GM::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
    ZVBhv_HUDEx_Element_Map& map = GM::HUDEx.Map;
    map.Open();
    const auto cues = [&] {
        size_t n = 0;
        for (const AUD_CAKE_SOUND& b : aud.cakePlays) {
            n += b.sound.get() == &cue ? 1 : 0;
        }
        return n;
    };
    const struct {
        bool crouched, blocked;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.crouched << " " << c.blocked);
        aud.cakePlays.clear();
        p_->InputFlags = c.crouched ? uint32_t(PLR_INPUT_CROUCHTOGGLE) : uint32_t(0);
        p_->CondCrouchPressed.Reset();
        map.MapFlags = c.blocked ? uint32_t(HUDEX_MAP_SMALLFORCED) : uint32_t(0);
        Hold(ZVBHV_INPUT_BUTTON_MENU0, true);
        Inv().Update(0.1f, 1);
        EXPECT_EQ(map.MapFlags & HUDEX_MAP_LARGE, HUDEX_MAP_LARGE);
        EXPECT_EQ(ZVBhv_Condition::sFlags & ZVBHV_COND_DEVICE_MAP, ZVBHV_COND_DEVICE_MAP);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_CROUCHLOCK,
                  c.crouched ? uint32_t(PLR_STATUS_CROUCHLOCK) : 0u);
        // The crouch toggle let go: the latch keeps the crouch while the map is held.
        p_->InputFlags = 0;
        p_->CondCrouchPressed.Reset();
        Inv().Update(0.1f, 1);
        EXPECT_EQ(p_->CondCrouchPressed.IsTrue(), c.crouched ? 1 : 0);
        EXPECT_EQ(cues(), c.blocked ? 0u : 1u);
        Hold(ZVBHV_INPUT_BUTTON_MENU0, false);
        Inv().Update(0.1f, 1);
        EXPECT_EQ(map.MapFlags & HUDEX_MAP_LARGE, 0u);
        EXPECT_EQ(ZVBhv_Condition::sFlags & ZVBHV_COND_DEVICE_MAP, 0u);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_CROUCHLOCK, 0u);
        p_->CondCrouchPressed.Reset();
        EXPECT_EQ(p_->CondCrouchPressed.IsTrue(), 0);
        EXPECT_EQ(cues(), c.blocked ? 0u : 2u);
    }
    map.Init();
    ZVBhv_Condition::sFlags = 0;
}

} // namespace
