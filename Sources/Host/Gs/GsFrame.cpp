/*
 * Reduces a frame to a 64-bit hash or writes it to disk as TGA or PNG. The TGA goes out row by row
 * as it is converted. The PNG is built whole in memory first: each row passes through filterRow,
 * all rows together through zlib, and the result into checksummed chunks. The two formats want
 * opposite byte orders, blue first for TGA and red first for PNG. No state is kept between calls.
 */
#include "Host/Gs/GsFrame.h"

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <zlib.h>

uint64_t gsFrameHash(const GsFrame& frame) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 255;
            h *= 0x100000001b3ull;
        }
    };
    // The size goes in first, so a 2x3 and a 3x2 frame with the same pixels hash differently.
    mix(uint32_t(frame.width));
    mix(uint32_t(frame.height));
    for (uint32_t p : frame.pixels)
        mix(p);
    return h;
}

bool gsWriteTga(const char* path, const GsFrame& frame) {
    // The header holds each size in 16 bits, hence the upper limit.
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
    // The descriptor byte, header[17], stays 0, which puts the origin at the bottom left, so the
    // last row is written first.
    for (int y = frame.height - 1; ok && y >= 0; --y) { // rows bottom to top
        for (int x = 0; x < frame.width; ++x) {
            uint32_t p = frame.at(x, y);
            row[x * 3 + 0] = uint8_t(p);
            row[x * 3 + 1] = uint8_t(p >> 8);
            row[x * 3 + 2] = uint8_t(p >> 16);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose stands before ok so that the file is closed even after a failed write; its own
    // failure counts too, since buffered bytes may be flushed only here.
    return std::fclose(f) == 0 && ok;
}

namespace {

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0})
        out.push_back(uint8_t(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putBig32(out, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so it starts after the length
    // just written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// The row filtered four ways (none, left, up, average; the fifth, Paeth, gains little on
// synthesized frames), keeping the one whose bytes lie nearest zero: the usual guess at what
// deflates best.
void filterRow(const std::vector<uint8_t>& row, const std::vector<uint8_t>& above,
               std::vector<uint8_t>& out) {
    // above must be as long as row. With above all zero, the row 10 10 10 12 12 12 costs 66
    // unfiltered, 36 by left, 66 by up and 51 by average, so 1 10 10 10 2 2 2 is appended. A tie
    // keeps the lower type.
    const size_t n = row.size();
    std::vector<uint8_t> best, trial(n);
    long bestCost = -1;
    for (uint8_t type = 0; type < 4; ++type) {
        long cost = 0;
        for (size_t i = 0; i < n; ++i) {
            const int left = i >= 3 ? row[i - 3] : 0, up = above[i];
            const int predicted = type == 0   ? 0
                                  : type == 1 ? left
                                  : type == 2 ? up
                                              : (left + up) / 2;
            trial[i] = uint8_t(row[i] - predicted);
            // Taken as signed, a difference of 255 counts as 1, being a step of -1.
            cost += std::abs(int(int8_t(trial[i])));
        }
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best.assign(1, type);
            best.insert(best.end(), trial.begin(), trial.end());
        }
    }
    out.insert(out.end(), best.begin(), best.end());
}

} // namespace

bool gsWritePng(const char* path, const GsFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != size_t(frame.width) * size_t(frame.height))
        return false;
    std::vector<uint8_t> raw, row(size_t(frame.width) * 3), above(row.size(), 0);
    raw.reserve((row.size() + 1) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const uint32_t p = frame.at(x, y);
            row[size_t(x) * 3 + 0] = uint8_t(p >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p);
        }
        filterRow(row, above, raw);
        // The next row is predicted from this one unfiltered; the old buffer, now in row, is
        // wholly overwritten. The first row sees zeros above it.
        above.swap(row);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, uint32_t(frame.width));
    putBig32(header, uint32_t(frame.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits a channel, RGB, no interlace
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});
    // Opened only after compression has succeeded, so a failure before this point leaves an
    // existing file as it was.
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}
