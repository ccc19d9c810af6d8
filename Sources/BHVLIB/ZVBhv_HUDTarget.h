#pragma once
// The HUD's target overlay: what the player is about to act on, bracketed around its screen
// position with the action's icon; the first-person reticle and the weapon's hit dot; the
// scope, infrared and scanner views that take the whole screen; and, in the 3D pass, the
// throw preview, the body-drop and hiding-place markers and the auto-aim mark.
//
// Screen coordinates are the context's 2D pixels (640 x 480, y down); colours 0xRRGGBBAA.

#include <cstdint>

#include "BHVLIB/ZVBehaviour.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_GC.h"

struct sQENOBJECT;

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
// The throw preview's dots along the arc.
constexpr int HUDTARGET_THROWDOTS = 64;

// What the grab-body state asks to be marked.
enum : int32_t {
    HUDTARGET_GRAB_NONE = 0,
    HUDTARGET_GRAB_DROP = 1,
    HUDTARGET_GRAB_HIDE = 2,
};

class ZVBhv_HUDTarget {
public:
    ZVBhv_HUDTarget();

    void OnStartGame();
    // dt in real time; clears the two readings' flags, which their callers set every frame.
    void OnUpdate(float dt);
    // The world markers, in the 3D pass.
    void OnDraw();
    // The 2D overlay, with 2D mode on.
    void OnAfterDraw();
    // 1 when the record handed in must replace the one shown.
    int IsInfoCurrentInvalid(sBHLACTIONINFO* next);
    // The player's noise, every frame: eleven jittered bars.
    void SetSound(float level);
    // The player's visibility from its targeting; the overlay draws no reading of it.
    void SetVisibility(float v);
    // A behaviour going away is no longer offered by either record nor marked as the hiding
    // place.
    void Forget(const ZVBehaviour* bhv);

    // The action target's pieces around (x, y); colours come without their alpha.
    void GetTargetPosition(int* x, int* y);
    void DrawTargetBackground(int x, int y);
    void DrawTargetAction(int x, int y, uint32_t colour);
    void DrawTargetActionGlow(int x, int y);
    void DrawTargetTriangles(int x, int y, uint32_t colour);
    void DrawTargetBarras(int x, int y, uint32_t colour);
    void DrawTargetCombos(int x, int y);
    void DrawViewModeTarget();
    void DrawViewModeTargetInactive();

    // The full-screen views; the first two leave 2D mode off.
    void DrawSnipe();
    void DrawVision();
    void DrawRetinalScanner();
    // One pair of the scope's zoom brackets, queued as anti-aliased lines.
    void DrawZoom(float s, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float width, float height,
                  float offset);
    // The weapon's hit distance as a slider along a bar; flip mirrors it vertically.
    void DrawDistanceMeter(int x, int y, int w, int h, float range, uint32_t colour, int flip);

    void DrawAutoAimTarget();
    // A square lying on the ray's hit surface, of the effect word's region.
    void DrawAutoAimTarget3D(const sQENHITRAY* ray, float half, uint8_t r, uint8_t g, uint8_t b,
                             uint8_t a, int word, int region);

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
    int32_t GrabMarker = HUDTARGET_GRAB_NONE;
    sQENOBJECT* pHidingPlace = nullptr;
    float ReticleTarget = 1.0f;
    float ReticleSpread = 1.0f;

    // Kept by the drawing for the whole run, across levels.
    static MTH_VECTOR3 PreviousView; // the reticle's last view vector
    static float FatalityFlicker;    // phase of the full gauge's flicker
    static MTH_VECTOR3 SpotNormal;   // the scope's aiming spot, smoothed
    static float DotPhase;           // the throw preview's running dot, 0..100
    static int32_t HighlightedDot;   // 0..63
    static float LandingPulse;       // 1 when the running dot lands, falling to 0

private:
    void DrawThrowPreview();
    void DrawGrabMarker();
};
