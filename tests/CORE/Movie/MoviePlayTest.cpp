// A whole movie call on the software GS: the frame, the memory, the input and the subtitle
// bar taken over and given back.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/Movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/GameManagerPending.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "PssFixture.h"
#include "support/FakeClock.h"
#include "support/GameManagerFakes.h"
#include "support/GfxDevice.h"
#include "support/MovieBuilder.h"
#include "support/TraceRecorder.h"

namespace {

alignas(64) uint8_t g_mainMemory[kMovieMemorySize + 0x10000];

struct RumbleCall {
    int pad;
    INP_RUMBLE_MOTOR motor;
    float strength;
};

class RecordingInput : public cINPCONTEXT {
public:
    int Initialize(int, int) override { return 1; }
    int Release() override { return 1; }
    int CountControlers() override { return 1; }
    int SetRumble(int pad, INP_RUMBLE_MOTOR motor, float strength) override {
        rumble.push_back({pad, motor, strength});
        return 1;
    }
    std::vector<RumbleCall> rumble;
};

int g_calls = 0;
int g_answer = 1;
int answerCallback() {
    ++g_calls;
    return g_answer;
}

class MoviePlay : public PssFixture<GfxDeviceTest> {
protected:
    void SetUp() override {
        PssFixture<GfxDeviceTest>::SetUp();
        setNtsc();
        context_.pDisplay = &display();
        previousContext_ = pPS2Context;
        pPS2Context = &context_;
        CDMA::InitDisplayList();
        previousInput_ = cINPCONTEXT::pCurrent;
        cINPCONTEXT::pCurrent = &input_;
        memxInitialize(&main_, g_mainMemory, sizeof g_mainMemory, 16);
        previousMemx_ = pPS2Memx;
        pPS2Memx = &main_;
        g_CurrentPath = 1;
        DV_Version_Type = 0;
        g_calls = 0;
        g_answer = 1;
    }
    void TearDown() override {
        pPS2Memx = previousMemx_;
        memxRelease(&main_);
        cINPCONTEXT::pCurrent = previousInput_;
        pPS2Context = previousContext_;
        pTrashable = nullptr;
        TextureBankTrashableSize = 0;
        PssFixture<GfxDeviceTest>::TearDown();
    }
    void movie(const std::string& name, const std::vector<uint8_t>& bytes) {
        disc_.file("MOVIES/" + name + ".PSS", std::string(bytes.begin(), bytes.end()));
    }
    int presented() const { return display().BufferNumber(); }

    // The tests' own allocations stay out of the pool the movie borrows from.
    HostHeapScope heap_;
    sPS2CONTEXT context_{};
    sPS2CONTEXT* previousContext_ = nullptr;
    RecordingInput input_;
    cINPCONTEXT* previousInput_ = nullptr;
    sMEMX main_{};
    sMEMX* previousMemx_ = nullptr;
    GameManagerRecorder bar_;
};

TEST_F(MoviePlay, TheLoadAllLevelsSwitchPlaysNothingAndOpensNothing) {
    movie("FRONTEND/Legal", MovieBuilder(32, 32, 3).build());
    struct Opens {
        int count = 0;
    } opens;
    const HostFileFaults faults{
        [](const char*, void* u) { return ++static_cast<Opens*>(u)->count, 0; },
        [](const char*, void* u) { return ++static_cast<Opens*>(u)->count, 0; }, nullptr, &opens};
    hostFileIoSetFaults(&faults);
    Testing_LoadAllLevels = 1;
    TraceRecorder trace;
    gfxPlayMovie("FRONTEND\\Legal", answerCallback, nullptr, 0);
    Testing_LoadAllLevels = 0;
    hostFileIoSetFaults(nullptr);
    EXPECT_EQ(opens.count, 0);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(presented(), 0);
    EXPECT_TRUE(input_.rumble.empty());
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(LastPageID, -2);
}

TEST_F(MoviePlay, ACallbackGoingOnPlaysEveryFrameAndEverythingComesBack) {
    movie("FRONTEND/Logos", MovieBuilder(32, 32, 6).build());
    bVBlankFlipActive = 1;
    gbDoVSync = 0;
    const int freeBefore = memxGetFreeMem(&main_);
    g_answer = -1;
    TraceRecorder trace;
    gfxPlayMovie("FRONTEND\\Logos", answerCallback, nullptr, 0);
    EXPECT_EQ(g_calls, 6);
    EXPECT_EQ(presented(), 6);
    EXPECT_TRUE(trace.contains("Movie Memx from Main MemX"));
    EXPECT_FALSE(trace.contains("skipped"));
    ASSERT_EQ(input_.rumble.size(), 2u);
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(input_.rumble[m].pad, 0);
        EXPECT_EQ(input_.rumble[m].motor, INP_RUMBLE_MOTOR(m));
        EXPECT_EQ(input_.rumble[m].strength, 0.0f);
    }
    EXPECT_EQ(bVBlankFlipActive, 1);
    EXPECT_EQ(gbDoVSync, 0);
    EXPECT_EQ(memxGetFreeMem(&main_), freeBefore);
    // No table: the bar is only cleared at the end.
    EXPECT_EQ(bar_.Only({"SubtitleBar."}), std::vector<std::string>{"SubtitleBar.Clear"});
}

TEST_F(MoviePlay, StopsAfterTheFrameTheCallbackAnswersZeroOrTheStreamEnds) {
    movie("FRONTEND/Logos", MovieBuilder(32, 32, 6).build());
    g_answer = 0;
    gfxPlayMovie("FRONTEND\\Logos", answerCallback, nullptr, 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(presented(), 1);
    // Without a callback the decoder's end stops it.
    gfxPlayMovie("FRONTEND\\Logos", nullptr, nullptr, 0);
    EXPECT_EQ(presented(), 7);
}

TEST_F(MoviePlay, MissingOrUnplayableMoviesAreSkippedWithEverythingRestored) {
    bVBlankFlipActive = 1;
    gbDoVSync = 0;
    const int freeBefore = memxGetFreeMem(&main_);
    {
        TraceRecorder trace;
        gfxPlayMovie("FRONTEND\\None", answerCallback, nullptr, 0);
        EXPECT_EQ(trace.count(
                      "New movie player skipped : cdrom0:\\DUSKVANE\\MOVIES\\FRONTEND\\NONE.PSS;1"),
                  1);
        EXPECT_TRUE(trace.contains("Can't open file"));
        EXPECT_EQ(g_calls, 0);
        EXPECT_EQ(presented(), 0);
    }
    {
        // Random bytes: one frame, then the decoder is at its end.
        std::vector<uint8_t> random(20000);
        uint32_t x = 11;
        for (auto& b : random) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 24);
        }
        movie("FRONTEND/control", random);
        TraceRecorder trace;
        gfxPlayMovie("FRONTEND\\control", answerCallback, nullptr, 0);
        EXPECT_TRUE(trace.contains("sceMpegGetPicture failed"));
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(presented(), 1);
    }
    {
        // A name whose path cannot fit is refused before anything is touched.
        TraceRecorder trace;
        const std::string longName(200, 'a');
        gfxPlayMovie(longName.c_str(), answerCallback, nullptr, 0);
        EXPECT_TRUE(trace.contains("too long"));
        EXPECT_TRUE(trace.contains("New movie player skipped : " + longName));
        EXPECT_FALSE(trace.contains("Movie Memx"));
        EXPECT_EQ(input_.rumble.size(), 4u); // the two movies before
    }
    EXPECT_EQ(bVBlankFlipActive, 1);
    EXPECT_EQ(gbDoVSync, 0);
    EXPECT_EQ(memxGetFreeMem(&main_), freeBefore);
}

TEST_F(MoviePlay, WithoutRoomTheTextureBankLendsTheMemoryOrTheMovieIsSkipped) {
    movie("KORVEL/soon", MovieBuilder(32, 32, 3).build());
    pPS2Memx = nullptr;
    {
        // No bank to borrow from.
        TraceRecorder trace;
        gfxPlayMovie("KORVEL\\soon", answerCallback, nullptr, 0);
        EXPECT_TRUE(trace.contains("Movie Memx from Texture Mem"));
        EXPECT_TRUE(trace.contains("Couldn't find enough memory for memx"));
        EXPECT_TRUE(trace.contains("New movie player skipped : "));
        EXPECT_EQ(g_calls, 0);
        EXPECT_EQ(presented(), 0);
    }
    pTrashable = g_mainMemory;
    TextureBankTrashableSize = kMovieMemorySize;
    TraceRecorder trace;
    gfxPlayMovie("KORVEL\\soon", answerCallback, nullptr, 0);
    EXPECT_TRUE(trace.contains("Movie Memx from Texture Mem"));
    EXPECT_FALSE(trace.contains("skipped"));
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(SizeConverted, uint32_t(kMovieMemorySize));
}

// Records the subtitle bar's calls with the frame they came in, and at each draw the register
// block just before it.
struct BarLog {
    std::vector<std::string> calls;
    std::vector<uint64_t> regs;
    int frame = 0;
};
BarLog* g_barLog = nullptr;
int recordBar(void*, const char* call, int arg, const char* text) {
    std::string line = std::to_string(g_barLog->frame) + " " + call + " " + std::to_string(arg);
    if (text) {
        line += std::string(" ") + text;
    }
    g_barLog->calls.push_back(line);
    if (std::strcmp(call, "SubtitleBar.Draw") == 0) {
        const auto* at = reinterpret_cast<const uint64_t*>(CDMA::mpCurrVifList->Here());
        // The block's two registers, then the closing quadword.
        g_barLog->regs = {at[-6], at[-5], at[-4], at[-3]};
    }
    return 1;
}
int countFrames() {
    ++g_barLog->frame;
    return 1;
}

TEST_F(MoviePlay, SubtitlesFollowTheClockFromTheSecondFrameOverThePicture) {
    // Ten frames at two fields each; the clock runs from the end of frame 1.
    movie("KORVEL/intro", MovieBuilder(32, 32, 10).build());
    disc_.file("MOVIES/KORVEL/intro.TXT", movieTimecodeText({{3, 2, "0.15", "0.25"}}));
    FakeClock clock;
    const int tick = hostVblankAddHandler(
        HOST_INTC_VBLANK_START,
        [](int, void* c) { return static_cast<FakeClock*>(c)->advance(294912000 / 60), 0; },
        &clock);
    BarLog log;
    g_barLog = &log;
    const GM_PENDING_RECORDER previous = gmPendingInstall(recordBar, nullptr);
    CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] = 0x0102000000ull;
    sGDBMLT table{};
    gfxPlayMovie("KORVEL\\intro", countFrames, &table, 1);
    gmPendingInstall(previous, nullptr);
    hostVblankRemoveHandler(tick);
    EXPECT_EQ(log.frame, 10);
    std::vector<std::string> displays;
    int updates = 0, draws = 0, firstDraw = 0;
    for (const std::string& c : log.calls) {
        if (c.find("Display") != std::string::npos) {
            displays.push_back(c);
        }
        if (c.find("Update") != std::string::npos) {
            ++updates;
        }
        if (c.find("Draw") != std::string::npos && draws++ == 0) {
            firstDraw = std::stoi(c);
        }
    }
    // The clock starts as frame 1 has been shown, so frame k's subtitle time is (k - 2) / 30 s:
    // frame 6 at 0.133 s, frame 7 at 0.167 s.
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].substr(displays[0].find(' ') + 1),
              "SubtitleBar.Display 1 0.1 FFF88BFF 255 2 1 1");
    EXPECT_EQ(std::stoi(displays[0]), 7);
    EXPECT_EQ(updates, 9);
    EXPECT_EQ(draws, 9);
    EXPECT_EQ(firstDraw, 2);
    EXPECT_EQ(log.calls.back(), "10 SubtitleBar.Clear 0");
    ASSERT_EQ(log.regs.size(), 4u);
    EXPECT_EQ(log.regs[0], 0x0102000000ull | uint64_t{1} << 32);
    EXPECT_EQ(log.regs[1], uint64_t{GS_ZBUF_1});
    EXPECT_EQ(log.regs[2], 0x30000u);
    EXPECT_EQ(log.regs[3], uint64_t{GS_TEST_1});
    g_barLog = nullptr;
}

} // namespace
