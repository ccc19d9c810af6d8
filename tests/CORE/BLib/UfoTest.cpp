/*
 * Checks the reader and writer of a nested chunk format over memory, file and recorded streams. A
 * chunk is an 8-byte header, id then payload size, followed by its payload; a master's payload is
 * its child chunks. Reading a header opens the chunk on a bounded stack, and reading its data,
 * skipping it or ending it closes it again, so the calls must pair up. Sizes come from the file,
 * so much of the code feeds in wrong ones and expects the walk to stop with a trace message.
 */
#include "CORE/BLib/Ufo.h"

#include "support/ChunkBuilder.h"
#include "support/ImageBuilderFixture.h"
#include "support/ImageRecorder.h"
#include "support/TraceRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {
// The top bit marks a master id. The writer relies on it: ufoCreate and ufoAddMaster refuse 0x10,
// and ufoAddSlave refuses kChild.
constexpr uint32_t kRoot = 0x80000001u;
constexpr uint32_t kChild = 0x80000002u;

// Keeps its own copy of the file because the memory stream points into these bytes for as long as
// the ufo is open. Callers can therefore pass a temporary.
struct MemoryReader {
    explicit MemoryReader(const std::vector<uint8_t>& file) : bytes(file) {
        ufoMemoryOpen(bytes.data(), static_cast<int>(bytes.size()), &ufo);
    }
    ~MemoryReader() { ufoClose(&ufo); }
    std::vector<uint8_t> bytes;
    sUFO ufo;
};
} // namespace

TEST(Ufo, WalksAMasterToItsEnd) {
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, {42}).slave(0x11, nullptr, 0).end();
    MemoryReader r(b.bytes());
    EXPECT_STREQ(r.ufo.name, "#MEMORY");
    sUFO_ChunkHeader h;
    ASSERT_TRUE(ufoGetChunkHeader(&r.ufo, &h));
    EXPECT_EQ(h.id, kRoot);
    // The size leaves out the master's own header: 8 + 4 for the first slave and 8 + 0 for the
    // empty one.
    EXPECT_EQ(h.size, 20u);

    ASSERT_TRUE(ufoGetChunkHeader(&r.ufo, &h));
    int value = 0;
    // Reading the data also closes the slave, so no skip is needed before the next header.
    EXPECT_EQ(ufoGetChunkData<int>(&r.ufo, &value), 4u);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(ufoMoreChunks(&r.ufo));

    ASSERT_TRUE(ufoGetChunkHeader(&r.ufo, &h));
    EXPECT_EQ(h.id, 0x11u);
    value = 7;
    EXPECT_EQ(ufoGetChunkData<int>(&r.ufo, &value), 0u);
    EXPECT_EQ(value, 7); // nothing written
    EXPECT_FALSE(ufoMoreChunks(&r.ufo));
    EXPECT_FALSE(ufoGetChunkHeader(&r.ufo, &h));
    // A memory stream's Seek returns the new position, so the close reports 0.
    EXPECT_EQ(ufoEndMaster(&r.ufo), 0);
    // The root ends at its 8 header bytes plus 20 of payload.
    EXPECT_EQ(ufoGetPosition(&r.ufo), 28);
    EXPECT_EQ(r.ufo.depth, 0);
    EXPECT_EQ(ufoSkipChunk(&r.ufo), 0); // nothing open
}

TEST(Ufo, NothingIsReadAfterTheRootCloses) {
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, {1}).end().master(kRoot).end();
    MemoryReader r(b.bytes());
    sUFO_ChunkHeader h;
    ASSERT_TRUE(ufoGetChunkHeader(&r.ufo, &h));
    ufoSkipChunk(&r.ufo);
    // The stack is empty, as it was before the first read, but closing the root ends the walk for
    // good: the second root in the file is not opened.
    EXPECT_FALSE(ufoGetChunkHeader(&r.ufo, &h));
    EXPECT_FALSE(ufoMoreChunks(&r.ufo));
}

TEST(Ufo, SkipsLandAtChunkEnds) {
    ChunkBuilder b;
    b.master(kRoot).master(kChild).slave(0x10, {1, 2, 3}).end().slave(0x12, {9}).end();
    MemoryReader r(b.bytes());
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&r.ufo, &h);
    ufoGetChunkHeader(&r.ufo, &h);
    ASSERT_EQ(h.id, kChild);
    ufoGetChunkHeader(&r.ufo, &h); // into the child, then leave it unread
    // Skipping jumps from the unread payload at 24 to its end at 36, which is also where kChild
    // ends and 0x12 begins.
    EXPECT_EQ(ufoSkipChunk(&r.ufo), 0);
    EXPECT_EQ(ufoEndMaster(&r.ufo), 0);
    ASSERT_TRUE(ufoGetChunkHeader(&r.ufo, &h));
    EXPECT_EQ(h.id, 0x12u);
    int v = 0;
    ufoGetChunkData<int>(&r.ufo, &v);
    EXPECT_EQ(v, 9);
}

TEST(Ufo, AChildPassingItsMastersEndIsRefused) {
    ChunkBuilder b;
    // The two slaves take 12 + 16 = 28 bytes, but the root claims only 20.
    b.master(kRoot).slave(0x10, {1}).slave(0x11, {2, 3}).end().claimSize(20);
    MemoryReader r(b.bytes());
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&r.ufo, &h);
    ASSERT_TRUE(ufoGetChunkHeader(&r.ufo, &h)); // 8 + 12 = 20: ends inside the root
    ufoSkipChunk(&r.ufo);
    TraceRecorder trace;
    EXPECT_FALSE(ufoGetChunkHeader(&r.ufo, &h)); // 20 + 16 = 36 passes the root's end (28)
    EXPECT_TRUE(trace.contains("past its master"));
    // The refused chunk was not put on the stack; only the root is still open.
    EXPECT_EQ(r.ufo.depth, 1);
}

TEST(Ufo, AStreamGoingBackEndsTheWalk) {
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, {1}).slave(0x11, {2}).end();
    MemoryReader r(b.bytes());
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&r.ufo, &h);
    ufoGetChunkHeader(&r.ufo, &h);
    ufoSkipChunk(&r.ufo);
    // A stream that seeks back (as a wrapped seek did) would re-read the same chunks for ever.
    r.ufo.stream.Seek(&r.ufo.stream, 8, STRM_SEEK_SET);
    TraceRecorder trace;
    // The skip had reached offset 20, so a position of 8 lies before a chunk that is already
    // finished.
    EXPECT_FALSE(ufoGetChunkHeader(&r.ufo, &h));
    EXPECT_TRUE(trace.contains("went back"));
}

TEST(Ufo, TypedReadsGoAnElementAtATime) {
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, six, 6).slave(0x11, six, 2).end();
    ImageRecorder rec;
    sUFO ufo;
    ufoStreamOpen(rec.open(b.bytes()), &ufo);
    EXPECT_STREQ(ufo.name, "#INTERNAL");
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&ufo, &h);
    ufoGetChunkHeader(&ufo, &h);
    int out[2] = {-1, -1};
    EXPECT_EQ(ufoGetChunkData<int>(&ufo, out, sizeof out), 6u);
    // Two 8-byte headers, then the 6-byte payload as one whole int and a remainder of 2.
    EXPECT_EQ(rec.reads(), (std::vector<int>{8, 8, 4, 2}));
    EXPECT_EQ(out[0], 0x04030201);
    // Only the low half of the second int was filled; the upper half still holds the initial -1,
    // so it is masked off.
    EXPECT_EQ(out[1] & 0xFFFF, 0x0605);
    // A 2-byte payload read as int fills two bytes of it.
    ufoGetChunkHeader(&ufo, &h);
    int one = 0x7F7F7F7F;
    EXPECT_EQ(ufoRead<int>(&ufo, one, h.size), 2u);
    // The upper two bytes keep their earlier 0x7F, so a caller should set the variable before a
    // read that may be short.
    EXPECT_EQ(one, 0x7F7F0201);
    EXPECT_EQ(rec.reads().back(), 2);
    ufoClose(&ufo);
}

TEST(Ufo, RealSkipReadsThePayloadInPieces) {
    std::vector<uint8_t> payload(1500, 0x55);
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, payload.data(), payload.size()).slave(0x11, {5}).end();
    ImageRecorder rec;
    sUFO ufo;
    ufoStreamOpen(rec.open(b.bytes()), &ufo);
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&ufo, &h);
    ufoGetChunkHeader(&ufo, &h);
    EXPECT_EQ(ufoImageRealSkipChunk(&ufo), 1);
    // The payload is really read and not seeked over, since seeks do not move an image: 1500 =
    // 1024 + 476.
    EXPECT_EQ(rec.reads(), (std::vector<int>{8, 8, 1024, 476}));
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    EXPECT_EQ(h.id, 0x11u);
}

// Payload sizes come from the file: a payload larger than the destination is refused, read
// and dropped, and the walk goes on after it.
TEST(Ufo, PayloadsLargerThanTheDestinationAreRefused) {
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, {1, 2, 3}).slave(0x11, {4, 5}).slave(0x12, {6}).end();
    MemoryReader r(b.bytes());
    TraceRecorder trace;
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&r.ufo, &h);

    ufoGetChunkHeader(&r.ufo, &h);
    int two[2] = {0, 0};
    // A payload that is too large is refused as a whole: 12 bytes do not fit in 8, and even the
    // two ints that would fit are not stored.
    EXPECT_EQ(ufoGetChunkData<int>(&r.ufo, two, sizeof two), 0u);
    EXPECT_EQ(two[0], 0);
    EXPECT_TRUE(trace.contains("#MEMORY: 12 bytes of chunk 00000010 do not fit in 8"));

    ufoGetChunkHeader(&r.ufo, &h);
    int one = 0;
    EXPECT_EQ(ufoRead<int>(&r.ufo, one, h.size), 0u); // one element unless told otherwise
    EXPECT_EQ(one, 0);
    // ufoRead leaves its chunk open, unlike ufoGetChunkData, so this skip has to close it. Without
    // it 0x12 could not be opened as the next child of the root.
    ufoSkipChunk(&r.ufo);

    ufoGetChunkHeader(&r.ufo, &h);
    EXPECT_EQ(h.id, 0x12u);
    EXPECT_EQ(ufoGetChunkData(&r.ufo, &one, 2), 0); // the untyped read is bounded too
    EXPECT_EQ(one, 0);
    EXPECT_EQ(trace.count("do not fit"), 3);
}

// The one-element reads are not offered for arrays: an array named by its first element would
// be capped at one element.
template <class A> constexpr bool kOneElementChunkRead = requires(sUFO* u, A& a) {
    ufoGetChunkData(u, a);
};
template <class A> constexpr bool kOneElementRead = requires(sUFO* u, A& a) {
    ufoRead(u, a, 4u);
};
// Taking the variable as A& keeps an array from decaying to a pointer, so int[3] is tested as an
// array while int* still matches the ordinary pointer form.
static_assert(!kOneElementChunkRead<int[3]> && !kOneElementRead<int[3]>);
static_assert(kOneElementChunkRead<int*> && kOneElementRead<int>);

TEST(Ufo, HugeClaimedSizesEndTheWalk) {
    // These sizes break 32-bit sums in different ways. Adding the 8-byte header to 0xFFFFFFF8
    // wraps to 0, and to 0xFFFFFFF0 gives 0xFFFFFFF8, or -8 when signed. 0x7FFFFFF0 gives
    // 0x7FFFFFF8, still positive, until a position of 8 carries it to 0x80000000.
    const uint32_t sizes[] = {0xFFFFFFF8u, 0xFFFFFFF0u, 0x7FFFFFF0u};
    for (uint32_t size : sizes) {
        ChunkBuilder b;
        b.master(kRoot).slave(0x10, {1}).claimSize(size).slave(0x11, {2}).end();
        MemoryReader r(b.bytes());
        TraceRecorder trace;
        sUFO_ChunkHeader h;
        ufoGetChunkHeader(&r.ufo, &h);
        // Each walk must end, and never seek back to a chunk already read.
        int headers = 0;
        // The limit of 4 makes a walk that loops fail the test instead of hanging it.
        while (ufoGetChunkHeader(&r.ufo, &h) && headers < 4) {
            ++headers;
            int v = 0;
            EXPECT_EQ(ufoGetChunkData<int>(&r.ufo, &v), 0u) << std::hex << size;
        }
        EXPECT_LE(headers, 1) << std::hex << size;
        // The size may be caught when the header is read or only when the payload is, so either
        // message will do.
        EXPECT_TRUE(trace.contains(" claims ") || trace.contains("do not fit")) << std::hex << size;
    }
}

TEST(Ufo, NestingIsBoundedByTheStack) {
    {
        // The deepest tree that still fits: its innermost chunk takes the last stack entry.
        std::vector<uint8_t> file = ChunkBuilder::nested(UFO_MAX_DEPTH - 1);
        MemoryReader r(file);
        sUFO_ChunkHeader h;
        int headers = 0;
        while (ufoGetChunkHeader(&r.ufo, &h)) {
            ++headers;
        }
        EXPECT_EQ(headers, UFO_MAX_DEPTH);
        int v = 0;
        // The failed header call left the innermost chunk open and its payload unread, so the data
        // can still be fetched.
        EXPECT_EQ(ufoGetChunkData<int>(&r.ufo, &v), 4u);
        EXPECT_EQ(v, 0x12345678);
    }
    {
        std::vector<uint8_t> file = ChunkBuilder::nested(UFO_MAX_DEPTH);
        MemoryReader r(file);
        TraceRecorder trace;
        sUFO_ChunkHeader h;
        int headers = 0;
        while (ufoGetChunkHeader(&r.ufo, &h)) {
            ++headers;
        }
        EXPECT_EQ(headers, UFO_MAX_DEPTH);
        // The chunk that found the stack full was refused without being pushed, so depth stays at
        // the limit.
        EXPECT_EQ(r.ufo.depth, UFO_MAX_DEPTH);
        EXPECT_TRUE(trace.contains("chunks nested deeper than 32"));
        // Ending the open chunks one by one must empty the stack even after a refused header.
        while (r.ufo.top) {
            ufoEndMaster(&r.ufo);
        }
        EXPECT_EQ(r.ufo.depth, 0);
    }
}

TEST(Ufo, ShortHeaderEndsTheWalk) {
    uint8_t five[5] = {1, 0, 0, 0, 4};
    std::vector<uint8_t> file(five, five + 5);
    MemoryReader r(file);
    sUFO_ChunkHeader h;
    // Five bytes are less than the 8-byte header, so nothing is opened and the stack stays empty.
    EXPECT_FALSE(ufoGetChunkHeader(&r.ufo, &h));
    EXPECT_EQ(r.ufo.depth, 0);
    EXPECT_EQ(r.ufo.top, nullptr);
    EXPECT_FALSE(ufoGetChunkHeader(nullptr, &h));
    EXPECT_FALSE(ufoMoreChunks(nullptr));
    EXPECT_EQ(ufoClose(nullptr), 0);
}

TEST(Ufo, CloseLeavesASharedStreamOpen) {
    std::vector<uint8_t> buf(16, 0);
    sStream s;
    strmOpenMemoryStream(&s, buf.data(), 16);
    sUFO a, b;
    ufoStreamOpen(&s, &a);
    ufoStreamOpen(&s, &b);
    // Must be set before ufoClose, which otherwise closes the stream too, as b shows below.
    ufoSetCloseStreamFlag(&a, 0);
    ufoClose(&a);
    // Each ufo holds its own copy of the stream record, and a null base is the sign that this copy
    // was closed.
    EXPECT_NE(ufoGetStreamPtr(&a)->base, nullptr);
    ufoClose(&b);
    EXPECT_EQ(ufoGetStreamPtr(&b)->base, nullptr);
    EXPECT_NE(s.base, nullptr); // the caller's own record is never touched
}

using UfoFile = ImageBuilderFixture;

TEST_F(UfoFile, OpensAFileByName) {
    ChunkBuilder b;
    b.master(kRoot).slave(0x10, {3}).end();
    putFile("level.dat", b.bytes());
    sUFO ufo;
    EXPECT_EQ(ufoFileOpen("host0:missing.dat", &ufo), 0);
    ASSERT_EQ(ufoFileOpen("host0:level.dat", &ufo), 1);
    EXPECT_STREQ(ufo.name, "host0:level.dat");
    sUFO_ChunkHeader h;
    ufoGetChunkHeader(&ufo, &h);
    ufoGetChunkHeader(&ufo, &h);
    int v = 0;
    EXPECT_EQ(ufoGetChunkData<int>(&ufo, &v), 4u);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(ufoClose(&ufo), 1);
}

TEST_F(UfoFile, TheWriterCannotWriteThroughStreams) {
    TraceRecorder trace;
    sUFO ufo;
    EXPECT_EQ(ufoCreate("host0:out.dat", 0x10, &ufo), 0); // not a master id
    // Creation succeeds even though the root header could not be written, so the result does not
    // show that any data reached the file.
    ASSERT_EQ(ufoCreate("host0:out.dat", kRoot, &ufo), 1);
    EXPECT_STREQ(ufo.name, "host0:out.dat");
    EXPECT_TRUE(trace.contains("Ps2 Stub: STREAM Write()"));
    EXPECT_EQ(ufoAddMaster(&ufo, 0x10), 0);
    EXPECT_EQ(ufoAddSlave(&ufo, kChild, 0, nullptr), 0);
    // This id is valid for a slave; the call fails because the stream's Write does.
    EXPECT_EQ(ufoAddSlave(&ufo, 0x10, 4, "abcd"), 0);
    EXPECT_EQ(ufoEndCreate(&ufo), 1);
    struct stat st;
    // The extension is replaced while writing, although ufo.name keeps the requested name. A name
    // without a dot gets .tmp added instead.
    EXPECT_EQ(::stat((folder() + "/out.(!)").c_str(), &st), 0); // the temporary name
    ASSERT_EQ(ufoCreate("host0:nodot", kRoot, &ufo), 1);
    ufoEndCreate(&ufo);
    EXPECT_EQ(::stat((folder() + "/nodot.tmp").c_str(), &st), 0);
}

TEST(UfoWriter, WritesATreeIntoMemory) {
    std::vector<uint8_t> buf(64, 0xEE);
    sStream s;
    strmOpenMemoryStream(&s, buf.data(), 64);
    sUFO ufo;
    ufoStreamOpen(&s, &ufo);
    EXPECT_EQ(ufoAddMaster(&ufo, kRoot), 1);
    EXPECT_EQ(ufoAddSlave(&ufo, 0x10, 4, "abcd"), 1);
    ChunkBuilder expect;
    expect.master(kRoot).slave(0x10, "abcd", 4).claimSize(4);
    std::vector<uint8_t> want = expect.bytes();
    // Offset 4 is the low byte of the root's size, right after its 4-byte id.
    want[4] = 0; // the master's size is still open
    // Compares only the 20 bytes expected, 8 for the root's header and 12 for the slave; the rest
    // of the buffer is not looked at.
    EXPECT_EQ(0, std::memcmp(buf.data(), want.data(), want.size()));
}
