#pragma once
// Carrying a dead guard's body: picking it up, carrying it standing, walking and side-stepping,
// putting it down where the marker shows, dropping it at once when hit or when the gear is
// asked for, dying with it, and shutting it into a locker. The body follows the player through
// the player's geometry update, which reads the flag word and the body; the carrying camera
// reads the two camera points.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBehaviour;
struct sQENOBJECT;

// Bits of the state's flag word.
enum : uint32_t {
    ZVBHV_PLR_GRABBODY_CARRY = 0x1,  // the body follows the player this frame
    ZVBHV_PLR_GRABBODY_NODROP = 0x2, // no dropping place was found: the body vanishes
};

enum ZVBHV_PLR_GRABBODY_STEP : int32_t {
    ZVBHV_PLR_GRABBODY_REFUSED = -1, // the pick-up was refused: back to standing
    ZVBHV_PLR_GRABBODY_PICKUP = 0,
    ZVBHV_PLR_GRABBODY_STAND = 1,
    ZVBHV_PLR_GRABBODY_LOCKERCLOSED = 3,
    ZVBHV_PLR_GRABBODY_LOCKEROPENING = 4,
    ZVBHV_PLR_GRABBODY_LOCKEROPEN = 5,
    ZVBHV_PLR_GRABBODY_FORWARD = 6,
    ZVBHV_PLR_GRABBODY_BACKWARD = 7,
    ZVBHV_PLR_GRABBODY_LEFT = 8,
    ZVBHV_PLR_GRABBODY_RIGHT = 9,
    ZVBHV_PLR_GRABBODY_DROPPING = 10,
    ZVBHV_PLR_GRABBODY_DYING = 11,
    ZVBHV_PLR_GRABBODY_PUTDOWN = 12,
    ZVBHV_PLR_GRABBODY_QUICKTURN = 13,
    ZVBHV_PLR_GRABBODY_QUICKDROP = 14,
    ZVBHV_PLR_GRABBODY_RELEASE = 15,
};

// Custom events to the carried body (engine event 0x201c).
enum : uint32_t {
    ZVBHV_PLR_BODY_GRAB = 0x6e0000,
    ZVBHV_PLR_BODY_PICKUP10 = 0x6e0001,
    ZVBHV_PLR_BODY_PICKUP8 = 0x6e0002,
    ZVBHV_PLR_BODY_FORWARD = 0x6e0003,
    ZVBHV_PLR_BODY_BACKWARD = 0x6e0004,
    ZVBHV_PLR_BODY_IDLE = 0x6e0005,
    ZVBHV_PLR_BODY_RIGHT = 0x6e0006,
    ZVBHV_PLR_BODY_LEFT = 0x6e0007,
    ZVBHV_PLR_BODY_DROP = 0x6e0008,
    ZVBHV_PLR_BODY_LOCKER1 = 0x6e0009,
    ZVBHV_PLR_BODY_LOCKER2 = 0x6e000a,
    ZVBHV_PLR_BODY_LOCKEROPEN = 0x6e000b,
    ZVBHV_PLR_BODY_FALL = 0x6e000c,
    ZVBHV_PLR_BODY_DIE = 0x6e000d,
    ZVBHV_PLR_BODY_FOLLOW = 0x6e000e,
    ZVBHV_PLR_BODY_RELEASE = 0x6e000f,
    ZVBHV_PLR_BODY_SHADOWON = 0x6e0010,
    ZVBHV_PLR_BODY_SHADOWOFF = 0x6e0011,
    // The locker's query: its answer in word 0 of the reply.
    ZVBHV_PLR_LOCKER_QUERY = 0x7d0000,
};

// The records the body reads: words of 32 bits. The idle's blend is word 14; the release names
// the locker in word 12 and its bits in word 15.
constexpr int ZVBHV_PLR_BODY_RECORD_WORDS = 16;
constexpr int ZVBHV_PLR_BODY_RECORD_BLEND = 14;
constexpr int ZVBHV_PLR_BODY_RECORD_LOCKER = 12;
constexpr int ZVBHV_PLR_BODY_RECORD_BITS = 15;
enum : uint32_t {
    ZVBHV_PLR_RELEASE_CAMERA = 0x1, // the carrying camera is on
    ZVBHV_PLR_RELEASE_VANISH = 0x2,
};

// Animations of the player's package.
enum : uint32_t {
    ZVBHV_PLR_ANIM_LOCKERSHUT2 = 298,
    ZVBHV_PLR_ANIM_LOCKERALIGN = 305,
    ZVBHV_PLR_ANIM_PICKUP10 = 319,
    ZVBHV_PLR_ANIM_CARRYIDLE = 320,
    ZVBHV_PLR_ANIM_CARRYFORWARD = 321,
    ZVBHV_PLR_ANIM_CARRYBACKWARD = 322,
    ZVBHV_PLR_ANIM_CARRYRIGHT = 323,
    ZVBHV_PLR_ANIM_CARRYLEFT = 324,
    ZVBHV_PLR_ANIM_QUICKDROP = 325,
    ZVBHV_PLR_ANIM_CARRYDIE = 326,
    ZVBHV_PLR_ANIM_DROP = 327,
    ZVBHV_PLR_ANIM_PICKUP8 = 328,
    ZVBHV_PLR_ANIM_LOCKERSHUT1 = 329,
    ZVBHV_PLR_ANIM_LOCKERPUSH = 330,
};

class ZVBhv_PlayerState_GrabBody : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_GRABBODY;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;

    ZVBhv_PlayerState_GrabBody() = default;
    ZVBhv_PlayerState_GrabBody(const ZVBhv_PlayerState_GrabBody&) = delete;
    ZVBhv_PlayerState_GrabBody& operator=(const ZVBhv_PlayerState_GrabBody&) = delete;
    ~ZVBhv_PlayerState_GrabBody() override;
    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    // 1 when one step is free along the facing (d = 1) or against it (d = -1).
    int CheckMove(float d);
    void AlignToLocker();
    // The locker in front of the player, or null.
    ZVBehaviour* TestHiddingPlace();
    void QuickDrop();
    // 1 when the body can be put down in front of the player.
    int TestDropping();
    void InitGrabCamera();
    // Hides the carried body while the camera's eye is inside it.
    void MakeBodyInvisible();

    int32_t SubState = ZVBHV_PLR_GRABBODY_PICKUP;
    MTH_VECTOR3 DropReference{};
    ConsolePtr<ZVBehaviour> pLocker;
    uint32_t GrabFlags = 0;
    ConsolePtr<ZVBehaviour> pBody; // the carried body
    // The points the carrying camera looks from and at.
    MTH_VECTOR3 GrabCamEye{};
    MTH_VECTOR3 GrabCamTarget{};
    MTH_VECTOR3 BodyReference{};
    // The two slots the level script's put-down test writes objects into.
    ConsolePtr<sQENOBJECT> ScriptSlots[2];
    // The HUD was hidden by the pick-up and is not shown yet.
    int32_t HudHidden = 0;
    // The objects of the body and the locker, by which they are forgotten when the engine
    // destroys them (their behaviours may be gone first).
    ConsolePtr<sQENOBJECT> BodyObject;
    ConsolePtr<sQENOBJECT> LockerObject;

    static MTH_VECTOR3 InitPos;
    static float InitXYAngle;
    static int32_t bNoCupboardCam;
    static int32_t bGrabBodyFinish;

private:
    void SetBody(ZVBehaviour* body);
    void SetLocker(ZVBehaviour* locker);
    // One custom event to the body (nothing without one); record may be null.
    void SendBody(uint32_t event, uint32_t* record = nullptr);
    void SendBodyBlend(uint32_t event, float blend);
    // The player's world facing.
    float Facing() const;
    // Pushes a carrying loop unless it already heads the stack.
    void PushCarry(uint32_t id);
    // The shared carry tests; 2 when they dropped the body, 1 when they changed the sub-state.
    int CarryTests();
    int Move(int32_t sub);
    void ChooseShut();
    void IntoLocker(bool closed);
    void PutDown();
    int Release();
    void FollowReference();
    // The level script's put-down test, when it exports one.
    void CallLaserBoxTester(ConsolePtr<sQENOBJECT>* first, ConsolePtr<sQENOBJECT>* second,
                            int phase);
    void SetAllLockersBlocked(int on);
};
