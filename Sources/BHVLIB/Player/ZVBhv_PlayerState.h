#pragma once
// Base of the player's states: the protocol the player drives (enter, leave, entry test, one
// fixed tick, one frame) and the binding of each state to its player.

#include <cstdint>
#include <initializer_list>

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

// Whole-body animations of the player's package that the idle states play.
enum : uint32_t {
    ZVBHV_PLR_ANIM_IDLE = 3,
    ZVBHV_PLR_ANIM_STANDUP = 9,
    ZVBHV_PLR_ANIM_BRAKE = 30,
    ZVBHV_PLR_ANIM_CROUCHIDLE = 31,
    ZVBHV_PLR_ANIM_CROUCHDOWN = 36,
    ZVBHV_PLR_ANIM_TURN1 = 95, // turning on the spot, each way
    ZVBHV_PLR_ANIM_TURN2 = 96,
    ZVBHV_PLR_ANIM_CROUCHTURN1 = 97,
    ZVBHV_PLR_ANIM_CROUCHTURN2 = 98,
    ZVBHV_PLR_ANIM_FIDGET = 115, // six fidgets
    ZVBHV_PLR_ANIM_FIDGET_COUNT = 6,
    ZVBHV_PLR_ANIM_LYING = 301,
    ZVBHV_PLR_ANIM_GETUP = 302,
    ZVBHV_PLR_ANIM_TIREDIDLE = 426,
    ZVBHV_PLR_ANIM_TIREDFIDGET1 = 427,
    ZVBHV_PLR_ANIM_TIREDFIDGET2 = 428,
};

// A state that asks the level script for no settings, and one whose entry leaves the collision
// volume as it is or picks it by a test of its own.
constexpr int ZVBHV_PLR_NO_SETTINGS = -1;
constexpr int ZVBHV_PLR_VOLUME_KEPT = -1;
constexpr int ZVBHV_PLR_VOLUME_CHOSEN = -2;

struct sZVBHVPLRANMANIM_DATA;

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
    // The visual turn's offset over a travel angle; range is the turn range's word. Only an
    // active turn follows the camera stick.
    float TurnOffset(int rangeWord, float stickMin, int active = 1);
    void SetCameraViewFlags();
    void ResetCameraViewFlags();
    // The lateral speed range holding a speed (-1: none), and where in it the speed lies.
    int GetRangeLR(float speed);
    int GetRangeLR(float speed, float* t);
    int HasBeenShot();
    // Applies a pending hit; 1 when the state should play its reaction.
    int ManageGetShot();

    // A whole-body animation request: rate range 0 to 1, no speed range, no end blend-out
    // unless given.
    sZVBHVPLRANMANIM_DATA* PushAnim(uint32_t id, float blendIn, uint32_t flags,
                                    float duration = -1.0f, float rateMin = 0.0f,
                                    float rateMax = 1.0f);
    // The whole-body head entry (null: none), its animation (-1: none), and whether it has
    // ended.
    sZVBHVPLRANMANIM_DATA* HeadAnim() const;
    int HeadAnimId() const;
    int HeadAnimEnded() const;
    // Forces the stick conditions false before handing over to an idle state, so that its
    // first tick does not act on stale input: the strafes for standing, the side moves for
    // crouching.
    void ClearMovesForStay();
    void ClearMovesForStayC();
    // Enters the first of the candidates whose entry test passes; answers the switch, or 0.
    int SwitchToFirst(std::initializer_list<ZVBhv_PlayerState*> candidates);

    static int32_t SearchState;
    // Cleared at every state switch; the wall state sets it.
    static int32_t bCanEquipWeapon;

protected:
    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<ZVBhv_Player> player;
    ConsolePtr<ZVBhv_PlayerAnim> anim;
    ConsolePtr<ZVBhv_PlayerSound> sound;
};
