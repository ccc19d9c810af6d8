#pragma once
// Manning a mounted machine gun: the player steps behind the gun and turns to it, then looks
// through its sight while the player's mounted-gun handler aims and fires it; the action button
// gives it back. Hits still hurt, and a lethal one ends in the standing death.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerCamera.h"
#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBehaviour;
class ZVBhv_M60;
struct sQENOBJ_CAMERA;

// Phases: stepping behind the gun, then manning it.
enum : int32_t {
    ZVBHV_PLR_GUN_GETTINGIN = 0,
    ZVBHV_PLR_GUN_MANNING = 1,
};

// Bits of the state's flag word.
enum : uint32_t {
    ZVBHV_PLR_GUN_HIT = 0x1,       // a hit was applied this frame (the handler shakes the sight)
    ZVBHV_PLR_GUN_GIVENBACK = 0x2, // the gun is aimed home and switched off
};

class ZVBhv_PlayerState_FirstPersonGun : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_FIRSTPERSONGUN;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;
    void Update(float dt) override;

    // What the player's mounted-gun handler reads: the gun manned, the sight camera's record,
    // the phase and the flags.
    ConsolePtr<ZVBhv_M60> pGun;
    float Timer = 0.0f;
    ConsolePtr<sQENOBJECT> pCamera;
    ConsolePtr<sQENOBJ_CAMERA> pCameraData;
    int32_t Phase = ZVBHV_PLR_GUN_GETTINGIN;
    uint32_t Flags = 0;
    // The record of the sight view asked of the camera.
    sZVBHVPLRCAMHIDDEN CameraRecord{};

    // The gun the HUD's current action target belongs to (null: none, or not a mounted gun).
    static ZVBhv_M60* OfferedGun();

private:
    // Forgets the gun and the sight camera once their objects are gone.
    void ForgetVanished();
    sQENOBJECT* GunObject() const;
    // The gun's own y axis (its rest direction); false without a gun.
    bool GunAxis(MTH_VECTOR3* out) const;
    void GiveBack();
    void MakeSightCamera(const MTH_VECTOR3& g);
    void DestroySightCamera();
    int Manning();

    sQENKEPTOBJECT GunKept;
    sQENKEPTOBJECT CameraKept;
};
