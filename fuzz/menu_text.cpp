// Types any texts in typed text widgets of any sizes that share one line buffer: every way of
// showing a text (pushes past the stack included), any character widths and frame times, each
// text typed until it finishes or a bound of updates. No line may lose its terminator and
// nothing may be written outside the buffer (held in a block of exactly its size).
// Input: widget count (low 2 bits, + 1), space width, character width, text height, frame time
// in ms (u16), appear coefficient x 64, then per widget its width (s16) and height / 8 (u8),
// then texts, each ended by a 0 byte: the first byte of a text picks the widget (low 2 bits)
// and the way (next 2 bits).
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "support/FakeGfxContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kHead = 7;
constexpr int kUpdates = 400;

// Widths from the input, without keeping a record of the calls.
class MeasuringGfx : public FakeGfxContext {
public:
    int space = 8, glyph = 8, height = 13;
    int TextGetWidth(int, const char* text) override {
        int w = 0;
        for (const char* p = text; *p; ++p) {
            w += *p == ' ' ? space : glyph;
        }
        return w;
    }
    int TextGetHeight(int) override { return height; }
    void Set2DColor(unsigned int) override {}
    int TextOutG(const char*, int, int, GFX_TEXT_JUSTIF, GFX_TEXT_JUSTIF) override { return 1; }
    int Draw2DTextRectReg(int, int, int, int, int, int, signed char, float) override { return 1; }
    void SetRenderModel(GFX_RENDERMODEL) override {}
    void SetFont(int) override {}
};

void checkLines(const ZVBhv_MenuText& t) {
    for (int i = 0; i < t.LineCount; ++i) {
        const char* line = t.Line(i);
        if (!line || !std::memchr(line, 0, ZVBHV_MENUTEXT_LINESIZE)) {
            std::abort();
        }
    }
}

int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    if (size < kHead) {
        return 0;
    }
    const int count = (data[0] & 3) + 1;
    MeasuringGfx gfx;
    gfx.space = data[1];
    gfx.glyph = data[2];
    gfx.height = data[3];
    const float dt = float(data[4] | data[5] << 8) / 1000.0f;
    const float appear = float(data[6]) / 64.0f;
    size_t at = kHead;
    if (size < at + 3 * size_t(count)) {
        return 0;
    }
    std::unique_ptr<char[]> buffer(new char[ZVBHV_MENUTEXT_BUFFERSIZE]);
    std::memset(buffer.get(), 'B', ZVBHV_MENUTEXT_BUFFERSIZE);
    ZVBhv_MenuText::pBuffer = buffer.get();
    ZVBhv_MenuText::Reset();
    std::vector<std::unique_ptr<ZVBhv_MenuText>> widgets;
    for (int i = 0; i < count; ++i, at += 3) {
        auto t = std::make_unique<ZVBhv_MenuText>();
        t->Create();
        t->SetAppearCoef(appear);
        t->SetSize(10, 20, int16_t(data[at] | data[at + 1] << 8), data[at + 2] * 8);
        t->Open();
        t->Update(1.0f);
        widgets.push_back(std::move(t));
    }
    // The widgets keep pointers to the texts: they all live until the end.
    std::vector<std::string> texts;
    for (size_t start = at; start < size;) {
        const void* end = std::memchr(data + start, 0, size - start);
        const size_t stop = end ? size_t(static_cast<const uint8_t*>(end) - data) : size;
        texts.emplace_back(reinterpret_cast<const char*>(data + start), stop - start);
        start = stop + 1;
    }
    for (const std::string& text : texts) {
        if (text.empty()) {
            continue;
        }
        const uint8_t pick = uint8_t(text[0]);
        ZVBhv_MenuText& t = *widgets[size_t(pick & 3) % widgets.size()];
        t.SetText(text.c_str() + 1, ZVBHV_MENUTEXT_WAY((pick >> 2) % 3));
        for (int u = 0; u < kUpdates && t.State != ZVBHV_MENUTEXT_FINISHED; ++u) {
            t.Update(dt);
            checkLines(t);
        }
        t.Draw();
    }
    ZVBhv_MenuText::pBuffer = nullptr;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
