#pragma once
// The player's animation: three stacks (the whole body, an arm and weapon overlay that takes
// over the upper body once blended in, and a custom stack for scripted animations) over a
// fixed split of the skeleton, with blinking, the mouth and the upper body's twist toward the
// aim.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_AnimStack.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
struct sGDBMBA;
struct sQENOBJECT;
struct QEN_OBJECT_DELMORMESH;

// What a node of the player's skeleton is driven by.
enum : uint8_t {
    ZVBHV_PLR_ANM_LOWERBODY = 1,
    ZVBHV_PLR_ANM_UPPERBODY = 2,
    ZVBHV_PLR_ANM_ALLNODES = 0xFF,
};

// Bits of the aim flag word: the aim points are set.
enum : uint32_t {
    ZVBHV_PLR_ANM_AIMHEAD = 0x8,
    ZVBHV_PLR_ANM_AIMRIGHTARM = 0x10,
};

constexpr int ZVBHV_PLR_ANM_MASK_NODES = 92;
constexpr uint32_t ZVBHV_PLR_ANM_AIMNODE = 0x49560DD4;
// Morph targets of the player's model.
enum : int {
    ZVBHV_PLR_ANM_MORPH_LEFTLID = 0,
    ZVBHV_PLR_ANM_MORPH_RIGHTLID = 1,
    ZVBHV_PLR_ANM_MORPH_MOUTH = 2,
};

class ZVBhv_PlayerAnim {
public:
    ZVBhv_PlayerAnim();

    void Create(ZVBhv_Player* player, sGDBMBA* package, sGDBMBA* secondPackage);
    void Destroy();
    void Update(float dt);
    // The custom stack runs an animation system (a scripted animation plays).
    int HasCustomAnimSystem();

    // Forwards to the overlay stack with push flag 0x10000, else to the body stack.
    sZVBHVPLRANMANIM_DATA* PushAnimStack(uint32_t id, float blendIn, uint32_t flags, float duration,
                                         float p1, float p2, float p3, float p4, float fadeTime,
                                         sGDBMBA* package);
    int EventState(uint32_t eventId, ZVBHV_PLR_ANM_ANIM_STACK_TYPE stack);
    // 1 when the event's state differs from the one last reported strictly inside the newest
    // animation; the new state is remembered.
    int EventChanged(uint32_t eventId, uint8_t* state, ZVBHV_PLR_ANM_ANIM_STACK_TYPE stack);
    void GetMinMax(int id, MTH_VECTOR3* min, MTH_VECTOR3* max, sGDBMBA* package,
                   ZVBHV_PLR_ANM_ANIM_STACK_TYPE stack);
    void SetActiveNodes(uint32_t mask, int reset);
    void InitNodeMask();
    void MouthOpen();
    void EyeBlinking(float dt);

    ZVBhv_AnimStack& Stack(ZVBHV_PLR_ANM_ANIM_STACK_TYPE type) { return Stacks[type]; }

    // Which stacks drive each node of the scene (1 lower body, 2 upper body, 0 none).
    static uint8_t NodeMask[ZVBHV_PLR_ANM_MASK_NODES];

    ConsolePtr<sQENOBJECT> pObject;
    ConsolePtr<ZVBhv_Player> pPlayer;
    ConsolePtr<struct QEN_OBJECT_DELMORMESH> pData;
    float BlinkLeft;
    float BlinkNext;
    float BlinkLength;
    ZVBhv_AnimStack Stacks[ZVBHV_PLR_ANM_STACK_COUNT];
    // The update runs only while it is not 0; the player sets it every frame.
    uint32_t UpdateFlag;
    ConsolePtr<sGDBMBA> pSecondPackage; // for the takedowns
    float AimWeight;
    float AimWeightTarget;
    // Where the head and the right arm look, when set; nothing evaluates them.
    uint32_t AimFlags;
    MTH_VECTOR3 HeadAimPoint;
    MTH_VECTOR3 RightArmAimPoint;

private:
    void AimTwist();
};
