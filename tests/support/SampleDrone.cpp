#include "support/SampleDrone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Npc_NG/RC_GraphNode.h"
#include "BHVLIB/OrbitRef.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "CORE/Qen/Qen.h"
#include "support/AdpcmBuilder.h"
#include "support/AnimPackageBuilder.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/FixedNoise.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SampleBlocks.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kRate = kSampleDroneRate;
constexpr uint32_t kDrawnObject = 0x1;

// The hull's node and the guns' (left, then right).
constexpr uint32_t kHullNode = 0x44524E30;
constexpr uint32_t kGunNodes[2] = {0x44524E31, 0x44524E32};
// The guns tucked into the hull's sides, and out under them with the muzzles where the class
// fires from (1.1, +-3.8, 0).
constexpr float kGunIn[3] = {0.4f, 2.0f, 0.6f};
constexpr float kGunOut[3] = {-0.9f, 3.8f, 0.0f};
// The deploy animation: its id, frames and rate.
constexpr uint32_t kDeployAnim = 1;
constexpr uint32_t kDeployFrames = 5;
constexpr float kDeployRate = 10.0f;

// The graph's links; the routes are found from them.
constexpr int kLinks[][2] = {{0, 4}, {4, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 1}, {5, 2}};

GdbChunks droneScene() {
    const std::vector<ModelNode> nodes = {
        {kHullNode, {0, 0, 0}, {0, 0, 0, 1}, -1},
        {kGunNodes[0], {kGunIn[0], kGunIn[1], kGunIn[2]}, {0, 0, 0, 1}, 0},
        {kGunNodes[1], {kGunIn[0], -kGunIn[1], kGunIn[2]}, {0, 0, 0, 1}, 0},
    };
    std::vector<ModelBlock> model = {
        {0, {-4.0f, -2.4f, -1.0f}, {3.2f, 2.4f, 1.4f}, 0},   // hull
        {0, {3.2f, -1.6f, -0.6f}, {4.8f, 1.6f, 1.0f}, 1},    // nose
        {0, {4.8f, -0.8f, -0.3f}, {5.2f, 0.8f, 0.5f}, 2},    // lens
        {0, {-2.6f, -1.2f, 1.4f}, {1.4f, 1.2f, 2.2f}, 0},    // back
        {0, {-5.2f, -1.0f, -0.4f}, {-4.0f, 1.0f, 0.8f}, 1},  // thruster
        {0, {-3.0f, -0.8f, -2.4f}, {-1.6f, 0.8f, -1.0f}, 1}, // shield emitter
    };
    for (const float side : {1.0f, -1.0f}) {
        auto y = [side](float a, float b) {
            return std::pair{std::min(a * side, b * side), std::max(a * side, b * side)};
        };
        const auto [strutLo, strutHi] = y(2.4f, 4.6f);
        const auto [lampLo, lampHi] = y(3.6f, 4.4f);
        model.push_back({0, {0.8f, strutLo, 1.0f}, {2.6f, strutHi, 1.4f}, 1}); // lamp arm
        model.push_back({0, {1.6f, lampLo, 1.4f}, {2.4f, lampHi, 2.0f}, 2});   // lamp
    }
    // Each gun on its own node: a housing and a barrel reaching forward to the muzzle.
    for (int g = 0; g < 2; ++g) {
        model.push_back({g + 1, {-1.4f, -0.5f, -0.5f}, {0.8f, 0.5f, 0.5f}, 3});
        model.push_back({g + 1, {0.8f, -0.2f, -0.2f}, {2.0f, 0.2f, 0.2f}, 1});
    }
    const float box[6] = {-6, -6, -3, 6, 6, 3};
    return blocksScene(nodes, {model}, box,
                       {kSampleDroneColours[0], kSampleDroneColours[1], kSampleDroneColours[2],
                        kSampleDroneColours[3]});
}

// Frame 0 holds the guns in, the last frame out: the class plays it forward to deploy them and
// backward to retract them.
std::vector<uint8_t> deployPackage() {
    anmbuild::Clip clip;
    clip.id = kDeployAnim;
    clip.frames = kDeployFrames;
    clip.rate = kDeployRate;
    clip.box = {-6, -6, -3, 6, 6, 3};
    for (int g = 0; g < 2; ++g) {
        const float side = g == 0 ? 1.0f : -1.0f;
        anmbuild::ClipTrack t{kGunNodes[g], {kGunIn[0], side * kGunIn[1], kGunIn[2]}, {}};
        for (uint32_t f = 0; f < kDeployFrames; ++f) {
            // Out sideways first, then down.
            const float u = float(f) / float(kDeployFrames - 1);
            const float side01 = std::min(1.0f, 2 * u), down01 = std::max(0.0f, 2 * u - 1);
            t.rotations.push_back({0, 0, 0, 1});
            t.path.push_back({kGunIn[0] + (kGunOut[0] - kGunIn[0]) * side01,
                              side * (kGunIn[1] + (kGunOut[1] - kGunIn[1]) * side01),
                              kGunIn[2] + (kGunOut[2] - kGunIn[2]) * down01});
        }
        clip.tracks.push_back(t);
    }
    return anmbuild::clipPackage({clip});
}

std::vector<int16_t> render(float seconds, float (*at)(float)) {
    std::vector<int16_t> pcm(size_t(seconds * float(kRate)));
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(std::lround(std::clamp(at(float(i) / float(kRate)), -32000.0f, 32000.0f)));
    }
    return pcm;
}

// The motor, the gun and the shield loop while they play.
bool loops(int which) {
    return which == 0 || which == 3 || which == 7;
}

GdbChunks toneEntry(int which) {
    const std::vector<int16_t> pcm = sampleDroneTone(which);
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, loops(which))), kRate,
                         float(pcm.size()) / float(kRate));
}

// First hops by breadth-first search from every node, lowest index first: the entry at
// d * N + s is the first node on the way from s to d.
std::vector<uint8_t> routes() {
    constexpr int n = kSampleDroneNodes;
    std::vector<std::vector<int>> next(n);
    for (const auto& l : kLinks) {
        next[size_t(l[0])].push_back(l[1]);
        next[size_t(l[1])].push_back(l[0]);
    }
    for (auto& v : next) {
        std::sort(v.begin(), v.end());
    }
    std::vector<uint8_t> m(size_t(n * n), 255);
    for (int s = 0; s < n; ++s) {
        std::vector<int> first(n, -1);
        first[size_t(s)] = s;
        std::deque<int> queue;
        for (int h : next[size_t(s)]) {
            first[size_t(h)] = h;
            queue.push_back(h);
        }
        while (!queue.empty()) {
            const int u = queue.front();
            queue.pop_front();
            for (int v : next[size_t(u)]) {
                if (first[size_t(v)] < 0) {
                    first[size_t(v)] = first[size_t(u)];
                    queue.push_back(v);
                }
            }
        }
        for (int d = 0; d < n; ++d) {
            if (d != s) {
                m[size_t(d * n + s)] = uint8_t(first[size_t(d)]);
            }
        }
    }
    return m;
}

// The flight settings by set (0: the normal time, 1: the slowed time, which runs twice the
// ticks a game second, so every gain is halved) and alert level. Alerted, it flies and turns
// faster.
ORBIT_SETTINGS orbitSettings(int set, int level) {
    ORBIT_SETTINGS o{};
    float* v = o.v;
    const float pace = set == 0 ? 1.0f : 0.5f;
    v[ORBIT_BANK] = 8.0f;
    v[ORBIT_PITCH_SMOOTH] = 0.1f;
    v[ORBIT_YAW_SMOOTH] = 0.08f;
    v[ORBIT_FORWARD_SMOOTH] = 0.03f;
    v[ORBIT_LATERAL_SMOOTH] = 0.05f;
    v[ORBIT_VERTICAL_SMOOTH] = 0.05f;
    v[ORBIT_PITCH_GAIN] = 0.02f * pace;
    v[ORBIT_YAW_GAIN] = (0.03f + 0.01f * float(level)) * pace;
    v[ORBIT_FORWARD_GAIN] = (0.7f + 0.2f * float(level)) * pace;
    v[ORBIT_LATERAL_GAIN] = 0.3f * pace;
    v[ORBIT_VERTICAL_GAIN] = 0.3f * pace;
    v[ORBIT_REACH] = 20.0f;
    v[ORBIT_FACING] = 0.6f;
    return o;
}

} // namespace

std::vector<int16_t> sampleDroneTone(int which) {
    switch (which) {
        case 0: // the motor: a low hum with a buzz, whole cycles in its half second
            return render(0.5f, [](float t) {
                return 5000 * std::sin(kTwoPi * 110 * t) + 2500 * std::sin(kTwoPi * 220 * t) +
                       1200 * std::sin(kTwoPi * 330 * t) * std::sin(kTwoPi * 8 * t);
            });
        case 1: // the beep as the level falls: two short high blips
            return render(0.2f, [](float t) {
                const float blip = std::fmod(t, 0.1f);
                const float edge =
                    std::min({1.0f, blip / 0.004f, std::max(0.0f, 0.06f - blip) / 0.01f});
                return 9000 * edge * std::sin(kTwoPi * 1760 * t);
            });
        case 2: // the servo: a whirr rising in pitch
            return render(0.45f, [](float t) {
                const float hz = 240 + 500 * t;
                const float phase = std::fmod(hz * t, 1.0f);
                const float edge = std::min({1.0f, t / 0.03f, (0.45f - t) / 0.08f});
                return 6000 * edge * (2 * phase - 1 + 0.4f * std::sin(kTwoPi * 2 * hz * t));
            });
        case 3: {                       // the gun loop: three shots, each a crack over a thump
            constexpr int kShot = 1102; // a twentieth of a second
            FixedNoise source(41);
            std::vector<int16_t> pcm(3 * kShot);
            float low = 0;
            for (int i = 0; i < 3 * kShot; ++i) {
                low += 0.7f * (source.next() - low);
                const float t = float(i % kShot) / float(kRate);
                const float v = 22000 * std::exp(-70 * t) * low +
                                8000 * std::exp(-30 * t) * std::sin(kTwoPi * 90 * t);
                pcm[size_t(i)] = int16_t(std::lround(std::clamp(v, -32000.0f, 32000.0f)));
            }
            return pcm;
        }
        case 4: // a hit on the shield: a ringing ping
            return render(0.3f, [](float t) {
                return 12000 * std::exp(-14 * t) *
                       (std::sin(kTwoPi * 2400 * t) + 0.5f * std::sin(kTwoPi * 3710 * t));
            });
        case 5: // the shield coming up: a sweep rising
            return render(0.4f, [](float t) {
                const float edge = std::min({1.0f, t / 0.02f, (0.4f - t) / 0.05f});
                return 7000 * edge * std::sin(kTwoPi * (300 + 900 * t) * t);
            });
        case 6: // and going down: a sweep falling
            return render(0.4f, [](float t) {
                const float edge = std::min({1.0f, t / 0.02f, (0.4f - t) / 0.05f});
                return 7000 * edge * std::sin(kTwoPi * (660 - 450 * t) * t);
            });
        default: // the shield's loop: two close tones beating, whole cycles in its half second
            return render(0.5f, [](float t) {
                return 4000 * (std::sin(kTwoPi * 440 * t) + std::sin(kTwoPi * 446 * t));
            });
    }
}

std::vector<GdbIndexEntry> sampleDroneIndex() {
    std::vector<GdbIndexEntry> index = {{kSampleDroneSceneName, GDB_TYPE_MBR},
                                        {kSampleDroneAnimsName, GDB_TYPE_MBA}};
    for (const char* name : kSampleDroneSounds) {
        index.push_back({name, GDB_TYPE_SND});
    }
    return index;
}

std::vector<LevelFileLoad> sampleDroneData(LevelFileBuilder& lf) {
    lf.sharedData(kSampleDroneShared, 8192, kSampleDroneSceneName);
    return {
        {lf.chunks().size(), GdbBuilder().load(kSampleDroneSceneName, droneScene()).sequence()}};
}

void sampleDroneObjects(LevelFileBuilder& lf, uint32_t manager) {
    lf.object(QEN_OBJECT_DELMORMESH).flags(kDrawnObject).uid(kSampleDroneUid);
    const float placement[12] = {
        1, 0, 0, 0, 1, 0, 0, 0, 1, kSampleDroneAt[0], kSampleDroneAt[1], kSampleDroneAt[2]};
    lf.chunks()
        .master(0x80000009)
        .slaveOf(1, kSampleDroneShared)
        .slave(7, placement, sizeof placement)
        .end();
    uint8_t id[16];
    bhvClassIdBytes(BHVCLASS_Drone, id);
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(bhvLinkerSetup(0, -1)).classSetup(scSetup(manager, manager));
    const std::string package = kSampleDroneAnimsName, graph = kSampleDroneGraph;
    ChunkBuilder own;
    own.slave(4, package.data(), package.size())
        .slave(5, graph.data(), graph.size())
        .slaveOf(6, uint32_t(0))
        .slaveOf(7, kSampleDroneProjectile);
    lf.classSetup(own.bytes());
    lf.end();
}

ObjectStartLoad sampleDroneStartLoad() {
    GdbBuilder loads;
    for (int i = 0; i < 8; ++i) {
        loads.load(kSampleDroneSounds[i], toneEntry(i));
    }
    loads.load(kSampleDroneAnimsName, gdbChunksRead(deployPackage()));
    return {kSampleDroneUid, loads.sequence()};
}

void sampleDroneScript(ScriptAssembler& a) {
    a.dataAlign(4);
    std::vector<float> orbit;
    for (int set = 0; set < 2; ++set) {
        for (int level = 0; level < 3; ++level) {
            const ORBIT_SETTINGS o = orbitSettings(set, level);
            orbit.insert(orbit.end(), std::begin(o.v), std::end(o.v));
        }
    }
    const uint32_t orbitTable = a.dataBytes(orbit.data(), orbit.size() * 4);
    float config[DRONE_CONFIG] = {};
    for (int level = 0; level < 3; ++level) {
        std::copy(std::begin(kSampleDroneCone[level]), std::end(kSampleDroneCone[level]),
                  config + 3 * level);
    }
    config[DRONE_CFG_CHASE] = kSampleDroneChase;
    config[DRONE_CFG_FIRE_INTERVAL] = kSampleDroneFireInterval;
    const uint32_t configTable = a.dataBytes(config, sizeof config);

    std::vector<uint8_t> matrix(GRAPHMATRIX_HEADER, 0);
    const int32_t count = kSampleDroneNodes;
    std::memcpy(matrix.data(), &count, 4);
    const std::vector<uint8_t> hops = routes();
    matrix.insert(matrix.end(), hops.begin(), hops.end());
    matrix.resize((matrix.size() + 3) & ~size_t(3), 0);
    const uint32_t matrixAt = a.dataBytes(matrix.data(), matrix.size());
    std::vector<RC_GRAPH_NODE> nodes(kSampleDroneNodes);
    for (int i = 0; i < kSampleDroneNodes; ++i) {
        RC_GRAPH_NODE& n = nodes[size_t(i)];
        std::memset(&n, 0, sizeof n);
        n.Position = {kSampleDroneNodeAt[i][0], kSampleDroneNodeAt[i][1], kSampleDroneHeight};
        if (i == kSampleDroneReentry) {
            n.Flags = GRAPHNODE_REENTRY;
        } else if (i == kSampleDroneHome) {
            n.Flags = GRAPHNODE_HOME;
        }
    }
    const uint32_t nodesAt = a.dataBytes(nodes.data(), nodes.size() * sizeof(RC_GRAPH_NODE));
    const uint32_t link = a.dataWord(0);
    const std::string graph = kSampleDroneGraph;
    a.exportData(graph + "_GRAPHMATRIX", matrixAt);
    a.exportData(graph + "_GRAPHNODE", nodesAt);
    a.exportData(graph + "_GRAPHLINK", link);

    // Frame: set +8, record +12, level +16, object +20. The record is the table's
    // [set * 3 + level].
    a.label("DroneOrbitSettings").enter();
    for (int k = 0; k < ORBIT_SETTING_COUNT; ++k) {
        a.op16(PUSHFRAME, 12).op(LDI).pushi(4 * k).op(ADDPI);
        a.pushData(orbitTable + uint32_t(4 * k));
        a.op16(PUSHFRAME, 8).op(LDI).pushi(3).op(MULI).op16(PUSHFRAME, 16).op(LDI).op(ADDI);
        a.pushi(int32_t(sizeof(ORBIT_SETTINGS))).op(MULI).op(ADDPI);
        a.op(LDI).op(STIV);
    }
    a.leave();
    // Frame: record +8, object +12.
    a.label("DroneConfig").enter();
    for (int k = 0; k < DRONE_CONFIG; ++k) {
        a.op16(PUSHFRAME, 8).op(LDI).pushi(4 * k).op(ADDPI);
        a.pushData(configTable + uint32_t(4 * k)).op(LDI).op(STIV);
    }
    a.leave();
    a.exportCode("DefaultDroneOrbitSettings", "DroneOrbitSettings");
    a.exportCode("DefaultDroneConfig", "DroneConfig");
}
