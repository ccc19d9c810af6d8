/*
 * Runs entities that last for a limited or unlimited time and can ride on an owner, and the blood
 * stains built on them, which spread, take on the surrounding light and dry up. EntityUpdate
 * counts LifeLeft down and returns false once the entity has ended, which tells the stain's update
 * to stop there. Stains are linked through pNextStain and pPrevStain; adding blood, changing alpha
 * and destroying walk from the stain they are called on to the end. Stains also belong to a capped
 * set, where ManageBhvTest picks which one goes and ManageBhvDestroy lets it fade. The target
 * radius must be set before a stain's OnStartGame, which derives its lifetime from it.
 */
#include "BHVLIB/ZVBhv_Entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"

using mth::add;
using mth::length;
using mth::scale;
using mth::sub;

sQENZVCLASS ZVBhv_Entity::UCID =
    bhvMakeClass(BHVCLASS_Entity, &ZVBhv_Basic::UCID, CreateObjectZVBhv_Entity, nullptr, nullptr,
                 bhvClassInfo[BHVCLASS_Entity].TypeMask);
sQENZVCLASS ZVBhv_BloodEntity::UCID =
    bhvMakeClass(BHVCLASS_BloodEntity, &ZVBhv_Entity::UCID, CreateObjectZVBhv_BloodEntity, nullptr,
                 nullptr, bhvClassInfo[BHVCLASS_BloodEntity].TypeMask);

sQENVTABLE ZVBhv_Entity::VTable{};
float ZVBhv_Entity::VisibilityTable[2] = {0.0f, 1.0f};
int ZVBhv_BloodEntity::MyFrameNum = 0;

namespace {

constexpr int kKindScannedA = ZVBHV_ENTITY_GRENADE0;
constexpr int kKindScannedB = ZVBHV_ENTITY_MINE0;

// Stains.
constexpr uint8_t kBloodGroup = 0x8;
constexpr float kBloodLimitedUpTo = 4.0f; // radius up to which a stain dries up
constexpr float kBloodLifetime = 40.0f;
constexpr float kBloodRetireTime = 1.0f;
constexpr float kBloodMinGrowth = 0.1f;
// The ground is probed at 0.45 of the radius, just inside the 0.5 that a fully grown stain is
// drawn to.
constexpr float kBloodCorner = 0.45f;
constexpr float kBloodGroundAbove = 0.5f;
constexpr float kBloodGroundBelow = 0.2f;
constexpr int kBloodSlots = 30;
constexpr float kBloodSampleAbove = 5.0f;
constexpr float kBloodFadeStep = 1.0f / 15.0f;
constexpr int kBloodFxEntry = 16;
constexpr uint8_t kBloodRegion = 15;

bool SameClass(const ZVBehaviour* bhv, eBHVCLASS index) {
    uint8_t id[16];
    bhvClassIdBytes(index, id);
    return std::memcmp(bhv->GetUCID().ClassId, id, sizeof id) == 0;
}

uint32_t Channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xffu;
}

// The owner's placement with the entity's offset applied: the entity's new transform.
void Follow(sQENOBJECT* object, sQENOBJECT* owner, const sMTHMATRIX43& relative) {
    sMTHXFORM* own = owner->pVTable->GetXFormPtr(owner);
    sMTHXFORM* xform = object->pVTable->GetXFormPtr(object);
    sMTHMATRIX43 m;
    mthMat43_MulMatF(&m, &relative, &own->Ref);
    mthX_SetRef(xform, &m, 1);
    // Bounds and cell depend on the transform, so they are refreshed after it is set.
    object->pVTable->UpdateWBound(object);
    object->pVTable->UpdateCellID(object);
}

} // namespace

void* CreateObjectZVBhv_Entity(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Entity>(object);
}

void* CreateObjectZVBhv_BloodEntity(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_BloodEntity>(object);
}

// --- Entity ----------------------------------------------------------------------------------

ZVBhv_Entity::~ZVBhv_Entity() = default;

void ZVBhv_Entity::OnStartGame() {
    ZVBhv_Basic::OnStartGame();
    SlotFlags() |= BHV_SLOT_UPDATE;
    LifeLeft = LifeTime;
    SetVTable(&VTable);
    // The table is shared by all entities, so its Draw takes the object and finds the instance
    // from it. It is filled in after SetVTable.
    VTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_Entity::Draw);
    EntityFlags |= ZVBHV_ENTITY_ACTIVE;
    if (Kind == kKindScannedA || Kind == kKindScannedB) {
        EntityFlags |= ZVBHV_ENTITY_SCANNED;
    }
}

void ZVBhv_Entity::OnEndGame() {
    ZVBhv_Basic::OnEndGame();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
}

int ZVBhv_Entity::OnAfterLoad() {
    ZVBhv_Basic::OnAfterLoad();
    SetMoveable(1);
    return 1;
}

void ZVBhv_Entity::OnUpdate(float dt) {
    EntityUpdate(dt);
}

// Returns false when the entity is destroyed or its time has run out, and callers must then do no
// more work on it.
bool ZVBhv_Entity::EntityUpdate(float dt) {
    ZVBhv_Basic::OnUpdate(dt);
    if (Flags & ZVBHV_FLAG_DESTROYED) {
        return false;
    }
    // Exactly 0 means no time limit. A negative value, as OnDeactivate sets, still enters here and
    // ends the entity on this update.
    if (LifeLeft != 0.0f) {
        const float before = LifeLeft;
        LifeLeft -= dt;
        // Pulses once each time a whole second is crossed: 3.01 to 2.99 changes the truncated
        // value from 3 to 2. Running out does not pulse, because 0.01 and -0.01 both truncate to
        // 0.
        if ((EntityFlags & ZVBHV_ENTITY_PULSES) && std::trunc(before) != std::trunc(LifeLeft)) {
            OnActivate();
        }
        if (LifeLeft <= 0.0f) {
            if (EntityFlags & ZVBHV_ENTITY_DEACTIVATES) {
                OnDeactivate();
            } else {
                // Deferred while locked; nothing more once marked destroyed.
                BhvDestroy();
            }
            return false;
        }
    }
    if (pOwner && !(EntityFlags & ZVBHV_ENTITY_STAYS)) {
        Follow(pObject, pOwner, Relative);
    }
    return true;
}

int ZVBhv_Entity::OnActivate() {
    const int r = ZVBhv_Basic::OnActivate();
    EntityFlags |= ZVBHV_ENTITY_ACTIVE;
    return r;
}

int ZVBhv_Entity::OnDeactivate() {
    const int r = ZVBhv_Basic::OnDeactivate();
    EntityFlags &= ~uint32_t(ZVBHV_ENTITY_ACTIVE);
    if (Kind == ZVBHV_ENTITY_ENDSONDEACTIVATE) {
        // Set to -1 because 0 would mean unlimited. The entity ends in its next update and not
        // inside this call.
        LifeLeft = -1.0f;
    }
    return r;
}

void ZVBhv_Entity::Draw(sQENOBJECT* object) {
    if (auto* entity = static_cast<ZVBhv_Entity*>(bhvInstance(object))) {
        entity->Draw();
    }
}

float ZVBhv_Entity::SetVisibilityCoef(float) {
    // The argument is ignored and full visibility is kept whatever the caller asks for.
    VisibilityCoef = 1.0f;
    return 1.0f;
}

void ZVBhv_Entity::GetPosition(MTH_VECTOR3* out) {
    VtGetPosition(out);
}

void ZVBhv_Entity::SetPosition(MTH_VECTOR3* position) {
    VtSetPosition(position);
    VtUpdateWBound();
    VtUpdateCellID();
}

// --- Blood stain -------------------------------------------------------------------------------

ZVBhv_BloodEntity::~ZVBhv_BloodEntity() = default;

void ZVBhv_BloodEntity::OnStartGame() {
    Levels[ZVBHV_ENTITY_VISIBILITY] = 255;
    Levels[ZVBHV_ENTITY_SOUND] = 0;
    Levels[ZVBHV_ENTITY_HEAT] = 0;
    Levels[ZVBHV_ENTITY_VELOCITY] = 0;
    Group = kBloodGroup;
    Kind = ZVBHV_ENTITY_BLOOD;
    // Assigned before the base start, which adds the active flag; assigning afterwards would wipe
    // that flag. Staying keeps the stain from following its owner.
    EntityFlags = ZVBHV_ENTITY_STAYS;
    // Must precede the base start, which copies LifeTime into LifeLeft.
    SetLifetime(TargetRadius);
    mthX_UpdateIRef(VtGetXFormPtr());
    ZVBhv_Entity::OnStartGame();
    State &= ~BLOOD_STATE_DESTROYED;
    SlotFlags() |= BHV_SLOT_UPDATE;
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    Radius = 0.0f;
    // The links are cleared here, so a stain must be put in a chain after it has started, not
    // before.
    pNextStain = nullptr;
    pPrevStain = nullptr;
    ManageBhvJoin();
    // A random slot spreads the light sampling of many stains over 30 frames.
    ColourSlot = int32_t(unsigned(std::rand()) % kBloodSlots);
    MyFrameNum = 0;
    Colour = TargetColour;
}

void ZVBhv_BloodEntity::OnEndGame() {
    ZVBhv_Entity::OnEndGame();
    // Stains removed through Destroy carry the flag and skip this. For others the body is told
    // first, while the links to the neighbours are still in place.
    if (!(State & BLOOD_STATE_DESTROYED)) {
        ZVBhv_Basic* body = zvbuBehaviourOf(pBody);
        if (body && SameClass(body, BHVCLASS_DeadNpcNg)) {
            // The dead body's class is not one of ours yet: it is reached by its identifier.
            reinterpret_cast<ZVBhv_DeadNpcNg*>(body)->DeleteBlood(this);
        }
    }
    if (pPrevStain) {
        pPrevStain->pNextStain = pNextStain;
    }
    if (pNextStain) {
        pNextStain->pPrevStain = pPrevStain;
    }
    pNextStain = nullptr;
    pPrevStain = nullptr;
    ManageBhvLeave();
}

void ZVBhv_BloodEntity::OnUpdate(float dt) {
    if (!EntityUpdate(dt)) {
        return;
    }
    if (Radius != TargetRadius) {
        // Growth slows as the target nears: with 3 units left and a 1/60 s step it adds 0.1. The
        // floor of 0.1 keeps it from creeping forever, and the clamp below catches the overshoot.
        Radius += 2.0f * std::max(TargetRadius - Radius, kBloodMinGrowth) * dt;
        if (Radius > TargetRadius) {
            Radius = TargetRadius;
        }
        const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
        const MTH_VECTOR3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
        const MTH_VECTOR3 u{m.m[0][0], m.m[0][1], m.m[0][2]};
        const MTH_VECTOR3 v{m.m[1][0], m.m[1][1], m.m[1][2]};
        const float k = kBloodCorner * Radius;
        static constexpr float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& s : kSigns) {
            const MTH_VECTOR3 corner = add(at, add(scale(u, s[0] * k), scale(v, s[1] * k)));
            MTH_VECTOR3 from = corner;
            MTH_VECTOR3 to = corner;
            from.z += kBloodGroundAbove;
            to.z -= kBloodGroundBelow;
            sQENHITRAY ray{};
            qenGC_InitHitRay(&ray, 0, &from, &to, 0xffffffffu, pBody);
            // Limits the search to the segment itself, from 0.5 above the corner to 0.2 below, so
            // ground further down does not count.
            ray.BestParam = 1.0f;
            qenGC_FindHitRay(&ray);
            if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
                // One corner without ground ends the spreading for good. Lowering MaxRadius as
                // well stops AddBlood from raising the target again and makes Draw treat this size
                // as fully grown.
                TargetRadius = Radius;
                MaxRadius = Radius;
                break;
            }
        }
    }
    // For an unlimited stain LifeTime serves as a negative age, lower meaning older, which
    // ManageBhvTest compares. LifeLeft stays 0, so this does not bring its end nearer.
    if (LifeTime <= 0.0f) {
        LifeTime -= dt;
    }
    if (uint32_t(ColourSlot) == ZVBhv_GameManager::dwFrameCount % kBloodSlots) {
        // MyFrameNum is shared by all stains and reset by Draw. A stain that finds its slot
        // already used since then moves on instead of sampling: slot 28 with a count of 3 becomes
        // 31 % 30 = 1.
        if (MyFrameNum != 0) {
            ColourSlot = (ColourSlot + MyFrameNum) % kBloodSlots;
        } else if (pGfxContext) {
            MTH_VECTOR3 at;
            VtGetPosition(&at);
            at.z += kBloodSampleAbove;
            const uint32_t c = pGfxContext->GetPositionColor(at, -1, nullptr);
            const auto tint = [c](int shift) {
                // Maps a channel of 0 to 20 and 255 to 96, so stains stay dark without turning
                // black and each result fits its byte.
                return uint32_t(float(Channel(c, shift)) * 0.3f + 20.0f) << shift;
            };
            TargetColour = tint(24) | tint(16) | tint(8) | (TargetColour & 0xffu);
        }
        ++MyFrameNum;
    }
    const float near = dt * 255.0f;
    // The step is capped at 1/15 s, or 17 levels, so a long frame does not make the colour jump.
    // The snap distance uses the uncapped time and is at least as large as the step, so a channel
    // cannot overshoot its goal.
    const float step = std::min(dt, kBloodFadeStep) * 255.0f;
    uint32_t faded = Colour & 0xffu;
    for (int shift = 8; shift <= 24; shift += 8) {
        const float now = float(Channel(Colour, shift));
        const float goal = float(Channel(TargetColour, shift));
        float next = goal;
        if (std::fabs(goal - now) >= near) {
            next = goal > now ? now + step : now - step;
        }
        faded |= uint32_t(std::clamp(next, 0.0f, 255.0f)) << shift;
    }
    Colour = faded;
}

void ZVBhv_BloodEntity::Draw() {
    MyFrameNum = 0;
    // A stain spawned without room to grow has nothing to show.
    if (!(MaxRadius > 0.0f) || !pGfxContext) {
        return;
    }
    const float r = Radius / MaxRadius;
    // Eases the spread and reaches half of MaxRadius when fully grown. At r = 0.5 the bracket is
    // 1.125, giving about 0.28 of MaxRadius, already more than half the final size.
    const float half = 0.5f * MaxRadius * r * (0.5f + 2.0f * r - 1.5f * r * r);
    const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
    const MTH_VECTOR3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    const MTH_VECTOR3 u{m.m[0][0], m.m[0][1], m.m[0][2]};
    const MTH_VECTOR3 v{m.m[1][0], m.m[1][1], m.m[1][2]};
    // Alpha comes from TargetColour, so SetAlpha shows at once instead of fading like the other
    // channels. It drops to zero over the last second of life; a LifeLeft of 0 means unlimited and
    // is not faded.
    float alpha = float(TargetColour & 0xffu);
    if (LifeLeft > 0.0f && LifeLeft < 1.0f) {
        alpha *= LifeLeft;
    }
    static constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    sGFXVECTORex face[4];
    for (int i = 0; i < 4; ++i) {
        const MTH_VECTOR3 p =
            add(at, add(scale(u, kCorners[i][0] * half), scale(v, kCorners[i][1] * half)));
        face[i] = {p.x,
                   p.y,
                   p.z,
                   kCorners[i][0] > 0 ? 1.0f : 0.0f,
                   kCorners[i][1] > 0 ? 1.0f : 0.0f,
                   uint8_t(Channel(Colour, 24)),
                   uint8_t(Channel(Colour, 16)),
                   uint8_t(Channel(Colour, 8)),
                   uint8_t(alpha)};
    }
    pGfxContext->PushAlphaFace(face, 4, uint8_t(ZVBhv_GameManager::FX[kBloodFxEntry]), kBloodRegion,
                               0);
}

// Inserts this stain just before the other. If the other was the head, this one becomes the head,
// and walks started from the old head would miss it.
void ZVBhv_BloodEntity::AddInChain(ZVBhv_BloodEntity* other) {
    pNextStain = other;
    if (!other) {
        return;
    }
    pPrevStain = other->pPrevStain;
    if (pPrevStain) {
        pPrevStain->pNextStain = this;
    }
    other->pPrevStain = this;
}

// The first stain whose target radius covers the point takes the blood, up to its own limit, and
// its lifetime starts afresh. Growing from 3.5 by 1 passes the 4.0 limit and, if MaxRadius allows,
// makes it permanent. A result of 0 means no stain from here on covered the point.
int ZVBhv_BloodEntity::AddBlood(float amount, const MTH_VECTOR3& point) {
    for (ZVBhv_BloodEntity* s = this; s; s = s->pNextStain) {
        MTH_VECTOR3 at;
        s->VtGetPosition(&at);
        if (s->TargetRadius > length(sub(at, point))) {
            s->TargetRadius = std::min(s->TargetRadius + amount, s->MaxRadius);
            s->SetLifetime(s->TargetRadius);
            return 1;
        }
    }
    return 0;
}

void ZVBhv_BloodEntity::SetAlpha(int alpha) {
    for (ZVBhv_BloodEntity* s = this; s; s = s->pNextStain) {
        s->TargetColour = (s->TargetColour & ~0xffu) | (uint32_t(alpha) & 0xffu);
    }
}

void ZVBhv_BloodEntity::Destroy() {
    ZVBhv_BloodEntity* s = this;
    while (s) {
        // Outside the game the stain is gone at once: its link is read first.
        ZVBhv_BloodEntity* next = s->pNextStain;
        // Marked before destruction so that OnEndGame does not call back into the body while the
        // chain is being taken down.
        s->State |= BLOOD_STATE_DESTROYED;
        zvbuDestroyObject(s->pObject);
        s = next;
    }
}

void ZVBhv_BloodEntity::SetLifetime(float radius) {
    // Small stains dry up after 40 seconds; larger ones get 0, which EntityUpdate reads as no
    // limit.
    LifeTime = radius <= kBloodLimitedUpTo ? kBloodLifetime : 0.0f;
    LifeLeft = LifeTime;
}

void ZVBhv_BloodEntity::Manage() {
    ManageBhvMakeRoom(ZVBU_CAP_BLOODSTAINS);
}

// Returns whichever of the two should go first. A drying stain goes before a permanent one; of two
// drying ones, the one with less time left; of two permanent ones, the older, so -12 goes before
// -5.
ZVBhv_BloodEntity* ZVBhv_BloodEntity::ManageBhvTest(ZVBhv_BloodEntity* candidate) {
    if (!candidate) {
        return this;
    }
    if (candidate->LifeTime <= 0.0f) {
        if (LifeTime > 0.0f || LifeTime < candidate->LifeTime) {
            return this;
        }
        return candidate;
    }
    if (LifeTime <= 0.0f) {
        return candidate;
    }
    return LifeLeft <= candidate->LifeLeft ? this : candidate;
}

void ZVBhv_BloodEntity::ManageBhvDestroy() {
    // Leaving at once frees the place under the cap, while the stain itself lives one more second.
    // A nonzero LifeLeft starts the countdown even on a permanent stain, and Draw fades it over
    // that second.
    ManageBhvLeave();
    LifeLeft = kBloodRetireTime;
}

// Ray filter that answers 0 for characters, bodies, other stains and one weapon class, and 1 for
// everything else, including objects without a behaviour.
int ZVBhv_BloodEntity::CollideExcludeHRCB(sQENOBJECT* object, sQENHITRAY*) {
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    if (!bhv) {
        return 1;
    }
    static constexpr eBHVCLASS kSkipped[] = {BHVCLASS_Player,      BHVCLASS_SecurityGuardNg,
                                             BHVCLASS_NpcNg,       BHVCLASS_DeadNpcNg,
                                             BHVCLASS_BloodEntity, BHVCLASS_WeaponGunMG};
    for (eBHVCLASS c : kSkipped) {
        if (SameClass(bhv, c)) {
            return 0;
        }
    }
    return 1;
}
