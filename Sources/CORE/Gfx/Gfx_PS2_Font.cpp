// Font slots and text of the platform context: each glyph is a screen sprite cut from a font
// page, an item of the frame's 2D list or, in immediate-sprite mode, a sprite-list sprite.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxText.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/NativeMaps.h"

// A font slot is a byte copy of the record the native font loader builds.
static_assert(sizeof(sPS2_FNTSLOT) == sizeof(sGFXNATIVEFONT));
// Checked member by member because SetFontSlot fills a slot with one memcpy: equal sizes alone
// would not notice two members that changed places.
static_assert(offsetof(sPS2_FNTSLOT, Entries) == offsetof(sGFXNATIVEFONT, chars));
static_assert(offsetof(sPS2_FNTSLOT, pPages) == offsetof(sGFXNATIVEFONT, pages));
static_assert(offsetof(sPS2_FNTSLOT, PageCount) == offsetof(sGFXNATIVEFONT, pageCount));

namespace {

// Screen pixels of a Japanese glyph's side; the text scale does not apply to it.
constexpr int kJapGlyphSize = 24;
// One eighth of a page in texture space: a page holds 8 x 8 glyphs, which is why japdrawchar takes
// the page from the code shifted right by 6.
constexpr float kJapCell = 0.125f;
// The item kind must go with s_ps22dlist_sprite, the type emitSprite casts the new item to.
constexpr int kSpriteItem = 2;

bool validSlot(int slot, const char* what) {
    if (slot >= 0 && slot < kGfxFontSlots) {
        return true;
    }
    hlpERROR("%s: font slot %d refused", what, slot);
    return false;
}

// The font text is drawn and measured with; null when none is loaded.
const sPS2_FNTSLOT* loadedFont(const sPS2CONTEXT* s) {
    // A slot counts as loaded while its PageWidth is not 0; SetFontSlot clears it along with the
    // rest of the record.
    const sPS2_FNTSLOT* f = s ? s->pCurrentFont : nullptr;
    return f && f->PageWidth ? f : nullptr;
}

// Codes the font draws with another code's glyph.
unsigned drawnCode(unsigned c) {
    return c == 160 ? 32 : c == 174 ? 170 : c;
}

// The code must be 32 or more, since the table starts at the space. Each advance is cut to whole
// pixels on its own: width 10 with spacing 1 at scale 1.5 gives 16, not 16.5, and textout and
// GetWidth both add up these cut values.
int advance(const sPS2CONTEXT& s, const sPS2_FNTSLOT& f, unsigned code) {
    return int(float(f.Entries[code - 32].Width + s.CharSpacing) * s.TextScale);
}

// Matches the two characters backslash and n, not a newline byte. A backslash that ends the text
// is an ordinary glyph, as nothing after it may be read.
bool isNewline(const unsigned char* text, unsigned i, unsigned length) {
    return text[i] == '\\' && i + 1 < length && text[i + 1] == 'n';
}

// One textured screen rectangle with the 2D colour.
void emitSprite(sPS2CONTEXT& s, PS2_MAPSLOT* page, int x0, int y0, int x1, int y1, float u0,
                float v0, float u1, float v1) {
    const uint32_t slotWord = hostAddr(page);
    if (s.ImmediateSprite) {
        SSprite sprite{};
        // The corners run around the rectangle from the top left: top right, bottom right, bottom
        // left. The texture arrays below must keep the same order.
        const int xs[4] = {x0, x1, x1, x0};
        const int ys[4] = {y0, y0, y1, y1};
        const float us[4] = {u0, u1, u1, u0};
        const float vs[4] = {v0, v0, v1, v1};
        for (int c = 0; c < 4; ++c) {
            sprite.x[c] = xs[c];
            sprite.y[c] = ys[c];
            sprite.s[c] = us[c];
            sprite.t[c] = vs[c];
        }
        // Takes the sprite with its corners already filled in, so it has to follow the loop.
        gfx2DSpriteDepthAndScissor(&sprite);
        sprite.colour = s.Color2D;
        sprite.mapSlot = slotWord;
        g_SpriteList.AddSpriteToList(&sprite);
        return;
    }
    auto* item = static_cast<s_ps22dlist_sprite*>(s.List2D.StartNextItem(kSpriteItem));
    // With no item to be had from the list the glyph is dropped.
    if (!item) {
        return;
    }
    std::memset(item, 0, sizeof(*item));
    // The list item keeps 16-bit positions, so only coordinates from -32768 to 32767 survive the
    // cast.
    item->x0 = int16_t(x0);
    item->x1 = int16_t(x1);
    item->y0 = int16_t(y0);
    item->y1 = int16_t(y1);
    item->u0 = u0;
    item->v0 = v0;
    item->u1 = u1;
    item->v1 = v1;
    item->colour = s.Color2D;
    item->mapSlot = slotWord;
}

// Two lookups in one table: the code's entry names a glyph index, and the entry at that index
// holds the page, U and width to draw. The first index is the code less 32, the second is used as
// it is. The code must be at least 32, which textout checks.
void drawGlyph(sPS2CONTEXT& s, const sPS2_FNTSLOT& f, unsigned code, int x, int y) {
    const sPS2_FNTSLOT::Entry& e = f.Entries[drawnCode(code) - 32];
    const sPS2_FNTSLOT::Entry& g = f.Entries[e.Glyph];
    if (!f.pPages || g.Page >= f.PageCount) {
        return; // a page the font does not have
    }
    PS2_MAPSLOT* page = &f.pPages[g.Page];
    const PS2_MAPINFO* info = page->info;
    // The width divides the texture coordinates below, so 0 must not get through.
    if (!info || info->Width <= 0) {
        return;
    }
    const int w = int(float(g.Width) * s.TextScale);
    const int h = int(float(f.Height) * s.TextScale);
    const float pageWidth = float(info->Width);
    // Glyphs lie in a single row from the top of the page, so v starts at 0 and only U selects the
    // glyph. U 64 and width 16 on a page 256 wide give u from 0.25 to 0.3125. The scale changes
    // the screen size alone.
    emitSprite(s, page, x, y, x + w, y + h, float(g.U) / pageWidth, 0.0f,
               float(g.U + g.Width) / pageWidth, float(f.Height) / float(gpow2(info->Height)));
}

// A script may set one font map into several slots, or again into the slot that holds it: the
// copies share one page array, which only the last slot to let go of it may free.
bool pagesStayInUse(const sPS2CONTEXT& s, int slot, const sGDBMAP* font) {
    // True as well when the incoming font brings the same page array: freeing it would destroy the
    // pages that SetFontSlot is about to copy back in.
    const sPS2_FNTSLOT& f = s.Fonts[slot];
    if (font && font->pixels && (font->flags & GDB_MAP_FLAG_FONT) &&
        static_cast<const sPS2_FNTSLOT*>(font->pixels)->pPages == f.pPages) {
        return true;
    }
    // The PageCount test passes over cleared slots, which own no pages.
    for (int other = 0; other < kGfxFontSlots; ++other) {
        if (other != slot && s.Fonts[other].PageCount && s.Fonts[other].pPages == f.pPages) {
            return true;
        }
    }
    return false;
}

} // namespace

// Lets go of the slot's old pages, clears it, then copies the new record in. A null font or one
// without pixels just empties the slot and returns 0.
int cGFXCONTEXT_PS2::SetFontSlot(sGDBMAP* font, int slot) {
    if (!pState || !validSlot(slot, "SetFontSlot")) {
        return 0;
    }
    sPS2_FNTSLOT& f = pState->Fonts[slot];
    // Has to run before the memset, which wipes the page pointer and count it compares. The map
    // slots are freed before the array that holds them.
    if (f.PageCount && !pagesStayInUse(*pState, slot, font)) {
        for (int page = 0; page < f.PageCount && f.pPages; ++page) {
            ps2_sys_FreeMapSlot(&f.pPages[page]);
        }
        gfxContextFree(f.pPages);
    }
    // From here on a refused map leaves an empty slot, not the old font with freed pages.
    std::memset(&f, 0, sizeof(f));
    if (!font || !font->pixels) {
        return 0;
    }
    // Any other map's pixels are a texture, not a font record.
    if (!(font->flags & GDB_MAP_FLAG_FONT)) {
        hlpERROR("SetFontSlot: map is not a font");
        return 0;
    }
    // A shallow copy: the slot and the font map now point at the same page array, the sharing
    // pagesStayInUse looks for.
    std::memcpy(&f, font->pixels, sizeof(f));
    return 1;
}

// Selects the slot, or the highest-numbered loaded one when it is empty. If no slot is loaded the
// empty one stays current, and loadedFont then makes drawing and measuring do nothing.
void cGFXCONTEXT_PS2::SetFont(int slot) {
    if (!pState || !validSlot(slot, "SetFont")) {
        return;
    }
    sPS2CONTEXT& s = *pState;
    s.pCurrentFont = &s.Fonts[slot];
    if (s.Fonts[slot].PageWidth) {
        return;
    }
    for (int i = kGfxFontSlots - 1; i >= 0; --i) {
        if (s.Fonts[i].PageWidth) {
            s.pCurrentFont = &s.Fonts[i];
            return;
        }
    }
}

// Changes this slot's copy only, until the next SetFontSlot overwrites it. drawGlyph uses the
// height for the screen size and for the bottom of the texture cut, so a smaller value crops
// glyphs instead of shrinking them.
int cGFXCONTEXT_PS2::SetFontHeight(int slot, unsigned short height) {
    if (!pState || !validSlot(slot, "SetFontHeight")) {
        return 0;
    }
    pState->Fonts[slot].Height = height;
    return 1;
}

int cGFXCONTEXT_PS2::SetTextWindow(int x, int y, int w, int h) {
    if (!pState) {
        return 0;
    }
    pState->TextWindow[0] = x;
    pState->TextWindow[1] = y;
    pState->TextWindow[2] = w;
    pState->TextWindow[3] = h;
    return 1;
}

int cGFXCONTEXT_PS2::ResetFontParams() {
    if (!pState) {
        return 0;
    }
    // The spacing is added to the glyph width before the scale, so it grows with the text.
    pState->CharSpacing = 1;
    pState->TextScale = 1.0f;
    return 1;
}

// Draws a single line: x moves by each glyph's advance and y stays put. Splitting text into lines
// is up to the caller.
void cGFXCONTEXT_PS2::textout(const char* text, int length, int x, int y) {
    const sPS2_FNTSLOT* f = loadedFont(pState);
    if (!f || !text || length <= 0) {
        return;
    }
    sPS2CONTEXT& s = *pState;
    const bool hidden = gfx2DHidden();
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const unsigned n = unsigned(length);
    for (unsigned i = 0; i < n; ++i) {
        if (isNewline(t, i, n)) {
            // Steps over the n as well, so neither character is drawn or moves x.
            ++i;
            continue;
        }
        const unsigned c = t[i];
        // Control codes take no space, and would index in front of the glyph table.
        if (c < 32) {
            continue;
        }
        // A space is never drawn but still moves x.
        if (c != 32 && !hidden) {
            drawGlyph(s, *f, c, x, y);
        }
        x += advance(s, *f, c);
    }
}

void cGFXCONTEXT_PS2::CharOut(char c, int x, int y) {
    textout(&c, 1, x, y);
}

// Sums the advances textout would make, including the spacing after the last glyph: widths 8 and
// 10 with spacing 1 at scale 1 give 20. A newline pair does not start a new sum, so both sides of
// it count together.
int cGFXCONTEXT_PS2::GetWidth(unsigned char* text, unsigned int length) {
    const sPS2_FNTSLOT* f = loadedFont(pState);
    if (!f || !text) {
        return 0;
    }
    int width = 0;
    for (unsigned i = 0; i < length; ++i) {
        if (isNewline(text, i, length)) {
            ++i;
            continue;
        }
        const unsigned c = drawnCode(text[i]);
        if (c >= 32) {
            width += advance(*pState, *f, c);
        }
    }
    return width;
}

// Word-wraps src into dst and returns the number of lines. Inserted newlines can make the text
// grow, so dst needs kTextBufferSize bytes whatever the length of src. A width of 0 turns wrapping
// off, and only the newlines already present are counted.
int cGFXCONTEXT_PS2::TextRectangleFormat(unsigned char* src, unsigned char* dst,
                                         unsigned int width) {
    if (gfxJapaneseText()) {
        return comJapTextRectangleFormat(src, dst, width);
    }
    if (!src || !dst) {
        return 0;
    }
    // Without a font every glyph measures 0, and only the gaps between them count.
    const sPS2_FNTSLOT* f = loadedFont(pState);
    // Control codes, the terminator among them, measure as a 'w', so a line needs that much room
    // after its last glyph. The 1 added per character below equals the spacing ResetFontParams
    // sets.
    auto measure = [f](unsigned c) -> unsigned {
        return f ? f->Entries[(c < 32 ? unsigned('w') : c) - 32].Width : 0;
    };
    size_t length = std::strlen(reinterpret_cast<const char*>(src));
    if (length > size_t(kTextBufferSize - 1)) {
        hlpWARNING("Text of %u bytes cut to %d", unsigned(length), kTextBufferSize - 1);
        length = kTextBufferSize - 1;
    }
    // A memmove, so src and dst may be the same buffer.
    std::memmove(dst, src, length);
    dst[length] = 0;

    unsigned n = unsigned(length) + 1; // the terminator is a break opportunity too
    int lines = 1;
    unsigned lineWidth = 0;
    unsigned lastBreak = 0; // 0: none, as a space in front never breaks
    bool cutWarned = false;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned c = dst[i];
        lineWidth += measure(c) + 1;
        if (width && lineWidth > width) {
            // The space becomes the newline and the scan goes back to it, so the word after it is
            // measured again on the new line. With 10 per character and width 55, "one two"
            // overflows at the w (60), the space at index 3 is replaced, and scanning resumes at
            // the t.
            if (lastBreak) {
                dst[lastBreak] = '\n';
                i = lastBreak;
            } else if (i == 0 || dst[i - 1] == '\n') {
                // Not even one glyph fits the width. The text ends here, as inserting newlines in
                // front of it would go on for ever.
                dst[i] = 0;
                return lines;
            } else {
                // A full buffer loses its last byte to the inserted newline, or ends here
                // when only the terminator is left.
                if (n == unsigned(kTextBufferSize)) {
                    if (!cutWarned) {
                        hlpWARNING("Wrapped text cut at %d bytes", kTextBufferSize - 1);
                        cutWarned = true;
                    }
                    if (i == n - 1) {
                        return lines;
                    }
                    --n;
                }
                // Breaks inside a word: the tail moves up one byte and the newline takes its
                // place. The character that did not fit is then at i + 1 and is measured next, on
                // the new line.
                std::memmove(dst + i + 1, dst + i, n - i);
                dst[i] = '\n';
                ++n;
                // After a cut the byte moved to the end is a character, not the terminator, so it
                // is overwritten.
                dst[n - 1] = 0;
            }
            ++lines;
            lineWidth = 0;
            lastBreak = 0;
        } else if ((c == ' ' && i != 0) || c == 0) {
            lastBreak = i;
        } else if (c == '\n') {
            lineWidth = 0;
            ++lines;
            lastBreak = 0;
        }
    }
    return lines;
}

int cGFXCONTEXT_PS2::TextOutG(const char* text, int x, int y, GFX_TEXT_JUSTIF h,
                              GFX_TEXT_JUSTIF v) {
    if (!pState) {
        return 0;
    }
    const sPS2_FNTSLOT* f = pState->pCurrentFont;
    return comTextOutG(text, x, y, h, v, f ? f->Height : 0, pState->CharSpacing, pState->TextScale);
}

int cGFXCONTEXT_PS2::TextOutJ(const char* text, int x, int y, GFX_TEXT_JUSTIF h, int width) {
    const sPS2_FNTSLOT* f = pState ? pState->pCurrentFont : nullptr;
    return comTextOutJ(text, x, y, h, width, f ? f->Height : 0);
}

// Wraps into the shared comBuff, so whatever text it held is lost. Each line counts the font
// height plus 1: three lines of height 15 give 48.
int cGFXCONTEXT_PS2::TextPredictHeight(const char* text, int width) {
    const sPS2_FNTSLOT* f = pState ? pState->pCurrentFont : nullptr;
    const int lines = TextRectangleFormat(reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                                          comBuff, unsigned(width));
    return lines * ((f ? f->Height : 0) + 1);
}

int cGFXCONTEXT_PS2::TextPredictLastLineWidth(const char* text, int width) {
    return comTextPredictLastLineWidth(text, width);
}

// The last argument has no effect.
int cGFXCONTEXT_PS2::TextPredictLastLineWidth(const char* text, int width, int) {
    return comTextPredictLastLineWidth(text, width);
}

int cGFXCONTEXT_PS2::TextGetWidth(int slot, const char* text) {
    if (gfxJapaneseText()) {
        return comJapTextGetWidth(slot, text);
    }
    if (!pState || !text || !validSlot(slot, "TextGetWidth")) {
        return 0;
    }
    // GetWidth measures with the current font only, so the slot's font is put in its place for the
    // call and the old one restored. Any return added in between would leave the wrong font
    // selected. An unloaded slot measures 0.
    sPS2_FNTSLOT* current = pState->pCurrentFont;
    pState->pCurrentFont = &pState->Fonts[slot];
    const int width = GetWidth(reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                               unsigned(std::strlen(text)));
    pState->pCurrentFont = current;
    return width;
}

int cGFXCONTEXT_PS2::TextGetHeight(int slot) {
    if (gfxJapaneseText()) {
        return kJapTextLineHeight;
    }
    if (!pState || !validSlot(slot, "TextGetHeight")) {
        return 0;
    }
    return pState->Fonts[slot].Height;
}

// The low six bits of the code are the cell, row by row, and the bits above them the page. Code
// 139 is page 2, cell 11: column 3 and row 1, so u is 0.375 and v 0.125.
void cGFXCONTEXT_PS2::japdrawchar(int x, int y, unsigned short glyph) {
    if (!pState || gfx2DHidden()) {
        return;
    }
    // The mask drops bits above the code range, so the page comes from the code alone.
    const unsigned g = glyph & (JAP_NUM_CODES - 1);
    const int page = int(g >> 6);
    if (page >= japanesehandler.GetNumMaps()) {
        return; // a page the glyph font does not have
    }
    const float u = float(g & 7) * kJapCell;
    const float v = float((g >> 3) & 7) * kJapCell;
    emitSprite(*pState, &mapslots[page], x, y, x + kJapGlyphSize, y + kJapGlyphSize, u, v,
               u + kJapCell, v + kJapCell);
}

void cGFXCONTEXT_PS2::japtextout(const char* glyphs, int x, int y) {
    if (!glyphs) {
        return;
    }
    uint16_t count;
    // The string is a row of 16-bit words, the first holding the length in its masked bits. They
    // are read with memcpy because a char pointer need not be aligned for them.
    std::memcpy(&count, glyphs, 2);
    count &= JAP_LENGTH_MASK;
    for (unsigned i = 1; i <= count; ++i) {
        uint16_t glyph;
        std::memcpy(&glyph, glyphs + 2 * i, 2);
        japdrawchar(x, y, glyph);
        // Moves by the glyph's own width plus 2, not by the 24 pixels drawn, so neighbouring cells
        // may overlap.
        x += 2 + japanesehandler.GetCharWidth(glyph);
    }
}
