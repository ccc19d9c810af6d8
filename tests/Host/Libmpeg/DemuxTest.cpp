/*
 * Feeds program streams, mostly built by hand, to mpegDemux and compares the packets and error
 * counts that MpegRecorder collects with the expected ones. The central check reads a stream whole
 * and then again cut in two at every byte position: the parser keeps its state between calls, so
 * the cut must not change the result. Each such reading begins with sceMpegReset, because an end
 * code or half a packet would otherwise carry over. The remaining tests cover a callback that
 * refuses a packet, a reset within a packet and a callback that calls the demultiplexer again.
 */
#include "Host/Libmpeg/Libmpeg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Host/Dmac/Dmac.h"
#include "support/MovieBuilder.h"
#include "support/MpegRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An audio payload: the sub-stream header, then the text.
Bytes audio(uint8_t sub, const std::string& s) {
    // The callback receives these four bytes along with the sound, so the expected packets are
    // built with this function as well.
    Bytes out = {sub, 0, 0, 0};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// What one reading of a stream gave, over both of its calls.
struct Read {
    std::vector<MpegPacket> packets;
    size_t errors = 0;
    size_t consumed = 0;
    bool whole = true; // every call consumed all it was given
};

class MpegDemux : public ::testing::Test {
protected:
    void SetUp() override { hostDmacReset(); }

    // Reads the stream in two calls, split at `at`.
    Read read(const Bytes& stream, size_t at) {
        sceMpegReset(&mp);
        MpegRecorder rec(mp);
        Read r;
        for (const auto& [from, to] : {std::pair{size_t(0), at}, std::pair{at, stream.size()}}) {
            const int got = mpegDemux(mp, stream.data() + from, to - from);
            // A negative result would turn into a huge size_t here and so clear whole.
            r.whole = r.whole && size_t(got) == to - from;
            r.consumed += size_t(got);
        }
        // Copied out now, since the recorder and its lists go away with this function.
        r.packets = rec.packets;
        r.errors = rec.errors.size();
        return r;
    }

    // Every split gives what one call gives.
    void expectSplitsAgree(const Bytes& stream, const Read& whole) {
        // Both ends are included, so a stream of n bytes is read n + 1 times. The streams have to
        // stay short for this to be quick.
        for (size_t at = 0; at <= stream.size(); ++at) {
            const Read r = read(stream, at);
            // A failed ASSERT leaves only this helper, so just the first bad split is printed.
            ASSERT_TRUE(r.whole) << "split at " << at;
            ASSERT_EQ(r.packets, whole.packets) << "split at " << at;
            ASSERT_EQ(r.errors, whole.errors) << "split at " << at;
        }
    }

    sceMpeg mp{};
    // Declared after mp because it is built on it; it is also destroyed first.
    MpegDecoder decoder{mp};
};

TEST_F(MpegDemux, AMovieSplitAnywhereGivesTheSamePackets) {
    const Bytes movie = MovieBuilder(16, 16, 2).sound(std::vector<int16_t>(1024, 3)).build();
    const Read whole = read(movie, movie.size());
    ASSERT_TRUE(whole.whole);
    int video = 0, audioPackets = 0;
    for (const MpegPacket& p : whole.packets) {
        (p.type == MPEG_STR_VIDEO ? video : audioPackets) += 1;
    }
    EXPECT_EQ(video, 2);
    EXPECT_EQ(audioPackets, 2); // the header and 2,048 bytes of sound take two packs
    EXPECT_EQ(whole.errors, 0u);
    expectSplitsAgree(movie, whole);
}

struct Want {
    int type;
    Bytes bytes;
    // -1 stands for a packet without that time stamp.
    int64_t pts = -1, dts = -1;
};

// A stream, the packets it must yield in order, and how many error lines it may cause. build
// appends to an empty buffer.
struct Case {
    const char* name;
    std::function<void(Bytes&)> build;
    std::vector<Want> want;
    size_t errors = 0;
};

// An MPEG-1 packet: stuffing, the buffer size and a time stamp, then the payload.
void mpeg1Packet(Bytes& out, const Bytes& payload) {
    // The 9 in the length is 2 bytes of stuffing, 2 of buffer size and 5 of time stamp; with "v1"
    // the packet length is 11. Only the low length byte is filled in, so a payload can have at
    // most 246 bytes.
    Bytes p = {0, 0, 1, 0xE0, 0, uint8_t(9 + payload.size()), 0xFF, 0xFF, 0x40, 0x20};
    // The stamp's 33 bits are spread over three groups, each ending in a marker bit. 0x21 gives 0
    // for the top three, 0x0005 >> 1 = 2 counts 0x8000 each, and 0x0007 >> 1 = 3 is the rest:
    // 0x10000 + 3.
    append(p, {0x21, 0x00, 0x05, 0x00, 0x07}); // time stamp 0x10003
    append(p, payload);
    append(out, p);
}

const Case kCases[] = {
    {"pack stuffing and a system header",
     [](Bytes& s) {
         psPackHeader(s, 0, 7);
         psSystemHeader(s);
         psPacket(s, 0xE0, text("v1"));
         psPackHeader(s, 100, 3);
         psPacket(s, 0xBD, audio(0xA0, "a1"));
     },
     {{MPEG_STR_VIDEO, text("v1")}, {MPEG_STR_AUDIO, audio(0xA0, "a1")}}},
    {"padding, private stream 2 and other streams are skipped",
     [](Bytes& s) {
         psPackHeader(s, 0);
         psPadding(s, 40);
         psPacket(s, 0xBF, text("private two"));
         psPacket(s, 0xC0, text("mpeg audio"));
         psPacket(s, 0xE1, text("video channel 1"));
         psPacket(s, 0xE0, text("v1"));
     },
     {{MPEG_STR_VIDEO, text("v1")}}},
    {"sub-streams other than 0xA0 are skipped",
     [](Bytes& s) {
         psPackHeader(s, 0);
         psPacket(s, 0xBD, audio(0xA1, "channel 1"));
         psPacket(s, 0xBD, audio(0x80, "other"));
         // Without a payload there is no sub-stream byte to look at; this packet and the empty
         // video packet after it are passed over without a callback or an error.
         psPacket(s, 0xBD, {});
         psPacket(s, 0xE0, {});
         psPacket(s, 0xBD, audio(0xA0, "a1"));
     },
     {{MPEG_STR_AUDIO, audio(0xA0, "a1")}}},
    {"garbage between packs",
     [](Bytes& s) {
         psPackHeader(s, 0);
         psPacket(s, 0xE0, text("v1"));
         // Holds a near miss, 00 00 05, and a start code that belongs to video data, 00 00 01 B3.
         // The two zeros at its end run into those of the next pack header, whose start code must
         // still be found.
         append(s, {0x12, 0x00, 0x00, 0x05, 0x00, 0x00, 0x01, 0xB3, 0xFF, 0x00, 0x00});
         psPackHeader(s, 100);
         append(s, {0x00, 0x00, 0x00, 0x00});
         psPacket(s, 0xE0, text("v2"));
     },
     {{MPEG_STR_VIDEO, text("v1")}, {MPEG_STR_VIDEO, text("v2")}}},
    {"MPEG-1 packs and packets",
     [](Bytes& s) {
         psMpeg1PackHeader(s, 0);
         mpeg1Packet(s, text("v1"));
         // Length 3: the byte 0x0F says that there are no time stamps, and two bytes of payload
         // remain.
         append(s, {0, 0, 1, 0xE0, 0, 3, 0x0F, 'v', '2'});
         // Both time stamps and no payload: nothing to hand over, and nothing wrong.
         append(s, {0, 0, 1, 0xE0, 0, 10, 0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1});
     },
     {{MPEG_STR_VIDEO, text("v1"), 0x10003}, {MPEG_STR_VIDEO, text("v2")}}},
    {"an MPEG-1 header running to its packet's end",
     [](Bytes& s) {
         psMpeg1PackHeader(s, 0);
         append(s, {0, 0, 1, 0xE0, 0, 1, 0xFF}); // stuffing only; what follows is not its own
         // A parser that read on past the packet's end would take this byte for a header without
         // time stamps and miss the error.
         append(s, {0x0F});
         mpeg1Packet(s, text("v1"));
     },
     {{MPEG_STR_VIDEO, text("v1"), 0x10003}},
     1},
    {"time stamps",
     [](Bytes& s) {
         psPackHeader(s, 0);
         // Time stamps have 33 bits. This one needs the top bit, and the 0x1FFFFFFFF below is the
         // largest possible, so arithmetic in 32 bits would fail.
         psPacket(s, 0xE0, text("v1"), 0x123456789, 0x087654321);
         psPacket(s, 0xBD, audio(0xA0, "a1"), 0x1FFFFFFFF);
     },
     {{MPEG_STR_VIDEO, text("v1"), 0x123456789, 0x087654321},
      {MPEG_STR_AUDIO, audio(0xA0, "a1"), 0x1FFFFFFFF}}},
    {"everything after the program end code is ignored",
     [](Bytes& s) {
         psPackHeader(s, 0);
         psPacket(s, 0xE0, text("v1"));
         psEndCode(s);
         // These bytes yield no packets but still count as consumed, as the check of whole
         // requires.
         psPackHeader(s, 100);
         psPacket(s, 0xE0, text("v2"));
         append(s, {1, 2, 3});
     },
     {{MPEG_STR_VIDEO, text("v1")}}},
    {"bad packets are skipped and reported once",
     [](Bytes& s) {
         // Four faults follow, with a good packet after the first, the third and the fourth to
         // show that reading recovers. The single report also holds when a split puts the faults
         // into different calls.
         psPackHeader(s, 0);
         // The header claims 9 more bytes while only 2 of the packet are left.
         append(s, {0, 0, 1, 0xE0, 0, 5, 0x80, 0x80, 0x09, 'x', 'x'}); // header past the end
         psPacket(s, 0xE0, text("v1"));
         append(s, {0, 0, 1, 0xBD, 0, 5, 0x80, 0x40, 0x00, 0xA0, 'x'}); // time stamp flag 01
         psPackHeader(s, 100, 2);
         s[s.size() - 1] = 0x00; // stuffing that is no stuffing
         psPacket(s, 0xE0, text("v2"));
         append(s, {0, 0, 1, 0xBA, 0x00}); // neither an MPEG-1 nor an MPEG-2 pack
         psPacket(s, 0xE0, text("v3"));
     },
     {{MPEG_STR_VIDEO, text("v1")}, {MPEG_STR_VIDEO, text("v2")}, {MPEG_STR_VIDEO, text("v3")}},
     1},
};

TEST_F(MpegDemux, HandBuiltStreams) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        c.build(stream);
        const Read whole = read(stream, stream.size());
        EXPECT_TRUE(whole.whole);
        std::vector<MpegPacket> want;
        for (const Want& w : c.want) {
            want.push_back({w.type, 0, w.bytes, w.pts, w.dts});
        }
        EXPECT_EQ(whole.packets, want);
        EXPECT_EQ(whole.errors, c.errors);
        // The whole reading, just checked against the expected packets, now serves as the measure
        // for the splits.
        expectSplitsAgree(stream, whole);
    }
}

TEST_F(MpegDemux, ARefusedPacketComesFirstAtTheNextCall) {
    Bytes stream;
    psPackHeader(stream, 0);
    psPacket(stream, 0xE0, text("v1"));
    psPacket(stream, 0xE0, text("v2"));
    const size_t afterV2 = stream.size();
    psPacket(stream, 0xE0, text("v3"));
    const std::vector<Bytes> all = {text("v1"), text("v2"), text("v3")};
    // Whole, and split inside the refused packet (it is then put together before the refusal).
    for (size_t split : {stream.size(), afterV2 - 3}) {
        SCOPED_TRACE("split at " + std::to_string(split));
        sceMpegReset(&mp);
        MpegRecorder rec(mp);
        std::vector<Bytes> got;
        auto call = [&](size_t from, size_t to) {
            return size_t(mpegDemux(mp, stream.data() + from, to - from));
        };
        // v1 is taken and v2 refused. Once the answers are used up, the recorder takes whatever
        // comes.
        rec.answers = {1, 0};
        size_t at = call(0, split);
        if (split < afterV2) {
            EXPECT_EQ(at, split);
            at += call(at, stream.size());
        }
        // The demultiplexer keeps the refused packet itself, so the caller must go on after v2 and
        // not send it again.
        EXPECT_EQ(at, afterV2) << "the refused packet's bytes count as consumed";
        ASSERT_EQ(rec.packets.size(), 1u);
        rec.answers = {0};
        // The kept packet is offered before any new input is read. While it is refused, v3 stays
        // with the caller.
        EXPECT_EQ(call(at, stream.size()), 0u) << "refused again: nothing consumed";
        EXPECT_EQ(rec.packets.size(), 1u);
        EXPECT_EQ(call(at, stream.size()), stream.size() - at);
        Bytes end;
        psEndCode(end);
        EXPECT_EQ(mpegDemux(mp, end.data(), end.size()), 4) << "taken packets are not kept";
        for (const MpegPacket& p : rec.packets) {
            got.push_back(p.bytes);
        }
        EXPECT_EQ(got, all);
    }
}

TEST_F(MpegDemux, ResetForgetsAPacketBegun) {
    Bytes stream;
    psPackHeader(stream, 0);
    psPacket(stream, 0xE0, text("v1"));
    MpegRecorder rec(mp);
    // One byte short of the end: all input is consumed, but the packet is incomplete and no
    // callback comes.
    ASSERT_EQ(mpegDemux(mp, stream.data(), stream.size() - 1), int(stream.size() - 1));
    EXPECT_TRUE(rec.packets.empty());
    // If the reset kept the begun packet, it would take its missing byte from the start of this
    // stream.
    const Read again = read(stream, stream.size()); // from a reset
    EXPECT_EQ(again.packets, (std::vector<MpegPacket>{{MPEG_STR_VIDEO, 0, text("v1"), -1, -1}}));
}

// A video callback that reads more bytes itself.
struct Nested {
    // Not a value the inner call is expected to return, so a 0 shows that the callback really ran.
    int inner = 99;
    static int onVideo(sceMpeg* mp, sceMpegCbData*, void* user) {
        // Begins with the program end code. Had it been read, the demultiplexer would ignore all
        // later packets.
        uint8_t bytes[16] = {0, 0, 1, 0xB9};
        static_cast<Nested*>(user)->inner = sceMpegDemuxPss(mp, bytes, sizeof bytes);
        return 1;
    }
};

TEST_F(MpegDemux, ACallFromInsideACallbackReadsNothing) {
    Nested nested;
    sceMpegAddStrCallback(&mp, MPEG_STR_VIDEO, 0, Nested::onVideo, &nested);
    Bytes stream;
    psPackHeader(stream, 0);
    psPacket(stream, 0xE0, text("v1"));
    psPacket(stream, 0xE0, text("v2"));
    EXPECT_EQ(mpegDemux(mp, stream.data(), stream.size()), int(stream.size()));
    EXPECT_EQ(nested.inner, 0);
    // The end code it was handed was not read: the next packets still come.
    nested.inner = 99;
    EXPECT_EQ(mpegDemux(mp, stream.data(), stream.size()), int(stream.size()));
    EXPECT_EQ(nested.inner, 0);
}

} // namespace
