// Reads any bytes as the streamed-sound bank's header and looks names up in it.
#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = fuzzDiscFolder({"DUSKVANE"});
    if (size > 0x20000) {
        return 0;
    }
    // The bank is rewritten for each input, and a failed write stops here so that the lookups
    // cannot run on an earlier input's header.
    if (!fuzzWriteFile(root + "/DUSKVANE/STRVAG.HDR", data, size)) {
        return 0;
    }
    sMEMX pool{};
    // Each input starts with a freshly initialised 1 MiB pool over the same host memory.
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
    // At most 16 of the 17 zeroed bytes are filled, so the name stays terminated. The same bytes
    // open the header file, and a leading zero gives an empty name.
    std::memcpy(name, data, size < 16 ? size : 16);
    context.SearchInDumpFile(name, &bytes, &offset, &rate);
    context.pool = nullptr;
    return 0;
}
