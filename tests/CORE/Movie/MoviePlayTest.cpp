// A whole movie call on the software GS: the frame, the memory, the input and the subtitle
// bar taken over and given back.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/Movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Input/Inp.h"
#include "CORE/Movie/PssPlayer.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libmpeg/Libmpeg.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"
#include "PssFixture.h"
#include "support/FakeClock.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/MltTable.h"
#include "support/GfxDevice.h"
#include "support/MovieBuilder.h"
#include "support/SoundFixture.h"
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
    ZVBhv_GameManager::m_SubtitleBar.Display(nullptr, 0, 100.0f, 0xFFFFFFFFu, 255u, 2, 1, 0);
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
    EXPECT_FALSE(ZVBhv_GameManager::m_SubtitleBar.IsShowing());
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

// A first picture the player refuses for its size (one the decoder takes) ends the movie after
// that frame, also for a callback that would go on: nothing is drawn from then on, and the
// sound must not play on under a blank screen.
TEST_F(MoviePlay, ARefusedFirstPictureEndsTheMovieEvenWithACallbackGoingOn) {
    const struct { int width, height; } cases[] = {{800, 240}, {16, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        movie("FRONTEND/Logos", MovieBuilder(c.width, c.height, 8).build());
        for (int answer : {-1, 1}) {
            g_calls = 0;
            g_answer = answer;
            TraceRecorder trace;
            gfxPlayMovie("FRONTEND\\Logos", answerCallback, nullptr, 0);
            EXPECT_TRUE(trace.contains("is larger than 640 x 480"));
            EXPECT_EQ(g_calls, 1);
        }
    }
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
        // A refused loan is no memory: nothing is taken from it, no player starts on it.
        EXPECT_FALSE(trace.contains("cannot hold the buffers"));
        EXPECT_FALSE(trace.contains("Not Enough Memory"));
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

// Stands in for the bar's texture: its band (region 67 of the effects map) goes into the 2D
// list as an untextured, blended sprite where the bar puts it; the text is 52 pixels high.
// Records each drawing with the frame it came in, and at the band the register block just
// before it.
constexpr int kBandRegion = 67;
constexpr int kBand[4] = {80, 348, 560, 404}; // x0, y0, x1, y1 of the movie's bar
class BandGfx : public FakeGfxContext {
public:
    int frame = 0;
    std::vector<int> drewIn;
    std::vector<uint64_t> regs;
    std::vector<std::string> frameCalls; // "frame call"
    int Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h, signed char flags,
                          float inset) override {
        FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, w, h, flags, inset);
        if (region != kBandRegion) {
            return 0;
        }
        if (regs.empty()) {
            const auto* at = reinterpret_cast<const uint64_t*>(CDMA::mpCurrVifList->Here());
            // The block's two registers, then the closing quadword.
            regs = {at[-6], at[-5], at[-4], at[-3]};
        }
        auto* sp = static_cast<s_ps22dlist_sprite*>(pPS2Context->List2D.StartNextItem(2));
        if (sp) {
            *sp = {};
            sp->x0 = int16_t(x);
            sp->y0 = int16_t(y);
            sp->x1 = int16_t(x + w);
            sp->y1 = int16_t(y + h);
            sp->colour = 0x000000FF;
        }
        drewIn.push_back(frame);
        return 1;
    }
    int TextPredictHeight(const char* text, int width) override {
        FakeGfxContext::TextPredictHeight(text, width);
        return kBand[3] - kBand[1] - 4;
    }
    int TextOutJ(const char* text, int x, int y, GFX_TEXT_JUSTIF h, int width) override {
        FakeGfxContext::TextOutJ(text, x, y, h, width);
        frameCalls.push_back(std::to_string(frame) + " " +
                             fakeCall("TextOutJ", text, x, y, h, width));
        return 0;
    }
};
BandGfx* g_band = nullptr;
int countFrames() {
    ++g_band->frame;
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
    BandGfx gfx;
    g_band = &gfx;
    CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] = 0x0102000000ull;
    std::vector<std::string> texts(4, "unused");
    texts[1] = "The line";
    MltTable table(texts);
    gfxPlayMovie("KORVEL\\intro", countFrames, table, 1);
    hostVblankRemoveHandler(tick);
    g_band = nullptr;
    EXPECT_EQ(gfx.frame, 10);
    // The clock starts as frame 1 has been shown, so frame k's subtitle time is (k - 2) / 30 s:
    // frame 6 at 0.133 s, frame 7 at 0.167 s. The line shows for its 0.1 s, in its colour,
    // centred in the movie's width.
    EXPECT_EQ(gfx.drewIn, (std::vector<int>{7, 8, 9}));
    ASSERT_FALSE(gfx.frameCalls.empty());
    EXPECT_EQ(gfx.frameCalls[0],
              "7 " + fakeCall("TextOutJ", "The line", 320, 350, GFX_JUSTIF_CENTRE, 480));
    EXPECT_EQ(
        std::count(gfx.calls().begin(), gfx.calls().end(), fakeCall("Set2DColor", 0xFFF88BFFu)), 3);
    EXPECT_FALSE(ZVBhv_GameManager::m_SubtitleBar.IsShowing());
    ASSERT_EQ(gfx.regs.size(), 4u);
    EXPECT_EQ(gfx.regs[0], 0x0102000000ull | uint64_t{1} << 32);
    EXPECT_EQ(gfx.regs[1], uint64_t{GS_ZBUF_1});
    EXPECT_EQ(gfx.regs[2], 0x30000u);
    EXPECT_EQ(gfx.regs[3], uint64_t{GS_TEST_1});
}

struct DrawingBar {
    int frame = 0;
    HostGs* gs = nullptr;
    std::vector<GsFrame> screens; // what the window showed after each frame
};
DrawingBar* g_drawingBar = nullptr;
// Called in each frame before it is shown. A frame reaches the window with the next list's
// blit, so the window still shows the frame before the one before.
int keepScreens() {
    DrawingBar& b = *g_drawingBar;
    ++g_band->frame;
    if (++b.frame >= 3) {
        b.screens.push_back(b.gs->readOut());
    }
    return 1;
}

// A full-size movie of numbered colour frames with one line from 0.15 s to 0.25 s (frame k's
// subtitle time is (k - 2) / 30 s): every frame shows its whole picture, edge to edge, and the
// band lies over the picture in the frames of the line's time, only in the bar's area; a
// second run shows the same frames.
TEST_F(MoviePlay, SubtitledFramesShowThePictureWithTheBandOverItAtTheLinesTimes) {
    constexpr int kFrames = 12;
    constexpr float kStart = 0.15f, kEnd = 0.25f;
    movie("KORVEL/intro", MovieBuilder(640, 448, kFrames).noSound().build());
    disc_.file("MOVIES/KORVEL/intro.TXT", movieTimecodeText({{3, 2, "0.15", "0.25"}}));
    FakeClock clock;
    const int tick = hostVblankAddHandler(
        HOST_INTC_VBLANK_START,
        [](int, void* c) { return static_cast<FakeClock*>(c)->advance(294912000 / 60), 0; },
        &clock);
    std::vector<uint64_t> hashes[2];
    DrawingBar bars[2];
    std::vector<int> drewIn;
    for (int run = 0; run < 2; ++run) {
        DrawingBar& bar = bars[run];
        bar.gs = &gs();
        g_drawingBar = &bar;
        BandGfx gfx;
        g_band = &gfx;
        MltTable table({"zero", "one"});
        gfxPlayMovie("KORVEL\\intro", keepScreens, table, 1);
        g_band = nullptr;
        if (run == 0) {
            drewIn = gfx.drewIn;
        }
        // The last two frames: one blit is in the last list, one waits for the next.
        bar.screens.push_back(gs().readOut());
        bar.screens.push_back(present());
        for (const GsFrame& f : bar.screens) {
            hashes[run].push_back(gsFrameHash(f));
        }
    }
    hostVblankRemoveHandler(tick);
    g_drawingBar = nullptr;
    EXPECT_EQ(hashes[0], hashes[1]);

    const DrawingBar& bar = bars[0];
    ASSERT_EQ(bar.screens.size(), size_t(kFrames));
    std::vector<int> lineFrames;
    for (int k = 2; k <= kFrames; ++k) {
        const float t = float(k - 2) / 30.0f;
        if (t > kStart && t <= kEnd) {
            lineFrames.push_back(k);
        }
    }
    ASSERT_EQ(lineFrames, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(drewIn, lineFrames);
    auto near = [](uint32_t p, int r, int g, int b, int within) {
        return std::abs(int(p >> 16 & 0xFF) - r) <= within &&
               std::abs(int(p >> 8 & 0xFF) - g) <= within && std::abs(int(p & 0xFF) - b) <= within;
    };
    for (int k = 1; k <= kFrames; ++k) {
        const GsFrame& f = bar.screens[size_t(k - 1)];
        int number = 0;
        for (int i = 0; i < 8; ++i) {
            const uint32_t p = f.at(i * 80 + 40, 40);
            const int level = int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
            number = number << 1 | (level >= 192 ? 1 : 0);
        }
        EXPECT_EQ(number, k - 1);
        const auto c = movieFrameColour(k - 1);
        auto picture = [&](int x, int y) { return near(f.at(x, y), c[0], c[1], c[2], 24); };
        // The picture's edges and the picture around the bar's area.
        for (const auto& [x, y] :
             {std::pair{0, 100}, std::pair{639, 100}, std::pair{0, 447}, std::pair{639, 447},
              std::pair{kBand[0] - 2, 400}, std::pair{kBand[2] + 1, 400},
              std::pair{320, kBand[1] - 2}, std::pair{320, kBand[3] + 1}}) {
            EXPECT_TRUE(picture(x, y)) << "frame " << k << " at " << x << "," << y;
        }
        const bool line = std::count(lineFrames.begin(), lineFrames.end(), k) == 1;
        // Inside the band, well away from its edges, which the display's filter softens.
        for (const auto& [x, y] : {std::pair{kBand[0] + 4, kBand[1] + 4}, std::pair{320, 400},
                                   std::pair{kBand[2] - 4, kBand[3] - 4}}) {
            EXPECT_EQ(picture(x, y), !line) << "frame " << k << " at " << x << "," << y;
        }
    }
}

// A movie played from a level starts over the level's last frame, whose depth buffer holds
// what it drew (nearer than the picture's sprite everywhere) under the level's greater-or-equal
// depth test: every picture still covers the screen.
TEST_F(MoviePlay, ThePictureShowsOverTheDepthsTheLastFrameLeft) {
    constexpr int kFrames = 4;
    movie("KORVEL/intro", MovieBuilder(640, 448, kFrames).noSound().build());
    FakeClock clock;
    const int tick = hostVblankAddHandler(
        HOST_INTC_VBLANK_START,
        [](int, void* c) { return static_cast<FakeClock*>(c)->advance(294912000 / 60), 0; },
        &clock);
    const uint64_t zbuf = gs().reg(GS_ZBUF_1), frame = gs().reg(GS_FRAME_1);
    ASSERT_EQ(gs().reg(GS_TEST_1) >> 16 & 0x7, 0x5u); // depth test on, greater or equal
    for (uint32_t y = 0; y < 448; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            gs().memory().write((zbuf >> 24 & 0xF) | 0x30, (zbuf & 0x1FF) * 32, frame >> 16 & 0x3F,
                                x, y, 0x800000);
        }
    }
    g_calls = 0;
    gfxPlayMovie("KORVEL\\intro", answerCallback, nullptr, 0);
    hostVblankRemoveHandler(tick);
    EXPECT_EQ(g_calls, kFrames);
    const GsFrame f = present();
    const auto c = movieFrameColour(kFrames - 1);
    for (const auto& [x, y] : {std::pair{2, 100}, std::pair{320, 224}, std::pair{637, 445}}) {
        const uint32_t p = f.at(x, y);
        const int got[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], c[k], 24) << "at " << x << "," << y;
        }
    }
}

// The whole call with the console's audio context: what the sound processor puts out from the
// movie's start to its end is the movie's PCM, sample for sample (its ramp is never 0, the
// silence around it always), and after it the game's sounds play again at full master volume.
TEST_F(MoviePlay, TheMoviesSoundComesOutWholeAndTheGamesSoundsPlayAfterIt) {
    SoundFixture sound;
    // The fixture's reset of the I/O processor's heap also dropped the stream player's buffers.
    ResetPSSIOPMemory();
    InitPSSIOPMemory();
    constexpr int kFrames = 30;
    std::vector<int16_t> pcm(2 * kFrames * 1600);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        pcm[2 * i] = int16_t(i % 20000 + 1);
        pcm[2 * i + 1] = int16_t(-int(i % 20000) - 1);
    }
    sound.disc.file("MOVIES/KORVEL/soon.PSS", [&] {
        const std::vector<uint8_t> b = MovieBuilder(32, 32, kFrames).sound(pcm).build();
        return std::string(b.begin(), b.end());
    }());
    ASSERT_TRUE(sound.start());
    cAUDCONTEXT* previous = pAudContext;
    pAudContext = &sound.context;
    MemoryAudioSink sink;
    hostAudioSetSink(&sink);
    gfxPlayMovie("KORVEL\\soon", nullptr, nullptr, 0);
    hostAudioSetSink(nullptr);
    std::vector<int16_t> heard;
    for (size_t i = 0; i + 1 < sink.samples.size(); i += 2) {
        if (sink.samples[i] != 0 || sink.samples[i + 1] != 0) {
            heard.push_back(sink.samples[i]);
            heard.push_back(sink.samples[i + 1]);
        }
    }
    EXPECT_EQ(heard, pcm);

    for (int core = 0; core < 2; ++core) {
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(hostSpuMasterVolume(core, side), 0x3FFF) << core << side;
        }
    }
    AUD_BASIC_SOUND b;
    sound.context.InitSoundStruct(&b);
    b.sound = sound.sample({adpcmRamp(3, 0, 2), adpcmRamp(4, SPU_FLAG_END, 5)});
    ASSERT_NE(sound.context.QuickPlaySound(&b, 1), 0u);
    MemoryAudioSink after;
    hostAudioSetSink(&after);
    sound.frames(1);
    hostAudioSetSink(nullptr);
    pAudContext = previous;
    EXPECT_TRUE(
        std::any_of(after.samples.begin(), after.samples.end(), [](int16_t v) { return v != 0; }));
}

} // namespace

namespace {

// The picture the player holds in its buffer: the number a numbered frame shows across its top.
int pictureNumber() {
    const uint8_t* mbs = rsrcs.rgb32.get();
    int number = 0;
    for (int i = 0; i < 8; ++i) {
        // 64 x 64 pixels: squares of 8 across, four macroblocks a column.
        const int x = i * 8 + 4, y = 4;
        const uint8_t* p = mbs + (x / 16 * 4) * 1024 + (y * 16 + x % 16) * 4;
        number = number << 1 | ((p[0] + p[1] + p[2]) / 3 >= 192 ? 1 : 0);
    }
    return number;
}

uint64_t g_sound = 0;
uint64_t g_soundStep = 0;
uint64_t drivenSound() {
    return g_sound += g_soundStep;
}

// The pacing's clock is the processor's counter a test drives, widened as it moves on.
FakeClock* g_driven = nullptr;
int64_t drivenNs() {
    return int64_t(g_driven->now()) * 1000000000 / 294912000;
}
void drivenSleepUntil(int64_t ns) {
    const auto cycles = uint32_t(ns * 294912000 / 1000000000);
    if (int32_t(cycles - g_driven->now()) > 0) {
        g_driven->set(cycles);
    }
}
constexpr HostPaceClock kDrivenPace{drivenNs, drivenSleepUntil};
uint32_t g_lateMs = 0;
int lateFrame() {
    g_driven->advanceMs(g_lateMs);
    return 1;
}

class MovieClock : public MoviePlay {
protected:
    void TearDown() override {
        hostMpegSetSoundClock(previousClock_);
        hostVblankSetRealTime(false);
        hostVblankSetPaceClock(nullptr);
        g_driven = nullptr;
        MoviePlay::TearDown();
    }
    static HostMpegSoundClock current() {
        const HostMpegSoundClock clock = hostMpegSetSoundClock(nullptr);
        hostMpegSetSoundClock(clock);
        return clock;
    }
    const HostMpegSoundClock previousClock_ = current();
};

TEST_F(MovieClock, PicturesAreHeldOrDroppedToStayOnTheSoundsClock) {
    // Without sound: the clock is the test's.
    const std::vector<uint8_t> bytes = MovieBuilder(64, 64, 40).noSound().build();
    const struct {
        uint64_t soundPerFrame; // 48 kHz frames the sound moves on between two pictures
        std::vector<int> shown;
        uint32_t held, dropped;
    } cases[] = {
        {1600, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 0},
        // The sound plays at half the pictures' pace (it ran dry and goes on): every other
        // picture stays a second frame.
        {800, {0, 1, 1, 2, 2, 3, 3, 4}, 3, 0},
        // The host late by a picture each frame: every other picture is dropped.
        {3200, {0, 2, 4, 6, 8, 10, 12, 14}, 0, 7},
        // The sound half a picture further each frame: a picture exactly a field behind is
        // still shown, one more is dropped.
        {2400, {0, 1, 3, 4, 6, 7, 9, 10}, 0, 3},
        // Less than a field apart: the pictures go on as they are.
        {1600 + 700 / 7, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 0},
    };
    for (const auto& c : cases) {
        newPool();
        hostMpegResetStats();
        hostMpegSetSoundClock(drivenSound);
        g_sound = 0;
        g_soundStep = c.soundPerFrame;
        ASSERT_TRUE(startMovie(bytes));
        std::vector<int> shown;
        for (size_t k = 0; k < c.shown.size(); ++k) {
            ASSERT_EQ(DoPSSMoviePlayer(), 1) << c.soundPerFrame << " " << k;
            shown.push_back(pictureNumber());
        }
        ClosePSSMoviePlayer();
        EXPECT_EQ(shown, c.shown) << c.soundPerFrame;
        const HostMpegStats stats = hostMpegStats();
        EXPECT_EQ(stats.held, c.held) << c.soundPerFrame;
        EXPECT_EQ(stats.dropped, c.dropped) << c.soundPerFrame;
        EXPECT_LE(stats.maxOffsetFrames, 800) << c.soundPerFrame;
    }
    // The stream's last picture is shown however late it is.
    newPool();
    g_sound = 0;
    g_soundStep = 3200;
    ASSERT_TRUE(startMovie(MovieBuilder(64, 64, 4).noSound().build()));
    EXPECT_EQ(DoPSSMoviePlayer(), 1);
    EXPECT_EQ(DoPSSMoviePlayer(), 1);
    EXPECT_EQ(pictureNumber(), 2);
    EXPECT_EQ(DoPSSMoviePlayer(), 0);
    EXPECT_EQ(pictureNumber(), 3);
    ClosePSSMoviePlayer();
    // No sound that moves, nothing to follow: a sound that stands still holds nothing.
    newPool();
    hostMpegResetStats();
    g_soundStep = 0;
    g_sound = 5000;
    ASSERT_TRUE(startMovie(bytes));
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(DoPSSMoviePlayer(), 1);
        EXPECT_EQ(pictureNumber(), k);
    }
    ClosePSSMoviePlayer();
}

TEST_F(MovieClock, AHostRunningLateDropsPicturesAndKeepsThemOnTheSoundWithoutUnderruns) {
    // Every frame's work takes the host 25 ms more than the read-ahead: each picture would
    // take four fields, twice the movie's pace.
    movie("FRONTEND/Legal", MovieBuilder(64, 64, 90).build());
    hostMpegSetSoundClock(previousClock_);
    FakeClock clock;
    g_driven = &clock;
    hostVblankSetPaceClock(&kDrivenPace);
    hostVblankSetRealTime(true);
    hostMpegResetStats();
    const uint32_t underrunsBefore = hostSpuInputUnderruns(1);
    MemoryAudioSink sink;
    hostAudioSetSink(&sink);
    g_lateMs = 25;
    TraceRecorder trace;
    gfxPlayMovie("FRONTEND\\Legal", lateFrame, nullptr, 0);
    // The last picture is shown however late: the stream ends as it should.
    EXPECT_FALSE(trace.contains("failed"));
    hostAudioSetSink(nullptr);
    const HostMpegStats stats = hostMpegStats();
    EXPECT_GT(stats.dropped, 30u);
    EXPECT_LE(stats.maxOffsetFrames, 800);
    EXPECT_EQ(stats.pictures + stats.dropped, 90u);
    EXPECT_EQ(hostSpuInputUnderruns(1), underrunsBefore);
    uint32_t fourOrMore = 0;
    for (int f = 4; f < kMpegStatFields; ++f) {
        fourOrMore += stats.fields[f];
    }
    EXPECT_GT(fourOrMore, stats.pictures / 2);
}

} // namespace
