#pragma once
// Runs the inputs on a thread whose stack lies below 4 GB. Game code keeps the addresses of its
// locals (stream readers, records handed through event words, pools) in 32-bit console words,
// and the fuzzer's own thread stack lies far above 4 GB. One worker thread runs every input in
// turn, the fuzzer's thread waiting for each: a thread per input would cost more than most
// inputs take.
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostLowHeap.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

inline int fuzzOnLowStack(const uint8_t* data, size_t size, int (*run)(const uint8_t*, size_t)) {
    struct Worker {
        std::mutex lock;
        std::condition_variable wake;
        const uint8_t* data = nullptr;
        size_t size = 0;
        int (*run)(const uint8_t*, size_t) = nullptr;
        bool pending = false, done = false;
        int result = 0;

        static int Loop(void* p) {
            auto* w = static_cast<Worker*>(p);
            for (;;) {
                std::unique_lock<std::mutex> hold(w->lock);
                w->wake.wait(hold, [w] { return w->pending; });
                w->pending = false;
                hold.unlock();
                const int result = w->run(w->data, w->size);
                hold.lock();
                w->result = result;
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
    worker->data = data;
    worker->size = size;
    worker->run = run;
    worker->done = false;
    worker->pending = true;
    worker->wake.notify_all();
    worker->wake.wait(hold, [] { return worker->done; });
    return worker->result;
}
