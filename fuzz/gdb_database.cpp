// Reads any bytes as a graphics database file, then loads every entry the input names, twice,
// through the loader of its type, and frees each load.
// Input: a count byte (at most 8), that many zero-terminated names, then the database file.
// The file is read as a plain host file (no image, so no tags to keep in step).
// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void quiet(const char*, void*) {}

std::string gFile;

void setUp() {
    hostMemoryInit();
    hostConsoleSetSink(&quiet, nullptr);
    g_CurrentPath = 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp");
    hostSetHostRoot(folder.c_str());
    gFile = "dvfuzz_gdb_" + std::to_string(getpid()) + ".bin";
}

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (setUp(), true);
    (void)once;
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
    std::string full = std::string(hostGetHostRoot()) + "/" + gFile;
    FILE* f = std::fopen(full.c_str(), "wb");
    if (!f) {
        return 0;
    }
    if (at < size) {
        std::fwrite(data + at, 1, size - at, f);
    }
    std::fclose(f);

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    std::string path = "host0:" + gFile;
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
