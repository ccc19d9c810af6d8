/*
 * Lays out and draws a message box with a button tab rising at its top left and a prompt tab
 * hanging at its bottom right. Prepare copies the text, measures it and stores the sizes and
 * position; Draw only reads these, so Prepare must run again when the text, buttons or language
 * change. The order inside Prepare matters, because the prompt's width depends on the font and
 * exit button stored earlier.
 */
#include "BHVLIB/MsgBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/ZVBhv_FrontEndManager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr uint32_t kJapanese = 2;
constexpr int kMenuMapWord = 16;
constexpr int kConsumedButtons = 10;
constexpr char kPlaceholder[] = "Error! No text passed to Prepare()";
// N, O, T, E, X, T as glyphs (index = letter - A).
constexpr uint16_t kJapanesePlaceholder[] = {6, 13, 14, 19, 4, 23, 19};
constexpr int kLabelSize = 256;

bool japanese() {
    return DV_Version_Type == kJapanese;
}

void warn(const char* rule, const char* what) {
    hlpTRACE2("%s", rule);
    hlpTRACE2(" MsgBox WARNING !!!");
    hlpTRACE2("%s", what);
    hlpTRACE2("%s", rule);
}

// Picture size of a controller button: the exit button of the pause box is wider.
bool widePicture(ZVBHV_INPUT_BUTTON_TYPE b) {
    return b == ZVBHV_INPUT_BUTTON_MESSAGE || b == ZVBHV_INPUT_BUTTON_MENU2;
}

// Stops a negative difference at 0; a plain conversion would turn -5 into 65531 and stretch a
// piece across the display.
uint16_t clampSub(int value) {
    return uint16_t(std::clamp(value, 0, 0xFFFF));
}

} // namespace

MsgBox::MsgBox() {
    std::fill(std::begin(Buttons), std::end(Buttons), ZVBHV_INPUT_BUTTON_MENU2);
    if (japanese()) {
        std::memcpy(Text, kJapanesePlaceholder, sizeof kJapanesePlaceholder);
    } else {
        std::memcpy(Text, kPlaceholder, sizeof kPlaceholder);
    }
}

int MsgBox::Prepare(unsigned textId, ZVBHV_INPUT_BUTTON_TYPE exitButton, unsigned short count,
                    ZVBHV_INPUT_BUTTON_TYPE* buttons) {
    // The look-up fills Fetch and not Text, because the other overload copies into Text with
    // memcpy, whose source and target must not overlap.
    GUI_Manager::GetText(textId, Fetch, sizeof Fetch);
    return Prepare(Fetch, exitButton, count, buttons);
}

int MsgBox::Prepare(const char* text, ZVBHV_INPUT_BUTTON_TYPE exitButton, unsigned short count,
                    ZVBHV_INPUT_BUTTON_TYPE*) {
    const bool jap = japanese();
    // Counted in glyphs for a Japanese text and in bytes otherwise, so each branch below compares
    // it with a limit in its own unit.
    const size_t length = !text ? 0 : jap ? japstrlen(text) : std::strlen(text);
    Font = ZVBhv_FrontEndManager::bIsStarted ? 2 : 1;
    // A single character counts as no text too. Text then keeps what it held before, and the box
    // is still laid out around that.
    if (length < 2) {
        warn("----------------------------", "   - Prepare() with no text.");
    } else if (jap) {
        constexpr int kWords = MSGBOX_TEXT_SIZE / 2;
        if (length > size_t(kWords - 1)) {
            hlpWARNING("Message of %u glyphs cut to %d", unsigned(length), kWords - 1);
        }
        japstrncpy(Text, text, kWords);
    } else {
        if (length > size_t(MSGBOX_TEXT_SIZE - 1)) {
            hlpWARNING("Message of %u bytes cut to %d", unsigned(length), MSGBOX_TEXT_SIZE - 1);
        }
        const size_t n = std::min(length, size_t(MSGBOX_TEXT_SIZE - 1));
        std::memcpy(Text, text, n);
        Text[n] = '\0';
    }
    if (count > MSGBOX_MAX_BUTTONS) {
        warn("-------------------------------------", "   - Prepare() with too many buttons.");
        count = MSGBOX_MAX_BUTTONS;
    }
    ButtonCount = count;
    ExitButton = exitButton;
    // Without a graphics context nothing can be measured: the text and buttons are stored, but the
    // sizes and position keep their old values.
    if (!pGfxContext) {
        return 1;
    }
    cGFXCONTEXT& gfx = *pGfxContext;

    const int w0 = gfx.TextGetWidth(Font, Text);
    const int h0 = gfx.TextGetHeight(Font);
    // Aims at a text block about four times as wide as it is high. A line of 400 by 16 has an area
    // of 6400, whose root is 80, so the text gets 160 and the box 188; the text then wraps to
    // about three lines.
    const uint32_t area = uint32_t(w0) * uint32_t(h0);
    int width = int(2.0 * std::sqrt(double(area))) + 28;
    // Leaves at least 11 for the bottom run beside the prompt's tab (44 less the 33 taken off
    // below), unless the maximum width cuts the box again.
    const uint16_t least = uint16_t(GetCancelWidth() + 44);
    if (width < least) {
        width = least;
    }
    if (width >= MSGBOX_MAX_WIDTH + 1) {
        width = MSGBOX_MAX_WIDTH;
    }
    int textWidth = width - 28;
    // These additions follow the limit above, so a Japanese box may exceed MSGBOX_MAX_WIDTH. The
    // text width is fixed after the first 16; later steps widen only the box. A width of 306
    // becomes 322 with a text width of 310, and then 354, unless the text was the special wide
    // one.
    if (jap) {
        width += 16;
        textWidth = width - 12;
        char wide[GUI_TEXT_SIZE];
        GUI_Manager::GetText(GM::pSysGeneralMlt, MSGBOX_TEXT_WIDE, wide, sizeof wide);
        if (japstrcmp(Text, wide) == 0) {
            width += 16;
        }
        if (width == 322 && textWidth == 310) {
            width += 32;
        }
    }
    Width = uint16_t(width);
    TextWidth = clampSub(textWidth);
    // A tab wider than the box leaves no top run rather than wrapping it.
    const int tab = count ? int(count) * 29 : width / 4;
    // Tab, run and 33 add up to the box width along the top row. With a width of 188 and two
    // buttons the tab is 58 and the run 97.
    TabWidth = uint16_t(std::min(tab, std::max(width - 33, 0)));
    TopRun = clampSub(width - 33 - TabWidth);
    CancelWidth = GetCancelWidth();
    BottomRun = clampSub(width - 33 - CancelWidth);
    TopMargin = count ? 40 : 22;
    BottomMargin = exitButton == ZVBHV_INPUT_BUTTON_MESSAGE ? 46 : 40;

    // The font must be chosen first, since the predictions below take no font argument.
    gfx.SetFont(Font);
    TextHeight = clampSub(gfx.TextPredictHeight(Text, TextWidth));
    // With buttons, a 40 bottom margin and 48 of text this gives 128. A last line that ends short
    // of the prompt's tab saves one line, here 16, leaving 112. Japanese boxes take off a fixed 8
    // without that test.
    int height = BottomMargin + TopMargin + TextHeight;
    if (jap) {
        height -= 8;
    } else if (gfx.TextPredictLastLineWidth(Text, TextWidth) < BottomRun + 11) {
        // The prompt's tab sits beside a short last line.
        height -= h0;
    }
    Height = clampSub(height);
    SideHeight = clampSub(Height - 33);
    int dw = 640, dh = 448;
    gfx.GetDisplaySize(&dw, &dh);
    // A box larger than the display starts at its edge instead of wrapping far off it.
    X = uint16_t(std::max(dw - int(Width), 0) / 2);
    Y = uint16_t(std::max(dh - int(Height), 0) / 2);
    return 1;
}

// The answers are dropped: the loop is there for the polling itself, over buttons 0 to 9. None of
// the box's own fields change.
int MsgBox::SwitchOff() {
    for (int b = 0; b < kConsumedButtons; ++b) {
        INP_BTN_TOUCHED(0, b);
    }
    return 1;
}

// Reads Font and ExitButton, so both must be set before the call. The label counts for at least
// one edge piece, which is also the result's base when no graphics context exists; the button
// picture's room is added to it.
uint16_t MsgBox::GetCancelWidth() {
    char label[kLabelSize];
    GUI_Manager::GetText(GM::pSysGeneralMlt, MSGBOX_TEXT_PROMPT, label, sizeof label);
    int w = pGfxContext ? pGfxContext->TextGetWidth(Font, label) : 0;
    w = std::max(w, int(MSGBOX_EDGE));
    return uint16_t(w + (ExitButton == ZVBHV_INPUT_BUTTON_MESSAGE ? 39 : 29));
}

void MsgBox::Draw() {
    if (!pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    char label[kLabelSize];
    GUI_Manager::GetText(GM::pSysGeneralMlt, MSGBOX_TEXT_PROMPT, label, sizeof label);
    // Switched back at the end of the method, so an early return added in between would leave 2D
    // mode on.
    gfx.SetMode2D(1);

    const int slot = int(GM::FX[kMenuMapWord]);
    const int x = X, y = Y, w = Width, h = Height, tab = TabWidth, cancel = CancelWidth;
    const int e = MSGBOX_EDGE;
    struct Piece {
        int region, x, y, w, h;
        signed char flags;
    };
    // The first twelve pieces run clockwise round the outline from the top left corner. The steps
    // join the two tabs to runs that lie one edge further in. The last three fill the button tab,
    // the body and the prompt tab.
    const Piece frame[] = {
        {MSGBOX_REGION_CORNER, x, y, e, e, 1},
        {MSGBOX_REGION_EDGE, x + e, y, tab, e, 0},
        {MSGBOX_REGION_STEP, x + e + tab, y, e, 2 * e, 0},
        {MSGBOX_REGION_EDGE, x + 2 * e + tab, y + e, TopRun, e, 0},
        {MSGBOX_REGION_CORNER, x + w - e, y + e, e, e, 0},
        {MSGBOX_REGION_EDGE, x + w - e, y + 2 * e, e, SideHeight, 8},
        {MSGBOX_REGION_CORNER, x + w - e, y + h - e, e, e, 2},
        {MSGBOX_REGION_EDGE, x + w - e - cancel, y + h - e, cancel, e, 2},
        {MSGBOX_REGION_STEP, x + w - 2 * e - cancel, y + h - 2 * e, e, 2 * e, 3},
        {MSGBOX_REGION_EDGE, x + e, y + h - 2 * e, BottomRun, e, 2},
        {MSGBOX_REGION_CORNER, x, y + h - 2 * e, e, e, 3},
        {MSGBOX_REGION_EDGE, x, y + e, e, SideHeight, 4},
        {MSGBOX_REGION_FILL, x + e, y + e, tab, e, 0},
        {MSGBOX_REGION_FILL, x + e, y + 2 * e, w - 2 * e, SideHeight - e, 0},
        {MSGBOX_REGION_FILL, x + w - e - cancel, y + h - 2 * e, cancel, e, 0},
    };
    gfx.Set2DColor(GUI_Manager::GetMsgBoxColor());
    for (const Piece& p : frame) {
        gfx.Draw2DTextRectReg(slot, p.region, p.x, p.y, p.w, p.h, p.flags, 0.0f);
    }

    gfx.SetFont(Font);
    const int tx = japanese() ? 22 : 14;
    // The shadow goes first, two pixels down and right, so that the light text covers it. The low
    // byte of each colour is its alpha.
    gfx.Set2DColor(0x00000080);
    gfx.TextOutJ(Text, x + tx + 2, y + TopMargin + 2, GFX_JUSTIF_LEFT, TextWidth);
    gfx.Set2DColor(0xFFFFFFC0);
    gfx.TextOutJ(Text, x + tx, y + TopMargin, GFX_JUSTIF_LEFT, TextWidth);

    const uint32_t pulse = GUI_Manager::GetAlphaPulse();
    const int lx = x + w - e - cancel;
    // This is the label's vertical centre, as the centre justification below asks. It lies 25
    // above the bottom unless the font is at least as high as the bottom margin.
    const int ly = gfx.TextGetHeight(Font) < BottomMargin ? y + h - 25 : y + h - BottomMargin;
    gfx.Set2DColor(0x00000080);
    gfx.TextOutG(label, lx + 2, ly + 2, GFX_JUSTIF_LEFT, GFX_JUSTIF_CENTRE);
    // The constant's low byte is zero, so the OR puts the pulse in as alpha: a pulse of 0x80 gives
    // 0xC0C00080. The shadow's alpha stays fixed.
    gfx.Set2DColor(0xC0C00000u | pulse);
    gfx.TextOutG(label, lx, ly, GFX_JUSTIF_LEFT, GFX_JUSTIF_CENTRE);

    const bool wide = widePicture(ExitButton);
    const int pw = wide ? 39 : 29, ph = wide ? 35 : 29;
    const int region = GM::Input.GetMenuMapRegion(ExitButton);
    // The picture is set against the right end of the prompt tab, while the label starts at its
    // left end.
    const int px = x + w - e - pw, py = y + h - BottomMargin;
    // A black copy at full alpha goes under the pulsing one in the same place, so the picture
    // darkens as the pulse falls instead of letting the box show through.
    gfx.Set2DColor(0x000000FF);
    gfx.Draw2DTextRectReg(slot, region, px, py, pw, ph, 0, 0.0f);
    gfx.Set2DColor(0xC0C0C000u | pulse);
    gfx.Draw2DTextRectReg(slot, region, px, py, pw, ph, 0, 0.0f);
    gfx.SetMode2D(0);
}
