// The search and map panels of the HUD.
#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

using GM = ZVBhv_GameManager;

// Runs the search panel and the level map of the HUD. The search panel is a small state machine on
// Mode that has to be fed: plrHudSearchOpen hands over the searched object, OnUpdate uses it up,
// and an update without a fresh one ends the search. The map eases ZoomLevel towards its target in
// OnUpdate, and OnAfterDraw derives the rectangle and the map scale from it. Both look at other
// elements for their place: the search panel moves below the live feed, and the device panel
// limits how far the map grows down.
constexpr int kFxPlain = 3;
constexpr int kFxGauges = 14;
constexpr uint32_t kWhite = 0xFFFFFF00u;
constexpr int kNative = -3;
constexpr unsigned kAllSides = 255;
// The bottom and left edges.
constexpr unsigned kAlertSides = 6;

constexpr float kFoundTime = 2.0f;
constexpr int kPanelX = 66, kPanelW = 81, kPanelH = 70;
// Under the live feed's monitor, else at the top.
constexpr int kPanelYUnderFeed = 133, kPanelY = 52;

constexpr int kMapX = 456, kMapY = 48, kMapW = 120, kMapH = 92;
constexpr int kMapGrowth = 294;
// The sniper view and the spy camera leave room at the map's left.
constexpr int kMapForcedOffset = 28;
constexpr int kMapGrowDown = 280, kMapGrowDownOverDevices = 180;

int fxSlot(int word) {
    return int(GM::GetFXWord(word) & 0xFF);
}

void solid(int x, int y, int w, int h) {
    pGfxContext->Draw2DTextRect(fxSlot(kFxPlain), x, y, w, h, 0, 1.0f, 1.0f);
}

// Both tests are needed, because an open element may have its draw flag cleared, as the device
// panel does when it has no devices.
bool drawnAfter(const ZVBhv_HUDEx_Element& e) {
    return e.IsOpen() && (e.Flags & HUDEX_ELEMENT_AFTERDRAW);
}

} // namespace

// --- Search ----------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Search::Open(const void* searchable, float progress) {
    // Mode 1 is entered from a closed element; further calls just renew the progress and the
    // object.
    if (!(Flags & HUDEX_ELEMENT_OPEN)) {
        Mode = 1;
        Open();
    }
    Progress = progress;
    pSearchable = searchable;
}

void ZVBhv_HUDEx_Element_Search::ObjectFound(_GDB_DELMOR_SCENE* scene) {
    Mode = 2;
    FoundTime = kFoundTime;
    // Keeps mode 2 running for its two seconds although no more search calls come in, and makes
    // OnAfterDraw draw the viewer.
    PanelFlags |= HUDEX_SEARCH_FOUND;
    Viewer.SetCamera({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f);
    Viewer.SetObject(scene, 1.0f);
    Viewer.Open(0.0f);
    Viewer.SetRotateSpeed(1.0f);
}

void ZVBhv_HUDEx_Element_Search::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    switch (Mode) {
        case 0:
            PanelFlags &= ~HUDEX_SEARCH_FOUND;
            break;
        case 1:
            PanelFlags &= ~(HUDEX_SEARCH_FOUND | HUDEX_SEARCH_INTERRUPTED);
            // Null means that Open was not called since the last update, so the search has
            // stopped. The interrupted flag is set after the clearing above and outlasts mode 0,
            // which keeps the bar on the panel while it fades.
            if (!pSearchable) {
                Mode = 0;
                Close();
                PanelFlags |= HUDEX_SEARCH_INTERRUPTED;
            } else {
                FoundTime = 0.0f;
            }
            break;
        case 2:
            if (pSearchable || (PanelFlags & HUDEX_SEARCH_FOUND)) {
                FoundTime -= dt;
                Viewer.Update(dt);
                if (FoundTime <= 0.0f) {
                    Mode = 3;
                    Close();
                }
            } else {
                Mode = 3;
                Close();
            }
            break;
        case 3:
            // The viewer stays until the fade has reached exactly zero, because the found flag
            // still has it drawn; mode 0 then drops that flag.
            if (Alpha == 0.0f) {
                Viewer.Close(0.0f);
                Mode = 0;
            } else {
                Viewer.Update(dt);
            }
            break;
        default:
            break;
    }
    // Used up by each update, whatever the mode, so a running search must call Open again before
    // the next one.
    pSearchable = nullptr;
}

void ZVBhv_HUDEx_Element_Search::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    const int y = pOwner && drawnAfter(pOwner->OrroLive) ? kPanelYUnderFeed : kPanelY;
    pGfxContext->Set2DColor(a / 3);
    solid(kPanelX, y, kPanelW, kPanelH);
    if (PanelFlags & HUDEX_SEARCH_FOUND) {
        Viewer.SetSizeXYWH(kPanelX, y, kPanelW, kPanelH);
        Viewer.Draw(1.0f, float(a) / 255.0f);
    }
    if (Mode == 1 || (PanelFlags & HUDEX_SEARCH_INTERRUPTED)) {
        pGfxContext->Set2DColor(uint32_t(mthTruncSaturate(float(a) * 0.4f)));
        solid(kPanelX, y, kPanelW, kPanelH);
        // The bar opens from its middle as the search goes on.
        const float m = (1.0f - Progress) * 0.49f;
        MTH_VECTOR2 extent{m, 1.0f - m};
        pGfxContext->Set2DColor(kWhite + a);
        pGfxContext->Draw2DTextRectReg(fxSlot(kFxGauges), 15, 107, y + 35, nullptr, nullptr,
                                       &extent, 1.1f, 0);
    }
    DrawBorders(kPanelX, y, kPanelW, kPanelH, a, 1, kAllSides);
    pGfxContext->Set2DColor(kWhite + a);
    if (y == kPanelYUnderFeed) {
        pGfxContext->Draw2DTextRectReg(fxSlot(kFxGauges), 7, 57, kPanelYUnderFeed, kNative, 56, 0,
                                       0.0f);
        pGfxContext->Draw2DTextRectReg(fxSlot(kFxGauges), 8, 60, 199, nullptr, nullptr, nullptr,
                                       0.0f, 0);
    }
}

// --- Map -------------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Map::Zoom(int on) {
    // The argument is masked, not tested for truth: a nonzero value without the HUDEX_MAP_LARGE
    // bit makes the map small.
    MapFlags = (MapFlags & ~HUDEX_MAP_LARGE) | (uint32_t(on) & HUDEX_MAP_LARGE);
}

void ZVBhv_HUDEx_Element_Map::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    ZoomTarget = (MapFlags & HUDEX_MAP_LARGE) && !(MapFlags & HUDEX_MAP_SMALLFORCED) ? 1.0f : 0.0f;
    // Covers a share of the remaining gap: 10% at dt = 0.02. The cap makes a step of 0.2 or longer
    // land on the target instead of shooting past it.
    ZoomLevel += (ZoomTarget - ZoomLevel) * std::min(1.0f, 5.0f * dt);
}

void ZVBhv_HUDEx_Element_Map::OnAfterDraw() {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        return;
    }
    const uint32_t a = GetAlpha();
    const float z = ZoomLevel;
    MTH_VECTOR3 p;
    player->VtGetPosition(&p);
    MTH_VECTOR3 from, at;
    pGfxContext->GetCameraAt(&at);
    pGfxContext->GetCameraFrom(&from);
    MTH_VECTOR3 view{at.x - from.x, at.y - from.y, at.z - from.z};
    // Converts in place: from here view.x is an angle and no longer a coordinate.
    mthV3_ToSpherical(&view);
    // The camera's horizontal view direction points up on the map.
    const float angle = 3.0f * float(M_PI) / 2.0f - view.x;

    const int off = (MapFlags & HUDEX_MAP_SMALLFORCED) ? kMapForcedOffset : 0;
    const int hb = pOwner && drawnAfter(pOwner->Devices) ? kMapGrowDownOverDevices : kMapGrowDown;
    // Left edge and width change by the same amount, so the right edge stays at 576. Without
    // offset the map goes from 456 with width 120 to 162 with width 414; with the offset of 28 it
    // starts at 484 with width 92 and ends the same.
    const int left = kMapX + off + mthTruncSaturate(-float(kMapGrowth + off) * z);
    const int width = kMapW - off + mthTruncSaturate(float(kMapGrowth + off) * z);
    const int height = kMapH + mthTruncSaturate(float(hb) * z);

    pGfxContext->Set2DColor(uint32_t(mthTruncSaturate(float(a) * 0.5f)));
    solid(left, kMapY, width, height);

    ZVLevelMap& map = GM::LevelMap;
    map.ClipLeft = left;
    map.ClipTop = kMapY;
    map.ClipRight = left + width;
    map.ClipBottom = kMapY + height;
    const float zoom = map.Zoom;
    // The level map is shared, so its own zoom is put back after drawing; otherwise the factor
    // would pile up from frame to frame. The limit of 10 applies before the zone's factor.
    map.Zoom = std::min(10.0f, zoom * (z + 1.0f)) * map.ZoneZoom;
    map.Draw(p.z, p, angle, 0, float(a) / 255.0f);
    map.Zoom = zoom;

    DrawBorders(left, kMapY, width, height, a, 1, kAllSides);
    if (MapFlags & HUDEX_MAP_ALERTFRAME) {
        DrawBorders(left, kMapY, width, height, AlertColour, 3, kAlertSides);
        // The alert frame lasts for one draw and must be requested again to stay.
        MapFlags &= ~HUDEX_MAP_ALERTFRAME;
    }
    pGfxContext->Set2DColor(kWhite + a);
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxGauges), 9, 581, 116, nullptr, nullptr, nullptr, 0.0f,
                                   0);
    // Cleared last because the offset above depends on it. OnUpdate reads it too, so it has to be
    // set again before each update to hold the map small.
    MapFlags &= ~HUDEX_MAP_SMALLFORCED;
}

// --- The player's search state reaches the panel ---------------------------------------------

void plrHudSearchOpen(sQENOBJECT* searchable, float progress) {
    // The object serves as a sign that the search goes on; the panel tests it for null and does
    // not look inside.
    GM::HUDEx.Search.Open(searchable, progress);
}

void plrHudSearchClose() {
    GM::HUDEx.Search.Close();
}

void plrHudSearchObjectFound(_GDB_DELMOR_SCENE* scene) {
    GM::HUDEx.Search.ObjectFound(scene);
}
