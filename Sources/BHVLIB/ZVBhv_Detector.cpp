/*
 * Finds the nearest stimulus a detector perceives and holds it for one update. OnUpdate drops the
 * previous target, moves the detector with its owner, runs the tagged stimuli through CheckEntity
 * and locks the winner's behaviour; Apply then passes Info on while DETECTOR_HELD is set.
 * CheckEntity weighs the channel levels against the thresholds, then range, cone and the ray cast
 * by CheckVisibility. The entity lists take their entries from one pool shared by all detectors,
 * and building a list resets that pool, so a list lasts only until the next one is built.
 */
#include "BHVLIB/ZVBhv_Detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_Sprite.h"

using mth::add;
using mth::dot;
using mth::length;
using mth::scale;
using mth::sub;

sQENZVCLASS ZVBhv_Detector::UCID =
    bhvMakeClass(BHVCLASS_Detector, &ZVBhv_Basic::UCID, CreateObjectZVBhv_Detector, nullptr,
                 nullptr, bhvClassInfo[BHVCLASS_Detector].TypeMask);

unsigned ZVBhv_Detector::sAlpha = 255;
float ZVBhv_Detector::BlinkSpeed = 6.2831855f;

namespace {

constexpr float kRange = 150.0f;
constexpr float kMinRange = 15.0f;
// Marks Info as empty. OnUpdate does not compare against it, because the first stimulus found is
// taken whatever its distance.
constexpr float kNoDistance = 3.4e37f;
constexpr unsigned kSeeThroughGroups = 0x69; // player, guards, weapons, projectiles and mines
constexpr int kSeeThroughSurfaceA = 7;
constexpr int kSeeThroughSurfaceB = 8;
constexpr int kStatDetectors = 8;
constexpr int kStatFirstSeenByGuards = 10; // types with bit 1: guards, drones and sensors
constexpr int kStatFirstSeenOther = 7;
constexpr float kMapConeDepth = 75.0f;
constexpr float kMapPulseRate = 1.3f;
constexpr float kMapPulseScale = 1.1f;
constexpr float kMapFanPerRadian = 40.743664f;

// Free entries are chained through pNext from pFree; Used counts those handed out.
struct EntryPool {
    sZVBHV_ENTITY_ENTRY Entries[DETECTOR_ENTRIES];
    sZVBHV_ENTITY_ENTRY* pFree;
    int Used;
};
EntryPool _blks;

// Compares the 16 id bytes, so it matches that exact class and not one derived from it under its
// own id.
bool SameClass(const ZVBehaviour* bhv, eBHVCLASS index) {
    uint8_t id[16];
    bhvClassIdBytes(index, id);
    return std::memcmp(bhv->GetUCID().ClassId, id, sizeof id) == 0;
}

// The stimulus an object of the stimuli's tag carries, or null.
ZVBhv_Entity* EntityOf(sQENOBJECT* object) {
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    // The group test has to precede the cast, as the tag alone does not show that the behaviour is
    // a stimulus.
    return bhv && bhv->IsInGroup(ZVBHV_ENTITY_GROUP) ? static_cast<ZVBhv_Entity*>(bhv) : nullptr;
}

MTH_VECTOR3 Row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// Scales only the low byte, the alpha: 0x80 at a fade of 0.5 becomes 0x40. The fade must stay
// within 0 to 1 or the result would spill into the colour bytes.
uint32_t Faded(uint32_t colour, float fade) {
    return (colour & ~0xffu) | uint32_t(float(colour & 0xffu) * fade);
}

// The list head for the lowest group bit the stimulus has; -1 for none.
int ListOf(uint8_t group) {
    for (int i = 0; i < DETECTOR_LISTS; ++i) {
        if (group & (1u << i)) {
            return i;
        }
    }
    return -1;
}

// Chains the pool at start-up; until then pFree is null and Allocate would find nothing. It must
// stay below _blks, since statics in one file are initialised in order of definition.
struct PoolInit {
    PoolInit() { ZVBhv_Detector::Reset(); }
} gPoolInit;

} // namespace

void* CreateObjectZVBhv_Detector(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Detector>(object);
}

ZVBhv_Detector::ZVBhv_Detector(sQENOBJECT* object)
    : ZVBhv_Basic(object), MapFade(0.0f), DFlags(0), pOwner(nullptr), Thresholds{}, Group(0),
      NotCounted(0), Angle(0.0f), UpperLimit(0.0f), LowerLimit(0.0f), Range(kRange),
      MinRange(kMinRange), CosAngle(1.0f), SoundRange(0.0f), Info{},
      Type(ZVBHV_DETECTOR_GENERIC), Relative{}, OwnerUID(0) {
    Info.Distance = kNoDistance;
    // Shared by all detectors, so creating one also undoes an earlier SetAlphaCoef.
    sAlpha = 255;
}

ZVBhv_Detector::~ZVBhv_Detector() = default;

void ZVBhv_Detector::Setup(ZVBHV_DETECTOR_TYPE type, sQENOBJECT* owner,
                           const sMTHMATRIX43& relative, float range, float soundRange,
                           const uint8_t (&thresholds)[4], uint8_t group, int threeD, float angle,
                           float upperLimit, float lowerLimit, float minRange) {
    Type = type;
    pOwner = owner;
    // Kept beside the pointer so that FollowOwner can check that the owner still exists before
    // reading it.
    OwnerUID = owner ? owner->UID : 0;
    Relative = relative;
    Range = range;
    SoundRange = soundRange;
    SetThresholds(thresholds);
    Group = group;
    if (threeD) {
        DFlags |= DETECTOR_3D;
    } else {
        DFlags |= DETECTOR_FLAT;
        // The limits matter only once SetBand has set DETECTOR_BAND as well; the flat flag alone
        // does not apply them.
        UpperLimit = upperLimit;
        LowerLimit = lowerLimit;
    }
    SetAngle(angle);
    MinRange = minRange;
}

void ZVBhv_Detector::SetThresholds(const uint8_t (&t)[4]) {
    std::memcpy(Thresholds, t, sizeof Thresholds);
}

void ZVBhv_Detector::OnStartGame() {
    ZVBhv_Basic::OnStartGame();
    SlotFlags() |= BHV_SLOT_UPDATE;
    ++ZVBhv_GameManager::LevelStats[kStatDetectors];
    CosAngle = std::cos(Angle);
    // Lets the first detection after the start of the game be counted in the level statistics, and
    // no later one.
    NotCounted = 1;
    MapFade = (DFlags & DETECTOR_ACTIVE) ? 1.0f : 0.0f;
}

int ZVBhv_Detector::OnAfterLoad() {
    ZVBhv_Basic::OnAfterLoad();
    pObject->Flags |= BHV_OBFLAG_ALWAYSDRAWN;
    return 1;
}

void ZVBhv_Detector::OnEndGame() {
    ZVBhv_Basic::OnEndGame();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
    UnlockTarget();
    // Empties the shared pool, which ends the lists of other detectors too.
    Reset();
}

int ZVBhv_Detector::OnAction() {
    if (DFlags & DETECTOR_ACTIVE) {
        Deactivate();
    } else {
        Activate();
    }
    return 1;
}

int ZVBhv_Detector::OnActivate() {
    Activate();
    return 1;
}

int ZVBhv_Detector::OnDeactivate() {
    Deactivate();
    return 1;
}

// Undoes the lock OnUpdate took. Clearing the pointer keeps the same lock from being released
// twice.
void ZVBhv_Detector::UnlockTarget() {
    if (Info.pTarget) {
        if (ZVBhv_Basic* target = zvbuBehaviourOf(Info.pTarget)) {
            target->BhvUnlock(this);
        }
        Info.pTarget = nullptr;
    }
}

bool ZVBhv_Detector::FollowOwner() {
    // The stored pointer is only compared here, not followed, because it may refer to an object
    // that no longer exists.
    if (qenOB_FindByUID(OwnerUID) != pOwner.get()) {
        hlpERROR("\"ZVBhv_Detector\": the owner of object %u is gone, the detector stops",
                 pObject->UID);
        pOwner = nullptr;
        OwnerUID = 0;
        Deactivate();
        return false;
    }
    sMTHXFORM* xform = VtGetXFormPtr();
    sMTHMATRIX43 m;
    // Relative is the placement in the owner's space, so the product with the owner's matrix gives
    // the world placement. The bound and cell are refreshed afterwards because they depend on it.
    mthMat43_MulMatF(&m, &Relative, &pOwner->pVTable->GetXFormPtr(pOwner)->Ref);
    mthX_SetRef(xform, &m, 1);
    VtUpdateWBound();
    VtUpdateCellID();
    return true;
}

void ZVBhv_Detector::OnUpdate(float dt) {
    const bool wasHeld = (DFlags & DETECTOR_HELD) != 0;
    DFlags &= ~uint32_t(DETECTOR_HELD);
    // Has to come before Info is cleared, which would lose the target to unlock, and before the
    // inactive return, so that a detector switched off also lets go of its target.
    UnlockTarget();
    if (!(DFlags & DETECTOR_ACTIVE)) {
        MapFade = std::max(0.0f, MapFade - dt);
        return;
    }
    MapFade = std::min(1.0f, MapFade + dt);
    CosAngle = std::cos(Angle);
    Info = {};
    Info.AlarmType = ZVBHV_ALARM_NONE;
    Info.Distance = kNoDistance;
    if (DFlags & DETECTOR_PLACED) {
        // The owner's code moves a placed detector, so only the inverse is refreshed here;
        // CheckEntity needs it to bring points into local space.
        mthX_UpdateIRef(VtGetXFormPtr());
        VtUpdateWBound();
        VtUpdateCellID();
        ZVBhv_Basic::OnUpdate(dt);
    } else if (pOwner || OwnerUID) {
        if (!FollowOwner()) {
            MapFade = std::max(0.0f, MapFade - dt);
            return;
        }
        ZVBhv_Basic::OnUpdate(dt);
    }
    MTH_VECTOR3 from;
    VtGetPosition(&from);
    bool held = false;
    for (sQENOBJECT* o = qenOB_GetFirstByTag(ZVBU_TAG_ENTITY); o; o = qenOB_GetNextByTag(o)) {
        ZVBhv_Entity* e = EntityOf(o);
        sZVBHVDETECTORINFO found{};
        // The strict comparison keeps the first of two equally near stimuli.
        if (e && CheckEntity(e, Group, &from, found) && (!held || found.Distance < Info.Distance)) {
            Info = found;
            held = true;
        }
    }
    if (!held) {
        return;
    }
    DFlags |= DETECTOR_HELD;
    if (!wasHeld && NotCounted) {
        ++ZVBhv_GameManager::LevelStats[(Type & 2) ? kStatFirstSeenByGuards : kStatFirstSeenOther];
        NotCounted = 0;
    }
    if (ZVBhv_Basic* target = zvbuBehaviourOf(Info.pTarget)) {
        target->BhvLock(this);
    }
}

// Cheap rejections come first and rays last. The result may be partly filled even when false is
// returned, so callers must use it only on true.
bool ZVBhv_Detector::CheckEntity(ZVBhv_Entity* e, uint8_t mask, const MTH_VECTOR3* from,
                                 sZVBHVDETECTORINFO& out) {
    if (!e->IsActive() || !(e->Group & mask)) {
        return false;
    }
    out.AlarmType = ZVBHV_ALARM_NONE;
    e->GetPosition(&out.Position);
    // A threshold works as sensitivity: level 200 with threshold 100 scores 45 and passes, level
    // 100 scores -55 and does not. At threshold 255 the score is the level itself.
    const int heat = int(e->Levels[ZVBHV_ENTITY_HEAT]) + Thresholds[DETECTOR_HEAT] - 255;
    const int velocity =
        int(e->Levels[ZVBHV_ENTITY_VELOCITY]) + Thresholds[DETECTOR_VELOCITY] - 255;
    int visibility =
        int(e->Levels[ZVBHV_ENTITY_VISIBILITY]) + Thresholds[DETECTOR_VISIBILITY] - 255;
    const int sound = int(e->Levels[ZVBHV_ENTITY_SOUND]) + Thresholds[DETECTOR_SOUND] - 255;
    // A blocked view here removes the visibility score alone; heat, velocity and sound can still
    // raise an alarm.
    if (e->Kind != ZVBHV_ENTITY_GRENADE2 &&
        !ZVBhv_Grenade::GrenadeEffectCheckVisibility(*from, out.Position)) {
        visibility = 0;
    }
    const float coef = Type == ZVBHV_DETECTOR_NPC ? e->VisibilityCoef : 1.0f;
    if (heat <= 0 && velocity <= 0 && visibility <= 0 && sound <= 0) {
        return false;
    }
    sMTHXFORM* xform = VtGetXFormPtr();
    if ((DFlags & DETECTOR_FLAT) && (DFlags & DETECTOR_BAND)) {
        MTH_VECTOR3 local = out.Position;
        mthX_IApplyV3(xform, &local);
        // Both limits are distances from the detector's own height: an upper limit of 2 and a
        // lower limit of 3 admit local heights from -3 to 2. Outside the band sound is refused as
        // well.
        if (local.y > UpperLimit || local.y < -LowerLimit) {
            return false;
        }
    }
    float r = Range * coef;
    // The coefficient cannot shrink the range below the minimum: 150 times 0.05 is 7.5, which is
    // raised to the default minimum of 15.
    if (r < MinRange) {
        r = MinRange;
    }
    const float d = length(sub(out.Position, *from));
    out.Distance = d;
    int winner = 0;
    if (d <= r) {
        bool inside = true;
        MTH_VECTOR3 at;
        VtGetPosition(&at);
        if (DFlags & DETECTOR_FLAT) {
            const MTH_VECTOR3 forward = Row(xform->Ref, 2);
            const float ahead =
                (out.Position.x - at.x) * forward.x + (out.Position.y - at.y) * forward.y;
            inside = ahead >= 0.0f;
        }
        if (inside) {
            MTH_VECTOR3 local = out.Position;
            mthX_IApplyV3(xform, &local);
            if (DFlags & DETECTOR_FLAT) {
                local.y = 0.0f;
            }
            const float l = length(local);
            // z over length is the cosine of the angle off the forward axis, so Angle is half the
            // opening. At local (3, 0, 4) it is 0.8, outside a cone of 0.5 radians whose cosine is
            // about 0.88. The zero test avoids dividing by 0 and leaves the apex itself outside.
            inside = !(l == 0.0f || local.z / l < CosAngle);
        }
        if (inside && CheckVisibility(&out.Position, 0xffffffffu)) {
            // The strongest channel names the alarm. Visibility wins ties, and velocity wins a tie
            // with heat: heat 40, velocity 10 and visibility 40 report visibility.
            if (velocity < heat) {
                out.AlarmType = visibility >= heat ? ZVBHV_ALARM_VISIBILITY : ZVBHV_ALARM_HEAT;
                winner = visibility >= heat ? visibility : heat;
            } else {
                out.AlarmType =
                    visibility >= velocity ? ZVBHV_ALARM_VISIBILITY : ZVBHV_ALARM_VELOCITY;
                winner = visibility >= velocity ? visibility : velocity;
            }
        }
    }
    // Sound ignores the cone and the sight range but needs a clear ray of its own, and it replaces
    // the alarm only if strictly stronger than the winner so far.
    if (winner < sound) {
        const float rs = SoundRange < 0.0f ? 0.0f : SoundRange;
        out.Distance = d;
        if (d <= rs && CheckVisibility(&out.Position, 0xffffffffu)) {
            out.AlarmType = ZVBHV_ALARM_SOUND;
        }
    }
    if (out.AlarmType == ZVBHV_ALARM_NONE) {
        return false;
    }
    out.EntityType = e->Kind;
    // A stimulus with an owner reports that owner, so the owner's behaviour is the one locked.
    out.pTarget = e->pOwner ? e->pOwner.get() : e->GetObject();
    return true;
}

// True when the ray reports no hit. What may block it is decided by the virtual ExludeHitRayCB,
// reached through the static filter with this detector passed as callback data.
bool ZVBhv_Detector::CheckVisibility(const MTH_VECTOR3* to, uint32_t collMask) {
    MTH_VECTOR3 from;
    VtGetPosition(&from);
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, 0, &from, to, collMask, pOwner);
    ray.BestParam = 1.0f;
    ray.pFilter = &ZVBhv_Detector::ExCB;
    ray.CallbackData = hostAddr(this);
    qenGC_FindHitRay(&ray);
    return !(ray.HitFlags & QEN_HITRAY_HIT);
}

int ZVBhv_Detector::ExCB(sQENOBJECT* object, sQENHITRAY* ray) {
    return sysExludeHitRayCB(hostPtr<ZVBhv_Detector>(ray->CallbackData), object);
}

int ZVBhv_Detector::sysExludeHitRayCB(ZVBhv_Detector* detector, sQENOBJECT* object) {
    return detector && detector->ExludeHitRayCB(object) ? 1 : 0;
}

// Anything not let through below blocks the view, including objects without a behaviour. A
// behaviour that fails the first test can still pass by its sprite's surface.
bool ZVBhv_Detector::ExludeHitRayCB(sQENOBJECT* object) {
    if (ZVBhv_Basic* bhv = zvbuBehaviourOf(object)) {
        if (SameClass(bhv, BHVCLASS_Window) || bhv->IsInGroup(kSeeThroughGroups) ||
            SameClass(bhv, BHVCLASS_DeadNpcNg)) {
            return false;
        }
    }
    // The type data and graphics context are checked before the surface lookup; without them the
    // sprite counts as opaque.
    if (object->Type == QEN_OBJECT_SPRITE && object->pTypeData && pGfxContext) {
        const int surface =
            pGfxContext->GetMapSlotSurfaceType(qenOB_SPRITE_Record(object)->MapSlot);
        if (surface == kSeeThroughSurfaceA || surface == kSeeThroughSurfaceB) {
            return false;
        }
    }
    return true;
}

void ZVBhv_Detector::Apply(ZVBhv_SecurityComponent* component) {
    if ((DFlags & DETECTOR_HELD) && component) {
        // Passes the address of the live Info, which the next active update overwrites.
        component->NotifyDetection(&Info);
    }
}

void ZVBhv_Detector::SetAngle(float angle) {
    // Not a number, every stimulus would lie inside the cone.
    if (!std::isfinite(angle)) {
        hlpERROR("\"ZVBhv_Detector\": angle of object %u refused", pObject->UID);
        return;
    }
    Angle = angle;
    CosAngle = std::cos(angle);
}

// --- Lists -------------------------------------------------------------------------------------

sZVBHV_ENTITY_ENTRY* ZVBhv_Detector::Allocate() {
    sZVBHV_ENTITY_ENTRY* entry = _blks.pFree;
    if (!entry) {
        return nullptr;
    }
    // The link must be read before the entry is cleared, or the rest of the free chain would be
    // lost.
    _blks.pFree = entry->pNext;
    ++_blks.Used;
    *entry = {};
    return entry;
}

void ZVBhv_Detector::Release(void* entry) {
    if (!entry) {
        return;
    }
    auto* e = static_cast<sZVBHV_ENTITY_ENTRY*>(entry);
    // Overwrites pNext, so the entry must already be unlinked from its list.
    e->pNext = _blks.pFree;
    _blks.pFree = e;
    --_blks.Used;
}

// Takes back all entries at once without visiting the lists, so heads still held elsewhere must
// not be followed afterwards.
void ZVBhv_Detector::Reset() {
    for (int i = 0; i < DETECTOR_ENTRIES; ++i) {
        _blks.Entries[i] = {};
        _blks.Entries[i].pNext = i + 1 < DETECTOR_ENTRIES ? &_blks.Entries[i + 1] : nullptr;
    }
    _blks.pFree = &_blks.Entries[0];
    _blks.Used = 0;
}

int ZVBhv_Detector::EntriesInUse() {
    return _blks.Used;
}

void ZVBhv_Detector::SetInList(sZVBHV_ENTITY_ENTRY* entry, ConsolePtr<sZVBHV_ENTITY_ENTRY>& head,
                               ConsolePtr<sZVBHV_ENTITY_ENTRY>& tail) {
    if (!head) {
        entry->pNext = nullptr;
        entry->pPrev = nullptr;
        head = entry;
        tail = entry;
        return;
    }
    sZVBHV_ENTITY_ENTRY* after = tail;
    // Walks back from the far end past entries farther away. Inserting 5 into 3, 5, 9 passes the 9
    // and stops at the equal 5, so the new entry goes after it.
    while (after && entry->Distance < after->Distance) {
        after = after->pPrev;
    }
    if (!after) {
        entry->pPrev = nullptr;
        entry->pNext = head;
        head->pPrev = entry;
        head = entry;
        return;
    }
    entry->pPrev = after;
    entry->pNext = after->pNext;
    // With no successor the entry is the new farthest one, and the tail must follow or the next
    // search would start too early.
    if (after->pNext) {
        after->pNext->pPrev = entry;
    } else {
        tail = entry;
    }
    after->pNext = entry;
}

void ZVBhv_Detector::CreateEntityList(uint8_t mask, ZVBHV_ENTITY_ENTRY_STRUCT* lists) {
    if (!lists) {
        return;
    }
    // Tails are needed only while inserting; the caller receives just the heads.
    ConsolePtr<sZVBHV_ENTITY_ENTRY> tails[DETECTOR_LISTS];
    for (int i = 0; i < DETECTOR_LISTS; ++i) {
        lists->pHead[i] = nullptr;
        tails[i] = nullptr;
    }
    Reset();
    MTH_VECTOR3 from;
    VtGetPosition(&from);
    for (sQENOBJECT* o = qenOB_GetFirstByTag(ZVBU_TAG_ENTITY); o; o = qenOB_GetNextByTag(o)) {
        ZVBhv_Entity* e = EntityOf(o);
        sZVBHVDETECTORINFO found{};
        if (!e || !CheckEntity(e, mask, &from, found)) {
            continue;
        }
        // Filed under the stimulus' own lowest group bit, not the one that met the mask: group 0x3
        // asked for with mask 0x2 lands in list 0.
        const int list = ListOf(e->Group);
        if (list < 0) {
            continue;
        }
        sZVBHV_ENTITY_ENTRY* entry = Allocate();
        // Once the pool is empty the scan ends. The lists keep the stimuli met first, which need
        // not be the nearest.
        if (!entry) {
            break;
        }
        entry->pEntity = e;
        entry->Distance = found.Distance;
        SetInList(entry, lists->pHead[list], tails[list]);
    }
}

void ZVBhv_Detector::DestroyEntityList() {
    Reset();
}

void ZVBhv_Detector::sCreateEntityListInSphere(const MTH_VECTOR3& centre, float radius,
                                               ConsolePtr<sZVBHV_ENTITY_ENTRY>* head) {
    if (!head) {
        return;
    }
    *head = nullptr;
    ConsolePtr<sZVBHV_ENTITY_ENTRY> tail(nullptr);
    Reset();
    // Written as a negation so that a radius that is not a number also becomes 0.1.
    if (!(radius >= 0.1f)) {
        radius = 0.1f;
    }
    for (sQENOBJECT* o = qenOB_GetFirstByTag(ZVBU_TAG_ENTITY); o; o = qenOB_GetNextByTag(o)) {
        ZVBhv_Entity* e = EntityOf(o);
        if (!e) {
            continue;
        }
        MTH_VECTOR3 at;
        e->GetPosition(&at);
        const float d = length(sub(at, centre));
        if (d > radius) {
            continue;
        }
        sZVBHV_ENTITY_ENTRY* entry = Allocate();
        if (!entry) {
            break;
        }
        entry->pEntity = e;
        entry->Distance = d;
        SetInList(entry, *head, tail);
    }
}

// --- Statics and the level map -----------------------------------------------------------------

void ZVBhv_Detector::SetAlphaCoef(float coef) {
    // Maps 0 to 64 and 1 to 255, so coefficients from 0 to 1 keep some opacity and fit a byte.
    sAlpha = unsigned(coef * 191.0f + 64.0f);
}

void ZVBhv_Detector::SetBlinkFrequency(float frequency) {
    if (frequency == 0.0f || !std::isfinite(frequency)) {
        return;
    }
    // The argument divides a full turn, so larger values blink more slowly: 2 gives about 3.14
    // radians per unit of time.
    BlinkSpeed = 6.2831855f / frequency;
}

void ZVBhv_Detector::DrawInMap(ZVLevelMap* map, float, float, uint32_t nearColour,
                               uint32_t farColour) {
    if (!map || !(MapFade > 0.0f)) {
        return;
    }
    const uint32_t nearC = Faded(nearColour, MapFade);
    const uint32_t farC = Faded(farColour, MapFade);
    const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    const MTH_VECTOR3 forward = Row(m, 2);
    const MTH_VECTOR3 side = Row(m, 0);
    // Point at the given reach, turned by a from forward towards the side axis; -Angle and Angle
    // give the two edges of the cone.
    const auto towards = [&](float a, float reach) {
        return add(at, add(scale(forward, std::cos(a) * reach), scale(side, std::sin(a) * reach)));
    };
    switch (Type) {
        case ZVBHV_DETECTOR_NPC: {
            // Drawn to a fixed depth instead of the real range. At 0.5 radians the half width is
            // 75 times 0.546, about 41.
            const float w = kMapConeDepth * std::tan(Angle);
            const MTH_VECTOR3 ahead = add(at, scale(forward, kMapConeDepth));
            map->DrawTriangle(at, nearC, add(ahead, scale(side, -w)), farC,
                              add(ahead, scale(side, w)), farC);
            break;
        }
        case ZVBHV_DETECTOR_PROXIMITY: {
            const float t = kMapPulseRate * ZVBhv_GameManager::TimeElapsed;
            const float f = t - std::floor(t);
            // Grows quickly, then slows: f of 0 gives 0, 0.5 gives about 0.86, and near 1 it
            // approaches 1. The alpha runs the other way, from 255 through 36 towards 0, so the
            // ring fades as it spreads.
            const float s = (f - 1.0f) / (5.0f * f + 1.0f) + 1.0f;
            const uint32_t colour = (nearColour & ~0xffu) | (uint32_t((1.0f - s) * 255.0f) & 0xffu);
            map->DrawCircle(at, Range * s * kMapPulseScale, colour);
            break;
        }
        case ZVBHV_DETECTOR_CAMERA:
            map->DrawClippedTriangle(at, nearC, towards(-Angle, Range), farC, towards(Angle, Range),
                                     farC);
            break;
        default: {
            // One to four slices, depending on the opening: 0.03 radians gives 2.44, cut to 2, and
            // from about 0.05 up it is 4. The lower bound also keeps the step from dividing by 0.
            const int n = int(std::clamp(2.0f * Angle * kMapFanPerRadian, 1.0f, 4.0f));
            const float step = 2.0f * Angle / float(n);
            for (int k = 0; k < n; ++k) {
                const float a = -Angle + float(k) * step;
                map->DrawClippedTriangle(at, nearC, towards(a, Range), farC,
                                         towards(a + step, Range), farC);
            }
            break;
        }
    }
}
