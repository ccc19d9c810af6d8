// The movie writer's files read back: by libavformat, as an independent reader, and by the
// movie library's demultiplexer.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Host/Dmac/Dmac.h"
#include "support/MovieBuilder.h"
#include "support/MpegRecorder.h"

namespace {

// libavformat's view of a file in memory: the video streams and their packets.
struct AvRead {
    int videoStreams = 0;
    int mpeg2Streams = 0;
    int pictures = 0; // video packets holding a picture start code
    // The video payloads joined in reading order, ready for a byte-for-byte comparison with the
    // other demultiplexer's output.
    std::vector<uint8_t> video;
};

// Feeds the bytes to libavformat through a custom AVIO context, so no temporary file is needed. A
// file that does not open is recorded as a test failure, but the function still frees its contexts
// and returns an empty result.
AvRead readWithLibavformat(const std::vector<uint8_t>& file) {
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } source{&file, 0};
    auto read = [](void* opaque, uint8_t* buf, int size) -> int {
        auto* s = static_cast<Source*>(opaque);
        const size_t n = std::min(size_t(size), s->bytes->size() - s->at);
        // The end must be reported as AVERROR_EOF; libavformat does not take a zero-length read as
        // the end of the data.
        if (n == 0) {
            return AVERROR_EOF;
        }
        std::memcpy(buf, s->bytes->data() + s->at, n);
        s->at += n;
        return int(n);
    };
    AvRead out;
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &source, read, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    // Setting pb before opening makes libavformat read through this context and leaves it to the
    // caller to free.
    fmt->pb = io;
    // Forcing the "mpeg" format skips probing. On failure the call frees fmt and sets it to null,
    // which avformat_close_input accepts below.
    if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
        ADD_FAILURE() << "libavformat does not open the file";
    } else if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters* par = fmt->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++out.videoStreams;
                out.mpeg2Streams += par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
            }
        }
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                out.video.insert(out.video.end(), pkt->data, pkt->data + pkt->size);
                // A packet counts at most once, however many 00 00 01 00 sequences it holds; the
                // bound i + 3 keeps the last byte read inside the packet.
                for (int i = 0; i + 3 < pkt->size; ++i) {
                    if (!pkt->data[i] && !pkt->data[i + 1] && pkt->data[i + 2] == 1 &&
                        !pkt->data[i + 3]) {
                        ++out.pictures;
                        break;
                    }
                }
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    // The format context goes first, since it still refers to io. The buffer is then freed through
    // io->buffer, because libavformat may have replaced the one from av_malloc.
    avformat_close_input(&fmt);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return out;
}

class MovieFile : public ::testing::Test {
protected:
    void SetUp() override { hostDmacReset(); }
    sceMpeg mp{};
};

TEST_F(MovieFile, LibavformatReadsTheVideoOurDemultiplexerGives) {
    for (bool pb : {false, true}) {
        SCOPED_TRACE(pb ? "P and B pictures" : "intra only");
        MovieBuilder builder(64, 48, 7);
        if (pb) {
            builder.withPBFrames(6, 2);
        }
        const std::vector<uint8_t> file = builder.build();
        const AvRead av = readWithLibavformat(file);
        EXPECT_EQ(av.videoStreams, 1);
        EXPECT_EQ(av.mpeg2Streams, 1);
        EXPECT_EQ(av.pictures, 7);

        MpegDecoder decoder(mp);
        MpegRecorder rec(mp);
        ASSERT_TRUE(rec.demuxAll(file));
        EXPECT_TRUE(av.video == rec.videoBytes());
        // Rules out two empty or nearly empty streams passing as equal: seven pictures must give
        // more than 700 bytes.
        EXPECT_GT(av.video.size(), 7u * 100);
    }
}

// Stereo samples of a ramp: left i, right -3i, for `frames` sample pairs.
std::vector<int16_t> ramp(size_t frames) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i) {
        // Different slopes tell the channels apart. Values wrap in 16 bits: pair 4681 gives 32767
        // on the left, pair 4682 gives 32774, stored as -32762.
        out.push_back(int16_t(i * 7));
        out.push_back(int16_t(-int(i) * 3));
    }
    return out;
}

TEST_F(MovieFile, TheSoundComesBackUnitByUnit) {
    // 6144 + 6400 + 300 = 12844 pairs, which is no multiple of 256, so the last unit needs
    // padding.
    const size_t frames = 24576 / 4 + 4 * 1600 + 300; // the lead, four frames and a bit more
    const std::vector<int16_t> given = ramp(frames);
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    ASSERT_TRUE(rec.demuxAll(MovieBuilder(32, 32, 4).sound(given).build(), 1000));
    std::vector<uint8_t> pcm;
    for (const MpegPacket& p : rec.packets) {
        if (p.type == MPEG_STR_AUDIO) {
            ASSERT_GE(p.bytes.size(), 4u);
            EXPECT_EQ(p.bytes[0], 0xA0);
            EXPECT_EQ(p.bytes[1] | p.bytes[2] | p.bytes[3], 0);
            pcm.insert(pcm.end(), p.bytes.begin() + 4, p.bytes.end());
        }
    }
    ASSERT_GE(pcm.size(), 40u);
    // Forty bytes stand ahead of the first sample, once for the whole stream; the check above
    // keeps the erase inside the vector.
    pcm.erase(pcm.begin(), pcm.begin() + 40);
    // Rounded up: 12844 pairs take 51 units, or 52224 bytes, and the last 212 pairs of those are
    // zeros.
    const size_t units = (frames + 255) / 256;
    ASSERT_EQ(pcm.size(), units * 1024);
    auto le16 = [&](size_t at) { return int16_t(pcm[at] | pcm[at + 1] << 8); };
    for (size_t i = 0; i < units * 256; ++i) {
        // A unit holds 256 left samples, then 256 right ones. Sample 300 is unit 1, k 44: left at
        // byte 1112, right at byte 1624.
        const size_t unit = i / 256, k = i % 256;
        const int16_t left = i < frames ? given[2 * i] : 0;
        const int16_t right = i < frames ? given[2 * i + 1] : 0;
        ASSERT_EQ(le16(unit * 1024 + 2 * k), left) << "sample " << i;
        ASSERT_EQ(le16(unit * 1024 + 512 + 2 * k), right) << "sample " << i;
    }
}

// Audio payload bytes (sub-stream headers left out) before the first picture, and between the
// start of each picture and the next (the last: to the end).
std::vector<size_t> audioAroundPictures(const std::vector<MpegPacket>& packets) {
    // Starts with the entry for sound before any picture, so the result has one entry more than
    // there are pictures. A video packet with a negative pts continues the current picture and
    // opens no entry.
    std::vector<size_t> out(1, 0);
    for (const MpegPacket& p : packets) {
        if (p.type == MPEG_STR_VIDEO && p.pts >= 0) {
            out.push_back(0);
        } else if (p.type == MPEG_STR_AUDIO) {
            out.back() += p.bytes.size() - 4;
        }
    }
    return out;
}

TEST_F(MovieFile, SoundLeadsByTheBufferThenFollowsEachPicture) {
    // A picture takes 6400 bytes of sound at 30 frames a second and 7680 at 25. First row: 24576 +
    // 3 * 6400 = 43776 bytes, rounded up to 43 units or 44032, leaves 256 more for the last
    // picture. Last row: 32000 bytes round up to 32768, hence the 768. The 40 is what stands ahead
    // of the first sample.
    struct Case {
        int rate;
        size_t soundBytes;        // 0: as long as the pictures
        std::vector<size_t> want; // the last with what is left of the last 1,024-byte unit
    } cases[] = {
        {30, 0, {40 + 24576, 6400, 6400, 6400 + 256}},
        {25, 0, {40 + 24576, 7680, 7680, 7680 + 512}},
        {30, 4096, {40 + 4096, 0, 0, 0}},
        {30, 24576 + 6400 + 1024, {40 + 24576, 6400, 1024 + 768, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " frames a second, sound " +
                     std::to_string(c.soundBytes));
        MovieBuilder builder(32, 32, 3);
        builder.rate(c.rate);
        if (c.soundBytes) {
            builder.sound(ramp(c.soundBytes / 4));
        }
        MpegDecoder decoder(mp);
        MpegRecorder rec(mp);
        ASSERT_TRUE(rec.demuxAll(builder.build()));
        EXPECT_EQ(audioAroundPictures(rec.packets), c.want);
    }
}

TEST_F(MovieFile, PacksAreWholeAndTheProgramEndCodeIsLast) {
    const std::vector<uint8_t> file = MovieBuilder(64, 48, 3).build();
    ASSERT_EQ(file.size() % 2048, 4u);
    // Stops before the end code: a file of n packs has n * 2048 + 4 bytes, so at = n * 2048 fails
    // the condition.
    for (size_t at = 0; at + 4 < file.size(); at += 2048) {
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + at, file.begin() + at + 4),
                  (std::vector<uint8_t>{0, 0, 1, 0xBA}))
            << "pack at " << at;
    }
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()),
              (std::vector<uint8_t>{0, 0, 1, 0xB9}));
    const std::vector<uint8_t> bare = MovieBuilder(64, 48, 3).noEndCode().noSound().build();
    EXPECT_EQ(bare.size() % 2048, 0u);
    EXPECT_EQ(MovieBuilder(64, 48, 3).cutAt(3000).build().size(), 3000u);
}

// The seeds of the fuzz target fuzz/mpeg_stream.cpp: its three leading bytes (flags, then the
// demultiplexer's call size, little-endian), then a tiny movie with sound, whole or cut in its
// middle. With DV_FUZZ_SEEDS set to the target's corpus folder, they are written there:
//   DV_FUZZ_SEEDS=fuzz/corpus/mpeg_stream build/default/tests/test_Host_Libmpeg
//       --gtest_filter='MovieFile.FuzzSeeds'
TEST_F(MovieFile, FuzzSeeds) {
    const std::vector<uint8_t> movie = MovieBuilder(32, 32, 3).build();
    struct Seed {
        const char* name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"movie_with_sound", {0x00, 0x00, 0x08}},
        {"movie_cut_in_the_middle", {0x01, 0x00, 0x04}},
    };
    seeds[0].bytes.insert(seeds[0].bytes.end(), movie.begin(), movie.end());
    seeds[1].bytes.insert(seeds[1].bytes.end(), movie.begin(), movie.begin() + movie.size() / 2);
    // With the variable set, the test writes the seeds and demultiplexes nothing. The folder must
    // exist already, since opening a stream creates no folders.
    if (const char* folder = std::getenv("DV_FUZZ_SEEDS")) {
        for (const Seed& s : seeds) {
            std::ofstream out(std::filesystem::path(folder) / s.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(s.bytes.data()),
                      std::streamsize(s.bytes.size()));
            EXPECT_TRUE(out.good()) << s.name;
        }
        return;
    }
    MpegDecoder decoder(mp);
    MpegRecorder rec(mp);
    ASSERT_TRUE(rec.demuxAll(movie));
    EXPECT_FALSE(rec.audioBytes().empty());
    EXPECT_EQ(audioAroundPictures(rec.packets).size(), 4u);
}

} // namespace
