#pragma once
// Packs an unpacked byte sequence into disc-image blocks (16-bit packed length, LZO1X data of
// one 16,384-byte block, the last one zero padded), as the image reader takes them.
#include "CORE/BLib/StreamImagePS2.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> fuzzPackImage(const uint8_t* data, size_t size) {
    static const bool ready = lzo_init() == LZO_E_OK;
    static std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    if (!ready) {
        return {};
    }
    std::vector<uint8_t> file;
    for (size_t at = 0; at < size; at += kImageBlockSize) {
        std::vector<uint8_t> block(kImageBlockSize, 0);
        size_t n = std::min<size_t>(size - at, kImageBlockSize);
        std::copy(data + at, data + at + n, block.begin());
        std::vector<uint8_t> out(kImageBlockSize + kImageBlockSize / 16 + 64 + 3);
        lzo_uint len = 0;
        lzo1x_1_compress(block.data(), kImageBlockSize, out.data(), &len, work.data());
        file.push_back(static_cast<uint8_t>(len));
        file.push_back(static_cast<uint8_t>(len >> 8));
        file.insert(file.end(), out.begin(), out.begin() + len);
    }
    return file;
}
