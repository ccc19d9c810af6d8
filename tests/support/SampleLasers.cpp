#include "support/SampleLasers.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "CORE/Qen/Qen.h"
#include "support/AdpcmBuilder.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/FixedNoise.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kRate = kSampleLasersRate;
// Loops are whole ADPCM blocks long, with a whole number of periods of their tones, so they
// join without a click.
constexpr int kBlock = 28;

int16_t clip(float v) {
    return int16_t(std::lround(std::clamp(v, -32000.0f, 32000.0f)));
}

// A tone of `blocks` blocks holding `periods` periods of the wave `at` (of the phase, 0 to 1).
std::vector<int16_t> periodic(int blocks, int periods, float (*at)(float)) {
    const int n = blocks * kBlock;
    std::vector<int16_t> pcm(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        pcm[size_t(i)] = clip(at(std::fmod(float(periods) * float(i) / float(n), 1.0f)));
    }
    return pcm;
}

GdbChunks toneEntry(int which) {
    const std::vector<int16_t> pcm = sampleLaserTone(which);
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, true)), kRate,
                         float(pcm.size()) / float(kRate));
}

const char* const kToneNames[3] = {kSampleLaserHumName, kSampleLaserBurnName,
                                   kSampleLaserSizzleName};

void laserClass(LevelFileBuilder& lf, eBHVCLASS cls, uint32_t manager) {
    uint8_t id[16];
    bhvClassIdBytes(cls, id);
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(bhvLinkerSetup(0, -1)).classSetup(scSetup(0, manager));
}

// The laser base's level: no reflection or the given ones, the class's flags with the aim kept
// as the setup gives it (a node has no surface to take it from), and the aim.
std::vector<uint8_t> laserSetup(uint32_t reflections, uint32_t flags, const MTH_VECTOR3& aim) {
    ChunkBuilder b;
    b.slaveOf(5, reflections).slaveOf(6, flags | LASER_KEEP_AIM).slaveOf(9, aim);
    return b.bytes();
}

MTH_VECTOR3 at(const float (&p)[3]) {
    return {p[0], p[1], p[2]};
}

} // namespace

std::vector<int16_t> sampleLaserTone(int which) {
    switch (which) {
        case 0: // a thin, even hum: 250 Hz and its third harmonic
            return periodic(63, 20, [](float ph) {
                return 5000 * std::sin(kTwoPi * ph) + 1500 * std::sin(3 * kTwoPi * ph);
            });
        case 1: // the burning beam's hum: lower and harsher, a buzz of odd harmonics near 140 Hz
            return periodic(56, 10, [](float ph) {
                float v = 0;
                for (int k = 1; k <= 9; k += 2) {
                    v += std::sin(float(k) * kTwoPi * ph) / float(k);
                }
                return 7000 * v;
            });
        case 2: { // the sizzle: a hiss broken by crackling pops
            const int n = 394 * kBlock;
            std::vector<int16_t> pcm(static_cast<size_t>(n));
            FixedNoise hiss(41), pops(43);
            float previous = 0, gate = 0;
            for (int i = 0; i < n; ++i) {
                if (i % 220 == 0) {
                    gate = pops.next() > 0.3f ? 1.0f : 0.35f;
                }
                const float s = hiss.next();
                const float high = s - previous; // the hiss without its rumble
                previous = s;
                pcm[size_t(i)] = clip(9000 * gate * high);
            }
            return pcm;
        }
        default: { // the crackle: a low electric buzz under bursts of sparking noise
            const int n = 473 * kBlock;
            std::vector<int16_t> pcm(static_cast<size_t>(n));
            FixedNoise noise(47), bursts(53);
            float burst = 0;
            for (int i = 0; i < n; ++i) {
                if (i % 300 == 0) {
                    burst = bursts.next() > 0.5f ? 1.0f : 0.1f;
                }
                // 72 periods over the loop: near 120 Hz.
                const float ph = 72.0f * float(i) / float(n);
                const float buzz = std::sin(kTwoPi * ph) + 0.4f * std::sin(2 * kTwoPi * ph);
                pcm[size_t(i)] = clip(4000 * buzz + 8000 * burst * noise.next());
            }
            return pcm;
        }
    }
}

std::vector<GdbIndexEntry> sampleLasersIndex() {
    return {{kSampleLaserHumName, GDB_TYPE_SND},
            {kSampleLaserBurnName, GDB_TYPE_SND},
            {kSampleLaserSizzleName, GDB_TYPE_SND},
            {EBEAM_SOUND, GDB_TYPE_SND}};
}

std::vector<LevelFileLoad> sampleLasersData(LevelFileBuilder& lf) {
    std::vector<LevelFileLoad> loads;
    for (int i = 0; i < 3; ++i) {
        lf.sharedData(kSampleLasersFirstShared + i, GDB_TYPE_SND, kToneNames[i]);
        loads.push_back(
            {lf.chunks().size(), GdbBuilder().load(kToneNames[i], toneEntry(i)).sequence()});
    }
    return loads;
}

void sampleLasersObjects(LevelFileBuilder& lf, uint32_t manager) {
    const int32_t hum = kSampleLasersFirstShared, burn = hum + 1, sizzle = hum + 2;
    // Across the doorway, from the south post to the north one.
    const MTH_VECTOR3 north{0, 1, 0};
    constexpr uint32_t kSensorFlags = 0x9 | LASER_WIDENING | LASER_FLARES | LASER_REPORT;
    lf.object(QEN_OBJECT_XNODE).uid(kSampleSensorLaserUid).translation(at(kSampleSensorLaserAt));
    laserClass(lf, BHVCLASS_SensorLaser, manager);
    lf.classSetup(laserSetup(0, kSensorFlags, north));
    lf.classSetup(ChunkBuilder().slaveOf(2, hum).bytes());
    lf.end();

    constexpr uint32_t kInvisibleFlags = 0x1 | LASER_FLARES;
    lf.object(QEN_OBJECT_XNODE)
        .uid(kSampleInvisibleLaserUid)
        .translation(at(kSampleInvisibleLaserAt));
    laserClass(lf, BHVCLASS_InvisibleLaser, manager);
    lf.classSetup(laserSetup(0, kInvisibleFlags, north));
    lf.classSetup(ChunkBuilder().slaveOf(2, hum).bytes());
    lf.end();

    // Down from the ceiling onto the mirror, once back off it.
    constexpr uint32_t kBurnFlags = 0x9 | LASER_FLARES | LASER_END_SMOKE | LASER_END_SPARKS |
                                    LASER_END_SPLASH | LASER_IMPACT_FLARE | LASER_REPORT;
    const MTH_VECTOR3 down{kSampleMirrorHit[0] - kSampleDangerousLaserAt[0],
                           kSampleMirrorHit[1] - kSampleDangerousLaserAt[1],
                           kSampleMirrorHit[2] - kSampleDangerousLaserAt[2]};
    lf.object(QEN_OBJECT_XNODE)
        .uid(kSampleDangerousLaserUid)
        .translation(at(kSampleDangerousLaserAt));
    laserClass(lf, BHVCLASS_DangerousLaser, manager);
    lf.classSetup(laserSetup(1, kBurnFlags, down));
    lf.classSetup(ChunkBuilder().slaveOf(2, burn).slaveOf(4, sizzle).bytes());
    lf.end();

    // The beam's end, then the beam: fixed and harmless, the class's defaults.
    lf.object(QEN_OBJECT_XNODE).uid(kSampleBeamEndUid).translation(at(kSampleBeamTo)).end();
    lf.object(QEN_OBJECT_XNODE).uid(kSampleBeamUid).translation(at(kSampleBeamFrom));
    laserClass(lf, BHVCLASS_BeamElectric, 0);
    lf.classSetup(ChunkBuilder().slaveOf(1, kSampleBeamEndUid).bytes()).classSetup({});
    lf.end();
}

ObjectStartLoad sampleBeamStartLoad() {
    // Its map is the surveillance camera's ripple, of the same name, already loaded by then.
    GdbBuilder loads;
    loads.load(EBEAM_SOUND, toneEntry(3));
    return {kSampleBeamUid, loads.sequence()};
}
