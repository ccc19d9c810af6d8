/*
 * Declares a security behaviour that reacts to engine callbacks such as OnUpdate, OnShoot and
 * OnActivate, together with the free functions that create and load it from a bare object pointer.
 * What the drone is doing is held in State and Step, which have to be read as a pair, while the
 * current, previous and target node indices say where it is on the graph. The orbit settings, the
 * configuration floats and the drone flags are shared by the whole class. Many accessors hand out
 * references or pointers into the live members, so a caller that writes through them changes the
 * running drone at once.
 */
#pragma once
// The flying security drone: flies its rounds over the level script's waypoint graph through
// its orbit reference at a fixed 60 ticks per second, looks with its own detector, deploys two
// guns and fires bursts while alerted, searches and chases, goes home and parks, obeys the
// script's orders, and raises a shield for a while when shot. It cannot be destroyed. The spy
// variant has no animation, guns or lamps and never enters the alert state.

#include <cstdint>

#include "BHVLIB/OrbitRef.h"
#include "BHVLIB/ZVBhv_Drone_Shoot_FX.h"
#include "BHVLIB/ZVBhv_SV_Drone_IR.h"
#include "BHVLIB/ZVBhv_SV_Interference.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/MthTypes.h"

struct RC_GRAPH_NODE;
struct sGDBMBA;
struct sGDBSND;
struct DELMORANM_SYSTEM;
// Declared by name alone because the class holds just pointers to these types. The orbit
// reference, interference, infrared and shot effect are members by value, so their headers must be
// included in full.
class ZVBhv_Detector;
class ZVBhv_GlowFX;

// Drone flags (setup chunk 6).
enum : uint32_t {
    // Each flag is a separate bit, so they combine in one word: 0x28 is HOME with SPY, and testing
    // it against 0x20 leaves a nonzero value, which makes IsSpy true.
    DRONE_FLAG_ACTIVATE = 0x1,
    DRONE_FLAG_DEACTIVATE = 0x2,
    DRONE_FLAG_ACTION = 0x4,
    DRONE_FLAG_HOME = 0x8, // goes home and parks while the level is 0
    DRONE_FLAG_TOUCH = 0x10,
    DRONE_FLAG_SPY = 0x20,
};

enum : int {
    // These are indices into Configuration, except the last, DRONE_CONFIG, which is the array's
    // length. The valid slots are 0 to 17, so FIRE_INTERVAL is the final one and a new slot needs
    // a larger count.
    DRONE_CFG_CHASE = 15,
    DRONE_CFG_FIRE_INTERVAL = 17,
    DRONE_CONFIG = 18,
};

// Sounds by slot, in their load order.
enum : int {
    // The values index Sounds, and DRONE_SOUNDS gives its size. Moving an entry changes which
    // loaded sound a slot refers to.
    DRONE_SND_MOTOR = 0,
    DRONE_SND_BEEP = 1,
    DRONE_SND_SERVO = 2,
    DRONE_SND_GUN = 3,
    DRONE_SND_IMPACT = 4,
    DRONE_SND_SHIELD_ON = 5,
    DRONE_SND_SHIELD_OFF = 6,
    DRONE_SND_SHIELD = 7,
    DRONE_SOUNDS = 8,
};

// Size in bytes of both name buffers, terminator included, so a name can have at most 63
// characters.
constexpr int DRONE_NAME_SIZE = 64;

class ZVBhv_Drone : public ZVBhv_SecurityComponent {
public:
    // Fixed at 32 bits, so State and PreviousState take four bytes each. What Step means depends
    // on the state; for example, step 2 counts as parked in STATE_GOHOME alone.
    enum eState : int32_t {
        STATE_PATROL = 0,
        STATE_ALERT = 1,
        STATE_GOHOME = 2,
        STATE_RETURN = 3,
        STATE_GOTONODE = 4,
        STATE_SHIELD = 5,
    };
    enum eMoveKind : int32_t {
        MOVE_ROUND = 0,
        MOVE_ROUND_VERTICAL = 1,
        MOVE_CHASE = 2,
        MOVE_SEARCH = 3,
        MOVE_GOTO = 4,
        MOVE_GOTO_VERTICAL = 5,
    };

    // Explicit, so an object pointer never turns into a drone by accident in a call or an
    // assignment.
    explicit ZVBhv_Drone(sQENOBJECT* object);
    ~ZVBhv_Drone() override;

    // One identifier shared by all drones. Both GetUCID overloads return this same object, so a
    // write through the non-const one is seen by every instance.
    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    void DrawInMap(ZVLevelMap* map, float height, float scale) override;
    // Taken from sizeof, so it follows along when fields are added or removed.
    int ClassSize() override { return int(sizeof(ZVBhv_Drone)); }
    int GetVseSymbolRefs(uint32_t* list) override;
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnShoot(ZVBHV_SHOOT* shoot) override;
    int OnGroupSynchronized(int group, int) override;
    // One shared bit is enough. The four bits add up to 0x494: a mask of 0x14 overlaps and gives
    // 1, while a mask of 0x8 gives 0.
    int IsInGroup(unsigned mask) override { return (mask & (0x4 | 0x10 | 0x80 | 0x400)) ? 1 : 0; }
    int GetSCType() override { return 3; }
    virtual int GetExternalState();

    void SetupLoad(sUFO* ufo);
    // Saves nothing: both arguments are ignored.
    void SetupSave(sUFO*, int) {}

    // Script orders; each answers whether it was taken.
    bool GotoHome();
    bool GotoNode(int node);
    bool Teleport(int node, int event);
    bool NodeAddSyncCount(int node, int number);

    void UpdateDetector();
    void SysUpdate();
    void Think();
    void SetState(eState state);
    void Move(eMoveKind kind);
    void Draw();
    // Static, so it has no drone of its own and its address fits a plain function pointer; the
    // drone has to be reached through the object.
    static void Draw(sQENOBJECT* object);

    // Graph.
    void GrphInitialize();
    int GQ(int from, int to) const;
    void GrphSelectNextRoundNode(int alert);
    void GrphSelectNextGotoNode(int target);
    // Const, unlike the two selectors above, so a search by itself does not move the drone's node
    // indices.
    int GrphFindNearestNode(const MTH_VECTOR3& position, uint32_t required,
                            uint32_t excluded) const;
    int NodeCount() const { return Nodes; }
    RC_GRAPH_NODE* Node(int i) const;
    // Where a vertical leg looks: one unit along the clearest of eight horizontal directions.
    MTH_VECTOR3 OpenDirection();

    // What the tests read and drive.
    OrbitRef& Orbit() { return Orb; }
    // Set must be 0 or 1 and level 0 to 2, the bounds of SettingsSet; the indices are used as
    // given.
    ORBIT_SETTINGS& OrbitSettings(int set, int level) { return SettingsSet[set][level]; }
    float* Config() { return Configuration; }
    eState GetState() const { return State; }
    eState GetPreviousState() const { return PreviousState; }
    int GetStep() const { return Step; }
    // Overwrites the step alone and leaves State and PreviousState as they were, unlike a change
    // made through SetState.
    void SetStep(int step) { Step = step; }
    int GetCurrentNode() const { return CurrentNode; }
    int GetPreviousNode() const { return PreviousNode; }
    int GetTargetNode() const { return TargetNode; }
    // Replaces both ends of the leg together and leaves TargetNode untouched.
    void SetNodes(int current, int previous) { CurrentNode = current, PreviousNode = previous; }
    int GetGunSide() const { return GunSide; }
    uint32_t GunsDeployed() const { return GunsOut; }
    float GetShieldTime() const { return ShieldTime; }
    float GetFireTimer() const { return FireTimer; }
    float GetAccumulator() const { return Accumulator; }
    uint32_t GetTicks() const { return TickCount; }
    void SetTicks(uint32_t n) { TickCount = n; }
    uint32_t GetDroneFlags() const { return DroneFlags; }
    const char* GetPackageName() const { return PackageName; }
    const char* GetGraphPrefix() const { return GraphPrefix; }
    int GetProjectileKind() const { return int(ProjectileKind); }
    ZVBhv_Detector* GetDetector() const { return pDetector; }
    ZVBhv_GlowFX* GetGlow(int i) const { return pGlow[i]; }
    DELMORANM_SYSTEM* GetAnimation() const { return pAnim; }
    const MTH_VECTOR3& GetTarget() const { return TargetPosition; }
    void SetTarget(const MTH_VECTOR3& at) { TargetPosition = at; }
    const MTH_VECTOR3& GetMuzzle() const { return Muzzle; }
    const MTH_VECTOR3& GetShotDirection() const { return ShotDirection; }
    uint32_t GetSearching() const { return Searching; }
    float GetDarkness() const { return Darkness; }
    float GetDarknessTarget() const { return DarknessTarget; }
    void SetPositionColour(uint32_t c) { PositionColour = c; }
    int GetReachedSync() const { return ReachedSync; }
    uint32_t IsSynchronised() const { return Synchronised; }
    uint32_t GetMotorSound() const { return MotorId; }
    uint32_t GetGunSound() const { return GunId; }
    uint32_t GetShieldSound() const { return ShieldId; }
    sGDBSND* GetSound(int i) const { return Sounds[i]; }
    bool IsSpy() const { return (DroneFlags & DRONE_FLAG_SPY) != 0; }
    // Both parts are needed: a drone in STATE_GOHOME at step 0 or 1 is not yet parked, and step 2
    // in another state does not count.
    bool IsParked() const { return State == STATE_GOHOME && Step == 2; }
    ZVBhv_SV_Drone_IR& InfraRed() { return IR; }
    ZVBhv_Drone_Shoot_FX& ShotFX() { return ShootFX; }
    ZVBhv_SV_Interference& Interference() { return Jam; }
    // The detector saw something this frame.
    bool Sees() const;

private:
    bool IsActiveSlot();
    bool VerticalLeg() const;
    bool Arrived() const;
    MTH_VECTOR3 NodePosition(int i) const;
    bool ProjectedEnds() const;
    void FindGraph();
    void RunScripts();
    void StartSounds();
    void Fire();
    void CommonChecks();
    void ThinkPatrol();
    void ThinkAlert();
    void ThinkGoHome();
    void ThinkReturn();
    void ThinkShield();
    // The position is a non-const reference, so it needs a named variable. A value returned by
    // NodePosition must be stored in a local first.
    void PlayAt(int sound, MTH_VECTOR3& at, float first, float volume, float pitch, float second,
                int play);

    sMTHXFORM* XForm() const { return pXForm; }

    ConsolePtr<sMTHXFORM> pXForm;
    float Accumulator;
    // At 60 ticks per second these 32 bits last about 828 days before wrapping to 0.
    uint32_t TickCount;
    sQENVTABLE OwnTable;
    // Indexed by set first, then level, which makes six entries in total.
    ORBIT_SETTINGS SettingsSet[2][3];
    float Configuration[DRONE_CONFIG];
    uint32_t SymbolRef;
    uint32_t SetupValue3;
    char PackageName[DRONE_NAME_SIZE];
    char GraphPrefix[DRONE_NAME_SIZE];
    uint32_t DroneFlags;
    ZVBHV_STANDARD_PROJECTILE ProjectileKind;
    ConsolePtr<DELMORANM_SYSTEM> pAnim;
    ConsolePtr<sGDBMBA> pPackage;
    // Two slots, so GetGlow accepts 0 or 1.
    ConsolePtr<ZVBhv_GlowFX> pGlow[2];
    float Blink[2];
    uint32_t Searching;
    float DarknessTarget;
    float Darkness;
    uint32_t PositionColour;
    int32_t AlertLevel;
    int32_t PreviousAlertLevel;
    uint32_t MotorId;
    uint32_t GunId;
    ConsolePtr<ZVBhv_Detector> pDetector;
    OrbitRef Orb;
    ConsolePtr<uint8_t> pMatrix;
    ConsolePtr<RC_GRAPH_NODE> pNodes;
    int32_t ReachedSync;
    ConsolePtr<uint8_t> pLinks;
    // Nodes the exports were checked to hold; 0 leaves the drone hovering where it is.
    int32_t Nodes;
    int32_t CurrentNode;
    int32_t PreviousNode;
    int32_t TargetNode;
    uint32_t Synchronised;
    eState State;
    eState PreviousState;
    int32_t Step;
    float ShieldTime;
    uint32_t GunsOut;
    MTH_VECTOR3 ImpactPoint;
    MTH_VECTOR3 ImpactDirection;
    float FireTimer;
    MTH_VECTOR3 TargetPosition;
    MTH_VECTOR3 Goal;
    int32_t GunSide;
    MTH_VECTOR3 Muzzle;
    MTH_VECTOR3 ShotDirection;
    ZVBhv_SV_Interference Jam;
    ZVBhv_SV_Drone_IR IR;
    ZVBhv_Drone_Shoot_FX ShootFX;
    // Holds eight pointers in the order of the sound slots, so GetSound accepts 0 to 7.
    ConsolePtr<sGDBSND> Sounds[DRONE_SOUNDS];
    uint32_t ShieldId;
    uint32_t CoefTraced;
    uint32_t FlightTraced;
};

// Returns an untyped pointer, so the caller has to know the class before using the result.
void* CreateObjectZVBhv_Drone(sQENOBJECT* object);
void SetupLoadZVBhv_Drone(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Drone(sQENOBJECT* object, sUFO* ufo, int);

// The line-of-sight test of the drones: nothing blocks from `from` to `to` but windows,
// characters and see-through sprites.
bool IsPointVisible(sQENOBJECT* object, uint32_t mask, const MTH_VECTOR3& from,
                    const MTH_VECTOR3& to);
