#include "Host/Memory/HostLowHeap.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Host/Memory/ConsolePtr.h"

namespace {

// Blocks carry a 16-byte header; free blocks are kept in an address-ordered map so that
// neighbours merge, and in a size-ordered index for best fit.
struct Header {
    uint64_t size;  // whole block, header included
    uint32_t magic; // kLive or kFree
    uint32_t pad;
};
static_assert(sizeof(Header) == 16);
constexpr uint32_t kLive = 0x4C4F5741u;
constexpr uint32_t kFree = 0x46524545u;
constexpr size_t kAlign = 16;

struct Heap {
    std::mutex lock;
    bool mapped = false;
    uint8_t* top = nullptr; // end of the part carved so far
    std::map<uintptr_t, size_t> freeByAddr;
    std::multimap<size_t, uintptr_t> freeBySize;
    size_t used = 0;

    struct StackSlot {
        void* base;
        size_t size;
    };
    std::vector<StackSlot> spareStacks;
    uint8_t* stackTop = nullptr;
    bool stacksMapped = false;
};

Heap& heap() {
    static Heap* h = new Heap; // never destroyed: threads may free while the program ends
    return *h;
}

[[noreturn]] void fatal(const char* what, const void* p) {
    std::fprintf(stderr, "FATAL: low heap: %s (%p)\n", what, p);
    std::fflush(stderr);
    std::abort();
}

void mapRegion(uint32_t base, uint32_t size, const char* what) {
    void* want = hostPtr(base);
    void* got = mmap(want, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != want) {
        int err = errno;
        if (got != MAP_FAILED) {
            munmap(got, size);
        }
        std::fprintf(stderr,
                     "FATAL: cannot map the host's %s at 0x%08X (%u bytes): %s. The address "
                     "range is taken; the program cannot run.\n",
                     what, base, size, got == MAP_FAILED ? std::strerror(err) : "placed elsewhere");
        std::fflush(stderr);
        std::exit(70);
    }
}

void addFree(Heap& h, uintptr_t at, size_t size) {
    auto next = h.freeByAddr.lower_bound(at);
    if (next != h.freeByAddr.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == at) {
            at = prev->first;
            size += prev->second;
            for (auto r = h.freeBySize.equal_range(prev->second); r.first != r.second; ++r.first) {
                if (r.first->second == prev->first) {
                    h.freeBySize.erase(r.first);
                    break;
                }
            }
            h.freeByAddr.erase(prev);
        }
    }
    next = h.freeByAddr.lower_bound(at);
    if (next != h.freeByAddr.end() && at + size == next->first) {
        size += next->second;
        for (auto r = h.freeBySize.equal_range(next->second); r.first != r.second; ++r.first) {
            if (r.first->second == next->first) {
                h.freeBySize.erase(r.first);
                break;
            }
        }
        h.freeByAddr.erase(next);
    }
    if (at + size == reinterpret_cast<uintptr_t>(h.top)) {
        h.top = reinterpret_cast<uint8_t*>(at); // give the tail back to the carving point
        return;
    }
    auto* hd = reinterpret_cast<Header*>(at);
    hd->size = size;
    hd->magic = kFree;
    h.freeByAddr.emplace(at, size);
    h.freeBySize.emplace(size, at);
}

} // namespace

void* hostLowAlloc(size_t size) {
    if (size == 0) {
        return nullptr;
    }
    if (size > HOST_LOW_HEAP_SIZE) {
        std::fprintf(stderr, "low heap: %zu bytes asked, more than the region holds\n", size);
        return nullptr;
    }
    const size_t need = (size + sizeof(Header) + kAlign - 1) & ~(kAlign - 1);
    Heap& h = heap();
    std::lock_guard<std::mutex> guard(h.lock);
    if (!h.mapped) {
        mapRegion(HOST_LOW_HEAP_BASE, HOST_LOW_HEAP_SIZE, "low heap");
        h.top = hostPtr<uint8_t>(HOST_LOW_HEAP_BASE);
        h.mapped = true;
    }
    uintptr_t at = 0;
    size_t got = 0;
    auto fit = h.freeBySize.lower_bound(need);
    if (fit != h.freeBySize.end()) {
        got = fit->first;
        at = fit->second;
        h.freeBySize.erase(fit);
        h.freeByAddr.erase(at);
        if (got - need >= 64) {
            uintptr_t rest = at + need;
            auto* rh = reinterpret_cast<Header*>(rest);
            rh->size = got - need;
            rh->magic = kFree;
            h.freeByAddr.emplace(rest, got - need);
            h.freeBySize.emplace(got - need, rest);
            got = need;
        }
    } else {
        const uintptr_t end = uintptr_t(HOST_LOW_HEAP_BASE) + HOST_LOW_HEAP_SIZE;
        if (end - reinterpret_cast<uintptr_t>(h.top) < need) {
            std::fprintf(stderr, "low heap: exhausted (%zu bytes asked)\n", size);
            return nullptr;
        }
        at = reinterpret_cast<uintptr_t>(h.top);
        got = need;
        h.top += need;
    }
    auto* hd = reinterpret_cast<Header*>(at);
    hd->size = got;
    hd->magic = kLive;
    h.used += got - sizeof(Header);
    return hd + 1;
}

void* hostLowCalloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) {
        return nullptr;
    }
    void* p = hostLowAlloc(count * size);
    if (p) {
        std::memset(p, 0, count * size);
    }
    return p;
}

bool hostIsLowHeap(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= HOST_LOW_HEAP_BASE + sizeof(Header) && a < uintptr_t(HOST_LOW_HEAP_BASE) + HOST_LOW_HEAP_SIZE;
}

void hostLowFree(void* p) {
    if (!p) {
        return;
    }
    if (!hostIsLowHeap(p) || (reinterpret_cast<uintptr_t>(p) & (kAlign - 1))) {
        fatal("freeing a pointer that is not in the low heap", p);
    }
    Heap& h = heap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto* hd = static_cast<Header*>(p) - 1;
    if (hd->magic != kLive) {
        fatal("freeing a block that is not live", p);
    }
    h.used -= hd->size - sizeof(Header);
    addFree(h, reinterpret_cast<uintptr_t>(hd), hd->size);
}

size_t hostLowSize(const void* p) {
    const auto* hd = static_cast<const Header*>(p) - 1;
    return hd->size - sizeof(Header);
}

size_t hostLowHeapUsed() {
    Heap& h = heap();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.used;
}

void hostLowHeapExhausted(size_t bytes) {
    std::fprintf(stderr, "FATAL: low heap exhausted (%zu bytes asked)\n", bytes);
    std::fflush(stderr);
    std::abort();
}

void* hostLowStackAcquire(size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    Heap& h = heap();
    std::lock_guard<std::mutex> guard(h.lock);
    for (size_t i = 0; i < h.spareStacks.size(); ++i) {
        if (h.spareStacks[i].size == size) {
            void* base = h.spareStacks[i].base;
            h.spareStacks.erase(h.spareStacks.begin() + long(i));
            return base;
        }
    }
    if (!h.stacksMapped) {
        mapRegion(HOST_LOW_STACK_BASE, HOST_LOW_STACK_SIZE, "thread stacks");
        h.stackTop = hostPtr<uint8_t>(HOST_LOW_STACK_BASE);
        h.stacksMapped = true;
    }
    const uintptr_t end = uintptr_t(HOST_LOW_STACK_BASE) + HOST_LOW_STACK_SIZE;
    if (end - reinterpret_cast<uintptr_t>(h.stackTop) < size + page) {
        std::fprintf(stderr, "FATAL: no room for another thread stack of %zu bytes\n", size);
        std::fflush(stderr);
        std::abort();
    }
    // The page below each stack stays inaccessible, so an overflow faults instead of writing
    // into the next stack.
    mprotect(h.stackTop, page, PROT_NONE);
    void* base = h.stackTop + page;
    h.stackTop += page + size;
    return base;
}

void hostLowStackRelease(void* stack, size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    Heap& h = heap();
    std::lock_guard<std::mutex> guard(h.lock);
    h.spareStacks.push_back({stack, size});
}

namespace {
struct LowStackCall {
    int (*fn)(void*);
    void* arg;
    int result;
};
void* lowStackEntry(void* p) {
    auto* call = static_cast<LowStackCall*>(p);
    call->result = call->fn(call->arg);
    return nullptr;
}
} // namespace

int hostRunOnLowStack(int (*fn)(void*), void* arg, size_t stackSize) {
    void* stack = hostLowStackAcquire(stackSize);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, stackSize);
    LowStackCall call{fn, arg, 0};
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, lowStackEntry, &call);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        std::fprintf(stderr, "FATAL: cannot start a thread on a low stack: %s\n", std::strerror(err));
        std::fflush(stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    hostLowStackRelease(stack, stackSize);
    return call.result;
}
