/*
 * Gives the game manager small weak bodies to link against, which mostly do no more than pass
 * their name to gmPendingCall. From there the call goes to the one installed recorder, whose
 * answer becomes the result, or ends at once with the caller's fallback. The inventory's Back also
 * changes the pause state itself. The recorder with its user pointer, and the items text box with
 * its size, are file-wide pairs that are set together and stay in force until replaced.
 */
#include "BHVLIB/GameManagerPending.h"

#include <bit>
#include <cstdio>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/CMenu_DelMorMesh.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/Aud/AudContext.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {
GM_PENDING_RECORDER gRecorder = nullptr;
void* gUser = nullptr;
} // namespace

// Only the previous recorder is answered, not its user pointer, so a caller that means to put the
// old pair back must have kept that pointer itself. A null recorder brings the fallbacks back.
GM_PENDING_RECORDER gmPendingInstall(GM_PENDING_RECORDER recorder, void* user) {
    GM_PENDING_RECORDER previous = gRecorder;
    gRecorder = recorder;
    gUser = user;
    return previous;
}

// The fallback counts only without a recorder. An installed recorder decides the result alone, so
// one that answers 0 to everything also turns a fallback of 1 into 0.
int gmPendingCall(const char* call, int arg, const char* text, int fallback) {
    return gRecorder ? gRecorder(gUser, call, arg, text) : fallback;
}

DV_PENDING ZVBhv_SpyCam* pCurrentActiveSpyCam = nullptr;

// --- Game flow -------------------------------------------------------------------------------

// --- HUD and in-game menus -------------------------------------------------------------------

namespace {
char gItemsText[DM_INVENTORY_ITEMS_TEXT] = {};
// Borrowed, not copied: the buffer must outlive its use here or be replaced through
// gmPendingSetItemsBox first.
char* gItemsBox = nullptr;
size_t gItemsBoxSize = 0;
} // namespace

// Pointer and size hang on the same test, so they describe the same buffer. The size is written
// without a check, so it must not be null.
DV_PENDING char* dmInventoryItemsText(size_t* size) {
    *size = gItemsBox ? gItemsBoxSize : sizeof gItemsText;
    return gItemsBox ? gItemsBox : gItemsText;
}

void gmPendingSetItemsBox(char* buffer, size_t size) {
    gItemsBox = buffer;
    gItemsBoxSize = buffer ? size : 0;
}

DV_PENDING void DM_Inventory::Setup() {
    gmPendingCall("Inventory.Setup");
}
DV_PENDING void DM_Inventory::ResetItems() {
    gmPendingCall("Inventory.ResetItems");
}
DV_PENDING void DM_Inventory::Update(float) {
    gmPendingCall("Inventory.Update");
}
DV_PENDING void DM_Inventory::Draw() {
    gmPendingCall("Inventory.Draw");
}
DV_PENDING void DM_Inventory::Select() {
    gmPendingCall("Inventory.Select");
}
// Closes the screen as the pause screen does outside editing, so START opens and closes it.
DV_PENDING void DM_Inventory::Back() {
    // The call is recorded before any state changes, so a recorder still sees the inventory flag
    // as it was on entry. The pitch is set from the Pitch member, 1.0 unless changed, and only
    // when an audio context exists.
    gmPendingCall("Inventory.Back");
    ZVBhv_GameManager::Flags &= ~ZVBHV_GM_FLAG_INVENTORY;
    ZVBhv_GameManager::PauseGame(0);
    if (pAudContext) {
        pAudContext->SetGlobalPitch(Pitch);
    }
}
DV_PENDING void DM_Inventory::ResetMenus() {
    gmPendingCall("Inventory.ResetMenus");
}
DV_PENDING void DM_Inventory::InvitePlayerToSave() {
    gmPendingCall("Inventory.InvitePlayerToSave");
}
DV_PENDING void DM_Inventory::ClearObjective(int textId) {
    gmPendingCall("Inventory.ClearObjective", textId);
}
DV_PENDING void DM_Inventory::RemoveObjective(int textId) {
    gmPendingCall("Inventory.RemoveObjective", textId);
}
DV_PENDING void DM_Inventory::AddObjective(int textId) {
    gmPendingCall("Inventory.AddObjective", textId);
}

DV_PENDING int DM_BootCheck::m_bControllerCheckDone = 0;

// --- Particles, security, weapons, guards, props ---------------------------------------------

DV_PENDING sGDBMLT* ZVBhv_SecurityGuardNg::pMltStandard = nullptr;

DV_PENDING void ZVBhv_ProjectileBasic::InitProjectileBasic() {
    gmPendingCall("ProjectileBasic.InitProjectileBasic");
}
DV_PENDING void ZVBhv_ProjectileBasic::EndProjectileBasic() {
    gmPendingCall("ProjectileBasic.EndProjectileBasic");
}
DV_PENDING int ZVBhv_ProjectileBasic::m_DebrisBudget = 0;
DV_PENDING int ZVBhv_ProjectileBasic::m_BloodBudget = 0;

DV_PENDING void ZVBhv_Grenade::GrenadeEffectInit() {
    gmPendingCall("Grenade.GrenadeEffectInit");
}
DV_PENDING void ZVBhv_Grenade::GrenadeEffectUpdate(float) {
    gmPendingCall("Grenade.GrenadeEffectUpdate");
}
DV_PENDING int ZVBhv_Grenade::GrenadeEffectCheckVisibility(const MTH_VECTOR3& from,
                                                           const MTH_VECTOR3& to) {
    // Six floats printed with %g take at most 12 characters each, as in -1.23457e+38. With five
    // separators and the terminator that is 78 bytes, so 96 hold any pair of points.
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g,%g>%g,%g,%g", double(from.x), double(from.y),
                  double(from.z), double(to.x), double(to.y), double(to.z));
    // The text lives on this stack frame, so a recorder that keeps it must copy it. From (1,2,3)
    // to (4,5.5,6) it reads 1,2,3>4,5.5,6. The fallback of 1 reports a clear line, with no smoke
    // in the way.
    return gmPendingCall("Grenade.GrenadeEffectCheckVisibility", 0, text, 1);
}
DV_PENDING int ZVBhv_Grenade::m_nJammActive = 0;
DV_PENDING int ZVBhv_Grenade::m_nSmokeActive = 0;
DV_PENDING int ZVBhv_Grenade::m_nFragActive = 0;
DV_PENDING int ZVBhv_ProximityMine::m_nProxActive = 0;
DV_PENDING int ZVBhv_ProximityMine::m_nRemoteActive = 0;

DV_PENDING uint32_t ZVBhv_DeadNpcNg::m_FrameNumber = 0;
DV_PENDING void ZVBhv_DeadNpcNg::DeleteBlood(ZVBhv_BloodEntity*) {
    gmPendingCall("DeadNpcNg.DeleteBlood");
}

DV_PENDING uint32_t ZVBhv_PowerUp::nPowerUp = 0;
DV_PENDING uint32_t ZVBhv_Searchable::m_FrameCounter = 0;
