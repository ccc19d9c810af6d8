#pragma once
// The particle engine: short-lived effects made of a few particles steered by small rule objects
// (effectors), each effect a system with one callback that the engine calls at fixed points of
// its life. Systems run in fixed steps of 1/60 s of unscaled time; their particles take blocks of
// the game particle pool, so both kinds of particle share one budget. Systems, lists and
// effectors come from fixed pools made once a level; nothing is allocated after that.

#include <cstdint>
#include <new>
#include <utility>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;

namespace Hps {

struct System;
struct ESystem;
struct PSystem;
struct Particle;
class Effector;

enum eCB_REASON : int {
    eCB_CREATE = 0,
    eCB_DESTROY = 1,
    eCB_TICK = 2,
    eCB_PRE_UPDATE_EFFECTORS = 3,
    eCB_PRE_APPLY_EFFECTORS = 4,
    eCB_PRE_MOVE_PARTICLES = 5,
    eCB_PARTICLE_DEAD = 6,
    eCB_DRAW_PARTICLE = 7,
    eCB_REGION_CHANGED = 8,
    eCB_OBJECT_CHECK = 9,
    eCB_NOTIFY = 10,
    eCB_TIMEOUT = 11,
    eCB_TIMER = 12,
};

} // namespace Hps

using HpsCallback = void (*)(Hps::System* system, Hps::eCB_REASON reason, Hps::Particle* particle,
                             const Hps::Effector* effector);

enum : uint16_t {
    HPS_PF_CUSTOMDRAW = 0x0001, // handed to the callback instead of drawn
    HPS_PF_HIDDEN = 0x0002,     // not drawn at all
    HPS_PF_FLARE = 0x0004,
    HPS_PF_ADDITIVE = 0x0008,
    HPS_PF_ORIENTED = 0x0010, // a quad facing vDir
    HPS_PF_REGIONBLEND = 0x0020,
    HPS_PF_NOFADE = 0x0080,
};

namespace Hps {

constexpr int kEffectorBlocks = 256;
constexpr int kEffectorBytes = 128;
constexpr int kListBlocks = 32;
constexpr int kSystemBlocks = 32;
// One fixed step, as single-precision bits 0x3C888889.
constexpr float kStep = 1.0f / 60;

struct Particle {
    MTH_VECTOR3 vPos;
    MTH_VECTOR3 vVel; // per step, not per second
    float fAngle;
    float fAngleSpeed; // per step
    MTH_VECTOR3 vDir;
    float fAge;
    float fLife;
    float fSize;
    uint32_t dwColor; // 0xRRGGBBAA
    uint32_t dwMask;
    uint16_t wFlags;
    uint8_t ucMapSlot;
    uint8_t ucRegion;
    uint8_t ucNextRegion;
    uint8_t ucRegionBlend;
    int32_t iBlendCurve;
    ConsolePtr<sQENOBJECT> pObject;
    ConsolePtr<Particle> pPrev;
    ConsolePtr<Particle> pNext;

    void Draw(sMTHMATRIX43& world) const;
};
static_assert(sizeof(Particle) <= 132);

struct PSystem {
    ConsolePtr<Particle> pFirst;
    int32_t iCount;
    ConsolePtr<System> pOwner;

    Particle* AddParticle();
    void DelParticle(Particle* p);
};

struct ESystem {
    ConsolePtr<Effector> pFirst;
    int32_t iCount;
    ConsolePtr<System> pOwner;
    // The effector a running pass visits next, and the one it runs: deleting either during the
    // pass moves the pass on instead of leaving it on a freed block.
    ConsolePtr<Effector> pPassNext;
    ConsolePtr<const Effector> pRunning;

    Effector* AddEffector(Effector* e);
    void DelEffector(Effector* e);
};

struct System {
    ConsolePtr<ESystem> pES;
    ConsolePtr<PSystem> pPS;
    sMTHMATRIX43 mWorld;
    sMTHMATRIX43 mInvWorld;
    ConsolePtr<System> pPrev;
    ConsolePtr<System> pNext;
    float fStepAccum;
    float fTimeCoef;
    float fTime;
    uint32_t dwTicks;
    ConsoleFn<HpsCallback> pfnCallback;
    ConsolePtr<void> pUserData;
    ConsolePtr<void> pSysUD;
    int32_t iStepThreshold;
    int32_t iStepCounter;
    int32_t bKill;

    void Raise(eCB_REASON reason, Particle* p = nullptr, const Effector* e = nullptr) {
        if (HpsCallback cb = pfnCallback.get()) {
            cb(this, reason, p, e);
        }
    }
};

class Effector {
public:
    uint32_t dwMask = 0;
    ConsolePtr<Effector> pPrev = nullptr;
    ConsolePtr<Effector> pNext = nullptr;

    explicit Effector(uint32_t mask) : dwMask(mask) {}
    virtual int SizeOf() const = 0;
    virtual void Update(ESystem*) {}
    virtual void Apply(PSystem*) const {}
    virtual bool IsTimeOut() const { return false; }

protected:
    ~Effector() = default;
};

void InitializeHps();
void ReleaseHps();
void UpdateHps(float dt);
void DrawHps();
// Whether the engine is between InitializeHps and ReleaseHps.
bool IsInitialized();
// The first system of the engine's list (the newest), for walks and tests.
System* FirstSystem();

System* CreateSystem(const sMTHMATRIX43& matrix, HpsCallback callback, void* userData,
                     void* sysUserData);
void DestroySystem(System* system);
void* AllocateSysUD(int size);
void FreeSysUD(void* block);
void* AllocateUD(int size);
void FreeUD(void* block);

bool CheckFreeEffector(int n);
// One block of the effector pool, or null; the caller constructs its kind in it.
void* CreateEffector();
void DestroyEffector(Effector* e);
ESystem* CreateESystem();
void DestroyESystem(ESystem* list);
PSystem* CreatePSystem();
void DestroyPSystem(PSystem* list);

Particle* CreateParticle();
void DestroyParticle(Particle* p);

// An effector of kind T built in a pool block and linked at the head of the system's list, or
// null when the pool has no block left.
template <class T, class... A> T* AddEffector(System* system, A&&... args) {
    static_assert(sizeof(T) <= kEffectorBytes);
    void* block = CreateEffector();
    if (!block) {
        return nullptr;
    }
    T* e = new (block) T(std::forward<A>(args)...);
    system->pES->AddEffector(e);
    return e;
}

// Whether the running effector was deleted by a callback it raised: its walk must stop then.
bool EffectorGone(const PSystem* list, const Effector* e);

// Explosions and grenade bursts.
enum EXPLOSION_TYPE : int {
    EXPLOSION_SMALL = 0,
    EXPLOSION_MEDIUM = 1,
    EXPLOSION_LARGE = 2,
};
void SpawnExplode0(const sMTHMATRIX43& matrix);
void SpawnExplode0(const MTH_VECTOR3& point, float size, int columns, int glows);
void SpawnExplode0(const MTH_VECTOR3& point, EXPLOSION_TYPE type);
void SpawnExplodeBuzz(const MTH_VECTOR3& point, float lifetime);
void SpawnExplodeBuzz(const sMTHMATRIX43& matrix, float lifetime);
void SpawnExplodeJamm(const MTH_VECTOR3& point, float lifetime);
void SpawnExplodeJamm(const sMTHMATRIX43& matrix, float lifetime);
void SpawnExplodeSmoke(const MTH_VECTOR3& point, float lifetime);
void SpawnExplodeSmoke(const sMTHMATRIX43& matrix, float lifetime);

// Hits of bullets and thrown blades: a sound by surface, a decal, sparks and dust.
enum tHPS_Impact_Type : int {
    HPS_IMPACT_BULLET = 0,
    HPS_IMPACT_BLADE = 1,
};
// Point, normal, map slot and object are the hit ray's; direction is where the debris flies;
// the cell is a hint nothing reads.
void SpawnImpact(tHPS_Impact_Type type, const MTH_VECTOR3& point, const MTH_VECTOR3& direction,
                 const MTH_VECTOR3& normal, short cell, unsigned char mapSlot, sQENOBJECT* object);
void SpawnMarks(const MTH_VECTOR3& point, const MTH_VECTOR3& normal, short cell,
                unsigned char mapSlot, unsigned int colour, sQENOBJECT* object);
void SpawnExplodeMark(const MTH_VECTOR3& point);

// The charging ball of the boss's plasma cannon. The record is the caller's: it is read at every
// step until the effect has ended, so it must stay in place until then; changing it moves,
// recolours and stops the effect.
struct tPlasmaCannonData {
    uint32_t dwColorOuter; // 0xRRGGBBAA of each new particle
    uint32_t dwColorFinal; // what the particles close in on
    float fSphereRadius;   // where particles appear; the pull reaches twice as far
    MTH_VECTOR3 vCenter;
    float fChargeTime; // seconds of emission
    float fPull;
};
void SpawnPlasmaCannon(tPlasmaCannonData* data);

} // namespace Hps
