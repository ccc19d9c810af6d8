// Reads any bytes as the streamed-sound bank's header and looks names up in it.
#include "Host/Kernel/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Memory/HostMemory.h"

namespace {
void quiet(const char*, void*) {}
std::string g_root;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) {
        hostMemoryInit();
        hostConsoleSetSink(&quiet, nullptr);
        char pattern[] = "/tmp/dvbankfuzzXXXXXX";
        g_root = ::mkdtemp(pattern);
        ::mkdir((g_root + "/DUSKVANE").c_str(), 0700);
        hostSetDiscRoot(g_root.c_str());
        g_CurrentPath = 1;
    }
    if (size > 0x20000) {
        return 0;
    }
    std::FILE* f = std::fopen((g_root + "/DUSKVANE/STRVAG.HDR").c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 1 << 20, 16);
    audResetDriverGlobals();
    cAUDCONTEXT_HW context;
    context.pool = &pool;
    unsigned int bytes = 0, offset = 0, rate = 0;
    for (const char* name : {"DUMMY.VAG", "", "A", "RAIN.VAG"}) {
        context.SearchInDumpFile(name, &bytes, &offset, &rate);
    }
    // Names taken from the input itself, bounded.
    char name[17] = {};
    std::memcpy(name, data, size < 16 ? size : 16);
    context.SearchInDumpFile(name, &bytes, &offset, &rate);
    context.pool = nullptr;
    return 0;
}
