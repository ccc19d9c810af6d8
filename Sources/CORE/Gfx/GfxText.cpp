// The text layout every context shares: lines, justification and word wrap over the
// context's textout, GetWidth and TextRectangleFormat, and the Japanese edition's glyph
// strings over japtextout. All of it works in the fixed buffers below.
#include "CORE/Gfx/GfxText.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxContext.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

// The drawing loops below read their lines from here while they call GetWidth, textout and
// japtextout, so none of those may lay out another text in it.
alignas(4) unsigned char comBuff[kTextBufferSize];
int g_iCharCount[kTextMaxLines];
unsigned short gsncPageBreaks[kTextPageBreaks];

namespace {

// 1024 words, the count word of each line included.
constexpr unsigned kJapBufferWords = kTextBufferSize / 2;
// A text whose first word is kJapIndentMark starts each further line with kJapIndentGlyph.
constexpr uint16_t kJapIndentMark = 36;
constexpr uint16_t kJapIndentGlyph = 37;
constexpr uint16_t kJapEndLine = 0x8000;
constexpr uint16_t kJapEndPage = 0x4000;
constexpr unsigned short kPageBreaksEnd = 65535;

// Glyph strings may sit at any byte address: read and write them word by word.
uint16_t word(const void* s, unsigned i) {
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(s) + 2 * i, 2);
    return w;
}

void setWord(void* s, unsigned i, uint16_t w) {
    std::memcpy(static_cast<uint8_t*>(s) + 2 * i, &w, 2);
}

// Word 0 of a glyph string carries the count in its JAP_LENGTH_MASK bits and the glyphs follow as
// words 1 to n. Null counts as empty.
unsigned glyphCount(const void* s) {
    return s ? word(s, 0) & JAP_LENGTH_MASK : 0;
}

int glyphAdvance(uint16_t glyph) {
    return 2 + japanesehandler.GetCharWidth(glyph);
}

// The sum keeps the gap of 2 after the last glyph: two glyphs 20 wide measure 44.
int glyphsWidth(const void* s) {
    int sum = 0;
    const unsigned n = glyphCount(s);
    for (unsigned i = 1; i <= n; ++i) {
        sum += glyphAdvance(word(s, i));
    }
    return sum;
}

// Line k of a formatted glyph buffer (the lines follow each other), or null past its end.
const unsigned char* japLine(const unsigned char* lines, int k) {
    unsigned at = 0;
    for (int i = 0; i < k && at < kJapBufferWords; ++i) {
        // A line takes its count word plus its glyphs, so after a first line of 3 glyphs the next
        // starts at word 4, byte 8.
        at += 1 + word(lines, at);
    }
    return at < kJapBufferWords ? lines + 2 * at : nullptr;
}

// x of a line of the given width under a justification; false for no known justification.
bool justify(GFX_TEXT_JUSTIF h, int width, int& x) {
    switch (h) {
        case GFX_JUSTIF_LEFT:
            return true;
        case GFX_JUSTIF_CENTRE:
            // With x 320 and a width of 101 the line starts at 320 - 50 = 270.
            x -= width >> 1;
            return true;
        case GFX_JUSTIF_RIGHT:
            x -= width;
            return true;
    }
    return false;
}

void drawLine(cGFXCONTEXT& c, unsigned char* line, int length, int x, int y, GFX_TEXT_JUSTIF h) {
    // A left-justified line does not use its width, so the measuring is skipped.
    const int width = h == GFX_JUSTIF_LEFT ? 0 : c.GetWidth(line, unsigned(length));
    if (justify(h, width, x)) {
        c.textout(reinterpret_cast<const char*>(line), length, x, y);
    }
}

} // namespace

bool gfxJapaneseText() {
    return DV_Version_Type == 2;
}

int ExtractLines(unsigned char* src, unsigned int length, unsigned char* dst) {
    // The cut to 2047 bytes leaves room for the terminator: the copy never grows, because an
    // escape turns two bytes into one.
    if (length > unsigned(kTextBufferSize - 1)) {
        hlpWARNING("Text of %u bytes cut to %d", length, kTextBufferSize - 1);
        length = kTextBufferSize - 1;
    }
    int lines = 0;
    unsigned out = 0, start = 0;
    for (unsigned i = 0; i < length; ++i) {
        // Tested before a further byte is stored, so a text that ends exactly with its 16th
        // newline gives no warning.
        if (lines == kTextMaxLines) {
            hlpWARNING("Text cut after %d lines", kTextMaxLines);
            break;
        }
        unsigned char c = src[i];
        // The four characters a, backslash, n, b become three bytes in lines of length 2 and 1. A
        // backslash that is the last byte is copied as it is.
        if (c == '\\' && i + 1 < length && (src[i + 1] == 'n' || src[i + 1] == 'N')) {
            c = '\n';
            ++i;
        }
        dst[out++] = c;
        if (c == '\n') {
            g_iCharCount[lines++] = int(out - start);
            start = out;
        }
    }
    // A last line without a newline counts too. After the cut at kTextMaxLines out equals start,
    // so nothing is written past the end of g_iCharCount.
    if (out > start) {
        g_iCharCount[lines++] = int(out - start);
    }
    dst[out] = 0;
    return lines;
}

// 100 gives 128; zero and negative values give 2.
int gpow2(int n) {
    int p = 2;
    while (p < n && p < 256) {
        p <<= 1;
    }
    return p;
}

int cGFXCONTEXT::comTextOutG(const char* text, int x, int y, GFX_TEXT_JUSTIF h, GFX_TEXT_JUSTIF v,
                             int lineHeight, int spacing, float scale) {
    if (!text || !*text) {
        return 0;
    }
    const int n = ExtractLines(reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                               unsigned(std::strlen(text)), comBuff);
    // Three lines of height 10 and spacing 2 at scale 1.5 have a step of 18 and a block height of
    // 54, so centring moves y up by 27 and bottom justification by 54.
    const float step = float(lineHeight + spacing) * scale;
    if (v == GFX_JUSTIF_CENTRE) {
        y -= int(float(n) * step * 0.5f);
    } else if (v == GFX_JUSTIF_BOTTOM) {
        y -= int(float(n) * step);
    }
    unsigned char* line = comBuff;
    for (int i = 0; i < n; ++i) {
        drawLine(*this, line, g_iCharCount[i], x, y, h);
        // The recorded length includes the newline, so this lands on the first byte of the next
        // line.
        line += g_iCharCount[i];
        y += int(step);
    }
    return n;
}

int cGFXCONTEXT::comTextOutJ(const char* text, int x, int y, GFX_TEXT_JUSTIF h, int width,
                             int lineHeight) {
    // The Japanese branch ignores the caller's line height and uses kJapTextLineHeight. Both
    // branches return a y below the text, or y unchanged for an empty text.
    if (gfxJapaneseText()) {
        return comJapTextOutJ(text, x, y, h, width, kJapTextLineHeight);
    }
    if (!text || !*text) {
        return y;
    }
    const int n = TextRectangleFormat(reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                                      comBuff, unsigned(width));
    unsigned char* line = comBuff;
    for (int i = 0; i < n; ++i) {
        unsigned char* end = line;
        while (*end && *end != '\n') {
            ++end;
        }
        drawLine(*this, line, int(end - line), x, y, h);
        y += lineHeight + 1;
        // Steps over a newline but stays on the terminator, so the scan cannot run past the end of
        // the text.
        line = *end ? end + 1 : end;
    }
    return y;
}

int cGFXCONTEXT::comTextPredictLastLineWidth(const char* text, int width) {
    if (gfxJapaneseText()) {
        return comJapTextPredictLastLineWidth(text, width);
    }
    if (!text || !*text ||
        !TextRectangleFormat(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), comBuff,
                             unsigned(width))) {
        return 0;
    }
    const char* all = reinterpret_cast<const char*>(comBuff);
    const char* last = std::strrchr(all, '\n');
    const char* from = last ? last : all;
    return GetWidth(reinterpret_cast<unsigned char*>(const_cast<char*>(from)),
                    unsigned(std::strlen(from)));
}

int cGFXCONTEXT::comJapTextGetWidth(int, const char* glyphs) {
    return glyphsWidth(glyphs);
}

int cGFXCONTEXT::comJapTextGetHeight() {
    return kJapTextLineHeight;
}

// Writes each line to dst as a count word followed by its glyphs and returns the number of lines.
// With width 50 and three glyphs 20 wide, the third would reach 44 + 20 = 64, so it wraps: dst
// holds 2, a, b, 1, c and the result is 2. The gap after the glyph being tested is left out of the
// test.
int cGFXCONTEXT::comJapTextRectangleFormat(unsigned char* src, unsigned char* dst,
                                           unsigned int width) {
    const unsigned count = glyphCount(src);
    const bool indent = src && word(src, 0) == kJapIndentMark;
    unsigned breaks = 0;
    int closed = 0;
    // The current line's count word, the next free word, and the line's glyphs and width.
    unsigned head = 0, at = 1, glyphs = 0;
    unsigned lineWidth = 0;
    bool open = true;
    setWord(dst, head, 0);

    auto close = [&] {
        setWord(dst, head, uint16_t(glyphs));
        ++closed;
        open = false;
        // A new line needs room for its count word, and for the indent glyph as well when
        // indenting. Without that room open stays false and the glyph loop stops at the next
        // glyph.
        if (at < kJapBufferWords && !(indent && at + 1 >= kJapBufferWords)) {
            head = at++;
            glyphs = 0;
            lineWidth = 0;
            open = true;
            if (indent) {
                setWord(dst, at++, kJapIndentGlyph);
                glyphs = 1;
                lineWidth = unsigned(glyphAdvance(kJapIndentGlyph));
            }
        }
    };

    for (unsigned i = 1; i <= count; ++i) {
        const uint16_t g = word(src, i);
        if (open && lineWidth + japanesehandler.GetCharWidth(g) > width) {
            close();
        }
        if (!open || at >= kJapBufferWords) {
            hlpWARNING("Glyph text cut at its %u-th glyph of %u", i, count);
            break;
        }
        setWord(dst, at++, g);
        ++glyphs;
        lineWidth += unsigned(glyphAdvance(g));
        if (g & (kJapEndLine | kJapEndPage)) {
            // The value stored is the zero-based index of the line about to be closed: a page
            // break ending the third line stores 2. The limit keeps the last entry free for the
            // end marker.
            if ((g & kJapEndPage) && breaks < kTextPageBreaks - 1) {
                gsncPageBreaks[breaks++] = uint16_t(closed);
            }
            close();
        }
    }
    gsncPageBreaks[breaks] = kPageBreaksEnd;
    // The last line was already counted by close and no further one was started, so there is no
    // count word left to write.
    if (!open) {
        return closed;
    }
    setWord(dst, head, uint16_t(glyphs));
    // An open line without glyphs is not counted, so an unindented text that ends in an end mark
    // gains no blank line.
    return closed + (glyphs ? 1 : 0);
}

int cGFXCONTEXT::comJapTextPredictHeight(const char* glyphs, int width) {
    // Three lines predict 3 * 27 = 81. The call overwrites comBuff and gsncPageBreaks.
    return comJapTextRectangleFormat(reinterpret_cast<unsigned char*>(const_cast<char*>(glyphs)),
                                     comBuff, unsigned(width)) *
           (kJapTextLineHeight + 1);
}

int cGFXCONTEXT::comJapTextOutJ(const char* glyphs, int x, int y, GFX_TEXT_JUSTIF h, int width,
                                int lineHeight) {
    if (!glyphCount(glyphs)) {
        return y;
    }
    const int n = comJapTextRectangleFormat(
        reinterpret_cast<unsigned char*>(const_cast<char*>(glyphs)), comBuff, unsigned(width));
    if (!n) {
        return y;
    }
    for (int i = 0; i < n; ++i) {
        const unsigned char* line = japLine(comBuff, i);
        // justify shifts its argument, so each line starts again from the caller's x.
        int lineX = x;
        if (line && justify(h, glyphsWidth(line), lineX)) {
            japtextout(reinterpret_cast<const char*>(line), lineX, y);
        }
        y += lineHeight + 1;
    }
    // Leaves one further line of space: two lines of height 26 drawn from y 100 return 100 + 54 +
    // 27 = 181.
    return y + lineHeight + 1;
}

int cGFXCONTEXT::comJapTextPredictLastLineWidth(const char* glyphs, int width) {
    const int n = comJapTextRectangleFormat(
        reinterpret_cast<unsigned char*>(const_cast<char*>(glyphs)), comBuff, unsigned(width));
    const unsigned char* line = n ? japLine(comBuff, n - 1) : nullptr;
    return line ? glyphsWidth(line) : 0;
}
