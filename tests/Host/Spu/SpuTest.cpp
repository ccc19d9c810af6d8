/*
 * Checks the sound processor model from its block decoder up to recorded audio. Most voice tests
 * build ADPCM blocks, write them to sound memory, key a voice on and compare the rendered frames
 * with a separate reference decoder, sample by sample. Others cover reverb routing, memory bounds
 * and the streamed sound input, and the last ones let vertical blanks drive rendering into a sink.
 * Voices, sound memory, the end hook and the sink are global, so the fixtures reset them before
 * each test, and a sink has to be detached before it is destroyed.
 */
#include "Host/Spu/Spu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Host/Kernel/Vblank.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/SpuAdpcm.h"
#include "support/AdpcmBuilder.h"

namespace {

constexpr uint32_t kAt = 0x10000;

class Spu : public ::testing::Test {
protected:
    void SetUp() override {
        // This reset does not touch sound memory, which is why the clear follows separately. The
        // reverb test relies on that: it loads its block once and resets before each case.
        hostSpuReset();
        hostSpuClearMemory();
        hostSpuSetEndHook(nullptr, nullptr);
    }
    void load(const std::vector<AdpcmBlock>& blocks, uint32_t at = kAt) {
        std::vector<uint8_t> bytes = adpcmBytes(blocks);
        // A failed assertion here leaves only this helper. The calling test records the failure
        // but runs on.
        ASSERT_TRUE(hostSpuWrite(at, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    static std::vector<int16_t> render(uint32_t frames) {
        // Each frame takes two values, left then right.
        std::vector<int16_t> out(2 * frames);
        hostSpuRender(out.data(), frames);
        return out;
    }
    // Pitch and volume are set before the key-on, so the first rendered frame already has them.
    static void start(int voice, int pitch, int left, int right, uint32_t at = kAt) {
        hostSpuSetPitch(voice, pitch);
        hostSpuSetVolume(voice, left, right);
        hostSpuKeyOn(voice, at);
    }
};

// The shift rounds down, also for negative products, so expected values match the mixer's exactly
// and need no tolerance.
int gain(int sample, int volume) {
    return (sample * volume) >> 14;
}

TEST_F(Spu, BlocksDecodeByTheFormula) {
    // Every predictor, the shift extremes, a reserved shift, values that clamp, and the
    // history carried from block to block.
    std::vector<AdpcmBlock> blocks = {
        adpcmBlock(12, 1, 0, {7, 7, 7, 7, -8, -8, 3}),
        adpcmBlock(0, 2, 0, {7, 7, 7, 7, 7, 7, 7, 7, -8, -8}),
        adpcmBlock(4, 3, 0, {-8, 5, -3, 1, 7}),
        adpcmBlock(2, 4, 0, {1, -1, 2, -2, 3, -3}),
        adpcmBlock(14, 0, 0, {7, -8, 1}),
        adpcmBlock(0, 0, 0, {7, -8}),
    };
    AdpcmReference ref;
    // One history serves all six blocks. A fresh one per block would lose the samples that the
    // predictors look back on.
    SpuAdpcmHistory history;
    std::vector<int16_t> got;
    for (const AdpcmBlock& b : blocks) {
        ref.decode(b);
        int16_t out[28];
        spuDecodeBlock(b.data(), out, history);
        got.insert(got.end(), out, out + 28);
    }
    EXPECT_EQ(got, ref.samples);
    // By hand: predictor 1 (60/64), shift 12: 7, then 7 + floor((7 x 60 + 32) / 64) = 14.
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], 14);
    // Shift 0 saturates: 7 x 4096 plus the prediction.
    EXPECT_EQ(got[28 + 7], 32767);
    // A reserved shift (14) acts as 9: 7 x 8 = 56 with no predictor.
    EXPECT_EQ(got[4 * 28], 56);
    // Shift 0 without a predictor: -8 x 4096 = -32768, the lowest 16-bit value, reached without
    // clamping.
    EXPECT_EQ(got[5 * 28 + 1], -32768);
}

TEST_F(Spu, VoicePlaysItsSamplesAtUnitPitchThenEnds) {
    std::vector<AdpcmBlock> blocks = {adpcmRamp(4, 0), adpcmRamp(4, SPU_FLAG_END, 3)};
    load(blocks);
    AdpcmReference ref;
    ref.decode(blocks[0]);
    ref.decode(blocks[1]);
    start(5, SPU_PITCH_UNIT, 0x2000, 0);
    // Four frames more than the 56 samples, to see silence after the end block.
    std::vector<int16_t> out = render(60);
    for (int i = 0; i < 56; ++i) {
        ASSERT_EQ(out[2 * i], gain(ref.samples[i], 0x2000)) << i;
        // The right volume is 0, so anything on this side would have leaked from the left.
        ASSERT_EQ(out[2 * i + 1], 0) << i;
    }
    for (int i = 56; i < 60; ++i) {
        EXPECT_EQ(out[2 * i], 0);
    }
    EXPECT_FALSE(hostSpuKeyStatus(5));
    EXPECT_FALSE(hostSpuSounding(5));
}

TEST_F(Spu, RepeatFlagLoopsFromTheLoopStartBlock) {
    std::vector<AdpcmBlock> blocks = {adpcmRamp(4, 0, 1), adpcmRamp(5, SPU_FLAG_LOOP_START, 2),
                                      adpcmRamp(6, SPU_FLAG_END | SPU_FLAG_REPEAT, 5)};
    load(blocks);
    AdpcmReference ref;
    // The first block plays once and then the other two alternate. The reference is not reset at
    // the jump back, so the voice must keep its decoding history there too.
    for (int i : {0, 1, 2, 1, 2, 1, 2}) {
        ref.decode(blocks[i]);
    }
    start(0, SPU_PITCH_UNIT, SPU_VOLUME_MAX, SPU_VOLUME_MAX);
    std::vector<int16_t> out = render(7 * 28);
    for (int i = 0; i < 7 * 28; ++i) {
        ASSERT_EQ(out[2 * i + 1], gain(ref.samples[i], SPU_VOLUME_MAX)) << i;
    }
    EXPECT_TRUE(hostSpuKeyStatus(0));
    // The seventh block has just been finished, so the voice already points at the loop start, one
    // 16-byte block after kAt.
    EXPECT_EQ(hostSpuCurrentAddress(0), kAt + 16);
}

TEST_F(Spu, HalfPitchTakesTwiceTheFramesAndInterpolates) {
    AdpcmBlock b = adpcmRamp(4, SPU_FLAG_END);
    load({b});
    AdpcmReference ref;
    ref.decode(b);
    // 0x800 is half of the unit pitch, so each frame advances half a sample and 28 samples last 56
    // frames.
    start(30, 0x800, SPU_VOLUME_MAX, SPU_VOLUME_MAX);
    std::vector<int16_t> out = render(80);
    int frames = 0;
    for (int i = 0; i < 80; ++i) {
        // Keeps the last frame that is not silent instead of counting them, because a sample
        // inside the ramp may be zero too.
        if (out[2 * i] != 0) {
            frames = i + 1;
        }
    }
    EXPECT_EQ(frames, 56);
    // Stops one short, since the last sample has no successor in the block to interpolate towards.
    for (int k = 0; k + 1 < 28; ++k) {
        const int a = ref.samples[k], next = ref.samples[k + 1];
        EXPECT_EQ(out[4 * k], gain(a, SPU_VOLUME_MAX));
        // The odd frames lie halfway between two samples: from 100 to 300 the result is 100 +
        // ((200 x 0x800) >> 12) = 200.
        EXPECT_EQ(out[4 * k + 2], gain(a + (((next - a) * 0x800) >> 12), SPU_VOLUME_MAX));
    }
}

TEST_F(Spu, PauseHoldsThePositionSilently) {
    AdpcmBlock b = adpcmRamp(4, SPU_FLAG_END);
    load({b});
    AdpcmReference ref;
    ref.decode(b);
    start(1, SPU_PITCH_UNIT, SPU_VOLUME_MAX, 0);
    render(10);
    hostSpuSetPaused(1, true);
    std::vector<int16_t> held = render(100);
    // 100 stereo frames make 200 values, all of them silent while the key status stays on.
    EXPECT_EQ(held, std::vector<int16_t>(200, 0));
    EXPECT_TRUE(hostSpuKeyStatus(1));
    hostSpuSetPaused(1, false);
    // Ten of the 28 samples were played before the pause. The remaining 18 must follow from sample
    // 10, so the paused frames used up none.
    std::vector<int16_t> out = render(18);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(out[2 * i], gain(ref.samples[10 + i], SPU_VOLUME_MAX)) << i;
    }
}

TEST_F(Spu, KeyOffReleasesBrieflyAndClearsTheKeyAtOnce) {
    // A loop of one constant block.
    load({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 2))});
    start(2, SPU_PITCH_UNIT, SPU_VOLUME_MAX, SPU_VOLUME_MAX);
    render(50);
    hostSpuKeyOff(2);
    EXPECT_FALSE(hostSpuKeyStatus(2));
    std::vector<int16_t> out = render(SPU_RELEASE_FRAMES + 10);
    // The key status is already off, yet the voice still fades: it is lower halfway through the
    // release, but not yet silent.
    EXPECT_GT(out[0], out[2 * (SPU_RELEASE_FRAMES / 2)]);
    EXPECT_GT(out[2 * (SPU_RELEASE_FRAMES / 2)], 0);
    EXPECT_EQ(out[2 * SPU_RELEASE_FRAMES], 0);
    EXPECT_FALSE(hostSpuSounding(2));
}

TEST_F(Spu, OnlyVoicesWithTheEffectFeedTheirCoresReverb) {
    load({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 1))});
    struct Case {
        int voice;
        bool voiceEffect;
        bool coreEffect;
        bool core0Fed;
        bool core1Fed;
    } cases[] = {
        {3, true, true, true, false},
        {30, true, true, false, true},
        {3, false, true, false, false},
        {3, true, false, false, false},
    };
    for (const Case& c : cases) {
        hostSpuReset();
        // Voice 3 belongs to core 0 and voice 30 to core 1, and each may feed only its own core's
        // reverb.
        const int core = c.voice / SPU_VOICES_PER_CORE;
        hostSpuSetCoreEffect(core, c.coreEffect, 0x2000, 0x2000);
        hostSpuSetEffect(c.voice, c.voiceEffect);
        start(c.voice, SPU_PITCH_UNIT, SPU_VOLUME_MAX, SPU_VOLUME_MAX);
        // Long enough for the reverb's delayed return to show in the last frame, while the first
        // frame still holds the dry sound alone.
        std::vector<int16_t> out = render(4000);
        EXPECT_EQ(hostSpuEffectInput(0) > 0, c.core0Fed) << c.voice;
        EXPECT_EQ(hostSpuEffectInput(1) > 0, c.core1Fed) << c.voice;
        // The dry constant, plus the reverb's return once its delay has passed.
        const int dry = gain(4096, SPU_VOLUME_MAX);
        EXPECT_EQ(out[0], dry);
        EXPECT_EQ(out[2 * 3999] != dry, c.core0Fed || c.core1Fed) << c.voice;
    }
}

TEST_F(Spu, MemoryRangesOutsideSoundMemoryAreRefused) {
    uint8_t bytes[32] = {1, 2, 3};
    EXPECT_TRUE(hostSpuWrite(SPU_MEM_SIZE - 32, bytes, 32));
    // Starts inside sound memory but runs 16 bytes past its end.
    EXPECT_FALSE(hostSpuWrite(SPU_MEM_SIZE - 16, bytes, 32));
    // 0xFFFFFFF0 + 32 wraps to 0x10 in 32 bits, so a check of the end address alone would let it
    // through.
    EXPECT_FALSE(hostSpuWrite(0xFFFFFFF0u, bytes, 32));
    uint8_t back[32] = {};
    // One byte too far. The read one byte lower ends exactly at the limit and succeeds.
    EXPECT_FALSE(hostSpuRead(SPU_MEM_SIZE - 31, back, 32));
    EXPECT_TRUE(hostSpuRead(SPU_MEM_SIZE - 32, back, 32));
    EXPECT_EQ(back[2], 3);
}

// A unit of the sound input that has played plays again only once all of its bytes were
// written anew, however the writer cut its writes; until then the input runs dry.
TEST_F(Spu, AnInputUnitPlaysAgainOnlyOnceItIsWrittenWhole) {
    struct Write {
        uint32_t at, size;
    };
    // The offsets rest on a unit of 1024 bytes: 100 + 924 fills it exactly, while a write of 48 at
    // 1000 ends 24 bytes into the second unit.
    const struct {
        std::vector<Write> writes; // into the first unit, after both units played
        bool plays;
    } cases[] = {
        {{}, false},
        {{{0, SPU_INPUT_UNIT_BYTES}}, true},
        {{{0, 512}}, false},
        {{{512, 512}}, false},
        {{{0, 512}, {512, 512}}, true},
        {{{0, 100}, {100, 924}}, true},
        {{{100, 924}}, false},
        // Across the units' edge: the first unit gets only its end.
        {{{0, 1000}, {1000, 48}}, true},
        {{{1000, 48}}, false},
    };
    std::vector<uint8_t> buffer(2 * SPU_INPUT_UNIT_BYTES, 0x11);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.writes.size() << " writes, " << (c.writes.empty() ? 0 : c.writes[0].at));
        hostSpuReset();
        ASSERT_TRUE(hostSpuInputStart(0, buffer.data(), uint32_t(buffer.size()), 0));
        // Plays both units, so the input is back at the first one and has nothing new to play.
        render(2 * SPU_INPUT_UNIT_FRAMES);
        const uint64_t played = hostSpuInputStreamFrames(0);
        ASSERT_EQ(played, 2 * SPU_INPUT_UNIT_FRAMES);
        for (const Write& w : c.writes) {
            hostSpuInputWritten(buffer.data() + w.at, w.size);
        }
        render(SPU_INPUT_UNIT_FRAMES);
        // The count stands still while the input is dry, so it grows by one whole unit or not at
        // all.
        EXPECT_EQ(hostSpuInputStreamFrames(0) - played, c.plays ? SPU_INPUT_UNIT_FRAMES : 0u);
    }
    // A core that does not exist has played nothing.
    for (const int core : {-1, 2}) {
        EXPECT_FALSE(hostSpuInputStart(core, buffer.data(), uint32_t(buffer.size()), 0));
        EXPECT_EQ(hostSpuInputStreamFrames(core), 0u) << core;
        EXPECT_EQ(hostSpuInputUnderruns(core), 0u) << core;
    }
}

class AudioOut : public ::testing::Test {
protected:
    void SetUp() override {
        hostSpuReset();
        hostSpuClearMemory();
        hostSpuSetEndHook(nullptr, nullptr);
        hostVblankReset();
        hostAudioReset();
    }
    void TearDown() override {
        // The sinks are locals of the tests, so the global pointer must not outlive them.
        hostAudioSetSink(nullptr);
        // Other tests count on 60 fields per second: the recording test expects 48000 / 60 = 800
        // frames for each tick.
        hostAudioSetFieldRate(60);
        hostAudioReset();
    }
};

TEST_F(AudioOut, VerticalBlanksRenderTheirShareOfFramesExactly) {
    for (uint32_t rate : {60u, 50u, 59u, 7u}) {
        for (uint32_t n : {1u, 7u, 601u}) {
            // Starts the frame count and its fraction anew, so each combination is measured from
            // zero.
            hostAudioReset();
            hostAudioSetFieldRate(rate);
            MemoryAudioSink sink;
            hostAudioSetSink(&sink);
            for (uint32_t i = 0; i < n; ++i) {
                hostVblankTick();
            }
            // The total is rounded down once, not at every tick. At 7 fields per second, seven
            // ticks must give 48000 frames, whereas seven times 6857 would give only 47999.
            EXPECT_EQ(sink.frames(), uint64_t(n) * 48000 / rate) << rate << " " << n;
            EXPECT_EQ(hostAudioFrames(), sink.frames());
            hostAudioSetSink(nullptr);
        }
    }
}

TEST_F(AudioOut, WavRecordingIsCompleteAndRepeatable) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> bytes =
        adpcmBytes({adpcmRamp(3, 0, 1), adpcmRamp(5, SPU_FLAG_END | SPU_FLAG_REPEAT, 3)});
    // Sets up everything from the reset onwards on each call, so two recordings can differ only if
    // rendering is not repeatable.
    auto record = [&](const fs::path& path) {
        hostSpuReset();
        hostAudioReset();
        hostSpuWrite(kAt, bytes.data(), static_cast<uint32_t>(bytes.size()));
        hostSpuSetVolume(4, 0x3000, 0x1000);
        hostSpuSetPitch(4, 0x0C00);
        hostSpuKeyOn(4, kAt);
        WavAudioSink sink(path.string());
        EXPECT_TRUE(sink.isOpen());
        hostAudioSetSink(&sink);
        for (int i = 0; i < 30; ++i) {
            hostVblankTick();
        }
        hostAudioSetSink(nullptr);
        // The file has to be closed before it is read back, so that its contents are complete.
        sink.close();
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    fs::path dir = fs::temp_directory_path();
    // The process id keeps test runs going on at the same time from writing to the same file.
    fs::path a = dir / ("dvwav_a_" + std::to_string(::getpid()) + ".wav");
    fs::path b = dir / ("dvwav_b_" + std::to_string(::getpid()) + ".wav");
    std::vector<uint8_t> first = record(a);
    std::vector<uint8_t> second = record(b);
    // Removed ahead of the checks, so a failing assertion leaves no files behind.
    fs::remove(a);
    fs::remove(b);
    // A 44-byte header, then 30 ticks of 800 frames at 4 bytes each: 96044 bytes in all.
    ASSERT_EQ(first.size(), 44u + 30 * 800 * 4);
    EXPECT_EQ(first, second);
    // Puts the value together byte by byte, so the result does not depend on the host's byte
    // order.
    auto le32 = [&](size_t at) {
        return uint32_t(first[at]) | uint32_t(first[at + 1]) << 8 | uint32_t(first[at + 2]) << 16 |
               uint32_t(first[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 96044 - 8 = 96036.
    EXPECT_EQ(le32(4), first.size() - 8);
    EXPECT_EQ(le32(24), 48000u);
    EXPECT_EQ(le32(40), 30u * 800 * 4);
    bool sound = false;
    // Starts behind the header, whose nonzero bytes would otherwise pass for sound.
    for (size_t i = 44; i < first.size(); ++i) {
        sound = sound || first[i] != 0;
    }
    EXPECT_TRUE(sound);
}

} // namespace
