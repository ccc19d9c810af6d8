/*
 * Draws a small palettized sheet of marks and synthesizes a family of click sounds, then writes
 * the script code that loads those sounds into a table. The shapes are functions that return
 * palette indices, so each one depends on the palette range filled for it beforehand. The index,
 * the loads and the script all take the sound names from one function, which keeps them in
 * agreement.
 */
#include "support/SampleImpacts.h"

#include <cmath>
#include <cstdio>
#include <cstdint>

#include "support/AdpcmBuilder.h"
#include "support/LevelImage.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

// Counted from the end of the object symbols: the script's symbol for this native is their count
// plus this.
constexpr uint16_t kJitLoadSND = 156;
constexpr uint32_t kRate = 48000;
constexpr float kTwoPi = 6.2831853f;
// A sheet of 4 x 4 cells of 16 texels; cell 0 stays clear for the regions nobody draws with.
constexpr int kCell = 16, kSide = 64;

struct Sheet {
    std::vector<uint32_t> palette = std::vector<uint32_t>(256, 0);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kSide * kSide, 0);
    std::vector<sGDBMAP_REGION> regions;

    // A region's number is its place in the push order, not its cell. The right and bottom edges
    // are one past the last texel: cell 6 gives 32, 16 to 48, 32.
    void region(int cell) {
        const int16_t x = int16_t(cell % 4 * kCell), y = int16_t(cell / 4 * kCell);
        regions.push_back({x, y, int16_t(x + kCell), int16_t(y + kCell)});
    }
    // Draws into a cell with the shape's palette index (0: clear) at each texel's offset from
    // the cell's middle.
    template <class F> void draw(int cell, F shape) {
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                // Offsets are taken at texel centres, so they run from -7.5 to 7.5 and are never
                // 0.
                const float dx = float(x) + 0.5f - kCell / 2.0f,
                            dy = float(y) + 0.5f - kCell / 2.0f;
                pixels[size_t((cell / 4 * kCell + y) * kSide + cell % 4 * kCell + x)] =
                    uint8_t(shape(dx, dy));
            }
        }
    }
    GdbChunks entry(TextureBankBuilder& bank) const {
        return gdbMapEntry({.width = kSide,
                            .height = kSide,
                            .native = bank.picture(kSide, kSide, palette, pixels),
                            .regions = regions});
    }
};

// A dark blot with a soft edge and a glass star: eight cracks from a small ring.
Sheet decalSheet() {
    Sheet s;
    for (int i = 1; i < 16; ++i) {
        // Entries 1 to 15 keep one colour while the opacity in the low byte falls from 255 to 31.
        // The blot's index, 1 + int(r * 2) with r under 7.5, cannot pass 15.
        s.palette[size_t(i)] = 0x10101000u | uint32_t(255 - 16 * (i - 1));
    }
    s.palette[16] = 0xFFFFFFFFu;
    s.palette[17] = 0xE0F0FFA0u;
    s.draw(1, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        return r < 7.5f ? 1 + int(r * 2) : 0;
    });
    s.draw(2, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        const float a = std::atan2(dy, dx);
        const float step = kTwoPi / 8;
        // The distance from the texel to the nearest of eight spokes 45 degrees apart. At 50
        // degrees and r = 6 the nearest spoke is 5 degrees off, so off is about 0.52 and the texel
        // belongs to a crack.
        const float off = r * std::fabs(std::sin(a - step * std::round(a / step)));
        if (r < 1.5f || (r < 7.5f && off < 0.75f)) {
            return 16;
        }
        return std::fabs(r - 4.0f) < 0.5f ? 17 : 0;
    });
    // The explosions' shock ring and glow share the word: a bright ring, a soft white disc.
    for (int i = 0; i < 16; ++i) {
        // Two ramps of 16 entries, at 32 and 48. The ring reaches index 43 at most and the glow
        // 62, so neither runs out of its own ramp.
        s.palette[size_t(32 + i)] = 0xFFE0A000u | uint32_t(255 - 16 * i);
        s.palette[size_t(48 + i)] = 0xFFFFF000u | uint32_t(255 - 16 * i);
    }
    s.draw(3, [](float dx, float dy) {
        const float off = std::fabs(std::sqrt(dx * dx + dy * dy) - 6.0f);
        return off < 1.5f ? 32 + int(off * 8) : 0;
    });
    s.draw(4, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        return r < 7.5f ? 48 + int(r * 2) : 0;
    });
    for (int r = 0; r < 12; ++r) {
        // Regions 4, 8, 6 and 11 show cells 1 to 4; the others share the clear cell 0.
        s.region(r == 4 ? 1 : r == 8 ? 2 : r == 6 ? 3 : r == 11 ? 4 : 0);
    }
    return s;
}

// Two clicks 60 ms apart, higher for a higher word.
GdbChunks clickPair(int word) {
    const int samples = int(kRate) / 8;
    std::vector<int16_t> pcm(size_t(samples), 0);
    const float hz = 900.0f + 60.0f * float(word);
    for (int start : {0, int(kRate) * 6 / 100}) {
        // Each click lasts 480 samples, by which time it has decayed to about a fiftieth. The
        // second starts at sample 2880, well inside the 6000.
        for (int i = 0; i < int(kRate) / 100 && start + i < samples; ++i) {
            const float t = float(i) / float(kRate);
            pcm[size_t(start + i)] =
                int16_t(std::lround(12000 * std::exp(-400 * t) * std::sin(kTwoPi * hz * t)));
        }
    }
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, false)), kRate, float(samples) / kRate);
}

} // namespace

std::string sampleImpactSoundName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "IMPACT%02d", i);
    return name;
}

std::vector<GdbIndexEntry> sampleImpactIndex() {
    std::vector<GdbIndexEntry> index;
    for (int i = 0; i < kSampleImpactSounds; ++i) {
        index.push_back({sampleImpactSoundName(i), GDB_TYPE_SND});
    }
    return index;
}

void sampleImpactSheetLoads(GdbBuilder& loads, TextureBankBuilder& bank) {
    loads.load(kSampleDecalSheet, decalSheet().entry(bank));
}

void sampleImpactSoundLoads(GdbBuilder& loads) {
    for (int i = 0; i < kSampleImpactSounds; ++i) {
        loads.load(sampleImpactSoundName(i), clickPair(i));
    }
}

void sampleImpactSoundTable(ScriptAssembler& a, int objectSymbols) {
    a.dataAlign(4);
    std::vector<uint32_t> names;
    for (int i = 0; i < kSampleImpactSounds; ++i) {
        const std::string name = sampleImpactSoundName(i);
        // The extra byte keeps the name's terminating zero.
        names.push_back(a.dataBytes(name.c_str(), name.size() + 1));
    }
    for (int i = 0; i < kSampleImpactSounds; ++i) {
        a.sym(uint16_t(objectSymbols + kJitLoadSND)).pushData(names[size_t(i)]).xcall(1, 1);
        // Drops the symbol and the one argument, 4 bytes each; the result is fetched afterwards by
        // PUSHRET.
        a.op16(RELEASE, 8);
        // The frame's +8 holds the table's address, and each word takes 4 bytes: sound 5 is stored
        // at byte 20. The address is pushed before the value for the store.
        a.op16(PUSHFRAME, 8).op(LDP).pushi(i * 4).op(ADDPI);
        a.op(PUSHRET).op(STPV);
    }
}
