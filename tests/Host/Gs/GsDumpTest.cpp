/*
 * Checks that a GS call stream written to a dump file plays back unchanged, that damaged dumps are
 * refused with a trace, and that the replay tool hashes and saves frames. One fixed stream,
 * recordStream, feeds both the round trip and the tool test. It is sent through a GsDumpWriter
 * sitting in front of a HostGs, and the writer is closed before the file is read back. Replays
 * then go either to a RecordingSink, which compares call by call, or to a second HostGs, which
 * compares the resulting state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Host/Gs/GsDump.h"
#include "Host/Gs/GsReplay.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"
#include "support/TraceRecorder.h"

using namespace gsfx;

namespace {

// Records every call as one line of text.
class RecordingSink : public GsSink {
public:
    std::vector<std::string> calls;
    void writeReg(int path, uint8_t reg, uint64_t value) override {
        add("reg %d %02x %016llx", path, reg, (unsigned long long)value);
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        // One line per quadword, so the comparison sees the data and its order but not how it was
        // split into calls; a call with qwc 0 leaves no line.
        for (uint32_t i = 0; i < qwc; ++i)
            add("image %d %016llx %016llx", path, (unsigned long long)data[i * 2],
                (unsigned long long)data[i * 2 + 1]);
    }
    uint32_t readImage(uint64_t*, uint32_t qwc) override {
        // Only the requested size is logged; the caller's buffer stays untouched and 0 is
        // returned.
        add("read %u", qwc);
        return 0;
    }
    void writePriv(uint32_t offset, uint64_t value) override {
        add("priv %04x %016llx", offset, (unsigned long long)value);
    }
    uint64_t readPriv(uint32_t) override { return 0; }
    void vsync() override { add("vsync"); }

private:
    template <class... A> void add(const char* fmt, A... a) {
        char line[96];
        std::snprintf(line, sizeof line, fmt, a...);
        calls.emplace_back(line);
    }
};

// The process id keeps test runs going on at the same time from sharing files.
std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + "gsdump_" + std::to_string(getpid()) + "_" + name;
}

// Display of a 16x8 PSMCT32 buffer at page 0 on circuit 1.
void showSmallFrame(GsSink& gs) {
    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0xFF << 8);
    gs.writePriv(GS_DISPFB1, 0 | 1 << 9);
    // The width is in display clocks: a magnification field of 3 means 4 clocks per pixel, so 16 *
    // 4 - 1 = 63 shows 16 pixels.
    gs.writePriv(GS_DISPLAY1, 636 | 25ull << 12 | 3ull << 23 | uint64_t(16 * 4 - 1) << 32 |
                                  uint64_t(8 - 1) << 44);
}

void drawFrame(GsSink& gs, int red) {
    gs.writeReg(1, GS_PRIM, prim(6));
    gs.writeReg(1, GS_RGBAQ, rgbaq(red, 0, 0, 0x80));
    // Coordinates are in sixteenths of a pixel. The two vertices are opposite corners of a sprite
    // 16 by 8 pixels in size, which matches the displayed area.
    gs.writeReg(1, GS_XYZ2, xyz(2048 * 16, 2048 * 16, 0));
    gs.writeReg(1, GS_XYZ2, xyz((2048 + 16) * 16, (2048 + 8) * 16, 0));
    gs.vsync();
}

// A short stream with every kind of record: set-up, an upload, a read-back, two frames.
void recordStream(GsSink& gs) {
    drawSetup(gs);
    showSmallFrame(gs);
    std::vector<uint8_t> px(4 * 4 * 4, 0x5A);
    upload(gs, 64, 1, GS_PSMCT32, 0, 0, 4, 4, px);
    download(gs, 64, 1, GS_PSMCT32, 0, 0, 4, 4, 64);
    drawFrame(gs, 100);
    drawFrame(gs, 200);
}

TEST(GsDump, ReplayGivesTheSameCallsAndTheSameMemory) {
    std::string path = tempPath("roundtrip");
    HostGs live;
    RecordingSink liveCalls;
    {
        GsDumpWriter tee(&live);
        ASSERT_TRUE(tee.open(path.c_str()));
        recordStream(tee);
        // The expected calls come from running the stream again without the writer, so
        // recordStream must issue identical calls each time.
        recordStream(liveCalls);
        ASSERT_TRUE(tee.close());
    }
    RecordingSink replayed;
    GsDumpReader r1;
    ASSERT_TRUE(r1.openFile(path.c_str()));
    EXPECT_TRUE(r1.replay(replayed));
    EXPECT_EQ(replayed.calls, liveCalls.calls);

    HostGs again;
    GsDumpReader r2;
    ASSERT_TRUE(r2.openFile(path.c_str()));
    EXPECT_TRUE(r2.replay(again));
    EXPECT_EQ(std::memcmp(again.memory().words(), live.memory().words(), kGsMemBytes), 0);
    // The hash covers the picture read out, which also depends on the display registers that the
    // memory comparison leaves out.
    EXPECT_EQ(gsFrameHash(again.readOut()), gsFrameHash(live.readOut()));
    std::remove(path.c_str());
}

std::vector<uint8_t> header() {
    std::vector<uint8_t> b = {'D', 'V', 'G', 'S', 'D', 'U', 'M', 'P', 1, 0, 0, 0};
    return b;
}

TEST(GsDump, MalformedDumpsAreRefusedWithATrace) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // False means openBuffer itself must fail; true means the header passes and replay must
        // fail.
        bool headerOk;
        const char* trace;
    };
    auto with = [](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = header();
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Counts are little-endian: 01 00 10 00 is 0x00100001 = 1048577. That case carries no image
    // data, yet expects "refused" rather than "cut short", so the size must be checked first. In
    // "image data missing", 2 quadwords need 32 bytes and only 3 follow.
    const Case cases[] = {
        {"bad magic",
         {'X', 'V', 'G', 'S', 'D', 'U', 'M', 'P', 1, 0, 0, 0},
         false,
         "not a GS stream dump"},
        {"short header", {'D', 'V'}, false, "not a GS stream dump"},
        {"other version",
         {'D', 'V', 'G', 'S', 'D', 'U', 'M', 'P', 2, 0, 0, 0},
         false,
         "version 2 not supported"},
        {"register cut short", with({1, 1, 0x05, 1, 2, 3}), true, "record of type 1 cut short"},
        {"unknown record", with({9}), true, "unknown record type 9"},
        {"image too large", with({2, 2, 0x01, 0x00, 0x10, 0x00}), true,
         "image of 1048577 quadwords refused"},
        {"image data missing", with({2, 2, 2, 0, 0, 0, 1, 2, 3}), true,
         "record of type 2 cut short"},
        {"read too large", with({3, 0xFF, 0xFF, 0xFF, 0xFF}), true,
         "read of 4294967295 quadwords refused"},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case, made before openBuffer, keeps an earlier case's message from
        // satisfying this one and catches header errors.
        TraceRecorder trace;
        RecordingSink sink;
        GsDumpReader r;
        bool opened = r.openBuffer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(opened, c.headerOk) << c.what;
        if (opened) {
            EXPECT_FALSE(r.replay(sink)) << c.what;
            EXPECT_EQ(r.step(sink), -1) << c.what; // stays failed
        }
        EXPECT_TRUE(trace.contains(c.trace)) << c.what;
        EXPECT_TRUE(trace.contains("ERROR from")) << c.what;
    }
}

TEST(GsReplayTool, PrintsAHashPerFrameAndWritesChosenFrames) {
    std::string dump = tempPath("tool.gsd"), prefix = tempPath("out_");
    {
        HostGs live;
        GsDumpWriter w(&live);
        ASSERT_TRUE(w.open(dump.c_str()));
        recordStream(w);
        ASSERT_TRUE(w.close());
    }
    TraceRecorder trace;
    const char* argv[] = {"gsreplay", dump.c_str(), "--frames", "1", "--out", prefix.c_str()};
    EXPECT_EQ(gsReplayMain(6, argv), 0);
    ASSERT_EQ(trace.lines().size(), 2u);
    EXPECT_EQ(trace.lines()[0].rfind("frame 0 ", 0), 0u);
    EXPECT_EQ(trace.lines()[1].rfind("frame 1 ", 0), 0u);
    // substr(8) drops "frame N ", leaving the hashes; they must differ because the frames are
    // drawn with red 100 and 200.
    EXPECT_NE(trace.lines()[0].substr(8), trace.lines()[1].substr(8));

    std::string tga = prefix + "00001.tga";
    FILE* f = std::fopen(tga.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // An 18-byte header plus 384 pixel bytes makes 402; the spare byte lets an overlong file show
    // up as a count of 403.
    std::vector<uint8_t> bytes(18 + 16 * 8 * 3 + 1);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(n, 18u + 16 * 8 * 3);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[12], 16);
    EXPECT_EQ(bytes[14], 8);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[18 + 2], 200); // first pixel, red of B, G, R
    std::string unchosen = prefix + "00000.tga";
    // A null result proves that frame 0, not listed in --frames, was not written.
    EXPECT_EQ(std::fopen(unchosen.c_str(), "rb"), nullptr);
    std::remove(tga.c_str());
    std::remove(dump.c_str());
}

TEST(GsReplayTool, RefusesBadArgumentsAndMissingDumps) {
    TraceRecorder trace;
    const char* none[] = {"gsreplay"};
    EXPECT_EQ(gsReplayMain(1, none), 1);
    // A backwards range counts as a bad argument, status 1, as distinct from status 2 for a dump
    // that cannot be opened.
    const char* badList[] = {"gsreplay", "x.gsd", "--frames", "3-1"};
    EXPECT_EQ(gsReplayMain(4, badList), 1);
    const char* missing[] = {"gsreplay", "/nonexistent/dir/x.gsd"};
    EXPECT_EQ(gsReplayMain(2, missing), 2);
    EXPECT_TRUE(trace.contains("cannot open"));
}

} // namespace
