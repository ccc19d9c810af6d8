#pragma once
// Perception stimuli: invisible node objects that detectors perceive through four channel
// levels while they are active, and the blood stains laid under dead bodies, which are stimuli
// that are seen, grow, take the ground's tint and fade.

#include <cstdint>

#include "BHVLIB/CManageBhv.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/MthTypes.h"

// What caused the stimulus. Lower values win ties between reports.
enum ZVBHV_ENTITY_TYPE : int {
    ZVBHV_ENTITY_PLAYER = 0,
    ZVBHV_ENTITY_NOISE = 1,
    ZVBHV_ENTITY_NPC = 3,
    ZVBHV_ENTITY_GRENADE0 = 4,
    ZVBHV_ENTITY_GRENADE1 = 5,
    ZVBHV_ENTITY_GRENADE2 = 6, // never hidden by smoke
    ZVBHV_ENTITY_GRENADE3 = 7,
    ZVBHV_ENTITY_PROJECTILE = 9,
    ZVBHV_ENTITY_ENDSONDEACTIVATE = 10,
    ZVBHV_ENTITY_DEADBODY = 11,
    ZVBHV_ENTITY_BLOOD = 12,
    ZVBHV_ENTITY_MINE0 = 13,
    ZVBHV_ENTITY_MINE1 = 14,
    ZVBHV_ENTITY_NONE = 16,
};

// The channels, in the order the levels lie in memory.
enum : int {
    ZVBHV_ENTITY_HEAT = 0,
    ZVBHV_ENTITY_VELOCITY = 1,
    ZVBHV_ENTITY_VISIBILITY = 2,
    ZVBHV_ENTITY_SOUND = 3,
    ZVBHV_ENTITY_CHANNELS = 4,
};

// Bits of the entity's flag word.
enum : uint32_t {
    ZVBHV_ENTITY_ACTIVE = 0x1,
    ZVBHV_ENTITY_STAYS = 0x2,       // placed by its owner rather than following it
    ZVBHV_ENTITY_SCANNED = 0x4,     // picked up by the guards' entity scans
    ZVBHV_ENTITY_DEACTIVATES = 0x8, // deactivated rather than destroyed when its time is up
    ZVBHV_ENTITY_PULSES = 0x10,     // activated again at each whole second of its remaining time
};

// Group bit of every stimulus.
constexpr unsigned ZVBHV_ENTITY_GROUP = 0x100;

class ZVBhv_Entity : public ZVBhv_Basic {
public:
    explicit ZVBhv_Entity(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    ~ZVBhv_Entity() override;

    static sQENZVCLASS UCID;
    // The node type's operations with the draw entry routed to the behaviour.
    static sQENVTABLE VTable;
    // Written by the scripts, read by nothing: the coefficient stays 1.0.
    static float VisibilityTable[2];

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Entity)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnActivate() override;
    int OnDeactivate() override;
    int IsInGroup(unsigned mask) override { return (mask & ZVBHV_ENTITY_GROUP) ? 1 : 0; }
    virtual void Draw() {}

    static void Draw(sQENOBJECT* object);

    // Detectors scale their range by the coefficient, which stays 1.0 whatever is asked: the
    // levels' stealth balance was made with it.
    float SetVisibilityCoef(float coef);
    int IsActive() const { return (EntityFlags & ZVBHV_ENTITY_ACTIVE) ? 1 : 0; }
    void GetPosition(MTH_VECTOR3* out);
    void SetPosition(MTH_VECTOR3* position);

    ConsolePtr<sQENOBJECT> pOwner;
    sMTHMATRIX43 Relative{};
    uint8_t Levels[ZVBHV_ENTITY_CHANNELS] = {};
    uint8_t Group = 0;
    float LifeTime = 0.0f;
    float LifeLeft = 0.0f;
    float VisibilityCoef = 1.0f;
    uint32_t EntityFlags = 0;
    ZVBHV_ENTITY_TYPE Kind = ZVBHV_ENTITY_PLAYER;

protected:
    // The entity's own step; false when its life ended in it (it may be gone already).
    bool EntityUpdate(float dt);
};

void* CreateObjectZVBhv_Entity(sQENOBJECT* object);

// Bit of a stain's state word.
constexpr uint32_t BLOOD_STATE_DESTROYED = 0x80000000u;

class ZVBhv_BloodEntity : public ZVBhv_Entity, public CManageBhv<ZVBhv_BloodEntity> {
public:
    explicit ZVBhv_BloodEntity(sQENOBJECT* object) : ZVBhv_Entity(object) {}
    ~ZVBhv_BloodEntity() override;

    static sQENZVCLASS UCID;
    // Stains that sampled the ground since a stain was last drawn.
    static int MyFrameNum;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_BloodEntity)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override { return ZVBhv_Entity::OnAfterLoad(); }
    void Draw() override;

    // Puts this stain in front of `other` in a body's chain.
    void AddInChain(ZVBhv_BloodEntity* other);
    // The first stain of the chain from this one that covers the point grows; 0: none did.
    int AddBlood(float amount, const MTH_VECTOR3& point);
    void SetAlpha(int alpha);
    void Destroy();
    void SetLifetime(float radius);
    // Before a spawn: gives one stain up when one more would reach the cap.
    static void Manage();
    ZVBhv_BloodEntity* ManageBhvTest(ZVBhv_BloodEntity* candidate);
    void ManageBhvDestroy();
    // Skips players, guards, characters, bodies, stains and mounted guns.
    static int CollideExcludeHRCB(sQENOBJECT* object, sQENHITRAY* ray);

    ZVBhv_BloodEntity* GetNextStain() const { return pNextStain; }
    ZVBhv_BloodEntity* GetPrevStain() const { return pPrevStain; }

    ConsolePtr<ZVBhv_BloodEntity> pNextStain;
    ConsolePtr<ZVBhv_BloodEntity> pPrevStain;
    float Radius = 0.0f;
    float TargetRadius = 0.0f;
    float MaxRadius = 0.0f;
    uint32_t Colour = 0;
    uint32_t TargetColour = 0;
    ConsolePtr<sQENOBJECT> pBody;
    int32_t ColourSlot = 0;
    uint32_t State = 0;
};

void* CreateObjectZVBhv_BloodEntity(sQENOBJECT* object);
