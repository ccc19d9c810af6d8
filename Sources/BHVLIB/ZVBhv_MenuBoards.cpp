/*
 * Draws the level map with its zoom label, and runs the boards that hold the map and the objective
 * texts. Both boards follow one pattern: Open delays the contents, and Update, while closing,
 * holds the frame and the board until the contents are shut. The map board eases its zoom and
 * writes it to the level map, which the map widget reads when it draws. The objective board keeps
 * an id and its text at the same slot; AddObjective fills slots and Open hands the texts over for
 * typing.
 */
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr float kZoomStep = 0.4f;
constexpr float kZoomMin = 0.8f;
constexpr float kZoomMax = 8.0f;

} // namespace

// --- Map widget --------------------------------------------------------------------------------

void ZVBhv_MenuMap::Draw() {
    if (Coef == 0.0f || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.Set2DColor(0xFFFFC800u | uint32_t(int(Coef * 255.0f) & 0xFF));
    gfx.SetFont(0);
    ZVLevelMap& map = GM::LevelMap;
    const float z = map.Zoom * 1.25f;
    char label[32];
    // Digits are cut, not rounded: a zoom of 1.5 makes z 1.875 and prints 1.87x, and the lower
    // limit of 0.8 prints 1.00x.
    std::snprintf(label, sizeof label, "%d.%d%dx", int(z), int(z * 10.0f) % 10,
                  int(z * 100.0f) % 10);
    const int x = CurRect.x, y = CurRect.y, w = CurRect.w, h = CurRect.h;
    gfx.TextOutG(label, x + 4, y + h - 15, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    // The clip follows the widget's current rectangle, so it has to be set again before each map
    // Draw while the widget changes size.
    map.ClipLeft = x;
    map.ClipTop = y;
    map.ClipRight = x + w;
    map.ClipBottom = y + h;
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        return;
    }
    MTH_VECTOR3 p;
    player->VtGetPosition(&p);
    map.Draw(p.z, p, 0.0f, LEVELMAP_DRAW_FULL, Coef);
}

// --- Map board ---------------------------------------------------------------------------------

void ZVBhv_MenuMapBoard::Create() {
    ZVBhv_MenuMultiple::Create();
    Register(&Frame);
    Register(&Map);
}

void ZVBhv_MenuMapBoard::SetSize(int x, int y, int w, int h) {
    ZVBhv_MenuMultiple::SetSize(x, y, w, h);
    Frame.SetSize(x, y, w, h);
    Map.SetSize(x + 24, y + 24, w - 48, h - 48);
}

void ZVBhv_MenuMapBoard::Open() {
    ZVBhv_MenuMultiple::Open();
    OpenDelay = 0.0f;
    Map.OpenDelay = 0.5f;
    // Starts from the zoom the map already has, so the first Update does not jump.
    TargetZoom = GM::LevelMap.Zoom;
    CurrentZoom = TargetZoom;
}

void ZVBhv_MenuMapBoard::Activate() {
    ZVBhv_MenuMultiple::Activate();
    Frame.Activate();
    Map.ZVBhv_Menu::Activate();
}

void ZVBhv_MenuMapBoard::Disable() {
    ZVBhv_MenuMultiple::Disable();
    Frame.Flags |= ZVBHV_MENU_HIDDEN;
    Map.Flags |= ZVBHV_MENU_HIDDEN;
}

void ZVBhv_MenuMapBoard::Enable() {
    ZVBhv_MenuMultiple::Enable();
    Frame.Flags &= ~ZVBHV_MENU_HIDDEN;
    Map.Flags &= ~ZVBHV_MENU_HIDDEN;
}

void ZVBhv_MenuMapBoard::OnUpFrame() {
    TargetZoom = std::min(TargetZoom + kZoomStep, kZoomMax);
}

void ZVBhv_MenuMapBoard::OnDownFrame() {
    TargetZoom = std::max(TargetZoom - kZoomStep, kZoomMin);
}

void ZVBhv_MenuMapBoard::Update(float dt) {
    // Recomputed before the composite's Update so that it works with this frame's delay: the hold
    // lasts while the map is open and drops to 0 once it is shut, letting frame and board close.
    if (!(Flags & ZVBHV_MENU_OPENREQ)) {
        CloseDelay = Map.IsClosed() ? 0.0f : ZVBHV_MENU_HOLD;
        Frame.CloseDelay = CloseDelay;
    }
    ZVBhv_MenuMultiple::Update(dt);
    if (IsClosed()) {
        return;
    }
    // Covers 5 * dt of the remaining gap: at dt 0.02, going from 1.0 to 1.4 moves to 1.04. The cap
    // at 1 keeps a frame longer than 0.2 s from overshooting.
    CurrentZoom += (TargetZoom - CurrentZoom) * std::min(5.0f * dt, 1.0f);
    GM::LevelMap.Zoom = CurrentZoom;
}

// --- Objective board ---------------------------------------------------------------------------

void ZVBhv_MenuObjective::Create() {
    ZVBhv_MenuMultiple::Create();
    Register(&Frame);
    Colour = 0x000000FF;
    Font = -1;
    // Open tests every slot against this mark, so unused slots must not keep their initial 0.
    std::fill(std::begin(Ids), std::end(Ids), ZVBHV_MENU_NOOBJECTIVE);
    ObjectiveCount = 0;
}

void ZVBhv_MenuObjective::SetSize(int x, int y, int w, int h) {
    ZVBhv_MenuMultiple::SetSize(x, y, w, h);
    Frame.SetSize(x, y, w, h);
}

int ZVBhv_MenuObjective::AddObjective(unsigned id) {
    if (ObjectiveCount >= ZVBHV_MENU_MAXOBJECTIVES) {
        hlpERROR("\"Objective board of %d refused objective %u\"", ZVBHV_MENU_MAXOBJECTIVES, id);
        return 0;
    }
    if (!zvbuMLTGetText(id)) {
        return 0;
    }
    ZVBhv_MenuText& text = Texts[ObjectiveCount];
    if (Register(&text) < 0) {
        return 0;
    }
    text.SetColor(Colour);
    text.SetFont(Font);
    // Each text reserves at most three lines of the shared buffer, as 50 / 13 is 3. On a board at
    // y 32 the first text sits at 90 and the second at 140.
    text.SetSize(Rect.x + 55, Rect.y + 58 + 50 * ObjectiveCount, Rect.w - 110, 50);
    text.SetBulletPoint(ZVBHV_MENU_TEXT_BULLET_OPEN);
    Ids[ObjectiveCount++] = id;
    GM::m_DM_Inventory.AddObjective(int(id));
    return 1;
}

void ZVBhv_MenuObjective::ClearObjective(unsigned id) {
    // Only the slots in use: a free slot's mark is no objective's id.
    uint32_t* const end = Ids + ObjectiveCount;
    uint32_t* const found = std::find(Ids, end, uint32_t(id));
    if (found == end) {
        hlpERROR("\"Objective not in the list!!\"");
        return;
    }
    // The id and the count stay as they are, so a finished objective remains listed, marked done,
    // and still takes one of the ten slots.
    ZVBhv_MenuText& text = Texts[found - Ids];
    text.SetBulletPoint(ZVBHV_MENU_TEXT_BULLET_DONE);
    text.SetColor(0xFFFFFF80);
    text.SetCursorColor(0xFFFFFF80);
    GM::m_DM_Inventory.RemoveObjective(int(id));
}

void ZVBhv_MenuObjective::Open() {
    if (ObjectiveCount == 0) {
        return;
    }
    ZVBhv_MenuMultiple::Open();
    for (int i = 0; i < ZVBHV_MENU_MAXOBJECTIVES; ++i) {
        if (Ids[i] != ZVBHV_MENU_NOOBJECTIVE) {
            Texts[i].SetText(zvbuMLTGetText(Ids[i]), ZVBHV_MENUTEXT_WAY_NEW);
            // Texts start one after another: slot 0 after 0.4 s, slot 3 after 1.0 s.
            Texts[i].OpenDelay = 0.4f + 0.2f * float(i);
        }
    }
}

void ZVBhv_MenuObjective::Activate() {
    ZVBhv_MenuMultiple::Activate();
    Frame.Activate();
}

void ZVBhv_MenuObjective::Disable() {
    ZVBhv_MenuMultiple::Disable();
    Frame.Flags |= ZVBHV_MENU_HIDDEN;
}

void ZVBhv_MenuObjective::Enable() {
    ZVBhv_MenuMultiple::Enable();
    Frame.Flags &= ~ZVBHV_MENU_HIDDEN;
}

void ZVBhv_MenuObjective::Update(float dt) {
    if (!(Flags & ZVBHV_MENU_OPENREQ)) {
        CloseDelay = 0.0f;
        // One text still open is enough to hold both the frame and the board.
        for (int i = 0; i < ObjectiveCount; ++i) {
            if (!Texts[i].IsClosed()) {
                CloseDelay = ZVBHV_MENU_HOLD;
            }
        }
        Frame.CloseDelay = CloseDelay;
    }
    ZVBhv_MenuMultiple::Update(dt);
}
