#pragma once
// The head of a security camera: watches through a flat cone, signals its state with a blinking
// glow and a quickening beep, reports an intruder seen without a break for the detection time,
// toggles an output object, draws its cone on the level map, and breaks when its body says a
// shot destroyed the camera.

#include <cstdint>

#include "BHVLIB/ZVBhv_SV_Interference.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/BLib/MthTypes.h"

struct sGDBSND;
class ZVBhv_Detector;
class ZVBhv_GlowFX;
class ZVBhv_CameraType01;

enum : uint32_t {
    CAMDET_SEEN = 0x1,   // perceived this frame
    CAMDET_GLOWON = 0x2, // blink state
    CAMDET_OUTPUT = 0x4, // the output object has had the alarm action
    CAMDET_DUMMY = 0x8,  // no detector, glow or beep
    CAMDET_SPARKS = 0x10000000,
    CAMDET_DEAD = 0x20000000,
    CAMDET_DESTROYED = 0x40000000,
    CAMDET_INSTANT = 0x80000000,
};

constexpr int CAMDET_NAME_SIZE = 20;
constexpr uint32_t CAMDET_GLOW_NODE = 0x434D0255;
constexpr float CAMDET_WRECK_TILT = 30.0f;

class ZVBhv_CameraDetector : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_CameraDetector(sQENOBJECT* object);
    ~ZVBhv_CameraDetector() override;

    static sQENZVCLASS UCID;
    static uint32_t Red, Orange, Green;
    static float GlowSize;
    static float CameraDetectionTime;
    static ConsolePtr<sGDBSND> pSnd, pSndDestroy;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_CameraDetector)); }
    int GetObjectRefs(uint32_t* list) override;
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAction() override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnShoot(ZVBHV_SHOOT* shoot) override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;
    void DrawInMap(ZVLevelMap* map, float height, float value) override;
    void NotifyDetection(sZVBHVDETECTORINFO* info) override;

    virtual const char* GetCameraName();
    virtual void PlaySound(float pitch, unsigned int loop);
    virtual void StopSound();

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void Draw();
    static void Draw(sQENOBJECT* object);

    // The body's side of the pairing: set at its start, written each frame.
    void SetBody(ZVBhv_CameraType01* body) { pBody = body; }
    // Only as long as it is this body: an earlier one may be replaced by a later one.
    void ForgetBody(ZVBhv_CameraType01* body) {
        if (pBody.get() == body) {
            pBody = nullptr;
        }
    }
    ZVBhv_CameraType01* GetBody() const { return pBody; }
    void SetTiltTurn(float tilt, float turn) {
        Tilt = tilt;
        Turn = turn;
    }

    // What the body, the tests and the level map read.
    ZVBhv_Detector* GetDetector() const { return pDetector; }
    ZVBhv_GlowFX* GetGlow() const { return pGlow; }
    uint32_t GetCamFlags() const { return CamFlags; }
    float GetDetectionTime() const { return DetectionTime; }
    float GetThreshold() const { return Threshold; }
    float GetWreckIntensity() const { return WreckIntensity; }
    float GetBlinkTimer() const { return BlinkTimer; }
    float GetBeepPeriod() const { return BeepPeriod; }
    float GetBeepTimer() const { return BeepTimer; }
    uint32_t GetBeepHandle() const { return BeepHandle; }
    float GetTilt() const { return Tilt; }
    float GetTurn() const { return Turn; }
    uint8_t IsActive() const { return Active; }
    uint8_t HasTarget() const { return HasTargetFlag; }
    const MTH_VECTOR3& GetTargetPosition() const { return TargetPosition; }
    float GetConeAngle() const { return ConeAngle; }
    float GetRange() const { return Range; }
    float GetHeightAbove() const { return HeightAbove; }
    float GetHeightBelow() const { return HeightBelow; }
    const char* GetNameField() const { return Name; }
    const ZVBhv_SV_Interference& GetInterference() const { return Interference; }
    sQENOBJECT* GetOutputObject() const { return pOutput; }
    sQENOBJECT* GetSoundObject() const { return pSoundObject; }

private:
    void ApplyTilt(float degrees);
    void UpdateDestroyed(float dt);
    void UpdateWorking(float dt);
    void SendOutput();
    void SmokePuff(const MTH_VECTOR3& at, const MTH_VECTOR3& velocity, float intensity,
                   uint32_t alpha);
    void FillSound(struct AUD_CAKE_SOUND* rec, sGDBSND* sound, float pitch);

    float DetectionTime;
    float WreckIntensity;
    float Threshold;
    float BlinkTimer;
    ConsolePtr<ZVBhv_GlowFX> pGlow;
    float BeepTimer;
    float BeepPeriod;
    uint32_t BeepHandle;
    ZVBhv_SV_Interference Interference;
    ConsolePtr<ZVBhv_CameraType01> pBody;
    float ConeAngle;
    float Range;
    float HeightAbove;
    float HeightBelow;
    char Name[CAMDET_NAME_SIZE];
    ConsolePtr<sQENOBJECT> pDetectorObject;
    ConsolePtr<ZVBhv_Detector> pDetector;
    uint8_t Active;
    float Tilt;
    float Turn;
    uint8_t HasTargetFlag;
    MTH_VECTOR3 TargetPosition;
    // The target is kept by its UID: it may go before the next frame replaces it.
    uint32_t TargetUID;
    uint32_t CamFlags;
    ConsolePtr<sQENOBJECT> pOutput;
    ConsolePtr<sQENOBJECT> pSoundObject;
    uint8_t ConeSet; // bits 0-3: chunks 1-4 read
    sMTHMATRIX43 Rest;
    // Each head's own: heads may be objects of different types.
    sQENVTABLE OwnTable;
};

void* CreateObjectZVBhv_CameraDetector(sQENOBJECT* object);
void SetupLoadZVBhv_CameraDetector(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_CameraDetector(sQENOBJECT* object, sUFO* ufo, int);
