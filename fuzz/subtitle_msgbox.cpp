// A text table made of arbitrary bytes and read by the database's text loader, each of its texts
// then shown in the subtitle bar (paged, updated and drawn in and out of movie mode) and in the
// message box (laid out by id and as text, drawn), in the edition the first byte picks. Lines
// are broken by the platform's own formatter over a fixed font; the rest of the drawing is
// recorded. Nothing may write past a buffer or crash.
// Input: edition (byte % 3), text count (byte, at most 40), declared text size (u16), the
// offsets (u32 each), then the text bytes.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/MsgBox.h"
#include "BHVLIB/SubtitleBar.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GM = ZVBhv_GameManager;
constexpr size_t kHead = 4;
constexpr unsigned kMostTexts = 40;

sPS2CONTEXT gState;
uint8_t gGlyphWidths[JAP_NUM_CODES];

// The recording context, its lines broken and measured by the platform's formatter.
class FormattingGfx : public FakeGfxContext {
public:
    FormattingGfx() {
        gState = {};
        sPS2_FNTSLOT& font = gState.Fonts[0];
        font.PageWidth = 256;
        font.Height = 16;
        for (int i = 0; i < 256; ++i) {
            font.Entries[i].Width = uint8_t(5 + i % 7);
        }
        gState.pCurrentFont = &font;
        gState.TextScale = 1.0f;
        real_.pState = &gState;
        previous_ = pPS2Context;
        pPS2Context = &gState;
    }
    ~FormattingGfx() override { pPS2Context = previous_; }
    int TextRectangleFormat(unsigned char* src, unsigned char* dst, unsigned int width) override {
        return real_.TextRectangleFormat(src, dst, width);
    }
    int TextPredictHeight(const char* text, int width) override {
        return real_.TextPredictHeight(text, width);
    }
    int TextGetWidth(int font, const char* text) override { return real_.TextGetWidth(font, text); }
    int TextGetHeight(int) override { return 16; }

private:
    cGFXCONTEXT_PS2 real_;
    sPS2CONTEXT* previous_;
};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void showAll(sGDBMLT* table, const uint8_t* data, size_t size) {
    const unsigned count = table ? table->stringCount : 0;
    ZVBHV_INPUT_BUTTON_TYPE buttons[20] = {};
    for (unsigned id = 0; id <= std::min(count, kMostTexts); ++id) {
        const uint8_t b = data[id % size];
        SubtitleBar& bar = GM::m_SubtitleBar;
        bar.Display(table, id, float(b % 9) * 0.5f, 0xFFFFFFFFu, 0xFF, int(b % 5), 1, b & 1);
        for (int step = 0; step < 4; ++step) {
            bar.Update(0.4f);
            bar.Draw(0);
            bar.Draw(1);
        }
        MsgBox& box = GM::m_MsgBox;
        box.Prepare(id, ZVBHV_INPUT_BUTTON_TYPE(b % 20), uint16_t(b % 20), buttons);
        box.SwitchOn();
        box.Draw();
    }
    GM::m_SubtitleBar.Clear();
    // The input itself as one long text; in the Japanese edition a glyph string whose count
    // word is held to the words given, as the text fetch leaves it.
    std::vector<uint16_t> glyphs(1 + size / 2, 0);
    std::memcpy(glyphs.data() + 1, data, size / 2 * 2);
    glyphs[0] = uint16_t(std::min<size_t>(size / 2, JAP_LENGTH_MASK));
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* shown =
        DV_Version_Type == 2 ? reinterpret_cast<const char*>(glyphs.data()) : text.c_str();
    GM::m_MsgBox.Prepare(shown, ZVBHV_INPUT_BUTTON_TYPE(14), uint16_t(data[0] % 20), buttons);
    GM::m_MsgBox.Draw();
}

int runInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("mlt");
    if (size < kHead) {
        return 0;
    }
    const unsigned count = std::min<unsigned>(data[1], kMostTexts);
    const uint32_t declared = uint32_t(data[2] | data[3] << 8);
    std::vector<uint32_t> offsets(count, 0);
    size_t at = kHead;
    for (uint32_t& o : offsets) {
        if (at + 4 <= size) {
            o = le32(data + at);
            at += 4;
        }
    }
    const std::vector<uint8_t> text(data + std::min(at, size), data + size);
    GdbChunks entry;
    entry.master(0x80000001).value(2, uint32_t(0));
    entry.master(0x80000003).value(4, count);
    entry.slave(5, offsets.data(), offsets.size() * 4).end();
    entry.master(0x80000006).value(7, declared).slave(8, text.data(), text.size()).end();
    entry.end();
    GdbBuilder db;
    db.index({{"TEXTS", GDB_TYPE_MLT}}).load("TEXTS", entry);
    if (!fuzzWriteFile(host.path, db.file().data(), db.file().size())) {
        return 0;
    }

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    const std::string path = "host0:" + host.name;
    if (gdbInitialize(path.c_str(), &pool)) {
        sGDBMLT* table = gdbLoadMLT("TEXTS");
        const int edition = data[0] % 3;
        DV_Version_Type = edition;
        if (edition == 2) {
            std::fill(std::begin(gGlyphWidths), std::end(gGlyphWidths), uint8_t(12));
            japanesehandler.m_Widths = gGlyphWidths;
        }
        // The box keeps its text between uses; an edition never changes while a game runs, so
        // each input starts with the box made for its edition.
        GM::m_MsgBox = MsgBox();
        {
            FormattingGfx gfx;
            GM::pLevelMlt = table;
            GM::pSysGeneralMlt = table;
            showAll(table, data, size);
            GM::m_SubtitleBar.Clear();
            GM::pLevelMlt = nullptr;
            GM::pSysGeneralMlt = nullptr;
        }
        japanesehandler.Reset();
        DV_Version_Type = 0;
        gdbRelease();
    }
    memxRelease(&pool);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
