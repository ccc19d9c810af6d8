// Lays out and draws any text in any font record: single lines, justified lines, word wrap,
// the predictions; with bit 0 of the first byte, the same for a Japanese glyph string.
// Input: flags (bit 0 Japanese, bits 1-2 horizontal and bits 3-4 vertical justification),
// wrap width / 2, character spacing, scale choice, page count (low 3 bits; 8 pages exist),
// page width and height (s16 each), font height (u16), the 256 entries (6 bytes each), then
// the text. A Japanese text is read as a glyph string, its count held to the bytes given;
// the entries' bytes are its glyph widths.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxText.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kPages = 8;
constexpr size_t kHead = 12;
constexpr size_t kEntries = 256 * 6;
constexpr float kScales[4] = {1.0f, 0.5f, 2.0f, 0.0f};

// The platform context's state without a display: text only fills the 2D list.
sPS2CONTEXT gState;
PS2_MAPINFO gInfo[kPages];
PS2_MAPSLOT gPages[kPages];
uint8_t gWidths[JAP_NUM_CODES];

int16_t s16(const uint8_t* p) {
    return int16_t(p[0] | p[1] << 8);
}

void layout(cGFXCONTEXT_PS2& ctx, const char* text, unsigned bytes, int width, int h, int v) {
    const auto hj = GFX_TEXT_JUSTIF(h), vj = GFX_TEXT_JUSTIF(v);
    ctx.TextOutG(text, 320, 200, hj, vj);
    ctx.TextOutJ(text, 320, 200, hj, width);
    ctx.TextPredictHeight(text, width);
    ctx.TextPredictLastLineWidth(text, width);
    ctx.TextGetWidth(0, text);
    ctx.textout(text, int(bytes), 10, 10);
    ctx.GetWidth(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), bytes);
    ctx.TextRectangleFormat(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), comBuff,
                            unsigned(width));
}

} // namespace

namespace {

int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    if (size < kHead) {
        return 0;
    }
    const uint8_t flags = data[0];
    const int width = data[1] * 2;

    cGFXCONTEXT_PS2 ctx;
    ctx.pState = &gState;
    sPS2CONTEXT* previous = pPS2Context;
    pPS2Context = &gState;
    gState.CharSpacing = data[2];
    gState.TextScale = kScales[data[3] & 3];
    gState.ImmediateSprite = 0;
    gState.List2D.Clear();
    for (int p = 0; p < kPages; ++p) {
        gInfo[p] = {};
        gInfo[p].Width = s16(data + 5);
        gInfo[p].Height = s16(data + 7);
        gPages[p] = {};
        gPages[p].info = &gInfo[p];
    }
    sPS2_FNTSLOT& font = gState.Fonts[0];
    std::memset(&font, 0, sizeof(font));
    font.PageWidth = 256;
    font.Height = uint16_t(s16(data + 9));
    font.pPages = gPages;
    font.PageCount = uint16_t(data[4] & 7);
    const size_t entryBytes = std::min(size - kHead, kEntries);
    std::memcpy(font.Entries, data + kHead, entryBytes);
    gState.pCurrentFont = &font;

    const uint8_t* rest = data + kHead + entryBytes;
    const size_t restBytes = size - kHead - entryBytes;
    const int h = (flags >> 1) & 3, v = (flags >> 3) & 3;
    if (flags & 1) {
        std::memset(gWidths, 0, sizeof gWidths);
        std::memcpy(gWidths, data + kHead, std::min(entryBytes, sizeof gWidths));
        japanesehandler.m_Widths = gWidths;
        japanesehandler.m_Header = uint32_t(data[4] & 15) << 16;
        DV_Version_Type = 2;
        // The glyph string: the count word keeps its marks, its count held to the words given.
        std::vector<uint16_t> glyphs(1 + restBytes / 2, 0);
        if (restBytes >= 2) {
            std::memcpy(glyphs.data() + 1, rest + 2, (restBytes / 2 - 1) * 2);
            const uint16_t declared = uint16_t(rest[0] | rest[1] << 8);
            const unsigned count =
                std::min<unsigned>(declared & JAP_LENGTH_MASK, unsigned(restBytes / 2 - 1));
            glyphs[0] = uint16_t((declared & JAP_BREAK_MASK) | count);
        }
        const char* text = reinterpret_cast<const char*>(glyphs.data());
        layout(ctx, text, 0, width, h, v);
        ctx.japtextout(text, 0, 0);
        japanesehandler.Reset();
        DV_Version_Type = 0;
    } else {
        const std::string text(reinterpret_cast<const char*>(rest), restBytes);
        layout(ctx, text.c_str(), unsigned(text.size()), width, h, v);
    }
    pPS2Context = previous;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
