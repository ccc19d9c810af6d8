/*
 * Turns each 4-bit code into a sample by adding it, scaled, to a prediction from the two samples
 * before; the caller's history links blocks, so a stream's blocks must be decoded in order.
 */
#include "Host/Spu/SpuAdpcm.h"

namespace {
// The published predictor pairs, in 64ths.
constexpr int32_t kPos[5] = {0, 60, 115, 98, 122};
constexpr int32_t kNeg[5] = {0, 0, -52, -55, -60};
} // namespace

void spuDecodeBlock(const uint8_t* block, int16_t* out, SpuAdpcmHistory& history) {
    int shift = block[0] & 0x0F;
    int predictor = (block[0] >> 4) & 0x0F;
    // Reserved values: the hardware treats shifts 13 to 15 as 9; predictors past the table
    // act as none.
    if (shift > 12) {
        shift = 9;
    }
    if (predictor > 4) {
        predictor = 0;
    }
    const int32_t f0 = kPos[predictor];
    const int32_t f1 = kNeg[predictor];
    int32_t s1 = history.s1;
    int32_t s2 = history.s2;
    for (int i = 0; i < SPU_BLOCK_SAMPLES; ++i) {
        const uint8_t byte = block[2 + i / 2];
        const int nibble = (i & 1) ? (byte >> 4) : (byte & 0x0F);
        // The nibble's top bit lands in bit 15 as the sign: nibble 9 with shift 4 gives -28672 >>
        // 4 = -1792.
        const int32_t raw = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12)) >> shift;
        int32_t s = raw + ((s1 * f0 + s2 * f1 + 32) >> 6);
        if (s > 32767) {
            s = 32767;
        } else if (s < -32768) {
            s = -32768;
        }
        out[i] = static_cast<int16_t>(s);
        // History takes the clamped sample, so later predictions build on what was output.
        s2 = s1;
        s1 = s;
    }
    history.s1 = s1;
    history.s2 = s2;
}
