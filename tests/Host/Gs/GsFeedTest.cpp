// The GS fed from a thread of its own: what the target receives, in what order and on which
// thread, and what a read in the middle of the queue sees.

#include "Host/Gs/GsFeed.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

namespace {

// Records every call as a row of words; a read answers how many calls came before it, so a
// read that overtook queued sends would answer short.
class Recorder final : public GsSink {
public:
    void writeReg(int path, uint8_t reg, uint64_t value) override {
        add({0, uint64_t(path), reg, value});
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        std::vector<uint64_t> row{1, uint64_t(path), qwc};
        row.insert(row.end(), data, data + size_t(qwc) * 2);
        add(row);
    }
    uint32_t readImage(uint64_t* data, uint32_t qwc) override {
        data[0] = calls();
        data[1] = 0;
        return qwc ? 1 : 0;
    }
    void writePriv(uint32_t offset, uint64_t value) override { add({2, offset, value}); }
    uint64_t readPriv(uint32_t) override { return calls(); }
    void vsync() override {
        add({3});
        std::lock_guard<std::mutex> l(m_);
        vsyncThread = std::this_thread::get_id();
    }

    std::vector<std::vector<uint64_t>> rows() {
        std::lock_guard<std::mutex> l(m_);
        return rows_;
    }
    std::thread::id vsyncThread;

private:
    void add(std::vector<uint64_t> row) {
        std::lock_guard<std::mutex> l(m_);
        rows_.push_back(std::move(row));
    }
    uint64_t calls() {
        std::lock_guard<std::mutex> l(m_);
        return rows_.size();
    }
    std::mutex m_;
    std::vector<std::vector<uint64_t>> rows_;
};

// A stream long enough to cross many chunk boundaries, with images of one quadword and of
// more than a chunk, privileged writes and blanks among the register writes.
void sendStream(GsSink& s, std::vector<std::vector<uint64_t>>& expected) {
    for (uint32_t i = 0; i < 30000; ++i) {
        const int path = 1 + int(i % 3);
        s.writeReg(path, uint8_t(i % 0x63), uint64_t(i) * 0x9E3779B97F4A7C15ull);
        expected.push_back(
            {0, uint64_t(path), uint64_t(i % 0x63), uint64_t(i) * 0x9E3779B97F4A7C15ull});
        if (i % 997 == 0) {
            const uint32_t qwc = i % 2 ? 1 : 9000;
            std::vector<uint64_t> data(size_t(qwc) * 2);
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = k ^ i;
            s.writeImage(3, data.data(), qwc);
            std::vector<uint64_t> row{1, 3, qwc};
            row.insert(row.end(), data.begin(), data.end());
            expected.push_back(row);
        }
        if (i % 1499 == 0) {
            s.writePriv(GS_DISPFB1, i);
            expected.push_back({2, GS_DISPFB1, i});
        }
        if (i % 4001 == 0) {
            s.vsync();
            expected.push_back({3});
        }
    }
}

TEST(GsFeed, TheTargetGetsEverySendInOrderWhetherFedBesideOrThrough) {
    for (bool async : {true, false}) {
        Recorder target;
        std::vector<std::vector<uint64_t>> expected;
        {
            GsFeed feed(target, async);
            EXPECT_EQ(feed.async(), async);
            sendStream(feed, expected);
        } // the feed plays what is queued before it ends
        EXPECT_EQ(target.rows(), expected) << (async ? "beside" : "through");
    }
}

TEST(GsFeed, AReadWaitsForEverySendBeforeItAndSeesNoneAfter) {
    Recorder target;
    GsFeed feed(target, true);
    uint64_t sent = 0;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < round * 37; ++i, ++sent)
            feed.writeReg(1, GS_RGBAQ, uint64_t(i));
        feed.vsync();
        ++sent;
        if (round % 2) {
            EXPECT_EQ(feed.readPriv(GS_CSR), sent);
        } else {
            uint64_t qw[2] = {};
            EXPECT_EQ(feed.readImage(qw, 1), 1u);
            EXPECT_EQ(qw[0], sent);
        }
    }
    feed.sync();
    EXPECT_EQ(target.rows().size(), sent);
}

void noteSender(void* user) {
    auto* seen = static_cast<std::vector<std::thread::id>*>(user);
    seen->push_back(std::this_thread::get_id());
}

TEST(GsFeed, TheSendersHookRunsOnTheSenderAndTheBlankOnTheFeedUntilItStops) {
    Recorder target;
    GsFeed feed(target, true);
    std::vector<std::thread::id> senders;
    feed.setSenderVsyncHook(noteSender, &senders);
    feed.vsync();
    feed.sync();
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], std::this_thread::get_id());
    EXPECT_NE(target.vsyncThread, std::this_thread::get_id());

    feed.stop();
    EXPECT_FALSE(feed.async());
    feed.vsync(); // straight through now
    EXPECT_EQ(target.vsyncThread, std::this_thread::get_id());
    EXPECT_EQ(senders.size(), 2u);
    EXPECT_EQ(target.rows().size(), 2u);
}

// The GS itself behind a feed: the image is what the source held when sent, and the
// synthesizer's own events (SIGNAL, FINISH, the label) are seen by the next read.
TEST(GsFeed, TheGsBehindAFeedAnswersAsIfDrivenDirectly) {
    HostGs gs;
    GsFeed feed(gs, true);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> source = pixels;
    gsfx::upload(feed, 0, 1, GS_PSMCT32, 0, 0, 8, 8, source);
    source.assign(source.size(), 0xEE); // rewritten as soon as the send returned
    feed.writeReg(1, GS_SIGNAL, 0x0000FFFF00001234ull);
    feed.writeReg(1, GS_LABEL, 0x0000FFFF00005678ull);
    feed.writeReg(1, GS_FINISH, 0);
    const uint64_t csr = feed.readPriv(GS_CSR);
    EXPECT_EQ(csr & (kGsCsrSignal | kGsCsrFinish), kGsCsrSignal | kGsCsrFinish);
    EXPECT_EQ(feed.readPriv(GS_SIGLBLID), 0x0000567800001234ull);
    EXPECT_EQ(gsfx::download(feed, 0, 1, GS_PSMCT32, 0, 0, 8, 8, uint32_t(pixels.size())), pixels);
    feed.vsync();
    EXPECT_EQ(feed.readPriv(GS_CSR) & kGsCsrVsync, kGsCsrVsync);
    EXPECT_EQ(gs.vsyncCount(), 1u);
}

} // namespace
