/*
 * Builds three short sounds from waves written as functions of time, which one helper samples,
 * rounds, encodes and wraps as entries under the same names the index lists.
 */
#include "support/SampleHudSounds.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "BHVLIB/ZVBhv_HUDCombos.h"
#include "support/AdpcmBuilder.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kRate = 22050;

GdbChunks tone(float seconds, bool loop, const std::function<float(float)>& at) {
    std::vector<int16_t> pcm(size_t(seconds * float(kRate)));
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(std::lround(at(float(i) / float(kRate))));
    }
    // The length comes from the sample count, since the seconds asked for were cut to whole
    // samples.
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, loop)), kRate,
                         float(pcm.size()) / float(kRate));
}

} // namespace

std::vector<GdbIndexEntry> sampleHudSoundIndex() {
    return {{ZVBHV_HUDCOMBOS_TICK_SOUND, GDB_TYPE_SND},
            {ZVBHV_SECURITY_ALARM_SOUND, GDB_TYPE_SND},
            {ZVBHV_HUDCOMBOS_TIMER_SOUND, GDB_TYPE_SND}};
}

void sampleHudSoundLoads(GdbBuilder& loads) {
    // A short bright blip.
    loads.load(ZVBHV_HUDCOMBOS_TICK_SOUND, tone(0.08f, false, [](float t) {
                   return 9000.0f * std::exp(-40.0f * t) * std::sin(kTwoPi * 1760.0f * t);
               }));
    // Two tones, a quarter second each.
    loads.load(ZVBHV_SECURITY_ALARM_SOUND, tone(0.5f, false, [](float t) {
                   // Each tone completes whole periods in its quarter second (220, then 165), so
                   // the switch falls where the wave crosses zero.
                   const float hz = t < 0.25f ? 880.0f : 660.0f;
                   return 8000.0f * std::sin(kTwoPi * hz * t);
               }));
    // Tick and tock, half a second apart, looping.
    loads.load(ZVBHV_HUDCOMBOS_TIMER_SOUND, tone(1.0f, true, [](float t) {
                   // Time restarts at each half second, giving the tock its own attack; by then
                   // the decay is down to exp(-30), so the loop joins quietly.
                   const float at = std::fmod(t, 0.5f);
                   const float hz = t < 0.5f ? 1200.0f : 900.0f;
                   return 7000.0f * std::exp(-60.0f * at) * std::sin(kTwoPi * hz * at);
               }));
}
