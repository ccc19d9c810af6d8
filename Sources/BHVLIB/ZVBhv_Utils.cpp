/*
 * Spawns, destroys, links and freezes game objects on behalf of the behaviour classes. Spawning a
 * standard projectile joins a fixed preset table with ZVBhv_std_Projectile_Power, which
 * zvbuSetStdProjectilePower changes, so a new power counts from the next spawn on. A linked object
 * is built in a fixed order: zvbuSpawnBegin, then its parent and node, then zvbuSpawnFinish.
 * Pausing raises a count on each behaviour outside tag 0 and a global count beside them, and
 * resuming lowers both, so pauses can nest.
 */
#include "BHVLIB/ZVBhv_Utils.h"

#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen_BasicTypes.h"

using mth::normalise;
using mth::setRow;

float ZVBhv_std_Projectile_Power[ZVBHV_STD_PROJECTILE_COUNT] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f};

void zvbuDestroyObject(sQENOBJECT* object) {
    if (!object) {
        return;
    }
    // The return keeps the object from being destroyed here as well, since BhvDestroy may put the
    // work off.
    if (auto* bhv = static_cast<ZVBhv_Basic*>(bhvInstance(object))) {
        bhv->BhvDestroy();
        return;
    }
    qenOB_Destroy(object);
}

void SetObjMaster(sQENOBJECT* object, sQENOBJECT* master) {
    if (ZVBehaviour* bhv = bhvInstance(object)) {
        bhv->SetMaster(master);
    }
}

void zvbuSetPause(int pause) {
    if (sQENENGINE* e = qenEngine) {
        for (int16_t tag = e->FirstTag; tag != -1; tag = e->pTags[tag].NextUsed) {
            if (tag == 0) {
                continue;
            }
            for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = o->pNext) {
                ZVBhv_Basic* bhv = zvbuBehaviourOf(o);
                if (!bhv) {
                    continue;
                }
                // Counting lets pauses overlap: two pauses take 0 to 2 and one resume leaves 1.
                // The check for a count above 0 keeps the unsigned value from wrapping.
                const uint32_t count = bhv->GetFreezeCount();
                if (pause) {
                    bhv->SetFreezeCount(count + 1);
                } else if (count > 0) {
                    bhv->SetFreezeCount(count - 1);
                }
            }
        }
    }
    uint32_t& paused = ZVBhv_GameManager::GlobalPauseCount;
    if (pause) {
        ++paused;
    } else if (paused > 0) {
        --paused;
    } else {
        // Wrapping would keep every frozen behaviour frozen for good.
        hlpERROR("\"zvbuSetPause\": resume without a pause, ignored");
    }
    if (qenGlobalEngine) {
        qenGlobalEngine->Flags = (qenGlobalEngine->Flags & ~QEN_GEFLAG_PAUSED) | (pause & 1);
    }
}

void zvbuSetStdProjectilePower(int kind, float power) {
    if (kind < 0 || kind >= ZVBHV_STD_PROJECTILE_COUNT) {
        hlpERROR("\"zvbuSetStdProjectilePower\": kind %d refused", kind);
        return;
    }
    ZVBhv_std_Projectile_Power[kind] = power;
}

namespace {

// The standard projectiles: a bullet or a laser bolt of a type, with the kind's power.
struct sSTDPROJECTILE {
    bool Laser;
    // Read as a laser type or a bullet type depending on Laser, so equal numbers in the two are
    // unrelated.
    int Type;
};
// Indexed by kind. Kinds 0 and 2 share a preset, as do 1 and 3, and differ only by their entry in
// the power table.
constexpr sSTDPROJECTILE kStdProjectiles[ZVBHV_STD_PROJECTILE_COUNT] = {
    {false, 3}, {true, 1}, {false, 3}, {true, 1}, {false, 13},
};

} // namespace

ZVBhv_ProjectileBasic* zvbuSpawnProjectile(sQENOBJECT* shooter, ZVBHV_STANDARD_PROJECTILE kind,
                                           const MTH_VECTOR3& position,
                                           const MTH_VECTOR3& direction) {
    // Checked before either table is indexed, as an int enum can carry a number such as 5.
    const int k = int(kind);
    if (k < 0 || k >= ZVBHV_STD_PROJECTILE_COUNT) {
        return nullptr;
    }
    const sSTDPROJECTILE& preset = kStdProjectiles[k];
    // Copies, because the spawners take pointers to non-const vectors.
    MTH_VECTOR3 at = position;
    MTH_VECTOR3 dir = direction;
    const float power = ZVBhv_std_Projectile_Power[k];
    if (preset.Laser) {
        zvbuSpawnProjectileLaser(shooter, ZVBHV_PROJECTILELASER_TYPE(preset.Type), power, &at, &dir,
                                 2.0f, int(0xff0000ffu), 0.0f);
    } else {
        zvbuSpawnProjectileBullet(shooter, ZVBHV_PROJECTILEBULLET_TYPE(preset.Type), power, &at,
                                  &dir, 1.0f, 0.0f, 0.0f);
    }
    // Neither projectile class is built: their spawners make nothing to hand back.
    return nullptr;
}

sQENOBJECT* zvbuSpawnCamera(MTH_VECTOR3* position) {
    sQENOBJECT* object =
        zvbuSpawnCreate({QEN_OBJECT_CAMERA, ZVBU_TAG_OTHER, ZVBU_PRIORITY_CAMERA}, nullptr);
    if (!object) {
        return nullptr;
    }
    auto* camera = static_cast<sQENOBJ_CAMERA*>(object->pTypeData);
    camera->From = *position;
    camera->At = {0.0f, 0.0f, 0.0f};
    camera->Fov = 0.9f;
    camera->Roll = 0.0f;
    camera->NearPlane = 10.0f;
    camera->FarPlane = 32768.0f;
    // Bound and cell depend on the position, so they are refreshed after the camera's fields are
    // filled.
    object->pVTable->UpdateWBound(object);
    object->pVTable->UpdateCellID(object);
    return object;
}

ZVBhv_Linker* zvbuSpawnLinkedObject(const MTH_VECTOR3& position, const MTH_VECTOR3& direction,
                                    _GDB_DELMOR_SCENE* scene, sQENOBJECT* parent, int node,
                                    float lifeTime) {
    auto place = [&](sQENOBJECT* object) {
        sMTHXFORM* xform = object->pVTable->GetXFormPtr(object);
        const MTH_VECTOR3 unit = normalise(direction);
        // The rotation comes first, then the position row, and the inverse last, since it is
        // worked out from the finished matrix.
        mthMat43_ComputeUnalign(&xform->Ref, &unit);
        setRow(xform->Ref.m[3], position);
        mthMat43_ComputeInversePOSROT(&xform->Ref, &xform->IRef);
    };
    auto* linker = static_cast<ZVBhv_Linker*>(
        zvbuSpawnBegin({QEN_OBJECT_DELMORMESH, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE}, scene,
                       ZVBhv_Linker::UCID, place));
    if (!linker) {
        return nullptr;
    }
    linker->SetParentRef(zvbuRefOf(parent));
    linker->SetNode(node);
    zvbuSpawnFinish(linker, ZVBU_SPAWNSTATE_LEVEL, true);
    if (lifeTime > 0.0f) {
        linker->SetAutoDestroy(lifeTime);
    }
    return linker;
}

// Spawns a ProxMine of type 0; the 1 is the placed argument, so it appears without a throw.
sQENOBJECT* zvbuSpawnRemoteMine(sQENOBJECT* owner, MTH_VECTOR3* position, MTH_VECTOR3* target,
                                int flag) {
    return zvbuSpawnProxMine(owner, position, target, flag, 1, ZVBHV_PROXMINE_TYPE(0));
}

sQENOBJECT* zvbuSpawnGrenadeFlash(sQENOBJECT*, MTH_VECTOR3&, MTH_VECTOR3*, int) {
    hlpERROR("\"Old Shit!!\"");
    return nullptr;
}

sQENOBJECT* zvbuSpawnGrenadeBuzz(sQENOBJECT*, MTH_VECTOR3&, MTH_VECTOR3*, int) {
    hlpERROR("\"Old Shit!!\"");
    return nullptr;
}
