#include "support/SampleLaserWall.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"
#include "support/AdpcmBuilder.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SampleSensor.h"
#include "support/ScriptAssembler.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kRate = 22050;
// The hum loops: twelve periods in 63 blocks of 28 samples, 150 Hz, joining without a click.
constexpr int kHumSamples = 63 * 28;
constexpr int kHumPeriods = 12;
constexpr unsigned kMapSide = 64;
// The light threads across the shimmer map, and how far each wanders from its place.
constexpr int kThreads = 6;
constexpr float kThreadWander = 3.0f;
constexpr float kThreadWidth = 1.2f;
constexpr uint32_t kDrawnObject = 0x1;
// The game library's natives follow the engine's; the colour setter is its 53rd.
constexpr uint16_t kLibraryNatives = 189;
constexpr uint16_t kLaserWallSetColor = kLibraryNatives + 53;
constexpr uint8_t kBlockWall = 2;
constexpr uint32_t kPowerFlags = 0x1 | 0x2 | 0x4; // off at the start, up at 2, down at 0

void classOf(LevelFileBuilder& lf, eBHVCLASS cls) {
    uint8_t id[16];
    bhvClassIdBytes(cls, id);
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(bhvLinkerSetup(0, -1));
}

// A panel: a sprite standing across the room, its x axis along the world's y, its y axis up,
// so that it faces down the rooms.
void panel(LevelFileBuilder& lf, uint32_t uid, float y) {
    const float w = kSampleWallPanelHalf[0], h = kSampleWallPanelHalf[1];
    const float corners[8] = {-w, w, w, -w, -h, -h, h, h};
    const sMTHQUAT upright{0.5f, 0.5f, 0.5f, 0.5f};
    const MTH_VECTOR3 at{kSampleWallX, y, h};
    const MTH_VECTOR3 unit{1, 1, 1};
    lf.object(QEN_OBJECT_SPRITE).flags(kDrawnObject).uid(uid);
    lf.chunks()
        .master(0x80000004)
        .slave(1, corners, sizeof corners)
        .slaveOf(6, upright)
        .slaveOf(8, unit)
        .slaveOf(7, at)
        .end();
    classOf(lf, BHVCLASS_LaserWallUnit);
    lf.classSetup(ChunkBuilder().slaveOf(1, uint32_t(0)).bytes());
    lf.end();
}

void wall(LevelFileBuilder& lf, uint32_t manager) {
    lf.object(QEN_OBJECT_XNODE).uid(kSampleLaserWallUid).translation({kSampleWallX, 0, 100});
    classOf(lf, BHVCLASS_LaserWall);
    lf.classSetup(scSetup(manager, manager));
    ChunkBuilder b;
    b.slave(1, &kBlockWall, 1);
    for (size_t i = 0; i < std::size(kSampleWallPanelUids); ++i) {
        b.slaveOf(uint32_t(2 + i), kSampleWallPanelUids[i]);
    }
    b.slaveOf(7, kPowerFlags);
    lf.classSetup(b.bytes());
    lf.end();
}

void fan(LevelFileBuilder& lf, uint32_t manager) {
    const MTH_VECTOR3 at{kSampleFanAt[0], kSampleFanAt[1], kSampleFanAt[2]};
    lf.object(QEN_OBJECT_XNODE).uid(kSampleFanUid).translation(at);
    classOf(lf, BHVCLASS_FanSensorLaser);
    lf.classSetup(scSetup(manager, manager));
    // The laser's own level: its defaults (on at the start, aimed straight down).
    lf.classSetup({});
    const int32_t hum = kSampleSensorFirstShared + 1;
    lf.classSetup(ChunkBuilder().slaveOf(1, kSampleFanAngle).slaveOf(6, hum).bytes());
    lf.end();
}

void curtain(LevelFileBuilder& lf, uint32_t manager) {
    lf.object(QEN_OBJECT_XNODE)
        .uid(kSampleCurtainEndUid)
        .translation({kSampleCurtainTo[0], kSampleCurtainTo[1], kSampleCurtainTo[2]})
        .end();
    lf.object(QEN_OBJECT_XNODE)
        .uid(kSampleCurtainUid)
        .translation({kSampleCurtainFrom[0], kSampleCurtainFrom[1], kSampleCurtainFrom[2]});
    classOf(lf, BHVCLASS_PlaneSensorLaser);
    lf.classSetup(scSetup(manager, manager));
    // Each ray reaches the floor.
    const MTH_VECTOR3 down{0, 0, -(kSampleCurtainFrom[2] + 2)};
    lf.classSetup(ChunkBuilder().slaveOf(9, down).bytes());
    lf.classSetup(
        ChunkBuilder().slaveOf(1, kSampleCurtainRays).slaveOf(2, kSampleCurtainEndUid).bytes());
    lf.end();
}

// Fine upright threads of light, each wandering sideways from row to row: the panels show one
// row at a time across their width, and their slow scroll through the rows makes the threads
// sway.
std::vector<uint8_t> shimmer() {
    std::vector<uint8_t> pixels(kMapSide * kMapSide);
    for (unsigned y = 0; y < kMapSide; ++y) {
        for (unsigned x = 0; x < kMapSide; ++x) {
            float light = 0.0f;
            for (int k = 0; k < kThreads; ++k) {
                const float place =
                    float(kMapSide) * (float(k) + 0.5f) / kThreads +
                    kThreadWander * std::sin(kTwoPi * (float(y) / kMapSide + 0.37f * float(k)));
                float d = std::fabs(float(x) + 0.5f - place);
                d = std::min(d, float(kMapSide) - d);
                light = std::max(light, std::exp(-d * d / (2 * kThreadWidth * kThreadWidth)));
            }
            pixels[y * kMapSide + x] = uint8_t(std::lround(70 + 185 * light));
        }
    }
    return pixels;
}

} // namespace

std::vector<int16_t> sampleLaserWallTone() {
    // A buzz: odd harmonics over the fundamental.
    std::vector<int16_t> pcm(kHumSamples);
    for (int i = 0; i < kHumSamples; ++i) {
        const float a = kTwoPi * float(kHumPeriods) * float(i) / float(kHumSamples);
        const float s = std::sin(a) + 0.45f * std::sin(3 * a) + 0.25f * std::sin(5 * a) +
                        0.12f * std::sin(7 * a);
        pcm[size_t(i)] = int16_t(std::lround(7000 * s));
    }
    return pcm;
}

std::vector<GdbIndexEntry> sampleLaserWallIndex() {
    return {{kSampleLaserWallHum, GDB_TYPE_SND}};
}

void sampleLaserWallObjects(LevelFileBuilder& lf, uint32_t manager) {
    curtain(lf, manager);
    fan(lf, manager);
    wall(lf, manager);
    // The south panel, then the north: the north one, read last, starts first.
    panel(lf, kSampleWallPanelUids[0], -kSampleWallPanelHalf[0]);
    panel(lf, kSampleWallPanelUids[1], kSampleWallPanelHalf[0]);
}

ObjectStartLoad sampleLaserWallStartLoad() {
    const std::vector<int16_t> pcm = sampleLaserWallTone();
    GdbBuilder loads;
    loads.load(kSampleLaserWallHum, gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, true)), kRate,
                                                  float(pcm.size()) / float(kRate)));
    return {kSampleWallPanelUids[1], loads.sequence()};
}

GdbChunks sampleLaserWallMapEntry(TextureBankBuilder& bank) {
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i) {
        palette[i] = i * 0x01010101u;
    }
    return gdbMapEntry({.width = kMapSide,
                        .height = kMapSide,
                        .native = bank.picture(kMapSide, kMapSide, palette, shimmer())});
}

void sampleLaserWallColourCall(ScriptAssembler& a, int objects) {
    a.sym(uint16_t(objects + kLaserWallSetColor));
    for (uint32_t colour : kSampleLaserWallColours) {
        a.pushi(int32_t(colour));
    }
    a.xcall(6, 0).op16(vsm::RELEASE, 28);
}
