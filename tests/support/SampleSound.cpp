#include "support/SampleSound.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Script.h"
#include "CORE/BLib/Hash.h"
#include "CORE/Qen/Qen.h"
#include "support/AdpcmBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/DiscBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/PlayerFigure.h"
#include "support/SampleGameManager.h"
#include "support/SampleLevelMap.h"
#include "support/SampleModel.h"
#include "support/SampleSurveillance.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr float kTwoPi = 6.2831853f;
// The hum: ten periods of a tone with its third harmonic in 40 blocks, looping seamlessly.
constexpr int kHumSamples = 40 * 28;
constexpr int kHumPeriods = 10;
// The chime: two struck notes over a second.
constexpr int kChimeSamples = int(kSampleSoundRate);
constexpr int kChimeSecondNote = kChimeSamples * 35 / 100;

std::vector<AdpcmBlock> humBlocks() {
    std::vector<int16_t> pcm(kHumSamples);
    for (int i = 0; i < kHumSamples; ++i) {
        const float a = kTwoPi * float(kHumPeriods) * float(i) / float(kHumSamples);
        pcm[size_t(i)] = int16_t(std::lround(9000 * std::sin(a) + 2500 * std::sin(3 * a)));
    }
    return adpcmEncode(pcm, true);
}

std::vector<AdpcmBlock> chimeBlocks() {
    std::vector<int16_t> pcm(kChimeSamples);
    for (int i = 0; i < kChimeSamples; ++i) {
        const bool second = i >= kChimeSecondNote;
        const float t = float(i - (second ? kChimeSecondNote : 0)) / float(kSampleSoundRate);
        const float hz = second ? 880.0f : 660.0f;
        pcm[size_t(i)] = int16_t(std::lround(14000 * std::exp(-3 * t) * std::sin(kTwoPi * hz * t)));
    }
    // The bank's stream runs to its size: no block ends it early.
    std::vector<AdpcmBlock> blocks = adpcmEncode(pcm, false);
    for (AdpcmBlock& b : blocks) {
        b[1] = 0;
    }
    return blocks;
}

// The siren: two tones of half a second each, a whole number of periods in each, so the loop
// joins without a click; the bank's stream runs to its size.
constexpr int kSirenHalf = int(kSampleSoundRate) / 2;

std::vector<AdpcmBlock> sirenBlocks() {
    std::vector<int16_t> pcm(2 * kSirenHalf);
    for (int i = 0; i < 2 * kSirenHalf; ++i) {
        const float hz = i < kSirenHalf ? 620.0f : 940.0f;
        const float t = float(i % kSirenHalf) / float(kSampleSoundRate);
        pcm[size_t(i)] = int16_t(std::lround(11000 * std::sin(kTwoPi * hz * t)));
    }
    std::vector<AdpcmBlock> blocks = adpcmEncode(pcm, false);
    for (AdpcmBlock& b : blocks) {
        b[1] = 0;
    }
    return blocks;
}

// A database sound that names its entry in the streamed-sound bank.
GdbChunks streamedSound(const char* entry, int samples) {
    // A streamed sample holds only its bank entry's name, at byte 7.
    std::vector<uint8_t> bytes(7, 0);
    bytes.insert(bytes.end(), entry, entry + std::strlen(entry));
    bytes.push_back(0);
    return gdbSoundEntry(bytes, kSampleSoundRate, float(samples) / float(kSampleSoundRate),
                         GDB_SND_FLAG_STREAMED);
}

// Script natives by their number among the engine's.
enum : uint16_t {
    kCos = 14,
    kGetPosition = 100,
    kCameraGetFrom = 142,
    kCameraGetAt = 143,
    kCameraSetFrom = 146,
    kCameraSetAt = 147,
    kSndPlay = 167,
    kSndPlayPos = 168,
    kSndStop = 171,
};
constexpr uint32_t kScriptBlockSize = 0x2001;
constexpr int32_t kPriority = 1;

// Frame of a behaviour function: float +8, event +20, block +24, object +32.
struct Frame {
    ScriptAssembler& a;
    int objects;
    uint16_t native(uint16_t n) const { return uint16_t(objects + n); }
    Frame& block(uint16_t offset = 0) {
        a.op16(PUSHFRAME, 24).op(LDP);
        if (offset) {
            a.op16(ADDPN, offset);
        }
        return *this;
    }
    Frame& object() {
        a.op16(PUSHFRAME, 32).op(LDP);
        return *this;
    }
    Frame& answer() {
        a.pushi(1).op(SETRET).leave();
        return *this;
    }
    // Answers the block size, and passes over events without a block; then dispatches.
    Frame& head(const std::string& name, int32_t blockSize,
                const std::vector<std::pair<uint32_t, std::string>>& events) {
        a.label(name).enter();
        a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(kScriptBlockSize)).op(EQI);
        a.jump(JZ, name + ".events");
        a.pushi(blockSize).op(SETRET).leave();
        a.label(name + ".events");
        block();
        a.jump(JZ, name + ".done");
        for (const auto& [event, label] : events) {
            a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(event)).op(EQI).jump(JNZ, label);
        }
        a.label(name + ".done");
        return answer();
    }
    // A native on an object and a place in the block.
    Frame& onObject(uint16_t n, uint16_t offset) {
        a.sym(native(n));
        object().block(offset);
        a.xcall(2, 0).op16(RELEASE, 12);
        return *this;
    }
};

// The sound: its block holds the object's position (+0) and the hum's handle (+12). The hum
// loops from where the object stands, silent until the listener comes within its range; the
// chime plays once as the level starts.
void soundFunction(Frame f, int hum, int chime) {
    ScriptAssembler& a = f.a;
    f.head("sound", 16, {{QEN_EVENT_STARTGAME, "sound.start"}, {QEN_EVENT_ENDGAME, "sound.end"}});

    a.label("sound.start");
    f.onObject(kGetPosition, 0);
    f.block(12);
    a.sym(f.native(kSndPlayPos)).pushi(hum);
    f.block();
    a.pushi(kPriority).pushf(1.0f).pushf(1.0f).pushf(kSampleHumRange).pushi(-1);
    a.xcall(7, 1, 0x38).op16(RELEASE, 32);
    a.op(PUSHRET).op(STIV);
    a.sym(f.native(kSndPlay)).pushi(chime).pushi(kPriority).pushf(1.0f).pushf(1.0f).pushi(1);
    a.xcall(5, 1, 0xC).op16(RELEASE, 24);
    f.answer();

    a.label("sound.end");
    a.sym(f.native(kSndStop));
    f.block(12);
    a.op(LDI).xcall(1, 0).op16(RELEASE, 8);
    f.answer();
}

// The camera: its block holds the time since the level started (+0), the camera's from (+4)
// and at (+16) points, how far ahead of the from point it looks along x (+28) and where the
// from point started (+32). After the hold, from.x = start + travel (1 - cos(w t)) / 2.
void cameraFunction(Frame f) {
    ScriptAssembler& a = f.a;
    const float half = kSampleCameraTravel / 2;
    const float omega = kTwoPi / kSampleCameraPeriod;
    f.head("camera", 36,
           {{QEN_EVENT_STARTGAME, "camera.start"}, {QEN_EVENT_UPDATE, "camera.update"}});

    a.label("camera.start");
    f.block();
    a.pushf(0.0f).op(STFV);
    f.onObject(kCameraGetFrom, 4).onObject(kCameraGetAt, 16);
    f.block(28).block(16);
    a.op(LDF);
    f.block(4);
    a.op(LDF).op(SUBF).op(STFV);
    f.block(32).block(4);
    a.op(LDF).op(STFV);
    f.answer();

    a.label("camera.update");
    f.block().block();
    a.op(LDF).op16(PUSHFRAME, 8).op(LDF).op(ADDF).op(STFV);
    f.block();
    a.op(LDF).pushf(kSampleCameraHold).op(GTF).jump(JZ, "camera.done");
    f.block(4).block(32);
    a.op(LDF).pushf(half).op(ADDF).pushf(half);
    a.sym(f.native(kCos));
    f.block();
    a.op(LDF).pushf(kSampleCameraHold).op(SUBF).pushf(omega).op(MULF);
    a.xcall(1, 2, 0x1).op16(RELEASE, 8);
    a.op(PUSHRET).op(MULF).op(SUBF).op(STFV);
    f.block(16).block(4);
    a.op(LDF);
    f.block(28);
    a.op(LDF).op(ADDF).op(STFV);
    f.onObject(kCameraSetFrom, 4).onObject(kCameraSetAt, 16);
    f.answer();
}

ScriptAssembler levelScript(int objects, int package, int hum, int chime) {
    ScriptAssembler a = sampleModelAssembler(objects, package);
    soundFunction({a, objects}, hum, chime);
    cameraFunction({a, objects});
    return a;
}

// The whole module's assembly; code offsets do not depend on the numbers given.
ScriptAssembler sampleLevelAssembler(int objects, int package, int hum, int chime,
                                     const SampleObjectSymbols& symbols, bool intro, bool message) {
    // The player's exports come last, so the functions above keep their code offsets.
    ScriptAssembler a = levelScript(objects, package, hum, chime);
    playerScriptExports(a, objects, symbols.camera, symbols.model);
    gameManagerScriptExports(a, objects, kPlayerSceneName, intro, message, symbols.player,
                             symbols.roomEnd, symbols.hazard);
    sampleLevelMapExports(a, symbols.model, symbols.pillar);
    sampleSurveillanceScript(a, objects, symbols.player);
    return a;
}

// A script behaviour running the function at that label, with those script flags.
void scriptBehaviour(LevelFileBuilder& lf, const std::string& label, uint32_t flags) {
    uint8_t script[16];
    bhvClassIdBytes(BHVCLASS_Script, script);
    ChunkBuilder setup;
    setup.slaveOf(1, sampleLevelAssembler(0, 0, 0, 0, {}, false, false).codeOffset(label))
        .slaveOf(2, flags);
    lf.classId(script).classSetup({}).classSetup({}).classSetup({}).classSetup(setup.bytes());
}

} // namespace

GdbChunks sampleHumSound() {
    return gdbSoundEntry(adpcmBytes(humBlocks()), kSampleSoundRate,
                         float(kHumSamples) / float(kSampleSoundRate));
}

GdbChunks sampleChimeSound() {
    return streamedSound(kSampleStreamName, kChimeSamples);
}

GdbChunks sampleSirenSound() {
    return streamedSound(kSampleSirenStreamName, 2 * kSirenHalf);
}

GdbChunks sampleMusicSound() {
    return sampleChimeSound();
}

std::vector<GdbIndexEntry> sampleSoundIndex() {
    return {{kSampleHumName, GDB_TYPE_SND}, {kSampleChimeName, GDB_TYPE_SND}};
}

std::vector<uint8_t> sampleChimeBlocks() {
    return adpcmBytes(chimeBlocks());
}

std::vector<uint8_t> sampleSirenBlocks() {
    return adpcmBytes(sirenBlocks());
}

void writeSampleStreamBank(DiscBuilder& disc) {
    auto le32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out += static_cast<char>(v >> (8 * i));
        }
    };
    // Each entry: a 48-byte header, then its blocks; the records give where each starts.
    std::string dat, records;
    const std::pair<const char*, std::vector<uint8_t>> entries[] = {
        {kSampleStreamName, sampleChimeBlocks()}, {kSampleSirenStreamName, sampleSirenBlocks()}};
    for (const auto& [name, body] : entries) {
        const auto offset = static_cast<uint32_t>(dat.size());
        dat.append(48, '\0');
        dat.append(body.begin(), body.end());
        for (uint32_t v : {offset, static_cast<uint32_t>(dat.size()) - offset,
                           static_cast<uint32_t>(hashDWordEncode(name)), kSampleSoundRate}) {
            le32(records, v);
        }
    }
    std::string hdr;
    le32(hdr, uint32_t(std::size(entries)));
    disc.file("STRVAG.HDR", hdr + records).file("STRVAG.DAT", dat);
}

uint32_t sampleScriptOffset(const std::string& label) {
    return sampleLevelAssembler(0, 0, 0, 0, {}, false, false).codeOffset(label);
}

std::vector<LevelFileLoad> sampleSoundData(LevelFileBuilder& lf, int humIndex, int chimeIndex) {
    std::vector<LevelFileLoad> loads;
    lf.sharedData(humIndex, GDB_TYPE_SND, kSampleHumName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleHumName, sampleHumSound()).sequence()});
    lf.sharedData(chimeIndex, GDB_TYPE_SND, kSampleChimeName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleChimeName, sampleChimeSound()).sequence()});
    return loads;
}

std::vector<uint8_t> sampleLevelScript(int objectSymbols, int packageIndex, int humIndex,
                                       int chimeIndex, const SampleObjectSymbols& symbols,
                                       bool intro, bool message) {
    return sampleLevelAssembler(objectSymbols, packageIndex, humIndex, chimeIndex, symbols, intro,
                                message)
        .build();
}

void sampleDriverObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at) {
    lf.object(QEN_OBJECT_XNODE).uid(uid).translation(at);
    scriptBehaviour(lf, kSampleDriverLabel, ZVBHV_SCRIPT_UPDATE);
    lf.end();
}

void sampleSoundObject(LevelFileBuilder& lf, uint32_t uid) {
    lf.object(QEN_OBJECT_XNODE)
        .uid(uid)
        .translation({kSampleHumAt[0], kSampleHumAt[1], kSampleHumAt[2]});
    // Nothing to do after the start: no updates.
    scriptBehaviour(lf, "sound", 0);
    lf.end();
}

void sampleCameraPath(LevelFileBuilder& lf) {
    // Updated every frame; it moves.
    scriptBehaviour(lf, "camera", ZVBHV_SCRIPT_UPDATE | ZVBHV_SCRIPT_MOVEABLE);
}
