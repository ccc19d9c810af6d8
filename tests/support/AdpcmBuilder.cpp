#include "support/AdpcmBuilder.h"

#include <cmath>

AdpcmBlock adpcmBlock(int shift, int predictor, uint8_t flags, const std::vector<int>& nibbles) {
    AdpcmBlock b{};
    b[0] = static_cast<uint8_t>((predictor & 0xF) << 4 | (shift & 0xF));
    b[1] = flags;
    for (size_t i = 0; i < 28 && i < nibbles.size(); ++i) {
        const uint8_t n = static_cast<uint8_t>(nibbles[i] & 0xF);
        b[2 + i / 2] |= (i % 2) ? static_cast<uint8_t>(n << 4) : n;
    }
    return b;
}

AdpcmBlock adpcmRamp(int shift, uint8_t flags, int step) {
    std::vector<int> n(28);
    for (int i = 0; i < 28; ++i) {
        n[i] = ((i * step + 8) % 16 + 16) % 16 - 8;
    }
    return adpcmBlock(shift, 0, flags, n);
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
        double s = nibble * std::pow(2.0, 12 - shift) + predicted;
        s = s > 32767 ? 32767 : (s < -32768 ? -32768 : s);
        samples.push_back(static_cast<int16_t>(s));
        s2_ = s1_;
        s1_ = static_cast<int32_t>(s);
    }
}
