#pragma once
// The sound processor's 4-bit ADPCM: 16-byte blocks of 28 samples. Byte 0 holds the shift
// (low nibble) and the predictor (high nibble), byte 1 the flags, bytes 2 to 15 the samples,
// low nibble first.

#include <cstdint>

constexpr uint32_t SPU_BLOCK_BYTES = 16;
constexpr int SPU_BLOCK_SAMPLES = 28;

// Block flags.
constexpr uint8_t SPU_FLAG_END = 0x1;        // the voice leaves the block at its end
constexpr uint8_t SPU_FLAG_REPEAT = 0x2;     // ... and goes on at the loop address
constexpr uint8_t SPU_FLAG_LOOP_START = 0x4; // the block's address becomes the loop address

// The decoder's history: the last sample and the one before it.
struct SpuAdpcmHistory {
    int32_t s1 = 0;
    int32_t s2 = 0;
};

// Decodes one block into 28 samples, clamped to 16 bits, and advances the history.
void spuDecodeBlock(const uint8_t* block, int16_t* out, SpuAdpcmHistory& history);
