// The script's spark and smoke natives, called from a script with records in its data: each
// spawns the particle its record describes with the defaults of its kind, and refuses a record
// or vector its memory does not hold, or a number that is not finite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNatives.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"
#include "ParticleFixture.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

constexpr int kRecordWords = 15;
constexpr int kLeaf = 19;
// Floats of the records: lifetime, start size (tail time), end size (width), then the last
// four of a smoke record (grow time, angle and spin ranges) or the spark's grow time.
constexpr float kLife = 2.0f, kStart = 1.0f, kEnd = 3.0f, kGrow = 0.5f, kAngle = 1.0f, kSpin = 2.0f;

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A script with one function a native, each handing it the record, plus the leaf's; the records,
// three vectors and the palette tables (palette 2: five colours from index 6) in its data.
class ParticleNatives : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        ScriptAssembler a;
        a.dataAlign(4);
        counts_ = a.dataBytes(std::vector<uint32_t>{4, 2, 5}.data(), 12);
        colours_ = a.dataBytes(std::vector<uint32_t>(11, 0).data(), 44);
        for (uint32_t& v : vectors_) {
            v = a.dataBytes(std::vector<float>(3, 0.0f).data(), 12);
        }
        record_ = a.dataBytes(std::vector<uint32_t>(kRecordWords, 0).data(), 4 * kRecordWords);
        for (int n = 6; n <= 17; ++n) {
            a.label("n" + std::to_string(n));
            a.sym(uint16_t(n)).pushData(record_).xcall(1, 0).op16(RELEASE, 8).op(RET);
        }
        a.label("leafCall").sym(kLeaf).pushi(0).pushData(vectors_[0]).pushData(vectors_[1]);
        for (int i = 0; i < 7; ++i) {
            a.pushf(float(i));
        }
        a.pushi(0x11223344).pushi(3).pushi(0x20).xcall(13, 1, 0x3F8).op16(RELEASE, 56);
        a.op(PUSHRET).op(SETRET).op(RET);
        assembler_ = a;
        rig_ = std::make_unique<ScriptRig>(a.build());
        qenVSSvc_SetLevel(
            {rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
        sQENBEHAVIOURLIB lib{};
        bhvLib_Initialize(0, &lib);
        lib.InitializeSymbols();
        ZVBhv_GameManager::pPaletteSize = Address(counts_);
        ZVBhv_GameManager::pPalette = ConsolePtr<void>::fromWord(Address(colours_));
        SetVector(0, {1, 2, 3});
        SetVector(1, {4, 5, 6});
        SetVector(2, {0, 0, -7});
    }
    void TearDown() override {
        qenVSSvc_SetLevel({});
        ParticleTest::TearDown();
    }
    uint32_t Address(uint32_t offset) const {
        return hostAddr(rig_->thread->dataBase.get() + offset);
    }
    void SetVector(int i, const MTH_VECTOR3& v) {
        std::memcpy(rig_->thread->dataBase.get() + vectors_[i], &v, 12);
    }
    uint32_t Vector(int i) const { return Address(vectors_[i]); }
    void SetRecord(const std::vector<uint32_t>& words) {
        std::memcpy(rig_->thread->dataBase.get() + record_, words.data(), 4 * words.size());
    }
    void Call(int native) {
        vseThreadCall(assembler_.codeOffset("n" + std::to_string(native)), "", 0);
    }
    // The spark and smoke records, colours or palette 2, with what follows.
    std::vector<uint32_t> Spark(bool palette) const {
        std::vector<uint32_t> r = {Vector(0), Vector(1), Bits(kLife), Bits(kStart), Bits(kEnd)};
        if (palette) {
            r.push_back(2);
        } else {
            r.insert(r.end(), {0x11223344u, 0x55667788u});
        }
        r.insert(r.end(), {Vector(2), Bits(kGrow)});
        return r;
    }
    std::vector<uint32_t> Smoke(bool palette, std::vector<uint32_t> extras) const {
        std::vector<uint32_t> r = {Vector(0), Vector(1), Bits(kLife), Bits(kStart), Bits(kEnd), 3};
        if (palette) {
            r.push_back(2);
        } else {
            r.insert(r.end(), {0x11223344u, 0x55667788u});
        }
        r.insert(r.end(), {Vector(2), Bits(kGrow), Bits(kAngle), Bits(kSpin)});
        r.insert(r.end(), extras.begin(), extras.end());
        return r;
    }

    ScriptAssembler assembler_;
    uint32_t counts_ = 0, colours_ = 0, record_ = 0, vectors_[3] = {};
};

TEST_F(ParticleNatives, EachNativeSpawnsItsRecordsParticle) {
    struct Case {
        int native;
        bool spark, palette;
        std::vector<uint32_t> extras;
        ePART_KIND kind;
        uint32_t flags;
        uint8_t map, region;
    } cases[] = {
        {6, true, false, {}, PART_SPARK, 0, 0, 0},
        {7, true, true, {}, PART_SPARK, 0, 0, 0},
        {8, false, false, {}, PART_SMOKE, 0, kParticleSlot[0], 7},
        {9, false, false, {}, PART_DYNSMOKE, 0, kParticleSlot[0], 7},
        {10, false, false, {0x200}, PART_SMOKE, 0x200, kParticleSlot[0], 7},
        {11, false, false, {0x200, 6}, PART_SMOKE, 0x200, 6, 255},
        {12, false, false, {0x20, 6, 9}, PART_SMOKE, 0x20, 6, 9},
        {13, false, true, {}, PART_SMOKE, 0, kParticleSlot[0], 7},
        {14, false, true, {}, PART_DYNSMOKE, 0, kParticleSlot[0], 7},
        {15, false, true, {0x200}, PART_SMOKE, 0x200, kParticleSlot[0], 7},
        {16, false, true, {0x200, 6}, PART_SMOKE, 0x200, 6, 255},
        {17, false, true, {0x20, 6, 9}, PART_SMOKE, 0x20, 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native);
        ParticleSystem.OnStartGame();
        // Words past the record's end that it must not read.
        std::vector<uint32_t> words = c.spark ? Spark(c.palette) : Smoke(c.palette, c.extras);
        words.resize(kRecordWords, 0x0BADF00Du);
        SetRecord(words);
        SetTable(4);
        TraceRecorder trace;
        Call(c.native);
        EXPECT_TRUE(trace.lines().empty());
        const auto all = ParticleProbe::All();
        ASSERT_EQ(all.size(), 1u);
        const sZVBHVPARTSYSPARTICLE& p = all[0].rec;
        EXPECT_EQ(p.Kind, c.kind);
        EXPECT_VEC3(p.Position, 1, 2, 3);
        EXPECT_VEC3(p.Velocity, 4, 5, 6);
        EXPECT_VEC3(p.Acceleration, 0, 0, -7);
        EXPECT_EQ(p.Lifetime, kLife);
        EXPECT_EQ(p.StartSize, kStart);
        EXPECT_EQ(p.EndSize, kEnd);
        EXPECT_EQ(p.GrowTime, kGrow);
        EXPECT_EQ(p.Flags, c.flags | (c.palette ? ZVBHV_PARTSYS_FLAG_PALETTE : 0u));
        EXPECT_EQ(p.ColourA, c.palette ? 5u : 0x11223344u);
        EXPECT_EQ(p.ColourB, c.palette ? 6u : 0x55667788u);
        if (c.spark) {
            EXPECT_EQ(__mthrndseedidx, 0u);
            continue;
        }
        EXPECT_EQ(p.SizeFct, ZVBHV_PARTSYS_SIZE_SINE);
        EXPECT_EQ(p.Smoke.Map, c.map);
        EXPECT_EQ(p.Smoke.Region, c.region);
        SetTable(4);
        EXPECT_FLOAT_EQ(p.Smoke.Angle, kAngle * (2 * mthRand() - 1));
        EXPECT_FLOAT_EQ(p.Smoke.Spin, kSpin * (2 * mthRand() - 1));
    }
}

// Records and vectors named through memory's uncached alias are read where they lie.
TEST_F(ParticleNatives, AliasedRecordsAreReadWhereTheyLie) {
    std::vector<uint32_t> words = Smoke(false, {});
    words[0] |= 0x20000000u;
    words[1] |= 0x30000000u;
    SetRecord(words);
    const sVSENATIVE* n = vseNativeFromSlot(rig_->engine->slot[8]);
    ASSERT_NE(n, nullptr);
    uint32_t ints[8] = {Address(record_) | 0x20000000u}, result = 0;
    float floats[8] = {};
    n->thunk(ints, floats, &result);
    ASSERT_EQ(ParticleProbe::All().size(), 1u);
    EXPECT_VEC3(ParticleProbe::All()[0]->Position, 1, 2, 3);
    EXPECT_VEC3(ParticleProbe::All()[0]->Velocity, 4, 5, 6);
}

// Null velocity and acceleration words are none; a record, a position or a vector outside
// script memory, or a number that is not finite, makes the native do nothing, traced once a level.
TEST_F(ParticleNatives, RecordsTheScriptCannotBackAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<uint32_t> words = Smoke(false, {});
    words[1] = 0;
    words[8] = 0;
    SetRecord(words);
    Call(8);
    ASSERT_EQ(ParticleProbe::All().size(), 1u);
    EXPECT_VEC3(ParticleProbe::All()[0]->Velocity, 0, 0, 0);
    EXPECT_VEC3(ParticleProbe::All()[0]->Acceleration, 0, 0, 0);

    const uint32_t outside = HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - 8;
    struct Case {
        const char* name;
        int native;
        int word;       // -1: the record's own address is moved
        uint32_t value; // the word's value, or the record's address
        int vector = -1;
        MTH_VECTOR3 v{};
    } cases[] = {
        {"record at 0", 8, -1, 0},
        {"record past memory's end", 6, -1, HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - 16},
        {"no position", 9, 0, 0},
        {"position outside", 10, 0, outside},
        {"velocity outside", 13, 1, 0x40},
        {"acceleration outside", 7, 6, outside},
        {"lifetime not a number", 14, 2, Bits(nan)},
        {"infinite angle range", 15, 9, Bits(inf)},
        {"spark grow time not a number", 6, 8, Bits(nan)},
        {"infinite position", 16, -2, 0, 0, {1, inf, 3}},
        {"velocity not a number", 17, -2, 0, 1, {nan, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem.OnStartGame();
        const bool spark = c.native <= 7;
        std::vector<uint32_t> r =
            spark ? Spark(c.native == 7) : Smoke(c.native >= 13, {0, uint32_t(-1), uint32_t(-1)});
        if (c.word >= 0) {
            r[size_t(c.word)] = c.value;
        }
        SetRecord(r);
        if (c.vector >= 0) {
            SetVector(c.vector, c.v);
        }
        TraceRecorder trace;
        if (c.word == -1) {
            // The native called straight with the address, as a script passing a bad one would.
            const sVSENATIVE* n = vseNativeFromSlot(rig_->engine->slot[c.native]);
            ASSERT_NE(n, nullptr);
            uint32_t ints[8] = {c.value}, result = 0;
            float floats[8] = {};
            n->thunk(ints, floats, &result);
            n->thunk(ints, floats, &result);
        } else {
            Call(c.native);
            Call(c.native);
        }
        EXPECT_TRUE(ParticleProbe::All().empty());
        EXPECT_EQ(trace.count("ERROR"), 1);
        EXPECT_EQ(trace.count(std::string("\"") +
                              (c.native == 6    ? "Bhl::Fx:SpawnSparkEx"
                               : c.native == 7  ? "Bhl::Fx:SpawnSparkPalEx"
                               : c.native == 8  ? "Bhl::Fx:SpawnSmokeEx"
                               : c.native == 9  ? "Bhl::Fx:SpawnDynamicSmokeEx"
                               : c.native == 10 ? "Bhl::Fx:SpawnSmokeFlagsEx"
                               : c.native == 13 ? "Bhl::Fx:SpawnSmokePalEx"
                               : c.native == 14 ? "Bhl::Fx:SpawnDynamicSmokePalEx"
                               : c.native == 15 ? "Bhl::Fx:SpawnSmokePalFlagsEx"
                               : c.native == 16 ? "Bhl::Fx:SpawnSmokePalFlagsMapEx"
                                                : "Bhl::Fx:SpawnSmokePalMapEx") +
                              "\""),
                  1);
        SetVector(0, {1, 2, 3});
        SetVector(1, {4, 5, 6});
        // A new level traces again.
        sQENBEHAVIOURLIB lib{};
        bhvLib_Initialize(0, &lib);
        rig_->engine->count = 0;
        lib.InitializeSymbols();
    }
}

// A record is exactly as long as its native reads: one that ends on memory's last word is
// taken whole.
TEST_F(ParticleNatives, ARecordEndingOnMemorysLastWordIsTaken) {
    const std::vector<uint32_t> words = Smoke(false, {});
    const size_t bytes = 4 * words.size();
    const uint32_t at = HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - uint32_t(bytes);
    uint8_t* end = hostPtr<uint8_t>(at);
    std::vector<uint8_t> kept(end, end + bytes);
    std::memcpy(end, words.data(), bytes);
    const sVSENATIVE* n = vseNativeFromSlot(rig_->engine->slot[8]);
    ASSERT_NE(n, nullptr);
    uint32_t ints[8] = {at}, result = 0;
    float floats[8] = {};
    TraceRecorder trace;
    n->thunk(ints, floats, &result);
    std::memcpy(end, kept.data(), bytes);
    EXPECT_EQ(ParticleProbe::All().size(), 1u);
    EXPECT_EQ(trace.count("ERROR"), 0);
}

TEST_F(ParticleNatives, TheLeafNativeMakesNothing) {
    TraceRecorder trace;
    uint32_t* result = vseThreadCall(assembler_.codeOffset("leafCall"), "", 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, 0u);
    EXPECT_TRUE(ParticleProbe::All().empty());
    EXPECT_TRUE(trace.lines().empty());
}

} // namespace
