#pragma once
// The synthesizer's 4 MB local memory with its page, block and column arrangement. Every
// pixel format sees the same bytes through its own swizzle, so data written in one format
// and read in another comes out as on the console.

#include <cstdint>
#include <memory>

#include "Host/Gs/GsRegs.h"

constexpr uint32_t kGsMemBytes = 4u * 1024 * 1024;
constexpr uint32_t kGsMemWords = kGsMemBytes / 4;

// True for the formats the memory knows.
bool gsPsmValid(uint32_t psm);
// Bits one pixel takes in a transfer (32, 24, 16, 8 or 4); 0 for an unknown format.
int gsPsmTransferBits(uint32_t psm);

// Swizzled addresses. bp is in 256-byte blocks, bw in 64-pixel units; x and y wrap at 2048.
uint32_t gsAddr32(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);   // word index
uint32_t gsAddr32Z(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);  // word index
uint32_t gsAddr16(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);   // halfword index
uint32_t gsAddr16S(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);  // halfword index
uint32_t gsAddr16Z(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);  // halfword index
uint32_t gsAddr16SZ(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y); // halfword index
uint32_t gsAddr8(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);    // byte index
uint32_t gsAddr4(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);    // nibble index

// The same addresses split by row: for every format, the address of (x, y) is
// (base + col[x & 2047]) & mask, in the unit of its gsAddr function (8H, 4HL and 4HH: words).
struct GsRowAddr {
    uint32_t base;
    const uint32_t* col;
    uint32_t mask;
    uint32_t at(uint32_t x) const { return (base + col[x & 2047]) & mask; }
};
// False for a format the memory does not know.
bool gsRowAddr(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t y, GsRowAddr& out);

class GsMemory {
public:
    GsMemory();

    // Raw value of a pixel in its format (24-bit: low 24 bits; 8H, 4HL, 4HH: the index).
    uint32_t read(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const;
    // Writes a pixel; 24-bit and the high-bit formats keep the other bits of their word.
    void write(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t v);
    // Writes n pixels of row y from column x rightwards (wrapping at 2048) as write() would,
    // from whole pixels packed as a transfer packs them: 4, 3, 2 or 1 little-endian bytes
    // each. False, writing nothing, for the 4-bit formats and unknown ones. *changed (when
    // given) is set when a written pixel differs from what the memory held: uploads that send
    // the same texels again every frame must not cost their decoded copies.
    bool writeRun(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                  const uint8_t* src, uint32_t n, bool* changed = nullptr);

    uint32_t* words() { return words_.get(); }
    const uint32_t* words() const { return words_.get(); }
    void clear();

private:
    std::unique_ptr<uint32_t[]> words_;
};
