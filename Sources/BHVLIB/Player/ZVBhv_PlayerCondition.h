/*
 * Gives each question about the player a small object that holds its last answer. IsTrue and
 * IsFalse go through Refresh, which calls the derived class's Evaluate when the cached answer
 * can't be used, then compare the stored state. A subclass supplies Evaluate and, where a cached
 * answer would be too old, raises the every-use flag in its constructor. Answers last until Reset
 * puts the state back to unknown, so the reset has to come before the first question of a frame.
 * The device bits are separate from this: they are static and shared by every condition.
 */
#pragma once
// Cached three-valued predicates over the player: each question is computed at most once a
// frame (the player resets them all), unless it is marked to be computed on every use or a
// parameter is passed.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;
class ZVBhv_Player;

enum ZVBHV_CONDITION_STATE : int32_t {
    // Neither yes nor no: it makes the next Refresh call Evaluate, and it is what Reset stores.
    ZVBHV_CONDITION_UNKNOWN = -1,
    ZVBHV_CONDITION_FALSE = 0,
    ZVBHV_CONDITION_TRUE = 1,
};

// Bits of ZVBhv_Condition::sFlags: devices in use that block the player's movement.
enum : uint32_t {
    ZVBHV_COND_DEVICE_VISION = 0x1,
    ZVBHV_COND_DEVICE_SNIPER = 0x2,
    ZVBHV_COND_DEVICE_MAP = 0x4,
    ZVBHV_COND_DEVICE_SPYCAM = 0x8,
    // The OR of the four bits above (1 + 2 + 4 + 8 = 15). A new device bit must be added here too,
    // or IsBlockingDevice will not see it.
    ZVBHV_COND_DEVICE_BITS = 0xf,
};

// Bit of a condition's flags: never trust the cache.
constexpr uint32_t ZVBHV_COND_EVERYUSE = 0x1;

class ZVBhv_Condition {
public:
    // Runs before any derived constructor, and several of those do flags |= ..., so flags must
    // have its starting value by the time this returns.
    ZVBhv_Condition();
    virtual ~ZVBhv_Condition() = default;
    // Computes the answer for the parameter into state.
    virtual int Evaluate(void* param) = 0;

    void Reset() { state = ZVBHV_CONDITION_UNKNOWN; }
    // Plants an answer without computing it. It holds until Reset, but a question with a
    // parameter, or one marked for every use, computes over it.
    void Set(ZVBHV_CONDITION_STATE s) { state = s; }
    // Reads the stored state without refreshing it, so it can return the unknown value, unlike
    // IsTrue and IsFalse, which refresh first.
    ZVBHV_CONDITION_STATE Get() const { return state; }
    int IsTrue(void* param = nullptr) {
        Refresh(param);
        return state == ZVBHV_CONDITION_TRUE ? 1 : 0;
    }
    // Not simply the opposite of IsTrue: if Evaluate left the state unknown, both return 0.
    int IsFalse(void* param = nullptr) {
        Refresh(param);
        return state == ZVBHV_CONDITION_FALSE ? 1 : 0;
    }
    static int IsBlockingDevice() { return (sFlags & ZVBHV_COND_DEVICE_BITS) ? 1 : 0; }

    // One word for the whole program, not one per condition. ZVBhv_Player::UpdateInput also tests
    // its map and spycam bits to decide whether the pad is read.
    static uint32_t sFlags;

protected:
    // For use by Evaluate: it stores one of the two definite answers, so the state is no longer
    // unknown afterwards.
    void Answer(bool yes) { state = yes ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE; }
    void Refresh(void* param) {
        // Any one of the three reasons is enough. The return value of Evaluate is dropped, so an
        // implementation has to leave its answer in state. An answer computed for a parameter
        // stays there too: a later question without a parameter gets that one back, unless the
        // condition is marked for every use.
        if ((flags & ZVBHV_COND_EVERYUSE) || state == ZVBHV_CONDITION_UNKNOWN || param) {
            Evaluate(param);
        }
    }

    ZVBHV_CONDITION_STATE state;
    // Per-object bits such as ZVBHV_COND_EVERYUSE. That bit has the same value as
    // ZVBHV_COND_DEVICE_VISION, so this word and the static sFlags must not be mixed up.
    uint32_t flags;
};

// Adds the player that the questions are about. It leaves Evaluate pure, so only the concrete
// questions below can be created.
class ZVBhv_PlayerCondition : public ZVBhv_Condition {
public:
    // Starts with no player bound; SetPlayer is the way to give it one, and GetPlayer returns null
    // until then.
    ZVBhv_PlayerCondition() : object(nullptr), player(nullptr) {}
    void SetPlayer(ZVBhv_Player* p);
    ZVBhv_Player* GetPlayer() const { return player; }

protected:
    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<ZVBhv_Player> player;
};

// The questions, in the player's declaration order.

class ZVBhv_PlayerCondition_PlayHint : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_IsCollidingWithDangerousSurface : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_PushPullPossible : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_GotoLadderUp : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_GotoLookAt : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_GotoLadderDown : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_GotoPipeUp : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_GotoPipeDown : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_IsInFirstPerson : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_IsDead : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_CrouchPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ViewPressed : public ZVBhv_PlayerCondition {
public:
    // With this flag two calls in the same frame each run Evaluate, so an answer can change
    // between them and Reset makes no difference.
    ZVBhv_PlayerCondition_ViewPressed() { flags |= ZVBHV_COND_EVERYUSE; }
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_FatalityPossible : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_InventoryPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ResetPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_GodModeTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ContinuePressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_CheckVolume : public ZVBhv_PlayerCondition {
public:
    // Computed at each call even without a parameter, so no answer from an earlier volume test is
    // returned.
    ZVBhv_PlayerCondition_CheckVolume() { flags |= ZVBHV_COND_EVERYUSE; }
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_CheckVolumeHeight : public ZVBhv_PlayerCondition {
public:
    // Same rule as CheckVolume: the stored state is only the result of the latest call.
    ZVBhv_PlayerCondition_CheckVolumeHeight() { flags |= ZVBHV_COND_EVERYUSE; }
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_PreviousState : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_NextState : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

// The player asks its current-state question with a state's address as the parameter, as in
// IsTrue(&StateShot). The parameter forces a computation, so asking about two states in a row
// gives two separate answers.
class ZVBhv_PlayerCondition_CurrentState : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_OnGround : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_RopeAlongPossible : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_RopePossible : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_CeilingEnablesJump : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_VolumeEnabled : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ArmTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ShootTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ShootPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_EquipWeaponTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ActionDeviceTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MessagePressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MessageTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ActionItemPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ActionItemTouched : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MovePressed : public ZVBhv_PlayerCondition {
public:
    // Recomputed at each use, whereas the single-direction questions below add no such flag and
    // can answer from the cache.
    ZVBhv_PlayerCondition_MovePressed() { flags |= ZVBHV_COND_EVERYUSE; }
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MoveForwardPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MoveBackwardPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MoveLeftPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_StrafeLeftPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_StrafeRightPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_MoveRightPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ClimbMoveForwardPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ClimbMoveBackwardPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ClimbMoveLeftPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};

class ZVBhv_PlayerCondition_ClimbMoveRightPressed : public ZVBhv_PlayerCondition {
public:
    int Evaluate(void* param) override;
};
