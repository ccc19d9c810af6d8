/*
 * Registers the game's native functions with the level's script engine and holds small adapters
 * behind many of them. A native is known by a number that indexes three parallel tables: kNames
 * for its script name, kAdd for the function that registers it, and gTraced for whether it has
 * already complained. addFor picks the adapter for a number at compile time, and addRange walks a
 * span of numbers to register them. Adapters that refuse a call mostly report it through traceOnce
 * and return a neutral value. bhvInitializeSymbols needs the level engine to exist, and clears the
 * trace flags before registering everything.
 */
#include "BHVLIB/BhvNatives.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <iterator>
#include <utility>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNativesDevices.h"
#include "BHVLIB/BhvNativesDrone.h"
#include "BHVLIB/BhvNativesFx.h"
#include "BHVLIB/BhvNativesObject.h"
#include "BHVLIB/BhvNativesPlayer.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/ScriptVM/Vse.h"
#include "CORE/ScriptVM/VseEngineServices.h"

namespace {

// Script-side names by native number; a native that is not built names itself in its trace.
constexpr const char* kNames[BHV_NUM_NATIVES] = {
    "Bhl::Io:Read_Int",
    "Bhl::Io:Write_Int",
    "Bhl::Io:Read_Float",
    "Bhl::Io:Write_Float",
    "Bhl::Io:Read_Data",
    "Bhl::Io:Write_Data",
    "Bhl::Fx:SpawnSparkEx",
    "Bhl::Fx:SpawnSparkPalEx",
    "Bhl::Fx:SpawnSmokeEx",
    "Bhl::Fx:SpawnDynamicSmokeEx",
    "Bhl::Fx:SpawnSmokeFlagsEx",
    "Bhl::Fx:SpawnSmokeFlagsMapEx",
    "Bhl::Fx:SpawnSmokeMapEx",
    "Bhl::Fx:SpawnSmokePalEx",
    "Bhl::Fx:SpawnDynamicSmokePalEx",
    "Bhl::Fx:SpawnSmokePalFlagsEx",
    "Bhl::Fx:SpawnSmokePalFlagsMapEx",
    "Bhl::Fx:SpawnSmokePalMapEx",
    "Bhl::Fx:SpawnRopette",
    "Bhl::Fx:SpawnLeaf",
    "Bhl::Fx:SpawnExplosion",
    "Bhl::Fx:ShootInRange",
    "Bhl::Fx:SpawnProxMine",
    "Bhl::Fx:DestroyAllProxMines",
    "Bhl::Fx:DestroyProjectileByType",
    "Bhl::RTC:SetLetterBox",
    "Bhl::Linker:SetObject",
    "Bhl::Cam:SetShake",
    "Bhl::Cam:SetShakeCom",
    "Bhl::Screen:SetSmoke",
    "Bhl::SM:SpawnEntity",
    "Bhl::SM:SetVisibilityCoef",
    "Bhl::SM:GetGlobalAlertLevel",
    "Bhl::SM:GlobalReset",
    "Bhl::SM:SetNoAlert",
    "Bhl::SM:GetLocalAlertLevel",
    "Bhl::DrawMap:SetColorCone",
    "Bhl::DrawMap:SetColorIcon",
    "Bhl::DrawMap:SetColorDoor",
    "Bhl::Doors:IsOpened",
    "Bhl::Doors:IsClosed",
    "Bhl::Doors:IsOpening",
    "Bhl::Doors:IsClosing",
    "Bhl::CameraDetector:SetDetectionTime",
    "Bhl::CameraDetector:SetGlowColor",
    "Bhl::CameraDetector:SetGlowSize",
    "Bhl::Detector:SetBlinkFrequency",
    "Bhl::SM:SetCameraLife",
    "Bhl::SM:SetCameraShootCoef",
    "Bhl::SM:SetAlertDuration",
    "Bhl::Pushable:SetHelperZOffset",
    "Bhl::Switch:SetHelperZOffset",
    "Bhl::Switch:DrawGlow",
    "Bhl::LaserWall:SetColor",
    "Bhl::CameraWatcher:SetCamNamePos",
    "Bhl::WeaponGunMG:SetMeshName",
    "Bhl::WeaponGunMG:SetShoot",
    "Bhl::WeaponGunMG:SetSecondaryShoot",
    "Bhl::WeaponGunMG:SetParameters",
    "Bhl::WeaponGunMG:SetParametersEx",
    "Bhl::Weapon:Spawn",
    "Bhl::WeaponGun:Destroy",
    "Bhl::WeaponGun:Update",
    "Bhl::WeaponGun:Fire",
    "Bhl::WeaponGun:StopFire",
    "Bhl::WeaponGun:Reload",
    "Bhl::WeaponGun:UpdateTarget",
    "Bhl::WeaponGun:SetSpread",
    "Bhl::WeaponGun:SetNoReload",
    "Bhl::WeaponGun:IsReloadNeeded",
    "Bhv::ProximityMine:SetRange",
    "Bhv::GrenadeSetRange",
    "Bhv::DoubleGunTurretCustomShoot",
    "Bhl::ProximityMine:SetRange",
    "Bhl::Grenade:SetRange",
    "Bhl:Object:IsVisible",
    "Bhl::Object:BasicUpdate",
    "Bhl::Object:SetTargettable",
    "Bhl::Cupboard:IsFull",
    "Bhl::Cupboard:IsDoorOpened",
    "Bhl::StandardProjectile:SetPower",
    "Bhl::PickObject:SetParam",
    "Bhl::AnimatedMaxMesh:Play",
    "Bhl::Shuriken:SetPower",
    "Bhl::Searchable:SetTime",
    "Qen::Object:SetCastRTShadow",
    "Bhl::NumPad:GetLastCode",
    "Bhl::CameraWatcher:GetCurrentObject",
    "Bhl::NumScreen:SetValue",
    "Bhl::MsgBox:Prepare",
    "Bhl::MsgBox:SwitchOn",
    "Bhl::GM:SetFadeIO",
    "Bhl::GM:GetDifficultyLevel",
    "Bhl::GM:AfterDrawText",
    "Bhl::GM:SendMail",
    "Bhl::GM:ClearObjective",
    "Bhl::GM:RemoveObjective",
    "Bhl::GM:AddObjective",
    "Bhl::GM:SetTElapseCoef",
    "Bhl::GM:GetTElapseCoef",
    "Bhl::GM:PlayMovie",
    "Bhl::GM:PlayEndMovie",
    "Bhl::GM:Reboot",
    "Bhl::GM:PlayMessage",
    "Bhl::GM:PlayMessageCB",
    "Bhl::GM:SetCountDown",
    "Bhl::GM:DisplayFailedEx",
    "Bhl::GM:SetFailMovieNum",
    "Bhl::GM:SetFailMovieName",
    "Bhl::RetinalScanner:IsScanned",
    "Bhl::GM:TriggerAlarm",
    "Bhl::Security:SetFreezeState",
    "Bhl::Security:SetGlobalFreezeState",
    "NpcNg::SetAnim",
    "NpcNg::SetAnimEx",
    "NpcNg::SetSound",
    "NpcNg::SetStandardSound",
    "NpcNg::SendCommand",
    "NpcNg::SetTorche",
    "NpcNg::SetNoFreeze",
    "NpcNg::SetDetector",
    "NpcNg::GetDetectorInfo",
    "NpcNg::SetSearchData",
    "NpcNg::SetAlertRound",
    "NpcNg::SetRound",
    "NpcNg::SetBlockNode",
    "NpcNg::SetDetectorRadius",
    "NpcNg::StopCurrentCommand",
    "NpcNg::SetTOCMode",
    "NpcNg::PlaySound",
    "NpcNg::PlaySoundSphere",
    "NpcNg::PlaySoundCylinder",
    "NpcNg::StopSound",
    "NpcNg::SetLaser",
    "NpcNg::SetDetectorInMap",
    "NpcNg::SetPlayCutScene",
    "NpcNg::NodeAddSyncCount",
    "NpcNg::SetDetectorEntityGrp",
    "NpcNg::SendInformEvent",
    "Npcng::Kill",
    "Npcng::SetPosition",
    "NpcNg::GetCloserNode",
    "NpcNg::SetPlayerDistMin",
    "NpcNg::SetSpycamDistMin",
    "NpcNg::GetCloserCoverList",
    "NpcNg::SetDisplayLife",
    "NpcNg:Reset",
    "NpcNg::SetShadow",
    "SgNg::Alert:SetScriptName",
    "SgNg::Alert:SetScriptActive",
    "SgNg::Alert:IsCmdTerminated",
    "SgNg::Alert:StopCmd",
    "SgNg::Alert:SetAlertMode",
    "SgNg::Alert:GetCupBoardState",
    "SgNg::Config:GetPhysicalStatePtr",
    "SgNg::HeadControl:Start",
    "SgNg::HeadControl:Stop",
    "SgNg::HeadControl:SetAngle",
    "SgNg::HeadControl:SetAngleSpeed",
    "SgNg::HeadControl:SetAngleZ",
    "SgNg::HeadControl:SetAngleSpeedZ",
    "SgNg::HeadControl:LookAt",
    "SgNg::GetAlarmInfo",
    "SgNg::SetPriorityAnim",
    "SgNg::GetNodeDistFromPos",
    "DeadNpcNg::GlobalReset",
    "DeadNpcNg::XgoneReset",
    "NpcNg::Fake0",
    "NpcNg::Fake1",
    "NpcNg::Fake2",
    "Bhl::Camera:IsShot",
    "Bhl::Player:DisableHair",
    "Bhl::Player:Kill",
    "Bhl::Player:Reset",
    "Bhl::PowerUp:AddLife",
    "Bhl::PowerUp:AddBattery",
    "Bhl::PowerUp:AddRel",
    "Bhl::PowerUp:AddDbg",
    "Bhl::PowerUp:Delete",
    "Bhl::PowerUp:GetCount",
    "Bhl::GM:DisableDevices",
    "Bhl::GM:DisableWeapons",
    "Bhl::GM:ResetGear",
    "Bhl::GM:SetGearSettings",
    "Bhl::SpyCam:AddLife",
    "Bhl::Player:SetEntities",
    "Bhl::Player:SetHairTElapseCoef",
    "Bhl::Player:IsHiddenSomewhere",
    "Bhl::Player:IsHiddenInShadow",
    "Bhl::Player:enableFatalities",
    "Bhl::Player:Teleport",
    "Bhl::Player:ExcludeCollide",
    "Bhl::Player:StopPushPull",
    "Bhl::Player:SetCustomState",
    "Bhl::Player:SetCustomPosition",
    "Bhl::Player:SetCustomDirection",
    "Bhl::Player:SetCustomVisibility",
    "Bhl::Player:CustomPlayCutScene",
    "Bhl::Player:CustomPlayCutSceneSegment",
    "Bhl::Player:IsCollectedMesh",
    "Bhl::Player:AddCollectedMesh",
    "Bhl::Player:DeleteCollected",
    "Bhl::Player:SelectSkin",
    "Bhl::Player:SelectDisguiseType",
    "Bhl::Player:IsDisguise",
    "Bhl::Player:IsGearActive",
    "Bhl::Player:GetLife",
    "Bhl::Mesh:SelectSkin",
    "Bhl::GetAmbientColor",
    "Bhl::RestoreAmbientColor",
    "Bhl::SetAmbientColor",
    "Bhl::Drone:GotoHome",
    "Bhl::Drone:GotoNode",
    "Bhl::Drone:Teleport",
    "Bhl::Drone:NodeAddSyncCount",
    "Bhl::SpyCam:SetParameter",
    "Bhl::Input:GetActionTouched",
    "Bhl::Input:GetActionPressed",
    "Bhl::Input:GetActionDeviceTouched",
    "Bhl::Input:GetActionDevicePressed",
    "Bhv::Input:GetAxeCamera",
    "Bhv::Input:GetAxeMove",
    "Bhv::Input:AddButton",
    "Bhv::Input:SetAxe",
    "Bhv::Input:SetActiveConfig",
    "Bhv::Music:SetIndex",
    "Bhv::Music:Start",
    "Bhv::Music:Stop",
    "Bhv::Music:SetVolume",
    "Bhv::VoicePlay",
    "Bhv::VoicePlayPos",
    "Bhv::VoicePlayEvent",
    "Bhv::VoicePlayPosEvent",
    "Qen::Gl:LevelSwitch",
    "Fake0",
    "Fake1",
    "Fake2",
    "Fake3",
    "Fake4",
    "Fake5",
    "Fake6",
    "Fake7",
    "Fake8",
    "Fake9",
    "Fake10",
    "Fake11",
    "Fake12",
    "Fake13",
    "Fake14",
    "Fake15",
};

// Each value is a position in kNames and must move with it: inserting a name in the middle shifts
// every later number, here and in the BHV_N_ constants used below. The list is not sorted, so
// check a new number against the whole of it. For example, N_SetLetterBox is 25 because 25 names
// stand before "Bhl::RTC:SetLetterBox".
enum : int {
    N_IoReadInt = 0,
    N_IoWriteInt = 1,
    N_IoReadFloat = 2,
    N_IoWriteFloat = 3,
    N_IoReadData = 4,
    N_IoWriteData = 5,
    N_MsgBoxPrepare = 89,
    N_MsgBoxSwitchOn = 90,
    N_GetDifficultyLevel = 92,
    N_SetGearSettings = 183,
    N_SetLetterBox = 25,
    N_LinkerSetObject = 26,
    N_SetShake = 27,
    N_SetShakeCom = 28,
    N_SetSmoke = 29,
    N_SetFadeIO = 91,
    N_PmSetRange = 70,
    N_GrenadeSetRangeOld = 71,
    N_ProxMineSetRange = 73,
    N_GrenadeSetRange = 74,
    N_BasicUpdate = 76,
    N_SetTargettable = 77,
    N_PickObjectSetParam = 81,
    N_SetColorCone = 36,
    N_SetColorIcon = 37,
    N_SetColorDoor = 38,
    N_LaserWallSetColor = 53,
    N_AfterDrawText = 93,
    N_SendMail = 94,
    N_ClearObjective = 95,
    N_RemoveObjective = 96,
    N_AddObjective = 97,
    N_SetTElapseCoef = 98,
    N_GetTElapseCoef = 99,
    N_PlayMovie = 100,
    N_PlayEndMovie = 101,
    N_Reboot = 102,
    // First number of the block that NpcNgExportScriptFct registers, "NpcNg::SetAnim".
    N_GuardFirst = 113,
    // One past the block's last number: 169 is "NpcNg::Fake2", and 170, "Bhl::Camera:IsShot", is
    // already outside it.
    N_GuardEnd = 170,
    N_AddRel = 176,
    N_AddDbg = 177,
    N_PowerUpDelete = 178,
    N_PowerUpGetCount = 179,
    N_InputActionTouched = 216,
    N_InputActionPressed = 217,
    N_InputDeviceTouched = 218,
    N_InputDevicePressed = 219,
    N_InputAxeCamera = 220,
    N_InputAxeMove = 221,
    N_InputAddButton = 222,
    N_InputSetAxe = 223,
    N_InputSetConfig = 224,
    N_SelectDisguiseType = 203,
    N_IsDisguise = 204,
    N_LevelSwitch = 233,
    N_PlayMessage = 103,
    N_PlayMessageCB = 104,
    N_SetCountDown = 105,
    N_DisplayFailedEx = 106,
    N_SetFailMovieNum = 107,
    N_SetFailMovieName = 108,
    N_MusicSetIndex = 225,
    N_MusicStart = 226,
    N_MusicStop = 227,
    N_MusicSetVolume = 228,
    N_VoicePlay = 229,
    N_VoicePlayPos = 230,
    N_VoicePlayEvent = 231,
    N_VoicePlayPosEvent = 232,
    // From here to the end of the table the names are "Fake0" to "Fake15", and addFor gives all of
    // them the silent empty function.
    N_FakeFirst = 234,
    N_SMSpawnEntity = 30,
    N_SMSetVisibilityCoef = 31,
    N_DetectorSetBlinkFrequency = 46,
    N_SMGetGlobalAlertLevel = 32,
    N_SMGlobalReset = 33,
    N_SMSetNoAlert = 34,
    N_SMGetLocalAlertLevel = 35,
    N_SMSetAlertDuration = 49,
    N_TriggerAlarm = 110,
    N_SetFreezeState = 111,
    N_SetGlobalFreezeState = 112,
};

// Set when a native has traced this level, so a script calling it every frame does not flood
// the console.
bool gTraced[BHV_NUM_NATIVES];

// There is one flag per native, not per reason, so a native that can fail in two ways reports only
// the first one it meets until the flags are cleared. The number is used as an index without a
// test; callers outside this namespace go through bhvNativeTraceOnce, which checks it.
void traceOnce(int n, const char* why) {
    if (!gTraced[n]) {
        gTraced[n] = true;
        hlpERROR("\"%s\": %s", kNames[n], why);
    }
}

// The number is a template argument because the script passes none: each unbuilt native gets a
// function of its own that knows which name to report. Being declared without parameters, it looks
// at nothing the script supplied.
template <int N> int Pending() {
    traceOnce(N, "not built yet, answers 0");
    return 0;
}

// The behaviour of an object argument when it is of the class or derives from it.
template <class T> T* behaviourOf(sQENOBJECT* object, int n) {
    ZVBehaviour* bhv = bhvInstance(object);
    // Starts at the object's actual class and climbs through pParent until an identifier matches
    // or the chain ends. The identifiers are compared by content and not by record address, so any
    // record carrying the same ClassId counts as the class. The cast below relies on this match,
    // since nothing else checks the type.
    for (const sQENZVCLASS* c = bhv ? &bhv->GetUCID() : nullptr; c; c = c->pParent) {
        if (std::equal(std::begin(c->ClassId), std::end(c->ClassId), T::UCID.ClassId)) {
            return static_cast<T*>(bhv);
        }
    }
    // Both outcomes answer null, and the trace is what tells a wrong class from an object that has
    // no behaviour. Callers only have to test the pointer and need no message of their own.
    traceOnce(n, bhv ? "object's behaviour is not of the class asked for, ignored"
                     : "object without behaviour, ignored");
    return nullptr;
}

// An object that is not a linker is left alone. The link and node arguments are passed on as the
// script gave them, with no check here.
void LinkerSetObject(sQENOBJECT* object, sQENOBJECT* link, int node) {
    if (ZVBhv_Linker* linker = behaviourOf<ZVBhv_Linker>(object, N_LinkerSetObject)) {
        linker->LinkObject(link, node);
    }
}

int SMGetGlobalAlertLevel() {
    return ZVBhv_SecurityManager::GetGlobalAlertLevel();
}

void SMGlobalReset() {
    ZVBhv_SecurityManager::GlobalReset();
}

void SMSetNoAlert(unsigned on) {
    ZVBhv_SecurityManager::SetNoAlert(on);
}

int SMGetLocalAlertLevel(sQENOBJECT* object) {
    auto* manager = behaviourOf<ZVBhv_SecurityManager>(object, N_SMGetLocalAlertLevel);
    // The 0 for an object that is not a security manager comes back as an ordinary level, so a
    // script cannot tell the two apart from the answer; only the console trace shows the
    // difference.
    return manager ? manager->GetAlertLevel() : 0;
}

void SMSetAlertDuration(float seconds) {
    // The check of the period is made by SetAlertDuration, which answers false when it refuses the
    // value; this adapter adds only the message.
    if (!ZVBhv_SecurityManager::SetAlertDuration(seconds)) {
        traceOnce(N_SMSetAlertDuration, "period not above 0 or not finite, ignored");
    }
}

// The unnamed eighth argument keeps its place in the signature so that flags lines up with what
// the script passes; its value is dropped, and a fixed 1 goes to the spawn call instead.
sQENOBJECT* SMSpawnEntity(sQENOBJECT* parent, MTH_VECTOR3* position, float lifeTime, int visibility,
                          int sound, int heat, int velocity, int, int flags) {
    if (!position) {
        traceOnce(N_SMSpawnEntity, "no position, nothing spawned");
        return nullptr;
    }
    // The four strengths are cut to a byte each, so values outside 0 to 255 wrap: 256 becomes 0
    // and 300 becomes 44. The entity type is fixed to the noise kind whatever the arguments are.
    ZVBhv_Entity* e =
        zvbuSpawnEntity(parent, ZVBHV_ENTITY_NOISE, position, lifeTime, uint8_t(visibility),
                        uint8_t(sound), uint8_t(heat), uint8_t(velocity), 1, unsigned(flags));
    // A failed spawn also answers null, without a trace, so the script has to test the object it
    // gets.
    return e ? e->GetObject() : nullptr;
}

void SMSetVisibilityCoef(int index, float value) {
    // The table belongs to the class and not to one entity, so a write here reaches everything
    // that reads it. The signed index is tested at both ends because a script can pass a negative
    // number. The coefficient itself is stored unchecked.
    if (index < 0 || index >= int(std::size(ZVBhv_Entity::VisibilityTable))) {
        traceOnce(N_SMSetVisibilityCoef, "index outside the table, ignored");
        return;
    }
    ZVBhv_Entity::VisibilityTable[index] = value;
}

void DetectorSetBlinkFrequency(float frequency) {
    // Refuses 0, infinities and NaN, which would all fail as a rate; a negative frequency passes
    // and is handed on. After a refusal the earlier setting remains in force.
    if (frequency == 0.0f || !std::isfinite(frequency)) {
        traceOnce(N_DetectorSetBlinkFrequency, "frequency 0 or not a number, the speed is kept");
        return;
    }
    ZVBhv_Detector::SetBlinkFrequency(frequency);
}

void GMTriggerAlarm(MTH_VECTOR3* position, sQENOBJECT* target, int type, sQENOBJECT* manager) {
    // The manager is checked before anything else, and its pointer is used only as a yes or no:
    // TriggerAlarm takes the object, not the behaviour. Both refusals share one trace flag, so
    // once a bad manager has been reported, a missing position is ignored without a message.
    if (!behaviourOf<ZVBhv_SecurityManager>(manager, N_TriggerAlarm)) {
        return;
    }
    if (!ZVBhv_SecurityComponent::TriggerAlarm(position, target, ZVBHV_ALARM_TYPE(type), manager)) {
        traceOnce(N_TriggerAlarm, "no position, ignored");
    }
}

void SecuritySetFreezeState(sQENOBJECT* object, int state) {
    if (auto* component = behaviourOf<ZVBhv_SecurityComponent>(object, N_SetFreezeState)) {
        component->SetFreezeState(state);
    }
}

// Takes no object and therefore has nothing to look up: the state goes to SetFreezeAll, where
// SecuritySetFreezeState above addresses a single component.
void SecuritySetGlobalFreezeState(int state) {
    ZVBhv_SecurityComponent::SetFreezeAll(state);
}

// Asks only for the base class, so it serves objects of different behaviours. The elapsed time is
// the script's own value, passed on without applying the time coefficient here.
void ObjectBasicUpdate(sQENOBJECT* object, float elapsed) {
    if (ZVBehaviour* bhv = behaviourOf<ZVBehaviour>(object, N_BasicUpdate)) {
        bhv->OnUpdate(elapsed);
    }
}

void ObjectSetTargettable(sQENOBJECT* object, int on) {
    if (ZVBhv_Basic* basic = behaviourOf<ZVBhv_Basic>(object, N_SetTargettable)) {
        basic->SetTargettable(on);
    }
}

// The script's state handlers move their words through the running save or load; outside one
// there is no buffer to move them through.
bool InBroadcast(int n) {
    // A null cursor is the sign that no save or load is running. Every Io adapter has to ask this
    // before touching the stream.
    if (!IoExCursor()) {
        traceOnce(n, "no state is being saved or loaded, ignored");
        return false;
    }
    return true;
}

int IoReadInt() {
    // The value starts at 0 so that a call outside a load answers 0 and not leftover memory. No
    // tag or length travels with the word here, so the load handler must read the same kinds in
    // the same order as the save handler wrote them.
    int32_t v = 0;
    if (InBroadcast(N_IoReadInt)) {
        IoExRead(&v, sizeof v);
    }
    return v;
}

void IoWriteInt(int v) {
    if (InBroadcast(N_IoWriteInt)) {
        // The copy fixes the stored width at 4 bytes, matching the int32_t that IoReadInt reads
        // back.
        const int32_t w = v;
        IoExWrite(&w, sizeof w);
    }
}

float IoReadFloat() {
    float v = 0.0f;
    if (InBroadcast(N_IoReadFloat)) {
        IoExRead(&v, sizeof v);
    }
    return v;
}

void IoWriteFloat(float v) {
    if (InBroadcast(N_IoWriteFloat)) {
        IoExWrite(&v, sizeof v);
    }
}

// The script's block, or null (traced) when the script could not reach all of it.
void* ScriptBlock(uint32_t address, uint32_t size, int n) {
    // The whole range is tested, from the address through its size, before the address becomes a
    // host pointer. Reversing the two would let a script number reach the stream calls as a
    // pointer with no limit on what they read or overwrite.
    if (!vseScriptMemoryOk(address, size)) {
        traceOnce(n, "block outside script memory, ignored");
        return nullptr;
    }
    return hostPtr<void>(address);
}

// The script names its block by address and size, and the stream bytes go straight into it. The
// answer is the count from IoExRead, or 0 when no load is running or the block is refused.
int IoReadData(uint32_t address, uint32_t size) {
    if (!InBroadcast(N_IoReadData)) {
        return 0;
    }
    void* block = ScriptBlock(address, size, N_IoReadData);
    return block ? int(IoExRead(block, size)) : 0;
}

// The mirror of IoReadData, with the tests in the same order: first the running state, then the
// block. It has no result, so a refusal shows only in the console trace.
void IoWriteData(uint32_t address, uint32_t size) {
    if (!InBroadcast(N_IoWriteData)) {
        return;
    }
    if (const void* block = ScriptBlock(address, size, N_IoWriteData)) {
        IoExWrite(block, size);
    }
}

void SendMail() {
    // Goes straight to the console and not through traceOnce, so it prints on every call.
    hlpERROR("\"OLD SHIT!!\"");
}

// The word comes back to the script with each report of the countdown.
void SetCountDown(float time, uint32_t argument) {
    // The argument is carried as a pointer but not read here, so it needs no range test such as
    // ScriptBlock makes; it can be any word the script wants to recognise later.
    zvbhlSetCountDown(time, hostPtr(argument));
}

// Shares its player with the PlayMessageCB native, which is registered directly and lets the
// script supply the sixth argument. Here that argument is fixed at -1.
int PlayMessage(int voiceA, int voiceB, int playerVoice, int immediate, int flags) {
    return zvbhlPlayMessageCB(voiceA, voiceB, playerVoice, immediate, flags, -1);
}

// The coefficient is shared by the whole behaviour system and not held per object. StartLevel and
// EndLevel both set it back to 1, so a script has to set it again in each level.
void SetTElapseCoef(float coef) {
    ZVBehaviour::SetTElapseCoef(coef);
}

float GetTElapseCoef() {
    return ZVBehaviour::GetTElapseCoef();
}

int PlayMovie(const char* name, int fade) {
    // Differs from PlayEndMovie only in the last argument: 0 here, 1 there.
    return zvbuPlayMovie(name, fade, nullptr, 0);
}

// The end movie leaves the sounds paused for what follows it; its last argument is not used.
int PlayEndMovie(const char* name, int fade, int) {
    return zvbuPlayMovie(name, fade, nullptr, 1);
}

// The release power-ups act only outside testing mode, the debug ones only in it.
int PowerUpAddRel(int type, int value) {
    // The switch is read on each call and not at registration, so SetTestingMode takes effect at
    // once. In the wrong mode the power-up is left untouched and the script gets 0. With the flag
    // set, AddRel answers 0 and AddDbg does the update; with it clear, the roles are swapped.
    return (bhvGlobalFlags & BHV_GFLAG_TESTINGMODE) ? 0 : ZVBhv_PowerUp::UpdatePowerUp(type, value);
}

int PowerUpAddDbg(int type, int value) {
    return (bhvGlobalFlags & BHV_GFLAG_TESTINGMODE) ? ZVBhv_PowerUp::UpdatePowerUp(type, value) : 0;
}

int PowerUpDelete(int type) {
    return ZVBhv_PowerUp::DeletePowerUp(type);
}

int PowerUpGetCount(int type) {
    return ZVBhv_PowerUp::GetCount(type);
}

// The scripts read the first controller through the game manager's input map.
template <ZVBHV_INPUT_BUTTON_TYPE B> int InputTouched() {
    // The button is a template argument so that the registered function takes nothing from the
    // script: one body serves both the action and the device natives. The 0 selects the
    // controller.
    return ZVBhv_GameManager::Input.IsButtonTouched(0, B);
}

template <ZVBHV_INPUT_BUTTON_TYPE B> int InputPressed() {
    return ZVBhv_GameManager::Input.IsButtonPressed(0, B);
}

template <ZVBHV_INPUT_AXE_TYPE A> float InputAxeY() {
    // Only the vertical component of the stick is read; the horizontal one is not available
    // through these two natives.
    return ZVBhv_GameManager::Input.GetAxe(0, A, INP_STICK_Y);
}

// Stands behind natives that are accepted and deliberately do nothing. Unlike Pending it leaves no
// trace, so a script calling one sees neither an effect nor a message.
void Nothing() {}

using AddFn = int (*)(sVSEENGINE*, const char*);

// Turns a native number into the function that registers it. The choice is made while compiling,
// and the first matching branch wins, so a number added to an earlier branch hides any later one.
// A number without a branch still compiles: it falls through to Pending at the end, which makes a
// forgotten entry show up as a console trace and not as a build error.
template <int N> constexpr AddFn addFor() {
    if constexpr (N == N_IoReadInt) {
        return &vseAddNative<&IoReadInt>;
    } else if constexpr (N == N_IoWriteInt) {
        return &vseAddNative<&IoWriteInt>;
    } else if constexpr (N == N_IoReadFloat) {
        return &vseAddNative<&IoReadFloat>;
    } else if constexpr (N == N_IoWriteFloat) {
        return &vseAddNative<&IoWriteFloat>;
    } else if constexpr (N == N_IoReadData) {
        return &vseAddNative<&IoReadData>;
    } else if constexpr (N == N_IoWriteData) {
        return &vseAddNative<&IoWriteData>;
    } else if constexpr (N == N_MsgBoxPrepare) {
        return &vseAddNative<&gmnMsgBoxPrepare>;
    } else if constexpr (N == N_MsgBoxSwitchOn) {
        return &vseAddNative<&gmnMsgBoxSwitchOn>;
    } else if constexpr (N == N_GetDifficultyLevel) {
        return &vseAddNative<&gmnGetDifficultyLevel>;
    } else if constexpr (N == N_SetGearSettings) {
        return &vseAddNative<&vsGMSetGearSettings>;
    } else if constexpr (N >= BHV_N_SPAWNSPARKEX && N <= BHV_N_SPAWNSMOKEPALMAPEX) {
        // The whole span of spark and smoke natives shares one template, which receives the number
        // and so can tell the variants apart.
        return &vseAddNative<&bhvnSpawnFx<N>>;
    } else if constexpr (N == BHV_N_SPAWNLEAF) {
        return &vseAddNative<&bhvnSpawnLeaf>;
    } else if constexpr (N == BHV_N_SPAWNEXPLOSION) {
        return &vseAddNative<&bhvnSpawnExplosion>;
    } else if constexpr (N == N_SMGetGlobalAlertLevel) {
        return &vseAddNative<&SMGetGlobalAlertLevel>;
    } else if constexpr (N == N_SMGlobalReset) {
        return &vseAddNative<&SMGlobalReset>;
    } else if constexpr (N == N_SMSetNoAlert) {
        return &vseAddNative<&SMSetNoAlert>;
    } else if constexpr (N == N_SMGetLocalAlertLevel) {
        return &vseAddNative<&SMGetLocalAlertLevel>;
    } else if constexpr (N == N_SMSetAlertDuration) {
        return &vseAddNative<&SMSetAlertDuration>;
    } else if constexpr (N == N_SMSpawnEntity) {
        return &vseAddNative<&SMSpawnEntity>;
    } else if constexpr (N == N_SMSetVisibilityCoef) {
        return &vseAddNative<&SMSetVisibilityCoef>;
    } else if constexpr (N == N_DetectorSetBlinkFrequency) {
        return &vseAddNative<&DetectorSetBlinkFrequency>;
    } else if constexpr (N == N_TriggerAlarm) {
        return &vseAddNative<&GMTriggerAlarm>;
    } else if constexpr (N == N_SetFreezeState) {
        return &vseAddNative<&SecuritySetFreezeState>;
    } else if constexpr (N == N_SetGlobalFreezeState) {
        return &vseAddNative<&SecuritySetGlobalFreezeState>;
    } else if constexpr (N == N_LinkerSetObject) {
        return &vseAddNative<&LinkerSetObject>;
    } else if constexpr (N == N_SetLetterBox) {
        return &vseAddNative<&gmnSetLetterBox>;
    } else if constexpr (N == N_SetShake) {
        return &vseAddNative<&gmnSetShake>;
    } else if constexpr (N == N_SetShakeCom) {
        return &vseAddNative<&gmnSetShakeCom>;
    } else if constexpr (N == N_SetSmoke) {
        return &vseAddNative<&gmnSetSmoke>;
    } else if constexpr (N == N_SetFadeIO) {
        return &vseAddNative<&gmnSetFadeIO>;
    } else if constexpr (N == N_BasicUpdate) {
        return &vseAddNative<&ObjectBasicUpdate>;
    } else if constexpr (N == N_SetTargettable) {
        return &vseAddNative<&ObjectSetTargettable>;
    } else if constexpr (N == BHV_N_SHOOTINRANGE) {
        return &vseAddNative<&bhvnShootInRange>;
    } else if constexpr (N == BHV_N_ISVISIBLE) {
        return &vseAddNative<&bhvnObjectIsVisible>;
    } else if constexpr (N == BHV_N_STDPROJECTILESETPOWER) {
        // Registered without an adapter, as the function already has a signature that can be
        // exposed to scripts. Changing its parameters would therefore change what scripts must
        // pass.
        return &vseAddNative<&zvbuSetStdProjectilePower>;
    } else if constexpr (N == BHV_N_SETCASTRTSHADOW) {
        return &vseAddNative<&bhvnSetCastRTShadow>;
    } else if constexpr (N == BHV_N_MESHSELECTSKIN) {
        return &vseAddNative<&bhvnMeshSelectSkin>;
    } else if constexpr (N == BHV_N_GETAMBIENTCOLOR) {
        return &vseAddNative<&bhvnGetAmbientColor>;
    } else if constexpr (N == BHV_N_RESTOREAMBIENTCOLOR) {
        return &vseAddNative<&bhvnRestoreAmbientColor>;
    } else if constexpr (N == BHV_N_SETAMBIENTCOLOR) {
        return &vseAddNative<&bhvnSetAmbientColor>;
    } else if constexpr (N == N_InputActionTouched) {
        return &vseAddNative<&InputTouched<ZVBHV_INPUT_BUTTON_ACTION>>;
    } else if constexpr (N == N_InputActionPressed) {
        return &vseAddNative<&InputPressed<ZVBHV_INPUT_BUTTON_ACTION>>;
    } else if constexpr (N == N_InputDeviceTouched) {
        return &vseAddNative<&InputTouched<ZVBHV_INPUT_BUTTON_DEVICE>>;
    } else if constexpr (N == N_InputDevicePressed) {
        return &vseAddNative<&InputPressed<ZVBHV_INPUT_BUTTON_DEVICE>>;
    } else if constexpr (N == N_InputAxeCamera) {
        return &vseAddNative<&InputAxeY<ZVBHV_INPUT_AXE_CAMERA>>;
    } else if constexpr (N == N_InputAxeMove) {
        return &vseAddNative<&InputAxeY<ZVBHV_INPUT_AXE_MOVE>>;
    } else if constexpr (N == N_InputAddButton) {
        return &vseAddNative<&zvhbvInputAddButton>;
    } else if constexpr (N == N_InputSetAxe) {
        return &vseAddNative<&zvhbvInputSetAxe>;
    } else if constexpr (N == N_InputSetConfig) {
        return &vseAddNative<&zvhbvInputSetConfig>;
    } else if constexpr (N == N_SetColorCone) {
        return &vseAddNative<&gmnDrawMapSetColorCone>;
    } else if constexpr (N == N_SetColorIcon) {
        return &vseAddNative<&gmnDrawMapSetColorIcon>;
    } else if constexpr (N == N_SetColorDoor) {
        return &vseAddNative<&gmnDrawMapSetColorDoor>;
    } else if constexpr (N == N_LaserWallSetColor) {
        return &vseAddNative<&vsLaserWallSetColor>;
    } else if constexpr (N == N_AfterDrawText) {
        return &vseAddNative<&gmnAfterDrawText>;
    } else if constexpr (N == N_ClearObjective) {
        return &vseAddNative<&gmnClearObjective>;
    } else if constexpr (N == N_RemoveObjective) {
        return &vseAddNative<&gmnRemoveObjective>;
    } else if constexpr (N == N_AddObjective) {
        return &vseAddNative<&gmnAddObjective>;
    } else if constexpr (N == N_SelectDisguiseType) {
        return &vseAddNative<&gmnSelectDisguiseType>;
    } else if constexpr (N == N_IsDisguise) {
        return &vseAddNative<&gmnIsDisguise>;
    } else if constexpr (N == N_LevelSwitch) {
        return &vseAddNative<&gmnLevelSwitch>;
    } else if constexpr (N == N_PlayMessage) {
        return &vseAddNative<&PlayMessage>;
    } else if constexpr (N == N_PlayMessageCB) {
        // The six-argument function itself is exposed, so the script chooses the value that
        // PlayMessage fixes at -1.
        return &vseAddNative<&zvbhlPlayMessageCB>;
    } else if constexpr (N == N_SetCountDown) {
        return &vseAddNative<&SetCountDown>;
    } else if constexpr (N == N_DisplayFailedEx) {
        return &vseAddNative<&gmnDisplayFailedEx>;
    } else if constexpr (N == N_SetFailMovieNum) {
        return &vseAddNative<&gmnSetFailMovieNum>;
    } else if constexpr (N == N_SetFailMovieName) {
        return &vseAddNative<&gmnSetFailMovieName>;
    } else if constexpr (N == N_MusicSetIndex) {
        return &vseAddNative<&zvbhvMusicSetIndex>;
    } else if constexpr (N == N_MusicStart) {
        return &vseAddNative<&zvbhvMusicStart>;
    } else if constexpr (N == N_MusicStop) {
        return &vseAddNative<&zvbhvMusicStop>;
    } else if constexpr (N == N_MusicSetVolume) {
        return &vseAddNative<&zvbhvMusicSetVolume>;
    } else if constexpr (N == N_VoicePlay) {
        return &vseAddNative<&zvbhvVoicePlay>;
    } else if constexpr (N == N_VoicePlayPos) {
        return &vseAddNative<&zvbhvVoicePlayPos>;
    } else if constexpr (N == N_VoicePlayEvent) {
        return &vseAddNative<&zvbhvVoicePlayEvent>;
    } else if constexpr (N == N_VoicePlayPosEvent) {
        return &vseAddNative<&zvbhvVoicePlayPosEvent>;
    } else if constexpr (N == N_SendMail) {
        return &vseAddNative<&SendMail>;
    } else if constexpr (N == N_SetTElapseCoef) {
        return &vseAddNative<&SetTElapseCoef>;
    } else if constexpr (N == N_GetTElapseCoef) {
        return &vseAddNative<&GetTElapseCoef>;
    } else if constexpr (N == N_PlayMovie) {
        return &vseAddNative<&PlayMovie>;
    } else if constexpr (N == N_PlayEndMovie) {
        return &vseAddNative<&PlayEndMovie>;
    } else if constexpr (N == BHV_N_CAMDETSETDETECTIONTIME) {
        return &vseAddNative<&bhvnCameraDetectorSetDetectionTime>;
    } else if constexpr (N == BHV_N_CAMDETSETGLOWCOLOR) {
        return &vseAddNative<&bhvnCameraDetectorSetGlowColor>;
    } else if constexpr (N == BHV_N_CAMDETSETGLOWSIZE) {
        return &vseAddNative<&bhvnCameraDetectorSetGlowSize>;
    } else if constexpr (N == BHV_N_SMSETCAMERALIFE) {
        return &vseAddNative<&bhvnSMSetCameraLife>;
    } else if constexpr (N == BHV_N_SMSETCAMERASHOOTCOEF) {
        return &vseAddNative<&bhvnSMSetCameraShootCoef>;
    } else if constexpr (N == BHV_N_DOUBLEGUNTURRETCUSTOMSHOOT) {
        return &vseAddNative<&bhvnDoubleGunTurretCustomShoot>;
    } else if constexpr (N == BHV_N_CAMERAISSHOT) {
        return &vseAddNative<&bhvnCameraIsShot>;
    } else if constexpr (N == BHV_N_DRONEGOTOHOME) {
        return &vseAddNative<&bhvnDroneGotoHome>;
    } else if constexpr (N == BHV_N_DRONEGOTONODE) {
        return &vseAddNative<&bhvnDroneGotoNode>;
    } else if constexpr (N == BHV_N_DRONETELEPORT) {
        return &vseAddNative<&bhvnDroneTeleport>;
    } else if constexpr (N == BHV_N_DRONENODEADDSYNCCOUNT) {
        return &vseAddNative<&bhvnDroneNodeAddSyncCount>;
    } else if constexpr (N == BHV_N_PLAYERKILL) {
        return &vseAddNative<&bhvnPlayerKill>;
    } else if constexpr (N == BHV_N_PLAYERRESET) {
        return &vseAddNative<&bhvnPlayerReset>;
    } else if constexpr (N == BHV_N_POWERUPADDLIFE) {
        return &vseAddNative<&bhvnPowerUpAddLife>;
    } else if constexpr (N == BHV_N_POWERUPADDBATTERY) {
        return &vseAddNative<&bhvnPowerUpAddBattery>;
    } else if constexpr (N == BHV_N_PLAYERSETENTITIES) {
        return &vseAddNative<&bhvnPlayerSetEntities>;
    } else if constexpr (N == BHV_N_PLAYERISHIDDENSOMEWHERE) {
        return &vseAddNative<&bhvnPlayerIsHiddenSomewhere>;
    } else if constexpr (N == BHV_N_PLAYERISHIDDENINSHADOW) {
        return &vseAddNative<&bhvnPlayerIsHiddenInShadow>;
    } else if constexpr (N == BHV_N_PLAYERENABLEFATALITIES) {
        return &vseAddNative<&bhvnPlayerEnableFatalities>;
    } else if constexpr (N == BHV_N_PLAYERTELEPORT) {
        return &vseAddNative<&bhvnPlayerTeleport>;
    } else if constexpr (N == BHV_N_PLAYEREXCLUDECOLLIDE) {
        return &vseAddNative<&bhvnPlayerExcludeCollide>;
    } else if constexpr (N == BHV_N_PLAYERSTOPPUSHPULL) {
        return &vseAddNative<&bhvnPlayerStopPushPull>;
    } else if constexpr (N == BHV_N_PLAYERSETCUSTOMSTATE) {
        return &vseAddNative<&bhvnPlayerSetCustomState>;
    } else if constexpr (N == BHV_N_PLAYERSETCUSTOMPOSITION) {
        return &vseAddNative<&bhvnPlayerSetCustomPosition>;
    } else if constexpr (N == BHV_N_PLAYERSETCUSTOMDIRECTION) {
        return &vseAddNative<&bhvnPlayerSetCustomDirection>;
    } else if constexpr (N == BHV_N_PLAYERSETCUSTOMVISIBILITY) {
        return &vseAddNative<&bhvnPlayerSetCustomVisibility>;
    } else if constexpr (N == BHV_N_PLAYERCUSTOMPLAYCUTSCENE) {
        return &vseAddNative<&bhvnPlayerCustomPlayCutScene>;
    } else if constexpr (N == BHV_N_PLAYERCUSTOMPLAYCUTSCENESEGMENT) {
        return &vseAddNative<&bhvnPlayerCustomPlayCutSceneSegment>;
    } else if constexpr (N == BHV_N_PLAYERISCOLLECTEDMESH) {
        return &vseAddNative<&bhvnPlayerIsCollectedMesh>;
    } else if constexpr (N == BHV_N_PLAYERADDCOLLECTEDMESH) {
        return &vseAddNative<&bhvnPlayerAddCollectedMesh>;
    } else if constexpr (N == BHV_N_PLAYERDELETECOLLECTED) {
        return &vseAddNative<&bhvnPlayerDeleteCollected>;
    } else if constexpr (N == BHV_N_PLAYERGETLIFE) {
        return &vseAddNative<&bhvnPlayerGetLife>;
    } else if constexpr (N == BHV_N_PLAYERSETHAIRTELAPSECOEF) {
        return &vseAddNative<&bhvnPlayerSetHairTElapseCoef>;
    } else if constexpr (N == BHV_N_PLAYERSELECTSKIN) {
        return &vseAddNative<&bhvnPlayerSelectSkin>;
    } else if constexpr (N == N_AddRel) {
        return &vseAddNative<&PowerUpAddRel>;
    } else if constexpr (N == N_AddDbg) {
        return &vseAddNative<&PowerUpAddDbg>;
    } else if constexpr (N == N_PowerUpDelete) {
        return &vseAddNative<&PowerUpDelete>;
    } else if constexpr (N == N_PowerUpGetCount) {
        return &vseAddNative<&PowerUpGetCount>;
    } else if constexpr (N == BHV_N_PLAYERDISABLEHAIR) {
        return &vseAddNative<&bhvnPlayerDisableHair>;
    } else if constexpr (N == BHV_N_GMDISABLEDEVICES) {
        return &vseAddNative<&bhvnGMDisableDevices>;
    } else if constexpr (N == BHV_N_GMDISABLEWEAPONS) {
        return &vseAddNative<&bhvnGMDisableWeapons>;
    } else if constexpr (N == BHV_N_GMRESETGEAR) {
        return &vseAddNative<&bhvnGMResetGear>;
    } else if constexpr (N == BHV_N_PLAYERISGEARACTIVE) {
        return &vseAddNative<&bhvnPlayerIsGearActive>;
    } else if constexpr (N == BHV_N_RETINALSCANNERISSCANNED) {
        return &vseAddNative<&zvbhlIsScanned>;
    } else if constexpr (N == N_PmSetRange || N == N_GrenadeSetRangeOld ||
                         N == N_ProxMineSetRange || N == N_GrenadeSetRange ||
                         N == N_PickObjectSetParam || N == N_Reboot || N >= N_FakeFirst) {
        // The last test is open-ended and takes in every number from N_FakeFirst up, so a real
        // native added after that point needs its branch above this one.
        return &vseAddNative<&Nothing>;
    } else {
        // Instantiated once per unbuilt number, so each has a separate function and its own name
        // in the trace.
        return &vseAddNative<&Pending<N>>;
    }
}

template <size_t... I>
constexpr std::array<AddFn, sizeof...(I)> makeTable(std::index_sequence<I...>) {
    // Expands to addFor<0>(), addFor<1>() and so on, which puts each entry at the index equal to
    // its native number. That is what keeps kAdd in step with kNames.
    return {addFor<int(I)>()...};
}

constexpr std::array<AddFn, BHV_NUM_NATIVES> kAdd =
    makeTable(std::make_index_sequence<BHV_NUM_NATIVES>{});

void addRange(int first, int end) {
    sVSEENGINE* engine = qenVSSvc_Level().engine;
    // Without an engine nothing in the span is registered, and the caller is not told except
    // through the console.
    if (!engine) {
        hlpERROR("no level script engine for the game natives");
        return;
    }
    // The end is exclusive, so neighbouring spans can share a boundary number. The same n selects
    // the registering function and the name, and the natives go in by ascending number.
    for (int n = first; n < end; ++n) {
        kAdd[n](engine, kNames[n]);
    }
}

} // namespace

// The entry point for natives implemented in other files. It drops a number outside the table,
// which traceOnce would otherwise use to index gTraced and kNames.
void bhvNativeTraceOnce(int native, const char* why) {
    if (native >= 0 && native < BHV_NUM_NATIVES) {
        traceOnce(native, why);
    }
}

// Registers numbers 113 to 169 alone. bhvInitializeSymbols already calls it, so a caller that runs
// both would register this block twice.
void NpcNgExportScriptFct() {
    addRange(N_GuardFirst, N_GuardEnd);
}

void bhvInitializeSymbols() {
    // Cleared before registration so that each native may report once more in the new level;
    // otherwise a complaint from an earlier level would silence the same native here.
    for (bool& traced : gTraced) {
        traced = false;
    }
    // The three spans meet without gap or overlap: 0 to 112, 113 to 169, then 170 to the end. Each
    // native is thus registered once and in numeric order. If the engine is missing, each span
    // notices it separately and the console shows the message three times.
    addRange(0, N_GuardFirst);
    NpcNgExportScriptFct();
    addRange(N_GuardEnd, BHV_NUM_NATIVES);
}
