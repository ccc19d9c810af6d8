/*
 * Stands in for the player's mounted gun calls: the recorder installs itself on construction,
 * stores what the player sets in the gun's own fields and logs those calls. The getters answer
 * from the gun without logging. A gun passed in must really be a RecordingMountedGun, because Of
 * only reinterprets the pointer.
 */
#include "support/MountedGunFakes.h"

#include <cstdio>
#include <string>

#include "CORE/Gdb/QenDelMorMesh.h"
#include "support/PlayerFakes.h"
#include "support/TargetFakes.h"

sQENZVCLASS RecordingMountedGun::UCID = fakeClassOf<RecordingMountedGun>(BHVCLASS_M60);

RecordingMountedGuns::RecordingMountedGuns(PlayerRecorder& rec) : rec_(rec) {
    previous_ = plrPendingGunInstall(this);
}

RecordingMountedGuns::~RecordingMountedGuns() {
    // Puts back what was installed before, so nested recorders must be destroyed in reverse order
    // of creation.
    plrPendingGunInstall(previous_);
}

void RecordingMountedGuns::SetGunDirection(ZVBhv_M60* gun, const MTH_VECTOR3& d) {
    Of(gun)->direction = d;
    char name[96];
    std::snprintf(name, sizeof name, "M60.SetGunDirection(%.3f,%.3f,%.3f)", d.x, d.y, d.z);
    rec_.Log(name);
}

const sMTHMATRIX43* RecordingMountedGuns::GunMatrix(ZVBhv_M60* gun) {
    return &Of(gun)->VtGetXFormPtr()->Ref;
}

struct QEN_OBJECT_DELMORMESH* RecordingMountedGuns::GunMesh(ZVBhv_M60* gun) {
    sQENOBJECT* o = Of(gun)->GetObject();
    return o->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get())
               : nullptr;
}

void RecordingMountedGuns::SetActive(ZVBhv_M60* gun, int on) {
    Of(gun)->active = on;
    rec_.Log(on ? "M60.OnActivate" : "M60.OnDeactivate");
}

float RecordingMountedGuns::AngleLimit(ZVBhv_M60* gun, int which) {
    return Of(gun)->limits[which == 0 ? 0 : 1];
}

void RecordingMountedGuns::SetFlag(ZVBhv_M60* gun, int on) {
    RecordingMountedGun* g = Of(gun);
    // Changes bit 0 alone; flags 0x5 switched off becomes 0x4.
    g->flags = on ? (g->flags | 0x1u) : (g->flags & ~0x1u);
    rec_.Log("M60.SetFlag:" + std::to_string(on));
}
