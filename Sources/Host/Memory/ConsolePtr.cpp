/*
 * Ends the program with a message when an address does not fit a 32-bit word. Both entry points
 * lead to one function that prints and aborts; the one for stepped words first works out where the
 * word itself lies, since ++ and -- have no source place to give.
 */
#include "Host/Memory/ConsolePtr.h"

#include "Host/Memory/HostMemory.h"

#include <cxxabi.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// The program's data, from the linker.
extern "C" char __data_start;
// Only the addresses of these two symbols mean anything; they bound the static data.
extern "C" char end;

namespace {

// Where a word lies, for a person to find the record that holds it.
void describeWord(const void* word, char* out, size_t size) {
    const uintptr_t w = reinterpret_cast<uintptr_t>(word);
    const uintptr_t arena = reinterpret_cast<uintptr_t>(hostMainMemory());
    const uintptr_t scratch = reinterpret_cast<uintptr_t>(hostScratchpad());
    if (w >= arena && w < arena + HOST_MAINMEM_SIZE) {
        std::snprintf(out, size, "console memory at offset 0x%lx",
                      static_cast<unsigned long>(w - arena));
    } else if (w >= scratch && w < scratch + HOST_SPR_SIZE) {
        std::snprintf(out, size, "the scratchpad at offset 0x%lx",
                      static_cast<unsigned long>(w - scratch));
    } else if (w >= reinterpret_cast<uintptr_t>(&__data_start) &&
               w < reinterpret_cast<uintptr_t>(&end)) {
        std::snprintf(out, size, "the program's static data at %p", word);
    } else {
        std::snprintf(out, size, "host memory at %p", word);
    }
}

[[noreturn]] void fatal(const void* p, const char* type, const char* where, const char* file,
                        int line) {
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below, which also accepts null.
    // If demangling fails, the mangled name is printed instead.
    char* name = abi::__cxa_demangle(type, nullptr, nullptr, &status);
    std::fprintf(stderr, "FATAL: address %p does not fit the console's 32-bit word of %s%s", p,
                 status == 0 && name ? name : type, where);
    if (file) {
        std::fprintf(stderr, " (stored at %s:%d)", file, line);
    }
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::free(name);
    std::abort();
}

} // namespace

void hostAddrTooHigh(const void* p, const char* type, const char* file, int line) {
    fatal(p, type, "", file, line);
}

void hostStepTooHigh(const void* p, const char* type, const void* word, const char* file,
                     int line) {
    char place[96];
    describeWord(word, place, sizeof place);
    char where[160];
    // A null file marks a ++ or --; `fatal` then leaves out the "stored at" part as well.
    std::snprintf(where, sizeof where, " stepped %s in %s", file ? "by += or -=" : "by ++ or --",
                  place);
    fatal(p, type, where, file, line);
}
