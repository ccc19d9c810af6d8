// Walks any bytes as a chunked file over a memory stream, the way loaders do: descends into
// masters, reads slaves into small fixed destinations, skips and real-skips the rest.
#include "FuzzHost.h"
#include "CORE/BLib/Ufo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
void walk(sUFO* ufo) {
    sUFO_ChunkHeader h;
    if (!ufoGetChunkHeader(ufo, &h)) {
        return;
    }
    // Every header read moves the stream forward, so the walk ends by itself.
    while (ufo->top) {
        if (!ufoMoreChunks(ufo) || !ufoGetChunkHeader(ufo, &h)) {
            ufoEndMaster(ufo);
            continue;
        }
        if (h.id & UFO_MASTER_BIT) {
            continue; // its children come next
        }
        int ints[4] = {};
        uint16_t shorts[3] = {};
        switch (h.id & 3) {
            case 0:
                ufoGetChunkData<int>(ufo, ints, sizeof ints);
                break;
            case 1:
                ufoRead<uint16_t>(ufo, shorts[0], h.size, sizeof shorts);
                ufoSkipChunk(ufo);
                break;
            case 2:
                ufoImageRealSkipChunk(ufo);
                break;
            default:
                ufoGetChunkData(ufo, ints, sizeof ints);
                break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietConsole();
    // The reader keeps the buffer's address and those of its own stack entries in 32-bit
    // words: an exact-size copy in the low heap (whose red zones let the sanitizer see any
    // read past the end), and a reader in static data rather than on the fuzzer's stack.
    std::vector<uint8_t> copy(data, data + size);
    static sUFO ufo;
    ufoMemoryOpen(copy.data(), static_cast<int>(copy.size()), &ufo);
    walk(&ufo);
    ufoClose(&ufo);
    return 0;
}
