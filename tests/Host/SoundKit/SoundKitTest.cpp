// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "Host/SoundKit/SoundKit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Host/Iop/IopHeap.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"
#include "support/AdpcmBuilder.h"
#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

constexpr int kFile = 0xDEAD00;
constexpr const char* kDat = "cdrom0:\\DUSKVANE\\STRVAG.DAT;1";

// Volumes are 14-bit fractions and the shift rounds down: 4096 at 16383 gives 4095, not 4095.75.
// Expected values must use this same rounding to match sample for sample.
int gain(int sample, int volume) {
    return (sample * volume) >> 14;
}

// Frames are interleaved stereo, so frame i has its left sample at 2 * i and its right one at 2 *
// i + 1.
std::vector<int16_t> render(uint32_t frames) {
    std::vector<int16_t> out(2 * frames);
    hostSpuRender(out.data(), frames);
    return out;
}

class SoundKit : public ::testing::Test {
protected:
    // The kit, the I/O-processor heap and sound memory are global, so each test starts by clearing
    // what the one before it left. A failed init here keeps the test body from running.
    void SetUp() override {
        hostSoundKitReset();
        hostIopHeapReset();
        hostSpuClearMemory();
        ASSERT_EQ(SOUND_InitIOP(), 0);
    }
    void TearDown() override {
        hostSoundKitReset();
        hostSetDiscRoot(nullptr);
    }
    // Uploads bytes through the kit's transfer buffer and patches the id to them.
    void upload(int id, uint32_t spuAddress, const std::vector<uint8_t>& bytes) {
        // The transfer takes a console address rather than a host pointer, so the bytes are first
        // staged in main memory.
        uint8_t* source = hostMainMemory() + 0x1000000;
        std::memcpy(source, bytes.data(), bytes.size());
        SoundStreamInfo info{};
        SOUND_GetStreamInfo(0, &info);
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        ASSERT_EQ(SOUND_TransferDataToIOP(hostAddr(source), info.transferBuffer, size, 1), 0);
        SOUND_TransIOPToSPU(info.transferBuffer, spuAddress, size);
        SOUND_FreeSpotFXID(id);
        SOUND_PatchSFX(id, spuAddress);
        // The flush carries out the queued copy and the id's patch. Callers can then look at sound
        // memory directly, or play the id, as soon as upload returns.
        FlushIOPCommand(0);
    }
    // A bank file: some bytes, then each stream's 48-byte header and blocks.
    void streams(DiscBuilder& disc, const std::vector<uint8_t>& data) {
        disc.file("STRVAG.DAT", std::string(data.begin(), data.end()));
        hostSetDiscRoot(disc.root().c_str());
        // Ties kFile to the path. The later offset and play calls name the file by this id alone.
        SOUND_CreateFileInfo(kFile, kDat, 0);
    }
};

TEST_F(SoundKit, CommandsWaitForTheFlushAndStatusFollowsIt) {
    // One block with an end flag and no repeat holds 28 samples, so the render of 28 frames below
    // plays it out completely.
    upload(9, 0x85010, adpcmBytes({adpcmRamp(4, SPU_FLAG_END)}));
    SOUND_PlaySFXLoop(9, 6, 100, 200, 0x1000, 0, 0, 1);
    EXPECT_EQ(SOUND_GetKeyStatus(6), 1) << "claimed at once";
    EXPECT_FALSE(hostSpuKeyStatus(6)) << "started at the flush";
    // Voice 6 is already claimed by the queued command, so the search from 6 to 7 gives 7. After
    // the voice has ended, a later search that covers only 6 finds it free.
    EXPECT_EQ(SOUND_FindFreeSPUChannel(6, 7), 7);
    FlushIOPCommand(1);
    EXPECT_TRUE(hostSpuKeyStatus(6));
    render(28);
    // The kit reports a copy of the voice state taken at a flush. The voice has run out by now,
    // but the answer stays 1 until the next flush renews it.
    EXPECT_EQ(SOUND_GetKeyStatus(6), 1) << "as reported at the last flush";
    const int counter = SOUND_GetIOPCounter();
    SOUND_FlushIOPCommand(0);
    EXPECT_EQ(SOUND_GetIOPCounter(), counter + 1);
    EXPECT_EQ(SOUND_GetKeyStatus(6), 0) << "an end block without repeat";
    EXPECT_EQ(SOUND_FindFreeSPUChannel(6, 6), 6);
    // Asking consumes the update: the first call returns 1 and the second 0, with no flush in
    // between.
    EXPECT_EQ(SOUND_CheckForUpdate(), 1);
    EXPECT_EQ(SOUND_CheckForUpdate(), 0);
}

TEST_F(SoundKit, UploadedBytesSitInSoundMemoryAndThePatchedIdPlaysThem) {
    std::vector<AdpcmBlock> blocks = {adpcmRamp(3, 0, 2), adpcmRamp(5, SPU_FLAG_END, 3)};
    std::vector<uint8_t> bytes = adpcmBytes(blocks);
    upload(40, 0xF9010, bytes);
    EXPECT_EQ(std::memcmp(hostSpuMemory() + 0xF9010, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(hostSoundKitIdAddress(40), 0xF9010);

    // The reference carries its decoding history from one block to the next, so the blocks have to
    // be decoded in playing order.
    AdpcmReference ref;
    ref.decode(blocks[0]);
    ref.decode(blocks[1]);
    // The two volumes differ, so swapped left and right channels would fail the comparison.
    SOUND_PlaySFXLoop(40, 12, 0x3FFF, 0x1000, SOUND_HzToSPU(48000), 0, 0, 1);
    FlushIOPCommand(0);
    std::vector<int16_t> out = render(60);
    for (int i = 0; i < 56; ++i) {
        ASSERT_EQ(out[2 * i], gain(ref.samples[i], 0x3FFF)) << i;
        ASSERT_EQ(out[2 * i + 1], gain(ref.samples[i], 0x1000)) << i;
    }
    // Two blocks give 56 samples, so frame 56 is the first one after the end and has to be silent.
    EXPECT_EQ(out[2 * 56], 0);
}

TEST_F(SoundKit, OutOfRangeTransfersIdsVoicesAndSlotsAreRefused) {
    TraceRecorder trace;
    std::vector<uint8_t> bytes(64, 0x5A);
    // Id 10 is patched properly, so the plays of it further down can only be refused for their
    // voice number.
    upload(10, 0x1000, bytes);
    // Taken after the valid upload, so any difference at the end comes from one of the refused
    // calls.
    std::vector<uint8_t> before(hostSpuMemory(), hostSpuMemory() + SPU_MEM_SIZE);

    SoundStreamInfo info{};
    SOUND_GetStreamInfo(0, &info);
    uint8_t* source = hostMainMemory() + 0x1000000;
    // The source must be console memory, the target inside the transfer buffer.
    EXPECT_LT(SOUND_TransferDataToIOP(0x10, info.transferBuffer, 64, 1), 0);
    EXPECT_LT(SOUND_TransferDataToIOP(hostAddr(source), info.transferBuffer,
                                      SOUND_TRANSFER_BUFFER_SIZE + 16, 1),
              0);
    // This size would fit from the buffer's start. The offset of 0x100 pushes its end outside.
    EXPECT_LT(SOUND_TransferDataToIOP(hostAddr(source), info.transferBuffer + 0x100,
                                      SOUND_TRANSFER_BUFFER_SIZE, 1),
              0);
    // Sound memory ranges, a wrapping size, ids and addresses.
    SOUND_TransIOPToSPU(info.transferBuffer, SPU_MEM_SIZE - 32, 64);
    // In 32 bits, 0x2000 + 0xFFFFF000 wraps to 0x1000, so a check of the end address alone would
    // accept it.
    SOUND_TransIOPToSPU(info.transferBuffer, 0x2000, 0xFFFFF000u);
    SOUND_PatchSFX(-1, 0x2000);
    SOUND_PatchSFX(SOUND_MAX_IDS, 0x2000);
    // The size of sound memory is itself the first address outside it. Id 11 therefore stays
    // unpatched, and the play of it below must be refused as well.
    SOUND_PatchSFX(11, SPU_MEM_SIZE);
    // Unpatched ids, voices and stream slots out of range.
    SOUND_PlaySFXLoop(11, 3, 100, 100, 0x1000, 0, 0, 1);
    SOUND_PlaySFXLoop(-5, 4, 100, 100, 0x1000, 0, 0, 1);
    SOUND_PlaySFXLoop(10, 48, 100, 100, 0x1000, 0, 0, 1);
    SOUND_PlaySFXLoop(10, -1, 100, 100, 0x1000, 0, 0, 1);
    SOUND_AllocateStreamBuffer(8, 0x5010, 0x10000);
    SOUND_AllocateStreamBuffer(1, SPU_MEM_SIZE - 0x100, 0x10000);
    SOUND_PlayStream(kFile, 9, 41, 100, 100, 0x1000, 1, 0, 0);
    FlushIOPCommand(0);

    EXPECT_TRUE(std::equal(before.begin(), before.end(), hostSpuMemory()));
    EXPECT_EQ(hostSoundKitIdAddress(11), -1);
    for (int v = 0; v < SPU_VOICES; ++v) {
        EXPECT_FALSE(hostSpuKeyStatus(v)) << v;
        EXPECT_EQ(SOUND_GetKeyStatus(v), 0) << v;
    }
    // Fifteen bad calls are made above. The bound is a floor, so not every one of them has to be
    // traced with this word.
    EXPECT_GE(trace.count("refused"), 10);
}

TEST_F(SoundKit, RepeatsCountPassesAndZeroRepeatsForever) {
    // A sample without loop flags, and one that loops its second block.
    upload(9, 0x85010, adpcmBytes({adpcmRamp(4, SPU_FLAG_END)}));
    upload(10, 0x89010,
           adpcmBytes({adpcmRamp(4, 0), adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT | 4)}));
    // Id 9 sounds 28 frames per pass, so three passes take 84. Id 10 plays both blocks once (56)
    // and then repeats only its second, so three passes take 56 + 28 + 28 = 112.
    struct Case {
        int id;
        int repeats;
        int frames; // frames it sounds; 0: still sounding after 1,000
    } cases[] = {{9, 1, 28}, {9, 3, 84}, {9, 0, 0}, {10, 1, 56}, {10, 3, 112}, {10, 0, 0}};
    for (const Case& c : cases) {
        // Silences the voice left by the previous case, which may repeat forever. Sound memory and
        // the patched ids have to survive this, because the samples are uploaded only once.
        hostSpuReset();
        SOUND_PlaySFXLoop(c.id, 20, 0x3FFF, 0x3FFF, 0x1000, 0, 0, c.repeats);
        FlushIOPCommand(0);
        int sounded = 0;
        // Rendering single frames makes the count exact: the loop stops right after the frame in
        // which the key status drops.
        for (int f = 0; f < 1000 && hostSpuKeyStatus(20); ++f) {
            render(1);
            sounded = f + 1;
        }
        // A voice still keyed after 1,000 frames is reported as 0, the table's mark for endless
        // repeats.
        EXPECT_EQ(hostSpuKeyStatus(20) ? 0 : sounded, c.frames) << c.id << " " << c.repeats;
    }
}

TEST_F(SoundKit, PlayOnceStreamRendersExactlyItsSamplesThroughASmallRing) {
    // 21 blocks through a ring of two halves of 4 blocks: five refills and an end in a half.
    std::vector<AdpcmBlock> blocks;
    AdpcmReference ref;
    for (int i = 0; i < 21; ++i) {
        // Every fifth block carries an end flag in the middle of the stream. Playback has to run
        // on past those, since all 21 blocks are expected below.
        blocks.push_back(adpcmRamp(2 + i % 8, i % 5 == 4 ? SPU_FLAG_END : 0, 1 + i % 3));
        ref.decode(blocks.back());
    }
    // The 0xEE bytes before and after the stream stand for its neighbours in the bank. Using a
    // wrong offset or length would bring them into the output.
    std::vector<uint8_t> data(100, 0xEE);
    data.resize(100 + SOUND_STREAM_HEADER, 0);
    std::vector<uint8_t> body = adpcmBytes(blocks);
    data.insert(data.end(), body.begin(), body.end());
    data.resize(data.size() + 40, 0xEE);
    DiscBuilder disc;
    streams(disc, data);
    SOUND_AllocateStreamBuffer(3, 0x5010, 128);
    // The 8 extra bytes make up no whole 16-byte block, so they must add no samples.
    SOUND_SetFileOffsetAndPlaySize(kFile, 100, SOUND_STREAM_HEADER + 21 * 16 + 8);
    SOUND_PlayStream(kFile, 3, 44, 0x2000, 0x2000, SOUND_HzToSPU(48000), 1, 0, 0);
    EXPECT_EQ(SOUND_GetStreamStatus(3), 1);
    FlushIOPCommand(0);
    EXPECT_EQ(SOUND_GetStreamStatus(3), 1);
    EXPECT_EQ(SOUND_GetStreamActive(3), 1);

    const int samples = 21 * 28;
    // The ring holds 8 blocks, or 224 frames, while this one call renders 638. Refills therefore
    // have to happen during rendering, without waiting for a flush.
    std::vector<int16_t> out = render(samples + 50);
    for (int i = 0; i < samples; ++i) {
        ASSERT_EQ(out[2 * i], gain(ref.samples[i], 0x2000)) << i;
    }
    for (int i = samples; i < samples + 50; ++i) {
        ASSERT_EQ(out[2 * i], 0) << i;
    }
    // The stream ended during the render, and this flush brings the reported states up to date.
    FlushIOPCommand(0);
    EXPECT_EQ(SOUND_GetStreamActive(3), 0);
    EXPECT_EQ(SOUND_GetStreamStatus(3), 0);
    EXPECT_EQ(SOUND_GetKeyStatus(44), 0);
}

TEST_F(SoundKit, LoopingStreamWrapsToItsFirstBlock) {
    std::vector<AdpcmBlock> blocks = {adpcmRamp(4, 0, 1), adpcmRamp(5, 0, 2), adpcmRamp(6, 0, 3)};
    AdpcmReference ref;
    // The reference runs on through four passes without a reset, so the decoding history has to
    // carry over the wrap as well.
    for (int pass = 0; pass < 4; ++pass) {
        for (const AdpcmBlock& b : blocks) {
            ref.decode(b);
        }
    }
    std::vector<uint8_t> data(SOUND_STREAM_HEADER, 0);
    std::vector<uint8_t> body = adpcmBytes(blocks);
    data.insert(data.end(), body.begin(), body.end());
    DiscBuilder disc;
    streams(disc, data);
    SOUND_AllocateStreamBuffer(0, 0x5010, 0x10000);
    SOUND_SetFileOffsetAndPlaySize(kFile, 0, static_cast<uint32_t>(data.size()));
    // The seventh argument is 0 for a looping stream, where the play-once test passes 1.
    SOUND_PlayStream(kFile, 0, 40, 0x3FFF, 0, 0x1000, 0, 0, 0);
    FlushIOPCommand(0);
    std::vector<int16_t> out = render(4 * 3 * 28);
    for (size_t i = 0; i < ref.samples.size(); ++i) {
        ASSERT_EQ(out[2 * i], gain(ref.samples[i], 0x3FFF)) << i;
    }
    FlushIOPCommand(0);
    EXPECT_EQ(SOUND_GetStreamActive(0), 1);
    // The stream's status drops at once, while the voice's key status is checked only after the
    // flush has carried out the stop.
    SOUND_StopStream(0);
    EXPECT_EQ(SOUND_GetStreamStatus(0), 0);
    FlushIOPCommand(0);
    EXPECT_EQ(SOUND_GetKeyStatus(40), 0);
}

TEST_F(SoundKit, StreamRecordsOutsideTheFileOrTooSmallDoNotPlay) {
    std::vector<uint8_t> data(SOUND_STREAM_HEADER + 64, 0x11);
    DiscBuilder disc;
    streams(disc, data);
    SOUND_AllocateStreamBuffer(1, 0x5010, 0x10000);
    // The file is 112 bytes long, 48 of them header. The second record ends at 16 + 112 = 128, and
    // the last one's end wraps to 0xFFFFFFF0 + 0x40 = 0x30, which looks as if it lay inside the
    // file.
    struct Case {
        uint32_t offset;
        uint32_t size;
        bool plays;
    } cases[] = {
        {0, SOUND_STREAM_HEADER + 64, true},
        {16, SOUND_STREAM_HEADER + 64, false}, // runs past the file
        {0, 47, false},                        // smaller than its header
        {0, SOUND_STREAM_HEADER + 15, false},  // no whole block
        {0xFFFFFFF0u, 0x40, false},            // wraps 32 bits
    };
    TraceRecorder trace;
    for (const Case& c : cases) {
        SOUND_SetFileOffsetAndPlaySize(kFile, c.offset, c.size);
        SOUND_PlayStream(kFile, 1, 41, 100, 100, 0x1000, 1, 0, 0);
        FlushIOPCommand(0);
        EXPECT_EQ(SOUND_GetStreamStatus(1) == 1, c.plays) << c.offset << " " << c.size;
        EXPECT_EQ(hostSpuKeyStatus(41), c.plays) << c.offset << " " << c.size;
        // Without this stop, the first record would still be playing in slot 1 and the refused
        // ones would seem to play.
        SOUND_StopStream(1);
        FlushIOPCommand(0);
    }
    // Slots past the stream limit are refused too.
    SOUND_SetMaxStreamLimit(1);
    // This is the record that played in the first case, so only the limit of 1, which leaves slot
    // 0 alone, can keep slot 1 silent.
    SOUND_SetFileOffsetAndPlaySize(kFile, 0, SOUND_STREAM_HEADER + 64);
    SOUND_PlayStream(kFile, 1, 41, 100, 100, 0x1000, 1, 0, 0);
    FlushIOPCommand(0);
    EXPECT_FALSE(hostSpuKeyStatus(41));
}

TEST_F(SoundKit, VoiceSettingsReachTheProcessor) {
    EXPECT_EQ(SOUND_HzToSPU(48000), 0x1000);
    // The pitch is hz x 4096 / 48000, rounded to nearest: 44100 gives 3763.2, hence 3763.
    EXPECT_EQ(SOUND_HzToSPU(44100), 3763);
    EXPECT_EQ(SOUND_HzToSPU(22050), 1882); // 1881.6 rounds up
    // 6 Hz gives 0.512 and rounds up to 1, while 5 Hz gives 0.427 and rounds down to 0.
    EXPECT_EQ(SOUND_HzToSPU(6), 1);
    EXPECT_EQ(SOUND_HzToSPU(5), 0);
    EXPECT_EQ(SOUND_HzToSPU(192000), 0x3FFF);
    // 4000000000 x 4096 does not fit in 32 bits, so the product has to be formed in a wider type
    // before it is capped.
    EXPECT_EQ(SOUND_HzToSPU(4000000000u), 0x3FFF);

    upload(9, 0x85010,
           adpcmBytes({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 1))}));
    // Both voices start at volume 0, so the levels heard at the end can only come from
    // SOUND_SetChannelVolume.
    SOUND_PlaySFXLoop(9, 2, 0, 0, 0x1000, 0, 0, 0);
    SOUND_PlaySFXLoop(9, 30, 0, 0, 0x1000, 0, 0, 0);
    SOUND_SetChannelVolume(2, 20000, 0x1000); // capped at 16383
    SOUND_SetChannelEffectOn(2);
    SOUND_SetChannelEffectOn(30);
    // With argument 1 this reaches voice 30 but leaves voice 2 alone, although both had their
    // effect turned on just before.
    SOUND_AllChannelEffectsOff(1);
    SOUND_PauseSPUChannels(0, 10);
    FlushIOPCommand(0);
    EXPECT_TRUE(hostSpuEffect(2));
    EXPECT_FALSE(hostSpuEffect(30));
    EXPECT_TRUE(hostSpuPaused(2));
    EXPECT_FALSE(hostSpuPaused(30));
    SOUND_ResumeSPUChannels(2, 2);
    SOUND_SetChannelPitch(2, 0x800);
    SOUND_SetChannelEffectOff(2);
    FlushIOPCommand(0);
    EXPECT_FALSE(hostSpuPaused(2));
    EXPECT_FALSE(hostSpuEffect(2));
    hostSpuKeyOff(30);
    // Every sample of the looped block is 4096, so neither the halved pitch nor the position in
    // the loop changes the expected levels.
    std::vector<int16_t> out = render(4);
    EXPECT_EQ(out[0], gain(4096, 16383));
    EXPECT_EQ(out[1], gain(4096, 0x1000));
}

TEST_F(SoundKit, InitCanBeMadeToFailAndCallsAreRecorded) {
    // Fails just the next init. The one after it succeeds.
    hostSoundKitFailInit(1);
    EXPECT_LT(SOUND_InitIOP(), 0);
    EXPECT_EQ(SOUND_InitIOP(), 0);
    hostSoundKitRecord(true);
    SOUND_InitCD(5);
    SOUND_AllocateStreamBuffer(2, 0x25010, 0x10000);
    SOUND_CreateFileInfo(kFile, "cdrom0:\\X.DAT;1", 0);
    // Numbers are logged in decimal: 0x25010 appears as 151568 and kFile as 14593280.
    EXPECT_EQ(
        hostSoundKitLog(),
        (std::vector<std::string>{"SOUND_InitCD(5)", "SOUND_AllocateStreamBuffer(2,151568,65536)",
                                  "SOUND_CreateFileInfo(14593280,cdrom0:\\X.DAT;1,0)"}));
}

} // namespace
