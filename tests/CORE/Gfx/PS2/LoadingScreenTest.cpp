// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/LoadingScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "GfxPoolFixture.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "support/GfxDevice.h"
#include "support/ImageBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// File pixel (x, line), lines counted from the bottom as stored: B = x, G = line, R = 0x80.
uint32_t expected16(int x, int fileLine) {
    // Each channel keeps its top five bits: red in bits 0-4, green in 5-9, blue in 10-14, with bit
    // 15 clear. Pixel (5, 363) gives 16 for red, (363 & 0xFF) >> 3 = 13 for green and 0 for blue,
    // so 16 | 13 << 5 = 432.
    return (0x80 >> 3) | ((fileLine & 0xFF) >> 3) << 5 | ((x & 0xFF) >> 3) << 10;
}

// An 18-byte header of zeros and 464 lines of 640 three-byte pixels make 18 + 464 x 1920 = 890898
// bytes, the number the oversize test subtracts; extra bytes follow the picture.
Bytes loadingScreenFile(size_t extra = 0) {
    Bytes file(18, 0);
    for (int line = 0; line < 464; ++line) {
        for (int x = 0; x < 640; ++x) {
            file.insert(file.end(), {uint8_t(x), uint8_t(line), 0x80});
        }
    }
    file.resize(file.size() + extra, 0x77);
    return file;
}

class LoadingScreen : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        folder_ = ImageBuilder::tempFolder();
        std::filesystem::create_directories(folder_ + "/LEVELS/KORVEL");
        hostSetHostRoot(folder_.c_str());
        // Both globals outlive the test, so their old values are kept for TearDown before anything
        // changes them.
        savedPath_ = g_CurrentPath;
        savedVersion_ = DV_Version_Type;
        g_CurrentPath = 0;
        buffer_ = static_cast<uint8_t*>(
            memxAllocate(int(LOADSCR_BUFFER_BYTES), nullptr, "", 0, &pool_.pool_));
        ASSERT_NE(buffer_, nullptr);
    }
    void TearDown() override {
        g_CurrentPath = savedPath_;
        DV_Version_Type = savedVersion_;
        hostSetHostRoot(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        GfxDeviceTest::TearDown();
    }
    // A null file writes nothing, so a picture saved by an earlier call in the same test would
    // still be found.
    void Show(const Bytes* file) {
        if (file) {
            ASSERT_TRUE(ImageBuilder::writeFile(folder_ + "/LEVELS/KORVEL/LOADSCR.TGA", *file));
        }
        LoadLoadingScreen(&display(), "host0:LEVELS\\KORVEL\\image.bin", buffer_);
    }
    // The memory is addressed in blocks and in widths of 64 pixels: a page of the frame buffer
    // pointer is 32 blocks, hence the factor.
    uint32_t Front(int x, int y) {
        return gs().memory().read(
            uint32_t(display().GetFrontBufferPSM()), uint32_t(display().GetFrontBufferPtr() * 32),
            uint32_t(display().GetFrontBufferWidth() / 64), uint32_t(x), uint32_t(y));
    }
    // Puts a colour other than black at the sampled points, so that a black reading afterwards
    // shows the screen was cleared and not merely untouched.
    void Paint() {
        for (int y : {0, 10, 100, 479, 511}) {
            for (int x : {0, 10, 511}) {
                gs().memory().write(uint32_t(display().GetFrontBufferPSM()),
                                    uint32_t(display().GetFrontBufferPtr() * 32),
                                    uint32_t(display().GetFrontBufferWidth() / 64), uint32_t(x),
                                    uint32_t(y), 0x1234);
            }
        }
    }

    GfxPoolScope pool_;
    uint8_t* buffer_ = nullptr;
    std::string folder_;
    uint8_t savedPath_ = 1;
    uint32_t savedVersion_ = 0;
};

TEST_F(LoadingScreen, NtscShowsTheTop448LinesAtFullWidth) {
    DV_Version_Type = 0;
    setNtsc();
    const Bytes file = loadingScreenFile();
    Show(&file);
    struct Pixel {
        int x, y;
    };
    for (Pixel p : {Pixel{0, 0}, Pixel{5, 100}, Pixel{639, 447}, Pixel{320, 200}}) {
        EXPECT_EQ(Front(p.x, p.y), expected16(p.x, 463 - p.y)) << p.x << "," << p.y;
    }
}

TEST_F(LoadingScreen, PalSqueezesFourOfFivePixelsOntoLines32To479) {
    DV_Version_Type = 1;
    setPal();
    const Bytes file = loadingScreenFile();
    Show(&file);
    struct Pixel {
        int x, y, sourceX, fileLine;
    };
    const Pixel shown[] = {{0, 32, 0, 463}, {4, 32, 5, 463}, {7, 100, 8, 395}, {511, 479, 638, 16}};
    for (const Pixel& p : shown) {
        EXPECT_EQ(Front(p.x, p.y), expected16(p.sourceX, p.fileLine)) << p.x << "," << p.y;
    }
    for (int y : {0, 31, 480, 511}) {
        EXPECT_EQ(Front(10, y), 0u) << y;
    }
}

TEST_F(LoadingScreen, MissingShortOrOversizeFilesLeaveTheScreenBlack) {
    DV_Version_Type = 1;
    setPal();
    // One line short of the 464 the picture needs.
    const Bytes shortFile(18 + 1920 * 463, 0x55);
    const Bytes oversize = loadingScreenFile(2097152 - 890898 + 1);
    // The missing file has to come first, while the folder is still empty.
    for (const Bytes* file : {static_cast<const Bytes*>(nullptr), &shortFile, &oversize}) {
        Paint();
        Show(file);
        for (int y : {0, 100, 479, 511}) {
            EXPECT_EQ(Front(10, y), 0u) << y;
        }
    }
    // A file of exactly the buffer's half is still a picture.
    const Bytes largest = loadingScreenFile(2097152 - 890898);
    Show(&largest);
    EXPECT_EQ(Front(0, 32), expected16(0, 463));
}

} // namespace
