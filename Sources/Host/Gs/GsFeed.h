#pragma once
// Runs a GS sink beside its sender, as the console's GS runs beside the processor: register
// writes, image data, privileged writes and vertical blanks are queued (image data copied as
// it stands when sent) and a feed thread plays them into the target in the order sent. A send
// returns at once; whatever reads the GS (privileged registers, a local-to-host transfer)
// first waits until the feed has played everything sent before it, so the target sees exactly
// the sequence it would see driven directly, and every result is the same.
//
// Synchronous, a feed passes every call straight through on the sender's thread.
//
// One thread sends (the game's); the target is touched only by the feed thread, or by the
// sender while the feed is drained (reads, sync()).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Gs/GsSink.h"

class GsFeed final : public GsSink {
public:
    GsFeed(GsSink& target, bool async);
    ~GsFeed() override;
    GsFeed(const GsFeed&) = delete;
    GsFeed& operator=(const GsFeed&) = delete;

    void writeReg(int path, uint8_t reg, uint64_t value) override;
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override;
    uint32_t readImage(uint64_t* data, uint32_t qwc) override;
    void writePriv(uint32_t offset, uint64_t value) override;
    uint64_t readPriv(uint32_t offset) override;
    // Queued like the rest: the target's vertical blank (and what hangs on it, such as the
    // window's read-out) runs on the feed thread. The sender's hook runs first, on the
    // sender's thread.
    void vsync() override;

    // Returns once everything sent so far has been played into the target; until the next
    // send the sender may use the target directly.
    void sync();
    // Plays what is queued, then ends the feed thread; later sends pass straight through.
    void stop();
    bool async() const { return thread_.joinable(); }

    // Called on the sender's thread at every vertical blank sent, before it is queued: the
    // place for work that must stay on that thread (it may call sync()).
    using SenderHook = void (*)(void* user);
    void setSenderVsyncHook(SenderHook hook, void* user);

private:
    enum Kind : uint64_t { kReg, kImage, kPriv, kVsync };
    void put(uint64_t head, uint64_t value);
    void publish();
    void run();
    void play(const std::vector<uint64_t>& chunk);

    GsSink& target_;
    SenderHook senderHook_ = nullptr;
    void* senderUser_ = nullptr;

    std::vector<uint64_t> fill_; // the sender's chunk, not yet handed over
    std::mutex lock_;
    std::condition_variable work_;   // the feed thread waits here for chunks
    std::condition_variable played_; // the sender waits here for room or for the drain
    std::deque<std::vector<uint64_t>> ready_;
    std::vector<std::vector<uint64_t>> spare_; // played chunks, their room kept
    bool busy_ = false;
    std::atomic<bool> waiting_{false}; // the feed thread has nothing to play
    bool stopping_ = false;
    std::thread thread_;
};
