// Chunk walks replayed from a disc image: a loader is recorded over memory, the recording is
// packed as an image, and the same loader must read the same values from it.
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"

#include "Host/Console/HostConsole.h"
#include "support/ChunkBuilder.h"
#include "support/ImageBuilderFixture.h"
#include "support/ImageRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kRoot = 0x80000100u;
constexpr uint32_t kChild = 0x80000101u;

// The defaulted comparison covers every field, return codes included, so two walks are equal only
// if they also skipped and closed alike. The -1 defaults mark calls that were never reached, as
// distinct from a returned 0 or 1.
struct Loaded {
    int value = 0;
    int vec[3] = {};
    int childValue = 0;
    std::vector<int> skipResults; // ufoSkipChunk of unknown chunks
    int childEnd = -1;
    int realSkip = -1;
    int rootEnd = -1;
    bool operator==(const Loaded&) const = default;
};

// The loop every loader follows; readSkipped also reads chunk 0x12, which the recording skipped.
Loaded load(sUFO* ufo, bool readSkipped = false) {
    Loaded out;
    sUFO_ChunkHeader h;
    // A failed read or a foreign root gives back the defaults, with rootEnd still -1.
    if (!ufoGetChunkHeader(ufo, &h) || h.id != kRoot) {
        ufoSkipChunk(ufo);
        return out;
    }
    // The header is read at the top and ufoMoreChunks asked at the bottom, so the body runs at
    // least once, even for a master without children.
    do {
        if (!ufoGetChunkHeader(ufo, &h)) {
            break;
        }
        switch (h.id) {
            case 0x10:
                ufoGetChunkData<int>(ufo, &out.value);
                break;
            case 0x11:
                ufoGetChunkData<int>(ufo, out.vec, sizeof out.vec);
                break;
            case 0x12:
                if (readSkipped) {
                    int v;
                    // The value is dropped; the read matters only because it moves the stream four
                    // bytes further than the recorded walk did.
                    ufoRead<int>(ufo, v, 4);
                }
                out.skipResults.push_back(ufoSkipChunk(ufo));
                break;
            case 0x30:
                // Kept apart from skipResults because this skip returns 1 on memory as well, where
                // the ordinary skip returns 0.
                out.realSkip = ufoImageRealSkipChunk(ufo);
                break;
            case kChild:
                // The nested walk reuses h. That is harmless, as the outer switch has already
                // chosen its case and the next outer pass reads a new header.
                do {
                    if (!ufoGetChunkHeader(ufo, &h)) {
                        break;
                    }
                    if (h.id == 0x20) {
                        ufoGetChunkData<int>(ufo, &out.childValue);
                    } else {
                        out.skipResults.push_back(ufoSkipChunk(ufo));
                    }
                } while (ufoMoreChunks(ufo));
                // The child must be closed before the outer ufoMoreChunks, so that the question is
                // asked of the root again.
                out.childEnd = ufoEndMaster(ufo);
                break;
            default:
                out.skipResults.push_back(ufoSkipChunk(ufo));
                break;
        }
    } while (ufoMoreChunks(ufo));
    out.rootEnd = ufoEndMaster(ufo);
    return out;
}

// Three chunks reach ufoSkipChunk in load(), in the order 0x12, 0x21, 0x99, which is why
// skipResults has three entries. 0x21 stands before 0x20, so the child walk has to skip before it
// finds its value.
std::vector<uint8_t> levelFile() {
    std::vector<uint8_t> big(50000, 0x5A), realSkipped(30000, 0xA5);
    ChunkBuilder b;
    b.master(kRoot)
        .slave(0x10, {77})
        .slave(0x12, big.data(), big.size()) // skipped: never recorded
        .master(kChild)
        .slave(0x21, {1, 2})
        .slave(0x20, {-5})
        .end()
        .slave(0x30, realSkipped.data(), realSkipped.size())
        .slave(0x11, {1, 2, 3})
        .slave(0x99, {0})
        .end();
    return b.bytes();
}

// EXPECT_EXIT matches its pattern against the stderr of the exiting process, so console lines have
// to be sent there to be seen.
void toStderr(const char* line, void*) {
    std::fprintf(stderr, "%s\n", line);
}

using ChunkImage = ImageBuilderFixture;
} // namespace

TEST_F(ChunkImage, ALoaderReplaysFromTheImage) {
    std::vector<uint8_t> file = levelFile();
    ImageRecorder rec;
    rec.tag("level start");
    sUFO ufo;
    ufoStreamOpen(rec.open(file), &ufo);
    Loaded fromMemory = load(&ufo);
    ufoClose(&ufo);
    rec.tag("level end");
    EXPECT_EQ(fromMemory.value, 77);
    EXPECT_EQ(fromMemory.childValue, -5);
    EXPECT_EQ(fromMemory.vec[2], 3);
    EXPECT_EQ(fromMemory.skipResults, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(fromMemory.realSkip, 1);
    // The file holds over 80000 bytes of payload, so the subtraction cannot wrap. The bound shows
    // that the 50000 bytes of 0x12 stayed out of the recording, give or take 8; the 30000 bytes of
    // 0x30 may be in it.
    EXPECT_LT(rec.recorded().size(), file.size() - 50000 + 8);

    ImageBuilder image = rec.image();
    // The test stops here if everything fits in one block, as the replay is meant to run over an
    // image of several.
    ASSERT_GT(image.blockCount(), 1);
    ASSERT_TRUE(openImage(image.build()));
    // Tags are asked for in the order they were recorded, one before the walk and one after it.
    EXPECT_EQ(strmImageTag("level start"), 4);
    sStream s;
    // The recorder was given bytes and no name, so this path matches nothing recorded; the open
    // succeeds all the same.
    ASSERT_EQ(strmOpenFileStream(&s, "cdrom0:\\DUSKVANE\\LEVELS\\ANY\\LEVEL.BIN;1", "rb"), 1);
    ufoStreamOpen(&s, &ufo);
    Loaded fromImage = load(&ufo);
    ufoClose(&ufo);
    EXPECT_EQ(strmImageTag("level end"), 4);

    // Skips return 1 on the image where memory gave 0; everything read is the same.
    Loaded expected = fromMemory;
    // Only the skip and close results are replaced. The values read and realSkip stay as memory
    // gave them, so the final comparison still checks them.
    expected.skipResults = {1, 1, 1};
    expected.childEnd = 1;
    expected.rootEnd = 1;
    EXPECT_EQ(fromImage, expected);
    EXPECT_EQ(fromMemory.childEnd, 0);
}

// The stray read goes unreported during the walk itself: load() returns, and only the tag request
// that follows ends the process.
TEST_F(ChunkImage, ALoadThatStraysFromTheRecordingIsStoppedAtTheNextTag) {
    ImageRecorder rec;
    sUFO ufo;
    ufoStreamOpen(rec.open(levelFile()), &ufo);
    load(&ufo);
    rec.tag("level end");
    ASSERT_TRUE(openImage(rec.image().build()));
    sStream s;
    strmOpenFileStream(&s, "any", "rb");
    ufoStreamOpen(&s, &ufo);
    load(&ufo, true); // reads four bytes the recording never read
    // The statement runs in a child process, so neither the exit nor the console sink set inside
    // it touches the test run.
    EXPECT_EXIT(
        {
            hostConsoleSetSink(toStderr, nullptr);
            strmImageTag("level end");
        },
        ::testing::ExitedWithCode(kImageOutOfStepStatus), "IMAGE IN UNEXPECTED STATE");
}

TEST_F(ChunkImage, AWalkOverAForbiddenImageEndsAtOnce) {
    // The image is built straight from the file's bytes, with no recorded walk, since nothing is
    // to be read from it.
    ASSERT_TRUE(openImage(ImageBuilder().bytes(levelFile()).build()));
    // Access is forbidden once the image is open but before the stream is. Opening the stream
    // still returns 1, and the refusal first shows at the header read.
    strmImageForbidAccess();
    sStream s;
    ASSERT_EQ(strmOpenFileStream(&s, "any", "rb"), 1);
    sUFO ufo;
    ufoStreamOpen(&s, &ufo);
    sUFO_ChunkHeader h;
    // A false here is what makes a loader's loop break instead of going on with an unset header.
    EXPECT_FALSE(ufoGetChunkHeader(&ufo, &h));
    ufoClose(&ufo);
}

// The untyped read reports the close as well: 0 on memory (Seek returns the position), 1 on
// the image, though both read the same payload.
TEST_F(ChunkImage, UntypedReadsReportTheirCloseByStream) {
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, {1234}).end();
    ImageRecorder rec;
    sUFO ufo;
    sUFO_ChunkHeader h;
    ufoStreamOpen(rec.open(b.bytes()), &ufo);
    ufoGetChunkHeader(&ufo, &h);
    // The first call enters the root and the second reaches 0x10, whose payload is read next; h
    // keeps only the latter.
    ufoGetChunkHeader(&ufo, &h);
    int fromMemory = 0;
    // The cast to void* picks the untyped overload, which takes the size from the caller: 4 bytes
    // for the one int.
    EXPECT_EQ(ufoGetChunkData(&ufo, static_cast<void*>(&fromMemory), 4), 0);
    EXPECT_EQ(fromMemory, 1234);

    ASSERT_TRUE(openImage(rec.image().build()));
    sStream s;
    strmOpenFileStream(&s, "any", "rb");
    ufoStreamOpen(&s, &ufo);
    // The same calls in the same order as on memory, because the image holds only what that walk
    // recorded.
    ufoGetChunkHeader(&ufo, &h);
    ufoGetChunkHeader(&ufo, &h);
    int fromImage = 0;
    EXPECT_EQ(ufoGetChunkData(&ufo, static_cast<void*>(&fromImage), 4), 1);
    EXPECT_EQ(fromImage, 1234);
}
