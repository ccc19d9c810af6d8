/*
 * Script entry points that act on the player in slot 0 of pZVPlayers. Nearly all of them resolve
 * the player through PlayerFor, answer 0 when there is none, and otherwise set a control flag,
 * store a value or call one of the player's methods. Shared-data indices pass through Entry, which
 * checks the type before a caller casts the result. The cut-scene natives share PlayCutScene and
 * the collected-mesh natives share WithScene. Plain actions answer 1, while queries hand back the
 * player's own answer.
 */
#include "BHVLIB/BhvNativesPlayer.h"

#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/BhvNativesObject.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_SD.h"

namespace {

// The bit handed to SetCustomState; a script's nonzero "invisible" of whatever value collapses to
// this single bit.
constexpr unsigned kCustomInvisible = 0x4;

ZVBhv_Player* PlayerFor(int native) {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        bhvNativeTraceOnce(native, "no player in the level, answers 0");
    }
    return player;
}

// Callers test this after PlayerFor in one short-circuited condition, so a missing player is
// traced alone and a null vector is never dereferenced.
bool Vector(const MTH_VECTOR3* v, int native) {
    if (!v) {
        bhvNativeTraceOnce(native, "null vector, ignored");
    }
    return v != nullptr;
}

// A script's shared-data index must name loaded data of the kind the native uses.
void* Entry(int index, uint32_t kind, int native) {
    // The type test is what makes the callers' static_cast from void* valid: an entry of another
    // kind would be read with the wrong layout.
    sGDBENTRIE* entry = qenSD_GetEntrieAt(index);
    if (!entry || entry->type != kind) {
        bhvNativeTraceOnce(native, "shared-data index of another kind, ignored");
        return nullptr;
    }
    // The callers ask for GDB_TYPE_MBA or GDB_TYPE_MBR only, so whatever is not MBA is fetched as
    // a mesh. A third kind would need its own branch here.
    return kind == GDB_TYPE_MBA ? qenSD_GetMBAAt(index) : qenSD_GetDelMorMeshAt(index);
}

// The cut-scene object's behaviour when it is a cut-scene camera or derives from one.
ZVBhv_SimpleCutsceneCam* CutsceneCam(sQENOBJECT* object, int native) {
    uint8_t id[16];
    bhvClassIdBytes(BHVCLASS_SimpleCutsceneCam, id);
    ZVBehaviour* bhv = bhvInstance(object);
    // Climbs from the behaviour's own class through its parents, comparing the 16 id bytes, so a
    // derived camera matches at a later step. An object without a behaviour starts the loop at
    // null and falls through to the trace.
    for (const sQENZVCLASS* c = bhv ? &bhv->GetUCID() : nullptr; c; c = c->pParent) {
        if (std::memcmp(c->ClassId, id, sizeof id) == 0) {
            // This cast adjusts no address, so it relies on ZVBehaviour lying at the very start of
            // the camera class.
            return reinterpret_cast<ZVBhv_SimpleCutsceneCam*>(bhv);
        }
    }
    bhvNativeTraceOnce(native, "object is no cut-scene camera, ignored");
    return nullptr;
}

int PlayCutScene(int package, int animation, sQENOBJECT* cutscene, int whole, int native) {
    ZVBhv_Player* player = PlayerFor(native);
    if (!player) {
        return 0;
    }
    auto* set = static_cast<sGDBMBA*>(Entry(package, GDB_TYPE_MBA, native));
    // Both arguments are looked up before either is tested, so a call that is wrong in both
    // reports both.
    ZVBhv_SimpleCutsceneCam* camera = CutsceneCam(cutscene, native);
    if (!set || !camera) {
        return 0;
    }
    player->CustomPlayCutScene(animation, set, camera, whole);
    return 1;
}

// Runs op only when the player and the scene both exist, and returns op's answer unchanged. A 0
// can therefore mean no player, a wrong index or the operation's own 0.
template <class Op> int WithScene(int model, int native, Op op) {
    ZVBhv_Player* player = PlayerFor(native);
    if (!player) {
        return 0;
    }
    auto* scene = static_cast<_GDB_DELMOR_SCENE*>(Entry(model, GDB_TYPE_MBR, native));
    return scene ? op(player, scene) : 0;
}

} // namespace

int bhvnPlayerKill() {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERKILL);
    if (!player) {
        return 0;
    }
    player->Kill();
    return 1;
}

int bhvnPlayerReset(MTH_VECTOR3* position, MTH_VECTOR3* direction) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERRESET);
    if (!player || !Vector(position, BHV_N_PLAYERRESET) || !Vector(direction, BHV_N_PLAYERRESET)) {
        return 0;
    }
    // The vectors are copied, so the script's pointers need not outlive the call. The flag goes up
    // last, when both values are in place; this call itself moves nothing, whereas
    // bhvnPlayerTeleport calls the player's Teleport at once.
    player->ResetPosition = *position;
    player->ResetDirection = *direction;
    player->ControlFlags |= PLR_CONTROL_SCRIPTRESET;
    return 1;
}

int bhvnPowerUpAddLife(float fraction) {
    ZVBhv_Player* player = PlayerFor(BHV_N_POWERUPADDLIFE);
    return player ? player->AddLife(fraction) : 0;
}

int bhvnPowerUpAddBattery(float fraction) {
    ZVBhv_Player* player = PlayerFor(BHV_N_POWERUPADDBATTERY);
    return player ? player->AddBattery(fraction) : 0;
}

int bhvnPlayerSetEntities(int active) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERSETENTITIES);
    if (!player) {
        return 0;
    }
    // The flag has the opposite sense to the argument: active clears NOPERCEPTION, 0 sets it.
    player->ControlFlags = active ? (player->ControlFlags & ~PLR_CONTROL_NOPERCEPTION)
                                  : (player->ControlFlags | PLR_CONTROL_NOPERCEPTION);
    return 1;
}

int bhvnPlayerIsHiddenSomewhere() {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERISHIDDENSOMEWHERE);
    return player ? player->IsHiddenSomewhere() : 0;
}

int bhvnPlayerIsHiddenInShadow() {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERISHIDDENINSHADOW);
    return player ? player->IsHiddenInShadow() : 0;
}

int bhvnPlayerEnableFatalities(int enable) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERENABLEFATALITIES);
    if (!player) {
        return 0;
    }
    // Only bit 0 of the argument counts, so 3 enables and 2 disables, unlike the other switches
    // here that take any nonzero value as on.
    player->ControlFlags = (enable & 1) ? (player->ControlFlags | PLR_CONTROL_FATALITIES)
                                        : (player->ControlFlags & ~PLR_CONTROL_FATALITIES);
    return 1;
}

int bhvnPlayerTeleport(MTH_VECTOR3* position, MTH_VECTOR3* direction) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERTELEPORT);
    if (!player) {
        return 0;
    }
    player->Teleport(position, direction);
    return 1;
}

int bhvnPlayerExcludeCollide(sQENOBJECT* object) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYEREXCLUDECOLLIDE);
    if (!player) {
        return 0;
    }
    player->ExcludeCollide(object);
    return 1;
}

int bhvnPlayerStopPushPull() {
    // The player serves only as a gate, since StopPushPull is static and needs no instance.
    if (!PlayerFor(BHV_N_PLAYERSTOPPUSHPULL)) {
        return 0;
    }
    ZVBhv_Player::StopPushPull();
    return 1;
}

int bhvnPlayerSetCustomState(int on, int invisible) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERSETCUSTOMSTATE);
    if (!player) {
        return 0;
    }
    player->SetCustomState(on, invisible ? kCustomInvisible : 0);
    return 1;
}

int bhvnPlayerSetCustomPosition(MTH_VECTOR3* position) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERSETCUSTOMPOSITION);
    if (!player || !Vector(position, BHV_N_PLAYERSETCUSTOMPOSITION)) {
        return 0;
    }
    player->CustomSetPosition(*position);
    return 1;
}

int bhvnPlayerSetCustomDirection(MTH_VECTOR3* direction) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERSETCUSTOMDIRECTION);
    if (!player || !Vector(direction, BHV_N_PLAYERSETCUSTOMDIRECTION)) {
        return 0;
    }
    // The answer is the player's own, so 0 may also come from CustomSetDirection; the position
    // native above answers 1 once its checks pass.
    return player->CustomSetDirection(*direction);
}

int bhvnPlayerSetCustomVisibility(int on) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERSETCUSTOMVISIBILITY);
    if (!player) {
        return 0;
    }
    player->CustomSetVisibility(on);
    return 1;
}

int bhvnPlayerCustomPlayCutScene(int package, int animation, sQENOBJECT* cutscene) {
    // The 1 asks for the whole scene; the segment native below passes 0 and otherwise differs only
    // in the number it traces under.
    return PlayCutScene(package, animation, cutscene, 1, BHV_N_PLAYERCUSTOMPLAYCUTSCENE);
}

int bhvnPlayerCustomPlayCutSceneSegment(int package, int animation, sQENOBJECT* cutscene) {
    return PlayCutScene(package, animation, cutscene, 0, BHV_N_PLAYERCUSTOMPLAYCUTSCENESEGMENT);
}

int bhvnPlayerIsCollectedMesh(int model) {
    return WithScene(model, BHV_N_PLAYERISCOLLECTEDMESH,
                     [](ZVBhv_Player* p, _GDB_DELMOR_SCENE* s) { return p->IsCollected(s); });
}

int bhvnPlayerAddCollectedMesh(int model) {
    return WithScene(
        model, BHV_N_PLAYERADDCOLLECTEDMESH,
        [](ZVBhv_Player* p, _GDB_DELMOR_SCENE* s) { return p->AddCollected(s, nullptr); });
}

int bhvnPlayerDeleteCollected(int model) {
    return WithScene(model, BHV_N_PLAYERDELETECOLLECTED,
                     [](ZVBhv_Player* p, _GDB_DELMOR_SCENE* s) { return p->DeleteCollected(s); });
}

float bhvnPlayerGetLife() {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERGETLIFE);
    // A script cannot tell a missing player from one whose life is 0.0.
    return player ? player->GetLife() : 0.0f;
}

int bhvnPlayerSetCastRTShadow(sQENOBJECT* object, int cast) {
    // The slot is read directly, without PlayerFor's trace, because 0 is an ordinary answer here:
    // it tells the caller that the object is not the player's.
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!object || !player || player->GetObject() != object) {
        return 0;
    }
    // Inverted again: casting clears the "no shadow" flag.
    player->ControlFlags = cast ? (player->ControlFlags & ~PLR_CONTROL_SCRIPTNOSHADOW)
                                : (player->ControlFlags | PLR_CONTROL_SCRIPTNOSHADOW);
    return 1;
}

int bhvnPlayerDisableHair(int disable) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERDISABLEHAIR);
    if (!player) {
        return 0;
    }
    player->Gear.DisableHair(disable);
    return 1;
}

int bhvnPlayerSetHairTElapseCoef(float coef) {
    if (!PlayerFor(BHV_N_PLAYERSETHAIRTELAPSECOEF)) {
        return 0;
    }
    // One value for all such objects rather than a field of this player, so it is not tied to the
    // player that was checked above.
    PlayerDynamicObject_Common::TElapseCoef = coef;
    return 1;
}

int bhvnPlayerSelectSkin(const char* name) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERSELECTSKIN);
    // Two different failures come back: 0 when there is no player, -1 when no model was selected.
    return player ? bhvnMeshSelectSkin(player->GetObject(), name) : 0;
}

int bhvnGMDisableDevices(int disable) {
    ZVBhv_Player* player = PlayerFor(BHV_N_GMDISABLEDEVICES);
    if (!player) {
        return 0;
    }
    player->Gear.BlockAllDevices(disable);
    return 1;
}

int bhvnGMDisableWeapons(int disable) {
    ZVBhv_Player* player = PlayerFor(BHV_N_GMDISABLEWEAPONS);
    if (!player) {
        return 0;
    }
    player->Gear.BlockAllWeapons(disable);
    return 1;
}

int bhvnGMResetGear() {
    ZVBhv_Player* player = PlayerFor(BHV_N_GMRESETGEAR);
    if (!player) {
        return 0;
    }
    ZVBhv_PlayerGear& gear = player->Gear;
    // The gear is torn down and built again for the same player, and only then are the slots
    // emptied. The loops must follow Create, or anything it puts into a slot would survive the
    // reset.
    gear.Destroy();
    gear.Create(player);
    for (ZVBhv_PlayerGear_Weapon& w : gear.Weapons) {
        w.Type = -1;
        w.Ammo = 0;
    }
    for (ZVBhv_PlayerGear_Device& d : gear.Devices) {
        d.Type = -1;
        d.Refills = 0;
    }
    return 1;
}

int bhvnPlayerIsGearActive(int gearId) {
    ZVBhv_Player* player = PlayerFor(BHV_N_PLAYERISGEARACTIVE);
    return player ? player->Gear.IsGearActive(gearId) : 0;
}
