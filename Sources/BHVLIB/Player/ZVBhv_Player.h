#pragma once
// The player character: one per level, the hub of its states, conditions and components. Its
// simulation runs in fixed ticks of 1/60 s inside the engine's update event.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerAnim.h"
#include "BHVLIB/Player/ZVBhv_PlayerCamera.h"
#include "BHVLIB/Player/ZVBhv_PlayerCondition.h"
#include "BHVLIB/Player/ZVBhv_PlayerGear.h"
#include "BHVLIB/Player/ZVBhv_PlayerInventory.h"
#include "BHVLIB/Player/ZVBhv_PlayerLife.h"
#include "BHVLIB/Player/ZVBhv_PlayerMotionSolver.h"
#include "BHVLIB/Player/ZVBhv_PlayerRecords.h"
#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"
#include "BHVLIB/Player/ZVBhv_PlayerShowObject.h"
#include "BHVLIB/Player/ZVBhv_PlayerSound.h"
#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerTarget.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Init.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Ladder.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Clamber.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Interact.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FirstPersonGun.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_GrabBody.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Hide.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_LookAt.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PunchKick.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PlayHint.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Pipe.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Reset.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Custom.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_CustomAnim.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Fusion.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_CloseUp.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Fatality.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Repulse.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FatalityCombos.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_RollF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_RollB.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_RopeAlongG.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_RopeCeiling.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_DieShot.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_DieAlongShot.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_DieShotC.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PushPull.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_ShotC.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Search.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PlayMessage.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_DieFall.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveClimbF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveRollF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCB.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCR.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCL.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveB.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveTurn.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveR.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveL.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionR.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionL.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionB.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionS.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FallF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FallR.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FallL.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FallB.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_FallS.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Stay.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_StayFloor.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_AlongS.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_StopF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_StopWallF.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_StayC.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/Input/Inp.h"
#include "Host/Memory/ConsolePtr.h"

struct _GDB_DELMOR_SCENE;
struct sGDBMBA;
class ZVBhv_DynamicBodySegment;
struct sZVBHVDYNAMICPART;
class ZVBhv_Entity;
class ZVBhv_Helper;
class ZVBhv_EnterAirVent;
class ZVBhv_BoxPassageHint;
class ZVBhv_HiddingPlace;
class ZVBhv_SimpleCutsceneCam;
class ZVBhv_SwapObject;
class ZVBhv_DeadNpcNg;
enum NPCNG_PHYSICAL_STATE : int;

// StatusFlags.
enum : uint32_t {
    PLR_STATUS_FLOORSNAP = 0x1,
    PLR_STATUS_TURNING = 0x2,
    PLR_STATUS_FREEMODE = 0x8,
    PLR_STATUS_ROLL = 0x10,
    PLR_STATUS_SEETHROUGH = 0x20,
    PLR_STATUS_CUSTOMREQUEST = 0x40,
    PLR_STATUS_SHOTPENDING = 0x100,
    PLR_STATUS_SEARCHREQUEST = 0x200,
    PLR_STATUS_CAN_FATALITY = 0x400,
    PLR_STATUS_CROUCHLOCK = 0x800,
    PLR_STATUS_CAN_LADDERUP = 0x1000,
    PLR_STATUS_CAN_LADDERDOWN = 0x2000,
    PLR_STATUS_CAN_PIPEUP = 0x4000,
    PLR_STATUS_CAN_PIPEDOWN = 0x8000,
    PLR_STATUS_NOSHAKE = 0x10000,
    PLR_STATUS_CAN_PUSHPULL = 0x40000,
    PLR_STATUS_CAN_ROPE = 0x80000,
    PLR_STATUS_CAN_ROPEALONG = 0x800000,
    PLR_STATUS_RESETTICKS = 0x1000000,
    PLR_STATUS_CAN_ROPEALONG2 = 0x2000000,
    PLR_STATUS_MOVING = 0x8000000,
    PLR_STATUS_LOOKAT = 0x10000000,
    PLR_STATUS_RESET = 0x20000000,
    PLR_STATUS_CONTINUE = 0x40000000,
    PLR_STATUS_FRAME80000000 = 0x80000000,
    // Cleared after the current state's frame update.
    PLR_STATUS_PERFRAME = PLR_STATUS_SHOTPENDING | PLR_STATUS_CAN_FATALITY |
                          PLR_STATUS_CAN_LADDERUP | PLR_STATUS_CAN_LADDERDOWN |
                          PLR_STATUS_CAN_PIPEUP | PLR_STATUS_CAN_PIPEDOWN |
                          PLR_STATUS_CAN_PUSHPULL | PLR_STATUS_CAN_ROPE | PLR_STATUS_CAN_ROPEALONG |
                          PLR_STATUS_CAN_ROPEALONG2 | PLR_STATUS_FRAME80000000,
    // The level-start value.
    PLR_STATUS_START = PLR_STATUS_FLOORSNAP | PLR_STATUS_ROLL,
};

// ControlFlags.
enum : uint32_t {
    PLR_CONTROL_CARRYING = 0x1,
    PLR_CONTROL_SCRIPTRESET = 0x2,
    PLR_CONTROL_AUTORADIO = 0x4,
    PLR_CONTROL_CUSTOMJUMP = 0x8,
    PLR_CONTROL_CONFIG0 = 0x10,
    PLR_CONTROL_CAMOUFLAGE = 0x20,
    PLR_CONTROL_ENTITYINVISIBLE = 0x40,
    PLR_CONTROL_HIT = 0x80,
    PLR_CONTROL_NOSHADOW = 0x100,
    PLR_CONTROL_SCRIPTNOSHADOW = 0x200,
    PLR_CONTROL_FATALITIES = 0x400,
    PLR_CONTROL_DODGEREQUEST = 0x800,
    PLR_CONTROL_DODGE = 0x1000,
    PLR_CONTROL_REQ_FIRSTPERSONGUN = 0x2000,
    PLR_CONTROL_REQ_CUSTOMANIM = 0x4000,
    PLR_CONTROL_REQ_HIDE = 0x10000,
    PLR_CONTROL_REQ_INTERACT = 0x20000,
    PLR_CONTROL_REQ_INTERACT2 = 0x40000,
    PLR_CONTROL_REQ_GRABBODY = 0x80000,
    PLR_CONTROL_HIDDEN = 0x200000,
    PLR_CONTROL_NOPERCEPTION = 0x400000,
    PLR_CONTROL_IMMOBILE = 0x800000,
    PLR_CONTROL_INSHADOW = 0x1000000,
    PLR_CONTROL_HOTTEST = 0x2000000,
    PLR_CONTROL_SOLVERFROZEN = 0x4000000,
    PLR_CONTROL_CUSTOMCAMERA = 0x10000000,
    PLR_CONTROL_BODYSEARCH = 0x20000000,
    PLR_CONTROL_GODMODE = 0x40000000,
    PLR_CONTROL_CROUCHED = 0x80000000,
    // Cleared after the current state's frame update.
    PLR_CONTROL_PERFRAME = PLR_CONTROL_HIT | PLR_CONTROL_REQ_FIRSTPERSONGUN |
                           PLR_CONTROL_REQ_CUSTOMANIM | PLR_CONTROL_REQ_HIDE |
                           PLR_CONTROL_REQ_INTERACT | PLR_CONTROL_REQ_INTERACT2 |
                           PLR_CONTROL_REQ_GRABBODY,
    // What the level-start reset keeps, and what it then sets.
    PLR_CONTROL_STARTKEEP =
        PLR_CONTROL_HOTTEST | PLR_CONTROL_SCRIPTNOSHADOW | PLR_CONTROL_FATALITIES,
    PLR_CONTROL_START = PLR_CONTROL_HOTTEST | PLR_CONTROL_FATALITIES,
};

// InputFlags.
enum : uint32_t {
    PLR_INPUT_CROUCHED = 0x1,
    PLR_INPUT_CROUCHTOGGLE = 0x4,
    PLR_INPUT_EQUIPTOUCHED = 0x8,
    PLR_INPUT_DEVICETOUCHED = 0x10,
    PLR_INPUT_KILLED = 0x20,
    PLR_INPUT_STARTCLEARED = 0x3f,
};

// WordsRefused: settings words of the script that were not numbers and were refused.
enum : uint32_t {
    PLR_REFUSED_TEMPERATURE = 0x1,
    PLR_REFUSED_DODGESPEED = 0x2,
};

// The player's script state ids: the index of each state in the registry.
enum ZVBHV_PLR_EXTERNAL_STATE : int {
    PLR_STATE_END = -1,
    PLR_STATE_INIT = 0,
    PLR_STATE_CLIMB = 1,
    PLR_STATE_CLOSEUP = 2,
    PLR_STATE_FATALITY = 11,
    PLR_STATE_FUSION = 59,
    PLR_STATE_COUNT = 60,
};

constexpr float PLR_PI = 3.14159265f;
constexpr float PLR_TWOPI = 6.28318531f;

constexpr int PLR_MAX_CONDITIONS = 64;
constexpr int PLR_MAX_STATES = 96;
constexpr int PLR_CONDITION_COUNT = 47;
constexpr int PLR_NODE_COUNT = 21;
// One fixed tick, and the longest frame outside takedowns and scripted animations (8 ticks).
constexpr float PLR_TICK = 0.016666668f;
constexpr float PLR_MAX_FRAME = 0.13333334f;

// The rope's phase; stored as a 32-bit word.
enum ZVBHV_PLR_ROPE_STATE : int32_t {
    PLR_ROPE_IDLE = 0,
    PLR_ROPE_RELEASED = 1,
    PLR_ROPE_FALLING = 2,
    PLR_ROPE_REELING = 3,
    PLR_ROPE_ALONG = 4,
    PLR_ROPE_HANGING = 5,
};
static_assert(sizeof(ZVBHV_PLR_ROPE_STATE) == 4);
constexpr int PLR_ROPE_NODES = 4;
// The body segments traced for water splashes, and the x of a limb out of the water.
constexpr int PLR_WATER_LIMBS = 9;
constexpr float PLR_NO_CROSSING = 3.4e37f;

// The request handed to the camera for a static camera.
struct sZVBHVPLRSTATICCAM {
    ConsolePtr<sQENOBJECT> Object;
    uint32_t Flags;
};
static_assert(sizeof(sZVBHVPLRSTATICCAM) == 8);

// The development free camera's record.
struct sZVBHVPLRFCD {
    uint32_t Mode;
    MTH_VECTOR3 Position;
    float Fov;
    float Yaw;
    float Pitch;
};

enum : uint32_t {
    PLR_FCD_INITIALISED = 0x1,
    PLR_FCD_NORMALPLAY = 0x2,
    PLR_FCD_RELEASED = 0x4,
};

class ZVBhv_Player : public ZVBhv_Basic {
public:
    explicit ZVBhv_Player(sQENOBJECT* object);
    ~ZVBhv_Player() override;

    static sQENZVCLASS UCID;
    static uint32_t nPlayers;
    static ConsolePtr<ZVBhv_Player> pZVPlayers[1];
    static uint32_t bFusion;
    static ConsolePtr<sQENOBJECT> pLights[2];
    static sQENVTABLE VTbl;
    static sZVBHVPLRFCD FCD;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Player)); }
    void OnStartGame() override;
    void OnPostStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) override;
    int IsInGroup(unsigned group) override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    // Registries.
    void RegisterState(ZVBhv_PlayerState* state, unsigned char* unused);
    void RegisterStates();
    void RegisterConditions();
    void ResetConditions();
    int GetStateCount() const { return nStates; }
    int GetConditionCount() const { return nConditions; }
    ZVBhv_PlayerState* GetState(int id) const {
        return id >= 0 && id < nStates ? States[id].get() : nullptr;
    }
    ZVBhv_PlayerCondition* GetCondition(int i) const {
        return i >= 0 && i < nConditions ? Conditions[i].get() : nullptr;
    }

    void SetState(ZVBhv_PlayerState* state, int force);
    ZVBhv_PlayerState* GetCurrentState() const { return pCurrentState; }
    ZVBhv_PlayerState* GetPreviousState() const { return pPreviousState; }
    ZVBhv_PlayerState* GetNextState() const { return pNextState; }

    // Settings block and script hooks.
    void InitSettings();
    int ThreadCall(ZVBHV_PLR_SETTING_EVENT event);
    void SaveSettings();
    void RestoreSettings();
    ZVBHV_PLR_SETTINGS& GetSettings() { return Settings; }
    ZVBHV_PLR_SETTINGS& GetSettingsBackup() { return SettingsBackup; }

    void InitData();
    int GetNeededPowerUp();
    void SetPlayerID(unsigned id) { PlayerID = int32_t(id); }
    int GetPlayerID() const { return PlayerID; }
    void SetReset() { StatusFlags |= PLR_STATUS_RESET; }
    void SetContinue() { StatusFlags |= PLR_STATUS_CONTINUE; }
    void Immobilize() { ControlFlags |= PLR_CONTROL_IMMOBILE; }
    void SetEntityInvisible() { ControlFlags |= PLR_CONTROL_ENTITYINVISIBLE; }
    void SetMouthOpen(float v) { MouthOpen = v; }
    float GetMouthOpen() const { return MouthOpen; }

    // Facing: an angle relative to the camera's yaw, or in world terms in free mode; timed
    // turns advance in the fixed tick.
    void SetXYAngle(float a);
    // Starts a turn to the target over time seconds (a full turn's time when proportional);
    // answers the turn's duration.
    float LerpXYAngle(float target, float time, int proportional);
    void Update60XYAngle(float ticks);
    // The facing in world terms (not wrapped).
    float GetXYAngle() const;
    void Get2DDir(MTH_VECTOR3* out) const;
    void SetFreeMode(int on);
    // Dodge mode slows the world, not the player; a request is applied by ManageDodgeMode.
    void SetDodgeMode(int on);
    int GetDodgeMode() const { return (ControlFlags & PLR_CONTROL_DODGE) ? 1 : 0; }
    // What dodge mode scales the player's steps and animations by (1 outside it).
    float DodgeSpeed();
    // The dodge-mode value of a normal/dodge pair in dodge mode, else the normal one.
    float GetScaledValue(const float v[2]) const { return GetDodgeMode() ? v[1] : v[0]; }
    MTH_VECTOR3* GetScaledValue(MTH_VECTOR3 v[2]) const { return GetDodgeMode() ? &v[1] : &v[0]; }

    // The pad through the player's copy of its controller record (empty without the focus).
    float InputDirGetX();
    float InputDirGetY();
    int InputDirPressed();
    float InputDirGetMagnitude();
    float InputCamGetX();
    float InputCamGetY();
    float InputGetZoom();
    int InputBtnActionPressed();
    int InputBtnActionTouched();
    int InputBtnDevicePressed();
    int InputBtnDeviceTouched();
    int InputBtnEquipPressed();
    int InputBtnEquipTouched();
    int InputBtnCrouchPressed();
    int InputBtnCrouchTouched();
    int InputBtnViewPressed();
    int InputBtnViewTouched();
    int InputBtnShootPressed();
    int InputBtnShootTouched();
    int InputBtnArmTouched();
    int InputBtnViewResetPressed();
    int InputBtnViewResetTouched();
    int InputBtnMessagePressed();
    int InputBtnMessageTouched();
    // The live pad of the player id: these work while the copy is empty.
    int InputBtnInventory0Pressed();
    int InputBtnInventory1Pressed();
    int InputBtnInventory2Pressed();
    int InputBtnInventory3Pressed();
    int InputBtnResetPressed();
    int InputBtnGodModeTouched();

    int IsHiddenSomewhere();
    int IsHiddenInShadow() const { return (ControlFlags & PLR_CONTROL_INSHADOW) ? 1 : 0; }
    int IsOnGround() const { return (MotionSolver.groundFlags & ZVBHV_PLR_GROUND_ON) ? 1 : 0; }
    // The floor point of the last solve.
    void GetFloor(MTH_VECTOR3* out) const { *out = MotionSolver.floorPoint; }
    // Whether an object's behaviour is a guard (group 8) or asks not to be met (group 0x80); 0
    // without a behaviour.
    static int IsNPC(sQENOBJECT* object);
    static int IsNoCollide(sQENOBJECT* object);

    // The player's external interface.
    void ScreenShake(float strength, float seconds);

    // Level scripts and cut-scenes: a sequence opened by SetCustomState(1, ...) and closed by
    // SetCustomState(0, ...) feeds the custom state's instructions.
    void SetCustomState(int begin, unsigned flags);
    void CustomSetFocus(int on);
    void CustomSetCamera(int on);
    void CustomPlayAnim(unsigned id, float a, float b, unsigned flags);
    void CustomSetPosition(MTH_VECTOR3& p);
    // Pushes the horizontal unit direction (the vector is changed); a direction without
    // horizontal length is refused (0).
    int CustomSetDirection(MTH_VECTOR3& d);
    void CustomSetVolume(ZVBHV_PLR_VOLUME_TYPE volume);
    void CustomSetVisibility(int on);
    // Ids -1 (end) and 0..59; others are refused (0).
    int CustomSetState(int id);
    void CustomSetCloseUp(uint32_t armAnim, ZVBhv_Helper* helper);
    void CustomSetEntity(int on);
    void CustomPlayCutScene(int id, sGDBMBA* package, ZVBhv_SimpleCutsceneCam* camera, int flag);
    ZVBhv_PlayerAnim* CustomGetAnimPtr() { return &Anim; }
    int OnDeactivate() override;
    int OnActivate() override;

    // Hits and damage.
    int OnShoot(ZVBHV_SHOOT* shot) override;
    void Kill();
    void SetDetected();

    // Life and battery.
    float GetLife() const { return Life.Get(); }
    int IsDead() const { return Life.IsDead(); }
    int AddLife(float fraction);
    int AddBattery(float fraction);
    void BatteryAddPower(float x) { Life.BatterySet(Life.battery + x); }
    void BatterySubPower(float x) { Life.BatterySet(Life.battery - x); }
    float BatteryGetPower() const { return Life.BatteryGet(); }

    // Queries.
    void GetNodeMatrix(int node, sMTHMATRIX43* out);
    // The offset is taken as (y, z, x) in the frame of the waist (node 2).
    void GetWaistPos(MTH_VECTOR3* p);
    // An event of the scripted animation playing, at its position; 0 when none plays.
    int GetEventState(unsigned event) { return Anim.EventState(event, ZVBHV_PLR_ANM_STACK_CUSTOM); }
    // Where the view is: the scripted animation's camera while a sequence runs, else the
    // engine's current camera (the outputs are left as they are when there is none).
    void GetCameraFromAtRoll(MTH_VECTOR3* from, MTH_VECTOR3* at, float* roll);
    int PositionIsInCone(const MTH_VECTOR3& p, float halfAngle, const MTH_VECTOR3& dir) const;
    int IsInAirvent(ZVBhv_EnterAirVent* vent);

    // Actions, hints and hiding.
    int CanDo(ZVBhv_Helper* helper, int type);
    void SetContextualAction(unsigned mask, int on);
    void SetCloseUp(uint32_t armAnim) { CloseUpRequest = armAnim; }
    int CanPlayHint() const { return (StatusFlags & PLR_STATUS_MOVING) ? 1 : 0; }
    void PlayHint(ZVBhv_BoxPassageHint& hint);
    void SetHiddingPlace(ZVBhv_HiddingPlace* place);
    static void StopPushPull();
    void ExcludeCollide(sQENOBJECT* object);
    // Called every frame by a camera zone the player is in.
    void SetStaticCamera(sQENOBJECT* camera, unsigned stateMask, unsigned flags);

    // Collected objects, kept by the inventory.
    int AddCollected(const sQENOBJECT* object);
    int AddCollected(_GDB_DELMOR_SCENE* scene, ZVBhv_SwapObject** out);
    int DeleteCollected(const sQENOBJECT* object);
    int DeleteCollected(const _GDB_DELMOR_SCENE* scene);
    int IsCollected(const sQENOBJECT* object);
    int IsCollected(const _GDB_DELMOR_SCENE* scene);
    int GetCollectedNum();

    // Drawing hooks.
    void SetAlpha(float a);
    void DrawInMap(ZVLevelMap* map, float, float) override;
    // The overlay windows, with the darkened screen between the first and the others while a
    // message plays.
    int OnAfterDraw() override;

    void GetNodePosition(int node, MTH_VECTOR3* out, int refresh, int relative);
    // Moves the position by the velocity once (one tick); dodge mode scales the step.
    void UpdatePosition();
    // World positions from this frame's node matrices: the head (node 5), and a hand node's,
    // as an offset from the object's origin when relative.
    void GetHeadPos(MTH_VECTOR3* out);
    void GetHandPos(int node, MTH_VECTOR3* out, int relative);
    void GetPos(MTH_VECTOR3* out) const { *out = Position; }
    // Places the player without smoothing and turns it and the camera at once; either may be
    // null.
    void Teleport(const MTH_VECTOR3* position, const MTH_VECTOR3* direction);
    // Where the head and the right arm look; null lets them go.
    void AimHead(MTH_VECTOR3* target);
    void AimRightArm(MTH_VECTOR3* target);

    // The two lights the figure carries during radio messages.
    static void LightsTransform(sMTHMATRIX43& m);
    static void LightsActivate(int on);
    // The three perception entities (on the chest, the head and the pelvis).
    void EntityActivate();
    void EntityDeactivate();
    void EntitySetVisibility(float v);
    void EntitySetVelocity(unsigned char v);

    // Steps of the update that the player's other parts provide.
    void UpdateInput();
    void ManageDodgeMode(float* dt);
    int ManagePlayMessage(float dt);
    void ManageCustomState();
    void ManageCloseUpState();
    void ManageStaticCam();
    void ManageReset();
    void ManageFirstPersonGun();
    void ManageWater(float dt);
    void StoreNodeMatrix();
    void UpdateVisualPosition(int ticks);
    void UpdateGeometry();
    void RopeUpdate(float dt);
    void ThrowUpdate(float dt);
    void ManageThrowingCurve();
    void LightsCreate();
    void LightsDestroy();
    void InitFatalityBoxes();
    void EntityInit();
    void EntityUpdate(float dt);
    void EntityDestroy();
    void SetContinueData(const MTH_VECTOR3* position, const MTH_VECTOR3* direction);
    // The object's Draw entry.
    static void Draw(sQENOBJECT* object);

    // Body placement. Where to stand (and face) to pick a body up; any output may be null.
    int IsDeadNPCPickable(ZVBhv_DeadNpcNg* body, NPCNG_PHYSICAL_STATE* posture,
                          MTH_VECTOR3* standPos, float* facing, MTH_VECTOR3* bodyPos);
    // The freest direction around a position to lay a body along: of single rays, or of
    // opposite pairs (then the middle of the free line too).
    void GetOnFloorSafePosDir(MTH_VECTOR3* outPos, MTH_VECTOR3* outDir, const MTH_VECTOR3& pos,
                              const MTH_VECTOR3& dir);
    void GetOnFloorSafePosDirDeadNpc(MTH_VECTOR3* outPos, MTH_VECTOR3* outDir,
                                     const MTH_VECTOR3& pos, const MTH_VECTOR3& dir);
    // Where a carried body can be dropped near start; 0 with result = start when nowhere.
    int FindDroppingBodyPosition(const MTH_VECTOR3& start, MTH_VECTOR3* result);
    // The point the camera looks at through the world.
    void GetTarget(MTH_VECTOR3* out);

    // Check points and the saved game: the player's group and level records.
    int OnCheckPointCleared(sQENOBJECT* checkPoint) override;
    int OnSavePlayerState() override;
    int OnLoadPlayerState() override;
    int OnSaveGroupState() override;
    int OnLoadGroupState() override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;

    // Every limb forgets its last water crossing.
    static void ResetWaterLimbs();
    // The last water crossing of each limb; an x of PLR_NO_CROSSING means none.
    static MTH_VECTOR3 Limb[PLR_WATER_LIMBS];

    // The script's function offsets (0 when the level script has none).
    uint32_t GetSetSettingFunc() const { return SetSettingFunc; }
    uint32_t GetOnEventFunc() const { return OnEventFunc; }

    // An angle wrapped into [0, 2pi): whole turns above removed, one turn added below 0.
    static float WrapAngle(float a);
    // A smoothing divisor of the settings block, 1.0 in place of one that cannot divide.
    float SmoothingDivisor(int word);

private:
    // This object is the level's player (a second one is refused at start).
    bool IsPlaying() const;
    // The development free camera; true while it runs instead of the player.
    bool FreeCamera(float dt);
    void InitFreeCamera();
    static sGDBMBA* AnimPackage(uint32_t word, int index);
    // The hanging rope's frame: its first parts on the player's body, the rest hanging free.
    void RopeHang(float dt, sZVBHVDYNAMICPART* parts, int count, float mass);

public:
    uint32_t SetSettingFunc;
    uint32_t OnEventFunc;
    ConsolePtr<ZVBhv_PlayerCondition> Conditions[PLR_MAX_CONDITIONS];
    uint16_t nConditions;
    uint16_t nStates;
    ConsolePtr<ZVBhv_PlayerState> States[PLR_MAX_STATES];
    int32_t PlayerID;
    sMTHMATRIX43 NodeMatrix[PLR_NODE_COUNT];
    int32_t CustomCount;
    sZVBHVPLRSTATICCAM StaticCam;
    uint32_t StaticCamRequests; // pending while not 0
    int32_t StaticCamState;

    ZVBhv_PlayerState_Init StateInit;
    ZVBhv_PlayerState_Ladder StateLadder;
    ZVBhv_PlayerState_Clamber StateClamber;
    ZVBhv_PlayerState_Interact StateInteract;
    ZVBhv_PlayerState_FirstPersonGun StateFirstPersonGun;
    ZVBhv_PlayerState_GrabBody StateGrabBody;
    ZVBhv_PlayerState_Hide StateHide;
    ZVBhv_PlayerState_LookAt StateLookAt;
    ZVBhv_PlayerState_PunchKick StatePunchKick;
    ZVBhv_PlayerState_PlayHint StatePlayHint;
    ZVBhv_PlayerState_Pipe StatePipe;
    ZVBhv_PlayerState_Reset StateReset;
    ZVBhv_PlayerState_Custom StateCustom;
    ZVBhv_PlayerState_CustomAnim StateCustomAnim;
    ZVBhv_PlayerState_Fusion StateFusion;
    ZVBhv_PlayerState_CloseUp StateCloseUp;
    ZVBhv_PlayerState_Fatality StateFatality;
    ZVBhv_PlayerState_Repulse StateRepulse;
    ZVBhv_PlayerState_FatalityCombos StateFatalityCombos;
    ZVBhv_PlayerState_RollF StateRollF;
    ZVBhv_PlayerState_RollB StateRollB;
    ZVBhv_PlayerState_RopeAlongG StateRopeAlongG;
    ZVBhv_PlayerState_RopeCeiling StateRopeCeiling;
    ZVBhv_PlayerState_DieShot StateDieShot;
    ZVBhv_PlayerState_DieAlongShot StateDieAlongShot;
    ZVBhv_PlayerState_DieShotC StateDieShotC;
    ZVBhv_PlayerState_Shot StateShot;
    ZVBhv_PlayerState_PushPull StatePushPull;
    ZVBhv_PlayerState_ShotC StateShotC;
    ZVBhv_PlayerState_Search StateSearch;
    ZVBhv_PlayerState_PlayMessage StatePlayMessage;
    ZVBhv_PlayerState_DieFall StateDieFall;
    ZVBhv_PlayerState_MoveClimbF StateMoveClimbF;
    ZVBhv_PlayerState_MoveF StateMoveF;
    ZVBhv_PlayerState_MoveRollF StateMoveRollF;
    ZVBhv_PlayerState_MoveCF StateMoveCF;
    ZVBhv_PlayerState_MoveCB StateMoveCB;
    ZVBhv_PlayerState_MoveCR StateMoveCR;
    ZVBhv_PlayerState_MoveCL StateMoveCL;
    ZVBhv_PlayerState_MoveB StateMoveB;
    ZVBhv_PlayerState_MoveTurn StateMoveTurn;
    ZVBhv_PlayerState_MoveR StateMoveR;
    ZVBhv_PlayerState_MoveL StateMoveL;
    ZVBhv_PlayerState_ReceptionF StateReceptionF;
    ZVBhv_PlayerState_ReceptionR StateReceptionR;
    ZVBhv_PlayerState_ReceptionL StateReceptionL;
    ZVBhv_PlayerState_ReceptionB StateReceptionB;
    ZVBhv_PlayerState_ReceptionS StateReceptionS;
    ZVBhv_PlayerState_FallF StateFallF;
    ZVBhv_PlayerState_FallR StateFallR;
    ZVBhv_PlayerState_FallL StateFallL;
    ZVBhv_PlayerState_FallB StateFallB;
    ZVBhv_PlayerState_FallS StateFallS;
    ZVBhv_PlayerState_Stay StateStay;
    ZVBhv_PlayerState_StayFloor StateStayFloor;
    ZVBhv_PlayerState_AlongS StateAlongS;
    ZVBhv_PlayerState_StopF StateStopF;
    ZVBhv_PlayerState_StopWallF StateStopWallF;
    ZVBhv_PlayerState_StayC StateStayC;
    ZVBhv_PlayerState_Climb StateClimb;

    ZVBhv_PlayerMotionSolver MotionSolver;
    ZVBhv_PlayerVolume Volume;
    ZVBhv_PlayerAnim Anim;
    ZVBhv_PlayerCamera Camera;
    ZVBhv_PlayerAlert Alert;
    ZVBhv_PlayerLife Life;
    ZVBhv_PlayerShowObject ShowObject[3];

    uint32_t ThrowFields[2];
    float HitDelay;
    float RopeSwing; // the swing impulse the ceiling rope reads
    ConsolePtr<ZVBhv_DynamicBodySegment> pRope;
    ZVBHV_PLR_ROPE_STATE RopeState;
    float RopeTimer;
    float RopeLength;
    int32_t RopeNodes[PLR_ROPE_NODES]; // skeleton nodes the hanging rope runs through
    int32_t RopeNodeCount;
    uint32_t RopeRefused; // the rope's part counts were traced this level
    MTH_VECTOR3 Position;
    MTH_VECTOR3 PrevPosition; // the motion solver's previous position
    MTH_VECTOR3 VisualPosition;
    float NoHideTimer;
    float HideCountdown;
    float Temperature;
    ConsolePtr<ZVBhv_PlayerState> pCurrentState;
    ConsolePtr<ZVBhv_PlayerState> pPreviousState;
    ConsolePtr<ZVBhv_PlayerState> pNextState;
    float TickAccumulator;
    float MouthOpen;
    ZVBHV_SHOOT LastShot;
    float XYAngle;
    float TurnStart;
    float TurnTarget;
    float TurnDuration;
    float TurnElapsed;
    sINPCONTROLER Controller;
    MTH_VECTOR3 MoveDir;
    float MoveAngle;
    float VelUnit;
    MTH_VECTOR3 Velocity;
    int32_t SpeedBand;
    float Tilt;
    float TiltTarget;
    float VisualAngle;
    float VisualAngleTarget;
    float FallHeight;
    uint32_t CloseUpRequest;
    uint32_t ContextAction;
    int32_t PlayMessageStep;

    ZVBhv_PlayerInventory Inventory;
    ConsolePtr<ZVBhv_Entity> pEntities[3];
    ZVBHV_PLR_SETTINGS Settings;
    ZVBHV_PLR_SETTINGS SettingsBackup;
    ConsolePtr<void> pHint; // the hint passage to play; cleared every frame
    float YawOffset;
    float YawOffsetTarget;

    ZVBhv_PlayerTarget Target;
    ZVBhv_PlayerGear Gear;
    ZVBhv_PlayerSound Sound;

    uint32_t StatusFlags;
    uint32_t ControlFlags;
    uint32_t InputFlags;
    uint32_t DodgeRefused;   // the dodge coefficient's refusal was traced this level
    uint32_t DivisorRefused; // a smoothing divisor's refusal was traced this level
    uint32_t WordsRefused;   // PLR_REFUSED_* bits: settings words traced this level
    uint32_t Refused;        // a second player of the level: it answers no event
    // Where a script's reset puts the player (with PLR_CONTROL_SCRIPTRESET).
    MTH_VECTOR3 ResetPosition;
    MTH_VECTOR3 ResetDirection;

    // The radio message the level script announces: voices are indices of the level's shared
    // data (-1: none); availability 0 none, 1 waits for the message button, 2 automatic.
    int32_t MsgVoiceA = -1;
    int32_t MsgVoicePlayer = -1;
    int32_t MsgVoiceB = -1;
    int32_t MsgAvailable = 0;
    float MsgTimer = 0.0f;
    uint32_t MsgFlags = 0; // bit 0: speaker A's head is shown first
    int32_t MsgCallback = -1;
    // Zeroed with the player, so that unused bytes reach the card as zeros.
    ZVBHV_PLR_GROUPRECORD GroupRecord{};
    ZVBHV_PLR_LEVELRECORD LevelRecord{};

    ZVBhv_PlayerCondition_PlayHint CondPlayHint;
    ZVBhv_PlayerCondition_IsCollidingWithDangerousSurface CondIsCollidingWithDangerousSurface;
    ZVBhv_PlayerCondition_PushPullPossible CondPushPullPossible;
    ZVBhv_PlayerCondition_GotoLadderUp CondGotoLadderUp;
    ZVBhv_PlayerCondition_GotoLookAt CondGotoLookAt;
    ZVBhv_PlayerCondition_GotoLadderDown CondGotoLadderDown;
    ZVBhv_PlayerCondition_GotoPipeUp CondGotoPipeUp;
    ZVBhv_PlayerCondition_GotoPipeDown CondGotoPipeDown;
    ZVBhv_PlayerCondition_IsInFirstPerson CondIsInFirstPerson;
    ZVBhv_PlayerCondition_IsDead CondIsDead;
    ZVBhv_PlayerCondition_CrouchPressed CondCrouchPressed;
    ZVBhv_PlayerCondition_ViewPressed CondViewPressed;
    ZVBhv_PlayerCondition_FatalityPossible CondFatalityPossible;
    ZVBhv_PlayerCondition_InventoryPressed CondInventoryPressed;
    ZVBhv_PlayerCondition_ResetPressed CondResetPressed;
    ZVBhv_PlayerCondition_GodModeTouched CondGodModeTouched;
    ZVBhv_PlayerCondition_ContinuePressed CondContinuePressed;
    ZVBhv_PlayerCondition_CheckVolume CondCheckVolume;
    ZVBhv_PlayerCondition_CheckVolumeHeight CondCheckVolumeHeight;
    ZVBhv_PlayerCondition_PreviousState CondPreviousState;
    ZVBhv_PlayerCondition_NextState CondNextState;
    ZVBhv_PlayerCondition_CurrentState CondCurrentState;
    ZVBhv_PlayerCondition_OnGround CondOnGround;
    ZVBhv_PlayerCondition_RopeAlongPossible CondRopeAlongPossible;
    ZVBhv_PlayerCondition_RopePossible CondRopePossible;
    ZVBhv_PlayerCondition_CeilingEnablesJump CondCeilingEnablesJump;
    ZVBhv_PlayerCondition_VolumeEnabled CondVolumeEnabled;
    ZVBhv_PlayerCondition_ArmTouched CondArmTouched;
    ZVBhv_PlayerCondition_ShootTouched CondShootTouched;
    ZVBhv_PlayerCondition_ShootPressed CondShootPressed;
    ZVBhv_PlayerCondition_EquipWeaponTouched CondEquipWeaponTouched;
    ZVBhv_PlayerCondition_ActionDeviceTouched CondActionDeviceTouched;
    ZVBhv_PlayerCondition_MessagePressed CondMessagePressed;
    ZVBhv_PlayerCondition_MessageTouched CondMessageTouched;
    ZVBhv_PlayerCondition_ActionItemPressed CondActionItemPressed;
    ZVBhv_PlayerCondition_ActionItemTouched CondActionItemTouched;
    ZVBhv_PlayerCondition_MovePressed CondMovePressed;
    ZVBhv_PlayerCondition_MoveForwardPressed CondMoveForwardPressed;
    ZVBhv_PlayerCondition_MoveBackwardPressed CondMoveBackwardPressed;
    ZVBhv_PlayerCondition_MoveLeftPressed CondMoveLeftPressed;
    ZVBhv_PlayerCondition_StrafeLeftPressed CondStrafeLeftPressed;
    ZVBhv_PlayerCondition_StrafeRightPressed CondStrafeRightPressed;
    ZVBhv_PlayerCondition_MoveRightPressed CondMoveRightPressed;
    ZVBhv_PlayerCondition_ClimbMoveForwardPressed CondClimbMoveForwardPressed;
    ZVBhv_PlayerCondition_ClimbMoveBackwardPressed CondClimbMoveBackwardPressed;
    ZVBhv_PlayerCondition_ClimbMoveLeftPressed CondClimbMoveLeftPressed;
    ZVBhv_PlayerCondition_ClimbMoveRightPressed CondClimbMoveRightPressed;
};

// The absolute difference of two angles after wrapping both, in [0, pi].
float ZVBhv_Player_Util_GetAngleDiff(float a, float b);
// From a towards b the shorter way round by t (not clamped), wrapped.
float ZVBhv_Player_Util_InterpolateAngle(float a, float b, float t);

// The water query's callback: the int that user points to becomes 1 for a sprite on a water
// surface.
void QueryDynCB(sQENBOUNDVOL* bound, sQENOBJECT* object, uint32_t user);

void* CreateObjectZVBhv_Player(sQENOBJECT* object);
void SetupLoadZVBhv_Player(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Player(sQENOBJECT* object, sUFO* ufo, int);
