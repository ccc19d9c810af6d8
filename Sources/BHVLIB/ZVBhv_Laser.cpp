/*
 * Traces a laser beam that bounces off what it hits, reports and shoots the objects in its way,
 * and draws it with its flares, smoke and sounds. Trace fills Points, Lengths and SegmentCount,
 * which the bound, the end effects and Draw then read. The path through the static world is
 * cached, and a beam without a target follows it until a nearer object breaks in. OnUpdate does
 * its laser work only after Draw has marked the laser as drawn. Lasers sit in one linked list,
 * through which destroyed objects are dropped from their pointers.
 */
#include "BHVLIB/ZVBhv_Laser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"

using namespace mth;

sQENZVCLASS ZVBhv_Laser::UCID =
    bhvMakeClass(BHVCLASS_Laser, &ZVBhv_SecurityComponent::UCID, CreateObjectZVBhv_Laser,
                 SetupLoadZVBhv_Laser, SetupSaveZVBhv_Laser, bhvClassInfo[BHVCLASS_Laser].TypeMask);
sQENVTABLE ZVBhv_Laser::VTable{};
ConsolePtr<ZVBhv_Laser> ZVBhv_Laser::pFirstLaser{nullptr};

namespace {

// Hit points are moved this far back toward the start of the ray, so the next segment begins in
// front of the surface and not on it.
constexpr float kPullBack = 0.1f;
constexpr float kMinParam = 0.01f;
constexpr float kSphereReach = 250.0f;
constexpr float kMinWidth = 10.0f;
constexpr uint16_t kRayFlags = 0x1 | QEN_HITRAY_NEEDFLAG1;
constexpr uint16_t kStaticRayFlags = kRayFlags | QEN_HITRAY_NODYNAMIC;
// Contains both the player and the body group, so the beam ends on either instead of bouncing.
constexpr unsigned kStopGroups = 0x1 | 0x8 | 0x200;
constexpr unsigned kPlayerGroup = 0x1;
constexpr unsigned kBodyGroup = 0x200;
constexpr uint32_t kShootType = 5;
constexpr int32_t kPlayerEntity = 0;
constexpr int32_t kBodyEntity = 11;

// Compares the id bytes, so two separate records of one class match; bhvClassDerives compares
// addresses instead.
bool SameClassId(const sQENZVCLASS& a, const sQENZVCLASS& b) {
    return std::memcmp(a.ClassId, b.ClassId, sizeof a.ClassId) == 0;
}

// Matches the exact class only; a class derived from the wall unit does not count.
bool IsWallUnit(ZVBehaviour* bhv) {
    const sQENZVCLASS* unit = bhvClassRecord(BHVCLASS_LaserWallUnit);
    return unit && SameClassId(bhv->GetUCID(), *unit);
}

float Dist2(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    const MTH_VECTOR3 d = sub(a, b);
    return dot(d, d);
}

} // namespace

// Lasers and beams link themselves as they are built and leave as they go, so the walk never
// meets one whose object was destroyed without a level end.
void laserForgetAll(sQENOBJECT* object) {
    // Forget clears pointers in a laser but does not unlink it, so the next link can still be read
    // after the call.
    for (ZVBhv_Laser* l = ZVBhv_Laser::pFirstLaser; l; l = l->pNextLaser) {
        l->Forget(object);
    }
    for (ZVBhv_Beam* b = ZVBhv_Beam::pFirstBeam; b; b = b->pNextBeam) {
        b->Forget(object);
    }
}

// Climbs the parent links; a class counts as derived from itself. The limit of 64 steps ends the
// walk even if the links form a loop.
bool bhvClassDerives(const sQENZVCLASS* cls, const sQENZVCLASS* base) {
    for (int depth = 0; cls && depth < 64; ++depth, cls = cls->pParent) {
        if (cls == base) {
            return true;
        }
    }
    return false;
}

void* CreateObjectZVBhv_Laser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Laser>(object);
}

void SetupLoadZVBhv_Laser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Laser*>(bhvInstance(object))) {
        // The qualified name skips virtual dispatch, so this class's reader runs for a derived
        // laser too.
        bhv->ZVBhv_Laser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_Laser(sQENOBJECT*, sUFO*, int) {}

// The new laser becomes the head of the list. The values set here stay in force for each chunk the
// level data leaves out.
ZVBhv_Laser::ZVBhv_Laser(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), pTarget(nullptr), pOutput(nullptr), Colour1(0xFF0000E0u),
      Colour2(0xFF000010u), Width(5.0f), MaxReflections(3), LaserFlags(9), Aim{0.0f, 0.0f, -1.0f},
      Lifetime(0.0f), RevealTimer(0.0f), FadeTimer(0.0f), Beam{}, Status(0), LifeLeft(0.0f),
      State(0), Points{}, Lengths{},
      SegmentCount(0), CachedPoints{}, CachedSlots{}, CachedLengths{}, CachedCount(0), CachedAim{},
      pHitObject(nullptr), HitNormal{}, Bound{}, Sounds{} {
    for (auto& o : CachedObjects) {
        o = nullptr;
    }
    pObject->Flags |= 0x1;
    pNextLaser = pFirstLaser;
    if (ZVBhv_Laser* next = pFirstLaser) {
        next->pPrevLaser = this;
    }
    pFirstLaser = this;
    InstallForgetHook();
}

void ZVBhv_Laser::InstallForgetHook() {
    // A failure is only traced; the laser is still built and stays in the list.
    if (!qenOB_AddForgetHook(&laserForgetAll)) {
        hlpERROR("\"ZVBhv_Laser\": no room for the hook that forgets destroyed objects");
    }
}

// The object must still exist here, since its flag is cleared. A laser without a predecessor moves
// the head only if it is the head, so a list restarted elsewhere is left alone.
ZVBhv_Laser::~ZVBhv_Laser() {
    pObject->Flags &= ~0x1u;
    ZVBhv_Laser* prev = pPrevLaser;
    ZVBhv_Laser* next = pNextLaser;
    if (prev) {
        prev->pNextLaser = next;
    } else if (pFirstLaser.get() == this) {
        pFirstLaser = next;
    }
    if (next) {
        next->pPrevLaser = prev;
    }
}

// Adds the two pointers that come from level data to those of the base class. The hit and cached
// objects are not listed; Trace fills those in.
int ZVBhv_Laser::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_SecurityComponent::GetObjectRefs(list);
    count = AddObjectRef(list, count, &pTarget);
    return AddObjectRef(list, count, &pOutput);
}

void ZVBhv_Laser::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
            case 11: {
                uint32_t uid = 0;
                // The word read is a UID, kept raw in the pointer. It must not be followed as an
                // address until it has been resolved to an object.
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    (h.id == 1 ? pTarget : pOutput) = ConsolePtr<sQENOBJECT>::fromWord(uid);
                }
                break;
            }
            case 2:
                zvbuSetupWords(ufo, h.size, &Colour1, 1);
                break;
            case 3:
                zvbuSetupWords(ufo, h.size, &Colour2, 1);
                break;
            case 4: {
                // The value is read into a local that starts as the current width, so a refused
                // one never reaches the member. The aim and the lifetime are read the same way.
                float width = Width;
                zvbuSetupWords(ufo, h.size, &width, 1);
                if (std::isfinite(width)) {
                    Width = width;
                } else {
                    hlpERROR("\"ZVBhv_Laser\": width of object %u refused", pObject->UID);
                }
                break;
            }
            case 5: {
                // Unsigned, so a word of -1 reads as 4294967295 and is held to the limit like any
                // other large count.
                uint32_t n = MaxReflections;
                zvbuSetupWords(ufo, h.size, &n, 1);
                // The traced path has room for this many reflections only.
                if (n > uint32_t(LASER_MAX_REFLECTIONS)) {
                    hlpERROR("\"ZVBhv_Laser\": %u reflections of object %u held to %d", n,
                             pObject->UID, LASER_MAX_REFLECTIONS);
                    n = LASER_MAX_REFLECTIONS;
                }
                MaxReflections = n;
                break;
            }
            case 6:
                zvbuSetupWords(ufo, h.size, &LaserFlags, 1);
                break;
            case 9: {
                MTH_VECTOR3 aim = Aim;
                zvbuSetupWords(ufo, h.size, &aim, 3);
                if (std::isfinite(aim.x) && std::isfinite(aim.y) && std::isfinite(aim.z)) {
                    Aim = aim;
                } else {
                    hlpERROR("\"ZVBhv_Laser\": aim vector of object %u refused", pObject->UID);
                }
                break;
            }
            case 10: {
                float life = Lifetime;
                zvbuSetupWords(ufo, h.size, &life, 1);
                // Zero is accepted and means no time limit; see UpdateLifetime.
                if (std::isfinite(life) && life >= 0.0f) {
                    Lifetime = life;
                } else {
                    hlpERROR("\"ZVBhv_Laser\": lifetime of object %u refused", pObject->UID);
                }
                break;
            }
            default:
                // Unknown chunks must be stepped over, or the next header would be read from the
                // middle of their data.
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_Laser::Forget(sQENOBJECT* object) {
    if (pTarget.get() == object) {
        pTarget = nullptr;
        // Without the target the beam falls back to Aim and starts following the cached path,
        // which was traced toward the target, so the cache has to go.
        State &= ~LASER_ST_CACHE;
    }
    if (pOutput.get() == object) {
        pOutput = nullptr;
    }
    if (pHitObject.get() == object) {
        pHitObject = nullptr;
    }
    for (auto& o : CachedObjects) {
        if (o.get() == object) {
            // The static path ran into it: trace it again without it.
            o = nullptr;
            State &= ~LASER_ST_CACHE;
        }
    }
}

void ZVBhv_Laser::OnStartGame() {
    ZVBhv_SecurityComponent::OnStartGame();
    qenISP_ObjectSetCollide(pObject, false);
    // Stays set until OnEndGame clears it.
    SlotFlags() |= BHV_SLOT_UPDATE;
    if (!(LaserFlags & LASER_OWN_TABLE)) {
        // The table is one static shared by the lasers that use it; its Draw and GetBoundPtr find
        // their laser from the object passed in.
        SetVTable(&VTable);
        VTable.GetBoundPtr = &ZVBhv_Laser::GetBoundPtr;
        VTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_Laser::Draw);
    }
    StartSound();
    // A plain assignment: it also drops the cache flag and the alert flag of an earlier run, so
    // the first trace builds the static path anew.
    State = (LaserFlags & LASER_ON_AT_START) ? uint32_t(LASER_ST_ON) : 0u;
    // Overwrites the aim from the level data with the surface normal, unless the laser is told to
    // keep its aim or has a target.
    if (!(LaserFlags & LASER_KEEP_AIM) && !pTarget) {
        GetNearestSurfNormOfParent(&Aim, 1);
    }
    State |= LASER_ST_REBOUND;
    Beam = {};
    Beam.StartColor = Colour1;
    Beam.EndColor = Colour2;
    Beam.StartAlphaScale = 255;
    Beam.EndAlphaScale = 255;
    Beam.Map = ZVBhv_GameManager::GetFXByte(16);
    Beam.Region = 0;
    Beam.Mode = 1;
    Beam.UScale = 0.0f;
    Beam.UOffset = 0.1f;
    Status = 0;
    LifeLeft = Lifetime;
    SegmentCount = 0;
    pHitObject = nullptr;
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    // Gives each point a valid place before the first trace. Three reflections make four segments
    // and so five points, which is MaxReflections + 2.
    for (uint32_t i = 0; i < MaxReflections + 2; ++i) {
        Points[i] = at;
    }
    RevealTimer = 0.0f;
    FadeTimer = 0.0f;
}

void ZVBhv_Laser::OnPostStartGame() {
    ZVBhv_SecurityComponent::OnPostStartGame();
    // Forced, so that UpdateBound builds a bound even when the trace finds nothing. OnUpdate
    // passes straight to the base until Draw has run, so the first path and bound must come from
    // here.
    State |= LASER_ST_REBOUND;
    ComputeImpact();
    UpdateSound(0.0001f);
    UpdateBound();
}

void ZVBhv_Laser::OnEndGame() {
    ZVBhv_SecurityComponent::OnEndGame();
    // The order matters: DestroySound zeroes the handles StopSound needs.
    StopSound();
    DestroySound();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
}

int ZVBhv_Laser::OnAfterLoad() {
    ZVBhv_SecurityComponent::OnAfterLoad();
    SetManagedBound(1);
    return 1;
}

void ZVBhv_Laser::Activate() {
    // Activating a laser that is already on restarts its lifetime.
    LifeLeft = Lifetime;
    State |= LASER_ST_ON;
    SndVolumeON();
}

void ZVBhv_Laser::Deactivate() {
    // Draw goes on showing the last path while this timer is above zero, which gives a fade of one
    // second of drawn updates.
    FadeTimer = 1.0f;
    State &= ~LASER_ST_ON;
    SndVolumeOFF();
}

int ZVBhv_Laser::OnAction() {
    if (State & LASER_ST_ON) {
        Deactivate();
    } else {
        Activate();
    }
    return 1;
}

int ZVBhv_Laser::OnActivate() {
    Activate();
    return 1;
}

int ZVBhv_Laser::OnDeactivate() {
    Deactivate();
    return 1;
}

// Level 2 turns the laser on, level 0 turns off only what an alert turned on, and other levels
// change nothing. A laser that was off lights at 2, stays lit at 1 and goes out at 0; one already
// on before the alert stays on throughout.
void ZVBhv_Laser::SetStatus(int8_t level) {
    Status = level;
    if (level == 2) {
        // Has to be tested before Activate sets the on flag, or the alert could not tell that it
        // lit the laser.
        if (!(State & LASER_ST_ON)) {
            State |= LASER_ST_BY_ALERT;
        }
        Activate();
    } else if (level == 0 && (State & LASER_ST_BY_ALERT)) {
        Deactivate();
        State &= ~LASER_ST_BY_ALERT;
    }
}

// A LifeLeft of 0 means no limit. Returns 0 only in the update in which the time runs out, which
// makes OnUpdate skip the end effects.
int ZVBhv_Laser::UpdateLifetime(float dt) {
    if (!(State & LASER_ST_ON) || LifeLeft == 0.0f) {
        return 1;
    }
    LifeLeft -= dt;
    if (LifeLeft <= 0.0f) {
        LifeLeft = 0.0f;
        // With Status back at 0, an alert still at level 2 counts as a change in the next drawn
        // update and lights the laser again. No fade is started here, unlike in Deactivate.
        Status = 0;
        State &= ~LASER_ST_ON;
        return 0;
    }
    return 1;
}

void ZVBhv_Laser::OnUpdate(float dt) {
    // A laser not drawn since its last update is not traced, so it detects nothing and its
    // lifetime and fade stand still.
    if (!(LaserFlags & LASER_DRAWN)) {
        ZVBhv_SecurityComponent::OnUpdate(dt);
        return;
    }
    LaserFlags &= ~LASER_DRAWN;
    if (GetLocalManager()) {
        const int8_t level = int8_t(GetAlertLevel());
        if (level != Status) {
            SetStatus(level);
        }
    }
    // Runs before the test for being on, since it is a laser switched off that fades. The timer
    // may end slightly below zero; Draw tests for above zero.
    if (FadeTimer >= 0.0f) {
        FadeTimer -= dt;
    }
    if (!(State & LASER_ST_ON)) {
        return;
    }
    // Cleared before the trace, so afterwards it tells whether this update moved the beam and
    // UpdateBound has work to do.
    State &= ~LASER_ST_REBOUND;
    ComputeImpact();
    UpdateSound(dt);
    UpdateBound();
    ZVBhv_SecurityComponent::OnUpdate(dt);
    if (!UpdateLifetime(dt)) {
        return;
    }
    // Without a segment there is no end point to put effects on.
    if (SegmentCount == 0 || ((LaserFlags & LASER_NO_WORLD_EFFECTS) && !pHitObject)) {
        return;
    }
    MTH_VECTOR3 end = Points[SegmentCount];
    if ((LaserFlags & LASER_END_SMOKE) && !(State & LASER_ST_NO_SMOKE)) {
        zvbuSpawnLaserSmoke(&end);
    }
    if ((LaserFlags & LASER_END_SPARKS) && !(State & LASER_ST_NO_SPARKS)) {
        zvbuSpawnSpark(&end, &HitNormal, 0xFFFFFFF0u, 0xFFFF0000u);
    }
    if ((LaserFlags & LASER_END_SPLASH) && !(State & LASER_ST_NO_SPLASH)) {
        zvbuSpawnLaserSplash(&end, &HitNormal, pHitObject, Width);
    }
}

void ZVBhv_Laser::PreComputeImpact() {
    Trace(true);
}

void ZVBhv_Laser::ComputeImpact() {
    const uint32_t count = SegmentCount;
    // A copy, because Trace overwrites Points; the end after the trace can be a reference.
    const MTH_VECTOR3 end = Points[std::min<uint32_t>(count, LASER_SEGMENTS)];
    Trace(false);
    // A beam back on its static path after an object left it has changed all the same: its
    // bound and sounds follow it.
    const MTH_VECTOR3& now = Points[std::min<uint32_t>(SegmentCount, LASER_SEGMENTS)];
    if (SegmentCount != count || now.x != end.x || now.y != end.y || now.z != end.z) {
        State |= LASER_ST_REBOUND;
    }
}

// With statics set, fills the Cached arrays with the path past static geometry only. Otherwise it
// traces the real path into Points and Lengths, refreshing the cache first when needed, and sends
// hit messages on the way. Each pass shoots one segment, then reflects it to aim the next.
void ZVBhv_Laser::Trace(bool statics) {
    MTH_VECTOR3 playerCentre{};
    float playerRadius = 0.0f;
    bool player = false;
    if (!statics) {
        // Without a player there is nothing to test the rays against.
        ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0];
        if (sQENOBJECT* po = p ? p->GetObject() : nullptr) {
            if (const sQENBOUNDVOL* b = po->pVTable->GetBoundPtr(po)) {
                playerCentre = b->WCenter;
                playerRadius = b->WRadius;
                player = true;
            }
        }
        SegmentCount = 0;
        State &= ~LASER_ST_PLAYER_TOUCHED;
        // The start points and aims are compared exactly, with no tolerance.
        if (!(State & LASER_ST_CACHE) || Dist2(Points[0], CachedPoints[0]) != 0.0f ||
            Aim.x != CachedAim.x || Aim.y != CachedAim.y || Aim.z != CachedAim.z) {
            // Calls Trace again with statics set; that call skips this branch, so it goes one
            // level deep and leaves Points alone.
            PreComputeImpact();
            State |= LASER_ST_CACHE;
        }
        // The loop only ever sets these flags, so they must start clear in each trace.
        State &= ~(LASER_ST_NO_SPLASH | LASER_ST_NO_SMOKE | LASER_ST_NO_SPARKS);
    } else {
        CachedCount = 0;
        CachedAim = Aim;
    }
    MTH_VECTOR3* points = statics ? CachedPoints : Points;
    float* lengths = statics ? CachedLengths : Lengths;
    VtGetPosition(&points[0]);
    // The ray is given a point to aim at, not a direction, so Aim is added to the start. A
    // target's position replaces it.
    MTH_VECTOR3 aimAt = add(points[0], Aim);
    sQENOBJECT* target = pTarget;
    if (target) {
        target->pVTable->GetPosition(target, &aimAt);
    }
    // A beam with a target never follows the cache and traces the world in full each time.
    bool following = !statics && !target;
    const uint32_t segments = std::min<uint32_t>(MaxReflections, LASER_MAX_REFLECTIONS) + 1;
    for (uint32_t i = 0; i < segments; ++i) {
        const MTH_VECTOR3 from = points[i];
        MTH_VECTOR3 direction = sub(aimAt, from);
        const float aimLength = length(direction);
        // When start and aim coincide the direction becomes zero instead of a division by zero.
        direction = aimLength > 0.0f ? scale(direction, 1.0f / aimLength) : MTH_VECTOR3{0, 0, 0};
        sQENHITRAY ray{};
        qenGC_InitHitRay(&ray, 0, &from, &aimAt, 0xFFFFFFFFu, nullptr);
        ray.MinParam = kMinParam;
        ray.HitFlags = statics ? kStaticRayFlags : kRayFlags;
        if (following) {
            // The cached segment stands in for the static world, so the ray leaves the tree out.
            ray.HitFlags |= QEN_HITRAY_NOTREE;
        }
        if (player && mthV3_IsSphereIntersect(&ray.Start, &ray.Direction, &playerCentre,
                                              playerRadius, kSphereReach)) {
            ray.HitFlags |= QEN_HITRAY_NOCACHE;
        }
        qenGC_FindHitRay(&ray);
        bool last = false;
        // Slots are indexed like points, by the end of the segment (i + 1), while lengths, objects
        // and normals are indexed by the segment itself (i).
        uint8_t slot = ray.MapSlot;
        if (ray.HitFlags & QEN_HITRAY_HIT) {
            const float d2 = Dist2(from, ray.HitPoint);
            // Compares the squared distance, so the limit is about 0.316 units. A hit 5 units away
            // gives a length of 4.9 and an end point 0.1 before the surface.
            if (d2 > kPullBack) {
                const float len = std::sqrt(d2);
                const MTH_VECTOR3 unit = scale(sub(ray.HitPoint, from), 1.0f / len);
                points[i + 1] = sub(ray.HitPoint, scale(unit, kPullBack));
                lengths[i] = len - kPullBack;
                direction = unit;
                State |= statics ? 0u : LASER_ST_REBOUND;
            } else {
                points[i + 1] =
                    d2 > 0.0f ? add(from, scale(sub(from, ray.HitPoint), kPullBack / d2)) : from;
                lengths[i] = 0.0f;
                // A start this close to a surface gives a segment of length 0 and ends the path.
                last = true;
            }
            // Once the beam leaves the static path, the world ahead was never traced.
            if (following) {
                // The nearer one wins. With a cached wall at 8, an object at 5 stops the beam and
                // ends the following, while an object at 9 is hidden and the cached segment is
                // used.
                if (i < CachedCount && CachedLengths[i] < lengths[i]) {
                    points[i + 1] = CachedPoints[i + 1];
                    lengths[i] = CachedLengths[i];
                    ray.pHitObject = CachedObjects[i].get();
                    ray.HitNormal = CachedNormals[i];
                    ray.HitPoint = CachedPoints[i + 1];
                    slot = CachedSlots[i + 1];
                } else {
                    following = false;
                }
            }
        } else if (following && i < CachedCount) {
            points[i + 1] = CachedPoints[i + 1];
            lengths[i] = CachedLengths[i];
            ray.pHitObject = CachedObjects[i].get();
            ray.HitNormal = CachedNormals[i];
            ray.HitPoint = CachedPoints[i + 1];
            slot = CachedSlots[i + 1];
        } else {
            // Nothing was hit and no cached segment remains: the path ends at the last point, and
            // this open segment is not counted or drawn.
            break;
        }
        sQENOBJECT* hit = ray.pHitObject;
        if (statics) {
            // The point and length of the segment are already in the cache, written through points
            // and lengths above.
            CachedObjects[i] = hit;
            CachedNormals[i] = ray.HitNormal;
            CachedSlots[i + 1] = slot;
            CachedCount = i + 1;
        } else {
            // Overwritten by each segment, so after the loop it describes the end of the beam.
            // Null with a segment present means the beam ended on something that is no object.
            pHitObject = hit;
            HitNormal = ray.HitNormal;
            if (hit) {
                if ((pGfxContext && pGfxContext->GetMapSlotSurfaceType(slot) == 1) ||
                    hit == target) {
                    State |= LASER_ST_NO_SPLASH | LASER_ST_NO_SMOKE | LASER_ST_NO_SPARKS;
                }
                if (auto* bhv = static_cast<ZVBhv_Basic*>(bhvInstance(hit))) {
                    if (bhv->IsInGroup(kStopGroups)) {
                        // Smoke stays allowed on the groups that stop the beam; only splash and
                        // sparks are held back.
                        State |= LASER_ST_NO_SPLASH | LASER_ST_NO_SPARKS;
                        last = true;
                    }
                    if (IsWallUnit(bhv)) {
                        State |= LASER_ST_NO_SPLASH | LASER_ST_NO_SMOKE | LASER_ST_NO_SPARKS;
                    }
                    // Sent for each object with a behaviour along the path, also for those the
                    // beam bounces off.
                    HandleHitMessage(&ray);
                }
            } else if (LaserFlags & LASER_NO_WORLD_EFFECTS) {
                State |= LASER_ST_NO_SPLASH | LASER_ST_NO_SMOKE | LASER_ST_NO_SPARKS;
            }
            SegmentCount = i + 1;
        }
        if (last || i + 1 > MaxReflections) {
            break;
        }
        // The engine's normals point into what was hit; the beam bounces off its outside.
        MTH_VECTOR3 normal = scale(ray.HitNormal, -1.0f);
        const float d = dot(normal, direction);
        // The outside normal runs along the beam, so there is no usable bounce and the path ends.
        if (1.0f - d <= 0.0001f) {
            break;
        }
        // Turns the normal to face the beam when the surface was hit from behind.
        if (d > 0.0f) {
            normal = scale(normal, -1.0f);
        }
        MTH_VECTOR3 bounced;
        mthV3_Reflect(&bounced, &direction, &normal);
        // Again a point to aim at. A beam going (0.6, 0, -0.8) onto a floor with normal (0, 0, 1)
        // bounces to (0.6, 0, 0.8), added to the new start.
        aimAt = add(points[i + 1], bounced);
    }
}

void ZVBhv_Laser::HandleHitMessage(sQENHITRAY* ray) {
    // Once the player has been touched, later hits of the same trace send nothing; Trace clears
    // the flag at its start.
    if (ZVBhv_GameManager::GetFreeze() || (State & LASER_ST_PLAYER_TOUCHED)) {
        return;
    }
    sQENOBJECT* hit = ray->pHitObject;
    auto* bhv = hit ? static_cast<ZVBhv_Basic*>(bhvInstance(hit)) : nullptr;
    if (!bhv) {
        return;
    }
    const bool player = bhv->IsInGroup(kPlayerGroup) != 0;
    if (player) {
        State |= LASER_ST_PLAYER_TOUCHED;
    } else if (LaserFlags & LASER_PLAYER_ONLY) {
        return;
    }
    if (player || bhv->IsInGroup(kBodyGroup)) {
        if ((LaserFlags & LASER_REPORT) && GetNotifiedManager()) {
            sZVBHVDETECTORINFO info{};
            info.Position = ray->HitPoint;
            info.pTarget = hit;
            info.AlarmType = ZVBHV_ALARM_TYPE(1);
            info.EntityType = player ? kPlayerEntity : kBodyEntity;
            info.Distance = 0.0f;
            NotifyDetection(&info);
        }
        // Makes an invisible laser show itself: Draw turns this timer into the alpha of the beam.
        if (bhvClassDerives(&GetUCID(), &ZVBhv_InvisibleLaser::UCID)) {
            RevealTimer = 1.0f;
        }
    }
    // Reached for any hit that passed the player-only test, not just for the player or a body.
    if (sQENOBJECT* out = pOutput) {
        qenEV_Send(out, QEN_EVENT_ACTIVATE, pObject, 0, 0);
    }
    if (LaserFlags & (LASER_END_SMOKE | LASER_END_SPARKS | LASER_SHOOT)) {
        // A local whose address goes out with the event, so a receiver must not keep the pointer.
        ZVBHV_SHOOT shoot{};
        shoot.ShootType = kShootType;
        shoot.Damage = 1.0f;
        shoot.Impact = ray->HitPoint;
        const MTH_VECTOR3 d = sub(ray->HitPoint, ray->Start);
        const float len = length(d);
        shoot.Direction = len > 0.0f ? scale(d, 1.0f / len) : MTH_VECTOR3{0, 0, 0};
        shoot.Normal = ray->HitNormal;
        shoot.pShooter = pObject;
        shoot.Cell = ray->HitElement;
        shoot.pTarget = hit;
        qenEV_Send(hit, QEN_EVENT_SHOOT, pObject, hostAddr(&shoot), 0);
    }
}

void ZVBhv_Laser::Draw(sQENOBJECT* object) {
    if (auto* laser = static_cast<ZVBhv_Laser*>(bhvInstance(object))) {
        laser->Draw();
    }
}

sQENBOUNDVOL* ZVBhv_Laser::GetBoundPtr(sQENOBJECT* object) {
    auto* laser = static_cast<ZVBhv_Laser*>(bhvInstance(object));
    if (laser) {
        return &laser->Bound;
    }
    // The table in use may be the shared laser table, whose entry is this very function; the
    // object's own table avoids calling it again.
    sQENVTABLE* own = object->pVTable->GetVTablePtr(object);
    return own->GetBoundPtr(object);
}

void ZVBhv_Laser::DrawLitSmoke(const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
    const MTH_VECTOR3 seg = sub(to, from);
    const float segLength = length(seg);
    const MTH_VECTOR3 unit = segLength > 0.0f ? scale(seg, 1.0f / segLength) : MTH_VECTOR3{};
    for (sZVBHVPARTSYSPARTICLE* p = ParticleSystem.GetFirstDynamic(0x20); p;
         p = ParticleSystem.GetNextDynamic(p, 0x20)) {
        if (p->Kind != PART_SMOKE && p->Kind != PART_DYNSMOKE) {
            continue;
        }
        MTH_VECTOR3 nearest;
        const float d2 = mthV3_SolveLineDistSquare(&from, &to, &p->Position, &nearest);
        const float size2 = p->Size * p->Size;
        // Past this test size2 is above zero, so the division below is sound.
        if (!(d2 < size2)) {
            continue;
        }
        // The closer the beam passes to the middle of the puff, the longer the glow. At size 10
        // and distance 5, k is 0.75 and each half reaches 3.75 units from the nearest point,
        // fading to nothing.
        const float k = 1.0f - d2 / size2;
        const MTH_VECTOR3 v = scale(unit, p->Size * k * 0.5f);
        sGFXBEAMSETUP half = Beam;
        half.StartAlphaScale = 255;
        half.EndAlphaScale = 0;
        half.StartColor = Colour1;
        half.EndColor = Colour2;
        half.Start = nearest;
        half.End = add(nearest, v);
        pGfxContext->DrawBeam(&half, 0);
        half.Start = nearest;
        half.End = sub(nearest, v);
        pGfxContext->DrawBeam(&half, 0);
    }
}

void ZVBhv_Laser::Draw() {
    // Changes the member itself, so a narrower width is gone after the first draw and the splash
    // uses the raised one too.
    if (Width < kMinWidth) {
        Width = kMinWidth;
    }
    // Set even when nothing gets drawn, so that a laser that is off still follows alerts and
    // counts down its fade in OnUpdate.
    LaserFlags |= LASER_DRAWN;
    const float q = Width * 0.25f;
    if (!(State & LASER_ST_ON) && !(FadeTimer > 0.0f)) {
        return;
    }
    if (!pGfxContext) {
        return;
    }
    if (RevealTimer > 0.0f) {
        Beam.StartAlphaScale = Beam.EndAlphaScale = uint8_t(int(RevealTimer * 255.0f));
    }
    // Comes second, so a fade overrides a reveal. The timers start at 1, which keeps the result
    // within a byte: 0.5 gives 127.
    if (FadeTimer > 0.0f) {
        Beam.StartAlphaScale = Beam.EndAlphaScale = uint8_t(int(FadeTimer * 255.0f));
    }
    // Flickers from frame to frame: at width 10, q is 2.5 and a random value of 0.5 gives (10 +
    // 1.25) * 0.1 = 1.125.
    Beam.StartWidth = Beam.EndWidth = (Width + q * mthRand()) * 0.1f;
    const uint8_t flareMap = ZVBhv_GameManager::GetFXByte(0);
    if (LaserFlags & LASER_FLARES) {
        pGfxContext->PushAlphaFace2D(&Points[0], Beam.StartWidth, Colour1, nullptr, flareMap, 1, 0);
    }
    // Beam lives on between frames, so the colours changed for vision mode have to be put back
    // after the loop.
    const GFX_COLOR saved1 = Beam.StartColor, saved2 = Beam.EndColor;
    if (ZVBhv_GameManager::Flags & ZVBHV_GM_FLAG_VISION) {
        // Fills the upper 24 bits and keeps the lowest byte: 0xFF0000E0 becomes 0xFFFFFFE0.
        Beam.StartColor |= 0xFFFFFF00u;
        Beam.EndColor |= 0xFFFFFF00u;
    }
    const uint32_t count = std::min<uint32_t>(SegmentCount, LASER_SEGMENTS);
    for (uint32_t i = 0; i < count; ++i) {
        Beam.Start = Points[i];
        Beam.End = Points[i + 1];
        if ((LaserFlags & LASER_DRAW_BEAM) && Beam.StartAlphaScale != 0) {
            pGfxContext->DrawBeam(&Beam, 0);
        }
        if (LaserFlags & LASER_FLARES) {
            pGfxContext->PushAlphaFace2D(&Points[i + 1], Beam.EndWidth, Colour1, nullptr, flareMap,
                                         1, 0);
        }
        if (LaserFlags & LASER_LIGHT_SMOKE) {
            DrawLitSmoke(Points[i], Points[i + 1]);
        }
        if (LaserFlags & LASER_WIDENING) {
            // Each segment starts as wide as the one before it ended, then grows by q; the first
            // keeps an even width.
            Beam.StartWidth = Beam.EndWidth;
            Beam.EndWidth += q;
        }
    }
    Beam.StartColor = saved1;
    Beam.EndColor = saved2;
    if (!(RevealTimer > 0.0f)) {
        Beam.StartAlphaScale = Beam.EndAlphaScale = 255;
    }
    if (LaserFlags & LASER_IMPACT_FLARE) {
        for (int k = 0; k < 2; ++k) {
            sMTHMATRIX32 turn;
            mthMat32_ComputeRotate(&turn, mthRand() * 180.0f);
            pGfxContext->PushAlphaFace2D(&Points[count], Width, 0xFFFFFFE0u, &turn, flareMap, 1, 0);
        }
    }
}

void ZVBhv_Laser::UpdateBound() {
    if (!(State & LASER_ST_REBOUND)) {
        return;
    }
    const uint32_t count = std::min<uint32_t>(SegmentCount, LASER_SEGMENTS);
    // No path: the bound shrinks to the object's position, with radius 0.
    if (count == 0) {
        MTH_VECTOR3 at;
        VtGetPosition(&at);
        MTH_VECTOR3 local = at;
        mthX_IApplyV3(VtGetXFormPtr(), &local);
        Bound.WMin = Bound.WMax = Bound.WCenter = at;
        Bound.OMin = Bound.OMax = local;
        Bound.WRadius = 0.0f;
        return;
    }
    Bound.WMin = Bound.WMax = Points[count];
    const sMTHXFORM* xform = VtGetXFormPtr();
    for (uint32_t i = 0; i <= count; ++i) {
        const MTH_VECTOR3& p = Points[i];
        Bound.WMin = {std::min(Bound.WMin.x, p.x), std::min(Bound.WMin.y, p.y),
                      std::min(Bound.WMin.z, p.z)};
        Bound.WMax = {std::max(Bound.WMax.x, p.x), std::max(Bound.WMax.y, p.y),
                      std::max(Bound.WMax.z, p.z)};
        MTH_VECTOR3 local = p;
        mthX_IApplyV3(xform, &local);
        // The object-space box starts from the first point; the world box was started from the end
        // point above.
        if (i == 0) {
            Bound.OMin = Bound.OMax = local;
        }
        Bound.OMin = {std::min(Bound.OMin.x, local.x), std::min(Bound.OMin.y, local.y),
                      std::min(Bound.OMin.z, local.z)};
        Bound.OMax = {std::max(Bound.OMax.x, local.x), std::max(Bound.OMax.y, local.y),
                      std::max(Bound.OMax.z, local.z)};
    }
    Bound.WCenter = scale(add(Bound.WMin, Bound.WMax), 0.5f);
    // Half the diagonal of the box: a box of 6 by 8 by 0 has a diagonal of 10 and a radius of 5.
    Bound.WRadius = length(sub(Bound.WMax, Bound.WMin)) * 0.5f;
}

// Starts nothing yet; it only marks each slot as empty, which a handle of 0 means.
void ZVBhv_Laser::StartSound() {
    std::fill(std::begin(Sounds), std::end(Sounds), 0u);
}

void ZVBhv_Laser::StopSound() {
    if (!pAudContext) {
        return;
    }
    // One slot for each point of the path: with three reflections, slots 4 down to 0. The handles
    // stay for DestroySound.
    for (int i = int(std::min<uint32_t>(MaxReflections, LASER_MAX_REFLECTIONS)) + 1; i >= 0; --i) {
        if (Sounds[i]) {
            pAudContext->StopSound(Sounds[i], 0.0f);
        }
    }
}

void ZVBhv_Laser::DestroySound() {
    for (int i = int(std::min<uint32_t>(MaxReflections, LASER_MAX_REFLECTIONS)) + 1; i >= 0; --i) {
        if (Sounds[i]) {
            if (pAudContext) {
                pAudContext->DestroySound(Sounds[i]);
            }
            // Cleared even without an audio context, so no old handle is left for a later call.
            Sounds[i] = 0;
        }
    }
}

// Only on or off is stored. The remaining lifetime is not, so a laser loaded as on starts with its
// full time.
int ZVBhv_Laser::OnSaveLevelState() {
    const uint32_t on = (State & LASER_ST_ON) ? 1 : 0;
    IoExWrite(&on, sizeof on);
    return 1;
}

int ZVBhv_Laser::OnLoadLevelState() {
    uint32_t on = 0;
    // A short read leaves the laser as the level start set it and still reports success.
    if (IoExRead(&on, sizeof on) != sizeof on) {
        return 1;
    }
    if (on) {
        Activate();
    } else {
        Deactivate();
    }
    return 1;
}
