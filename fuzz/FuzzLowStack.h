#pragma once
// Runs the inputs on a thread whose stack lies below 4 GB, as the game's own threads do. Game
// code keeps the addresses of its locals (stream readers, records handed through event words,
// pools the harness builds) in 32-bit console words, and the fuzzer's own thread stack lies far
// above 4 GB. One worker thread runs every input in turn, the fuzzer's thread waiting for each:
// a thread per input would cost more than most inputs take.
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostLowHeap.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

inline void fuzzRunOnWorker(void (*call)(void*), void* arg) {
    struct Worker {
        std::mutex lock;
        std::condition_variable wake;
        void (*call)(void*) = nullptr;
        void* arg = nullptr;
        bool pending = false, done = false;

        static int Loop(void* p) {
            auto* w = static_cast<Worker*>(p);
            for (;;) {
                std::unique_lock<std::mutex> hold(w->lock);
                w->wake.wait(hold, [w] { return w->pending; });
                w->pending = false;
                hold.unlock();
                w->call(w->arg);
                hold.lock();
                w->done = true;
                w->wake.notify_all();
            }
        }
    };
    // Never destroyed: the worker still waits on it while the process exits.
    static Worker* worker = [] {
        HostHeapScope host; // outlives every game pool
        auto* w = new Worker;
        std::thread([w] { hostRunOnLowStack(Worker::Loop, w, 8u << 20); }).detach();
        return w;
    }();
    std::unique_lock<std::mutex> hold(worker->lock);
    worker->call = call;
    worker->arg = arg;
    worker->done = false;
    worker->pending = true;
    worker->wake.notify_all();
    worker->wake.wait(hold, [] { return worker->done; });
}

// Runs work() on the low stack.
template <class F> void fuzzOnLowStack(F&& work) {
    using Work = std::remove_reference_t<F>;
    static_assert(!std::is_const_v<Work>, "the work is called through a plain pointer");
    fuzzRunOnWorker([](void* p) { (*static_cast<Work*>(p))(); }, &work);
}

// Runs run(data, size) on the low stack and returns its result.
inline int fuzzOnLowStack(const uint8_t* data, size_t size, int (*run)(const uint8_t*, size_t)) {
    int result = 0;
    auto work = [&] { result = run(data, size); };
    fuzzOnLowStack(work);
    return result;
}
