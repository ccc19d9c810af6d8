/*
 * Paints the full-screen overlays that lie over the finished scene: bars, vignette, colour fades,
 * glare and camera noise, drifting smoke puffs, and a fill limited by the stencil. Setters and the
 * script natives at the end only store a request; OnUpdate moves blends, timers and puffs, and
 * OnAfterDraw turns them into 2D rectangles. The three effects keep separate state but take their
 * textures from the game manager's FX words. The filter and the smoke also draw from one random
 * table, so adding or reordering a draw changes the values that later ones get.
 */
#include "BHVLIB/ZVBhv_ScreenFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"

// Runs from 0 to 7 and is shared by all filters. Being static, it survives the whole-object reset
// in OnStartGame.
int CScreenFilterFX::StaticFrame = 0;

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr float kPi = 3.14159265f;

// FX words the overlays draw with.
constexpr int kFxSheet = 0;
constexpr int kFxBand = 1;
constexpr int kFxPlain = 3;
constexpr int kFxScanlines = 6;
constexpr int kFxStaticA = 7;
constexpr int kFxStaticB = 8;
constexpr int kVignetteRegion = 17;
constexpr int kBandRegion = 12;
constexpr int kBandHeight = 60;
constexpr int kBandStep = 4;

// The map slot an FX word names; a word the script left unset names 255, drawn untextured.
int fxSlot(int word) {
    return int(ZVBhv_GameManager::GetFXWord(word) & 0xFF);
}

// Truncates and keeps the low byte without saturating: 127.5 gives 127, but 256 gives 0. Callers
// have to stay within 0 to 255.
uint32_t alphaOf(float a) {
    return uint32_t(a) & 0xFF;
}

void fullScreen(int slot) {
    pGfxContext->Draw2DTextRect(slot, 0, 0, kScreenWidth, kScreenHeight, 0, 1.0f, 1.0f);
}

// Two black bars, then two pairs of thinner lines easing them into the picture.
struct sBARS {
    int barHeight;
    int bottomBar;
    int lineHeight;
    int lines[4]; // the strong pair, then the faint pair
};
constexpr sBARS kFatalityBars{30, 418, 4, {30, 414, 34, 410}};
constexpr sBARS kLetterBoxBars{58, 390, 2, {58, 388, 60, 386}};

void drawBars(const sBARS& bars, float blend) {
    const int slot = fxSlot(kFxPlain);
    pGfxContext->Set2DColor(alphaOf(255.0f * blend));
    pGfxContext->Draw2DTextRect(slot, 0, 0, kScreenWidth, bars.barHeight, 0, 1.0f, 1.0f);
    pGfxContext->Draw2DTextRect(slot, 0, bars.bottomBar, kScreenWidth, bars.barHeight, 0, 1.0f,
                                1.0f);
    // About 80 and 50 percent of full opacity, scaled by the same blend as the bars so that all of
    // them ease in together.
    const float lineAlpha[2] = {204.0f, 127.5f};
    for (int pair = 0; pair < 2; ++pair) {
        pGfxContext->Set2DColor(alphaOf(lineAlpha[pair] * blend));
        for (int k = 0; k < 2; ++k) {
            pGfxContext->Draw2DTextRect(slot, 0, bars.lines[2 * pair + k], kScreenWidth,
                                        bars.lineHeight, 0, 1.0f, 1.0f);
        }
    }
}

// Linear and clamped to 0..1. A rate of 4 takes a quarter of a second from end to end, a rate of 8
// half of that.
float blendTowards(float blend, bool up, float rate, float dt) {
    return up ? std::min(1.0f, blend + rate * dt) : std::max(0.0f, blend - rate * dt);
}

} // namespace

// --- Screen filter ---------------------------------------------------------------------------

void CScreenFilterFX::SetMode(char mode, float time) {
    // A positive time also starts a fade out of black. With zero, a fade already running is left
    // alone. The mode itself changes at once, and only its blend eases in OnUpdate.
    if (time > 0.0f) {
        SetFadeIO(0, time, 0);
    }
    Mode = int8_t(mode);
    ModeTimer = 0;
}

void CScreenFilterFX::SetFadeIO(uint32_t colour, float time, uint32_t fadeFlags) {
    FadeFlags = fadeFlags;
    FadeDuration = time;
    FadeRemaining = time;
    // The low byte is cleared because OnAfterDraw puts the computed alpha there.
    FadeColour = colour & 0xFFFFFF00u;
}

void CScreenFilterFX::IncGlare(float intensity, float factor) {
    // Intensity 0.5 with factor 0.9 gives 0.72 and can raise the glare; with factor 0.7 it gives
    // 0.35, which only adds 0.245 to the sum.
    const float g = factor < 0.8f ? intensity * factor : (intensity + 0.3f) * factor;
    if (g < 0.6f) {
        GlareSum += 0.7f * g;
        return;
    }
    GlareSum += g;
    if (GlareSum > 0.6f) {
        // Each strong call adds 6 up to the cap of 180. The flag tells the next update in normal
        // mode not to lower the glare.
        Glare = std::min(180, Glare + 6);
        Flags |= SCREENFILTER_GLARERAISED;
    }
}

void CScreenFilterFX::SetColour(int r, int g, int b) {
    // Components have to lie within 0 to 255 or they spill into their neighbours. The low byte
    // stays free for the glare's alpha.
    Colour = uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8;
}

void CScreenFilterFX::OnStartGame(sQENOBJECT*) {
    // Glare and its colour are carried across the reset, which returns the other instance fields
    // to their defaults.
    const int32_t glare = Glare;
    const uint32_t colour = Colour;
    *this = CScreenFilterFX{};
    Glare = glare;
    Colour = colour;
}

void CScreenFilterFX::OnUpdate(float dt) {
    // Decided afresh in each update: a running fade, a held one, or the fatality or first-person
    // mode sets it again below.
    Flags &= uint8_t(~SCREENFILTER_DRAWHUDFIRST);
    if (FadeRemaining > 0.0f) {
        FadeRemaining -= dt;
        Flags |= SCREENFILTER_DRAWHUDFIRST;
    }
    if (FadeFlags & SCREENFILTER_FADE_HOLD) {
        Flags |= SCREENFILTER_DRAWHUDFIRST;
        // A held fade must not go below zero. With -0.1 left of 1 second, the draw would compute
        // 255 + 25.5, which wraps to an alpha of 24 instead of staying opaque.
        FadeRemaining = std::max(FadeRemaining, 0.0f);
    }

    // All three blends move in every update, so after a mode change the old overlay eases out
    // while the new one eases in.
    LetterboxBlend = blendTowards(
        LetterboxBlend,
        Mode == SCREENFILTER_MODE_LETTERBOX || Mode == SCREENFILTER_MODE_LETTERBOXHUD, 4.0f, dt);
    FatalityBlend = blendTowards(FatalityBlend, Mode == SCREENFILTER_MODE_FATALITY, 8.0f, dt);
    FirstPersonBlend =
        blendTowards(FirstPersonBlend, Mode == SCREENFILTER_MODE_FIRSTPERSON, 4.0f, dt);
    if (Mode == SCREENFILTER_MODE_FATALITY || Mode == SCREENFILTER_MODE_FIRSTPERSON) {
        Flags |= SCREENFILTER_DRAWHUDFIRST;
    }

    if (Mode == SCREENFILTER_MODE_NORMAL) {
        // Glare falls by 6 per update, whatever dt is, and only when nothing raised it since the
        // last one. It stops at 1, which the draw treats as off.
        if (Flags & SCREENFILTER_GLARERAISED) {
            GlareSum = 0.0f;
            Flags &= uint8_t(~SCREENFILTER_GLARERAISED);
        } else if (Glare >= 2) {
            Glare = std::max(1, Glare - 6);
        }
    } else if (Mode == SCREENFILTER_MODE_CAMERAVIEW) {
        // A zero count asks for a new burst of noise. A random value of 0.5 gives a count of 14
        // and a duration of 6 seconds.
        if (NoiseCount == 0) {
            // The draws advance the shared table in this order: count, duration, positions.
            NoiseCount = int8_t(int(22.0f * mthRand()) + 3);
            NoiseDuration = 8.0f * mthRand() + 2.0f;
            for (int i = 0; i < NoiseCount; ++i) {
                NoisePos[i] = 500.0f * mthRand();
            }
        }
        NoiseElapsed += dt;
        NoiseTime += dt;
        if (NoiseElapsed / NoiseDuration >= 1.0f) {
            NoiseCount = 0;
            NoiseCurrent = 0;
            NoiseElapsed = 0.0f;
            NoiseDuration = 0.0f;
        } else {
            // Half a sine wave: the noise swells from nothing to the full count at mid-burst and
            // dies away again. A count of 14 peaks at an intensity of about 0.08.
            NoiseCurrent = int8_t(int(std::sin(kPi * NoiseElapsed / NoiseDuration) * NoiseCount));
        }
        StaticIntensity = std::min(float(NoiseCurrent) * 0.0056f, 1.0f);
    }
}

void CScreenFilterFX::OnAfterDraw() {
    if (!pGfxContext || ZVBhv_GameManager::IsInInventoryDisplay()) {
        return;
    }
    pGfxContext->SetMode2D(1);
    // The order is the layering: bars, vignette, colour fade, and the current mode's overlay on
    // top.
    if (FatalityBlend > 0.0f) {
        drawBars(kFatalityBars, FatalityBlend);
    }
    if (LetterboxBlend > 0.0f) {
        drawBars(kLetterBoxBars, LetterboxBlend);
    }
    if (FirstPersonBlend > 0.0f) {
        // One quarter of the vignette, mirrored into the other three.
        pGfxContext->Set2DColor(0xFFFFFF00u | alphaOf(255.0f * FirstPersonBlend));
        const int slot = fxSlot(kFxSheet);
        const int w = kScreenWidth / 2, h = kScreenHeight / 2;
        for (int q = 0; q < 4; ++q) {
            // The low bit of q selects the column and the high bit the row, and q itself is passed
            // as the mirror flags. Quarter 3 lies at 320, 240 with both bits set.
            pGfxContext->Draw2DTextRectReg(slot, kVignetteRegion, (q & 1) * w, (q >> 1) * h, w, h,
                                           static_cast<signed char>(q), 0.015f);
        }
    }
    const bool hold = (FadeFlags & SCREENFILTER_FADE_HOLD) != 0;
    if (FadeRemaining > 0.0f || hold) {
        // A fade without duration has ended: the colour stays for a hold, is gone otherwise.
        const float a = FadeDuration > 0.0f ? FadeRemaining * 255.0f / FadeDuration : 0.0f;
        // A plain fade starts opaque and clears; a held one starts clear, ends opaque and stays
        // so.
        pGfxContext->Set2DColor(FadeColour | alphaOf(hold ? 255.0f - a : a));
        const bool additive = (FadeFlags & SCREENFILTER_FADE_ADDITIVE) != 0;
        if (additive) {
            pGfxContext->SetRenderModel(GFX_RENDERMODEL(2));
        }
        fullScreen(fxSlot(kFxPlain));
        if (additive) {
            // Put back at once, or the overlays drawn after the fade would use the additive model
            // too.
            pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
        }
    }
    switch (Mode) {
        case SCREENFILTER_MODE_NORMAL:
            if (Glare >= 2) {
                pGfxContext->Set2DColor(Colour | alphaOf(float(Glare)));
                fullScreen(fxSlot(kFxPlain));
            }
            break;
        case SCREENFILTER_MODE_CAMERAVIEW: {
            // The random low four bits make the alpha flicker between 48 and 63.
            pGfxContext->Set2DColor(0x18D1C830u | (uint32_t(int(1023.0f * mthRand())) & 0xF));
            pGfxContext->Draw2DTextRect(fxSlot(kFxScanlines), 0, 0, kScreenWidth, kScreenHeight, 0,
                                        1.0f, 120.0f);
            pGfxContext->Set2DColor(0x18D1C860u);
            pGfxContext->Draw2DTextRectReg(fxSlot(kFxBand), kBandRegion, 0, int(Scroll),
                                           kScreenWidth, kBandHeight, 0, 0.0f);
            // Moves by 4 rows per draw rather than by time, so one pass down the screen takes 120
            // draws.
            Scroll = (Scroll + kBandStep) % kScreenHeight;
            drawStatic();
            break;
        }
        case SCREENFILTER_MODE_STATIC:
            drawStatic();
            break;
        default:
            break;
    }
    pGfxContext->SetMode2D(0);
}

void CScreenFilterFX::drawStatic() {
    if (StaticIntensity <= 0.0f) {
        return;
    }
    // The frame's low two bits choose the mirroring, and frames 4 to 7 use the second texture.
    // Frame 5 is therefore the second texture with flags 2.
    static constexpr signed char kMirror[4] = {0, 2, 1, 3};
    const int slot = fxSlot(StaticFrame < 4 ? kFxStaticA : kFxStaticB);
    const signed char flags = kMirror[StaticFrame & 3];
    // The random extra step skips some frames, so the eight variants do not repeat in a fixed
    // cycle.
    StaticFrame = (StaticFrame + 1 + int(2.0f * mthRand())) % 8;
    pGfxContext->Set2DColor(0xFFFFFF00u | alphaOf(StaticIntensity * 255.0f));
    // One tile of the picture repeated over the screen from its top left corner.
    MTH_VECTOR2 u{0.0f, 11.0f}, v{0.0f, 8.5f};
    pGfxContext->Draw2DTextRectReg(slot, 0, 0, 0, nullptr, &u, &v, 1.0f + 2.0f * mthRand(), flags);
}

// --- Smoke filter ----------------------------------------------------------------------------

void ZVBhv_SmokeFilter::Set(int on, uint32_t startColour, uint32_t endColour) {
    if (on) {
        Colours[0] = startColour;
        Colours[1] = endColour;
        Flags |= SMOKEFILTER_ON | SMOKEFILTER_DRAWN;
    } else {
        // Switching off only stops new puffs. Living ones carry their own colour and fade out over
        // the rest of their life.
        Colours[0] = Colours[1] = 0;
        Flags &= ~SMOKEFILTER_ON;
    }
}

void ZVBhv_SmokeFilter::OnStartGame() {
    pCurrentActiveSpyCam = nullptr;
    std::memset(Puffs, 0xFF, sizeof Puffs);
    Flags = 0;
    // The fill above leaves the floats as NaN, which fails the "Size <= 0" test and would pass for
    // a living puff. A negative size marks the slot as empty.
    for (sSMOKEPUFF& p : Puffs) {
        p.Size = -1.0f;
    }
    // Starting from the current camera position keeps the first update from seeing a large jump.
    if (pGfxContext) {
        pGfxContext->GetCameraFrom(&CameraPosition);
    }
}

void ZVBhv_SmokeFilter::OnUpdate(float dt) {
    MTH_VECTOR3 camera = CameraPosition;
    if (pGfxContext) {
        pGfxContext->GetCameraFrom(&camera);
    }
    const float dx = camera.x - CameraPosition.x, dy = camera.y - CameraPosition.y,
                dz = camera.z - CameraPosition.z;
    // Camera movement speeds up ageing and drift: 2 units moved during 0.02 seconds give a step of
    // 0.06, three times the still rate. Spin and wobble use plain dt.
    const float step = dt * (1.0f + std::sqrt(dx * dx + dy * dy + dz * dz));
    for (int i = 0; i < SMOKEFILTER_PUFFS; ++i) {
        sSMOKEPUFF& p = Puffs[i];
        // Empty slots are refilled only while the filter is on. A new puff has phase 0 and so is
        // invisible until the next update moves it.
        if (p.Size <= 0.0f) {
            if (Flags & SMOKEFILTER_ON) {
                AddSmoke(i);
            }
            continue;
        }
        p.Phase += p.PhaseSpeed * step;
        p.Angle += p.Spin * dt;
        p.X += p.DriftX * step;
        p.Y += p.DriftY * step;
        p.WobblePhase += p.WobbleSpeed * dt;
        // The drawn alpha follows the sine of the phase and is back at zero here, so the puff
        // disappears without a visible cut.
        if (p.Phase > kPi) {
            p.Size = -1.0f;
        }
    }
    CameraPosition = camera;
}

void ZVBhv_SmokeFilter::AddSmoke(int puff) {
    if (puff < 0 || puff >= SMOKEFILTER_PUFFS) {
        return;
    }
    sSMOKEPUFF& p = Puffs[puff];
    // Every field takes its own draw of the shared table, in this order.
    const float t = mthRand();
    float* channels[4] = {&p.Red, &p.Green, &p.Blue, &p.Alpha};
    // Red sits in the top byte and alpha in the lowest. One t serves all four channels, so the
    // result lies between the two colours: red 64 and 128 at t 0.5 give 96.
    for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;
        const float a = float((Colours[0] >> shift) & 0xFF),
                    b = float((Colours[1] >> shift) & 0xFF);
        *channels[c] = a + (b - a) * t;
    }
    p.Phase = 0.0f;
    p.PhaseSpeed = mthRand() + 0.5f;
    p.Angle = 2.0f * kPi * mthRand();
    p.Spin = (mthRand() - 0.5f) * (kPi / 4.0f);
    sGFXVIEWPORT view{0,
                      0,
                      kScreenWidth,
                      kScreenHeight,
                      kScreenWidth,
                      kScreenHeight,
                      kScreenWidth,
                      kScreenHeight};
    // Without a context, the 640 by 480 view set above stands.
    if (pGfxContext) {
        pGfxContext->GetViewport(&view);
    }
    p.X = float(view.width) * mthRand();
    p.Y = float(view.height) * mthRand();
    for (float* drift : {&p.DriftX, &p.DriftY}) {
        // Shifts the speed away from zero so that no puff hangs still: a random 0.25 gives -10 and
        // then -50, while 0.75 gives 10 and then 50.
        const float d = (mthRand() - 0.5f) * 40.0f;
        *drift = d < 0.0f ? d - 40.0f : d + 40.0f;
    }
    // A size above zero is also what marks the slot as in use.
    p.Size = 2.0f * mthRand() + 10.0f;
    p.WobblePhase = kPi * mthRand();
    p.Region = 7.0f;
    p.WobbleSpeed = mthRand() + 1.0f;
}

void ZVBhv_SmokeFilter::OnAfterDraw() {
    if (!pGfxContext) {
        return;
    }
    pGfxContext->SetMode2D(1);
    const int slot = fxSlot(kFxSheet);
    for (sSMOKEPUFF& p : Puffs) {
        if (p.Size <= 0.0f) {
            continue;
        }
        const uint32_t colour = uint32_t(p.Red) << 24 | uint32_t(p.Green) << 16 |
                                uint32_t(p.Blue) << 8 | alphaOf(p.Alpha * std::sin(p.Phase));
        pGfxContext->Set2DColor(colour);
        sMTHMATRIX32 m;
        mthMat32_ComputeRotate(&m, p.Angle);
        // The wobble changes the size by up to a quarter either way, so a puff of size 10 swings
        // between 7.5 and 12.5.
        pGfxContext->Draw2DTextRectReg(slot, int(p.Region), int(p.X), int(p.Y), &m, nullptr,
                                       nullptr, p.Size * (1.0f + 0.25f * std::sin(p.WobblePhase)),
                                       0);
        Flags |= SMOKEFILTER_DRAWN;
    }
    pGfxContext->SetMode2D(0);
}

// --- Stencil mask ----------------------------------------------------------------------------

void ZVBhv_StencilMask::Activate(uint32_t colour, float time, uint8_t stencil) {
    Colour = colour;
    Time = time;
    StencilValue = stencil;
    // The level restarts from zero even if the mask was already showing.
    State = STENCILMASK_FADEIN;
    Level = 0.0f;
}

void ZVBhv_StencilMask::Deactivate(uint32_t colour, float time, uint8_t stencil) {
    Colour = colour;
    Time = time;
    StencilValue = stencil;
    if (time > 0.0f) {
        // The fade-out starts from the full level, wherever a fade-in had got to; without a time
        // the mask goes off immediately.
        State = STENCILMASK_FADEOUT;
        Level = 1.0f;
    } else {
        State = STENCILMASK_OFF;
        Level = 0.0f;
    }
}

void ZVBhv_StencilMask::OnStartGame() {
    *this = ZVBhv_StencilMask{};
}

void ZVBhv_StencilMask::OnUpdate(float dt) {
    // Without a fade time the mask reaches its end at once.
    const float step = Time > 0.0f ? dt / Time : 1.0f;
    if (State == STENCILMASK_FADEIN) {
        // The state stays at fade-in once the level reaches 1. That keeps the mask drawn until
        // Deactivate is called.
        Level = std::min(1.0f, Level + step);
    } else if (State == STENCILMASK_FADEOUT) {
        Level -= step;
        if (Level <= 0.0f) {
            Level = 0.0f;
            State = STENCILMASK_OFF;
        }
    }
}

void ZVBhv_StencilMask::OnAfterDraw() {
    if (!pGfxContext || (State != STENCILMASK_FADEIN && State != STENCILMASK_FADEOUT)) {
        return;
    }
    // The stencil test is set just for this fill and released after it, or later drawing would be
    // tested as well.
    gfxStencilTestValue(StencilValue, 1);
    pGfxContext->SetMode2D(1);
    pGfxContext->Set2DColor((Colour & 0xFFFFFF00u) | alphaOf(Level * 255.0f));
    fullScreen(fxSlot(kFxPlain));
    pGfxContext->SetMode2D(0);
    gfxStencilNoop();
}

// --- Script natives --------------------------------------------------------------------------

void gmnSetLetterBox(int on) {
    // Either way the one-second time also starts a fade out of black. Switching off selects the
    // normal mode, whichever mode was active before.
    if (on) {
        ZVBhv_GameManager::HUDEx.Hide();
        ZVBhv_GameManager::ScreenFilter.SetMode(SCREENFILTER_MODE_LETTERBOX, 1.0f);
    } else {
        ZVBhv_GameManager::HUDEx.Show();
        ZVBhv_GameManager::ScreenFilter.SetMode(SCREENFILTER_MODE_NORMAL, 1.0f);
    }
}

void gmnSetSmoke(int on, uint32_t startColour, uint32_t endColour) {
    ZVBhv_GameManager::SmokeFilter.Set(on, startColour, endColour);
}

void gmnSetFadeIO(uint32_t colour, float time, int fade) {
    // A non-zero fade brings the picture out of the colour; zero takes it into the colour and
    // holds it there until another fade is set.
    ZVBhv_GameManager::ScreenFilter.SetFadeIO(colour, time,
                                              fade ? 0u : uint32_t(SCREENFILTER_FADE_HOLD));
}
