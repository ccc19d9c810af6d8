#include "support/SampleParticles.h"

#include <cmath>
#include <cstring>
#include <string>

#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

using namespace vsm;

namespace {

// The game library's natives follow the engine's.
constexpr uint16_t kLibraryNatives = 189;
enum : uint16_t {
    kSpawnSparkEx = 6,
    kSpawnSmokeEx = 8,
    kDynamicSmokeEx = 9,
    kSmokeFlagsEx = 10,
    kSmokePalEx = 13
};
// A drop collides and splashes where it lands.
constexpr uint32_t kDropFlags = 0x3;

float softDisc(float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy) / 7.5f;
    return d >= 1.0f ? 0.0f : (1.0f - d) * (1.0f - d) * (1.6f - 0.6f * d);
}

float ring(float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    const float off = std::fabs(d - 5.5f) / 1.6f;
    return off >= 1.0f ? 0.0f : 1.0f - off * off;
}

// Three overlapping discs, placed by the region.
float blot(int region, float dx, float dy) {
    const float k = float(region);
    const float cx[3] = {0.0f, 2.5f * std::cos(k), -2.0f * std::sin(2 * k)};
    const float cy[3] = {0.0f, 2.5f * std::sin(k), 2.0f * std::cos(2 * k)};
    const float r[3] = {4.5f, 3.0f, 2.5f};
    float a = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = std::sqrt((dx - cx[i]) * (dx - cx[i]) + (dy - cy[i]) * (dy - cy[i]));
        a = std::fmax(a, d >= r[i] ? 0.0f : 1.0f - (d / r[i]) * (d / r[i]) * 0.5f);
    }
    return a;
}

// Full at the top, thinning and fading toward the bottom, soft at the sides.
float column(int region, float dx, float dy) {
    const float down = (dy + 8.0f) / 16.0f;
    const float width = 7.0f - 3.0f * down + (region == 16 ? 0.8f * std::sin(dy) : 0.0f);
    const float side = std::fabs(dx) / width;
    return side >= 1.0f ? 0.0f : (1.0f - side * side) * (1.0f - 0.8f * down);
}

// The driver's data: each record's words, vectors held beside it. A vector word is filled in
// by the script with the vector's address, which only the loaded module knows.
struct Record {
    uint32_t at = 0;
    std::vector<std::pair<int, uint32_t>> vectors; // record word, vector's data offset
};

uint32_t vector(ScriptAssembler& a, float x, float y, float z) {
    const float v[3] = {x, y, z};
    return a.dataBytes(v, sizeof v);
}

// position, velocity, lifetime, tail time, width, two colours, acceleration, grow time
Record sparkRecord(ScriptAssembler& a, const float at[3], const float v[3]) {
    Record r;
    const uint32_t position = vector(a, at[0], at[1], at[2]);
    const uint32_t velocity = vector(a, v[0], v[1], v[2]);
    const uint32_t acceleration = vector(a, 0, 0, -150);
    r.at = a.dataWord(0);
    a.dataWord(0);
    a.dataFloat(1.4f);
    a.dataFloat(0.06f);
    a.dataFloat(1.0f);
    a.dataWord(0xFFF070FFu);
    a.dataWord(0xFF301000u);
    a.dataWord(0);
    a.dataFloat(0.0f);
    r.vectors = {{0, position}, {1, velocity}, {7, acceleration}};
    return r;
}

struct SmokeLook {
    float lifetime, startSize, endSize;
    int curve;
    uint32_t colourA, colourB; // colourA is the palette with a palette record
    float grow, angle, spin;
};

// position, velocity, lifetime, sizes, curve, colours (or a palette), acceleration, grow,
// angle and spin ranges.
Record smokeRecord(ScriptAssembler& a, const float at[3], const float* v, const float* acc,
                   const SmokeLook& look, bool palette) {
    Record r;
    const uint32_t position = vector(a, at[0], at[1], at[2]);
    const uint32_t velocity = v ? vector(a, v[0], v[1], v[2]) : 0;
    const uint32_t acceleration = acc ? vector(a, acc[0], acc[1], acc[2]) : 0;
    r.at = a.dataWord(0);
    a.dataWord(0);
    a.dataFloat(look.lifetime);
    a.dataFloat(look.startSize);
    a.dataFloat(look.endSize);
    a.dataWord(uint32_t(look.curve));
    a.dataWord(look.colourA);
    if (!palette) {
        a.dataWord(look.colourB);
    }
    a.dataWord(0);
    a.dataFloat(look.grow);
    a.dataFloat(look.angle);
    a.dataFloat(look.spin);
    const int acc_ = palette ? 7 : 8;
    r.vectors = {{0, position}};
    if (v) {
        r.vectors.push_back({1, velocity});
    }
    if (acc) {
        r.vectors.push_back({acc_, acceleration});
    }
    return r;
}

// Fills a record's vector words, then calls the native with it.
void spawn(ScriptAssembler& a, uint16_t native, const Record& r) {
    for (const auto& [word, offset] : r.vectors) {
        a.pushData(r.at + 4 * uint32_t(word)).pushData(offset).op(STPV);
    }
    a.sym(native).pushData(r.at).xcall(1, 0).op16(RELEASE, 8);
}

// Jumps past what follows unless frames % every == at.
void every(ScriptAssembler& a, uint32_t frames, int every, int at, const std::string& skip) {
    a.pushData(frames).op(LDI).pushi(every).op(MODI).pushi(at).op(EQI).jump(JZ, skip);
}

} // namespace

float particleShape(int region, float dx, float dy) {
    switch (region) {
        case 7:
        case 11:
        case 20:
            return softDisc(dx, dy);
        case 4: {
            const float d = std::sqrt(dx * dx + dy * dy);
            return d < 2.5f ? 1.0f : d < 3.5f ? 3.5f - d : 0.0f;
        }
        case 3:
        case 6:
        case 18:
        case 19:
            return ring(dx, dy);
        case 12:
        case 13:
        case 14:
            return blot(region, dx, dy);
        case 15:
        case 16:
            return column(region, dx, dy);
        default:
            return -1.0f;
    }
}

std::vector<uint32_t> samplePaletteCounts() {
    std::vector<uint32_t> counts(20, 2);
    counts[0] = 4;
    counts[16] = counts[17] = counts[18] = 3;
    return counts;
}

std::vector<uint32_t> samplePaletteColours() {
    std::vector<uint32_t> colours = {0xFFE070A0u, 0xFF7020C0u, 0x605858A0u, 0x40404000u};
    for (int i = 1; i < 16; ++i) {
        colours.insert(colours.end(), {0xA0A0A0C0u, 0x60606000u});
    }
    colours.insert(colours.end(), {0xA0D0FFE0u, 0x4080D0A0u, 0x2050A000u}); // water
    colours.insert(colours.end(), {0x8A6A40E0u, 0x604828A0u, 0x40301800u}); // mud
    colours.insert(colours.end(), {0xA01010E0u, 0x700808A0u, 0x40000000u}); // blood
    colours.insert(colours.end(), {0xFFFFFFC0u, 0xE0F0FF00u});              // ripples
    return colours;
}

SampleParticleTables sampleParticleTables(ScriptAssembler& a) {
    a.dataAlign(4);
    const std::vector<uint32_t> counts = samplePaletteCounts();
    const std::vector<uint32_t> colours = samplePaletteColours();
    SampleParticleTables t;
    t.counts = a.dataBytes(counts.data(), 4 * counts.size());
    t.colours = a.dataBytes(colours.data(), 4 * colours.size());
    return t;
}

float sampleDropPanelTop() {
    return (kSampleDropPanelTopY - kSampleDropPanelFootY) * kSampleDropPanelNormal[1] /
           -kSampleDropPanelNormal[2];
}

void sampleDropPanelCorners(float corners[4][3]) {
    const float x0 = kSampleDropPanelX[0], x1 = kSampleDropPanelX[1], top = sampleDropPanelTop();
    const float c[4][3] = {{x1, kSampleDropPanelFootY, 0},
                           {x0, kSampleDropPanelFootY, 0},
                           {x0, kSampleDropPanelTopY, top},
                           {x1, kSampleDropPanelTopY, top}};
    std::memcpy(corners, c, sizeof c);
}

void addSampleDropPanel(WorldBuilder& w) {
    const float* n = kSampleDropPanelNormal;
    const float x0 = kSampleDropPanelX[0], x1 = kSampleDropPanelX[1], top = sampleDropPanelTop();
    // Projected on (z, x), wound as a face solid on its +y side.
    w.Face(n, -n[1] * kSampleDropPanelFootY, 4, {0, x0, top, x0, top, x1, 0, x1});
}

void sampleParticleDriver(ScriptAssembler& a, int objects, uint32_t frames) {
    auto native = [objects](uint16_t n) { return uint16_t(objects + kLibraryNatives + n); };
    a.dataAlign(4);
    // The chimney drifts to +x as it rises.
    const float up[3] = {0, 0, 20}, drift[3] = {8, 0, 2};
    const Record chimney = smokeRecord(
        a, kSampleChimneyAt, up, drift,
        {4.0f, 8.0f, 40.0f, 0, 0x9A9A9AC0u, 0x60606000u, 0.4f, 3.14159265f, 0.8f}, false);
    // The bank: a row of puffs that never die, across the room from wall to wall.
    std::vector<Record> bank;
    for (int k = 0; k < kSampleBankPuffs; ++k) {
        const float at[3] = {kSampleBankX + 8.0f * float(k % 3), -190.0f + 20.0f * float(k),
                             14.0f + 4.0f * float(k % 2)};
        bank.push_back(smokeRecord(
            a, at, nullptr, nullptr,
            {3.4e37f, 30.0f, 30.0f, 0, 0xC8C8D0A0u, 0xC8C8D0A0u, 1.5f, 3.14159265f, 0.2f}, false));
    }
    // The fountain: the sparks fan out from the wall into the room and fall.
    std::vector<Record> sparks;
    for (int k = 0; k < kSampleSparksPerBurst; ++k) {
        const float fan = float(k) / float(kSampleSparksPerBurst - 1) - 0.5f;
        const float v[3] = {120.0f * fan, 50.0f + 25.0f * float(k % 3),
                            70.0f + 20.0f * float(k % 4)};
        sparks.push_back(sparkRecord(a, kSampleSparksAt, v));
    }
    // The plume runs through palette 0, the fire's.
    const float rise[3] = {0, 0, 30}, lean[3] = {0, -4, 6};
    const Record plume = smokeRecord(a, kSamplePlumeAt, rise, lean,
                                     {3.0f, 10.0f, 50.0f, 0, 0, 0, 0.3f, 3.14159265f, 1.0f}, true);
    // The drops: in turn onto the floor north of the pool and onto the panel.
    const float fall[3] = {0, 0, -400};
    std::vector<Record> drops;
    for (int k = 0; k < kSampleDropSpots; ++k) {
        const float at[3] = {k % 2 ? kSampleDropPanelX[0] + 30.0f * float(k / 2)
                                   : 500.0f + 30.0f * float(k / 2),
                             k % 2 ? 135.0f : 30.0f, kSampleDropHeight};
        drops.push_back(
            smokeRecord(a, at, nullptr, fall,
                        {3.0f, 4.0f, 4.0f, 0, 0x90C0FFE0u, 0x90C0FFE0u, 0.0f, 0.0f, 0.0f}, false));
        a.dataWord(kDropFlags);
    }

    const std::string f = kSampleParticleDriverLabel;
    a.label(f).enter();
    every(a, frames, kSampleChimneyEvery, 0, f + ".noChimney");
    spawn(a, native(kSpawnSmokeEx), chimney);
    a.label(f + ".noChimney");
    a.pushData(frames).op(LDI).pushi(kSampleBankFrame).op(EQI).jump(JZ, f + ".noBank");
    for (const Record& r : bank) {
        spawn(a, native(kDynamicSmokeEx), r);
    }
    a.label(f + ".noBank");
    every(a, frames, kSampleSparksEvery, 0, f + ".noSparks");
    for (const Record& r : sparks) {
        spawn(a, native(kSpawnSparkEx), r);
    }
    a.label(f + ".noSparks");
    every(a, frames, kSamplePlumeEvery, 0, f + ".noPlume");
    spawn(a, native(kSmokePalEx), plume);
    a.label(f + ".noPlume");
    for (int k = 0; k < kSampleDropSpots; ++k) {
        const std::string skip = f + ".noDrop" + std::to_string(k);
        every(a, frames, kSampleDropsEvery * kSampleDropSpots, kSampleDropsEvery * k, skip);
        spawn(a, native(kSmokeFlagsEx), drops[size_t(k)]);
        a.label(skip);
    }
    a.leave();
}
