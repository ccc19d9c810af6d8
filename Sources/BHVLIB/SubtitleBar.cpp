#include "BHVLIB/SubtitleBar.h"

#include <algorithm>
#include <cstring>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/GfxText.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

int iMovieSubtitleWidth = SUBTITLE_MOVIE_WIDTH;

namespace {

using GM = ZVBhv_GameManager;

constexpr uint32_t kJapanese = 2;
constexpr int kEffectsWord = 3;
constexpr int kFormatFont = 1;
constexpr unsigned short kPageBreaksEnd = 65535;
// A formatted text can take twice its text's bytes (a line end for every character), a
// Japanese one two words a glyph (a count word for every glyph): keep the text under half.
constexpr size_t kFormatInput = SUBTITLE_AREA_SIZE / 2 - 1;
constexpr int kPageWords = SUBTITLE_PAGE_SIZE / 2;

bool japanese() {
    return DV_Version_Type == kJapanese;
}

uint16_t word(const char* s, size_t i) {
    uint16_t w;
    std::memcpy(&w, s + 2 * i, 2);
    return w;
}

void setWord(char* s, size_t i, uint16_t w) {
    std::memcpy(s + 2 * i, &w, 2);
}

} // namespace

int SubtitleBar::Display(sGDBMLT* table, unsigned textId, float time, unsigned colour,
                         unsigned colour2, eSUBTITLE_PRIORITY priority, unsigned font,
                         int movieMode) {
    if (japanese()) {
        iMovieSubtitleWidth = SUBTITLE_MOVIE_WIDTH_JAPANESE;
    }
    if (priority < Priority && Timer < Duration) {
        return 0;
    }
    GUI_Manager::GetText(table, textId, Text,
                         japanese() ? kFormatInput & ~size_t(1) : kFormatInput + 1);
    const size_t length = japanese() ? japstrlen(Text) : std::strlen(Text);
    if (length == 0) {
        Duration = 0.0f;
        return 0;
    }
    Priority = priority;
    Duration = time;
    Colour = colour;
    Colour2 = colour2;
    Font = font;
    Timer = 0.0f;
    CurrentPage = 0;
    PageCount = 1;

    std::memset(Formatted, 0, sizeof Formatted);
    int lines = 1;
    if (pGfxContext) {
        pGfxContext->SetFont(kFormatFont);
        const int width = (movieMode ? iMovieSubtitleWidth : int(Width)) - 10;
        lines = pGfxContext->TextRectangleFormat(reinterpret_cast<unsigned char*>(Text),
                                                 reinterpret_cast<unsigned char*>(Formatted),
                                                 unsigned(width));
    } else {
        // Without a context nothing measures the text: it stays one line.
        std::memcpy(Formatted, Text, sizeof Formatted);
    }
    Formatted[SUBTITLE_AREA_SIZE - 1] = 0;
    Formatted[SUBTITLE_AREA_SIZE - 2] = 0;
    if (japanese()) {
        PageJapanese(lines);
    } else {
        PageSingleByte();
    }
    return 1;
}

void SubtitleBar::PageSingleByte() {
    // The formatted text's own length: a formatter that inserts line ends makes it longer than
    // the text, and every character of it belongs on a page.
    const size_t length = std::strlen(Formatted);
    const int lines = 1 + int(std::count(Formatted, Formatted + length, '\n'));
    // So that no page holds a lone line after a full one, the page ending with this line
    // closes after two.
    const int shortEnd = (lines % SUBTITLE_LINES_PER_PAGE == 1) ? lines - 2 : -1;
    int page = 0, at = 0, pageLines = 0, line = 0;
    bool dropped = false;
    char* slot = Text;
    std::memset(Text, 0, sizeof Text);
    for (size_t i = 0; i < length && !dropped; ++i) {
        const char c = Formatted[i];
        if (c == '\n') {
            ++pageLines;
            ++line;
            if (pageLines == SUBTITLE_LINES_PER_PAGE || (pageLines == 2 && line == shortEnd)) {
                slot[std::min(at, SUBTITLE_PAGE_SIZE - 1)] = 0;
                if (page + 1 >= SUBTITLE_MAX_PAGES) {
                    hlpWARNING("Subtitle of %d lines cut after %d pages", lines, page + 1);
                    dropped = true;
                    break;
                }
                ++page;
                slot = Text + page * SUBTITLE_PAGE_SIZE;
                at = 0;
                pageLines = 0;
                continue;
            }
        }
        // A page longer than its slot is cut at the slot.
        if (at < SUBTITLE_PAGE_SIZE - 1) {
            slot[at++] = c;
        }
    }
    if (!dropped) {
        slot[at] = 0;
    }
    PageCount = uint16_t(page + 1);
}

void SubtitleBar::PageJapanese(int lines) {
    // Offsets in words of every formatted line's count word, read from the formatted area.
    constexpr size_t kAreaWords = SUBTITLE_AREA_SIZE / 2;
    std::memset(Text, 0, sizeof Text);
    PageCount = 0;
    size_t at = 0;
    int line = 0;
    int nextBreak = 0;
    while (line < lines && at < kAreaWords) {
        const int remain = lines - line;
        int take = remain >= 5 ? 3 : remain == 4 ? 2 : remain;
        while (nextBreak < kTextPageBreaks && gsncPageBreaks[nextBreak] != kPageBreaksEnd &&
               gsncPageBreaks[nextBreak] < line) {
            ++nextBreak;
        }
        if (nextBreak < kTextPageBreaks && gsncPageBreaks[nextBreak] != kPageBreaksEnd &&
            gsncPageBreaks[nextBreak] < line + take) {
            take = gsncPageBreaks[nextBreak] - line + 1;
            ++nextBreak;
        }
        if (PageCount >= SUBTITLE_MAX_PAGES) {
            hlpWARNING("Subtitle of %d lines cut after %d pages", lines, SUBTITLE_MAX_PAGES);
            break;
        }
        char* slot = Text + PageCount * SUBTITLE_PAGE_SIZE;
        int glyphs = 0;
        for (int l = 0; l < take && at < kAreaWords; ++l) {
            const size_t count =
                std::min<size_t>(word(Formatted, at) & JAP_LENGTH_MASK, kAreaWords - at - 1);
            for (size_t g = 0; g < count; ++g) {
                // A page longer than its slot is cut at the slot.
                if (glyphs < kPageWords - 1) {
                    setWord(slot, size_t(1 + glyphs++), word(Formatted, at + 1 + g));
                }
            }
            at += 1 + count;
        }
        setWord(slot, 0, uint16_t(glyphs));
        ++PageCount;
        line += take;
    }
    if (PageCount == 0) {
        PageCount = 1;
    }
}

void SubtitleBar::Update(float seconds) {
    if (!(Timer < Duration)) {
        return;
    }
    Timer += seconds;
    const int page = int(Timer * float(PageCount) / Duration);
    CurrentPage = uint16_t(std::clamp(page, 0, int(PageCount) - 1));
}

void SubtitleBar::Draw(int movieMode) {
    if (!(Timer < Duration) || !pGfxContext) {
        return;
    }
    if (!movieMode && GM::IsInInventoryDisplay()) {
        return;
    }
    const int w = movieMode ? iMovieSubtitleWidth : int(Width);
    const char* page = Page(CurrentPage < SUBTITLE_MAX_PAGES ? CurrentPage : 0);
    pGfxContext->SetFont(int(Font));
    pGfxContext->Set2DColor(SUBTITLE_BAND_COLOR);
    const int h = pGfxContext->TextPredictHeight(page, w);
    pGfxContext->Draw2DTextRectReg(int(GM::FX[kEffectsWord]), SUBTITLE_BAND_REGION, X - w / 2,
                                   Y - 2, w, h + 4, 0, 0.0f);
    pGfxContext->Set2DColor(Colour);
    pGfxContext->TextOutJ(page, X, Y, GFX_JUSTIF_CENTRE, w);
}

int SubtitleBar::Clear() {
    Timer = 0.0f;
    Duration = 0.0f;
    return 1;
}
