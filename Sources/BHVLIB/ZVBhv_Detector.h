#pragma once
// The perception volume of a watching object: follows its owner, tests every stimulus against
// its cone, ranges, channel thresholds and line of sight each frame, and keeps the nearest one
// it perceives for its owner to hand to a security component.

#include <cstdint>

#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/BLib/MthTypes.h"

class ZVBhv_Entity;
class ZVLevelMap;

enum ZVBHV_DETECTOR_TYPE : int {
    ZVBHV_DETECTOR_GENERIC = 0,
    ZVBHV_DETECTOR_CAMERA = 1,
    ZVBHV_DETECTOR_NPC = 2, // its range follows the stimulus' visibility coefficient
    ZVBHV_DETECTOR_PROXIMITY = 3,
};

// Bits of the detector's flag word.
enum : uint32_t {
    DETECTOR_FLAT = 0x1, // the cone is tested in the horizontal plane
    DETECTOR_3D = 0x2,
    DETECTOR_ACTIVE = 0x4,
    DETECTOR_HELD = 0x8,    // a detection is held this frame
    DETECTOR_PLACED = 0x10, // its owner's code places it
    DETECTOR_BAND = 0x40,   // with the flat cone: a height band
};

struct sZVBHV_ENTITY_ENTRY {
    ConsolePtr<ZVBhv_Entity> pEntity;
    float Distance;
    ConsolePtr<sZVBHV_ENTITY_ENTRY> pNext;
    ConsolePtr<sZVBHV_ENTITY_ENTRY> pPrev;
};

// One list for each group bit 0x1, 0x2, 0x4 and 0x8, nearest first.
constexpr int DETECTOR_LISTS = 4;
struct ZVBHV_ENTITY_ENTRY_STRUCT {
    ConsolePtr<sZVBHV_ENTITY_ENTRY> pHead[DETECTOR_LISTS];
};

// Entries shared by every list of every detector.
constexpr int DETECTOR_ENTRIES = 128;

class ZVBhv_Detector : public ZVBhv_Basic {
public:
    explicit ZVBhv_Detector(sQENOBJECT* object);
    ~ZVBhv_Detector() override;

    static sQENZVCLASS UCID;
    static unsigned sAlpha;
    static float BlinkSpeed;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Detector)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnAction() override;
    int OnActivate() override;
    int OnDeactivate() override;

    // False lets the line of sight pass through the object.
    virtual bool ExludeHitRayCB(sQENOBJECT* object);
    virtual void Activate() { DFlags |= DETECTOR_ACTIVE; }
    virtual void Deactivate() { DFlags &= ~uint32_t(DETECTOR_ACTIVE); }
    virtual void Apply(ZVBhv_SecurityComponent* component);
    virtual float GetRadius() { return Range; }
    virtual float GetRadiusSound() { return SoundRange; }
    virtual float GetMapAlphaCoef() { return MapFade; }
    virtual void SetAngle(float angle);
    using ZVBehaviour::DrawInMap;
    virtual void DrawInMap(ZVLevelMap* map, float, float, uint32_t nearColour, uint32_t farColour);
    virtual void CreateEntityList(uint8_t mask, ZVBHV_ENTITY_ENTRY_STRUCT* lists);
    virtual void DestroyEntityList();

    bool CheckEntity(ZVBhv_Entity* entity, uint8_t mask, const MTH_VECTOR3* from,
                     sZVBHVDETECTORINFO& out);
    bool CheckVisibility(const MTH_VECTOR3* to, uint32_t collMask);
    static int ExCB(sQENOBJECT* object, sQENHITRAY* ray);
    static int sysExludeHitRayCB(ZVBhv_Detector* detector, sQENOBJECT* object);

    // Entries inserted nearest first; equal distances keep their order.
    static void SetInList(sZVBHV_ENTITY_ENTRY* entry, ConsolePtr<sZVBHV_ENTITY_ENTRY>& head,
                          ConsolePtr<sZVBHV_ENTITY_ENTRY>& tail);
    // Every stimulus within the radius, active or not, nearest first.
    static void sCreateEntityListInSphere(const MTH_VECTOR3& centre, float radius,
                                          ConsolePtr<sZVBHV_ENTITY_ENTRY>* head);
    static sZVBHV_ENTITY_ENTRY* Allocate();
    static void Release(void* entry);
    static void Reset();
    static int EntriesInUse();

    static void SetAlphaCoef(float coef);
    // A frequency of 0 or not a finite number keeps the speed.
    static void SetBlinkFrequency(float frequency);

    // Placement and settings, as the spawner stores them.
    void Setup(ZVBHV_DETECTOR_TYPE type, sQENOBJECT* owner, const sMTHMATRIX43& relative,
               float range, float soundRange, const uint8_t (&thresholds)[4], uint8_t group,
               int threeD, float angle, float upperLimit, float lowerLimit, float minRange);
    void SetPlaced(int on) {
        DFlags = on ? (DFlags | DETECTOR_PLACED) : (DFlags & ~DETECTOR_PLACED);
    }
    void SetThresholds(const uint8_t (&t)[4]);
    void SetRadius(float range) { Range = range; }
    void SetRadiusSound(float range) { SoundRange = range; }
    void SetBand(int on) { DFlags = on ? (DFlags | DETECTOR_BAND) : (DFlags & ~DETECTOR_BAND); }

    int IsActive() const { return (DFlags & DETECTOR_ACTIVE) ? 1 : 0; }
    const sZVBHVDETECTORINFO& GetInfo() const { return Info; }
    uint32_t GetDFlags() const { return DFlags; }
    sQENOBJECT* GetOwner() const { return pOwner; }
    ZVBHV_DETECTOR_TYPE GetType() const { return Type; }
    float GetAngle() const { return Angle; }
    float GetMinRange() const { return MinRange; }
    float GetUpperLimit() const { return UpperLimit; }
    float GetLowerLimit() const { return LowerLimit; }
    const uint8_t* GetThresholds() const { return Thresholds; }
    uint8_t GetGroup() const { return Group; }
    const sMTHMATRIX43& GetRelative() const { return Relative; }

private:
    // Follows the owner; false when the owner is gone (the detector then stops).
    bool FollowOwner();
    void UnlockTarget();

    float MapFade;
    uint32_t DFlags;
    ConsolePtr<sQENOBJECT> pOwner;
    uint8_t Thresholds[4]; // Heat, Velocity, Sound, Visibility
    uint8_t Group;
    uint32_t NotCounted;
    float Angle;
    float UpperLimit;
    float LowerLimit;
    float Range;
    float MinRange;
    float CosAngle;
    float SoundRange;
    sZVBHVDETECTORINFO Info;
    ZVBHV_DETECTOR_TYPE Type;
    sMTHMATRIX43 Relative;
    uint32_t OwnerUID; // the owner is looked up by it each frame, never read once gone
};

// Threshold order in memory.
enum : int {
    DETECTOR_HEAT = 0,
    DETECTOR_VELOCITY = 1,
    DETECTOR_SOUND = 2,
    DETECTOR_VISIBILITY = 3,
};

void* CreateObjectZVBhv_Detector(sQENOBJECT* object);
