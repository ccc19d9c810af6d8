// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/NativeMaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/HostHeap.h"
#include "GfxPoolFixture.h"
#include "Host/Gs/GsRegs.h"
#include "support/ImageBuilder.h"
#include "support/TraceRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first.
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// A native map as the image holds it: the level count, the palette (B, G, R, A with entry
// i = (i, 2, 3, 200)) and the levels, level n filled with n + 1.
Bytes nativeMap(uint32_t count, int w, int h, int levels, bool withPixels = true) {
    // The count is given apart from the levels, so an image can claim more levels than it holds.
    // Without pixels only the count is written, which is what the stream carries when the bank
    // supplies the rest.
    Bytes out;
    put32(out, count);
    if (!withPixels) {
        return out;
    }
    for (int i = 0; i < 256; ++i) {
        out.insert(out.end(), {uint8_t(i), 2, 3, 200});
    }
    for (int n = 0; n < levels; ++n) {
        // Once a side has been shifted down to 0 the level is empty and adds no bytes.
        out.insert(out.end(), size_t(w >> n) * size_t(h >> n), uint8_t(n + 1));
    }
    return out;
}

class NativeMapsTest : public GfxPoolTest {
protected:
    void SetUp() override {
        folder_ = ImageBuilder::tempFolder();
        hostSetHostRoot(folder_.c_str());
        std::filesystem::create_directories(folder_ + "/LEVELS/KORVEL");
        savedPath_ = g_CurrentPath;
        g_CurrentPath = 0;
        pTextureBank = nullptr;
        pNextTextureData = nullptr;
        // The shadow maps' slots are the context's.
        static sPS2CONTEXT state;
        // The context is static and outlives each test, so slots filled by an earlier one, with
        // pointers to its textures, have to be cleared.
        std::memset(state.MapSlots, 0, sizeof(state.MapSlots));
        state_ = &state;
        savedContext_ = pPS2Context;
        pPS2Context = state_;
    }
    // The image is closed before its folder is removed, and the bank's global pointers are cleared
    // because their memory belongs to this test's pool.
    void TearDown() override {
        pPS2Context = savedContext_;
        strmCloseImage();
        ps2_sys_SetCompoundScratchBufferMemory(nullptr);
        pTextureBank = nullptr;
        pNextTextureData = nullptr;
        pTrashable = nullptr;
        g_CurrentPath = savedPath_;
        hostSetHostRoot(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The loaders take their records from the current pool; operator new, which follows it,
    // stays with the host's heap meanwhile (traces make strings).
    template <class F> auto InPool(F load) {
        HostHeapScope heap;
        sMEMX* saved = pPS2Memx;
        pPS2Memx = &pool_;
        // The result is held so that the previous pool is back in place before the caller goes on.
        auto result = load();
        pPS2Memx = saved;
        return result;
    }
    CPS2_Texture* NativeMap(unsigned kind, unsigned w, unsigned h) {
        return InPool([&] { return gfxLoadNativeMap(kind, w, h); });
    }
    sGFXNATIVEFONT* NativeFont() {
        return InPool([] { return static_cast<sGFXNATIVEFONT*>(gfxLoadNativeFont(0, 0, 0)); });
    }
    void OpenImage(const Bytes& bytes) {
        // The tag behind the bytes lets InStep tell whether a loader read exactly what belonged to
        // it, no less and no more.
        ASSERT_TRUE(ImageBuilder::writeFile(folder_ + "/image.bin",
                                            ImageBuilder().bytes(bytes).tag("after").build()));
        ASSERT_EQ(strmOpenImage("host0:image.bin", 0), 1);
    }
    // The image stands right before the closing tag.
    bool InStep() {
        // Reading the tag moves the stream on, so this can be asked once for each opened image.
        uint8_t tag[4] = {};
        return strmImageRead(tag, 4) == 4 && Bytes(tag, tag + 4) == imageTagBytes("after");
    }
    void WriteBank(const Bytes& bank) {
        ASSERT_TRUE(ImageBuilder::writeFile(folder_ + "/LEVELS/KORVEL/TEXTURES.BIN", bank));
    }
    // A front part large enough for the compound scratch buffer's layout.
    static constexpr unsigned kFront = 2 * 1024 * 1024;
    // Only the folder of this name matters to the bank, which is looked for beside it; no image is
    // written there.
    const char* kImage = "host0:LEVELS\\KORVEL\\image.bin";

    sPS2CONTEXT* state_ = nullptr;
    sPS2CONTEXT* savedContext_ = nullptr;
    std::string folder_;
    uint8_t savedPath_ = 1;
};

TEST_F(NativeMapsTest, AStreamedMapTakesItsPaletteInGsFormAndItsLevels) {
    OpenImage(nativeMap(2, 16, 16, 2));
    CPS2_Texture* t = NativeMap(1, 16, 16);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(InStep());
    EXPECT_EQ(t->mpHeader->mipCount, 2);
    EXPECT_EQ(t->mpHeader->psm, GS_PSMT8);
    // Byte 255 is the last of the 16 x 16 level and byte 63 the last of the 8 x 8 one, so both
    // have to be complete.
    EXPECT_EQ(t->mapLevels[0][255], 1);
    EXPECT_EQ(t->mapLevels[1][63], 2);
    // Entry 8 goes to place 16: R, G, B from B, G, R; alpha halved.
    EXPECT_EQ(Bytes(t->mpPalette + 64, t->mpPalette + 68), (Bytes{3, 2, 8, 100}));
    EXPECT_EQ(Bytes(t->mpPalette + 4, t->mpPalette + 8), (Bytes{3, 2, 1, 100}));
}

TEST_F(NativeMapsTest, LevelCountsBeyondTheKeptLevelsAreReadAndDropped) {
    struct Case {
        const char* what;
        uint32_t count;
        int w, h, levelsInImage, kept;
    };
    // The stream is read for the full count, down to 1 x 1, after which levels are empty. What is
    // kept is limited by the count's low byte and by the side of 8: 9 on a 16 map keeps 16 and 8,
    // 0x102 on a 32 map keeps 2, and all bits on an 8 map keep 1.
    const Case cases[] = {
        {"nine for a 16 x 16 map", 9, 16, 16, 5, 2},
        {"count whose low byte is 2", 0x102, 32, 32, 6, 2},
        {"count of every bit", 0xFFFFFFFFu, 8, 8, 4, 1},
        {"512 wide, loaded as 256", 1, 512, 8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image holds such a map already cut to 256, so reading 512 bytes a row would lose
        // step.
        const int w = c.w > 256 ? 256 : c.w;
        OpenImage(nativeMap(c.count, w, c.h, c.levelsInImage));
        CPS2_Texture* t = NativeMap(1, unsigned(c.w), unsigned(c.h));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mpHeader->width, w);
        EXPECT_EQ(t->mpHeader->mipCount, c.kept);
        EXPECT_TRUE(InStep());
        strmCloseImage();
    }
}

TEST_F(NativeMapsTest, TheBankIsReadWholeAndLendsItsMaps) {
    Bytes bank(5000, 0);
    for (size_t i = 0; i < bank.size(); ++i) {
        bank[i] = uint8_t(i * 7);
    }
    WriteBank(bank);
    gfxLoadTextureBank(kImage, kFront, &pool_);
    ASSERT_NE(pTextureBank, nullptr);
    // The size is rounded up to whole 2048-byte sectors: 5000 bytes take three, 6144.
    EXPECT_EQ(TextureBankSize, 6144u);
    EXPECT_EQ(pTextureBank, pTrashable + kFront);
    EXPECT_EQ(gPS2MemoryPool, pTrashable) << "the front part is the compound scratch buffer";
    EXPECT_EQ(pLoadTextureData, static_cast<uint8_t*>(pTextureBank) + 6144);
    EXPECT_EQ(std::memcmp(pTextureBank, bank.data(), bank.size()), 0);

    // Maps from the bank: the palette and levels in place; the stream holds only the count.
    // A font's pages and kind 1 always come from the stream.
    Bytes image = nativeMap(2, 16, 16, 0, false);
    const Bytes streamed = nativeMap(1, 8, 8, 1);
    image.insert(image.end(), streamed.begin(), streamed.end());
    put32(image, 1); // a map of 64 x 64 needs 5,120 bytes: past the bank's end
    OpenImage(image);
    // Kind 320 uses the bank: 1024 bytes of palette, 256 for the 16 x 16 level and 64 for the 8 x
    // 8 one, which moves the cursor by 1024 + 320.
    CPS2_Texture* fromBank = NativeMap(320, 16, 16);
    ASSERT_NE(fromBank, nullptr);
    EXPECT_EQ(fromBank->mpPalette, pTextureBank);
    EXPECT_EQ(fromBank->mapLevels[1], static_cast<uint8_t*>(pTextureBank) + 1024 + 256);
    EXPECT_EQ(pNextTextureData, static_cast<uint8_t*>(pTextureBank) + 1024 + 320);
    CPS2_Texture* fromStream = NativeMap(1, 8, 8);
    ASSERT_NE(fromStream, nullptr);
    EXPECT_EQ(fromStream->mapLevels[0][0], 1);
    TraceRecorder trace;
    // The cursor stands at 1344, and 1344 + 5120 = 6464 exceeds the bank's 6144.
    EXPECT_EQ(NativeMap(0xCAFE, 64, 64), nullptr);
    EXPECT_TRUE(trace.contains("runs past the texture bank"));
    // A refused map leaves the cursor where it was, though its count has been taken from the
    // stream.
    EXPECT_EQ(pNextTextureData, static_cast<uint8_t*>(pTextureBank) + 1024 + 320);
    EXPECT_TRUE(InStep());
}

TEST_F(NativeMapsTest, LoansAndReReads) {
    Bytes bank(300000, 0x42);
    WriteBank(bank);
    gfxLoadTextureBank(kImage, kFront, &pool_);
    ASSERT_NE(pTextureBank, nullptr);
    auto* b = static_cast<uint8_t*>(pTextureBank);

    TraceRecorder trace;
    sMEMX lent{};
    // 300000 bytes round up to 301056, so front and bank together hold 2097152 + 301056 = 2398208
    // bytes, one less than is asked for here.
    TextureBankConvertToMemx(&lent, kFront + TextureBankSize + 1);
    EXPECT_EQ(SizeConverted, 0u);
    EXPECT_TRUE(trace.contains("Couldn't find enough memory for memx"));
    EXPECT_TRUE(trace.contains("Got 2398208, want 2398209"));

    struct Case {
        unsigned loan;
        size_t restored; // bytes of the bank read back
    };
    // The bank is read back in pieces of 131072 bytes, as many as the loan reached into. A loan of
    // just the front part touches none, one byte more costs a whole piece, and 131073 bytes cost
    // two.
    const Case cases[] = {{kFront, 0}, {kFront + 1, 131072}, {kFront + 131073, 262144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loan);
        TextureBankConvertToMemx(&lent, c.loan);
        EXPECT_EQ(SizeConverted, c.loan);
        EXPECT_NE(memxAllocate(64, nullptr, "", 0, &lent), nullptr);
        memxRelease(&lent);
        // Wiping the bank makes sure that any 0x42 found afterwards came from the reload.
        std::memset(b, 0, 300000);
        TextureBankReload();
        // Looks at the last byte that should be back, or at byte 0 when nothing should be.
        EXPECT_EQ(b[c.restored ? c.restored - 1 : 0], c.restored ? 0x42 : 0);
        EXPECT_EQ(b[c.restored], 0) << "no more than the loan's pieces";
    }
}

TEST_F(NativeMapsTest, WithoutBankFileTheLevelLoadsFromTheStream) {
    TraceRecorder trace;
    gfxLoadTextureBank(kImage, kFront, &pool_);
    EXPECT_EQ(pTextureBank, nullptr);
    EXPECT_TRUE(trace.contains("gfxLoadTextureBank failed not finding"));
    sMEMX lent{};
    TextureBankConvertToMemx(&lent, 16);
    EXPECT_EQ(SizeConverted, 0u) << "nothing is left to lend";
    gfxLoadTextureBank("image.bin", kFront, &pool_); // no folder: nothing at all
    EXPECT_EQ(pTextureBank, nullptr);
}

TEST_F(NativeMapsTest, ABankThatCannotBeReadStopsTheLoad) {
    // It is found, but never opens.
    std::filesystem::create_directories(folder_ + "/LEVELS/KORVEL/TEXTURES.BIN");
    // The load ends the process, so it runs in a child. The console is sent to stderr there
    // because that is the output the pattern is matched against.
    EXPECT_EXIT(
        {
            hostConsoleSetSink([](const char* line, void*) { fprintf(stderr, "%s\n", line); },
                               nullptr);
            gfxLoadTextureBank(kImage, kFront, &pool_);
        },
        ::testing::ExitedWithCode(kImageOutOfStepStatus),
        "Fatal Error: opening .*TEXTURES.BIN failed after 100 tries(.|\n)*"
        "!!!   IMAGE IN UNEXPECTED STATE   !!!");
}

TEST_F(NativeMapsTest, FontsReadTheirGlyphPagesFromTheStream) {
    Bytes image;
    for (int c = 0; c < 256; ++c) {
        // A glyph record is six bytes: u as two bytes with the low one first, width, glyph, page
        // and a filler. Glyph 5 therefore has u = 0x105, width 7, glyph 8 and page 1.
        image.insert(image.end(), {uint8_t(c), 1, uint8_t(c + 2), uint8_t(c + 3), 1, 0xEE});
    }
    put32(image, 2);  // pages
    put32(image, 16); // page width
    put32(image, 8);  // height
    for (int p = 0; p < 2; ++p) {
        // Each page is a complete native map with its own count and palette.
        const Bytes page = nativeMap(1, 16, 8, 1);
        image.insert(image.end(), page.begin(), page.end());
    }
    OpenImage(image);
    sGFXNATIVEFONT* font = NativeFont();
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(InStep());
    EXPECT_EQ(font->pageWidth, 16);
    EXPECT_EQ(font->height, 8);
    EXPECT_EQ(font->pageCount, 2);
    EXPECT_EQ(font->chars[5].u, 0x105);
    EXPECT_EQ(font->chars[5].width, 7);
    EXPECT_EQ(font->chars[5].glyph, 8);
    EXPECT_EQ(font->chars[5].page, 1);
    for (int p = 0; p < 2; ++p) {
        const PS2_MAPSLOT& slot = font->pages[p];
        ASSERT_NE(slot.info, nullptr);
        EXPECT_EQ(slot.info->Width, 16);
        EXPECT_EQ(slot.info->Height, 8);
        EXPECT_EQ(slot.info->Flags, MAPINFO_ALPHA);
        EXPECT_EQ(slot.info->Kind, MAPKIND_FONT);
        ASSERT_NE(slot.texture, nullptr);
        EXPECT_EQ(slot.texture->mapLevels[0][0], 1);
    }

    strmCloseImage();
    TraceRecorder trace;
    Bytes tooMany(256 * 6, 0);
    // 65536 has only zeros in its low 16 bits, so the count has to be judged before it is
    // narrowed.
    put32(tooMany, 65536);
    put32(tooMany, 16);
    put32(tooMany, 8);
    OpenImage(tooMany);
    EXPECT_EQ(NativeFont(), nullptr);
    EXPECT_TRUE(trace.contains("65536 pages refused"));
}

TEST_F(NativeMapsTest, ShadowMapSlots) {
    CPS2_Texture texture;
    PS2_MAPINFO* info = gfxSetNativeShadowMap(nullptr, 47, &texture);
    ASSERT_NE(info, nullptr);
    // Shadow maps occupy the context's slots from 160 on, and 47 is the last valid number, giving
    // slot 207.
    const PS2_MAPSLOT& slot = state_->MapSlots[160 + 47];
    EXPECT_EQ(slot.info, info);
    EXPECT_EQ(slot.texture, &texture);
    EXPECT_EQ(slot.index[0], 255);
    EXPECT_EQ(info->Width, 256);
    EXPECT_EQ(info->Bpp, 8);
    EXPECT_EQ(info->Kind, MAPKIND_SHADOW);
    EXPECT_EQ(gfxSetNativeShadowMap(nullptr, 48, &texture), nullptr);
    EXPECT_EQ(gfxSetNativeShadowMap(nullptr, -1, &texture), nullptr);
    // Number 48 would have landed in slot 208, which has to stay untouched.
    EXPECT_EQ(state_->MapSlots[208].info, nullptr);
}

} // namespace
