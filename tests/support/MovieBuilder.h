#pragma once
// Writes movie files, ".PSS" program streams, for tests and the sample disc (the project's only
// source of movies), and their ".TXT" subtitle time codes:
//
//   std::vector<uint8_t> pss = MovieBuilder(64, 48, 5).withPBFrames().build();
//
// Pictures are the test's (or numbered colour frames), encoded with libavcodec's MPEG-2
// encoder, single-threaded, bit-exact, integer DCT and a fixed quantiser, as intra-only groups
// of pictures unless P and B pictures are asked for; the sequence end code is appended. Sound
// is 16-bit signed little-endian PCM at 48 kHz, stereo, in 1,024-byte units (512 bytes of left
// samples, then 512 of right), behind a 40-byte header of our own (tag, rate, channel count,
// interleave, data size). Both are multiplexed into 2,048-byte packs: a system header in the
// first, video PES packets (stream 0xE0) with their time stamps, audio as private stream 1 with
// the 4-byte sub-stream header (0xA0 + channel, then three zero bytes), padding packets (or pack
// stuffing) to fill each pack, and the program end code last.
//
// The sound leads the pictures by kMovieAudioLead bytes (the header and that much PCM come
// before the first picture); then each frame's picture and its 48,000 / rate stereo samples
// follow one another, in coding order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int kMovieMaxWidth = 640;
constexpr int kMovieMaxHeight = 480;
constexpr size_t kMoviePackSize = 2048;
constexpr size_t kMovieAudioLead = 24576;
constexpr size_t kMovieAudioHeaderSize = 40;
constexpr size_t kMoviePcmUnit = 1024;
constexpr int kMovieSampleRate = 48000;
constexpr uint8_t kMovieVideoStream = 0xE0;
constexpr uint8_t kMoviePrivateStream1 = 0xBD;
constexpr uint8_t kMovieAudioSubStream = 0xA0;

// A picture: width x height pixels of R, G, B, rows top first.
using MovieRgb = std::vector<uint8_t>;
using MovieFrameFn = std::function<MovieRgb(int frame)>;

// Background colour of numbered frame k: a fixed table of eight, by k modulo 8.
std::array<uint8_t, 3> movieFrameColour(int frame);
// A numbered colour frame: the background colour, the frame number (modulo 256) in binary as a
// row of eight squares across the top (bit 7 first; white for 1, black for 0), each an eighth
// of the width, and the text, if any, in white in the pixel font scaled up, centred below them.
MovieRgb movieNumberedFrame(int width, int height, int frame, const std::string& text = "");

class MovieBuilder {
public:
    // Any size is written (sizes past 640 x 480, or not multiples of 16, make bad files).
    MovieBuilder(int width, int height, int frames);

    // 30 (the default) or 25 frames a second.
    MovieBuilder& rate(int framesPerSecond);
    // Frame k's picture; numbered colour frames unless given.
    MovieBuilder& pictures(MovieFrameFn fn);
    // Text drawn on the numbered colour frames.
    MovieBuilder& caption(std::string text);
    // Groups of `gop` pictures with up to `bFrames` B pictures between references, in place of
    // intra-only pictures.
    MovieBuilder& withPBFrames(int gop = 6, int bFrames = 2);
    // The fixed quantiser scale (2 unless given).
    MovieBuilder& quantiser(int q);
    // The sound, as interleaved left and right samples; silence as long as the pictures unless
    // given.
    MovieBuilder& sound(std::vector<int16_t> stereo);
    MovieBuilder& noSound();
    // Bad files: without the sequence and program end codes; cut after `bytes` bytes.
    MovieBuilder& noEndCode();
    MovieBuilder& cutAt(size_t bytes);

    std::vector<uint8_t> build() const;
    // The encoded pictures in coding order, each with the sequence and group headers that
    // precede it (the last one followed by the sequence end code unless left out).
    std::vector<std::vector<uint8_t>> encodedPictures() const;
    // The audio stream: the header, then the PCM units.
    std::vector<uint8_t> audioStream() const;

private:
    struct Coded {
        std::vector<uint8_t> bytes;
        int64_t pts, dts; // in frames
    };
    std::vector<Coded> encode() const;
    std::vector<int16_t> samples() const;

    int width_, height_, frames_;
    int rate_ = 30;
    MovieFrameFn pictures_;
    std::string caption_;
    int gop_ = 1, bFrames_ = 0;
    int quantiser_ = 2;
    bool hasSound_ = true, soundGiven_ = false;
    std::vector<int16_t> sound_;
    bool endCode_ = true;
    size_t cut_ = SIZE_MAX;
};

// The sound's bytes as the movie stores them: 1,024-byte units of 256 left samples then 256
// right samples, the last unit padded with silence.
std::vector<uint8_t> moviePcmUnits(const std::vector<int16_t>& stereo);
// The 40-byte header before the PCM units.
std::vector<uint8_t> movieAudioHeader(uint32_t dataSize);

// Program-stream pieces, for tests that put odd streams together by hand.
// An MPEG-2 pack header with `stuffing` (0..7) stuffing bytes.
void psPackHeader(std::vector<uint8_t>& out, uint64_t scr, int stuffing = 0);
void psMpeg1PackHeader(std::vector<uint8_t>& out, uint64_t scr);
// A system header naming the video stream and private stream 1.
void psSystemHeader(std::vector<uint8_t>& out);
// A PES packet with an MPEG-2 header: the time stamps when not negative.
void psPacket(std::vector<uint8_t>& out, uint8_t streamId, const std::vector<uint8_t>& payload,
              int64_t pts = -1, int64_t dts = -1);
// A padding packet of `total` bytes in all (at least 6).
void psPadding(std::vector<uint8_t>& out, size_t total);
void psEndCode(std::vector<uint8_t>& out);

// A subtitle time-code line: text number, colour index, start and end times as written.
struct MovieTimecode {
    int text;
    int colour;
    std::string start, end;
};
std::string movieTimecodeText(const std::vector<MovieTimecode>& lines);
