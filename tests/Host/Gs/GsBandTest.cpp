// Bands of batches handed to the workers, when a worker is slow with one: what the caller draws
// while it waits at a read of the frame, and that every pixel still comes out as the reference
// draws it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Gs/GsFast.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

using namespace gsfx;

namespace {

// Holds the first band a worker takes (as a worker that lost its core would) until the caller
// has drawn a band of a newer batch, or waits for the newer's same band (untilWaited); or until
// the time runs out.
struct HoldWorkersBand {
    bool untilWaited = false;
    std::mutex m;
    std::condition_variable cv;
    std::thread::id caller = std::this_thread::get_id();
    uint64_t heldStamp = 0;
    int heldBand = -1;
    bool released = false;
    bool callerHelped = false; // released by the caller drawing the newer batch
    static void hook(void* ctx, uint64_t stamp, int band, int, GsFast::BandEvent e) {
        HoldWorkersBand& h = *static_cast<HoldWorkersBand*>(ctx);
        std::unique_lock<std::mutex> lock(h.m);
        if (std::this_thread::get_id() != h.caller) {
            if (e != GsFast::BandEvent::Taken || h.heldBand >= 0)
                return;
            h.heldStamp = stamp;
            h.heldBand = band;
            h.cv.notify_all();
            h.cv.wait_for(lock, std::chrono::seconds(5), [&h] { return h.released; });
            h.released = true;
            return;
        }
        const bool due = h.untilWaited ? e == GsFast::BandEvent::Waiting && band == h.heldBand
                                       : e == GsFast::BandEvent::Drawn;
        if (h.heldBand >= 0 && !h.released && stamp > h.heldStamp && due) {
            h.callerHelped = true;
            h.released = true;
            h.cv.notify_all();
        }
    }
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [this] { return heldBand >= 0; });
    }
};

void translucentSprite(HostGs& gs, int x0, int y0, int x1, int y1, int r, int g, int b) {
    gs.writeReg(1, GS_PRIM, prim(6, false, false, false, true));
    gs.writeReg(1, GS_RGBAQ, rgbaq(r, g, b, 90));
    gs.writeReg(1, GS_XYZ2, xyz((2048 + x0) * 16, (2048 + y0) * 16, 1));
    gs.writeReg(1, GS_XYZ2, xyz((2048 + x1) * 16, (2048 + y1) * 16, 1));
}

void shadedTriangle(HostGs& gs, int x0, int y0, int x1, int y1, int x2, int y2, int tone) {
    gs.writeReg(1, GS_PRIM, prim(3, true, false, false, true));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int v = 0; v < 3; ++v) {
        gs.writeReg(1, GS_RGBAQ,
                    rgbaq(tone + v * 60, 200 - v * 70, tone / 2 + v * 30, 70 + v * 20));
        gs.writeReg(1, GS_XYZ2, xyz((2048 + xs[v]) * 16 + v * 5, (2048 + ys[v]) * 16 + 3 * v, 1));
    }
}

// Two batches over a 256x128 frame (16 bands), the newer one a batch of its own because the
// depth buffer moves. A worker holds a band of the older; the frame is then read. The newer
// covers every row (its band there must wait for the held one, drawn after it) or only the rows
// above the held band (drawn while the band is held).
TEST(GsBands, CallerWaitingForAHeldBandDrawsTheNewerBatchsBandsInOrder) {
    struct Case {
        const char* name;
        int newerY0, newerY1;
        bool untilWaited;
    };
    const Case cases[] = {
        {"newer over every row", 0, 128, true},
        {"newer above the held band", 0, 56, false},
    };
    for (const Case& c : cases) {
        HoldWorkersBand hold;
        hold.untilWaited = c.untilWaited;
        GsFast::setBandHook(&HoldWorkersBand::hook, &hold);
        struct Unhook {
            ~Unhook() { GsFast::setBandHook(nullptr, nullptr); }
        } unhook;
        HostGs ref, one, two;
        ref.setReferenceRasteriser(true);
        one.setThreads(1);
        two.setThreads(2);
        std::vector<uint8_t> frames[3];
        HostGs* const all[3] = {&ref, &one, &two};
        for (int g = 0; g < 3; ++g) {
            HostGs& gs = *all[g];
            drawSetup(gs);
            gs.writeReg(1, GS_FRAME_1, frame(0, 4, GS_PSMCT32));
            gs.writeReg(1, GS_SCISSOR_1, scissor(0, 255, 0, 127));
            gs.writeReg(1, GS_ALPHA_1, alpha(0, 1, 0, 1, 0));
            gs.writeReg(1, GS_ZBUF_1, zbuf(32, 49, true));
            for (int k = 0; k < 6; ++k)
                translucentSprite(gs, k * 9, k * 5, 256 - k * 13, 128 - k * 3, k * 40, 90,
                                  200 - k * 30);
            shadedTriangle(gs, 3, 1, 250, 60, 20, 126, 30);
            // the newer batch; its first primitive hands the older out
            gs.writeReg(1, GS_ZBUF_1, zbuf(48, 49, true));
            translucentSprite(gs, 5, c.newerY0, 251, c.newerY1, 220, 30, 60);
            if (&gs == &two) {
                ASSERT_TRUE(hold.waitHeld()) << c.name;
            }
            shadedTriangle(gs, 250, c.newerY0 + 2, 2, (c.newerY0 + c.newerY1) / 2, 128,
                           c.newerY1 - 1, 150);
            translucentSprite(gs, 30, c.newerY0, 200, c.newerY1, 10, 240, 90);
            frames[g] = download(gs, 0, 4, GS_PSMCT32, 0, 0, 256, 128, 256 * 128 * 4);
        }
        EXPECT_GE(hold.heldBand, 8) << c.name; // the worker's own lane: the lower half
        EXPECT_TRUE(hold.callerHelped) << c.name;
        EXPECT_NE(frames[0], std::vector<uint8_t>(256 * 128 * 4, 0)) << c.name;
        EXPECT_EQ(frames[1], frames[0]) << c.name << ", one thread";
        EXPECT_EQ(frames[2], frames[0]) << c.name << ", two threads";
    }
}

} // namespace
