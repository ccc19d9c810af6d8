/*
 * Keeps the record of an offered action on screen, times its mark and draws the 2D overlay.
 * OnUpdate advances the timers and clears the two gauge flags, so these must be set after it and
 * before OnAfterDraw reads them. OnAfterDraw then opens or closes the gauges, gives way to a
 * scope, infrared or scanner view, and otherwise draws the action's pieces around one clamped
 * screen point. ActionTimer is the clock those pieces share: it drives the fly-in, the
 * background's fade and the glow, and it restarts from zero whenever Current is not shown.
 */
#include "BHVLIB/HudDraw.h"
#include "BHVLIB/ZVBhv_HUDTarget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUD.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

MTH_VECTOR3 ZVBhv_HUDTarget::PreviousView{};
float ZVBhv_HUDTarget::FatalityFlicker = 0.0f;
MTH_VECTOR3 ZVBhv_HUDTarget::SpotNormal{};
float ZVBhv_HUDTarget::DotPhase = 0.0f;
int32_t ZVBhv_HUDTarget::HighlightedDot = 0;
float ZVBhv_HUDTarget::LandingPulse = 0.0f;

namespace {

using GM = ZVBhv_GameManager;

constexpr int kFxGlow = 0;
constexpr int kFxBars = 1;
constexpr int kFxPlain = 3;
constexpr int kFxIcons = 10;
constexpr int kFxGauges = 14;

// The base colours leave the low alpha byte at zero so that drawing code can OR an alpha in:
// kGreen | 0xFF gives 0x00FF00FF. The two tick colours already carry theirs.
constexpr uint32_t kWhite = 0xFFFFFF00u;
constexpr uint32_t kBlack = 0x00000000u;
constexpr uint32_t kGreen = 0x00FF0000u;
constexpr uint32_t kOrange = 0xFF800000u;
constexpr uint32_t kRed = 0xFF000000u;
constexpr uint32_t kGlow = 0xFFC91700u;
constexpr uint32_t kTickReached = 0x999999CFu;
constexpr uint32_t kTickPending = 0x000000FFu;

constexpr int kCentred = -1;
constexpr float kTwoThirdsPi = 2.0943952f;
// Seconds of ActionTimer until the pointers have flown in. DrawTargetTriangles multiplies by its
// reciprocal, 1.8181818, and DrawTargetBarras uses 4.0 for the 0.25 below, so each pair has to
// change together.
constexpr float kSettled = 0.55f;
constexpr float kBarsSettled = 0.25f;
// The aiming-aid switch of the difficulty table.
constexpr int kAimingAid = 9;

using huddraw::colour;
using huddraw::fxSlot;
using huddraw::player;
using huddraw::rect;
using huddraw::trunc;

// Turned by the rotation of p (the engine's table) and moved d along it from the centre.
void turnedPiece(int word, int region, int x, int y, float p, float d, float scale) {
    sMTHMATRIX32 m;
    mthMat32_ComputeRotate(&m, p);
    // Elements 4 and 5 hold the translation, d along (-sin p, cos p). At p = 0 that is (0, d), and
    // a negative d puts the piece on the opposite side of the centre.
    m.m[4] = d * -std::sin(p);
    m.m[5] = d * std::cos(p);
    pGfxContext->Draw2DTextRectReg(fxSlot(word), region, x, y, &m, nullptr, nullptr, scale, 0);
}

// The eased fly-in of the brackets.
float smooth(float v) {
    // Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a flat slope at both ends; 0.25 gives 0.15625.
    // Nothing clamps v, so callers keep it within 0..1. Nesting the calls makes the middle
    // steeper.
    return 3.0f * v * v - 2.0f * v * v * v;
}

float length(const MTH_VECTOR3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

MTH_VECTOR3 sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

MTH_VECTOR3 unit(const MTH_VECTOR3& v) {
    const float l = length(v);
    // A zero or not-a-number length gives the zero vector instead of a division by it. Its dot
    // product with anything finite is 0, which fails the view test in IsInfoCurrentInvalid and
    // lets the record go.
    return l > 0.0f ? MTH_VECTOR3{v.x / l, v.y / l, v.z / l} : MTH_VECTOR3{0.0f, 0.0f, 0.0f};
}

float dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The camera's line of sight as the player's targeting sees it; false without a player.
bool viewLine(MTH_VECTOR3* from, MTH_VECTOR3* at) {
    ZVBhv_Player* p = player();
    if (!p) {
        return false;
    }
    p->Target.GetFrom(from);
    p->Target.GetAt(at);
    return true;
}

bool infrared() {
    ZVBhv_Player* p = player();
    return p && p->Gear.GetActiveDevice() == ZVBHV_PLR_GEAR_DEVICE_VISION;
}

// The dot's corner, a pixel before the projected point. A point just off the camera's plane
// projects far beyond the screen: its coordinate saturates, and must not wrap round onto it.
int besideDot(float v) {
    const int p = trunc(v);
    return p > INT_MIN ? p - 1 : p;
}

// The icon is the action type's region, a number the offering object's setup gives. The context
// draws nothing for a region past the map's count, but region -1 would be the whole map.
bool iconShown(int type) {
    return type >= 0;
}

} // namespace

ZVBhv_HUDTarget::ZVBhv_HUDTarget() {
    Pending.ActionType = BHL_ACTION_TYPE_NONE;
    Current = Pending;
}

void ZVBhv_HUDTarget::OnStartGame() {
    // A record of the last level names its objects, which are gone.
    Pending = {};
    Pending.ActionType = BHL_ACTION_TYPE_NONE;
    Current = Pending;
    // ActionTimer needs no reset here: the cleared record lacks the shown bit, so the next
    // OnUpdate sets the timer to zero.
    Visibility = 0.0f;
    VisibilityShown = 0.0f;
    std::fill(std::begin(NoiseBars), std::end(NoiseBars), 0.0f);
    GM::HUD.ThrowingCurve.Curve.Extra = -1.0f;
    HoldTimer = -1.0f;
    Flags &= ~(HUDTARGET_DROPFREE | HUDTARGET_SNIPER | HUDTARGET_VISION | HUDTARGET_SCANNER |
               HUDTARGET_AUTOAIM | HUDTARGET_HITPOINT);
    GrabMarker = HUDTARGET_GRAB_NONE;
    pHidingPlace = nullptr;
}

void ZVBhv_HUDTarget::OnUpdate(float dt) {
    if (Current.DisplayFlags & BHL_DISPLAY_SHOWN) {
        // A locked action's pointers stand still once they have flown in.
        if (!((Current.DisplayFlags & BHL_DISPLAY_DIMMED) && ActionTimer >= kSettled)) {
            ActionTimer += dt;
        }
    } else {
        ActionTimer = 0.0f;
    }
    // Stops at zero, which also lifts the -1 set by OnStartGame. IsInfoCurrentInvalid treats zero
    // and below alike as run out.
    HoldTimer = std::max(0.0f, HoldTimer - dt);
    // Closes a fraction dt of the gap, so a tenth of it for dt = 0.1. The cap at 1 makes a very
    // long frame land on the target instead of overshooting it.
    VisibilityShown += (Visibility - VisibilityShown) * std::min(1.0f, dt);
    Flags &= ~(HUDTARGET_HIDDEN | HUDTARGET_TEMPERATURE);
}

int ZVBhv_HUDTarget::IsInfoCurrentInvalid(sBHLACTIONINFO* next) {
    // A one-shot request: it is consumed here and wins over every hold condition below.
    if (Flags & HUDTARGET_REPLACE) {
        Flags &= ~HUDTARGET_REPLACE;
        return 1;
    }
    if (HoldTimer <= 0.0f || !next) {
        return 1;
    }
    ZVBehaviour* target = Current.pHelper.get();
    // Holding only makes sense against a different helper. The same helper may refresh its own
    // record at once, and a helper that is gone or has no object cannot be held.
    if (next->pHelper.get() == target || !target || !target->GetObject()) {
        return 1;
    }
    ZVBhv_Player* p = player();
    MTH_VECTOR3 from{}, at{};
    if (!viewLine(&from, &at)) {
        return 1;
    }
    MTH_VECTOR3 pos{};
    p->GetPos(&pos);
    MTH_VECTOR3 q{};
    target->VtGetPosition(&q);
    // Written so that a distance that is not a number also lets the record go.
    if (!(length(sub(pos, q)) <= Current.MaxDistance)) {
        return 1;
    }
    // The two directions are opposed when the target lies on the line of sight, giving -1. The
    // limit of -0.95 accepts about 18 degrees to either side.
    const MTH_VECTOR3 view = unit(sub(at, from));
    const MTH_VECTOR3 toCamera = unit(sub(from, q));
    if (!(dot(view, toCamera) <= -0.95f)) {
        return 1;
    }
    const float hx = q.x - pos.x, hy = q.y - pos.y;
    const float h = std::sqrt(hx * hx + hy * hy);
    // Straight above or below the player there is no horizontal direction to compare, and the
    // division by h further down would blow up.
    if (!(h > 0.0001f)) {
        return 1;
    }
    // The player's facing is taken as (sin a, -cos a), and 0.7 accepts roughly 45 degrees to
    // either side. With a = 0 and a target at offset (0, -2), the result is 1 and the record is
    // held.
    const float a = p->GetXYAngle();
    if (!((hx / h) * std::sin(a) - (hy / h) * std::cos(a) > 0.7f)) {
        return 1;
    }
    // With nothing else on offer the hold is renewed, so the mark lasts while the tests above
    // pass. A rival helper does not renew it and takes over once the timer runs out.
    if (!next->pHelper) {
        HoldTimer = 0.1f;
    }
    return 0;
}

// Draws a fresh random factor for each bar, so the bars differ at the same level; a level of zero
// flattens them all.
void ZVBhv_HUDTarget::SetSound(float level) {
    for (float& bar : NoiseBars) {
        bar = level * (mthRand() + 1.0f) * 0.5f;
    }
}

// A rise shows at once, while a fall is left to the easing in OnUpdate.
void ZVBhv_HUDTarget::SetVisibility(float v) {
    Visibility = v;
    if (v > VisibilityShown) {
        VisibilityShown = v;
    }
}

void ZVBhv_HUDTarget::Forget(const ZVBehaviour* bhv) {
    if (!bhv) {
        return;
    }
    // Only the link is cut; the rest of the record stays. With its helper null, Current then
    // counts as replaceable in IsInfoCurrentInvalid.
    for (sBHLACTIONINFO* record : {&Pending, &Current}) {
        if (record->pHelper.get() == bhv) {
            record->pHelper = nullptr;
        }
    }
    // The grab state names the locker by its object and keeps the mark up while it carries the
    // body: a locker destroyed meanwhile must not be drawn from its freed object.
    if (pHidingPlace && pHidingPlace == bhv->GetObject()) {
        pHidingPlace = nullptr;
    }
}

// --- 2D overlay ------------------------------------------------------------------------------

void ZVBhv_HUDTarget::OnAfterDraw() {
    if (GM::IsInInventoryDisplay() || !pGfxContext) {
        return;
    }
    ZVBhv_HUDEx& hud = GM::HUDEx;
    if (Flags & HUDTARGET_HIDDEN) {
        hud.Hidden.Value = HiddenValue;
        hud.Hidden.Open();
    } else {
        hud.Hidden.Value = 0.0f;
        hud.Hidden.Close();
    }
    if (Flags & HUDTARGET_TEMPERATURE) {
        hud.Temperature.Value = 1.0f - Temperature;
        hud.Temperature.Open();
    } else {
        hud.Temperature.Value = 0.0f;
        hud.Temperature.Close();
    }
    // The order sets the priority when several view flags are up: scope, infrared, scanner. Each
    // returns early, so neither the hit dot nor the action mark is drawn over it.
    if (Flags & HUDTARGET_SNIPER) {
        DrawSnipe();
        return;
    }
    if (Flags & HUDTARGET_VISION) {
        DrawVision();
        DrawViewModeTarget();
        return;
    }
    if (Flags & HUDTARGET_SCANNER) {
        DrawRetinalScanner();
        return;
    }
    DrawViewModeTarget();
    if (Flags & HUDTARGET_HITPOINT) {
        MTH_VECTOR3 hit = ZVBhv_PlayerGear::WeaponHit.HitPoint;
        pGfxContext->TrsVector(&hit);
        // A negative depth after the projection means the point is behind the camera, where its x
        // and y would still look like a valid screen position.
        if (hit.z >= 0.0f) {
            colour(kGreen | 0xFF);
            pGfxContext->Draw2DTextRect(fxSlot(kFxPlain), besideDot(hit.x), besideDot(hit.y), 3, 3,
                                        0, 1.0f, 1.0f);
        }
        // Each reported hit is drawn for one frame only, and the flag is dropped even when the
        // point was behind the camera.
        Flags &= ~HUDTARGET_HITPOINT;
    }
    // The incoming record can suppress the mark while Current stays as it is.
    if (Pending.DisplayFlags & BHL_DISPLAY_DISABLED) {
        return;
    }
    if (!(Current.DisplayFlags & BHL_DISPLAY_SHOWN)) {
        ActionTimer = 0.0f;
        return;
    }
    uint32_t c = kGreen;
    if (Current.DisplayFlags & BHL_DISPLAY_LOCKED) {
        c = kRed;
        // Locked implies dimmed from here on. The drawing methods and the timer freeze in OnUpdate
        // test only the dimmed bit.
        Current.DisplayFlags |= BHL_DISPLAY_DIMMED;
    } else if (Current.DisplayFlags & BHL_DISPLAY_DIMMED) {
        c = kOrange;
    }
    const bool locked = (Current.DisplayFlags & BHL_DISPLAY_DIMMED) != 0;
    int x = 0, y = 0;
    GetTargetPosition(&x, &y);
    if (ActionTimer > kSettled) {
        DrawTargetBackground(x, y);
        DrawTargetAction(x, y, c);
        if (!locked) {
            DrawTargetActionGlow(x, y);
            DrawTargetCombos(x, y);
        }
    }
    DrawTargetTriangles(x, y, c);
    DrawTargetBarras(x, y, c);
}

void ZVBhv_HUDTarget::GetTargetPosition(int* x, int* y) {
    MTH_VECTOR3 p = Current.ActionRay.HitPoint;
    pGfxContext->TrsVector(&p);
    // fmax and fmin give the bound for a coordinate that is not a number.
    *x = trunc(std::fmin(std::fmax(p.x, 70.0f), 570.0f));
    *y = trunc(std::fmin(std::fmax(p.y, 70.0f), 410.0f));
}

void ZVBhv_HUDTarget::DrawTargetBackground(int x, int y) {
    const float since = ActionTimer - kSettled;
    const bool locked = (Current.DisplayFlags & BHL_DISPLAY_DIMMED) != 0;
    // The fade meets the steady value without a jump, since 0.2 * 640 = 128; halfway, at 0.1 s,
    // alpha is 64. A locked action skips the fade.
    const uint32_t alpha =
        since < 0.2f && !locked ? uint32_t(std::clamp(trunc(since * 640.0f), 0, 255)) : 128u;
    colour(kBlack | alpha);
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxBars), 17, x, y + 2, kCentred, kCentred, 0, 0.0f);
}

void ZVBhv_HUDTarget::DrawTargetAction(int x, int y, uint32_t c) {
    if (!iconShown(Current.ActionType)) {
        return;
    }
    colour(c | 0xFF);
    rect(kFxIcons, Current.ActionType, x - 15, y - 15, 30, 30);
}

void ZVBhv_HUDTarget::DrawTargetActionGlow(int x, int y) {
    if (!iconShown(Current.ActionType)) {
        return;
    }
    // The cosine swings alpha between 90 and 255, starting at its brightest when the brackets have
    // settled.
    const int alpha = trunc((std::cos((ActionTimer - kSettled) * 10.0f) + 1.0f) * 82.5f + 90.0f);
    colour(kGlow | uint32_t(alpha & 0xFF));
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(2));
    rect(kFxIcons, Current.ActionType, x - 15, y - 15, 30, 30);
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
}

void ZVBhv_HUDTarget::DrawTargetTriangles(int x, int y, uint32_t c) {
    const float t = ActionTimer;
    const bool locked = (Current.DisplayFlags & BHL_DISPLAY_DIMMED) != 0;
    const float full = locked ? 255.0f : 90.0f;
    pGfxContext->SetMode2D(1);
    const float base = -9.0f * t;
    float r = -35.0f, scale = 0.3f;
    int alpha = trunc(full);
    const bool flying = t < kSettled;
    if (flying) {
        // The eased progress e runs from 0 to 1 over the fly-in. The distance shrinks from 635 to
        // 35 and the scale from 8.3 to 0.3; halfway, at 0.275 s, they are about 335 and 4.3.
        const float e = smooth(smooth(smooth(t * 1.8181818f)));
        r = -35.0f - 600.0f * (1.0f - e);
        alpha = trunc(full * e);
        scale = 0.3f + 8.0f * (1.0f - e);
    }
    if (!locked) {
        pGfxContext->SetRenderModel(GFX_RENDERMODEL(2));
    }
    for (int i = 0; i < 3; ++i) {
        const float p = base + float(i) * kTwoThirdsPi;
        if (flying || locked) {
            colour(c | uint32_t(alpha & 0xFF));
            turnedPiece(kFxBars, 15, x, y, p, r, scale);
            continue;
        }
        // Once settled, an unlocked bracket is drawn ten times, one degree apart, with alpha
        // divided by the copy's number: 90, 45, 30 and so on down to 9. This leaves a fading smear
        // along the turn.
        for (int k = 0; k < 10; ++k) {
            colour(c | uint32_t((alpha / (k + 1)) & 0xFF));
            turnedPiece(kFxBars, 15, x, y, p + float(k) * (3.14159265f / 180.0f), r, scale);
        }
    }
    if (!locked) {
        pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    }
    pGfxContext->SetMode2D(0);
}

void ZVBhv_HUDTarget::DrawTargetBarras(int x, int y, uint32_t c) {
    const float t = ActionTimer;
    pGfxContext->SetMode2D(1);
    int alpha = 255, copies = 1;
    float d0 = 27.0f, spread = 0.0f;
    if (t < kBarsSettled) {
        const float e = smooth(smooth(smooth(4.0f * t)));
        alpha = trunc(255.0f * e);
        d0 = 27.0f + 600.0f * (1.0f - e);
        spread = 50.0f * (1.0f - e);
        copies = 10;
    }
    // Copies go from the farthest and faintest to the nearest. Halfway through the fly-in, at
    // 0.125 s, copy 1 lies at 352 with alpha 114, and copy 10 at 577 with alpha 0. The single
    // settled copy gets alpha 229 at distance 27.
    for (int j = copies; j >= 1; --j) {
        colour(c | uint32_t(((10 - j) * alpha / 10) & 0xFF));
        const float d = d0 + float(j) * spread;
        for (int i = 0; i < 3; ++i) {
            turnedPiece(kFxBars, 16, x, y, float(i) * kTwoThirdsPi, d, 0.5f);
        }
    }
    pGfxContext->SetMode2D(0);
}

void ZVBhv_HUDTarget::DrawTargetCombos(int x, int y) {
    ZVBhv_Player* p = player();
    if (!p || !(p->Target.FrameFlags & 0x2)) {
        return;
    }
    const float g = p->Target.Charge;
    // The level count comes from the level script.
    const int n = int(p->Target.CombosLevelCopy[0]);
    colour(kWhite | 0xFF);
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxGauges), 23, x, y - 50, nullptr, nullptr, nullptr,
                                   0.0f, 0);
    MTH_VECTOR2 crop{0.0f, g};
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxGauges), 24, x + 6, y - 49, nullptr, &crop, nullptr,
                                   0.0f, 0);
    if (g >= 1.0f) {
        // The phase advances only while the gauge is full and is never reset, so the flicker
        // resumes where it stopped.
        FatalityFlicker += 30.0f * GM::TimeElapse;
        float s = 0.0f, cs = 0.0f;
        mthTableSinCos(FatalityFlicker, &s, &cs);
        const float v = (s + 1.0f) * 127.5f;
        colour(kGreen | uint32_t(trunc(v) & 0xFF));
        rect(kFxGlow, 11, x - 60, y - 70, 40, 40);
        colour(kWhite | uint32_t(trunc(0.9f * v) & 0xFF));
        rect(kFxGlow, 11, x - 50, y - 60, 20, 20);
    }
    // Also keeps a zero count from the division below.
    if (n < 1) {
        return;
    }
    // Whole pixels per level on an 80 pixel gauge. Three levels give a step of 26 and ticks at 26
    // and 52; at half charge the first is reached, the second pending. One level has no inner
    // tick.
    const int step = 80 / n;
    // Past 80 levels every tick falls on the first place: one of them is enough, where the
    // script's count would have the loop run on for billions of them.
    const int last = step > 0 ? n - 1 : 1;
    for (int k = 1; k <= last; ++k) {
        const int at = k * step;
        if (float(at) < 80.0f * g) {
            colour(kTickReached);
            rect(kFxPlain, 0, x - 34 + at, y - 57, 2, 16);
        } else {
            colour(kTickPending);
            rect(kFxPlain, 0, x - 34 + at, y - 55, 2, 12);
        }
    }
}

void ZVBhv_HUDTarget::DrawViewModeTarget() {
    if (!(Current.DisplayFlags & (BHL_DISPLAY_CROSSHAIR | BHL_DISPLAY_ONTARGET))) {
        // Left fully open while hidden, so the reticle closes in from its widest when it next
        // appears.
        ReticleTarget = 1.0f;
        ReticleSpread = 1.0f;
        return;
    }
    DrawViewModeTargetInactive();
}

void ZVBhv_HUDTarget::DrawViewModeTargetInactive() {
    MTH_VECTOR3 from{}, at{};
    if (!viewLine(&from, &at)) {
        return;
    }
    const MTH_VECTOR3 d = unit(sub(at, from));
    const MTH_VECTOR3 view{d.x * 70.0f, d.y * 70.0f, d.z * 70.0f};
    const MTH_VECTOR3 moved = sub(view, PreviousView);
    // Compares the squared movement of a 70 unit view vector, so a turn of more than about 0.6
    // degrees between two draws opens the reticle. The limit is per draw, not per second.
    ReticleTarget = dot(moved, moved) > 0.5f ? 1.0f : 0.0f;
    PreviousView = view;
    ReticleSpread += (ReticleTarget - ReticleSpread) * std::min(1.0f, 3.0f * GM::TimeElapse);

    uint32_t c = kRed | 0xFF;
    if (infrared()) {
        c = kBlack | 0xFF;
    } else if ((Current.DisplayFlags & BHL_DISPLAY_ONTARGET) &&
               GM::DifficultySetting[kAimingAid] != 0.0f) {
        c = kGreen | 0xFF;
    }
    colour(c);
    // The spread of 0..1 becomes a radius of 18 to 58 pixels.
    const int rho = trunc(ReticleSpread * 40.0f) + 18;
    sMTHMATRIX32 m;
    mthMat32_ComputeRotate(&m, kTwoThirdsPi);
    for (int i = 0; i < 3; ++i) {
        const float p = float(i) * kTwoThirdsPi;
        const int cx = 319 - trunc(float(rho) * -std::sin(p));
        const int cy = 225 - trunc(float(rho) * std::cos(p));
        pGfxContext->Draw2DTextRectReg(fxSlot(kFxBars), 15, cx, cy, &m, nullptr, nullptr, 0.7f, 0);
    }
    if (ReticleSpread < 0.2f) {
        // The easing only approaches zero, so the last remnant is snapped away. The centre dot
        // appears earlier, below 0.2, when the pieces are within 26 pixels.
        if (ReticleSpread < 0.05f) {
            ReticleSpread = 0.0f;
        }
        pGfxContext->Draw2DTextRect(fxSlot(kFxPlain), 319, 223, 3, 3, 0, 1.0f, 1.0f);
    }
}

// --- The player's sound component's feed ----------------------------------------------------

void plrHudSetSound(float level) {
    // Forwards to the one overlay held by the game manager's HUD, so the sound code needs no
    // reference to it.
    GM::HUD.Target.SetSound(level);
}
