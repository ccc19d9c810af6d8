/*
 * Builds a small MPEG-2 program stream in memory, with optional PCM sound carried in private
 * stream 1. Pictures come from a callback or from numbered test frames, are encoded by libavcodec
 * and then interleaved with slices of the audio stream. The resulting pieces are cut into packs of
 * fixed size whose clock follows from the pack count. The free functions write single headers and
 * packets, so they can also assemble streams by hand.
 */
#include "support/MovieBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/PixelFont.h"

namespace {

constexpr size_t kPackHeaderSize = 14;
constexpr size_t kSystemHeaderSize = 18;
// Mux rate: 1,260,000 bytes a second, in units of 50 bytes.
constexpr uint32_t kMuxRate = 25200;
// Time stamps start a second in, so that decoding times before the first picture stay positive.
constexpr int64_t kTimeBase = 90000;
// Four bytes to a stereo sample: two channels of 16 bits.
constexpr int kBytesPerSecond = kMovieSampleRate * 4;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void startCode(std::vector<uint8_t>& out, uint8_t code) {
    out.insert(out.end(), {0, 0, 1, code});
}

// A 33-bit time stamp with its 4-bit prefix and marker bits.
void putTimeStamp(std::vector<uint8_t>& out, int prefix, int64_t ts) {
    // The 33 bits are split 3, 15 and 15, with a marker bit set after each group. Prefix 2 and
    // time 90000 give the bytes 21 00 05 BF 21 in hex.
    const uint64_t t = uint64_t(ts) & ((uint64_t(1) << 33) - 1);
    out.push_back(uint8_t(prefix << 4 | (t >> 29 & 0x0E) | 1));
    out.push_back(uint8_t(t >> 22));
    out.push_back(uint8_t((t >> 14 & 0xFE) | 1));
    out.push_back(uint8_t(t >> 7));
    out.push_back(uint8_t((t << 1 & 0xFE) | 1));
}

// Nine fixed bytes plus five for each time stamp. A negative value means the stamp is absent, and
// a dts without a pts is not counted, which matches what psPacket writes.
size_t pesHeaderSize(int64_t pts, int64_t dts) {
    return 9 + (pts < 0 ? 0 : dts < 0 ? 5 : 10);
}

// Studio-range BT.601, in integers.
uint8_t lumaOf(int r, int g, int b) {
    // Black gives 16 and white 235: 220 * 255 + 128 = 56228, shifted down to 219, plus 16.
    return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
uint8_t cbOf(int r, int g, int b) {
    // The three weights sum to zero, so any grey comes out as 128; the same holds for crOf.
    return uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
uint8_t crOf(int r, int g, int b) {
    return uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

void toYuv(const MovieRgb& rgb, int w, int h, AVFrame* f) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Rows are stepped by linesize, not by width, because the encoder's frame may pad its
            // rows.
            f->data[0][y * f->linesize[0] + x] = lumaOf(p[0], p[1], p[2]);
        }
    }
    // Chroma has half the resolution, rounded up, and averages each 2 x 2 block. At an odd right
    // or bottom edge the block has fewer pixels; n counts those inside and is at least 1, since
    // the block's first pixel always lies in the picture.
    for (int y = 0; y < (h + 1) / 2; ++y) {
        for (int x = 0; x < (w + 1) / 2; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx < w && sy < h) {
                        const uint8_t* p = &rgb[(size_t(sy) * w + sx) * 3];
                        r += p[0], g += p[1], b += p[2], ++n;
                    }
                }
            }
            f->data[1][y * f->linesize[1] + x] = cbOf(r / n, g / n, b / n);
            f->data[2][y * f->linesize[2] + x] = crOf(r / n, g / n, b / n);
        }
    }
}

// A run of bytes for one stream, with times in 90 kHz units; -1 marks a missing stamp.
struct Piece {
    uint8_t stream;
    std::vector<uint8_t> bytes;
    int64_t pts, dts;
};

// Writes a piece as packs of one packet each, the first carrying the time stamps.
void writePiece(std::vector<uint8_t>& out, const Piece& piece, size_t& packs) {
    const bool audio = piece.stream == kMoviePrivateStream1;
    size_t offset = 0;
    bool first = true;
    while (offset < piece.bytes.size()) {
        // Later packets of the same piece carry no stamps, which also leaves them more room for
        // payload.
        const int64_t pts = first ? piece.pts : -1, dts = first ? piece.dts : -1;
        // packs counts across the whole stream, so the system header goes into the very first pack
        // alone.
        const size_t system = packs == 0 ? kSystemHeaderSize : 0;
        // What remains for payload after the headers; sound also loses the four bytes of its
        // sub-stream header.
        const size_t room =
            kMoviePackSize - kPackHeaderSize - system - pesHeaderSize(pts, dts) - (audio ? 4 : 0);
        const size_t n = std::min(room, piece.bytes.size() - offset);
        const size_t left = room - n;
        // Leftovers too small for a padding packet go into the pack header's stuffing.
        psPackHeader(out, packs * kMoviePackSize * 90000 / (kMuxRate * 50),
                     left < 6 ? int(left) : 0);
        if (system) {
            psSystemHeader(out);
        }
        std::vector<uint8_t> payload;
        if (audio) {
            payload = {kMovieAudioSubStream, 0, 0, 0};
        }
        payload.insert(payload.end(), piece.bytes.begin() + offset,
                       piece.bytes.begin() + offset + n);
        psPacket(out, piece.stream, payload, pts, dts);
        // A padding packet needs six bytes for its own header. Smaller gaps were already filled by
        // stuffing, so each pack is exactly kMoviePackSize long and the clock computed from the
        // pack count matches the byte position.
        if (left >= 6) {
            psPadding(out, left);
        }
        offset += n;
        first = false;
        ++packs;
    }
}

} // namespace

std::array<uint8_t, 3> movieFrameColour(int frame) {
    static constexpr std::array<uint8_t, 3> kColours[8] = {
        {{200, 48, 40}},  {{40, 176, 64}},  {{48, 72, 200}},  {{208, 188, 44}},
        {{152, 60, 172}}, {{40, 168, 180}}, {{228, 120, 36}}, {{112, 112, 112}},
    };
    // The second remainder keeps negative numbers in range: frame -1 gives index 7.
    return kColours[((frame % 8) + 8) % 8];
}

MovieRgb movieNumberedFrame(int width, int height, int frame, const std::string& text) {
    MovieRgb rgb(size_t(width) * height * 3);
    const std::array<uint8_t, 3> bg = movieFrameColour(frame);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        // Clipping here lets squares and text run past the edges of small pictures.
        if (x >= 0 && x < width && y >= 0 && y < height) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = r, p[1] = g, p[2] = b;
        }
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            put(x, y, bg[0], bg[1], bg[2]);
        }
    }
    // The top row shows the low eight bits of the frame number, highest bit on the left. Frame 5
    // lights squares 5 and 7, and frame 256 shows the same squares as frame 0.
    const int square = width / 8;
    for (int i = 0; i < 8; ++i) {
        const uint8_t v = (frame >> (7 - i) & 1) ? 255 : 0;
        for (int y = 0; y < square; ++y) {
            for (int x = i * square; x < (i + 1) * square; ++x) {
                put(x, y, v, v, v);
            }
        }
    }
    if (!text.empty()) {
        // Glyph cells of 6 x 9 pixels (a blank column and row), scaled to fit below the squares.
        const int cols = int(text.size()) * 6, area = height - square;
        // Text fills at most the width and about half the height below the squares, but never
        // shrinks under scale 1. Five characters at 320 x 240 give cols 30 and area 200, so the
        // scale is min(10, 11) = 10, and the text starts at (10, 100).
        const int scale = std::max(1, std::min(width / cols, area / 9 / 2));
        const int x0 = (width - cols * scale) / 2, y0 = square + (area - 8 * scale) / 2;
        for (size_t c = 0; c < text.size(); ++c) {
            for (int gy = 0; gy < 8; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    if (!pixelFontInk(static_cast<unsigned char>(text[c]), gx, gy)) {
                        continue;
                    }
                    // Walks the scaled pixel as one run: at scale 3, s = 7 is column 1, row 2.
                    for (int s = 0; s < scale * scale; ++s) {
                        put(x0 + (int(c) * 6 + gx) * scale + s % scale, y0 + gy * scale + s / scale,
                            255, 255, 255);
                    }
                }
            }
        }
    }
    return rgb;
}

MovieBuilder::MovieBuilder(int width, int height, int frames)
    : width_(width), height_(height), frames_(frames) {}

MovieBuilder& MovieBuilder::rate(int framesPerSecond) {
    rate_ = framesPerSecond;
    return *this;
}
// A picture function replaces the numbered frames, so a caption then has no effect.
MovieBuilder& MovieBuilder::pictures(MovieFrameFn fn) {
    pictures_ = std::move(fn);
    return *this;
}
MovieBuilder& MovieBuilder::caption(std::string text) {
    caption_ = std::move(text);
    return *this;
}
MovieBuilder& MovieBuilder::withPBFrames(int gop, int bFrames) {
    gop_ = gop;
    bFrames_ = bFrames;
    return *this;
}
MovieBuilder& MovieBuilder::quantiser(int q) {
    quantiser_ = q;
    return *this;
}
MovieBuilder& MovieBuilder::sound(std::vector<int16_t> stereo) {
    sound_ = std::move(stereo);
    // Kept apart from the samples themselves, so that an empty vector counts as given sound and is
    // not replaced by silence.
    soundGiven_ = true;
    hasSound_ = true;
    return *this;
}
MovieBuilder& MovieBuilder::noSound() {
    hasSound_ = false;
    return *this;
}
MovieBuilder& MovieBuilder::noEndCode() {
    endCode_ = false;
    return *this;
}
MovieBuilder& MovieBuilder::cutAt(size_t bytes) {
    cut_ = bytes;
    return *this;
}

// Returns the coded pictures in the order the encoder emits them, which with B pictures differs
// from display order. Their pts and dts count pictures, because the time base is one over the
// rate.
std::vector<MovieBuilder::Coded> MovieBuilder::encode() const {
    std::vector<Coded> out;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!c || !frame || !packet) {
        ADD_FAILURE() << "libavcodec has no MPEG-2 encoder";
        return out;
    }
    c->width = width_;
    c->height = height_;
    c->time_base = AVRational{1, rate_};
    c->framerate = AVRational{rate_, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = gop_;
    c->max_b_frames = bFrames_;
    c->thread_count = 1;
    // With AV_CODEC_FLAG_QSCALE the quantiser governs quality instead of the bit rate. Bit-exact
    // mode, integer transforms and the single thread help keep the coded bytes reproducible.
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    c->global_quality = FF_QP2LAMBDA * quantiser_;
    c->dct_algo = FF_DCT_INT;
    c->idct_algo = FF_IDCT_SIMPLE;
    c->bit_rate = 8000000;
    frame->format = c->pix_fmt;
    frame->width = width_;
    frame->height = height_;
    if (avcodec_open2(c, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        ADD_FAILURE() << "MPEG-2 encoder does not open for " << width_ << " x " << height_;
    } else {
        // One frame sent may yield no packet or several, since the encoder holds pictures back to
        // reorder B pictures, so this takes whatever is ready.
        auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                out.push_back(
                    {{packet->data, packet->data + packet->size}, packet->pts, packet->dts});
                av_packet_unref(packet);
            }
        };
        for (int k = 0; k < frames_; ++k) {
            const MovieRgb rgb =
                pictures_ ? pictures_(k) : movieNumberedFrame(width_, height_, k, caption_);
            // The encoder may still hold a reference to the previous picture's buffer; making the
            // frame writable gives it a fresh copy before toYuv overwrites it. On failure the loop
            // ends, but pictures already sent are still flushed.
            if (rgb.size() != size_t(width_) * height_ * 3 || av_frame_make_writable(frame) < 0) {
                ADD_FAILURE() << "picture " << k << " has the wrong size";
                break;
            }
            toYuv(rgb, width_, height_, frame);
            frame->pts = k;
            frame->quality = c->global_quality;
            avcodec_send_frame(c, frame);
            drain();
        }
        // A null frame tells the encoder that the input has ended, which releases the pictures it
        // still holds.
        avcodec_send_frame(c, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    if (endCode_ && !out.empty()) {
        // The sequence end code joins the last coded picture, so it travels in that picture's
        // piece and needs no packet of its own.
        startCode(out.back().bytes, 0xB7);
    }
    return out;
}

std::vector<std::vector<uint8_t>> MovieBuilder::encodedPictures() const {
    std::vector<std::vector<uint8_t>> out;
    for (Coded& c : encode()) {
        out.push_back(std::move(c.bytes));
    }
    return out;
}

std::vector<int16_t> MovieBuilder::samples() const {
    if (soundGiven_) {
        return sound_;
    }
    // Without given sound, silence covers the lead plus the duration of the pictures.
    const size_t bytes = kMovieAudioLead + size_t(frames_) * kBytesPerSecond / rate_;
    return std::vector<int16_t>(bytes / 2, 0);
}

std::vector<uint8_t> MovieBuilder::audioStream() const {
    const std::vector<uint8_t> pcm = moviePcmUnits(samples());
    // The header states the size after padding to whole units, not the size of the samples passed
    // in.
    std::vector<uint8_t> out = movieAudioHeader(uint32_t(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

std::vector<uint8_t> MovieBuilder::build() const {
    const std::vector<Coded> coded = encode();
    std::vector<Piece> pieces;
    const std::vector<uint8_t> audio = hasSound_ ? audioStream() : std::vector<uint8_t>();
    // Audio bytes [from, to) of the stream, PCM offsets counted after the header.
    auto audioPiece = [&](size_t from, size_t to) {
        // Both ends are clamped, so sound shorter than the pictures simply stops, and a movie
        // without sound adds no audio pieces at all.
        from = std::min(from, audio.size());
        to = std::min(to, audio.size());
        if (from < to) {
            // The header takes no playing time: a piece starting at or inside it is stamped with
            // PCM offset 0.
            const size_t pcm = from > kMovieAudioHeaderSize ? from - kMovieAudioHeaderSize : 0;
            pieces.push_back({kMoviePrivateStream1,
                              {audio.begin() + from, audio.begin() + to},
                              kTimeBase + int64_t(pcm) * 90000 / kBytesPerSecond,
                              -1});
        }
    };
    const size_t perFrame = size_t(kBytesPerSecond / rate_);
    size_t at = kMovieAudioHeaderSize + kMovieAudioLead;
    // The header and the lead go out before the first picture, so sound data runs ahead of the
    // pictures by the lead.
    audioPiece(0, at);
    for (const Coded& c : coded) {
        // At 25 pictures a second, picture 1 is stamped 90000 + 3600 = 93600. A dts of -1, as B
        // pictures can cause, still gives 86400, which is not mistaken for a missing stamp.
        const int64_t pts = kTimeBase + c.pts * 90000 / rate_;
        const int64_t dts = kTimeBase + c.dts * 90000 / rate_;
        pieces.push_back({kMovieVideoStream, c.bytes, pts, dts == pts ? -1 : dts});
        audioPiece(at, at + perFrame);
        at += perFrame;
    }
    // Sound longer than the pictures, and bytes lost to rounding in perFrame, follow in one last
    // piece.
    audioPiece(at, audio.size());

    std::vector<uint8_t> out;
    size_t packs = 0;
    for (const Piece& p : pieces) {
        writePiece(out, p, packs);
    }
    if (endCode_) {
        psEndCode(out);
    }
    // The cut comes last and counts bytes of the finished stream, so it can fall inside a pack and
    // also removes the end code.
    if (out.size() > cut_) {
        out.resize(cut_);
    }
    return out;
}

// Each unit holds its left samples in the first half and its right samples in the second, not
// interleaved. The last unit is filled up with zeros, an odd trailing value is dropped, and empty
// input gives no units.
std::vector<uint8_t> moviePcmUnits(const std::vector<int16_t>& stereo) {
    constexpr size_t kPerUnit = kMoviePcmUnit / 4; // stereo samples a unit
    const size_t frames = stereo.size() / 2;
    const size_t units = (frames + kPerUnit - 1) / kPerUnit;
    std::vector<uint8_t> out(units * kMoviePcmUnit, 0);
    for (size_t i = 0; i < frames; ++i) {
        uint8_t* unit = &out[i / kPerUnit * kMoviePcmUnit];
        const size_t k = i % kPerUnit;
        for (int ch = 0; ch < 2; ++ch) {
            const uint16_t v = uint16_t(stereo[2 * i + ch]);
            // Low byte first: 0x1234 is stored as 34 12.
            unit[ch * kMoviePcmUnit / 2 + 2 * k] = uint8_t(v);
            unit[ch * kMoviePcmUnit / 2 + 2 * k + 1] = uint8_t(v >> 8);
        }
    }
    return out;
}

std::vector<uint8_t> movieAudioHeader(uint32_t dataSize) {
    std::vector<uint8_t> out = {'D', 'V', 'P', 'S'};
    putLe32(out, kMovieSampleRate);
    putLe32(out, 2);
    // Half a unit, which is the number of bytes one channel takes before the other begins.
    putLe32(out, kMoviePcmUnit / 2);
    putLe32(out, dataSize);
    out.resize(kMovieAudioHeaderSize, 0);
    return out;
}

// Writes the MPEG-2 form: 14 bytes plus up to seven of stuffing. The clock's 33 bits are split 3,
// 15 and 15 between marker bits. The mux rate of 25200 becomes 01 89 C3 in hex, its last two bits
// being markers.
void psPackHeader(std::vector<uint8_t>& out, uint64_t scr, int stuffing) {
    startCode(out, 0xBA);
    out.push_back(uint8_t(0x44 | (scr >> 27 & 0x38) | (scr >> 28 & 3)));
    out.push_back(uint8_t(scr >> 20));
    out.push_back(uint8_t((scr >> 12 & 0xF8) | 4 | (scr >> 13 & 3)));
    out.push_back(uint8_t(scr >> 5));
    out.push_back(uint8_t((scr << 3 & 0xF8) | 4)); // extension 0
    out.push_back(1);
    out.push_back(uint8_t(kMuxRate >> 14));
    out.push_back(uint8_t(kMuxRate >> 6));
    out.push_back(uint8_t((kMuxRate << 2 & 0xFC) | 3));
    out.push_back(uint8_t(0xF8 | (stuffing & 7)));
    out.insert(out.end(), size_t(stuffing & 7), 0xFF);
}

// The MPEG-1 form is 12 bytes long and has no stuffing field. Its clock is laid out like a time
// stamp with prefix 2, and the mux rate has a marker bit at both ends, giving 80 C4 E1 in hex.
void psMpeg1PackHeader(std::vector<uint8_t>& out, uint64_t scr) {
    startCode(out, 0xBA);
    out.push_back(uint8_t(0x21 | (scr >> 29 & 0x0E)));
    out.push_back(uint8_t(scr >> 22));
    out.push_back(uint8_t((scr >> 14 & 0xFE) | 1));
    out.push_back(uint8_t(scr >> 7));
    out.push_back(uint8_t((scr << 1 & 0xFE) | 1));
    const uint32_t rate = kMuxRate;
    out.push_back(uint8_t(0x80 | rate >> 15));
    out.push_back(uint8_t(rate >> 7));
    out.push_back(uint8_t((rate << 1 & 0xFE) | 1));
}

void psSystemHeader(std::vector<uint8_t>& out) {
    startCode(out, 0xBB);
    // The length leaves out the start code and the length field itself, so 18 bytes are stored as
    // 12.
    put16(out, kSystemHeaderSize - 6);
    out.push_back(uint8_t(0x80 | kMuxRate >> 15)); // rate bound
    out.push_back(uint8_t(kMuxRate >> 7));
    out.push_back(uint8_t((kMuxRate << 1 & 0xFE) | 1));
    out.push_back(1 << 2); // one audio stream, variable rate, not constrained
    out.push_back(0xE1);   // audio and video locked, one video stream
    out.push_back(0x7F);
    // Buffer bounds: video 232 KB (units of 1,024), private stream 1 4 KB (units of 128).
    out.insert(out.end(), {kMovieVideoStream, 0xE0, 0xE8, kMoviePrivateStream1, 0xC0, 0x20});
}

void psPacket(std::vector<uint8_t>& out, uint8_t streamId, const std::vector<uint8_t>& payload,
              int64_t pts, int64_t dts) {
    const size_t header = pesHeaderSize(pts, dts);
    startCode(out, streamId);
    // This field has 16 bits, so the payload and the header bytes after it must stay within 65535.
    put16(out, uint32_t(header - 6 + payload.size()));
    out.push_back(0x80);
    out.push_back(pts < 0 ? 0x00 : dts < 0 ? 0x80 : 0xC0);
    out.push_back(uint8_t(header - 9));
    if (pts >= 0) {
        // Prefix 2 marks a pts standing alone, 3 a pts followed by a dts, and 1 the dts itself;
        // they have to agree with the flags byte written above.
        putTimeStamp(out, dts < 0 ? 2 : 3, pts);
        if (dts >= 0) {
            putTimeStamp(out, 1, dts);
        }
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

// total includes the six header bytes and must be at least 6, as a smaller value would wrap around
// in the subtraction.
void psPadding(std::vector<uint8_t>& out, size_t total) {
    startCode(out, 0xBE);
    put16(out, uint32_t(total - 6));
    out.insert(out.end(), total - 6, 0xFF);
}

void psEndCode(std::vector<uint8_t>& out) {
    startCode(out, 0xB9);
}

// Writes one line per entry with the fields separated by single spaces. Nothing is escaped, so a
// space inside start or end would read as another field.
std::string movieTimecodeText(const std::vector<MovieTimecode>& lines) {
    std::string out;
    for (const MovieTimecode& l : lines) {
        out += std::to_string(l.text) + " " + std::to_string(l.colour) + " " + l.start + " " +
               l.end + "\n";
    }
    return out;
}
