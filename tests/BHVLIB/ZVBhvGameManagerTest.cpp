/*
 * Drives the game manager through a level's life, from the start event through frames, pauses and
 * draws to the end event, and checks its static tables, the order of its drawings and the level
 * switches it asks for. A small script assembled in memory logs the events it is handed, recorders
 * note the calls made to the fake drawing and sound contexts and to the game's parts, and a test
 * behaviour counts what reaches other objects. Most of the state is static and outlives a test, so
 * the fixture resets it and tests put back what they force. The last part takes the mission-failed
 * screen from fade to movie or menu.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "SpawnFixture.h"
#include "support/BhvFixture.h"
#include "CORE/Gdb/Gdb.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/GameManagerFakes.h"
#include "support/MltTable.h"
#include "support/RecordingAudContext.h"
#include "support/ScriptAssembler.h"
#include "support/StateRecorder.h"
#include "support/TraceRecorder.h"

using namespace vsm;
using GM = ZVBhv_GameManager;

namespace {

// The level script: "GameManager" logs each event and, given a table, writes 0x100 + event into
// its word 3, and answers `answer` (the colour count of event 9); "AfterDraw" counts its calls;
// the id exports answer 5 and 7; "DifficultyLevelSetting" writes the difficulty into word 1.
struct GmScript {
    // Words reserved for the event log. The script stores at log + 4 * count without looking at
    // this limit, so a test must stay within 16 events; the longest start sequence expected below
    // has 10.
    static constexpr int kLog = 16;
    bool manager = true, oldTextData = false;
    uint32_t count = 0, log = 0, answer = 0, afterDraws = 0;
    int32_t colours = 2;
    // Assembles the script and, on the way, fills in count, log, answer and afterDraws with the
    // offsets of its data words. Those members mean nothing until this has run, so a test reads
    // script data only after Load or Manager.
    std::vector<uint8_t> Build() {
        ScriptAssembler a;
        count = a.dataWord(0);
        log = a.dataWord(0);
        for (int i = 1; i < kLog; ++i) {
            a.dataWord(0);
        }
        answer = a.dataWord(uint32_t(colours));
        afterDraws = a.dataWord(0);
        a.label("gm").enter();
        // Leaves the address log + 4 * count on the stack; the next line stores the event, found
        // at frame offset 12, there.
        a.pushData(log).pushData(count).op(LDI).pushi(4).op(MULI).op(ADDPI);
        a.op16(PUSHFRAME, 12).op(LDI).op(STIV);
        a.pushData(count).pushData(count).op(LDI).op(INCI).op(STIV);
        // Frame offset 8 holds the table handed over with the event. A null one skips the write,
        // so the script can log events that come without a table.
        a.op16(PUSHFRAME, 8).op(LDP).jump(JZ, "gm_done");
        // Twelve bytes on is word 3 of the table, and the value is 0x100 plus the event: event 10
        // writes 0x10A. A test can tell from the value alone which event filled a table.
        a.op16(PUSHFRAME, 8).op(LDP).pushi(12).op(ADDPI);
        a.op16(PUSHFRAME, 12).op(LDI).pushi(0x100).op(ADDI).op(STIV);
        a.label("gm_done");
        // The same answer is returned for every event; it matters where the manager takes it for a
        // count.
        a.pushData(answer).op(LDI).op(SETRET).leave();
        a.label("after").enter();
        a.pushData(afterDraws).pushData(afterDraws).op(LDI).op(INCI).op(STIV);
        a.leave();
        a.label("group").enter().pushi(5).op(SETRET).leave();
        a.label("level").enter().pushi(7).op(SETRET).leave();
        a.label("difficulty").enter();
        // The arguments lie the other way round from the manager's: the table pointer is at offset
        // 12 and the plain value at offset 8. Four bytes on is word 1.
        a.op16(PUSHFRAME, 12).op(LDP).pushi(4).op(ADDPI);
        a.op16(PUSHFRAME, 8).op(LDI).op(STIV);
        a.leave();
        if (manager) {
            a.exportCode("GameManager", "gm");
        }
        // The body behind this export does not matter, so it borrows "group"; its presence alone
        // brings the complaint about the old name.
        if (oldTextData) {
            a.exportCode("SetTextData", "group");
        }
        a.exportCode("AfterDraw", "after");
        a.exportCode("GetIoGroupID", "group");
        a.exportCode("GetIoLevelID", "level");
        a.exportCode("DifficultyLevelSetting", "difficulty");
        return a.build();
    }
};

// A behaviour that keeps the synchronisation events it receives.
class SyncBhv : public ZVBhv_Basic {
public:
    explicit SyncBhv(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(SyncBhv)); }
    void OnUpdate(float) override { ++updates; }
    int OnBeforeDraw() override {
        ++beforeDraws;
        return 1;
    }
    int OnAfterDraw() override {
        ++afterDraws;
        return 1;
    }
    int OnGroupSynchronized(int slot, int count) override {
        synced.push_back({slot, count});
        return 1;
    }
    // Shared by all instances and kept after they are destroyed, so a test can read them without
    // holding the behaviour. They also carry over from one test to the next unless they are reset.
    static inline std::vector<std::pair<int, int>> synced;
    static inline int updates = 0;
    static inline int beforeDraws = 0;
    // The fixture's SetUp leaves this one alone: a test that reads it sets it to 0 first.
    static inline int afterDraws = 0;
};

// Builds the class record at program start. Of ZVBhv_Basic::UCID it takes the address alone, so it
// does not matter which of the two static records is initialised first.
sQENZVCLASS MakeSyncClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = [](sQENOBJECT* o) { return bhvCreate<SyncBhv>(o); };
    for (uint8_t& b : c.ClassId) {
        b = 0x6b;
    }
    c.pName = "TestSync";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS SyncBhv::UCID = MakeSyncClass();

// Marks a button of the first controller as newly pressed, held and touched at once. Call it just
// before the frame that should act on the press.
void Touch(int button) {
    inpControlers[0].buttons[button] |= INP_BIT_HELD | INP_BIT_TOUCHED;
}

} // namespace

// Common ground of the manager tests: a level script in rig_, a recorder for the game's parts, a
// fake drawing context and known values in the statics. A test builds a GmScript, passes it to
// Manager to run the level start, then calls Frame or sends events by hand.
class GameManagerTest : public BhvTest {
protected:
    // Set in the constructor so that the size is in place before BhvTest::SetUp runs.
    GameManagerTest() { staticDataSize_ = 64 * 1024; }
    void SetUp() override {
        BhvTest::SetUp();
        bhvGlobalFlags = 0;
        GM::InitGameData();
        GM::InitPlayerData();
        // The settings the level start loads, as the launcher leaves them.
        IOExSaveGameState_FromOldFrontEnd();
        GM::Flags = 0;
        GM::ScreenFilter = {};
        GM::SpawnedObjectNum = 0;
        std::fill(std::begin(GM::pSpawnedObject), std::end(GM::pSpawnedObject), nullptr);
        GM::ClearSynchroNodes();
        pad_has_ever_been_connected = 0;
        DM_BootCheck::m_bControllerCheckDone = 0;
        ZVBhv_FrontEndManager::bIsStarted = 0;
        // Some tests attach a player to an object of their own; a pointer left from one of them
        // would outlive that object.
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::memset(inpControlers, 0, sizeof inpControlers);
        // The memset above also cleared the pad number of the second controller, so it is written
        // again.
        inpControlers[1].pad = 1;
        SyncBhv::synced.clear();
        SyncBhv::updates = 0;
        SyncBhv::beforeDraws = 0;
    }
    void TearDown() override {
        // The services hold raw pointers to the rig's engine and thread, so the level is taken
        // away from them before the rig is destroyed.
        qenVSSvc_SetLevel({});
        rig_.reset();
        BhvTest::TearDown();
        bhvGlobalFlags = 0;
        // The spawners of classes not built yet say once a level that they make nothing.
        zvbuPendingSpawnReset();
    }
    // Replaces the running script with a newly built one and points the script services at it.
    // Build also fills the offsets in the script object, which is why it is taken by non-const
    // reference.
    void Load(GmScript& script) {
        rig_.reset();
        rig_ = std::make_unique<ScriptRig>(script.Build());
        qenVSSvc_SetLevel(
            {rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    // Reads one word of the script's data at an offset from Build. The copy avoids any demand on
    // the alignment of that memory.
    uint32_t Data(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, rig_->thread->dataBase + offset, sizeof v);
        return v;
    }
    // The events the script has logged so far, oldest first.
    std::vector<uint32_t> Events(const GmScript& s) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < Data(s.count); ++i) {
            out.push_back(Data(s.log + 4 * i));
        }
        return out;
    }
    // Loads the script, then attaches and starts the manager. The order matters: the start already
    // calls the script's exports. The object stands at {1, 2, 3}, a place the start test looks for
    // in the security component.
    GM* Manager(GmScript& script) {
        Load(script);
        sQENOBJECT* o = Object(1, {1, 2, 3});
        auto* gm = Attach<GM>(o, GM::UCID);
        Start(o);
        return gm;
    }
    // Updates the manager's object and nothing else; a test that wants another behaviour to run
    // updates that one itself.
    static void Frame(GM* gm, float dt = 1.0f / 60) { Update(gm->GetObject(), dt); }

    GameManagerRecorder rec_;
    FakeGfxContext gfx_;
    std::unique_ptr<ScriptRig> rig_;
};

// Lends a text table to one of the game manager's slots until the end of the scope, before the
// level's end would free it.
class LentTable {
public:
    // The slot's former table is put back by the destructor, so the level's end finds its own
    // table there and not the test's. Copying is deleted because a second destructor would write
    // the slot again.
    LentTable(sGDBMLT** slot, sGDBMLT* table) : slot_(slot), saved_(*slot) { *slot = table; }
    ~LentTable() { *slot_ = saved_; }
    LentTable(const LentTable&) = delete;
    LentTable& operator=(const LentTable&) = delete;

private:
    sGDBMLT** slot_;
    sGDBMLT* saved_;
};

// Follows one whole level, from the start event to the end event. The two objects put into the
// draw slots first must be displaced by the manager and be found there again after the end.
TEST_F(GameManagerTest, LevelStartFillsTheScriptTablesInOrderAndTakesTheDrawSlots) {
    GmScript s;
    sQENOBJECT* before = Object(1);
    sQENOBJECT* after = Object(1);
    qenGL_RegisterBeforeDraw(before);
    qenGL_RegisterAfterDraw(after);
    // A line showing and a transition run from before: the start clears both.
    GM::m_SubtitleBar.Display(nullptr, 0, 100.0f, 0xFFFFFFFFu, 255u, 1, 1, 0);
    GUI_Manager::ClearTransitions();
    GUI_Manager::StartTransition(1);
    GM* gm = Manager(s);
    // The particle engine runs with the particle pool, which it takes its particles from.
    ASSERT_TRUE(Hps::IsInitialized());
    ASSERT_TRUE(ParticleSystem.pPool && ParticleSystem.pTrailPool && ParticleSystem.pSplashPool);
    const sMTHMATRIX43 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    // The pool is still there when the engine ends: its last system goes before it.
    static bool poolAtEngineEnd;
    // These are static because the callback below has to be a plain function pointer: its lambda
    // cannot capture, but it can reach statics.
    static int usedAtEngineEnd;
    static sMEMX* memory;
    memory = &pool_;
    poolAtEngineEnd = false;
    usedAtEngineEnd = 0;
    Hps::System* system = Hps::CreateSystem(
        identity,
        [](Hps::System*, Hps::eCB_REASON reason, Hps::Particle*, const Hps::Effector*) {
            // The system is left alive on purpose of the check: its destroy callback runs while
            // the engine ends, and there it notes whether the three pools exist and how much
            // memory is in use.
            if (reason == Hps::eCB_DESTROY) {
                poolAtEngineEnd =
                    ParticleSystem.pPool && ParticleSystem.pTrailPool && ParticleSystem.pSplashPool;
                usedAtEngineEnd = memxGetUsedMem(memory);
            }
        },
        nullptr, nullptr);
    ASSERT_NE(system, nullptr);
    // With one particle in it, the system still holds something from the pool when it is
    // destroyed.
    ASSERT_NE(system->pPS->AddParticle(), nullptr);
    EXPECT_FALSE(GM::m_SubtitleBar.IsShowing());
    EXPECT_FALSE(GUI_Manager::InTransition());

    // The numbers are the event codes in the order the manager sent them, which is not ascending:
    // 5, 3 and 4 come before 2.
    EXPECT_EQ(Events(s), (std::vector<uint32_t>{0, 5, 3, 4, 2, 7, 8, 9, 10, 11}));
    // The script wrote word 3 of each table it was handed; the rest keeps its start value.
    EXPECT_EQ(GM::FX[3], 0x100u);
    EXPECT_EQ(GM::FX[0], 0xFFFFFFFFu);
    // Word 3 holds 0x100, so in little-endian order its bytes 12 and 13 are 0x00 and 0x01. The
    // byte just past the table and the word at -1 read as all ones instead of touching memory
    // outside.
    EXPECT_EQ(GM::GetFXByte(12), 0x00u);
    EXPECT_EQ(GM::GetFXByte(13), 0x01u);
    EXPECT_EQ(GM::GetFXByte(4 * ZVBHV_GM_FX_COUNT), 0xFFu);
    EXPECT_EQ(GM::GetFXWord(-1), 0xFFFFFFFFu);
    EXPECT_EQ(GM::OBJECT[3].word(), 0x103u);
    EXPECT_EQ(GM::SOUND[3].word(), 0x102u);
    // Two rows, from the script's answer of 2. Event 10 was then handed the table: word 3 holds
    // 0x100 + 10 = 0x10A, and the words not written are 0.
    ASSERT_EQ(GM::DrawMapSize, 2u);
    ASSERT_TRUE(GM::DrawMapColor);
    EXPECT_EQ(GM::DrawMapColor.get()[0], 0u);
    EXPECT_EQ(GM::DrawMapColor.get()[3], 0x10Au);
    // The last word of the last row: the start has filled the gear table to its end with this
    // pattern.
    EXPECT_EQ(GM::GearSettings[18].Words[10], 0xCDCDCDCDu);
    EXPECT_EQ(gfx_.callsTo("SetFontHeight"),
              (std::vector<std::string>{"SetFontHeight(1, 24)", "SetFontHeight(2, 24)"}));
    EXPECT_EQ(pZVInpContext, &GM::Input);
    EXPECT_EQ(GM::pGameManager, gm);
    EXPECT_EQ(GM::SpawnedObjectUCIDNum, 5u);
    EXPECT_EQ(GM::pSpawnedObjectUCID[0], bhvClassRecord(BHVCLASS_Searchable));
    EXPECT_EQ(GM::pSpawnedObjectUCID[4], bhvClassRecord(BHVCLASS_DeadNpcNg));
    EXPECT_EQ(gm->GetObject()->pVTable->Draw.get(), &GM::Draw);
    EXPECT_TRUE(gm->GetObject()->pBehaviour->Flags & BHV_SLOT_UPDATE);
    EXPECT_EQ(gm->GetObject()->Flags & 0x21u, 0x21u);

    // The owned parts start in their order; the text tables and the default heads are asked for.
    // The HUD starts its wrist menu, overlay and combo prompt, then the elements their viewers.
    const std::vector<std::string> start = {
        "HUDCombos.OnStartGame", "ProjectileBasic.InitProjectileBasic", "Grenade.GrenadeEffectInit",
        "Inventory.Setup", "Inventory.ResetItems"};
    // The recorder's whole log is compared, so an added, missing or moved start call fails here.
    EXPECT_EQ(rec_.log, start);
    // The level exports no map: the map stays empty at the start's zoom and band.
    EXPECT_EQ(GM::LevelMap.pHeader, nullptr);
    EXPECT_EQ(GM::LevelMap.Zoom, 2.0f);
    EXPECT_EQ(GM::LevelMap.BandBottom, -50.0f);
    EXPECT_EQ(GM::LevelMap.BandTop, 50.0f);
    EXPECT_EQ(GM::LevelMap.HalfHeight, 50.0f);
    // The elements' viewers made the two shared lights.
    EXPECT_TRUE(CMenu_DelMorMesh::pLights[0] && CMenu_DelMorMesh::pLights[1]);
    EXPECT_EQ(GM::HUDEx.GetShow(), 1);
    EXPECT_EQ(GM::HUDEx.Life.pOwner, &GM::HUDEx);

    // Post start: the ids, the profile's configuration and the difficulty.
    EXPECT_EQ(GM::GroupID, 5);
    EXPECT_EQ(GM::LevelID, 7);
    // Compared by bits because the script stored a whole number into the table. Word 1 is where
    // its difficulty export writes.
    EXPECT_EQ(Bits(GM::DifficultySetting[1]), 1u);

    // The level's own security component stands where the manager does; the managers' report
    // stack is emptied in every running frame.
    ASSERT_NE(GM::pSecuComponent, nullptr);
    EXPECT_EQ(GM::pSecuComponent->GetObject()->Tag, ZVBU_TAG_OTHER);
    EXPECT_EQ(Position(GM::pSecuComponent->GetObject()).z, 3.0f);
    // A made-up count: one running frame has to bring it back to 0.
    ZVBhv_SecurityManager::m_StackNum = 5;
    Frame(gm);
    EXPECT_EQ(ZVBhv_SecurityManager::m_StackNum, 0);

    // Both draw slots are taken, and given back at the end.
    EXPECT_EQ(qenGL_RegisterAfterDraw(gm->GetObject()), gm->GetObject());
    EXPECT_EQ(qenGL_RegisterBeforeDraw(gm->GetObject()), gm->GetObject());
    MTH_VECTOR3 at{}, up{0, 0, 1}, ahead{1, 0, 0};
    // One print makes the footprint pool exist, so the end event has something to free.
    GM::AddSnowFootStep(nullptr, &at, &up, &ahead, 1.0f, 0);
    ASSERT_NE(GM::FootSteps.pPool, nullptr);
    rec_.log.clear();
    qenEV_Send(gm->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(GM::FootSteps.pPool, nullptr);
    EXPECT_EQ(GM::FootSteps.pHead, nullptr);
    EXPECT_TRUE(poolAtEngineEnd);
    EXPECT_FALSE(Hps::IsInitialized());
    EXPECT_EQ(ParticleSystem.pPool, nullptr);
    // The first figure was taken inside the destroy callback, with the pools still there.
    // Afterwards at least 337936 + 848 + 3088 = 341872 bytes less are in use, so that memory went
    // back after the engine had ended.
    EXPECT_LE(memxGetUsedMem(&pool_), usedAtEngineEnd - 337936 - 848 - 3088);
    rec_.onCall = nullptr;
    // Registering null reads the holder and empties the slot in one call; the holders from before
    // the level must be back.
    EXPECT_EQ(qenGL_RegisterAfterDraw(nullptr), after);
    EXPECT_EQ(qenGL_RegisterBeforeDraw(nullptr), before);
    EXPECT_FALSE(GM::DrawMapColor);
    EXPECT_EQ(GM::DrawMapSize, 0u);
    EXPECT_EQ(gfx_.callsTo("ISP_SetVisible"), std::vector<std::string>{"ISP_SetVisible(1)"});
    EXPECT_EQ(rec_.Only({"ProjectileBasic"}),
              (std::vector<std::string>{"ProjectileBasic.EndProjectileBasic"}));
    EXPECT_EQ(ZVBhv_MenuText::pBuffer, nullptr); // the wrist menu's lines went back
    EXPECT_FALSE(CMenu_DelMorMesh::pLights[0] || CMenu_DelMorMesh::pLights[1]);
}

// Runs the start with scripts that lack an export, carry an outdated one or give a useless colour
// count. With a count of 0 or less, event 10 is missing from the sequence, as there is no colour
// table to fill; a negative count is also reported, while 0 passes without a word.
TEST_F(GameManagerTest, ScriptVariantsLeaveTheTablesInTheirClearedState) {
    struct Case {
        const char* name;
        bool manager, oldTextData;
        int32_t colours;
        std::vector<uint32_t> events;
        const char* trace;
    } cases[] = {
        {"no GameManager", false, false, 2, {}, "You forgot to add GameManager.vse"},
        {"old text export",
         true,
         true,
         2,
         {0, 5, 3, 4, 2, 7, 8, 9, 10, 11},
         "Replace SetTextData() by SetTextDataEx()"},
        {"negative colour count", true, false, -3, {0, 5, 3, 4, 2, 7, 8, 9, 11}, "-3 refused"},
        {"no colours", true, false, 0, {0, 5, 3, 4, 2, 7, 8, 9, 11}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmScript s;
        s.manager = c.manager;
        s.oldTextData = c.oldTextData;
        s.colours = c.colours;
        TraceRecorder trace;
        GM* gm = Manager(s);
        EXPECT_EQ(Events(s), c.events);
        if (c.trace) {
            EXPECT_EQ(trace.count(c.trace), 1);
        }
        if (!c.manager) {
            // Without a script to write into it, the effect table keeps its start value in every
            // word, word 3 included.
            for (uint32_t w : GM::FX) {
                EXPECT_EQ(w, 0xFFFFFFFFu);
            }
            EXPECT_FALSE(GM::OBJECT[3]);
        }
        EXPECT_EQ(GM::GearSettings[0].Words[0], 0xCDCDCDCDu);
        if (c.colours <= 0 || !c.manager) {
            EXPECT_FALSE(GM::DrawMapColor);
            EXPECT_EQ(GM::DrawMapSize, 0u);
        }
        // Ends the level inside the loop, so the next case starts without the tables and draw
        // slots of this one.
        qenEV_Send(gm->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
}

// Runs the after-draw in seven situations and compares positions in the list of drawing calls.
// Each part of the picture is known by a call of its own: a colour, a text or a rectangle.
TEST_F(GameManagerTest, AfterDrawDrawsTheOverlaysInTheirFixedOrder) {
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* listed = Object(1);
    Attach(listed, SyncBhv::UCID);
    GM::RegisterAfterDraw(listed);
    // The filter holds a fade and the stencil mask shows, each in a colour of its own; the
    // recorder notes how far the drawing had gone at each call it sees.
    GM::FX[3] = 23;
    GM::StencilMask.Activate(0x12345600u, 0.0f, 0);
    // The update takes the mask to full strength: its colour 0x12345600 is looked for below as
    // 0x123456FF.
    GM::StencilMask.OnUpdate(0.1f);
    // The life gauge is on screen: its frame marks the HUD's place among the drawings.
    GM::HUDEx.Life.Alpha = 1.0f;
    std::map<std::string, size_t> at;
    // Stores how many drawing calls had been made when a recorded call came in. emplace keeps the
    // first value if the same call comes again.
    rec_.onCall = [&](const std::string& call) { at.emplace(call, gfx_.calls().size()); };
    // The boxes and the bar are found by their own drawings: the box by its text, the bar by
    // its band's colour.
    GM::m_MsgBox.Prepare("Box text", ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr);
    GM::m_MsgBoxPadDis.Prepare("Box text", ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr);
    GM::m_SubtitleBar.Display(nullptr, 0, 100.0f, 0xFFFFFFFFu, 255u, 1, 1, 0);
    const std::string boxText = "TextOutJ(\"Box text\"";
    const std::string band = fakeCall("Set2DColor", SUBTITLE_BAND_COLOR);
    const std::string fade = fakeCall("Set2DColor", 0xFFu);
    const std::string stencil = fakeCall("Set2DColor", 0x123456FFu);
    const std::string lifeFrame =
        fakeCall("Draw2DTextRectReg", 255, 0, 41, 30, -3, -3, (signed char)0, 0.0f);
    // The parts expected in a plain running frame. The first name comes from the recorder;
    // "SubtitleBar.Draw" has to be found in the drawing calls.
    const std::vector<std::string> hud = {"HUDCombos.OnAfterDraw", "SubtitleBar.Draw"};
    // Where the screen filter's fade is expected: not drawn, before or after the HUD, or drawn in
    // a frame without a HUD.
    enum Filter { None, BeforeHud, AfterHud, Alone };
    struct Case {
        const char* name;
        uint8_t filterFlags;
        int filterMode;
        uint32_t gmFlags;
        int failing;
        std::vector<std::string> calls;
        Filter filter;
        int scriptCalls;
    } cases[] = {
        {"HUD first", SCREENFILTER_DRAWHUDFIRST, 0, 0, 0, hud, AfterHud, 1},
        {"filter first", 0, 0, 0, 0, hud, BeforeHud, 1},
        {"letter box", 0, SCREENFILTER_MODE_LETTERBOX, 0, 0, {"SubtitleBar.Draw"}, Alone, 1},
        {"inventory shown",
         0,
         0,
         ZVBHV_GM_FLAG_INVENTORY | ZVBHV_GM_FLAG_PAUSED,
         0,
         {"Inventory.Draw"},
         None,
         1},
        {"paused",
         0,
         0,
         ZVBHV_GM_FLAG_PAUSED,
         0,
         {"HUDCombos.OnAfterDraw", "MsgBox.Draw", "SubtitleBar.Draw"},
         BeforeHud,
         1},
        {"controller removed",
         0,
         0,
         ZVBHV_GM_FLAG_PADDISCONNECTED | ZVBHV_GM_FLAG_PAUSED,
         0,
         {"HUDCombos.OnAfterDraw", "MsgBox.Draw", "SubtitleBar.Draw"},
         BeforeHud,
         1},
        {"failure screen", 0, 0, 0, 1, {"SubtitleBar.Draw"}, None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GM::ScreenFilter = {};
        // A held fade of length 0 is there at once and stays, so the filter has something to draw
        // in each case. It is set again each time because the filter was just cleared.
        GM::ScreenFilter.SetFadeIO(0, 0.0f, SCREENFILTER_FADE_HOLD);
        GM::ScreenFilter.Flags = c.filterFlags;
        GM::ScreenFilter.Mode = int8_t(c.filterMode);
        GM::Flags = c.gmFlags;
        GM::ScreenFail.State = c.failing ? SCREENFAIL_MOVIE : SCREENFAIL_IDLE;
        rec_.log.clear();
        at.clear();
        gfx_.clear();
        // The script's counter runs on over the cases, so the difference is compared and not the
        // total.
        const uint32_t before = Data(s.afterDraws);
        gm->OnAfterDraw();
        std::vector<std::string> pending;
        for (const std::string& call : c.calls) {
            // The recorder does not see these two, so they are taken out of the expected log and
            // checked by position instead.
            if (call != "MsgBox.Draw" && call != "SubtitleBar.Draw") {
                pending.push_back(call);
            }
        }
        EXPECT_EQ(rec_.log, pending);
        const std::vector<std::string>& made = gfx_.calls();
        // Runs backwards, so the value that stays in the map is the first occurrence of each
        // drawing.
        for (size_t i = made.size(); i-- > 0;) {
            if (made[i].rfind(boxText, 0) == 0) {
                at["MsgBox.Draw"] = i;
            } else if (made[i] == band) {
                at["SubtitleBar.Draw"] = i;
            }
        }
        EXPECT_EQ(at.count("MsgBox.Draw"),
                  size_t(std::count(c.calls.begin(), c.calls.end(), "MsgBox.Draw")));
        EXPECT_EQ(at.count("SubtitleBar.Draw"),
                  size_t(std::count(c.calls.begin(), c.calls.end(), "SubtitleBar.Draw")));
        EXPECT_EQ(Data(s.afterDraws) - before, uint32_t(c.scriptCalls));
        // The listed objects and the script draw in 2D; the subtitles close the frame.
        const std::vector<std::string>& drawn = gfx_.calls();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.front(), "SetMode2D(1)");
        EXPECT_EQ(drawn.back(), "SetMode2D(0)");
        // The failure screen's own black comes first: the filter's fade is looked for after it.
        const auto from = c.failing ? std::find_if(drawn.begin(), drawn.end(),
                                                   [](const std::string& d) {
                                                       return d.rfind("Draw2DTextRectReg", 0) == 0;
                                                   })
                                    : drawn.begin();
        // When the colour is not found, the index equals the number of calls. The checks below use
        // that as "not drawn".
        const size_t filterAt = size_t(std::find(from, drawn.end(), fade) - drawn.begin());
        const size_t stencilAt =
            size_t(std::find(drawn.begin(), drawn.end(), stencil) - drawn.begin());
        const size_t hudAt =
            size_t(std::find(drawn.begin(), drawn.end(), lifeFrame) - drawn.begin());
        EXPECT_EQ(filterAt < drawn.size(), c.filter != None);
        // The HUD's frame is expected in just those cases whose list begins with the combos.
        EXPECT_EQ(hudAt < drawn.size(), c.calls.front() == "HUDCombos.OnAfterDraw");
        if (c.filter == AfterHud) {
            EXPECT_LT(hudAt, filterAt);
            // The value in the map is a count of calls made before, not the index of a call. A
            // count of at most filterAt means the fade had not been drawn yet; a count above it,
            // as in the other branch, means it had.
            EXPECT_LE(at["HUDCombos.OnAfterDraw"], filterAt);
        } else if (c.filter == BeforeHud) {
            EXPECT_GT(hudAt, filterAt);
            EXPECT_GT(at["HUDCombos.OnAfterDraw"], filterAt);
        }
        // The message box draws over the HUD.
        if (at.count("MsgBox.Draw")) {
            EXPECT_LE(hudAt, at["MsgBox.Draw"]);
        }
        // The stencil mask after the boxes, before the subtitles.
        EXPECT_EQ(stencilAt < drawn.size(), !c.failing);
        if (!c.failing) {
            // Without a filter its index would be the size of the list and the comparison would
            // fail, so 0 stands in. Index 0 is the SetMode2D call, so the mask lies after it in
            // either case.
            EXPECT_LT(filterAt == drawn.size() ? 0 : filterAt, stencilAt);
            if (at.count("SubtitleBar.Draw")) {
                EXPECT_GT(at["SubtitleBar.Draw"], stencilAt);
            }
            if (at.count("MsgBox.Draw")) {
                EXPECT_LE(at["MsgBox.Draw"], stencilAt);
            }
        }
    }
    // The flags, the failure state, the mask and the filter are static and go back to rest for the
    // tests that follow.
    GM::Flags = 0;
    GM::ScreenFail.State = SCREENFAIL_IDLE;
    GM::StencilMask.OnStartGame();
    GM::ScreenFilter = {};
    rec_.onCall = nullptr;
}

// The manager takes the before-draw slot from an object that held it and passes the event on to
// that object. While the failure screen covers the picture, the world draw adds nothing and the
// event is not passed on.
TEST_F(GameManagerTest, TheWorldDrawAndTheBeforeDrawGiveWayToTheFailureScreen) {
    sQENOBJECT* previous = Object(1);
    Attach(previous, SyncBhv::UCID);
    qenGL_RegisterBeforeDraw(previous);
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* o = gm->GetObject();
    // A footprint in the snow, drawn last.
    MTH_VECTOR3 at{}, up{0, 0, 1}, ahead{1, 0, 0};
    GM::AddSnowFootStep(nullptr, &at, &up, &ahead, 1.0f, 0);
    // The HUD draws in the world pass while there is a player.
    ZVBhv_Player::pZVPlayers[0] = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
    size_t hudAt = 0;
    rec_.onCall = [&](const std::string& call) {
        if (call == "HUDArm.OnDraw") {
            hudAt = gfx_.calls().size();
        }
    };
    struct Case {
        int failing;
        std::vector<std::string> draw;
        int passedOn;
    } cases[] = {
        {0, {}, 1},
        {1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        GM::ScreenFail.State = c.failing ? SCREENFAIL_MENU : SCREENFAIL_IDLE;
        rec_.log.clear();
        gfx_.clear();
        o->pVTable->Draw(o);
        EXPECT_EQ(rec_.log, c.draw);
        const auto faces = gfx_.callsTo("PushAlphaFace");
        // The footprint is the one alpha face in this scene: one face in a normal frame, none
        // behind the failure screen.
        EXPECT_EQ(faces.size(), c.failing ? 0u : 1u);
        if (!c.failing) {
            EXPECT_LT(hudAt, gfx_.calls().size());
            // Nothing may be drawn after the footprint.
            EXPECT_EQ(gfx_.calls().back(), faces.back());
        }
        SyncBhv::beforeDraws = 0;
        // The event is answered with 1 whether or not the earlier holder was called, so the
        // counter is what tells the two cases apart.
        EXPECT_EQ(qenEV_Send(o, QEN_EVENT_BEFOREDRAW, nullptr, 0, 0), 1);
        EXPECT_EQ(SyncBhv::beforeDraws, c.passedOn);
    }
    rec_.onCall = nullptr;
    GM::ScreenFail.State = SCREENFAIL_IDLE;
    // No end event is sent in this test, so the footprint pool is freed by hand.
    GM::FootSteps.Destroy();
}

// The world pass draws the game particles, then the engine's, both before the HUD.
TEST_F(GameManagerTest, ParticlesDrawBeforeTheHudGameOnesFirst) {
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* o = gm->GetObject();
    ZVBhv_Player::pZVPlayers[0] = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
    MTH_VECTOR3 at{1, 2, 3};
    ParticleSystem.AddSmoke(&at, nullptr, 5.0f, 7.0f, 7.0f, ZVBHV_PARTSYS_SIZE_FCT(0), 0xFFFFFFFFu,
                            0xFFFFFFFFu, nullptr, 0.0f, 0.0f, 0.0f, 0u, -1, -1, -1);
    const sMTHMATRIX43 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    Hps::System* system = Hps::CreateSystem(identity, nullptr, nullptr, nullptr);
    ASSERT_NE(system, nullptr);
    Hps::Particle* p = system->pPS->AddParticle();
    ASSERT_NE(p, nullptr);
    // An odd size marks the engine's particle among the squares; the smoke is added with sizes of
    // 5 and 7.
    p->fSize = 11.0f;
    // The smoke takes its size in its first update.
    ParticleSystem.OnUpdate(1.0f / 60);
    // The HUD's own parts draw no squares: the squares are the two kinds of particles.
    o->pVTable->Draw(o);
    std::vector<float> drawn;
    for (const auto& q : gfx_.squares) {
        drawn.push_back(q.size);
    }
    ASSERT_GE(drawn.size(), 2u);
    // The last square is the engine's and the first is not, so the game's particles were drawn
    // before it.
    EXPECT_EQ(drawn.back(), 11.0f);
    EXPECT_NE(drawn.front(), 11.0f);
}

// The screen filter runs in real time under the scripts' slow motion (the frame time reaches the
// manager already scaled); a coefficient of 0 would give it 0 / 0, so it keeps the frame time
// then, said once for each such setting.
TEST_F(GameManagerTest, TheFilterKeepsRealTimeWhateverTheTimeCoefficient) {
    GmScript s;
    GM* gm = Manager(s);
    TraceRecorder trace;
    const struct {
        float coef, remaining;
        int traces;
    } cases[] = {{0.5f, 0.9f, 0}, {0.0f, 1.0f, 1}, {1.0f, 0.9f, 1}, {0.0f, 1.0f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coef);
        ZVBehaviour::SetTElapseCoef(c.coef);
        GM::ScreenFilter.SetFadeIO(0, 1.0f, 0);
        Frame(gm, 0.1f);
        EXPECT_FLOAT_EQ(GM::ScreenFilter.FadeRemaining, c.remaining);
        // A second frame at the same setting must add no trace. The expected counts run over the
        // whole table: 0, 1, 1, then 2 after the coefficient has been 1 in between and returns to
        // 0.
        Frame(gm, 0.1f);
        EXPECT_EQ(trace.count("elapsed-time coefficient"), c.traces);
    }
    // The coefficient belongs to all behaviours, so it goes back to normal speed.
    ZVBehaviour::SetTElapseCoef(1.0f);
}

TEST_F(GameManagerTest, AnObjectListedTwiceDrawsTwiceAndLeavesOnceAtATime) {
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* o = Object(1);
    Attach(o, SyncBhv::UCID);
    sQENOBJECT* other = Object(1);
    // The answer is the length of the list after the object was added, so 0 is free to mean that
    // it was refused.
    EXPECT_EQ(GM::RegisterAfterDraw(o), 1);
    EXPECT_EQ(GM::RegisterAfterDraw(other), 2);
    EXPECT_EQ(GM::RegisterAfterDraw(o), 3);
    SyncBhv::afterDraws = 0;
    gm->OnAfterDraw();
    EXPECT_EQ(SyncBhv::afterDraws, 2);
    // Of the entries o, other, o the first match goes and the rest move up, leaving other, o. The
    // order of drawing is kept.
    GM::UnregisterAfterDraw(o);
    ASSERT_EQ(GM::nAfterDraw, 2u);
    EXPECT_EQ(GM::AfterDraw[0], other);
    EXPECT_EQ(GM::AfterDraw[1], o);
    SyncBhv::afterDraws = 0;
    gm->OnAfterDraw();
    EXPECT_EQ(SyncBhv::afterDraws, 1);

    TraceRecorder trace;
    // An object never listed changes nothing; it is reported and the count stays at 2.
    GM::UnregisterAfterDraw(Object(1));
    EXPECT_EQ(trace.count("You tried to unregister a non-registered AfterDraw!!"), 1);
    EXPECT_EQ(GM::nAfterDraw, 2u);

    // The list holds 128: the next one is refused with a trace.
    GM::nAfterDraw = 0;
    // The same object fills all the places, as double entries are allowed.
    for (int i = 0; i < ZVBHV_GM_AFTERDRAW_MAX; ++i) {
        EXPECT_EQ(GM::RegisterAfterDraw(o), i + 1);
    }
    EXPECT_EQ(GM::RegisterAfterDraw(gm->GetObject()), 0);
    EXPECT_EQ(trace.count("after-draw list full"), 1);
    EXPECT_EQ(GM::nAfterDraw, uint32_t(ZVBHV_GM_AFTERDRAW_MAX));
    GM::nAfterDraw = 0;
}

// A pause saves the random generator's state and the matching resume gives it back. Pauses are
// counted, so just the outermost pair may save and restore; in between, paused frames put the
// generator to a fixed state.
TEST_F(GameManagerTest, NestedPausesKeepTheRandomStateAndOnlyTheManagerRuns) {
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* other = Object(1);
    Attach(other, SyncBhv::UCID);
    Start(other);
    // Values that the paused frames do not produce, so it shows at once which state is in place.
    __mthrndseed[0] = 91;
    __mthrndseed[3] = 94;
    __mthrndseedidx = 17;

    GM::PauseGame(1);
    // A paused frame between the two pauses: the second keeps the state of the first.
    Frame(gm);
    GM::PauseGame(1);
    EXPECT_EQ(GM::GlobalPauseCount, 2u);
    EXPECT_TRUE(GM::IsInPauseGame());
    rec_.log.clear();
    GUI_Manager::m_fTimeSinceNavigate = 0.0f;
    Frame(gm);
    Update(other, 1.0f / 60);
    // Each paused frame resets the generator; the game manager ran, the other did not.
    EXPECT_EQ(__mthrndseed[0], 1u);
    EXPECT_EQ(__mthrndseed[3], 4u);
    EXPECT_EQ(__mthrndseedidx, 0u);
    EXPECT_GT(GUI_Manager::m_fTimeSinceNavigate, 0.0f);
    EXPECT_EQ(SyncBhv::updates, 0);
    EXPECT_EQ(GM::TimeElapse, 0.0f);

    GM::PauseGame(0);
    EXPECT_FALSE(GM::IsInPauseGame());
    // One pause is still open, so the saved state is not back yet. The next resume brings the
    // count to 0 and restores 91, 94 and index 17.
    EXPECT_EQ(__mthrndseed[0], 1u);
    GM::PauseGame(0);
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
    EXPECT_EQ(__mthrndseed[0], 91u);
    EXPECT_EQ(__mthrndseed[3], 94u);
    EXPECT_EQ(__mthrndseedidx, 17u);

    // A running frame counts and steps every part.
    const uint32_t frames = GM::dwFrameCount;
    // After the resume the frame time is passed on again, the counter goes up by one and the other
    // behaviour gets its update.
    Frame(gm, 0.5f);
    Update(other, 1.0f / 60);
    EXPECT_EQ(GM::dwFrameCount, frames + 1);
    EXPECT_EQ(GM::TimeElapse, 0.5f);
    EXPECT_EQ(SyncBhv::updates, 1);
}

// On the demo disc START opens the pause message and not the inventory. The text is entry 13 of
// the general table, so the table lent here has 14 entries and the last one is recognisable.
TEST_F(GameManagerTest, StartPausesTheDemoAndResumesIt) {
    GmScript s;
    GM* gm = Manager(s);
    bhvGlobalFlags = BHV_GFLAG_DEMODISC;
    pad_has_ever_been_connected = 1;
    std::vector<std::string> texts(14, "unused");
    texts[13] = "PAUSED";
    MltTable general(texts);
    LentTable lent(&GM::pSysGeneralMlt, general);
    GM::m_MsgBox.Flags = 0;
    Touch(INP2_START);
    Frame(gm);
    EXPECT_TRUE(GM::IsInPauseGame());
    EXPECT_STREQ(GM::m_MsgBox.Text, "PAUSED");
    EXPECT_EQ(GM::m_MsgBox.Flags, MSGBOX_ON);
    EXPECT_EQ(GM::m_MsgBox.GetExitButton(), ZVBHV_INPUT_BUTTON_MESSAGE);
    // A frame without a new press leaves the pause as it is; the second press ends it.
    Frame(gm);
    EXPECT_TRUE(GM::IsInPauseGame());
    Touch(INP2_START);
    Frame(gm);
    EXPECT_FALSE(GM::IsInPauseGame());
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
}

// Outside the demo START opens the inventory and pauses with it; the second press undoes both,
// which the pause count of 0 confirms.
TEST_F(GameManagerTest, StartOpensAndClosesTheInventoryOutsideTheDemo) {
    GmScript s;
    GM* gm = Manager(s);
    GM::PlayerData.Flags = ZVBHV_GM_PLAYER_INVERTCAMERA;
    Touch(INP2_START);
    Frame(gm);
    EXPECT_TRUE(GM::IsInInventoryDisplay());
    EXPECT_TRUE(GM::IsInPauseGame());
    // Opening the inventory fills its sliders from the profile: the inverted camera, the flag set
    // above, arrives as 1 in option slider 1, while slider 0 stays 0.
    EXPECT_EQ(GM::m_DM_Inventory.OptionSliders[0], 0);
    EXPECT_EQ(GM::m_DM_Inventory.OptionSliders[1], 1);
    EXPECT_EQ(GM::m_DM_Inventory.SettingSliders[3], 0.5f);
    rec_.log.clear();
    Frame(gm);
    EXPECT_EQ(rec_.Only({"Inventory"}), std::vector<std::string>{"Inventory.Update"});
    Touch(INP2_START);
    Frame(gm);
    EXPECT_FALSE(GM::IsInInventoryDisplay());
    EXPECT_FALSE(GM::IsInPauseGame());
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
}

// Plays one frame for each row of the table and checks the removed state and the message box after
// it. State carries over from row to row, so the rows cannot be reordered: the first removal does
// nothing because the pad has not been readable yet.
TEST_F(GameManagerTest, ARemovedControllerPausesOnlyOnceItWasSeenAndOnlyItsButtonResumes) {
    GmScript s;
    GM* gm = Manager(s);
    bhvGlobalFlags = BHV_GFLAG_DEMODISC;
    MltTable general(std::vector<std::string>(17, "unused"));
    LentTable lent(&GM::pSysGeneralMlt, general);
    sINPCONTROLER& pad = inpControlers[0];
    struct Step {
        const char* name;
        bool readable;
        int touch; // a controller button touched this frame, -1 none
        int cardBusy;
        bool removedAfter;
        int boxesShown; // the box switched on this frame
    } steps[] = {
        {"removed before it was ever readable", false, -1, 0, false, 0},
        {"seen readable", true, -1, 0, false, 0},
        {"removed while the card is busy", false, -1, 1, false, 0},
        {"removed", false, -1, 0, true, 1},
        {"still removed", false, -1, 0, true, 1},
        {"plugged again, another button", true, INP2_CROSS, 0, true, 0},
        {"its button", true, INP2_START, 0, false, 0},
        {"running", true, -1, 0, false, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        // A held bit at this index means that the pad cannot be read, that is, it is not plugged
        // in.
        pad.buttons[INP2_NOTREADABLE] = st.readable ? 0 : INP_BIT_HELD;
        if (st.touch >= 0) {
            Touch(st.touch);
        }
        // A save in progress puts off the removal. The row after this one has the card free again
        // and the same unreadable pad, and there the pause begins.
        if (st.cardBusy) {
            GM::pIOContext->Begin_Write();
        } else {
            GM::pIOContext->End_Write();
        }
        // Cleared before each frame, so the flag shows whether this very frame switched the box
        // on. It is switched on again in each frame without a pad, and no longer once the pad is
        // back, although the game still waits for its button.
        GM::m_MsgBoxPadDis.Flags = 0;
        GM::m_MsgBoxPadDis.Text[0] = '\0';
        Frame(gm);
        EXPECT_EQ(GM::IsInPadDisconnected() != 0, st.removedAfter);
        EXPECT_EQ(int(GM::m_MsgBoxPadDis.Flags & MSGBOX_ON), st.boxesShown);
        if (st.boxesShown) {
            // The message is general system text 16, the built-in one in English, for port 1.
            EXPECT_NE(std::strstr(GM::m_MsgBoxPadDis.Text, "in controller port 1 has been removed"),
                      nullptr);
        }
    }
    // The removal paused once, over two unreadable frames, and the button released it once.
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
}

// The pad message is a format text with the port number as its only value. The cases show that %d,
// %i and %x with flags, width or precision are replaced, up to two of them; other conversions, a
// third one and an absurd width stay as text.
TEST_F(GameManagerTest, ThePadMessageHonoursOnlyIntegerConversions) {
    struct Case {
        const char* format;
        int size;
        const char* out;
    } cases[] = {
        {"Controller %d removed (port %d)", 512, "Controller 2 removed (port 2)"},
        {"%s %n %p %f", 512, "%s %n %p %f"},
        {"%d %d %d", 512, "2 2 %d"},
        {"%05x|%-3i|%%|%", 512, "00002|2  |%|%"},
        {"%d long text", 6, "2 lon"},
        {"%d", 1, ""},
        {"", 512, ""},
        {"%999999999999d", 512, "%999999999999d"},
        {"[%3d][%.2i]", 512, "[  2][02]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char out[512];
        // Filled with a letter, so a missing terminator shows up as trailing text; the last byte
        // ends the string in any case.
        std::memset(out, 'x', sizeof out);
        out[sizeof out - 1] = '\0';
        // The size includes the terminator: with 6, "2 long text" is cut to the five characters "2
        // lon", and with 1 there is room for the terminator alone.
        gmFormatPadMessage(out, c.size, c.format, 2);
        EXPECT_STREQ(out, c.out);
    }
}

// Checks what a level change saves, where it leads and what it notes in the profile. An empty name
// is the end of the campaign: the highest level becomes 27, one past the last campaign id 26. With
// single missions, leaving the mission goes to the front end and saves the player alone.
TEST_F(GameManagerTest, LevelSwitchSavesAndChoosesTheNextLevel) {
    // The level played is LOBBY, id 4 of mission 2; LOBBY_MPT2 (6) is of the same mission,
    // MISSILESILO2 (9) of the next.
    struct Case {
        const char* name;
        const char* level;
        uint32_t profileFlags;
        std::vector<std::string> calls;
        int32_t highest, start;
    } cases[] = {
        {"campaign end",
         "",
         0,
         {"save player", "save group", "save level", "Inventory.InvitePlayerToSave"},
         27,
         2},
        {"campaign end, one mission",
         "",
         ZVBHV_GM_PLAYER_SINGLEMISSION,
         {"save player", "Switch:FRONTEND"},
         27,
         0},
        {"same mission",
         "LOBBY_MPT2",
         ZVBHV_GM_PLAYER_SINGLEMISSION,
         {"save player", "save group", "save level", "Switch:LOBBY_MPT2"},
         6,
         6},
        {"other mission",
         "MISSILESILO2",
         ZVBHV_GM_PLAYER_SINGLEMISSION,
         {"save player", "Switch:FRONTEND"},
         0,
         0},
        {"campaign",
         "MISSILESILO2",
         0,
         {"save player", "save group", "save level", "Switch:MISSILESILO2"},
         9,
         9},
    };
    GmScript s;
    Manager(s);
    Attach<StateRecorderBhv>(Object(1), StateRecorderBhv::UCID)->name = "r";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GM::InitPlayerData();
        GM::PlayerData.Flags |= c.profileFlags;
        // The switch reads the level being left from this name and marks its bit, 1 << 4 for
        // LOBBY, in VisitedLevels.
        std::strcpy(sLevelToLoad, "LOBBY");
        GM::PlayerData.HighestLevel = 0;
        rec_.log.clear();
        StateRecorderBhv::log.clear();
        // The flag stays set once a switch has been asked for, so it is cleared before each case.
        qenEngine->Flags &= ~QEN_ENFLAG_LEVELSWITCH;
        GM::LevelSwitch(c.level);
        std::vector<std::string> calls;
        for (const std::string& l : StateRecorderBhv::log) {
            // Cuts off the three leading characters that carry the recorder's name.
            calls.push_back(l.substr(3));
        }
        // The saves, the invitation and the switch come from three separate sources and are joined
        // in this fixed order. The comparison proves the order of the saves, but not that of the
        // groups among each other.
        for (const std::string& l : rec_.Only({"Inventory.Invite"})) {
            calls.push_back(l);
        }
        if (qenEngine->Flags & QEN_ENFLAG_LEVELSWITCH) {
            calls.push_back(std::string("Switch:") + qenEngine->NextLevel);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(GM::PlayerData.HighestLevel, c.highest);
        EXPECT_EQ(GM::PlayerData.StartLevel, c.start);
        EXPECT_EQ(GM::PlayerData.VisitedLevels, 1u << 4);
        EXPECT_FALSE(GM::PlayerData.Flags & ZVBHV_GM_PLAYER_FRESH);
    }
}

// An unknown name has no id to shift by, so the mask of visited levels must stay as it was.
TEST_F(GameManagerTest, AnUnknownCurrentLevelMarksNoVisitedBit) {
    GmScript s;
    Manager(s);
    std::strcpy(sLevelToLoad, "NOWHERE");
    GM::PlayerData.VisitedLevels = 0;
    GM::LevelSwitch("NEXT");
    EXPECT_EQ(GM::PlayerData.VisitedLevels, 0u);
}

// Walkers report to a slot together with the number expected there. Two of three reports do
// nothing and are forgotten at the end of the frame; were they kept, the three reports of the next
// case would come on top of them.
TEST_F(GameManagerTest, ASynchronisationSlotFiresOnlyWhenEveryWalkerReported) {
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* walker = Object(1);
    Attach(walker, SyncBhv::UCID);
    TraceRecorder trace;
    struct Case {
        int reports;
        std::vector<std::pair<int, int>> synced;
    } cases[] = {{2, {}}, {3, {{5, 3}}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reports);
        SyncBhv::synced.clear();
        for (int i = 0; i < c.reports; ++i) {
            GM::NotifySynchroReachNode(5, 3);
        }
        // There are slots 0 to 63. Each of the three cases makes these two bad reports, which
        // gives the 6 traces counted at the end.
        GM::NotifySynchroReachNode(64, 1);
        GM::NotifySynchroReachNode(-1, 1);
        Frame(gm);
        EXPECT_EQ(SyncBhv::synced, c.synced);
        EXPECT_EQ(GM::SyncNodeCount[5], 0);
    }
    EXPECT_EQ(trace.count("synchronisation slot"), 6);
}

// The registry fills from the top: the first behaviour lands in place 127 and the 128th in place
// 0. The 129th finds no room and is dropped.
TEST_F(GameManagerTest, TheSpawnedRegistryHolds128BehavioursAnd32Classes) {
    // The registry keeps the pointers only: any distinct addresses do.
    static char places[ZVBHV_GM_SPAWNED_MAX + 1];
    std::vector<ZVBhv_Basic*> bhvs;
    for (char& p : places) {
        bhvs.push_back(reinterpret_cast<ZVBhv_Basic*>(&p));
    }
    for (ZVBhv_Basic* b : bhvs) {
        GM_RegisterSpawnedObject(b);
    }
    EXPECT_EQ(GM::SpawnedObjectNum, uint32_t(ZVBHV_GM_SPAWNED_MAX));
    EXPECT_EQ(GM::pSpawnedObject[127], bhvs[0]);
    EXPECT_EQ(GM::pSpawnedObject[0], bhvs[127]);
    EXPECT_EQ(std::count(std::begin(GM::pSpawnedObject), std::end(GM::pSpawnedObject), bhvs[128]),
              0);
    // The sixth behaviour sits in place 127 - 5 = 122, which becomes null.
    GM_UnregisterSpawnedObject(bhvs[5]);
    EXPECT_EQ(GM::pSpawnedObject[122], nullptr);
    // This one never got a place, so removing it must not lower the count: 128 less the one
    // removed above is 127.
    GM_UnregisterSpawnedObject(bhvs[128]);
    EXPECT_EQ(GM::SpawnedObjectNum, uint32_t(ZVBHV_GM_SPAWNED_MAX - 1));
    // The freed slot is the highest free one.
    GM_RegisterSpawnedObject(bhvs[128]);
    EXPECT_EQ(GM::pSpawnedObject[122], bhvs[128]);

    GM::SpawnedObjectUCIDNum = 0;
    std::vector<sQENZVCLASS> classes(ZVBHV_GM_SPAWNEDUCID_MAX + 1);
    for (sQENZVCLASS& c : classes) {
        // Each class is offered twice, 66 calls for 33 classes. The count of 32 and the last class
        // in place 31 show that doubles are ignored and the 33rd is refused.
        GM::RegisterSpawnedObjectUCID(&c);
        GM::RegisterSpawnedObjectUCID(&c);
    }
    EXPECT_EQ(GM::SpawnedObjectUCIDNum, uint32_t(ZVBHV_GM_SPAWNEDUCID_MAX));
    EXPECT_EQ(GM::pSpawnedObjectUCID[31], &classes[31]);
    // The static table still points into the local vector, so its count is cleared before the
    // vector goes.
    GM::SpawnedObjectUCIDNum = 0;
}

TEST_F(GameManagerTest, NativesWriteOnlyRowsOfTheColourTableAndSetTheDisguise) {
    GmScript s;
    s.colours = 2;
    Manager(s);
    // A row is six words. In row 1 the cone's 3 to 6 stay in the last four words and the door's 8
    // and 9 take the first two; in row 0 the icon changes word 0, and word 3 keeps the script's
    // 0x10A.
    uint32_t* rows = GM::DrawMapColor.get();
    gmnDrawMapSetColorCone(1, 1, 2, 3, 4, 5, 6);
    gmnDrawMapSetColorIcon(0, 7);
    gmnDrawMapSetColorDoor(1, 8, 9);
    EXPECT_EQ(rows[0], 7u);
    EXPECT_EQ(rows[3], 0x10Au);
    EXPECT_EQ(std::vector<uint32_t>(rows + 6, rows + 12),
              (std::vector<uint32_t>{8, 9, 3, 4, 5, 6}));
    TraceRecorder trace;
    // Row 2 is the first one past the table and -1 lies before it; both are refused with a trace.
    gmnDrawMapSetColorIcon(2, 1);
    gmnDrawMapSetColorCone(-1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(trace.count("outside the table"), 2);

    struct Case {
        int type;
        uint32_t before, after;
    } cases[] = {{1, 0, ZVBHV_GM_FLAG_DISGUISED},
                 {0, ZVBHV_GM_FLAG_DISGUISED, 0},
                 {2, ZVBHV_GM_FLAG_DISGUISED, ZVBHV_GM_FLAG_DISGUISED},
                 {-1, 0, 0}};
    // Type 1 puts the disguise on and 0 takes it off; other values leave the flag as it was,
    // whichever way it stood.
    for (const Case& c : cases) {
        GM::Flags = c.before;
        gmnSelectDisguiseType(c.type);
        EXPECT_EQ(GM::Flags, c.after);
        EXPECT_EQ(gmnIsDisguise(), c.after ? 1 : 0);
    }
    GM::Flags = 0;
}

// Which states are loaded depends on the profile. A fresh profile brings the game state alone; a
// saved group must match before the group is loaded, and the level needs group and level to match,
// so a level id of 7 under group 6 is not enough.
TEST_F(GameManagerTest, PostStartLoadsTheStatesTheProfileSavedForThisGroupAndLevel) {
    struct Case {
        uint32_t flags;
        int32_t group, level;
        std::vector<std::string> loads;
    } cases[] = {
        {0, 5, 7, {"load game", "load player", "load group", "load level"}},
        {0, 5, 8, {"load game", "load player", "load group"}},
        {0, 6, 7, {"load game", "load player"}},
        {ZVBHV_GM_PLAYER_FRESH, 5, 7, {"load game"}},
    };
    bGameAndPlayerData_InitDone = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.level);
        // The ids are compared with the profile as the player state brings it back.
        GM::InitPlayerData();
        GM::PlayerData.Flags = c.flags;
        GM::PlayerData.SavedGroupID = c.group;
        GM::PlayerData.SavedLevelID = c.level;
        std::memcpy(ZVBhv_IO::GetPlayerStateBuffer(), &GM::PlayerData, sizeof GM::PlayerData);
        StateRecorderBhv::log.clear();
        sQENOBJECT* other = Object(1);
        // The recorder is attached before the manager starts, so that it is there to receive the
        // load events of the start.
        Attach<StateRecorderBhv>(other, StateRecorderBhv::UCID)->name = "r";
        GmScript s;
        GM* gm = Manager(s);
        std::vector<std::string> loads;
        for (const std::string& l : StateRecorderBhv::log) {
            loads.push_back(l.substr(3));
        }
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(GM::GroupID, 5);
        EXPECT_EQ(GM::LevelID, 7);
        // Ends the level and destroys both objects, so that the next case has a single recorder
        // and a single manager.
        qenEV_Send(gm->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
        qenOB_Destroy(gm->GetObject());
        qenOB_Destroy(other);
    }
}

TEST_F(GameManagerTest, LevelAndMissionTablesAnswerForEveryIdAndNoneOutside) {
    // The missions of the level ids, written out from the table of ranges.
    const uint8_t missions[ZVBHV_GM_LEVEL_COUNT] = {0, 0, 1, 1, 2, 2,   2,   2,   3,   3,  3,
                                                    4, 4, 5, 5, 5, 6,   6,   6,   7,   7,  7,
                                                    7, 8, 8, 8, 8, 255, 255, 255, 255, 255};
    for (unsigned id = 0; id < ZVBHV_GM_LEVEL_COUNT; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GM::GetLevelToMissionID(id), missions[id]);
        // Every campaign id names a level the shell can load, in the shell's order.
        const char* expected = id < 27 ? LvlToDirMap[id + 1].level : "";
        EXPECT_STREQ(GM::GetLevelName(id), expected);
    }
    EXPECT_STREQ(GM::GetLevelName(2), "KORVEL");
    // The first id past the table, a large one and a -1 passed as unsigned must be caught by the
    // range check.
    for (unsigned id : {32u, 1000u, unsigned(-1)}) {
        EXPECT_EQ(GM::GetLevelToMissionID(id), 255);
        EXPECT_STREQ(GM::GetLevelName(id), "");
    }

    TraceRecorder trace;
    // A writable array and not a literal, because GetLevelID turns the name into capitals in
    // place.
    char name[] = "korvel";
    EXPECT_EQ(GM::GetLevelID(name), 2);
    EXPECT_STREQ(name, "KORVEL");
    char missing[] = "nowhere";
    EXPECT_EQ(GM::GetLevelID(missing), -1);
    EXPECT_TRUE(trace.contains("Could not find this level: <NOWHERE>"));

    EXPECT_EQ(GM::GetMissionToLevelID(0), 0);
    // A mission answers with its first level: the table above has its first 3 at index 8 and its
    // first 8 at index 23.
    EXPECT_EQ(GM::GetMissionToLevelID(3), 8);
    EXPECT_EQ(GM::GetMissionToLevelID(8), 23);
    // Checked before the bad call, so the trace can only come from mission 9, the first that does
    // not exist.
    EXPECT_FALSE(trace.contains("\"Unkown Level ID!!\""));
    EXPECT_EQ(GM::GetMissionToLevelID(9), -1);
    EXPECT_TRUE(trace.contains("\"Unkown Level ID!!\""));
}

TEST_F(GameManagerTest, SubtitleColoursAndCheatSequencesAreTheGamesData) {
    const uint32_t colours[ZVBHV_GM_SUBTITLE_COLORS] = {
        0xFFFFFFFF, 0xFFFFFFFF, 0xFFF88BFF, 0xB9FF8BFF, 0x8BFFE2FF, 0x8BDDFFFF, 0x8B96FFFF,
        0xB18BFFFF, 0xFF998BFF, 0x8BDDFFFF, 0x8BFF9EFF, 0x8B93FFFF, 0xC2FF8BFF, 0xFFB78BFF,
        0x8BF0FFFF, 0x8B93FFFF, 0xD78BFFFF, 0xFF998BFF, 0x8BFFE2FF, 0xC2FF8BFF, 0xFF998BFF,
        0x8BDDFFFF, 0xB9FF8BFF, 0xFF998BFF, 0xB9FF8BFF};
    EXPECT_TRUE(std::equal(std::begin(colours), std::end(colours), gSubtitleColor));
    EXPECT_STREQ(mltLanguageName[0], "ENG");
    EXPECT_STREQ(mltLanguageName[6], "JAP");

    // Every sequence but one is made of button letters; that one can never be entered.
    const std::string buttons = "yxlrwb";
    for (int k = 0; k < ZVBHV_GM_CHEAT_COUNT; ++k) {
        SCOPED_TRACE(k);
        const std::string code = gCheatCodes[k];
        // True when the sequence has no character outside the six button letters; for entry 4,
        // made of # signs, it must be false.
        const bool enterable = code.find_first_not_of(buttons) == std::string::npos;
        EXPECT_EQ(enterable, k != 4);
    }
    EXPECT_STREQ(gCheatCodes[4], "##########");
    EXPECT_STREQ(gCheatCodes[0], "bwxlyrbxwly");
    EXPECT_STREQ(gCheatCodes[15], "lyrxbylrwxlybrxwlyr");
    EXPECT_STREQ(gCheatCodes[25], "rylxwrbylxwrbylxwry");
}

TEST_F(GameManagerTest, CheatsResetClearsTheMaskThePlasmaFlagAndTheHeadSize) {
    // Runs with no cheat on and with two bits set: the plasma flag and the mask must be cleared in
    // both.
    for (uint32_t cheats : {0u, ZVBHV_GM_CHEAT_BIGHEADS | 0x1u}) {
        SCOPED_TRACE(cheats);
        GM::Cheats = cheats;
        ZVBhv_Player::bFusion = 1;
        SetHeadsSizeCheat(2.0f);
        EXPECT_EQ(GM::CheatsReset(), 1);
        EXPECT_EQ(GM::Cheats, 0u);
        EXPECT_EQ(ZVBhv_Player::bFusion, 0u);
        EXPECT_EQ(SetHeadsSizeCheat(1.0f), 1.0f);
    }
}

// The switch in the game data decides first: with subtitles off the call returns 0 and the bar
// stays empty. With them on, the line's text, colour and font reach the bar.
TEST_F(GameManagerTest, SubtitlesAreShownOnlyWhileSwitchedOn) {
    MltTable table({"zero", "one"});
    GM::m_SubtitleBar.Clear();
    GM::GameData.Subtitles = 0;
    EXPECT_EQ(GM::DisplaySubtitleBar(table, 1, 2.0f, 0xFFFFFFFF, 255, 3), 0);
    EXPECT_FALSE(GM::m_SubtitleBar.IsShowing());
    GM::GameData.Subtitles = 1;
    EXPECT_EQ(GM::DisplaySubtitleBar(table, 1, 2.0f, 0x123456FF, 255, 3), 1);
    EXPECT_STREQ(GM::m_SubtitleBar.Page(0), "one");
    EXPECT_EQ(GM::m_SubtitleBar.Font, 1u);
    EXPECT_EQ(GM::m_SubtitleBar.Colour, 0x123456FFu);
    // A lower priority is refused while the line shows.
    EXPECT_EQ(GM::DisplaySubtitleBar(table, 0, 2.0f, 0xFFFFFFFF, 255, 2), 0);
    EXPECT_STREQ(GM::m_SubtitleBar.Page(0), "one");
    GM::m_SubtitleBar.Clear();
}

// The caller asks for button 14. Edition 2 gets exit button 2 in its place, while edition 1 keeps
// the 14.
TEST_F(GameManagerTest, TheMessageBoxTakesALevelTextAndTheJapaneseExitButton) {
    const uint32_t edition = DV_Version_Type;
    for (uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        DV_Version_Type = version;
        std::vector<std::string> texts(43, "unused");
        texts[42] = "Level text 42";
        MltTable level(texts);
        LentTable lent(&GM::pLevelMlt, level);
        EXPECT_EQ(GM::MsgBoxPrepare(42, ZVBHV_INPUT_BUTTON_TYPE(14), 0, nullptr), 1);
        EXPECT_EQ(GM::m_MsgBox.GetExitButton(), version == 2 ? 2 : 14);
        if (version != 2) {
            EXPECT_STREQ(GM::m_MsgBox.Text, "Level text 42");
        }
    }
    DV_Version_Type = edition;
    GM::m_MsgBox.Flags = 0;
    EXPECT_EQ(GM::MsgBoxSwitchOn(), 1);
    // Switching the box on also pauses the game, so the test has to resume it at the end.
    EXPECT_TRUE(GM::IsInPauseGame());
    EXPECT_EQ(GM::m_MsgBox.Flags & MSGBOX_ON, MSGBOX_ON);
    GM::PauseGame(0);
}

TEST_F(GameManagerTest, TheGearNativeWritesOnlyRowsOfTheTable) {
    GmScript s;
    // Load and not Manager: the script memory is needed, but no level start, which would fill the
    // gear table.
    Load(s);
    std::fill(std::begin(GM::GearSettings), std::end(GM::GearSettings), ZVBHV_GEAR_SETTING{});
    // The log block serves as a gear record: 16 words are enough for the 11 of a row.
    const uint32_t record = s.log; // a script block of 16 words, the first one 0
    uint32_t* words = reinterpret_cast<uint32_t*>(rig_->thread->dataBase + record);
    for (int i = 0; i < 11; ++i) {
        words[i] = 0x100u + uint32_t(i);
    }
    TraceRecorder trace;
    // The native takes the record's address and copies it into the row: word 10 was set to 0x100 +
    // 10 = 0x10A. Rows -1 and 19 lie just outside the table, whose last row is 18.
    vsGMSetGearSettings(18, hostAddr(words));
    EXPECT_EQ(GM::GearSettings[18].Words[10], 0x10Au);
    for (int row : {-1, 19}) {
        vsGMSetGearSettings(row, hostAddr(words));
    }
    EXPECT_EQ(trace.count("gear row"), 2);
    // An address outside the script's data is refused before anything is copied, so row 0 keeps
    // the zeros from the fill above.
    vsGMSetGearSettings(0, 0x10);
    EXPECT_EQ(GM::GearSettings[0].Words[0], 0u);
    EXPECT_TRUE(trace.contains("outside script memory"));
}

// The first three characters of the name are replaced by the code of the game's language, whatever
// they were. Each table holds its own name as its text, which shows which one was really loaded.
TEST_F(GameManagerTest, TextTablesComeInTheGameLanguageWhateverPrefixTheScriptGives) {
    // Every language's variant of the system table, and of a table whose name is the prefix.
    const char* codes[] = {"ENG", "DUT", "FRN", "GER", "ITA", "SPA", "JAP"};
    std::vector<GdbIndexEntry> index;
    for (const char* base : {"_SYSTEM_MLT", ""}) {
        for (const char* code : codes) {
            index.push_back({std::string(code) + base, GDB_TYPE_MLT});
        }
    }
    GdbBuilder db;
    db.index(index);
    // The loads come in the order the tables are asked for below.
    const std::vector<std::string> order = {"_SYSTEM_MLT", "", "_SYSTEM_MLT"};
    // Three requests below succeed, and for each of them all seven languages are put into the
    // database; the wrong choice would therefore load and show a wrong text rather than fail.
    for (const std::string& base : order) {
        for (uint32_t i = 0; i < 7; ++i) {
            db.load(codes[i] + base, gdbTextEntry(i, {codes[i] + base}));
        }
    }
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    auto text = [](sGDBMLT* t) {
        return t ? std::string(t->text.get() + t->offsets.get()[0]) : std::string("(none)");
    };
    auto loaded = [&] {
        int n = 0;
        // Counts the entries in use, so a table loaded by the way or not given back is noticed.
        for (const GdbIndexEntry& e : index) {
            n += gdbGetEntrie(e.name.c_str())->refCount != 0;
        }
        return n;
    };

    GM::GameData.Language = 2;
    sGDBMLT* system = GM::LoadMLT("ENG_SYSTEM_MLT");
    EXPECT_EQ(text(system), "FRN_SYSTEM_MLT");
    EXPECT_EQ(loaded(), 1);
    // A name shorter than the prefix: the result is the bare code, "FRN".
    sGDBMLT* shortName = GM::LoadMLT("AB");
    EXPECT_EQ(text(shortName), "FRN");
    EXPECT_EQ(loaded(), 2);
    gdbFree(system);
    gdbFree(shortName);

    // A language no table has counts as the first.
    GM::GameData.Language = 9;
    sGDBMLT* fallback = GM::LoadMLT("XXX_SYSTEM_MLT");
    EXPECT_EQ(text(fallback), "ENG_SYSTEM_MLT");
    gdbFree(fallback);
    EXPECT_EQ(loaded(), 0);

    // A missing table is no table; a name too long for the copy is refused.
    TraceRecorder trace;
    EXPECT_EQ(GM::LoadMLT("ENG_NOTHING_MLT"), nullptr);
    EXPECT_FALSE(trace.contains("too long"));
    // 31 characters and the terminator just fit. That name is merely not found, while 32
    // characters are refused as too long.
    const std::string longest(31, 'A'), tooLong(32, 'A');
    EXPECT_EQ(GM::LoadMLT(longest.c_str()), nullptr);
    EXPECT_FALSE(trace.contains("too long"));
    EXPECT_EQ(GM::LoadMLT(tooLong.c_str()), nullptr);
    EXPECT_TRUE(trace.contains("too long"));
}

// --- The mission-failed screen ------------------------------------------------------------------

namespace {

// An input context whose pad thread the test plays: samples written before the wait are what the
// wait's first pass reads.
class ScriptedPad : public cINPCONTEXT {
public:
    ScriptedPad() {
        // Makes this object the current input context through both pointers; the destructor clears
        // them, so that neither is left pointing at a dead object.
        pCurrent = this;
        m_gpCurrent = this;
    }
    ~ScriptedPad() {
        pCurrent = nullptr;
        m_gpCurrent = nullptr;
    }
    int Initialize(int, int) override { return 1; }
    int Release() override { return 1; }
    int CountControlers() override { return 1; }
    int SetRumble(int, INP_RUMBLE_MOTOR, float) override { return 0; }
    // Publishes one pad sample with the given buttons down. The slot is wiped first, so buttons
    // not listed count as released; EndWrite makes the sample available to the reader.
    void Hold(std::initializer_list<int> sampleButtons) {
        CInp2ControllerState* slot = GetWriteSlot();
        slot[0] = CInp2ControllerState{};
        for (int b : sampleButtons) {
            slot[0].buttons[b] = 1;
        }
        EndWrite();
    }
};

} // namespace

// Adds a sound recorder to the manager fixture and takes back what a failure leaves behind:
// pauses, the screen's state, the edition, the test-run flag and the language.
class ScreenFailTest : public GameManagerTest {
protected:
    void TearDown() override {
        // The wrist menu's lines go back to the level's pool before it is emptied, as the
        // level's end gives them back: a later test's end of the HUD would free them again.
        GM::HUD.Arm.OnEndGame();
        // The screen's freezes, as the level's end discards them.
        while (GM::GlobalPauseCount) {
            zvbuSetPause(0);
        }
        GM::ScreenFail = CScreenFail{};
        DV_Version_Type = 0;
        Testing_LoadAllLevels = 0;
        GM::GameData.Language = 0;
        GameManagerTest::TearDown();
    }
    // The level switch asked for, or "(none)".
    static std::string Switched() {
        // Reads the request and clears it, so a second call reports just what was asked for in
        // between. "Switch:" with nothing after it is a switch to the empty name.
        if (!(qenEngine->Flags & QEN_ENFLAG_LEVELSWITCH)) {
            return "(none)";
        }
        qenEngine->Flags &= ~QEN_ENFLAG_LEVELSWITCH;
        return std::string("Switch:") + qenEngine->NextLevel;
    }
    RecordingAudContext aud_;
};

// The fade freezes every other behaviour but not the game manager (without the paused flag),
// darkens the screen and lowers picture and sound together over 2 s, never below silence; the
// next level's start gives the volume back.
TEST_F(ScreenFailTest, TheFadeDarkensAndSilencesOverTwoSecondsAndTheVolumeComesBack) {
    GmScript s;
    GM* gm = Manager(s);
    sQENOBJECT* other = Object(1);
    Attach(other, SyncBhv::UCID);
    Start(other);
    GM::FX[3] = 23;
    aud_.global = 0.8f;
    // The second argument asks for the fade; the later tests pass 0 and skip it.
    GM::DisplayFailed(0, 1);
    EXPECT_EQ(GM::ScreenFail.State, SCREENFAIL_FADING);
    EXPECT_EQ(GM::GlobalPauseCount, 1u);
    EXPECT_FALSE(GM::IsInPauseGame());

    rec_.log.clear();
    // Two frames of 0.5 s are half of the 2 s: the volume is 0.8 * 0.5 = 0.4 and the black's alpha
    // 255 * 0.5, cut to 127.
    Frame(gm, 0.5f);
    Frame(gm, 0.5f);
    Update(other, 0.5f);
    EXPECT_EQ(SyncBhv::updates, 0);
    // The manager's update stops at the screen: nothing after it ran.
    EXPECT_EQ(rec_.Only({"HUD", "Music", "SecurityManager"}), std::vector<std::string>{});
    EXPECT_FLOAT_EQ(aud_.global, 0.4f);
    gfx_.clear();
    // A 0 while the fade runs lets the other overlays draw; from the movie state on the answer is
    // 1 and the screen stands alone.
    EXPECT_EQ(GM::ScreenFail.AfterDraw(), 0);
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{"SetMode2D(1)", fakeCall("Set2DColor", 127u),
                                                      fakeCall("Draw2DTextRectReg", 23, 0, 0, 0,
                                                               640, 480, (signed char)0, 0.0f)}));

    // The step that passes the end leaves the movie state next and the volume at silence.
    Frame(gm, 1.2f);
    EXPECT_EQ(GM::ScreenFail.State, SCREENFAIL_MOVIE);
    EXPECT_EQ(aud_.global, 0.0f);
    gfx_.clear();
    EXPECT_EQ(GM::ScreenFail.AfterDraw(), 1);
    EXPECT_EQ(gfx_.calls()[1], fakeCall("Set2DColor", 255u));

    // A second fade restarts from the volume before the first.
    GM::DisplayFailed(0, 1);
    Frame(gm, 1.0f);
    EXPECT_FLOAT_EQ(aud_.global, 0.4f);
    // Giving the volume back belongs to Start. It happens once: the second Start below finds
    // nothing to restore and leaves 0.3 alone.
    GM::ScreenFail.Start();
    EXPECT_FLOAT_EQ(aud_.global, 0.8f);
    EXPECT_EQ(GM::ScreenFail.State, SCREENFAIL_IDLE);
    // A level that did not fade leaves the volume alone.
    aud_.global = 0.3f;
    GM::ScreenFail.Start();
    EXPECT_FLOAT_EQ(aud_.global, 0.3f);
}

// Without a movie: the subtitles go, every sound stops and the menu shows with its first line
// selected; the stick flips the selection either way and the confirm button acts on it, in
// every edition.
TEST_F(ScreenFailTest, WithoutAMovieTheMenuChoosesWithTheStickAndConfirms) {
    GmScript s;
    GM* gm = Manager(s);
    GM::FX[3] = 23;
    std::strcpy(sLevelToLoad, "LOBBY");
    Attach<StateRecorderBhv>(Object(1), StateRecorderBhv::UCID)->name = "r";
    GM::PlayerData.Flags |= ZVBHV_GM_PLAYER_SINGLEMISSION;
    const uint32_t visited = GM::PlayerData.VisitedLevels;
    const ZVBHV_INPUT_CONFIG* config = GM::Input.GetConfig();
    ASSERT_NE(config, nullptr);
    // The button and the stick are read from the active configuration, so the test does not depend
    // on a fixed layout.
    const int confirm = config->Button[0].Buttons[0];
    const int stick = config->Axe[ZVBHV_INPUT_AXE_MOVE];

    struct Case {
        uint32_t edition;
        int flips;
        std::string chosen;
    } cases[] = {
        {0, 0, "Switch:LOBBY"}, {0, 1, "Switch:"}, {2, 2, "Switch:LOBBY"}, {2, 3, "Switch:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flips);
        DV_Version_Type = c.edition;
        // Starts from an idle screen again, as the case before left it in the menu.
        GM::ScreenFail.Start();
        GM::DisplayFailed(0, 0);
        rec_.log.clear();
        aud_.calls.clear();
        StateRecorderBhv::log.clear();
        GM::m_SubtitleBar.Display(nullptr, 0, 100.0f, 0xFFFFFFFFu, 255u, 1, 1, 0);
        // No movie name is set, so this one frame goes straight to the menu.
        Frame(gm);
        EXPECT_FALSE(GM::m_SubtitleBar.IsShowing());
        EXPECT_EQ(aud_.calls, std::vector<std::string>{"KillAllSounds()"});
        ASSERT_EQ(GM::ScreenFail.State, SCREENFAIL_MENU);
        EXPECT_EQ(GM::ScreenFail.Selection, 0);

        // The first menu frame restarts the blink at full brightness on the first line.
        Frame(gm, 0.5f);
        gfx_.clear();
        EXPECT_EQ(GM::ScreenFail.AfterDraw(), 1);
        const std::vector<std::string> menu = {
            "SetMode2D(1)",
            fakeCall("Set2DColor", 255u),
            fakeCall("Draw2DTextRectReg", 23, 0, 0, 0, 640, 480, (signed char)0, 0.0f),
            "SetFont(0)",
            fakeCall("Set2DColor", 0xFFFFFFFFu),
            fakeCall("TextOutG", "- Continue and try again", 175, 300, GFX_TEXT_JUSTIF(0),
                     GFX_TEXT_JUSTIF(0)),
            "SetFont(0)",
            fakeCall("Set2DColor", 0xFFFFFF80u),
            fakeCall("TextOutG", "- Quit", 175, 320, GFX_TEXT_JUSTIF(0), GFX_TEXT_JUSTIF(0))};
        EXPECT_EQ(gfx_.calls(), menu);
        // Half a cycle later the selected line is at half alpha.
        Frame(gm, 1.0f);
        gfx_.clear();
        GM::ScreenFail.AfterDraw();
        // The blink has the first line at alpha 0x7F after 1 s; the line not selected stays at
        // 0x80 and does not blink.
        EXPECT_EQ(gfx_.calls()[4], fakeCall("Set2DColor", 0xFFFFFF7Fu));

        for (int f = 0; f < c.flips; ++f) {
            // A touched vertical axis flips between the two lines whatever its sign, so an odd
            // number of flips ends on "Quit". Each flip also restarts the blink.
            inpControlers[0].axes[stick][INP_STICK_Y] |= uint8_t(INP_BIT_TOUCHED);
            Frame(gm);
            EXPECT_EQ(GM::ScreenFail.BlinkPhase, 0.0f);
        }
        EXPECT_EQ(GM::ScreenFail.Selection, c.flips % 2);
        // Moving the selection asks for nothing; the switch comes with the confirm button.
        EXPECT_EQ(Switched(), "(none)");
        Touch(confirm);
        Frame(gm);
        EXPECT_EQ(Switched(), c.chosen);
        // Nothing saved, nothing marked visited, whatever the mode.
        EXPECT_TRUE(StateRecorderBhv::log.empty());
        EXPECT_EQ(GM::PlayerData.VisitedLevels, visited);
    }
}

// After the movie, the wait restarts the level on logical button 0 and leaves it on button 2,
// the two exchanged in the Japanese edition, continue winning when both come; a test run over
// the levels leaves at once. The movie path carries the language's prefix.
TEST_F(ScreenFailTest, AfterTheMovieTheWaitChoosesByEditionAndTheLanguageNamesTheMovie) {
    GmScript s;
    GM* gm = Manager(s);
    std::strcpy(sLevelToLoad, "LOBBY");
    struct Case {
        uint32_t edition;
        std::initializer_list<int> held;
        uint32_t testRun;
        std::string chosen;
        // Pressed and seen before the failure: a press the movie swallowed must not choose.
        std::initializer_list<int> before = {};
    } cases[] = {
        {0, {INP2S_CROSS}, 0, "Switch:LOBBY"},
        {0, {INP2S_CIRCLE}, 0, "Switch:"},
        {0, {INP2S_CROSS, INP2S_CIRCLE}, 0, "Switch:LOBBY"},
        {2, {INP2S_CROSS}, 0, "Switch:"},
        {2, {INP2S_CIRCLE}, 0, "Switch:LOBBY"},
        {2, {INP2S_CROSS, INP2S_CIRCLE}, 0, "Switch:LOBBY"},
        {0, {INP2S_CROSS}, 1, "Switch:"},
        {0, {INP2S_CIRCLE}, 0, "Switch:", {INP2S_CROSS}},
    };
    GM::GameData.Language = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edition) + " " + std::to_string(c.held.size()) + " " +
                     std::to_string(c.testRun));
        DV_Version_Type = c.edition;
        Testing_LoadAllLevels = c.testRun;
        // Made anew for each case: its constructor installs it and its destructor takes it away at
        // the end of the loop body.
        ScriptedPad pad;
        if (c.before.size()) {
            pad.Hold(c.before);
            // One full update lets the input code see the press before the failure. The button is
            // then no longer new, so the circle held next decides: without this the cross would
            // win and restart the level.
            pad.BeginFrameUpdate();
            pad.UpdateControllers(INP_UPDATE_DEFAULT, &pad);
            pad.EndFrameUpdate();
        }
        pad.Hold(c.held);
        GM::ScreenFail.Start();
        char name[] = "OVER";
        GM::SetGameOverMovieName(0, name);
        GM::SetGameOverMovieNum(5);
        GM::DisplayFailed(0, 0);
        TraceRecorder trace;
        Frame(gm);
        EXPECT_EQ(Switched(), c.chosen);
        // Language 3 gives the prefix "G_". In a test run over the levels no path appears, as the
        // movie is not played.
        EXPECT_EQ(trace.contains("GENERIC\\G_OVER.PSS"), !c.testRun);
        EXPECT_EQ(trace.count("E_OVER"), 0);
    }
}

// The name keeps 127 characters as written; a name too long for the path plays no movie and
// shows the menu; a language no prefix has uses the first.
TEST_F(ScreenFailTest, MovieNamesAreKeptCutAndRefusedSafely) {
    GmScript s;
    GM* gm = Manager(s);
    const std::string longName(200, 'M');
    GM::ScreenFail.SetMovieName(0, longName.c_str());
    // The copy is cut and still terminated: 127 characters of the 200 remain.
    EXPECT_EQ(std::string(GM::ScreenFail.MovieName), longName.substr(0, 127));

    TraceRecorder trace;
    GM::DisplayFailed(0, 0);
    Frame(gm);
    EXPECT_EQ(GM::ScreenFail.State, SCREENFAIL_MENU);
    EXPECT_EQ(trace.count("too long"), 1);
    // The trace about the length does not repeat the name.
    EXPECT_EQ(trace.count("MMMM"), 0);

    struct Case {
        int language;
        const char* prefix;
    } cases[] = {{0, "E_"}, {1, "D_"}, {2, "F_"}, {3, "G_"}, {4, "I_"},
                 {5, "S_"}, {6, "J_"}, {7, "E_"}, {-1, "E_"}};
    // Ids 7 and -1 are the first values outside the table on either side and give the English
    // prefix.
    for (const Case& c : cases) {
        EXPECT_STREQ(screenFailLanguagePrefix(c.language), c.prefix) << c.language;
    }
    // 29 characters still fit the path; 30 are refused with the trace.
    Testing_LoadAllLevels = 1;
    GM::ScreenFail.Start();
    GM::ScreenFail.SetMovieName(0, std::string(29, 'N').c_str());
    GM::DisplayFailed(0, 0);
    // The earlier complaint is wiped, so the count belongs to this name alone.
    trace.clear();
    Frame(gm);
    EXPECT_EQ(trace.count("too long"), 0);
    EXPECT_EQ(Switched(), "Switch:");
    GM::ScreenFail.Start();
    GM::ScreenFail.SetMovieName(0, std::string(30, 'N').c_str());
    GM::DisplayFailed(0, 0);
    trace.clear();
    Frame(gm);
    EXPECT_EQ(trace.count("too long"), 1);
    // A refused name ends in the menu even with the test run on, so the length check comes before
    // that shortcut.
    EXPECT_EQ(GM::ScreenFail.State, SCREENFAIL_MENU);

    // No name, or a new level, forgets the name given before.
    GM::ScreenFail.SetMovieName(0, "OVER");
    // Null empties the name rather than leaving the old one in place; Start does the same below.
    GM::ScreenFail.SetMovieName(0, nullptr);
    EXPECT_STREQ(GM::ScreenFail.MovieName, "");
    GM::ScreenFail.SetMovieName(0, "OVER");
    GM::ScreenFail.Start();
    EXPECT_STREQ(GM::ScreenFail.MovieName, "");
}
