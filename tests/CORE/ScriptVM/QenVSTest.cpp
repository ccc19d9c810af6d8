/*
 * Runs the engine natives, handlers, exports, resource paths and light updates against a level
 * built in script test memory. Most tests assemble a small script, load it with LevelRig, run it
 * through vseThreadCall and then check the returned word, the script's data or the calls logged by
 * RecordingServices. Engine services are replaced through vseServicesInstall, and the fakes put
 * the previous ones back when done. LevelRig clears the same first 2 MB each time it is built, so
 * pointers into one rig's module or thread do not outlive the next rig.
 */
#include "CORE/ScriptVM/QenVS.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CORE/BLib/Mth.h"
#include "CORE/ScriptVM/QenRC.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "CORE/ScriptVM/VseNatives.h"
#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

// Script words are 32 bits wide, so floats travel as bit patterns: 1.0f becomes 0x3F800000.
// Comparing such words is exact and tells -0.0 from 0.0.
uint32_t fw(float f) {
    return std::bit_cast<uint32_t>(f);
}
float wf(uint32_t w) {
    return std::bit_cast<float>(w);
}

// Records what the natives ask of the engine.
struct RecordingServices : cVSESERVICES {
    std::vector<void*> objects;
    std::vector<std::string> calls;
    // Three bands make the index reduction visible: band 4 must arrive as band 1.
    int bands = 3;
    MTH_VECTOR3 from{1, 2, 3}, at{1, 2, 7};
    float roll = 0.25f, fov = 1.0f;
    std::vector<void*> lights;
    std::vector<void*> meshesInBox;
    MTH_VECTOR3 boxCentre{}, boxHalf{};

    void ForEachSymbolObject(void (*add)(void*, void*), void* user) override {
        for (void* o : objects) {
            add(o, user);
        }
    }
    int XGoneBandCount(void*) override { return bands; }
    void XGoneSetBandColor(void*, int band, uint16_t c) override {
        calls.push_back("band " + std::to_string(band) + " " + std::to_string(c));
    }
    void SpriteSetColor(void*, int v, uint32_t c) override {
        calls.push_back("vertex " + std::to_string(v) + " " + std::to_string(c));
    }
    void SpriteSetMap(void*, int map) override { calls.push_back("map " + std::to_string(map)); }
    MTH_VECTOR3* CameraFrom(void*) override { return &from; }
    MTH_VECTOR3* CameraAt(void*) override { return &at; }
    float* CameraRoll(void*) override { return &roll; }
    float* CameraFov(void*) override { return &fov; }
    void SetDLightColor(int g, uint32_t c) override {
        calls.push_back("dlight " + std::to_string(g) + " " + std::to_string(c));
    }
    int GetDLights(int, void*** out) override {
        *out = lights.data();
        return int(lights.size());
    }
    bool LightWorldBox(void* light, MTH_VECTOR3* lo, MTH_VECTOR3* hi) override {
        // The box comes from the pointer's value, so tests pass small numbers as lights: light 5
        // covers x 5 to 7.
        float k = float(hostAddr(light));
        *lo = {k, 0, 0};
        *hi = {k + 2, 2, 2};
        return true;
    }
    void QueryMeshesInBox(const MTH_VECTOR3* c, const MTH_VECTOR3* h,
                          int (*filter)(void*, void*)) override {
        boxCentre = *c;
        boxHalf = *h;
        for (void* m : meshesInBox) {
            // The filter does its work as a side effect and must answer 0 for every mesh it is
            // shown.
            EXPECT_EQ(filter(m, nullptr), 0);
        }
    }
    void MeshInvalidateLighting(void* o) override {
        calls.push_back("relight " + std::to_string(reinterpret_cast<uintptr_t>(o)));
    }
    uint32_t SndPlayPos(int snd, const MTH_VECTOR3*, int, float, float, float d1, float d2, int,
                        void* obj) override {
        // Only the sound number and the two distances are logged; the suffix cb tells that a
        // non-null object came with the call.
        calls.push_back("playpos " + std::to_string(snd) + " " + std::to_string(d1) + " " +
                        std::to_string(d2) + (obj ? " cb" : ""));
        return 77;
    }
    void SndSetCake(uint32_t h, float a, float b, float, float, const MTH_VECTOR3*) override {
        // The second value is logged as a word, not a number: keep when it equals -3.4e37f
        // exactly, set for anything else.
        calls.push_back("cake " + std::to_string(h) + " " + std::to_string(a) + " " +
                        (b == -3.4e37f ? "keep" : "set"));
    }
};

// One level: module, engine, thread and handler lists in console memory; symbols filled and
// the thread started.
struct LevelRig {
    explicit LevelRig(const ScriptAssembler& a, RecordingServices* fake = nullptr) {
        std::vector<uint8_t> bytes = a.build();
        uint8_t* base = scriptTestMemory(0);
        // Clears both halves of the layout: the module in the first megabyte, the engine and
        // thread in the second. Test data placed from 3 MB up is left alone.
        std::memset(base, 0, 2u << 20);
        module = base;
        std::memcpy(module, bytes.data(), bytes.size());
        engine = reinterpret_cast<sVSEENGINE*>(base + (1u << 20));
        thread = reinterpret_cast<sVSETHREAD*>(base + (1u << 20) + sizeof(sVSEENGINE) + 64);
        thread->module = module;
        thread->moduleSize = uint32_t(bytes.size());
        // The counts must be zero before the level gets their addresses, since the handler
        // functions work on these members directly.
        drawCount = updateCount = 0;
        qenVSSvc_SetLevel({engine, thread, draw, &drawCount, update, &updateCount, nullptr});
        // Must come before qenVS_InitializeSymbols, which gets the symbol objects from the
        // installed services. Without a fake, the rig's own recorder is used, and it has no
        // objects, so native numbers equal symbol numbers.
        previous = vseServicesInstall(fake ? fake : &services);
        qenVS_InitializeSymbols();
        qenVS_Start();
        qenVS_ClearHandlers();
    }
    ~LevelRig() {
        // The services and handler arrays may be members of this rig, so the previous services, no
        // thread and an empty level are put in place before they go away.
        vseServicesInstall(previous);
        vseThreadSwitch(nullptr);
        qenVSSvc_SetLevel({});
    }
    uint8_t* module;
    sVSEENGINE* engine;
    sVSETHREAD* thread;
    sQENVSHANDLER draw[QENVS_MAX_HANDLERS];
    sQENVSHANDLER update[QENVS_MAX_HANDLERS];
    int drawCount, updateCount;
    RecordingServices services;
    cVSESERVICES* previous;
};

// Engine native numbers (with no object symbols they are the symbol numbers).
enum Native : uint16_t {
    kAllocate = 0,
    kEase = 5,
    kAbs = 7,
    kSign = 8,
    kFrac = 9,
    kRound = 10,
    kD2R = 11,
    kLerpColor = 18,
    kV3Add = 19,
    kV3AddV3 = 23,
    kV3Abs = 27,
    kV3Normalize = 28,
    kV3Dot = 29,
    kV3Cross = 30,
    kRegisterDraw = 125,
    kRegisterUpdate = 126,
    kBandColor = 127,
    kSpriteColor = 134,
    kSpriteMap = 135,
    kCamGetDir = 141,
    kCamGetRoll = 144,
    kJitLoadMap = 150,
    kMakeColor = 161,
    kSndPlayPosEvent = 170,
    kSndSetPosRange = 172,
    kDbgTrace = 181,
    kDbgTrace2 = 183,
    kMemcpy = 185,
    kMemset = 186,
    kEvalPoint = 187,
};

TEST(QenVSSymbols, FixedOrderAroundFortyObjects) {
    RecordingServices fake;
    static int objects[40];
    for (int& o : objects) {
        fake.objects.push_back(&o);
    }
    ScriptAssembler a;
    a.label("f").op(RET);
    LevelRig rig(a, &fake);
    // The table holds the 40 objects, natives 0 to 186, the two path functions and 250 more
    // entries. Native k therefore sits in slot 40 + k: memset is 186, so slot 226, and the first
    // path function follows in slot 227.
    ASSERT_EQ(rig.engine->count, 40u + 187u + 2u + 250u);
    EXPECT_EQ(rig.engine->slot[0], hostAddr(&objects[0]));
    EXPECT_EQ(rig.engine->slot[39], hostAddr(&objects[39]));
    auto native = [](const sVSENATIVE* n) { return hostAddr(n); };
    EXPECT_EQ(rig.engine->slot[40], native(vseNative<&vs_MemxAllocate>()));
    EXPECT_EQ(rig.engine->slot[40 + kMakeColor], native(vseNative<&vs_gfxMakeColor>()));
    EXPECT_EQ(rig.engine->slot[40 + kDbgTrace], native(vseNative<&vs_DbgTRACE>()));
    EXPECT_EQ(rig.engine->slot[226], native(vseNative<&vs_memset>()));
    EXPECT_EQ(rig.engine->slot[227], native(vseNative<&rcBezierPath_EvalPoint>()));
    EXPECT_EQ(rig.engine->slot[228], native(vseNative<&rcBezierPath_EvalPointDirVel>()));
    EXPECT_NE(vseNativeFromSlot(rig.engine->slot[229]), nullptr);
    // The maths library's functions sit at their numbers.
    struct At {
        int k;
        const void* fn;
    };
    // These are the numbers at the edges of the maths ranges, so an entry added or dropped in
    // between shifts at least one of them.
    const At maths[] = {{4, reinterpret_cast<const void*>(&mthRand)},
                        {31, reinterpret_cast<const void*>(&mthV3_SolveLineDist)},
                        {39, reinterpret_cast<const void*>(&mthV3_EvalBezier)},
                        {40, reinterpret_cast<const void*>(&mthMat43_ComputeRotateX)},
                        {57, reinterpret_cast<const void*>(&mthMat43_ApplyOut3)},
                        {58, reinterpret_cast<const void*>(&mthX_SetRef)},
                        {83, reinterpret_cast<const void*>(&mthX_BuildRotTrans)},
                        {84, reinterpret_cast<const void*>(&mthQ_Mul)},
                        {95, reinterpret_cast<const void*>(&mthQ_ToSpherical)}};
    for (const At& m : maths) {
        const sVSENATIVE* n = vseNativeFromSlot(rig.engine->slot[40 + m.k]);
        ASSERT_NE(n, nullptr) << m.k;
        EXPECT_EQ(n->function, m.fn) << m.k;
    }
}

TEST(QenVSNatives, MathsThroughTheScript) {
    mthInitializeModule();
    ScriptAssembler a;
    uint32_t m = a.dataBytes(std::array<float, 12>{}.data(), 48);
    uint32_t v = a.dataBytes(std::array<float, 3>{1, 0, 0}.data(), 12);
    a.label("f");
    // The third xcall argument is a bit mask of the float arguments: 2 marks the second one, the
    // angle. RELEASE drops 12 bytes, two arguments and the symbol.
    a.sym(42).pushData(m).pushf(1.5707964f).xcall(2, 0, 2).op16(RELEASE, 12); // ComputeRotateZ
    a.sym(53).pushData(m).pushData(v).xcall(2, 0).op16(RELEASE, 12).op(RET);  // ApplyV3
    LevelRig rig(a);
    vseThreadCall(a.codeOffset("f"), "", 0);
    const float* out = reinterpret_cast<const float*>(rig.thread->dataBase + v);
    // A quarter turn about z takes (1, 0, 0) onto the y axis. The check accepts either direction
    // of turn.
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(out[1]), 1.0f, 1e-5f);
}

// Calls native k with the given words, float mask and result kind; returns retval.
uint32_t callNative(uint16_t k, std::vector<uint32_t> args, uint32_t mask, uint32_t kind,
                    ScriptAssembler* extra = nullptr) {
    // Works on a copy, so data and labels in the caller's assembler are kept and the caller can
    // use it again.
    ScriptAssembler a = extra ? *extra : ScriptAssembler();
    // The return value is preset to 0, so a native called with kind 0 yields 0 and not a leftover.
    // Kind 1 stores a plain word and kind 2 a float.
    a.label("call").pushi(0).op(SETRET).sym(k);
    for (uint32_t w : args) {
        a.pushi(int32_t(w));
    }
    a.xcall(uint32_t(args.size()), kind, mask).op16(RELEASE, uint16_t(4 * (args.size() + 1)));
    a.op(RET);
    LevelRig rig(a);
    uint32_t* r = vseThreadCall(a.codeOffset("call"), "", 0);
    // The word is copied out here because the rig goes away on return. 0xDEADBEEF marks a call
    // that gave no result pointer.
    return r ? *r : 0xDEADBEEF;
}

TEST(QenVSNatives, ScalarsAndColours) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint16_t native;
        std::vector<uint32_t> args;
        uint32_t mask, kind, expected;
    };
    // Rounding takes halves away from zero, and -0.2 gives -0.0 with its sign kept. Sign answers 0
    // for zero and -1 for NaN. Halfway between top bytes 0x00 and 0xFF is 127.5, which is cut to
    // 0x7F. The colour natives do not mask their components: 256 in the second place is 256 << 16,
    // which carries into the top byte and gives 0x01000000.
    const Case cases[] = {
        {kRound, {fw(-2.5f)}, 1, 2, fw(-3.0f)},
        {kRound, {fw(2.5f)}, 1, 2, fw(3.0f)},
        {kRound, {fw(-0.2f)}, 1, 2, fw(-0.0f)},
        {kFrac, {fw(-1.25f)}, 1, 2, fw(-0.25f)},
        {kSign, {fw(0.0f)}, 1, 2, fw(0.0f)},
        {kSign, {fw(-4.0f)}, 1, 2, fw(-1.0f)},
        {kSign, {fw(nan)}, 1, 2, fw(-1.0f)},
        {kSign, {fw(3.0f)}, 1, 2, fw(1.0f)},
        {kAbs, {fw(-3.0f)}, 1, 2, fw(3.0f)},
        {kD2R, {fw(180.0f)}, 1, 2, fw(180.0f * 0.017453292f)},
        {kEase, {fw(0.5f), 0, 0}, 7, 2, fw(0.5f)},
        {kLerpColor, {0x000000FF, 0xFF0000FF, fw(0.5f)}, 4, 1, 0x7F0000FF},
        {kMakeColor, {255, 128, 0, 255}, 0, 1, 0xFF8000FF},
        {kMakeColor, {0, 256, 0, 0}, 0, 1, 0x01000000},
    };
    for (const auto& c : cases) {
        // The case is compared as raw bits, so the NaN and negative zero rows need no special
        // handling.
        EXPECT_EQ(callNative(c.native, c.args, c.mask, c.kind), c.expected)
            << "native " << c.native << " first " << c.args[0];
    }
}

TEST(QenVSNatives, VectorsWorkInPlace) {
    ScriptAssembler a;
    uint32_t v = a.dataBytes(std::array<float, 3>{1, 2, 3}.data(), 12);
    uint32_t w = a.dataBytes(std::array<float, 3>{4, 5, 6}.data(), 12);
    uint32_t c = a.dataBytes(std::array<float, 3>{0, 0, 0}.data(), 12);
    a.label("f");
    a.sym(kV3Add).pushData(v).pushf(1.0f).xcall(2, 0, 2).op16(RELEASE, 12); // v = 2 3 4
    a.sym(kV3AddV3).pushData(v).pushData(w).xcall(2, 0).op16(RELEASE, 12);  // 6 8 10
    // The cross product goes to its own vector c, so v and w still hold (6, 8, 10) and (4, 5, 6)
    // for the dot product after it.
    a.sym(kV3Cross).pushData(c).pushData(v).pushData(w).xcall(3, 0).op16(RELEASE, 16);
    a.sym(kV3Dot).pushData(v).pushData(w).xcall(2, 2).op16(RELEASE, 12).op(RET);
    LevelRig rig(a);
    uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
    ASSERT_NE(r, nullptr);
    // The dot product is 24 + 40 + 60 = 124. Small whole numbers are exact in a float, so equality
    // is the right test here and below.
    EXPECT_EQ(wf(*r), 6 * 4 + 8 * 5 + 10 * 6.0f);
    const float* out = reinterpret_cast<const float*>(rig.thread->dataBase + c);
    EXPECT_EQ(out[0], 8 * 6 - 10 * 5.0f);
    EXPECT_EQ(out[1], 10 * 4 - 6 * 6.0f);
    EXPECT_EQ(out[2], 6 * 5 - 8 * 4.0f);
}

TEST(QenVSNatives, ObjectRecordNativesReduceTheirIndices) {
    RecordingServices fake;
    ScriptAssembler a;
    a.label("f").op(RET);
    LevelRig rig(a, &fake);
    int object;
    // A vertex index is taken modulo 4, so 5 colours vertex 1. The index -1 is different: it
    // colours all four vertices, as the next call expects.
    vs_SpriteSetColor(&object, 5, 9);
    vs_SpriteSetColor(&object, -1, 7);
    // Band 4 of 3 becomes band 1. The colour 0xFFFFFF00 packs to 0xFFFE, logged as 65534.
    vs_XGoneSetBandColor(&object, 4, 0xFFFFFF00);
    {
        TraceRecorder rec;
        // Unlike a sprite vertex, band -1 does not mean all bands: it is traced and no band is
        // coloured, so it adds nothing to the expected calls.
        vs_XGoneSetBandColor(&object, -1, 0);
        EXPECT_TRUE(rec.contains("band -1"));
    }
    fake.bands = 0;
    vs_XGoneSetBandColor(&object, 0, 0); // no bands: nothing happens
    std::vector<std::string> expected = {"vertex 1 9", "vertex 0 7", "vertex 1 7",
                                         "vertex 2 7", "vertex 3 7", "band 1 65534"};
    EXPECT_EQ(fake.calls, expected);
    // The top five bits of each of the three upper bytes are kept and land at bits 11, 6 and 1:
    // 0xF8 in the second byte becomes 0x1F << 6, which is 0x07C0.
    EXPECT_EQ(vs_ColorTo16(0xF8000000), 0xF800);
    EXPECT_EQ(vs_ColorTo16(0x00F80000), 0x07C0);
    EXPECT_EQ(vs_ColorTo16(0x0000F800), 0x003E);
    // Script side: maps are taken modulo the 160 map slots.
    fake.calls.clear();
    // This call builds a second LevelRig over the same memory with its own recorder, so the first
    // rig's script must not be run after it. The 0 is the preset return value, since the native is
    // called without a result.
    EXPECT_EQ(callNative(kSpriteMap, {hostAddr(&object), 161}, 0, 0), 0u);
}

TEST(QenVSNatives, CameraAndSound) {
    RecordingServices fake;
    ScriptAssembler a;
    uint32_t dir = a.dataBytes(std::array<float, 3>{0, 0, 0}.data(), 12);
    uint32_t pos = a.dataBytes(std::array<float, 3>{1, 1, 1}.data(), 12);
    a.label("dir").sym(kCamGetDir).pushi(1).pushData(dir).xcall(2, 0).op16(RELEASE, 12).op(RET);
    a.label("roll").sym(kCamGetRoll).pushi(1).xcall(1, 2).op16(RELEASE, 8).op(RET);
    a.label("play").sym(kSndPlayPosEvent).pushi(3).pushData(pos).pushi(1).pushf(1.0f);
    // The mask 0b111000 marks arguments 3, 4 and 5, counted from 0, as floats. RELEASE drops eight
    // arguments and the symbol: 4 * 9 = 36 bytes.
    a.pushf(1.0f).pushf(20.0f).pushi(0).pushi(1).xcall(8, 1, 0b111000).op16(RELEASE, 36).op(RET);
    a.label("range").sym(kSndSetPosRange).pushi(77).pushData(pos).pushf(5.0f).xcall(3, 0, 4);
    a.op16(RELEASE, 16).op(RET);
    LevelRig rig(a, &fake);
    vseThreadCall(a.codeOffset("dir"), "", 0);
    const float* d = reinterpret_cast<const float*>(rig.thread->dataBase + dir);
    EXPECT_EQ(d[0], 0.0f);
    // The fake camera looks from (1, 2, 3) to (1, 2, 7). The difference (0, 0, 4) must come out at
    // length 1.
    EXPECT_EQ(d[2], 1.0f);
    EXPECT_EQ(wf(*vseThreadCall(a.codeOffset("roll"), "", 0)), 0.25f);
    EXPECT_EQ(*vseThreadCall(a.codeOffset("play"), "", 0), 77u);
    vseThreadCall(a.codeOffset("range"), "", 0);
    // The script passes 20 but never 2: the native itself supplies the second distance. For the
    // range call only the first value is given, and the other reaches the service as the keep
    // value.
    std::vector<std::string> expected = {"playpos 3 20.000000 2.000000 cb",
                                         "cake 77 5.000000 keep"};
    EXPECT_EQ(fake.calls, expected);
}

TEST(QenVSNatives, MapSlotOfAFailedLoadReachesTheScriptAsMinusOne) {
    // No level engine: no slot. The native's pointer-typed result carries the slot number, and
    // scripts test it against -1.
    EXPECT_EQ(callNative(kJitLoadMap, {0}, 0, 1), 0xFFFFFFFFu);
}

TEST(QenVSNatives, DebugRingKeepsTheLastSixteenLines) {
    ScriptAssembler a;
    a.label("f").op(RET);
    LevelRig rig(a);
    DbgStr = {};
    gbOutputDbgTRACE = 1;
    for (int i = 0; i < 17; ++i) {
        qenVS_DbgTRACE("line %d", i);
    }
    EXPECT_EQ(DbgStr.count, 16);
    EXPECT_EQ(DbgStr.first, 1);
    EXPECT_STREQ(DbgStr.line[DbgStr.first], "line 1\n");
    EXPECT_STREQ(DbgStr.line[(DbgStr.first + 15) % 16], "line 16\n");

    DbgStr = {};
    // Script text lies in console memory.
    char* longText = reinterpret_cast<char*>(scriptTestMemory(3u << 20));
    std::memset(longText, 'x', 700);
    longText[700] = 0;
    vs_DbgTRACE(longText);
    // Long text is cut to 510 characters, so that with the newline and the closing zero it takes
    // 512 bytes.
    EXPECT_EQ(std::string(DbgStr.line[0]), std::string(510, 'x') + "\n");
    vs_DbgTRACE2("at ", 1.5f, -2.0f);
    EXPECT_STREQ(DbgStr.line[1], "at 1.500000 -2.000000\n");
    // With output off the line is not stored either, so the count stays at 2. The flag is global
    // and is set back for later tests.
    gbOutputDbgTRACE = 0;
    vs_DbgTRACE("off");
    EXPECT_EQ(DbgStr.count, 2);
    gbOutputDbgTRACE = 1;
}

TEST(QenVSNatives, MemoryNativesRefuseNullAndForeignRanges) {
    ScriptAssembler a;
    a.label("f").op(RET);
    LevelRig rig(a);
    uint8_t* arena = scriptTestMemory(3u << 20);
    std::memset(arena, 1, 16);
    EXPECT_EQ(vs_memset(arena, 7, 8), arena);
    EXPECT_EQ(arena[7], 7);
    EXPECT_EQ(arena[8], 1);
    // Copies the eight sevens over the ones behind them. The two ranges touch but do not overlap.
    EXPECT_EQ(vs_memcpy(arena + 8, arena, 8), arena + 8);
    EXPECT_EQ(arena[15], 7);
    // The program's own writable data is accepted as well as script memory; only its code is
    // refused further down.
    static char staticData[8];
    EXPECT_EQ(vs_memcpy(staticData, arena, 8), staticData);
    struct Refused {
        void* dest;
        const void* src;
        int size;
    };
    // Each row breaks one condition. The row near the arena's end starts two bytes before it and
    // asks for four, so the check has to cover the whole range and not just its first byte.
    const Refused cases[] = {
        {nullptr, arena, 4},
        {arena, nullptr, 4},
        {arena, arena, -1},
        {reinterpret_cast<void*>(0x1000), arena, 4},
        {arena, reinterpret_cast<void*>(0x1000), 4},
        {arena + (8u << 20) - 2, arena, 4},              // past the arena's end
        {reinterpret_cast<void*>(&vs_memcpy), arena, 4}, // program code
    };
    for (const auto& c : cases) {
        TraceRecorder rec;
        EXPECT_EQ(vs_memcpy(c.dest, c.src, c.size), nullptr);
        EXPECT_TRUE(rec.contains("refused"));
    }
    TraceRecorder rec;
    EXPECT_EQ(vs_memset(nullptr, 0, 4), nullptr);
    EXPECT_EQ(vs_memset(arena, 0, -4), nullptr);
    EXPECT_EQ(vs_MemxAllocate(-1), nullptr);
    // One recorder spans all three calls, so this also checks that each refusal is traced once.
    EXPECT_EQ(rec.count("refused"), 3);
}

TEST(QenVSHandlers, RegisteredFromScriptsAndRemovedWhenTheyAnswerZero) {
    ScriptAssembler a;
    // The handlers share this word and add different amounts, 1 for keep and 100 for once, so its
    // value shows which of them ran.
    uint32_t counter = a.dataWord(0);
    uint32_t lastStep = a.dataFloat(0);
    // keep: counts its calls in the word its data points at, answers 1.
    a.label("keep").enter().op16(PUSHFRAME, 8).op(LDP).op(DUP).op(LDI).op(INCI).op(SWAP).op(STI);
    a.pushi(1).op(SETRET).leave();
    // once: answers 0, so it is called once.
    a.label("once").enter().op16(PUSHFRAME, 8).op(LDP).op(DUP).op(LDI).pushi(100).op(ADDI);
    a.op(SWAP).op(STI).pushi(0).op(SETRET).leave();
    // step: stores the time step (bp + 8) and answers 1.
    a.label("step").enter().op16(PUSHFRAME, 8).op(LDF).pushData(lastStep).op(STF).pushi(1);
    a.op(SETRET).leave();
    a.label("setup");
    // The handler that removes itself is registered first. Its removal during the walk must not
    // make the list skip the one after it.
    a.sym(kRegisterDraw).pushCode("once").pushData(counter).xcall(2, 0).op16(RELEASE, 12);
    a.sym(kRegisterDraw).pushCode("keep").pushData(counter).xcall(2, 0).op16(RELEASE, 12);
    a.sym(kRegisterUpdate).pushCode("step").pushi(0).xcall(2, 0).op16(RELEASE, 12);
    a.op(RET);
    LevelRig rig(a);
    vseThreadCall(a.codeOffset("setup"), "", 0);
    ASSERT_EQ(rig.drawCount, 2);
    EXPECT_EQ(rig.draw[0].codeOffset, a.codeOffset("once"));
    const uint32_t* count = reinterpret_cast<const uint32_t*>(rig.thread->dataBase + counter);
    qenVS_CallDrawHandlers();
    // Both ran: 100 from once and 1 from keep. After that only keep is left, so the next walk adds
    // just 1.
    EXPECT_EQ(*count, 101u);
    EXPECT_EQ(rig.drawCount, 1);
    qenVS_CallDrawHandlers();
    EXPECT_EQ(*count, 102u);
    qenVS_CallUpdateHandlers(0.5f);
    EXPECT_EQ(*reinterpret_cast<const float*>(rig.thread->dataBase + lastStep), 0.5f);

    TraceRecorder rec;
    qenVS_RegisterDrawHandler(0, nullptr);
    EXPECT_TRUE(rec.contains("code offset 0 refused"));
    EXPECT_EQ(rig.drawCount, 1);
    // One update handler is already in the list, since step answered 1. The last pass of this loop
    // therefore finds it full, is traced and leaves the count at the limit. Repeated entries for
    // the same code are accepted.
    for (int i = 0; i < QENVS_MAX_HANDLERS; ++i) {
        qenVS_RegisterUpdateHandler(a.codeOffset("step"), nullptr);
    }
    EXPECT_EQ(rig.updateCount, QENVS_MAX_HANDLERS);
    EXPECT_TRUE(rec.contains("handler list full"));
}

TEST(QenVSExports, LookupAndOffsets) {
    ScriptAssembler a;
    uint32_t d = a.dataWord(5);
    a.label("one").op(RET).label("two").op(RET);
    // Two exports share the name Fn; the lookup must give the first.
    a.exportCode("Fn", "one").exportCode("Fn", "two").exportData("Data", d);
    a.exportRaw("Wild", 0x7FFFFFF0);
    LevelRig rig(a);
    void* fn = qenVS_GetCodeExportPtr("Fn");
    EXPECT_EQ(fn, rig.thread->codeBase + a.codeOffset("one"));
    EXPECT_EQ(qenVS_CodePtr2Offset(fn), a.codeOffset("one"));
    EXPECT_EQ(qenVS_CodeOffset2Ptr(a.codeOffset("two")),
              rig.thread->codeBase + a.codeOffset("two"));
    void* data = qenVS_GetDataExportPtr("Data");
    EXPECT_EQ(data, rig.thread->dataBase + d);
    EXPECT_EQ(qenVS_DataPtr2Offset(data), d);
    EXPECT_EQ(qenVS_DataOffset2Ptr(d), data);
    EXPECT_EQ(qenVS_GetCodeExportPtr("Missing"), nullptr);
    TraceRecorder rec;
    // An export that exists but points past the module gives null like a missing name, and is
    // traced as well.
    EXPECT_EQ(qenVS_GetDataExportPtr("Wild"), nullptr);
    EXPECT_TRUE(rec.contains("outside the module"));
}

// Four straight segments along x: segment i runs from 10i to 10i + 9 with even spacing.
RC_BEZIER_PATH* straightPath(int segments) {
    auto* p = reinterpret_cast<RC_BEZIER_PATH*>(scriptTestMemory(5u << 20));
    // Clears the header and four segments, 12 + 4 * 52 = 220 bytes, so callers should ask for at
    // most four.
    std::memset(p, 0, 12 + 52 * 4);
    p->count = segments;
    for (int i = 0; i < segments; ++i) {
        sMTHBEZIER3& c = p->segment[i];
        // Control points spaced evenly make x run linearly along the segment: at local parameter u
        // it is 10i + 9u. The gap of 1 between segments shows which one was picked at a joint.
        c.P0 = {10.0f * i, 0, 0};
        c.P1 = {10.0f * i + 3, 0, 0};
        c.P2 = {10.0f * i + 6, 0, 0};
        c.P3 = {10.0f * i + 9, 0, 0};
    }
    return p;
}

TEST(ResourcePaths, ParameterPicksTheSegment) {
    RC_BEZIER_PATH* p = straightPath(4);
    struct Case {
        float t, x;
    };
    // With four segments, 0.3 * 4 = 1.2 picks segment 1 at 0.2, so x = 10 + 1.8. At 0.5 the
    // product is exactly 2 and the start of segment 2 is used, x = 20, not the end of segment 1 at
    // 19. Values outside 0 to 1 are held at the ends.
    for (Case c : {Case{0.0f, 0.0f}, Case{0.3f, 10.0f + 9.0f * 0.2f}, Case{1.0f, 39.0f},
                   Case{1.5f, 39.0f}, Case{-0.2f, 0.0f}, Case{0.5f, 20.0f}}) {
        MTH_VECTOR3 pos{};
        rcBezierPath_EvalPoint(p, c.t, &pos);
        EXPECT_NEAR(pos.x, c.x, 1e-4f) << c.t;
    }
    MTH_VECTOR3 pos, dir;
    float speed;
    rcBezierPath_EvalPointDirVel(p, 0.3f, &pos, &dir, &speed);
    EXPECT_NEAR(pos.x, 11.8f, 1e-4f);
    EXPECT_FLOAT_EQ(dir.x, 1.0f);
    // The speed reported is 3, the spacing of the control points, not the 9 units the segment
    // covers.
    EXPECT_NEAR(speed, 3.0f, 1e-4f);
}

TEST(ResourcePaths, EmptyOrOverstatedPathsAreSafe) {
    RC_BEZIER_PATH* p = straightPath(0);
    // Filled with 9 so that the checks can tell a written zero from an output left untouched.
    MTH_VECTOR3 pos{9, 9, 9}, dir{9, 9, 9};
    float speed = 9;
    rcBezierPath_EvalPoint(p, 0.5f, &pos);
    EXPECT_EQ(pos.x, 0.0f);
    rcBezierPath_EvalPointDirVel(p, 1.0f, &pos, &dir, &speed);
    EXPECT_EQ(speed, 0.0f);
    // At parameter 1 the last segment is wanted, which for this count lies far beyond the test
    // memory; it must be traced instead of read.
    p->count = 0x7FFFFFFF;
    TraceRecorder rec;
    rcBezierPath_EvalPoint(p, 1.0f, &pos);
    EXPECT_TRUE(rec.contains("runs outside memory"));
}

TEST(DynamicLights, ColourRelightsTheMeshesUnderTheGroupsBox) {
    RecordingServices fake;
    ScriptAssembler a;
    a.label("f").op(RET);
    LevelRig rig(a, &fake);
    qenDL_SetColor(2, 0xFF0000FF);
    // The group has no lights yet, so only the colour is set and no mesh is relit. 4278190335 is
    // 0xFF0000FF in decimal.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"dlight 2 4278190335"});
    fake.calls.clear();
    // These pointers are plain numbers. Lights 1 and 5 give boxes with x 1 to 3 and 5 to 7; joined
    // they span 1 to 7, so centre 4 and half size 3.
    fake.lights = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(5)};
    fake.meshesInBox = {reinterpret_cast<void*>(40), reinterpret_cast<void*>(41)};
    qenDL_SetColor(3, 1);
    std::vector<std::string> expected = {"dlight 3 1", "relight 40", "relight 41"};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(fake.boxCentre.x, 4.0f); // lights span x 1..7
    EXPECT_EQ(fake.boxHalf.x, 3.0f);
    EXPECT_EQ(fake.boxHalf.y, 1.0f);
}

} // namespace

namespace {

// An animation whose camera and target nodes have the frames the test gives.
struct CutsceneRig : cVSESERVICES {
    sMTHQUAT camera{};
    MTH_VECTOR3 cameraAt{}, targetAt{};
    sMTHMATRIX43 object{};
    uint32_t NameToElementID(const char* name) override {
        // Any name but the camera's gets id 22, the target node, so the lookup cannot fail here.
        return std::string(name) == "CutsceneCam01" ? 11u : 22u;
    }
    bool AnmNodeFrame(void*, uint32_t node, float* q, MTH_VECTOR3* t) override {
        // The target node reports no rotation, so only its position can affect the result.
        const sMTHQUAT none{0, 0, 0, 1};
        const sMTHQUAT& r = node == 11 ? camera : none;
        q[0] = r.x, q[1] = r.y, q[2] = r.z, q[3] = r.w;
        *t = node == 11 ? cameraAt : targetAt;
        return node == 11 || node == 22;
    }
    const sMTHMATRIX43* ObjectMatrix(void*) override { return &object; }
};

MTH_VECTOR3 cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The vector must not have zero length, since the length is a divisor.
MTH_VECTOR3 unit(const MTH_VECTOR3& a) {
    const float l = std::sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Multiplies a row vector by the upper 3x3 part only. Callers add the translation in row 3 for
// points and leave it out for directions.
MTH_VECTOR3 rowTimes(const float r[3], const sMTHMATRIX43& m) {
    return {r[0] * m.m[0][0] + r[1] * m.m[1][0] + r[2] * m.m[2][0],
            r[0] * m.m[0][1] + r[1] * m.m[1][1] + r[2] * m.m[2][1],
            r[0] * m.m[0][2] + r[1] * m.m[1][2] + r[2] * m.m[2][2]};
}

} // namespace

// A tilted, rolled camera on a turned, moved object: every element of the camera's rotation
// and of the object's matrix counts.
TEST(AnmCutsceneRig, FromAtAndRollOfATiltedCamera) {
    CutsceneRig rig;
    const MTH_VECTOR3 axis{1.0f, 2.0f, 0.5f};
    mthQ_ComputeRotateAxis(&rig.camera, &axis, 0.9f);
    rig.cameraAt = {1.0f, -2.0f, 3.0f};
    rig.targetAt = {4.0f, 5.0f, -1.0f};
    MTH_VECTOR3 up{0.2f, -0.3f, 1.0f};
    mthMat43_ComputeRotateAxisFpu(&rig.object, &up, 0.6f);
    rig.object.m[3][0] = 10.0f, rig.object.m[3][1] = 20.0f, rig.object.m[3][2] = -5.0f;
    cVSESERVICES* previous = vseServicesInstall(&rig);

    MTH_VECTOR3 from{}, at{};
    float roll = 0.0f;
    vs_AnmGetFromAtRoll(nullptr, &rig, 0.0f, &from, &at, &roll);
    // Restored before the checks, since rig is local and must not stay installed after the test.
    vseServicesInstall(previous);

    // Expected, from the camera quaternion's own rotation rows.
    sMTHMATRIX43 c;
    mthQ_BuildMatrix43(&rig.camera, &c);
    const sMTHMATRIX43& m = rig.object;
    const float camT[3] = {rig.cameraAt.x, rig.cameraAt.y, rig.cameraAt.z};
    MTH_VECTOR3 f = rowTimes(camT, m);
    EXPECT_NEAR(from.x, f.x + 10.0f, 1e-4f);
    EXPECT_NEAR(from.y, f.y + 20.0f, 1e-4f);
    EXPECT_NEAR(from.z, f.z - 5.0f, 1e-4f);
    const float tgtT[3] = {rig.targetAt.x, rig.targetAt.y, rig.targetAt.z};
    MTH_VECTOR3 a = rowTimes(tgtT, m);
    EXPECT_NEAR(at.x, a.x + 10.0f, 1e-4f);
    EXPECT_NEAR(at.z, a.z - 5.0f, 1e-4f);
    // Row 2 of the camera's rotation is its viewing axis and row 0 its side axis, both turned by
    // the object's matrix.
    const MTH_VECTOR3 d = rowTimes(c.m[2], m), x = rowTimes(c.m[0], m);
    // The side axis of an unrolled camera with the same view: level, at right angles to d and to
    // world z. It needs a view that is not straight along z.
    const MTH_VECTOR3 n = unit(cross(d, {0, 0, 1}));
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, so
    // it is clamped.
    float expected = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot(n, x))));
    // The angle from acos has no sign. Both n and x are at right angles to d, so their cross
    // product points along d or against it and the dot product is about 1 or -1; 0.8 just
    // separates the two.
    if (dot(unit(cross(n, x)), d) < 0.8f) {
        expected = -expected;
    }
    EXPECT_NEAR(roll, expected, 1e-4f);
    EXPECT_GT(std::fabs(roll), 0.05f); // the camera is rolled
}
