/*
 * Implements two laser sensors that trace their rays while being drawn, so detection and picture
 * come from the same hits. One hangs a curtain of parallel rays along the line to an end object;
 * the other spreads rays from a point, as a flat sector or as a tunnel around its aim. Loading
 * only stores values, the start turns them into steps and frames, updates turn or animate these,
 * and the draw functions trace, pass each result to HandleHitMessage and push translucent
 * triangles. The draw slots sit in tables shared by each class, so static functions find the laser
 * from its object.
 */
#include "BHVLIB/ZVBhv_SensorLaserShapes.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_SD.h"

using namespace mth;

sQENZVCLASS ZVBhv_PlaneSensorLaser::UCID =
    bhvMakeClass(BHVCLASS_PlaneSensorLaser, &ZVBhv_Laser::UCID, CreateObjectZVBhv_PlaneSensorLaser,
                 SetupLoadZVBhv_PlaneSensorLaser, SetupSaveZVBhv_PlaneSensorLaser,
                 bhvClassInfo[BHVCLASS_PlaneSensorLaser].TypeMask);
sQENVTABLE ZVBhv_PlaneSensorLaser::VTable{};
sQENZVCLASS ZVBhv_FanSensorLaser::UCID =
    bhvMakeClass(BHVCLASS_FanSensorLaser, &ZVBhv_Laser::UCID, CreateObjectZVBhv_FanSensorLaser,
                 SetupLoadZVBhv_FanSensorLaser, SetupSaveZVBhv_FanSensorLaser,
                 bhvClassInfo[BHVCLASS_FanSensorLaser].TypeMask);
sQENVTABLE ZVBhv_FanSensorLaser::VTable{};

namespace {

constexpr uint32_t kAllTypes = 0xFFFFFFFFu;
constexpr uint8_t kNoMap = 255;
constexpr uint32_t kLaserColour = 0x00FFFF80u;
constexpr uint8_t kFaintCurtain = 18;
constexpr uint8_t kFaintFan = 16;
constexpr uint16_t kFlagged = QEN_HITRAY_NEEDFLAG1;
// Splits the work for a flat fan without a parent: OnPostStartGame looks for the static end of
// each ray once with these flags, and DrawFlat then uses kNoStatic to find what stands in front of
// it.
constexpr uint16_t kStaticOnly = QEN_HITRAY_NEEDFLAG1 | QEN_HITRAY_NODYNAMIC;
constexpr uint16_t kNoStatic = QEN_HITRAY_NEEDFLAG1 | QEN_HITRAY_NOTREE;
// With dt in seconds, a phase passes 2 pi after 60 seconds at this rate and after 40 at the next,
// so the two waves drift against each other.
constexpr float kPhase1Rate = 0.104719765f;
constexpr float kPhase2Rate = 0.15707964f;
constexpr float kSweepRate = 0.3f;
constexpr float kHumVolume = 0.85f;
constexpr float kHumTop = 1.2471656f;
constexpr float kHumDistance = 150.0f;

// Sets the position only; colour, alpha and texture coordinates keep their values, which the draw
// loops rely on.
void SetVertex(sGFXVECTORex& v, const MTH_VECTOR3& at) {
    v.x = at.x;
    v.y = at.y;
    v.z = at.z;
}

MTH_VECTOR3 VertexAt(const sGFXVECTORex& v) {
    return {v.x, v.y, v.z};
}

void Tint(sGFXVECTORex& v, uint8_t alpha) {
    v.R = 0;
    v.G = 255;
    v.B = 255;
    v.A = alpha;
}

// The rotation part only, as a row vector.
MTH_VECTOR3 Turn(const sMTHMATRIX43& m, const MTH_VECTOR3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

bool Finite(float f) {
    return std::isfinite(f);
}

sQENOBJECT* ParentOf(ZVBhv_Linker* linker) {
    return linker->GetParent();
}

} // namespace

// --- Plane sensor laser ------------------------------------------------------------------------

void* CreateObjectZVBhv_PlaneSensorLaser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_PlaneSensorLaser>(object);
}

void SetupLoadZVBhv_PlaneSensorLaser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_PlaneSensorLaser*>(bhvInstance(object))) {
        bhv->ZVBhv_PlaneSensorLaser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_PlaneSensorLaser(sQENOBJECT*, sUFO*, int) {}

ZVBhv_PlaneSensorLaser::ZVBhv_PlaneSensorLaser(sQENOBJECT* object)
    : ZVBhv_Laser(object), pEnd(nullptr), RayCount(32), Vertices{},
      pXForm(nullptr), Step{}, CurrentStep{}, CurrentAim{}, HasLine(false) {
    Init();
    LaserFlags |= LASER_OWN_TABLE;
    pObject->Flags |= 0x1;
}

ZVBhv_PlaneSensorLaser::~ZVBhv_PlaneSensorLaser() {
    pObject->Flags &= ~0x1u;
}

// Runs in the constructor and again at the start, so reflections, colours and width set in between
// are replaced by these.
void ZVBhv_PlaneSensorLaser::Init() {
    SetMaxReflections(0);
    SetColours(kLaserColour, kLaserColour);
    SetWidth(5.0f);
}

int ZVBhv_PlaneSensorLaser::GetObjectRefs(uint32_t* list) {
    return AddObjectRef(list, ZVBhv_Laser::GetObjectRefs(list), &pEnd);
}

void ZVBhv_PlaneSensorLaser::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            // Starts from the count in force, so a chunk too short for a word keeps it. A 0
            // becomes 1, as OnStartGame divides by the count.
            uint32_t n = RayCount;
            zvbuSetupWords(ufo, h.size, &n, 1);
            // Every ray is traced each drawn frame, and the line is split by the count.
            if (n == 0 || n > PLANE_LASER_MAX_RAYS) {
                const uint32_t held = n == 0 ? 1 : PLANE_LASER_MAX_RAYS;
                hlpERROR("\"ZVBhv_PlaneSensorLaser\": %u rays of object %u held to %u", n,
                         pObject->UID, held);
                n = held;
            }
            RayCount = n;
        } else if (h.id == 2) {
            uint32_t uid = 0;
            if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                pEnd = ConsolePtr<sQENOBJECT>::fromWord(uid);
            }
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_PlaneSensorLaser::Forget(sQENOBJECT* object) {
    ZVBhv_Laser::Forget(object);
    // OnStartGame has already turned the end object into Step, so a running curtain keeps its
    // shape without it.
    if (pEnd.get() == object) {
        pEnd = nullptr;
    }
}

void ZVBhv_PlaneSensorLaser::OnStartGame() {
    SetVTable(&VTable);
    VTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_PlaneSensorLaser::DrawCurtain);
    Init();
    // A flag word from the setup replaces the constructor's; the curtain draws itself all the same.
    LaserFlags |= LASER_OWN_TABLE;
    ZVBhv_Laser::OnStartGame();
    LaserFlags |= LASER_REPORT;
    pXForm = VtGetXFormPtr();
    for (int i = 0; i < 3; ++i) {
        Tint(Vertices[i], i == 0 ? 100 : kFaintCurtain);
    }
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    HasLine = false;
    Step = {};
    if (sQENOBJECT* end = pEnd) {
        MTH_VECTOR3 far;
        end->pVTable->GetPosition(end, &far);
        // The line to the end object is cut in equal parts: 320 units with 32 rays give steps of
        // 10. The end is read only here, so its later moves do not change the curtain.
        Step = scale(sub(far, at), 1.0f / float(RayCount));
        HasLine = true;
    } else {
        hlpERROR("\"ZVBhv_PlaneSensorLaser\": object %u has no end object: no curtain",
                 pObject->UID);
    }
    CurrentStep = Step;
    CurrentAim = Aim;
}

void ZVBhv_PlaneSensorLaser::OnEndGame() {
    ZVBhv_Laser::OnEndGame();
}

int ZVBhv_PlaneSensorLaser::OnAfterLoad() {
    ZVBhv_Laser::OnAfterLoad();
    // The object's own bound stays current; the curtain is drawn, and so watches, every frame.
    SlotFlags() &= ~BHV_SLOT_MANAGEDBOUND;
    pObject->Flags |= 0x20;
    return 1;
}

void ZVBhv_PlaneSensorLaser::OnUpdate(float dt) {
    ZVBhv_Laser::OnUpdate(dt);
    // Worked out afresh from the start values at each update, so turning errors do not add up.
    // Only a curtain with a parent is turned.
    CurrentStep = Step;
    CurrentAim = Aim;
    if (ParentOf(this) && pXForm) {
        CurrentStep = Turn(pXForm->Ref, Step);
        CurrentAim = Turn(pXForm->Ref, Aim);
    }
}

void ZVBhv_PlaneSensorLaser::DrawCurtain(sQENOBJECT* object) {
    if (auto* laser = static_cast<ZVBhv_PlaneSensorLaser*>(bhvInstance(object))) {
        laser->DrawCurtain();
    }
}

void ZVBhv_PlaneSensorLaser::DrawCurtain() {
    if (!(State & LASER_ST_ON) || !HasLine || !pGfxContext) {
        return;
    }
    // Cleared before the rays are traced, so that a touch from an earlier frame is not carried
    // over.
    State &= ~LASER_ST_PLAYER_TOUCHED;
    pGfxContext->SetWorldTransform(nullptr);
    pGfxContext->SetMap(kNoMap);
    MTH_VECTOR3 from;
    VtGetPosition(&from);
    // The brightness flickers from frame to frame: a random value of 0.5 gives an alpha of 89.
    Vertices[0].A = uint8_t(int(mthRand() * 22.0f + 78.0f));
    const uint8_t bright = Vertices[0].A;
    MTH_VECTOR3 previous{};
    // Runs once more than RayCount, since 32 parts have 33 edges: the first ray leaves from this
    // object and the last from where the end object stood at the start.
    for (uint32_t i = 0; i <= RayCount; ++i) {
        SetVertex(Vertices[0], from);
        const MTH_VECTOR3 to = add(from, CurrentAim);
        sQENHITRAY ray{};
        qenGC_InitHitRay(&ray, 0, &from, &to, kAllTypes, ParentOf(this));
        qenGC_FindHitRay(&ray);
        const MTH_VECTOR3 end = (ray.HitFlags & QEN_HITRAY_HIT) ? ray.HitPoint : to;
        SetVertex(Vertices[1], end);
        HandleHitMessage(&ray);
        if (i == 0) {
            // The first ray has no neighbour yet, so it draws only the half that lies on the
            // emitter line: its start, its end and the next start.
            SetVertex(Vertices[2], add(from, CurrentStep));
            Vertices[2].A = bright;
            pGfxContext->PushAlphaFace(Vertices, 3, kNoMap, kNoMap, 0);
            from = VertexAt(Vertices[2]);
        } else {
            // Joins this ray to the one before: this start, this end and the previous end. With
            // the half drawn one step earlier, this fills the area between the two rays.
            SetVertex(Vertices[2], previous);
            Vertices[2].A = kFaintCurtain;
            pGfxContext->PushAlphaFace(Vertices, 3, kNoMap, kNoMap, 0);
            if (i < RayCount) {
                // The quad's other half, back along the emitter line to the next ray's start.
                sGFXVECTORex half[3] = {Vertices[1], Vertices[0], Vertices[0]};
                SetVertex(half[2], add(from, CurrentStep));
                pGfxContext->PushAlphaFace(half, 3, kNoMap, kNoMap, 0);
                from = add(from, CurrentStep);
            }
        }
        previous = end;
    }
}

// --- Fan sensor laser --------------------------------------------------------------------------

void* CreateObjectZVBhv_FanSensorLaser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_FanSensorLaser>(object);
}

void SetupLoadZVBhv_FanSensorLaser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_FanSensorLaser*>(bhvInstance(object))) {
        bhv->ZVBhv_FanSensorLaser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_FanSensorLaser(sQENOBJECT*, sUFO*, int) {}

ZVBhv_FanSensorLaser::ZVBhv_FanSensorLaser(sQENOBJECT* object)
    : ZVBhv_Laser(object), FanAngle(0.383f), RayCount(32), Radius1(0.0f), Radius2(0.0f),
      pBoundObject(nullptr), Vertices{}, pXForm(nullptr), RayStep(0.0f), TunnelAxis{},
      RingStep(0.383f / 32.0f), PhaseStep(kPi / 32.0f), Phase1(0.0f), Phase2(0.0f),
      HumPitch(1.0f), SweepVertices{}, SweepAngle(0.0f), LastSweep{},
      SweepFalling(0), RayPoints{}, FanFrame{}, StartAngle(0.0f), SoundIndex(-1), pSound(nullptr),
      HumHandle(0), HasShape(false) {
    Init();
    LaserFlags |= LASER_KEEP_AIM | LASER_OWN_TABLE;
    pObject->Flags |= 0x1;
}

ZVBhv_FanSensorLaser::~ZVBhv_FanSensorLaser() {
    pObject->Flags &= ~0x1u;
}

void ZVBhv_FanSensorLaser::Init() {
    SetMaxReflections(0);
    SetColours(kLaserColour, kLaserColour);
    SetWidth(5.0f);
}

int ZVBhv_FanSensorLaser::GetObjectRefs(uint32_t* list) {
    return AddObjectRef(list, ZVBhv_Laser::GetObjectRefs(list), &pBoundObject);
}

void ZVBhv_FanSensorLaser::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    // Reads the payload of the chunk whose header is in `h`, so it must be called inside the loop
    // below. A short payload or a value that is not finite leaves the field as it was.
    auto real = [&](float& field, const char* what) {
        float v = field;
        zvbuSetupWords(ufo, h.size, &v, 1);
        if (Finite(v)) {
            field = v;
        } else {
            hlpERROR("\"ZVBhv_FanSensorLaser\": %s of object %u refused", what, pObject->UID);
        }
    };
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
                real(FanAngle, "fan angle");
                break;
            case 2: {
                uint32_t n = RayCount;
                zvbuSetupWords(ufo, h.size, &n, 1);
                // The upper limit matters because OnPostStartGame fills RayPoints by index up to
                // this count. Zero passes here, as OnStartGame guards its divisions and refuses a
                // flat fan with fewer than 2 rays.
                if (n > FAN_LASER_MAX_RAYS) {
                    hlpERROR("\"ZVBhv_FanSensorLaser\": %u rays of object %u held to %u", n,
                             pObject->UID, FAN_LASER_MAX_RAYS);
                    n = FAN_LASER_MAX_RAYS;
                }
                RayCount = n;
                break;
            }
            case 3:
                real(Radius1, "tunnel radius");
                break;
            case 4:
                real(Radius2, "tunnel radius");
                break;
            case 6:
                zvbuSetupWords(ufo, h.size, &SoundIndex, 1);
                break;
            case 7: {
                uint32_t uid = 0;
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    pBoundObject = ConsolePtr<sQENOBJECT>::fromWord(uid);
                }
                break;
            }
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_FanSensorLaser::Forget(sQENOBJECT* object) {
    ZVBhv_Laser::Forget(object);
    // Without the bound object, GetBoundPtr falls back to the object's own bound and DrawFan skips
    // its visibility test.
    if (pBoundObject.get() == object) {
        pBoundObject = nullptr;
    }
}

// The first component that is not 0 decides, in the order x, y, z, and the others are ignored: an
// aim of (0, 0, -1) gives 2. A zero vector gives -1, which OnStartGame turns into no shape.
int ZVBhv_FanSensorLaser::AimAxis() const {
    if (Aim.x != 0.0f) {
        return 0;
    }
    if (Aim.y != 0.0f) {
        return 1;
    }
    return Aim.z != 0.0f ? 2 : -1;
}

// Keeps the sign, so a fan aiming down a negative axis opens to that side.
float ZVBhv_FanSensorLaser::AimComponent() const {
    switch (AimAxis()) {
        case 0:
            return Aim.x;
        case 1:
            return Aim.y;
        case 2:
            return Aim.z;
        default:
            return 0.0f;
    }
}

// Takes a point on the unit circle into the world. With a frame built for an aim of (1, 0, 0) and
// an object at the origin without rotation, t of 0.383 gives about (0.93, 0.37, 0).
MTH_VECTOR3 ZVBhv_FanSensorLaser::FanPoint(const sMTHMATRIX43& frame, float t) {
    MTH_VECTOR3 p{std::cos(t), std::sin(t), 0.0f};
    mthMat43_ApplyV3(&frame, &p);
    return p;
}

// The flags and the limit go in after InitHitRay, so that its set-up does not replace them.
// HitFlags carries the request in and the result out, and callers can read the rest of the hit
// from `ray`. A limit of 1 ends the search at `to`; a miss returns `to` itself, even for an
// unbounded trace.
MTH_VECTOR3 ZVBhv_FanSensorLaser::TraceTo(const MTH_VECTOR3& from, const MTH_VECTOR3& to,
                                          uint16_t flags, float maxParam, sQENHITRAY* ray) {
    qenGC_InitHitRay(ray, 0, &from, &to, kAllTypes, ParentOf(this));
    ray->HitFlags = flags;
    ray->BestParam = maxParam;
    qenGC_FindHitRay(ray);
    return (ray->HitFlags & QEN_HITRAY_HIT) ? ray->HitPoint : to;
}

void ZVBhv_FanSensorLaser::OnStartGame() {
    SetVTable(&VTable);
    VTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_FanSensorLaser::DrawFan);
    if (pBoundObject) {
        VTable.GetBoundPtr = &ZVBhv_FanSensorLaser::GetBoundPtr;
    }
    Init();
    LaserFlags |= LASER_OWN_TABLE | LASER_KEEP_AIM;
    ZVBhv_Laser::OnStartGame();
    Radius1 *= 10.0f;
    Radius2 *= 10.0f;
    LaserFlags |= LASER_REPORT;
    pXForm = VtGetXFormPtr();
    Vertices[0].u = 0.5f;
    Vertices[0].v = 0.0f;
    Vertices[1].u = 1.0f;
    Vertices[1].v = 1.0f;
    Vertices[2].u = 0.0f;
    Vertices[2].v = 1.0f;
    Tint(Vertices[0], 100);
    Tint(Vertices[1], kFaintFan);
    Tint(Vertices[2], kFaintFan);
    Tint(SweepVertices[0], 100);
    Tint(SweepVertices[1], 21);
    Tint(SweepVertices[2], 0);
    // Begins somewhere between the lower edge and the middle, with a random direction, so several
    // fans need not sweep in step.
    SweepAngle = -FanAngle * mthRand();
    SweepFalling = mthRand() <= 0.5f ? 1 : 0;
    HasShape = true;
    if (AimAxis() < 0) {
        hlpERROR("\"ZVBhv_FanSensorLaser\": object %u aims nowhere: no fan", pObject->UID);
        HasShape = false;
    } else if (!IsTunnel() && RayCount < 2) {
        // Two rays at least bound a sector.
        hlpERROR("\"ZVBhv_FanSensorLaser\": flat fan of object %u has %u rays: no fan",
                 pObject->UID, RayCount);
        HasShape = false;
    }
    // Rays lie on both edges, so there is one gap fewer than rays: an angle of 0.383 with 32 rays
    // gives 0.766 / 31, about 0.0247. The tunnel uses RingStep instead.
    RayStep = RayCount >= 2 ? 2.0f * FanAngle / float(RayCount - 1) : 0.0f;
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    const MTH_VECTOR3 to = add(at, Aim);
    sQENHITRAY ray{};
    // The offset from here to the first surface met along Aim, or Aim itself on a miss. DrawTunnel
    // centres its ring on it.
    TunnelAxis = sub(TraceTo(at, to, 0, QEN_HITRAY_UNBOUNDED, &ray), at);
    RingStep = RayCount ? FanAngle / float(RayCount) : 0.0f;
    // The steps add up to pi over all rays. As the tunnel's alpha uses the absolute value of the
    // sines, the pattern ends as it began.
    PhaseStep = RayCount ? kPi / float(RayCount) : 0.0f;
}

void ZVBhv_FanSensorLaser::OnPostStartGame() {
    ZVBhv_SecurityComponent::OnPostStartGame();
    FanFrame = {};
    const float a = AimComponent();
    const bool other = (LaserFlags & LASER_FAN_OTHER_PLANE) != 0;
    // FanPoint feeds the cosine to row 0 and the sine to row 1; its third coordinate is 0, so row
    // 2 can stay empty. In the normal plane the aim sits in row 0 and is reached at angle 0. In
    // the other plane it sits in row 1 and is reached at pi / 2, which is why StartAngle is
    // shifted below.
    float(*row)[3] = FanFrame.m;
    switch (AimAxis()) {
        case 0:
            if (other) {
                row[0][2] = 1.0f;
                row[1][0] = a;
            } else {
                row[0][0] = a;
                row[1][1] = 1.0f;
            }
            break;
        case 1:
            if (other) {
                row[0][2] = 1.0f;
                row[1][1] = a;
            } else {
                row[0][1] = a;
                row[1][0] = 1.0f;
            }
            break;
        case 2:
            if (other) {
                row[0][0] = 1.0f;
                row[1][2] = a;
            } else {
                row[0][2] = a;
                row[1][1] = 1.0f;
            }
            break;
        default:
            break;
    }
    StartAngle = other ? kPi * 0.5f - FanAngle : -FanAngle;
    // Fixed ray ends are needed only by a flat fan without a parent. One with a parent can turn,
    // so DrawFlat traces it in full and does not read RayPoints.
    if (ParentOf(this) || !HasShape || IsTunnel() || !pXForm) {
        return;
    }
    sMTHMATRIX43 frame;
    mthMat43_MulMatF(&frame, &FanFrame, &pXForm->Ref);
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    for (uint32_t i = 0; i < RayCount; ++i) {
        sQENHITRAY ray{};
        RayPoints[i] = TraceTo(at, FanPoint(frame, StartAngle + float(i) * RayStep), kStaticOnly,
                               QEN_HITRAY_UNBOUNDED, &ray);
    }
}

void ZVBhv_FanSensorLaser::OnEndGame() {
    ZVBhv_Laser::OnEndGame();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
}

int ZVBhv_FanSensorLaser::OnAfterLoad() {
    ZVBhv_Laser::OnAfterLoad();
    SlotFlags() |= BHV_SLOT_MANAGEDBOUND;
    if (pBoundObject) {
        SlotFlags() |= BHV_SLOT_MOVEABLE;
        pObject->Flags &= ~0x20u;
    } else {
        pObject->Flags |= 0x20;
    }
    return 1;
}

void ZVBhv_FanSensorLaser::OnUpdate(float dt) {
    // Goes directly to ZVBhv_SecurityComponent, so an update defined by ZVBhv_Laser is not run for
    // a fan.
    ZVBhv_SecurityComponent::OnUpdate(dt);
    if (IsTunnel()) {
        Phase1 += dt * kPhase1Rate;
        if (Phase1 > kTwoPi) {
            Phase1 -= kTwoPi;
        }
        Phase2 += dt * kPhase2Rate;
        if (Phase2 > kTwoPi) {
            Phase2 -= kTwoPi;
        }
    } else if (SweepFalling) {
        SweepAngle -= dt * kSweepRate;
        if (SweepAngle <= -FanAngle) {
            SweepAngle = -FanAngle;
            SweepFalling = 0;
        }
    } else {
        SweepAngle += dt * kSweepRate;
        if (SweepAngle >= FanAngle) {
            SweepAngle = FanAngle;
            SweepFalling = 1;
        }
    }
    UpdateSound(dt);
}

sQENBOUNDVOL* ZVBhv_FanSensorLaser::GetBoundPtr(sQENOBJECT* object) {
    auto* fan = static_cast<ZVBhv_FanSensorLaser*>(bhvInstance(object));
    if (sQENOBJECT* stand = fan ? fan->pBoundObject.get() : nullptr) {
        return bhvLentBound(stand);
    }
    // The table is the class's; a fan without a bound object keeps its own.
    sQENVTABLE* own = object->pVTable->GetVTablePtr(object);
    return own->GetBoundPtr(object);
}

void ZVBhv_FanSensorLaser::DrawFan(sQENOBJECT* object) {
    if (auto* fan = static_cast<ZVBhv_FanSensorLaser*>(bhvInstance(object))) {
        fan->DrawFan();
    }
}

void ZVBhv_FanSensorLaser::DrawFan() {
    if (!pGfxContext) {
        return;
    }
    if (sQENOBJECT* stand = pBoundObject) {
        // Comes before all tracing: while the bound object is out of view, the fan neither draws
        // nor handles hits.
        if (!pGfxContext->CheckVisible(bhvLentBound(stand))) {
            return;
        }
    }
    if (!(State & LASER_ST_ON) || !HasShape) {
        return;
    }
    State &= ~LASER_ST_PLAYER_TOUCHED;
    pGfxContext->SetWorldTransform(nullptr);
    pGfxContext->SetMap(kNoMap);
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    SetVertex(Vertices[0], at);
    pGfxContext->PushAlphaFace2D(&at, 1.0f, Colour1, nullptr, ZVBhv_GameManager::GetFXByte(0), 1,
                                 0);
    if (IsTunnel()) {
        DrawTunnel();
    } else {
        DrawFlat();
    }
}

void ZVBhv_FanSensorLaser::DrawTunnel() {
    Vertices[0].A = 0;
    // One small random amount for the whole ring, so the tunnel flickers evenly: a random value of
    // 0.5 gives 3.
    const int q = int(static_cast<signed char>(int(mthRand() * 6.0f)));
    float u = Phase1, w = Phase2, t = 0.0f;
    const MTH_VECTOR3 at = VertexAt(Vertices[0]);
    const int axis = AimAxis();
    // A point on an ellipse around TunnelAxis, in the plane across the aim axis, then moved by the
    // object's transform. At angle 0 the sine is 0 and the point lies Radius2 away along the
    // second of the two axes.
    auto ring = [&](float angle) {
        const float s = Radius1 * std::sin(angle), c = Radius2 * std::cos(angle);
        MTH_VECTOR3 p = TunnelAxis;
        if (axis == 0) {
            p = add(p, {0.0f, s, c});
        } else if (axis == 1) {
            p = add(p, {s, 0.0f, c});
        } else {
            p = add(p, {s, c, 0.0f});
        }
        mthX_ApplyV3(pXForm, &p);
        return p;
    };
    sQENHITRAY ray{};
    MTH_VECTOR3 previous = TraceTo(at, ring(t), 0, QEN_HITRAY_UNBOUNDED, &ray);
    for (uint32_t i = 1; i <= RayCount; ++i) {
        t += RingStep;
        SetVertex(Vertices[1], TraceTo(at, ring(t), 0, QEN_HITRAY_UNBOUNDED, &ray));
        HandleHitMessage(&ray);
        // Two waves multiplied give bright patches that wander as Phase1 and Phase2 advance at
        // different rates. The largest product adds 160, which together with the flicker still
        // fits in a byte.
        Vertices[1].A = uint8_t(q + int(std::fabs(std::sin(u) * std::sin(w)) * 160.0f));
        SetVertex(Vertices[2], previous);
        pGfxContext->PushAlphaFace(Vertices, 3, kNoMap, kNoMap, 0);
        u += PhaseStep;
        w += PhaseStep;
        previous = VertexAt(Vertices[1]);
    }
}

void ZVBhv_FanSensorLaser::DrawFlat() {
    Vertices[0].A = uint8_t(int(mthRand() * 12.0f + 78.0f));
    const MTH_VECTOR3 at = VertexAt(Vertices[0]);
    sMTHMATRIX43 frame;
    mthMat43_MulMatF(&frame, &FanFrame, &pXForm->Ref);
    const bool linked = ParentOf(this) != nullptr;
    // A fan with a parent traces from scratch, because its directions change with the transform;
    // otherwise the stored ends save the search through static geometry.
    auto trace = [&](uint32_t i, sQENHITRAY* ray) {
        if (linked) {
            return TraceTo(at, FanPoint(frame, StartAngle + float(i) * RayStep), kFlagged,
                           QEN_HITRAY_UNBOUNDED, ray);
        }
        // Only what moves between the emitter and the static end can shorten a ray.
        return TraceTo(at, RayPoints[i], kNoStatic, 1.0f, ray);
    };
    sQENHITRAY ray{};
    SetVertex(Vertices[2], trace(0, &ray));
    for (uint32_t i = 1; i < RayCount; ++i) {
        SetVertex(Vertices[1], trace(i, &ray));
        HandleHitMessage(&ray);
        pGfxContext->PushAlphaFace(Vertices, 3, kNoMap, kNoMap, 0);
        // The end of this ray becomes the near edge of the next triangle, so neighbours share an
        // edge without a second trace.
        SetVertex(Vertices[2], VertexAt(Vertices[1]));
    }
    float s = SweepAngle;
    // The same quarter turn as in StartAngle, since the aim lies at pi / 2 in the other plane.
    if (LaserFlags & LASER_FAN_OTHER_PLANE) {
        s += kPi * 0.5f;
    }
    const MTH_VECTOR3 now{std::cos(s), std::sin(s), 0.0f};
    const MTH_VECTOR3 last = LastSweep;
    // Stored before the transform is applied, so both edges of the wedge go through this frame's
    // transform and stay with an object that moves.
    LastSweep = now;
    MTH_VECTOR3 nowAt = now, lastAt = last;
    mthMat43_ApplyV3(&frame, &nowAt);
    mthMat43_ApplyV3(&frame, &lastAt);
    SetVertex(SweepVertices[0], at);
    // The wedge between this frame's edge and the last one fades from alpha 21 to 0. Its two
    // traces only set the drawn length; their hits are not passed to HandleHitMessage.
    SetVertex(SweepVertices[1], TraceTo(at, nowAt, 0, QEN_HITRAY_UNBOUNDED, &ray));
    SetVertex(SweepVertices[2], TraceTo(at, lastAt, 0, QEN_HITRAY_UNBOUNDED, &ray));
    pGfxContext->PushAlphaFace(SweepVertices, 3, kNoMap, kNoMap, 0);
}

void ZVBhv_FanSensorLaser::StartSound() {
    ZVBhv_Laser::StartSound();
    // Cleared before the early return, so that without a sound the volume, pitch and stop calls
    // find no handle and do nothing.
    HumHandle = 0;
    sGDBSND* sound = SoundIndex == -1 ? nullptr : static_cast<sGDBSND*>(qenSD_GetSndAt(SoundIndex));
    if (!sound || !pAudContext) {
        return;
    }
    pSound = sound;
    AUD_CAKE_SOUND rec;
    pAudContext->InitSoundStruct(&rec);
    rec.sound = sound;
    rec.volume = kHumVolume;
    rec.pitch = 1.0f;
    rec.outerRadius = kHumDistance;
    VtGetPosition(&rec.position);
    HumHandle = pAudContext->QuickPlaySound(&rec, -1);
}

void ZVBhv_FanSensorLaser::StopSound() {
    ZVBhv_Laser::StopSound();
    if (pAudContext && HumHandle) {
        pAudContext->StopSound(HumHandle, 0.0f);
    }
}

void ZVBhv_FanSensorLaser::SndVolumeON() {
    if (pAudContext && HumHandle) {
        pAudContext->SetSoundVolume(HumHandle, kHumVolume);
    }
}

void ZVBhv_FanSensorLaser::SndVolumeOFF() {
    if (pAudContext && HumHandle) {
        // The hum keeps playing unheard, so SndVolumeON can bring it back without a new start.
        pAudContext->SetSoundVolume(HumHandle, 0.0f);
    }
}

// Moves the pitch by 2 per second, up to kHumTop while the player touches a ray and back to 1
// afterwards. With a dt of 0.05 it goes 1.0, 1.1, 1.2 and then stops at the limit. The audio call
// is made only when the value has changed.
void ZVBhv_FanSensorLaser::UpdateSound(float dt) {
    const float before = HumPitch;
    if (State & LASER_ST_PLAYER_TOUCHED) {
        HumPitch = std::min(HumPitch + 2.0f * dt, kHumTop);
    } else {
        HumPitch = std::max(HumPitch - 2.0f * dt, 1.0f);
    }
    if (HumPitch != before && pAudContext && HumHandle) {
        pAudContext->SetSoundPitch(HumHandle, HumPitch);
    }
}
