/*
 * Runs the wrist menu: a button list beside a map board and an objective board, with the selected
 * button's board shown as a preview. An update clears the shared touch word, lets the children
 * fill it, swaps the preview if needed and sends action or back to a handler chosen by Active.
 * Entering a board freezes the list; back unfreezes it, and back on the list closes the menu.
 * Create must come first, as it takes the text line buffer that Destroy returns.
 */
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUD.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "BHVLIB/ZVBhv_ScreenFail.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr int kSaveQuitButton = 3; // among the buttons
constexpr uint32_t kGridColour = 0x82B4CD30;

// The pool the shared line buffer came from, to give it back there.
sMEMX* gBufferPool = nullptr;

} // namespace

void ZVBhv_MenuArm::Create() {
    // Each level takes its own lines from its pool. A buffer still recorded here belongs to a
    // level whose pool was emptied without a Destroy: it is forgotten, never written to.
    ZVBhv_MenuText::pBuffer = nullptr;
    gBufferPool = qenEngine ? qenEngine->pMemx : nullptr;
    if (gBufferPool) {
        ZVBhv_MenuText::pBuffer = static_cast<char*>(memxAllocate(
            ZVBHV_MENUTEXT_BUFFERSIZE, "MenuTextLines", __FILE__, __LINE__, gBufferPool));
    }
    // Without it the text widgets type and draw nothing.
    if (!ZVBhv_MenuText::pBuffer) {
        hlpERROR("\"Wrist menu without its text lines\"");
        gBufferPool = nullptr;
    }
    // Restarts the line numbering at 0, so texts sized from here on reserve from the start of the
    // new buffer.
    ZVBhv_MenuText::Reset();
    ZVBhv_MenuMultiple::Create();
    Register(&List);
    Register(&MapBoard);
    Register(&Objectives);
    List.SetSize(17, 32, 160, 416);
    static const char* const labels[] = {"OBJECTIVES", "MAP", "RETRY", "SAVE & QUIT", "QUIT"};
    for (int i = 0; i < 5; ++i) {
        // Tops fall at 94, 146, 198, 250 and 302, with two pixels between buttons. The order of
        // the labels must match the ZVBHV_MENUARM button indices, since the handlers switch on
        // them.
        List.AddButton(labels[i], 33, 94 + 52 * i, 128, 50, 1);
    }
    Objectives.SetSize(160, 32, 464, 336);
    // Must follow the board's Create, which resets colour and font, and precede the first
    // AddObjective, which copies them into its text.
    Objectives.SetColor(0xFFFFC8FF);
    Objectives.SetFont(0);
    Objectives.Disable();
    MapBoard.SetSize(160, 32, 464, 336);
    MapBoard.Disable();
    Active = ZVBHV_MENUARM_BUTTONS;
}

void ZVBhv_MenuArm::Destroy() {
    ZVBhv_MenuMultiple::Destroy();
    if (ZVBhv_MenuText::pBuffer && gBufferPool) {
        void* block = ZVBhv_MenuText::pBuffer;
        memxFree(block, gBufferPool);
    }
    ZVBhv_MenuText::pBuffer = nullptr;
    gBufferPool = nullptr;
}

void ZVBhv_MenuArm::Open() {
    // The plain widget's Open, not the composite's: only the list is opened here, and the boards
    // wait for Preview.
    ZVBhv_Menu::Open();
    Deactivate();
    List.Open();
    Active = ZVBHV_MENUARM_BUTTONS;
    Shown = -1;
    Activate();
    Flags &= ~ZVBHV_MENU_CLOSING;
    if (GM::PlayerData.Flags & ZVBHV_GM_PLAYER_SINGLEMISSION) {
        List.Buttons[kSaveQuitButton].Disable();
    } else {
        // The button outlives an opening, so a Disable from an earlier single mission has to be
        // undone here.
        List.Buttons[kSaveQuitButton].Enable();
    }
}

void ZVBhv_MenuArm::SetActiveButton(int button) {
    if (button < ZVBHV_MENUARM_OBJECTIVESBUTTON || button > ZVBHV_MENUARM_QUIT) {
        hlpERROR("\"Wrist menu has no button %d\"", button);
        return;
    }
    List.Deactivate();
    // Selected counts buttons while Active counts children: with Second at 1, button 4 gives
    // Selected 3 and Active 4.
    List.Selected = button - List.Second;
    List.Active = button;
    List.Activate();
}

void ZVBhv_MenuArm::Close() {
    if (IsClosed()) {
        return;
    }
    ZVBhv_MenuMultiple::Close();
    Active = -1;
    Flags |= ZVBHV_MENU_CLOSING;
}

// Follows the list's selection over several frames. Shown is the button whose board is up or still
// shutting. When the selection leaves it, one call closes that board and sets CLOSING, and later
// calls wait for IsClosed before Shown moves on. Going from MAP (2) to RETRY (3) keeps Shown at 2
// until the map is shut. CLOSING also blocks the opening at the end, so one board shuts before the
// other opens.
void ZVBhv_MenuArm::Preview() {
    const int selected = List.Active;
    if (selected == Shown) {
        // Returning to the same button mid-close drops the mark; the board reopens on a later
        // call, once it is fully closed.
        Flags &= ~ZVBHV_MENU_CLOSING;
    } else {
        switch (Shown) {
            case -1:
                Shown = selected;
                Flags &= ~ZVBHV_MENU_CLOSING;
                break;
            case ZVBHV_MENUARM_OBJECTIVESBUTTON:
            case ZVBHV_MENUARM_MAPBUTTON: {
                ZVBhv_MenuMultiple& board = Shown == ZVBHV_MENUARM_MAPBUTTON
                                                ? static_cast<ZVBhv_MenuMultiple&>(MapBoard)
                                                : Objectives;
                if (!(Flags & ZVBHV_MENU_CLOSING)) {
                    board.Close();
                    Flags |= ZVBHV_MENU_CLOSING;
                } else if (board.IsClosed()) {
                    Flags &= ~ZVBHV_MENU_CLOSING;
                    Shown = selected;
                    board.Disable();
                }
                break;
            }
            default:
                if (MapBoard.IsClosed()) {
                    Shown = selected;
                    Flags &= ~ZVBHV_MENU_CLOSING;
                    MapBoard.Disable();
                }
                break;
        }
    }
    if (!(Flags & ZVBHV_MENU_OPENREQ) || (Flags & ZVBHV_MENU_CLOSING)) {
        return;
    }
    if (selected == ZVBHV_MENUARM_OBJECTIVESBUTTON && Objectives.ObjectiveCount > 0 &&
        Objectives.IsClosed()) {
        Objectives.Open();
        Objectives.Enable();
    } else if (selected == ZVBHV_MENUARM_MAPBUTTON && MapBoard.IsClosed()) {
        MapBoard.Open();
        MapBoard.Enable();
    }
}

void ZVBhv_MenuArm::Update(float dt) {
    // Cleared before the children update, since their touch handlers set its bits; a bit left over
    // would repeat the last press every frame.
    sFlags = 0;
    ZVBhv_MenuMultiple::Update(dt);
    if (IsClosed()) {
        return;
    }
    if (!(Flags & ZVBHV_MENU_FROZEN)) {
        Preview();
    }
    int action;
    // Action wins when both were touched in the same frame.
    if (sFlags & ZVBHV_MENU_SACTION) {
        action = 1;
    } else if (sFlags & ZVBHV_MENU_SBACK) {
        action = 0;
    } else {
        return;
    }
    switch (Active) {
        case ZVBHV_MENUARM_BUTTONS:
            OnActionButtons(action);
            break;
        case ZVBHV_MENUARM_MAP:
        case ZVBHV_MENUARM_OBJECTIVES:
            OnActionMap(action);
            break;
        default:
            hlpERROR("\"Unknown button!!\"");
            break;
    }
}

void ZVBhv_MenuArm::OnActionButtons(int action) {
    if (!action) {
        Close();
        return;
    }
    if (List.IsFreezed()) {
        return;
    }
    switch (List.Active) {
        case ZVBHV_MENUARM_OBJECTIVESBUTTON:
            if (Objectives.ObjectiveCount > 0) {
                List.Freeze();
                Objectives.Activate();
                // Active now routes touches to OnActionMap, whose back branch must undo both the
                // freeze and the activation.
                Active = ZVBHV_MENUARM_OBJECTIVES;
            }
            break;
        case ZVBHV_MENUARM_MAPBUTTON:
            List.Freeze();
            MapBoard.Activate();
            Active = ZVBHV_MENUARM_MAP;
            break;
        case ZVBHV_MENUARM_RETRY:
            __GM_GameContinue();
            break;
        case ZVBHV_MENUARM_SAVEQUIT:
            // The save is waited for here, inside the frame: the driver ends every save with a
            // final status, a card pulled out included.
            if (GM::pIOContext &&
                GM::pIOContext->SavePlayerState_BeginAsync(GM::PlayerData.Name) == IO_RESULT_BUSY) {
                while (GM::pIOContext->SavePlayerState_GetStatus() == IO_RESULT_BUSY) {
                }
            }
            __GM_GameQuit();
            break;
        case ZVBHV_MENUARM_QUIT:
            __GM_GameQuit();
            break;
        default:
            break;
    }
}

void ZVBhv_MenuArm::OnActionMap(int action) {
    if (action) {
        return;
    }
    List.Unfreeze();
    if (Active == ZVBHV_MENUARM_MAP) {
        // The board is deactivated, not closed: while its button stays selected it remains up as a
        // preview.
        MapBoard.Deactivate();
    } else if (Active == ZVBHV_MENUARM_OBJECTIVES) {
        Objectives.Deactivate();
    }
    Active = ZVBHV_MENUARM_BUTTONS;
}

void ZVBhv_MenuArm::Draw() {
    if (IsClosed() || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    ZVBhv_MenuMultiple::Draw();
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    for (int i = 1; i <= 11; ++i) {
        const float x = 640.0f * float(i) / 12.0f;
        MTH_VECTOR3 a{x, 0.0f, 0.0f}, b{x, 480.0f, 0.0f};
        zvbuCache2dAALine(&a, kGridColour, &b, kGridColour, 1.0f);
    }
    for (float y : {120.0f, 240.0f, 360.0f}) {
        MTH_VECTOR3 a{0.0f, y, 0.0f}, b{640.0f, y, 0.0f};
        zvbuCache2dAALine(&a, kGridColour, &b, kGridColour, 1.0f);
    }
    zvbuFlush2dAALine();
    gfx.Set2DColor(0x000000FF);
    struct Bar {
        int x, y, w, h;
    };
    static constexpr Bar bars[] = {
        {166, 0, 326, 8},   {279, 8, 205, 8},    {340, 16, 93, 20},
        {117, 446, 281, 8}, {109, 454, 531, 26},
    };
    for (const Bar& bar : bars) {
        gfx.Draw2DTextRect(int(GM::FX[3]), bar.x, bar.y, bar.w, bar.h, 0, 1.0f, 1.0f);
    }
}

// --- The HUD's wrapper -------------------------------------------------------------------------

void ZVBhv_HUDArm::OnStartGame() {
    Menu.Create();
}

void ZVBhv_HUDArm::OnEndGame() {
    Menu.Destroy();
}

void ZVBhv_HUDArm::OnUpdate(float dt) {
    Menu.Update(dt);
}

// Nothing is drawn in this pass; the menu waits for OnAfterDraw.
void ZVBhv_HUDArm::OnDraw() {}

void ZVBhv_HUDArm::OnAfterDraw() {
    Menu.Draw();
}
