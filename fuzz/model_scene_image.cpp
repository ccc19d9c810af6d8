// Loads a model scene whose drawable data and maps come from a disc image, then frees it.
// Bytes 0-3: length of the scene file that follows; the rest is the image's unpacked sequence,
// packed here into valid blocks so that the loaders, not the decompressor, meet the bytes.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

#include "FuzzImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

int runInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("scene_image");
    if (size < 4) {
        return 0;
    }
    uint32_t fileSize = 0;
    std::memcpy(&fileSize, data, 4);
    fileSize = uint32_t(std::min<size_t>(fileSize, size - 4));
    std::vector<uint8_t> file(data + 4, data + 4 + fileSize);
    std::vector<uint8_t> image = fuzzPackImage(data + 4 + fileSize, size - 4 - fileSize);
    if (!fuzzWriteFile(host.path, image.data(), image.size())) {
        return 0;
    }
    if (!strmOpenImage(("host0:" + host.name).c_str(), 0)) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
