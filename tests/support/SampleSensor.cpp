/*
 * Builds a proximity sensor for the sample level: the turning post it uses as its probe, three
 * synthesized sounds, a texture for its column and the two objects that tie them together.
 * sampleSensorData writes the scene and the sounds as shared data at consecutive indices, and
 * sensorSetup and the probe object refer to them by those indices, so the order is fixed in both
 * places. The texture instead loads when the sensor object starts.
 */
#include "support/SampleSensor.h"

#include <array>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_ProximitySensor.h"
#include "CORE/Qen/Qen.h"
#include "support/AdpcmBuilder.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SampleModel.h"
#include "support/SceneBuilder.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kRate = 22050;
// The hum loops: ten periods in 63 blocks of 28 samples, 125 Hz, joining without a click.
constexpr int kHumSamples = 63 * 28;
constexpr int kHumPeriods = 10;
// The post, in world units about its object: eight sides of radius 3, from 7 below (0.5 above
// the floor) to 6 above, banded in the two materials so that its turning shows.
constexpr int kSides = 8;
constexpr float kPostRadius = 3.0f;
constexpr int16_t kPostBottom = -7, kPostTop = 6;
// Mesh vertices are whole world units and the scene is in tenths of that: a vertex at 3 becomes
// 0.3 through the mesh's scale, and postScene divides its box by the same number.
constexpr float kFileUnit = 10.0f;
constexpr unsigned kColumnSide = 32;

// Nothing is clamped here, so a formula must stay within 16 bits; the loudest, the alarm, peaks at
// 11000 * 1.35 = 14850. The plain function pointer takes only lambdas without captures.
std::vector<int16_t> render(float seconds, float (*at)(float)) {
    std::vector<int16_t> pcm(size_t(seconds * float(kRate)));
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(std::lround(at(float(i) / float(kRate))));
    }
    return pcm;
}

// Only tone 0, the hum, is encoded as a loop.
GdbChunks toneEntry(int which) {
    const std::vector<int16_t> pcm = sampleSensorTone(which);
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, which == 0)), kRate,
                         float(pcm.size()) / float(kRate));
}

// Fresh vertices for every face, so each part's vertices come in the order it names them;
// both windings, so the post is seen from every side.
void quad(SceneMesh::Part& part, std::vector<SceneVertex>& vertices, const int16_t (&c)[4][3]) {
    // Taken before the new vertices go in, so the indices below count from this face's first
    // corner.
    const auto base = uint16_t(vertices.size());
    for (const auto& p : c) {
        SceneVertex v;
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        vertices.push_back(v);
    }
    // Corners 1 and 2 are the shared diagonal and 0 and 3 lie opposite each other, so callers pass
    // the corners row by row, not around the edge. The last six indices are the same two triangles
    // turned over.
    for (uint16_t k : {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3}) {
        part.corners.push_back(uint16_t(base + k));
    }
}

SceneMesh post() {
    SceneMesh m;
    m.bones = 1;
    m.scale = 1.0f / kFileUnit;
    // Rounds to whole units, so corners 0, 1 and 2 fall on (3, 0), (2, 2) and (0, 3). Corner 8
    // comes round to corner 0 again, which closes the post.
    auto corner = [](int k, int16_t z) {
        const float a = kTwoPi * float(k) / float(kSides);
        return std::array<int16_t, 3>{int16_t(std::lround(kPostRadius * std::cos(a))),
                                      int16_t(std::lround(kPostRadius * std::sin(a))), z};
    };
    for (uint8_t material = 0; material < 2; ++material) {
        SceneMesh::Part part{material, {}};
        // Starting at the material's number and stepping by two gives material 0 the even sides
        // and material 1 the odd ones.
        for (int k = material; k < kSides; k += 2) {
            const auto a0 = corner(k, kPostBottom), a1 = corner(k + 1, kPostBottom);
            const auto b0 = corner(k, kPostTop), b1 = corner(k + 1, kPostTop);
            const int16_t c[4][3] = {{a0[0], a0[1], a0[2]},
                                     {a1[0], a1[1], a1[2]},
                                     {b0[0], b0[1], b0[2]},
                                     {b1[0], b1[1], b1[2]}};
            quad(part, m.vertices, c);
        }
        if (material == 1) {
            // The light cap: a fan of quads from the middle of the top.
            for (int k = 0; k < kSides; k += 2) {
                const auto p0 = corner(k, kPostTop), p1 = corner(k + 1, kPostTop);
                const auto p2 = corner(k + 2, kPostTop);
                // p2 goes before p1 so that quad's diagonal runs from p0 to p2: one triangle
                // reaches the middle and the other fills the rim out to p1. Four such quads cover
                // all eight sides.
                const int16_t c[4][3] = {{0, 0, kPostTop},
                                         {p0[0], p0[1], p0[2]},
                                         {p2[0], p2[1], p2[2]},
                                         {p1[0], p1[1], p1[2]}};
                quad(part, m.vertices, c);
            }
        }
        m.parts.push_back(part);
    }
    return m;
}

GdbChunks postScene() {
    const float r = kPostRadius / kFileUnit;
    const float box[6] = {-r, -r, kPostBottom / kFileUnit, r, r, kPostTop / kFileUnit};
    auto rgb = [](uint32_t c) {
        return MTH_VECTOR3{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                           float(c & 0xFF) / 255.0f};
    };
    return sampleOneNodeScene(post(), box,
                              {rgb(kSampleProbeColours[0]), rgb(kSampleProbeColours[1])});
}

std::vector<uint8_t> sensorSetup() {
    // These must match the order in which sampleSensorData writes its shared data: the scene
    // first, then hum, blip and alarm.
    const int hum = kSampleSensorFirstShared + 1, blip = hum + 1, alarm = hum + 2;
    ChunkBuilder b;
    const uint8_t kind = 3;
    b.slaveOf(1, kSampleSensorRange).slave(3, &kind, 1).slaveOf(5, kSampleProbeUid);
    b.slaveOf(7, int32_t(hum)).slaveOf(9, int32_t(blip)).slaveOf(11, int32_t(blip));
    b.slaveOf(13, int32_t(blip)).slaveOf(15, int32_t(alarm));
    return b.bytes();
}

} // namespace

std::vector<int16_t> sampleSensorTone(int which) {
    if (which == 0) {
        std::vector<int16_t> pcm(kHumSamples);
        for (int i = 0; i < kHumSamples; ++i) {
            // The octave above has twenty whole periods in the same samples, so it joins at the
            // loop as well.
            const float a = kTwoPi * float(kHumPeriods) * float(i) / float(kHumSamples);
            pcm[size_t(i)] = int16_t(std::lround(8000 * std::sin(a) + 3000 * std::sin(2 * a)));
        }
        return pcm;
    }
    if (which == 1) {
        // A short high blip.
        return render(
            0.09f, [](float t) { return 12000 * std::exp(-30 * t) * std::sin(kTwoPi * 1320 * t); });
    }
    // The alarm blip: two quick rising tones, harsher.
    return render(0.16f, [](float t) {
        // Each tone lasts 0.08 s, and the fmod below restarts the decay for the second one. The
        // cubed term adds a third harmonic, at most 7050 Hz and so below half the sample rate.
        const float hz = t < 0.08f ? 1760.0f : 2350.0f;
        const float s = std::sin(kTwoPi * hz * t);
        return 11000 * (s + 0.35f * s * s * s) * std::exp(-8 * std::fmod(t, 0.08f));
    });
}

std::vector<GdbIndexEntry> sampleSensorIndex() {
    return {{kSampleProbeSceneName, GDB_TYPE_MBR},
            {kSampleSensorHumName, GDB_TYPE_SND},
            {kSampleSensorBlipName, GDB_TYPE_SND},
            {kSampleSensorAlarmName, GDB_TYPE_SND},
            {PROXSENSOR_COLUMN_MAP, GDB_TYPE_MAP}};
}

// Returns each load with the size of the chunk data just after its shared entry was written, which
// ties the load to that place in the file. Reading the size before sharedData would put the load
// ahead of its entry.
std::vector<LevelFileLoad> sampleSensorData(LevelFileBuilder& lf) {
    std::vector<LevelFileLoad> loads;
    lf.sharedData(kSampleSensorFirstShared, 8192, kSampleProbeSceneName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleProbeSceneName, postScene()).sequence()});
    const char* names[3] = {kSampleSensorHumName, kSampleSensorBlipName, kSampleSensorAlarmName};
    for (int i = 0; i < 3; ++i) {
        lf.sharedData(kSampleSensorFirstShared + 1 + i, GDB_TYPE_SND, names[i]);
        loads.push_back({lf.chunks().size(), GdbBuilder().load(names[i], toneEntry(i)).sequence()});
    }
    return loads;
}

void sampleSensorObjects(LevelFileBuilder& lf, uint32_t manager) {
    const MTH_VECTOR3 at{kSampleProbeAt[0], kSampleProbeAt[1], kSampleProbeAt[2]};
    constexpr uint32_t kDrawnObject = 0x1;
    lf.object(QEN_OBJECT_DELMORMESH).flags(kDrawnObject).uid(kSampleProbeUid);
    // Three rows of an unrotated, unscaled basis, then the position.
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, at.x, at.y, at.z};
    lf.chunks()
        .master(0x80000009)
        .slaveOf(1, kSampleSensorFirstShared)
        .slave(7, placement, sizeof placement)
        .end();
    lf.end();
    // The column hangs from 5 below the sensor's node down to the ground: the node stands 5
    // above the probe.
    uint8_t id[16];
    bhvClassIdBytes(BHVCLASS_ProximitySensor, id);
    lf.object(QEN_OBJECT_XNODE).uid(kSampleSensorUid).translation({at.x, at.y, at.z + 5});
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    // Shared setups come first and the sensor's own last, the same order the alarm's objects use.
    lf.classSetup(bhvLinkerSetup(0, -1)).classSetup(scSetup(manager, manager));
    lf.classSetup(sensorSetup());
    lf.end();
}

ObjectStartLoad sampleSensorStartLoad(TextureBankBuilder& bank) {
    // Soft cyan wisps: bands of a slow wave, brightest in the middle of each.
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i) {
        // All four channels rise with the index, from 0 at entry 0 to 0x60E0FFFF at entry 255, so
        // one pixel value sets both colour and strength.
        palette[i] = (uint32_t(i * 0x60 / 255) << 24) | (uint32_t(i * 0xE0 / 255) << 16) |
                     (uint32_t(i) << 8) | i;
    }
    std::vector<uint8_t> pixels(kColumnSide * kColumnSide);
    for (unsigned y = 0; y < kColumnSide; ++y) {
        for (unsigned x = 0; x < kColumnSide; ++x) {
            // The bands repeat every 16 rows and sway by up to 3 rows over one full period across
            // the width, so the picture tiles both ways.
            const float a = kTwoPi * (float(y) + 3 * std::sin(kTwoPi * float(x) / kColumnSide)) /
                            float(kColumnSide / 2);
            // Values run from 90 to 210, so the gaps between the bands stay faintly visible and
            // the peaks stop short of the palette's end.
            pixels[y * kColumnSide + x] =
                uint8_t(std::lround(90 + 120 * (0.5f + 0.5f * std::sin(a))));
        }
    }
    GdbBuilder loads;
    loads.load(PROXSENSOR_COLUMN_MAP,
               gdbMapEntry({.width = kColumnSide,
                            .height = kColumnSide,
                            .native = bank.picture(kColumnSide, kColumnSide, palette, pixels)}));
    return {kSampleSensorUid, loads.sequence()};
}
