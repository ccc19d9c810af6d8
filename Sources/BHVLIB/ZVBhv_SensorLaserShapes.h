#pragma once
// Lasers that detect over an area rather than along one beam: the curtain of parallel rays
// between two points, and the fan of rays spread from one point (a flat sector with a scanning
// line, or a rippling tunnel). Both detect in their own drawing pass, so they only watch while
// they are drawn.

#include <cstdint>

#include "BHVLIB/ZVBhv_Laser.h"

// The most rays a curtain traces in one drawn frame.
constexpr uint32_t PLANE_LASER_MAX_RAYS = 256;
// The fan keeps one precomputed point per ray.
constexpr uint32_t FAN_LASER_MAX_RAYS = 32;

// Laser flag: the fan's sector lies in the second plane that holds its aim axis.
constexpr uint32_t LASER_FAN_OTHER_PLANE = 0x2000;

class ZVBhv_PlaneSensorLaser : public ZVBhv_Laser {
public:
    explicit ZVBhv_PlaneSensorLaser(sQENOBJECT* object);
    ~ZVBhv_PlaneSensorLaser() override;

    static sQENZVCLASS UCID;
    static sQENVTABLE VTable;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_PlaneSensorLaser)); }
    int GetObjectRefs(uint32_t* list) override;
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    void Forget(sQENOBJECT* object) override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void Init();
    void DrawCurtain();
    static void DrawCurtain(sQENOBJECT* object);

    uint32_t GetRayCount() const { return RayCount; }
    sQENOBJECT* GetEndObject() const { return pEnd; }
    const MTH_VECTOR3& GetCurrentStep() const { return CurrentStep; }
    const MTH_VECTOR3& GetCurrentAim() const { return CurrentAim; }

private:
    ConsolePtr<sQENOBJECT> pEnd;
    uint32_t RayCount;
    sGFXVECTORex Vertices[3];
    const sMTHXFORM* pXForm;
    MTH_VECTOR3 Step;
    MTH_VECTOR3 CurrentStep;
    MTH_VECTOR3 CurrentAim;
    // Cleared at start when there is no line to spread the rays along.
    bool HasLine;
};

class ZVBhv_FanSensorLaser : public ZVBhv_Laser {
public:
    explicit ZVBhv_FanSensorLaser(sQENOBJECT* object);
    ~ZVBhv_FanSensorLaser() override;

    static sQENZVCLASS UCID;
    static sQENVTABLE VTable;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_FanSensorLaser)); }
    int GetObjectRefs(uint32_t* list) override;
    void OnStartGame() override;
    void OnPostStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    void Forget(sQENOBJECT* object) override;
    void StartSound() override;
    void StopSound() override;
    void UpdateSound(float dt) override;
    void SndVolumeON() override;
    void SndVolumeOFF() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void Init();
    void DrawFan();
    static void DrawFan(sQENOBJECT* object);
    static sQENBOUNDVOL* GetBoundPtr(sQENOBJECT* object);

    bool IsTunnel() const { return Radius1 != 0.0f && Radius2 != 0.0f; }
    uint32_t GetRayCount() const { return RayCount; }
    float GetFanAngle() const { return FanAngle; }
    float GetSweepAngle() const { return SweepAngle; }
    bool IsSweepFalling() const { return SweepFalling != 0; }
    float GetPhase1() const { return Phase1; }
    float GetPhase2() const { return Phase2; }
    float GetHumPitch() const { return HumPitch; }
    uint32_t GetHumHandle() const { return HumHandle; }
    const MTH_VECTOR3& GetTunnelAxis() const { return TunnelAxis; }
    const sMTHMATRIX43& GetFanFrame() const { return FanFrame; }
    const MTH_VECTOR3& GetRayPoint(int i) const { return RayPoints[i]; }

private:
    // Which component of the aim gives the fan its axis (0, 1, 2), -1 when none does.
    int AimAxis() const;
    float AimComponent() const;
    // A point of the fan's plane at angle t through the given frame.
    static MTH_VECTOR3 FanPoint(const sMTHMATRIX43& frame, float t);
    // Traces from the emitter to `to`; the end is the hit point or `to`.
    MTH_VECTOR3 TraceTo(const MTH_VECTOR3& from, const MTH_VECTOR3& to, uint16_t flags,
                        float maxParam, sQENHITRAY* ray);
    void DrawTunnel();
    void DrawFlat();

    float FanAngle;
    uint32_t RayCount;
    float Radius1;
    float Radius2;
    ConsolePtr<sQENOBJECT> pBoundObject;
    sGFXVECTORex Vertices[3];
    const sMTHXFORM* pXForm;
    float RayStep;
    MTH_VECTOR3 TunnelAxis;
    float RingStep;
    float PhaseStep;
    float Phase1;
    float Phase2;
    float HumPitch;
    sGFXVECTORex SweepVertices[3];
    float SweepAngle;
    MTH_VECTOR3 LastSweep;
    uint8_t SweepFalling;
    MTH_VECTOR3 RayPoints[FAN_LASER_MAX_RAYS];
    sMTHMATRIX43 FanFrame;
    float StartAngle;
    int32_t SoundIndex;
    ConsolePtr<sGDBSND> pSound;
    uint32_t HumHandle;
    // Cleared at start when the setup leaves no shape to draw.
    bool HasShape;
};

void* CreateObjectZVBhv_PlaneSensorLaser(sQENOBJECT* object);
void SetupLoadZVBhv_PlaneSensorLaser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_PlaneSensorLaser(sQENOBJECT* object, sUFO* ufo, int);
void* CreateObjectZVBhv_FanSensorLaser(sQENOBJECT* object);
void SetupLoadZVBhv_FanSensorLaser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_FanSensorLaser(sQENOBJECT* object, sUFO* ufo, int);
