/*
 * Runs a level from start to end: it fills static tables from the level script, starts and updates
 * the HUD, filters, particles, music and the like, handles pausing, draws the overlays and
 * switches levels. Nearly all state is static, so other code reaches it without an instance and it
 * outlives the object; OnStartGame must therefore reset whatever belongs to one level.
 * OnPostStartGame then loads the saved states, OnUpdate and the draw hooks run each frame, and
 * OnEndGame releases the level's memory. Saved states are raw structures and records written and
 * read in matching order.
 */
#include "BHVLIB/ZVBhv_GameManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/ZVBhv_IO_PS2.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

// The owned components, in the order they must be built (and destroyed in reverse): statics
// of one file are constructed in their order of definition.
namespace {
// Defined ahead of the other components, and pIOContext is pointed back at it by every constructed
// manager.
CZVBhv_IO_PS2 gIOContext;
} // namespace
ZVBhv_IO* ZVBhv_GameManager::pIOContext = &gIOContext;
ZVBhv_Input ZVBhv_GameManager::Input;
ZVBhv_HUD ZVBhv_GameManager::HUD;
ZVBhv_HUDEx ZVBhv_GameManager::HUDEx;
CScreenFilterFX ZVBhv_GameManager::ScreenFilter;
ZVLevelMap ZVBhv_GameManager::LevelMap;
ZVBhv_Music ZVBhv_GameManager::Music;
ZVBhv_FootSteps ZVBhv_GameManager::FootSteps;
GUI_Manager ZVBhv_GameManager::GameGUI_Manager;
MsgBox ZVBhv_GameManager::m_MsgBox;
MsgBox ZVBhv_GameManager::m_MsgBoxPadDis;
SubtitleBar ZVBhv_GameManager::m_SubtitleBar;
DM_Inventory ZVBhv_GameManager::m_DM_Inventory;

ZVBhv_SmokeFilter ZVBhv_GameManager::SmokeFilter;
ZVBhv_StencilMask ZVBhv_GameManager::StencilMask;
ZVBhv_Shaker ZVBhv_GameManager::ScreenShaker;
ZVBhv_Shaker ZVBhv_GameManager::ComScreenShaker;
CScreenFail ZVBhv_GameManager::ScreenFail;
sQENVTABLE ZVBhv_GameManager::VTbl;

sQENZVCLASS ZVBhv_GameManager::UCID =
    bhvMakeClass(BHVCLASS_GameManager, &ZVBhv_Basic::UCID, CreateObjectZVBhv_GameManager,
                 SetupLoadZVBhv_GameManager, SetupSaveZVBhv_GameManager, 0x1);

ZVBHV_GM_GAMEDATA ZVBhv_GameManager::GameData{};
ZVBHV_GM_PLAYERDATA ZVBhv_GameManager::PlayerData{};
uint32_t ZVBhv_GameManager::LevelStats[ZVBHV_GM_LEVELSTATS] = {};
uint32_t ZVBhv_GameManager::Flags = 0;
uint32_t ZVBhv_GameManager::FX[ZVBHV_GM_FX_COUNT] = {};
ConsolePtr<_GDB_DELMOR_SCENE> ZVBhv_GameManager::OBJECT[ZVBHV_GM_OBJECT_COUNT] = {};
ConsolePtr<sGDBSND> ZVBhv_GameManager::SOUND[ZVBHV_GM_SOUND_COUNT] = {};
ConsolePtr<sGDBMBA> ZVBhv_GameManager::ANIM[ZVBHV_GM_ANIM_COUNT] = {};
ConsolePtr<void> ZVBhv_GameManager::pPalette = nullptr;
uint32_t ZVBhv_GameManager::pPaletteSize = 0;
ConsolePtr<uint32_t> ZVBhv_GameManager::DrawMapColor = nullptr;
uint32_t ZVBhv_GameManager::DrawMapSize = 0;
ZVBHV_GM_GEARSETTINGS ZVBhv_GameManager::GearSettings[ZVBHV_GM_GEAR_COUNT] = {};
float ZVBhv_GameManager::DifficultySetting[ZVBHV_GM_DIFFICULTY_SETTINGS] = {};
sGDBMLT* ZVBhv_GameManager::pLevelMlt = nullptr;
sGDBMLT* ZVBhv_GameManager::pLevelCSMlt = nullptr;
sGDBMLT* ZVBhv_GameManager::pLevelCOMMlt = nullptr;
sGDBMLT* ZVBhv_GameManager::pLevelIGMlt = nullptr;
sGDBMLT* ZVBhv_GameManager::pSysGeneralMlt = nullptr;
sGDBMLT* ZVBhv_GameManager::pSysMemoryCardMlt = nullptr;
sGDBMLT* ZVBhv_GameManager::pSysCreditsMlt = nullptr;
// Packed: the first nAfterDraw entries are in use, in the order in which they are drawn.
sQENOBJECT* ZVBhv_GameManager::AfterDraw[ZVBHV_GM_AFTERDRAW_MAX] = {};
uint32_t ZVBhv_GameManager::nAfterDraw = 0;
// Sparse, unlike the after-draw list: free slots are null and may lie between used ones.
// SpawnedObjectNum counts the used slots and is saved as the record count, so the two must stay in
// step.
ZVBhv_Basic* ZVBhv_GameManager::pSpawnedObject[ZVBHV_GM_SPAWNED_MAX] = {};
uint32_t ZVBhv_GameManager::SpawnedObjectNum = 0;
// The classes LoadSpawnedObject may attach to a re-created object; a saved class that is not in
// this list ends the load.
const sQENZVCLASS* ZVBhv_GameManager::pSpawnedObjectUCID[ZVBHV_GM_SPAWNEDUCID_MAX] = {};
uint32_t ZVBhv_GameManager::SpawnedObjectUCIDNum = 0;
// Largest number of arrivals expected at each slot in the current frame; UpdateSynchroNodes clears
// it together with the counts.
int32_t ZVBhv_GameManager::SyncNodeMaxCount[ZVBHV_GM_SYNCNODES] = {};
int32_t ZVBhv_GameManager::SyncNodeCount[ZVBHV_GM_SYNCNODES] = {};
int32_t ZVBhv_GameManager::GroupID = -1;
int32_t ZVBhv_GameManager::LevelID = -1;
float ZVBhv_GameManager::TimeElapsed = 0.0f;
// The last frame's time, 0 while the pause branch of OnUpdate runs, whereas TimeElapsed sums only
// frames that were played.
float ZVBhv_GameManager::TimeElapse = 0.0f;
uint32_t ZVBhv_GameManager::dwFrameCount = 0;
ZVBhv_GameManager* ZVBhv_GameManager::pGameManager = nullptr;
ZVBhv_SecurityComponent* ZVBhv_GameManager::pSecuComponent = nullptr;
uint32_t ZVBhv_GameManager::GlobalPauseCount = 0;
uint32_t ZVBhv_GameManager::Cheats = 0;
uint8_t ZVBhv_GameManager::PerfItem = 0;
uint8_t ZVBhv_GameManager::PerfItemUpdate = 0;
uint8_t ZVBhv_GameManager::PerfItemAfterDraw = 0;

// Lives as long as the program, so settings and campaign progress are set to their defaults once
// and then survive level changes.
int bGameAndPlayerData_InitDone = 0;
// Latched when the pad first reads properly; until then a missing pad raises no message.
int pad_has_ever_been_connected = 0;
char szText[ZVBHV_GM_SZTEXT_SIZE];

namespace {

// Logical buttons the game manager reads.
constexpr int kPauseButton = ZVBHV_INPUT_BUTTON_MESSAGE;
constexpr int kPauseAltButton = ZVBHV_INPUT_BUTTON_MENU2;
// Texts of the general system table.
constexpr unsigned kTextPaused = 13;
constexpr unsigned kTextPadRemoved = 16;
// Level table: ids 0 to 31, the campaign ends at 27; the switch after the campaign.
constexpr int kLevelCount = 32;
// One less than the last table index, so that the level after it, 31, can still be looked up.
constexpr int kLastSkipLevel = 30;
// One past TOWER_4, which has id 26, so it compares higher than any named level.
constexpr int kCampaignComplete = 27;
// Recorded as start and current level when the campaign ends; the level actually switched to is
// named by kFrontEnd.
constexpr int kFrontEndLevelId = 2;
constexpr const char* kFrontEnd = "FRONTEND";
// Level names and script texts are short; longer ones are cut.
constexpr int kNameSize = 64;
// Bytes the level script may write for one table call: the largest table it fills.
constexpr int kStageBytes =
    int(std::max({sizeof ZVBhv_GameManager::FX, sizeof ZVBhv_GameManager::OBJECT,
                  sizeof ZVBhv_GameManager::SOUND, sizeof ZVBhv_GameManager::GearSettings,
                  sizeof ZVBhv_GameManager::DifficultySetting}));
constexpr int kDrawMapEntryBytes = ZVBHV_GM_DRAWMAP_WORDS * 4;
// Bounds the row count a script may ask for, so that the byte count computed from it stays within
// an int.
constexpr uint32_t kMaxDrawMapRows = 0x10000;

// Where the level script writes the tables it fills: scripts may only write console main
// memory, so each table goes through this block of the level's memory and is then copied
// into its static. It stays for the level, so a script keeping the pointer writes nowhere
// that matters.
uint8_t* gStage = nullptr;

cGAMEMANAGERSERVICES gRegistryServices;
// Spawned-object registration goes through this pointer; it is never null, because installing null
// puts the registry back.
cGAMEMANAGERSERVICES* gServices = &gRegistryServices;

uint32_t ExportOffset(const char* name) {
    void* code = qenVS_GetCodeExportPtr(name);
    // Offset 0 stands for an absent export, and callers test for it before making a call.
    return code ? qenVS_CodePtr2Offset(code) : 0;
}

// Copies a text the script hands over into out (size bytes, cut to fit); false for none or
// for an address the script could not read.
bool ScriptText(uint32_t word, char* out, int size = kNameSize) {
    // Emptied first, so a caller that ignores the result still holds a terminated string.
    out[0] = '\0';
    if (word == 0) {
        return false;
    }
    int n = 0;
    for (; n < size - 1; ++n) {
        // Checked byte by byte, since the length is unknown until the terminator is found and the
        // text may run up to the end of script memory.
        if (!vseScriptMemoryOk(word + uint32_t(n), 1)) {
            hlpERROR("\"ZVBhv_GameManager\": text at 0x%08x outside script memory, ignored", word);
            out[0] = '\0';
            return false;
        }
        const char c = *hostPtr<const char>(word + uint32_t(n));
        out[n] = c;
        if (c == '\0') {
            // An empty text counts as none, which lets callers fall back to a default name.
            return n > 0;
        }
    }
    out[n] = '\0';
    return true;
}

// Calls an export without arguments and answers its return word (0 when absent).
uint32_t CallExport(const char* name, const char* format) {
    const uint32_t fn = ExportOffset(name);
    if (!fn) {
        return 0;
    }
    const uint32_t* r = vseThreadCall(fn, format, 0);
    return r ? *r : 0;
}

int32_t CallExportId(const char* name) {
    const uint32_t fn = ExportOffset(name);
    if (!fn) {
        // An absent export or a call without a result gives -1, so that neither can be taken for
        // id 0.
        return -1;
    }
    const uint32_t* r = vseThreadCall(fn, "i", 0);
    return r ? int32_t(*r) : -1;
}

void UpperCase(char* s) {
    for (; *s; ++s) {
        *s = char(std::toupper(static_cast<unsigned char>(*s)));
    }
}

void SetRandomFixed() {
    // Restarts the generator at seeds 1, 2, 3, 4. It is called on paused frames, after Pause has
    // put the game's own sequence aside, so menus cannot shift the numbers the game draws later.
    for (unsigned i = 0; i < 4; ++i) {
        __mthrndseed[i] = i + 1;
    }
    __mthrndseedidx = 0;
}

// A volume from the card: anything but a number in 0..1 plays at full volume.
float CardVolume(float v) {
    return (std::isfinite(v) && v >= 0.0f && v <= 1.0f) ? v : 1.0f;
}

void Mode2D(int on) {
    if (pGfxContext) {
        pGfxContext->SetMode2D(int16_t(on));
    }
}

} // namespace

void gmKeepManagerRunning() {
    const eBHVCLASS manager = BHVCLASS_GameManager;
    zvbuKeepRunning(&manager, 1);
}

uint32_t gmExportOffset(const char* name) {
    return ExportOffset(name);
}

bool gmScriptText(uint32_t word, char* out, int size) {
    return ScriptText(word, out, size);
}

namespace {

// Pauses and resumes under one of the two pause flags.
void Pause(uint32_t flag, int on) {
    using GM = ZVBhv_GameManager;
    // The two flags let a removed pad interrupt a menu that is already paused. GlobalPauseCount is
    // read after zvbuSetPause has run, and decides whether this is the outermost pause.
    if (on) {
        GM::Flags |= flag;
        zvbuSetPause(1);
        if (pAudContext) {
            pAudContext->Pause(1);
        }
        // The game manager itself runs on: it is what resumes.
        gmKeepManagerRunning();
        // Only the first pause saves the random state. If the pad is pulled while the menu is open
        // the count is 2, and saving then would replace the game's seeds with the fixed ones.
        if (GM::GlobalPauseCount == 1) {
            std::memcpy(__mthrndseedsav, __mthrndseed, sizeof __mthrndseedsav);
            __mthrndseedidxsav = __mthrndseedidx;
        }
        return;
    }
    zvbuSetPause(0);
    if (pAudContext) {
        pAudContext->Pause(0);
    }
    // The counterpart of the save above: the sequence returns only when the last pause is lifted.
    if (GM::GlobalPauseCount == 0) {
        std::memcpy(__mthrndseed, __mthrndseedsav, sizeof __mthrndseed);
        __mthrndseedidx = __mthrndseedidxsav;
    }
    GM::Flags &= ~flag;
}

} // namespace

// --- Class record -----------------------------------------------------------------------------

void* CreateObjectZVBhv_GameManager(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_GameManager>(object);
}

void SetupLoadZVBhv_GameManager(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_GameManager*>(bhvInstance(object))) {
        // The qualified name binds the call to this class's version without virtual dispatch.
        bhv->ZVBhv_GameManager::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_GameManager(sQENOBJECT*, sUFO*, int) {}

void ZVBhv_GameManager::SetupLoad(sUFO* ufo) {
    // No setup data: whatever the level file holds is skipped.
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        ufoSkipChunk(ufo);
    }
    ufoEndMaster(ufo);
}

ZVBhv_GameManager::ZVBhv_GameManager(sQENOBJECT* object) : ZVBhv_Basic(object) {
    // These are statics, so they may still hold values from an earlier level's manager.
    pPaletteSize = 0;
    pPalette = nullptr;
    pSecuComponent = nullptr;
    pZVInpContext = nullptr;
    GroupID = -1;
    LevelID = -1;
    pIOContext = &gIOContext;
    if (!bGameAndPlayerData_InitDone) {
        InitGameData();
        InitPlayerData();
        bGameAndPlayerData_InitDone = 1;
    }
}

ZVBhv_GameManager::~ZVBhv_GameManager() = default;

void ZVBhv_GameManager::ResetGameData() {
    // Volumes start at full and brightness in the middle. Language is set to 0 as well, so the
    // system's language must be applied after this.
    GameData.MusicVolume = 1.0f;
    GameData.VoiceVolume = 1.0f;
    GameData.Unused344 = 1.0f;
    GameData.FXVolume = 1.0f;
    GameData.Brightness = 0.5f;
    GameData.Unused356 = 0.5f;
    GameData.Language = 0;
    GameData.Unused360 = 0;
    GameData.Unused364 = 0;
    GameData.Subtitles = 0;
}

int ZVBhv_GameManager::InitGameData() {
    ResetGameData();
    // Has to follow the reset, which would otherwise overwrite the language, and precede the
    // subtitle choice, which depends on it.
    SetGameDataFromSettings();
    const int language = GetLanguage();
    // Subtitles start off for languages 0, 2 and 3 (ENG, FRN and GER in mltLanguageName) and on
    // for the rest.
    GameData.Subtitles = (language == 0 || language == 2 || language == 3) ? 0 : 1;
    return language == 0 ? 2 : language == 2 ? 3 : 1;
}

void ZVBhv_GameManager::InitPlayerData() {
    // The whole field is cleared, not just terminated, because PlayerData is saved byte for byte.
    std::memset(PlayerData.Name, 0, sizeof PlayerData.Name);
    std::strcpy(PlayerData.Name, "Kessa");
    PlayerData.Difficulty = 1;
    PlayerData.ControllerConfig = 0;
    PlayerData.StartLevel = 0;
    PlayerData.HighestLevel = 0;
    PlayerData.CurrentLevel = 0;
    PlayerData.VisitedLevels = 0;
    // Sets the fresh and vibration bits, clears the three listed below and keeps the remaining
    // bits. While FRESH is set no saved states are loaded; LevelSwitch clears it.
    PlayerData.Flags = (PlayerData.Flags | ZVBHV_GM_PLAYER_FRESH | ZVBHV_GM_PLAYER_VIBRATION) &
                       ~(ZVBHV_GM_PLAYER_INVERTCAMERA | ZVBHV_GM_PLAYER_SINGLEMISSION |
                         ZVBHV_GM_PLAYER_SINGLEMISSION2);
    PlayerData.SavedGroupID = -1;
    PlayerData.SavedLevelID = -1;
}

void ZVBhv_GameManager::SetGameDataFromSettings() {
    GameData.Language = mscGetLanguage();
}

int ZVBhv_GameManager::GetLanguage() {
    const int32_t language = GameData.Language;
    // The value can come from a saved game, and it indexes mltLanguageName; anything outside the
    // table becomes 0.
    return (language >= 0 && language < ZVBHV_GM_LANGUAGE_COUNT) ? int(language) : 0;
}

int ZVBhv_GameManager::OnInitialize() {
    pObject->Flags |= 0x1 | 0x20;
    return 1;
}

int ZVBhv_GameManager::OnAfterLoad() {
    ZVBhv_Basic::OnAfterLoad();
    pObject->Flags |= 0x20;
    return 1;
}

// --- Level start ------------------------------------------------------------------------------

void ZVBhv_GameManager::CallScriptTables() {
    // Taken afresh: a block of an earlier level went with that level's memory.
    gStage = static_cast<uint8_t*>(qenEN_DynAlloc(kStageBytes));
    auto call = [this](int event, uint32_t pointer) -> uint32_t {
        // Without the script function each event answers 0, and the level goes on with the default
        // tables.
        if (!ScriptFunction) {
            return 0;
        }
        const uint32_t* r = vseThreadCall(ScriptFunction, "ipv", 2, event, pointer);
        return r ? *r : 0;
    };
    // A table starts filled with a byte; the script then writes it through the stage.
    auto fill = [&](int event, void* table, size_t size, int byte) {
        // The static gets its default even if the script or the stage is absent, so nothing stays
        // from an earlier level.
        std::memset(table, byte, size);
        if (!ScriptFunction) {
            return;
        }
        if (!gStage) {
            hlpERROR("\"ZVBhv_GameManager\": no memory for the script's tables, event %d", event);
            return;
        }
        // The stage carries the same default, so entries the script leaves alone come back
        // unchanged in the copy.
        std::memset(gStage, byte, size);
        call(event, hostAddr(gStage));
        std::memcpy(table, gStage, size);
    };

    // An FX word the script does not set stays 0xFFFFFFFF, the value GetFXWord also gives for an
    // index out of range.
    fill(0, FX, sizeof FX, 0xFF);
    call(5, 0);
    if (pGfxContext) {
        pGfxContext->SetFontHeight(1, 24);
        pGfxContext->SetFontHeight(2, 24);
    }
    fill(3, OBJECT, sizeof OBJECT, 0);
    struct Head {
        int word;
        const char* exportName;
        const char* fallback;
    };
    // The heads come after event 3, whose copy overwrites the whole OBJECT table. The level may
    // name a model for each; the fallback is used if it names none or if that model does not load.
    for (const Head& h : {Head{ZVBHV_GM_OBJECT_HEAD0, "SetOrroHeadName", "ORRO"},
                          Head{ZVBHV_GM_OBJECT_HEAD1, "SetTavrienHeadName", "TAVRIEN"}}) {
        OBJECT[h.word] = nullptr;
        char name[kNameSize];
        if (ScriptText(CallExport(h.exportName, "p"), name)) {
            OBJECT[h.word] = qenSD_JitLoadMBR(name);
        }
        if (!OBJECT[h.word]) {
            OBJECT[h.word] = qenSD_JitLoadMBR(h.fallback);
        }
    }
    fill(4, ANIM, sizeof ANIM, 0);
    fill(2, SOUND, sizeof SOUND, 0);
    // Size and pointer are single words, but they take the same route through the stage as the
    // tables.
    fill(7, &pPaletteSize, sizeof pPaletteSize, 0);
    fill(8, &pPalette, sizeof pPalette, 0);

    // The colour count sizes the level map's table; the script then fills the rows.
    DrawMapColor = nullptr;
    DrawMapSize = 0;
    uint32_t countWord = 0;
    if (ScriptFunction && gStage) {
        std::memset(gStage, 0, 4);
        // The count is the event's return word; what the script writes to the stage is not read.
        countWord = call(9, hostAddr(gStage));
    }
    const int32_t count = int32_t(countWord);
    // The signed test comes first: a word such as 0xFFFFFFFF reads as -1 and is refused rather
    // than taken as a huge count.
    if (count > 0 && uint32_t(count) <= kMaxDrawMapRows) {
        auto* table = static_cast<uint32_t*>(qenEN_DynAlloc(count * kDrawMapEntryBytes));
        if (table) {
            table[0] = 0;
            DrawMapColor = table;
            // Pointer and size must be in place before event 10, because the colour natives it may
            // call go through ColourRow, which refuses rows while either says there is no table.
            DrawMapSize = uint32_t(count);
            call(10, hostAddr(table));
        }
    } else if (count != 0) {
        hlpERROR("\"ZVBhv_GameManager\": level-map colour count %d refused", count);
    }

    // Event 11 passes no pointer: the script fills the rows one at a time through
    // vsGMSetGearSettings, and rows it skips keep the 0xCD pattern.
    std::memset(GearSettings, 0xCD, sizeof GearSettings);
    call(11, 0);
}

void ZVBhv_GameManager::LoadSky() {
    // Cleared first, so each early return below leaves the level without a sky, which OnBeforeDraw
    // and OnEndGame both accept.
    pSkyObject = nullptr;
    char name[kNameSize];
    if (!ScriptText(CallExport("SetSkyMax", "p"), name)) {
        return;
    }
    _GDB_DELMOR_SCENE* scene = qenSD_JitLoadMBR(name);
    if (!scene) {
        return;
    }
    sQENOBJECT* sky = qenOB_Create(QEN_OBJECT_DELMORMESH, ZVBHV_GM_SKY_TAG, 0);
    if (!sky) {
        hlpERROR("\"ZVBhv_GameManager\": no object for the sky \"%s\"", name);
        return;
    }
    qenOB_DELMORMESH_SetData(sky, scene);
    // The scene is set before the object is published in pSkyObject; OnBeforeDraw then draws it
    // explicitly.
    sky->Flags = (sky->Flags | 0x2) & ~0x1u;
    pSkyObject = sky;
}

void ZVBhv_GameManager::LoadTextTables() {
    struct Table {
        const char* exportName;
        sGDBMLT** table;
    };
    // Each export answers the name of one table. A level that lacks the export, or gives no text,
    // gets a null table.
    for (const Table& t :
         {Table{"SetTextDataEx", &pLevelMlt}, Table{"SetTextDataCSEx", &pLevelCSMlt},
          Table{"SetTextDataCOMEx", &pLevelCOMMlt}, Table{"SetTextDataIGEx", &pLevelIGMlt}}) {
        char name[kNameSize];
        *t.table = ScriptText(CallExport(t.exportName, "p"), name) ? LoadMLT(name) : nullptr;
    }
    if (ExportOffset("SetTextData")) {
        hlpERROR("\"Replace SetTextData() by SetTextDataEx() using and MLT data built from an XLS "
                 "File!!\"");
    }
    pSysGeneralMlt = LoadMLT("ENG_SYSTEM_MLT");
    pSysMemoryCardMlt = LoadMLT("ENG_MEMORYCARD_MLT");
    if (DV_Version_Type == 2) {
        // LoadMLT picks the table by the current language, so version type 2 switches to 0 just
        // for the credits. It then sets 6, whatever the language was before, and later loads use
        // that.
        GameData.Language = 0;
        pSysCreditsMlt = LoadMLT("ENG_CREDITSPS2_MLT");
        GameData.Language = 6;
    } else {
        pSysCreditsMlt = LoadMLT("ENG_CREDITSPS2_MLT");
    }
}

// The order matters in several places: the script offset is found before the tables are asked for,
// the tables come before the components start, and Input starts before its pointer is published.
// Loading saved data is left to OnPostStartGame.
void ZVBhv_GameManager::OnStartGame() {
    ScreenFail.Start();
    ZVBhv_Basic::OnStartGame();
    // Undoes a slow motion that was in force when the previous level ended.
    ZVBehaviour::SetTElapseCoef(1.0f);
    if (qenGlobalEngine) {
        qenGlobalEngine->Flags &= ~QEN_GEFLAG_PAUSED;
    }

    // The pointers belong to objects of an earlier level and must not be saved or unregistered in
    // this one.
    std::fill(std::begin(pSpawnedObject), std::end(pSpawnedObject), nullptr);
    SpawnedObjectNum = 0;
    std::fill(std::begin(pSpawnedObjectUCID), std::end(pSpawnedObjectUCID), nullptr);
    SpawnedObjectUCIDNum = 0;
    // Registered up front so that a saved level can bring back objects of these classes before any
    // of them has been spawned in this run.
    for (eBHVCLASS c : {BHVCLASS_Searchable, BHVCLASS_PowerUp, BHVCLASS_Shuriken,
                        BHVCLASS_SimplePickObject, BHVCLASS_DeadNpcNg}) {
        RegisterSpawnedObjectUCID(bhvClassRecord(c));
    }

    ZVBhv_PowerUp::nPowerUp = 0;
    nAfterDraw = 0;
    TimeElapsed = 0.0f;
    dwFrameCount = 0;
    // Drops pause, inventory, disguise and freeze together; the pause count is zeroed separately
    // further down.
    Flags = 0;
    pGameManager = this;

    // Looked up at each start, since the offset belongs to this level's script.
    ScriptFunction = ExportOffset("GameManager");
    if (!ScriptFunction) {
        hlpERROR("\"You forgot to add GameManager.vse to the script list!!\"");
    }
    LevelMap.Initialise();
    LevelMap.Zoom = 2.0f;
    CallScriptTables();
    AfterDrawFunction = ExportOffset("AfterDraw");
    LoadSky();
    LoadTextTables();

    ParticleSystem.OnStartGame();
    Hps::InitializeHps();

    SetSlotBit(BHV_SLOT_UPDATE, 1);
    pObject->Flags |= 0x1 | 0x20;
    SetVTable(&VTbl);
    // Routes the object's draw entry to the static Draw, which paints particles, HUD and
    // footprints.
    VTbl.Draw = &ZVBhv_GameManager::Draw;

    StencilMask.OnStartGame();
    SmokeFilter.OnStartGame();
    ScreenFilter.OnStartGame(pObject);
    ScreenShaker.OnStartGame();
    ComScreenShaker.OnStartGame();
    Input.OnStartGame();
    pZVInpContext = &Input;
    HUD.OnStartGame();
    HUDEx.OnStartGame();

    // The previous holders are kept so that OnEndGame can hand the slots back, and so that
    // OnBeforeDraw can pass its event on.
    pPrevAfterDraw = qenGL_RegisterAfterDraw(pObject);
    pPrevBeforeDraw = qenGL_RegisterBeforeDraw(pObject);

    Music.OnStartGame();
    ZVBhv_SecurityManager::m_StackNum = 0;
    std::fill(std::begin(LevelStats), std::end(LevelStats), 0u);

    MTH_VECTOR3 at{};
    pObject->pVTable->GetPosition(pObject, &at);
    pSecuComponent = zvbuSpawnSecurityComponent(&at);

    ZVBhv_ProjectileBasic::InitProjectileBasic();
    ZVBhv_Grenade::GrenadeEffectInit();
    // The active counts are statics of their classes; left over from the last level they would
    // count objects that are gone.
    ZVBhv_Grenade::m_nJammActive = 0;
    ZVBhv_Grenade::m_nSmokeActive = 0;
    ZVBhv_Grenade::m_nFragActive = 0;
    ZVBhv_ProximityMine::m_nProxActive = 0;
    ZVBhv_ProximityMine::m_nRemoteActive = 0;

    m_DM_Inventory.Setup();
    // Reset here, so OnPostStartGame sees it set only if something in this level's start has set
    // it since.
    ZVBhv_FrontEndManager::bIsStarted = 0;
    m_SubtitleBar.Clear();
    // Without this a pause still open when the last level ended would keep the count from reaching
    // 1, and Pause would not save the random state.
    GlobalPauseCount = 0;
    ZVBhv_Searchable::m_FrameCounter = 0;
    GameGUI_Manager.ClearTransitions();
}

void ZVBhv_GameManager::TakeIdsAndLoadStates() {
    const int32_t group = CallExportId("GetIoGroupID");
    const int32_t level = CallExportId("GetIoLevelID");
    if (!(PlayerData.Flags & ZVBHV_GM_PLAYER_FRESH)) {
        // The player state goes first because it holds the saved ids compared next. Group state is
        // loaded only inside the same group, and level state only if the level matches as well, so
        // data of another level is not applied here.
        IoExLoadPlayerState();
        if (PlayerData.SavedGroupID == group) {
            IoExLoadGroupState();
            if (PlayerData.SavedLevelID == level) {
                IoExLoadLevelState();
            }
        }
    }
    // Published after the loads. LevelSwitch later copies GroupID into the player data as the
    // saved group.
    GroupID = group;
    LevelID = level;
}

void ZVBhv_GameManager::OnPostStartGame() {
    m_DM_Inventory.ResetItems();
    if (ZVBhv_FrontEndManager::bIsStarted) {
        if (pGfxContext) {
            pGfxContext->SetFontHeight(2, 24);
            pGfxContext->SetFontHeight(3, 24);
        }
        // The front end leaves settings, volumes and difficulty alone here and only takes its ids
        // and states, and for a fresh player not even those.
        if (!(PlayerData.Flags & ZVBHV_GM_PLAYER_FRESH)) {
            TakeIdsAndLoadStates();
        }
        return;
    }
    if (!(bhvGlobalFlags & (BHV_GFLAG_FAKEFRONTEND | BHV_GFLAG_DEMODISC))) {
        // The settings are read before the volumes are applied below, because they carry those
        // volumes.
        IoExLoadGameState();
    }
    if (pAudContext) {
        pAudContext->SetMusicVolume(CardVolume(GameData.MusicVolume));
        pAudContext->SetVoiceVolume(CardVolume(GameData.VoiceVolume));
        pAudContext->SetFXVolume(CardVolume(GameData.FXVolume));
    }
    TakeIdsAndLoadStates();
    // Follows the state load, since the controller layout is part of the player data.
    Input.SetConfig(ZVBHV_INPUT_CONFIG_TYPE(PlayerData.ControllerConfig));
    const uint32_t fn = ExportOffset("DifficultyLevelSetting");
    if (fn && gStage) {
        // The present values go in first and the result comes back, so a script that changes a few
        // settings leaves the others as they were.
        std::memcpy(gStage, DifficultySetting, sizeof DifficultySetting);
        vseThreadCall(fn, "vpvi", 2, hostAddr(gStage), PlayerData.Difficulty);
        std::memcpy(DifficultySetting, gStage, sizeof DifficultySetting);
    }
}

// --- Per frame --------------------------------------------------------------------------------

void ZVBhv_GameManager::OnUpdate(float dt) {
    if ((bhvGlobalFlags & BHV_GFLAG_AUTOSKIP) && INP_BTN_TOUCHED(0, INP2_L3)) {
        const int32_t current = PlayerData.CurrentLevel;
        // Keeps current + 1 within 0..31.
        if (current < 0 || current > kLastSkipLevel) {
            hlpERROR("\"ZVBhv_GameManager\": no level after level %d to skip to", current);
        } else if (const char* next = GetLevelName(unsigned(current + 1))) {
            char name[kNameSize];
            // Copied because UpperCase writes into its argument and the table holds string
            // literals. After level 26 the next name is empty, which LevelSwitch treats as the end
            // of the campaign.
            std::snprintf(name, sizeof name, "%s", next);
            UpperCase(name);
            LevelSwitch(name);
        }
    }
    GameGUI_Manager.Update(dt);
    ScreenShaker.OnUpdate(dt);
    // Once the fail screen reports that it is active, the rest of the frame's work, pause handling
    // included, is left out.
    if (ScreenFail.Update(dt)) {
        return;
    }

    // The branches are ordered by priority: a removed pad is dealt with before the inventory, and
    // the inventory before a new pause. The first two can fall through to the pause checks further
    // down, where the frame is cut short.
    if (Flags & ZVBHV_GM_FLAG_PADDISCONNECTED) {
        if (Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(m_MsgBoxPadDis.GetExitButton()))) {
            PauseGamePadDis(0);
            m_MsgBoxPadDis.SwitchOff();
            GameGUI_Manager.ResetTimeSinceInput();
        }
    } else if (Flags & ZVBHV_GM_FLAG_INVENTORY) {
        if (Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(kPauseButton))) {
            // The pause button doubles as select while the tabs have the focus and as back
            // otherwise.
            if (m_DM_Inventory.State & DM_INVENTORY_TABFOCUS) {
                m_DM_Inventory.Select();
            } else {
                m_DM_Inventory.Back();
            }
            // The answer is dropped: asking here uses the press up, so that the pause block below
            // does not take it for the message box's exit.
            Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(m_MsgBox.GetExitButton()));
        } else {
            m_DM_Inventory.Update(dt);
            if (GameGUI_Manager.IsPushingSelect()) {
                m_DM_Inventory.Select();
            }
            if (GameGUI_Manager.IsPushingBack()) {
                m_DM_Inventory.Back();
            }
            // The inventory returns before the shared checks, so it has to look for a removed pad
            // itself.
            check_pad_is_disconnected();
            return;
        }
    } else if ((bhvGlobalFlags & BHV_GFLAG_DEMODISC) &&
               Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(kPauseButton))) {
        // On the demo disc the pause button toggles a plain message box and never opens the
        // inventory.
        if (IsInPauseGame()) {
            m_MsgBox.SwitchOff();
            PauseGame(0);
        } else {
            PauseGame(1);
            char text[GUI_TEXT_SIZE];
            GameGUI_Manager.GetText(pSysGeneralMlt, kTextPaused, text, sizeof text);
            m_MsgBox.Prepare(text, ZVBHV_INPUT_BUTTON_TYPE(kPauseButton), 0, nullptr);
            m_MsgBox.SwitchOn();
        }
        return;
    } else if (!IsInPauseGame() && !ZVBhv_FrontEndManager::bIsStarted &&
               Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(kPauseButton))) {
        // The answers are dropped, so presses pending from play are used up before the inventory
        // reads its own buttons.
        Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(kPauseAltButton));
        const int confirm = DV_Version_Type == 2 ? INP2_CROSS : INP2_TRIANGLE;
        INP_BTN_TOUCHED(0, confirm);
        INP_BTN_RELEASED(0, confirm);
        DM_Inventory& inv = m_DM_Inventory;
        inv.ResetMenus();
        // The menus are reset first; only then are the controls loaded with the values in force.
        inv.ControllerConfig = int(PlayerData.ControllerConfig);
        inv.OptionSliders[0] = (PlayerData.Flags & ZVBHV_GM_PLAYER_VIBRATION) ? 1 : 0;
        inv.OptionSliders[1] = (PlayerData.Flags & ZVBHV_GM_PLAYER_INVERTCAMERA) ? 1 : 0;
        // The order is the slider order of the inventory: music, voice, effects, brightness,
        // subtitles. The on/off subtitle setting is carried as 0.0 or 1.0.
        const float settings[DM_INVENTORY_SETTINGS] = {GameData.MusicVolume, GameData.VoiceVolume,
                                                       GameData.FXVolume, GameData.Brightness,
                                                       float(GameData.Subtitles)};
        std::copy(std::begin(settings), std::end(settings), inv.SettingSliders);
        Flags |= ZVBHV_GM_FLAG_INVENTORY;
        PauseGame(1);
        if (pAudContext) {
            // The current pitch is kept in the inventory before normal pitch is set, so that
            // slow-motion sound can be brought back.
            inv.Pitch = pAudContext->GetGlobalPitch();
            pAudContext->SetGlobalPitch(1.0f);
        }
        return;
    }

    if (IsInPauseGame() && !IsInPadDisconnected()) {
        // Repeated on each paused frame, so random numbers taken by the menus start from the same
        // point every time.
        SetRandomFixed();
        if (Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(m_MsgBox.GetExitButton()))) {
            PauseGame(0);
            m_MsgBox.SwitchOff();
            GameGUI_Manager.ResetTimeSinceInput();
        }
        // Code that reads the frame time sees no time pass during a pause.
        TimeElapse = 0.0f;
        check_pad_is_disconnected();
        return;
    }
    // May itself start a pause, which is why the state is tested again right after it.
    check_pad_is_disconnected();
    if (IsInPadDisconnected()) {
        SetRandomFixed();
        return;
    }

    m_SubtitleBar.Update(dt);
    // From here on the game is running: pauses and a removed pad have returned above, so
    // TimeElapsed and dwFrameCount count played frames only.
    TimeElapse = dt;
    TimeElapsed += dt;
    ZVBhv_Basic::OnUpdate(dt);
    if (pGfxContext) {
        pGfxContext->SetNearFarClipping(-1.0f, 1500.0f);
    }
    // Refilled to 1 on each played frame, before the frame's projectiles draw on them again.
    ZVBhv_ProjectileBasic::m_DebrisBudget = 1;
    ZVBhv_ProjectileBasic::m_BloodBudget = 1;
    ZVBhv_SecurityManager::CalculateAlertLevel();
    // A sawtooth that falls from 1 towards 0 once a second: at 12.25 seconds the coefficient is
    // 0.75.
    ZVBhv_Detector::SetAlphaCoef(1.0f - (TimeElapsed - std::floor(TimeElapsed)));
    ++dwFrameCount;
    ParticleSystem.OnUpdate(dt);
    ScreenFilter.OnUpdate(RealTime(dt));
    HUD.OnUpdate(dt);
    HUDEx.OnUpdate(dt);
    Hps::UpdateHps(dt);
    SmokeFilter.OnUpdate(dt);
    StencilMask.OnUpdate(dt);
    Music.OnUpdate(dt);
    ZVBhv_SecurityManager::m_StackNum = 0;
    // Evaluates and clears the arrivals once per played frame.
    UpdateSynchroNodes();
    FootSteps.Update(dt);
    ZVBhv_Grenade::GrenadeEffectUpdate(dt);
    ZVBhv_DeadNpcNg::m_FrameNumber = 0;
    // Cycles through 0..9, which lets work be spread over ten frames.
    ZVBhv_Searchable::m_FrameCounter = (ZVBhv_Searchable::m_FrameCounter + 1) % 10;
}

// The frame time undone of the scripts' slow motion. A coefficient of 0 or below would give
// the filter infinite times: it runs with the frame time then, said once for each such setting.
float ZVBhv_GameManager::RealTime(float dt) {
    static bool traced = false;
    const float coef = ZVBehaviour::GetTElapseCoef();
    if (coef > 0.0f) {
        traced = false;
        // With a coefficient of 0.5 a frame time of 0.02 becomes 0.04.
        return dt / coef;
    }
    if (!traced) {
        traced = true;
        hlpERROR("\"ZVBhv_GameManager\": elapsed-time coefficient %g, the filter keeps real time",
                 double(coef));
    }
    return dt;
}

int ZVBhv_GameManager::check_pad_is_disconnected() {
    // Outside the demo disc nothing is reported until the boot check has dealt with the
    // controller.
    if (!(bhvGlobalFlags & BHV_GFLAG_DEMODISC) && !DM_BootCheck::m_bControllerCheckDone) {
        return 0;
    }
    if (!pad_has_ever_been_connected) {
        // A console started without a pad stays quiet: the first readable pad only sets the latch,
        // and detection starts with the next call.
        if (!INP_BTN_PRESSED(0, INP2_NOTREADABLE)) {
            pad_has_ever_been_connected = 1;
            INP_BTN_TOUCHED(0, INP2_NOTREADABLE);
        }
        return 0;
    }
    // No message and no pause while a card access is in progress.
    if (pIOContext && pIOContext->IsBeingAccessed()) {
        return 0;
    }
    if (!INP_BTN_PRESSED(0, INP2_NOTREADABLE)) {
        return 0;
    }
    char format[GUI_TEXT_SIZE];
    GameGUI_Manager.GetText(pSysGeneralMlt, kTextPadRemoved, format, sizeof format);
    // The port is stored from 0 and shown from 1. The text comes from the database, so it goes
    // through the restricted formatter and not straight to printf.
    gmFormatPadMessage(szText, sizeof szText, format, inpControlers[0].pad + 1);
    m_MsgBoxPadDis.Prepare(szText, ZVBHV_INPUT_BUTTON_TYPE(kPauseButton), 0, nullptr);
    m_MsgBoxPadDis.SwitchOn();
    // The check runs each frame while the pad is out. Pausing again each time would raise the
    // count beyond what the single resume takes back.
    if (!IsInPadDisconnected()) {
        PauseGamePadDis(1);
    }
    return 1;
}

void ZVBhv_GameManager::PauseGame(int on) {
    Pause(ZVBHV_GM_FLAG_PAUSED, on);
}

void ZVBhv_GameManager::PauseGamePadDis(int on) {
    Pause(ZVBHV_GM_FLAG_PADDISCONNECTED, on);
}

void ZVBhv_GameManager::SetFreeze(unsigned on) {
    if (on) {
        Flags |= ZVBHV_GM_FLAG_FROZEN;
    } else {
        Flags &= ~ZVBHV_GM_FLAG_FROZEN;
        ZVBhv_SecurityComponent::SetFreezeAll(1);
    }
}

void ZVBhv_GameManager::SetDisguised(unsigned on) {
    Flags = on ? (Flags | ZVBHV_GM_FLAG_DISGUISED) : (Flags & ~ZVBHV_GM_FLAG_DISGUISED);
}

void ZVBhv_GameManager::DisplayFailed(int, int fadeOut) {
    // The shaker is stopped here; from then on the fail screen takes precedence in update and
    // drawing. The first argument has no effect.
    ScreenShaker.Stop();
    ScreenFail.Activate(fadeOut);
}

uint32_t ZVBhv_GameManager::GetFXWord(int word) {
    // The fallback equals the fill value of the table, so an unset word and a bad index look alike
    // to the caller.
    return (word >= 0 && word < ZVBHV_GM_FX_COUNT) ? FX[word] : 0xFFFFFFFFu;
}

// Counts bytes from the low end of each word: offset 6 is bits 16..23 of FX[1].
uint8_t ZVBhv_GameManager::GetFXByte(int byteOffset) {
    return (byteOffset >= 0 && byteOffset < int(sizeof FX))
               ? uint8_t(FX[byteOffset / 4] >> (8 * (byteOffset % 4)))
               : 0xFF;
}

// --- Level switch -----------------------------------------------------------------------------

void ZVBhv_GameManager::LevelSwitch(const char* level) {
    ScreenShaker.Set(0.0f, 0.0f);
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (player) {
        Device_RetinalScanner.ResetRecords();
    }
    char current[kLevelToLoadSize];
    GetCurrentLevelName(current);
    // GetLevelID answers -1 for an unknown name, and the range test keeps that out of the shift
    // below.
    const int currentId = GetLevelID(current);
    if (currentId >= 0 && currentId < kLevelCount) {
        PlayerData.VisitedLevels |= 1u << currentId;
    }
    // From now on the next level's start loads the states saved below instead of treating the
    // player as new.
    PlayerData.Flags &= ~ZVBHV_GM_PLAYER_FRESH;
    const bool single = (PlayerData.Flags & ZVBHV_GM_PLAYER_SINGLEMISSION) != 0;

    int next;
    char nextName[kNameSize];
    bool campaignEnd = false;
    if (!level || !*level) {
        // An empty name marks the end of the campaign. The maximum taken further down cannot lower
        // this value again.
        PlayerData.HighestLevel = kCampaignComplete;
        // In single-mission play only the player state is kept; the group and level saves are
        // skipped and the front end takes over.
        if (single) {
            IoExSavePlayerState();
            qenGL_LevelSwitch(kFrontEnd);
            return;
        }
        next = kFrontEndLevelId;
        std::snprintf(nextName, sizeof nextName, "%s", kFrontEnd);
        campaignEnd = true;
    } else {
        std::snprintf(nextName, sizeof nextName, "%s", level);
        char id[kNameSize];
        // A second copy, because GetLevelID upper-cases its argument while nextName keeps the
        // spelling handed in.
        std::snprintf(id, sizeof id, "%s", level);
        next = GetLevelID(id);
        // Single-mission play goes on inside one mission only: from KORVEL to CATACOMBS both are
        // mission 1 and the switch is made, while CATACOMBS to LOBBY leads to mission 2 and
        // returns to the front end.
        if (single &&
            GetLevelToMissionID(unsigned(next)) != GetLevelToMissionID(unsigned(currentId))) {
            IoExSavePlayerState();
            qenGL_LevelSwitch(kFrontEnd);
            return;
        }
    }
    PlayerData.StartLevel = next;
    PlayerData.CurrentLevel = next;
    // Only ever rises, so replaying an early level does not lock later ones.
    PlayerData.HighestLevel = std::max(PlayerData.HighestLevel, int32_t(next));
    if (player) {
        player->SetContinueData(nullptr, nullptr);
    }
    // Must be set before the player state is written, because the next level compares it with its
    // own group to decide on loading the group state.
    PlayerData.SavedGroupID = GroupID;
    IoExSavePlayerState();
    IoExSaveGroupState();
    IoExSaveLevelState();
    // At the end of the campaign the player is invited to save, and no switch is made from here.
    if (campaignEnd && !(PlayerData.Flags & ZVBHV_GM_PLAYER_FRESH)) {
        m_DM_Inventory.InvitePlayerToSave();
        return;
    }
    qenGL_LevelSwitch(nextName);
}

// --- Drawing ----------------------------------------------------------------------------------

void ZVBhv_GameManager::Draw(sQENOBJECT*) {
    // An active fail screen replaces the whole overlay, footprints included.
    if (ScreenFail.Draw()) {
        return;
    }
    ParticleSystem.OnDraw();
    Hps::DrawHps();
    HUD.OnDraw();
    HUDEx.OnDraw();
    FootSteps.Draw();
}

int ZVBhv_GameManager::OnBeforeDraw() {
    if (ScreenFail.BeforeDraw()) {
        return 1;
    }
    if (pSkyObject && (qenISP_GetDrawTypeFlags() & 1) && pGfxContext) {
        MTH_VECTOR3 camera{};
        pGfxContext->GetCameraFrom(&camera);
        // An identity rotation moved to the camera: the sky travels with the viewer, so it can
        // never be approached.
        sMTHMATRIX43 m{};
        for (int i = 0; i < 3; ++i) {
            m.m[i][i] = 1.0f;
        }
        m.m[3][0] = camera.x;
        m.m[3][1] = camera.y;
        m.m[3][2] = camera.z;
        pGfxContext->DrawDelMorSky(pSkyObject, &m);
    }
    // The slot holds one object, so the holder that was displaced gets the event from here.
    if (pPrevBeforeDraw) {
        qenEV_Send(pPrevBeforeDraw, QEN_EVENT_BEFOREDRAW, pObject, 0, 0);
    }
    return 1;
}

int ZVBhv_GameManager::OnAfterDraw() {
    if (!ScreenFail.AfterDraw()) {
        // Registered objects draw in 2D mode. The mode is switched back before the smoke filter,
        // and again around the inventory.
        Mode2D(1);
        for (uint32_t i = 0; i < nAfterDraw; ++i) {
            qenEV_Send(AfterDraw[i], QEN_EVENT_AFTERDRAW, pObject, 0, 0);
        }
        Mode2D(0);
        SmokeFilter.OnAfterDraw();
        if (IsInInventoryDisplay()) {
            Mode2D(1);
            m_DM_Inventory.Draw();
            Mode2D(0);
        }
        auto hud = [] {
            // The HUD is hidden during letterbox scenes and behind the inventory.
            if (ScreenFilter.Mode != SCREENFILTER_MODE_LETTERBOX && !IsInInventoryDisplay()) {
                HUD.OnAfterDraw();
                HUDEx.OnAfterDraw();
            }
        };
        // The flag decides whether the screen filter is laid over the HUD or the HUD over the
        // filter.
        if (ScreenFilter.Flags & SCREENFILTER_DRAWHUDFIRST) {
            hud();
            ScreenFilter.OnAfterDraw();
        } else {
            ScreenFilter.OnAfterDraw();
            hud();
        }
        if (AfterDrawFunction) {
            Mode2D(1);
            vseThreadCall(AfterDrawFunction, "v", 0);
        }
        // The pad message has priority over the pause box. The inventory has drawn itself already,
        // so the box is left out for it.
        if (IsInPadDisconnected()) {
            m_MsgBoxPadDis.Draw();
        } else if (IsInPauseGame() && !IsInInventoryDisplay()) {
            m_MsgBox.Draw();
        }
        StencilMask.OnAfterDraw();
    }
    Mode2D(1);
    // Outside the fail-screen test, so subtitles also appear over that screen.
    m_SubtitleBar.Draw(0);
    Mode2D(0);
    return 1;
}

// --- Level end --------------------------------------------------------------------------------

void ZVBhv_GameManager::OnEndGame() {
    ZVBhv_Basic::OnEndGame();
    // Undoes the update slot taken in OnStartGame, so that no update arrives once the components
    // below have ended.
    SetSlotBit(BHV_SLOT_UPDATE, 0);
    ZVBehaviour::SetTElapseCoef(1.0f);
    Hps::ReleaseHps();
    HUD.OnEndGame();
    HUDEx.OnEndGame();
    ParticleSystem.OnEndGame();
    ScreenFilter.OnEndGame();
    ScreenShaker.OnEndGame();
    ComScreenShaker.OnEndGame();
    StencilMask.OnEndGame();
    Music.OnEndGame();
    // Destroyed here and cleared, because pSkyObject would otherwise point at an object that is
    // gone.
    if (pSkyObject) {
        zvbuDestroyObject(pSkyObject);
        pSkyObject = nullptr;
    }
    // The slots go back even when nobody held them before: this object is going away.
    qenGL_RegisterAfterDraw(pPrevAfterDraw);
    qenGL_RegisterBeforeDraw(pPrevBeforeDraw);
    pPrevAfterDraw = nullptr;
    pPrevBeforeDraw = nullptr;
    if (pGfxContext) {
        pGfxContext->ISP_SetVisible(1);
    }
    if (DrawMapColor) {
        // The script's rows were allocated in CallScriptTables; the size is zeroed with the
        // pointer so that ColourRow refuses late calls.
        qenEN_DynFree(DrawMapColor.get());
    }
    DrawMapColor = nullptr;
    DrawMapSize = 0;
    FootSteps.Destroy();
    ZVBhv_ProjectileBasic::EndProjectileBasic();
    for (sGDBMLT** t : {&pLevelMlt, &pLevelCSMlt, &pLevelCOMMlt, &pLevelIGMlt, &pSysGeneralMlt,
                        &pSysMemoryCardMlt, &pSysCreditsMlt}) {
        // Any of the tables may be null if the level did not name it. Each pointer is cleared
        // after the free, so a second end of game does nothing.
        if (*t) {
            gdbFree(*t);
        }
        *t = nullptr;
    }
    if (gStage) {
        qenEN_DynFree(gStage);
        gStage = nullptr;
    }
    // Only the current manager clears the pointer; one that has already been replaced leaves its
    // successor alone.
    if (pGameManager == this) {
        pGameManager = nullptr;
    }
}

// --- After-draw list, spawned objects, synchronisation slots ----------------------------------

int ZVBhv_GameManager::RegisterAfterDraw(sQENOBJECT* object) {
    if (nAfterDraw >= ZVBHV_GM_AFTERDRAW_MAX) {
        hlpERROR("\"ZVBhv_GameManager\": after-draw list full (%d), object refused",
                 ZVBHV_GM_AFTERDRAW_MAX);
        return 0;
    }
    AfterDraw[nAfterDraw++] = object;
    // Answers the new count, which is at least 1, so 0 can only mean that the list was full.
    return int(nAfterDraw);
}

void ZVBhv_GameManager::UnregisterAfterDraw(sQENOBJECT* object) {
    for (uint32_t i = 0; i < nAfterDraw; ++i) {
        if (AfterDraw[i] == object) {
            // Later entries move down by one to keep the drawing order and leave no gap for
            // OnAfterDraw to send to.
            std::copy(AfterDraw + i + 1, AfterDraw + nAfterDraw, AfterDraw + i);
            AfterDraw[--nAfterDraw] = nullptr;
            return;
        }
    }
    hlpERROR("\"You tried to unregister a non-registered AfterDraw!!\"");
}

void ZVBhv_GameManager::RegisterSpawnedObject(ZVBhv_Basic* bhv) {
    // When the list is full the object is left out without a message; it still exists, but the
    // level state will not include it.
    if (SpawnedObjectNum >= ZVBHV_GM_SPAWNED_MAX) {
        return;
    }
    // Takes the highest free slot. Saving walks the slots in the same direction, so objects
    // entered into an empty list are saved in the order they were registered.
    for (int i = ZVBHV_GM_SPAWNED_MAX - 1; i >= 0; --i) {
        if (!pSpawnedObject[i]) {
            pSpawnedObject[i] = bhv;
            ++SpawnedObjectNum;
            return;
        }
    }
}

void ZVBhv_GameManager::UnRegisterSpawnedObject(ZVBhv_Basic* bhv) {
    for (int i = ZVBHV_GM_SPAWNED_MAX - 1; i >= 0; --i) {
        if (pSpawnedObject[i] == bhv) {
            pSpawnedObject[i] = nullptr;
            // Lowered only if the object was found, which keeps the count equal to the number of
            // used slots.
            --SpawnedObjectNum;
            return;
        }
    }
}

void ZVBhv_GameManager::RegisterSpawnedObjectUCID(ZVBhv_Basic* bhv) {
    if (bhv) {
        RegisterSpawnedObjectUCID(&bhv->GetUCID());
    }
}

void ZVBhv_GameManager::RegisterSpawnedObjectUCID(const sQENZVCLASS* ucid) {
    // A class already in the list is accepted silently, so it may be registered for every object
    // spawned.
    for (int i = int(SpawnedObjectUCIDNum) - 1; i >= 0; --i) {
        if (pSpawnedObjectUCID[i] == ucid) {
            return;
        }
    }
    if (SpawnedObjectUCIDNum >= ZVBHV_GM_SPAWNEDUCID_MAX) {
        hlpERROR("\"ZVBhv_GameManager\": spawned class list full (%d), class refused",
                 ZVBHV_GM_SPAWNEDUCID_MAX);
        return;
    }
    pSpawnedObjectUCID[SpawnedObjectUCIDNum++] = ucid;
}

void ZVBhv_GameManager::NotifySynchroReachNode(int slot, int expected) {
    if (slot < 0 || slot >= ZVBHV_GM_SYNCNODES) {
        hlpERROR("\"ZVBhv_GameManager\": synchronisation slot %d outside 0..%d, ignored", slot,
                 ZVBHV_GM_SYNCNODES - 1);
        return;
    }
    // Reports may differ in what they expect; the largest number counts.
    SyncNodeMaxCount[slot] = std::max(SyncNodeMaxCount[slot], int32_t(expected));
    ++SyncNodeCount[slot];
}

void ZVBhv_GameManager::ClearSynchroNodes() {
    std::fill(std::begin(SyncNodeMaxCount), std::end(SyncNodeMaxCount), 0);
    std::fill(std::begin(SyncNodeCount), std::end(SyncNodeCount), 0);
}

void ZVBhv_GameManager::UpdateSynchroNodes() {
    sQENOBJECT* sender = pGameManager ? pGameManager->GetObject() : nullptr;
    for (int slot = 0; slot < ZVBHV_GM_SYNCNODES; ++slot) {
        const int32_t count = SyncNodeCount[slot];
        // All arrivals must be reported within one frame, since the counts are cleared below. With
        // 3 expected, 2 reports send nothing and 3 send the event with the slot and the count 3.
        if (count != 0 && count == SyncNodeMaxCount[slot]) {
            qenEV_SendToAll(ZVBHV_GM_EVENT_GROUPSYNCHRONIZED, sender, uint32_t(slot),
                            uint32_t(count));
        }
    }
    ClearSynchroNodes();
}

cGAMEMANAGERSERVICES* gameManagerServicesInstall(cGAMEMANAGERSERVICES* services) {
    cGAMEMANAGERSERVICES* previous = gServices;
    // The previous services are returned so that the caller can put them back; null selects the
    // built-in registry.
    gServices = services ? services : &gRegistryServices;
    return previous;
}

void GM_RegisterSpawnedObject(ZVBhv_Basic* bhv) {
    gServices->RegisterSpawnedObject(bhv);
}

void GM_UnregisterSpawnedObject(ZVBhv_Basic* bhv) {
    gServices->UnregisterSpawnedObject(bhv);
}

void GM_RegisterSpawnedObjectUCID(ZVBhv_Basic* bhv) {
    // Goes directly to the class list and is not affected by installed services.
    ZVBhv_GameManager::RegisterSpawnedObjectUCID(bhv);
}

// --- Level, mission, text and cheat tables ------------------------------------------------------

// The shell's level identifiers in campaign order; the last entries are free.
const char* ZVBhv_GameManager::LevelNames[ZVBHV_GM_LEVEL_COUNT] = {
    "TRAINING_1",
    "TRAINING_2",
    "KORVEL",
    "CATACOMBS",
    "LOBBY",
    "MUSEUM",
    "LOBBY_MPT2",
    "PART1",
    "MISSILESILO",
    "MISSILESILO2",
    "MISSILESILO3",
    "BSBLOWER",
    "BSBMAIN",
    "BSBVAULT",
    "FLAT2",
    "FLAT2B",
    "DOCKS_1",
    "DOCKS_2",
    "DOCKS_3",
    "MOD_1",
    "MOD_2",
    "MOD_3",
    "MOD_4",
    "TOWER_1",
    "TOWER_2",
    "TOWER_3",
    "TOWER_4",
    "",
    "",
    "",
    "",
    "",
};

// Indexed by level id: ids 4 to 7 form mission 2, for example. The unnamed entries at the end
// carry 255, the same value GetLevelToMissionID gives for an id out of range.
const uint8_t LevelToMission[ZVBHV_GM_LEVEL_COUNT] = {
    0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4,   4,   5,   5,   5,
    6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 255, 255, 255, 255, 255,
};

// Indexed by the language number; LoadMLT puts these three letters in place of a table name's
// first three.
const char* const mltLanguageName[ZVBHV_GM_LANGUAGE_COUNT] = {"ENG", "DUT", "FRN", "GER",
                                                              "ITA", "SPA", "JAP"};

const uint32_t gSubtitleColor[ZVBHV_GM_SUBTITLE_COLORS] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFF88BFF, 0xB9FF8BFF, 0x8BFFE2FF, 0x8BDDFFFF, 0x8B96FFFF,
    0xB18BFFFF, 0xFF998BFF, 0x8BDDFFFF, 0x8BFF9EFF, 0x8B93FFFF, 0xC2FF8BFF, 0xFFB78BFF,
    0x8BF0FFFF, 0x8B93FFFF, 0xD78BFFFF, 0xFF998BFF, 0x8BFFE2FF, 0xC2FF8BFF, 0xFF998BFF,
    0x8BDDFFFF, 0xB9FF8BFF, 0xFF998BFF, 0xB9FF8BFF,
};

// "y" CIRCLE, "x" SQUARE, "l" LEFT, "r" RIGHT, "w" R2, "b" L2; no button gives "#".
const char gCheatCodes[ZVBHV_GM_CHEAT_COUNT][ZVBHV_GM_CHEAT_SIZE] = {
    "bwxlyrbxwly",         "wbylxrbwlyxr",   "bwxlbyrw",     "bybwxbyxwb",   "##########",
    "rbwlrbwlrbwlrbwlr",   "ybxwybxwybxwyb", "rlwxyrblxwy",  "ylxbyrxlbwyr", "wyxbrwlyxbrl",
    "bylrxbwyrlxy",        "xbwlyrxbwlyr",   "ywxrbylwxrby", "ryblxw",       "bwlrbwl",
    "lyrxbylrwxlybrxwlyr", "rxbwlyrxbwl",    "yxlrybxlrwy",  "lyxwlybrlyx",  "xlyrbxlywrb",
    "rbxlwyrbxly",         "lxbyrlwxbyr",    "yblxrwybxlr",  "xrbyxlbryxl",  "rywlryblrwy",
    "rylxwrbylxwrbylxwry",
};

int ZVBhv_GameManager::GetLevelToMissionID(unsigned level) {
    return level < unsigned(ZVBHV_GM_LEVEL_COUNT) ? LevelToMission[level] : 255;
}

int ZVBhv_GameManager::GetMissionToLevelID(unsigned mission) {
    for (int id = 0; id < ZVBHV_GM_LEVEL_COUNT; ++id) {
        // Stops at the first match, so the answer is the mission's opening level: mission 2 gives
        // 4, LOBBY.
        if (LevelToMission[id] == mission) {
            return id;
        }
    }
    hlpERROR("\"Unkown Level ID!!\"");
    return -1;
}

const char* ZVBhv_GameManager::GetLevelName(unsigned level) {
    // Never null: an id out of range gives an empty name, just like the free entries.
    return level < unsigned(ZVBHV_GM_LEVEL_COUNT) ? LevelNames[level] : "";
}

int ZVBhv_GameManager::GetLevelID(char* name) {
    if (!name) {
        return -1;
    }
    // Changes the caller's buffer, so the argument must be writable; callers with constant names
    // pass a copy. An empty name matches the first free entry, 27.
    UpperCase(name);
    for (int id = 0; id < ZVBHV_GM_LEVEL_COUNT; ++id) {
        if (std::strcmp(LevelNames[id], name) == 0) {
            return id;
        }
    }
    hlpERROR("Could not find this level: <%s>", name);
    return -1;
}

sGDBMLT* ZVBhv_GameManager::LoadMLT(const char* name) {
    constexpr size_t kMltNameSize = 32;
    char copy[kMltNameSize];
    // The limit is the size of the copy, terminator included, so a name of up to 31 characters
    // passes. Null is refused here too.
    if (!name || std::strlen(name) >= kMltNameSize) {
        hlpERROR("\"ZVBhv_GameManager\": text table name too long, refused");
        return nullptr;
    }
    const size_t length = std::strlen(name);
    const int kept = GetLanguage();
    sGDBMLT* result = nullptr;
    // With "ENG_SYSTEM_MLT" the loop tries "ENG_SYSTEM_MLT", "DUT_SYSTEM_MLT" and so on. Each
    // variant found in the database is loaded, but only the one of the current language is kept.
    // If that one is absent the result is null.
    for (int i = 0; i < ZVBHV_GM_LANGUAGE_COUNT; ++i) {
        // A name shorter than the prefix is the prefix alone.
        std::snprintf(copy, sizeof copy, "%s%s", mltLanguageName[i], length < 3 ? "" : name + 3);
        if (!gdbGetEntrie(copy)) {
            continue;
        }
        sGDBMLT* table = gdbLoadMLT(copy);
        if (i == kept) {
            result = table;
        } else if (table) {
            gdbFree(table);
        }
    }
    return result;
}

int ZVBhv_GameManager::DisplaySubtitleBar(sGDBMLT* table, unsigned textId, float time,
                                          unsigned colour, unsigned colour2, int priority) {
    // The setting is tested here, so callers may request subtitles without looking at it.
    if (!GameData.Subtitles) {
        return 0;
    }
    return m_SubtitleBar.Display(table, textId, time, colour, colour2, priority, 1, 0);
}

int ZVBhv_GameManager::MsgBoxPrepare(unsigned textId, ZVBHV_INPUT_BUTTON_TYPE exitButton,
                                     unsigned count, const ZVBHV_INPUT_BUTTON_TYPE* buttons) {
    // Version type 2 fixes the exit button and ignores the caller's choice.
    if (DV_Version_Type == 2) {
        exitButton = ZVBHV_INPUT_BUTTON_TYPE(2);
    }
    m_MsgBox.Prepare(textId, exitButton, uint16_t(count),
                     const_cast<ZVBHV_INPUT_BUTTON_TYPE*>(buttons));
    return 1;
}

int ZVBhv_GameManager::MsgBoxSwitchOn() {
    PauseGame(1);
    m_MsgBox.SwitchOn();
    return 1;
}

int ZVBhv_GameManager::CheatsReset() {
    Cheats = 0;
    ZVBhv_Player::bFusion = 0;
    SetHeadsSizeCheat(1.0f);
    return 1;
}

// --- Saved state ------------------------------------------------------------------------------

int ZVBhv_GameManager::OnSaveGameState() {
    ZVBhv_Basic::OnSaveGameState();
    // Written whole, after the base class's part. OnLoadGameState reads in the same order, so a
    // change to either side or to the structure must be matched by the other.
    IoExWrite(&GameData, sizeof GameData);
    return 1;
}

int ZVBhv_GameManager::OnLoadGameState() {
    ZVBhv_Basic::OnLoadGameState();
    IoExRead(&GameData, sizeof GameData);
    return 1;
}

int ZVBhv_GameManager::OnSavePlayerState() {
    ZVBhv_Basic::OnSavePlayerState();
    IoExWrite(&PlayerData, sizeof PlayerData);
    return 1;
}

int ZVBhv_GameManager::OnLoadPlayerState() {
    ZVBhv_Basic::OnLoadPlayerState();
    // Also replaces the flags and the saved ids, which TakeIdsAndLoadStates tests right
    // afterwards.
    IoExRead(&PlayerData, sizeof PlayerData);
    return 1;
}

int ZVBhv_GameManager::OnSaveGroupState() {
    ZVBhv_Basic::OnSaveGroupState();
    // Statistics are kept with the group, so they carry over between levels of one group and stay
    // at zero when another begins.
    IoExWrite(LevelStats, sizeof LevelStats);
    return 1;
}

int ZVBhv_GameManager::OnLoadGroupState() {
    ZVBhv_Basic::OnLoadGroupState();
    IoExRead(LevelStats, sizeof LevelStats);
    return 1;
}

int ZVBhv_GameManager::OnSaveLevelState() {
    ZVBhv_Basic::OnSaveLevelState();
    SaveSpawnedObject();
    Music.OnSaveLevelState();
    return 1;
}

int ZVBhv_GameManager::OnLoadLevelState() {
    ZVBhv_Basic::OnLoadLevelState();
    LoadSpawnedObject();
    // After a failed object load the read position no longer matches the music's data, so that
    // part is skipped.
    if (!IoExFailed()) {
        Music.OnLoadLevelState();
    }
    return 1;
}

namespace {

constexpr int kClassIdSize = int(sizeof(sQENZVCLASS::ClassId));

sMTHXFORM* XFormOf(sQENOBJECT* o) {
    // Not every object type offers a transform; null means there is none to save or restore.
    return (o->pVTable && o->pVTable->GetXFormPtr) ? o->pVTable->GetXFormPtr(o) : nullptr;
}

_GDB_DELMOR_SCENE* SceneOf(sQENOBJECT* o) {
    // The cast holds only for objects of the mesh type, so callers test the type first.
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get());
    return mesh ? mesh->pScene.get() : nullptr;
}

// A half-made object goes with its registration; the load ends there.
void DropSpawned(sQENOBJECT* o, ZVBhv_Basic* bhv) {
    // Unregistered before the object is destroyed, so the list never holds a pointer to a dead
    // behaviour.
    if (bhv) {
        ZVBhv_GameManager::UnRegisterSpawnedObject(bhv);
    }
    qenOB_Destroy(o);
    IoExAbandon();
}

} // namespace

void ZVBhv_GameManager::SaveSpawnedObject() {
    // The count leads, followed by one record per object: type, tag, the model's hash for meshes
    // only, transform, class id, then the behaviour's own data. LoadSpawnedObject reads exactly
    // this sequence.
    IoExWrite(&SpawnedObjectNum, sizeof SpawnedObjectNum);
    for (int slot = ZVBHV_GM_SPAWNED_MAX - 1; slot >= 0 && !IoExFailed(); --slot) {
        ZVBhv_Basic* bhv = pSpawnedObject[slot];
        if (!bhv) {
            continue;
        }
        sQENOBJECT* o = bhv->GetObject();
        const uint32_t type = o->Type;
        const int16_t tag = o->Tag;
        IoExWrite(&type, sizeof type);
        IoExWrite(&tag, sizeof tag);
        if (type == QEN_OBJECT_DELMORMESH) {
            // A model is saved by the hash of its database name, as its address means nothing in a
            // later run.
            sGDBENTRIE* entry = gdbGetEntrieFromData(SceneOf(o));
            const uint32_t hash = entry ? entry->nameHash : 0;
            IoExWrite(&hash, sizeof hash);
        }
        // A record always contains a transform, all zero if the object has none, so its layout
        // does not depend on that.
        sMTHXFORM xform{};
        if (const sMTHXFORM* x = XFormOf(o)) {
            xform = *x;
        }
        IoExWrite(&xform, sizeof xform);
        IoExWrite(bhv->GetUCID().ClassId, kClassIdSize);
        bhv->SaveLevelStateSpawned();
    }
}

void ZVBhv_GameManager::LoadSpawnedObject() {
    uint32_t count = 0;
    if (IoExRead(&count, sizeof count) != sizeof count) {
        return;
    }
    // A count above the slot limit cannot come from SaveSpawnedObject, so the data is taken as
    // damaged and nothing is created.
    if (count > uint32_t(ZVBHV_GM_SPAWNED_MAX)) {
        hlpERROR("\"ZVBhv_GameManager\": %u spawned objects saved, at most %d: level state "
                 "abandoned",
                 count, ZVBHV_GM_SPAWNED_MAX);
        IoExAbandon();
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t type = 0;
        int16_t tag = 0;
        IoExRead(&type, sizeof type);
        IoExRead(&tag, sizeof tag);
        // Checked before the object is created, so a short read leaves nothing to clean up.
        if (IoExFailed()) {
            return;
        }
        sQENOBJECT* o = qenOB_Create(type, tag, 0);
        if (!o) {
            hlpERROR("\"ZVBhv_GameManager\": no object of type %u in tag %d for a spawned "
                     "object: level state abandoned",
                     type, tag);
            IoExAbandon();
            return;
        }
        if (type == QEN_OBJECT_DELMORMESH) {
            uint32_t hash = 0;
            IoExRead(&hash, sizeof hash);
            sGDBENTRIE* entry = IoExFailed() ? nullptr : gdbGetEntrie(hash);
            // The entry must be a model and be loaded: the cast below trusts the type, and a hash
            // from damaged data could name some other kind of entry.
            if (!entry || entry->type != GDB_TYPE_MBR || !entry->data) {
                if (!IoExFailed()) {
                    hlpERROR("\"ZVBhv_GameManager\": spawned model 0x%08x not loaded: level "
                             "state abandoned",
                             hash);
                }
                DropSpawned(o, nullptr);
                return;
            }
            qenOB_DELMORMESH_SetData(o, static_cast<_GDB_DELMOR_SCENE*>(entry->data.get()));
        }
        sMTHXFORM xform{};
        uint8_t id[kClassIdSize] = {};
        IoExRead(&xform, sizeof xform);
        IoExRead(id, sizeof id);
        // One check covers both reads, since a failure stays recorded.
        if (IoExFailed()) {
            DropSpawned(o, nullptr);
            return;
        }
        // Saved bytes: a transform that is not a number would place the object nowhere.
        const float* words = &xform.Ref.m[0][0];
        if (!std::all_of(words, words + sizeof xform / sizeof(float),
                         [](float v) { return std::isfinite(v); })) {
            hlpERROR("\"ZVBhv_GameManager\": spawned transform is not a number: level state "
                     "abandoned");
            DropSpawned(o, nullptr);
            return;
        }
        if (sMTHXFORM* x = XFormOf(o)) {
            *x = xform;
        }
        const sQENZVCLASS* cls = nullptr;
        // Only registered classes are accepted, compared by id bytes, so saved data cannot attach
        // an arbitrary behaviour.
        for (int i = int(SpawnedObjectUCIDNum) - 1; i >= 0 && !cls; --i) {
            const sQENZVCLASS* c = pSpawnedObjectUCID[i];
            if (c && std::memcmp(c->ClassId, id, sizeof id) == 0) {
                cls = c;
            }
        }
        if (!cls) {
            uint32_t w[4];
            std::memcpy(w, id, sizeof w);
            hlpERROR("Object Bhv UID : 0x%8x 0x%8x 0x%8x 0x%8x", w[0], w[1], w[2], w[3]);
            DropSpawned(o, nullptr);
            return;
        }
        // Both the attach result and the instance are tested, because the state load below needs a
        // live behaviour.
        if (qenBH_Attach(o, cls) != 1 || !bhvInstance(o)) {
            hlpERROR("\"ZVBhv_GameManager\": spawned class \"%s\" not attached: level state "
                     "abandoned",
                     cls->pName ? cls->pName.get() : "");
            DropSpawned(o, nullptr);
            return;
        }
        auto* bhv = static_cast<ZVBhv_Basic*>(bhvInstance(o));
        // Marked as spawned before its state is read; the engine's spawn call comes last, when the
        // state is complete.
        bhv->SetSpawned(1);
        bhv->LoadLevelStateSpawned();
        if (IoExFailed()) {
            // From here a registration may exist, so the behaviour is passed along to be removed
            // with the object.
            DropSpawned(o, bhv);
            return;
        }
        qenBH_Spawn(o, nullptr);
    }
}

// --- The controller-removed text ----------------------------------------------------------------

void gmFormatPadMessage(char* out, int size, const char* format, int port) {
    if (!out || size <= 0) {
        return;
    }
    int n = 0;
    auto put = [&](const char* s, int len) {
        // One byte is held back for the terminator. Text beyond the room is cut, and later pieces
        // add nothing.
        const int room = size - 1 - n;
        const int take = std::min(len, room);
        if (take > 0) {
            std::memcpy(out + n, s, size_t(take));
            n += take;
        }
    };
    // At most two conversions receive the port; further ones are copied as plain text.
    int arguments = 2;
    const char* p = format ? format : "";
    while (*p) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            const int len = q ? int(q - p) : int(std::strlen(p));
            put(p, len);
            p += len;
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        // A conversion: flags, width, precision, then its letter; only integers take the port.
        const char* q = p + 1;
        // Steps over flags, width and precision in that order. For "%02d" the flag is 0, the width
        // 2 and the whole conversion 4 characters, so port 1 prints as "01".
        q += std::strspn(q, "-+ #0");
        const size_t width = std::strspn(q, "0123456789");
        q += width;
        size_t precision = 0;
        if (*q == '.') {
            ++q;
            precision = std::strspn(q, "0123456789");
            q += precision;
        }
        // A text that ends inside a conversion has no letter to count; the fragment is then copied
        // as it stands.
        const int conversionLen = int(q - p) + (*q ? 1 : 0);
        // A field wider than the message could hold is not a number the text can mean.
        const bool integer = *q && std::strchr("diuxX", *q) && conversionLen < 16 && width <= 3 &&
                             precision <= 3 && arguments > 0;
        if (integer) {
            char conversion[16];
            std::memcpy(conversion, p, size_t(conversionLen));
            conversion[conversionLen] = '\0';
            char number[64];
            const int len = std::snprintf(number, sizeof number, conversion, port);
            // snprintf answers the length it wanted, not what it wrote: a width of 100 gives 100
            // with only 63 characters in the buffer, hence the clamp.
            put(number, std::clamp(len, 0, int(sizeof number) - 1));
            --arguments;
        } else {
            // A conversion such as "%s" shows up literally in the message instead of reading an
            // argument that was never passed.
            put(p, conversionLen);
        }
        p += conversionLen;
    }
    out[n] = '\0';
}

// --- Script natives ---------------------------------------------------------------------------

namespace {

// The row of the level-map colour table, or null (traced) for one outside it.
uint32_t* ColourRow(int row, const char* native) {
    // The table is absent before event 9 of the level's start and after its end, so natives called
    // then are turned away as well.
    if (!ZVBhv_GameManager::DrawMapColor || row < 0 ||
        uint32_t(row) >= ZVBhv_GameManager::DrawMapSize) {
        hlpERROR("\"%s\": level-map colour row %d outside the table (%u rows), ignored", native,
                 row, ZVBhv_GameManager::DrawMapSize);
        return nullptr;
    }
    // The row is scaled by the words in a row, as the table is a flat array.
    return ZVBhv_GameManager::DrawMapColor.get() + row * ZVBHV_GM_DRAWMAP_WORDS;
}

} // namespace

void gmnDrawMapSetColorCone(int row, uint32_t normalIn, uint32_t normalOut, uint32_t detectIn,
                            uint32_t detectOut, uint32_t alertIn, uint32_t alertOut) {
    if (uint32_t* r = ColourRow(row, "Bhl::DrawMap:SetColorCone")) {
        // The order is fixed: normal, detect, alert, each with its inner colour before its outer
        // one.
        const uint32_t words[ZVBHV_GM_DRAWMAP_WORDS] = {normalIn,  normalOut, detectIn,
                                                        detectOut, alertIn,   alertOut};
        std::copy(std::begin(words), std::end(words), r);
    }
}

void gmnDrawMapSetColorIcon(int row, uint32_t colour) {
    if (uint32_t* r = ColourRow(row, "Bhl::DrawMap:SetColorIcon")) {
        // Icon, door and cone colours share the same words, so one row can serve only one of these
        // uses.
        r[0] = colour;
    }
}

void gmnDrawMapSetColorDoor(int row, uint32_t normal, uint32_t locked) {
    if (uint32_t* r = ColourRow(row, "Bhl::DrawMap:SetColorDoor")) {
        r[0] = normal;
        r[1] = locked;
    }
}

void gmnAfterDrawText(uint32_t textWord, int x, int y, int hJustif, int vJustif, uint32_t colour) {
    char text[GUI_TEXT_SIZE];
    if (!pGfxContext || !ScriptText(textWord, text, sizeof text)) {
        return;
    }
    pGfxContext->SetFont(1);
    // Keeps only the low byte of the colour, which gives a dark copy drawn 2 units right and down
    // as a shadow; the text itself goes over it.
    pGfxContext->Set2DColor(colour & 0xFFu);
    pGfxContext->TextOutG(text, x + 2, y + 2, GFX_TEXT_JUSTIF(hJustif), GFX_TEXT_JUSTIF(vJustif));
    pGfxContext->Set2DColor(colour);
    pGfxContext->TextOutG(text, x, y, GFX_TEXT_JUSTIF(hJustif), GFX_TEXT_JUSTIF(vJustif));
}

void gmnClearObjective(int page) {
    ZVBhv_GameManager::m_DM_Inventory.ClearObjective(page);
}

void gmnRemoveObjective(int page) {
    ZVBhv_GameManager::m_DM_Inventory.RemoveObjective(page);
}

void gmnAddObjective(int page) {
    ZVBhv_GameManager::m_DM_Inventory.AddObjective(page);
}

void gmnSelectDisguiseType(int type) {
    // Values other than 0 and 1 leave the disguise as it is.
    if (type == 0 || type == 1) {
        ZVBhv_GameManager::SetDisguised(unsigned(type));
    }
}

int gmnIsDisguise() {
    return ZVBhv_GameManager::IsDisguised();
}

void gmnLevelSwitch(uint32_t nameWord) {
    // The script's text is upper-cased in a copy: the name may be constant script data.
    char copy[kNameSize];
    // An unreadable or empty text leaves the copy empty, and LevelSwitch takes an empty name as
    // the end of the campaign.
    ScriptText(nameWord, copy);
    UpperCase(copy);
    ZVBhv_GameManager::LevelSwitch(copy);
}

void vsGMSetGearSettings(int index, uint32_t record) {
    if (index < 0 || index >= ZVBHV_GM_GEAR_COUNT) {
        hlpERROR("\"Bhl::GM:SetGearSettings\": gear row %d outside 0..%d, ignored", index,
                 ZVBHV_GM_GEAR_COUNT - 1);
        return;
    }
    constexpr uint32_t kSize = sizeof(ZVBHV_GEAR_SETTING);
    // The whole record is checked, not just its start, because it is copied in one piece.
    if (!vseScriptMemoryOk(record, kSize)) {
        hlpERROR("\"Bhl::GM:SetGearSettings\": record at 0x%08x outside script memory, ignored",
                 record);
        return;
    }
    std::memcpy(&ZVBhv_GameManager::GearSettings[index], hostPtr<const void>(record), kSize);
}

int gmnMsgBoxPrepare(unsigned textId, int exitButton, unsigned count, uint32_t buttons) {
    // The box does not read the list; one the script could not read is not passed on.
    const auto* list = (buttons && count && count <= 0x10000 &&
                        vseScriptMemoryOk(buttons, count * sizeof(ZVBHV_INPUT_BUTTON_TYPE)))
                           ? hostPtr<const ZVBHV_INPUT_BUTTON_TYPE>(buttons)
                           : nullptr;
    return ZVBhv_GameManager::MsgBoxPrepare(textId, ZVBHV_INPUT_BUTTON_TYPE(exitButton), count,
                                            list);
}

int gmnMsgBoxSwitchOn() {
    return ZVBhv_GameManager::MsgBoxSwitchOn();
}

int gmnGetDifficultyLevel() {
    return int(ZVBhv_GameManager::PlayerData.Difficulty);
}

void gmnDisplayFailedEx(int type, int fadeOut) {
    ZVBhv_GameManager::DisplayFailed(type, fadeOut);
}

void gmnSetFailMovieNum(int number) {
    ZVBhv_GameManager::SetGameOverMovieNum(number);
}

void gmnSetFailMovieName(int number, uint32_t nameWord) {
    char name[SCREENFAIL_MOVIE_NAME_SIZE];
    // On failure the name is empty, and it is passed on in that form.
    gmScriptText(nameWord, name, sizeof name);
    ZVBhv_GameManager::SetGameOverMovieName(number, name);
}
