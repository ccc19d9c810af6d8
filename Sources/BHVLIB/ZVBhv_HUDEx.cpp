// The animation header names the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnm.h"

#include "BHVLIB/HudDraw.h"
#include "BHVLIB/ZVBhv_HUDEx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/Vse.h"

// Runs the gauges, indicators and container of the heads-up display. Gameplay code stores values
// in the elements, the container's OnUpdate steps their fades and timers, and its OnAfterDraw lets
// the visible ones draw in 2D mode. Each element holds an open bit that sets the direction of its
// fade, and an Alpha that decides whether it is drawn. Show and Hide restart elements through
// Init, and an overridden Open refuses while its element has nothing to show. Colours are words
// with red in the top byte and alpha in the lowest, and each one is set just before the draw that
// uses it.
float ZVBhv_HUDEx_Element_Battery::FlickTimer = 0.0f;
// The static phases belong to the class and no Init resets them, so a pulse resumes wherever it
// last stopped.
float ZVBhv_HUDEx_Element_Alert::AlertFlickTimer = 0.0f;
float ZVBhv_HUDEx_Element_Timer::t = 0.0f;
float ZVBhv_HUDEx_Element_VCommander::RecTimer = 0.0f;
float ZVBhv_HUDEx_Element_VCommander::FlickTimer = 0.0f;
float ZVBhv_HUDEx_Element_VCommander::FlashTimer = 0.0f;

namespace {

using GM = ZVBhv_GameManager;

// Effect maps by their word in the game manager's table.
constexpr int kFxGlow = 0;
constexpr int kFxBars = 1;
constexpr int kFxPlain = 3;
constexpr int kFxIcons = 10;
constexpr int kFxGauges = 14;

// Colours without their alpha byte.
constexpr uint32_t kWhite = 0xFFFFFF00u;
constexpr uint32_t kGrey = 0xAFAFAF00u;
constexpr uint32_t kYellow = 0xFFFF0000u;
constexpr uint32_t kOrange = 0xFF800000u;
constexpr uint32_t kRed = 0xFF000000u;
constexpr uint32_t kCheckpointGreen = 0x00D00000u;
constexpr uint32_t kCommandGreen = 0x00A00000u;
constexpr uint32_t kCommandRed = 0xAA000000u;

// A region's own size along an axis of the rectangle form.
constexpr int kNative = -3;
constexpr signed char kMirror = 1;

constexpr int kBatterySegments = 10;
constexpr float kEndHold = 2.0f;
// What the countdown shows at most: 99:59:99.
constexpr float kLongestCountdown = 6000.0f;

// Element flag bits of the gauges' and indicators' own words.
constexpr uint32_t kFlash = 0x1;    // life: a flash runs
constexpr uint32_t kDraining = 0x1; // battery
constexpr uint32_t kLatch = 0x1;    // hidden: fully hidden
constexpr uint32_t kNotFed = 0x1;   // boss
constexpr uint32_t kHit = 0x1;      // checkpoint

using huddraw::colour;
using huddraw::fxSlot;
using huddraw::player;
using huddraw::rect;
using huddraw::trunc;

// Clamping keeps a value within its own eight bits. Colours are built by adding or shifting these
// bytes, and a result of 256 would carry into the neighbouring channel.
uint32_t byte(int v) {
    return uint32_t(std::clamp(v, 0, 255));
}

// A NaN would pass through the easing and stay in a gauge for good, since arithmetic on it gives
// NaN again, so feeds are filtered on entry.
float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The engine's 1024-step sine.
float tableSin(float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    return s;
}

// Centred at its own size; a horizontal extent keeps that part of it, in place.
void centred(int word, int region, int x, int y, MTH_VECTOR2* extent = nullptr) {
    pGfxContext->Draw2DTextRectReg(fxSlot(word), region, x, y, nullptr, extent, nullptr, 0.0f, 0);
}

// Both sizes are zeroed before the query because callers pass uninitialised variables.
void regionSize(int word, int region, int* w, int* h) {
    *w = 0;
    *h = 0;
    pGfxContext->GetRegionSize(fxSlot(word), unsigned(region), w, h);
}

void solid(int x, int y, int w, int h) {
    pGfxContext->Draw2DTextRect(fxSlot(kFxPlain), x, y, w, h, 0, 1.0f, 1.0f);
}

// A gauge's shown value follows its target: a drop at once, a rise eased in, snapped to full
// above the threshold.
float follow(float shown, float target, float dt, float full) {
    // The rise covers a share of the remaining gap on each step: from 0.5 towards 1.0 with a dt of
    // 0.1 it reaches 0.65. The steps shrink as the gap closes, so without the snap to 1 a full
    // gauge would take very long to look full.
    shown = shown < target ? shown + (target - shown) * dt * 3.0f : target;
    return shown > full ? 1.0f : shown;
}

// The shadow goes first so that the digits cover it. A bare alpha used as a colour has zero in its
// red, green and blue bytes, which makes it black.
void drawDigits(const char* text, int x, uint32_t alpha, uint32_t digits) {
    colour(alpha);
    pGfxContext->TextOutG(text, x + 2, 52, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE);
    colour(digits);
    pGfxContext->TextOutG(text, x, 50, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE);
}

} // namespace

// --- Element base ----------------------------------------------------------------------------

ZVBhv_HUDEx_Element::~ZVBhv_HUDEx_Element() {
    // Derived parts are already destroyed here, so only the base fields can be reset.
    ZVBhv_HUDEx_Element::Init();
}

void ZVBhv_HUDEx_Element::Init() {
    Flags = (Flags | HUDEX_ELEMENT_AFTERDRAW) & ~HUDEX_ELEMENT_OPEN;
    Alpha = 0.0f;
    OpenSpeed = 1.0f;
    CloseSpeed = 1.0f;
}

// The open bit gives only the direction, and the speeds are alpha per second. A speed of 1 fades
// in one second, and 0.3 takes about 3.3 seconds.
void ZVBhv_HUDEx_Element::OnUpdate(float dt) {
    if (Flags & HUDEX_ELEMENT_OPEN) {
        if (Alpha < 1.0f) {
            Alpha = std::min(1.0f, Alpha + dt * OpenSpeed);
        }
    } else if (Alpha > 0.0f) {
        Alpha = std::max(0.0f, Alpha - dt * CloseSpeed);
    }
}

void ZVBhv_HUDEx_Element::Open() {
    Flags |= HUDEX_ELEMENT_OPEN;
}

void ZVBhv_HUDEx_Element::Close() {
    Flags &= ~HUDEX_ELEMENT_OPEN;
}

// Init is called virtually, so a derived element's own reset runs here even when it does not
// override OnStartGame.
void ZVBhv_HUDEx_Element::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
}

uint8_t ZVBhv_HUDEx_Element::GetAlpha() const {
    return uint8_t(byte(trunc(Alpha * 255.0f)));
}

// --- Life ------------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Life::Set(float life) {
    // Every feed restarts the flash, even one that repeats the current value.
    Target = finiteOr0(life);
    FlashAlpha = 255;
    LifeFlags |= kFlash;
}

// Target is kept, so after the display is shown again the bar refills from empty to the last life
// fed.
void ZVBhv_HUDEx_Element_Life::Init() {
    ZVBhv_HUDEx_Element::Init();
    Shown = 0.0f;
}

void ZVBhv_HUDEx_Element_Life::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    Target = 0.0f;
    FlashAlpha = 255;
    LifeFlags &= ~kFlash;
    Shown = 0.0f;
}

void ZVBhv_HUDEx_Element_Life::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    Shown = follow(Shown, Target, dt, 0.98f);
    if (LifeFlags & kFlash) {
        // The flash loses 300 alpha steps per second: a dt of 0.05 takes off 15, so 255 is used up
        // after 17 such updates, or 0.85 seconds.
        FlashAlpha -= trunc(dt * 300.0f);
        if (FlashAlpha <= 0) {
            FlashAlpha = 0;
            LifeFlags &= ~kFlash;
        }
    }
}

void ZVBhv_HUDEx_Element_Life::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kWhite + a);
    rect(kFxGauges, 0, 41, 30, kNative, kNative);
    rect(kFxGauges, 1, 72, 30, 67, kNative);
    rect(kFxGauges, 2, 139, 30, kNative, kNative);
    if (Shown > 0.0f) {
        MTH_VECTOR2 extent{0.0f, std::min(Shown, 1.0f)};
        centred(kFxGauges, 10, 108, 45, &extent);
    }
    if (LifeFlags & kFlash) {
        // Not faded with the gauge: the flash shows even while the gauge comes in.
        colour(kWhite + byte(FlashAlpha));
        int w, h;
        regionSize(kFxIcons, 63, &w, &h);
        rect(kFxIcons, 63, 63, 36, w, h - 5);
        regionSize(kFxIcons, 65, &w, &h);
        rect(kFxIcons, 65, 136, 36, w, h - 5);
        regionSize(kFxIcons, 64, &w, &h);
        // The two end pieces keep their own widths, and this middle piece is stretched to 72
        // pixels to join them.
        rect(kFxIcons, 64, 73, 36, 72, h - 5);
    }
}

// --- Battery ---------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Battery::Set(float battery) {
    battery = finiteOr0(battery);
    // The comparison needs the previous Target, so it must come before the assignment below. A
    // drop restarts the 0.2-second blink by zeroing BlinkTimer, which is what the drawing reads;
    // an equal or higher value lets a running blink finish.
    if (battery < Target) {
        BlinkTimer = 0.0f;
        BatteryFlags |= kDraining;
    } else {
        BatteryFlags &= ~kDraining;
    }
    Target = battery;
}

void ZVBhv_HUDEx_Element_Battery::Init() {
    ZVBhv_HUDEx_Element::Init();
    Shown = 0.0f;
    BlinkAlpha = 255;
    BatteryFlags &= ~kDraining;
}

void ZVBhv_HUDEx_Element_Battery::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    // Init leaves Target alone so that it survives hiding and showing; a new game has to clear it
    // here.
    Target = 0.0f;
    BlinkAlpha = 255;
    BatteryFlags &= ~kDraining;
    Shown = 0.0f;
}

void ZVBhv_HUDEx_Element_Battery::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    Shown = follow(Shown, Target, dt, 0.95f);
    // Blinking lasts 0.2 seconds after the last drop, so a battery that keeps falling keeps
    // blinking. The sine lies between -1 and 1, which puts BlinkAlpha between 255 and 0.
    if (BlinkTimer < 0.2f) {
        BlinkTimer += dt;
        FlickTimer += dt * 30.0f;
        BlinkAlpha = trunc((1.0f - tableSin(FlickTimer)) * 127.5f);
    } else {
        BatteryFlags &= ~kDraining;
    }
}

void ZVBhv_HUDEx_Element_Battery::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kWhite + a);
    centred(kFxGauges, 3, 56, 100);
    // An empty battery shows only its casing. Without this exit the + 1 below would still light
    // one segment.
    if (!(Shown > 0.001f)) {
        return;
    }
    // The factor just under 10 keeps a full battery at ten segments: 1.0 gives 9 + 1, 0.5 gives 4
    // + 1, and 0.05 gives 0 + 1.
    const int n = std::min(trunc(Shown * 9.99999f) + 1, kBatterySegments);
    for (int i = 0; i < n; ++i) {
        // The greys climb from 80 at the bottom segment to 255 at the tenth: i = 4 gives 80 + 77 =
        // 157, and i = 9 gives 80 + 175. With at most ten segments the value still fits in one
        // byte.
        const uint32_t g = uint32_t(80 + trunc(float(i) * 19.444445f));
        // Only the topmost lit segment blinks, and it uses BlinkAlpha in place of the fade's
        // alpha.
        const bool blinking = i == n - 1 && BlinkTimer < 0.2f;
        colour(g << 24 | g << 16 | g << 8 | (blinking ? byte(BlinkAlpha) : a));
        centred(kFxGauges, 11, 55, 107 - 5 * i);
    }
}

// --- Temperature and hidden ------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Temperature::Open() {
    // The container's Show asks every element to open, so this test keeps the gauge off the screen
    // without a value. Init does not clear Value, so a non-zero one reopens the gauge after a
    // hide.
    if (!(Flags & HUDEX_ELEMENT_OPEN) && Value != 0.0f) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_Temperature::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    Value = 0.0f;
}

namespace {

// The marker of the temperature and hidden gauges runs from y 53 (0) to 109 (1).
void drawMarker(float value, uint32_t alpha) {
    colour(kWhite + alpha);
    // Truncation makes both ends symmetric about 81: the offsets -28.5 and 28.5 become -28 and 28,
    // and a value of 0.5 lands on 81 exactly.
    rect(kFxIcons, 67, 577, 81 + trunc(value * 57.0f - 28.5f), 15, 10);
}

} // namespace

void ZVBhv_HUDEx_Element_Temperature::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kWhite + a);
    int w, h;
    regionSize(kFxGauges, 22, &w, &h);
    rect(kFxGauges, 13, 580, 59, w + 2, h - 7);
    rect(kFxGauges, 22, 580, 59, w + 2, h - 7);
    // The sine is mapped to 0..1 and then scaled by the gauge's alpha, so the blinking marker
    // fades together with the rest.
    const float pulse = (std::sin(GM::TimeElapsed * 40.0f) + 1.0f) * 0.5f;
    drawMarker(Value, byte(trunc(pulse * float(a))));
    // The glow blends from red at 0 to blue at 1, with green left at zero: a Value of 0.25 gives
    // red 191 and blue 63.
    const uint32_t red = byte(trunc((1.0f - Value) * 255.0f));
    const uint32_t blue = byte(trunc(Value * 255.0f));
    colour(red << 24 | blue << 8 | a);
    rect(kFxGlow, 11, 547, 96, 75, 75);
}

void ZVBhv_HUDEx_Element_Hide::Open() {
    if (!(Flags & HUDEX_ELEMENT_OPEN) && Value != 0.0f) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_Hide::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    Value = 0.0f;
}

void ZVBhv_HUDEx_Element_Hide::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    // The latch makes the flash fire once on reaching exactly 1. It is released only below 0.99,
    // so small wavering between 0.99 and 1 does not start another flash.
    if (Value == 1.0f && !(HideFlags & kLatch)) {
        HideFlags |= kLatch;
        FlashAlpha = 255;
    }
    if (Value < 0.99f) {
        HideFlags &= ~kLatch;
        return;
    }
    if (HideFlags & kLatch) {
        FlashAlpha = std::max(0, FlashAlpha - trunc(dt * 300.0f));
    }
}

void ZVBhv_HUDEx_Element_Hide::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kWhite + a);
    centred(kFxGauges, 12, 584, 86);
    // The second picture lies over the first and thins out as Value rises: at 0 it has the gauge's
    // full alpha, at 1 it is invisible and only the first remains.
    colour(kWhite + byte(trunc(float(a) * (1.0f - Value))));
    centred(kFxGauges, 21, 584, 86);
    // The marker is steady when fully hidden, absent at 0, and blinks for values in between.
    const float pulse = Value == 1.0f   ? 1.0f
                        : Value == 0.0f ? 0.0f
                                        : (std::sin(GM::TimeElapsed * 50.0f) + 1.0f) * 0.5f;
    drawMarker(Value, byte(trunc(pulse * float(a))));
    if (FlashAlpha > 0) {
        colour(kWhite + byte(FlashAlpha));
        rect(kFxIcons, 66, 577, 42, 15, 80);
    }
}

// --- Boss ------------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Boss::Open() {
    // The container's Show also arrives here, so without a recent feed the gauge stays closed.
    if (!(BossFlags & kNotFed)) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_Boss::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    Head = ZVBHV_GM_BOSSHEAD_NONE;
    Life = 0.0f;
    BossFlags |= kNotFed;
}

void ZVBhv_HUDEx_Element_Boss::OnAfterDraw() {
    // DrawLifeBar clears the not-fed bit and each draw sets it again at its end. Finding it still
    // set means no feed came since the last draw, so the gauge starts to close.
    if (BossFlags & kNotFed) {
        Close();
    }
    colour(0xFFFFFFFFu);
    centred(kFxGauges, 29, 318, 46);
    // The life comes from a character's setup: the bar never reaches past its picture.
    MTH_VECTOR2 extent{0.0f, std::clamp(Life, 0.0f, 1.0f)};
    centred(kFxGauges, 30, 318, 46, &extent);
    // A negative region would ask the context for the whole map.
    if (Head >= 0) {
        centred(kFxGauges, Head, 258, 56);
    }
    // This uses up the feed. It must come after the test at the top, or every draw would look
    // unfed.
    BossFlags |= kNotFed;
}

// --- Alert -----------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Alert::Set(int level) {
    Level = level;
}

// Level goes back to none with each hide or show, so the alert must be set again before it glows.
void ZVBhv_HUDEx_Element_Alert::Init() {
    ZVBhv_HUDEx_Element::Init();
    Level = SM_ALERT_NONE;
}

void ZVBhv_HUDEx_Element_Alert::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kWhite + a);
    rect(kFxGauges, 4, 445, 30, kNative, kNative);
    rect(kFxGauges, 5, 472, 30, 60, kNative);
    rect(kFxGauges, 6, 532, 30, kNative, kNative);
    uint32_t tint;
    float speed;
    switch (Level) {
        case SM_ALERT_WARNING:
            tint = kYellow;
            speed = 10.0f;
            break;
        case SM_ALERT_RAISED:
            tint = kOrange;
            speed = 10.0f;
            break;
        case SM_ALERT_HIGH:
            tint = kRed;
            speed = 15.0f;
            break;
        default:
            return;
    }
    // The owner is null until OnStartGame binds it. Map stands before Alert in the container's
    // order, so its draw in this pass has already gone by when the flag and colour are written.
    if (pOwner) {
        pOwner->Map.MapFlags |= HUDEX_MAP_ALERTFRAME;
    }
    // A warning has only the glow and no gauge. At the high level a whole orange bar is laid down
    // first, and the red part for the remaining coefficient covers it.
    if (Level != SM_ALERT_WARNING) {
        MTH_VECTOR2 extent{0.0f, ZVBhv_SecurityManager::GetGlobalCoefAlertLevel()};
        if (Level == SM_ALERT_HIGH) {
            colour(kOrange + a);
            centred(kFxBars, 5, 520, 45);
        }
        colour(tint + a);
        centred(kFxBars, 5, 520, 45, &extent);
    }
    // The phase advances in the draw, so it stands still while no alert is drawn. The speed is in
    // radians per second: 10 gives about 1.6 pulses each second, and 15 about 2.4.
    AlertFlickTimer += GM::TimeElapse * speed;
    const float half = float(a) * 0.5f;
    // The glow swings between 0 and the element's own alpha: with a at 200 it is 100 plus or minus
    // 100.
    const int v = trunc(std::sin(AlertFlickTimer) * half + half);
    const uint32_t glow = tint + byte(v);
    if (pOwner) {
        pOwner->Map.AlertColour = glow;
    }
    colour(glow);
    rect(kFxGlow, 11, 399, -14, 120, 120);
    // A white core at nine tenths of the glow's strength sits on the same centre: 399 + 60 and 429
    // + 30 are both 459.
    colour(kWhite + byte(trunc(float(v) * 0.9f)));
    rect(kFxGlow, 11, 429, 16, 60, 60);
}

// --- Checkpoint ------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Checkpoint::CPHit() {
    // The bit must be set before Open, which does nothing without it.
    HitFlags |= kHit;
    Open();
}

void ZVBhv_HUDEx_Element_Checkpoint::Init() {
    ZVBhv_HUDEx_Element::Init();
    // At this opening speed a step longer than a tenth of a millisecond brings Alpha to 1.
    OpenSpeed = 10000.0f;
    CloseSpeed = 0.3f;
}

void ZVBhv_HUDEx_Element_Checkpoint::Open() {
    if (HitFlags & kHit) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_Checkpoint::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    HitFlags &= ~kHit;
}

void ZVBhv_HUDEx_Element_Checkpoint::OnUpdate(float dt) {
    // The base step has to run before the close: it lifts Alpha to 1 on the first update after a
    // hit, and the fade out starts from there. Closing first would leave Alpha at 0 and the icon
    // would never appear. Clearing the bit also stops a later Show from reopening it.
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    if (HitFlags & kHit) {
        HitFlags &= ~kHit;
        Close();
    }
}

void ZVBhv_HUDEx_Element_Checkpoint::OnAfterDraw() {
    colour(kCheckpointGreen + GetAlpha());
    rect(kFxIcons, 58, 530, 215, 50, 50);
}

// --- Countdown -------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Timer::Set(float time, void* argument) {
    // The time comes from a level script: one that is not a number counts nothing down.
    Remaining = finiteOr0(time);
    // A time of zero or less stops a running countdown, because OnUpdate then goes straight to its
    // closing part and makes no report.
    Argument = argument;
    Open();
}

void ZVBhv_HUDEx_Element_Timer::Open() {
    if (Remaining > 0.0f) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_Timer::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    Remaining = 0.0f;
    Argument = nullptr;
    EndHold = 0.0f;
    Callback = gmExportOffset("CountDownCallBack");
}

void ZVBhv_HUDEx_Element_Timer::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    // The step that crosses zero is clamped and still reported, so the script receives a final
    // time of exactly 0. The return leaves the two-second hold untouched until the next update.
    if (Remaining > 0.0f) {
        Remaining -= dt;
        if (Remaining <= 0.0f) {
            Remaining = 0.0f;
            EndHold = kEndHold;
        }
        if (Callback) {
            vseThreadCall(Callback, "fvp", 2, Remaining, Argument);
        }
        return;
    }
    if (EndHold > 0.0f) {
        EndHold -= dt;
    }
    // With the hold over, or never started, the element is asked to close on each update;
    // repeating that is harmless because it only clears a bit.
    if (!(EndHold > 0.0f)) {
        Close();
    }
}

void ZVBhv_HUDEx_Element_Timer::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kWhite + a);
    rect(kFxGauges, 16, 256, 32, kNative, kNative);
    rect(kFxGauges, 17, 276, 32, 74, kNative);
    rect(kFxGauges, 16, 350, 32, kNative, kNative, kMirror);

    // A huge time would overflow the minutes and hundredths: the display stops at 99:59:99.
    int minutes = 99, seconds = 59, hundredths = 99;
    if (Remaining < kLongestCountdown) {
        const float shown = std::max(Remaining, 0.0f);
        // The parts are peeled off in turn: 83.5 seconds gives s = 83, 1 minute, 23 seconds, and
        // 8350 - 6000 - 2300 = 50 hundredths.
        const int s = trunc(shown);
        minutes = s / 60;
        seconds = s - 60 * minutes;
        hundredths = trunc(shown * 100.0f) - 6000 * minutes - 100 * seconds;
    }

    uint32_t digits;
    if (Remaining > 10.0f) {
        digits = kYellow + a;
    } else if (Remaining > 0.0f) {
        // Faster and faster towards the end.
        t += GM::TimeElapse * 2.0f * (Remaining - 10.0f);
        const float pulse = (std::sin(t) + 1.0f) * 0.5f * float(a) * 0.5f;
        // The pulse only moves the upper half of the alpha: with a at 255 it runs from 127 to 254,
        // so the digits stay readable.
        digits = kRed + byte(int(a / 2) + trunc(pulse));
    } else {
        digits = kRed + a;
    }

    pGfxContext->SetFont(0);
    char text[16];
    std::snprintf(text, sizeof text, "%02d", minutes);
    drawDigits(text, 301, a, digits);
    drawDigits(":", 306, a, digits);
    std::snprintf(text, sizeof text, "%02d", seconds);
    drawDigits(text, 326, a, digits);
    drawDigits(":", 331, a, digits);
    std::snprintf(text, sizeof text, "%02d", hundredths);
    drawDigits(text, 351, a, digits);
}

void zvbhlSetCountDown(float time, void* argument) {
    ZVBhv_GameManager::HUDEx.Timer.Set(time, argument);
}

// --- Command indicator -----------------------------------------------------------------------

void ZVBhv_HUDEx_Element_VCommander::StartVC() {
    // State comes first because Open refuses while it is 0. A start during a result's display
    // switches back to listening.
    State = 1;
    Open();
}

void ZVBhv_HUDEx_Element_VCommander::EndVC(unsigned result) {
    // Only the first result after a start counts; a later call finds State already at 2 or 3 and
    // changes nothing.
    if (State == 1) {
        State = result ? 2 : 3;
    }
}

// State returns to 0, so hiding the display drops a status in progress and showing it again does
// not bring it back.
void ZVBhv_HUDEx_Element_VCommander::Init() {
    ZVBhv_HUDEx_Element::Init();
    PulseAlpha = 255;
    OpenSpeed = 10000.0f;
    CloseSpeed = 1.0f;
    State = 0;
}

void ZVBhv_HUDEx_Element_VCommander::Open() {
    if (State != 0) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

namespace {

// Wrapping keeps the phase small, since a float that grew without limit would lose the precision
// its small steps need. At 20 units per second a wrap comes every 25 seconds.
float advance(float timer, float step) {
    timer += step;
    return timer > 500.0f ? timer - 500.0f : timer;
}

int pulseOf(float timer) {
    return trunc((1.0f - tableSin(timer)) * 127.5f);
}

} // namespace

void ZVBhv_HUDEx_Element_VCommander::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    if (State == 1) {
        RecTimer = advance(RecTimer, dt * 20.0f);
        PulseAlpha = pulseOf(RecTimer);
    } else if (State == 2 || State == 3) {
        FlashTimer += dt;
        FlickTimer = advance(FlickTimer, dt * 20.0f);
        PulseAlpha = pulseOf(FlickTimer);
        // State is kept when closing, so the result's icon is still drawn during the one-second
        // fade out.
        if (FlashTimer > 2.0f) {
            FlashTimer = 0.0f;
            Close();
        }
    }
}

void ZVBhv_HUDEx_Element_VCommander::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    colour(kCommandGreen + a);
    rect(kFxIcons, 59, 450, 140, 70, 60);
    // While open the result icon blinks; once closing it takes the fade's alpha, so it goes out
    // smoothly with the background icon.
    const uint32_t pulse = (Flags & HUDEX_ELEMENT_OPEN) ? byte(PulseAlpha) : a;
    switch (State) {
        case 1:
            colour(kCommandRed + byte(PulseAlpha));
            rect(kFxIcons, 60, 515, 159, 40, 20);
            break;
        case 2:
            colour(kCommandGreen + pulse);
            rect(kFxIcons, 61, 515, 155, 30, 30);
            break;
        case 3:
            colour(kCommandRed + pulse);
            rect(kFxIcons, 62, 515, 155, 30, 30);
            break;
        default:
            break;
    }
}

// --- Search, map, weapons, devices ----------------------------------------------------------

void ZVBhv_HUDEx_Element_Search::Init() {
    // The base Init sets OpenSpeed to 1, so the faster speed has to be assigned after it. Mode at
    // 0 makes the plain Open refuse until a search has set it.
    ZVBhv_HUDEx_Element::Init();
    pSearchable = nullptr;
    OpenSpeed = 4.0f;
    Progress = 0.0f;
    Mode = 0;
}

void ZVBhv_HUDEx_Element_Search::Open() {
    if (Mode != 0) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

// The searchable is forgotten at once, while Mode and Progress stay for the fade out.
void ZVBhv_HUDEx_Element_Search::Close() {
    pSearchable = nullptr;
    Flags &= ~HUDEX_ELEMENT_OPEN;
}

void ZVBhv_HUDEx_Element_Search::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    Viewer.Init();
}

void ZVBhv_HUDEx_Element_Search::OnEndGame() {
    Viewer.EndGame();
}

void ZVBhv_HUDEx_Element_Map::Init() {
    ZVBhv_HUDEx_Element::Init();
    ZoomLevel = 0.0f;
    ZoomTarget = 0.0f;
    // Only the size bits are cleared; the alert frame bit set by the alert element survives.
    MapFlags &= ~(HUDEX_MAP_LARGE | HUDEX_MAP_SMALLFORCED);
}

void ZVBhv_HUDEx_Element_Map::Open() {
    Flags |= HUDEX_ELEMENT_OPEN;
    MapFlags &= ~HUDEX_MAP_SMALLFORCED;
}

void ZVBhv_HUDEx_Element_Map::Close() {
    Flags &= ~HUDEX_ELEMENT_OPEN;
    MapFlags &= ~HUDEX_MAP_SMALLFORCED;
}

void ZVBhv_HUDEx_Element_Weapons::Init() {
    ZVBhv_HUDEx_Element::Init();
    HighlightTime = 0.0f;
    // This clears both panel bits, the highlight and the watched request, and leaves higher bits
    // as they are.
    PanelFlags &= ~0x3u;
}

void ZVBhv_HUDEx_Element_Devices::Init() {
    ZVBhv_HUDEx_Element::Init();
    HighlightTime = 0.0f;
    PanelFlags &= ~0x3u;
}

// --- Container -------------------------------------------------------------------------------

ZVBhv_HUDEx::ZVBhv_HUDEx()
    : Elements{&OrroLive, &Battery,    &Map,         &Search, &Life,
               &Timer,    &Alert,      &Temperature, &Hidden, &Devices,
               &Weapons,  &Checkpoint, &VCommander,  &Comm,   &Boss} {}

void ZVBhv_HUDEx::OnStartGame() {
    // All elements are bound before Show opens the first one, so an element that reaches others
    // through its owner finds them started.
    for (ZVBhv_HUDEx_Element* e : Elements) {
        e->OnStartGame(this);
    }
    Show();
}

void ZVBhv_HUDEx::OnEndGame() {
    for (ZVBhv_HUDEx_Element* e : Elements) {
        e->OnEndGame();
    }
}

void ZVBhv_HUDEx::OnUpdate(float dt) {
    // Without a player nothing advances, not even a running countdown.
    if (!player()) {
        return;
    }
    const float real = hudRealStep(dt);
    // Closed elements whose alpha has reached 0 are skipped, while those still fading out keep
    // being stepped until they are gone.
    for (int i = 0; i < HUDEX_ELEMENTS; ++i) {
        ZVBhv_HUDEx_Element* e = Elements[i];
        // A running countdown keeps counting while it is closed, the HUD hidden.
        if ((e->Flags & HUDEX_ELEMENT_OPEN) || e->IsOpen() ||
            (i == HUDEX_TIMER_POSITION && Timer.Remaining > 0.0f)) {
            e->OnUpdate(real);
        }
    }
}

void ZVBhv_HUDEx::OnDraw() {
    if (!player()) {
        return;
    }
    for (ZVBhv_HUDEx_Element* e : Elements) {
        e->OnDraw();
    }
}

void ZVBhv_HUDEx::OnAfterDraw() {
    // The context is checked once here, and the elements' draws then use it without checks of
    // their own.
    if (!(Flags & HUDEX_SHOWN) || !pGfxContext) {
        return;
    }
    pGfxContext->SetMode2D(1);
    for (ZVBhv_HUDEx_Element* e : Elements) {
        // Visibility goes by Alpha, not by the open bit: a newly opened element first appears
        // after an update has raised its alpha, and a closing one is drawn until it reaches 0.
        if (e->IsOpen() && (e->Flags & HUDEX_ELEMENT_AFTERDRAW)) {
            e->OnAfterDraw();
        }
    }
    pGfxContext->SetMode2D(0);
}

// Init comes before Open because it clears the open bit. Calling this while already shown restarts
// every fade from 0.
void ZVBhv_HUDEx::Show() {
    Flags |= HUDEX_SHOWN;
    for (ZVBhv_HUDEx_Element* e : Elements) {
        e->Init();
        e->Open();
    }
}

// Init sets Alpha to 0 where Close would leave a fade running. Feeds may still reopen elements
// afterwards, but the cleared flag keeps OnAfterDraw from drawing them.
void ZVBhv_HUDEx::Hide() {
    Flags &= ~HUDEX_SHOWN;
    for (ZVBhv_HUDEx_Element* e : Elements) {
        e->Init();
    }
}

void ZVBhv_HUDEx::DrawLifeBar(const MTH_VECTOR3&, float life, unsigned, unsigned,
                              ZVBHV_GM_BOSSHEADMAP head) {
    if ((GM::Flags & ZVBHV_GM_FLAG_VISION) || head == ZVBHV_GM_BOSSHEAD_NONE) {
        return;
    }
    Boss.Head = head;
    Boss.Life = finiteOr0(life);
    // The bit has to be cleared before the call to Open below, which refuses while it is set.
    Boss.BossFlags &= ~kNotFed;
    // A feed after a skipped frame brings back a gauge that has begun to fade.
    if (!(Boss.Flags & HUDEX_ELEMENT_OPEN)) {
        Boss.Open();
    }
}

void ZVBhv_HUDEx::DrawTextBox(int x, int y, const char* text, float fill, unsigned textColour,
                              unsigned frameColour, unsigned emptyColour, unsigned fullColour) {
    if (!pGfxContext || !text) {
        return;
    }
    fill = std::clamp(finiteOr0(fill), 0.0f, 1.0f);
    // The box leaves 24 pixels beyond the text and is never narrower than 120: a text 80 wide
    // gives 104, which is raised to 120.
    const int width = std::max(pGfxContext->TextGetWidth(0, text) + 24, 120);
    const int hw = width / 2;
    colour(128u);
    solid(x - hw, y, width, 32);
    pGfxContext->SetFont(0);
    colour(textColour);
    pGfxContext->TextOutG(text, x, y + 10, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE);
    uint32_t bar = 0;
    // Each of the four channels, alpha included, is blended on its own: from 0x20 to 0xE0 at a
    // fill of 0.5 gives 32 + 96 = 128.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float e = float((emptyColour >> shift) & 0xFF);
        const float f = float((fullColour >> shift) & 0xFF);
        bar |= byte(trunc(e + (f - e) * fill)) << shift;
    }
    colour(bar);
    // The bar starts 2 pixels inside the box and leaves 2 on the right when full: a width of 120
    // at half fill draws 58 of 116 pixels.
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxPlain), 0, x - (hw - 2), y + 18,
                                   trunc(float(width - 4) * fill), 13, 0, 0.0f);
    auto line = [frameColour](float x0, float y0, float x1, float y1) {
        MTH_VECTOR3 a{x0, y0, 0.0f}, b{x1, y1, 0.0f};
        zvbuCache2dAALine(&a, frameColour, &b, frameColour, 1.0f);
    };
    const auto fx = float(x), fy = float(y), fhw = float(hw), fw = float(width);
    line(fx - fhw, fy, fx + fhw, fy);
    line(fx + fhw, fy + 32.0f, fx + fhw, fy);
    line(fx + fhw, fy + 32.0f, fx + fhw - fw, fy + 32.0f);
    line(fx + fhw - fw, fy, fx + fhw - fw, fy + 32.0f);
    line(fx + fhw - fw, fy + 17.0f, fx + fhw, fy + 17.0f);
    zvbuFlush2dAALine();
}

// --- Drawing helpers -------------------------------------------------------------------------

void DrawNumber(unsigned value, unsigned x, unsigned y, unsigned colour) {
    if (!pGfxContext) {
        return;
    }
    pGfxContext->SetFont(0);
    char text[16];
    // The longest result is an x with a sign and ten digits, 13 bytes with the terminator, so it
    // fits the buffer.
    std::snprintf(text, sizeof text, "x%0d", int(value));
    pGfxContext->Set2DColor(colour & 0xFFu);
    pGfxContext->TextOutG(text, int(x) + 2, int(y) + 2, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE);
    pGfxContext->Set2DColor(colour);
    pGfxContext->TextOutG(text, int(x), int(y), GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE);
}

// The type of the last argument selects the overload: an unsigned char is an alpha, an unsigned a
// whole colour, and a plain int is ambiguous and does not compile. The combined word passed on is
// unsigned, so this does not call itself.
void DrawNumber(unsigned value, unsigned x, unsigned y, unsigned char alpha) {
    DrawNumber(value, x, y, kGrey | alpha);
}

// The bottom and right edges start at y + h and x + w, just outside the w by h area. The upright
// edges are one pixel longer so that they reach the bottom edge's first row and fill the corner
// there.
void DrawBorders(int x, int y, int w, int h, unsigned colour, int thickness, unsigned sides) {
    if (!pGfxContext) {
        return;
    }
    pGfxContext->Set2DColor(colour);
    if (sides & 0x1) {
        solid(x, y, w, thickness);
    }
    if (sides & 0x2) {
        solid(x, y + h, w, thickness);
    }
    if (sides & 0x4) {
        solid(x, y, thickness, h + 1);
    }
    if (sides & 0x8) {
        solid(x + w, y, thickness, h + 1);
    }
}

void Resize(int* w, int* h, int size) {
    // Sizes come from a map's region table: an empty region has no proportions to keep.
    if (*w <= 0 || *h <= 0) {
        *w = 0;
        *h = 0;
        return;
    }
    // The smaller ratio makes the longer side fit: 200 x 100 into 50 takes 0.25 and gives 50 x 25.
    // Small regions are enlarged as well: 10 x 20 into 40 takes 2 and gives 20 x 40.
    const float factor = std::min(float(size) / float(*w), float(size) / float(*h));
    *w = trunc(factor * float(*w));
    *h = trunc(factor * float(*h));
}
