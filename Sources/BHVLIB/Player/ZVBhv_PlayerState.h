#pragma once
// Base of the player's states: the protocol the player drives (enter, leave, entry test, one
// fixed tick, one frame) and the binding of each state to its player.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;
class ZVBhv_Player;
class ZVBhv_PlayerAnim;
class ZVBhv_PlayerSound;

// Answer of Update60 when the state switched the player to another state during the tick.
constexpr int ZVBHV_PLR_STATE_SWITCHED = 2;

enum ZVBHV_PLR_SMOKE_TYPE : int {
    ZVBHV_PLR_SMOKE_SMALL = 0,
    ZVBHV_PLR_SMOKE_LARGE1 = 1,
    ZVBHV_PLR_SMOKE_LARGE2 = 2,
};

// Fall-height classes.
enum : int {
    ZVBHV_PLR_HEIGHT_LOW = 0,
    ZVBHV_PLR_HEIGHT_MEDIUM = 1,
    ZVBHV_PLR_HEIGHT_HIGH = 2,
};

// The overlay animation the body search plays.
constexpr int ZVBHV_PLR_ANIM_SEARCH = 240;

class ZVBhv_PlayerState {
public:
    ZVBhv_PlayerState();
    virtual ~ZVBhv_PlayerState();
    virtual int Init() { return 0; }
    virtual int Shut() { return 0; }
    // 0 when the state may be entered now.
    virtual int CheckConditions() { return 0; }
    virtual int Update60() { return 0; }
    virtual void Update(float) {}
    virtual int CheckStateChange() { return 0; }

    void SetPlayer(ZVBhv_Player* p);
    ZVBhv_Player* GetPlayer() const { return player; }
    sQENOBJECT* GetObject() const { return object; }

    // Backs the player's settings up, then lets the level script write the event's set.
    void LoadSettings(ZVBHV_PLR_SETTING_EVENT event);
    void RestoreSettings();
    // The body search the player runs on its current state once a frame: 0 idle, 1 request
    // seen, 2 waiting for empty hands, 3 searching.
    void SearchNPCs();
    void StopAnimSearchNPCs();

    // The facing angle of a horizontal unit direction.
    float GetAngleInPlayerCoord(const MTH_VECTOR3& dir) const;
    // The unit move along a facing; z is left as it was.
    void GetXYNormalVelocity(MTH_VECTOR3* out, float a) const;
    // The same, turned a quarter to the side the stick asks for.
    void GetXYVelocity(MTH_VECTOR3* out, float a) const;
    // Sets the velocity along the world facing (or along a) and moves the player one tick.
    void UpdatePositionFB(float speed, float factor);
    void UpdatePositionFB(float speed, float factor, float a);
    // Moves the smoothed stick magnitude toward the stick's.
    void SetVelUnit(float divisor);
    void SetVelUnitInOut(float in, float out);
    // Keeps the player crouched for the frame when there is no room to stand.
    void SetCrouchState();
    // The fall-height class, and the damage the fall does (0 to 1).
    int GetHeightAnimID(float* height);
    float GetHeightDamage();
    // Where the last shot came from: 0 front, 1 behind, 2 and 3 the sides.
    int GetLastShotAngleType();
    void SpawnSmoke(ZVBHV_PLR_SMOKE_TYPE type);
    void SetFocus(int focus);
    // Turns the body toward the camera stick while the legs keep their facing; answers the
    // visual facing.
    float UpdateVisualAngle(float base, float turn, float range, float scale, int active,
                            float stickMin);
    void SetCameraViewFlags();
    void ResetCameraViewFlags();
    // The lateral speed range holding a speed (-1: none), and where in it the speed lies.
    int GetRangeLR(float speed);
    int GetRangeLR(float speed, float* t);
    int HasBeenShot();
    // Applies a pending hit; 1 when the state should play its reaction.
    int ManageGetShot();

    static int32_t SearchState;
    // Cleared at every state switch; the wall state sets it.
    static int32_t bCanEquipWeapon;

protected:
    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<ZVBhv_Player> player;
    ConsolePtr<ZVBhv_PlayerAnim> anim;
    ConsolePtr<ZVBhv_PlayerSound> sound;
};
