// Loads a model scene whose drawable data and maps come from a disc image, then frees it.
// Bytes 0-3: length of the scene file that follows; the rest is the image's unpacked sequence,
// packed here into valid blocks so that the loaders, not the decompressor, meet the bytes.
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Memory/HostMemory.h"

#include "FuzzImage.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
void quiet(const char*, void*) {}

std::string g_path;

void setUp() {
    hostMemoryInit();
    hostConsoleSetSink(quiet, nullptr);
    lzo_init();
    g_CurrentPath = 0;
    const char* tmp = std::getenv("TMPDIR");
    hostSetHostRoot(tmp && *tmp ? tmp : "/tmp");
    g_path = "dvfuzz_scene_image_" + std::to_string(getpid()) + ".bin";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (setUp(), true);
    (void)once;
    if (size < 4) {
        return 0;
    }
    uint32_t fileSize = 0;
    std::memcpy(&fileSize, data, 4);
    fileSize = uint32_t(std::min<size_t>(fileSize, size - 4));
    std::vector<uint8_t> file(data + 4, data + 4 + fileSize);
    std::vector<uint8_t> image = fuzzPackImage(data + 4 + fileSize, size - 4 - fileSize);
    std::string full = std::string(hostGetHostRoot()) + "/" + g_path;
    FILE* f = std::fopen(full.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (!strmOpenImage(("host0:" + g_path).c_str(), 0)) {
        return 0;
    }
    gNextVB = 0;
    ps2_sys_DML_Reset();
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    sUFO ufo;
    if (ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        _GDB_DELMOR_SCENE* scene = delmorScene_Load(&ufo, &pool);
        ufoClose(&ufo);
        delmorScene_Free(&pool, scene);
    }
    memxRelease(&pool);
    strmCloseImage();
    return 0;
}
