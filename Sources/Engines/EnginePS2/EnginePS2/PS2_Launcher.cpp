// Development level launcher (host runs with CROSS held at start-up): a title screen that
// waits for START, then a scrolling list of the level folders found on the medium.

#include <cmath>
#include <cstdio>

#include "BHVLIB/BhvLib.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"

namespace {

constexpr int kLines = 64;
constexpr int kRows = 10;
constexpr int kSelectedRow = 5;
constexpr int kChoiceButtons = INP2_TRIANGLE + 1;
constexpr float kPi = 3.14159265f;
constexpr GFX_TEXT_JUSTIF kLeft = GFX_JUSTIF_LEFT;
constexpr GFX_TEXT_JUSTIF kCentre = GFX_JUSTIF_CENTRE;

sLEVELDATA Level[kLines];
bool LevelInitialized = false;

struct Rect {
    int x, y, w, h;
};
// The background's six pieces, drawn from the last map slot of a screen's set down.
constexpr Rect kBackground[6] = {{512, 257, 129, 256}, {256, 257, 258, 256}, {0, 257, 258, 256},
                                 {512, 0, 129, 258},   {256, 0, 258, 258},   {0, 0, 258, 258}};

// The results are dropped: the calls are made so that a touch from an earlier screen is not taken
// as a choice on the next one.
void consumeChoiceButtons() {
    for (int button = 0; button < kChoiceButtons; ++button) {
        INP_BTN_TOUCHED(0, button);
    }
}

// Six consecutive map slots ending at lastSlot hold the picture: 12 uses slots 12 down to 7, and 6
// uses slots 6 down to 1. Each call must be paired with endScreen, which closes the drawing task
// and shows the frame.
void beginScreen(int lastSlot) {
    MTH_VECTOR3 from{0, 0, 0};
    MTH_VECTOR3 at{1, 0, 0};
    pGfxContext->SetCamera(&from, &at, 0.0f, 1.0f, 0);
    shellServices()->BeginGfxTask();
    pGfxContext->SetMode2D(1);
    pGfxContext->Set2DColor(0xFFFFFFFF);
    for (int i = 0; i < 6; ++i) {
        const Rect& r = kBackground[i];
        shellServices()->Draw2DTextRect(lastSlot - i, r.x, r.y, r.w, r.h, 0, 1.0f, 1.0f);
    }
}

void endScreen() {
    pGfxContext->SetMode2D(0);
    shellServices()->EndGfxTask();
    shellServices()->BlitAndFlip();
    // Closes the input frame that beginInputFrame opened, so the two must stay paired around each
    // screen.
    KELT.inputContext.EndFrameUpdate();
}

void beginInputFrame() {
    bVBlankFlipActive = 0;
    KELT.inputContext.BeginFrameUpdate();
    KELT.inputContext.UpdateControllers(INP_UPDATE_DEFAULT, &KELT.inputContext);
}

// Wraps at both ends of the table. Adding kLines first keeps the sum from going negative: entry 0
// with step -1 gives 63, and entry 2 with step -5 gives 61.
int moved(int selection, int step) {
    return (selection + step + kLines) % kLines;
}

} // namespace

void CKELT_PS2::MenuStart() {
    // The launcher draws through the context; with none there is nothing to choose from.
    if (!pGfxContext) {
        hlpERROR("The level launcher needs a graphics context");
        return;
    }
    // The table is static and filled once per program run. The name storage comes from the level
    // pool and is given back at once, so the table outlives the pool's later clearing.
    if (!LevelInitialized) {
        CLevelName names;
        names.Init(kLines, &levelPool);
        LoadLevelList(Level, kLines, names);
        names.Destroy();
        LevelInitialized = true;
    }
    sLauncherData data{};
    bhvlib_LoadLauncherData(0, &data, pGfxContext);
    shellServices()->ResetGameSettings();

    KELT.inputContext.BeginFrameUpdate();
    KELT.inputContext.UpdateControllers(INP_UPDATE_DEFAULT, &KELT.inputContext);
    consumeChoiceButtons();
    KELT.inputContext.EndFrameUpdate();

    float t = 0.0f;
    for (bool start = false; !start;) {
        beginInputFrame();
        start = INP_BTN_TOUCHED(0, INP2_START);
        beginScreen(12);
        pGfxContext->SetFont(1);
        pGfxContext->Set2DColor(0xFF);
        pGfxContext->TextOutG("press start", 322, 392, kCentre, kCentre);
        pGfxContext->Set2DColor(0xFF0000FF);
        pGfxContext->TextOutG("press start", 320, 390, kCentre, kCentre);
        // The cosine term runs from 0 to 160, and subtracting 256 wraps to 0xFFFFFF00 plus that
        // value. Only the low byte pulses, between 0x00 and 0xA0.
        pGfxContext->Set2DColor(static_cast<uint32_t>((std::cos(t) + 1.0f) * 80.0f) - 256u);
        pGfxContext->TextOutG("press start", 320, 390, kCentre, kCentre);
        t += 0.05f;
        endScreen();
    }
    consumeChoiceButtons();

    int selection = 0;
    float s = 0.0f;
    for (bool chosen = false; !chosen;) {
        beginInputFrame();
        int step = 0;
        if (INP_AXE_TOUCHED(0, INP_AXE_RIGHT, INP_STICK_Y) ||
            INP_AXE_TOUCHED(0, INP_AXE_LEFT, INP_STICK_Y)) {
            // A negative stick reading on either side steps forward in the list; the sticks take
            // precedence over the UP and DOWN buttons.
            step = INP_GET_AXE(0, INP_AXE_RIGHT, INP_STICK_Y) < 0.0f ||
                           INP_GET_AXE(0, INP_AXE_LEFT, INP_STICK_Y) < 0.0f
                       ? 1
                       : -1;
        } else if (INP_BTN_TOUCHED(0, INP2_UP)) {
            step = -1;
        } else if (INP_BTN_TOUCHED(0, INP2_DOWN)) {
            step = 1;
        }
        if (step) {
            selection = moved(selection, step);
            s = 0.0f;
        }
        bool touched = false;
        for (int button = 0; button < kChoiceButtons; ++button) {
            // The bitwise form reads each button even after one has matched, so none keeps an
            // unread touch.
            touched |= INP_BTN_TOUCHED(0, button) != 0;
        }
        // The table can have unused rows; pressing a button on one of them chooses nothing.
        chosen = touched && Level[selection].levelName[0] != '\0';

        beginScreen(6);
        pGfxContext->Set2DColor(0x00FF0080);
        pGfxContext->SetFont(0);
        const uint32_t c = static_cast<uint32_t>((std::cos(2.0f * s) + 1.0f) * 80.0f);
        s += 0.15f;
        if (!chosen) {
            for (int k = 0; k < kRows; ++k) {
                // Row 5 shows the selection, with five entries above it and four below, wrapping
                // round the table.
                const sLEVELDATA& line = Level[moved(selection, k - kSelectedRow)];
                uint32_t shadow = 0xFF;
                // c lies between 0 and 160, so the wrapped result runs from 0xFFFFFF50 to
                // 0xFFFFFFF0 and again only the low byte changes.
                uint32_t colour = c - 0xB0;
                if (k != kSelectedRow) {
                    const uint32_t v =
                        static_cast<uint32_t>(std::sin(k / 9.0f * kPi) * 160.0f + 1.0f);
                    shadow = v;
                    colour = v + 0xF8BE1800u;
                }
                pGfxContext->Set2DColor(shadow);
                pGfxContext->TextOutG(line.displayName, 82, 123 + 15 * k, kLeft, kLeft);
                pGfxContext->Set2DColor(colour);
                pGfxContext->TextOutG(line.displayName, 80, 121 + 15 * k, kLeft, kLeft);
            }
        }
        endScreen();
    }
    // The display list is ended and the textures let go before the caller releases the launcher's
    // memory.
    CDMA::EndDisplayList();
    pGfxContext->CleanCache();
    pGfxContext->ResetMapSlots();
    std::snprintf(sLevelToLoad, kLevelToLoadSize, "%s", Level[selection].levelName);
}
