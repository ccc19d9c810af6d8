#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxText.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Qen/Qen.h"
#include "ContextFixture.h"
#include "support/FontBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// A created context whose pool is also the one font pages come from and go back to; the 2D
// list holds only its opening clip.
class FontTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        savedPool_ = KELT.gfxContext.pools[0];
        KELT.gfxContext.pools[0] = &pool_;
        pPS2Context->List2D.Clear();
        pPS2Context->Color2D = 0x11223344;
    }
    void TearDown() override {
        for (int slot = 0; slot < kGfxFontSlots; ++slot) {
            ctx_.SetFontSlot(nullptr, slot);
        }
        japanesehandler.Reset();
        DV_Version_Type = 0;
        qenEngine = savedEngine_;
        KELT.gfxContext.pools[0] = savedPool_;
        ContextTest::TearDown();
    }
    void install(FontBuilder& font, int slot = 0) {
        ASSERT_EQ(ctx_.SetFontSlot(&font.map(), slot), 1);
        ctx_.SetFont(slot);
    }
    // The sprite items of the 2D list, in order.
    static std::vector<s_ps22dlist_sprite> sprites() {
        static const int size[5] = {16, 24, 52, 56, 8};
        std::vector<s_ps22dlist_sprite> out;
        const PS22DLISTHANDLER& l = pPS2Context->List2D;
        for (const uint8_t* p = l.Buffer; p < l.pWrite;) {
            uint32_t h;
            std::memcpy(&h, p, 4);
            const int type = int(h & 0xFF), n = int(h >> 8) + 1;
            p += 4;
            for (int i = 0; i < n; ++i, p += size[type]) {
                if (type == 2) {
                    out.emplace_back();
                    std::memcpy(&out.back(), p, sizeof(s_ps22dlist_sprite));
                }
            }
        }
        return out;
    }
    static std::vector<int> xs() {
        std::vector<int> out;
        for (const auto& s : sprites()) {
            out.push_back(s.x0);
        }
        return out;
    }
    // A Japanese edition whose glyphs are all w pixels wide, with the given number of pages.
    void japanese(uint8_t w, int pages = 16) {
        DV_Version_Type = 2;
        std::memset(widths_, w, sizeof widths_);
        japanesehandler.m_Widths = widths_;
        japanesehandler.m_Header = uint32_t(pages) << 16;
    }
    static const char* text(const std::vector<uint16_t>& s) {
        return reinterpret_cast<const char*>(s.data());
    }
    // The lines comBuff holds after the Japanese formatter: glyph counts.
    static std::vector<int> japLines(int n) {
        std::vector<int> out;
        const auto* w = reinterpret_cast<const uint16_t*>(comBuff);
        for (int i = 0, at = 0; i < n; ++i) {
            out.push_back(w[at]);
            at += 1 + w[at];
        }
        return out;
    }

    sMEMX* savedPool_ = nullptr;
    sQENENGINE* savedEngine_ = qenEngine;
    uint8_t widths_[JAP_NUM_CODES] = {};
};

TEST_F(FontTest, SlotsOwnTheirPagesAndRefuseNumbersOutsideTheEight) {
    const int before = memxGetUsedMem(&pool_);
    FontBuilder a, b;
    a.pages(3).height(12);
    b.height(20);
    {
        TraceRecorder trace;
        for (int bad : {-1, 8, 1000}) {
            EXPECT_EQ(ctx_.SetFontSlot(&a.map(), bad), 0) << bad;
            EXPECT_EQ(ctx_.SetFontHeight(bad, 5), 0);
            EXPECT_EQ(ctx_.TextGetHeight(bad), 0);
        }
        EXPECT_EQ(trace.count("refused"), 9);
    }
    ASSERT_EQ(ctx_.SetFontSlot(&a.map(), 2), 1);
    ASSERT_EQ(ctx_.SetFontSlot(&b.map(), 5), 1);
    EXPECT_EQ(ctx_.TextGetHeight(2), 12);
    EXPECT_EQ(pPS2Context->Fonts[2].pPages, a.page(0));

    // An empty slot gives way to the highest loaded one; with none loaded it stays.
    ctx_.SetFont(2);
    EXPECT_EQ(pPS2Context->pCurrentFont, &pPS2Context->Fonts[2]);
    ctx_.SetFont(7);
    EXPECT_EQ(pPS2Context->pCurrentFont, &pPS2Context->Fonts[5]);

    // A map that is not a font leaves the slot empty.
    sGDBMAP texture{};
    texture.pixels = &b.record();
    EXPECT_EQ(ctx_.SetFontSlot(&texture, 5), 0);
    EXPECT_EQ(pPS2Context->Fonts[5].PageWidth, 0);
    ctx_.SetFont(7);
    EXPECT_EQ(pPS2Context->pCurrentFont, &pPS2Context->Fonts[2]);

    // Emptying frees the pages, their headers and the page array.
    ctx_.SetFontSlot(nullptr, 2);
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    ctx_.SetFont(4);
    EXPECT_EQ(pPS2Context->pCurrentFont, &pPS2Context->Fonts[4]);
}

// A level's script sets one loaded font into several slots and may set it again where it is;
// the level's release then empties every slot. The pages are freed once, by the last slot.
TEST_F(FontTest, OneFontInSeveralSlotsIsFreedOnceByTheLastSlot) {
    const int before = memxGetUsedMem(&pool_);
    FontBuilder font;
    font.pages(2, 128, 24).height(24);
    for (int slot : {0, 0, 1, 2, 1}) {
        ASSERT_EQ(ctx_.SetFontSlot(&font.map(), slot), 1);
    }
    EXPECT_NE(font.page(1)->info, nullptr);
    TraceRecorder trace;
    ctx_.SetFontSlot(nullptr, 0);
    ctx_.SetFontSlot(nullptr, 2);
    ASSERT_NE(font.page(1)->info, nullptr);
    EXPECT_EQ(font.page(1)->info->Width, 128);
    ctx_.SetFont(1);
    EXPECT_EQ(ctx_.TextGetHeight(1), 24);
    ctx_.SetFontSlot(nullptr, 1);
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(FontTest, GlyphsAreSpritesCutFromTheirPage) {
    FontBuilder font;
    font.pages(2, 256, 20).height(16).glyph('A', 40, 12, 1).glyph('B', 64, 10, 0);
    install(font);
    ctx_.textout("A\\nB C", 6, 10, 5);
    const auto s = sprites();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].x0, 10);
    EXPECT_EQ(s[0].x1, 22);
    EXPECT_EQ(s[0].y0, 5);
    EXPECT_EQ(s[0].y1, 21);
    EXPECT_FLOAT_EQ(s[0].u0, 40.0f / 256);
    EXPECT_FLOAT_EQ(s[0].u1, 52.0f / 256);
    EXPECT_FLOAT_EQ(s[0].v0, 0.0f);
    EXPECT_FLOAT_EQ(s[0].v1, 0.5f); // 16 of a page 20 high, held in 32
    EXPECT_EQ(s[0].colour, 0x11223344u);
    EXPECT_EQ(s[0].mapSlot, hostAddr(font.page(1)));
    EXPECT_EQ(s[1].mapSlot, hostAddr(font.page(0)));
    // The newline takes no room; a space advances without a sprite.
    EXPECT_EQ(xs(), (std::vector<int>{10, 23, 34 + 9}));

    pPS2Context->TextScale = 1.5f;
    pPS2Context->CharSpacing = 3;
    pPS2Context->List2D.Clear();
    ctx_.textout("AB", 2, 0, 0);
    EXPECT_EQ(xs(), (std::vector<int>{0, 22})); // (12 + 3) x 1.5 truncated
    EXPECT_EQ(sprites()[0].x1, 18);
    EXPECT_EQ(sprites()[0].y1, 24);
    EXPECT_EQ(ctx_.GetWidth((unsigned char*)"AB", 2), 22 + 19);
    EXPECT_EQ(ctx_.ResetFontParams(), 1);
    EXPECT_EQ(pPS2Context->CharSpacing, 1);
    EXPECT_EQ(pPS2Context->TextScale, 1.0f);
}

TEST_F(FontTest, ImmediateSpriteModeSendsGlyphsToTheSpriteListWithTheClip) {
    FontBuilder font;
    font.pages(1, 128, 16).glyph('A', 16, 12);
    install(font);
    ctx_.SetClipRect(300, 6, 5, 2000); // sorted and held to the screen for the GS
    pPS2Context->ImmediateSprite = 1;
    g_SpriteList.ClearList();
    ctx_.textout("AA", 2, 10, 20);
    japanese(10, 1);
    ctx_.japdrawchar(40, 50, 9);
    pPS2Context->ImmediateSprite = 0;
    EXPECT_TRUE(sprites().empty());
    ASSERT_EQ(g_SpriteList.Count, 3);
    const SSprite& s = g_SpriteList.Sprites[1];
    EXPECT_EQ((std::vector<int>{s.x[0], s.x[1], s.x[2], s.x[3]}),
              (std::vector<int>{23, 35, 35, 23}));
    EXPECT_EQ((std::vector<int>{s.y[0], s.y[1], s.y[2], s.y[3]}),
              (std::vector<int>{20, 20, 36, 36}));
    EXPECT_EQ((std::vector<float>{s.s[0], s.s[1], s.s[2], s.s[3]}),
              (std::vector<float>{0.125f, 0.21875f, 0.21875f, 0.125f}));
    EXPECT_EQ((std::vector<float>{s.t[0], s.t[1], s.t[2], s.t[3]}),
              (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ((std::vector<int>{s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]}),
              (std::vector<int>{5, 6, 300, 448}));
    EXPECT_EQ(s.z[2], 1u); // the 2D depth
    EXPECT_EQ(s.colour, 0x11223344u);
    EXPECT_EQ(s.mapSlot, hostAddr(font.page(0)));
    EXPECT_EQ(g_SpriteList.Sprites[2].mapSlot, hostAddr(&mapslots[0]));
    EXPECT_EQ(g_SpriteList.Sprites[2].x[2], 64);
    g_SpriteList.ClearList();
}

TEST_F(FontTest, SpecialAndHighCodesDrawTheGlyphTheirEntryNames) {
    FontBuilder font;
    font.pages(2).glyph(' ', 0, 6).glyph(170, 100, 7).glyph(174, 120, 9).glyph(200, 140, 5);
    font.glyph(201, 150, 4).alias(201, 'A').glyph('A', 30, 11, 1);
    font.glyph(160, 0, 20).glyph(202, 160, 3, 2); // page 2 does not exist
    install(font);
    ctx_.textout("\xA0\xAE\xC8\xC9\xCA\x01x", 7, 0, 0);
    const auto s = sprites();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_FLOAT_EQ(s[0].u0, 0.0f);                  // 160: the space glyph
    EXPECT_EQ(s[0].x1 - s[0].x0, 6);                 // ... its width
    EXPECT_FLOAT_EQ(s[1].u0, 100.0f / 256);          // 174: the glyph of 170
    EXPECT_FLOAT_EQ(s[2].u0, 140.0f / 256);          // 200, read unsigned
    EXPECT_EQ(s[3].mapSlot, hostAddr(font.page(1))); // 201 draws A's glyph
    EXPECT_EQ(s[3].x1 - s[3].x0, 11);
    // Each code advances by its own entry: 20, 9, 5, 4, the missing page's 3; 1 adds none.
    EXPECT_EQ(xs(), (std::vector<int>{0, 21, 31, 37, 46}));
    // Measuring counts 160 as a space and 174 as 170.
    EXPECT_EQ(ctx_.GetWidth((unsigned char*)"\xA0\xAE\\n\x05", 5), 7 + 8);
}

TEST_F(FontTest, NothingIsDrawnWithoutAFontOrWhileTheEngineHides2D) {
    ctx_.textout("AB", 2, 0, 0);
    ctx_.TextOutG("AB", 0, 0, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    EXPECT_EQ(ctx_.GetWidth((unsigned char*)"AB", 2), 0);
    EXPECT_TRUE(sprites().empty());

    FontBuilder font;
    install(font);
    auto engine = std::make_unique<sQENENGINE>();
    qenEngine = engine.get();
    engine->Flags = QEN_ENFLAG_RUNNING; // not what hides 2D
    ctx_.textout("A", 1, 0, 0);
    EXPECT_EQ(sprites().size(), 1u);
    engine->DisplayState = 1;
    ctx_.textout("AB", 2, 0, 0);
    japanese(10);
    ctx_.japdrawchar(0, 0, 5);
    EXPECT_EQ(sprites().size(), 1u);
}

TEST_F(FontTest, LinesAreJustifiedAndSteppedByTheLineHeight) {
    FontBuilder font;
    font.height(16);
    install(font);
    struct Case {
        GFX_TEXT_JUSTIF h, v;
        std::vector<int> x;
        int firstY;
    };
    // Lines "AB", "C" (ended by \N) and "x"; each glyph 8 + 1 wide.
    const Case cases[] = {
        {GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP, {100, 109, 100, 100}, 50},
        {GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE, {91, 100, 96, 96}, 50 - 25}, // 3 x 17 x 0.5
        {GFX_JUSTIF_RIGHT, GFX_JUSTIF_BOTTOM, {82, 91, 91, 91}, 50 - 51},
    };
    for (const Case& c : cases) {
        pPS2Context->List2D.Clear();
        EXPECT_EQ(ctx_.TextOutG("AB\nC\\Nx", 100, 50, c.h, c.v), 3);
        EXPECT_EQ(xs(), c.x) << int(c.h);
        const auto s = sprites();
        ASSERT_EQ(s.size(), 4u);
        EXPECT_EQ(s[0].y0, c.firstY);
        EXPECT_EQ(s[2].y0, c.firstY + 17);
        EXPECT_EQ(s[3].y0, c.firstY + 34);
    }
    pPS2Context->List2D.Clear();
    ctx_.TextOutG("AB", 0, 0, GFX_TEXT_JUSTIF(3), GFX_JUSTIF_TOP);
    ctx_.TextOutG("", 0, 0, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    EXPECT_TRUE(sprites().empty());
}

TEST_F(FontTest, WrappingBreaksAtSpacesInsertsNewlinesAndCutsWhatCannotFit) {
    FontBuilder font; // 8 wide: 9 a character
    font.glyph('W', 0, 50);
    install(font);
    struct Case {
        const char* text;
        unsigned width;
        const char* lines;
        int count;
    };
    const Case cases[] = {
        {"ab\ncd e", 0, "ab\ncd e", 2},    // width 0 only counts newlines
        {"aa bb", 30, "aa\nbb", 2},        // the space becomes the newline
        {"aa bbb", 30, "aa\nbbb\n", 3},    // the terminator needs room too
        {" abcd", 30, " ab\ncd", 2},       // a leading space never breaks
        {"abcdefg", 30, "abc\ndef\ng", 3}, // a long word is broken where it overflows
        {"Wab", 30, "", 1},                // a glyph wider than the line: cut at once
        {"ab\nWxy", 30, "ab\n", 2},        // ... also at a line's start
        {"ab\ncd", 100, "ab\ncd", 2},
    };
    for (const Case& c : cases) {
        unsigned char out[kTextBufferSize];
        EXPECT_EQ(ctx_.TextRectangleFormat((unsigned char*)c.text, out, c.width), c.count)
            << c.text;
        EXPECT_STREQ((const char*)out, c.lines) << c.text;
    }

    // TextOutJ draws the lines one line height + 1 apart and returns the y below them.
    EXPECT_EQ(ctx_.TextOutJ("aa bb", 10, 40, GFX_JUSTIF_LEFT, 30), 40 + 2 * 17);
    const auto s = sprites();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[2].x0, 10);
    EXPECT_EQ(s[2].y0, 57);
    EXPECT_EQ(ctx_.TextOutJ("", 10, 40, GFX_JUSTIF_LEFT, 30), 40);
    EXPECT_EQ(ctx_.TextPredictHeight("aa bbb", 30), 3 * 17);
    EXPECT_EQ(ctx_.TextPredictLastLineWidth("aa bb cc", 30), 18);
    EXPECT_EQ(ctx_.TextPredictLastLineWidth("aa", 30), 18);
    EXPECT_EQ(ctx_.TextPredictLastLineWidth("", 30), 0);
}

TEST_F(FontTest, TextGetWidthMeasuresInTheGivenFontAndKeepsTheCurrentOne) {
    FontBuilder narrow, wide;
    wide.widths(20);
    install(narrow, 0);
    install(wide, 3);
    ctx_.SetFont(0);
    EXPECT_EQ(ctx_.TextGetWidth(3, "abc"), 63);
    EXPECT_EQ(pPS2Context->pCurrentFont, &pPS2Context->Fonts[0]);
    EXPECT_EQ(ctx_.TextGetWidth(9, "abc"), 0);
}

// Texts longer than the work buffer, or of more lines than it counts, are cut to it.
TEST_F(FontTest, LongTextsAreCutToTheWorkBuffers) {
    FontBuilder font;
    install(font);
    std::string big(4096, 'a');
    for (size_t i = 7; i < big.size(); i += 8) {
        big[i] = i % 64 == 63 ? '\n' : ' ';
    }
    TraceRecorder trace;
    EXPECT_EQ(ctx_.TextOutG(big.c_str(), 0, 0, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP), kTextMaxLines);
    EXPECT_TRUE(trace.contains("cut"));
    std::vector<unsigned char> out(kTextBufferSize);
    const int lines = ctx_.TextRectangleFormat((unsigned char*)big.c_str(), out.data(), 30);
    EXPECT_GT(lines, 200);
    EXPECT_EQ(std::strlen((const char*)out.data()), size_t(kTextBufferSize - 1));

    // Inserted newlines push the text against the buffer's end: its last bytes go, and the
    // layout stops when only the terminator is left, after 511 lines "bbb\n" and one "bbb".
    const std::string word(3000, 'b');
    EXPECT_EQ(ctx_.TextRectangleFormat((unsigned char*)word.c_str(), out.data(), 30), 512);
    EXPECT_EQ(std::strlen((const char*)out.data()), size_t(kTextBufferSize - 1));
    EXPECT_EQ(ctx_.TextOutJ(word.c_str(), 0, 0, GFX_JUSTIF_CENTRE, 30), 17 * 512);
    EXPECT_EQ(ctx_.TextPredictLastLineWidth(word.c_str(), 30), 27);
    EXPECT_EQ(ctx_.TextPredictHeight(big.c_str(), 1), 17); // cut before its first glyph
}

TEST_F(FontTest, JapaneseGlyphsComeFromTheirPageCell) {
    japanese(10, 2);
    pPS2Context->Color2D = 0x55667788;
    const auto s = glyphString({70, 0x8000 | 9, 130});
    ctx_.japtextout(text(s), 5, 7);
    const auto sp = sprites();
    ASSERT_EQ(sp.size(), 2u); // 130 lies on page 2 of 2
    EXPECT_EQ(sp[0].mapSlot, hostAddr(&mapslots[1]));
    EXPECT_EQ(sp[0].x0, 5);
    EXPECT_EQ(sp[0].x1, 29);
    EXPECT_EQ(sp[0].y1, 31);
    EXPECT_FLOAT_EQ(sp[0].u0, 0.75f); // column 6
    EXPECT_FLOAT_EQ(sp[0].v0, 0.0f);
    EXPECT_FLOAT_EQ(sp[0].u1, 0.875f);
    EXPECT_FLOAT_EQ(sp[1].u0, 0.125f); // 9: column 1, row 1 of page 0
    EXPECT_FLOAT_EQ(sp[1].v0, 0.125f);
    EXPECT_EQ(sp[1].x0, 17);
    EXPECT_EQ(sp[1].colour, 0x55667788u);
    EXPECT_EQ(ctx_.TextGetWidth(0, text(s)), 36);
    EXPECT_EQ(ctx_.TextGetHeight(0), 26);
}

TEST_F(FontTest, JapaneseLinesCloseOnWidthMarksAndPageBreaks) {
    japanese(10); // 12 a glyph with its gap
    struct Case {
        std::vector<uint16_t> codes;
        unsigned width;
        std::vector<int> lines;
        std::vector<unsigned short> breaks;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 30, {2, 2, 1}, {65535}},
        {{1, 2, 3, 4}, 30, {2, 2}, {65535}},
        {{1, 2, 3, 4}, 34, {3, 1}, {65535}}, // the next glyph's gap is not counted yet // an open
                                             // last line with glyphs counts
        {{1, 0x8000 | 2, 3}, 100, {2, 1}, {65535}},
        {{1, 0x4000 | 2, 3, 0x4000 | 4}, 100, {2, 2}, {0, 1, 65535}},
        {{1, 0x8000 | 2}, 100, {2}, {65535}}, // an empty last line does not count
        {{1, 2}, 5, {0, 1, 1}, {65535}},      // too wide: the empty first line closes too
    };
    for (const Case& c : cases) {
        const auto s = glyphString(c.codes);
        const int n = ctx_.TextRectangleFormat((unsigned char*)text(s), comBuff, c.width);
        EXPECT_EQ(japLines(n), c.lines) << c.codes.size() << " " << c.width;
        std::vector<unsigned short> breaks;
        for (int i = 0; i < kTextPageBreaks && (i == 0 || breaks.back() != 65535); ++i) {
            breaks.push_back(gsncPageBreaks[i]);
        }
        EXPECT_EQ(breaks, c.breaks);
    }

    // A text whose first word is 36 starts each further line with glyph 37.
    std::vector<uint16_t> indented(36, 1);
    const auto s = glyphString(indented);
    const int n = ctx_.TextRectangleFormat((unsigned char*)text(s), comBuff, 30);
    EXPECT_EQ(japLines(n)[0], 2);
    EXPECT_EQ(japLines(n)[1], 2);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(comBuff)[4], 37);
    EXPECT_EQ(ctx_.comJapTextPredictHeight(text(glyphString({1, 2, 3})), 30), 2 * 27);
    EXPECT_EQ(ctx_.TextPredictLastLineWidth(text(glyphString({1, 2, 3})), 30), 12);
}

TEST_F(FontTest, JapaneseTextOutJustifiesEachLineAndCutsAtTheBuffer) {
    japanese(10);
    const auto s = glyphString({1, 2, 3});
    EXPECT_EQ(ctx_.TextOutJ(text(s), 100, 10, GFX_JUSTIF_RIGHT, 30), 10 + 3 * 27);
    EXPECT_EQ(xs(), (std::vector<int>{76, 88, 88}));
    EXPECT_EQ(sprites()[2].y0, 37);
    EXPECT_EQ(ctx_.TextOutJ(text(glyphString({})), 100, 10, GFX_JUSTIF_RIGHT, 30), 10);

    // Page breaks past 31 are not recorded; glyphs past the buffer are cut.
    std::vector<uint16_t> many(3000, 0x4000 | 1);
    many[0] = 1;
    const auto big = glyphString(many);
    TraceRecorder trace;
    const int n = ctx_.TextRectangleFormat((unsigned char*)text(big), comBuff, 1000);
    EXPECT_EQ(n, 511); // a line of 2 glyphs, then 510 of one, two words each
    EXPECT_EQ(gsncPageBreaks[31], 65535);
    EXPECT_TRUE(trace.contains("cut"));
    // Break marks in the count word are not part of the count.
    auto marked = glyphString({1, 2});
    marked[0] |= 0x8000;
    EXPECT_EQ(ctx_.TextGetWidth(0, text(marked)), 24);
}

} // namespace
