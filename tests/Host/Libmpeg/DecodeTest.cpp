/*
 * Decodes small generated movies through sceMpegGetPicture and checks the pixels, counters and
 * error lines that come out. A decoding test makes an MpegDecoder on the fixture's sceMpeg and
 * then an MpegRecorder, which supplies the stream and logs what is reported; being declared later,
 * the recorder is destroyed before the decoder it works with. Pictures land in a buffer of
 * 1,024-byte macroblocks, stored column by column and pre-filled so that stray writes show. Broken
 * and missing input goes in too, to pin down when a stream counts as ended. The DMA channels, the
 * vertical blank count and the statistics outlive a single test, so they are reset where they
 * matter.
 */
#include "Host/Libmpeg/Libmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Dmac/Dmac.h"
#include "Host/Ipu/Ipu.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Memory/HostMemory.h"
#include "support/MovieBuilder.h"
#include "support/MpegRecorder.h"

namespace {

constexpr int kFullScreen = 1200; // 640 x 480 in macroblocks
// Fills the buffer before decoding; a byte that still holds it just past a picture shows that
// nothing was written there.
constexpr uint8_t kUntouched = 0xA5;

class MpegDecode : public ::testing::Test {
protected:
    // The DMA state is shared by the whole process, so a transfer left over from one test would
    // reach the next one's decoder.
    void SetUp() override { hostDmacReset(); }

    std::vector<uint8_t> picture() const {
        // A macroblock takes 16 x 16 pixels of 4 bytes, 1,024 bytes, so the full screen needs
        // 1,228,800. The buffer is this large even for tiny pictures, which leaves room to notice
        // writes past their end.
        return std::vector<uint8_t>(size_t(kFullScreen) * 1024, kUntouched);
    }

    // Value-initialised, so the record begins without any host state attached.
    sceMpeg mp{};
};

// Largest difference of any channel over the rows from y0 down from the numbered frame's
// background colour.
int backgroundError(const std::vector<uint8_t>& rgb, int width, int height, int frame, int y0) {
    // Callers pass y0 = 16, which leaves the top row of macroblocks out of the comparison, and
    // accept a difference of up to 6 because the coding is lossy.
    const std::array<uint8_t, 3> want = movieFrameColour(frame);
    int worst = 0;
    for (int y = y0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = mpegPixel(rgb, height, x, y);
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(p[c] - want[c]));
            }
            if (p[3] != 0x80) {
                // Alpha must be exactly 0x80. A wrong value gives a result beyond any channel
                // difference, so it fails whatever tolerance the caller uses.
                return 999;
            }
        }
    }
    return worst;
}

TEST_F(MpegDecode, IntraFramesComeOutInOrderUntilTheEnd) {
    MpegDecoder decoder(mp);
    ASSERT_TRUE(decoder.created());
    MpegRecorder rec(mp);
    rec.stream(MovieBuilder(64, 48, 6).build());
    std::vector<uint8_t> rgb = picture();
    for (int k = 0; k < 6; ++k) {
        // The end must not be announced while a picture is still to come, so this is asked before
        // each fetch.
        EXPECT_EQ(sceMpegIsEnd(&mp), 0) << k;
        ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0) << k;
        EXPECT_EQ(mp.width, 64);
        EXPECT_EQ(mp.height, 48);
        EXPECT_EQ(mp.frameCount, k);
        EXPECT_EQ(mpegFrameNumber(rgb, 64, 48), k);
        EXPECT_LE(backgroundError(rgb, 64, 48, k, 16), 6) << k;
        // 64 x 48 is 4 x 3 macroblocks, so the picture fills bytes 0 to 12,287 and this is the
        // first byte after it.
        EXPECT_EQ(rgb[12 * 1024], kUntouched) << "wrote past its 4 x 3 macroblocks";
    }
    EXPECT_EQ(sceMpegIsEnd(&mp), 1);
    // Fetching past the end fails and leaves the stream ended; it neither blocks nor starts over.
    EXPECT_LT(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    EXPECT_EQ(sceMpegIsEnd(&mp), 1);
    EXPECT_EQ(rec.backgroundCalls, 6);
    // The message is evaluated only when the check fails, that is when errors has an entry, so
    // front() is never called on an empty list.
    EXPECT_TRUE(rec.errors.empty()) << rec.errors.front();
}

TEST_F(MpegDecode, PAndBPicturesComeOutInDisplayOrder) {
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    // B pictures are stored after the later picture they refer to, so the decoder has to hold
    // pictures back to give them out in display order.
    rec.stream(MovieBuilder(64, 48, 11).withPBFrames(6, 2).rate(25).build());
    std::vector<uint8_t> rgb = picture();
    std::vector<int> numbers;
    while (sceMpegGetPicture(&mp, rgb.data(), kFullScreen) == 0) {
        numbers.push_back(mpegFrameNumber(rgb, 64, 48));
        EXPECT_EQ(mp.frameCount, int(numbers.size()) - 1);
        // The end shows as soon as the eleventh picture has been handed over, before any fetch has
        // failed. A player that asks sceMpegIsEnd first thus never makes a failing call.
        EXPECT_EQ(sceMpegIsEnd(&mp), numbers.size() == 11 ? 1 : 0);
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(MpegDecode, PartialMacroblocksAreWrittenColumnByColumn) {
    // Each 16 x 16 block of the 72 x 40 picture has its own colour.
    auto colour = [](int bx, int by) {
        // With bx from 0 to 4 and by from 0 to 2 the channels stay within a byte: red 40 to 200,
        // green 40 to 180, blue 200 down to 80. Neighbouring blocks differ by at least 30 in some
        // channel, so swapped blocks can't pass the tolerance of 6.
        return std::array<int, 3>{40 + 40 * bx, 40 + 70 * by, 200 - 30 * bx};
    };
    MovieFrameFn blocks = [&](int) {
        MovieRgb rgb(72 * 40 * 3);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 72; ++x) {
                const std::array<int, 3> c = colour(x / 16, y / 16);
                for (int i = 0; i < 3; ++i) {
                    rgb[(y * 72 + x) * 3 + i] = uint8_t(c[i]);
                }
            }
        }
        return rgb;
    };
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    rec.stream(MovieBuilder(72, 40, 1).pictures(blocks).build());
    std::vector<uint8_t> rgb = picture();
    ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    // The reported size is rounded up to whole macroblocks: 72 x 40 becomes 80 x 48, 5 columns of
    // 3.
    EXPECT_EQ(mp.width, 80);
    EXPECT_EQ(mp.height, 48);
    for (int cx = 0; cx < 5; ++cx) {
        for (int cy = 0; cy < 3; ++cy) {
            // Pixel (4, 4) of the macroblock, by its place in the buffer.
            const uint8_t* p = &rgb[size_t(cx * 3 + cy) * 1024 + (4 * 16 + 4) * 4];
            const std::array<int, 3> want = colour(cx, cy);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(p[i], want[i], 6) << cx << "," << cy << " channel " << i;
            }
        }
    }
    // The 15 macroblocks end here; the padding to 80 x 48 must not spill into a sixteenth.
    EXPECT_EQ(rgb[15 * 1024], kUntouched);
    // Past the picture's right and bottom edges its last column and row repeat.
    EXPECT_EQ(std::memcmp(mpegPixel(rgb, 48, 79, 20), mpegPixel(rgb, 48, 71, 20), 4), 0);
    EXPECT_EQ(std::memcmp(mpegPixel(rgb, 48, 30, 47), mpegPixel(rgb, 48, 30, 39), 4), 0);
}

// libavcodec's own decoding of a stream of one picture, with the unit's settings.
AVFrame* referenceDecode(const std::vector<uint8_t>& video) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // Different inverse transforms round differently. The comparison is exact to the bit, so the
    // transform must be the same one on both sides.
    c->idct_algo = FF_IDCT_SIMPLE;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // av_new_packet also allocates the zeroed padding that libavcodec may read past the data,
    // which the plain vector doesn't have.
    if (avcodec_open2(c, codec, nullptr) == 0 && av_new_packet(packet, int(video.size())) == 0) {
        std::memcpy(packet->data, video.data(), video.size());
        avcodec_send_packet(c, packet);
        // A null packet starts draining. Without it the decoder could keep the only picture back,
        // waiting for a later one that decides the display order.
        avcodec_send_packet(c, nullptr);
        if (avcodec_receive_frame(c, frame) < 0) {
            // This also sets frame to null, which is what the caller then gets.
            av_frame_free(&frame);
        }
    }
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return frame;
}

TEST_F(MpegDecode, ColoursFollowTheUnitsIntegerFormula) {
    // Ramps and pure colours, whose conversion runs past both ends of the range.
    MovieFrameFn colours = [](int) {
        MovieRgb rgb(48 * 32 * 3);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 48; ++x) {
                uint8_t* p = &rgb[(y * 48 + x) * 3];
                const int band = x / 8;
                // The bands are 8 pixels wide: 0 to 2 hold red, green or blue at full, 3 has no
                // red or green, 4 has full blue. The ramps fit a byte: x * 5 ends at 235, y * 8 at
                // 248 and (x + y) * 3 at 234.
                p[0] = uint8_t(band == 0 ? 255 : band == 3 ? 0 : x * 5);
                p[1] = uint8_t(band == 1 ? 255 : band == 3 ? 0 : y * 8);
                p[2] = uint8_t(band == 2 ? 255 : band == 4 ? 255 : (x + y) * 3);
            }
        }
        return rgb;
    };
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    rec.stream(MovieBuilder(48, 32, 1).pictures(colours).noSound().build());
    std::vector<uint8_t> rgb = picture();
    ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    // The same video bytes go through libavcodec directly, so any difference below comes from the
    // colour conversion or the placing of pixels and not from the lossy coding.
    AVFrame* f = referenceDecode(rec.videoBytes());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->format, AV_PIX_FMT_YUV420P);
    auto clip = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    bool low = false, high = false;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Rows are linesize bytes apart, which may be more than the width. In 4:2:0 one chroma
            // sample serves 2 x 2 pixels, so x and y are halved without interpolation.
            const int c = f->data[0][y * f->linesize[0] + x] - 16;
            const int d = f->data[1][y / 2 * f->linesize[1] + x / 2] - 128;
            const int e = f->data[2][y / 2 * f->linesize[2] + x / 2] - 128;
            // Fixed point with 8 fraction bits, where + 128 rounds to nearest. White has c = 219
            // and e = 0: (65262 + 128) >> 8 = 255. With c = 0 and e = -10 the result is -3962 >> 8
            // = -16, which is clipped to 0.
            const int r = (298 * c + 409 * e + 128) >> 8;
            const int g = (298 * c - 100 * d - 208 * e + 128) >> 8;
            const int b = (298 * c + 516 * d + 128) >> 8;
            // Taken before clipping, since afterwards an overflow can't be told from a value of
            // exactly 0 or 255. Without both flags the test could pass while clipping was never
            // exercised.
            low = low || r < 0 || g < 0 || b < 0;
            high = high || r > 255 || g > 255 || b > 255;
            const uint8_t* p = mpegPixel(rgb, 32, x, y);
            ASSERT_EQ(p[0], clip(r)) << x << "," << y;
            ASSERT_EQ(p[1], clip(g)) << x << "," << y;
            ASSERT_EQ(p[2], clip(b)) << x << "," << y;
            ASSERT_EQ(p[3], 0x80);
        }
    }
    EXPECT_TRUE(low && high) << "the picture reaches both ends of the range";
    av_frame_free(&f);
}

TEST_F(MpegDecode, PicturesLargerThanTheBufferAreRefused) {
    // The limits are tried from both sides: 41 x 30 is 1,230 macroblocks against 1,200, and 64 x
    // 48 needs 12 against 11.
    struct Case {
        int width, height, macroblocks;
        bool fits;
    } cases[] = {
        {640, 480, kFullScreen, true},
        {656, 480, kFullScreen, false}, // 41 x 30 macroblocks
        {64, 48, 12, true},
        {64, 48, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in " +
                     std::to_string(c.macroblocks));
        // A new decoder for each case, because a refusal ends the stream for good and would carry
        // over into the next case.
        MpegDecoder decoder(mp);
        MpegRecorder rec(mp);
        rec.stream(MovieBuilder(c.width, c.height, 1).noSound().build());
        std::vector<uint8_t> rgb = picture();
        const int got = sceMpegGetPicture(&mp, rgb.data(), c.macroblocks);
        if (c.fits) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(mp.width, c.width);
            EXPECT_EQ(mp.height, c.height);
            continue;
        }
        EXPECT_LT(got, 0);
        EXPECT_EQ(sceMpegIsEnd(&mp), 1);
        // -1 means that no picture has been delivered; the first one sets the count to 0.
        EXPECT_EQ(mp.frameCount, -1);
        EXPECT_EQ(rgb, picture()) << "nothing is written";
        ASSERT_EQ(rec.errors.size(), 1u);
        EXPECT_NE(rec.errors[0].find(std::to_string(c.width) + " x " + std::to_string(c.height)),
                  std::string::npos)
            << rec.errors[0];
        // The 64 x 48 picture would fit into the full buffer given here, so this failure comes
        // from the ended stream and not from the size.
        EXPECT_LT(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0) << "stays at its end";
    }
}

TEST_F(MpegDecode, NoDataForSixtyFourCallsEndsTheStream) {
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    // Nothing reaches the decoder, so the call has to give up by itself after kMpegNoDataLimit
    // fruitless callbacks; otherwise it would loop forever.
    rec.feed = false;
    std::vector<uint8_t> rgb = picture();
    EXPECT_LT(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    EXPECT_EQ(rec.noDataCalls, kMpegNoDataLimit);
    EXPECT_EQ(sceMpegIsEnd(&mp), 1);
    EXPECT_EQ(rec.backgroundCalls, 0);
}

TEST_F(MpegDecode, AStreamWithoutEndCodesEndsAfterItsLastPicture) {
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    // Without an end code nothing in the stream marks the last picture as complete, yet it must
    // still be given out and the end reported.
    rec.stream(MovieBuilder(32, 32, 4).withPBFrames(4, 1).noEndCode().build());
    std::vector<uint8_t> rgb = picture();
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0) << k;
        EXPECT_EQ(mpegFrameNumber(rgb, 32, 32), k);
    }
    EXPECT_EQ(sceMpegIsEnd(&mp), 1);
    EXPECT_EQ(rec.backgroundCalls, 4);
}

TEST_F(MpegDecode, ADamagedPictureIsReportedAndTheNextOneDecodes) {
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    // The whole movie is demultiplexed before any decoding, so that the video bytes lie in one
    // buffer and can be altered before the decoder sees them.
    ASSERT_TRUE(rec.demuxAll(MovieBuilder(64, 48, 5).noSound().build()));
    // Damage picture 2's slice data, past the first slice's header.
    std::vector<uint8_t>& video = rec.unsentVideo();
    std::vector<size_t> pictures;
    for (size_t i = 0; i + 3 < video.size(); ++i) {
        // 00 00 01 00 is the start code of a picture. There are no B pictures here, so the third
        // one found is also the third one displayed.
        if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0) {
            pictures.push_back(i);
        }
    }
    ASSERT_EQ(pictures.size(), 5u);
    for (size_t i = pictures[2] + 40; i < pictures[2] + 70; ++i) {
        // The value is 0 for only one low byte of i, so two zeros never stand side by side within
        // these 30 bytes and the damage forms no start code of its own there.
        video[i] = uint8_t(0x5A ^ i);
    }
    std::vector<uint8_t> rgb = picture();
    std::vector<int> numbers;
    int callsReporting = 0;
    // before holds the error count from ahead of the fetch in the loop condition: it starts at 0
    // and is renewed after each round. A report made during a fetch is thus credited to that
    // fetch, and the last, failing fetch isn't counted.
    for (size_t before = 0; sceMpegGetPicture(&mp, rgb.data(), kFullScreen) == 0;
         before = rec.errors.size()) {
        callsReporting += rec.errors.size() > before ? 1 : 0;
        numbers.push_back(mpegFrameNumber(rgb, 64, 48));
        if (numbers.size() == 4) {
            EXPECT_LE(backgroundError(rgb, 64, 48, 3, 16), 6);
        }
    }
    EXPECT_FALSE(rec.errors.empty());
    EXPECT_EQ(callsReporting, 1) << "the pictures after the damaged one report nothing";
    ASSERT_GE(numbers.size(), 4u);
    EXPECT_EQ(numbers[0], 0);
    EXPECT_EQ(numbers[1], 1);
    EXPECT_EQ(numbers.back(), 4);
    // The last two are looked up from the back. What the damaged picture itself reads as is left
    // open.
    EXPECT_EQ(numbers[numbers.size() - 2], 3);
}

TEST_F(MpegDecode, ResetStartsANewStreamFromItsFirstPicture) {
    MpegDecoder decoder(mp);
    std::vector<uint8_t> rgb = picture();
    {
        // The scope ends this recorder before the reset, so that only the second one serves the
        // new stream.
        MpegRecorder rec(mp);
        rec.stream(MovieBuilder(64, 48, 6).withPBFrames(6, 2).build());
        ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
        // Two of six pictures are taken, so the reset comes in the middle of a stream, with four
        // pictures not yet fetched.
        ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
        EXPECT_EQ(mp.frameCount, 1);
    }
    EXPECT_EQ(sceMpegReset(&mp), 0);
    EXPECT_EQ(mp.frameCount, -1);
    MpegRecorder rec(mp);
    // Another size and numbers from 100 on make leftovers easy to tell: a picture kept from the
    // first stream would be 64 wide and numbered below 6.
    rec.stream(MovieBuilder(32, 32, 3)
                   .pictures([](int k) { return movieNumberedFrame(32, 32, 100 + k); })
                   .build());
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
        EXPECT_EQ(mp.frameCount, k);
        EXPECT_EQ(mp.width, 32);
        EXPECT_EQ(mpegFrameNumber(rgb, 32, 32), 100 + k);
    }
    EXPECT_EQ(sceMpegIsEnd(&mp), 1);
}

// The figures of a run count the vertical blanks between two fetches of a picture; a wait of
// the last bucket's length or longer counts in it.
TEST_F(MpegDecode, TheFieldsBetweenFetchesAreCountedWithTheLongestInTheLastBucket) {
    // The clock is a setting of the whole process. With none set no picture is dropped or held to
    // follow the sound; the previous one is put back at the end for later tests.
    const HostMpegSoundClock previous = hostMpegSetSoundClock(nullptr);
    hostVblankReset();
    hostMpegResetStats();
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    rec.stream(MovieBuilder(32, 32, 7).build());
    std::vector<uint8_t> rgb = picture();
    for (int k = 0; k < 3; ++k) {
        hostVblankTick(); // the first fetch comes well after the start
    }
    // The ticks come before the fetch, so each number is the wait that the fetch ends. The first
    // fetch has no predecessor and counts no wait, neither its 0 here nor the three ticks above.
    for (const int fields : {0, 2, 2, 1, 0, kMpegStatFields, kMpegStatFields + 25}) {
        for (int k = 0; k < fields; ++k) {
            hostVblankTick();
        }
        ASSERT_EQ(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0) << fields;
    }
    const HostMpegStats stats = hostMpegStats();
    // Seven fetches leave six waits: 2, 2, 1, 0 and two that are too long for the array. Hence one
    // each in buckets 0 and 1, two in bucket 2 and two in the last.
    uint32_t want[kMpegStatFields] = {};
    want[0] = 1;
    want[1] = 1;
    want[2] = 2;
    want[kMpegStatFields - 1] = 2;
    for (int f = 0; f < kMpegStatFields; ++f) {
        EXPECT_EQ(stats.fields[f], want[f]) << f;
    }
    EXPECT_EQ(stats.pictures, 7u);
    EXPECT_EQ(stats.dropped + stats.held, 0u);
    EXPECT_EQ(stats.maxOffsetFrames, 0);
    hostMpegSetSoundClock(previous);
    hostVblankReset();
}

// The percentile is the bucket holding the picture at rank fraction times count, rounded up. Of
// 100 pictures p99 is the 99th: with 99 in bucket 2 it is 2, with 98 it falls in the last bucket.
// No pictures at all gives 0 for everything.
TEST(MpegStats, FieldsPerPicturePercentilesAndMaximum) {
    struct Bucket {
        int fields;
        uint32_t count;
    };
    const struct {
        std::vector<Bucket> buckets;
        int p50, p99, max;
    } cases[] = {
        {{}, 0, 0, 0},
        {{{0, 3}}, 0, 0, 0},
        {{{3, 1}}, 3, 3, 3},
        // The median of two is the lower: the rank is the first picture's.
        {{{1, 1}, {2, 1}}, 1, 2, 2},
        {{{2, 99}, {kMpegStatFields - 1, 1}}, 2, 2, kMpegStatFields - 1},
        {{{2, 98}, {kMpegStatFields - 1, 2}}, 2, kMpegStatFields - 1, kMpegStatFields - 1},
    };
    for (const auto& c : cases) {
        HostMpegStats stats{};
        for (const Bucket& b : c.buckets) {
            stats.fields[b.fields] = b.count;
        }
        SCOPED_TRACE(testing::Message() << c.p50 << " " << c.p99 << " " << c.max);
        EXPECT_EQ(hostMpegFieldsPercentile(stats, 0.5), c.p50);
        EXPECT_EQ(hostMpegFieldsPercentile(stats, 0.99), c.p99);
        EXPECT_EQ(hostMpegFieldsMax(stats), c.max);
        char line[300];
        hostMpegFormatStats(stats, 0, line, sizeof line);
        // The closing semicolon belongs to the search, so that an expected "max 2" isn't found
        // inside a longer number.
        const std::string want = "p50 " + std::to_string(c.p50) + ", p99 " + std::to_string(c.p99) +
                                 ", max " + std::to_string(c.max) + ";";
        EXPECT_NE(std::string(line).find(want), std::string::npos) << line;
    }
}

TEST_F(MpegDecode, TheSameMovieDecodesToTheSameBytes) {
    const std::vector<uint8_t> movie = MovieBuilder(64, 48, 8).withPBFrames(4, 2).build();
    std::vector<std::vector<uint8_t>> runs[2];
    for (auto& run : runs) {
        MpegDecoder decoder(mp);
        MpegRecorder rec(mp);
        rec.stream(movie);
        std::vector<uint8_t> rgb = picture();
        while (sceMpegGetPicture(&mp, rgb.data(), kFullScreen) == 0) {
            // Only the 12 macroblocks of the 64 x 48 picture are kept. The same mp serves both
            // runs with a new decoder each, so state surviving from the first run would show as a
            // difference.
            run.emplace_back(rgb.begin(), rgb.begin() + 12 * 1024);
        }
    }
    EXPECT_EQ(runs[0].size(), 8u);
    EXPECT_TRUE(runs[0] == runs[1]);
}

// Starts a transfer of `bytes` from console memory to the decoding unit's input.
void sendToUnit(const uint8_t* area, uint32_t bytes) {
    hostDmacWriteReg(D4_MADR, hostAddr(area));
    // The count is in units of 16 bytes and a remainder is cut off, so bytes should be a multiple
    // of 16: 0x10000 gives 4,096.
    hostDmacWriteReg(D4_QWC, bytes / 16);
    // Written last because this write starts the channel, which by then needs its address and
    // count.
    hostDmacWriteReg(D4_CHCR, 0x101);
}

// A no-data callback that sends 64 KB of bytes that begin no start code, `calls` times.
struct Garbage {
    int calls;
    static int noData(sceMpeg*, sceMpegCbData*, void* user) {
        auto* self = static_cast<Garbage*>(user);
        if (self->calls > 0) {
            --self->calls;
            uint8_t* area = hostMainMemory() + 0x100000;
            // A start code begins with two zero bytes, so a run of 0xFF can't contain one, not
            // even across two transfers.
            std::memset(area, 0xFF, 0x10000);
            sendToUnit(area, 0x10000);
        }
        // After its transfers are used up the callback sends nothing more, so the fetch ends
        // through the limit on calls without data.
        return 1;
    }
};

TEST_F(MpegDecode, InputWithoutAWholePictureIsDroppedAtItsLimit) {
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    Garbage garbage{20};
    sceMpegAddCallback(&mp, MPEG_CB_NODATA, Garbage::noData, &garbage);
    std::vector<uint8_t> rgb = picture();
    EXPECT_LT(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    // All twenty transfers, 1,310,720 bytes, were asked for, and together they produce just one
    // error line.
    EXPECT_EQ(garbage.calls, 0);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_NE(rec.errors[0].find(std::to_string(kHostIpuInputLimit) + " bytes"), std::string::npos)
        << rec.errors[0];
}

// A no-data callback that sends, once, 64 KB of picture and slice start codes in turn: 8,192
// pictures of nothing, each a decoding error.
struct Flood {
    bool sent = false;
    static int noData(sceMpeg*, sceMpegCbData*, void* user) {
        auto* self = static_cast<Flood*>(user);
        if (!self->sent) {
            self->sent = true;
            uint8_t* area = hostMainMemory() + 0x100000;
            // A picture start code, 00 00 01 00, directly followed by the start code of a first
            // slice, 00 00 01 01, with no header or data in between.
            static const uint8_t kPair[8] = {0, 0, 1, 0, 0, 0, 1, 1};
            for (int i = 0; i < 0x10000; i += 8) {
                std::memcpy(area + i, kPair, sizeof kPair);
            }
            sendToUnit(area, 0x10000);
        }
        return 1;
    }
};

// However many pictures fail inside one call, the call reports one line: the first failure
// with the count of the others.
TEST_F(MpegDecode, AFloodOfBrokenPicturesReportsOneLinePerCall) {
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    Flood flood;
    sceMpegAddCallback(&mp, MPEG_CB_NODATA, Flood::noData, &flood);
    std::vector<uint8_t> rgb = picture();
    EXPECT_LT(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    EXPECT_TRUE(flood.sent);
    ASSERT_EQ(rec.errors.size(), 1u);
    // 64 KB divided by 8 bytes is 8,192 broken pictures: the first is named and the other 8,191
    // are counted.
    EXPECT_NE(rec.errors[0].find("(and 8191 more errors)"), std::string::npos) << rec.errors[0];
}

TEST_F(MpegDecode, CreateNeedsAWorkAreaAndDeleteLetsGoOfTheChannel) {
    alignas(16) static uint8_t work[64];
    EXPECT_EQ(sceMpegCreate(&mp, nullptr, 64), nullptr);
    EXPECT_EQ(sceMpegCreate(&mp, work, 0), nullptr);
    // A refused create leaves no host state behind. The calls below therefore run on a record
    // without a decoder: they read nothing, fail, or report the end.
    EXPECT_EQ(mp.host.word(), 0u);
    std::vector<uint8_t> rgb = picture();
    EXPECT_EQ(sceMpegDemuxPss(&mp, rgb.data(), 16), 0);
    EXPECT_LT(sceMpegGetPicture(&mp, rgb.data(), kFullScreen), 0);
    EXPECT_EQ(sceMpegIsEnd(&mp), 1);

    mp.width = mp.height = 99; // what the record held before
    ASSERT_EQ(sceMpegCreate(&mp, work, sizeof work), &mp);
    EXPECT_EQ(mp.frameCount, -1);
    EXPECT_EQ(mp.width, 0);
    EXPECT_EQ(mp.height, 0);
    // Type 1, channel 16 and callback type 3 are outside what can be registered and give -1,
    // without harming the decoder.
    EXPECT_EQ(sceMpegAddStrCallback(&mp, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(sceMpegAddStrCallback(&mp, MPEG_STR_VIDEO, 16, nullptr, nullptr), -1);
    EXPECT_EQ(sceMpegAddCallback(&mp, 3, nullptr, nullptr), -1);
    EXPECT_EQ(sceMpegDelete(&mp), 0);
    // A transfer to the unit after the delete goes nowhere.
    sendToUnit(hostMainMemory() + 0x100000, 4 * 16);
    // The channel must not stay busy although no decoder takes the data; a program waiting for the
    // transfer to finish would otherwise hang.
    EXPECT_FALSE(hostDmacBusy(4));
}

} // namespace
