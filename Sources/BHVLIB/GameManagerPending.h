#pragma once
// What the game manager calls of the parts of the game that are not built yet, declared as
// their owners will define them. The bodies (GameManagerPending.cpp) are minimal and weak:
// each owner's own definitions replace them, and its declarations move to its own header
// when it lands. Every minimal body reports its call to the installed recorder, so tests can
// check the order of the game manager's calls.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
struct sGDBMLT;
class ZVBhv_Basic;

// Receives the name of each minimal body called with its integer and text arguments (text may
// be null); answers what the body returns. Without a recorder a body answers its fallback.
using GM_PENDING_RECORDER = int (*)(void* user, const char* call, int arg, const char* text);
GM_PENDING_RECORDER gmPendingInstall(GM_PENDING_RECORDER recorder, void* user);
int gmPendingCall(const char* call, int arg = 0, const char* text = nullptr, int fallback = 0);

// --- Game flow: failure screen, filters, shakers, footprints, music, saving ---------------

class CScreenFail {
public:
    void Start();
    // Each answers non-zero while the failure screen owns the frame.
    int Update(float dt);
    int Draw();
    int BeforeDraw();
    int AfterDraw();
    void Activate(int fadeOut);
    void SetGameOverMovieNum(int number);
    void SetGameOverMovieName(int slot, char* name);
};

// Bit of the screen filter's flag byte: the HUD is drawn before the filter.
constexpr uint8_t SCREENFILTER_DRAWHUDFIRST = 0x2;
// The letter-box mode, under which the HUD is not drawn.
constexpr int SCREENFILTER_MODE_LETTERBOX = 3;

class CScreenFilterFX {
public:
    void OnStartGame(sQENOBJECT* owner);
    void OnUpdate(float dt);
    void OnAfterDraw();
    void OnEndGame();
    uint8_t Flags = 0;
    int Mode = 0;
};

class ZVBhv_SmokeFilter {
public:
    void OnStartGame();
    void OnUpdate(float dt);
    void OnAfterDraw();
};

class ZVBhv_StencilMask {
public:
    void OnStartGame();
    void OnUpdate(float dt);
    void OnAfterDraw();
    void OnEndGame();
};

class ZVBhv_Shaker {
public:
    void OnStartGame();
    void OnUpdate(float dt);
    void OnEndGame();
    void Set(float amplitude, float duration);
    // Sets the stop bit: the shake ends.
    void Stop();
};

class ZVBhv_FootSteps {
public:
    void Add(sQENOBJECT* object, MTH_VECTOR3* position, MTH_VECTOR3* front, MTH_VECTOR3* side,
             float size, uint32_t flags);
    void Update(float dt);
    void Draw();
    void Destroy();
};

class ZVBhv_Music {
public:
    void OnStartGame();
    void OnUpdate(float dt);
    void OnEndGame();
};

// The memory-card driver.
class CZVBhv_IO_PS2 {
public:
    // Non-zero while the card is being read or written.
    int IsCardAccessing();
};
using ZVBhv_IO = CZVBhv_IO_PS2;

// The state broadcasts of the saved records.
void IoExLoadGameState();
void IoExLoadPlayerState();
void IoExLoadGroupState();
void IoExLoadLevelState();
void IoExSavePlayerState();
void IoExSaveGroupState();
void IoExSaveLevelState();

// --- HUD and in-game menus -------------------------------------------------------------------

class ZVBhv_HUD {
public:
    void OnStartGame();
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();
    void OnEndGame();
};

class ZVLevelMap {
public:
    void Initialise();
    float Scale = 1.0f;
    float Zoom = 1.0f;
};

class MsgBox {
public:
    void Prepare(const char* text, int exitButton, int buttonCount, const int* buttons);
    void SwitchOn();
    void SwitchOff();
    void Draw();
    // The logical button that closes the box.
    int GetExitButton() const { return ExitButton; }

private:
    int ExitButton = -1;
};

// --- Front end -------------------------------------------------------------------------------

constexpr int GUI_TEXT_SIZE = 512;

class GUI_Manager {
public:
    void Update(float dt);
    void ClearTransitions();
    int IsSelectPressed();
    int IsBackPressed();
    // Copies text id of the table into out (GUI_TEXT_SIZE bytes), always terminated.
    void GetText(sGDBMLT* table, unsigned id, char* out);
    float TimeSinceInput = 0.0f;
};

// Higher lines replace lower ones while shown.
enum eSUBTITLE_PRIORITY : int32_t {};

class SubtitleBar {
public:
    // A line of the table; 1 when shown.
    int Display(sGDBMLT* table, unsigned id, float time, unsigned colour, unsigned colour2,
                eSUBTITLE_PRIORITY priority, unsigned font, int movieMode);
    void Update(float dt);
    void Draw(int);
    void Clear();
};

// Subtitle colours, 0xRRGGBBAA.
extern uint32_t gSubtitleColor[25];

// Bit of the inventory screen's state word: a tab page has the focus.
constexpr uint32_t DM_INVENTORY_TABFOCUS = 0x20;
constexpr int DM_INVENTORY_SETTINGS = 5;

class DM_Inventory {
public:
    void Setup();
    void ResetItems();
    void Update(float dt);
    void Draw();
    void Select();
    void Back();
    void ResetMenus();
    void InvitePlayerToSave();
    void ClearObjective(int textId);
    void RemoveObjective(int textId);
    void AddObjective(int textId);
    uint32_t State = 0;
    int ControllerConfig = 0;
    int OptionSliders[2] = {};
    float SettingSliders[DM_INVENTORY_SETTINGS] = {};
    float Pitch = 1.0f;
};

class ZVBhv_FrontEndManager {
public:
    static uint32_t bStarted;
};

class DM_BootCheck {
public:
    static int m_bControllerCheckDone;
};

// --- Particles, security, weapons, guards, props ---------------------------------------------

class ZVBhv_ParticleSystem {
public:
    void OnStartGame();
    void OnUpdate(float dt);
    void OnDraw();
    void OnEndGame();
};
extern ZVBhv_ParticleSystem ParticleSystem;

class Hps {
public:
    static void InitializeHps();
    static void UpdateHps(float dt);
    static void DrawHps();
    static void ReleaseHps();
};

class ZVBhv_SecurityManager {
public:
    static void CalculateAlertLevel();
    static int m_StackCount;
};

class ZVBhv_SecurityComponent {
public:
    static void SetFreezeAll(unsigned on);
};

class ZVBhv_Detector {
public:
    static void SetAlphaCoef(float coef);
};

class ZVBhv_ProjectileBasic {
public:
    static void InitProjectileBasic();
    static void EndProjectileBasic();
    // What the projectiles may spawn this frame.
    static int m_DebrisBudget;
    static int m_BloodBudget;
};

class ZVBhv_Grenade {
public:
    static void GrenadeEffectInit();
    static void GrenadeEffectUpdate(float dt);
    static int m_nJammActive;
    static int m_nSmokeActive;
    static int m_nFragActive;
};

class ZVBhv_ProximityMine {
public:
    static int m_nProxActive;
    static int m_nRemoteActive;
};

class ZVBhv_DeadNpcNg {
public:
    static uint32_t m_FrameNumber;
};

class ZVBhv_PowerUp {
public:
    static uint32_t nPowerUp;
};

class ZVBhv_Searchable {
public:
    static uint32_t m_FrameCounter;
};
