/*
 * Turns records in script memory into particles, and a script position into an explosion.
 * bhvnSpawnFx picks the record's layout from the native number at compile time and hands the
 * address to spawnSpark or spawnSmoke. These copy the words into a Record, fetch the fields
 * through its checking getters, and call ParticleSystem only if no getter has refused anything.
 * Colours, flags and other integers are passed on as they are.
 */
#include "BHVLIB/BhvNativesFx.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/ScriptVM/Vse.h"
#include "Host/Memory/HostMemory.h"

namespace {

// Size of the longest record: smoke with two colours has 12 fields, and flags, map and region
// bring it to 15. A longer layout must raise this, since Record does not compare its field count
// with it.
constexpr int kMaxFields = 15;

// What each native reads: a spark or a smoke record, two colours or a palette, and how many of
// flags, map and region follow the smoke record's fields.
struct Shape {
    bool spark;
    bool palette;
    bool dynamic;
    // Cumulative: 1 is flags alone, 2 adds the map, 3 adds the region.
    int extras;
};

constexpr Shape shapeOf(int n) {
    switch (n) {
        case BHV_N_SPAWNSPARKEX:
            return {true, false, false, 0};
        case BHV_N_SPAWNSPARKPALEX:
            return {true, true, false, 0};
        case BHV_N_SPAWNSMOKEEX:
            return {false, false, false, 0};
        case BHV_N_SPAWNDYNAMICSMOKEEX:
            return {false, false, true, 0};
        case BHV_N_SPAWNSMOKEFLAGSEX:
            return {false, false, false, 1};
        case BHV_N_SPAWNSMOKEFLAGSMAPEX:
            return {false, false, false, 2};
        case BHV_N_SPAWNSMOKEMAPEX:
            return {false, false, false, 3};
        case BHV_N_SPAWNSMOKEPALEX:
            return {false, true, false, 0};
        case BHV_N_SPAWNDYNAMICSMOKEPALEX:
            return {false, true, true, 0};
        case BHV_N_SPAWNSMOKEPALFLAGSEX:
            return {false, true, false, 1};
        case BHV_N_SPAWNSMOKEPALFLAGSMAPEX:
            return {false, true, false, 2};
        // Stands for BHV_N_SPAWNSMOKEPALMAPEX, but any number without a case lands here too, so a
        // new native needs its own case.
        default:
            return {false, true, false, 3};
    }
}

// The record's words with the vectors they name, read out of script memory.
class Record {
public:
    Record(uint32_t address, int fields, int native) : native_(native) {
        // The whole range is checked before the copy; a record that runs past the end is refused
        // outright and its words stay zero.
        if (!vseScriptMemoryOk(address, uint32_t(4 * fields))) {
            Refuse("record outside script memory, ignored");
            return;
        }
        std::memcpy(words_, hostPtr<const void>(hostResolveAddr(address)), size_t(4 * fields));
        ok_ = true;
    }
    bool ok() const { return ok_; }
    uint32_t Word(int i) const { return words_[i]; }
    int Int(int i) const { return int(words_[i]); }
    // Reinterprets the word's bits as a float. A number that is not finite is still returned, so
    // callers must test ok() after their last getter and before using any value.
    float Float(int i) {
        float f;
        std::memcpy(&f, &words_[i], sizeof f);
        if (!std::isfinite(f)) {
            Refuse("number that is not finite, ignored");
        }
        return f;
    }
    // Field i's vector; null for a null word unless the vector is required.
    MTH_VECTOR3* Vector(int i, bool required = false) {
        // With a zero word, an optional vector gives null without a refusal, while a required one
        // falls through to the check below and is refused.
        const uint32_t address = words_[i];
        if (!address && !required) {
            return nullptr;
        }
        if (!address || !vseScriptMemoryOk(address, sizeof(MTH_VECTOR3))) {
            Refuse("vector outside script memory, ignored");
            return nullptr;
        }
        // Each field has its own slot, so several vectors can be held at once. The pointer
        // returned is into this Record and is valid only while the Record lives.
        MTH_VECTOR3& v = vectors_[i];
        std::memcpy(&v, hostPtr<const void>(hostResolveAddr(address)), sizeof v);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            Refuse("number that is not finite, ignored");
        }
        return &v;
    }

private:
    void Refuse(const char* why) {
        // Only the first reason is traced. ok_ cannot serve as the test, because it is still false
        // when the constructor refuses.
        if (!refused_) {
            bhvNativeTraceOnce(native_, why);
        }
        ok_ = false;
        refused_ = true;
    }

    int native_;
    bool ok_ = false;
    bool refused_ = false;
    uint32_t words_[kMaxFields] = {};
    MTH_VECTOR3 vectors_[kMaxFields] = {};
};

// Spark records: position, velocity, lifetime, tail time, width, the two colours (or a palette),
// acceleration, grow time.
void spawnSpark(uint32_t address, int native, bool palette) {
    // A palette takes one word where the colours take two, which moves every later field:
    // acceleration is word 7 with colours and word 6 with a palette, and the record is 9 or 8
    // words long.
    const int colours = palette ? 1 : 2;
    Record r(address, 7 + colours, native);
    if (!r.ok()) {
        return;
    }
    const int acc = 5 + colours;
    MTH_VECTOR3* position = r.Vector(0, true);
    MTH_VECTOR3* velocity = r.Vector(1);
    MTH_VECTOR3* acceleration = r.Vector(acc);
    const float lifetime = r.Float(2), tail = r.Float(3), width = r.Float(4);
    const float grow = r.Float(acc + 1);
    // Second check, for the vectors and numbers fetched since the first; all of them are read
    // before anything is spawned.
    if (!r.ok()) {
        return;
    }
    if (palette) {
        // The record has no fields for the arguments after the grow time, so they are the same
        // constants in both calls.
        ParticleSystem.AddSpark(position, velocity, lifetime, tail, width,
                                ZVBHV_GM_PALETTE_NAME(r.Int(5)), acceleration, grow, -1, 0, nullptr,
                                255, 255, 0.0f, 0.0f);
    } else {
        ParticleSystem.AddSpark(position, velocity, lifetime, tail, width, r.Word(5), r.Word(6),
                                acceleration, grow, -1, 0, nullptr, 255, 255, 0.0f, 0.0f);
    }
}

// Smoke records: position, velocity, lifetime, start and end size, size curve, the two colours
// (or a palette), acceleration, grow time, angle and spin ranges, then flags, map and region
// where the record has them.
void spawnSmoke(uint32_t address, int native, const Shape& shape) {
    const int colours = shape.palette ? 1 : 2;
    // Index of the acceleration word: 8 with two colours, 7 with a palette. Grow time, angle and
    // spin follow it, so the extras start at acc + 4. A palette record with flags and map is thus
    // 7 + 4 + 2 = 13 words, with flags in word 11 and map in word 12.
    const int acc = 6 + colours;
    Record r(address, acc + 4 + shape.extras, native);
    if (!r.ok()) {
        return;
    }
    MTH_VECTOR3* position = r.Vector(0, true);
    MTH_VECTOR3* velocity = r.Vector(1);
    MTH_VECTOR3* acceleration = r.Vector(acc);
    const float lifetime = r.Float(2), start = r.Float(3), end = r.Float(4);
    const float grow = r.Float(acc + 1), angle = r.Float(acc + 2), spin = r.Float(acc + 3);
    if (!r.ok()) {
        return;
    }
    const auto curve = ZVBHV_PARTSYS_SIZE_FCT(r.Int(5));
    const int extra = acc + 4;
    // A shorter record must not be read past its end: the unused words are zero, which would give
    // map and region 0 instead of the default -1.
    const uint32_t flags = shape.extras >= 1 ? r.Word(extra) : 0u;
    const int map = shape.extras >= 2 ? r.Int(extra + 1) : -1;
    const int region = shape.extras >= 3 ? r.Int(extra + 2) : -1;
    if (shape.palette) {
        const auto palette = ZVBHV_GM_PALETTE_NAME(r.Int(6));
        if (shape.dynamic) {
            ParticleSystem.AddDynSmoke(position, velocity, lifetime, start, end, curve, palette,
                                       acceleration, grow, angle, spin, flags, map, region, -1);
        } else {
            ParticleSystem.AddSmoke(position, velocity, lifetime, start, end, curve, palette,
                                    acceleration, grow, angle, spin, flags, map, region, -1);
        }
    } else if (shape.dynamic) {
        ParticleSystem.AddDynSmoke(position, velocity, lifetime, start, end, curve, r.Word(6),
                                   r.Word(7), acceleration, grow, angle, spin, flags, map, region,
                                   -1);
    } else {
        ParticleSystem.AddSmoke(position, velocity, lifetime, start, end, curve, r.Word(6),
                                r.Word(7), acceleration, grow, angle, spin, flags, map, region, -1);
    }
}

} // namespace

template <int N> void bhvnSpawnFx(uint32_t record) {
    // Being constexpr, the shape lets if constexpr keep just one of the two calls in each
    // instantiation.
    constexpr Shape shape = shapeOf(N);
    if constexpr (shape.spark) {
        spawnSpark(record, N, shape.palette);
    } else {
        spawnSmoke(record, N, shape);
    }
}

// The template's body is visible only here, so each number used elsewhere needs its instantiation
// in this list, or the program does not link.
template void bhvnSpawnFx<BHV_N_SPAWNSPARKEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSPARKPALEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNDYNAMICSMOKEEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEFLAGSEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEFLAGSMAPEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEMAPEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEPALEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNDYNAMICSMOKEPALEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEPALFLAGSEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEPALFLAGSMAPEX>(uint32_t);
template void bhvnSpawnFx<BHV_N_SPAWNSMOKEPALMAPEX>(uint32_t);

// The vectors come as host pointers, so no Record is involved; the particle AddLeaf returns goes
// back to the caller.
sZVBHVPARTSYSPARTICLE* bhvnSpawnLeaf(sQENOBJECT* parent, MTH_VECTOR3* position, MTH_VECTOR3* normal,
                                     float f0, float f1, float f2, float f3, float f4, float f5,
                                     float f6, int colour, int map, uint32_t flags) {
    return ParticleSystem.AddLeaf(parent, position, normal, f0, f1, f2, f3, f4, f5, f6, colour, map,
                                  -1, flags, nullptr);
}

void bhvnSpawnExplosion(uint32_t position, int type) {
    // The position is required, so address 0 is refused like one outside script memory.
    if (!position || !vseScriptMemoryOk(position, sizeof(MTH_VECTOR3))) {
        bhvNativeTraceOnce(BHV_N_SPAWNEXPLOSION, "position outside script memory, ignored");
        return;
    }
    MTH_VECTOR3 at;
    std::memcpy(&at, hostPtr<const void>(hostResolveAddr(position)), sizeof at);
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) {
        bhvNativeTraceOnce(BHV_N_SPAWNEXPLOSION, "number that is not finite, ignored");
        return;
    }
    Hps::SpawnExplode0(at, Hps::EXPLOSION_TYPE(type));
}
