// The frame loop's time step and the loading bar's percentage, in process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "BHVLIB/ZVBhv_IO.h"

namespace {

TEST(LevelLoop, FrameTimeIsClampedBetweenOneAndTenFields) {
    struct Case {
        uint64_t now, last;
        uint32_t micros;
    };
    const uint64_t t = 5000000;
    const Case cases[] = {
        {t + 1, t, 16666},
        {t + 16665, t, 16666},
        {t + 16667, t, 16667},
        {t + 166660, t, 166660},
        {t + 166661, t, 166660},
        {t + 1000000, t, 166660},
        {t - 1, t, 166660},                    // the clock went back
        {t + (1ull << 32) + 20000, t, 166660}, // over 4,295 s: no wrap to a short frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellFrameMicros(c.now, c.last), c.micros) << c.now - c.last;
    }
    EXPECT_FLOAT_EQ(shellFrameMicros(t + 1, t) * 0.000001f, 0.016666f);
    EXPECT_FLOAT_EQ(shellFrameMicros(t - 1, t) * 0.000001f, 0.16666f);
}

class BarRecorder : public cSHELLSERVICES {
public:
    void UpdateLoadingBar(int percent) override { drawn.push_back(percent); }
    std::vector<int> drawn;
};

TEST(LevelLoop, LoadingBarDrawsOncePerDistinctPercentageAndNeverDividesByZero) {
    BarRecorder bar;
    shellSetServices(&bar);
    static uint8_t bank[4096];
    const uint32_t savedSize = TextureBankSize;
    // Bank of 1,000 bytes and image of 3,000: the bank's cursor and the image's reads
    // together make the percentage.
    pTextureBank = bank;
    TextureBankSize = 1000;
    gImageFileSize = 3000;
    struct Step {
        uint32_t bankLoaded, imageRead;
    };
    for (Step s : {Step{0, 0}, Step{5, 0}, Step{1000, 0}, Step{1000, 0}, Step{1000, 1},
                   Step{1000, 40}, Step{1000, 3000}}) {
        pLoadTextureData = bank + s.bankLoaded;
        gImageOffset = s.imageRead;
        TeaserProc();
    }
    EXPECT_EQ(bar.drawn, (std::vector<int>{0, 25, 26, 100}));

    // No bank: its stale size and cursor are ignored.
    bar.drawn.clear();
    pTextureBank = nullptr;
    TextureBankSize = 999999;
    gImageOffset = 1500;
    TeaserProc();
    EXPECT_EQ(bar.drawn, (std::vector<int>{50}));

    // Nothing to load at all: nothing drawn.
    bar.drawn.clear();
    gImageFileSize = 0;
    TeaserProc();
    EXPECT_TRUE(bar.drawn.empty());

    // Sizes near 4 GB do not overflow the product.
    EXPECT_EQ(shellLoadPercent(0, 4000000000u, 4000000000u, 100), 99u);
    EXPECT_EQ(shellLoadPercent(0, 2000000000u, 4000000000u, 0), 50u);

    TextureBankSize = savedSize;
    pLoadTextureData = nullptr;
    gImageOffset = 0;
    shellSetServices(nullptr);
}

TEST(LevelLoop, TheShellsFrameStartSwitchesTheModelDrawerToItsOtherHalf) {
    static sDelMorStatic state{};
    sDelMorStatic* saved = gpDelMor;
    gpDelMor = &state;
    state.EntriesUsed[1] = 7;
    state.VerticesUsed = 9;
    shellServices()->DelMorOnBeginScene();
    EXPECT_EQ(state.FrameIndex, 1);
    EXPECT_EQ(state.EntriesUsed[1], -1);
    EXPECT_EQ(state.VerticesUsed, 0u);
    gpDelMor = saved;
}

} // namespace
