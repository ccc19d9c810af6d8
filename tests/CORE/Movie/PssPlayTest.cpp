// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/PssPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Movie/PssStrFile.h"
#include "Host/Cdvd/CdStream.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "Host/Iop/IopHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libmpeg/Libmpeg.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "PssFixture.h"
#include "support/DiscBuilder.h"
#include "support/GfxDevice.h"
#include "support/MovieBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Gives the set-up test a voice volume fixed at 0.5, whatever context was installed before it.
class HalfVoiceVolume : public cAUDCONTEXT {
public:
    float GetVoiceVolume() override { return 0.5f; }
};

// Interleaved stereo, 2 values a frame. The left value climbs from 1 to 30,000 and starts again at
// 1 (frame 29,999 gives 30,000, frame 30,000 gives 1); the right one is its negative. No value is
// 0, so a frame of zeros in the output can come from silence alone, and the range stays inside 16
// bits.
std::vector<int16_t> rampSound(size_t frames) {
    std::vector<int16_t> s(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>(i % 30000 + 1);
        s[2 * i + 1] = static_cast<int16_t>(-(static_cast<int>(i % 30000) + 1));
    }
    return s;
}

using PssPlay = PssFixture<::testing::Test>;

// Copies the logged calls with this command and keeps their order, which the tests compare entry
// by entry.
std::vector<HostSdCall> calls(int command) {
    std::vector<HostSdCall> out;
    for (const HostSdCall& c : hostSdRemoteLog()) {
        if (c.command == command) {
            out.push_back(c);
        }
    }
    return out;
}

// The last value each master-volume parameter of both cores was set to.
void expectMasterVolumes(int volume) {
    for (int param : {0x0980, 0x0A80, 0x0981, 0x0A81}) {
        // No volume is negative, so a parameter that was never set fails the comparison too.
        int last = -1;
        for (const HostSdCall& c : calls(SD_REMOTE_SET_PARAM)) {
            if (c.args[0] == param) {
                last = c.args[1];
            }
        }
        EXPECT_EQ(last, volume) << std::hex << param;
    }
}

TEST_F(PssPlay, TheSoundIsTheMoviesPcmFromItsFirstSampleAndGoesOnAfterAPause) {
    constexpr int kFrames = 60;
    // 1,600 sound frames go with each picture, which is two fields at 48,000 frames a second and
    // 60 fields a second.
    const std::vector<int16_t> pcm = rampSound(kFrames * 1600);
    MemoryAudioSink sink;
    hostAudioSetSink(&sink);
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, kFrames).sound(pcm).build()));
    hostMpegResetStats();
    int frames = 0;
    bool started = false;
    while (DoPSSMoviePlayer()) {
        ++frames;
        // The first frame seen playing: by then a whole I/O-processor buffer must have been sent,
        // and the one block transfer logged is the one that starts the sound.
        if (!started && audioDec.state == AU_STATE_PLAYING) {
            started = true;
            EXPECT_GE(audioDec.totalPutIop, kPssIopBufferSize);
            EXPECT_EQ(calls(SD_REMOTE_BLOCK_TRANS).size(), 1u);
        }
        // Checked before the pause below, so the state must be playing on every frame from the
        // first one seen playing to the end.
        EXPECT_EQ(started, audioDec.state == AU_STATE_PLAYING) << frames;
        if (frames == 20) {
            audioDecPause(&audioDec);
            // Five fields pass without a call to the player, so the host's clock moves on while
            // both sound and picture stand still.
            for (int i = 0; i < 5; ++i) {
                hostVblankTick();
            }
            audioDecResume(&audioDec);
        }
        // Bounds the loop, so a movie that never ends fails here instead of hanging the run.
        ASSERT_LT(frames, kFrames + 6);
    }
    // The pictures wait for the paused sound: each picture is shown once more for each frame
    // they were more than a field ahead of it.
    EXPECT_EQ(hostMpegStats().held, 2u);
    // The call that returns 0 still belongs to a picture but is not counted in the loop, hence the
    // + 1. A picture lasts two fields, so after the five paused ones the pictures are 5, then 3,
    // then 1 field ahead: two repeats, and 60 + 2 = 62 calls.
    EXPECT_EQ(frames + 1, kFrames + 2);
    EXPECT_FALSE(CheckPSSMoviePlayer());
    ClosePSSMoviePlayer();
    // The sink is a local object, so it is detached before it goes out of scope.
    hostAudioSetSink(nullptr);

    // Silence before the start, during the pause and after the close; the ramp never is 0.
    std::vector<int16_t> heard;
    for (size_t i = 0; i + 1 < sink.samples.size(); i += 2) {
        if (sink.samples[i] != 0 || sink.samples[i + 1] != 0) {
            heard.push_back(sink.samples[i]);
            heard.push_back(sink.samples[i + 1]);
        }
    }
    // At least the sound of the 40 pictures after the pause must be there, 128,000 of the 192,000
    // values. The upper bound catches sound played twice.
    ASSERT_GT(heard.size(), size_t(2 * (kFrames - 20) * 1600));
    ASSERT_LE(heard.size(), pcm.size());
    // With the silent frames taken out, equal positions mean that no sample was lost, doubled or
    // moved, across the pause as well.
    for (size_t i = 0; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], pcm[i]) << "sample " << i / 2;
    }
    expectMasterVolumes(0x3FFF);
}

TEST_F(PssPlay, TheSoundProcessorIsToldTheValuesOfSetUpStartAndClose) {
    HalfVoiceVolume aud;
    cAUDCONTEXT* previous = pAudContext;
    pAudContext = &aud;
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 30).sound(rampSound(30 * 1600)).build()));
    // The loop also ends when the movie does, so the state is asserted after it.
    while (audioDec.state != AU_STATE_PLAYING && DoPSSMoviePlayer()) {
    }
    ASSERT_EQ(audioDec.state, AU_STATE_PLAYING);
    ClosePSSMoviePlayer();
    // Put back ahead of the checks, so that an ASSERT ending the test below cannot leave the local
    // context installed.
    pAudContext = previous;

    const auto init = calls(SD_REMOTE_INIT);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[0], 1);
    struct Param {
        int param, value;
    };
    // In the order they are logged. Set-up brings the input and master volumes to 0, the start
    // raises the masters alone, and close sets the input volumes to 16383 and then 0 before it
    // writes the masters again. Reordering the player's writes breaks this table even if the final
    // values are the same.
    const Param expected[] = {
        {0x0800, 0x0FC0}, {0x0801, 0x0FCC},                                // mixer
        {0x0F81, 0},      {0x1081, 0},                                     // set-up: input
        {0x0980, 0},      {0x0A80, 0},      {0x0981, 0},      {0x0A81, 0}, // and master volumes
        {0x0980, 0x3FFF}, {0x0A80, 0x3FFF}, {0x0981, 0x3FFF}, {0x0A81, 0x3FFF}, // start
        {0x0F81, 16383},  {0x1081, 16383},  {0x0F81, 0},      {0x1081, 0},      // close
        {0x0980, 0x3FFF}, {0x0A80, 0x3FFF}, {0x0981, 0x3FFF}, {0x0A81, 0x3FFF}};
    const auto params = calls(SD_REMOTE_SET_PARAM);
    // Asserted, because the loop below indexes the table by the log's length.
    ASSERT_EQ(params.size(), std::size(expected));
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i].args[0], expected[i].param) << i;
        EXPECT_EQ(params[i].args[1], expected[i].value) << i;
    }
    // The first transfer is the start's: it covers the whole buffer and begins at the buffer's own
    // address, so arguments 2 and 4 agree. The second is logged on close, on the same channel 1.
    const auto blocks = calls(SD_REMOTE_BLOCK_TRANS);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].args[0], 1);
    EXPECT_EQ(blocks[0].args[1], 0x13);
    EXPECT_EQ(blocks[0].args[3], kPssIopBufferSize);
    EXPECT_EQ(blocks[0].args[4], blocks[0].args[2]);
    EXPECT_EQ(blocks[1].args[0], 1);
    EXPECT_EQ(blocks[1].args[1], 2);
    const auto voice = calls(SD_REMOTE_VOICE_TRANS);
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0].args[0], 1);
    EXPECT_EQ(voice[0].args[1], 0);
    EXPECT_EQ(voice[0].args[3], 0x4000);
    EXPECT_EQ(voice[0].args[4], 2048);
}

TEST_F(PssPlay, ShortOrMissingSoundNeverStartsAndLeavesTheMasterVolumesUp) {
    // Both rounds must end alike: 20,000 bytes cannot fill the 24,576-byte I/O-processor buffer
    // that the start waits for, and a movie without sound brings none at all.
    for (const bool withSound : {true, false}) {
        newPool();
        // The log starts again too, so the second round is not judged by the first one's calls.
        hostSdReset();
        MemoryAudioSink sink;
        hostAudioSetSink(&sink);
        MovieBuilder movie(32, 32, 20);
        if (withSound) {
            movie.sound(rampSound(5000)); // 20,000 bytes
        } else {
            movie.noSound();
        }
        ASSERT_TRUE(startMovie(movie.build()));
        // Starts at 1 to count the last call, which returns 0 and does not enter the loop body: 20
        // pictures take 20 calls.
        int frames = 1;
        while (DoPSSMoviePlayer()) {
            ++frames;
            ASSERT_LT(frames, 30);
        }
        EXPECT_EQ(frames, 20);
        ClosePSSMoviePlayer();
        hostAudioSetSink(nullptr);
        // A transfer may be logged by the close, so the check is for the looping mode and not for
        // an empty log.
        for (const HostSdCall& c : calls(SD_REMOTE_BLOCK_TRANS)) {
            EXPECT_NE(c.args[1], SD_BLOCK_LOOP_FROM);
        }
        for (int16_t s : sink.samples) {
            ASSERT_EQ(s, 0);
        }
        // Set-up brought the masters to 0 and no start raised them, so close has to do it;
        // otherwise they would stay at 0 after the movie.
        expectMasterVolumes(0x3FFF);
    }
}

TEST_F(PssPlay, BadFilesEndWithinTwoFramesWithTheirTraces) {
    std::vector<uint8_t> random(20000);
    uint32_t x = 7;
    // A fixed seed gives the same bytes on every run. The top byte is taken because the low bits
    // of such a generator repeat after a short period.
    for (auto& b : random) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const std::string frames10 = "FRAMES 10";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* trace;
    };
    // 656 x 480 is 314,880 pixels, more than the 307,200 of 640 x 480. 800 x 240 has just 192,000
    // but is wider than 640, and it ends with a trace naming its size.
    const Case cases[] = {
        {"empty", {}, "sceMpegGetPicture failed"},
        {"placeholder", {frames10.begin(), frames10.end()}, "sceMpegGetPicture failed"},
        {"random", random, "sceMpegGetPicture failed"},
        {"656 x 480", MovieBuilder(656, 480, 2).noSound().build(), "sceMpegGetPicture failed"},
        {"800 x 240", MovieBuilder(800, 240, 2).noSound().build(), "800 x 240"},
    };
    for (const Case& c : cases) {
        newPool();
        TraceRecorder trace;
        // Starting succeeds even for an empty file; the failure shows when the first picture is
        // asked for.
        ASSERT_TRUE(startMovie(c.bytes)) << c.name;
        int frames = 0;
        while (frames < 3 && DoPSSMoviePlayer()) {
            ++frames;
        }
        EXPECT_LT(frames, 2) << c.name;
        EXPECT_TRUE(trace.contains(c.trace)) << c.name;
        // Nothing to draw: the lists were never built (no display list exists to take them).
        EXPECT_EQ(g_pPSSDMAList_PolyXY[0], nullptr) << c.name;
        DrawPSSMoviePlayer(0, 0, 640, 448);
        ClosePSSMoviePlayer();
    }
}

TEST_F(PssPlay, AMovieCutInItsMiddlePlaysItsWholePicturesAndEnds) {
    const std::vector<uint8_t> whole = MovieBuilder(64, 48, 20).build();
    // The movie is built twice because the cut is given in bytes and the whole length must be
    // known first.
    ASSERT_TRUE(startMovie(MovieBuilder(64, 48, 20).cutAt(whole.size() / 2).build()));
    int frames = 0;
    while (DoPSSMoviePlayer()) {
        ++frames;
        ASSERT_LT(frames, 20);
    }
    // How many pictures fit in half the bytes depends on how each one was coded, so the count is
    // bounded and not exact.
    EXPECT_GT(frames, 3);
    EXPECT_FALSE(CheckPSSMoviePlayer());
    ClosePSSMoviePlayer();
}

// On the software GS.
class PssScreen : public PssFixture<GfxDeviceTest> {
protected:
    void SetUp() override {
        PssFixture<GfxDeviceTest>::SetUp();
        setNtsc();
        context_.pDisplay = &display();
        previous_ = pPS2Context;
        pPS2Context = &context_;
        CDMA::InitDisplayList();
    }
    // The old context goes back first, since context_ is a member and dies with the fixture.
    void TearDown() override {
        pPS2Context = previous_;
        PssFixture<GfxDeviceTest>::TearDown();
    }
    // Copied out with memcpy, so the lists can be read at any byte offset without casting the
    // pointer.
    static uint64_t u64(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint32_t u32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    sPS2CONTEXT context_{};
    sPS2CONTEXT* previous_ = nullptr;
};

TEST_F(PssScreen, TheImageListsUploadEachMacroblockAndDrawOneSprite) {
    ASSERT_TRUE(startMovie(MovieBuilder(640, 448, 2).noSound().build()));
    ASSERT_EQ(DoPSSMoviePlayer(), 1);
    const uint8_t* list = pMpegDMAList.get();
    const uint8_t* mbs = rsrcs.rgb32.get();
    // The GS counts buffer addresses in blocks of 256 bytes, and the same number is expected in
    // BITBLTBUF and TEX0.
    const uint64_t area = display().GetTextureStart() / 256;
    ASSERT_GT(area, 0u);
    // In quadwords: 4 of header, 7 for each of the 40 x 28 macroblocks and 12 for the sprite. 4 +
    // 7,840 + 12 = 7,856.
    const uint32_t qwc = 4 + 40 * 28 * 7 + 12;
    EXPECT_EQ(uiMpegDMAListQWC[0], qwc);
    EXPECT_EQ(uiMpegDMAListQWC[1], qwc);
    EXPECT_EQ(bgDuration, 43);
    EXPECT_EQ(g_iScanLineCount, 525);
    // The second list starts 0x20E00 = 134,656 bytes after the first, the length of a 640 x 480
    // picture's list, so both fit at the largest size.
    for (const uint8_t* l : {list, list + 0x20E00}) {
        // Header: BITBLTBUF to the texture area, 10 wide, 32-bit; TRXREG 16 x 16.
        EXPECT_EQ(u32(l), 0x10000009u); // the first macroblock follows in the same element
        EXPECT_EQ(u32(l + 12), 0x51000003u);
        EXPECT_EQ(u64(l + 32), area << 32 | uint64_t{10} << 48);
        EXPECT_EQ(u64(l + 40), uint64_t{GS_BITBLTBUF});
        EXPECT_EQ(u64(l + 48), 16u | uint64_t{16} << 32);
        EXPECT_EQ(u64(l + 56), uint64_t{GS_TRXREG});
        // The first two macroblocks: TRXPOS, TRXDIR, the image tag and a ref to 1,024 bytes.
        for (int mb = 0; mb < 2; ++mb) {
            // Past the 4 header quadwords (64 bytes), 7 quadwords (112 bytes) a macroblock.
            const uint8_t* m = l + 64 + mb * 112;
            // Bits 48 and up hold the destination's y, so the second macroblock lands 16 lines
            // below the first: the picture is uploaded column by column.
            EXPECT_EQ(u64(m + 32), uint64_t(mb * 16) << 48) << mb;
            EXPECT_EQ(u64(m + 40), uint64_t{GS_TRXPOS});
            EXPECT_EQ(u64(m + 48), 0u);
            EXPECT_EQ(u64(m + 56), uint64_t{GS_TRXDIR});
            EXPECT_EQ(u32(m + 76), 0x51000001u);
            // A GIF tag for 64 quadwords of image data with the end-of-packet bit set. 64 x 16 =
            // 1,024 bytes, which is 16 x 16 pixels of 4 bytes.
            EXPECT_EQ(u64(m + 80), 64u | 1u << 15 | uint64_t{2} << 58);
            EXPECT_EQ(u32(m + 96), 0x30000040u);
            EXPECT_EQ(u32(m + 100), hostAddr(mbs + mb * 1024));
            EXPECT_EQ(u32(m + 108), 0x51000040u);
        }
        // The sprite's registers.
        const uint8_t* s = l + (qwc - 12) * 16;
        struct Reg {
            uint64_t value, reg;
        };
        // Coordinates are in sixteenths. The texture runs from 8 (half a texel) to 640 * 16 + 8 =
        // 10,248 and 448 * 16 + 8 = 7,176. The corners are centred on 2048: 2048 - 320 = 1728 and
        // 2048 + 320 = 2368 across, 2048 - 224 = 1824 and 2048 + 224 = 2272 down. 0x116 is a
        // textured sprite that takes UV coordinates.
        const Reg regs[] = {
            {0, GS_TEXFLUSH},
            {1, GS_PRMODECONT},
            {0x60, GS_TEX1_1},
            {area | 10u << 14 | uint64_t{10} << 26 | uint64_t{10} << 30 | uint64_t{1} << 35,
             GS_TEX0_1},
            {0x116, GS_PRIM},
            {8 | 8u << 16, GS_UV},
            {1728 * 16 | uint64_t{1824 * 16} << 16, GS_XYZ2},
            {10248 | uint64_t{7176} << 16, GS_UV},
            {2368 * 16 | uint64_t{2272 * 16} << 16, GS_XYZ2}};
        for (size_t i = 0; i < std::size(regs); ++i) {
            EXPECT_EQ(u64(s + 32 + i * 16), regs[i].value) << i;
            EXPECT_EQ(u64(s + 40 + i * 16), regs[i].reg) << i;
        }
        EXPECT_EQ(u32(s + 176), 0x11000000u);
    }
    // A 640 x 480 picture's list fills PK_SIZE exactly.
    static uint8_t big[PK_SIZE + 16] __attribute__((aligned(16)));
    // (4 + 40 * 30 * 7 + 12) * 16 = 134,656 bytes. A longer list would run into the second one.
    EXPECT_EQ(setImageTag(big, mbs, 640, 480) * 16, uint32_t(PK_SIZE));
    ClosePSSMoviePlayer();
}

TEST_F(PssScreen, DrawingPatchesBothListsAndQueuesThemInTurn) {
    ASSERT_TRUE(startMovie(MovieBuilder(640, 448, 3).noSound().build()));
    ASSERT_EQ(DoPSSMoviePlayer(), 1);
    const uint8_t* lists[2] = {pMpegDMAList.get(), pMpegDMAList.get() + 0x20E00};
    for (int turn = 0; turn < 3; ++turn) {
        // Where the next list will be written, taken before the draw so that the copy can be found
        // afterwards.
        const uint32_t at = CDMA::mpCurrVifList->mWrite;
        DrawPSSMoviePlayer(turn, 0, 640, 448);
        for (int l = 0; l < 2; ++l) {
            // x is the turn number, so both corners move right by one pixel a turn. Both lists
            // must be patched, also the one that is not queued this time.
            EXPECT_EQ(*g_pPSSDMAList_PolyXY[l], uint32_t((1728 + turn) * 16 | 1824 * 16 << 16));
            EXPECT_EQ(*g_pPSSDMAList_PolyWH[l], uint32_t((2368 + turn) * 16 | 2272 * 16 << 16));
        }
        // List 2 first, then list 1, and so on.
        const uint8_t* expected = lists[turn % 2 == 0 ? 1 : 0];
        EXPECT_EQ(std::memcmp(hostPtr(hostResolveAddr(at)), expected, uiMpegDMAListQWC[0] * 16), 0)
            << turn;
    }
    ClosePSSMoviePlayer();
}

TEST_F(PssScreen, NumberedFramesShowFullScreenFrameByFrameAndRepeatExactly) {
    constexpr int kFrames = 6;
    const std::vector<uint8_t> movie = MovieBuilder(640, 448, kFrames).noSound().build();
    std::vector<uint64_t> hashes[2];
    // The second run starts on a fresh pool in the same process, so a state left over from the
    // first would change its hashes.
    for (auto& run : hashes) {
        newPool();
        ASSERT_TRUE(startMovie(movie));
        for (int k = 0; k < kFrames; ++k) {
            const int more = DoPSSMoviePlayer();
            // The last picture comes with a return of 0 and still has to be drawn.
            EXPECT_EQ(more, k + 1 < kFrames ? 1 : 0) << k;
            DrawPSSMoviePlayer(0, 0, 640, 448);
            const GsFrame f = present();
            ASSERT_EQ(f.width, 640);
            run.push_back(gsFrameHash(f));
            int number = 0;
            // The picture's number is drawn as eight blocks 80 pixels wide, highest bit at the
            // left, and each is sampled at its centre. Picture 5 is 00000101, so the samples at x
            // = 440 and x = 600 are bright.
            for (int i = 0; i < 8; ++i) {
                const uint32_t p = f.at(i * 80 + 40, 40);
                const int level = int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
                number = number << 1 | (level >= 192 ? 1 : 0);
            }
            EXPECT_EQ(number, k);
            const auto colour = movieFrameColour(k);
            // Points near the left edge, near the bottom right corner and inside the picture show
            // that it fills the screen. The tolerance of 24 leaves room for lossy coding and
            // colour conversion.
            for (const auto& [x, y] :
                 {std::pair{4, 100}, std::pair{635, 443}, std::pair{320, 300}}) {
                const uint32_t p = f.at(x, y);
                EXPECT_NEAR(int(p >> 16 & 0xFF), colour[0], 24) << k << " " << x;
                EXPECT_NEAR(int(p >> 8 & 0xFF), colour[1], 24) << k << " " << x;
                EXPECT_NEAR(int(p & 0xFF), colour[2], 24) << k << " " << x;
            }
        }
        EXPECT_FALSE(CheckPSSMoviePlayer());
        ClosePSSMoviePlayer();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

} // namespace
