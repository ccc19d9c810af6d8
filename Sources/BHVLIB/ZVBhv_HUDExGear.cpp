// The HUD's weapon and device panels and the stepping of their selections.
#include <algorithm>

#include "BHVLIB/HudDraw.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

// Draws the weapon and device panels from the gear of player 0 and steps both selections with four
// slot buttons. Each panel's OnUpdate goes through panelUpdate, which turns drawing on or off,
// runs the highlight down and then polls the buttons; OnAfterDraw later paints the neighbouring
// entries and the current one from the same gear. bReleased is the latch shared by both panels: a
// step clears it, and a poll that finds none of the four buttons down sets it again, so one press
// makes one step.
int bReleased = 1;

namespace {

using GM = ZVBhv_GameManager;

constexpr int kFxSlots = 9;
constexpr int kFxGauges = 14;
constexpr uint32_t kWhite = 0xFFFFFF00u;
constexpr uint32_t kRed = 0xFF000000u;
constexpr int kNative = -3;
// Serves as a time and as a size: what is left of it is passed to icon() as pop, so the current
// icon starts up to 60% larger and shrinks back as the time runs out.
constexpr float kHighlight = 0.6f;
constexpr int kSmallIcon = 20;
constexpr int kLargeIcon = 55;

ZVBhv_PlayerGear* gear() {
    ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0].get();
    return p ? &p->Gear : nullptr;
}

using huddraw::colour;
using huddraw::fxSlot;
using huddraw::rect;
using huddraw::trunc;

void centred(int word, int region, int x, int y, signed char flags = 0) {
    pGfxContext->Draw2DTextRectReg(fxSlot(word), region, x, y, nullptr, nullptr, nullptr, 0.0f,
                                   flags);
}

// A slot's icon fitted into a size x size box, centred on (x, y); with a pop running it grows
// by the time left of it.
void icon(int region, int size, int x, int y, float pop = 0.0f) {
    int w = 0, h = 0;
    pGfxContext->GetRegionSize(fxSlot(kFxSlots), unsigned(region), &w, &h);
    Resize(&w, &h, size);
    const int sw = trunc(float(w) * pop), sh = trunc(float(h) * pop);
    // The growth is split around the centre in whole pixels. An icon fitted to 55 x 55 with pop
    // 0.4 gains 22, so its left edge is x - 11 - 27 and its width 77.
    rect(kFxSlots, region, x - sw / 2 - w / 2, y - sh / 2 - h / 2, w + sw, h + sh);
}

int weaponSlots(const ZVBhv_PlayerGear& g) {
    // Capping the count at the slot constant keeps ammo() and the wrap of previous() and
    // following() inside that many entries.
    return std::min<int>(g.WeaponCount, ZVBHV_PLR_GEAR_WEAPON_SLOTS);
}

int deviceSlots(const ZVBhv_PlayerGear& g) {
    return std::min<int>(g.DeviceCount, ZVBHV_PLR_GEAR_DEVICE_SLOTS);
}

int ammo(const ZVBhv_PlayerGear& g, int slot) {
    // A slot outside the range reads as no ammunition, which the panel paints red.
    return slot >= 0 && slot < weaponSlots(g) ? g.Weapons[slot].Ammo : 0;
}

int refills(const ZVBhv_PlayerGear& g, int slot) {
    return slot >= 0 && slot < deviceSlots(g) ? g.Devices[slot].Refills : 0;
}

int previous(int cur, int n) {
    // Wraps at the ends: with n = 4, entry 0 is preceded by 3, and in following() entry 3 is
    // followed by 0. Both need n > 0, which the callers ensure by testing n first.
    return cur == 0 ? n - 1 : cur - 1;
}

int following(int cur, int n) {
    return cur + 1 == n ? 0 : cur + 1;
}

// The common update of both panels; false when the panel has nothing to show or is frozen.
void panelUpdate(ZVBhv_HUDEx_Element& e, uint32_t& panelFlags, float& highlight, int count,
                 uint32_t frozen, uint32_t watched, float dt) {
    ZVBhv_PlayerGear* g = gear();
    if (!g || count == 0) {
        // An empty panel also skips the base update and the button poll below.
        e.Flags &= ~HUDEX_ELEMENT_AFTERDRAW;
        return;
    }
    e.Flags |= HUDEX_ELEMENT_AFTERDRAW;
    // A frozen panel has its draw flag set, but its highlight, fade and button poll stand still.
    // For weapons the refused flag freezes without hiding, since OnAfterDraw tests the blocked
    // flag alone.
    if (g->Flags & frozen) {
        return;
    }
    const uint32_t seen = (g->Flags & watched) ? HUDEX_GEAR_WATCHED : 0u;
    // The watched bit is remembered in the panel's own flags, so a change in either direction
    // starts the highlight and a steady bit does not restart it.
    if (seen != (panelFlags & HUDEX_GEAR_WATCHED)) {
        panelFlags = (panelFlags & ~HUDEX_GEAR_WATCHED) | seen | HUDEX_GEAR_HIGHLIGHT;
        highlight = kHighlight;
    }
    if (panelFlags & HUDEX_GEAR_HIGHLIGHT) {
        highlight -= dt;
        // The negated test also ends the highlight when the time is not a number.
        if (!(highlight >= 0.0f)) {
            highlight = 0.0f;
            panelFlags &= ~HUDEX_GEAR_HIGHLIGHT;
        }
    }
    // The qualified name selects the base version directly. A virtual call would land in the
    // panel's own OnUpdate, which leads back here.
    e.ZVBhv_HUDEx_Element::OnUpdate(dt);
    // Both panels reach this call, so it can run twice in a frame; bReleased stops the second run
    // from stepping again for the same press.
    UpdateDeviceWeapon();
}

} // namespace

void UpdateDeviceWeapon() {
    static constexpr ZVBHV_INPUT_BUTTON_TYPE kButtons[4] = {
        ZVBHV_INPUT_BUTTON_SLOT0, ZVBHV_INPUT_BUTTON_SLOT1, ZVBHV_INPUT_BUTTON_SLOT2,
        ZVBHV_INPUT_BUTTON_SLOT3};
    int held = 0, which = -1;
    for (int i = 0; i < 4; ++i) {
        if (GM::Input.IsButtonPressed(0, kButtons[i])) {
            ++held;
            which = i;
        }
    }
    ZVBhv_PlayerGear* g = gear();
    // While the latch is closed the poll just looks for a full release. The call that reopens it
    // returns as well, so the next step comes with a later call.
    if (!g || !bReleased) {
        if (held == 0) {
            bReleased = 1;
        }
        return;
    }
    // Two buttons together do nothing and leave the latch open, so letting go of one lets the
    // other step.
    if (held != 1) {
        return;
    }
    switch (which) {
        case 0:
        case 1:
            // A search keeps the weapon in hand.
            if (!(g->Flags & ZVBHV_PLR_GEAR_WEAPONREFUSED)) {
                bReleased = 0;
                // The sum is handed over without wrapping, so at the ends it is -1 or the number
                // of weapons.
                g->SetCurrentWeaponHUD(g->GetCurrentWeaponHUD() + (which == 0 ? 1 : -1), 1);
            }
            break;
        default:
            bReleased = 0;
            g->SetCurrentDeviceHUD(g->GetCurrentDeviceHUD() + (which == 2 ? 1 : -1), 1);
            break;
    }
}

// --- Weapons ---------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Weapons::OnUpdate(float dt) {
    ZVBhv_PlayerGear* g = gear();
    panelUpdate(*this, PanelFlags, HighlightTime, g ? weaponSlots(*g) : 0,
                ZVBHV_PLR_GEAR_WEAPONSBLOCKED | ZVBHV_PLR_GEAR_WEAPONREFUSED,
                ZVBHV_PLR_GEAR_WEAPONREQUEST, dt);
}

void ZVBhv_HUDEx_Element_Weapons::OnAfterDraw() {
    ZVBhv_PlayerGear* g = gear();
    if (!g || (g->Flags & ZVBHV_PLR_GEAR_WEAPONSBLOCKED)) {
        return;
    }
    const int n = weaponSlots(*g);
    if (n == 0) {
        Flags &= ~HUDEX_ELEMENT_AFTERDRAW;
        hlpTRACE(0, __FILE__, __LINE__, "\"Impossible!!\"");
        return;
    }
    Flags |= HUDEX_ELEMENT_AFTERDRAW;
    const uint32_t a = GetAlpha();
    // Colour sits in the upper 24 bits and alpha in the low byte: white with alpha 0x80 is
    // 0xFFFFFF80.
    const uint32_t white = kWhite | a, red = kRed | a;
    const int cur = g->GetCurrentWeaponHUD();
    colour(white);
    // With two weapons the previous and the next are the same entry, so the previous one is left
    // out until there are three.
    if (n >= 3) {
        const int prev = previous(cur, n);
        rect(kFxGauges, 14, 73, 407, kNative, kNative, 2);
        colour(ammo(*g, prev) == 0 ? red : white);
        icon(g->GetWeaponRegion(prev), kSmallIcon, 93, 420);
    }
    if (n >= 2) {
        const int next = following(cur, n);
        // The colour set for an icon stays in force, so it goes back to white before the next
        // frame piece.
        colour(white);
        centred(kFxGauges, 14, 73, 323);
        colour(ammo(*g, next) == 0 ? red : white);
        icon(g->GetWeaponRegion(next), kSmallIcon, 74, 327);
    }
    colour(white);
    rect(kFxGauges, 18, 46, 330, kNative, kNative);
    rect(kFxGauges, 19, 46, 353, kNative, 40);
    rect(kFxGauges, 20, 46, 393, kNative, kNative, 1);
    const int count = ammo(*g, cur);
    const uint32_t k = count == 0 ? red : white;
    colour(k);
    const bool pop = (PanelFlags & HUDEX_GEAR_HIGHLIGHT) != 0;
    // The icon at rest is drawn before the number and lies under it; a highlighted, enlarged one
    // is drawn after it, on top.
    if (!pop) {
        icon(g->GetWeaponRegion(cur), kLargeIcon, 81, 372);
    }
    // Without the max a negative count would turn into a huge unsigned number.
    DrawNumber(unsigned(std::max(count, 0)), 108u, 394u, k);
    if (pop) {
        colour(k);
        icon(g->GetWeaponRegion(cur), kLargeIcon, 81, 372, HighlightTime);
    }
}

// --- Devices ---------------------------------------------------------------------------------

uint32_t ZVBhv_HUDEx_Element_Devices::GetColor(int slot) const {
    ZVBhv_PlayerGear* g = gear();
    // The result has an empty alpha byte, which the callers fill in. Red here depends on whether
    // the device can be used, not on its refill count as with ammunition.
    return !g || g->DeviceCanBeUsed(slot) ? kWhite : kRed;
}

void ZVBhv_HUDEx_Element_Devices::OnUpdate(float dt) {
    ZVBhv_PlayerGear* g = gear();
    panelUpdate(*this, PanelFlags, HighlightTime, g ? deviceSlots(*g) : 0,
                ZVBHV_PLR_GEAR_DEVICESBLOCKED, ZVBHV_PLR_GEAR_DEVICEREQUEST, dt);
}

void ZVBhv_HUDEx_Element_Devices::OnAfterDraw() {
    ZVBhv_PlayerGear* g = gear();
    if (!g || (g->Flags & ZVBHV_PLR_GEAR_DEVICESBLOCKED)) {
        return;
    }
    const int n = deviceSlots(*g);
    if (n == 0) {
        Flags &= ~HUDEX_ELEMENT_AFTERDRAW;
        return;
    }
    Flags |= HUDEX_ELEMENT_AFTERDRAW;
    const uint32_t a = GetAlpha();
    const uint32_t white = kWhite | a;
    const int cur = g->GetCurrentDeviceHUD();
    colour(white);
    if (n >= 3) {
        const int prev = previous(cur, n);
        rect(kFxGauges, 14, 466, 364, kNative, kNative, 4);
        colour(GetColor(prev) | a);
        icon(g->GetDeviceRegion(prev), kSmallIcon, 486, 383);
    }
    if (n >= 2) {
        const int next = following(cur, n);
        colour(white);
        rect(kFxGauges, 14, 565, 347, kNative, kNative, 6);
        colour(GetColor(next) | a);
        icon(g->GetDeviceRegion(next), kSmallIcon, 576, 367);
    }
    colour(white);
    rect(kFxGauges, 18, 488, 340, kNative, kNative, 4);
    rect(kFxGauges, 19, 511, 340, 40, kNative, 4);
    rect(kFxGauges, 20, 551, 340, kNative, kNative, 5);
    // The icon and the refill number share this colour, and it is set again before a highlighted
    // icon because DrawNumber takes a colour of its own.
    const uint32_t k = GetColor(cur) | a;
    colour(k);
    const bool pop = (PanelFlags & HUDEX_GEAR_HIGHLIGHT) != 0;
    if (!pop) {
        icon(g->GetDeviceRegion(cur), kLargeIcon, 531, 375);
    }
    if (g->ShowDeviceRefill(cur)) {
        DrawNumber(unsigned(std::max(refills(*g, cur), 0)), 557u, 397u, k);
    }
    if (pop) {
        colour(k);
        icon(g->GetDeviceRegion(cur), kLargeIcon, 531, 375, HighlightTime);
    }
}
