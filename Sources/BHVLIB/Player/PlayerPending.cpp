#include "BHVLIB/Player/PlayerPending.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Fusion.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {

PLR_PENDING_RECORDER gRecorder = nullptr;
void* gUser = nullptr;

// A question of the player's other parts: no until they land.
int Pending(ZVBHV_CONDITION_STATE& state, const char* call) {
    state = plrPendingCall(call) != 0.0f ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE;
    return state;
}

} // namespace

PLR_PENDING_RECORDER plrPendingInstall(PLR_PENDING_RECORDER recorder, void* user) {
    PLR_PENDING_RECORDER previous = gRecorder;
    gRecorder = recorder;
    gUser = user;
    return previous;
}

float plrPendingCall(const char* call, int arg) {
    return gRecorder ? gRecorder(gUser, call, arg) : 0.0f;
}

// --- The game manager's HUD --------------------------------------------------------------

DV_PENDING void ZVBhv_HUDEx::Hide() {
    plrPendingCall("HUDEx.Hide");
}

DV_PENDING void ZVBhv_HUDEx::Show() {
    plrPendingCall("HUDEx.Show");
}

DV_PENDING void ZVBhv_HUDEx_Element_Alert::Open() {
    plrPendingCall("HUDEx.Alert.Open");
}
DV_PENDING void ZVBhv_HUDEx_Element_Alert::Close() {
    plrPendingCall("HUDEx.Alert.Close");
}
DV_PENDING void ZVBhv_HUDEx_Element_Map::Open() {
    plrPendingCall("HUDEx.Map.Open");
}
DV_PENDING void ZVBhv_HUDEx_Element_Map::Close() {
    plrPendingCall("HUDEx.Map.Close");
}
DV_PENDING void ZVBhv_HUDEx_Element_Weapons::Open() {
    plrPendingCall("HUDEx.Weapons.Open");
}
DV_PENDING void ZVBhv_HUDEx_Element_Weapons::Close() {
    plrPendingCall("HUDEx.Weapons.Close");
}
DV_PENDING void ZVBhv_HUDEx_Element_Devices::Open() {
    plrPendingCall("HUDEx.Devices.Open");
}
DV_PENDING void ZVBhv_HUDEx_Element_Devices::Close() {
    plrPendingCall("HUDEx.Devices.Close");
}

// --- Other devices ---------------------------------------------------------------------------

DV_PENDING PlayerDevice_RetinalScanner Device_RetinalScanner;

DV_PENDING void PlayerDevice_RetinalScanner::ResetRecords() {
    plrPendingCall("RetinalScanner.ResetRecords");
}

// --- The player's components, its other steps, its states and its conditions ---------------

DV_PENDING void ZVBhv_PlayerMotionSolver::Create(ZVBhv_Player*, ZVBhv_PlayerVolume*) {
    plrPendingCall("MotionSolver.Create");
}

DV_PENDING void ZVBhv_PlayerMotionSolver::SolveMovingObjects() {
    plrPendingCall("MotionSolver.SolveMovingObjects");
}

DV_PENDING void ZVBhv_PlayerMotionSolver::SolveMovingLinks() {
    plrPendingCall("MotionSolver.SolveMovingLinks");
}

DV_PENDING void ZVBhv_PlayerMotionSolver::SolveMove(float) {
    plrPendingCall("MotionSolver.SolveMove");
}

DV_PENDING void ZVBhv_PlayerVolume::Create(ZVBhv_Player*) {
    plrPendingCall("Volume.Create");
}

DV_PENDING void ZVBhv_PlayerVolume::Set(ZVBHV_PLR_VOLUME_TYPE type) {
    plrPendingCall("Volume.Set", type);
}

DV_PENDING void ZVBhv_PlayerAnim::Destroy() {
    plrPendingCall("Anim.Destroy");
}

DV_PENDING void ZVBhv_PlayerAnim::Create(ZVBhv_Player*, sGDBMBA* package, sGDBMBA* second) {
    plrPendingCall("Anim.Create", (package ? 1 : 0) | (second ? 2 : 0));
}

DV_PENDING void ZVBhv_PlayerAnim::Update(float) {
    plrPendingCall("Anim.Update", int(UpdateFlag));
}

DV_PENDING int ZVBhv_PlayerAnim::HasCustomAnimSystem() {
    return int(plrPendingCall("Anim.HasCustomAnimSystem"));
}

DV_PENDING void ZVBhv_PlayerCamera::Create(ZVBhv_Player*, ZVBhv_PlayerVolume*) {
    plrPendingCall("Camera.Create");
}

DV_PENDING void ZVBhv_PlayerCamera::Destroy() {
    plrPendingCall("Camera.Destroy");
}

DV_PENDING void ZVBhv_PlayerCamera::Update(float, int ticks) {
    plrPendingCall("Camera.Update", ticks);
}

DV_PENDING void ZVBhv_PlayerLife::Create(ZVBhv_Player*) {
    plrPendingCall("Life.Create");
}

DV_PENDING void ZVBhv_PlayerLife::Destroy() {
    plrPendingCall("Life.Destroy");
}

DV_PENDING void ZVBhv_PlayerLife::Update(float, int ticks) {
    plrPendingCall("Life.Update", ticks);
}

DV_PENDING void ZVBhv_PlayerAlert::Create(ZVBhv_Player*) {
    plrPendingCall("Alert.Create");
}

DV_PENDING void ZVBhv_PlayerAlert::Destroy() {
    plrPendingCall("Alert.Destroy");
}

DV_PENDING void ZVBhv_PlayerAlert::Update(float, int ticks) {
    plrPendingCall("Alert.Update", ticks);
}

DV_PENDING void ZVBhv_PlayerInventory::Create(ZVBhv_Player*) {
    plrPendingCall("Inventory.Create");
}

DV_PENDING void ZVBhv_PlayerInventory::Destroy() {
    plrPendingCall("Inventory.Destroy");
}

DV_PENDING void ZVBhv_PlayerInventory::Update(float, int ticks) {
    plrPendingCall("Inventory.Update", ticks);
}

DV_PENDING void ZVBhv_PlayerShowObject::Create(ZVBhv_Player*) {
    plrPendingCall("ShowObject.Create");
}

DV_PENDING void ZVBhv_PlayerShowObject::Destroy() {
    plrPendingCall("ShowObject.Destroy");
}

DV_PENDING void ZVBhv_PlayerShowObject::Update(float) {
    plrPendingCall("ShowObject.Update");
}

DV_PENDING void ZVBhv_PlayerTarget::Create(ZVBhv_Player*) {
    plrPendingCall("Target.Create");
}

DV_PENDING void ZVBhv_PlayerTarget::Destroy() {
    plrPendingCall("Target.Destroy");
}

DV_PENDING void ZVBhv_PlayerTarget::CheckStillActive() {
    plrPendingCall("Target.CheckStillActive");
}

DV_PENDING void ZVBhv_PlayerTarget::ResetFatality() {
    plrPendingCall("Target.ResetFatality");
}

DV_PENDING void ZVBhv_PlayerTarget::Update(float, int ticks) {
    plrPendingCall("Target.Update", ticks);
}

DV_PENDING void ZVBhv_PlayerSound::Create(ZVBhv_Player*) {
    plrPendingCall("Sound.Create");
}

DV_PENDING void ZVBhv_PlayerSound::Destroy() {
    plrPendingCall("Sound.Destroy");
}

DV_PENDING void ZVBhv_PlayerSound::Update(float) {
    plrPendingCall("Sound.Update");
}

DV_PENDING void ZVBhv_PlayerGear::Create(ZVBhv_Player*) {
    plrPendingCall("Gear.Create");
}

DV_PENDING void ZVBhv_PlayerGear::Destroy() {
    plrPendingCall("Gear.Destroy");
}

DV_PENDING void ZVBhv_PlayerGear::Update60() {
    plrPendingCall("Gear.Update60");
}

DV_PENDING void ZVBhv_PlayerGear::DynObjUpdate(float) {
    plrPendingCall("Gear.DynObjUpdate");
}

DV_PENDING void ZVBhv_Player::UpdateInput() {
    plrPendingCall("Player.UpdateInput");
}

DV_PENDING void ZVBhv_Player::ManageCustomState() {
    plrPendingCall("Player.ManageCustomState");
}

DV_PENDING void ZVBhv_Player::ManageCloseUpState() {
    plrPendingCall("Player.ManageCloseUpState");
}

DV_PENDING void ZVBhv_Player::ManageStaticCam() {
    plrPendingCall("Player.ManageStaticCam");
}

DV_PENDING void ZVBhv_Player::ManageReset() {
    plrPendingCall("Player.ManageReset");
}

DV_PENDING void ZVBhv_Player::ManageFirstPersonGun() {
    plrPendingCall("Player.ManageFirstPersonGun");
}

DV_PENDING void ZVBhv_Player::ManageWater(float) {
    plrPendingCall("Player.ManageWater");
}

DV_PENDING void ZVBhv_Player::StoreNodeMatrix() {
    plrPendingCall("Player.StoreNodeMatrix");
}

DV_PENDING void ZVBhv_Player::UpdateGeometry() {
    plrPendingCall("Player.UpdateGeometry");
}

DV_PENDING void ZVBhv_Player::RopeUpdate(float) {
    plrPendingCall("Player.RopeUpdate");
}

DV_PENDING void ZVBhv_Player::ThrowUpdate(float) {
    plrPendingCall("Player.ThrowUpdate");
}

DV_PENDING void ZVBhv_Player::ManageThrowingCurve() {
    plrPendingCall("Player.ManageThrowingCurve");
}

DV_PENDING void ZVBhv_Player::LightsCreate() {
    plrPendingCall("Player.LightsCreate");
}

DV_PENDING void ZVBhv_Player::LightsDestroy() {
    plrPendingCall("Player.LightsDestroy");
}

DV_PENDING void ZVBhv_Player::InitFatalityBoxes() {
    plrPendingCall("Player.InitFatalityBoxes");
}

DV_PENDING void ZVBhv_Player::EntityInit() {
    plrPendingCall("Player.EntityInit");
}

DV_PENDING void ZVBhv_Player::EntityUpdate(float) {
    plrPendingCall("Player.EntityUpdate");
}

DV_PENDING void ZVBhv_Player::EntityDestroy() {
    plrPendingCall("Player.EntityDestroy");
}

DV_PENDING void ZVBhv_Player::SetContinueData(MTH_VECTOR3*, MTH_VECTOR3*) {
    plrPendingCall("Player.SetContinueData");
}

DV_PENDING void ZVBhv_Player::ManageDodgeMode(float*) {
    plrPendingCall("Player.ManageDodgeMode");
}

DV_PENDING void ZVBhv_Player::UpdateVisualPosition(int ticks) {
    plrPendingCall("Player.UpdateVisualPosition", ticks);
}

DV_PENDING int ZVBhv_Player::ManagePlayMessage(float) {
    return int(plrPendingCall("Player.ManagePlayMessage"));
}

DV_PENDING void ZVBhv_PlayerState::SearchNPCs() {
    plrPendingCall("State.SearchNPCs");
}

DV_PENDING void ZVBhv_PlayerState_Fusion::PlasmaUpdate() {
    plrPendingCall("Fusion.PlasmaUpdate");
}

DV_PENDING void ZVBhv_Player::Draw(sQENOBJECT* object) {
    plrPendingCall("Player.Draw");
    sQENVTABLE* typeTable = object->pVTable->GetVTablePtr(object);
    typeTable->Draw(object);
}

DV_PENDING int ZVBhv_PlayerCondition_PlayHint::Evaluate(void*) {
    return Pending(state, "Condition.PlayHint");
}
DV_PENDING int ZVBhv_PlayerCondition_IsCollidingWithDangerousSurface::Evaluate(void*) {
    return Pending(state, "Condition.IsCollidingWithDangerousSurface");
}
DV_PENDING int ZVBhv_PlayerCondition_PushPullPossible::Evaluate(void*) {
    return Pending(state, "Condition.PushPullPossible");
}
DV_PENDING int ZVBhv_PlayerCondition_GotoLadderUp::Evaluate(void*) {
    return Pending(state, "Condition.GotoLadderUp");
}
DV_PENDING int ZVBhv_PlayerCondition_GotoLookAt::Evaluate(void*) {
    return Pending(state, "Condition.GotoLookAt");
}
DV_PENDING int ZVBhv_PlayerCondition_GotoLadderDown::Evaluate(void*) {
    return Pending(state, "Condition.GotoLadderDown");
}
DV_PENDING int ZVBhv_PlayerCondition_GotoPipeUp::Evaluate(void*) {
    return Pending(state, "Condition.GotoPipeUp");
}
DV_PENDING int ZVBhv_PlayerCondition_GotoPipeDown::Evaluate(void*) {
    return Pending(state, "Condition.GotoPipeDown");
}
DV_PENDING int ZVBhv_PlayerCondition_IsInFirstPerson::Evaluate(void*) {
    return Pending(state, "Condition.IsInFirstPerson");
}
DV_PENDING int ZVBhv_PlayerCondition_IsDead::Evaluate(void*) {
    return Pending(state, "Condition.IsDead");
}
DV_PENDING int ZVBhv_PlayerCondition_CrouchPressed::Evaluate(void*) {
    return Pending(state, "Condition.CrouchPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ViewPressed::Evaluate(void*) {
    return Pending(state, "Condition.ViewPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_FatalityPossible::Evaluate(void*) {
    return Pending(state, "Condition.FatalityPossible");
}
DV_PENDING int ZVBhv_PlayerCondition_InventoryPressed::Evaluate(void*) {
    return Pending(state, "Condition.InventoryPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ResetPressed::Evaluate(void*) {
    return Pending(state, "Condition.ResetPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ContinuePressed::Evaluate(void*) {
    return Pending(state, "Condition.ContinuePressed");
}
DV_PENDING int ZVBhv_PlayerCondition_CheckVolume::Evaluate(void*) {
    return Pending(state, "Condition.CheckVolume");
}
DV_PENDING int ZVBhv_PlayerCondition_CheckVolumeHeight::Evaluate(void*) {
    return Pending(state, "Condition.CheckVolumeHeight");
}
DV_PENDING int ZVBhv_PlayerCondition_OnGround::Evaluate(void*) {
    return Pending(state, "Condition.OnGround");
}
DV_PENDING int ZVBhv_PlayerCondition_RopeAlongPossible::Evaluate(void*) {
    return Pending(state, "Condition.RopeAlongPossible");
}
DV_PENDING int ZVBhv_PlayerCondition_RopePossible::Evaluate(void*) {
    return Pending(state, "Condition.RopePossible");
}
DV_PENDING int ZVBhv_PlayerCondition_CeilingEnablesJump::Evaluate(void*) {
    return Pending(state, "Condition.CeilingEnablesJump");
}
DV_PENDING int ZVBhv_PlayerCondition_VolumeEnabled::Evaluate(void*) {
    return Pending(state, "Condition.VolumeEnabled");
}
DV_PENDING int ZVBhv_PlayerCondition_ArmTouched::Evaluate(void*) {
    return Pending(state, "Condition.ArmTouched");
}
DV_PENDING int ZVBhv_PlayerCondition_ShootTouched::Evaluate(void*) {
    return Pending(state, "Condition.ShootTouched");
}
DV_PENDING int ZVBhv_PlayerCondition_ShootPressed::Evaluate(void*) {
    return Pending(state, "Condition.ShootPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_EquipWeaponTouched::Evaluate(void*) {
    return Pending(state, "Condition.EquipWeaponTouched");
}
DV_PENDING int ZVBhv_PlayerCondition_ActionDeviceTouched::Evaluate(void*) {
    return Pending(state, "Condition.ActionDeviceTouched");
}
DV_PENDING int ZVBhv_PlayerCondition_MessagePressed::Evaluate(void*) {
    return Pending(state, "Condition.MessagePressed");
}
DV_PENDING int ZVBhv_PlayerCondition_MessageTouched::Evaluate(void*) {
    return Pending(state, "Condition.MessageTouched");
}
DV_PENDING int ZVBhv_PlayerCondition_ActionItemPressed::Evaluate(void*) {
    return Pending(state, "Condition.ActionItemPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ActionItemTouched::Evaluate(void*) {
    return Pending(state, "Condition.ActionItemTouched");
}
DV_PENDING int ZVBhv_PlayerCondition_MovePressed::Evaluate(void*) {
    return Pending(state, "Condition.MovePressed");
}
DV_PENDING int ZVBhv_PlayerCondition_MoveForwardPressed::Evaluate(void*) {
    return Pending(state, "Condition.MoveForwardPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_MoveBackwardPressed::Evaluate(void*) {
    return Pending(state, "Condition.MoveBackwardPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_MoveLeftPressed::Evaluate(void*) {
    return Pending(state, "Condition.MoveLeftPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_StrafeLeftPressed::Evaluate(void*) {
    return Pending(state, "Condition.StrafeLeftPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_StrafeRightPressed::Evaluate(void*) {
    return Pending(state, "Condition.StrafeRightPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_MoveRightPressed::Evaluate(void*) {
    return Pending(state, "Condition.MoveRightPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ClimbMoveForwardPressed::Evaluate(void*) {
    return Pending(state, "Condition.ClimbMoveForwardPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ClimbMoveBackwardPressed::Evaluate(void*) {
    return Pending(state, "Condition.ClimbMoveBackwardPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ClimbMoveLeftPressed::Evaluate(void*) {
    return Pending(state, "Condition.ClimbMoveLeftPressed");
}
DV_PENDING int ZVBhv_PlayerCondition_ClimbMoveRightPressed::Evaluate(void*) {
    return Pending(state, "Condition.ClimbMoveRightPressed");
}
