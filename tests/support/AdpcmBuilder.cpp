/*
 * Builds 4-bit ADPCM test data and decodes it independently. The encoder tries every predictor and
 * shift on each block, scores each pair by decoding as it goes, then packs the winner's nibbles
 * into 16 bytes. Both encoder and decoder carry the last two decoded samples from block to block,
 * so blocks must be handled in order, and a new sound needs a fresh AdpcmReference.
 */
#include "support/AdpcmBuilder.h"

#include <climits>
#include <cmath>

#include "Host/Spu/SpuAdpcm.h"

namespace {
constexpr int kF0[5] = {0, 60, 115, 98, 122};
constexpr int kF1[5] = {0, 0, -52, -55, -60};

// Rounds towards minus infinity, where plain division would round towards zero: -1 gives -(64 /
// 64) = -1, not 0.
int floorDiv64(int v) {
    return v >= 0 ? v / 64 : -((-v + 63) / 64);
}

// One block encoded with a given predictor and shift from the decoder's history; returns the
// summed squared error and leaves the history as the decoder would.
int64_t encodeWith(const int16_t* pcm, int predictor, int shift, int& s1, int& s2,
                   std::vector<int>& nibbles) {
    int64_t error = 0;
    nibbles.assign(28, 0);
    for (int i = 0; i < 28; ++i) {
        const int predicted = floorDiv64(s1 * kF0[predictor] + s2 * kF1[predictor] + 32);
        // Shift must stay within 0 to 12, or the shift count here goes negative.
        const int scale = 1 << (12 - shift);
        const double wanted = double(pcm[i] - predicted) / scale;
        int n = static_cast<int>(std::lround(wanted));
        n = n > 7 ? 7 : (n < -8 ? -8 : n);
        int s = n * scale + predicted;
        s = s > 32767 ? 32767 : (s < -32768 ? -32768 : s);
        nibbles[i] = n;
        error += int64_t(s - pcm[i]) * (s - pcm[i]);
        // The history takes the decoded sample, not the input one, so rounding errors carry into
        // later predictions just as they do in playback.
        s2 = s1;
        s1 = s;
    }
    return error;
}
} // namespace

AdpcmBlock adpcmBlock(int shift, int predictor, uint8_t flags, const std::vector<int>& nibbles) {
    AdpcmBlock b{};
    b[0] = static_cast<uint8_t>((predictor & 0xF) << 4 | (shift & 0xF));
    b[1] = flags;
    for (size_t i = 0; i < 28 && i < nibbles.size(); ++i) {
        const uint8_t n = static_cast<uint8_t>(nibbles[i] & 0xF);
        // Even samples fill the low half of a byte and odd ones the high half; OR works because
        // the block starts zeroed.
        b[2 + i / 2] |= (i % 2) ? static_cast<uint8_t>(n << 4) : n;
    }
    return b;
}

AdpcmBlock adpcmRamp(int shift, uint8_t flags, int step) {
    std::vector<int> n(28);
    for (int i = 0; i < 28; ++i) {
        // The second modulo keeps negative steps in range: i = 9 with step -1 gives -1, then 15,
        // then 7.
        n[i] = ((i * step + 8) % 16 + 16) % 16 - 8;
    }
    return adpcmBlock(shift, 0, flags, n);
}

std::vector<AdpcmBlock> adpcmEncode(const std::vector<int16_t>& pcm, bool loop) {
    std::vector<int16_t> padded = pcm;
    // 30 samples grow to 56; empty input still yields one silent block.
    padded.resize((pcm.size() + 27) / 28 * 28 + (pcm.empty() ? 28 : 0));
    std::vector<AdpcmBlock> blocks;
    int s1 = 0, s2 = 0;
    for (size_t at = 0; at < padded.size(); at += 28) {
        int64_t best = INT64_MAX;
        int bestPredictor = 0, bestShift = 0;
        for (int predictor = 0; predictor < 5; ++predictor) {
            for (int shift = 0; shift <= 12; ++shift) {
                // Trials run on copies, so losing ones leave the real history untouched.
                int t1 = s1, t2 = s2;
                std::vector<int> nibbles;
                const int64_t error = encodeWith(&padded[at], predictor, shift, t1, t2, nibbles);
                if (error < best) {
                    best = error;
                    bestPredictor = predictor;
                    bestShift = shift;
                }
            }
        }
        std::vector<int> nibbles;
        // Repeats the winning trial on the real history to advance it for the next block.
        encodeWith(&padded[at], bestPredictor, bestShift, s1, s2, nibbles);
        const bool last = at + 28 == padded.size();
        uint8_t flags = 0;
        if (loop && at == 0) {
            flags |= SPU_FLAG_LOOP_START;
        }
        if (last) {
            flags |= loop ? SPU_FLAG_END | SPU_FLAG_REPEAT : SPU_FLAG_END;
        }
        blocks.push_back(adpcmBlock(bestShift, bestPredictor, flags, nibbles));
    }
    return blocks;
}

std::vector<uint8_t> adpcmBytes(const std::vector<AdpcmBlock>& blocks) {
    std::vector<uint8_t> out;
    for (const AdpcmBlock& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

void AdpcmReference::decode(const uint8_t* block) {
    static const int f0[5] = {0, 60, 115, 98, 122};
    static const int f1[5] = {0, 0, -52, -55, -60};
    int shift = block[0] & 0xF;
    if (shift >= 13) {
        shift = 9;
    }
    int predictor = block[0] >> 4;
    if (predictor > 4) {
        predictor = 0;
    }
    for (int i = 0; i < 28; ++i) {
        int nibble = (block[2 + i / 2] >> (4 * (i % 2))) & 0xF;
        if (nibble >= 8) {
            nibble -= 16;
        }
        const double predicted =
            std::floor((s1_ * f0[predictor] + s2_ * f1[predictor] + 32) / 64.0);
        // Every term is a whole number, so the later casts lose nothing.
        double s = nibble * std::pow(2.0, 12 - shift) + predicted;
        s = s > 32767 ? 32767 : (s < -32768 ? -32768 : s);
        samples.push_back(static_cast<int16_t>(s));
        s2_ = s1_;
        s1_ = static_cast<int32_t>(s);
    }
}
