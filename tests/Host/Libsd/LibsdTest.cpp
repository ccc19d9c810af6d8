/*
 * Checks the sound input, a looping transfer of 1,024-byte units from I/O-processor memory that is
 * mixed with the sound unit's voices. Commands go in through sceSdRemote; results come back as
 * rendered samples, status addresses, logs and traces. The fixture fills the buffer with a ramp,
 * so an output sample shows which frame of the buffer it came from. Starting a transfer counts the
 * buffer as filled, and a unit that has been played is silent until it is reported as written
 * again.
 */
#include "Host/Libsd/Libsd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Host/Iop/IopHeap.h"
#include "Host/Iop/IopMemory.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"
#include "support/AdpcmBuilder.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kBufferSize = 24576;
constexpr uint32_t kUnits = kBufferSize / 1024;
// 24 units of 256 stereo frames make 6144 frames to one turn of the buffer.
constexpr uint32_t kRampFrames = kUnits * 256;

// The ramp's left sample at a frame of the buffer; the right one is its negative.
int ramp(uint32_t frame) {
    // The + 1 keeps zero out of the ramp, so silence cannot pass for a sample: frame 0 gives 1,
    // frame 6143 gives 6144 and frame 6144 wraps to 1.
    return static_cast<int>(frame % kRampFrames) + 1;
}

int sd(int command, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0) {
    return sceSdRemote(1, command, a0, a1, a2, a3, a4);
}

class SoundInput : public ::testing::Test {
protected:
    void SetUp() override {
        hostSpuReset();
        hostSpuClearMemory();
        hostSdReset();
        hostIopHeapReset();
        hostVblankReset();
        hostAudioReset();
        iop_ = hostIopAlloc(kBufferSize);
        ASSERT_NE(iop_, 0u);
        // Units of 256 left samples, then 256 right samples, 16-bit little-endian.
        uint8_t* bytes = hostIopMemory(iop_, kBufferSize);
        for (uint32_t frame = 0; frame < kRampFrames; ++frame) {
            // Frame 300 lies in unit 1 at position 44: left at bytes 1112 and 1113, right 512
            // bytes further on.
            uint8_t* unit = bytes + frame / 256 * 1024;
            const uint32_t at = 2 * (frame % 256);
            const auto left = static_cast<uint16_t>(ramp(frame));
            const auto right = static_cast<uint16_t>(-ramp(frame));
            unit[at] = static_cast<uint8_t>(left);
            unit[at + 1] = static_cast<uint8_t>(left >> 8);
            unit[512 + at] = static_cast<uint8_t>(right);
            unit[512 + at + 1] = static_cast<uint8_t>(right >> 8);
        }
        setInputVolume(1, SPU_INPUT_VOLUME_MAX);
    }
    void TearDown() override {
        // An ASSERT can leave a test early with a local sink still installed and the rate at 50,
        // so both are undone here.
        hostAudioSetSink(nullptr);
        hostVblankSetRate(60);
        hostAudioReset();
        hostSpuReset();
        hostSdReset();
        hostIopHeapReset();
    }
    static void setInputVolume(int core, int volume) {
        sd(SD_REMOTE_SET_PARAM, SD_PARAM_INPUT_VOLUME_LEFT | core, volume);
        sd(SD_REMOTE_SET_PARAM, SD_PARAM_INPUT_VOLUME_RIGHT | core, volume);
    }
    static void setMasterVolume(int core, int volume) {
        sd(SD_REMOTE_SET_PARAM, SD_PARAM_MASTER_VOLUME_LEFT | core, volume);
        sd(SD_REMOTE_SET_PARAM, SD_PARAM_MASTER_VOLUME_RIGHT | core, volume);
    }
    int start(int channel, uint32_t offset) const {
        return sd(SD_REMOTE_BLOCK_TRANS, channel, SD_BLOCK_LOOP_FROM, int(iop_), int(kBufferSize),
                  int(iop_ + offset));
    }
    static std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> out(2 * frames);
        hostSpuRender(out.data(), frames);
        return out;
    }
    // Expects frames of the ramp from the buffer's frame `first` on.
    static void expectRamp(const std::vector<int16_t>& out, uint32_t first) {
        // An ASSERT in here leaves just this helper, and the caller goes on after a mismatch. The
        // range may run past the buffer's end, since ramp wraps.
        for (size_t i = 0; i < out.size() / 2; ++i) {
            ASSERT_EQ(out[2 * i], ramp(first + i)) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], -ramp(first + i)) << "frame " << i;
        }
    }
    uint32_t iop_ = 0;
};

TEST_F(SoundInput, ALoopingTransferPlaysTheRampThroughTheVerticalBlanksAndWraps) {
    // A field lasts 48000 / rate frames: 800 at 60, 960 at 50.
    for (const auto& [rate, perField] : {std::pair{60, 800u}, std::pair{50, 960u}}) {
        hostSpuReset();
        setInputVolume(1, SPU_INPUT_VOLUME_MAX);
        hostVblankSetRate(rate);
        hostAudioReset();
        MemoryAudioSink sink;
        hostAudioSetSink(&sink);
        ASSERT_EQ(start(1, 0), 0);
        // Past two whole turns of the buffer, each unit written again once it has been played
        // (a unit not written again would be heard as silence).
        const int fields = 2 * kRampFrames / perField + 2;
        // Trails the play position unit by unit. At 60 the 17 fields make 13600 frames, past the
        // 12288 of two turns; at 50 the 14 fields make 13440.
        uint32_t written = 0;
        for (int i = 0; i < fields; ++i) {
            hostVblankTick();
            // Reports the units played since the last tick as written. Both offsets wrap, so the
            // loop tests for inequality, which needs the input offset to be a multiple of 1024 or
            // it would not end. After the first 800 frames units 0 to 2 are reported, while unit 3
            // is still playing.
            for (; written != hostSpuInputOffset(1); written = (written + 1024) % kBufferSize) {
                hostSpuInputWritten(hostIopMemory(iop_ + written, 1024), 1024);
            }
        }
        // The sink is local to this turn of the loop, so it must be detached before it is
        // destroyed.
        hostAudioSetSink(nullptr);
        ASSERT_EQ(sink.frames(), fields * perField) << rate;
        expectRamp(sink.samples, 0);
    }
}

TEST_F(SoundInput, TheStatusStepsUnitByUnitAndStopAndRestartGoOnSeamlessly) {
    ASSERT_EQ(start(1, 0), 0);
    // Runs two units past the end: units 24 and 25 must read as the addresses of units 0 and 1,
    // though nothing has been written again.
    for (uint32_t unit = 0; unit < kUnits + 2; ++unit) {
        EXPECT_EQ(sd(SD_REMOTE_BLOCK_TRANS_STATUS, 1), int(iop_ + unit % kUnits * 1024)) << unit;
        render(256);
    }
    // Stopped part way through a unit: the unit's address, silence, then on from there.
    hostSpuReset();
    setInputVolume(1, SPU_INPUT_VOLUME_MAX);
    ASSERT_EQ(start(1, 0), 0);
    // 1000 frames are three whole units and 232 frames of the fourth, hence the address of unit 3
    // below.
    expectRamp(render(1000), 0);
    const int stopped = sd(SD_REMOTE_BLOCK_TRANS, 1, SD_BLOCK_STOP);
    EXPECT_EQ(stopped, int(iop_ + 3 * 1024));
    EXPECT_EQ(render(100), std::vector<int16_t>(200, 0));
    EXPECT_EQ(sd(SD_REMOTE_BLOCK_TRANS_STATUS, 1), stopped);
    // Restarting at the address the stop returned resumes at frame 1000, not at that unit's first
    // frame, 768. The mask passes on the low 24 bits as the address.
    ASSERT_EQ(sd(SD_REMOTE_BLOCK_TRANS, 1, SD_BLOCK_LOOP_FROM, int(iop_), int(kBufferSize),
                 stopped & 0xFFFFFF),
              0);
    expectRamp(render(500), 1000);

    // A fresh start at an offset begins its unit from the start.
    sd(SD_REMOTE_INIT);
    // Initialising sets the input volumes to zero, so core 1's has to be raised again.
    setInputVolume(1, SPU_INPUT_VOLUME_MAX);
    ASSERT_EQ(start(1, 5 * 1024 + 100), 0);
    // Byte offset 5220 is taken down to the start of unit 5, frame 1280.
    expectRamp(render(300), 5 * 256);
}

TEST_F(SoundInput, VolumesScaleTheInputAndMasterVolumesTheCoresWholeOutput) {
    // A voice of core 1 playing a constant, beside the input of core 1.
    std::vector<uint8_t> loop =
        adpcmBytes({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 1))});
    // Written once, before the loop: hostSpuReset must leave sound memory alone, since the voiced
    // cases key this block on after a reset.
    ASSERT_TRUE(hostSpuWrite(0x10000, loop.data(), static_cast<uint32_t>(loop.size())));
    // The block's samples of 1 decode to 4096, and a volume of 0x2000 halves that to 2048.
    const int voiceSample = (4096 * 0x2000) >> 14;
    const struct {
        bool voice;
        int channel;
        int input;
        int master0;
        int master1;
    } cases[] = {
        {false, 1, 0, 0x3FFF, 0x3FFF},     {false, 1, 0x4000, 0x3FFF, 0x3FFF},
        {true, 1, 0x7FFF, 0x2000, 0x2000}, {true, 1, 0x7FFF, 0x3FFF, 0x2000},
        {true, 1, 0x7FFF, 0x2000, 0x3FFF}, {false, 0, 0x7FFF, 0x3FFF, 0},
        {true, 0, 0x7FFF, 0x1000, 0x3FFF}, {true, 1, 0x7FFF, 0x3FFF, 0},
    };
    for (const auto& c : cases) {
        hostSpuReset();
        setInputVolume(c.channel, c.input);
        setMasterVolume(0, c.master0);
        setMasterVolume(1, c.master1);
        if (c.voice) {
            hostSpuSetPitch(30, SPU_PITCH_UNIT);
            hostSpuSetVolume(30, 0x2000, 0x2000);
            hostSpuKeyOn(30, 0x10000);
        }
        ASSERT_EQ(start(c.channel, 0), 0);
        const std::vector<int16_t> out = render(600);
        for (uint32_t i = 0; i < 600; ++i) {
            // At frame 99 the ramp is 100; volume 0x4000 gives 1638400 / 32767, truncated to 50.
            const int input = ramp(i) * c.input / 0x7FFF;
            const int voice = c.voice ? voiceSample : 0;
            // Core 1's voice and input are summed and scaled once, while an input on core 0 is
            // scaled and truncated apart from the voice. For channel 1 with a voice and masters at
            // 0x2000, frame 0 gives (2048 + 1) * 8192 / 16383 = 1024 on the left and, from 2047,
            // 1023 on the right.
            const int inputMaster = c.channel == 0 ? c.master0 : c.master1;
            // The two cores' outputs, each at its own master volume.
            const int left = c.channel == 1
                                 ? (voice + input) * c.master1 / 0x3FFF
                                 : voice * c.master1 / 0x3FFF + input * inputMaster / 0x3FFF;
            const int right = c.channel == 1
                                  ? (voice - input) * c.master1 / 0x3FFF
                                  : voice * c.master1 / 0x3FFF - input * inputMaster / 0x3FFF;
            ASSERT_EQ(out[2 * i], left) << i << " channel " << c.channel << " input " << c.input;
            ASSERT_EQ(out[2 * i + 1], right) << i;
        }
    }
}

TEST_F(SoundInput, InitialiseSilencesTheInputAndKeepsVoicesPlaying) {
    std::vector<uint8_t> loop =
        adpcmBytes({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 1))});
    ASSERT_TRUE(hostSpuWrite(0x10000, loop.data(), static_cast<uint32_t>(loop.size())));
    hostSpuSetPitch(3, SPU_PITCH_UNIT);
    hostSpuSetVolume(3, 0x2000, 0x2000);
    hostSpuKeyOn(3, 0x10000);
    // A lowered master volume makes the return to 0x3FFF audible: had 0x1000 stayed, the voice
    // would come out at 512 instead of 2048.
    setMasterVolume(0, 0x1000);
    ASSERT_EQ(start(1, 0), 0);
    render(100);
    EXPECT_EQ(sd(SD_REMOTE_INIT, 1), 0);
    EXPECT_FALSE(hostSpuInputPlaying(1));
    for (int core : {0, 1}) {
        for (int side : {0, 1}) {
            EXPECT_EQ(hostSpuMasterVolume(core, side), 0x3FFF);
            EXPECT_EQ(hostSpuInputVolume(core, side), 0);
        }
    }
    EXPECT_TRUE(hostSpuKeyStatus(3));
    const std::vector<int16_t> out = render(100);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], (4096 * 0x2000) >> 14) << i;
    }
}

TEST_F(SoundInput, ParametersAreLoggedAndTheVolumesAndMixerKeptPerCore) {
    // The last four columns are the volumes expected on the row's core. Input values are limited
    // to 0x7FFF and master values to 0x3FFF, as 0x9000 and 0x5000 show; -5 becomes 0; parameter
    // 0x0300 is logged but moves no volume.
    const struct {
        int param;
        int value;
        int core;
        int inputLeft, inputRight, masterLeft, masterRight;
    } cases[] = {
        {SD_PARAM_INPUT_VOLUME_LEFT | 1, 0x1234, 1, 0x1234, 0x7FFF, 0x3FFF, 0x3FFF},
        {SD_PARAM_INPUT_VOLUME_RIGHT | 1, 0x0100, 1, 0x7FFF, 0x0100, 0x3FFF, 0x3FFF},
        {SD_PARAM_INPUT_VOLUME_LEFT, 0x9000, 0, 0x7FFF, 0, 0x3FFF, 0x3FFF},
        {SD_PARAM_MASTER_VOLUME_LEFT | 1, 0x2000, 1, 0x7FFF, 0x7FFF, 0x2000, 0x3FFF},
        {SD_PARAM_MASTER_VOLUME_RIGHT, 0x0800, 0, 0, 0, 0x3FFF, 0x0800},
        {SD_PARAM_MASTER_VOLUME_RIGHT | 1, 0x5000, 1, 0x7FFF, 0x7FFF, 0x3FFF, 0x3FFF},
        {SD_PARAM_MASTER_VOLUME_LEFT, -5, 0, 0, 0, 0, 0x3FFF},
        {0x0300 | 1, 0x1111, 1, 0x7FFF, 0x7FFF, 0x3FFF, 0x3FFF},
    };
    for (const auto& c : cases) {
        hostSpuReset();
        // Comes before hostSdReset so that its own two log entries are cleared and the log holds
        // the tested command alone; hostSdReset leaves the volumes as they are.
        setInputVolume(1, SPU_INPUT_VOLUME_MAX);
        hostSdReset();
        EXPECT_EQ(sd(SD_REMOTE_SET_PARAM, c.param, c.value), 0);
        ASSERT_EQ(hostSdRemoteLog().size(), 1u);
        EXPECT_EQ(hostSdRemoteLog()[0].command, SD_REMOTE_SET_PARAM);
        EXPECT_EQ(hostSdRemoteLog()[0].args[0], c.param);
        EXPECT_EQ(hostSdRemoteLog()[0].args[1], c.value);
        EXPECT_EQ(hostSpuInputVolume(c.core, 0), c.inputLeft) << std::hex << c.param;
        EXPECT_EQ(hostSpuInputVolume(c.core, 1), c.inputRight) << std::hex << c.param;
        EXPECT_EQ(hostSpuMasterVolume(c.core, 0), c.masterLeft) << std::hex << c.param;
        EXPECT_EQ(hostSpuMasterVolume(c.core, 1), c.masterRight) << std::hex << c.param;
    }
    // The mixer words the movie sets are kept, and route nothing.
    sd(SD_REMOTE_SET_PARAM, SD_PARAM_MIXER | 0, 0x0FC0);
    sd(SD_REMOTE_SET_PARAM, SD_PARAM_MIXER | 1, 0x0FCC);
    EXPECT_EQ(hostSdMixer(0), 0x0FC0);
    EXPECT_EQ(hostSdMixer(1), 0x0FCC);
    ASSERT_EQ(start(1, 0), 0);
    // An unscaled ramp shows that the mixer words neither mute nor change the input.
    expectRamp(render(300), 0);
    hostSdReset();
    EXPECT_EQ(hostSdMixer(0), 0);
    EXPECT_EQ(hostSdMixer(1), 0);
}

TEST_F(SoundInput, BadTransfersAreRefusedAndPlayOrCopyNothing) {
    // From 1,024 bytes below the end, a 2,048-byte range overruns the memory by 1,024.
    const uint32_t top = IOP_MEM_SIZE - 1024;
    // 1000 bytes hold no complete unit. 4000 bytes hold three, at 0, 1024 and 2048, so a start at
    // 3072 is refused although it lies inside the range.
    const struct {
        const char* what;
        int channel, mode;
        uint32_t range, size, start;
    } blocks[] = {
        {"leaving I/O-processor memory", 1, SD_BLOCK_LOOP_FROM, top, 2048, top},
        {"no whole unit", 1, SD_BLOCK_LOOP_FROM, iop_, 1000, iop_},
        {"start before the range", 1, SD_BLOCK_LOOP_FROM, iop_ + 1024, 4096, iop_},
        {"start past the last whole unit", 1, SD_BLOCK_LOOP_FROM, iop_, 4000, iop_ + 3072},
        {"no such channel", 2, SD_BLOCK_LOOP_FROM, iop_, 4096, iop_},
        {"unknown mode", 1, 0x05, iop_, 4096, iop_},
    };
    for (const auto& c : blocks) {
        hostSpuReset();
        setInputVolume(1, SPU_INPUT_VOLUME_MAX);
        TraceRecorder trace;
        EXPECT_EQ(
            sd(SD_REMOTE_BLOCK_TRANS, c.channel, c.mode, int(c.range), int(c.size), int(c.start)),
            -1)
            << c.what;
        EXPECT_TRUE(trace.contains("Sd: block transfer")) << c.what;
        EXPECT_FALSE(hostSpuInputPlaying(0) || hostSpuInputPlaying(1)) << c.what;
    }

    // Voice transfer: the I/O-processor range into sound memory, or nothing.
    const uint32_t zeros = hostIopAlloc(2048);
    std::memset(hostIopMemory(zeros, 2048), 0, 2048);
    // Fills 0x3000 to 0x4FFF with 0xFF, so the 2,048 zeros copied to 0x4000 show their exact
    // borders at 0x3FFF and 0x4800.
    const std::vector<uint8_t> full(0x2000, 0xFF);
    ASSERT_TRUE(hostSpuWrite(0x3000, full.data(), 0x2000));
    const struct {
        const char* what;
        int mode;
        uint32_t from, to;
        int result;
    } voices[] = {
        {"past sound memory", SD_VOICE_WRITE, zeros, SPU_MEM_SIZE - 1024, -1},
        {"past I/O-processor memory", SD_VOICE_WRITE, top, 0x4000, -1},
        {"another mode", 1, zeros, 0x4000, -1},
        {"the zero buffer", SD_VOICE_WRITE, zeros, 0x4000, 2048},
    };
    for (const auto& c : voices) {
        TraceRecorder trace;
        EXPECT_EQ(sd(SD_REMOTE_VOICE_TRANS, 1, c.mode, int(c.from), int(c.to), 2048), c.result)
            << c.what;
        EXPECT_EQ(trace.contains("Sd: voice transfer"), c.result < 0) << c.what;
    }
    const uint8_t* memory = hostSpuMemory();
    EXPECT_EQ(memory[0x3FFF], 0xFF);
    for (uint32_t a = 0x4000; a < 0x4800; ++a) {
        ASSERT_EQ(memory[a], 0) << std::hex << a;
    }
    EXPECT_EQ(memory[0x4800], 0xFF);
}

// A buffer that has run dry plays silence, and goes on with the unit written longest ago that
// it has not played, wherever it lies: the writer's order, not the buffer's.
TEST_F(SoundInput, ADryBufferIsSilentAndGoesOnWithTheOldestUnitWritten) {
    ASSERT_EQ(start(1, 0), 0);
    expectRamp(render(kRampFrames), 0);
    EXPECT_EQ(render(256), std::vector<int16_t>(512, 0));
    // Unit 7 is reported first and so must play first, though unit 3 lies earlier in the buffer.
    for (const uint32_t unit : {7u, 3u}) {
        hostSpuInputWritten(hostIopMemory(iop_ + unit * 1024, 1024), 1024);
    }
    expectRamp(render(256), 7 * 256);
    expectRamp(render(256), 3 * 256);
    EXPECT_EQ(render(256), std::vector<int16_t>(512, 0));
    EXPECT_EQ(hostSpuInputUnderruns(1), 1u);
}

} // namespace
