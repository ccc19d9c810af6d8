// Reads any bytes as a graphics database file, then loads every entry the input names, twice,
// through the loader of its type, and frees each load.
// Input: a count byte (at most 8), that many zero-terminated names, then the database file.
// The file is read as a plain host file (no image, so no tags to keep in step).
#include "FuzzLowStack.h"
#include "FuzzHost.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
void* Load(const char* name) {
    sGDBENTRIE* entry = gdbGetEntrie(name);
    switch (entry ? entry->type : 0) {
        case GDB_TYPE_MAP:
            return gdbLoadMAP(name);
        case GDB_TYPE_SND:
            return gdbLoadSND(name);
        case GDB_TYPE_LTD:
            return gdbLoadLTD(name, "FRENCH");
        case GDB_TYPE_MLT:
            return gdbLoadMLT(name);
        case GDB_TYPE_MBR:
            return gdbLoadMBR(name);
        case GDB_TYPE_MBA:
            return gdbLoadMBA(name);
        default:
            // Missing names: the fallbacks of maps and model scenes.
            return name[0] & 1 ? static_cast<void*>(gdbLoadMAP(name))
                               : static_cast<void*>(gdbLoadMBR(name));
    }
}

} // namespace

namespace {
int runInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("gdb");
    if (size < 1) {
        return 0;
    }
    std::vector<std::string> names;
    size_t at = 1;
    for (unsigned n = data[0] < 8 ? data[0] : 8; n && at < size; --n) {
        std::string name;
        while (at < size && data[at]) {
            name += char(data[at++]);
        }
        ++at;
        names.push_back(name);
    }
    if (!fuzzWriteFile(host.path, data + at, at < size ? size - at : 0)) {
        return 0;
    }

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    std::string path = "host0:" + host.name;
    if (gdbInitialize(path.c_str(), &pool)) {
        std::vector<void*> loaded;
        for (const std::string& name : names) {
            loaded.push_back(Load(name.c_str()));
            loaded.push_back(Load(name.c_str()));
        }
        for (int type : {1, 4, 16, 64, 128, 8192, 16384}) {
            int steps = 0;
            for (sGDBENTRIE* e = gdbGetFirstEntrie(type); e && steps < 1000;
                 e = gdbGetNextEntrie(e), ++steps) {
            }
        }
        for (void* record : loaded) {
            gdbFree(record);
        }
        gdbRelease();
    }
    memxRelease(&pool);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
