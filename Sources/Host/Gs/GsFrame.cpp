#include "Host/Gs/GsFrame.h"

#include <cstdio>
#include <vector>

uint64_t gsFrameHash(const GsFrame& frame) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 255;
            h *= 0x100000001b3ull;
        }
    };
    mix(uint32_t(frame.width));
    mix(uint32_t(frame.height));
    for (uint32_t p : frame.pixels)
        mix(p);
    return h;
}

bool gsWriteTga(const char* path, const GsFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > 65535 || frame.height > 65535)
        return false;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = uint8_t(frame.width);
    header[13] = uint8_t(frame.width >> 8);
    header[14] = uint8_t(frame.height);
    header[15] = uint8_t(frame.height >> 8);
    header[16] = 24;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> row(size_t(frame.width) * 3);
    for (int y = frame.height - 1; ok && y >= 0; --y) { // rows bottom to top
        for (int x = 0; x < frame.width; ++x) {
            uint32_t p = frame.at(x, y);
            row[x * 3 + 0] = uint8_t(p);
            row[x * 3 + 1] = uint8_t(p >> 8);
            row[x * 3 + 2] = uint8_t(p >> 16);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}
