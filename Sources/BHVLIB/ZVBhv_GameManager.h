#pragma once
// The behaviour that runs a level as a game. The instance is small; its class statics hold
// the game-wide state that outlives levels: the saved records, the overlays and their order,
// pause, the after-draw list, the spawned-object registry and the tables the level script
// fills at start.

#include <cstdint>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_FootSteps.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "BHVLIB/ZVBhv_Music.h"
#include "BHVLIB/ZVBhv_ScreenFail.h"
#include "BHVLIB/ZVBhv_ScreenFilter.h"
#include "BHVLIB/ZVBhv_Shaker.h"
#include "CORE/Qen/Qen.h"

struct _GDB_DELMOR_SCENE;
struct sGDBSND;
struct sGDBMBA;
struct sGDBMLT;

constexpr int ZVBHV_GM_DIFFICULTY_SETTINGS = 36;
// Entry of the difficulty table that caps the player's takedown combos level.
constexpr int ZVBHV_GM_DIFFICULTY_COMBOSLEVEL = 8;
// Bit of the cheat mask: big heads.
constexpr uint32_t ZVBHV_GM_CHEAT_BIGHEADS = 0x8;
// Bit of the cheat mask: the player's guns never run out.
constexpr uint32_t ZVBHV_GM_CHEAT_UNLIMITEDAMMO = 0x20;

constexpr int ZVBHV_GM_FX_COUNT = 18;
constexpr int ZVBHV_GM_OBJECT_COUNT = 17;
constexpr int ZVBHV_GM_SOUND_COUNT = 55;
constexpr int ZVBHV_GM_ANIM_COUNT = 1;
constexpr int ZVBHV_GM_GEAR_COUNT = 19;
constexpr int ZVBHV_GM_LEVEL_COUNT = 32;
constexpr int ZVBHV_GM_LANGUAGE_COUNT = 7;
constexpr int ZVBHV_GM_SUBTITLE_COLORS = 25;
constexpr int ZVBHV_GM_CHEAT_COUNT = 26;
constexpr int ZVBHV_GM_CHEAT_SIZE = 20;
constexpr int ZVBHV_GM_LEVELSTATS = 13;
constexpr int ZVBHV_GM_AFTERDRAW_MAX = 128;
constexpr int ZVBHV_GM_SPAWNED_MAX = 128;
constexpr int ZVBHV_GM_SPAWNEDUCID_MAX = 32;
constexpr int ZVBHV_GM_SYNCNODES = 64;
// OBJECT words of the two supporting characters' talking heads.
constexpr int ZVBHV_GM_OBJECT_HEAD0 = 10;
constexpr int ZVBHV_GM_OBJECT_HEAD1 = 11;
// The tag of the sky object.
constexpr int16_t ZVBHV_GM_SKY_TAG = 1012;
// Event sent once a frame for each synchronisation slot whose walkers have all arrived.
constexpr QEN_EVENT ZVBHV_GM_EVENT_GROUPSYNCHRONIZED = QEN_EVENT(0x2016);
// Entries of the level-map colour table: six colour words.
constexpr int ZVBHV_GM_DRAWMAP_WORDS = 6;

// Flags bits.
enum : uint32_t {
    ZVBHV_GM_FLAG_FROZEN = 0x4,
    ZVBHV_GM_FLAG_PLAYERSTATE = 0x8,
    ZVBHV_GM_FLAG_VISION = 0x10,
    ZVBHV_GM_FLAG_DISGUISED = 0x80,
    ZVBHV_GM_FLAG_PAUSED = 0x100,
    ZVBHV_GM_FLAG_INVENTORY = 0x200,
    ZVBHV_GM_FLAG_PADDISCONNECTED = 0x400,
};

// PlayerData.Flags bits.
enum : uint32_t {
    ZVBHV_GM_PLAYER_INVERTCAMERA = 0x1,
    ZVBHV_GM_PLAYER_FRESH = 0x2,
    ZVBHV_GM_PLAYER_SINGLEMISSION = 0x4,
    ZVBHV_GM_PLAYER_SINGLEMISSION2 = 0x8,
    ZVBHV_GM_PLAYER_VIBRATION = 0x10,
};

// The settings record, as the card stores it.
struct ZVBHV_GM_GAMEDATA {
    uint32_t Version;
    uint32_t Checksum;
    uint8_t Reserved[324];
    int32_t Language;
    float MusicVolume;
    float VoiceVolume;
    float Unused344;
    float FXVolume;
    float Brightness;
    float Unused356;
    uint32_t Unused360;
    uint32_t Unused364;
    uint32_t Subtitles;
};
static_assert(sizeof(ZVBHV_GM_GAMEDATA) == 372);

// The profile header, as the card stores it.
struct ZVBHV_GM_PLAYERDATA {
    uint32_t Version;
    uint32_t HeaderChecksum;
    uint32_t DataChecksum;
    uint32_t SaveTime;
    char Name[32];
    uint32_t Difficulty; // 0, 1 or 2
    uint32_t ControllerConfig;
    int32_t StartLevel;
    int32_t HighestLevel;
    int32_t CurrentLevel;
    uint32_t VisitedLevels;
    uint32_t Flags;
    int32_t SavedGroupID;
    int32_t SavedLevelID;
};
static_assert(sizeof(ZVBHV_GM_PLAYERDATA) == 84);

struct ZVBHV_GM_GEARSETTINGS {
    uint32_t Words[11];
};
static_assert(sizeof(ZVBHV_GM_GEARSETTINGS) == 44);
using ZVBHV_GEAR_SETTING = ZVBHV_GM_GEARSETTINGS;

class ZVBhv_GameManager : public ZVBhv_Basic {
public:
    explicit ZVBhv_GameManager(sQENOBJECT* object);
    ~ZVBhv_GameManager() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_GameManager)); }
    void* GetPerfItem() override { return &PerfItem; }
    void* GetPerfItemUpdate() override { return &PerfItemUpdate; }
    void* GetPerfItemAfterDraw() override { return &PerfItemAfterDraw; }
    int GetObjectRefs(uint32_t* refs) override { return ZVBhv_Basic::GetObjectRefs(refs); }
    int GetVseSymbolRefs(uint32_t* refs) override { return ZVBhv_Basic::GetVseSymbolRefs(refs); }
    void OnStartGame() override;
    void OnPostStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnBeforeDraw() override;
    int OnAfterDraw() override;
    int OnInitialize() override;
    int OnSaveGameState() override;
    int OnLoadGameState() override;
    int OnSavePlayerState() override;
    int OnLoadPlayerState() override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;
    int OnSaveGroupState() override;
    int OnLoadGroupState() override;

    void SetupLoad(sUFO* ufo);

    // The object's draw entry in the world pass.
    static void Draw(sQENOBJECT* object);

    static void PauseGame(int on);
    static int IsInPauseGame() { return (Flags & ZVBHV_GM_FLAG_PAUSED) ? 1 : 0; }
    static void PauseGamePadDis(int on);
    static int IsInPadDisconnected() { return (Flags & ZVBHV_GM_FLAG_PADDISCONNECTED) ? 1 : 0; }
    static int IsInInventoryDisplay() { return (Flags & ZVBHV_GM_FLAG_INVENTORY) ? 1 : 0; }
    static void SetFreeze(unsigned on);
    static int GetFreeze() { return (Flags & ZVBHV_GM_FLAG_FROZEN) ? 1 : 0; }
    static void SetDisguised(unsigned on);
    static int IsDisguised() { return (Flags & ZVBHV_GM_FLAG_DISGUISED) ? 1 : 0; }
    static void LevelSwitch(const char* level);

    // The level and mission tables; the name is upper-cased in place.
    static int GetLevelID(char* name);
    static const char* GetLevelName(unsigned level);
    static int GetLevelToMissionID(unsigned level);
    static int GetMissionToLevelID(unsigned mission);
    // The table of that name in the game data's language (null when it is missing); the
    // other languages' variants are loaded and freed at once.
    static sGDBMLT* LoadMLT(const char* name);

    // Shows a subtitle while subtitles are on; 0 when off or refused.
    static int DisplaySubtitleBar(sGDBMLT* table, unsigned textId, float time, unsigned colour,
                                  unsigned colour2, int priority);
    // The general box with a text of the level.
    static int MsgBoxPrepare(unsigned textId, ZVBHV_INPUT_BUTTON_TYPE exitButton, unsigned count,
                             const ZVBHV_INPUT_BUTTON_TYPE* buttons);
    static int MsgBoxSwitchOn();
    static int CheatsReset();

    // The settings' values before the console's language is known: English, subtitles off.
    static void ResetGameData();
    // The game data's defaults; answers 2 for English, 3 for French, 1 otherwise.
    static int InitGameData();
    static void InitPlayerData();
    static void SetGameDataFromSettings();
    // The game data's language, 0 for a value no language has.
    static int GetLanguage();

    // The level state's record of the spawned objects.
    static void SaveSpawnedObject();
    static void LoadSpawnedObject();

    // The objects that get the after-draw event; Register answers the new count (0: refused).
    static int RegisterAfterDraw(sQENOBJECT* object);
    static void UnregisterAfterDraw(sQENOBJECT* object);

    static void RegisterSpawnedObject(ZVBhv_Basic* bhv);
    static void UnRegisterSpawnedObject(ZVBhv_Basic* bhv);
    static void RegisterSpawnedObjectUCID(ZVBhv_Basic* bhv);
    static void RegisterSpawnedObjectUCID(const sQENZVCLASS* ucid);

    // A walker reached a synchronisation node: its slot and the walkers it waits for.
    static void NotifySynchroReachNode(int slot, int expected);
    static void ClearSynchroNodes();
    static void UpdateSynchroNodes();

    static void DisplayFailed(int, int fadeOut);
    static void SetGameOverMovieNum(int number) { ScreenFail.SetMovieNum(number); }
    static void SetGameOverMovieName(int number, char* name) {
        ScreenFail.SetMovieName(number, name);
    }
    static void AddSnowFootStep(sQENOBJECT* object, MTH_VECTOR3* position, MTH_VECTOR3* normal,
                                MTH_VECTOR3* direction, float size, uint32_t flags) {
        FootSteps.Add(object, position, normal, direction, size, flags);
    }
    static void ClearSubTitleBar() { m_SubtitleBar.Clear(); }

    // FX entries by word, and by the byte offset some readers use (4k is the low byte of
    // word k); 0xFF for an entry past the table.
    static uint32_t GetFXWord(int word);
    static uint8_t GetFXByte(int byteOffset);

    // The frame time the screen filter runs with, whatever the scripts' slow motion.
    static float RealTime(float dt);

    // Answers 1 when it has just paused the game for a removed controller.
    static int check_pad_is_disconnected();

    sQENOBJECT* GetSkyObject() const { return pSkyObject; }

    static ZVBHV_GM_GAMEDATA GameData;
    static ZVBHV_GM_PLAYERDATA PlayerData;
    static uint32_t LevelStats[ZVBHV_GM_LEVELSTATS];
    static uint32_t Flags;

    // The owned components, constructed in this order (ZVBhv_GameManager.cpp).
    static ZVBhv_IO* pIOContext;
    static ZVBhv_Input Input;
    static ZVBhv_HUD HUD;
    static ZVBhv_HUDEx HUDEx;
    static CScreenFilterFX ScreenFilter;
    static ZVLevelMap LevelMap;
    static ZVBhv_SmokeFilter SmokeFilter;
    static ZVBhv_StencilMask StencilMask;
    static ZVBhv_Shaker ScreenShaker;
    static ZVBhv_Shaker ComScreenShaker;
    static ZVBhv_Music Music;
    static ZVBhv_FootSteps FootSteps;
    static GUI_Manager GameGUI_Manager;
    static MsgBox m_MsgBox;
    static MsgBox m_MsgBoxPadDis;
    static SubtitleBar m_SubtitleBar;
    static DM_Inventory m_DM_Inventory;
    static CScreenFail ScreenFail;
    static sQENVTABLE VTbl;

    // Tables the level script fills at start.
    static uint32_t FX[ZVBHV_GM_FX_COUNT];
    static ConsolePtr<_GDB_DELMOR_SCENE> OBJECT[ZVBHV_GM_OBJECT_COUNT];
    static ConsolePtr<sGDBSND> SOUND[ZVBHV_GM_SOUND_COUNT];
    static ConsolePtr<sGDBMBA> ANIM[ZVBHV_GM_ANIM_COUNT];
    static ConsolePtr<void> pPalette;
    static uint32_t pPaletteSize;
    static ConsolePtr<uint32_t> DrawMapColor;
    static uint32_t DrawMapSize;
    static ZVBHV_GM_GEARSETTINGS GearSettings[ZVBHV_GM_GEAR_COUNT];
    static float DifficultySetting[ZVBHV_GM_DIFFICULTY_SETTINGS];
    static sGDBMLT* pLevelMlt;
    static sGDBMLT* pLevelCSMlt;
    static sGDBMLT* pLevelCOMMlt;
    static sGDBMLT* pLevelIGMlt;
    static sGDBMLT* pSysGeneralMlt;
    static sGDBMLT* pSysMemoryCardMlt;
    static sGDBMLT* pSysCreditsMlt;

    static sQENOBJECT* AfterDraw[ZVBHV_GM_AFTERDRAW_MAX];
    static uint32_t nAfterDraw;
    static ZVBhv_Basic* pSpawnedObject[ZVBHV_GM_SPAWNED_MAX];
    static uint32_t SpawnedObjectNum;
    static const sQENZVCLASS* pSpawnedObjectUCID[ZVBHV_GM_SPAWNEDUCID_MAX];
    static uint32_t SpawnedObjectUCIDNum;
    static int32_t SyncNodeMaxCount[ZVBHV_GM_SYNCNODES];
    static int32_t SyncNodeCount[ZVBHV_GM_SYNCNODES];

    static int32_t GroupID;
    static int32_t LevelID;
    static float TimeElapsed;
    static float TimeElapse;
    static uint32_t dwFrameCount;
    static ZVBhv_GameManager* pGameManager;
    static ZVBhv_SecurityComponent* pSecuComponent;
    // Pauses in force; the event function skips frozen behaviours' updates while not 0.
    static uint32_t GlobalPauseCount;
    static uint32_t Cheats;
    static const char* LevelNames[ZVBHV_GM_LEVEL_COUNT];
    static uint8_t PerfItem;
    static uint8_t PerfItemUpdate;
    static uint8_t PerfItemAfterDraw;

private:
    void CallScriptTables();
    void LoadSky();
    void LoadTextTables();
    void TakeIdsAndLoadStates();

    sQENOBJECT* pSkyObject = nullptr;
    sQENOBJECT* pPrevBeforeDraw = nullptr;
    sQENOBJECT* pPrevAfterDraw = nullptr;
    uint32_t ScriptFunction = 0;
    uint32_t AfterDrawFunction = 0;
};

// The mission of each level id (255: none).
extern const uint8_t LevelToMission[ZVBHV_GM_LEVEL_COUNT];
// The language prefixes of the text tables, by the game data's language.
extern const char* const mltLanguageName[ZVBHV_GM_LANGUAGE_COUNT];
// Subtitle colours (0xRRGGBBAA) by speaker number.
extern const uint32_t gSubtitleColor[ZVBHV_GM_SUBTITLE_COLORS];
// The cheat sequences, entry k for cheat k: button letters, zero-terminated.
extern const char gCheatCodes[ZVBHV_GM_CHEAT_COUNT][ZVBHV_GM_CHEAT_SIZE];

// Set once the game data and the profile have their defaults.
extern int bGameAndPlayerData_InitDone;
// Set once the first controller has been seen readable.
extern int pad_has_ever_been_connected;
// The controller-removed message.
constexpr int ZVBHV_GM_SZTEXT_SIZE = 512;
extern char szText[ZVBHV_GM_SZTEXT_SIZE];

// Formats the controller-removed text: only integer conversions (%d, %i, %u, %x, %X, with
// flags, width and precision) take the arguments, each the port number, at most two; any other
// conversion is copied as text. The result is cut to size bytes with its terminator.
void gmFormatPadMessage(char* out, int size, const char* format, int port);

// Lowers again the freeze a pause gave every game manager of the level, so that it keeps
// receiving its update.
void gmKeepManagerRunning();
// The offset of a level-script export, 0 when the script has none.
uint32_t gmExportOffset(const char* name);
// Copies a text the script hands over into out (size bytes, cut to fit); false for none or
// for an address the script could not read.
bool gmScriptText(uint32_t word, char* out, int size);

// Adds a behaviour to the game manager's list of spawned objects saved with the level state.
void GM_RegisterSpawnedObject(ZVBhv_Basic* bhv);
// Removes it; nothing when it is not in the list.
void GM_UnregisterSpawnedObject(ZVBhv_Basic* bhv);
void GM_RegisterSpawnedObjectUCID(ZVBhv_Basic* bhv);

// Lets the tests watch the spawned-object calls of the behaviour framework: the installed
// services receive them in place of the registry (null gives them back to the registry).
class cGAMEMANAGERSERVICES {
public:
    virtual ~cGAMEMANAGERSERVICES() = default;
    virtual void RegisterSpawnedObject(ZVBhv_Basic* bhv) {
        ZVBhv_GameManager::RegisterSpawnedObject(bhv);
    }
    virtual void UnregisterSpawnedObject(ZVBhv_Basic* bhv) {
        ZVBhv_GameManager::UnRegisterSpawnedObject(bhv);
    }
};
cGAMEMANAGERSERVICES* gameManagerServicesInstall(cGAMEMANAGERSERVICES* services);

void* CreateObjectZVBhv_GameManager(sQENOBJECT* object);
void SetupLoadZVBhv_GameManager(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_GameManager(sQENOBJECT* object, sUFO* ufo, int);

// Script natives on the game manager.
void gmnDrawMapSetColorCone(int row, uint32_t normalIn, uint32_t normalOut, uint32_t detectIn,
                            uint32_t detectOut, uint32_t alertIn, uint32_t alertOut);
void gmnDrawMapSetColorIcon(int row, uint32_t colour);
void gmnDrawMapSetColorDoor(int row, uint32_t normal, uint32_t locked);
// Texts are the script's addresses, read only where the script may read.
void gmnAfterDrawText(uint32_t text, int x, int y, int hJustif, int vJustif, uint32_t colour);
void gmnClearObjective(int page);
void gmnRemoveObjective(int page);
void gmnAddObjective(int page);
void gmnSelectDisguiseType(int type);
int gmnIsDisguise();
void gmnLevelSwitch(uint32_t name);
// Copies the 44-byte record at the script's address into row index of the gear table.
void vsGMSetGearSettings(int index, uint32_t record);
int gmnMsgBoxPrepare(unsigned textId, int exitButton, unsigned count, uint32_t buttons);
int gmnMsgBoxSwitchOn();
int gmnGetDifficultyLevel();
void gmnDisplayFailedEx(int type, int fadeOut);
void gmnSetFailMovieNum(int number);
// The name is the script's text; its first 127 characters are kept.
void gmnSetFailMovieName(int number, uint32_t name);
