#pragma once
// A light beam shone from its object: traced through the world with reflections, reporting
// the player and bodies that break it, activating an output, hurting what it touches when it
// burns, lighting the smoke it crosses, following its manager's alert level and keeping its
// on/off state in the level state. The alarm, invisible and burning lasers build on it.

#include <cstdint>

#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

struct sQENHITRAY;
struct sGDBSND;

// Configuration bits of a laser (setup), and the one the drawing sets.
enum : uint32_t {
    LASER_ON_AT_START = 0x1,
    LASER_WIDENING = 0x2,
    LASER_FLARES = 0x4,
    LASER_DRAW_BEAM = 0x8,
    LASER_END_SMOKE = 0x20,
    LASER_END_SPARKS = 0x40,
    LASER_END_SPLASH = 0x80,
    LASER_IMPACT_FLARE = 0x100,
    LASER_KEEP_AIM = 0x200,
    LASER_OWN_TABLE = 0x400,
    LASER_LIGHT_SMOKE = 0x800,
    LASER_REPORT = 0x1000,
    LASER_NO_WORLD_EFFECTS = 0x4000,
    LASER_PLAYER_ONLY = 0x8000,
    LASER_SHOOT = 0x10000,
    LASER_DRAWN = 0x20000,
};

// Run-time bits of a laser.
enum : uint32_t {
    LASER_ST_PLAYER_TOUCHED = 0x1,
    LASER_ST_NO_SPLASH = 0x2,
    LASER_ST_NO_SMOKE = 0x4,
    LASER_ST_NO_SPARKS = 0x8,
    LASER_ST_ON = 0x10,
    LASER_ST_REBOUND = 0x20,
    LASER_ST_BY_ALERT = 0x40,
    LASER_ST_CACHE = 0x80,
};

constexpr int LASER_MAX_REFLECTIONS = 8;
constexpr int LASER_POINTS = LASER_MAX_REFLECTIONS + 2;
constexpr int LASER_SEGMENTS = LASER_MAX_REFLECTIONS + 1;
constexpr int LASER_SOUNDS = 10;

class ZVBhv_Laser : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_Laser(sQENOBJECT* object);
    ~ZVBhv_Laser() override;

    static sQENZVCLASS UCID;
    static sQENVTABLE VTable;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Laser)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t* list) override { return ZVBhv_Linker::GetVseSymbolRefs(list); }
    void OnStartGame() override;
    void OnPostStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnAction() override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;

    virtual void StartSound();
    virtual void StopSound();
    virtual void DestroySound();
    virtual void UpdateSound(float) {}
    virtual void SndVolumeON() {}
    virtual void SndVolumeOFF() {}
    virtual void ComputeImpact();
    virtual void PreComputeImpact();
    virtual void UpdateBound();

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    void Activate();
    void Deactivate();
    void SetStatus(int8_t level);
    void HandleHitMessage(sQENHITRAY* ray);
    int UpdateLifetime(float dt);
    void Draw();
    static void Draw(sQENOBJECT* object);
    static sQENBOUNDVOL* GetBoundPtr(sQENOBJECT* object);
    // A destroyed object is dropped from every laser that keeps it.
    virtual void Forget(sQENOBJECT* object);
    static void InstallForgetHook();

    // What the tests, the subclasses and the level map read.
    uint32_t GetLaserFlags() const { return LaserFlags; }
    void SetLaserFlags(uint32_t flags) { LaserFlags = flags; }
    uint32_t GetState() const { return State; }
    int IsOn() const { return (State & LASER_ST_ON) ? 1 : 0; }
    uint32_t GetSegmentCount() const { return SegmentCount; }
    const MTH_VECTOR3& GetPoint(int i) const { return Points[i]; }
    float GetLength(int i) const { return Lengths[i]; }
    uint32_t GetCachedCount() const { return CachedCount; }
    const MTH_VECTOR3& GetCachedPoint(int i) const { return CachedPoints[i]; }
    sQENOBJECT* GetHitObject() const { return pHitObject; }
    const MTH_VECTOR3& GetHitNormal() const { return HitNormal; }
    const sQENBOUNDVOL& GetBound() const { return Bound; }
    const sGFXBEAMSETUP& GetBeamSetup() const { return Beam; }
    uint32_t GetMaxReflections() const { return MaxReflections; }
    float GetWidth() const { return Width; }
    uint32_t GetColour1() const { return Colour1; }
    uint32_t GetColour2() const { return Colour2; }
    const MTH_VECTOR3& GetAim() const { return Aim; }
    // Emitters that turn their laser aim it here; the static path follows on the next trace.
    void SetAim(const MTH_VECTOR3& aim) { Aim = aim; }
    float GetLifetime() const { return Lifetime; }
    float GetLifeLeft() const { return LifeLeft; }
    float GetRevealTimer() const { return RevealTimer; }
    float GetFadeTimer() const { return FadeTimer; }
    int8_t GetLaserStatus() const { return Status; }
    uint32_t GetSoundHandle(int i) const { return Sounds[i]; }

protected:
    // The chunks of the laser's own level that set its looks.
    void SetColours(uint32_t c1, uint32_t c2) {
        Colour1 = c1;
        Colour2 = c2;
    }
    void SetWidth(float w) { Width = w; }
    void SetMaxReflections(uint32_t n) { MaxReflections = n; }
    void SetRevealTimer(float t) { RevealTimer = t; }
    uint32_t& SoundHandle(int i) { return Sounds[i]; }
    void DrawLitSmoke(const MTH_VECTOR3& from, const MTH_VECTOR3& to);

    ConsolePtr<sQENOBJECT> pTarget;
    ConsolePtr<sQENOBJECT> pOutput;
    uint32_t Colour1;
    uint32_t Colour2;
    float Width;
    uint32_t MaxReflections;
    uint32_t LaserFlags;
    MTH_VECTOR3 Aim;
    float Lifetime;
    float RevealTimer;
    float FadeTimer;
    sGFXBEAMSETUP Beam;
    int8_t Status;
    float LifeLeft;
    uint32_t State;
    MTH_VECTOR3 Points[LASER_POINTS];
    float Lengths[LASER_SEGMENTS];
    uint32_t SegmentCount;
    MTH_VECTOR3 CachedPoints[LASER_POINTS];
    uint8_t CachedSlots[LASER_POINTS];
    float CachedLengths[LASER_SEGMENTS];
    uint32_t CachedCount;
    ConsolePtr<sQENOBJECT> CachedObjects[LASER_SEGMENTS];
    MTH_VECTOR3 CachedNormals[LASER_SEGMENTS];
    MTH_VECTOR3 CachedAim;
    ConsolePtr<sQENOBJECT> pHitObject;
    MTH_VECTOR3 HitNormal;
    sQENBOUNDVOL Bound;
    uint32_t Sounds[LASER_SOUNDS];

private:
    // The trace loop both traces share; the static one writes the cache.
    void Trace(bool statics);

    // Every laser alive, for the hook that forgets destroyed objects.
    static ConsolePtr<ZVBhv_Laser> pFirstLaser;
    ConsolePtr<ZVBhv_Laser> pPrevLaser{nullptr};
    ConsolePtr<ZVBhv_Laser> pNextLaser{nullptr};
    friend void laserForgetAll(sQENOBJECT* object);
};

// Drops a destroyed object from every laser and beam alive.
void laserForgetAll(sQENOBJECT* object);

// The visible alarm laser, and the one only the vision device or a touch shows.
class ZVBhv_SensorLaser : public ZVBhv_Laser {
public:
    explicit ZVBhv_SensorLaser(sQENOBJECT* object);
    ~ZVBhv_SensorLaser() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_SensorLaser)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void StartSound() override;
    void StopSound() override;
    void SndVolumeON() override;
    void SndVolumeOFF() override;
    void UpdateSound(float) override {}

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void Init();
    uint32_t GetHumHandle() const { return HumHandle; }

protected:
    // The hum's loudness and reach, by class.
    float HumVolume = 1.0f;
    float HumDistance = 60.0f;

    int32_t SoundIndex;
    ConsolePtr<sGDBSND> pSound;
    uint32_t HumHandle;
};

class ZVBhv_InvisibleLaser : public ZVBhv_SensorLaser {
public:
    explicit ZVBhv_InvisibleLaser(sQENOBJECT* object);
    ~ZVBhv_InvisibleLaser() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_InvisibleLaser)); }
    void OnStartGame() override;
    void OnUpdate(float dt) override;
    void UpdateSound(float dt) override { ZVBhv_Laser::UpdateSound(dt); }
    void Init();
};

// The burning laser: hums along each segment and sizzles at its end.
class ZVBhv_DangerousLaser : public ZVBhv_Laser {
public:
    explicit ZVBhv_DangerousLaser(sQENOBJECT* object);
    ~ZVBhv_DangerousLaser() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_DangerousLaser)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    void StartSound() override;
    void UpdateSound(float dt) override;
    void SndVolumeON() override;
    void SndVolumeOFF() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void Init();
    uint32_t GetSoundFlags() const { return SoundFlags; }

private:
    int32_t BeamSoundIndex;
    int32_t EndSoundIndex;
    ConsolePtr<sGDBSND> pSound;
    uint32_t SoundFlags;
};

void* CreateObjectZVBhv_Laser(sQENOBJECT* object);
void SetupLoadZVBhv_Laser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Laser(sQENOBJECT* object, sUFO* ufo, int);
void* CreateObjectZVBhv_SensorLaser(sQENOBJECT* object);
void SetupLoadZVBhv_SensorLaser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_SensorLaser(sQENOBJECT* object, sUFO* ufo, int);
void* CreateObjectZVBhv_InvisibleLaser(sQENOBJECT* object);
void SetupLoadZVBhv_InvisibleLaser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_InvisibleLaser(sQENOBJECT* object, sUFO* ufo, int);
void* CreateObjectZVBhv_DangerousLaser(sQENOBJECT* object);
void SetupLoadZVBhv_DangerousLaser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_DangerousLaser(sQENOBJECT* object, sUFO* ufo, int);

// Whether a class record is the class's or one derived from it.
bool bhvClassDerives(const sQENZVCLASS* cls, const sQENZVCLASS* base);
