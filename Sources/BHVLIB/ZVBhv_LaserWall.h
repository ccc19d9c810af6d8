#pragma once
// A curtain of laser panels that blocks, detects or burns: it owns the panels' colours, their
// fades up and down, and what a touch or a shot on a panel does.

#include <cstdint>

#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/BLib/MthTypes.h"

constexpr int LASERWALL_MAX_UNITS = 5;

enum : uint32_t {
    LASERWALL_STARTS_OFF = 0x1,
    LASERWALL_UP_AT_ALERT = 0x2,
    LASERWALL_DOWN_AT_CALM = 0x4,
};

enum : int8_t {
    LASERWALL_POWERING_UP = 0,
    LASERWALL_ON = 1,
    LASERWALL_POWERING_DOWN = 2,
    LASERWALL_OFF = 3,
};

class ZVBhv_LaserWall : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_LaserWall(sQENOBJECT* object);
    ~ZVBhv_LaserWall() override;

    static sQENZVCLASS UCID;
    // The colours of the three kinds, set by the level script before the walls start.
    static uint32_t SensorColor, DamageColor, BlockColor;
    static uint32_t BarSensorColor, BarDamageColor, BarBlockColor;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_LaserWall)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t*) override { return 0; }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAction() override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnShoot(ZVBHV_SHOOT* shoot) override;
    int OnCollide(ZVBHV_SHOOT* shoot) override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;
    int GetStatus() override { return (WallFlags & 0x1) ? 1 : 3; }

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void Activate() { WallFlags |= 0x1; }
    void Deactivate() { WallFlags &= ~0x1u; }
    void PowerUp();
    void PowerDown();
    void Collide(float damage, const MTH_VECTOR3* point, float spread, const MTH_VECTOR3* normal);
    void UpdateHitReaction(float dt);
    void UpdateState(float dt);
    void UpdateSecurityManInput();
    // A destroyed unit or output is dropped.
    void Forget(sQENOBJECT* object);

    // What the units and the tests read.
    int8_t GetState() const { return State; }
    uint8_t GetKind() const { return Kind; }
    int32_t GetOpacity() const { return Opacity; }
    int32_t GetBarOpacity() const { return BarOpacity; }
    uint32_t GetColour() const { return Colour; }
    uint32_t GetBarColour() const { return BarColour; }
    uint32_t GetFullOpacity() const { return FullOpacity; }
    float GetPitchLevel() const { return PitchLevel; }
    float GetVolumeLevel() const { return VolumeLevel; }
    float GetTransitionTime() const { return TransitionTimer; }
    uint8_t GetUnitCount() const { return UnitCount; }
    sQENOBJECT* GetUnit(int i) const { return pUnits[i]; }
    bool IsHitReacting() const { return pHitReaction != nullptr; }

private:
    void SetFullyOn();
    void SetFullyOff();
    // Every unit of the list, last first, before the wall's own state changes.
    void TellUnits(char state);
    void ReleaseUnits();

    uint32_t FullOpacity;
    uint32_t FullBarOpacity;
    ConsolePtr<sQENOBJECT> pUnits[LASERWALL_MAX_UNITS];
    ConsolePtr<sQENOBJECT> pOutput;
    uint8_t Kind;
    uint32_t PowerFlags;
    int8_t LastAlert;
    int32_t Opacity;
    float OpacityF;
    float OpacityRate;
    uint32_t Colour;
    uint32_t BarColour;
    int32_t BarOpacity;
    float BarOpacityF;
    float BarOpacityRate;
    int8_t State;
    uint8_t UnitCount;
    float PitchLevel;
    float VolumeLevel;
    float LevelRate;
    MTH_VECTOR3 HitPoint;
    MTH_VECTOR3* pHitReaction;
    float HitReactionTimer;
    float SplashSize;
    float TransitionTimer;
    uint32_t WallFlags;
    bool Mastered = false;

    static ConsolePtr<ZVBhv_LaserWall> pFirstWall;
    ConsolePtr<ZVBhv_LaserWall> pPrevWall{nullptr};
    ConsolePtr<ZVBhv_LaserWall> pNextWall{nullptr};
    friend void laserWallForgetAll(sQENOBJECT* object);
};

void laserWallForgetAll(sQENOBJECT* object);
// The script's setter of the six colours, in its argument order.
void vsLaserWallSetColor(int damage, int sensor, int block, int barDamage, int barSensor,
                         int barBlock);

void* CreateObjectZVBhv_LaserWall(sQENOBJECT* object);
void SetupLoadZVBhv_LaserWall(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_LaserWall(sQENOBJECT* object, sUFO* ufo, int);
