#pragma once
// What the bullet impacts and the marks keep between calls: the surface table, the two shared
// systems, the decal counters and the ring of impact sounds.

#include <cstdint>

#include "BHVLIB/ZVBhv_Hps.h"

enum ZVBHV_GM_FXSOUND : int;

namespace Hps::Impact {

enum : uint8_t {
    FLAG_EMITTER = 0x01,
    FLAG_TRAIL = 0x02,
    FLAG_DECAL = 0x04,
};

// One row per surface type: the sound of a bullet and of a blade (each names the first of a
// pair of neighbours; -1 none) and the flags above.
struct Row {
    int8_t sound[2];
    uint8_t flags;
};
constexpr int kRows = 42;
extern const Row Data[kRows];

constexpr int kSoundSlots = 5;
constexpr int kParticleCap = 512;
constexpr int kMaxStdMarks = 256;
constexpr int kMaxWallMarks = 4;

// The impact system and the marks system, null while none exists.
System* ImpactSystem();
System* MarksSystem();
int StdMarks();
int WallMarks();
// The handles of the impact sounds that may still play; 0 a free slot.
const uint32_t* SoundSlots();

// A destroyed object takes the decals on it: they die at the next step instead of keeping it.
void ForgetObject(sQENOBJECT* object);

// Plays an impact sound in the first slot whose sound no longer plays; silent when all play.
void PlayImpactSound(ZVBHV_GM_FXSOUND sound, const MTH_VECTOR3& position);

void BulletImpact_CB(System* system, eCB_REASON reason, Particle* particle,
                     const Effector* effector);
void Marks_CB(System* system, eCB_REASON reason, Particle* particle, const Effector* effector);

} // namespace Hps::Impact
