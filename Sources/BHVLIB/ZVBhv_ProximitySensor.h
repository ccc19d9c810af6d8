/*
 * Declares the sensor behaviour as one class on top of ZVBhv_SecurityComponent. Its overrides are
 * the entry points for game start and end, updates, loading and activation, while the status,
 * effect and sound methods share a single private block of state. The inline getters give read
 * access to that state without changing it. The free functions at the end work from an sQENOBJECT,
 * so their callers need no pointer to the class.
 */
#pragma once
// A security device that perceives intruders all around it through a spherical detector on
// the ground below its probe, reports them to its notified manager, and shows its local
// manager's level in the colour and pace of its rings, blips and probe.

#include <cstdint>

#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/BLib/MthTypes.h"

struct sZVBHVPARTSYSPARTICLE;
struct sGDBSND;
class ZVBhv_Detector;

// Looks of the sensor, from its setup.
enum : uint8_t {
    PROXSENSOR_PROBE = 0, // a spinning probe
    PROXSENSOR_PLAIN = 1,
    PROXSENSOR_RADAR = 2, // ground rings with blips
    PROXSENSOR_RINGS = 3, // three bouncing rings with pulses
};

// Sound slots of the setup, in order.
enum : int {
    // Each value but the last is an index into Sounds; PROXSENSOR_SOUNDS is the length of that
    // array. The values are written out, so a new slot means raising the count by hand as well.
    PROXSENSOR_SND_HUM = 0,
    PROXSENSOR_SND_DETECT = 1,
    PROXSENSOR_SND_NORMALA = 2,
    PROXSENSOR_SND_NORMALB = 3,
    PROXSENSOR_SND_ALARM = 4,
    PROXSENSOR_SOUNDS = 5,
};

// Length of both pRings and Rising, so a ring index runs from 0 to 4. Not to be confused with
// PROXSENSOR_RINGS, which is a look.
constexpr int PROXSENSOR_RINGS_MAX = 5;
constexpr int PROXSENSOR_COLUMN_QUADS = 20;
constexpr const char* PROXSENSOR_COLUMN_MAP = "FX_SENSORCOLUMN";

class ZVBhv_ProximitySensor : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_ProximitySensor(sQENOBJECT* object);
    ~ZVBhv_ProximitySensor() override;

    static sQENZVCLASS UCID;

    // Both overloads return the same static record, so a change made through the non-const one is
    // seen by all instances.
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    // The sizeof is fixed to this class: a class derived from it with more fields has to override
    // this again.
    int ClassSize() override { return int(sizeof(ZVBhv_ProximitySensor)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t* list) override { return ZVBhv_Linker::GetVseSymbolRefs(list); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnActivate() override;
    int OnDeactivate() override;
    void DrawInMap(ZVLevelMap* map, float height, float value) override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    void SetStatus(int8_t status);
    void StatusNormal();
    void StatusDetect();
    void StatusAlarm();
    void FxSpawn();
    void FxUpdate(float dt);
    void BounceParticleHeight(int ring, float speed, float dt);
    static void UpdatePartSize(sZVBHVPARTSYSPARTICLE* p, float period);
    static void SetColorParticle(sZVBHVPARTSYSPARTICLE* p, float period);
    void RotateProbe();
    void UpdateSVFX(float dt);
    void DrawSVFX();
    void Draw();
    void StartSound();
    void StopSound();
    void PlaySound(int slot, MTH_VECTOR3* position, float volume, float distance);
    // Shares its name with the member Draw(), but being static it has no this and fits a plain
    // function pointer.
    static void Draw(sQENOBJECT* object);

    // What the tests and the level map read.
    int8_t GetSensorStatus() const { return Status; }
    uint32_t GetStatusColour() const { return StatusColour; }
    float GetPeriod() const { return Period; }
    float GetSpin() const { return ProbeSpin; }
    float GetBounceSpeed() const { return BounceSpeed; }
    float GetRange() const { return Range; }
    uint8_t GetKind() const { return Kind; }
    uint32_t IsActive() const { return Active; }
    uint32_t IsColumnOn() const { return ColumnOn; }
    float GetTimer() const { return Timer; }
    const MTH_VECTOR3& GetGround() const { return Ground; }
    const MTH_VECTOR3& GetProbePosition() const { return ProbePosition; }
    // The index is used as it comes, so i must lie within 0 to PROXSENSOR_RINGS_MAX - 1.
    sZVBHVPARTSYSPARTICLE* GetRing(int i) const { return pRings[i]; }
    uint32_t GetRingAlpha() const { return RingAlpha; }
    ZVBhv_Detector* GetDetector() const { return pDetector; }
    uint32_t GetHumHandle() const { return HumHandle; }

private:
    MTH_VECTOR3 ProbePosition;
    MTH_VECTOR3 Up;
    MTH_VECTOR3 Ground;
    ConsolePtr<sQENOBJECT> pFollow;
    float Timer;
    uint32_t RingAlpha;
    uint32_t RingAlphaRising;
    float Period;
    ConsolePtr<sZVBHVPARTSYSPARTICLE> pRings[PROXSENSOR_RINGS_MAX];
    // Runs parallel to pRings: the same index stands for the same ring in both.
    uint32_t Rising[PROXSENSOR_RINGS_MAX];
    ConsolePtr<ZVBehaviour> pCompanion;
    uint32_t StatusColour;
    uint32_t SizeFct;
    float ProbeSpin;
    float BounceSpeed;
    ConsolePtr<sQENOBJECT> pCompanionObject;
    ConsolePtr<sQENOBJECT> pProbe;
    int8_t Status;
    uint32_t Active;
    // Held by value, so a pointer to it is good only as long as this behaviour exists.
    sQENVTABLE OwnTable;
    uint32_t ColumnOn;
    float ColumnScroll;
    float ColumnWave;
    float ColumnPhase;
    int32_t ColumnMap;
    float Range;
    uint8_t Kind;
    uint32_t SetupWord2;
    ConsolePtr<ZVBhv_Detector> pDetector;
    int32_t Sounds[PROXSENSOR_SOUNDS];
    ConsolePtr<sGDBSND> pLastSound;
    uint32_t HumHandle;
};

void* CreateObjectZVBhv_ProximitySensor(sQENOBJECT* object);
void SetupLoadZVBhv_ProximitySensor(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_ProximitySensor(sQENOBJECT* object, sUFO* ufo, int);
