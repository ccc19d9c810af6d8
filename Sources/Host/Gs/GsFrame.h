#pragma once
// A captured video frame and what tests and tools do with it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct GsFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top to bottom

    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// FNV-1a over the size and the pixels: stable across runs and machines.
uint64_t gsFrameHash(const GsFrame& frame);
// Writes an uncompressed 24-bit TGA; false when the file cannot be written.
bool gsWriteTga(const char* path, const GsFrame& frame);
// Writes a 24-bit PNG, each row filtered as compresses best; false when the frame is empty or
// the file cannot be written.
bool gsWritePng(const char* path, const GsFrame& frame);
