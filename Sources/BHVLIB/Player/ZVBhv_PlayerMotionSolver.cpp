/*
 * Checks the player's wanted position against the level and puts the player somewhere free, then
 * works out what lies underfoot and overhead. SolveMove drives it from the gap between Position
 * and PrevPosition: CheckCollisions accepts the move or restores the old position and leaves
 * sorted contacts, which the slide, push-out and step-back attempts use in that order until one
 * finds a free box. Floor, surface, ground-event and ceiling work follows whatever the outcome,
 * and PrevPosition is updated last. Queries pass through filter callbacks that find the solver
 * again through the query's callback data and read its shared filterFlags. SolveMovingLinks
 * separately carries a player who rides an object. Create must run first, because the other
 * methods use its stored pointers unchecked.
 */
#include "BHVLIB/Player/ZVBhv_PlayerMotionSolver.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_Sprite.h"

namespace {

// With every mask bit set, the choice of what counts as a hit is left to the filter callbacks.
constexpr uint32_t kAllObjects = 0xFFFFFFFF;
// Bit of a ray's flag word that the solver's own rays carry; the engine does not read it.
constexpr uint16_t kRayOption = 0x1;
// Serves as the shortest move worth solving and as the shortest centre-to-impact distance that
// still gives a usable direction.
constexpr float kTinyMove = 0.0001f;
// A move whose cosine with the contact normal is within this of 1, about 0.8 degrees, counts as
// head-on and is not slid.
constexpr float kSlideEpsilon = 0.0001f;
// Push out: rays just under and over the contact, a little past it, and eight tries.
constexpr float kPushRayOffset = 0.1f;
// Measured in ray lengths: with the contact 2 units away, an obstacle up to 2.2 units away is
// still found.
constexpr float kPushRayReach = 1.1f;
// Hit normals with a vertical part at or above this are too flat to give a sideways push.
constexpr float kWallNormalZ = 0.9f;
// Eight tries at this spacing cover pushes from 0.4375 up to 3.5 units.
constexpr float kPushStep = 0.4375f;
constexpr int kPushTries = 8;
constexpr float kCeilingHalf = 1.5f;
constexpr float kCeilingReach = 10.0f;
constexpr float kNoCeiling = 2560.0f;
constexpr float kTouchDamage = 0.5f;
constexpr float kStandWeight = 50.0f;

// Surface flags the solver and its filters read.
constexpr uint32_t kSurfAutoClimb = 0x200;
constexpr uint32_t kSurfHidden = 0x1000;
constexpr uint32_t kSurfCold = 0x8000;
constexpr uint32_t kSurfHot = 0x10000;
constexpr uint32_t kSurfSpriteStairs = 0x20000;

// Object flags the filters read.
constexpr uint32_t kObFlagTargetable = 0x1;
constexpr uint32_t kObFlagCameraBlocker = 0x800000;
constexpr uint32_t kObFlagPlayerIgnored = 0x2000000;
constexpr unsigned kGroupNPC = 8;
constexpr unsigned kGroupNoCollide = 0x80;
constexpr int kSurfaceWater0 = 34;
constexpr int kSurfaceWater1 = 35;

// The shared ordering of a refused move's impacts.
sZVBHVPLRCONTACT gFound[ZVBHV_PLR_MAX_CONTACTS];
sZVBHVPLRCONTACT* gOrder[ZVBHV_PLR_MAX_CONTACTS];

MTH_VECTOR3 Sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MTH_VECTOR3 Add(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MTH_VECTOR3 Scale(const MTH_VECTOR3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
MTH_VECTOR3 Cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The horizontal part of v made unit length; false when it has none.
bool Horizontal(MTH_VECTOR3 v, MTH_VECTOR3* out) {
    v.z = 0.0f;
    const float l = std::sqrt(Dot(v, v));
    // The negated test also refuses a length that is not a number. The vector comes in by value,
    // so a caller may pass the same variable as input and output.
    if (!(l > 0.0f)) {
        return false;
    }
    *out = Scale(v, 1.0f / l);
    return true;
}

// Surface bytes come from level objects: an index past the table has no flags.
uint32_t SurfaceFlags(unsigned index) {
    const uint32_t* kind = bhvSurfaceKind(index);
    return kind ? *kind : 0;
}
// The surface index is the low byte of the level word; the other bits are masked off before the
// lookup.
uint32_t ObjectSurfaceFlags(const sQENOBJECT* object) {
    return SurfaceFlags(object->LevelFileWord & 0xFF);
}

// A null behaviour or a class without a record gives false, so callers can pass the result of a
// behaviour lookup unchecked.
bool IsClass(ZVBhv_Basic* bhv, eBHVCLASS cls) {
    const sQENZVCLASS* record = bhvClassRecord(cls);
    return bhv && record &&
           std::memcmp(bhv->GetUCID().ClassId, record->ClassId, sizeof record->ClassId) == 0;
}

bool IsWaterSprite(sQENOBJECT* object) {
    // The type is tested before the type data is read as a sprite record, and without a graphics
    // context there is no surface type to ask for.
    if (object->Type != QEN_OBJECT_SPRITE || !object->pTypeData || !pGfxContext) {
        return false;
    }
    const int type = pGfxContext->GetMapSlotSurfaceType(qenOB_SPRITE_Record(object)->MapSlot);
    return type == kSurfaceWater0 || type == kSurfaceWater1;
}

// The unit direction from the box's centre to an impact, and the kind its major axis gives.
void Derive(const sQENHITVOLIMPACT& impact, const MTH_VECTOR3& centre, sZVBHVPLRCONTACT* out) {
    out->impact = impact;
    MTH_VECTOR3 d = Sub(impact.Point, centre);
    const float l = std::sqrt(Dot(d, d));
    // An impact almost at the centre would divide by nearly zero. It gets straight up instead,
    // which the axis test below then classes as a ceiling.
    d = l < kTinyMove ? MTH_VECTOR3{0.0f, 0.0f, 1.0f} : Scale(d, 1.0f / l);
    out->direction = d;
    out->kind = ZVBHV_PLR_CONTACT_WALL;
    // With the centre at (0,0,10) and an impact at (1,0,6), the direction is about (0.24,0,-0.97):
    // z dominates and is negative, so this is a floor.
    if (mthV3_GetMajorAxis(&d) == 2) {
        out->kind = d.z < 0.0f ? ZVBHV_PLR_CONTACT_FLOOR : ZVBHV_PLR_CONTACT_CEILING;
    }
}

void SendTouch(sQENOBJECT* to, sQENOBJECT* from, const MTH_VECTOR3& point, const MTH_VECTOR3& dir,
               const MTH_VECTOR3& second) {
    // The record lives on this stack frame, so a receiver must not keep its address once the send
    // has returned.
    ZVBHV_SHOOT shoot{};
    shoot.ShootType = 0;
    shoot.Damage = kTouchDamage;
    shoot.Impact = point;
    shoot.Direction = dir;
    shoot.Normal = second;
    shoot.pShooter = from;
    qenEV_Send(to, QEN_EVENT(QEN_ZVBHVEVENT_COLLIDE), from, hostAddr(&shoot), 0);
}

// Null callback data gives a null solver, which both filters answer by accepting the object.
ZVBhv_PlayerMotionSolver* SolverOf(uint32_t data) {
    ZVBhv_Player* p = hostPtr<ZVBhv_Player>(data);
    return p ? &p->MotionSolver : nullptr;
}

} // namespace

// Sorts by the size of the vertical part, smallest first, so the most sideways contacts lead.
// Vertical parts of 0.9, -0.2 and 0.5 end up as -0.2, 0.5, 0.9. Only pointers move; the contacts
// stay in place.
void zvbhvPlrOrderContacts(sZVBHVPLRCONTACT* items[], int count) {
    // Scanning on from the exchanged item gives what restarting from the first item would:
    // the items before it have nothing lower after them, and those it passed are not lower.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (std::fabs(items[j]->direction.z) < std::fabs(items[i]->direction.z)) {
                std::swap(items[i], items[j]);
            }
        }
    }
}

// Each bit switches on one fallback for a refused move; push-out has no bit of its own and shares
// the slide's.
ZVBhv_PlayerMotionSolver::ZVBhv_PlayerMotionSolver()
    : options(ZVBHV_PLR_SOLVE_SLIDE | ZVBHV_PLR_SOLVE_STEPBACK | ZVBHV_PLR_SOLVE_MARKSTUCK) {}

// Flag bits other than the three named here keep their values. The object pointer is read from the
// player once, so the player must already have its object.
void ZVBhv_PlayerMotionSolver::Create(ZVBhv_Player* p, ZVBhv_PlayerVolume* v) {
    volume = v;
    player = p;
    playerObject = p->GetObject();
    for (sQENKEPTOBJECT& e : excludeList) {
        e = nullptr;
    }
    flags = (flags | ZVBHV_PLR_SOLVER_ENABLED) &
            ~uint32_t(ZVBHV_PLR_SOLVER_NOHIDE | ZVBHV_PLR_SOLVER_NOCUPBOARD);
    groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    pushPullObject = nullptr;
    contactCount = 0;
    groundObject = nullptr;
}

// Tests whether the player's box is free at p and returns 1 if so. The box is stored in the volume
// on success alone. Filter word 0 leaves out translators, NPCs and water sprites. It reuses the
// volume's query, so impacts from CheckCollisions must be read from the copies in contacts
// afterwards.
int ZVBhv_PlayerMotionSolver::TestBoxAt(const MTH_VECTOR3& p) {
    ZVBhv_PlayerVolume* v = volume;
    MTH_VECTOR3 c;
    MTH_VECTOR3 h;
    v->Build(p, p, &c, &h, ZVBHV_PLR_VOLUME_CURRENT, 1);
    InitHitVol(&v->query, &c, &h, kAllObjects, 0);
    qenGC_FindHitVol(&v->query);
    if (v->query.ImpactCount != 0) {
        return 0;
    }
    v->centre = c;
    v->halfExtents = h;
    return 1;
}

// Expects Position to hold the wanted place already and PrevPosition the last solved one. On
// return both hold the solved position.
void ZVBhv_PlayerMotionSolver::SolveMove(float dt) {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerVolume* v = volume;
    // With the solver off the move stands unchecked, but PrevPosition still follows; otherwise the
    // first enabled tick would treat all the travel since as one move.
    if (!(flags & ZVBHV_PLR_SOLVER_ENABLED)) {
        p->PrevPosition = p->Position;
        return;
    }
    flags &= ~uint32_t(ZVBHV_PLR_SOLVER_RESULT);
    move = Sub(p->Position, p->PrevPosition);
    length = std::sqrt(Dot(move, move));
    // A zero move keeps the previous direction, since there is nothing to normalise.
    if (length > 0.0f) {
        direction = Scale(move, 1.0f / length);
    }

    bool resolved = true;
    // Too short a move is undone without a query. The STUCK option is not cleared here, so a stuck
    // player who stops pushing still counts as grounded in Floor.
    if (length < kTinyMove) {
        p->Position = p->PrevPosition;
        contactCount = 0;
    } else {
        options &= uint16_t(~ZVBHV_PLR_SOLVE_STUCK);
        // Places the volume's box at the wanted position, which is the box CheckCollisions
        // queries.
        v->Build(p->Position, p->Position, nullptr, nullptr, ZVBHV_PLR_VOLUME_CURRENT, 1);
        resolved = CheckCollisions() != 0;
        // A falling player does not slide down walls it is not standing against.
        if (!resolved && (options & ZVBHV_PLR_SOLVE_SLIDE) &&
            (move.z > 0.0f || p->CondOnGround.IsTrue())) {
            for (int i = 0; i < contactCount && !resolved; ++i) {
                const sZVBHVPLRCONTACT& c = contacts[i];
                MTH_VECTOR3 n;
                // Floor contacts and those straight above or below have no sideways normal to
                // slide along. The contacts come most sideways first, and the first slide that
                // fits ends the loop.
                if (c.kind == ZVBHV_PLR_CONTACT_FLOOR ||
                    (c.direction.x == 0.0f && c.direction.y == 0.0f) ||
                    !Horizontal(c.direction, &n)) {
                    continue;
                }
                if (TrySolveSlide(&n, 1)) {
                    flags |= ZVBHV_PLR_SOLVER_SLID;
                    slideNormal = n;
                    resolved = true;
                }
            }
        }
        // Unlike the slide above, this also runs for a player falling in mid-air.
        if (!resolved && (options & ZVBHV_PLR_SOLVE_SLIDE)) {
            resolved = PhasePushOut() != 0;
        }
        if (!resolved && (options & ZVBHV_PLR_SOLVE_STEPBACK)) {
            resolved = PhaseStepBack() != 0;
        }
        if (!resolved && (options & ZVBHV_PLR_SOLVE_MARKSTUCK)) {
            options |= ZVBHV_PLR_SOLVE_STUCK;
        }
    }

    // Floor writes the object only when it snaps the player down, so it must start as null. The
    // surface flags come from a ray hit alone and can apply without a snap.
    sQENOBJECT* floorObject = nullptr;
    uint32_t floorSurface = 0;
    Floor(&floorObject, &floorSurface);
    SurfaceEffects(dt, floorSurface);

    // A ground object destroyed since is not told that it was left.
    sQENOBJECT* lastGround = groundObject.get();
    if (floorObject != lastGround) {
        // The object left is told before the object entered, and both get the same record. A stuck
        // or unsnapped player has no floor object here and so leaves the last one.
        ZVBHV_GROUND ground{kStandWeight, playerObject};
        if (lastGround) {
            qenEV_Send(lastGround, QEN_EVENT(QEN_ZVBHVEVENT_EXITGROUND), playerObject,
                       hostAddr(&ground), 0);
        }
        if (floorObject) {
            qenEV_Send(floorObject, QEN_EVENT(QEN_ZVBHVEVENT_ENTERGROUND), playerObject,
                       hostAddr(&ground), 0);
        }
        groundObject = floorObject;
    }

    // Floor may have moved the player onto the ground, so the box is rebuilt before other checks
    // use it.
    v->Build(p->Position, p->Position, nullptr, nullptr, ZVBHV_PLR_VOLUME_CURRENT, 1);
    // From here move is the distance really travelled, while length and direction still describe
    // the wanted move.
    move = Sub(p->Position, p->PrevPosition);
    v->CheckOthers(p->Position);
    v->Set(v->type);
    MTH_VECTOR3 centre;
    v->Build(p->Position, p->Position, &centre, nullptr, ZVBHV_PLR_VOLUME_CURRENT, 1);
    Ceiling(centre);
    p->PrevPosition = p->Position;
}

// Looks for a free place beside the refused target, pushing away from the first contact. Success
// sets no result flag, unlike the slide and the step back.
int ZVBhv_PlayerMotionSolver::PhasePushOut() {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerVolume* vol = volume;
    if (contactCount <= 0) {
        return 0;
    }
    // CheckCollisions has already put Position back, so the refused target is rebuilt from the old
    // position and the wanted move.
    const MTH_VECTOR3 w = Add(p->PrevPosition, move);
    const MTH_VECTOR3 point = contacts[0].impact.Point;
    const MTH_VECTOR3 c = vol->centre;
    MTH_VECTOR3 v = Sub(c, point);

    // Which way the obstacle faces, from a ray just under the contact and then one just over.
    auto cast = [&](float dz, sQENHITRAY* ray) {
        MTH_VECTOR3 from{c.x, c.y, point.z + dz};
        MTH_VECTOR3 to{point.x, point.y, point.z + dz};
        InitHitRay(ray, &from, &to, kAllObjects, 0);
        // Must come after InitHitRay, which sets up the whole ray. Both ends share one height, so
        // the ray is level.
        ray->BestParam = kPushRayReach;
        qenGC_FindHitRay(ray);
        return (ray->HitFlags & QEN_HITRAY_HIT) != 0;
    };
    sQENHITRAY ray;
    // A flat normal here, such as the top of a ledge, is not used; the ray above the contact is
    // tried instead. If that one misses, the push-out gives up even when this one hit.
    if (cast(-kPushRayOffset, &ray) && std::fabs(ray.HitNormal.z) < kWallNormalZ) {
        v = Scale(ray.HitNormal, -1.0f);
    } else {
        if (!cast(kPushRayOffset, &ray)) {
            return 0;
        }
        v = std::fabs(ray.HitNormal.z) < kWallNormalZ ? Scale(ray.HitNormal, -1.0f)
                                                      : Sub(c, ray.HitPoint);
    }
    if (!Horizontal(v, &v)) {
        return 0;
    }
    // The nearest free place wins. With a target at x = 1 and a push towards -x, the tries are
    // 0.5625, 0.125, -0.3125 and so on down to -2.5.
    for (int k = 1; k <= kPushTries; ++k) {
        const MTH_VECTOR3 at = Add(w, Scale(v, float(k) * kPushStep));
        if (TestBoxAt(at)) {
            p->Position = at;
            return 1;
        }
    }
    return 0;
}

// Backs off from the old position, not the target, by half the wanted length and horizontally away
// from a contact. A refused move of 2 against something on the +x side tries one unit towards -x.
// The first free place is taken.
int ZVBhv_PlayerMotionSolver::PhaseStepBack() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 c = volume->centre;
    for (int i = 0; i < contactCount; ++i) {
        MTH_VECTOR3 v = Sub(c, contacts[i].impact.Point);
        if ((v.x == 0.0f && v.y == 0.0f) || !Horizontal(v, &v)) {
            continue;
        }
        const MTH_VECTOR3 at = Add(p->PrevPosition, Scale(v, 0.5f * length));
        if (TestBoxAt(at)) {
            p->Position = at;
            flags |= ZVBHV_PLR_SOLVER_STEPPEDBACK;
            return 1;
        }
    }
    return 0;
}

void ZVBhv_PlayerMotionSolver::Floor(sQENOBJECT** floorObject, uint32_t* floorSurface) {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerVolume* v = volume;
    v->Build(p->Position, p->Position, nullptr, nullptr, ZVBHV_PLR_VOLUME_CURRENT, 1);
    // The ray runs from the box centre to stepHeight below Position. With Position at z 10 and a
    // step height of 2, ground at 8.5 pulls the player down to it, and ground between 10 and the
    // centre lifts the player.
    MTH_VECTOR3 from = v->centre;
    MTH_VECTOR3 to{p->Position.x, p->Position.y, p->Position.z - v->stepHeight};
    sQENHITRAY ray;
    InitHitRay(&ray, &from, &to, kAllObjects, 0);
    ray.HitFlags |= kRayOption;
    qenGC_FindHitRay(&ray);
    const bool hit = (ray.HitFlags & QEN_HITRAY_HIT) != 0;
    // The point and map slot are stored on a miss too, so they do not by themselves prove there is
    // ground.
    floorPoint = ray.HitPoint;
    floorMapSlot = ray.MapSlot;
    *floorSurface = hit ? SurfaceFlags(ray.SurfaceByte) : 0;

    if (groundFlags & ZVBHV_PLR_GROUND_TRACKING) {
        linkedObject = nullptr;
        groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_LINKED);
        // A stuck player counts as standing, but is not snapped and gets no floor object.
        if (options & ZVBHV_PLR_SOLVE_STUCK) {
            groundFlags |= ZVBHV_PLR_GROUND_ON;
        } else if (hit && ray.BestParam <= 1.0f && (p->StatusFlags & PLR_STATUS_FLOORSNAP)) {
            p->Position = ray.HitPoint;
            groundFlags |= ZVBHV_PLR_GROUND_ON;
            sQENOBJECT* object = ray.pHitObject;
            *floorObject = object;
            // Any hit object becomes the floor object, but only one whose behaviour is marked
            // moveable is linked for riding.
            if (object && object->pBehaviour && (object->pBehaviour->Flags & BHV_SLOT_MOVEABLE)) {
                linkedObject = object;
                groundFlags |= ZVBHV_PLR_GROUND_LINKED;
            }
        }
    }
    // Sent on each solve that ends on such an object, not just on arrival; the enter and exit
    // events cover the change.
    if (*floorObject && bhvInstance(*floorObject)) {
        const MTH_VECTOR3 down{0.0f, 0.0f, -1.0f};
        SendTouch(*floorObject, playerObject, ray.HitPoint, down, down);
    }
}

void ZVBhv_PlayerMotionSolver::SurfaceEffects(float dt, uint32_t surface) {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_INSHADOW);
    p->NoHideTimer -= dt;
    // The clamp to exactly zero matters, because the hiding test below compares with 0.0f.
    if (p->NoHideTimer < 0.0f) {
        p->NoHideTimer = 0.0f;
    }
    const float delay = s.Float(PLRSET_HIDE_DELAY);
    // The countdown must run out on a hidden surface before the shadow bit is set. With a delay of
    // 2 and ticks of 0.5, the indicator shows 0, 0.25, 0.5, 0.75, and the fifth tick sets the bit
    // and shows 1. Leaving the surface refills the countdown.
    if ((surface & kSurfHidden) && p->NoHideTimer == 0.0f && !(flags & ZVBHV_PLR_SOLVER_NOHIDE)) {
        if (p->HideCountdown <= 0.0f) {
            p->ControlFlags |= PLR_CONTROL_INSHADOW;
            p->HideCountdown = 0.0f;
        }
        // A delay the script left at zero or below hides at once: the indicator is full.
        ZVBhv_GameManager::HUD.DisplayHidden(delay > 0.0f ? 1.0f - p->HideCountdown / delay : 1.0f);
        p->HideCountdown -= dt;
    } else {
        p->HideCountdown = delay;
    }

    float t = p->Temperature + s.Float(PLRSET_TEMP_DRIFT) * dt;
    // Drift applies on every surface. If a surface carries both flags, cold wins.
    if (surface & kSurfCold) {
        t -= s.Float(PLRSET_TEMP_FALL) * dt;
    } else if (surface & kSurfHot) {
        t += s.Float(PLRSET_TEMP_RISE) * dt;
    }
    // The rates are the script's: a change that is not a number would hold for the rest of the
    // level (no bound below catches it), so the tick keeps the temperature it had.
    if (std::isnan(t)) {
        if (!(p->WordsRefused & PLR_REFUSED_TEMPERATURE)) {
            p->WordsRefused |= PLR_REFUSED_TEMPERATURE;
            hlpERROR("\"ZVBhv_Player\": temperature rates gave no number, refused");
        }
        t = p->Temperature;
    }
    p->Temperature = t;
    // Keeps the temperature between 0.02 and 1. The HUD is given values below 1 only; at the top
    // the control bit is set instead.
    if (p->Temperature >= 1.0f) {
        p->ControlFlags |= PLR_CONTROL_HOTTEST;
        p->Temperature = 1.0f;
    } else {
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_HOTTEST);
        if (p->Temperature <= 0.02f) {
            p->Temperature = 0.02f;
        }
        ZVBhv_GameManager::HUD.DisplayTemperature(p->Temperature);
    }
}

// First tries a three-unit cube at eye height. An impact there is itself the ceiling, stored with
// no surface record and above the player's own x and y. Otherwise a ray looks 10 units up from the
// box centre.
void ZVBhv_PlayerMotionSolver::Ceiling(const MTH_VECTOR3& centre) {
    ZVBhv_Player* p = player;
    MTH_VECTOR3 c{p->Position.x, p->Position.y, p->Position.z + volume->eyeHeight};
    MTH_VECTOR3 h{kCeilingHalf, kCeilingHalf, kCeilingHalf};
    sQENHITVOL box;
    InitHitVol(&box, &c, &h, kAllObjects, 0);
    qenGC_FindHitVol(&box);
    if (box.ImpactCount != 0) {
        const sQENHITVOLIMPACT& first = box.pImpacts[0];
        ceiling = {first.pObject,
                   nullptr,
                   {0.0f, 0.0f, 1.0f},
                   {p->Position.x, p->Position.y, first.Point.z}};
        return;
    }
    MTH_VECTOR3 from = centre;
    MTH_VECTOR3 to{centre.x, centre.y, centre.z + kCeilingReach};
    sQENHITRAY ray;
    InitHitRay(&ray, &from, &to, kAllObjects, 0);
    ray.HitFlags |= kRayOption;
    qenGC_FindHitRay(&ray);
    if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
        // No hit leaves a null object and a height 2560 above the ray's end values, so code that
        // just compares heights sees a distant ceiling.
        ceiling = {nullptr,
                   nullptr,
                   {0.0f, 0.0f, 1.0f},
                   {ray.HitPoint.x, ray.HitPoint.y, ray.HitPoint.z + kNoCeiling}};
        return;
    }
    ceiling = {ray.pHitObject, bhvSurfaceKind(ray.SurfaceByte), ray.HitNormal, ray.HitPoint};
}

// Returns 1 when the wanted box is free or meets translators alone. Otherwise it returns 0, with
// Position restored and contacts filled. Touch events go out in both cases.
int ZVBhv_PlayerMotionSolver::CheckCollisions() {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerVolume* v = volume;
    // Translators are let into this query so that they receive their touch event; the loop below
    // then drops them from the contacts.
    InitHitVol(&v->query, &v->centre, &v->halfExtents, kAllObjects, ZVBHV_PLR_FILTER_TRANSLATORS);
    qenGC_FindHitVol(&v->query);
    // The engine's list holds 512 impacts; a count past it is not trusted.
    const int count = int(std::min<uint32_t>(v->query.ImpactCount, ZVBHV_PLR_MAX_CONTACTS));
    contactCount = count;
    if (count == 0) {
        return 1;
    }
    // Copied out first: the touched objects' handlers may run queries of their own.
    for (int i = 0; i < count; ++i) {
        Derive(v->query.pImpacts[i], v->centre, &gFound[i]);
        gOrder[i] = &gFound[i];
    }
    // The first wall kept decides the slide.
    zvbhvPlrOrderContacts(gOrder, count);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const sZVBHVPLRCONTACT& c = *gOrder[i];
        sQENOBJECT* object = c.impact.pObject;
        if (object && bhvInstance(object)) {
            MTH_VECTOR3 at;
            object->pVTable->GetPosition(object, &at);
            // Position is still the wanted place here. The touch direction runs from it to the
            // object's own position and is not unit length.
            SendTouch(object, playerObject, c.impact.Point, Sub(at, p->Position), c.direction);
            // Translators are pushed, not met.
            if (IsClass(zvbuBehaviourOf(object), BHVCLASS_SimpleTranslator)) {
                continue;
            }
        }
        contacts[kept++] = c;
        flags |= c.kind == ZVBHV_PLR_CONTACT_WALL    ? ZVBHV_PLR_SOLVER_WALL
                 : c.kind == ZVBHV_PLR_CONTACT_FLOOR ? ZVBHV_PLR_SOLVER_FLOOR
                                                     : ZVBHV_PLR_SOLVER_CEILING;
    }
    contactCount = kept;
    if (kept == 0) {
        return 1;
    }
    // The slide starts from this restored position, so the reset has to happen before returning.
    p->Position = p->PrevPosition;
    return 0;
}

int ZVBhv_PlayerMotionSolver::TrySolveSlide(const MTH_VECTOR3* normal, int scaled) {
    const float dot = Dot(direction, *normal);
    // Refuses moves that lead away from the contact or straight into it, as well as a dot product
    // that is not a number.
    if (!(dot >= 0.0f && 1.0f - dot > kSlideEpsilon)) {
        return 0;
    }
    // For a unit normal this is the direction with its part along the normal removed, so any
    // vertical movement is kept.
    MTH_VECTOR3 s = Cross(Cross(*normal, direction), *normal);
    const float l = std::sqrt(Dot(s, s));
    if (!(l > 0.0f)) {
        return 0;
    }
    s = Scale(s, 1.0f / l);
    // The more squarely the player hits, the shorter the slide. With normal (1,0,0), direction
    // (0.6,0.8,0) and length 2, the dot is 0.6 and the player moves 2 * 0.4 = 0.8 along y.
    const float distance = scaled ? length * (1.0f - dot) : length;
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 at = Add(p->Position, Scale(s, distance));
    if (!TestBoxAt(at)) {
        return 0;
    }
    p->Position = at;
    return 1;
}

void ZVBhv_PlayerMotionSolver::SolveMovingObjects() {
    ZVBhv_Player* p = player;
    MTH_VECTOR3 c;
    MTH_VECTOR3 h;
    volume->Build(p->Position, p->Position, &c, &h, ZVBHV_PLR_VOLUME_CURRENT, 1);
    // A local query is used, so the impacts held by the volume's own query are left alone.
    sQENHITVOL box;
    InitHitVol(&box, &c, &h, kAllObjects, 0);
    qenGC_FindHitVol(&box);
    if (box.ImpactCount == 0) {
        return;
    }
    if (sQENOBJECT* object = box.pImpacts[0].pObject) {
        sZVBHVMOVINGOBJECTCOLLIDEINFO info{};
        qenEV_Send(object, QEN_EVENT(QEN_ZVBHVEVENT_GETMOVINGOBJECTCOLLIDEINFO), playerObject,
                   hostAddr(&info), 0);
    }
}

// Records where the player stands relative to the object, for SolveMovingLinks to apply later. The
// object must not be null.
void ZVBhv_PlayerMotionSolver::LinkToObject(sQENOBJECT* object) {
    linkedObject = object;
    groundFlags |= ZVBHV_PLR_GROUND_LINKED;
    sQENOBJECT* self = playerObject;
    const sMTHXFORM* mine = self->pVTable->GetXFormPtr(self);
    const sMTHXFORM* its = object->pVTable->GetXFormPtr(object);
    mthMat43_MulMatF(&linkMatrix, &mine->Ref, &its->IRef);
}

void ZVBhv_PlayerMotionSolver::SolveMovingLinks() {
    constexpr uint32_t kRiding = ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_LINKED;
    sQENOBJECT* object = linkedObject.get();
    // An empty get while the reference is still held means that the object has gone, as opposed to
    // there having been no link.
    if (!object && linkedObject.held()) {
        // The object ridden was destroyed: the link goes with it.
        linkedObject = nullptr;
        groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_LINKED);
    }
    if ((groundFlags & kRiding) != kRiding || !object) {
        return;
    }
    sMTHMATRIX43 m;
    // Applies the recorded offset to the object's present transform. Without rotation, a player at
    // x 12 on an object at x 10 keeps an offset of 2, so the object moving to 15 carries the
    // player to 17.
    mthMat43_MulMatF(&m, &linkMatrix, &object->pVTable->GetXFormPtr(object)->Ref);
    ZVBhv_Player* p = player;
    // Only the position is carried, not the rotation. PrevPosition stays as it was, so a following
    // SolveMove counts the ride as part of the move and checks it.
    p->Position = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// --- Query set-up and the player's filters ------------------------------------------------

void ZVBhv_PlayerMotionSolver::InitHitRay(sQENHITRAY* ray, MTH_VECTOR3* from, MTH_VECTOR3* to,
                                          uint32_t mask, uint16_t filter) {
    // The filter word belongs to the solver, not the query, and is read while the query runs. Run
    // a query before setting up the next one, or it will use the wrong rules.
    filterFlags = filter;
    // Cleared for each new ray, so afterwards the bit tells whether the player's own object was
    // met; setting up a volume query leaves it alone.
    flags &= ~uint32_t(ZVBHV_PLR_SOLVER_METSELF);
    qenGC_InitHitRay(ray, 0, from, to, mask, nullptr);
    ray->pFilter = &CollideExcludeCB_HR;
    // The address must be that of a ZVBhv_Player, since SolverOf turns it back into exactly that
    // type.
    ray->CallbackData = hostAddr(static_cast<ZVBhv_Player*>(player));
}

void ZVBhv_PlayerMotionSolver::InitHitRayCamera(sQENHITRAY* ray, MTH_VECTOR3* from, MTH_VECTOR3* to,
                                                uint32_t mask, uint16_t filter) {
    InitHitRay(ray, from, to, mask, filter);
    // Must follow InitHitRay, which installs the player's filter.
    ray->pFilter = &CollideCameraExcludeCB_HR;
}

void ZVBhv_PlayerMotionSolver::InitHitVol(sQENHITVOL* vol, MTH_VECTOR3* centre,
                                          MTH_VECTOR3* halfSize, uint32_t mask, uint16_t filter) {
    filterFlags = filter;
    qenGC_InitHitVol(vol, 0, centre, halfSize, mask, nullptr);
    vol->pFilter = &CollideExcludeCB_HV;
    vol->CallbackData = hostAddr(static_cast<ZVBhv_Player*>(player));
}

void ZVBhv_PlayerMotionSolver::InitHitVolCamera(sQENHITVOL* vol, MTH_VECTOR3* centre,
                                                MTH_VECTOR3* halfSize, uint32_t mask,
                                                uint16_t filter) {
    InitHitVol(vol, centre, halfSize, mask, filter);
    vol->pFilter = &CollideCameraExcludeCB_HV;
}

namespace {

// The player's filters; ray and volume queries differ in a few rules only.
int PlayerFilter(ZVBhv_PlayerMotionSolver* s, sQENOBJECT* object, bool ray) {
    // Returning 1 lets the hit count and 0 ignores it. Hits without an object count, even in god
    // mode, because this test comes first.
    if (!s || !object) {
        return 1;
    }
    ZVBhv_Player* p = s->player;
    const uint16_t ff = s->filterFlags;
    if (p->ControlFlags & PLR_CONTROL_GODMODE) {
        return 0;
    }
    // What the player pushes or holds overlaps the box and would otherwise block every move.
    if (object == s->pushPullObject.get() || object == p->Gear.HeldThrowable) {
        return 0;
    }
    if (object->Flags & kObFlagPlayerIgnored) {
        if (!ray || !(ff & ZVBHV_PLR_FILTER_PLAYERIGNORED)) {
            return 0;
        }
    }
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    // Rays make an exception for helpers, which count even without the flag.
    if ((ff & ZVBHV_PLR_FILTER_FLAG1ONLY) && !(object->Flags & kObFlagTargetable)) {
        if (!ray || !IsClass(bhv, BHVCLASS_Helper)) {
            return 0;
        }
    }
    // The player's own object is noted as met only if it passed the tests above.
    if (object == s->playerObject) {
        s->flags |= ZVBHV_PLR_SOLVER_METSELF;
        return 0;
    }
    const uint32_t surface = ObjectSurfaceFlags(object);
    // These surfaces are ignored unless the query asks for them by its filter bits.
    if (((surface & kSurfSpriteStairs) && !(ff & ZVBHV_PLR_FILTER_SPRITESTAIRS)) ||
        ((surface & kSurfAutoClimb) && !(ff & ZVBHV_PLR_FILTER_AUTOCLIMB))) {
        return 0;
    }
    if (bhv) {
        if (!(ff & ZVBHV_PLR_FILTER_NPCS) &&
            (ZVBhv_Player::IsNPC(object) || ZVBhv_Player::IsNoCollide(object))) {
            return 0;
        }
        // Rays ignore translators whatever the filter says; volumes can ask for them.
        if (IsClass(bhv, BHVCLASS_SimpleTranslator) &&
            (ray || !(ff & ZVBHV_PLR_FILTER_TRANSLATORS))) {
            return 0;
        }
    }
    // Empty or destroyed entries give null, which cannot match the object tested here.
    for (const sQENKEPTOBJECT& e : s->excludeList) {
        if (object == e.get()) {
            return 0;
        }
    }
    if (IsWaterSprite(object) && !(ff & ZVBHV_PLR_FILTER_WATER)) {
        return 0;
    }
    return 1;
}

// Camera queries meet the static world and camera blockers only.
int CameraFilter(ZVBhv_PlayerMotionSolver* s, sQENOBJECT* object, bool ray) {
    // The default is the reverse of the player's filter: an object is ignored unless a rule below
    // admits it.
    if (!s || !object) {
        return 1;
    }
    if (object->Type == QEN_OBJECT_SPRITE && (ObjectSurfaceFlags(object) & kSurfSpriteStairs)) {
        return 1;
    }
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    // Tested before the blocker flag, so a cupboard marked as a camera blocker is still ignored
    // while this bit is set.
    if ((s->flags & ZVBHV_PLR_SOLVER_NOCUPBOARD) && IsClass(bhv, BHVCLASS_Cupboard)) {
        return 0;
    }
    if (object->Flags & kObFlagCameraBlocker) {
        return 1;
    }
    if (ray && (s->filterFlags & ZVBHV_PLR_FILTER_TARGETTABLE) && bhv &&
        bhv->IsTargettable(nullptr)) {
        return 1;
    }
    if ((s->filterFlags & ZVBHV_PLR_FILTER_NPCS) && bhv && ZVBhv_Player::IsNPC(object)) {
        return 1;
    }
    return 0;
}

} // namespace

// The four callbacks differ just in the filter they use and in telling it whether a ray or a
// volume is asking.
int ZVBhv_PlayerMotionSolver::CollideExcludeCB_HR(sQENOBJECT* object, sQENHITRAY* ray) {
    return PlayerFilter(SolverOf(ray->CallbackData), object, true);
}

int ZVBhv_PlayerMotionSolver::CollideExcludeCB_HV(sQENOBJECT* object, sQENHITVOL* vol) {
    return PlayerFilter(SolverOf(vol->CallbackData), object, false);
}

int ZVBhv_PlayerMotionSolver::CollideCameraExcludeCB_HR(sQENOBJECT* object, sQENHITRAY* ray) {
    return CameraFilter(SolverOf(ray->CallbackData), object, true);
}

int ZVBhv_PlayerMotionSolver::CollideCameraExcludeCB_HV(sQENOBJECT* object, sQENHITVOL* vol) {
    return CameraFilter(SolverOf(vol->CallbackData), object, false);
}

// An object without a behaviour belongs to no group and gives 0.
int ZVBhv_Player::IsNPC(sQENOBJECT* object) {
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    return bhv ? bhv->IsInGroup(kGroupNPC) : 0;
}

int ZVBhv_Player::IsNoCollide(sQENOBJECT* object) {
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    return bhv ? bhv->IsInGroup(kGroupNoCollide) : 0;
}
