/*
 * Makes the sample's explosions: a paletted sheet of fireball frames and a column, three
 * synthesised blast sounds, and the script code that loads these and sets off blasts on a timer.
 * The pixel functions pick a heat and an alpha, which entry turns into an index that palette must
 * lay out the same way. The database entries and the script's load calls share the same name
 * constants, and this is how the script finds what was packed.
 */
#include "support/SampleExplosions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "support/AdpcmBuilder.h"
#include "support/FixedNoise.h"
#include "support/LevelImage.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr float kPi = 3.14159265f;
// The game library's natives follow the engine's; the explosion is its native 20.
constexpr uint16_t kSpawnExplosion = 189 + 20;
// Like kSpawnExplosion, these are offsets from the `objects` base that the caller passes in.
constexpr uint16_t kJitLoadMap = 150;
constexpr uint16_t kJitLoadSND = 156;
constexpr int kSheetWidth = 256;
constexpr int kCellsPerRow = kSheetWidth / kSampleFireballCell;

// Palette: 0 clear, then 16 heats (dark red to pale yellow) of 15 alphas each.
constexpr int kHeats = 16, kAlphas = 15;
// The index comes to h * 15 + a, from 1 to 240: heat 0.5 and alpha 0.5 both round to 8 and give
// 128. An alpha that rounds to 0 takes the clear entry whatever the heat. The clamps matter, as
// the middle of the fireball's first frame asks for a heat near 1.1.
uint8_t entry(float heat, float alpha) {
    const int a = std::clamp(int(std::lround(alpha * kAlphas)), 0, kAlphas);
    if (a == 0) {
        return 0;
    }
    const int h = std::clamp(int(std::lround(heat * (kHeats - 1))), 0, kHeats - 1);
    return uint8_t(1 + h * kAlphas + a - 1);
}

// Blends each channel linearly between the two stops around h. Heat 7 lies halfway from 5 to 9 and
// gives 0xE85414.
uint32_t heatColour(int h) {
    // Stops of the ramp: (heat, 0xRRGGBB).
    const std::pair<int, uint32_t> stops[] = {
        {0, 0x701008}, {5, 0xD03010}, {9, 0xFF7818}, {13, 0xFFC040}, {15, 0xFFF0B0}};
    for (size_t s = 1; s < std::size(stops); ++s) {
        if (h <= stops[s].first) {
            const auto [h0, c0] = stops[s - 1];
            const auto [h1, c1] = stops[s];
            const float k = float(h - h0) / float(h1 - h0);
            uint32_t rgb = 0;
            for (int shift : {16, 8, 0}) {
                const float a = float((c0 >> shift) & 0xFF), b = float((c1 >> shift) & 0xFF);
                rgb |= uint32_t(std::lround(a + (b - a) * k)) << shift;
            }
            return rgb;
        }
    }
    return stops[std::size(stops) - 1].second;
}

std::vector<uint32_t> palette() {
    std::vector<uint32_t> p(256, 0);
    for (int h = 0; h < kHeats; ++h) {
        for (int a = 1; a <= kAlphas; ++a) {
            // The index must match entry's. The colour fills the upper 24 bits and the alpha the
            // low byte, in steps of 17 up to 255; entry 0 and those above 240 stay zero.
            p[size_t(1 + h * kAlphas + a - 1)] = heatColour(h) << 8 | uint32_t(a * 255 / kAlphas);
        }
    }
    return p;
}

// Rises from 0 at e0 to 1 at e1, flat at both ends; the two edges must differ, as their distance
// is the divisor.
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Frame k of the flip-book at dx, dy texels from the cell's middle: a lumpy ball that grows,
// cools from its middle outwards, opens a hole in its middle and fades. Its rim stays inside the
// cell, which keeps a clear border.
uint8_t fireball(int k, float dx, float dy) {
    const float t = float(k) / float(kSampleFireballFrames - 1);
    const float angle = std::atan2(dy, dx);
    // Whole multiples of the angle let the outline close without a seam where atan2 jumps from pi
    // to -pi. The terms in k shift the lumps from frame to frame.
    const float lumps = 1.0f + 0.1f * std::sin(5 * angle + 1.3f * float(k)) +
                        0.05f * std::sin(9 * angle - 0.7f * float(k));
    // At most 12.5 * 1.15, about 14.4 texels, in the last frame.
    const float radius = (5.0f + 7.5f * std::sqrt(t)) * lumps;
    const float u = std::hypot(dx, dy) / radius;
    // Leaving here also keeps the base of the pow below positive.
    if (u >= 1.0f) {
        return 0;
    }
    // The hole starts once t passes 0.35. In the last frame it is empty out to 0.55 of the radius
    // and fully open to the flame from 0.8, with the alpha there cut to a fifth.
    const float hole = t > 0.35f ? 0.8f * (t - 0.35f) / 0.65f : 0.0f;
    const float open = hole > 0.0f ? smoothstep(hole - 0.25f, hole, u) : 1.0f;
    const float alpha = std::pow(1.0f - u * u, 0.6f) * open * (1.0f - 0.8f * t);
    const float heat = 0.5f * (1.0f - u) + 0.6f * (1.0f - t);
    return entry(heat, alpha);
}

// The column: full and hot at its top, thinning and fading downwards.
uint8_t column(float dx, float dy) {
    const float down = std::clamp((dy + 14.0f) / 28.0f, 0.0f, 1.0f);
    if (std::fabs(dy) >= 14.0f) {
        return 0;
    }
    // The half width shrinks from 12 texels at the top to 4 at the bottom.
    const float width = 12.0f - 8.0f * down;
    const float side = std::fabs(dx) / width;
    if (side >= 1.0f) {
        return 0;
    }
    return entry(1.0f - 0.4f * down, (1.0f - side * side) * (1.0f - 0.85f * down));
}

constexpr float kTwoPi = 2 * kPi;

// The extra byte stores the terminating zero.
uint32_t dataString(ScriptAssembler& a, const char* text) {
    return a.dataBytes(text, std::strlen(text) + 1);
}

} // namespace

HudSheet sampleFireballSheet() {
    HudSheet s;
    s.word = kSampleFireballWord;
    s.width = kSheetWidth;
    const int cells = kSampleFireballFrames + 1;
    // Rounds up, so a partly filled last row still gets its full height.
    s.height = kSampleFireballCell * ((cells + kCellsPerRow - 1) / kCellsPerRow);
    s.palette = palette();
    s.pixels.assign(size_t(s.width * s.height), 0);
    const float half = float(kSampleFireballCell) / 2.0f;
    for (int c = 0; c < cells; ++c) {
        const int x0 = (c % kCellsPerRow) * kSampleFireballCell;
        const int y0 = (c / kCellsPerRow) * kSampleFireballCell;
        for (int j = 0; j < kSampleFireballCell; ++j) {
            for (int i = 0; i < kSampleFireballCell; ++i) {
                // Measured from texel centres, so the cell is sampled evenly about its middle.
                const float dx = float(i) + 0.5f - half, dy = float(j) + 0.5f - half;
                s.pixels[size_t((y0 + j) * s.width + x0 + i)] =
                    c == kSampleColumnRegion ? column(dx, dy) : fireball(c, dx, dy);
            }
        }
        // Pushed in cell order, so a region's number is its cell's number; the right and bottom
        // edges are exclusive.
        s.regions.push_back({int16_t(x0), int16_t(y0), int16_t(x0 + kSampleFireballCell),
                             int16_t(y0 + kSampleFireballCell)});
    }
    return s;
}

GdbChunks sampleFireballEntry(TextureBankBuilder& bank) {
    const HudSheet s = sampleFireballSheet();
    return gdbMapEntry(
        {.width = int16_t(s.width),
         .height = int16_t(s.height),
         .native = bank.picture(unsigned(s.width), unsigned(s.height), s.palette, s.pixels),
         .regions = s.regions});
}

// Blasts 0, 1 and 2 last 0.5, 0.8 and 1.1 seconds over thumps of 70, 55 and 40 Hz. An index of 4
// or more would make `bright` negative and its square root invalid.
std::vector<int16_t> sampleBlastPcm(int i) {
    // The bigger, the longer, the darker and the deeper its thump.
    const float seconds = 0.5f + 0.3f * float(i);
    const float bright = 0.35f - 0.1f * float(i);
    const float thump = 70.0f - 15.0f * float(i);
    FixedNoise noise(uint32_t(101 + i));
    const int n = int(seconds * float(kSampleBlastRate));
    std::vector<int16_t> pcm(size_t(n), 0);
    float low = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float t = float(k) / float(kSampleBlastRate);
        // A 4 ms rise starts the sound from zero without a click, and the decay falls to exp(-5),
        // under 1%, by the end whatever the length.
        const float envelope = std::min(1.0f, t / 0.004f) * std::exp(-5.0f * t / seconds);
        // A one-pole low-pass: the smaller `bright`, the duller the noise. Dividing by its square
        // root below makes up for most of the loudness the filter takes away.
        low += bright * (noise.next() - low);
        const float v = envelope * (26000.0f * low / std::sqrt(bright) +
                                    9000.0f * std::sin(kTwoPi * thump * t));
        pcm[size_t(k)] = int16_t(std::lround(std::clamp(v, -32000.0f, 32000.0f)));
    }
    return pcm;
}

GdbChunks sampleBlastSound(int i) {
    const std::vector<int16_t> pcm = sampleBlastPcm(i);
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, false)), kSampleBlastRate,
                         float(pcm.size()) / float(kSampleBlastRate));
}

std::vector<GdbIndexEntry> sampleExplosionIndex() {
    std::vector<GdbIndexEntry> index = {{kSampleFireballName, GDB_TYPE_MAP}};
    for (const char* name : kSampleBlastSoundNames) {
        index.push_back({name, GDB_TYPE_SND});
    }
    return index;
}

std::vector<uint8_t> sampleBlastSoundLoads() {
    GdbBuilder loads;
    for (int i = 0; i < 3; ++i) {
        loads.load(kSampleBlastSoundNames[i], sampleBlastSound(i));
    }
    return loads.sequence();
}

// Frame: the table +8.
void sampleExplosionEffectWords(ScriptAssembler& a, int objects) {
    const uint32_t name = dataString(a, kSampleFireballName);
    // The slot's address is pushed first and waits under the call; the returned handle is then
    // stored through it. The release of 8 bytes drops the symbol and the one argument.
    a.op16(PUSHFRAME, 8).op(LDP).pushi(kSampleFireballWord * 4).op(ADDPI);
    a.sym(uint16_t(objects + kJitLoadMap)).pushData(name).xcall(1, 1).op16(RELEASE, 8);
    a.op(PUSHRET).op(STPV);
}

void sampleBlastSoundTable(ScriptAssembler& a, int objects) {
    for (int i = 0; i < 3; ++i) {
        const uint32_t name = dataString(a, kSampleBlastSoundNames[i]);
        a.op16(PUSHFRAME, 8).op(LDP).pushi(kSampleBlastSoundWords[i] * 4).op(ADDPI);
        a.sym(uint16_t(objects + kJitLoadSND)).pushData(name).xcall(1, 1).op16(RELEASE, 8);
        a.op(PUSHRET).op(STPV);
    }
}

void sampleExplosionDriver(ScriptAssembler& a, int objects, uint32_t frames) {
    a.dataAlign(4);
    // These words live in the script's data, so they carry the clock from one call to the next.
    const uint32_t elapsed = a.dataFloat(0.0f);
    const uint32_t next = a.dataFloat(kSampleBlastFirst);
    const uint32_t bigDone = a.dataWord(0);
    const uint32_t smallAt = a.dataBytes(kSampleBlastAt, sizeof kSampleBlastAt);
    const uint32_t bigAt = a.dataBytes(kSampleBigBlastAt, sizeof kSampleBigBlastAt);
    const uint16_t spawn = uint16_t(objects + kSpawnExplosion);
    enum : int32_t { kSmall = 0, kLarge = 2 };

    // Frame: the seconds +8.
    const std::string f = kSampleExplosionDriverLabel;
    a.label(f).enter();
    // A reload keeps the script's data: its first frame starts the clock again.
    a.pushData(frames).op(LDI).pushi(1).op(EQI).jump(JZ, f + ".going");
    a.pushData(elapsed).pushf(0.0f).op(STFV);
    a.pushData(next).pushf(kSampleBlastFirst).op(STFV);
    a.pushData(bigDone).pushi(0).op(STIV);
    a.label(f + ".going");
    a.pushData(elapsed).pushData(elapsed).op(LDF).op16(PUSHFRAME, 8).op(LDF).op(ADDF).op(STFV);
    a.pushData(elapsed).op(LDF).pushData(next).op(LDF).op(GEF).jump(JZ, f + ".noSmall");
    a.sym(spawn).pushData(smallAt).pushi(kSmall).xcall(2, 0).op16(RELEASE, 12);
    // Steps from the due time and not from the clock, so late frames add no drift. One call sets
    // off at most one small blast, and a long frame's backlog is worked off over the calls that
    // follow.
    a.pushData(next).pushData(next).op(LDF).pushf(kSampleBlastEvery).op(ADDF).op(STFV);
    a.label(f + ".noSmall");
    // The flag limits the big blast to once per run of the clock; the reset above arms it again.
    a.pushData(bigDone).op(LDI).jump(JNZ, f + ".done");
    a.pushData(elapsed).op(LDF).pushf(kSampleBigBlastTime).op(GEF).jump(JZ, f + ".done");
    a.sym(spawn).pushData(bigAt).pushi(kLarge).xcall(2, 0).op16(RELEASE, 12);
    a.pushData(bigDone).pushi(1).op(STIV);
    a.label(f + ".done");
    a.leave();
}
