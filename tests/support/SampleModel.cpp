#include "support/SampleModel.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Script.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/HostMemory.h"
#include "support/ChunkBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SceneBuilder.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr int kFrames = 9; // at 20 per second: loaded as they stand (no rate halving)
constexpr float kRate = float(kFrames - 1) / kSampleAnimSeconds;

// The scene file keeps lengths in tenths of world units (its loader scales them up by ten):
// the figure is 8 units wide and 14 tall.
constexpr float kFileUnit = 10.0f;

SceneMesh figure() {
    SceneMesh m = sampleCrossedPanels(4, 0, 14);
    m.scale = 1.0f / kFileUnit;
    return m;
}

// The records the run-time reader takes after the vertex chunk, made by the real building
// code in memory of our own, leaving the renderer's buffer table as it was.
std::vector<uint8_t> figureRecords(const SceneMesh& mesh) {
    const int nextVB = gNextVB;
    CVertexBuffer* const saved = nextVB < DELMOR_STATIC_VB_COUNT ? gStaticVB[nextVB] : nullptr;
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory() + 25 * 1024 * 1024, 1024 * 1024, 16);
    SceneBuilder builder(&pool);
    builder.mesh(kSampleModelNode, mesh);
    std::vector<uint8_t> records = builder.image();
    memxRelease(&pool);
    gNextVB = nextVB;
    if (nextVB < DELMOR_STATIC_VB_COUNT) {
        gStaticVB[nextVB] = saved;
    }
    return records;
}

uint32_t pack(uint32_t x, uint32_t y, uint32_t z) {
    return (x << 20) | (y << 10) | z;
}

// One component of a rotation word: sign bit and magnitude m with value (m k)^2.
uint32_t field(float c) {
    const float k = 0.00164559f;
    const float m = std::round(std::sqrt(std::fabs(c)) / k);
    return (c < 0 ? 0x200u : 0u) | uint32_t(std::fmin(m, 511.0f));
}

// One looping animation of the model's node: a rotation about the axis, swinging through
// +-amplitude radians over the animation.
void swing(GdbChunks& c, uint32_t id, const float (&axis)[3], float amplitude) {
    struct {
        uint32_t word, unused, frames;
        float rate;
        uint32_t tracks;
    } head{0, 0, kFrames, kRate, 1};
    c.value(0x40002, head).value(0x40009, id);
    struct {
        uint32_t hash;
        uint16_t type, unused;
        uint32_t bytes, unused2;
    } track{kSampleModelNode, 1, 0, 4, 0};
    c.value(0x40003, track);
    std::vector<uint32_t> words;
    for (int f = 0; f < kFrames; ++f) {
        const float angle = amplitude * std::sin(6.2831853f * float(f) / float(kFrames - 1));
        const float s = std::sin(angle / 2);
        words.push_back(
            sampleRotationWord({axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)}));
    }
    const uint32_t centre = pack(512, 512, 512);
    const uint32_t frame0[4] = {1, words[0], centre, centre}; // only the rotation moves
    c.slave(0x40004, frame0, sizeof frame0);
    c.slave(0x40005, words.data(), words.size() * 4);
}

} // namespace

SceneMesh sampleCrossedPanels(int16_t w, int16_t z0, int16_t z1) {
    SceneMesh m;
    m.bones = 1;
    const int16_t n = int16_t(-w);
    const int16_t panels[2][4][3] = {{{n, 0, z0}, {w, 0, z0}, {n, 0, z1}, {w, 0, z1}},
                                     {{0, n, z0}, {0, w, z0}, {0, n, z1}, {0, w, z1}}};
    for (uint8_t p = 0; p < 2; ++p) {
        SceneMesh::Part part{p, {}};
        for (const auto& c : panels[p]) {
            SceneVertex v;
            v.x = c[0];
            v.y = c[1];
            v.z = c[2];
            m.vertices.push_back(v);
        }
        const uint16_t b = uint16_t(4 * p);
        for (uint16_t k : {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3}) {
            part.corners.push_back(uint16_t(b + k));
        }
        m.parts.push_back(part);
    }
    return m;
}

void sampleMaterials(GdbChunks& c, const std::vector<MTH_VECTOR3>& colours) {
    c.master(0x8002000D).value(0x2000E, uint64_t(colours.size()) << 32);
    for (const MTH_VECTOR3& rgb : colours) {
        struct {
            float ambient[3], diffuse[3], colour3[3], values[2];
            int32_t diffuseMap, map2, environmentMap;
        } material{{rgb.x, rgb.y, rgb.z}, {rgb.x, rgb.y, rgb.z}, {}, {}, -1, -1, -1};
        c.value(0x2000F, material);
        struct {
            uint32_t word0, valueA;
            float self, opacity, valueC, reflection;
        } second{0, 32, 0.25f, 1.0f, 0, 0};
        c.value(0x20015, second);
    }
}

void sampleMeshChunks(GdbChunks& c, const SceneMesh& mesh, uint32_t bone) {
    std::vector<uint8_t> bones = mesh.boneChunk();
    std::memcpy(&bones[1], &bone, sizeof bone);
    sampleMeshChunks(c, mesh, bones);
}

void sampleMeshChunks(GdbChunks& c, const SceneMesh& mesh, const std::vector<uint8_t>& bones) {
    c.master(0x80020009);
    struct {
        uint32_t unused, vertices, triangles;
        float scale;
        uint32_t targets, deltas;
    } head{0, uint32_t(mesh.vertices.size()), mesh.triangles(), mesh.scale, 0, 0};
    c.value(0x2000A, head);
    c.slave(0x2000C, bones.data(), bones.size());
    c.native(0x2000B, uint32_t(mesh.vertexChunk().size()), figureRecords(mesh));
    c.end();
}

uint32_t sampleRotationWord(const sMTHQUAT& q) {
    return (3u << 30) | (field(q.x) << 20) | (field(q.y) << 10) | field(q.z);
}

GdbChunks sampleOneNodeScene(const SceneMesh& mesh, const float (&box)[6],
                             const std::vector<MTH_VECTOR3>& colours) {
    GdbChunks c;
    c.master(0x80020000).master(0x80020003);
    c.value(0x2001F, uint32_t(1)).value(0x20004, uint32_t(1));
    struct {
        uint32_t unused, id;
        float t[3], q[4];
        int32_t parent;
    } node{0, kSampleModelNode, {0, 0, 0}, {0, 0, 0, 1}, -1};
    c.value(0x20020, node);
    c.slave(0x20021, box, sizeof box).slave(0x20008, box, sizeof box);
    sampleMeshChunks(c, mesh, kSampleModelNode);
    c.end();
    sampleMaterials(c, colours);
    c.end().end();
    return c;
}

GdbChunks sampleModelScene() {
    // The node's box bounds the skinned model; the model's box places its vertices.
    const float box[6] = {-4 / kFileUnit, -4 / kFileUnit, 0,
                          4 / kFileUnit,  4 / kFileUnit,  14 / kFileUnit};
    // Two untextured materials, a little self-lit so the shape reads in the dark.
    return sampleOneNodeScene(figure(), box, {{0.8f, 0.35f, 0.15f}, {0.2f, 0.6f, 0.7f}});
}

GdbChunks sampleModelAnimations() {
    GdbChunks c;
    c.master(0x80040000).value(0x40001, uint64_t(100) | uint64_t(2) << 32);
    swing(c, kSampleTurn, {0, 0, 1}, 0.7f);
    swing(c, kSampleLean, {1, 0, 0}, 0.35f);
    return c.end();
}

namespace {

// AnmMax natives by their number among the engine's.
enum : uint16_t {
    kAnmCreate = 175,
    kAnmPlay = 176,
    kAnmDestroy = 177,
    kAnmLoops = 178,
    kAnmUpdate = 179
};
constexpr uint32_t kLoop = 1;
// Game library natives, numbered after the engine's and the two resource natives.
constexpr uint16_t kLibraryNatives = 189;
enum : uint16_t {
    kIsVisible = kLibraryNatives + 75,
    kRestoreAmbient = kLibraryNatives + 209,
    kSetAmbient = kLibraryNatives + 210,
};

} // namespace

// Frame of the function: float +8, lo +12, hi +16, event +20, block +24, sender +28,
// object +32. The block holds the animation system, then the animation playing.
ScriptAssembler sampleModelAssembler(int objects, int package) {
    auto native = [objects](uint16_t n) { return uint16_t(objects + n); };
    ScriptAssembler a;
    auto block = [&a] { a.op16(PUSHFRAME, 24).op(LDP); };
    auto system = [&] {
        block();
        a.op(LDP);
    };
    auto current = [&] {
        block();
        a.op16(ADDPN, 4);
    };
    auto answer = [&a] { a.pushi(1).op(SETRET).leave(); };
    auto is = [&a](uint32_t event, const char* label) {
        a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(event)).op(EQI).jump(JNZ, label);
    };

    a.label("model").enter();
    a.op16(PUSHFRAME, 20).op(LDI).pushi(0x2001).op(EQI).jump(JZ, "events");
    a.pushi(8).op(SETRET).leave();
    a.label("events");
    block();
    a.jump(JZ, "done"); // no block, nothing to play with
    is(QEN_EVENT_STARTGAME, "start");
    is(QEN_EVENT_UPDATE, "update");
    is(QEN_EVENT_ENDGAME, "end");
    a.label("done");
    answer();

    // Start: the system on the package, the turn looping.
    a.label("start");
    a.sym(native(kAnmCreate)).op16(PUSHFRAME, 32).op(LDP).pushi(package).xcall(2, 1);
    a.op16(RELEASE, 12);
    block();
    a.op(PUSHRET).op(STPV);
    current();
    a.pushi(int32_t(kSampleTurn)).op(STIV);
    a.sym(native(kAnmPlay));
    system();
    a.pushi(int32_t(kSampleTurn)).pushf(-1.0f).pushf(0.0f).pushi(kLoop).xcall(5, 0, 0xC);
    a.op16(RELEASE, 24);
    answer();

    // Update: tinted while the camera sees the figure in the middle third of the screen;
    // advance; once a loop is done, cross-fade to the other animation.
    a.label("update");
    a.sym(native(kIsVisible)).op16(PUSHFRAME, 32).op(LDP);
    a.pushf(1.0f / 3.0f).pushf(2.0f / 3.0f).pushf(0.0f).pushf(1.0f).xcall(5, 1, 0x1E);
    a.op16(RELEASE, 24);
    a.op(PUSHRET).jump(JZ, "untinted");
    a.sym(native(kSetAmbient)).op16(PUSHFRAME, 32).op(LDP).pushi(int32_t(kSampleTint));
    a.xcall(2, 0).op16(RELEASE, 12);
    a.jump(JMP, "animate");
    a.label("untinted");
    a.sym(native(kRestoreAmbient)).op16(PUSHFRAME, 32).op(LDP).xcall(1, 0).op16(RELEASE, 8);
    a.label("animate");
    a.sym(native(kAnmUpdate));
    system();
    a.op16(PUSHFRAME, 32).op(LDP).op16(PUSHFRAME, 8).op(LDF).xcall(3, 0, 0x4);
    a.op16(RELEASE, 16);
    a.sym(native(kAnmLoops));
    system();
    a.xcall(1, 1).op16(RELEASE, 8);
    a.op(PUSHRET).pushi(1).op(GEI).jump(JZ, "done");
    current();
    a.pushi(int32_t(kSampleTurn + kSampleLean));
    current();
    a.op(LDI).op(SUBI).op(STIV);
    a.sym(native(kAnmPlay));
    system();
    current();
    a.op(LDI).pushf(-1.0f).pushf(kSampleBlendSeconds).pushi(kLoop).xcall(5, 0, 0xC);
    a.op16(RELEASE, 24);
    answer();

    a.label("end");
    a.sym(native(kAnmDestroy));
    system();
    a.xcall(1, 0).op16(RELEASE, 8);
    answer();

    a.label("main").enter().leave();
    a.exportCode("main", "main").exportCode("SampleModel", "model");
    return a;
}

std::vector<uint8_t> sampleModelScript(int objectSymbols, int packageIndex) {
    return sampleModelAssembler(objectSymbols, packageIndex).build();
}

uint32_t sampleModelFunction() {
    return sampleModelAssembler(0, 0).codeOffset("model");
}

sQENOBJECT* sampleModelInLevel() {
    for (sQENOBJECT* o = qenOB_FindFirstByType(QEN_OBJECT_DELMORMESH); o;
         o = qenOB_FindNextByType(o)) {
        if (dynamic_cast<ZVBhv_Script*>(bhvInstance(o))) {
            return o;
        }
    }
    return nullptr;
}

void sampleModelObject(LevelFileBuilder& lf, uint32_t uid, int sceneIndex, const MTH_VECTOR3& at) {
    uint8_t script[16];
    bhvClassIdBytes(BHVCLASS_Script, script);
    lf.object(QEN_OBJECT_DELMORMESH).uid(uid);
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, at.x, at.y, at.z};
    lf.chunks()
        .master(0x80000009)
        .slaveOf(1, sceneIndex)
        .slave(7, placement, sizeof placement)
        .end();
    // Setup chunks from the root class down: only the script's own carries data.
    ChunkBuilder setup;
    setup.slaveOf(1, sampleModelFunction()).slaveOf(2, uint32_t(0x2));
    lf.classId(script).classSetup({}).classSetup({}).classSetup({}).classSetup(setup.bytes());
    lf.end();
}

std::vector<LevelFileLoad> sampleModelData(LevelFileBuilder& lf, int sceneIndex, int packageIndex) {
    std::vector<LevelFileLoad> loads;
    lf.sharedData(sceneIndex, 8192, kSampleSceneName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleSceneName, sampleModelScene()).sequence()});
    lf.sharedData(packageIndex, 16384, kSampleAnimsName);
    loads.push_back({lf.chunks().size(),
                     GdbBuilder().load(kSampleAnimsName, sampleModelAnimations()).sequence()});
    return loads;
}
