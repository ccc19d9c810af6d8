/*
 * Types text into boxes letter by letter behind a moving cursor. All boxes share one static
 * buffer: SetSize claims a run of its lines, SetText chooses a text and restarts the show, and
 * Update steps through sweep, shrink and typing until finished. TypeOne copies characters and
 * ChangeLine wraps them, moving the read position back to retype a word that did not fit. Texts
 * are kept as pointers and not copied, so they must outlive their display and their time on the
 * stack.
 */
#include <algorithm>
#include <cstring>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"

// Shared by every text box and must hold ZVBHV_MENUTEXT_LINES lines of ZVBHV_MENUTEXT_LINESIZE
// characters. While it is null, Line answers null and nothing is typed.
char* ZVBhv_MenuText::pBuffer = nullptr;
// The first unclaimed line of the buffer. Each SetSize claims from here and moves it on.
int32_t ZVBhv_MenuText::BufferCurLine = 0;

namespace {

// The last column is kept for the terminator.
constexpr int kLastColumn = ZVBHV_MENUTEXT_LINESIZE - 1;
constexpr float kLineFlash = 0.5f;

bool pageMark(const char* p) {
    // The tests stop at the first mismatch, so a '$' at the end of the text is not read past.
    return p[0] == '$' && p[1] == '\r' && p[2] == '\n';
}

int textWidth(int font, const char* text) {
    return pGfxContext ? pGfxContext->TextGetWidth(font, text) : 0;
}

} // namespace

char* ZVBhv_MenuText::Line(int i) const {
    if (!pBuffer || i < 0 || i >= LineCount) {
        return nullptr;
    }
    return pBuffer + (FirstLine + i) * ZVBHV_MENUTEXT_LINESIZE;
}

void ZVBhv_MenuText::Create() {
    ZVBhv_Menu::Create();
    LineCount = 1;
    Colour = 0xFFFFFFFF;
    CursorColour = 0xFFFFFFFF;
    Font = -1;
    AppearCoef = 1.0f;
    TextFlags = 0;
    pText = nullptr;
    StackDepth = 0;
}

void ZVBhv_MenuText::SetSize(int x, int y, int w, int h) {
    ZVBhv_Menu::SetSize(x, y, w, h);
    // One line per 13 units of height: a box 100 high asks for 7.
    int lines = std::max(h / 13, 0);
    FirstLine = std::clamp(BufferCurLine, 0, ZVBHV_MENUTEXT_LINES);
    const int left = ZVBHV_MENUTEXT_LINES - FirstLine;
    if (lines > left) {
        hlpERROR("\"Text box of %d lines given the %d left of the shared buffer\"", lines, left);
        lines = left;
    }
    LineCount = lines;
    BufferCurLine = FirstLine + lines;
    // The claimed lines may hold what was typed there before, so they are emptied.
    for (int i = 0; i < LineCount; ++i) {
        if (char* line = Line(i)) {
            line[0] = '\0';
        }
        Flash[i] = 0.0f;
    }
}

void ZVBhv_MenuText::Open() {
    ZVBhv_Menu::Open();
    // Opening forgets the text and the way back, so SetText has to come after Open.
    StackDepth = 0;
    pText = nullptr;
}

void ZVBhv_MenuText::Close() {
    ZVBhv_Menu::Close();
}

int ZVBhv_MenuText::SetText(const char* text, ZVBHV_MENUTEXT_WAY way) {
    // Compares pointers, not contents: new words written into the same memory do not restart the
    // show. The test also comes before the way is looked at.
    if (text == pText) {
        return 1;
    }
    switch (way) {
        case ZVBHV_MENUTEXT_WAY_NEW:
            StackDepth = 0;
            Show(text);
            return 1;
        case ZVBHV_MENUTEXT_WAY_FORWARD:
            if (StackDepth >= ZVBHV_MENUTEXT_STACK) {
                hlpERROR("\"Text stack of %d full: the earlier text is dropped\"",
                         ZVBHV_MENUTEXT_STACK);
            } else {
                // The text now shown is stored, not the new one, so that going back can return to
                // it.
                Stack[StackDepth++] = pText;
            }
            Show(text);
            return 1;
        case ZVBHV_MENUTEXT_WAY_BACK:
            if (StackDepth <= 0) {
                hlpERROR("\"No earlier text to go back to\"");
                return 0;
            }
            // Going back shows the stored text; the one passed in is ignored.
            Show(Stack[--StackDepth]);
            return 1;
    }
    hlpERROR("\"Unknown text way %d\"", int(way));
    return 0;
}

void ZVBhv_MenuText::Show(const char* text) {
    pText = text;
    State = ZVBHV_MENUTEXT_SWEEP;
    CurLine = 0;
    Column = 0;
    ReadPos = 0;
    LastSpaceCol = 0;
    LastSpaceRead = 0;
    SpaceCount = 0;
    // Clearing the first line is enough: ChangeLine clears each later one on reaching it, and Draw
    // prints no further than CurLine.
    if (char* line = Line(0)) {
        line[0] = '\0';
    }
    CursorW = 0;
    CursorX = Rect.x + Rect.w;
    CursorY = Rect.y;
    CursorH = pGfxContext ? pGfxContext->TextGetHeight(Font) : 0;
    Flash[0] = kLineFlash;
}

void ZVBhv_MenuText::Update(float dt) {
    ZVBhv_Menu::Update(dt);
    if (!pText || Coef == 0.0f || ZVBhv_Menu::IsClosed()) {
        return;
    }
    // Without lines of its own (no buffer, or none left in it) the widget has nowhere to type.
    if (!Line(0)) {
        return;
    }
    // Comes before the finished test so that the last line's flash still dies away after typing
    // ends.
    for (int i = 0; i < LineCount; ++i) {
        Flash[i] -= dt;
    }
    if (State == ZVBHV_MENUTEXT_FINISHED) {
        return;
    }
    // At least one step per update, however short. With dt 0.025 and AppearCoef 1 it makes 4
    // steps, each moving the cursor by 7 during the sweep.
    const int n = std::max(int(dt * 180.0f * AppearCoef), 1);
    for (int i = 0; i < n && State != ZVBHV_MENUTEXT_FINISHED; ++i) {
        Step(dt);
    }
}

void ZVBhv_MenuText::Step(float dt) {
    const int d = int(dt * 300.0f * AppearCoef);
    switch (State) {
        case ZVBHV_MENUTEXT_SWEEP:
            // The cursor comes in from the right edge and widens to the left, to 150 at most.
            CursorX -= d;
            CursorW += d;
            if (CursorX <= Rect.x) {
                CursorX = Rect.x;
                CursorW = Rect.w;
                State = ZVBHV_MENUTEXT_SHRINK;
            }
            CursorW = std::min(CursorW, 150);
            break;
        case ZVBHV_MENUTEXT_SHRINK:
            CursorW -= d;
            // It shrinks to a square of the font's height before typing starts.
            if (CursorW <= CursorH) {
                CursorW = CursorH;
                State = ZVBHV_MENUTEXT_TYPING;
            }
            break;
        case ZVBHV_MENUTEXT_TYPING:
            TypeOne();
            break;
        default:
            break;
    }
}

void ZVBhv_MenuText::TypeOne() {
    const char* at = pText + ReadPos;
    const char c = *at;
    if (c == '\0' || pageMark(at)) {
        State = ZVBHV_MENUTEXT_FINISHED;
        CursorW = 0;
        return;
    }
    if (c == ' ') {
        // Noted before the space is stored, so a cut at this column removes the space itself.
        LastSpaceCol = Column;
        LastSpaceRead = ReadPos;
        ++SpaceCount;
    }
    if (Column >= kLastColumn) {
        // The cut sends the read position back, so this character is typed by a later step.
        if (SpaceCount > 0) {
            ChangeLine(LastSpaceCol);
        } else {
            // ChangeLine resumes one past LastSpaceRead, so this value makes it resume at the
            // current character.
            LastSpaceRead = ReadPos - 1;
            ChangeLine(Column);
        }
        return;
    }
    char* line = Line(CurLine);
    line[Column] = c;
    line[Column + 1] = '\0';
    ++Column;
    ++ReadPos;
    if (c == '\r') {
        // Worked out beforehand because ChangeLine overwrites ReadPos. A "\r\n" pair counts as a
        // single break.
        const int after = ReadPos + (pText[ReadPos] == '\n' ? 1 : 0);
        if (ChangeLine(Column - 1)) {
            ReadPos = after;
        }
        return;
    }
    const int width = textWidth(Font, line);
    CursorW = width;
    // On longer lines the cursor covers only the last 150: a width of 200 puts it 50 in from the
    // left edge.
    if (width >= 151) {
        CursorW = 150;
        CursorX = Rect.x + width - 150;
    }
    if (width > Rect.w) {
        if (SpaceCount > 0) {
            // Drops the unfinished word and types it again on the next line. If "ONE TWO"
            // overflows in its second word, the line is cut at column 3 and reading resumes at the
            // T.
            ChangeLine(LastSpaceCol);
        } else if (Column > 1) {
            // A word wider than the box breaks before the character that overflowed it.
            --ReadPos;
            LastSpaceRead = ReadPos - 1;
            ChangeLine(Column - 1);
        } else {
            // A single character wider than the box stays on its line; sending it back would only
            // make it overflow again on the next.
            LastSpaceRead = ReadPos - 1;
            ChangeLine(Column);
        }
    }
}

bool ZVBhv_MenuText::ChangeLine(int cut) {
    char* line = Line(CurLine);
    line[std::clamp(cut, 0, kLastColumn)] = '\0';
    ReadPos = LastSpaceRead + 1;
    // The space at the cut is no longer inside the line. Two or more must remain for the line to
    // be justified.
    --SpaceCount;
    if (SpaceCount >= 2) {
        Justify(line);
    }
    CursorY += CursorH;
    CursorX = Rect.x;
    ++CurLine;
    Column = 0;
    SpaceCount = 0;
    LastSpaceCol = 0;
    LastSpaceRead = 0;
    if (CurLine >= LineCount) {
        // Out of lines: the rest of the text is not typed, and CurLine stays on a valid line for
        // Draw.
        CurLine = LineCount - 1;
        State = ZVBHV_MENUTEXT_FINISHED;
        CursorW = 0;
        return false;
    }
    Flash[CurLine] = kLineFlash;
    Line(CurLine)[0] = '\0';
    return true;
}

void ZVBhv_MenuText::Justify(char* line) {
    const int space = textWidth(Font, " ");
    if (space <= 0) {
        return;
    }
    // Spare width in whole spaces, at most one for each space in the line. With 20 spare, spaces 6
    // wide and 4 gaps, the first 3 gaps are doubled.
    int extra = std::min((Rect.w - textWidth(Font, line)) / space, SpaceCount);
    int length = int(std::strlen(line));
    for (int i = 0; i < length && extra > 0 && length < kLastColumn; ++i) {
        if (line[i] != ' ') {
            continue;
        }
        // The count includes the terminator. The extra step of i below skips the new space, which
        // would otherwise be doubled again.
        std::memmove(line + i + 1, line + i, size_t(length - i + 1));
        ++length;
        ++i;
        --extra;
    }
}

void ZVBhv_MenuText::Draw() {
    if (Coef == 0.0f || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    gfx.SetFont(Font);
    if (!pText || !Line(0)) {
        return;
    }
    const int h = gfx.TextGetHeight(Font);
    const int x = CurRect.x, y = CurRect.y;
    // Lines past the current one may still hold an earlier text, so they are not drawn.
    const int last = std::min(CurLine, LineCount - 1);
    if (TextFlags & ZVBHV_MENUTEXT_SHADOW) {
        gfx.Set2DColor(0x000000FF);
        for (int i = 0; i <= last; ++i) {
            gfx.TextOutG(Line(i), x + 1, y + i * h + 1, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
        }
    }
    gfx.Set2DColor(Colour);
    for (int i = 0; i <= last; ++i) {
        gfx.TextOutG(Line(i), x, y + i * h, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    }
    if ((State == ZVBHV_MENUTEXT_TYPING || State == ZVBHV_MENUTEXT_FINISHED) &&
        (Bullet == ZVBHV_MENU_TEXT_BULLET_OPEN || Bullet == ZVBHV_MENU_TEXT_BULLET_DONE)) {
        const int region = Bullet == ZVBHV_MENU_TEXT_BULLET_OPEN ? 50 : 51;
        gfx.Draw2DTextRectReg(int(ZVBhv_GameManager::FX[16]), region, Rect.x - 31, Rect.y - 8, 29,
                              29, 0, 0.0f);
    }
    gfx.SetRenderModel(GFX_RENDERMODEL(2));
    for (int i = 0; i < LineCount; ++i) {
        if (Flash[i] > 0.0f && i <= last) {
            // The flash prints the line again on top, at full alpha when it starts at 0.5 s, 127
            // at 0.25 s, and then fades out.
            const int alpha = std::min(int(2.0f * 255.0f * Flash[i]), 255);
            gfx.Set2DColor((Colour & 0xFFFFFF00u) | uint32_t(alpha));
            gfx.TextOutG(Line(i), x, y + i * h, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
        }
    }
    gfx.Set2DColor(CursorColour);
    // Finishing sets the width to 0, which removes the cursor.
    if (CursorW != 0) {
        gfx.Draw2DTextRectReg(int(ZVBhv_GameManager::FX[1]), 14, CursorX, CursorY, CursorW, CursorH,
                              State == ZVBHV_MENUTEXT_TYPING ? 0 : 1, 0.0f);
    }
    // Puts back the render model used before the flashes, so later drawing does not inherit
    // theirs.
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
}
