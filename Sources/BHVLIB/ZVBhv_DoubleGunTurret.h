#pragma once
// A ceiling or wall turret with two barrels. It has no detector: it follows its local manager's
// level, scanning, searching, spinning up and firing bursts at the manager's report, and fires
// back for a while at a player who shoots it.

#include <cstdint>

#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/MthTypes.h"

struct sGDBSND;

class ZVBhv_DoubleGunTurret : public ZVBhv_SecurityComponent {
public:
    enum eGUNSTATE : int32_t {
        GUN_IDLE = 1,
        GUN_SPINUP = 2,
        GUN_FIRING = 3,
        GUN_COOLDOWN = 4,
        GUN_SEARCHING = 5,
    };

    explicit ZVBhv_DoubleGunTurret(sQENOBJECT* object);
    ~ZVBhv_DoubleGunTurret() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_DoubleGunTurret)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t* list) override { return ZVBhv_Linker::GetVseSymbolRefs(list); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnShoot(ZVBHV_SHOOT* shoot) override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    void InitCustomShoot(sQENOBJECT* target, float wait, float shoot);
    void LookAt(const MTH_VECTOR3& direction);
    bool LookAtFinished() const { return LookParam == 1.0f; }
    void SwitchGlow();
    void SetState(eGUNSTATE state) { State = state; }
    void Draw();
    static void Draw(sQENOBJECT* object);

    // What the tests read.
    eGUNSTATE GetState() const { return State; }
    const MTH_VECTOR3& GetAim() const { return Aim; }
    const MTH_VECTOR3& GetLookStart() const { return LookStart; }
    const MTH_VECTOR3& GetLookTarget() const { return LookTarget; }
    float GetLookParam() const { return LookParam; }
    float GetLookDuration() const { return LookDuration; }
    uint32_t IsActive() const { return Active; }
    uint32_t IsGlowOn() const { return GlowOn; }
    uint32_t IsCustomActive() const { return CustomActive; }
    uint32_t IsTargetPlayer() const { return TargetIsPlayer; }
    float GetCustomElapsed() const { return CustomElapsed; }
    int GetLevel() const { return Level; }
    uint32_t GetBarrelSide() const { return BarrelSide; }
    float GetHeight() const { return Height; }
    float GetIdleInterval() const { return IdleInterval; }
    uint32_t GetShootLoop() const { return ShootId; }
    const AUD_CAKE_SOUND& GetRecord(int i) const { return Records[i]; }
    // Records by index.
    enum { REC_SHOOT = 0, REC_BEEP = 1, REC_MOVE = 2, REC_FIZZ = 3 };
    // The eye's colour in this state, 0 when it is not shown.
    uint32_t EyeColour() const;

private:
    void EndCustomShoot();
    void Fire();
    void CoolSmoke();
    void Blink(float dt);
    void Interpolate(float dt);
    void Orient();
    void SetShootVolume(float volume);
    void Play(int record);
    bool MuzzleMatrix(uint32_t side, sMTHMATRIX43* out);

    // Custom shooting.
    float CustomWait;
    float CustomShoot;
    float CustomElapsed;
    uint32_t CustomActive;
    uint32_t TargetIsPlayer;
    // The target is found again by its UID each frame: it may go while the turret shoots at it.
    uint32_t TargetUID;
    // Model.
    sQENVTABLE OwnTable;
    ConsolePtr<sMTHXFORM> pXForm;
    uint32_t IdCylinder09;
    uint32_t IdBarrel;
    uint32_t IdShot[2];
    uint32_t IdEye;
    // Aim.
    MTH_VECTOR3 Aim;
    MTH_VECTOR3 LookStart;
    MTH_VECTOR3 LookTarget;
    MTH_VECTOR3 IdleDirection;
    // State.
    eGUNSTATE State;
    float LookParam;
    float LookDuration;
    float StateTimer;
    float BurstTimer;
    float BlinkTimer;
    float IdleTimer;
    float IdleInterval;
    uint32_t GlowOn;
    uint32_t Active;
    int32_t PrevLevel;
    int32_t Level;
    uint32_t BarrelSide;
    // Setup.
    ConsolePtr<sQENOBJECT> pSoundObject;
    // Sounds.
    ConsolePtr<sGDBSND> Sounds[4];
    uint32_t ShootId;
    uint32_t BeepId;
    uint32_t MoveId;
    uint32_t FizzId;
    AUD_CAKE_SOUND Records[4];
    float Height;
};

void* CreateObjectZVBhv_DoubleGunTurret(sQENOBJECT* object);
void SetupLoadZVBhv_DoubleGunTurret(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_DoubleGunTurret(sQENOBJECT* object, sUFO* ufo, int);
