/*
 * Decodes a PNG held whole in memory into packed pixels. One pass over the chunks checks each
 * checksum, takes the size from the header and gathers the compressed data. That data is then
 * inflated in one go and the rows are unfiltered top to bottom, each needing the decoded row
 * above. A failed check returns an empty frame.
 */
#include "support/PngReader.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <zlib.h>

namespace {

uint32_t big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

GsFrame readPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    GsFrame frame;
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
        return frame;
    }
    std::vector<uint8_t> packed;
    int width = 0, height = 0;
    bool ended = false;
    for (size_t at = 8; at + 12 <= file.size() && !ended;) {
        const uint32_t length = big32(&file[at]);
        // The 12 bytes are length, type and checksum, which the stored length leaves out; a
        // 13-byte IHDR at 8 puts the next chunk at 33.
        if (at + 12 + length > file.size()) {
            return {};
        }
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = type + 4;
        if (crc32(0, type, 4 + length) != big32(data + length)) {
            return {};
        }
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = int(big32(data));
            height = int(big32(data + 4));
            // Accepts only 8 bits a channel, RGB and no interlacing, the one layout the row loop
            // handles.
            if (data[8] != 8 || data[9] != 2 || data[12] != 0) {
                return {};
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The chunks split one zlib stream at arbitrary points, so they are joined before
            // inflating.
            packed.insert(packed.end(), data, data + length);
        }
        ended = std::memcmp(type, "IEND", 4) == 0;
        at += 12 + length;
    }
    const size_t stride = size_t(width) * 3;
    // Each row is led by its filter byte: 2 by 2 pixels take (6 + 1) * 2 = 14 bytes.
    std::vector<uint8_t> raw((stride + 1) * size_t(height));
    uLongf size = uLongf(raw.size());
    if (!ended || width <= 0 ||
        uncompress(raw.data(), &size, packed.data(), uLong(packed.size())) != Z_OK ||
        size != raw.size()) {
        return {};
    }
    std::vector<uint8_t> above(stride, 0), row(stride);
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = &raw[size_t(y) * (stride + 1)];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                      pc = std::abs(p - c);
            // Ties go to left, then above: a = 10, b = 20, c = 12 gives p = 18, distances 8, 2 and
            // 6, so b.
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
            // The sum wraps at 256, as the filters require: 200 + 100 gives 44.
            row[i] = uint8_t(line[1 + i] + (line[0] < 5 ? predicted[line[0]] : 0));
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = &row[size_t(x) * 3];
            frame.pixels.push_back(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]);
        }
        above = row;
    }
    return frame;
}
