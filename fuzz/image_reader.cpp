// Reads any bytes as a disc image, then walks chunks from it through a file stream.
// The first byte picks the form: even, the rest is the image file as it stands; odd, the rest
// is an unpacked sequence that is packed here into valid blocks, then damaged at the places
// the next bytes name, so the fuzzer reaches the reader past the decompressor.
#include "FuzzHost.h"
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

#include "FuzzImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("image");
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        // Bytes 1-4: up to four damage points (offset, xor) pairs over the packed file.
        size_t head = size < 9 ? size : 9;
        file = fuzzPackImage(data + head, size - head);
        for (size_t i = 1; i + 1 < head && !file.empty(); i += 2) {
            file[(data[i] * 131u) % file.size()] ^= data[i + 1];
        }
    } else {
        file.assign(data + 1, data + size);
    }
    if (!fuzzWriteFile(host.path, file.data(), file.size())) {
        return 0;
    }

    std::string name = "host0:" + host.name;
    if (strmOpenImage(name.c_str(), 0)) {
        // The reader keeps the addresses of its own stack entries in 32-bit words: its records
        // and destinations lie in static data, not on the fuzzer's stack.
        static sStream s;
        strmOpenFileStream(&s, "any", "rb");
        static sUFO ufo;
        ufoStreamOpen(&s, &ufo);
        static sUFO_ChunkHeader h;
        static int ints[8];
        for (int steps = 0; steps < 10000 && ufoGetChunkHeader(&ufo, &h); ++steps) {
            if (!(h.id & UFO_MASTER_BIT)) {
                if (h.id & 1) {
                    ufoImageRealSkipChunk(&ufo);
                } else {
                    ufoGetChunkData<int>(&ufo, ints, sizeof ints);
                }
            }
            while (ufo.top && !ufoMoreChunks(&ufo)) {
                ufoEndMaster(&ufo);
            }
        }
        ufoClose(&ufo);
        // Then plain reads of odd sizes to the end.
        std::vector<uint8_t> buf(40000);
        for (unsigned want = 1; strmReadingImage(); want = want * 7 % 39999 + 1) {
            if (strmImageRead(buf.data(), want) != want) {
                break;
            }
        }
        strmCloseImage();
    }
    return 0;
}
