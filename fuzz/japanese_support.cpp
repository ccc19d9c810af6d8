// Loads any bytes as a level's Japanese support file (glyph pages, widths, string tables),
// then looks up strings and widths in every table.
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {
void quiet(const char*, void*) {}
alignas(64) uint8_t gScratch[64 * 1024];
std::string gFile;
constexpr const char* kLevel = "cdrom0:\\LEVELS\\KORVEL\\KORVEL.LVL";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        hostMemoryInit();
        hostConsoleSetSink(&quiet, nullptr);
        char folder[] = "/tmp/dv_fuzz_jap_XXXXXX";
        if (!mkdtemp(folder)) {
            std::abort();
        }
        std::string root = folder;
        mkdir((root + "/LEVELS").c_str(), 0755);
        mkdir((root + "/LEVELS/KORVEL").c_str(), 0755);
        gFile = root + "/LEVELS/KORVEL/JSUPPORT.BIN";
        hostSetDiscRoot(folder);
        g_CurrentPath = 1;
        gPS2MemoryPool = gScratch;
        ready = true;
    }
    FILE* f = std::fopen(gFile.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 4 * 1024 * 1024, 16);
    japanesehandler.Reset();
    if (japanesehandler.Load(kLevel, &pool)) {
        for (int table = 0; table < JAP_NUM_TABLES; ++table) {
            for (int index = 0; index < 4; ++index) {
                if (unsigned short* s = japanesehandler.LocateString(table, index)) {
                    japanesehandler.GetStringWidth(s + 1, japstrlen(s));
                }
            }
        }
        for (int page = 0; page < japanesehandler.GetNumMaps(); ++page) {
            japanesehandler.GetMapSlotPTR(page);
        }
    }
    japanesehandler.Destroy();
    memxRelease(&pool);
    return 0;
}
