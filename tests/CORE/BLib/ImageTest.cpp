#include "CORE/BLib/StreamImagePS2.h"

#include "Host/Cdvd/CdRead.h"
#include "Host/Console/HostConsole.h"
#include "support/ImageBuilder.h"
#include "support/ImageBuilderFixture.h"
#include "support/TraceRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<uint8_t> pattern(size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

int g_teaserCalls = 0;
void countTeaser() {
    ++g_teaserCalls;
}

void toStderr(const char* line, void*) {
    std::fprintf(stderr, "%s\n", line);
}

using DiscImage = ImageBuilderFixture;

// A case's words as a test name: letters and digits, the rest underscores.
std::string caseName(std::string n) {
    for (char& c : n) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return n;
}
} // namespace

TEST_F(DiscImage, ReadsTheSequenceAcrossBlocks) {
    std::vector<uint8_t> seq = pattern(40000);
    std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    ASSERT_TRUE(openImage(file));
    EXPECT_EQ(gImageFileSize, file.size());
    EXPECT_EQ(gImageOffset, 0u);
    EXPECT_TRUE(strmUseImage());
    EXPECT_TRUE(strmReadingImage());

    std::vector<uint8_t> got(20000);
    ASSERT_EQ(strmImageRead(got.data(), 10000), 10000u);
    EXPECT_EQ(ZipBufPos, 10000u);
    // 6,384 bytes from this block, then a new block unpacked for the other 13,616.
    ASSERT_EQ(strmImageRead(got.data(), 20000), 20000u);
    EXPECT_EQ(ZipBufPos, 13616u);
    EXPECT_EQ(0, std::memcmp(got.data(), seq.data() + 10000, 20000));
    EXPECT_EQ(gImageOffset, file.size()); // the whole small file sits in the raw cache
}

TEST_F(DiscImage, ExactRestOfABlockLeavesTheNextReadToUnpack) {
    std::vector<uint8_t> seq = pattern(20000);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    std::vector<uint8_t> got(10000);
    ASSERT_EQ(strmImageRead(got.data(), 10000), 10000u);
    ASSERT_EQ(strmImageRead(got.data(), 6384), 6384u);
    EXPECT_EQ(ZipBufPos, 0u);
    EXPECT_EQ(0, std::memcmp(got.data(), seq.data() + 10000, 6384));
    ASSERT_EQ(strmImageRead(got.data(), 1), 1u);
    EXPECT_EQ(ZipBufPos, 1u);
    EXPECT_EQ(got[0], seq[16384]);
}

// Reads of every shape against the sequence: pieces inside a block, exact rests, reads that
// cover whole blocks from a block start or from inside one, and empty reads.
TEST_F(DiscImage, ReadsOfAnySizeDeliverTheSequence) {
    std::vector<uint8_t> seq = pattern(11 * 16384 + 300, 7);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    const unsigned reads[] = {16383, 1,     16384, 2,     8,     16374, 0,  4,
                              16389, 16379, 40000, 25532, 32768, 3,     297};
    size_t at = 0;
    for (unsigned n : reads) {
        std::vector<uint8_t> got(n + 1, 0xAA);
        ASSERT_EQ(strmImageRead(got.data(), n), n) << "at " << at;
        EXPECT_EQ(0, std::memcmp(got.data(), seq.data() + at, n)) << "at " << at << ", " << n;
        EXPECT_EQ(got[n], 0xAA) << "at " << at << ", " << n;
        at += n;
        EXPECT_EQ(ZipBufPos, at % 16384) << "at " << at;
    }
    EXPECT_EQ(at, seq.size());
}

// A packed block of more than a raw fill that starts near the end of one: it takes that
// fill's last bytes and two more fills. The first block's zeros are tuned so that the second
// block's data starts a few bytes before the first fill's end.
TEST_F(DiscImage, APackedBlockOverThreeRawFillsIsReadWhole) {
    std::vector<uint8_t> first, noise = pattern(16384, 4);
    size_t packed = 16384;
    for (size_t zeros = 0; zeros < 1000 && 2 + packed + 2 >= 16384; zeros += 8) {
        first = pattern(16384, 3);
        std::fill(first.begin(), first.begin() + zeros, 0);
        packed = ImageBuilder::pack(first.data(), first.size()).size();
    }
    const size_t leftInFill = 16384 - (2 + packed + 2);
    ASSERT_LT(leftInFill + 16384, ImageBuilder::pack(noise.data(), noise.size()).size());
    std::vector<uint8_t> seq = first;
    seq.insert(seq.end(), noise.begin(), noise.end());
    seq.resize(seq.size() + 100, 7);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    std::vector<uint8_t> got(seq.size());
    ASSERT_EQ(strmImageRead(got.data(), unsigned(got.size())), got.size());
    EXPECT_EQ(got, seq);
}

// Blocks the packer stored as they were (noise) are read where they lie in the raw cache:
// over more than one fetch of the file, between blocks that unpack, in reads of every size,
// and across a pause.
TEST_F(DiscImage, StoredAndPackedBlocksReadAlikeOverManyFetches) {
    std::vector<uint8_t> seq;
    for (int block = 0; block < 48; ++block) {
        std::vector<uint8_t> part = pattern(16384, 20 + block);
        if (block % 3 == 1) {
            std::fill(part.begin() + 100, part.end(), uint8_t(block)); // packs small
        }
        seq.insert(seq.end(), part.begin(), part.end());
    }
    const std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    ASSERT_GT(file.size(), 2u * 16 * 16384); // more than two fetches of the raw file
    ASSERT_TRUE(openImage(file));
    const unsigned sizes[] = {1, 8, 4, 2, 4093, 1, 16384, 12, 38, 700, 16385, 3, 5000};
    std::vector<uint8_t> got(seq.size(), 0xAA);
    size_t at = 0;
    for (int k = 0; at < seq.size(); ++k) {
        const unsigned n = unsigned(std::min<size_t>(sizes[k % 13], seq.size() - at));
        if (k % 50 == 7) {
            strmImagePause(1);
            EXPECT_EQ(strmImageRead(got.data() + at, n), 0u);
            strmImagePause(0);
        }
        ASSERT_EQ(strmImageRead(got.data() + at, n), n) << "at " << at;
        at += n;
    }
    EXPECT_EQ(got, seq);
}

TEST_F(DiscImage, TeaserRunsOncePerReadNotPerBlock) {
    ASSERT_TRUE(openImage(ImageBuilder().bytes(pattern(40000)).build()));
    g_teaserCalls = 0;
    strmRegisterTeaserProc(countTeaser);
    std::vector<uint8_t> got(40000);
    strmImageRead(got.data(), 30000);
    strmImageRead(got.data(), 5);
    EXPECT_EQ(g_teaserCalls, 2);
    strmRegisterTeaserProc(nullptr);
    strmImageRead(got.data(), 5);
    EXPECT_EQ(g_teaserCalls, 2);
}

// Reads inside the block while a teaser is registered take a path of their own: the same
// bytes and position as without it, and one call each.
TEST_F(DiscImage, ReadsWithATeaserDeliverTheSequence) {
    std::vector<uint8_t> seq = pattern(3 * 16384 + 50, 9);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    g_teaserCalls = 0;
    strmRegisterTeaserProc(countTeaser);
    const unsigned sizes[] = {1, 2, 3, 4, 5, 8, 9, 12, 16, 38, 700, 4096, 0};
    std::vector<uint8_t> got(seq.size() + 1, 0xAA);
    size_t at = 0;
    int reads = 0;
    for (int k = 0; at < seq.size(); ++k, ++reads) {
        const unsigned n = unsigned(std::min<size_t>(sizes[k % 13], seq.size() - at));
        ASSERT_EQ(strmImageRead(got.data() + at, n), n) << "at " << at;
        at += n;
        ASSERT_EQ(ZipBufPos, at % 16384) << "at " << at;
        ASSERT_EQ(got[at], 0xAA) << "wrote past the read at " << at;
    }
    got.pop_back();
    EXPECT_EQ(got, seq);
    EXPECT_EQ(g_teaserCalls, reads);
    strmRegisterTeaserProc(nullptr);
}

TEST_F(DiscImage, OpeningResetsTheModule) {
    std::vector<uint8_t> file = ImageBuilder().bytes(pattern(100)).build();
    ASSERT_TRUE(openImage(file));
    uint8_t b[2];
    ASSERT_EQ(strmImageRead(b, 2), 2u);
    std::vector<uint8_t> other = pattern(100, 2);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(other).build()));
    ASSERT_EQ(strmImageRead(b, 1), 1u);
    EXPECT_EQ(b[0], other[0]); // the new image from its start

    strmRegisterTeaserProc(countTeaser);
    strmImagePause(1);
    ASSERT_TRUE(openImage(file));
    EXPECT_EQ(gpTeaserProc, nullptr);
    EXPECT_EQ(strmImageRead(b, 1), 1u); // no longer paused
}

TEST_F(DiscImage, StatesAndTheirReads) {
    std::vector<uint8_t> seq = pattern(100);
    std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    uint8_t b = 0;
    EXPECT_EQ(strmImageRead(&b, 1), 0u); // closed

    ASSERT_TRUE(openImage(file));
    strmImageForbidAccess();
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
    EXPECT_TRUE(strmUseImage());
    EXPECT_FALSE(strmReadingImage());
    EXPECT_EQ(ImageFileHandle, -1);
    EXPECT_EQ(strmImageRead(&b, 1), 0u);

    // Opening again reads from the start.
    ASSERT_TRUE(openImage(file));
    ASSERT_EQ(strmImageRead(&b, 1), 1u);
    EXPECT_EQ(b, seq[0]);
    strmImageForbidAccess();
    EXPECT_EQ(strmImageRead(&b, 1), 0u);
    ASSERT_TRUE(openImage(file));
    ASSERT_EQ(strmImageRead(&b, 1), 1u);
    strmCloseImage();
    EXPECT_EQ(gMode, IMAGE_CLOSED);
    EXPECT_FALSE(strmUseImage());
    EXPECT_EQ(strmImageRead(&b, 1), 0u);
}

TEST_F(DiscImage, PauseNests) {
    ASSERT_TRUE(openImage(ImageBuilder().bytes(pattern(100)).build()));
    uint8_t b;
    strmImagePause(1);
    strmImagePause(1);
    strmImagePause(0);
    EXPECT_EQ(strmImageRead(&b, 1), 0u);
    EXPECT_EQ(strmImageTag("abc"), 0); // no check while paused
    strmImagePause(0);
    EXPECT_EQ(strmImageRead(&b, 1), 1u);
    strmImagePause(0); // stays at 0
    strmImagePause(1);
    EXPECT_EQ(strmImageRead(&b, 1), 0u);
    strmImagePause(0);
    EXPECT_EQ(strmImageRead(&b, 1), 1u);
}

TEST_F(DiscImage, WritingCannotBeOpened) {
    TraceRecorder trace;
    EXPECT_EQ(strmOpenImage("host0:out.bin", 1), 0);
    EXPECT_TRUE(trace.contains("PS2 Stub: siOpenWriteImage()"));
    EXPECT_EQ(gMode, IMAGE_CLOSED);
    EXPECT_FALSE(strmWritingImage());
    uint8_t b = 1;
    EXPECT_EQ(strmImageWrite(&b, 1), 0u);
    EXPECT_EQ(strmForceImageWrite(&b, 1), 0u);
}

// A bad block ends the image: the reader gets only the bytes really unpacked, never a stale
// buffer reported as read, and every later read returns 0.
struct BadBlockCase {
    const char* name;
    void (*fault)(ImageBuilder&);
    const char* line;
};

class DiscImageBadBlock : public ImageBuilderFixture,
                          public ::testing::WithParamInterface<BadBlockCase> {
protected:
    // Opens three blocks of the pattern with the case's fault; returns the sequence.
    std::vector<uint8_t> openFaulty() {
        std::vector<uint8_t> seq = pattern(3 * 16384);
        ImageBuilder builder;
        builder.bytes(seq);
        GetParam().fault(builder);
        EXPECT_TRUE(openImage(builder.build()));
        return seq;
    }
    TraceRecorder trace;
};

TEST_P(DiscImageBadBlock, EndsTheImageWithoutStaleBytes) {
    std::vector<uint8_t> seq = openFaulty();

    std::vector<uint8_t> got(20000, 0xAA);
    EXPECT_EQ(strmImageRead(got.data(), 20000), 16384u);
    EXPECT_EQ(0, std::memcmp(got.data(), seq.data(), 16384));
    EXPECT_EQ(got[16384], 0xAA);
    EXPECT_EQ(got[19999], 0xAA);
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
    EXPECT_EQ(ImageFileHandle, -1);
    EXPECT_EQ(strmImageRead(got.data(), 10), 0u);
    EXPECT_TRUE(trace.contains(GetParam().line)) << GetParam().name;
    bool unzipLine = std::string(GetParam().line) == "Unzip failed in ZipReadBlock";
    EXPECT_EQ(trace.contains("Unzip failed"), unzipLine) << GetParam().name;
}

// A read covering the bad block whole: the count and the image's end are the same; bytes
// past the count are not promised.
TEST_P(DiscImageBadBlock, EndsTheImageOnAWholeBlockRead) {
    std::vector<uint8_t> seq = openFaulty();

    std::vector<uint8_t> got(40000);
    ASSERT_EQ(strmImageRead(got.data(), 100), 100u);
    EXPECT_EQ(strmImageRead(got.data() + 100, 39900), 16284u);
    EXPECT_EQ(0, std::memcmp(got.data(), seq.data(), 16384));
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
    EXPECT_EQ(strmImageRead(got.data(), 10), 0u);
    EXPECT_TRUE(trace.contains(GetParam().line)) << GetParam().name;
}

// A tag check that meets the bad block finds the image ended, not out of step: the program goes
// on, and the load refuses the level, naming its file.
TEST_P(DiscImageBadBlock, ATagCheckAtTheBadBlockEndsTheImageWithoutStopping) {
    openFaulty();
    std::vector<uint8_t> got(16384);
    ASSERT_EQ(strmImageRead(got.data(), 16384), 16384u);
    EXPECT_EQ(strmImageTag("QEN_EVENT_STARTGAME start"), 0);
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
    EXPECT_TRUE(strmImageBroken());
    EXPECT_FALSE(trace.contains("UNEXPECTED STATE"));
    EXPECT_TRUE(trace.contains(GetParam().line)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiscImageBadBlock,
    ::testing::Values(
        BadBlockCase{"length over 20480", [](ImageBuilder& b) { b.blockLength(1, 20481); },
                     "Image block length 20481 over 20480"},
        BadBlockCase{"unpacks to 16383", [](ImageBuilder& b) { b.shortBlock(1); },
                     "unpacked to 16383 bytes"},
        BadBlockCase{"corrupt", [](ImageBuilder& b) { b.corruptBlock(1); },
                     "Unzip failed in ZipReadBlock"},
        BadBlockCase{"input not consumed", [](ImageBuilder& b) { b.trailingByte(1); },
                     "Unzip failed in ZipReadBlock"},
        BadBlockCase{"file cut inside a block", [](ImageBuilder& b) { b.truncate(20000); },
                     "Image ends inside a block"},
        BadBlockCase{"file ends at a block boundary",
                     [](ImageBuilder& b) { b = ImageBuilder().bytes(pattern(16384)); },
                     "Image ends before a block length"}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_F(DiscImage, FirstBlockTooLongEndsAtOnce) {
    ASSERT_TRUE(openImage(ImageBuilder().bytes(pattern(100)).blockLength(0, 20481).build()));
    uint8_t got[8];
    EXPECT_EQ(strmImageRead(got, 8), 0u);
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
    EXPECT_EQ(strmImageRead(got, 8), 0u);
}

TEST_F(DiscImage, TagMatchesTheNextFourBytes) {
    EXPECT_EQ(strmImageTag("abc"), 0); // no image: no check, no stop
    const uint8_t abc[4] = {0x49, 0x66, 0x95, 0xDF};
    ASSERT_TRUE(openImage(ImageBuilder().bytes(abc, 4).tag("QEN_EVENT_STARTGAME end").build()));
    EXPECT_EQ(strmImageTag("abc"), 4);
    EXPECT_EQ(strmImageTag("QEN_EVENT_STARTGAME end"), 4);
}

TEST_F(DiscImage, TagMismatchStopsTheProgramInOrder) {
    ASSERT_TRUE(openImage(ImageBuilder().tag("expected").build()));
    EXPECT_EXIT(
        {
            hostConsoleSetSink(toStderr, nullptr);
            strmImageTag("other");
        },
        ::testing::ExitedWithCode(kImageOutOfStepStatus),
        "IMAGE IN UNEXPECTED STATE(.|\n)*Image tag \"other\": expected [0-9A-F]{8}, found "
        "[0-9A-F]{8}(.|\n)*Program halted");
}

TEST_F(DiscImage, MissingImageGivesUpAfterBoundedAttempts) {
    static int statCalls;
    statCalls = 0;
    HostFileFaults faults{[](const char*, void*) { return ++statCalls, 0; }, nullptr, nullptr,
                          nullptr};
    hostFileIoSetFaults(&faults);
    TraceRecorder trace;
    EXPECT_EQ(strmOpenImage("host0:missing.bin", 0), 0);
    EXPECT_EQ(statCalls, kImageAttempts);
    EXPECT_EQ(gMode, IMAGE_CLOSED);
    EXPECT_TRUE(trace.contains("Image \"host0:missing.bin\" not found"));
}

TEST_F(DiscImage, TransientOpenFailuresAreRetried) {
    static int statFails, openFails;
    statFails = 2;
    openFails = 3;
    HostFileFaults faults{[](const char*, void*) { return statFails-- > 0 ? -SCE_EIO : 0; },
                          [](const char*, void*) { return openFails-- > 0 ? -SCE_EIO : 0; },
                          nullptr, nullptr};
    hostFileIoSetFaults(&faults);
    EXPECT_TRUE(openImage(ImageBuilder().bytes(pattern(10)).build()));
    EXPECT_EQ(gMode, IMAGE_READING);
}

TEST_F(DiscImage, FromTheDiscWaitsForTheDrive) {
    struct SlowDrive : HostCdDrive {
        int readyCalls = 0, statusCalls = 0, syncs = 0;
        int diskReady(int) override { return ++readyCalls < 3 ? SCECdNotReady : SCECdComplete; }
        int status() override { return ++statusCalls < 2 ? SCECdStatShellOpen : SCECdStatPause; }
        int sync(int) override { return ++syncs, 0; }
    } drive;
    HostCdDrive* previous = hostCdSetDrive(&drive);
    putFile("DUSKVANE_IMAGE.BIN", ImageBuilder().bytes(pattern(10)).build());
    hostSetDiscRoot(folder().c_str());
    g_CurrentPath = 1;
    EXPECT_EQ(strmOpenImage("cdrom0:\\duskvane_image.bin;1", 0), 1);
    EXPECT_EQ(drive.readyCalls, 3);
    EXPECT_EQ(drive.statusCalls, 2);
    EXPECT_EQ(drive.syncs, 1);
    hostCdSetDrive(previous);
    hostSetDiscRoot(nullptr);
}

// Raw read errors: the diagnostic lines, a bounded number of attempts, then the image ends.
TEST_F(DiscImage, RawReadErrorsAreExplainedAndBounded) {
    const struct {
        int error;
        const char* line;
    } cases[] = {
        {-12, "   -ENOMEM Not enough free memory."},
        {-9, "   -EBADF fd is not a valid open descriptor."},
        {-5, "   -EIO I/O error."},
        {-22, "   -EINVAL An invalid argument was specified."},
        {-6554, "   -EIO | 0x10000 Bad sector was found while reading the file contents."},
        {-7, "    -> Error -7"},
    };
    static int error;
    HostFileFaults faults{nullptr, nullptr, [](int, int, void*) { return error; }, nullptr};
    for (const auto& c : cases) {
        error = c.error;
        ASSERT_TRUE(openImage(ImageBuilder().bytes(pattern(10)).build()));
        hostFileIoSetFaults(&faults);
        TraceRecorder trace;
        uint8_t b[4];
        EXPECT_EQ(strmImageRead(b, 4), 0u) << c.error;
        EXPECT_EQ(trace.count("siImageRead(): Error reading image"), kImageAttempts);
        EXPECT_EQ(trace.count(c.line), kImageAttempts) << c.error;
        EXPECT_TRUE(trace.contains("still failing after"));
        EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
        hostFileIoSetFaults(nullptr);
    }
}

TEST_F(DiscImage, ARawReadThatRecoversGoesOn) {
    std::vector<uint8_t> seq = pattern(30000);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    static int fails;
    fails = 2;
    HostFileFaults faults{nullptr, nullptr,
                          [](int, int, void*) { return fails-- > 0 ? -SCE_EIO : 0; }, nullptr};
    hostFileIoSetFaults(&faults);
    TraceRecorder trace;
    std::vector<uint8_t> got(30000);
    ASSERT_EQ(strmImageRead(got.data(), 30000), 30000u);
    EXPECT_EQ(got, seq);
    EXPECT_EQ(trace.count("   -EIO I/O error."), 2);
}

TEST_F(DiscImage, AShortRawReadEndsTheImage) {
    std::vector<uint8_t> seq = pattern(3 * 16384);
    std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    ASSERT_GT(file.size(), 16384u);
    ASSERT_TRUE(openImage(file));
    HostFileFaults faults{nullptr, nullptr, [](int, int, void*) { return 100; }, nullptr};
    hostFileIoSetFaults(&faults);
    TraceRecorder trace;
    uint8_t b[4];
    EXPECT_EQ(strmImageRead(b, 4), 0u);
    EXPECT_TRUE(trace.contains("[Image] DVDRead returned 100 instead of 16384"));
    EXPECT_TRUE(trace.contains("[DIE!]"));
    EXPECT_EQ(gImageOffset, 100u);
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
}

namespace {
// Image-file bytes behind each of the sequence's blocks: its 2-byte length and packed data.
std::vector<size_t> packedEnds(const std::vector<uint8_t>& seq) {
    std::vector<size_t> ends;
    size_t end = 0;
    for (size_t at = 0; at < seq.size(); at += 16384) {
        end += 2 +
               ImageBuilder::pack(seq.data() + at, std::min<size_t>(16384, seq.size() - at)).size();
        ends.push_back(end);
    }
    return ends;
}
} // namespace

// The loading bar's offset moves by whole raw fills of 16,384 bytes, only as far as the
// blocks read so far need, over an image many fills long; a raw read that fails once on the
// way is made again at the same place.
TEST_F(DiscImage, TheOffsetMovesFillByFillOverALargeImage) {
    std::vector<uint8_t> seq = pattern(40 * 16384, 9);
    std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    ASSERT_TRUE(openImage(file));
    static int reads;
    reads = 0;
    HostFileFaults faults{nullptr, nullptr,
                          [](int, int, void*) { return ++reads == 2 ? -SCE_EIO : 0; }, nullptr};
    hostFileIoSetFaults(&faults);
    TraceRecorder trace;
    const std::vector<size_t> ends = packedEnds(seq);
    std::vector<uint8_t> got(16384);
    for (size_t block = 0; block < ends.size(); ++block) {
        ASSERT_EQ(strmImageRead(got.data(), 1), 1u);
        const size_t fills = (ends[block] + 16383) / 16384;
        EXPECT_EQ(gImageOffset, std::min(file.size(), fills * 16384)) << "block " << block;
        ASSERT_EQ(strmImageRead(got.data() + 1, 16383), 16383u);
        ASSERT_EQ(0, std::memcmp(got.data(), seq.data() + block * 16384, 16384)) << block;
    }
    EXPECT_EQ(trace.count("   -EIO I/O error."), 1);
}

// A file that turns out shorter than its size once open ends the image at the fill that
// reaches its end, with that fill's count, wherever that lies.
TEST_F(DiscImage, AFileCutAfterOpeningEndsAtTheFillThatReachesTheCut) {
    std::vector<uint8_t> seq = pattern(40 * 16384, 10);
    std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    ASSERT_TRUE(openImage(file));
    const size_t cut = 37 * 16384 + 500;
    ASSERT_LT(cut, file.size());
    putFile("image.bin", std::vector<uint8_t>(file.begin(), file.begin() + cut));
    TraceRecorder trace;
    const std::vector<size_t> ends = packedEnds(seq);
    const size_t whole =
        size_t(std::upper_bound(ends.begin(), ends.end(), 37 * 16384) - ends.begin());
    std::vector<uint8_t> got(seq.size());
    EXPECT_EQ(strmImageRead(got.data(), unsigned(got.size())), whole * 16384);
    EXPECT_EQ(0, std::memcmp(got.data(), seq.data(), whole * 16384));
    EXPECT_TRUE(trace.contains("[Image] DVDRead returned 500 instead of 16384"));
    EXPECT_EQ(gImageOffset, cut);
    EXPECT_EQ(gMode, IMAGE_FORBIDDEN);
}

namespace {
// 48 blocks: noise the packer stores as it is at even blocks, level-like runs that unpack at
// odd ones. The file is longer than one fetch of the raw cache.
std::vector<uint8_t> mixedSequence() {
    std::vector<uint8_t> seq;
    for (int block = 0; block < 48; ++block) {
        std::vector<uint8_t> part = pattern(16384, 100 + block);
        if (block % 2) {
            for (size_t i = 0; i < part.size(); ++i) {
                part[i] = i % 97 < 90 ? uint8_t(i / 512 + block) : part[i];
            }
        }
        seq.insert(seq.end(), part.begin(), part.end());
    }
    return seq;
}

enum class AheadMode { Off, On, OnSettled };

// What a load sees of its image: every byte delivered, and after each read its count, the
// loading bar's offset, the mode and the read position; the console's lines.
struct SeenByTheLoad {
    std::vector<uint8_t> bytes;
    std::vector<std::string> steps;
    std::vector<std::string> trace;
    uint64_t fromWorker = 0;
};

struct LookAheadCase {
    const char* name;
    void (*fault)(ImageBuilder&);
    size_t cutAfterOpening; // the file shrinks to this many bytes once open; 0: it does not
    bool reopenMidway;
};
} // namespace

class DiscImageLookAhead : public ImageBuilderFixture,
                           public ::testing::WithParamInterface<LookAheadCase> {
protected:
    void TearDown() override {
        strmImageLookAhead(eImageLookAhead::Automatic);
        ImageBuilderFixture::TearDown();
    }

    // Reads the case's image to its end in reads of mixed sizes: single bytes, pieces, reads
    // of whole blocks from a block's start and from inside one.
    SeenByTheLoad load(AheadMode mode) {
        strmImageLookAhead(mode == AheadMode::Off ? eImageLookAhead::Off : eImageLookAhead::On);
        const LookAheadCase& c = GetParam();
        ImageBuilder builder;
        builder.bytes(mixedSequence());
        if (c.fault) {
            c.fault(builder);
        }
        const std::vector<uint8_t> file = builder.build();
        const uint64_t fromWorker = strmImageBlocksFromWorker();
        SeenByTheLoad seen;
        TraceRecorder trace;
        EXPECT_TRUE(openImage(file));
        if (c.cutAfterOpening) {
            putFile("image.bin",
                    std::vector<uint8_t>(file.begin(), file.begin() + c.cutAfterOpening));
        }
        const unsigned sizes[] = {1, 7, 4096, 16384, 3, 20000, 16383, 8, 40000, 2};
        const size_t total = builder.sequence().size();
        size_t at = 0;
        for (int k = 0; gMode == IMAGE_READING && at < total; ++k) {
            if (c.reopenMidway && k == 20) {
                strmCloseImage();
                EXPECT_EQ(strmImageAheadSettled(), 0u);
                EXPECT_TRUE(openImage(file));
                seen.steps.push_back("reopened");
                at = 0;
            }
            const unsigned n = unsigned(std::min<size_t>(sizes[k % 10], total - at));
            std::vector<uint8_t> got(n);
            const unsigned count = strmImageRead(got.data(), n);
            seen.bytes.insert(seen.bytes.end(), got.begin(), got.begin() + count);
            seen.steps.push_back(std::to_string(count) + " bytes, offset " +
                                 std::to_string(gImageOffset) + ", mode " + std::to_string(gMode) +
                                 ", at " + std::to_string(ZipBufPos));
            at += count;
            if (mode == AheadMode::OnSettled) {
                strmImageAheadSettled(); // the worker unpacks every block before the load
            }
        }
        seen.trace = trace.lines();
        seen.fromWorker = strmImageBlocksFromWorker() - fromWorker;
        strmCloseImage();
        EXPECT_EQ(strmImageAheadSettled(), 0u);
        return seen;
    }
};

// The worker changes nothing the load sees: the same bytes, counts, offsets, errors and trace
// lines in the same order, whether the worker or the reader unpacks each block.
TEST_P(DiscImageLookAhead, TheLoadSeesTheSameWithTheWorker) {
    const SeenByTheLoad off = load(AheadMode::Off);
    EXPECT_EQ(off.fromWorker, 0u);
    for (AheadMode mode : {AheadMode::On, AheadMode::OnSettled}) {
        const SeenByTheLoad on = load(mode);
        EXPECT_TRUE(on.bytes == off.bytes) << GetParam().name;
        EXPECT_EQ(on.steps, off.steps) << GetParam().name;
        EXPECT_EQ(on.trace, off.trace) << GetParam().name;
        if (mode == AheadMode::OnSettled) {
            EXPECT_GT(on.fromWorker, 0u) << GetParam().name;
        }
    }
    // And what it sees is the sequence, as far as the image is whole.
    const std::vector<uint8_t> seq = mixedSequence();
    const size_t reread = GetParam().reopenMidway ? off.bytes.size() - seq.size() : 0;
    ASSERT_LE(off.bytes.size() - reread, seq.size());
    EXPECT_EQ(0, std::memcmp(off.bytes.data() + reread, seq.data(), off.bytes.size() - reread));
    const bool whole = !GetParam().fault && !GetParam().cutAfterOpening;
    EXPECT_EQ(off.bytes.size() - reread == seq.size(), whole) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscImageLookAhead,
    ::testing::Values(LookAheadCase{"whole image", nullptr, 0, false},
                      LookAheadCase{"corrupt block", [](ImageBuilder& b) { b.corruptBlock(5); }, 0,
                                    false},
                      LookAheadCase{"short block after the first fetch",
                                    [](ImageBuilder& b) { b.shortBlock(41); }, 0, false},
                      LookAheadCase{"length over the limit",
                                    [](ImageBuilder& b) { b.blockLength(9, 20481); }, 0, false},
                      LookAheadCase{"file ends inside a block",
                                    [](ImageBuilder& b) { b.truncate(5000); }, 0, false},
                      LookAheadCase{"file cut after opening", nullptr, 300000, false},
                      LookAheadCase{"closed midway and reopened", nullptr, 0, true}),
    [](const auto& info) { return caseName(info.param.name); });

// The worker unpacks ahead of the reads; closing and opening the image let go of what it
// planned, and the next image is read from its start.
TEST_F(DiscImage, TheWorkerUnpacksAheadAndLetsGoOnClose) {
    strmImageLookAhead(eImageLookAhead::On);
    const std::vector<uint8_t> seq = mixedSequence();
    const std::vector<uint8_t> file = ImageBuilder().bytes(seq).build();
    ASSERT_TRUE(openImage(file));
    const uint64_t fromWorker = strmImageBlocksFromWorker();
    uint8_t b = 0;
    ASSERT_EQ(strmImageRead(&b, 1), 1u);
    EXPECT_EQ(strmImageAheadSettled(), 15u); // all but the block being read
    EXPECT_GT(strmImageBlocksFromWorker(), fromWorker);
    strmCloseImage();
    EXPECT_EQ(strmImageAheadSettled(), 0u);

    ASSERT_TRUE(openImage(file));
    ASSERT_EQ(strmImageRead(&b, 1), 1u);
    ASSERT_TRUE(openImage(file));
    EXPECT_EQ(strmImageAheadSettled(), 0u);
    std::vector<uint8_t> got(seq.size());
    ASSERT_EQ(strmImageRead(got.data(), unsigned(got.size())), got.size());
    EXPECT_TRUE(got == seq);

    strmImageLookAhead(eImageLookAhead::Off);
    ASSERT_TRUE(openImage(file));
    ASSERT_EQ(strmImageRead(&b, 1), 1u);
    EXPECT_EQ(strmImageAheadSettled(), 0u);
    strmImageLookAhead(eImageLookAhead::Automatic);
}

// A child forked while the worker has blocks in hand reads on without it (as far as the raw
// cache holds: the two share the file's position), and so does the parent.
TEST_F(DiscImage, AForkMidImageLeavesBothSidesReading) {
    strmImageLookAhead(eImageLookAhead::On);
    const std::vector<uint8_t> seq = mixedSequence();
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    std::vector<uint8_t> got(seq.size());
    ASSERT_EQ(strmImageRead(got.data(), 20000), 20000u);
    const auto readOn = [&](unsigned count) {
        return strmImageRead(got.data() + 20000, count) == count &&
               std::memcmp(got.data(), seq.data(), 20000 + count) == 0;
    };
    EXPECT_EXIT(std::exit(readOn(100000) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(readOn(unsigned(seq.size() - 20000)));
    strmImageLookAhead(eImageLookAhead::Automatic);
}
