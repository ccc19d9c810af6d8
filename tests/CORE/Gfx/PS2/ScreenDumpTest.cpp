// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/TGALoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/Display.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Kernel.h"
#include "support/DiscBuilder.h"
#include "support/GfxPipeline.h"
#include "support/TgaBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// NTSC buffers: the 16-bit front buffer at block 0, the 32-bit back buffer at page 70.
constexpr uint32_t kBackBlock = 70 * 32;
// A 24-bit picture of this size takes 640 * 448 * 3 = 860160 bytes, the body the dump tests expect
// after the 18-byte header.
constexpr int kW = 640, kH = 448;

// The buffers of the NTSC screen mode as a display reports them; frame mode 1 puts the two
// fields in the halves of the front buffer.
class NtscDisplay : public CIDisplay {
public:
    // The mode goes straight into the base class's miFrameMode. The fixture's display keeps 0;
    // only the interleaving test passes 1.
    explicit NtscDisplay(short frameMode = 0) { miFrameMode = frameMode; }
    int SetScreenMode(int, int, int, int, int, int, int, short, short, short) override { return 1; }
    int ChangeScreenMode(int, int, int, int, int, int, int) override { return 0; }
    void SetBackgroundColour(unsigned char, unsigned char, unsigned char, unsigned char) override {}
    int ClearScreen() override { return 1; }
    int ClearZBuffer() override { return 1; }
    int BlitAndFlip() override { return 1; }
    int GetFrontBufferWidth() override { return 640; }
    int GetFrontBufferHeight() override { return 448; }
    int GetFrontBufferPSM() override { return GS_PSMCT16S; }
    int GetFrontBufferBPP() override { return 16; }
    int GetFrontBufferPtr() override { return 0; }
    int GetBackBufferWidth() override { return 640; }
    int GetBackBufferHeight() override { return 448; }
    void SetBackBufferWidth(int) override {}
    void SetBackBufferHeight(int) override {}
    int GetBackBufferPSM() override { return GS_PSMCT32; }
    int GetBackBufferBPP() override { return 32; }
    // Counted in pages, where kBackBlock gives the same place in blocks: 70 * 32 = 2240. Change
    // both together, or the tests fill one place while the dump reads another.
    int GetBackBufferPtr() override { return 70; }
    int GetZBufferWidth() override { return 640; }
    int GetZBufferHeight() override { return 448; }
    int GetZBufferPSM() override { return GS_PSMZ24; }
    int GetZBufferBPP() override { return 24; }
    int GetZBufferPtr() override { return 210; }
    void ScreenBrightness(unsigned char) override {}
};

class ScreenDumpTest : public GfxPipelineTest {
protected:
    // The software GS, one for the program.
    static HostGs& gs() {
        // Built on first use and never deleted, so the tests share one device and its memory; that
        // is why SetUp has to reset it.
        static HostGs* g = [] {
            HostHeapScope heap;
            return new HostGs;
        }();
        return *g;
    }
    // The base fixture comes up first, and what it or the program had in place (the sink, pool 0)
    // is saved before it is replaced, so that TearDown can put it back.
    void SetUp() override {
        GfxPipelineTest::SetUp();
        gs().reset();
        previousSink_ = hostGsSetSink(&gs());
        // This pool covers 8 to 16 MiB of main memory and the global pool below 24 to 25 MiB, so
        // the two do not overlap. Tests compare free bytes in them before and after a call to find
        // memory that was not given back.
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 8 * 1024 * 1024, 16);
        savedPool_ = KELT.gfxContext.pools[0];
        KELT.gfxContext.pools[0] = &pool_;
        memxInitialize(&KELT.globalPool, hostMainMemory() + 24 * 1024 * 1024, 1024 * 1024, 16);
        hostSetHostRoot(disc_.root().c_str());
    }
    // Undoes SetUp in reverse. Pool 0 is pointed back at the saved pool before pool_ is released,
    // so the context does not keep a pointer to a pool that is gone.
    void TearDown() override {
        hostSetHostRoot(nullptr);
        memxRelease(&KELT.globalPool);
        KELT.globalPool = sMEMX{};
        KELT.gfxContext.pools[0] = savedPool_;
        memxRelease(&pool_);
        hostGsSetSink(previousSink_);
        GfxPipelineTest::TearDown();
    }
    // A file that cannot be opened gives an empty vector, so callers assert the size before they
    // index into it.
    Bytes HostFile(const std::string& name) const {
        std::ifstream in(disc_.path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Red and green follow x and y, and blue mixes both, so a swapped channel or a misplaced row
    // changes the result. At (300, 2): red 300 & 255 = 44, green 2, blue 306 & 255 = 50, alpha
    // 0x80, together 0x8032022C.
    static uint32_t BackPixel(int x, int y) {
        return uint32_t(x & 255) | uint32_t(y & 255) << 8 | uint32_t((x + 3 * y) & 255) << 16 |
               0x80u << 24;
    }
    void FillBack() {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The buffer width is given in units of 64 pixels: 640 / 64 = 10.
                gs().memory().write(GS_PSMCT32, kBackBlock, kW / 64, uint32_t(x), uint32_t(y),
                                    BackPixel(x, y));
            }
        }
    }

    sMEMX pool_{};
    sMEMX* savedPool_ = nullptr;
    DiscBuilder disc_;
    NtscDisplay display_;
    GsSink* previousSink_ = nullptr;
};

TEST_F(ScreenDumpTest, TheBackBufferIsWrittenBottomRowFirstAsBgr) {
    FillBack();
    const int before = memxGetFreeMem(&pool_);
    ASSERT_EQ(ScreenDump(&display_, "host0:DUSKVANE/ScreenDump000.tga", 0), 1);
    const Bytes file = HostFile("ScreenDump000.tga");
    ASSERT_EQ(file.size(), 18u + 860160u);
    const Bytes header = TgaBuilder(kW, kH, 24).build();
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header);
    // Wrong pixels are counted and checked once, as a fault could otherwise print up to 286720
    // failures.
    int wrong = 0;
    for (int r = 0; r < kH; ++r) {
        for (int x = 0; x < kW; ++x) {
            // File row 0 must hold screen row 447 and file row 447 screen row 0.
            const uint32_t p = BackPixel(x, kH - 1 - r);
            const uint8_t* o = &file[size_t(18 + (r * kW + x) * 3)];
            // Blue sits in bits 16 to 23 of the GS pixel but comes first in the file, then green,
            // then red. Alpha is dropped.
            wrong += o[0] != uint8_t(p >> 16) || o[1] != uint8_t(p >> 8) || o[2] != uint8_t(p);
        }
    }
    EXPECT_EQ(wrong, 0);
    // The working memory of a dump that succeeds must be back in the pool too.
    EXPECT_EQ(memxGetFreeMem(&pool_), before);
}

TEST_F(ScreenDumpTest, SixteenBitFieldsAreInterleaved) {
    NtscDisplay display(1);
    // Green and blue together name the row: y = 32 * blue + green, so y = 447 gives blue 13 and
    // green 31. A line taken from the wrong field therefore cannot pass for the right one.
    auto front = [](int x, int y) {
        return uint32_t(x & 31) | uint32_t(y & 31) << 5 | uint32_t(y >> 5) << 10 | 0x8000u;
    };
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            gs().memory().write(GS_PSMCT16S, 0, kW / 64, uint32_t(x), uint32_t(y), front(x, y));
        }
    }
    // The last argument selects the buffer: 1 reads the front buffer here, where 0 reads the back
    // buffer in the test above.
    ASSERT_EQ(ScreenDump(&display, "host0:DUSKVANE/front.tga", 1), 1);
    const Bytes file = HostFile("front.tga");
    ASSERT_EQ(file.size(), 18u + 860160u);
    // Each 5-bit channel v becomes v << 3 | v >> 2.
    auto expand = [](uint32_t v) { return uint8_t((v & 31) << 3 | (v & 31) >> 2); };
    int wrong = 0;
    for (int r = 0; r < kH; ++r) {
        // Even file rows come from the lower half of the buffer and odd ones from the upper half,
        // each walked upwards: r = 0, 1, 2, 3 read rows 447, 223, 446, 222, and r = 447 reads row
        // 0.
        const int src = (r % 2 == 0) ? kH - 1 - r / 2 : kH / 2 - 1 - r / 2;
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = front(x, src);
            const uint8_t* o = &file[size_t(18 + (r * kW + x) * 3)];
            wrong += o[0] != expand(p >> 10) || o[1] != expand(p >> 5) || o[2] != expand(p);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenDumpTest, NothingIsWrittenWhenTheDumpCannotBeMade) {
    const int before = memxGetFreeMem(&pool_);
    EXPECT_EQ(ScreenDump(nullptr, "host0:DUSKVANE/a.tga", 0), 0);
    EXPECT_EQ(ScreenDump(&display_, "host0:NOFOLDER/a.tga", 0), 0);
    EXPECT_EQ(memxGetFreeMem(&pool_), before);
    memxRelease(&pool_);
    // 1 MiB is 1048576 bytes: room for the 860160 bytes of the 24-bit picture, but not for 640 *
    // 448 * 4 = 1146880 bytes of 32-bit screen. The dump must then return 0 and leave no file
    // behind.
    memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 1024 * 1024, 16);
    EXPECT_EQ(ScreenDump(&display_, "host0:DUSKVANE/b.tga", 0), 0);
    EXPECT_FALSE(std::filesystem::exists(disc_.path("b.tga")));
}

TEST_F(ScreenDumpTest, StoreImageReadsStripsOf64Rows) {
    FillBack();
    log.clear();
    const int flushes = hostFlushCacheCount();
    auto* dst = static_cast<uint32_t*>(memxAllocate(kW * 150 * 4, nullptr, "", 0, &pool_));
    ASSERT_NE(dst, nullptr);
    // 150 rows split into strips of 64, 64 and 22, so the short last strip is covered as well.
    StoreImage(dst, kBackBlock, kW, 150, kW, GS_PSMCT32);
    std::vector<uint64_t> trxreg, trxpos;
    for (const auto& w : log.regWrites(3)) {
        if (w.reg == GS_TRXREG) {
            trxreg.push_back(w.value);
        } else if (w.reg == GS_TRXPOS) {
            trxpos.push_back(w.value);
        }
    }
    // TRXREG holds the width in the low word and the height from bit 32; TRXPOS, checked next,
    // holds the source row from bit 16.
    EXPECT_EQ(trxreg,
              (std::vector<uint64_t>{640 | 64ull << 32, 640 | 64ull << 32, 640 | 22ull << 32}));
    EXPECT_EQ(trxpos, (std::vector<uint64_t>{0, 64ull << 16, 128ull << 16}));
    EXPECT_EQ(hostFlushCacheCount() - flushes, 3);
    EXPECT_EQ(dst[0], BackPixel(0, 0));
    // The last of the 96000 pixels lies in the third strip, so it is right only if the destination
    // advanced by whole strips.
    EXPECT_EQ(dst[149 * kW + 639], BackPixel(639, 149));
}

TEST_F(ScreenDumpTest, ScreenModifyRecoloursByTheBrightestChannel) {
    // Brightest channels and their curve entries, worked out by hand: for t = i / 127,
    // a = 1 - (1 - t^2)^3, G = 255a, R = G (1 - (1 - t^3)^3), B = G (1 - (1 - t^8)^7).
    struct Case {
        int x, y;
        uint32_t pixel, expected;
    };
    // The brightest channel is red, blue and green in turn in the first three cases, so a curve
    // looked up by one fixed channel would fail. The expected alpha is 0, though five of the six
    // pixels start with 0x80. The corners (0, 0) and (639, 447) show that the whole screen is
    // covered.
    const Case cases[] = {
        {0, 0, 0x80000040, 0x00049532},   // 64: (50, 149, 4)
        {5, 70, 0x80200000, 0x00002D02},  // 32: (2, 45, 0)
        {9, 200, 0x00006410, 0x00A2F1D0}, // 100: (208, 241, 162)
        {639, 447, 0x807F0000, 0x00FFFFFF}, {100, 300, 0x80C80000, 0x00FFFFFF}, // 200: clamped
        {1, 1, 0x80000000, 0x00000000},
    };
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            gs().memory().write(GS_PSMCT32, kBackBlock, kW / 64, uint32_t(x), uint32_t(y), 0);
        }
    }
    for (const Case& c : cases) {
        gs().memory().write(GS_PSMCT32, kBackBlock, kW / 64, uint32_t(c.x), uint32_t(c.y), c.pixel);
    }
    // Here the global pool is watched, not pool_: it must have the same free bytes once the call
    // returns.
    const int before = memxGetFreeMem(&KELT.globalPool);
    ScreenModify(&display_, nullptr, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(gs().memory().read(GS_PSMCT32, kBackBlock, kW / 64, uint32_t(c.x), uint32_t(c.y)),
                  c.expected)
            << c.x << ", " << c.y;
    }
    EXPECT_EQ(memxGetFreeMem(&KELT.globalPool), before);
}

} // namespace
