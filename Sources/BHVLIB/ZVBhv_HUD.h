#pragma once
// The play screen's heads-up display: one container, a static of the game manager, that hands
// the level start and end, the update and both draw passes to its three parts (the target
// overlay, the combo prompt and the wrist menu) and lets one behaviour, the spy camera, draw
// its view inside its after-draw pass. The HUD keeps real time while the world is slowed.
//
// The gauges, panels and indicators are a container of their own (ZVBhv_HUDEx.h).

#include <cstdint>

#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;

// The arc a held throwable would fly along, as the player last computed it: the curve (its
// word after the control points is the shown value, 1.0 shown and -1.0 hidden) and the ray
// record of where it ends. A thrown item takes its copy of it.
struct sZVBHVHUDTHROWCURVE {
    sMTHBEZIER3 Curve;
    sQENHITRAY Hit;
};
static_assert(sizeof(sZVBHVHUDTHROWCURVE) == 156);

// Bits of the target overlay's flags word.
enum : uint32_t {
    HUDTARGET_DROPFREE = 0x1,
    HUDTARGET_REPLACE = 0x2,     // the next record handed in replaces the one shown
    HUDTARGET_HIDDEN = 0x4,      // show the hidden gauge this frame
    HUDTARGET_TEMPERATURE = 0x8, // show the temperature gauge this frame
    HUDTARGET_SNIPER = 0x10,
    HUDTARGET_VISION = 0x20,
    HUDTARGET_SCANNER = 0x40,
    HUDTARGET_AUTOAIM = 0x80,
    HUDTARGET_HITPOINT = 0x100,
};

constexpr int HUDTARGET_NOISEBARS = 11;

// What the player is about to act on, bracketed around its screen position; also the relay of
// the hidden and temperature readings to their gauges.
class ZVBhv_HUDTarget {
public:
    ZVBhv_HUDTarget();

    void OnStartGame();
    // dt in real time; clears the two readings' flags, which their callers set every frame.
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();
    // 1 when the record handed in must replace the one shown.
    int IsInfoCurrentInvalid(sBHLACTIONINFO* next);
    // The player's visibility from its targeting; the overlay draws no reading of it.
    void SetVisibility(float v);

    float ActionTimer = 0.0f;
    float NoiseBars[HUDTARGET_NOISEBARS] = {};
    float VisibilityShown = 0.0f;
    float Visibility = 0.0f;
    sBHLACTIONINFO Pending{};
    sBHLACTIONINFO Current{};
    float HoldTimer = 0.0f;
    MTH_VECTOR3 DropPoint{};
    uint32_t Flags = 0;
    float HiddenValue = 0.0f;
    float Temperature = 0.0f;
    int32_t GrabMarker = 0;
    sQENOBJECT* pHidingPlace = nullptr;
    float ReticleTarget = 1.0f;
    float ReticleSpread = 1.0f;
};

// The combo takedown's prompt of stick gestures.
class ZVBhv_HUDCombos {
public:
    void OnStartGame();
    // Enters and leaves 2D drawing itself.
    void OnAfterDraw();

    int32_t State = 0; // 0 idle
};

// Holds the wrist menu and adds no data.
class ZVBhv_HUDArm {
public:
    // Creates the wrist menu.
    void OnStartGame();
    // Destroys it.
    void OnEndGame();
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();

    ZVBhv_MenuArm Menu;
};

class ZVBhv_HUD {
public:
    ZVBhv_HUD() = default;
    virtual ~ZVBhv_HUD() = default;
    ZVBhv_HUD(const ZVBhv_HUD&) = delete;
    ZVBhv_HUD& operator=(const ZVBhv_HUD&) = delete;

    void OnStartGame();
    void OnEndGame();
    // dt is the behaviours' step; the parts get it back in real time.
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();

    // The record found this frame; the one shown changes only when the overlay lets it.
    void SetTargetInfo(sBHLACTIONINFO* info);
    sBHLACTIONINFO* GetTargetInfoPtr() { return &Target.Current; }

    // One behaviour at most draws inside the after-draw pass; a second replaces the first.
    void RegisterSpyCamAfterDraw(ZVBehaviour* bhv) { pAfterDrawBhv = bhv; }
    void UnregisterSpyCamAfterDraw() { pAfterDrawBhv = nullptr; }
    // Forgets a behaviour going away while registered.
    void ForgetAfterDraw(const ZVBehaviour* bhv);
    ZVBehaviour* GetAfterDrawBhv() const { return pAfterDrawBhv; }

    // The hidden and temperature gauges show for the frame each is called in.
    void DisplayHidden(float fill);
    void DisplayTemperature(float temperature);

    void OpenArm(int button);
    void CloseArm();
    int IsArmClosed();
    void AddObjective(unsigned id);
    void ClearObjective(unsigned id);

    ZVBehaviour* pAfterDrawBhv = nullptr;
    ZVBhv_HUDCombos Combos;
    ZVBhv_HUDArm Arm;
    ZVBhv_HUDTarget Target;
    // Where the player's throw preview and the gear read it.
    sZVBHVHUDTHROWCURVE ThrowingCurve{};
};

// The behaviours' time step turned back into real time for the HUD (the scripts' slow motion
// undone), never more than the longest frame the loop lets pass.
float hudRealStep(float dt);
