#include "Host/Window/Presenter.h"

#include <chrono>
#include <utility>

#include "Host/Kernel/HostHeap.h"

namespace {

// While no frame comes (the game loads), events are still taken this often, so the window
// stays responsive and closing it is noticed.
constexpr std::chrono::milliseconds kPumpEvery{8};

} // namespace

Presenter::~Presenter() {
    stop();
}

bool Presenter::start(PresentTarget& target) {
    stop();
    // The thread's bookkeeping outlives any level's pools.
    HostHeapScope heap;
    target_ = &target;
    stopping_ = false;
    fresh_ = false;
    opening_ = Opening::Pending;
    quit_.store(false, std::memory_order_relaxed);
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [this] { return opening_ != Opening::Pending; });
    if (opening_ == Opening::Open) {
        return true;
    }
    lock.unlock();
    thread_.join();
    return false;
}

void Presenter::handOver() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (fresh_) {
            ++replaced_;
        }
        std::swap(back_, waiting_);
        fresh_ = true;
    }
    wake_.notify_all();
}

void Presenter::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

uint32_t Presenter::replaced() const {
    std::lock_guard<std::mutex> lock(lock_);
    return replaced_;
}

void Presenter::run() {
    // Nothing this thread allocates may come from the game's pools, which are not shared.
    HostHeapScope heap;
    const bool opened = target_->open();
    {
        std::lock_guard<std::mutex> lock(lock_);
        opening_ = opened ? Opening::Open : Opening::Failed;
    }
    wake_.notify_all();
    if (!opened) {
        return;
    }
    for (;;) {
        if (!target_->pumpEvents()) {
            // The quit is published first: whoever sees the window closed also sees the quit.
            quit_.store(true, std::memory_order_release);
            target_->close();
            return;
        }
        {
            std::unique_lock<std::mutex> lock(lock_);
            wake_.wait_for(lock, kPumpEvery, [this] { return fresh_ || stopping_; });
            if (stopping_) {
                break;
            }
            if (!fresh_) {
                continue;
            }
            std::swap(front_, waiting_);
            fresh_ = false;
        }
        // The game never touches the frame being shown: it fills back_ and hands over into
        // waiting_.
        target_->show(frames_[front_]);
        shown_.fetch_add(1, std::memory_order_relaxed);
    }
    target_->close();
}
