/*
 * Ends a failed mission as a small state machine. Activate pauses the game and enters either the
 * fade or, without one, the movie state, and later Updates move it on. The fade lowers picture and
 * sound together; the movie state then plays the film and blocks inside a single Update until a
 * button picks restart or leave. Without a usable movie name, a two-line menu spread over normal
 * frames takes its place. The draw methods change none of this state. Start belongs at each level
 * start, as it restores the volume and clears the movie name.
 */
#include "BHVLIB/ZVBhv_ScreenFail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Input/Inp.h"
#include "CORE/Movie/Movie.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Libgraph/Libgraph.h"

namespace {

using GM = ZVBhv_GameManager;

// Level gained per second: at 0.5 the fade lasts two seconds.
constexpr float kFadeSpeed = 0.5f;
constexpr float kBlinkSpeed = 0.5f;
constexpr int kPrefixLength = 2;
constexpr int kPlainTextureWord = 3;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kMenuFont = 0;
constexpr int kMenuX = 175;
constexpr int kMenuY[2] = {300, 320};
constexpr const char* kMenuText[2] = {"- Continue and try again", "- Quit"};
// Alpha is the low byte and stays zero here, because AfterDraw adds the blinking value to it; a
// non-zero byte could carry into blue.
constexpr uint32_t kSelectedColour = 0xFFFFFF00u;
constexpr uint32_t kUnselectedColour = 0xFFFFFF80u;
constexpr uint32_t kOpaqueBlack = 255;
// Logical buttons: confirm and cancel.
constexpr ZVBHV_INPUT_BUTTON_TYPE kButtonConfirm = ZVBHV_INPUT_BUTTON_TYPE(0);
constexpr ZVBHV_INPUT_BUTTON_TYPE kButtonCancel = ZVBHV_INPUT_BUTTON_TYPE(2);

// Indexed by language number, so the order matters. Each entry needs two characters, since
// PlayMovieAndChoose copies two bytes without looking for a terminator.
constexpr const char* kLanguagePrefix[ZVBHV_GM_LANGUAGE_COUNT] = {"E_", "D_", "F_", "G_",
                                                                  "I_", "S_", "J_"};

void LevelSwitchTo(const char* level) {
    qenGL_LevelSwitch(level);
}

void RestartLevel() {
    char current[kLevelToLoadSize] = {};
    GetCurrentLevelName(current);
    LevelSwitchTo(current);
}

// With alpha in the low byte, a bare value from 0 to 255 is black at that opacity; anything larger
// would spill into blue.
void FullScreenBlack(uint32_t alpha) {
    pGfxContext->Set2DColor(alpha);
    pGfxContext->Draw2DTextRectReg(int(GM::FX[kPlainTextureWord]), 0, 0, 0, kScreenWidth,
                                   kScreenHeight, 0, 0.0f);
}

} // namespace

const char* screenFailLanguagePrefix(int language) {
    return (language >= 0 && language < ZVBHV_GM_LANGUAGE_COUNT) ? kLanguagePrefix[language]
                                                                 : kLanguagePrefix[0];
}

void __GM_GameContinue() {
    RestartLevel();
}

void __GM_GameQuit() {
    LevelSwitchTo("");
}

void CScreenFail::Start() {
    // Nothing else ever raises the global volume again: the fade of the level before would
    // leave every later level silent.
    if (VolumeLowered) {
        if (pAudContext) {
            pAudContext->SetGlobalVolume(SavedVolume);
        }
        VolumeLowered = false;
    }
    State = SCREENFAIL_IDLE;
    // A level has to name its movie after this call; one that names none ends in the menu.
    MovieName[0] = '\0';
}

void CScreenFail::Activate(int fadeOut) {
    zvbuSetPause(1);
    // The manager's passes drive this screen's Update, so they have to go on during the pause or
    // the fade would never advance.
    gmKeepManagerRunning();
    if (fadeOut) {
        State = SCREENFAIL_FADING;
        FadeLevel = 0.0f;
        FadeSpeed = kFadeSpeed;
        // A second fade keeps the volume from before the first, or that would be lost.
        if (!VolumeLowered) {
            SavedVolume = pAudContext ? pAudContext->GetGlobalVolume() : 1.0f;
        }
    } else {
        State = SCREENFAIL_MOVIE;
    }
    GM::HUDEx.Hide();
}

int CScreenFail::Update(float dt) {
    switch (State) {
        case SCREENFAIL_IDLE:
            return 0;
        case SCREENFAIL_FADING: {
            FadeLevel += dt * FadeSpeed;
            if (FadeLevel >= 1.0f) {
                // The movie waits for the next Update, which leaves AfterDraw a frame to paint
                // full black before playback blocks.
                State = SCREENFAIL_MOVIE;
            }
            // The level passes 1.0 on the last step: the volumes stop at silence.
            const float left = std::clamp(1.0f - FadeLevel, 0.0f, 1.0f);
            if (pAudContext) {
                // Scaled from the saved volume, not the current one, or the steps would multiply.
                // A saved 0.8 at level 0.25 gives 0.6.
                pAudContext->SetGlobalVolume(SavedVolume * left);
                VolumeLowered = true;
            }
            GM::Music.SetVolume(ZVBHV_MUSIC_DATA(GM::Music.CurrentTrack),
                                GM::Music.MasterVolume * left);
            return 1;
        }
        case SCREENFAIL_MOVIE:
            PlayMovieAndChoose();
            return 1;
        case SCREENFAIL_MENU: {
            const int moved = GM::Input.IsAxeTouched(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y);
            BlinkPhase += dt * kBlinkSpeed;
            if (BlinkPhase > 1.0f) {
                BlinkPhase = 0.0f;
            }
            // With two lines, a move in either direction is a toggle. Phase 0 shows the newly
            // chosen line at full brightness.
            if (moved) {
                BlinkPhase = 0.0f;
                Selection = Selection ? 0 : 1;
            }
            if (GM::Input.IsButtonTouched(0, kButtonConfirm)) {
                if (Selection == 1) {
                    Quit();
                } else {
                    Continue();
                }
            }
            return 1;
        }
        default:
            return 1;
    }
}

void CScreenFail::PlayMovieAndChoose() {
    GM::m_SubtitleBar.Clear();
    if (pAudContext) {
        pAudContext->KillAllSounds();
    }
    const size_t nameLength = std::strlen(MovieName);
    // The path holds 32 bytes: 2 for the prefix, 1 for the terminator, so 29 characters is the
    // longest name that fits.
    if (nameLength >= size_t(SCREENFAIL_MOVIE_PATH_SIZE - kPrefixLength)) {
        hlpERROR("\"CScreenFail\": game-over movie name of %zu characters too long for its "
                 "path, the menu is shown",
                 nameLength);
    }
    // An empty name takes the same way to the menu as one too long, but reports no error.
    if (nameLength == 0 || nameLength >= size_t(SCREENFAIL_MOVIE_PATH_SIZE - kPrefixLength)) {
        State = SCREENFAIL_MENU;
        FadeLevel = 0.0f;
        FadeSpeed = kFadeSpeed;
        INP_RESET(0);
        Selection = 0;
        // At 1.0 the next time step wraps the phase to 0, so the blink starts from full
        // brightness.
        BlinkPhase = 1.0f;
        return;
    }
    char path[SCREENFAIL_MOVIE_PATH_SIZE];
    std::memcpy(path, screenFailLanguagePrefix(GM::GetLanguage()), kPrefixLength);
    // The extra byte carries the terminator. Language 2 with the name "END" gives "F_END".
    std::memcpy(path + kPrefixLength, MovieName, nameLength + 1);
    gfxPlayMovie(path, nullptr, nullptr, 0);
    INP_RESET(0);

    // Version type 2 swaps the two buttons for the choice after the movie.
    const bool japanese = DV_Version_Type == 2;
    const ZVBHV_INPUT_BUTTON_TYPE restart = japanese ? kButtonCancel : kButtonConfirm;
    const ZVBHV_INPUT_BUTTON_TYPE leave = japanese ? kButtonConfirm : kButtonCancel;
    cINPCONTEXT* input = cINPCONTEXT::pCurrent;
    // A test run over the levels has nobody to answer; without an input context nobody can.
    if (Testing_LoadAllLevels || !input) {
        Quit();
        return;
    }
    for (;;) {
        // Update does not return while this loop waits, so the loop has to poll the controllers
        // itself.
        input->BeginFrameUpdate();
        input->UpdateControllers(INP_UPDATE_DEFAULT, input);
        if (GM::Input.IsButtonTouched(0, restart)) {
            Continue();
            return;
        }
        if (GM::Input.IsButtonTouched(0, leave)) {
            Quit();
            return;
        }
        input->EndFrameUpdate();
        // The pad thread samples once a vertical blank, and the window's close arrives there.
        sceGsSyncV(0);
    }
}

int CScreenFail::BeforeDraw() {
    // Zero during the fade, so the level is still drawn beneath the darkening rectangle.
    return (State == SCREENFAIL_MOVIE || State == SCREENFAIL_MENU) ? 1 : 0;
}

int CScreenFail::Draw() {
    return BeforeDraw();
}

int CScreenFail::AfterDraw() {
    // Without a graphics context nothing is painted, but the answer for each state is the same as
    // below.
    if (!pGfxContext) {
        return BeforeDraw();
    }
    pGfxContext->SetMode2D(1);
    switch (State) {
        case SCREENFAIL_IDLE:
            return 0;
        case SCREENFAIL_FADING:
            FullScreenBlack(uint32_t(std::clamp(FadeLevel, 0.0f, 1.0f) * 255.0f));
            return 0;
        case SCREENFAIL_MOVIE:
            FullScreenBlack(kOpaqueBlack);
            return 1;
        case SCREENFAIL_MENU:
            FullScreenBlack(kOpaqueBlack);
            for (int line = 0; line < 2; ++line) {
                // The chosen line's alpha falls from 255 to 0 as the phase runs from 0 to 1, then
                // jumps back; the other line stays at 128.
                const uint32_t colour =
                    line == Selection ? kSelectedColour + uint32_t(255.0f * (1.0f - BlinkPhase))
                                      : kUnselectedColour;
                pGfxContext->SetFont(kMenuFont);
                pGfxContext->Set2DColor(colour);
                pGfxContext->TextOutG(kMenuText[line], kMenuX, kMenuY[line], GFX_TEXT_JUSTIF(0),
                                      GFX_TEXT_JUSTIF(0));
            }
            return 1;
        default:
            return 0;
    }
}

void CScreenFail::SetMovieNum(int) {}

// The number is ignored. A null name clears the stored one, which later leads to the menu.
void CScreenFail::SetMovieName(int, const char* name) {
    if (!name) {
        MovieName[0] = '\0';
        return;
    }
    std::snprintf(MovieName, sizeof MovieName, "%s", name);
}

void CScreenFail::Continue() {
    RestartLevel();
}

void CScreenFail::Quit() {
    LevelSwitchTo("");
}
