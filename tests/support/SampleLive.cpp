#include "support/SampleLive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "CORE/Gdb/Gdb.h"
#include "support/AdpcmBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SceneBuilder.h"
#include "support/SampleModel.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr float kTwoPi = 6.2831853f;
// The head's file keeps lengths in hundredths of world units (its scale, then the loader's ten
// to a file unit), so the features can sit a tenth of a unit in front of the face.
constexpr float kHeadScale = 0.01f;
// The lip-sync curve's samples per second.
constexpr uint32_t kLipRate = 50;
// A syllable's length and the gap after it, in seconds.
constexpr float kSyllable = 0.18f, kGap = 0.07f;

// The face looks along +x, where the live feed's camera stands; y runs across it, z up. In
// tenths of world units: the face panel, the eyes and the mouth.
struct Rect {
    int16_t y0, y1, z0, z1;
};
constexpr Rect kFace = {-24, 12, 148, 194};
// The shoulders and the neck below it: the viewer stands the model's lowest point on the ground
// and looks at the face's height.
constexpr Rect kShoulders = {-52, 40, 0, 128};
constexpr Rect kNeck = {-12, 0, 126, 150};
constexpr Rect kEyes[2] = {{-16, -10, 174, 180}, {-4, 2, 174, 180}};
constexpr Rect kMouth = {-13, -1, 158, 162};
constexpr int16_t kFeatureDepth = 1;
// How far the mouth's lower lip drops at full weight.
constexpr int16_t kMouthDrop = 8;

SceneVertex vertex(int16_t x, int16_t y, int16_t z, uint32_t morphs = 0,
                   std::vector<int16_t> deltas = {}) {
    SceneVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.morphMask = morphs;
    v.deltas = std::move(deltas);
    return v;
}

// A quad of the material facing +x (or both ways), corners bottom-left, bottom-right, top-left,
// top-right as seen from +x; the given vertices carry their morphs.
void quad(SceneMesh& m, uint8_t material, const SceneVertex (&c)[4], bool bothSides) {
    const uint16_t b = uint16_t(m.vertices.size());
    for (const SceneVertex& v : c) {
        m.vertices.push_back(v);
    }
    SceneMesh::Part part{material, {}};
    // New vertices must come in order within the part.
    std::vector<uint16_t> order = {0, 1, 2, 2, 1, 3};
    if (bothSides) {
        for (uint16_t k : {0, 2, 1, 1, 2, 3}) {
            order.push_back(k);
        }
    }
    for (uint16_t k : order) {
        part.corners.push_back(uint16_t(b + k));
    }
    m.parts.push_back(part);
}

SceneMesh headMesh() {
    SceneMesh m;
    m.bones = 1;
    m.scale = kHeadScale;
    m.morphTargets = 3;
    // Seen from +x, y grows to the left: the bottom-left corner has the larger y.
    for (const auto& [r, material] : {std::pair{kShoulders, 3}, std::pair{kNeck, 0}}) {
        quad(m, uint8_t(material),
             {vertex(-1, r.y1, r.z0), vertex(-1, r.y0, r.z0), vertex(-1, r.y1, r.z1),
              vertex(-1, r.y0, r.z1)},
             true);
    }
    quad(m, 0,
         {vertex(0, kFace.y1, kFace.z0), vertex(0, kFace.y0, kFace.z0),
          vertex(0, kFace.y1, kFace.z1), vertex(0, kFace.y0, kFace.z1)},
         true);
    // An eye shuts as its upper lid comes down onto the lower.
    for (uint32_t eye = 0; eye < 2; ++eye) {
        const Rect& e = kEyes[eye];
        const int16_t shut = int16_t(e.z0 - e.z1);
        const std::vector<int16_t> lid = {0, 0, shut, 0, 0};
        quad(m, 1,
             {vertex(kFeatureDepth, e.y1, e.z0), vertex(kFeatureDepth, e.y0, e.z0),
              vertex(kFeatureDepth, e.y1, e.z1, 1u << eye, lid),
              vertex(kFeatureDepth, e.y0, e.z1, 1u << eye, lid)},
             false);
    }
    const std::vector<int16_t> jaw = {0, 0, int16_t(-kMouthDrop), 0, 0};
    quad(m, 2,
         {vertex(kFeatureDepth, kMouth.y1, kMouth.z0, 4, jaw),
          vertex(kFeatureDepth, kMouth.y0, kMouth.z0, 4, jaw),
          vertex(kFeatureDepth, kMouth.y1, kMouth.z1), vertex(kFeatureDepth, kMouth.y0, kMouth.z1)},
         false);
    return m;
}

// The talking head's syllables over [from, to) seconds of the voice.
float envelope(float t, float from, float to) {
    if (t < from || t >= to) {
        return 0.0f;
    }
    const float in = std::fmod(t - from, kSyllable + kGap);
    return in < kSyllable ? std::sin(kTwoPi * 0.5f * in / kSyllable) : 0.0f;
}

struct Turn {
    float from, to, hz;
};
Turn turnOf(int voice) {
    const float hz[3] = {330.0f, 440.0f, 220.0f};
    return voice == 0 ? Turn{0.0f, kSampleVoiceTurn - 0.1f, hz[0]}
                      : Turn{kSampleVoiceTurn, kSampleVoiceSeconds - 0.1f, hz[voice]};
}
constexpr int kPlayerVoice = 2;

} // namespace

GdbChunks sampleHeadScene(int head) {
    GdbChunks c;
    c.master(0x80020000).master(0x80020003);
    c.value(0x2001F, uint32_t(1)).value(0x20004, uint32_t(1));
    struct {
        uint32_t unused, id;
        float t[3], q[4];
        int32_t parent;
    } node{0, kSampleModelNode, {0, 0, 0}, {0, 0, 0, 1}, -1};
    c.value(0x20020, node);
    const float box[6] = {-0.2f, -5.2f, 0.0f, 0.2f, 4.0f, 19.4f};
    c.slave(0x20021, box, sizeof box).slave(0x20008, box, sizeof box);
    sampleMeshChunks(c, headMesh(), kSampleModelNode);
    c.end();
    // The face, the eyes, the mouth and the clothes; the second head's face is paler.
    const MTH_VECTOR3 face =
        head == 0 ? MTH_VECTOR3{0.75f, 0.55f, 0.35f} : MTH_VECTOR3{0.85f, 0.75f, 0.65f};
    // Well self-lit: the monitor is small and dark.
    sampleMaterials(c, {face, {0.05f, 0.05f, 0.1f}, {0.6f, 0.1f, 0.1f}, {0.2f, 0.25f, 0.3f}}, 0.7f);
    c.end().end();
    return c;
}

GdbChunks sampleVoiceSound(int voice) {
    const Turn turn = turnOf(voice);
    const int samples = int(kSampleVoiceSeconds * float(kSampleVoiceRate));
    std::vector<int16_t> pcm(size_t(samples), 0);
    for (int i = 0; i < samples; ++i) {
        const float t = float(i) / float(kSampleVoiceRate);
        const float a = envelope(t, turn.from, turn.to);
        pcm[size_t(i)] = int16_t(std::lround(12000.0f * a * std::sin(kTwoPi * turn.hz * t)));
    }
    const std::vector<uint8_t> adpcm = adpcmBytes(adpcmEncode(pcm, false));
    std::vector<uint8_t> lips;
    for (uint32_t k = 0; k < uint32_t(kSampleVoiceSeconds * float(kLipRate)); ++k) {
        const float t = float(k) / float(kLipRate);
        lips.push_back(uint8_t(std::lround(255.0f * envelope(t, turn.from, turn.to))));
    }
    GDB_SNDINFO info{};
    info.sampleRate = kSampleVoiceRate;
    info.channels = 1;
    info.bitsPerSample = 16;
    info.duration = kSampleVoiceSeconds;
    // The time code fires as the head starts to talk (its time counts the seconds left) and
    // shows the head's line for as long as it talks.
    GDB_SNDTIMECODE record{uint32_t(voice), 0, kSampleVoiceSeconds - turn.from - 0.05f, 0};
    const float shown = turn.to - turn.from + 0.3f;
    std::memcpy(&record.word3, &shown, sizeof shown);
    GdbChunks c;
    c.master(0x80000001).value(16, uint32_t(1)).value(18, info).value(23, uint32_t(0));
    c.value(20, uint32_t(adpcm.size())).slave(19, adpcm.data(), adpcm.size());
    c.value(28, int32_t(1)).value(29, record);
    if (voice != kPlayerVoice) {
        c.master(0x80000018).value(25, kLipRate).value(26, uint32_t(lips.size()));
        c.slave(27, lips.data(), lips.size()).end();
    }
    return c.end();
}

std::vector<GdbIndexEntry> sampleLiveIndex() {
    return {{kSampleHeadNames[0], GDB_TYPE_MBR},  {kSampleHeadNames[1], GDB_TYPE_MBR},
            {kSampleVoiceNames[0], GDB_TYPE_SND}, {kSampleVoiceNames[1], GDB_TYPE_SND},
            {kSampleVoiceNames[2], GDB_TYPE_SND}, {kSampleCutSceneTable, GDB_TYPE_MLT},
            {kSampleCommTable, GDB_TYPE_MLT}};
}

std::vector<LevelFileLoad> sampleLiveData(LevelFileBuilder& lf) {
    std::vector<LevelFileLoad> loads;
    for (int v = 0; v < 3; ++v) {
        lf.sharedData(kSampleVoiceIndices[v], GDB_TYPE_SND, kSampleVoiceNames[v]);
        loads.push_back({lf.chunks().size(),
                         GdbBuilder().load(kSampleVoiceNames[v], sampleVoiceSound(v)).sequence()});
    }
    return loads;
}

GdbChunks sampleStaticPicture(TextureBankBuilder& bank, uint32_t seed) {
    constexpr unsigned kSide = 64;
    // Clear, then greys of rising brightness and opacity: the monitor shows the face through it.
    std::vector<uint32_t> palette = {0};
    for (uint32_t k = 1; k < 8; ++k) {
        const uint32_t grey = 0x60 + 0x14 * k;
        palette.push_back(grey << 24 | grey << 16 | grey << 8 | (0x30 + 0x18 * k));
    }
    std::vector<uint8_t> pixels(kSide * kSide);
    uint32_t r = seed;
    for (uint8_t& p : pixels) {
        r = r * 1664525u + 1013904223u;
        const uint32_t v = r >> 24;
        p = v < 96 ? uint8_t(1 + v % 7) : 0;
    }
    return gdbMapEntry({.width = int16_t(kSide),
                        .height = int16_t(kSide),
                        .native = bank.picture(kSide, kSide, palette, pixels),
                        .regions = {{0, 0, int16_t(kSide), int16_t(kSide)}}});
}

void sampleLiveHeadLoads(GdbBuilder& loads) {
    for (int h = 0; h < 2; ++h) {
        loads.load(kSampleHeadNames[h], sampleHeadScene(h));
    }
}

void sampleLiveCommLoad(GdbBuilder& loads) {
    loads.load(kSampleCutSceneTable,
               gdbTextEntry(0, std::vector<std::string>(std::begin(kSampleCutSceneLines),
                                                        std::end(kSampleCutSceneLines))));
    loads.load(kSampleCommTable,
               gdbTextEntry(0, std::vector<std::string>(std::begin(kSampleCommLines),
                                                        std::end(kSampleCommLines))));
}

namespace {
// Natives by their number among the engine's, then the game library's after the engine's.
constexpr uint16_t kJitLoadMBA = 155;
constexpr uint16_t kLibraryNatives = 189;
constexpr uint16_t kPlayMessage = kLibraryNatives + 103;
constexpr uint16_t kPlayMessageCB = kLibraryNatives + 104;
} // namespace

void sampleLiveGameManagerCode(ScriptAssembler& a, int objects) {
    a.dataAlign(4);
    const uint32_t anims = a.dataBytes(kSampleAnimsName, std::strlen(kSampleAnimsName) + 1);
    uint32_t heads[2];
    for (int h = 0; h < 2; ++h) {
        heads[h] = a.dataBytes(kSampleHeadNames[h], std::strlen(kSampleHeadNames[h]) + 1);
    }
    const uint32_t comm = a.dataBytes(kSampleCommTable, std::strlen(kSampleCommTable) + 1);
    const uint32_t cutScenes =
        a.dataBytes(kSampleCutSceneTable, std::strlen(kSampleCutSceneTable) + 1);
    a.dataAlign(4);
    const uint32_t reports = a.dataBytes("\0\0\0\0\0\0\0\0\0\0\0", 12);

    // Frame: table +8. The heads move with the figure's package: its ids 1 and 2 are the idle
    // and the talking animation.
    a.label(kSampleLiveAnimsLabel);
    a.op16(PUSHFRAME, 8).op(LDP);
    a.sym(uint16_t(objects + kJitLoadMBA)).pushData(anims).xcall(1, 1).op16(RELEASE, 8);
    a.op(PUSHRET).op(STPV);
    a.pushi(0).op(SETRET).leave();

    for (int h = 0; h < 2; ++h) {
        a.label("Live.head" + std::to_string(h)).enter().pushData(heads[h]).op(SETRET).leave();
    }
    a.label("Live.comm").enter().pushData(comm).op(SETRET).leave();
    a.label("Live.cutScenes").enter().pushData(cutScenes).op(SETRET).leave();

    // Frame: ended +8, id +12.
    a.label("Live.report").enter();
    a.pushData(reports).pushData(reports).op(LDI).pushi(1).op(ADDI).op(STIV);
    a.pushData(reports + 4).op16(PUSHFRAME, 12).op(LDI).op(STIV);
    a.pushData(reports + 8).op16(PUSHFRAME, 8).op(LDI).op(STIV);
    a.leave();

    a.exportCode("SetOrroHeadName", "Live.head0");
    a.exportCode("SetTavrienHeadName", "Live.head1");
    a.exportCode("SetTextDataCOMEx", "Live.comm");
    a.exportCode("SetTextDataCSEx", "Live.cutScenes");
    a.exportCode("PlayerPlayMessage", "Live.report");
    a.exportData(kSampleCallReportsExport, reports);
}

void sampleLiveCall(ScriptAssembler& a, int objects, uint32_t frames,
                    const std::string& labelPrefix) {
    const std::string skip = labelPrefix + ".noCall";
    a.pushData(frames).op(LDI).pushi(kSampleCallFrame).op(EQI).jump(JZ, skip);
    // Both heads talk, the player does not (-1), at once, with the call's id.
    a.sym(uint16_t(objects + kPlayMessageCB)).pushi(kSampleVoiceIndices[0]);
    a.pushi(kSampleVoiceIndices[1]).pushi(-1).pushi(1).pushi(0).pushi(kSampleCallId);
    a.xcall(6, 1).op16(RELEASE, 28);
    a.label(skip);
}

void sampleLiveMessage(ScriptAssembler& a, int objects, uint32_t frames, uint32_t wanted,
                       const std::string& labelPrefix) {
    const std::string skip = labelPrefix + ".noMessage";
    a.pushData(wanted).op(LDI).jump(JZ, skip);
    a.pushData(frames).op(LDI).pushi(kSampleMessageFrame).op(EQI).jump(JZ, skip);
    // The first head talks and the player answers; the second head is silent. It plays
    // on its own, the first head shown first, and no script function hears of it.
    a.sym(uint16_t(objects + kPlayMessage)).pushi(kSampleVoiceIndices[0]).pushi(-1);
    a.pushi(kSampleVoiceIndices[kPlayerVoice]).pushi(1).pushi(1).xcall(5, 1).op16(RELEASE, 24);
    a.label(skip);
}
