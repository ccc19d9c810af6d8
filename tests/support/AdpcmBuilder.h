#pragma once
// Hand-made 4-bit ADPCM blocks for sound tests, and a reference decoder written from the
// formula (independent of the host's decoder):
//   sample = nibble x 2^(12 - shift) + floor((s1 x f0 + s2 x f1 + 32) / 64), clamped,
// with the predictor pairs (f0, f1) = (0, 0), (60, 0), (115, -52), (98, -55), (122, -60), and a
// shift of 13 to 15 acting as 9.

#include <array>
#include <cstdint>
#include <vector>

using AdpcmBlock = std::array<uint8_t, 16>;

// One block; nibbles are -8 to 7, the first 28 of the list (missing ones are 0).
AdpcmBlock adpcmBlock(int shift, int predictor, uint8_t flags, const std::vector<int>& nibbles);
// A block whose nibbles run i * step (wrapping in -8..7), predictor 0.
AdpcmBlock adpcmRamp(int shift, uint8_t flags, int step = 1);
// Encodes 16-bit samples (padded with silence to whole blocks of 28), choosing for each block
// the predictor and shift that decode closest to it, with the decoder's own rounding and
// clamping followed as it goes. A loop marks the first block as its start and the last as
// repeating; otherwise the last block ends the sound.
std::vector<AdpcmBlock> adpcmEncode(const std::vector<int16_t>& pcm, bool loop);
// The blocks' bytes, one after another.
std::vector<uint8_t> adpcmBytes(const std::vector<AdpcmBlock>& blocks);

class AdpcmReference {
public:
    // Appends the 28 samples of one block.
    void decode(const uint8_t* block);
    void decode(const AdpcmBlock& block) { decode(block.data()); }
    std::vector<int16_t> samples;

private:
    int32_t s1_ = 0;
    int32_t s2_ = 0;
};
