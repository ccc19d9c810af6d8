// The area blast.

#include <cmath>

#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen_GC.h"

using mth::add;
using mth::length;
using mth::scale;
using mth::sub;

namespace {

enum : uint32_t {
    ZVBU_SHOOT_BLAST = 8,
    // Each bit of this mask is also in GROUP_BLAST_SEES_PAST, so a target that needs a line of
    // sight does not block the ray with its own body. Keep that when changing either mask.
    GROUP_SEEN_BY_BLAST = 0x19,   // the player, guards and drones
    GROUP_BLAST_SEES_PAST = 0xb9, // what a blast's sight passes through
};

constexpr uint32_t kObjectDrawn = 0x1;
constexpr uint32_t kObjectNoCollide = 0x2;

// The blast's sight passes through the shooter (in the ray's callback data) and the behaviours
// of the groups it sees past; anything else, objects without a behaviour too, blocks it.
int SightFilter(sQENOBJECT* object, sQENHITRAY* ray) {
    if (hostAddr(object) == ray->CallbackData) {
        return 0;
    }
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    // With 0 the ray goes on through the object; 1 lets it count as a hit, which Sees takes as a
    // blocked view.
    return bhv && bhv->IsInGroup(GROUP_BLAST_SEES_PAST) ? 0 : 1;
}

bool Sees(sQENOBJECT* shooter, const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, 0, &from, &to, 0xffffffff, nullptr);
    ray.BestParam = 1.0f;
    ray.HitFlags |= QEN_HITRAY_NEEDFLAG1;
    ray.pFilter = SightFilter;
    ray.CallbackData = hostAddr(shooter);
    qenGC_FindHitRay(&ray);
    return !(ray.HitFlags & QEN_HITRAY_HIT);
}

void Blast(sQENOBJECT* shooter, const MTH_VECTOR3& centre, float damage, float range,
           float killRange, sQENOBJECT* object, ZVBhv_Basic* bhv) {
    const sQENBOUNDVOL* bound = object->pVTable->GetBoundPtr(object);
    const MTH_VECTOR3 boxCentre = scale(add(bound->WMin, bound->WMax), 0.5f);
    const float reach = range + bound->WRadius;
    // Measured to the centre of the bounding sphere, whose radius is part of reach: an object is
    // hit as soon as its sphere touches the range.
    const float distance = length(sub(bound->WCenter, centre));
    if (distance > reach) {
        return;
    }
    // Only these groups can take cover; other behaviours are hit through walls. The box corner is
    // tried when the centre is hidden, and one clear line is enough.
    if (bhv->IsInGroup(GROUP_SEEN_BY_BLAST) && !Sees(shooter, centre, bound->WCenter) &&
        !Sees(shooter, centre, bound->WMax)) {
        return;
    }
    // Full damage up to killRange, then a straight fall to zero at reach. Damage 100, killRange 2
    // and reach 12 give 100 * (1 - 5 / 10) = 50 at distance 7. The divisor is never zero, since
    // this branch needs killRange < distance <= reach.
    const float dealt = distance <= killRange
                            ? damage
                            : damage * (1.0f - (distance - killRange) / (reach - killRange));
    const MTH_VECTOR3 direction = sub(boxCentre, centre);
    ZVBHV_SHOOT shoot{};
    shoot.ShootType = ZVBU_SHOOT_BLAST;
    shoot.Damage = dealt;
    shoot.Impact = boxCentre;
    shoot.Direction = direction;
    shoot.Normal = scale(direction, -1.0f);
    shoot.pShooter = shooter;
    shoot.Cell = 0;
    shoot.pTarget = object;
    // The event carries the address of a local, so the shot's data is valid only until this
    // function returns.
    qenEV_Send(object, QEN_EVENT_SHOOT, shooter, hostAddr(&shoot), 0);
}

} // namespace

void zvbuShootInRange(sQENOBJECT* shooter, const MTH_VECTOR3& centre, float damage, float range,
                      float killRange, const sQENOBJECT*) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    int16_t nextTag = -1;
    for (int16_t tag = e->FirstTag; tag != -1; tag = nextTag) {
        // Read before any shot goes out, so the walk does not depend on what the shots do to this
        // tag's entry.
        nextTag = e->pTags[tag].NextUsed;
        sQENOBJECT* next = nullptr;
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = next) {
            // Read first: outside the game a shot may destroy its target at once.
            next = o->pNext;
            ZVBhv_Basic* bhv = zvbuBehaviourOf(o);
            const bool solid = (o->Flags & kObjectDrawn) && !(o->Flags & kObjectNoCollide);
            // Node objects count whether drawn or not; other types must be drawn and collide.
            if (bhv && (o->Type == QEN_OBJECT_XNODE || solid)) {
                Blast(shooter, centre, damage, range, killRange, o, bhv);
            }
        }
    }
}
