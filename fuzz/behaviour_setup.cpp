// Loads a level with one object of a behaviour class of the installed behaviour library,
// whose class setup chunks are any bytes: the first byte picks the class, the second how many
// setup chunks follow (one per class level), and the rest is split among them.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvLib.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
sQENBEHAVIOURLIB gLibrary{};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}
void slave(std::vector<uint8_t>& out, uint32_t id, const void* data, size_t size) {
    put32(out, id);
    put32(out, uint32_t(size));
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}
// Closes the master whose header starts at `at`.
void close(std::vector<uint8_t>& out, size_t at) {
    uint32_t size = uint32_t(out.size() - at - 8);
    std::memcpy(&out[at + 4], &size, 4);
}
size_t master(std::vector<uint8_t>& out, uint32_t id) {
    size_t at = out.size();
    put32(out, id);
    put32(out, 0);
    return at;
}
int runInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        bhvLib_Initialize(0, &gLibrary);
        qenBL_SetBehaviourLibrary(&gLibrary);
        qenBL_RegisterBehaviours();
        ready = true;
    }
    if (size < 2 || qenBL_CountZVClass() <= 0) {
        return 0;
    }
    const sQENZVCLASS* cls = qenBL_GetZVClassInfoPtr(data[0] % qenBL_CountZVClass());
    const int chunks = 1 + data[1] % 4;
    data += 2, size -= 2;

    std::vector<uint8_t> file;
    size_t root = master(file, QENIO_ROOT);
    size_t config = master(file, QENIO_CONFIG);
    close(file, config);
    size_t object = master(file, QENIO_OBJECT);
    const uint32_t type = QEN_OBJECT_XNODE, uid = 7;
    slave(file, QENIO_OB_TYPE, &type, 4);
    slave(file, QENIO_OB_UID, &uid, 4);
    slave(file, QENIO_OB_CLASS, cls->ClassId, 16);
    size_t piece = size / size_t(chunks);
    for (int i = 0; i < chunks; ++i) {
        size_t n = i + 1 == chunks ? size - piece * size_t(i) : piece;
        slave(file, QENIO_OB_CLASSSETUP, data + piece * size_t(i), n);
    }
    close(file, object);
    close(file, root);

    FuzzEngine(16 * 1024 * 1024).Load(file, true);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
