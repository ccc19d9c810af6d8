// Loads any bytes as a level's Japanese support file (glyph pages, widths, string tables),
// then looks up strings and widths in every table.
#include "FuzzHost.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
alignas(64) uint8_t gScratch[64 * 1024];
constexpr const char* kLevel = "cdrom0:\\LEVELS\\KORVEL\\KORVEL.LVL";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The lambda runs for the first input only, so the scratch pool is set before any load and the
    // folder is made once; later inputs overwrite the same file.
    static const std::string file = [] {
        gPS2MemoryPool = gScratch;
        return fuzzDiscFolder({"LEVELS", "LEVELS/KORVEL"}) + "/LEVELS/KORVEL/JSUPPORT.BIN";
    }();
    if (!fuzzWriteFile(file, data, size)) {
        return 0;
    }
    sMEMX pool{};
    // The pool is set up afresh for each input, at the start of main memory, so no input sees
    // allocations made by the one before.
    memxInitialize(&pool, hostMainMemory(), 4 * 1024 * 1024, 16);
    japanesehandler.Reset();
    if (japanesehandler.Load(kLevel, &pool)) {
        for (int table = 0; table < JAP_NUM_TABLES; ++table) {
            for (int index = 0; index < 4; ++index) {
                // A null result means there is no string to measure, so the width lookup is
                // skipped.
                if (unsigned short* s = japanesehandler.LocateString(table, index)) {
                    japanesehandler.GetStringWidth(s + 1, japstrlen(s));
                }
            }
        }
        for (int page = 0; page < japanesehandler.GetNumMaps(); ++page) {
            japanesehandler.GetMapSlotPTR(page);
        }
    }
    // Runs whether or not the load succeeded, and before the pool that Load was given is released.
    japanesehandler.Destroy();
    memxRelease(&pool);
    return 0;
}
