// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/PssPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Movie/PssStrFile.h"
#include "Host/Cdvd/CdStream.h"
#include "Host/Iop/IopHeap.h"
#include "Host/Iop/IopMemory.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "PssFixture.h"
#include "support/DiscBuilder.h"
#include "support/MovieBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// DiscBuilder takes file contents as a string; building it from the two iterators keeps zero
// bytes.
std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class PssPlayer : public PssFixture<::testing::Test> {
protected:
    // Bytes waiting in the video ring, from the oldest one still held to the write position. A
    // negative difference means the write position has wrapped: in a ring of 196,608 bytes,
    // present at 196,508 and past at 100 give -196,408 + 196,608 = 200. Equal pointers count as
    // empty.
    int videoHeld() const {
        int n = static_cast<int>(demuxBuffPast - demuxBuffPresent);
        return n < 0 ? n + demuxBuffSize : n;
    }
};

TEST_F(PssPlayer, StartUpReservesTheSoundBuffersOnceAndARefusingHeapSkipsEveryMovie) {
    // Taken after the fixture's own set-up, so both buffers are already out of the heap.
    const uint32_t reserved = hostIopFreeBytes();
    ResetPSSIOPMemory();
    const uint32_t free = hostIopFreeBytes();
    EXPECT_GE(free - reserved, uint32_t(kPssIopBufferSize + kPssZeroSize));
    // Up to 511 bytes more are allowed for what the heap itself adds to two blocks.
    EXPECT_LT(free - reserved, uint32_t(kPssIopBufferSize + kPssZeroSize + 512));
    InitPSSIOPMemory();
    // The second call must find the buffers in place and take nothing more, which the unchanged
    // free count shows.
    InitPSSIOPMemory();
    EXPECT_EQ(hostIopFreeBytes(), reserved);

    // A heap with room for the first buffer only gives that one back.
    ResetPSSIOPMemory();
    // Leaves exactly the first buffer's size free, so the first reservation fits and the second
    // cannot.
    const uint32_t filler = hostIopAlloc(hostIopFreeBytes() - kPssIopBufferSize);
    ASSERT_NE(filler, 0u);
    const uint32_t before = hostIopFreeBytes();
    TraceRecorder trace;
    InitPSSIOPMemory();
    EXPECT_EQ(hostIopFreeBytes(), before);
    EXPECT_TRUE(trace.contains("movie sound buffers"));
    // With no sound buffers the start itself refuses, though the movie on the disc is good.
    EXPECT_FALSE(startMovie(MovieBuilder(32, 32, 2).build()));
    EXPECT_EQ(trace.count("X.PSS skipped"), 1);
}

TEST_F(PssPlayer, MissingFilesFailWithTheirLinesAndLeaveNothingReserved) {
    const uint32_t free = hostIopFreeBytes();
    {
        TraceRecorder trace;
        EXPECT_FALSE(start(discPath("NONE.PSS")));
        // Two lines in this order: the file layer names the call that failed, then the player
        // names the file.
        ASSERT_EQ(trace.lines().size(), 2u);
        EXPECT_NE(
            trace.lines()[0].find("Cannot open '" + discPath("NONE.PSS") + "'(sceCdSearchFile)"),
            std::string::npos);
        EXPECT_NE(trace.lines()[1].find("Can't open file " + discPath("NONE.PSS")),
                  std::string::npos);
        EXPECT_EQ(hostIopFreeBytes(), free);
    }
    {
        TraceRecorder trace;
        EXPECT_FALSE(start("host0:NONE.PSS"));
        EXPECT_TRUE(trace.contains("Cannot open 'host0:NONE.PSS'(sceOpen)"));
        EXPECT_TRUE(trace.contains("Can't open file host0:NONE.PSS"));
    }
    {
        // A disc name longer than the name buffer.
        TraceRecorder trace;
        // Has to fail as an ordinary search that finds nothing, with the heap as it was.
        EXPECT_FALSE(start("cdrom0:\\" + std::string(300, 'A')));
        EXPECT_TRUE(trace.contains("(sceCdSearchFile)"));
        EXPECT_EQ(hostIopFreeBytes(), free);
    }
}

TEST_F(PssPlayer, NamesOpenOnTheDiscOrTheHost) {
    disc_.file("MOVIES/X.PSS", text(MovieBuilder(32, 32, 2).build()));
    struct Case {
        const char* path;
        int onDisc;
    };
    // A disc path may mix cases and both slashes and may carry the ;1 version suffix. A path
    // without a device opens on the host, like one with host0:.
    for (const Case& c :
         {Case{"cdrom0:\\duskvane/movies\\x.pss", 1}, Case{"cdrom0:\\DUSKVANE\\MOVIES\\X.PSS;1", 1},
          Case{"DUSKVANE/MOVIES/X.PSS", 0}, Case{"host0:DUSKVANE/MOVIES/X.PSS", 0}}) {
        // Every movie's disc streaming buffer must go back, or the heap runs dry a few movies on.
        const uint32_t free = hostIopFreeBytes();
        newPool();
        ASSERT_TRUE(start(c.path)) << c.path;
        EXPECT_EQ(infile.isOnCD, c.onDisc) << c.path;
        // Building the same movie again gives the same bytes, so its size can stand for the
        // file's.
        EXPECT_EQ(infile.size, static_cast<int>(MovieBuilder(32, 32, 2).build().size()));
        // Disc files stream through a buffer from the I/O-processor heap, so free memory must be
        // lower while the movie is open.
        if (c.onDisc) {
            EXPECT_LT(hostIopFreeBytes(), free) << c.path;
        }
        ClosePSSMoviePlayer();
        EXPECT_EQ(hostIopFreeBytes(), free) << c.path;
    }
}

TEST_F(PssPlayer, TheBuffersComeFromThePoolInOrderClearedWithRoomForTheTimeCodes) {
    memxRelease(&pool_); // plain memory again, to be filled with a pattern
    // The static pool may still be all zeros from program start, and then the checks for cleared
    // buffers would pass without any clearing. The pattern rules that out.
    std::memset(g_pssPool, 0xA5, sizeof g_pssPool);
    newPool();
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 2).build()));
    const std::pair<uint8_t*, int> order[] = {
        {rsrcs.mpegBuff, kPssWorkSize},       {rsrcs.rgb32, kPssPictureSize},
        {rsrcs.path3tag, kPssListSize},       {rsrcs.demuxBuff, kPssVideoRingSize},
        {rsrcs.audioBuff, kPssAudioRingSize}, {rsrcs.zeroBuff, kPssZeroSize}};
    // Each buffer must begin at or after the end of the one before it, which proves both the order
    // and that none overlap.
    for (size_t i = 0; i < std::size(order); ++i) {
        ASSERT_NE(order[i].first, nullptr);
        EXPECT_GE(memxSize(order[i].first), order[i].second);
        if (i > 0) {
            EXPECT_GE(order[i].first, order[i - 1].first + order[i - 1].second);
        }
    }
    EXPECT_EQ(pMpegDMAList.get(), rsrcs.path3tag.get());
    // Cleared: the picture buffer before any picture, the zero buffer always.
    for (int i = 0; i < kPssPictureSize; i += 4093) {
        ASSERT_EQ(rsrcs.rgb32.get()[i], 0) << i;
    }
    EXPECT_EQ(rsrcs.zeroBuff.get()[kPssZeroSize - 1], 0);
    EXPECT_EQ(rsrcs.demuxBuffSize, 0x30000);
    EXPECT_EQ(rsrcs.iopBuffSize, 24576);
    // The time codes need 1,600 bytes from the same pool after all the buffers are taken.
    EXPECT_NE(memxAllocate(1600, "", nullptr, 0, &pool_), nullptr);
    ClosePSSMoviePlayer();

    // A pool too small: what was taken goes back, the file is closed, the movie skipped.
    newPool(kPssWorkSize + kPssPictureSize + 4096);
    const int freeBefore = memxGetFreeMem(&pool_);
    TraceRecorder trace;
    EXPECT_FALSE(start(discPath("X.PSS")));
    EXPECT_EQ(memxGetFreeMem(&pool_), freeBefore);
    EXPECT_TRUE(trace.contains("cannot hold the buffers"));
    EXPECT_EQ(infile.fd, -1);
}

TEST_F(PssPlayer, ReadAheadStopsAtFullRingsAndASmallMovieIsReadToItsEnd) {
    // Pictures of noise fill the video ring long before the file ends.
    auto noise = [](int frame) {
        MovieRgb rgb(size_t(320) * 240 * 3);
        uint32_t x = 12345u + frame;
        for (auto& b : rgb) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return rgb;
    };
    const std::vector<uint8_t> big = MovieBuilder(320, 240, 40).pictures(noise).build();
    ASSERT_TRUE(startMovie(big, "BIG.PSS"));
    // The ring keeps 16 bytes free at all times, and read-ahead must bring it to within 4,096
    // bytes of that limit.
    EXPECT_LE(videoHeld(), kPssVideoRingSize - 16);
    EXPECT_GT(videoHeld(), kPssVideoRingSize - 16 - 4096);
    EXPECT_LE(audioDec.count, kPssAudioRingSize);
    // Part of the file is still unread, so it was the full rings and not the end of the file that
    // stopped the reading.
    EXPECT_LT(infile.delivered, infile.size);
    ClosePSSMoviePlayer();

    newPool();
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 3).build(), "SMALL.PSS"));
    // The other way to stop: the file is at its end, the buffer of multiplexed data is drained,
    // and one more fill has nothing to add and returns 0.
    EXPECT_TRUE(strFileAtEnd(&infile));
    EXPECT_EQ(muxBuffFullness, 0);
    EXPECT_EQ(fillBuff(nullptr, true), 0);
    ClosePSSMoviePlayer();
}

TEST_F(PssPlayer, TheVideoRingWrapsRefusesAnExactFitAndFeedsTheUnitInQuadwords) {
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 2).build()));
    uint8_t* ring = rsrcs.demuxBuff.get();
    // Bytes 1 to 100, none of them 0, so a piece that was not copied shows up.
    std::vector<uint8_t> packet(100);
    for (size_t i = 0; i < packet.size(); ++i) {
        packet[i] = static_cast<uint8_t>(i + 1);
    }
    sceMpegCbData cb{};
    cb.data = packet.data();
    cb.length = static_cast<uint32_t>(packet.size());

    // Across the ring's end: two pieces.
    demuxBuffPresent = demuxBuffFuture = demuxBuffPast = ring + demuxBuffSize - 40;
    ASSERT_EQ(videoCallback(nullptr, &cb, nullptr), 1);
    EXPECT_EQ(demuxBuffPast, ring + 60);
    EXPECT_EQ(std::memcmp(ring + demuxBuffSize - 40, packet.data(), 40), 0);
    EXPECT_EQ(std::memcmp(ring, packet.data() + 40, 60), 0);

    // Room for the packet with 16 bytes to spare is taken; an exact fit is refused.
    struct Case {
        int room;
        int taken;
    };
    // The free room lies between past and present. The packet needs 100 + 16 = 116 bytes, so 115
    // is refused. Filling the room exactly would make past equal present, which reads as an empty
    // ring and would lose everything in it.
    for (const Case& c : {Case{116, 1}, Case{115, 0}, Case{100, 0}}) {
        demuxBuffPresent = ring + 1000;
        demuxBuffFuture = ring + 500;
        demuxBuffPast = ring + 1000 - c.room;
        EXPECT_EQ(videoCallback(nullptr, &cb, nullptr), c.taken) << c.room;
    }

    // No data: at most 4,096 bytes in quadwords, cut at the ring's end.
    struct Feed {
        int future, past, sent;
    };
    // In the first case 10,000 bytes wait and 4,096 go. In the second, 32 bytes are left before
    // the ring's end, so the rest has to wait for the next call. In the third, 4,136 bytes wait
    // and the limit cuts them to 4,096.
    for (const Feed& f :
         {Feed{0, 10000, 4096}, Feed{demuxBuffSize - 32, 5000, 32}, Feed{0, 4096 + 40, 4096}}) {
        demuxBuffPresent = ring;
        demuxBuffFuture = ring + f.future;
        demuxBuffPast = ring + f.past;
        ASSERT_EQ(nodataCallback(nullptr, nullptr, nullptr), 1);
        // Each call releases what the previous one sent, as present moves up to the old future.
        // Until then those bytes must stay untouched in the ring.
        EXPECT_EQ(demuxBuffPresent, ring + f.future);
        int sent = static_cast<int>(demuxBuffFuture - demuxBuffPresent);
        // In the second case future wraps to the ring's start, so the difference is negative and
        // the ring's size is added: 0 - (size - 32) + size = 32.
        if (sent < 0) {
            sent += demuxBuffSize;
        }
        EXPECT_EQ(sent, f.sent) << f.future;
    }
    // At the end of the stream the tail goes out, its last partial quadword included.
    // Its filling bytes are zeros and count as written, so the ring is then empty.
    demuxBuffPresent = demuxBuffFuture = ring;
    // 40 bytes are two whole quadwords and 8 bytes of a third, so 48 go out. This small movie's
    // file has been read to its end, which is what lets the partial one go.
    demuxBuffPast = ring + 40;
    std::memset(ring + 40, 0xEE, 8);
    ASSERT_EQ(nodataCallback(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(demuxBuffFuture, ring + 48);
    EXPECT_EQ(demuxBuffPast, ring + 48);
    EXPECT_EQ(std::count(ring + 40, ring + 48, 0), 8);
    // With the ring empty the callback still returns 1, but it sends nothing and moves no pointer.
    ASSERT_EQ(nodataCallback(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(demuxBuffFuture, ring + 48);
    ClosePSSMoviePlayer();
}

TEST_F(PssPlayer, AudioPacketsLoseTheirSubStreamHeaderAndFillTheHeaderThenTheRing) {
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 2).noSound().build()));
    // Brings the decoder back to its first state, so the next bytes are taken as the sound's
    // header.
    audioDecReset(&audioDec);
    std::vector<uint8_t> packet(4 + 100);
    for (size_t i = 0; i < packet.size(); ++i) {
        packet[i] = static_cast<uint8_t>(i);
    }
    sceMpegCbData cb{};
    cb.data = packet.data();
    cb.length = static_cast<uint32_t>(packet.size());
    // Of the 104 bytes, 4 are the sub-stream header, the next 40 fill the sound header (values 4
    // to 43) and the other 60 go to the ring, beginning with 44.
    ASSERT_EQ(audioCallback(nullptr, &cb, nullptr), 1);
    EXPECT_EQ(audioDec.state, AU_STATE_PRESET);
    EXPECT_EQ(audioDec.hdr[0], 4);
    EXPECT_EQ(audioDec.hdr[39], 43);
    EXPECT_EQ(audioDec.count, 60);
    EXPECT_EQ(audioDec.data.get()[0], 44);
    // A packet with nothing after its header is taken and dropped.
    for (uint32_t length : {0u, 3u, 4u}) {
        cb.length = length;
        EXPECT_EQ(audioCallback(nullptr, &cb, nullptr), 1);
        EXPECT_EQ(audioDec.count, 60);
    }
    // A packet larger than the free room is refused.
    audioDec.count = kPssAudioRingSize - 50;
    cb.length = 4 + 51;
    EXPECT_EQ(audioCallback(nullptr, &cb, nullptr), 0);
    cb.length = 4 + 50;
    EXPECT_EQ(audioCallback(nullptr, &cb, nullptr), 1);
    ClosePSSMoviePlayer();
}

TEST_F(PssPlayer, SoundTricklingInBeforeTheStartFillsTheIopBufferInOrder) {
    ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 2).noSound().build()));
    audioDecReset(&audioDec);
    sceMpegCbData cb{};
    // The sub-stream header and exactly one sound header: the state moves on to PRESET while the
    // ring stays empty.
    std::vector<uint8_t> packet(4 + kAudioDecHeaderSize);
    cb.data = packet.data();
    cb.length = static_cast<uint32_t>(packet.size());
    ASSERT_EQ(audioCallback(nullptr, &cb, nullptr), 1);
    ASSERT_EQ(audioDec.state, AU_STATE_PRESET);

    // Frames that bring less than the buffer's size, in pieces that are not whole units: each
    // send must carry on where the last one stopped.
    constexpr int kPiece = 1536;
    std::vector<uint8_t> sound(kPssIopBufferSize);
    for (size_t i = 0; i < sound.size(); ++i) {
        // 251 is a prime below 256, so the pattern does not line up with the units and a block
        // sent to the wrong place fails the comparison.
        sound[i] = static_cast<uint8_t>(i % 251);
    }
    int frames = 0;
    for (int at = 0; at < kPssIopBufferSize; at += kPiece, ++frames) {
        packet.assign(4, 0);
        packet.insert(packet.end(), sound.begin() + at, sound.begin() + at + kPiece);
        cb.data = packet.data();
        cb.length = static_cast<uint32_t>(packet.size());
        ASSERT_EQ(audioCallback(nullptr, &cb, nullptr), 1);
        EXPECT_FALSE(audioDecIsPreset(&audioDec)) << frames;
        audioDecSendToIOP(&audioDec);
        // Whole units alone are sent and the remainder waits in the ring. With units of 1,024
        // bytes, the first piece of 1,536 sends 1,024 and the second brings the total to 3,072.
        EXPECT_EQ(audioDec.totalPutIop, (at + kPiece) / kAudioDecUnit * kAudioDecUnit) << frames;
    }
    EXPECT_GT(frames, 2);
    // The last piece completes the buffer. Its size is a whole number of units, so nothing is left
    // over in the ring.
    EXPECT_TRUE(audioDecIsPreset(&audioDec));
    EXPECT_EQ(audioDec.count, 0);
    // iopBuff is an address in the I/O processor's memory, so it has to be turned into a host
    // pointer before the bytes can be compared.
    const uint8_t* iop = hostIopMemory(audioDec.iopBuff, kPssIopBufferSize);
    ASSERT_NE(iop, nullptr);
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), iop));
    ClosePSSMoviePlayer();
}

// Writes the movie fuzz target's seeds when DV_FUZZ_SEEDS names a folder:
//   DV_FUZZ_SEEDS=fuzz/corpus/movie_file build/default/tests/test_CORE_Movie
//       --gtest_filter='PssPlayer.FuzzSeeds'
TEST_F(PssPlayer, FuzzSeeds) {
    const std::vector<uint8_t> movie = MovieBuilder(32, 32, 3).build();
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"movie_with_sound", movie},
        {"movie_cut_in_the_middle", {movie.begin(), movie.begin() + movie.size() / 2}}};
    // With the variable set the test writes the seeds and returns without playing. In a normal run
    // it checks instead that the movie used as a seed starts and gives its first picture.
    if (const char* folder = std::getenv("DV_FUZZ_SEEDS")) {
        for (const auto& [name, bytes] : seeds) {
            std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            EXPECT_TRUE(out.good()) << name;
        }
        return;
    }
    ASSERT_TRUE(startMovie(movie));
    EXPECT_EQ(DoPSSMoviePlayer(), 1);
    ClosePSSMoviePlayer();
}

} // namespace
