#include "Host/Memory/ConsolePtr.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

void hostAddrTooHigh(const void* p, const char* type, const char* file, int line) {
    int status = 0;
    char* name = abi::__cxa_demangle(type, nullptr, nullptr, &status);
    std::fprintf(stderr,
                 "FATAL: address %p does not fit the console's 32-bit word of %s (stored at "
                 "%s:%d)\n",
                 p, status == 0 && name ? name : type, file, line);
    std::fflush(stderr);
    std::free(name);
    std::abort();
}
