// Spawners of the perception classes: stimuli, blood stains and detectors.

#include <cmath>

#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"

namespace {

// Stops at the first NaN or infinity. The spawners call it before creating anything, so a refusal
// leaves nothing to undo.
bool Finite(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// The placement relative to the owner: the matrix, then undo the owner's.
sMTHMATRIX43 RelativeTo(const sMTHMATRIX43& placement, sQENOBJECT* owner) {
    // Copied because the inversion works in place and must not change the owner's own matrix.
    sMTHMATRIX43 inverse = owner->pVTable->GetXFormPtr(owner)->Ref;
    mthMat43_ComputeInverse(&inverse, nullptr);
    sMTHMATRIX43 relative;
    // Multiplying the result by the owner's matrix gives the placement back. With an unrotated
    // owner at (10, 0, 0), a placement at (12, 0, 0) becomes (2, 0, 0).
    mthMat43_MulMatF(&relative, &placement, &inverse);
    return relative;
}

void Place(sQENOBJECT* object, const sMTHMATRIX43& m) {
    mthX_SetRef(object->pVTable->GetXFormPtr(object), &m, 1);
}

} // namespace

ZVBhv_Entity* zvbuSpawnEntity(sQENOBJECT* owner, ZVBHV_ENTITY_TYPE type, MTH_VECTOR3* position,
                              float lifeTime, uint8_t visibility, uint8_t sound, uint8_t heat,
                              uint8_t velocity, uint8_t group, unsigned flags) {
    if (!position || !Finite({position->x, position->y, position->z, lifeTime})) {
        hlpERROR("zvbuSpawnEntity: no position or a lifetime or position that is no number, "
                 "nothing spawned");
        return nullptr;
    }
    // The order here is that of the pending table's Entity call; the behaviour's own Levels are
    // filled by index further down.
    const uint8_t levels[4] = {visibility, sound, heat, velocity};
    zvbuPendingSpawns().Entity(owner, int(type), *position, lifeTime, levels, group, flags);
    // The installed table is told of the request first and may answer with an entity of its own,
    // which is returned untouched. The silent table answers null, and the real entity is built
    // below.
    if (ZVBhv_Entity* made = zvbuPendingSpawns().EntityMade()) {
        return made;
    }
    auto place = [position](sQENOBJECT* object) { object->pVTable->SetPosition(object, position); };
    auto* e = static_cast<ZVBhv_Entity*>(
        zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_ENTITY, ZVBU_PRIORITY_NONE}, nullptr,
                       ZVBhv_Entity::UCID, place));
    if (!e) {
        return nullptr;
    }
    e->Levels[ZVBHV_ENTITY_HEAT] = heat;
    e->Levels[ZVBHV_ENTITY_VELOCITY] = velocity;
    e->Levels[ZVBHV_ENTITY_VISIBILITY] = visibility;
    e->Levels[ZVBHV_ENTITY_SOUND] = sound;
    e->Group = group;
    e->LifeTime = lifeTime;
    e->pOwner = owner;
    e->Kind = type;
    e->EntityFlags = flags;
    // The offset is taken only for an entity with an owner and without the STAYS flag. It reads
    // the entity's matrix, so it has to follow the placement done in zvbuSpawnBegin.
    if (owner && !(flags & ZVBHV_ENTITY_STAYS)) {
        e->Relative = RelativeTo(e->VtGetXFormPtr()->Ref, owner);
    }
    // The fields above must be complete by now, since the start may run in this call.
    zvbuSpawnFinish(e, ZVBU_SPAWNSTATE_LEVEL, true);
    return e;
}

ZVBhv_BloodEntity* zvbuSpawnBloodEntity(sQENOBJECT* body, MTH_VECTOR3* position, uint32_t colour,
                                        float targetRadius, float maxRadius, MTH_VECTOR3* normal,
                                        sQENOBJECT*) {
    if (!position) {
        hlpERROR("zvbuSpawnBloodEntity: no position, nothing spawned");
        return nullptr;
    }
    // Runs before the new stain exists, so it deals only with the stains already there.
    ZVBhv_BloodEntity::Manage();
    auto place = [position, normal](sQENOBJECT* object) {
        // Starts from the object's own matrix because, without a normal, zvbuBloodStainPlace keeps
        // the rotation it finds and only adds the turn and position.
        sMTHMATRIX43 m = object->pVTable->GetXFormPtr(object)->Ref;
        zvbuBloodStainPlace(&m, normal, *position);
        Place(object, m);
    };
    auto* stain = static_cast<ZVBhv_BloodEntity*>(
        zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_ENTITY, ZVBU_PRIORITY_NONE}, nullptr,
                       ZVBhv_BloodEntity::UCID, place));
    if (!stain) {
        return nullptr;
    }
    stain->TargetColour = zvbuBloodStainColour(colour);
    stain->pBody = body;
    stain->TargetRadius = targetRadius;
    stain->MaxRadius = maxRadius;
    zvbuSpawnFinish(stain, ZVBU_SPAWNSTATE_LEVEL, true);
    return stain;
}

sQENOBJECT* zvbuSpawnDetector(ZVBHV_DETECTOR_TYPE type, sQENOBJECT* owner, MTH_VECTOR3* position,
                              MTH_VECTOR3* direction, float range, float soundRange,
                              uint8_t visibility, uint8_t sound, uint8_t heat, uint8_t velocity,
                              uint8_t group, int threeD, float angle, float upperLimit,
                              float lowerLimit, float minRange) {
    // The pointers are tested first, as the list below reads through them.
    if (!position || !direction ||
        !Finite({position->x, position->y, position->z, direction->x, direction->y, direction->z,
                 range, soundRange, angle, upperLimit, lowerLimit, minRange})) {
        hlpERROR("zvbuSpawnDetector: a missing or not finite setting, nothing spawned");
        return nullptr;
    }
    sMTHMATRIX43 basis;
    zvbuDetectorBasis(*direction, *position, &basis);
    // Captures basis by reference, which holds because zvbuSpawnBegin calls place before it
    // returns.
    auto place = [&basis](sQENOBJECT* object) { Place(object, basis); };
    auto* d = static_cast<ZVBhv_Detector*>(
        zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_DETECTOR, ZVBU_PRIORITY_NONE}, nullptr,
                       ZVBhv_Detector::UCID, place));
    if (!d) {
        return nullptr;
    }
    // Heat, velocity, sound, visibility: not the order of the parameters, nor that of the array in
    // zvbuSpawnEntity. All are bytes, so the compiler would not notice a swap.
    const uint8_t thresholds[4] = {heat, velocity, sound, visibility};
    // With an owner the detector gets its placement relative to that owner, otherwise the world
    // placement itself. The object was already placed in the world by the same basis.
    d->Setup(type, owner, owner ? RelativeTo(basis, owner) : basis, range, soundRange, thresholds,
             group, threeD, angle, upperLimit, lowerLimit, minRange);
    zvbuSpawnFinish(d, ZVBU_SPAWNSTATE_LEVEL, true);
    // Activated only after zvbuSpawnFinish, so the detector has its settings, bound and cell by
    // then.
    d->Activate();
    // Answers the object, where the other two spawners answer the behaviour.
    return d->GetObject();
}
