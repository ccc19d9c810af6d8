#pragma once
// The HUD's elements (gauges, panels, indicators) and their container, a static of the game
// manager. Every element fades in while asked to open and out while not, and draws itself in
// 2D screen pixels (640 x 480, y down) with regions of the game manager's effect maps.
// Gameplay code feeds the elements directly through the container's members; whatever takes
// the player's control away hides the whole HUD and shows it again afterwards.

#include <cstdint>

#include "CORE/Anm/AnmLipSync.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/CMenu_DelMorMesh.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"

struct sGDBSND;
struct DELMORANM_SYSTEM;
struct _GDB_DELMOR_SCENE;
class ZVBhv_HUDEx;
class ZVBhv_Searchable;

// Bits of an element's flags.
enum : uint32_t {
    HUDEX_ELEMENT_OPEN = 0x1,      // the alpha rises while set, falls while clear
    HUDEX_ELEMENT_AFTERDRAW = 0x2, // drawn in the after-draw pass
};

// The region of effect map 14 showing a boss's face.
enum ZVBHV_GM_BOSSHEADMAP : int32_t {
    ZVBHV_GM_BOSSHEAD_NONE = 35,
};

class ZVBhv_HUDEx_Element {
public:
    ZVBhv_HUDEx_Element() = default;
    // Closes the element at once.
    virtual ~ZVBhv_HUDEx_Element();
    ZVBhv_HUDEx_Element(const ZVBhv_HUDEx_Element&) = delete;
    ZVBhv_HUDEx_Element& operator=(const ZVBhv_HUDEx_Element&) = delete;

    // Closed and invisible at once, fading at 1 per second.
    virtual void Init();
    // The fade.
    virtual void OnUpdate(float dt);
    virtual void Open();
    virtual void Close();
    virtual void OnDraw() {}
    virtual void OnAfterDraw() {}
    // Binds the owner and runs Init.
    virtual void OnStartGame(ZVBhv_HUDEx* owner);
    virtual void OnEndGame() {}

    // The alpha as a byte, truncated.
    uint8_t GetAlpha() const;
    // True while at least partly visible, opening or closing.
    bool IsOpen() const { return Alpha != 0.0f; }

    uint32_t Flags = 0;
    float Alpha = 0.0f;
    float OpenSpeed = 0.0f;
    float CloseSpeed = 0.0f;
    ZVBhv_HUDEx* pOwner = nullptr;
};

// --- Gauges --------------------------------------------------------------------------------

// The player's life, top left: a drop shows at once, a rise eases in, every feed flashes.
class ZVBhv_HUDEx_Element_Life : public ZVBhv_HUDEx_Element {
public:
    // The life fraction, 0..1.
    void Set(float life);
    void Init() override;
    void OnUpdate(float dt) override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    float Target = 0.0f;
    float Shown = 0.0f;
    uint32_t LifeFlags = 0; // bit 0: flash running
    int32_t FlashAlpha = 0;
};

// The device battery, left: up to ten segments, the top one blinking while the battery drains.
class ZVBhv_HUDEx_Element_Battery : public ZVBhv_HUDEx_Element {
public:
    void Set(float battery);
    void Init() override;
    void OnUpdate(float dt) override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    float Target = 0.0f;
    float Shown = 0.0f;
    uint32_t BatteryFlags = 0; // bit 0: draining
    int32_t BlinkAlpha = 0;
    float BlinkTimer = 0.0f; // seconds since the last drop
    static float FlickTimer;
};

// The player's temperature in the thermal view, right; fed and opened by the target overlay.
class ZVBhv_HUDEx_Element_Temperature : public ZVBhv_HUDEx_Element {
public:
    // Only while there is a value to show.
    void Open() override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    float Value = 0.0f;
};

// How well hidden the player is, right; fed and opened by the target overlay. Reaching full
// concealment flashes the bar once.
class ZVBhv_HUDEx_Element_Hide : public ZVBhv_HUDEx_Element {
public:
    void Open() override;
    void OnUpdate(float dt) override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    float Value = 0.0f;
    uint32_t HideFlags = 0; // bit 0: fully hidden latch
    int32_t FlashAlpha = 0;
};

// A boss's life, top centre, shown for as long as it is fed every frame.
class ZVBhv_HUDEx_Element_Boss : public ZVBhv_HUDEx_Element {
public:
    // Only while fed.
    void Open() override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    int32_t Head = ZVBHV_GM_BOSSHEAD_NONE;
    float Life = 0.0f;
    uint32_t BossFlags = 0; // bit 0: not fed since the last draw
};

// --- Indicators ----------------------------------------------------------------------------

// The security alert, top right: a frame, a pulsing glow in the level's colour and a gauge of
// the alert time left; it also frames the map panel.
class ZVBhv_HUDEx_Element_Alert : public ZVBhv_HUDEx_Element {
public:
    void Set(int level);
    void Init() override;
    void OnAfterDraw() override;

    int32_t Level = SM_ALERT_NONE;
    static float AlertFlickTimer;
};

// Flashes when the player reaches a check point.
class ZVBhv_HUDEx_Element_Checkpoint : public ZVBhv_HUDEx_Element {
public:
    void CPHit();
    void Init() override;
    void OnUpdate(float dt) override;
    // Only just after a hit.
    void Open() override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    uint32_t HitFlags = 0;
};

// A script's countdown, top centre, reported to the script every frame. It keeps counting
// while the HUD is hidden.
class ZVBhv_HUDEx_Element_Timer : public ZVBhv_HUDEx_Element {
public:
    void Set(float time, void* argument);
    void OnUpdate(float dt) override;
    // Only while time remains.
    void Open() override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;

    float Remaining = 0.0f;
    float EndHold = 0.0f;
    ConsolePtr<void> Argument;
    uint32_t Callback = 0;
    static float t;
};

// A listening, success or failure status, driven by StartVC and EndVC.
class ZVBhv_HUDEx_Element_VCommander : public ZVBhv_HUDEx_Element {
public:
    void StartVC();
    void EndVC(unsigned result);
    void Init() override;
    void OnUpdate(float dt) override;
    // Only once started.
    void Open() override;
    void OnAfterDraw() override;

    int32_t State = 0; // 0 off, 1 listening, 2 ended non-zero, 3 ended zero
    int32_t PulseAlpha = 0;
    static float RecTimer;
    static float FlickTimer;
    static float FlashTimer;
};

// --- Panels whose drawing comes later --------------------------------------------------------

// One face of the live feed: its voice line, lip-sync and animation.
struct sHUDEXLIVEHEAD {
    int32_t VoiceIndex = -1;
    sGDBSND* pVoice = nullptr;
    uint32_t VoiceHandle = 0;
    sAnmLipSync LipSync{};
    float SilentTime = 0.0f;
    float TalkingTime = 0.0f;
    DELMORANM_SYSTEM* pAnim = nullptr;
    int32_t CurrentAnim = -1;
    CMenu_DelMorMesh Viewer;
    uint32_t HeadFlags = 0;
};

// The radio conversation's monitor, top left.
class ZVBhv_HUDEx_Element_OrroLive : public ZVBhv_HUDEx_Element {
public:
    // Starts a conversation of the two heads; a voice of -1 leaves its head out. A running
    // one ends first.
    void Open(_GDB_DELMOR_SCENE* scene0, int voice0, _GDB_DELMOR_SCENE* scene1, int voice1);
    // Ends a conversation at once, and tells the script.
    void Skip();
    void Init() override;
    // Not while idle.
    void Open() override;
    // Closes the incoming-call indicator too.
    void Close() override;
    void OnUpdate(float dt) override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;
    void OnEndGame() override;
    // A duration of -1 plays the animation's own length.
    void PlayAnim(int anim, float duration, float blend, unsigned flags, unsigned head);
    // The voices' time codes: their subtitle, in the head's colour.
    static unsigned OrroCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);
    static unsigned TavrienCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);

    float MouthLevel = 0.0f;
    float BlinkDuration = 0.0f;
    float BlinkWait = 0.0f;
    float BlinkLeft = 0.0f;
    float SwitchGlow = 0.0f;
    float Delay = 0.0f;
    sHUDEXLIVEHEAD Heads[2];
    int32_t Phase = 0;
    uint32_t MessageFunction = 0;
    int32_t Speaker = 0;
    int32_t VoicePlaying[2] = {};
    int32_t MessageId = -1;
    uint32_t FeedFlags = 0; // bit 0: end reported

    static int32_t bPaused[2]; // the head's voice waits for its start
    static int32_t bCanPlay;   // both voices exist and may start
    static AUD_CALLBACK pCallBack[2];
    static float fade;      // phase of the monitor's flicker
    static float BarraLine; // the scan line, 0..1 down the monitor

private:
    // (id, 0) at the start, (id, 1) at the end.
    void Report(int ended) const;
    void StartVoices();
    void Converse(float dt);
    void Blink(sHUDEXLIVEHEAD& head, float dt);
};

// The incoming-call icon.
class ZVBhv_HUDEx_Element_Comm : public ZVBhv_HUDEx_Element {
public:
    // 1 incoming call, 2 conversation.
    void Start(int type);
    void Init() override;
    // Only while active.
    void Open() override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;
    void OnEndGame() override;

    int32_t Type = 0;
    uint32_t CommFlags = 0; // bit 0: active
    sGDBSND* pSound = nullptr;
    static float FlickTimer;
};

// Bits of the search panel's own flags.
enum : uint32_t {
    HUDEX_SEARCH_FOUND = 0x1,       // a found object is shown
    HUDEX_SEARCH_INTERRUPTED = 0x2, // the last search's progress still shows while fading
};

// A search's progress and the object found, top left.
class ZVBhv_HUDEx_Element_Search : public ZVBhv_HUDEx_Element {
public:
    // A search's feed, every frame it runs. The searchable is only told apart from null.
    void Open(const void* searchable, float progress);
    void Cancel() {}
    // Shows the model found, turning, for two seconds.
    void ObjectFound(_GDB_DELMOR_SCENE* scene);
    void Init() override;
    void OnUpdate(float dt) override;
    // Only with something to show.
    void Open() override;
    void Close() override;
    void OnAfterDraw() override;
    void OnStartGame(ZVBhv_HUDEx* owner) override;
    void OnEndGame() override;

    float Progress = 0.0f;
    float FoundTime = 0.0f;
    int32_t Mode = 0; // 0 none, 1 searching, 2 found, 3 closing
    const void* pSearchable = nullptr;
    CMenu_DelMorMesh Viewer;
    uint32_t PanelFlags = 0;
};

// Bits of the map panel's own flags.
enum : uint32_t {
    HUDEX_MAP_LARGE = 0x1,
    HUDEX_MAP_SMALLFORCED = 0x2,
    HUDEX_MAP_ALERTFRAME = 0x4, // frame the map in the alert colour this frame
};

// The small level map, top right; it grows into the large map while asked.
class ZVBhv_HUDEx_Element_Map : public ZVBhv_HUDEx_Element {
public:
    // The large map asked for (bit 0 of on) or not.
    void Zoom(int on);
    void Init() override;
    void OnUpdate(float dt) override;
    void Open() override;
    void Close() override;
    void OnAfterDraw() override;

    float ZoomLevel = 0.0f; // 0 small, 1 large
    float ZoomTarget = 0.0f;
    uint32_t MapFlags = 0;
    uint32_t AlertColour = 0;
};

// Bits of the weapon and device panels' own flags.
enum : uint32_t {
    HUDEX_GEAR_HIGHLIGHT = 0x1, // the icon in hand pops
    HUDEX_GEAR_WATCHED = 0x2,   // the gear's request bit as last seen
};

// The carried weapons (bottom left) and devices (bottom right): the one in hand large with its
// count, the next and previous small around it. Their updates step the selections with the
// four gear buttons.
class ZVBhv_HUDEx_Element_Weapons : public ZVBhv_HUDEx_Element {
public:
    void Init() override;
    void OnUpdate(float dt) override;
    void OnAfterDraw() override;

    uint32_t PanelFlags = 0;
    float HighlightTime = 0.0f;
};
class ZVBhv_HUDEx_Element_Devices : public ZVBhv_HUDEx_Element {
public:
    void Init() override;
    void OnUpdate(float dt) override;
    void OnAfterDraw() override;
    // White when the slot's device can be used now, else red; without the alpha.
    uint32_t GetColor(int slot) const;

    uint32_t PanelFlags = 0;
    float HighlightTime = 0.0f;
};

// One step of a selection per press of the gear buttons; the next step waits until all four
// are released.
void UpdateDeviceWeapon();
extern int bReleased;

// --- The container ---------------------------------------------------------------------------

constexpr int HUDEX_ELEMENTS = 15;
// The countdown's place in the processing order: it runs while closed.
constexpr int HUDEX_TIMER_POSITION = 5;
// The container's flags.
constexpr uint32_t HUDEX_SHOWN = 0x1;

class ZVBhv_HUDEx {
public:
    ZVBhv_HUDEx();
    virtual ~ZVBhv_HUDEx() = default;
    ZVBhv_HUDEx(const ZVBhv_HUDEx&) = delete;
    ZVBhv_HUDEx& operator=(const ZVBhv_HUDEx&) = delete;

    // Starts every element, then shows the HUD.
    void OnStartGame();
    void OnEndGame();
    // dt is the behaviours' step; the elements get it back in real time.
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();

    // Every element restarts closed and is asked to open: the HUD fades back in.
    void Show();
    // Every element closes at once; the elements keep running.
    void Hide();
    int GetShow() const { return (Flags & HUDEX_SHOWN) ? 1 : 0; }

    // A boss's feed for this frame; the position and colours are not used.
    void DrawLifeBar(const MTH_VECTOR3& position, float life, unsigned colour1, unsigned colour2,
                     ZVBHV_GM_BOSSHEADMAP head);
    // A captioned fill bar centred on x, its top at y.
    void DrawTextBox(int x, int y, const char* text, float fill, unsigned textColour,
                     unsigned frameColour, unsigned emptyColour, unsigned fullColour);

    ZVBhv_HUDEx_Element_Life Life;
    ZVBhv_HUDEx_Element_Battery Battery;
    ZVBhv_HUDEx_Element_Timer Timer;
    ZVBhv_HUDEx_Element_OrroLive OrroLive;
    ZVBhv_HUDEx_Element_Search Search;
    ZVBhv_HUDEx_Element_Temperature Temperature;
    ZVBhv_HUDEx_Element_Hide Hidden;
    ZVBhv_HUDEx_Element_Devices Devices;
    ZVBhv_HUDEx_Element_Weapons Weapons;
    ZVBhv_HUDEx_Element_Alert Alert;
    ZVBhv_HUDEx_Element_Map Map;
    ZVBhv_HUDEx_Element_Checkpoint Checkpoint;
    ZVBhv_HUDEx_Element_VCommander VCommander;
    ZVBhv_HUDEx_Element_Comm Comm;
    ZVBhv_HUDEx_Element_Boss Boss;

    // The elements in processing order: later ones draw over earlier ones.
    ZVBhv_HUDEx_Element* Elements[HUDEX_ELEMENTS];
    uint32_t Flags = 0;
};

// Draws "x" and the value right-justified on x, centred on y, over a black shadow 2 pixels
// down and right; the shadow takes the colour's alpha.
void DrawNumber(unsigned value, unsigned x, unsigned y, unsigned colour);
// The same in grey at that alpha.
void DrawNumber(unsigned value, unsigned x, unsigned y, unsigned char alpha);
// Solid edges of a rectangle: sides bit 0 top, 1 bottom, 2 left, 3 right.
void DrawBorders(int x, int y, int w, int h, unsigned colour, int thickness,
                 unsigned sides = 0xFu);
// Fits a region's size into a size x size box, keeping its proportions.
void Resize(int* w, int* h, int size);

// The script's countdown: a time in seconds and a word handed back with each report.
void zvbhlSetCountDown(float time, void* argument);
// The script's radio message: the two heads' voices, the player's voice (-1: a live
// conversation on the monitor), an immediate call, flags (bit 0: the first head speaks first)
// and the id reported back to the script. 0 while the player is dead.
int zvbhlPlayMessageCB(int voiceA, int voiceB, int playerVoice, int immediate, int flags, int id);
