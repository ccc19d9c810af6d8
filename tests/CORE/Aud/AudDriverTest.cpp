// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "Host/SoundKit/SoundKit.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"
#include "support/SoundFixture.h"
#include "support/TraceRecorder.h"

namespace {

std::vector<std::string> kitCalls(const char* prefix = "") {
    std::vector<std::string> out;
    for (const std::string& s : hostSoundKitLog()) {
        if (s.rfind(prefix, 0) == 0) {
            out.push_back(s);
        }
    }
    return out;
}

TEST(AudDriver, StartUpRunsTheKitSequenceAndPrintsTheLayout) {
    SoundFixture f;
    hostSoundKitRecord(true);
    TraceRecorder trace;
    ASSERT_TRUE(f.start());
    EXPECT_EQ(pAudContext, &f.context);
    EXPECT_EQ(pAudCntxt, &f.context);
    std::vector<std::string> expected = {"SOUND_InitIOP()", "SOUND_InitSPU()", "SOUND_InitCD(5)",
                                         "SOUND_InitCD(3)", "SOUND_InitStreamData(0,1,400)"};
    for (int k = 0; k < 8; ++k) {
        expected.push_back("SOUND_AllocateStreamBuffer(" + std::to_string(k) + "," +
                           std::to_string(0x5010 + k * 0x10000) + ",65536)");
    }
    for (const char* s : {"SOUND_SetSPUWriteAddress(1019920)", "SOUND_SetMaxStreamLimit(8)",
                          "FlushIOPCommand(0)", "SOUND_FreeFileID(14593280)",
                          "SOUND_CreateFileInfo(14593280,cdrom0:\\DUSKVANE\\STRVAG.DAT;1,0)",
                          "FlushIOPCommand(0)", "SOUND_EnableEffects(0,5,8191,8191,0,0)",
                          "SOUND_EnableEffects(1,5,8191,8191,0,0)", "FlushIOPCommand(0)"}) {
        expected.push_back(s);
    }
    EXPECT_EQ(hostSoundKitLog(), expected);
    const std::vector<std::string>& lines = trace.lines();
    auto at = std::find(lines.begin(), lines.end(),
                        "Audio Driver: DSP Effects enabled (top 256k of SPU RAM)");
    ASSERT_NE(at, lines.end());
    ASSERT_GE(lines.end() - at, 7);
    EXPECT_EQ(*(at - 1), "");
    EXPECT_EQ(at[1], "Audio Driver: 8 buffers reserved for streams");
    EXPECT_EQ(at[2], "Audio Driver: 29 slots reserved for dynamic SFX");
    EXPECT_EQ(at[3], "Audio Driver: 371 slots reserved for static SFX");
    EXPECT_EQ(at[4], "Audio Driver: 0x00075FE0 (483296) Bytes reserved for dynamic SFX");
    EXPECT_EQ(at[5], "Audio Driver: 0x000C0000 (786432) Bytes reserved for static SFX");
    EXPECT_EQ(at[6], "");

    // A later start (the level-end reset) closes the kit first.
    hostSoundKitClearLog();
    f.context.Release(1);
    std::vector<std::string> reset = kitCalls("SOUND_Close");
    EXPECT_EQ(reset,
              (std::vector<std::string>{"SOUND_CloseEverything()", "SOUND_CloseIOPResources()"}));
    EXPECT_EQ(kitCalls("SOUND_StopSound").size(), 48u);
}

TEST(AudDriverDeathTest, MissingKitModuleStopsTheProgram) {
    EXPECT_EXIT(
        {
            SoundFixture f;
            f.disc.remove("MODULES/SNIOPPS2.IRX");
            hostSetDiscRoot(f.disc.root().c_str());
            cAUDCONTEXT_HW ctx;
            ctx.Create(&f.pool, 0, 0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            SoundFixture f;
            hostSoundKitFailInit(-1);
            f.start();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(AudDriver, DynamicSlotsFillInOrderThenReplaceTheLeastRecentlyUsed) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    AudDrv_CntxtData* d = f.context.data;
    std::vector<sGDBSND*> samples;
    for (int i = 0; i < 30; ++i) {
        samples.push_back(f.sample({adpcmRamp(i % 12, SPU_FLAG_END, 1 + i % 5)}));
    }
    for (int i = 0; i < 29; ++i) {
        EXPECT_EQ(d->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(samples[i])), i);
    }
    // Using sample 0 again makes sample 1 the least recently used; nothing is uploaded.
    hostSoundKitRecord(true);
    EXPECT_EQ(d->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(samples[0])), 0);
    EXPECT_TRUE(kitCalls("SOUND_TransferDataToIOP").empty());
    EXPECT_EQ(d->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(samples[29])), 1);
    EXPECT_EQ(
        kitCalls("SOUND_PatchSFX"),
        (std::vector<std::string>{"SOUND_PatchSFX(10," + std::to_string(0x85010 + 0x4000) + ")"}));
    EXPECT_EQ(std::memcmp(hostSpuMemory() + 0x85010 + 0x4000, samples[29]->rawData, 16), 0);
    EXPECT_EQ(hostSoundKitIdAddress(10), 0x85010 + 0x4000);
    // A slot holds up to 16,384 bytes; a larger sample leaves the slot empty.
    EXPECT_GE(d->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(f.sampleOfSize(16384))),
              0);
    sGDBSND* big = f.sampleOfSize(16400);
    EXPECT_EQ(d->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(big)), -1);
    EXPECT_EQ(std::count(d->dynamicSamples, d->dynamicSamples + 29, big), 0);
    // Letting go of a sample empties its slot once; one never held leaves every slot alone.
    const std::vector<sGDBSND*> held(d->dynamicSamples, d->dynamicSamples + 29);
    EXPECT_EQ(d->UnRegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(big)), 0);
    EXPECT_EQ(std::vector<sGDBSND*>(d->dynamicSamples, d->dynamicSamples + 29), held);
    EXPECT_EQ(d->UnRegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(samples[29])), 1);
    EXPECT_EQ(std::count(d->dynamicSamples, d->dynamicSamples + 29, samples[29]), 0);
    EXPECT_EQ(d->dynamicStamps[1], 0u);
    EXPECT_EQ(d->UnRegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(samples[29])), 0);
}

TEST(AudDriver, StaticUploadsStopAtTheEndOfTheStaticArea) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    AudDrv_CntxtData* d = f.context.data;
    TraceRecorder trace;
    const uint32_t room = 0x1C0000 - 0xF9010;
    sGDBSND* first = f.sampleOfSize(0x40000);
    EXPECT_EQ(d->UploadADPCMData(first, true, "FIRST", 0), 38);
    EXPECT_EQ(std::memcmp(hostSpuMemory() + 0xF9010, first->rawData, 0x40000), 0);
    EXPECT_EQ(SOUND_GetSPUAddress(), 0xF9010u + 0x40000);
    // A dynamic slot's upload leaves the static area's write address where it was.
    EXPECT_GE(d->UploadADPCMData(f.sampleOfSize(64), false, "DYNAMIC", 0), 0);
    EXPECT_EQ(SOUND_GetSPUAddress(), 0xF9010u + 0x40000);
    // One byte too many is refused with the trace; the exact rest is accepted.
    const uint32_t rest = room - 0x40000;
    sGDBSND* over = f.sampleOfSize(rest + 1);
    EXPECT_EQ(d->UploadADPCMData(over, true, nullptr, 0), -1);
    EXPECT_TRUE(trace.contains("Busted SPU2 RAM!!! "));
    EXPECT_TRUE(trace.contains("Need 0x" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", rest + 1);
        return std::string(b);
    }() + " bytes for sample"));
    sGDBSND* huge = f.sampleOfSize(16);
    huge->rawDataSize = 0xFFFFFFF0u; // would wrap the sum
    EXPECT_EQ(d->UploadADPCMData(huge, true, "HUGE", 0), -1);
    EXPECT_EQ(d->UploadedStaticSampleIndex(reinterpret_cast<unsigned char*>(over)), -1);
    sGDBSND* exact = f.sampleOfSize(rest);
    EXPECT_EQ(d->UploadADPCMData(exact, true, "EXACT", 0), 39);
    EXPECT_EQ(d->UploadedStaticSampleIndex(reinterpret_cast<unsigned char*>(exact)), 1);
    EXPECT_EQ(SOUND_GetSPUAddress(), 0x1C0000u);
}

TEST(AudDriver, BankLookupTakesTheFirstMatchAndRefusesLongHeaders) {
    std::vector<uint8_t> body(48 + 32, 0);
    {
        SoundFixture f;
        ASSERT_TRUE(f.start(
            {{"RAIN.VAG", body, 22050}, {"WIND.VAG", body, 11025}, {"RAIN.VAG", body, 44100}}));
        unsigned size = 0, offset = 0, rate = 0;
        ASSERT_EQ(f.context.SearchInDumpFile("RAIN.VAG", &size, &offset, &rate), 1);
        EXPECT_EQ(rate, 22050u);
        EXPECT_EQ(size, 80u);
        ASSERT_EQ(f.context.SearchInDumpFile("WIND.VAG", &size, &offset, &rate), 1);
        EXPECT_EQ(offset, 80u);
        EXPECT_EQ(f.context.SearchInDumpFile("SNOW.VAG", &size, &offset, &rate), 0);
    }
    {
        SoundFixture f;
        std::string hdr = "\x01\x10\x00\x00"; // 4,097 records
        hdr += std::string(16, '\0');
        f.disc.file("STRVAG.HDR", hdr);
        ASSERT_TRUE(f.start({}, false));
        unsigned size, offset, rate;
        EXPECT_EQ(f.context.SearchInDumpFile("", &size, &offset, &rate), 0);
    }
}

// Blocks decoded by hand by the sound processor's rules, the decoder's history starting at
// zero for each row: sample = nibble x 2^(12 - shift) + floor((s1 x f0 + s2 x f1 + 32) / 64),
// clamped to -32768..32767, with (f0, f1) = (0, 0), (60, 0), (115, -52), (98, -55), (122, -60)
// for predictors 0 to 4 and shifts 13 to 15 taken as 9. floor() rounds towards minus infinity.
// Both the host's decoder and the tests' reference decoder are held to it.
TEST(AudAdpcm, BlocksDecodeAsWorkedByHand) {
    struct Row {
        const char* what;
        std::vector<AdpcmBlock> blocks;
        std::vector<int> samples; // the first ones; the rest of the row is not checked
    } rows[] = {
        {"shift 12: the nibbles themselves",
         {adpcmBlock(12, 0, 0, {7, -8, 1, -1})},
         {7, -8, 1, -1}},
        {"shift 0: x 4096", {adpcmBlock(0, 0, 0, {7, -8, 1})}, {28672, -32768, 4096}},
        {"shift 8: x 16", {adpcmBlock(8, 0, 0, {3, -3})}, {48, -48}},
        // 4; 0 + floor((4 x 60 + 32) / 64) = floor(4.25) = 4; -8 + 4 = -4;
        // 0 + floor((-4 x 60 + 32) / 64) = floor(-3.25) = -4, not -3.
        {"predictor 1 rounds down", {adpcmBlock(12, 1, 0, {4, 0, -8, 0})}, {4, 4, -4, -4}},
        // 7; 1 + floor((7 x 60 + 32) / 64) = 1 + 7 = 8; 0 + floor((8 x 60 + 32) / 64) = 8: a
        // prediction half way between two values takes the upper one.
        {"halves round up", {adpcmBlock(12, 1, 0, {7, 1, 0})}, {7, 8, 8}},
        // Shift 8 (x 16): 112; floor((112 x 115 + 32) / 64) = floor(201.75) = 201;
        // floor((201 x 115 - 112 x 52 + 32) / 64) = floor(270.67) = 270.
        {"predictor 2 takes both samples", {adpcmBlock(8, 2, 0, {7, 0, 0})}, {112, 201, 270}},
        // 112; floor((112 x 98 + 32) / 64) = 172; floor((172 x 98 - 112 x 55 + 32) / 64) = 167.
        {"predictor 3", {adpcmBlock(8, 3, 0, {7, 0, 0})}, {112, 172, 167}},
        // 112; floor((112 x 122 + 32) / 64) = 214; floor((214 x 122 - 112 x 60 + 32) / 64) = 303.
        {"predictor 4", {adpcmBlock(8, 4, 0, {7, 0, 0})}, {112, 214, 303}},
        // 28672 + floor((28672 x 60 + 32) / 64) = 28672 + 26880 clamps to 32767;
        // -32768 + floor((32767 x 60 + 32) / 64) = -32768 + 30719 = -2049.
        {"clamped high", {adpcmBlock(0, 1, 0, {7, 7, -8})}, {28672, 32767, -2049}},
        // -32768 + floor((-32768 x 60 + 32) / 64) = -32768 - 30720 clamps to -32768.
        {"clamped low", {adpcmBlock(0, 1, 0, {-8, -8})}, {-32768, -32768}},
        {"shift 13 acts as 9: x 8", {adpcmBlock(13, 0, 0, {7, -1})}, {56, -8}},
        {"shift 15 acts as 9", {adpcmBlock(15, 0, 0, {-8})}, {-64}},
        // The history carries into the next block: its last two samples are 5 and 5.
        // 0 + floor((5 x 60 + 32) / 64) = 5.
        {"history across blocks",
         {adpcmBlock(12, 0, 0, std::vector<int>(28, 5)), adpcmBlock(12, 1, 0, {0})},
         std::vector<int>(29, 5)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SpuAdpcmHistory history;
        AdpcmReference ref;
        std::vector<int> got;
        for (const AdpcmBlock& b : r.blocks) {
            int16_t out[28];
            spuDecodeBlock(b.data(), out, history);
            got.insert(got.end(), out, out + 28);
            ref.decode(b);
        }
        for (size_t i = 0; i < r.samples.size(); ++i) {
            EXPECT_EQ(got[i], r.samples[i]) << i;
            EXPECT_EQ(ref.samples[i], r.samples[i]) << i;
        }
    }
}

// The fixtures' encoder: what the sound processor decodes from its blocks lies close to the
// samples given, the history carried from block to block; a loop starts at its first block
// and repeats from its last, a one-shot ends there.
TEST(AudAdpcm, EncodedSamplesDecodeCloseToThemselves) {
    struct Row {
        const char* what;
        std::vector<int16_t> pcm;
        int tolerance; // largest difference of a decoded sample
        int rms;       // largest root of the mean squared difference
    };
    // Ten blocks each, starting from silence as the decoder's history does.
    std::vector<int16_t> sine(280), square(280), ramp(280);
    for (size_t i = 0; i < sine.size(); ++i) {
        sine[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i * 2 * M_PI * 440 / 48000)));
        square[i] = (i / 50) % 2 ? 32767 : -32768;
        ramp[i] = static_cast<int16_t>(int(i) * 100);
    }
    const Row rows[] = {
        {"silence", std::vector<int16_t>(56, 0), 0, 0},
        // Within 1% of the amplitude.
        {"sine", sine, 120, 60},
        // Within one step of the ramp.
        {"ramp", ramp, 100, 50},
        // Shift 0 without prediction reaches every value within 4,096 (7 x 4,096 = 28,672 is
        // the highest), so no block of a square between the rails does worse.
        {"full-scale square", square, 4096, 4096},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (bool loop : {false, true}) {
            const std::vector<AdpcmBlock> blocks = adpcmEncode(r.pcm, loop);
            ASSERT_EQ(blocks.size(), (r.pcm.size() + 27) / 28);
            SpuAdpcmHistory history;
            std::vector<int16_t> got;
            for (const AdpcmBlock& b : blocks) {
                int16_t out[28];
                spuDecodeBlock(b.data(), out, history);
                got.insert(got.end(), out, out + 28);
            }
            int worst = 0;
            int64_t squared = 0;
            for (size_t i = 0; i < r.pcm.size(); ++i) {
                const int d = std::abs(got[i] - r.pcm[i]);
                worst = std::max(worst, d);
                squared += int64_t(d) * d;
            }
            EXPECT_LE(worst, r.tolerance);
            EXPECT_LE(squared / int64_t(r.pcm.size()), int64_t(r.rms) * r.rms);
            EXPECT_EQ(blocks.front()[1] & SPU_FLAG_LOOP_START, loop ? SPU_FLAG_LOOP_START : 0);
            EXPECT_EQ(blocks.back()[1] & (SPU_FLAG_END | SPU_FLAG_REPEAT),
                      loop ? SPU_FLAG_END | SPU_FLAG_REPEAT : SPU_FLAG_END);
            for (size_t i = 0; i + 1 < blocks.size(); ++i) {
                EXPECT_EQ(blocks[i][1] & SPU_FLAG_END, 0) << i;
            }
        }
    }
}

// Noise, the hardest input for a predictor, still decodes within a tenth of its own level (its
// root mean square is about 4,600), and the reference
// decoder and the sound processor's give the same samples from the encoder's blocks.
TEST(AudAdpcm, EncodedNoiseDecodesAlikeThroughBothDecoders) {
    std::vector<int16_t> noise(28 * 40), sine(28 * 40);
    uint32_t seed = 12345;
    for (size_t i = 0; i < noise.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise[i] = static_cast<int16_t>(int(seed >> 16) % 16001 - 8000);
        sine[i] = static_cast<int16_t>(std::lround(20000 * std::sin(i * 2 * M_PI * 300 / 22050)));
    }
    struct Row {
        const char* what;
        const std::vector<int16_t>& pcm;
        int rms;
    } rows[] = {{"noise", noise, 400}, {"sine", sine, 40}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<AdpcmBlock> blocks = adpcmEncode(r.pcm, false);
        SpuAdpcmHistory history;
        AdpcmReference ref;
        int64_t squared = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            int16_t out[28];
            spuDecodeBlock(blocks[b].data(), out, history);
            ref.decode(blocks[b]);
            for (size_t i = 0; i < 28; ++i) {
                ASSERT_EQ(out[i], ref.samples[b * 28 + i]) << b << " " << i;
                const int d = out[i] - r.pcm[b * 28 + i];
                squared += int64_t(d) * d;
            }
        }
        EXPECT_LE(squared / int64_t(r.pcm.size()), int64_t(r.rms) * r.rms);
    }
}

TEST(AudChannels, VolumeAndPanTable) {
    struct Case {
        float volume, pan;
        int left, right;
    } cases[] = {
        {1.0f, 0.0f, 16383, 16383}, {1.0f, 1.0f, 0, 16383}, {1.0f, -1.0f, 16383, 0},
        {0.5f, 0.0f, 4095, 4095},   {0.0f, 0.0f, 0, 0},     {1.0f, 0.5f, 12287, 16383},
        {2.0f, 0.0f, 16383, 16383}, {NAN, 0.3f, 0, 0},      {1.0f, INFINITY, 0, 16383},
    };
    for (const Case& c : cases) {
        int l = -1, r = -1;
        ConvertVolAndPan(c.volume, c.pan, &l, &r);
        EXPECT_EQ(l, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(r, c.right) << c.volume << " " << c.pan;
    }
}

// A channel held by a plain sound of the given priority, playing or finished.
AudDrv_Sound* playSound(SoundFixture& f, sGDBSND* s, AUD_PRIORITY p, int loops = 1) {
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = s;
    b.priority = p;
    b.flags = 0;
    uint32_t h = f.context.CreateSound(&b);
    f.context.PlaySound(h, 0.0f, loops);
    return static_cast<AudDrv_Sound*>(f.context.GetFromHandle(h));
}

TEST(AudChannels, PitchIsClampedAndSentOncePerChange) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    sGDBSND* s = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)}, 1000);
    AudDrv_Sound* snd = playSound(f, s, 1, -1);
    ASSERT_TRUE(snd && snd->channel);
    struct Case {
        float pitch;
        uint32_t rate;
    } cases[] = {{0.05f, 100}, {1.0f, 1000}, {200.0f, 100000}, {NAN, 100}, {INFINITY, 100000}};
    for (const Case& c : cases) {
        snd->SetPitch(c.pitch);
        EXPECT_EQ(snd->channel->rate, c.rate) << c.pitch;
    }
    // The Doppler shift follows the listener's move since it was last placed, a tenth of it
    // against sound at 344 units a second: none for a listener standing still still from the
    // origin, (344 + 60) / (344 - 60) for one that moved 600 units in a one-second frame.
    snd->SetPitch(1.0f);
    const MTH_VECTOR3 still{1000.0f, 0.0f, 0.0f}, moved{1600.0f, 0.0f, 0.0f};
    struct Step {
        const MTH_VECTOR3* from;
        const MTH_VECTOR3* to;
        float rate;
    } steps[] = {{&still, &still, 1000.0f}, {&still, &moved, 1000.0f * 404.0f / 284.0f}};
    for (const Step& step : steps) {
        f.context.SetListener(*step.from, nullptr, nullptr);
        f.context.SetListener(*step.to, nullptr, nullptr);
        f.context.SetGlobalPitch(1.0f);
        f.context.Update(1.0f);
        EXPECT_NEAR(snd->channel->rate, step.rate, 1.0f) << step.to->x;
    }
}

// 48 channels held by sounds: the first of the given priority and finished (no voice), the
// others of priority 3 playing on voices 1 to 47; looping ones loop.
std::vector<AudDrv_Sound*> fill48(SoundFixture& f, AUD_PRIORITY finished, int loopingCount) {
    sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    const int id =
        9 + f.context.data->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(loop));
    std::vector<AudDrv_Sound*> sounds;
    for (int i = 0; i < 48; ++i) {
        const AUD_PRIORITY p = i == 0 ? finished : 3;
        AudDrv_Channel* c = f.context.GetFreeChannel(p);
        EXPECT_NE(c, nullptr);
        AUD_BASIC_SOUND b;
        f.context.InitSoundStruct(&b);
        b.sound = loop;
        b.priority = p;
        auto* s = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(f.context.CreateSound(&b)));
        c->LoadSound(s, 0, 0);
        s->channel = c;
        s->state = 3;
        s->loops = i < loopingCount ? -1 : 1;
        if (i > 0) {
            c->voice = i;
            c->flags |= AUD_CH_PLAYING;
            SOUND_PlaySFXLoop(id, i, 100, 100, 0x1000, 0, 0, 0);
        }
        sounds.push_back(s);
    }
    FlushIOPCommand(0);
    return sounds;
}

TEST(AudChannels, PriorityDecidesWhoGetsAFinishedChannel) {
    struct Case {
        AUD_PRIORITY finished;
        AUD_PRIORITY asking;
        bool gets;
    } cases[] = {{2, 1, false}, {2, 2, true}, {2, 3, true}, {0, 0, true}, {3, 2, false}};
    for (const Case& c : cases) {
        SoundFixture f;
        ASSERT_TRUE(f.start());
        fill48(f, c.finished, 48);
        EXPECT_EQ(f.context.data->channelCount, 48);
        AudDrv_Channel* got = f.context.GetFreeChannel(c.asking);
        EXPECT_EQ(got != nullptr, c.gets) << c.finished << " " << c.asking;
        EXPECT_EQ((f.context.data->flags & AUD_DRV_CHANNEL_REFUSED) != 0, !c.gets);
        EXPECT_EQ(f.context.data->channelCount, 48);
    }
}

TEST(AudChannels, AllPlayingRefusesEveryPriorityAndTheNextUpdateSweepsOneShots) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    std::vector<AudDrv_Sound*> sounds = fill48(f, 3, 30);
    sounds[0]->channel->voice = 0;
    sounds[0]->channel->flags |= AUD_CH_PLAYING;
    SOUND_PlaySFXLoop(9, 0, 100, 100, 0x1000, 0, 0, 0);
    FlushIOPCommand(0);
    for (AUD_PRIORITY p = 0; p <= 3; ++p) {
        EXPECT_EQ(f.context.GetFreeChannel(p), nullptr);
    }
    EXPECT_TRUE(f.context.data->flags & AUD_DRV_CHANNEL_REFUSED);
    const int before = f.context.data->soundCount;
    f.context.Update(1.0f / 60.0f);
    EXPECT_EQ(f.context.data->soundCount, before - 18);
    EXPECT_EQ(f.context.data->channelCount, 30);
    EXPECT_FALSE(f.context.data->flags & AUD_DRV_CHANNEL_REFUSED);
}

// Reverb reaches positioned sounds only, and only while the listener's environment has it:
// each update turns the effect on again for their voices, or off on both cores. A stream (a
// plain sound, on voice 40) never has it.
TEST(AudChannels, ReverbIsForPositionedSoundsInAnEnvironmentWithIt) {
    // The presets with reverb: 1 to 23 but for 2, 12, 16, 18 and 20; 0 and 24 are silent and
    // no preset lies past 24.
    for (int p = -1; p <= 25; ++p) {
        const bool none = p <= 0 || p == 2 || p == 12 || p == 16 || p == 18 || p == 20 || p >= 24;
        EXPECT_EQ(audEnvironmentHasReverb(p), !none) << p;
    }
    struct Case {
        const char* what;
        AUD_I3DL2_ENVIRONMENT_PRESET environment;
        bool positioned;
        bool effectOn; // the positioned sound's voice
        bool allOff;
    } cases[] = {
        {"a stream alone in a room with reverb", 5, false, false, false},
        {"positioned, in a room with reverb", 5, true, true, false},
        {"positioned, no environment", 0, true, false, true},
        {"positioned, in a room without reverb", 2, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFixture f;
        ASSERT_TRUE(f.start({{"SONG.VAG", std::vector<uint8_t>(48 + 16 * 40, 0)}}));
        f.context.SetListenerEffect(c.environment);
        AUD_BASIC_SOUND stream;
        f.context.InitSoundStruct(&stream);
        stream.sound = f.streamed("SONG.VAG");
        ASSERT_NE(f.context.QuickPlaySound(&stream, -1), 0u);
        uint32_t positioned = 0;
        if (c.positioned) {
            AUD_CAKE_SOUND b;
            f.context.InitSoundStruct(&b);
            b.sound = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
            b.position = {1.0f, 1.0f, 1.0f};
            positioned = f.context.QuickPlaySound(&b, -1);
            ASSERT_NE(positioned, 0u);
        }
        f.frames(2);
        std::vector<std::string> on;
        if (c.effectOn) {
            auto* s = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(positioned));
            ASSERT_TRUE(s->channel);
            on.push_back("SOUND_SetChannelEffectOn(" + std::to_string(s->channel->voice) + ")");
        }
        hostSoundKitRecord(true);
        hostSoundKitClearLog();
        f.context.Update(1.0f / 60.0f);
        hostSoundKitRecord(false);
        EXPECT_EQ(kitCalls("SOUND_SetChannelEffectOn"), on);
        EXPECT_EQ(kitCalls("SOUND_AllChannelEffectsOff").size(), c.allOff ? 2u : 0u);
    }
}

TEST(AudChannels, PanFollowsTheAngleOnTheHorizontalPlane) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    AudDrv_Sound* s = playSound(f, loop, 1, -1);
    ASSERT_TRUE(s->channel && s->channel->voice >= 0);
    MTH_VECTOR3 front{0.0f, 1.0f, 0.0f};
    f.context.SetListener(MTH_VECTOR3{1.0f, 1.0f, 1.0f}, &front, nullptr);
    struct Case {
        MTH_VECTOR3 at;
        float pan;
    } cases[] = {
        {{1.0f, 11.0f, 2.0f}, 0.0f},  // ahead
        {{11.0f, 1.0f, 2.0f}, -1.0f}, // 90 degrees to +x: the angle is negated
        {{-9.0f, 1.0f, 2.0f}, 1.0f},  // 90 degrees to -x
        {{1.0f, -9.0f, 2.0f}, 0.0f},  // behind
        {{1.0f, 11.0f, 0.0f}, 0.0f},  // a zero coordinate: no pan
    };
    for (const Case& c : cases) {
        s->channel->SetPan(0.5f);
        MTH_VECTOR3 at = c.at;
        s->channel->SetPosition(&at, nullptr);
        EXPECT_NEAR(s->channel->pan, c.pan, 1e-5f) << c.at.x << " " << c.at.y;
    }
    // A listener facing straight up has no horizontal front: pan 0.
    MTH_VECTOR3 up{0.0f, 0.0f, 1.0f};
    f.context.SetListener(MTH_VECTOR3{1.0f, 1.0f, 1.0f}, &up, nullptr);
    MTH_VECTOR3 right{11.0f, 1.0f, 2.0f};
    s->channel->SetPosition(&right, nullptr);
    EXPECT_EQ(s->channel->pan, 0.0f);
}

} // namespace
