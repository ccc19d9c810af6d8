// The hand-over between the game's thread and the presenting thread, with a recording target
// in place of SDL's window: no display needed.

#include "Host/Window/Presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "Host/Window/HostWindow.h"
#include "support/GsFixture.h"

namespace {

// Records what the presenting thread does. A show can be held until the test lets it go, so
// the test decides what is handed over while a frame is on screen.
class RecordingTarget final : public PresentTarget {
public:
    struct Shown {
        int width, height;
        std::vector<uint32_t> pixels;
        bool unchangedWhileShown;
    };

    bool open() override {
        std::lock_guard<std::mutex> l(m_);
        openThread = std::this_thread::get_id();
        return opens;
    }
    bool pumpEvents() override {
        std::lock_guard<std::mutex> l(m_);
        ++pumps;
        cv_.notify_all();
        return !quit;
    }
    void show(const GsFrame& frame) override {
        std::unique_lock<std::mutex> l(m_);
        const std::vector<uint32_t> atEntry = frame.pixels;
        showing = true;
        cv_.notify_all();
        cv_.wait(l, [this] { return !hold; });
        showing = false;
        shown.push_back({frame.width, frame.height, atEntry, frame.pixels == atEntry});
        pumpsAtLastShow = pumps;
        cv_.notify_all();
    }
    void close() override {
        std::lock_guard<std::mutex> l(m_);
        ++closes;
        closeThread = std::this_thread::get_id();
        cv_.notify_all();
    }

    // Waits (without a time limit worth measuring) until the condition holds; false rather
    // than a hang when it never does.
    template <class Pred> bool waitUntil(Pred pred) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return pred(*this); });
    }
    void set(bool RecordingTarget::*flag, bool value) {
        std::lock_guard<std::mutex> l(m_);
        this->*flag = value;
        cv_.notify_all();
    }

    // Guarded by m_.
    bool opens = true;
    bool quit = false;
    bool hold = false;
    bool showing = false;
    int pumps = 0;
    int pumpsAtLastShow = 0;
    int closes = 0;
    std::vector<Shown> shown;
    std::thread::id openThread, closeThread;

private:
    std::mutex m_;
    std::condition_variable cv_;
};

void fill(GsFrame& f, uint32_t id) {
    f.width = 2;
    f.height = 1;
    f.pixels.assign(2, id);
}

// After its last show the presenting thread goes round at least twice more: a frame shown
// twice would have been shown by then.
bool settledAfterShows(RecordingTarget& t, size_t count) {
    return t.waitUntil([count](RecordingTarget& r) {
        return r.shown.size() == count && !r.showing && r.pumps >= r.pumpsAtLastShow + 2;
    });
}

TEST(Presenter, FramesHandedWhileOneIsShownLeaveOnlyTheNewestToShowNext) {
    RecordingTarget target;
    Presenter p;
    ASSERT_TRUE(p.start(target));
    target.set(&RecordingTarget::hold, true);
    fill(p.back(), 1);
    p.handOver();
    ASSERT_TRUE(target.waitUntil([](RecordingTarget& r) { return r.showing; }));
    fill(p.back(), 2);
    p.handOver();
    fill(p.back(), 3);
    p.handOver();
    // The game keeps filling while frame 1 is on screen: never into it, never into frame 3.
    fill(p.back(), 4);
    target.set(&RecordingTarget::hold, false);
    ASSERT_TRUE(settledAfterShows(target, 2));
    p.stop();

    ASSERT_EQ(target.shown.size(), 2u);
    EXPECT_EQ(target.shown[0].pixels, std::vector<uint32_t>(2, 1));
    EXPECT_EQ(target.shown[1].pixels, std::vector<uint32_t>(2, 3));
    for (const auto& s : target.shown) {
        EXPECT_TRUE(s.unchangedWhileShown);
        EXPECT_EQ(s.width, 2);
    }
    EXPECT_EQ(p.shown(), 2u);
    EXPECT_EQ(p.replaced(), 1u);
    EXPECT_EQ(target.closes, 1);
    EXPECT_NE(target.closeThread, std::this_thread::get_id());
    EXPECT_EQ(target.closeThread, target.openThread);
}

TEST(Presenter, ATargetThatCannotOpenLeavesNoThreadAndIsNotClosed) {
    RecordingTarget target;
    target.opens = false;
    Presenter p;
    EXPECT_FALSE(p.start(target));
    EXPECT_FALSE(p.running());
    p.stop();
    EXPECT_EQ(target.closes, 0);
    EXPECT_NE(target.openThread, std::this_thread::get_id());
}

TEST(Presenter, AQuitFromTheTargetClosesItOnItsThreadAndStopsOnce) {
    RecordingTarget target;
    Presenter p;
    ASSERT_TRUE(p.start(target));
    EXPECT_FALSE(p.quitRequested());
    target.set(&RecordingTarget::quit, true);
    ASSERT_TRUE(target.waitUntil([](RecordingTarget& r) { return r.closes == 1; }));
    while (!p.quitRequested()) {
        std::this_thread::yield();
    }
    // Frames handed over after the quit go nowhere and block nothing.
    fill(p.back(), 7);
    p.handOver();
    p.stop();
    p.stop();
    EXPECT_FALSE(p.running());
    EXPECT_EQ(target.closes, 1);
    EXPECT_EQ(target.closeThread, target.openThread);
    EXPECT_TRUE(target.shown.empty());
}

// A presenter started again (after its target quit) takes up the new target afresh: nothing
// handed to the old one is shown on the new one.
TEST(Presenter, StartedAgainItShowsOnlyWhatIsHandedToTheNewTarget) {
    RecordingTarget first, second;
    Presenter p;
    ASSERT_TRUE(p.start(first));
    first.set(&RecordingTarget::quit, true);
    while (!p.quitRequested()) {
        std::this_thread::yield();
    }
    fill(p.back(), 2);
    p.handOver();
    ASSERT_TRUE(p.start(second));
    EXPECT_FALSE(p.quitRequested());
    ASSERT_TRUE(settledAfterShows(second, 0));
    fill(p.back(), 3);
    p.handOver();
    ASSERT_TRUE(settledAfterShows(second, 1));
    p.stop();
    EXPECT_EQ(second.shown[0].pixels, std::vector<uint32_t>(2, 3));
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(second.closes, 1);
}

int g_quits = 0;
std::thread::id g_quitThread;
void onQuit(void*) {
    ++g_quits;
    g_quitThread = std::this_thread::get_id();
}

TEST(HostWindow, ThePersonsQuitReachesTheHandlerOnceOnTheGamesThread) {
    g_quits = 0;
    RecordingTarget target;
    HostWindow w;
    w.setQuitHandler(onQuit, nullptr);
    ASSERT_TRUE(w.open(target));
    GsFrame f;
    fill(f, 5);
    EXPECT_TRUE(w.present(f));
    ASSERT_TRUE(settledAfterShows(target, 1));
    EXPECT_EQ(target.shown[0].width, 2);
    EXPECT_EQ(target.shown[0].height, 1);
    EXPECT_EQ(target.shown[0].pixels, f.pixels);
    EXPECT_EQ(w.framesShown(), 1u);

    target.set(&RecordingTarget::quit, true);
    ASSERT_TRUE(target.waitUntil([](RecordingTarget& r) { return r.closes == 1; }));
    // The handler runs at the game's next hand-over, not on the presenting thread.
    bool presented = true;
    while (presented) {
        presented = w.present(f);
    }
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(g_quitThread, std::this_thread::get_id());
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(w.present(f));
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(target.closes, 1);
}

// Circuit 1 shows a 4x2 buffer of distinct pixels at page 0.
void showDistinctPixels(GsSink& gs, int seed) {
    std::vector<uint8_t> pixels(4 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 9 + static_cast<size_t>(seed));
    }
    gsfx::upload(gs, 0, 1, GS_PSMCT32, 0, 0, 4, 2, pixels);
    gs.writePriv(GS_DISPLAY1,
                 636 | 25ull << 12 | 3ull << 23 | uint64_t(4 * 4 - 1) << 32 | 1ull << 44);
    gs.writePriv(GS_DISPFB1, 0 | 1 << 9);
    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0xFF << 8);
}

// At each vertical blank the GS's read-out is what reaches the screen.
TEST(HostWindow, EachVerticalBlankHandsTheReadOutOver) {
    RecordingTarget target;
    HostGs gs;
    showDistinctPixels(gs, 0);
    HostWindow w;
    ASSERT_TRUE(w.open(target));
    w.attach(gs);
    gs.vsync();
    ASSERT_TRUE(settledAfterShows(target, 1));
    w.close();
    gs.setVsyncHook(nullptr, nullptr);
    const GsFrame expected = gs.readOut();
    ASSERT_EQ(expected.width, 4);
    ASSERT_EQ(target.shown.size(), 1u);
    EXPECT_EQ(target.shown[0].width, expected.width);
    EXPECT_EQ(target.shown[0].height, expected.height);
    EXPECT_EQ(target.shown[0].pixels, expected.pixels);
    EXPECT_EQ(target.closes, 1);
}

// With the GS fed beside the game, the read-out is still what reaches the screen, and the
// person's quit is taken on the game's thread at the blank it sends, after the feed's last
// read-out.
TEST(HostWindow, BehindAFeedTheReadOutIsShownAndTheQuitStaysOnTheGamesThread) {
    g_quits = 0;
    RecordingTarget target;
    HostGs gs;
    GsFeed feed(gs, true);
    showDistinctPixels(feed, 1);
    HostWindow w;
    w.setQuitHandler(onQuit, nullptr);
    ASSERT_TRUE(w.open(target));
    w.attach(gs, &feed);
    feed.vsync();
    ASSERT_TRUE(settledAfterShows(target, 1));
    feed.sync();
    const GsFrame expected = gs.readOut();
    ASSERT_EQ(expected.width, 4);
    EXPECT_EQ(target.shown[0].pixels, expected.pixels);

    target.set(&RecordingTarget::quit, true);
    ASSERT_TRUE(target.waitUntil([](RecordingTarget& r) { return r.closes == 1; }));
    feed.vsync();
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(g_quitThread, std::this_thread::get_id());
    EXPECT_FALSE(w.isOpen());
    feed.vsync();
    feed.sync();
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(target.shown.size(), 1u);
    EXPECT_EQ(gs.vsyncCount(), 3u);
    feed.setSenderVsyncHook(nullptr, nullptr);
    gs.setVsyncHook(nullptr, nullptr);
}

// SDL's own window, on the display named (ctest runs it on a virtual display): it shows what it
// is given, and closes and opens again cleanly.
TEST(HostWindow, SdlWindowShowsFramesAndOpensAgainAfterClosing) {
#ifdef DV_SANITIZE
    // SDL and the system libraries it loads keep blocks to the end of the process, which the
    // leak check would count against this program.
    GTEST_SKIP() << "SDL's own blocks outlive the leak check";
#endif
    ASSERT_TRUE(std::getenv("DISPLAY")) << "no display named: run under xvfb-run";
    HostWindow w;
    GsFrame f;
    f.width = 4;
    f.height = 2;
    f.pixels.assign(8, 0xC80000);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(w.open("test", 64, 32)) << "SDL or the display cannot be had";
        const uint32_t before = w.framesShown();
        for (int tries = 0; tries < 20000 && w.framesShown() == before; ++tries) {
            ASSERT_TRUE(w.present(f));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(w.framesShown(), before) << round;
        w.close();
        EXPECT_FALSE(w.isOpen());
        EXPECT_FALSE(w.present(f));
    }
}

} // namespace
