/*
 * Runs and draws menus that ease open and shut, react to stick and buttons, and can contain other
 * menus. Open and Close only change the request flag; Update then slides Coef between 0 and 1 and
 * turns input into callbacks, and the Draw methods scale opacity by Coef. A composite passes its
 * calls on to its children, with Active naming the one that gets the focus. The button list is a
 * composite whose first child is a frame and whose buttons follow, with delays that bring them in
 * one by one and let the frame leave last.
 */
#include "BHVLIB/ZVBhv_Menu.h"

#include <algorithm>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

// Shared by all menus and reset by each Create, including the one Register runs on a child.
uint32_t ZVBhv_Menu::sFlags = 0;

namespace {

using GM = ZVBhv_GameManager;

constexpr int kMenuSheet = 16;
constexpr int kBorderSheet = 15;
constexpr int kPlainSheet = 3;

// The opacity sits in the lowest byte, below the three colour bytes. The mask keeps a larger value
// from spilling into them.
constexpr uint32_t white(int alpha) {
    return 0xFFFFFF00u + uint32_t(alpha & 0xFF);
}

// Capped at 1 so that a long frame lands on the target instead of overshooting it. At rate 12 and
// a 0.05 s frame the step is 0.6; at 0.1 s it would be 1.2 and becomes 1.
float easeStep(float rate, float dt) {
    return std::min(rate * dt, 1.0f);
}

// The eight border pieces of a nine-slice layer around (x, y, w, h), corners 32 x 32.
void drawSlices(cGFXCONTEXT& gfx, int slot, int corner, int edge, int x, int y, int w, int h) {
    struct Piece {
        int region, x, y, w, h;
        signed char flags;
    };
    // One corner and one edge region serve all sides, with the flags choosing the orientation.
    // Edges fill what the corners leave: a width of 200 gives 136. Below 64 the edge sizes would
    // turn negative.
    const Piece pieces[] = {
        {corner, x, y, 32, 32, 0},          {corner, x + w - 32, y, 32, 32, 1},
        {corner, x, y + h - 32, 32, 32, 2}, {corner, x + w - 32, y + h - 32, 32, 32, 3},
        {edge, x + 32, y, w - 64, 32, 0},   {edge, x + 32, y + h - 32, w - 64, 32, 2},
        {edge, x, y + 32, 32, h - 64, 4},   {edge, x + w - 32, y + 32, 32, h - 64, 6},
    };
    for (const Piece& p : pieces) {
        gfx.Draw2DTextRectReg(slot, p.region, p.x, p.y, p.w, p.h, p.flags, 0.0f);
    }
}

} // namespace

// --- Base --------------------------------------------------------------------------------------

void ZVBhv_Menu::Create() {
    sFlags = 0;
    Flags = ZVBHV_MENU_CLOSED;
    Rect = {};
    State = 0;
    RepeatV = 0.0f;
    Coef = 0.0f;
    OpenDelay = 0.0f;
    CloseDelay = 0.0f;
    Speed = 12.0f;
}

// Clearing CLOSED at once makes IsClosed false before the first update. Coef is left alone, so
// reopening during a fade continues from the current value.
void ZVBhv_Menu::Open() {
    Flags |= ZVBHV_MENU_OPENREQ;
    Flags &= ~(ZVBHV_MENU_CLOSED | ZVBHV_MENU_FROZEN | ZVBHV_MENU_CLOSING);
    OpenDelay = 0.0f;
}

void ZVBhv_Menu::Close() {
    Flags &= ~ZVBHV_MENU_OPENREQ;
    CloseDelay = 0.0f;
}

// A closing menu does not count as closed until its fade has ended and Update has set CLOSED.
int ZVBhv_Menu::IsClosed() {
    return (Flags & ZVBHV_MENU_CLOSED) && !(Flags & ZVBHV_MENU_OPENREQ);
}

int ZVBhv_Menu::IsOpened() {
    return (Flags & ZVBHV_MENU_OPENREQ) && (Flags & ZVBHV_MENU_OPENED);
}

void ZVBhv_Menu::SetSize(int x, int y, int w, int h) {
    Rect = {x, y, w, h, x + w / 2, y + h / 2};
    CurRect = Rect;
}

// Fires a callback at once, again after a little over 0.7 s of holding, then about every 0.2 s.
// The return value is also true between repeats, so a held direction keeps its claim on the input.
bool ZVBhv_Menu::StickRepeat(float& timer, int axis, float dt, bool positiveFirst) {
    const INP_STICK direction = INP_STICK(axis);
    if (!GM::Input.IsAxePressed(0, ZVBHV_INPUT_AXE_MOVE, direction)) {
        timer = 0.0f;
        return false;
    }
    if (timer > 0.7f) {
        // Going back to exactly 0.5 is what makes the test below fire again. The 0.2 s up to 0.7
        // is the repeat interval.
        timer = 0.5f;
    }
    bool handled = true;
    if (timer == 0.0f || timer == 0.5f) {
        const float v = GM::Input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, direction);
        if (v > 0.4f) {
            positiveFirst ? OnUpFrame() : OnRightFrame();
        } else if (v < -0.4f) {
            positiveFirst ? OnDownFrame() : OnLeftFrame();
        } else {
            // With the stick inside the 0.4 dead zone the timer does not advance, so the same step
            // is tried again on the next frame.
            handled = false;
        }
    }
    if (handled) {
        timer += dt;
    }
    return handled;
}

void ZVBhv_Menu::Update(float dt) {
    Flags &= ~ZVBHV_MENU_ACTIONPRESSED;
    if ((Flags & ZVBHV_MENU_OPENREQ) && !(Flags & ZVBHV_MENU_OPENED)) {
        OpenDelay -= dt;
        if (OpenDelay <= 0.0f) {
            // Covers a fixed share of the remaining distance. At speed 12 and 60 frames a second
            // that is 0.2, so Coef runs 0.2, 0.36, 0.488 and passes 0.99 after 21 frames. It would
            // only creep towards 1, hence the snap.
            Coef += (1.0f - Coef) * easeStep(Speed, dt);
            if (Coef >= 0.99f) {
                Coef = 1.0f;
                Flags |= ZVBHV_MENU_OPENED;
                Flags &= ~ZVBHV_MENU_CLOSED;
            }
        }
    }
    if (!(Flags & ZVBHV_MENU_OPENREQ)) {
        if (Flags & ZVBHV_MENU_OPENED) {
            CloseDelay -= dt;
        } else {
            // A menu closed before it had fully opened skips its delay and fades straight away.
            CloseDelay = 0.0f;
        }
        if (CloseDelay <= 0.0f) {
            Coef -= Coef * easeStep(Speed, dt);
            if (Coef <= 0.05f) {
                Coef = 0.0f;
                Flags &= ~ZVBHV_MENU_OPENED;
                Flags |= ZVBHV_MENU_CLOSED;
            }
        }
    }
    // The qualified call asks about this menu alone; a composite's override would also wait for
    // its children.
    if (ZVBhv_Menu::IsClosed() || !(Flags & ZVBHV_MENU_ACTIVE) || (Flags & ZVBHV_MENU_FROZEN)) {
        return;
    }
    // The horizontal axis gets its turn only when the vertical one did nothing, so a diagonal push
    // triggers one direction.
    if (!StickRepeat(RepeatV, INP_STICK_Y, dt, true)) {
        StickRepeat(RepeatH, INP_STICK_X, dt, false);
    }
    if (GM::Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_ACTION)) {
        OnActionTouched();
    }
    if (GM::Input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_ACTION)) {
        OnActionPressed();
    }
    if (GM::Input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_MENU2)) {
        OnBackTouched();
    }
    if (GM::Input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_MENU2)) {
        OnBackPressed();
    }
}

// --- Composite ---------------------------------------------------------------------------------

void ZVBhv_MenuMultiple::Create() {
    ZVBhv_Menu::Create();
    Count = 0;
    Active = -1;
}

void ZVBhv_MenuMultiple::Destroy() {
    for (int i = 0; i < Count; ++i) {
        Children[i]->Destroy();
    }
}

void ZVBhv_MenuMultiple::Open() {
    ZVBhv_Menu::Open();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Open();
    }
}

void ZVBhv_MenuMultiple::Close() {
    ZVBhv_Menu::Close();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Close();
    }
}

void ZVBhv_MenuMultiple::Activate() {
    ZVBhv_Menu::Activate();
    // Active is -1 until a child is chosen, and then no child is activated. Deactivate clears all
    // children instead, whichever had the focus.
    if (Active >= 0 && Active < Count) {
        Children[Active]->Activate();
    }
}

void ZVBhv_MenuMultiple::Deactivate() {
    ZVBhv_Menu::Deactivate();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Deactivate();
    }
}

void ZVBhv_MenuMultiple::Disable() {
    ZVBhv_Menu::Disable();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Disable();
    }
}

void ZVBhv_MenuMultiple::Enable() {
    ZVBhv_Menu::Enable();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Enable();
    }
}

void ZVBhv_MenuMultiple::Freeze() {
    ZVBhv_Menu::Freeze();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Freeze();
    }
}

void ZVBhv_MenuMultiple::Unfreeze() {
    ZVBhv_Menu::Unfreeze();
    for (int i = 0; i < Count; ++i) {
        Children[i]->Unfreeze();
    }
}

// Closed only when the composite and all its children are, so Draw keeps showing children that are
// still fading.
int ZVBhv_MenuMultiple::IsClosed() {
    if (!ZVBhv_Menu::IsClosed()) {
        return 0;
    }
    for (int i = 0; i < Count; ++i) {
        if (!Children[i]->IsClosed()) {
            return 0;
        }
    }
    return 1;
}

int ZVBhv_MenuMultiple::IsOpened() {
    if (!ZVBhv_Menu::IsOpened()) {
        return 0;
    }
    for (int i = 0; i < Count; ++i) {
        if (!Children[i]->IsOpened()) {
            return 0;
        }
    }
    return 1;
}

void ZVBhv_MenuMultiple::Update(float dt) {
    // The composite goes first, so a selection changed by its callbacks reaches the children in
    // the same frame.
    ZVBhv_Menu::Update(dt);
    for (int i = 0; i < Count; ++i) {
        Children[i]->Update(dt);
    }
}

void ZVBhv_MenuMultiple::Draw() {
    if (IsClosed()) {
        return;
    }
    for (int i = 0; i < Count; ++i) {
        if (!(Children[i]->Flags & ZVBHV_MENU_HIDDEN)) {
            Children[i]->Draw();
        }
    }
}

int ZVBhv_MenuMultiple::Register(ZVBhv_Menu* child) {
    if (Count >= ZVBHV_MENU_MAXCHILDREN) {
        hlpERROR("\"Menu of %d children refused another\"", ZVBHV_MENU_MAXCHILDREN);
        return -1;
    }
    // Create resets the child, so its name, size and flags must be set after registration.
    child->Create();
    Children[Count] = child;
    return Count++;
}

void ZVBhv_MenuMultiple::Unregister(ZVBhv_Menu* child) {
    ZVBhv_Menu** const end = Children + Count;
    ZVBhv_Menu** const found = std::find(Children, end, child);
    if (found == end) {
        hlpERROR("\"Unregistration of a non-registered menu!!\"");
        return;
    }
    child->Destroy();
    // Closes the gap, so children behind the removed one move down by one index.
    std::copy(found + 1, end, found);
    Children[--Count] = nullptr;
}

// --- Frame -------------------------------------------------------------------------------------

void ZVBhv_MenuFrame::Create() {
    ZVBhv_Menu::Create();
    Highlight = 0.0f;
    Background = 0x35C4FF50;
}

void ZVBhv_MenuFrame::Update(float dt) {
    ZVBhv_Menu::Update(dt);
    if (ZVBhv_Menu::IsClosed()) {
        return;
    }
    const float k = easeStep(10.0f, dt);
    if (Flags & ZVBHV_MENU_ACTIVE) {
        Highlight += (1.0f - Highlight) * k;
    } else {
        Highlight -= Highlight * k;
    }
    // Squaring makes the frame start growing slowly. With Coef 0.5, a width of 300 and a centre at
    // 200, c is 0.25: the width is 75 and the centre 320 - 30 = 290, so the frame slides out from
    // (320, 240).
    const float c = Coef * Coef;
    // The minimum of 64 leaves room for two 32-wide corners.
    CurRect.w = std::max(int(c * float(Rect.w)), 64);
    CurRect.h = std::max(int(c * float(Rect.h)), 64);
    CurRect.cx = 320 - int(c * float(320 - Rect.cx));
    CurRect.cy = 240 - int(c * float(240 - Rect.cy));
    CurRect.x = CurRect.cx - CurRect.w / 2;
    CurRect.y = CurRect.cy - CurRect.h / 2;
}

void ZVBhv_MenuFrame::Draw() {
    if (Coef == 0.0f || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    int border = int(Coef * 128.0f);
    int glint = 0;
    // Highlight decays by shares and may never reach zero, so a tiny rest counts as none. The
    // random part is drawn anew on each call, which makes the glow flicker.
    if (Highlight > 0.0001f) {
        glint = int(Highlight * Coef * (mthRand() * 63.0f + 192.0f));
    }
    if (Flags & ZVBHV_MENU_FROZEN) {
        border /= 2;
        glint /= 2;
    }
    const int x = CurRect.x, y = CurRect.y, w = CurRect.w, h = CurRect.h;
    if (Background != 0) {
        // Background carries its own opacity in the low byte: 0x50 is 80, so a Coef of 0.5 gives
        // 40.
        const int alpha = int(Coef * float(Background & 0xFF));
        gfx.Set2DColor((Background & 0xFFFFFF00u) | uint32_t(alpha & 0xFF));
        drawSlices(gfx, int(GM::FX[kMenuSheet]), 58, 59, x, y, w, h);
        gfx.Draw2DTextRect(int(GM::FX[kPlainSheet]), x + 32, y + 32, w - 64, h - 64, 0, 1.0f, 1.0f);
    }
    gfx.Set2DColor(white(border));
    drawSlices(gfx, int(GM::FX[kBorderSheet]), 11, 12, x, y, w, h);
    if (glint != 0) {
        gfx.Set2DColor(white(glint));
        drawSlices(gfx, int(GM::FX[kBorderSheet]), 13, 14, x, y, w, h);
    }
}

// --- Button ------------------------------------------------------------------------------------

void ZVBhv_MenuButton::Create() {
    ZVBhv_Menu::Create();
    pName = nullptr;
    Highlight = 0.0f;
}

void ZVBhv_MenuButton::Update(float dt) {
    ZVBhv_Menu::Update(dt);
    if (ZVBhv_Menu::IsClosed()) {
        return;
    }
    const float k = easeStep(2.0f, dt);
    if (Flags & ZVBHV_MENU_ACTIVE) {
        Highlight += (1.0f - Highlight) * k;
    } else {
        Highlight -= Highlight * k;
    }
    // Only the width follows Coef. CurRect.x is not updated, which is why Draw works out the
    // corner from the centre.
    CurRect.w = int(Coef * float(Rect.w));
}

void ZVBhv_MenuButton::Draw() {
    if (Coef == 0.0f || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    int alpha = int(Coef * 255.0f);
    int glint = 0;
    if (Highlight > 0.0001f) {
        glint = int(Highlight * Coef * (mthRand() * 21.0f + 234.0f));
    }
    if (Flags & ZVBHV_MENU_FROZEN) {
        alpha /= 2;
        glint /= 2;
    }
    gfx.SetFont(0);
    const int slot = int(GM::FX[kMenuSheet]);
    const int w = CurRect.w, h = CurRect.h;
    const int x = CurRect.cx - w / 2, y = CurRect.cy - h / 2;
    auto label = [&] {
        if (pName) {
            gfx.TextOutG(pName, CurRect.cx, CurRect.cy + 1, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE);
        }
    };
    gfx.Set2DColor(white(alpha));
    gfx.Draw2DTextRectReg(slot, 53, x, y, w, h, 0, 0.0f);
    // The text waits until the button is wide enough, at 60 percent of its width.
    if (Coef > 0.6f) {
        label();
    }
    if (glint != 0) {
        gfx.SetRenderModel(GFX_RENDERMODEL(2));
        gfx.Set2DColor(white(glint));
        gfx.Draw2DTextRectReg(slot, 53, x, y, w, h, 0, 0.0f);
        gfx.SetRenderModel(GFX_RENDERMODEL(1));
        // The colour bytes are zero, so the label is drawn again in black over the lit button, as
        // strong as the glow.
        gfx.Set2DColor(uint32_t(glint & 0xFF));
        label();
    }
}

// --- Button list -------------------------------------------------------------------------------

void ZVBhv_MenuButtonList::Create() {
    ZVBhv_MenuMultiple::Create();
    ButtonCount = 0;
    Selected = 0;
    Second = -1;
    // Registered first, so the frame is drawn beneath the buttons. Active comes out as -1 until a
    // button exists.
    Register(&Frame);
    Active = Selected + Second;
}

void ZVBhv_MenuButtonList::Destroy() {
    ZVBhv_MenuMultiple::Destroy();
}

int ZVBhv_MenuButtonList::AddButton(const char* label, int x, int y, int w, int h, int enabled) {
    if (ButtonCount >= ZVBHV_MENU_MAXBUTTONS) {
        hlpERROR("\"Button list of %d buttons refused another\"", ZVBHV_MENU_MAXBUTTONS);
        return -1;
    }
    ZVBhv_MenuButton& button = Buttons[ButtonCount];
    const int index = Register(&button);
    if (index < 0) {
        return -1;
    }
    if (Second < 0) {
        // Second is the child index of the first button, so button i is child Second + i. With the
        // frame at 0 it is 1.
        Second = index;
        Active = index;
    }
    button.SetName(label);
    button.SetSize(x, y, w, h);
    if (!enabled) {
        button.Disable();
    }
    // Gives the button's index, not its child index. The count grows only here, so a failed
    // registration uses up no slot.
    return ButtonCount++;
}

void ZVBhv_MenuButtonList::SetSize(int x, int y, int w, int h) {
    ZVBhv_MenuMultiple::SetSize(x, y, w, h);
    Frame.SetSize(x, y, w, h);
}

void ZVBhv_MenuButtonList::Open() {
    ZVBhv_MenuMultiple::Open();
    for (int i = 0; i < ButtonCount; ++i) {
        // Set after the base Open, which zeroes each child's delay. The third button starts after
        // 0.6 s.
        Buttons[i].OpenDelay = 0.4f + 0.1f * float(i);
    }
    OpenDelay = 0.0f;
}

void ZVBhv_MenuButtonList::Close() {
    ZVBhv_MenuMultiple::Close();
    for (int i = 0; i < ButtonCount; ++i) {
        // The last button leaves first: three buttons wait 0.2, 0.1 and 0 seconds.
        Buttons[i].CloseDelay = 0.1f * float(ButtonCount - 1 - i);
    }
}

void ZVBhv_MenuButtonList::Activate() {
    ZVBhv_MenuMultiple::Activate();
    // The base lights only the active child, so the frame needs its own call.
    Frame.Activate();
}

void ZVBhv_MenuButtonList::Walk(int step) {
    if (ButtonCount <= 0 || Selected < 0 || Selected >= ButtonCount) {
        return;
    }
    int next = Selected;
    do {
        // Adding ButtonCount keeps the sum from going negative: up from button 0 of 4 gives 3.
        // Disabled buttons are passed over, and the loop ends back at Selected if no other is
        // enabled.
        next = (next + step + ButtonCount) % ButtonCount;
    } while (next != Selected && !Buttons[next].IsEnabled());
    if (next == Selected) {
        return;
    }
    Buttons[Selected].Deactivate();
    Selected = next;
    Buttons[next].Activate();
    // The new button lights up fully at once, while the old one fades in its own Update.
    Buttons[next].Highlight = 1.0f;
    Active = Second + Selected;
}

void ZVBhv_MenuButtonList::OnUpFrame() {
    Walk(-1);
}

void ZVBhv_MenuButtonList::OnDownFrame() {
    Walk(1);
}

void ZVBhv_MenuButtonList::Update(float dt) {
    if (!(Flags & ZVBHV_MENU_OPENREQ)) {
        CloseDelay = 0.0f;
        for (int i = 0; i < ButtonCount; ++i) {
            if (!Buttons[i].IsClosed()) {
                // Refilled on every update while a button is still closing, which holds back the
                // list and its frame. Once all are closed the delay stays 0 and both fade. This
                // must precede the base Update, which counts the delay down.
                CloseDelay = ZVBHV_MENU_HOLD;
            }
        }
        Frame.CloseDelay = CloseDelay;
    }
    ZVBhv_MenuMultiple::Update(dt);
}
