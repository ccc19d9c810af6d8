#include "Host/Gs/GsFeed.h"

#include "Host/Kernel/HostHeap.h"

namespace {

// A chunk is handed to the feed thread once it holds this many words, or sooner (from a
// quarter of it) when that thread has nothing to do, so drawing starts while a display list
// is still being sent.
constexpr size_t kChunkWords = 16384;
constexpr size_t kEagerWords = kChunkWords / 4;
// How far the sender may run ahead before it waits for the GS (about 8 MB of chunks; an
// image larger than a chunk takes its own).
constexpr size_t kMaxReady = 64;

// A queued item's first word: its kind, the path or register, and a count or offset.
constexpr uint64_t head(uint64_t kind, uint64_t small, uint64_t count) {
    return kind | small << 8 | count << 32;
}

} // namespace

GsFeed::GsFeed(GsSink& target, bool async) : target_(target) {
    if (!async)
        return;
    HostHeapScope heap; // the queue and the thread outlive every game pool
    fill_.reserve(kChunkWords + 64);
    thread_ = std::thread([this] { run(); });
}

GsFeed::~GsFeed() {
    stop();
}

void GsFeed::setSenderVsyncHook(SenderHook hook, void* user) {
    senderHook_ = hook;
    senderUser_ = user;
}

void GsFeed::put(uint64_t first, uint64_t value) {
    fill_.push_back(first);
    fill_.push_back(value);
    if (fill_.size() >= kChunkWords ||
        (fill_.size() >= kEagerWords && waiting_.load(std::memory_order_relaxed)))
        publish();
}

void GsFeed::writeReg(int path, uint8_t reg, uint64_t value) {
    if (!async()) {
        target_.writeReg(path, reg, value);
        return;
    }
    HostHeapScope heap;
    put(head(kReg, uint64_t(path & 0xFF) | uint64_t(reg) << 8, 0), value);
}

void GsFeed::writeImage(int path, const uint64_t* data, uint32_t qwc) {
    if (!async()) {
        target_.writeImage(path, data, qwc);
        return;
    }
    HostHeapScope heap;
    fill_.push_back(head(kImage, uint64_t(path & 0xFF), qwc));
    // the source may be rewritten as soon as the send returns: the GS gets what it held now
    fill_.insert(fill_.end(), data, data + size_t(qwc) * 2);
    if (fill_.size() >= kEagerWords)
        publish();
}

void GsFeed::writePriv(uint32_t offset, uint64_t value) {
    if (!async()) {
        target_.writePriv(offset, value);
        return;
    }
    HostHeapScope heap;
    put(head(kPriv, 0, offset), value);
}

uint32_t GsFeed::readImage(uint64_t* data, uint32_t qwc) {
    sync();
    return target_.readImage(data, qwc);
}

uint64_t GsFeed::readPriv(uint32_t offset) {
    sync();
    return target_.readPriv(offset);
}

void GsFeed::vsync() {
    if (senderHook_)
        senderHook_(senderUser_);
    if (!async()) {
        target_.vsync();
        return;
    }
    HostHeapScope heap;
    fill_.push_back(head(kVsync, 0, 0));
    publish();
}

void GsFeed::publish() {
    if (fill_.empty())
        return;
    std::unique_lock<std::mutex> lock(lock_);
    played_.wait(lock, [this] { return ready_.size() < kMaxReady; });
    ready_.push_back(std::move(fill_));
    if (spare_.empty()) {
        fill_ = std::vector<uint64_t>();
        fill_.reserve(kChunkWords + 64);
    } else {
        fill_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    work_.notify_one();
}

void GsFeed::sync() {
    if (!async())
        return;
    HostHeapScope heap;
    publish();
    std::unique_lock<std::mutex> lock(lock_);
    played_.wait(lock, [this] { return ready_.empty() && !busy_; });
}

void GsFeed::stop() {
    if (!async())
        return;
    sync();
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void GsFeed::run() {
    HostHeapScope heap; // nothing the GS keeps may come from the game's pools
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        waiting_.store(ready_.empty(), std::memory_order_relaxed);
        work_.wait(lock, [this] { return !ready_.empty() || stopping_; });
        if (ready_.empty())
            return; // stopping, with everything played
        waiting_.store(false, std::memory_order_relaxed);
        std::vector<uint64_t> chunk = std::move(ready_.front());
        ready_.pop_front();
        busy_ = true;
        lock.unlock();
        play(chunk);
        chunk.clear();
        lock.lock();
        spare_.push_back(std::move(chunk));
        busy_ = false;
        played_.notify_all();
    }
}

void GsFeed::play(const std::vector<uint64_t>& chunk) {
    const uint64_t* w = chunk.data();
    const uint64_t* end = w + chunk.size();
    while (w < end) {
        const uint64_t first = *w++;
        const uint32_t count = uint32_t(first >> 32);
        switch (first & 0xFF) {
            case kReg:
                target_.writeReg(int((first >> 8) & 0xFF), uint8_t(first >> 16), *w++);
                break;
            case kImage:
                target_.writeImage(int((first >> 8) & 0xFF), w, count);
                w += size_t(count) * 2;
                break;
            case kPriv:
                target_.writePriv(count, *w++);
                break;
            case kVsync:
                target_.vsync();
                break;
        }
    }
}
