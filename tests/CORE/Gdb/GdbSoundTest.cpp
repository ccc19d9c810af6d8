// Sound entries: the spoken language's block, time codes, lip-sync, bounded payloads, and
// the upload or registration of the sample.

#include "GdbFixture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CORE/Aud/AudContext.h"
#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/Gdb/Gdb.h"
#include "support/SoundFixture.h"
#include "support/TraceRecorder.h"

namespace {

enum : uint32_t {
    kType = 16,
    kVolume = 17,
    kInfo = 18,
    kRaw = 19,
    kRawSize = 20,
    kFlags = 23,
    kTimeCodeCount = 28,
    kTimeCode = 29,
    kBlock = 32,
    kAvailable = 256,
    kLipSync = 0x80000018,
};

std::vector<uint8_t> Samples(uint32_t count, uint8_t first) {
    std::vector<uint8_t> s(count);
    for (uint32_t i = 0; i < count; ++i) {
        s[i] = uint8_t(first + i);
    }
    return s;
}

GDB_SNDTIMECODE Code(uint32_t k) {
    return {k, k + 1, float(k) / 2, k + 3};
}

// The bytes of the sample as the driver reads them: at the block's next 64-byte boundary.
const uint8_t* SampleData(const sGDBSND* s) {
    const uint32_t at = hostAddr(s->rawData);
    return hostPtr<const uint8_t>((at + 63) & ~63u);
}

// A started console audio context: its language choice, its sample registry.
class GdbSoundTest : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        ASSERT_TRUE(sound_.start());
    }
    // Opens a database of one sound entry "snd" loaded once, and loads it.
    sGDBSND* LoadOne(GdbChunks entry) {
        GdbBuilder db;
        db.index({{"snd", GDB_TYPE_SND}}).load("snd", entry);
        EXPECT_TRUE(Open(db));
        sGDBSND* s = gdbLoadSND("snd");
        EXPECT_TRUE(AtEnd());
        return s;
    }
    static bool Registered(sGDBSND* s) {
        for (sGDBSND* held : pAudDrvData->dynamicSamples) {
            if (held == s) {
                return true;
            }
        }
        return false;
    }
    static bool Uploaded(sGDBSND* s) {
        return pAudDrvData->UploadedStaticSampleIndex(reinterpret_cast<unsigned char*>(s)) >= 0;
    }
    SoundFixture sound_;
};

TEST_F(GdbSoundTest, TheSpokenLanguagesBlockIsRead) {
    GDB_SNDINFO info{22050, 1, 16, 0, 0, 0, 1.5f, 0};
    // The type counts from the first block that has one, read or not.
    GdbChunks c;
    c.master(0x80000001).value(kAvailable, 0).value(kAvailable, 1).value(kInfo, info);
    c.value(kBlock, 0).value(kVolume, 0.5f).value(kFlags, 0u).value(kRawSize, 100u);
    c.slave(kRaw, Samples(100, 0).data(), 100).value(kTimeCodeCount, 2);
    c.value(kTimeCode, Code(10)).value(kTimeCode, Code(11));
    c.value(kBlock, 1).value(kType, 9u).value(kVolume, 0.75f).value(kRawSize, 120u);
    c.slave(kRaw, Samples(120, 100).data(), 120).value(kTimeCodeCount, 3);
    c.value(kTimeCode, Code(0)).value(kTimeCode, Code(1)).value(kTimeCode, Code(2));
    c.master(kLipSync).value(25, 60u).value(26, 2u).text(27, "ab").end();
    c.value(kBlock, 2).value(kType, 7u).value(kVolume, 0.25f);
    c.end();
    struct Case {
        AUD_SPOKEN_LANGUAGE spoken;
        float volume;
        uint32_t size;
        uint8_t first;
        std::vector<uint32_t> codes;
        uint32_t lipSync;
    } cases[] = {
        {1, 0.75f, 120, 100, {2, 1, 0}, 2},
        {2, 0.5f, 100, 0, {11, 10}, 0}, // language 2 is not available: block 0
        {0, 0.5f, 100, 0, {11, 10}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.spoken);
        sound_.context.SetLanguage(AUD_SPOKEN_LANGUAGE(k.spoken));
        sGDBSND* s = LoadOne(c);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->entry, gdbGetEntrie("snd"));
        EXPECT_EQ(s->type, 9u);
        EXPECT_EQ(s->info.sampleRate, 22050u);
        EXPECT_EQ(s->info.duration, 1.5f);
        EXPECT_EQ(s->volume, k.volume);
        ASSERT_EQ(s->rawDataSize, k.size);
        EXPECT_EQ(std::memcmp(SampleData(s), Samples(k.size, k.first).data(), k.size), 0);
        ASSERT_EQ(s->timeCodeCount, int32_t(k.codes.size()));
        for (size_t i = 0; i < k.codes.size(); ++i) {
            EXPECT_EQ(s->timeCodes[i].word0, k.codes[i]);
            EXPECT_EQ(s->timeCodes[i].time, float(k.codes[i]) / 2);
        }
        EXPECT_EQ(s->lipSyncSize, k.lipSync);
        EXPECT_EQ(s->lipSyncRate, k.lipSync ? 60u : 0u);
    }
}

// When the chosen block has no time codes, those of the default block count from then on.
TEST_F(GdbSoundTest, TheDefaultBlocksTimeCodesStandIn) {
    sound_.context.SetLanguage(AUD_SPOKEN_LANGUAGE(1));
    GdbChunks c;
    c.master(0x80000001).value(kAvailable, 1).value(kBlock, 1).value(kTimeCodeCount, 0);
    c.value(kBlock, 0).value(kTimeCodeCount, 2).value(kTimeCode, Code(4)).value(kTimeCode, Code(5));
    c.end();
    sGDBSND* s = LoadOne(c);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->timeCodeCount, 2);
    EXPECT_EQ(s->timeCodes[0].word0, 5u);
    EXPECT_EQ(s->timeCodes[1].word0, 4u);
}

TEST_F(GdbSoundTest, SmallSoundsRegisterAndLargeOnesUpload) {
    struct Case {
        uint32_t size, flags;
        bool staticRoom;
        bool registered, uploaded, kept;
    } cases[] = {
        {16384, 0, true, true, false, true},
        {16385, 0, true, false, true, false},
        {16385, 0, false, false, false, true}, // a failed upload keeps the sample
        {70000, GDB_SND_FLAG_STREAMED, true, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        pAudDrvData->staticCount = k.staticRoom ? 0 : AUD_STATIC_SLOTS;
        sGDBSND* s = LoadOne(gdbSoundEntry(k.size, k.flags));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->rawDataSize, k.size);
        ASSERT_EQ(s->rawData != nullptr, k.kept);
        EXPECT_EQ(Registered(s), k.registered);
        EXPECT_EQ(Uploaded(s), k.uploaded);
        if (k.flags & GDB_SND_FLAG_STREAMED) {
            EXPECT_EQ(s->rawData[5], 5); // streamed: as read, at the block's start
        } else if (k.kept) {
            EXPECT_EQ(SampleData(s)[k.size - 1], uint8_t(k.size - 1));
        }
    }
    pAudDrvData->staticCount = 0;
}

// The size limit of unstreamed sounds depends on flag bit 1; the sound loads all the same.
TEST_F(GdbSoundTest, LargeUnstreamedSoundsAreTraced) {
    struct Case {
        uint32_t declared, flags;
        bool warned;
    } cases[] = {
        {65535, GDB_SND_FLAG_NOT_ADPCM, false},
        {65536, GDB_SND_FLAG_NOT_ADPCM, true},
        {262143, 0, false},
        {262144, 0, true},
        {300000, GDB_SND_FLAG_STREAMED, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.declared);
        TraceRecorder trace;
        GdbChunks c;
        c.master(0x80000001).value(kFlags, k.flags).value(kRawSize, k.declared);
        c.slave(kRaw, Samples(4, 9).data(), 4).end();
        sGDBSND* s = LoadOne(c);
        ASSERT_NE(s, nullptr);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Sound File must be streamed %X",
                      s->entry->nameHash);
        EXPECT_EQ(trace.contains(expected), k.warned);
        EXPECT_EQ(s->rawDataSize, 4u);
    }
}

TEST_F(GdbSoundTest, PayloadsAreBoundedByTheirBlocks) {
    TraceRecorder trace;
    GdbChunks c;
    c.master(0x80000001).value(kRawSize, 8u).slave(kRaw, Samples(12, 1).data(), 12);
    c.master(kLipSync).value(25, 30u).value(26, 4u).text(27, "curves").end();
    // A third time code after a count of two has no place.
    c.value(kTimeCodeCount, 2).value(kTimeCode, Code(1)).value(kTimeCode, Code(2));
    c.value(kTimeCode, Code(3)).end();
    const int before = memxGetUsedMem(&pool_);
    sGDBSND* s = LoadOne(c);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rawDataSize, 8u);
    EXPECT_EQ(SampleData(s)[7], 8);
    ASSERT_EQ(s->lipSyncSize, 4u);
    EXPECT_EQ(std::memcmp(s->lipSyncBytes, "curv", 4), 0);
    EXPECT_EQ(s->timeCodes[0].word0, 2u);
    EXPECT_EQ(s->timeCodes[1].word0, 1u);
    EXPECT_EQ(trace.count("cut to"), 2);

    // The release keeps the sample's block (sound memory's business) and frees the rest.
    uint8_t* raw = s->rawData;
    EXPECT_TRUE(gdbFree(s));
    EXPECT_EQ(memxGetUsedMem(&pool_) - before,
              memxRealSize(raw) + memxRealSize(gdbGetEntrieFromIndex(0)));

    // Sample bytes before their size are dropped.
    GdbChunks early;
    early.master(0x80000001).slave(kRaw, Samples(6, 0).data(), 6).value(kRawSize, 6u).end();
    s = LoadOne(early);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rawData, nullptr);
    EXPECT_EQ(s->rawDataSize, 0u);
}

TEST_F(GdbSoundTest, MissingAndMistypedNames) {
    GdbBuilder db;
    db.index({{"map", GDB_TYPE_MAP}});
    ASSERT_TRUE(Open(db));
    TraceRecorder trace;
    EXPECT_EQ(gdbLoadSND("nothing"), nullptr);
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(gdbLoadSND("map"), nullptr);
    EXPECT_TRUE(trace.contains("\"Bad datatype\""));
    EXPECT_TRUE(AtEnd());
}

} // namespace
