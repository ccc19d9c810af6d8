#pragma once
// The body of a security camera: ties its rotating support and its head together, turns the
// support toward what the head sees, decides whether a shot destroys the camera or is absorbed
// by a force field, keeps the camera's life in the level state, and builds the view camera the
// camera console looks through.

#include <cstdint>

#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/MthTypes.h"

class ZVBhv_SupportRotation;
class ZVBhv_CameraDetector;

enum : uint32_t {
    CAMBODY_ACTIVE = 0x1,
    CAMBODY_FORCEFIELD = 0x2,
    CAMBODY_SHOT = 0x80000000,
};

constexpr int CAMBODY_RING_QUADS = 20;
constexpr const char* CAMBODY_RIPPLE_MAP = "fx_beam02";
constexpr const char* CAMBODY_WALL_MAP = "fx_laserwall";

class ZVBhv_CameraType01 : public ZVBhv_Basic {
public:
    explicit ZVBhv_CameraType01(sQENOBJECT* object);
    ~ZVBhv_CameraType01() override;

    static sQENZVCLASS UCID;
    static float m_StaticLife;
    static float m_StaticCoefShootType[4]; // fire, explosion, shuriken, bullet

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_CameraType01)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t*) override { return 0; }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAction() override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnShoot(ZVBHV_SHOOT* shoot) override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;
    int GetStatus() override { return (CamFlags & CAMBODY_ACTIVE) ? 1 : 2; }
    virtual const char* GetCameraName();

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    void UpdateCameraObj();
    sQENOBJECT* GetCameraObj();
    void ReleaseCameraObj();
    int IsShot() const { return (CamFlags & CAMBODY_SHOT) ? 1 : 0; }
    void StartForceField();
    void UpdateForceField(float dt);
    void Draw();
    static void Draw(sQENOBJECT* object);
    static sQENBOUNDVOL* GetBoundPtr(sQENOBJECT* object);

    // The linked behaviours, taken again from their objects at each use: null when the object
    // is gone, has no behaviour or one of another class.
    ZVBhv_SupportRotation* GetSupport() const;
    ZVBhv_CameraDetector* GetHead() const;

    // What the tests read.
    uint32_t GetCamFlags() const { return CamFlags; }
    float GetLife() const { return Life; }
    float GetTrackingFactor() const { return TrackingFactor; }
    float GetSetupValue() const { return SetupValue; }
    float GetSupportSpeed() const { return SupportSpeed; }
    sQENOBJECT* GetViewCamera() const { return ViewCamera.get(); }
    sQENOBJECT* GetSupportObject() const { return pSupportObject; }
    sQENOBJECT* GetHeadObject() const { return pHeadObject; }
    float GetForceFieldTime() const { return ForceFieldTime; }
    uint32_t IsForceFieldOn() const { return ForceFieldOn; }
    uint32_t GetInnerColour() const { return InnerColour; }
    uint32_t GetOuterColour() const { return OuterColour; }
    float GetRippleScroll() const { return RippleScroll; }
    float GetWallScroll() const { return WallScroll; }
    float GetRipplePhase() const { return RipplePhase; }
    const MTH_VECTOR3& GetRippleAxis() const { return RippleAxis; }

private:
    void SendToLinks(QEN_EVENT event);
    MTH_VECTOR3 Centre();
    void DrawRing(float r1, float r2, float s, int map, bool ripple, const sMTHMATRIX43& frame);

    uint32_t CamFlags;
    float SetupValue;
    float TrackingFactor;
    float SupportSpeed;
    sQENKEPTOBJECT ViewCamera;
    MTH_VECTOR3 ViewEye;
    MTH_VECTOR3 ViewTarget;
    float Life;
    ConsolePtr<sQENOBJECT> pSupportObject;
    ConsolePtr<sQENOBJECT> pHeadObject;
    float ForceFieldTime;
    float RippleScroll;
    float WallScroll;
    float RipplePhase;
    MTH_VECTOR3 RippleAxis;
    uint32_t ForceFieldOn;
    uint32_t InnerColour;
    uint32_t OuterColour;
    int32_t RippleMap;
    int32_t WallMap;
    // The objects as they were at the start, so that one destroyed since reads as none.
    sQENKEPTOBJECT Support;
    sQENKEPTOBJECT Head;
    uint8_t Relaying;
    // Each body's own: bodies may be objects of different types.
    sQENVTABLE OwnTable;
};

void* CreateObjectZVBhv_CameraType01(sQENOBJECT* object);
void SetupLoadZVBhv_CameraType01(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_CameraType01(sQENOBJECT* object, sUFO* ufo, int);
