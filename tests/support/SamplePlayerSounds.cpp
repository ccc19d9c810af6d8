/*
 * Synthesizes short PCM sounds, encodes them as ADPCM and packs them as database entries. Each
 * generator hands render a formula in time, make picks the generator for an index, and the public
 * functions encode what it returns. The index is a position in the samplePlayerSounds table, so
 * that table and the switch in make have to keep the same order. Nothing rendered is cached: the
 * fixed seeds make repeated calls give the same samples.
 */
#include "support/SamplePlayerSounds.h"

#include <cmath>
#include <functional>

#include "support/AdpcmBuilder.h"
#include "support/FixedNoise.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kRate = float(kPlayerSoundRate);

// Calls the formula once per sample in rising order, which the generators with noise or a running
// filter rely on, since they keep state between calls.
std::vector<int16_t> render(float seconds, const std::function<float(float, int)>& at) {
    const int n = int(seconds * kRate);
    std::vector<int16_t> pcm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float v = at(float(i) / kRate, i);
        // Clamp before the cast, since a value outside 16 bits would not survive it.
        pcm[size_t(i)] = int16_t(std::lround(std::fmax(-32000.0f, std::fmin(32000.0f, v))));
    }
    return pcm;
}

// The decay is down to exp(-35 * 0.12), about 1.5%, where the sound is cut off, so the end makes
// no audible step.
std::vector<int16_t> thud(float hz, uint32_t seed) {
    FixedNoise noise(seed);
    return render(0.12f, [&](float t, int) {
        return std::exp(-35 * t) * (12000 * std::sin(kTwoPi * hz * t) + 2500 * noise.next());
    });
}

// The second partial is no whole multiple of the first (1800 Hz goes with 2718 Hz), which makes it
// ring like metal rather than sound a note.
std::vector<int16_t> tap(float hz) {
    return render(0.18f, [&](float t, int) {
        return std::exp(-18 * t) *
               (7000 * std::sin(kTwoPi * hz * t) + 4000 * std::sin(kTwoPi * 1.51f * hz * t));
    });
}

std::vector<int16_t> crunch(uint32_t seed) {
    FixedNoise noise(seed);
    float low = 0;
    return render(0.16f, [&](float t, int) {
        // A one-pole low-pass: low moves a quarter of the way to each new noise value and carries
        // over to the next sample.
        low += 0.25f * (noise.next() - low);
        // Grains: the packed snow gives way in a few bursts.
        const float grains = 0.6f + 0.4f * std::sin(kTwoPi * 45 * t);
        return 30000 * low * grains * std::sin(3.14159265f * t / 0.16f);
    });
}

std::vector<int16_t> slide() {
    FixedNoise noise(77);
    float low = 0;
    return render(0.3f, [&](float t, int) {
        const float k = 0.1f + 0.8f * t / 0.3f; // brighter as the gun comes out
        low += k * (noise.next() - low);
        return 9000 * low * std::sin(3.14159265f * t / 0.3f);
    });
}

std::vector<int16_t> click() {
    FixedNoise noise(91);
    return render(0.05f, [&](float t, int) {
        return std::exp(-120 * t) * (14000 * noise.next() + 8000 * std::sin(kTwoPi * 2500 * t));
    });
}

// Whole periods in whole blocks, so the loop joins without a click.
std::vector<int16_t> hum() {
    constexpr int kBlocks = 40, kPeriods = 6;
    const float seconds = float(kBlocks * 28) / kRate;
    return render(seconds, [&](float, int i) {
        // The phase comes from the sample index, so six periods span 1120 samples (about 118 Hz);
        // the overtones are whole multiples and close at the same point.
        const float a = kTwoPi * float(kPeriods) * float(i) / float(kBlocks * 28);
        return 6000 * std::sin(a) + 2000 * std::sin(2 * a) + 1200 * std::sin(5 * a);
    });
}

std::vector<int16_t> grunt(float hz) {
    return render(0.25f, [&](float t, int) {
        const float envelope = std::sin(3.14159265f * t / 0.25f);
        const float phase = std::fmod(hz * t, 1.0f); // a buzzing voice, its edges rounded
        const float voice = 2 * phase - 1 - 0.6f * std::sin(kTwoPi * phase);
        return 9000 * envelope * voice * (0.7f + 0.3f * std::sin(kTwoPi * 700 * t));
    });
}

struct Made {
    std::vector<int16_t> pcm;
    bool loop;
};

// Any index from 10 up gives the last grunt, so a sound added to the table needs its own case
// here.
Made make(size_t i) {
    switch (i) {
        case 0:
            return {thud(90, 1), false};
        case 1:
            return {thud(104, 2), false};
        case 2:
            return {tap(1800), false};
        case 3:
            return {tap(2050), false};
        case 4:
            return {crunch(3), false};
        case 5:
            return {crunch(4), false};
        case 6:
            return {slide(), false};
        case 7:
            return {click(), false};
        case 8:
            return {hum(), true};
        case 9:
            return {grunt(140), false};
        default:
            return {grunt(118), false};
    }
}

} // namespace

// Each B sound's words are its A partner's plus one, as 2 and 14 against 3 and 15.
const std::vector<SamplePlayerSound>& samplePlayerSounds() {
    // Stone for surface 0, metal for surface 4 and the ladders and pipes, snow for surface 41.
    static const std::vector<SamplePlayerSound> sounds = {
        {"PLR_STEP_STONE_A", {12}},       {"PLR_STEP_STONE_B", {13}},
        {"PLR_STEP_METAL_A", {2, 14}},    {"PLR_STEP_METAL_B", {3, 15}},
        {"PLR_STEP_SNOW_A", {36}},        {"PLR_STEP_SNOW_B", {37}},
        {"PLR_GUN_DRAW", {60}},           {"PLR_GUN_HOLSTER", {61}},
        {"PLR_DEVICE_HUM", {54, 55, 57}}, {"PLR_GRUNT_A", {38, 66, 68}},
        {"PLR_GRUNT_B", {39, 67, 69}},
    };
    return sounds;
}

std::vector<uint8_t> samplePlayerSoundBytes(size_t i) {
    const Made m = make(i);
    return adpcmBytes(adpcmEncode(m.pcm, m.loop));
}

GdbChunks samplePlayerSoundEntry(size_t i) {
    const Made m = make(i);
    return gdbSoundEntry(adpcmBytes(adpcmEncode(m.pcm, m.loop)), kPlayerSoundRate,
                         float(m.pcm.size()) / kRate);
}

std::vector<GdbIndexEntry> samplePlayerSoundIndex() {
    std::vector<GdbIndexEntry> index;
    for (const SamplePlayerSound& s : samplePlayerSounds()) {
        index.push_back({s.name, GDB_TYPE_SND});
    }
    return index;
}

// Walks the table in order, so load i carries the name and the entry of sound i.
std::vector<uint8_t> samplePlayerSoundLoads() {
    GdbBuilder loads;
    for (size_t i = 0; i < samplePlayerSounds().size(); ++i) {
        loads.load(samplePlayerSounds()[i].name, samplePlayerSoundEntry(i));
    }
    return loads.sequence();
}
