#pragma once
// Shows frames on a thread of its own, so that uploading a frame, scaling it and waiting for
// the display's blank never hold up the game. Three frames take turns: the game fills one, the
// presenting thread shows another, and the third is the newest finished frame waiting to be
// shown. A frame handed over while an older one still waits replaces it, so the presenting
// thread always shows the newest frame, never the same one twice, and counts only what it
// showed. The frames' pixels are reused: nothing is allocated per frame once the size holds.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Host/Gs/GsFrame.h"

// What the presenting thread drives: every call runs on that thread, which is the one that
// opens the window system (SDL wants its events taken by the thread that made the window).
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    virtual bool open() = 0;
    // Takes the window system's waiting events; false once the person asks the program to
    // quit.
    virtual bool pumpEvents() = 0;
    virtual void show(const GsFrame& frame) = 0;
    virtual void close() = 0;
};

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Starts the presenting thread and waits until it has opened the target; false (and no
    // thread left) when the target cannot open.
    bool start(PresentTarget& target);
    bool running() const { return thread_.joinable(); }

    // The game's side, on one thread only while running: fill back(), then hand it over.
    GsFrame& back() { return frames_[back_]; }
    void handOver();

    // Set once the target reported the person's wish to quit; the target is closed by then.
    bool quitRequested() const { return quit_.load(std::memory_order_acquire); }

    // Ends the presenting thread (a frame being shown is finished first) and closes the target
    // on it, unless it closed already. A frame still waiting is dropped.
    void stop();

    // Frames shown, and frames handed over that a newer one replaced before they were shown.
    uint32_t shown() const { return shown_.load(std::memory_order_relaxed); }
    uint32_t replaced() const;

private:
    void run();

    PresentTarget* target_ = nullptr;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    GsFrame frames_[3];
    int back_ = 0;
    int waiting_ = 1;
    int front_ = 2;
    bool fresh_ = false; // frames_[waiting_] holds a frame not shown yet
    bool stopping_ = false;
    enum class Opening { Pending, Open, Failed } opening_ = Opening::Pending;
    uint32_t replaced_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<uint32_t> shown_{0};
};
