/*
 * Reserves fixed low address ranges for the console's main memory and scratchpad, and tells
 * whether a 32-bit address range lies in them or in the program's static data. hostMemoryInit maps
 * both ranges once, and hostMemoryPrefault calls it before clearing them. The range checks only
 * compare numbers, so they also answer before anything is mapped, while a pointer from hostDmaPtr
 * into either range can be used only after hostMemoryInit.
 */
#include "Host/Memory/HostMemory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define DV_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_HOST_ASAN 1
#endif
#endif
#if defined(DV_HOST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(DV_HOST_ASAN)
// GLib, loaded with the codec libraries, keeps start-up blocks it never frees; they would fail
// every leak check at exit, death tests' children included.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}
#endif

extern "C" {
// Linker-provided bounds of the executable image (non-PIE: all below 0x10000000).
extern char __executable_start[];
extern char end[];
}

namespace {
bool g_ready = false;

void mapFixed(uint32_t base, uint32_t size, const char* what) {
    void* want = hostPtr(base);
    void* got = mmap(want, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint and may map
    // elsewhere, so the result is compared with the wanted address and not only with MAP_FAILED.
    if (got != want) {
        // Saved first, since the calls below may change errno.
        int err = errno;
        if (got != MAP_FAILED) {
            munmap(got, size);
        }
        std::fprintf(stderr,
                     "FATAL: cannot map the console's %s at 0x%08X (%u bytes): %s. The "
                     "address range is taken; the program cannot run.\n",
                     what, base, size, got == MAP_FAILED ? std::strerror(err) : "placed elsewhere");
        std::fflush(stderr);
        std::exit(70);
    }
}

// The limit is one past the end. The size is compared with the room left and not added to addr, so
// a huge size cannot wrap round: with main memory ending at 0x03000000, address 0x02FFFFF0 takes
// 0x10 bytes but not 0x11.
bool inRange(uint32_t addr, uint32_t size, uint32_t base, uint32_t limit) {
    if (addr < base || addr > limit) {
        return false;
    }
    return size <= limit - addr;
}
} // namespace

void hostMemoryInit() {
    if (g_ready) {
        return;
    }
    mapFixed(HOST_MAINMEM_BASE, HOST_MAINMEM_SIZE, "main memory");
    mapFixed(HOST_SPR_BASE, HOST_SPR_SIZE, "scratchpad");
#if defined(DV_HOST_ASAN)
    // The game's pools live here, outside the sanitizer's heap: a host block referenced only
    // from a pool is reachable, not a leak.
    __lsan_register_root_region(hostMainMemory(), HOST_MAINMEM_SIZE);
    __lsan_register_root_region(hostScratchpad(), HOST_SPR_SIZE);
#endif
    g_ready = true;
}

void hostMemoryPrefault() {
    hostMemoryInit();
    madvise(hostMainMemory(), HOST_MAINMEM_SIZE, MADV_DONTFORK);
    madvise(hostScratchpad(), HOST_SPR_SIZE, MADV_DONTFORK);
    std::memset(hostMainMemory(), 0, HOST_MAINMEM_SIZE);
    std::memset(hostScratchpad(), 0, HOST_SPR_SIZE);
}

bool hostMemoryReady() {
    return g_ready;
}

uint32_t hostResolveAddr(uint32_t addr) {
    uint32_t seg = addr & 0xF0000000u;
    // 0x21000000 and 0x31000000 both become 0x01000000; a scratchpad address such as 0x70000000
    // has neither segment and stays as it is.
    if (seg == HOST_UNCACHED_BIT || seg == HOST_UNCACHED_ACCEL_BITS) {
        return addr & HOST_PHYS_MASK;
    }
    return addr;
}

bool hostIsMainMemory(uint32_t addr, uint32_t size) {
    return inRange(hostResolveAddr(addr), size, HOST_MAINMEM_BASE,
                   HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE);
}

bool hostIsScratchpad(uint32_t addr, uint32_t size) {
    return inRange(addr, size, HOST_SPR_BASE, HOST_SPR_BASE + HOST_SPR_SIZE);
}

bool hostIsStaticData(uint32_t addr, uint32_t size) {
    return inRange(hostResolveAddr(addr), size, hostAddr(__executable_start), hostAddr(end));
}

bool hostIsConsoleMemory(uint32_t addr, uint32_t size) {
    return hostIsMainMemory(addr, size) || hostIsScratchpad(addr, size) ||
           hostIsStaticData(addr, size);
}

void* hostDmaPtr(uint32_t addr, uint32_t size) {
    if (addr & HOST_DMA_SPR_BIT) {
        // The mask needs a power-of-two size and wraps the offset at 16 KB: 0x80004010 gives 0x10.
        uint32_t off = addr & (HOST_SPR_SIZE - 1);
        if (size > HOST_SPR_SIZE - off) {
            return nullptr;
        }
        return hostScratchpad() + off;
    }
    uint32_t a = hostResolveAddr(addr);
    if (!hostIsMainMemory(a, size) && !hostIsStaticData(a, size) && !hostIsScratchpad(a, size)) {
        return nullptr;
    }
    return hostPtr(a);
}
