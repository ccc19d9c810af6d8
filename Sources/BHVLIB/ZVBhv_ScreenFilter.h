#pragma once
// The full-screen overlays the game manager draws after the world: the screen filter (fades,
// letter-box and fatality bars, the first-person vignette, the glare of bright lights and the
// camera-view static), the drifting smoke puffs and the tinted stencil quad. All draw in 2D on
// the 640 x 480 screen with textures of the game manager's FX table.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;

// Bits of the screen filter's flag byte.
constexpr uint8_t SCREENFILTER_GLARERAISED = 0x1;
// The HUD is drawn before the filter, so the filter covers it.
constexpr uint8_t SCREENFILTER_DRAWHUDFIRST = 0x2;

// Screen filter modes.
enum : int {
    SCREENFILTER_MODE_NORMAL = 0,
    SCREENFILTER_MODE_CAMERAVIEW = 1,
    SCREENFILTER_MODE_STATIC = 2,
    // Letter box with the HUD hidden.
    SCREENFILTER_MODE_LETTERBOX = 3,
    SCREENFILTER_MODE_FIRSTPERSON = 4,
    SCREENFILTER_MODE_FATALITY = 6,
    SCREENFILTER_MODE_LETTERBOXHUD = 8,
};

// Fade flags.
enum : uint32_t {
    SCREENFILTER_FADE_ADDITIVE = 0x1,
    // Fade towards the colour and hold it.
    SCREENFILTER_FADE_HOLD = 0x4,
};

constexpr int SCREENFILTER_NOISEBARS = 25;

class CScreenFilterFX {
public:
    // A time above 0 first fades the screen in from black over that time.
    void SetMode(char mode, float time);
    void SetFadeIO(uint32_t colour, float time, uint32_t fadeFlags);
    // A bright light seen this frame.
    void IncGlare(float intensity, float factor);
    int GetGlare() const { return Glare; }
    void SetColour(int r, int g, int b);
    int GetMode() const { return Mode; }

    // A level's start: the glare and its colour carry over.
    void OnStartGame(sQENOBJECT* owner);
    // dt in real time.
    void OnUpdate(float dt);
    void OnAfterDraw();
    void OnEndGame() {}

    int32_t Glare = 1;
    uint32_t Colour = 0xFFFFFF00;
    float GlareSum = 0.0f;
    int8_t Mode = SCREENFILTER_MODE_NORMAL;
    float FadeDuration = 0.0f;
    float FadeRemaining = 0.0f;
    uint32_t FadeFlags = 0;
    uint32_t FadeColour = 0;
    uint32_t ModeTimer = 0;
    int64_t Scroll = 0;
    float LetterboxBlend = 0.0f;
    float FatalityBlend = 0.0f;
    float FirstPersonBlend = 0.0f;
    float StaticIntensity = 0.0f;
    int8_t NoiseCount = 0;
    int8_t NoiseCurrent = 0;
    float NoiseElapsed = 0.0f;
    float NoiseDuration = 0.0f;
    float NoiseTime = 0.0f;
    float NoisePos[SCREENFILTER_NOISEBARS] = {};
    uint8_t Flags = 0;

    // The static's picture and mirror step, shared by every filter.
    static int StaticFrame;

private:
    void drawStatic();
};

constexpr int SMOKEFILTER_PUFFS = 10;

enum : uint32_t {
    SMOKEFILTER_ON = 0x1,
    SMOKEFILTER_DRAWN = 0x2,
};

// One puff; a size of 0 or below marks it free.
struct sSMOKEPUFF {
    float Angle;
    float Spin;
    float Red, Green, Blue, Alpha;
    float Region;
    float Phase;
    float PhaseSpeed;
    float X, Y;
    float DriftX, DriftY;
    float WobblePhase;
    float Size;
    float WobbleSpeed;
};
static_assert(sizeof(sSMOKEPUFF) == 64);

class ZVBhv_SmokeFilter {
public:
    // On: the puffs take colours between the two words (0xRRGGBBAA); off: the running puffs
    // finish and no new ones start.
    void Set(int on, uint32_t startColour, uint32_t endColour);
    void OnStartGame();
    // The puffs drift faster while the camera moves.
    void OnUpdate(float dt);
    void AddSmoke(int puff);
    void OnAfterDraw();

    sSMOKEPUFF Puffs[SMOKEFILTER_PUFFS] = {};
    uint32_t Colours[2] = {};
    uint32_t Flags = 0;
    MTH_VECTOR3 CameraPosition{};
};

enum : uint32_t {
    STENCILMASK_OFF = 0,
    STENCILMASK_FADEIN = 1,
    STENCILMASK_FADEOUT = 2,
};

class ZVBhv_StencilMask {
public:
    void Activate(uint32_t colour, float time, uint8_t stencil);
    // A time of 0 or below takes the mask off at once.
    void Deactivate(uint32_t colour, float time, uint8_t stencil);
    void OnStartGame();
    void OnUpdate(float dt);
    void OnAfterDraw();
    void OnEndGame() {}

    uint32_t State = STENCILMASK_OFF;
    float Level = 0.0f;
    float Time = 0.0f;
    uint32_t Colour = 0;
    uint8_t StencilValue = 0;
};

// Script natives on the game manager's overlays.
// On: the HUD hides and the letter box slides in, the screen fading in over a second; off the
// reverse.
void gmnSetLetterBox(int on);
void gmnSetSmoke(int on, uint32_t startColour, uint32_t endColour);
// A non-zero fade fades from the colour; zero fades to it and holds it.
void gmnSetFadeIO(uint32_t colour, float time, int fade);
