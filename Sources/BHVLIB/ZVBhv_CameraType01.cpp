/*
 * Runs a camera body that joins a turning support and a detecting head, both named in the level
 * data. OnStartGame resolves the two into kept references, so it has to run before the other
 * handlers can find their links. Each update steers the support from the head's detector and
 * passes the support's angles back to the head. CamFlags decides which path runs: a plain body is
 * marked shot by one hit, while one with a force field starts a timed effect that OnUpdate ages
 * and Draw renders or ends. The view camera is built on demand.
 */
#include "BHVLIB/ZVBhv_CameraType01.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_SupportRotation.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_SD.h"

sQENZVCLASS ZVBhv_CameraType01::UCID =
    bhvMakeClass(BHVCLASS_CameraType01, &ZVBhv_Basic::UCID, CreateObjectZVBhv_CameraType01,
                 SetupLoadZVBhv_CameraType01, SetupSaveZVBhv_CameraType01,
                 bhvClassInfo[BHVCLASS_CameraType01].TypeMask);

float ZVBhv_CameraType01::m_StaticLife = 2.0f;
float ZVBhv_CameraType01::m_StaticCoefShootType[4] = {1.0f, 1.0f, 1.0f, 1.0f};

namespace {

constexpr float kCentreDrop = 4.2f;
constexpr float kRippleReach = 4.25f;
// A full turn divided by CAMBODY_RING_QUADS: 20 * 0.31415927 = 6.2831854, so the last quad closes
// on the first. Change the count and this step together, or the ring gaps or overlaps.
constexpr float kRingStep = 0.31415927f;
// Pi / 8.5, where 8.5 is twice kRippleReach: the sine in Draw rises from 0 at phase 0 to its peak
// at 4.25 and is back at 0 at 8.5.
constexpr float kRippleRate = 0.36959913f;
constexpr float kShooterRaise = 14.0f;
constexpr float kWallDrop = 0.8f;
constexpr float kRingDepth = 1.5f;

// Whether the behaviour is of the class or one derived from it.
bool OfClass(ZVBehaviour* bhv, const sQENZVCLASS& cls) {
    // Class ids are compared by content, from the behaviour's own class up through its parents. A
    // null behaviour starts with no class and so answers false.
    for (const sQENZVCLASS* c = bhv ? &bhv->GetUCID() : nullptr; c; c = c->pParent) {
        if (std::equal(std::begin(c->ClassId), std::end(c->ClassId), cls.ClassId)) {
            return true;
        }
    }
    return false;
}

// The unit vector, or null when it has no length to speak of.
bool Unit(const MTH_VECTOR3& v, MTH_VECTOR3* out) {
    const float len = mth::length(v);
    // The negated test also rejects a NaN length. On failure out is left untouched, so the caller
    // has to supply its own fallback.
    if (!(len > 1e-6f) || !std::isfinite(len)) {
        return false;
    }
    *out = mth::scale(v, 1.0f / len);
    return true;
}

} // namespace

void* CreateObjectZVBhv_CameraType01(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_CameraType01>(object);
}

void SetupLoadZVBhv_CameraType01(sQENOBJECT* object, sUFO* ufo) {
    // The cast checks nothing: it relies on this function being registered in the UCID of the same
    // class that creates the behaviour.
    if (auto* bhv = static_cast<ZVBhv_CameraType01*>(bhvInstance(object))) {
        bhv->ZVBhv_CameraType01::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_CameraType01(sQENOBJECT*, sUFO*, int) {}

// ViewEye and ViewTarget are offsets in the frame of the head, or of the body when there is no
// head. The target lies 5 further along -y than the eye at the same height, so the view looks
// along local -y.
ZVBhv_CameraType01::ZVBhv_CameraType01(sQENOBJECT* object)
    : ZVBhv_Basic(object), CamFlags(0), SetupValue(0.0f), TrackingFactor(0.0f), SupportSpeed(0.0f),
      ViewCamera(nullptr), ViewEye{0.0f, -5.0f, -10.0f}, ViewTarget{0.0f, -10.0f, -10.0f},
      Life(0.0f), pSupportObject(nullptr), pHeadObject(nullptr), ForceFieldTime(0.0f),
      RippleScroll(0.0f), WallScroll(0.0f), RipplePhase(0.0f), RippleAxis{0.0f, 0.0f, 1.0f},
      ForceFieldOn(0), InnerColour(0), OuterColour(0), RippleMap(0), WallMap(0), Support(nullptr),
      Head(nullptr), Relaying(0), OwnTable{} {}

ZVBhv_CameraType01::~ZVBhv_CameraType01() {
    // OnEndGame releases the camera as well; this call covers a body destroyed before that, and a
    // second release finds nothing to do.
    ReleaseCameraObj();
    // The head was given this body's address by SetBody at the game start, so it is told before
    // that address goes stale.
    if (ZVBhv_CameraDetector* head = GetHead()) {
        head->ForgetBody(this);
    }
}

int ZVBhv_CameraType01::GetObjectRefs(uint32_t* list) {
    int count = ZVBehaviour::GetObjectRefs(list);
    // The running count is handed from call to call, which puts the support and then the head
    // behind the base's references.
    count = AddObjectRef(list, count, &pSupportObject);
    return AddObjectRef(list, count, &pHeadObject);
}

void ZVBhv_CameraType01::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
            case 2: {
                uint32_t uid = 0;
                // The word read is an object's UID, not an address, though it sits in a pointer
                // field. It must be resolved before OnStartGame wraps the field as a kept object.
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    (h.id == 1 ? pSupportObject : pHeadObject) =
                        ConsolePtr<sQENOBJECT>::fromWord(uid);
                }
                break;
            }
            case 3:
            case 4: {
                float value = 0.0f;
                if (!zvbuSetupWords(ufo, h.size, &value, 1)) {
                    break;
                }
                // TrackingFactor is multiplied into the support's rotation speed, where a NaN
                // would spread. A refused chunk leaves the field as it was, 0 from the constructor
                // if nothing set it earlier; a tracking factor of 0 gives a support speed of 0
                // while a target is held.
                if (!std::isfinite(value)) {
                    hlpERROR("\"ZVBhv_CameraType01\": chunk %u of object %u is not finite, "
                             "refused",
                             h.id, pObject->UID);
                    break;
                }
                (h.id == 3 ? SetupValue : TrackingFactor) = value;
                break;
            }
            case 12:
                // CAMBODY_FORCEFIELD arrives with this word, so it has to be loaded before
                // OnStartGame reads it to decide on SetTargettable.
                zvbuSetupWords(ufo, h.size, &CamFlags, 1);
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

ZVBhv_SupportRotation* ZVBhv_CameraType01::GetSupport() const {
    ZVBehaviour* bhv = bhvInstance(Support.get());
    // static_cast does no checking of its own, and level data can name an object of another class,
    // so OfClass has to pass first.
    return OfClass(bhv, ZVBhv_SupportRotation::UCID) ? static_cast<ZVBhv_SupportRotation*>(bhv)
                                                     : nullptr;
}

ZVBhv_CameraDetector* ZVBhv_CameraType01::GetHead() const {
    ZVBehaviour* bhv = bhvInstance(Head.get());
    return OfClass(bhv, ZVBhv_CameraDetector::UCID) ? static_cast<ZVBhv_CameraDetector*>(bhv)
                                                    : nullptr;
}

void ZVBhv_CameraType01::OnStartGame() {
    if (!(CamFlags & CAMBODY_FORCEFIELD)) {
        SetTargettable(1);
    }
    ZVBhv_Basic::OnStartGame();
    Support = sQENKEPTOBJECT(pSupportObject.get());
    Head = sQENKEPTOBJECT(pHeadObject.get());
    ZVBhv_SupportRotation* support = GetSupport();
    if (!support) {
        // A camera without a turning support still watches, only without tracking.
        hlpWARNING("\"ZVBhv_CameraType01\": object %u has no rotating support, it does not track",
                   pObject->UID);
    }
    ZVBhv_CameraDetector* head = GetHead();
    if (!head) {
        hlpERROR("\"ZVBhv_CameraType01\": object %u has no camera head", pObject->UID);
    } else {
        // The head turns the UID into its parent at its own start; one already started would
        // take the UID for an address.
        if (head->GetLockCount() == ZVBHV_LOCK_UNSTARTED) {
            head->SetParentRef(zvbuRefOf(Support.get()));
        } else {
            hlpERROR("\"ZVBhv_CameraType01\": head %u started before its body %u, it stays "
                     "unlinked",
                     Head->UID, pObject->UID);
        }
        // Done even when the parent link was refused above, and paired with ForgetBody in the
        // destructor.
        head->SetBody(this);
    }
    CamFlags |= CAMBODY_ACTIVE;
    // The support's untouched speed is kept because OnUpdate overwrites RotationSpeed. Scaling the
    // live value instead would compound: with speed 2 and factor 0.5 it would run 1, 0.5, 0.25 and
    // so on.
    SupportSpeed = support ? support->RotationSpeed : 0.0f;
    Life = m_StaticLife;
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    SetVTable(&OwnTable);
    // The cast picks the static overload of Draw, which takes the object and looks up its body;
    // the member overload does not fit a plain function pointer.
    OwnTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_CameraType01::Draw);
    OwnTable.GetBoundPtr = &ZVBhv_CameraType01::GetBoundPtr;
    ForceFieldTime = 0.0f;
    ForceFieldOn = 0;
    // Colours pack red, green, blue and alpha from the top byte down, as DrawRing unpacks them.
    // Both are full blue, the inner one opaque and the outer one with alpha 0, so a ring fades out
    // toward its second rim.
    InnerColour = 0x0000FFFFu;
    OuterColour = 0x0000FF00u;
    RippleMap = qenSD_JitLoadMAP(CAMBODY_RIPPLE_MAP);
    WallMap = qenSD_JitLoadMAP(CAMBODY_WALL_MAP);
    RippleScroll = WallScroll = RipplePhase = 0.0f;
}

void ZVBhv_CameraType01::OnEndGame() {
    // The view camera goes while every object is still there.
    ReleaseCameraObj();
    ZVBhv_Basic::OnEndGame();
}

void ZVBhv_CameraType01::OnUpdate(float dt) {
    ZVBhv_Basic::OnUpdate(dt);
    if (ForceFieldOn) {
        UpdateForceField(dt);
    }
    // The force field has already been aged above, so a running effect still finishes on a body
    // that is switched off.
    if ((CamFlags & CAMBODY_SHOT) || !(CamFlags & CAMBODY_ACTIVE)) {
        return;
    }
    ZVBhv_SupportRotation* support = GetSupport();
    ZVBhv_CameraDetector* head = GetHead();
    if (!support) {
        return;
    }
    ZVBhv_Detector* d = head ? head->GetDetector() : nullptr;
    if (d && (d->GetDFlags() & DETECTOR_HELD)) {
        support->Tracking = 1;
        support->TargetPosition = head->GetTargetPosition();
        // Computed from the stored SupportSpeed, never from the support's current speed, and put
        // back unscaled as soon as the detector lets go.
        support->RotationSpeed = SupportSpeed * TrackingFactor;
    } else {
        support->Tracking = 0;
        support->RotationSpeed = SupportSpeed;
    }
    if (head) {
        head->SetTiltTurn(support->Tilt, support->Turn);
    }
}

void ZVBhv_CameraType01::SendToLinks(QEN_EVENT event) {
    // Level data may name the body itself, or bodies one another, as support or head: the
    // event goes round such a loop once.
    if (Relaying) {
        return;
    }
    Relaying = 1;
    if (sQENOBJECT* s = Support.get()) {
        qenEV_Send(s, event, pObject, 0, 0);
    }
    // The head is looked up only after the support has handled its event, so a head destroyed by
    // that event reads as none and is skipped.
    if (sQENOBJECT* h = Head.get()) {
        qenEV_Send(h, event, pObject, 0, 0);
    }
    Relaying = 0;
}

int ZVBhv_CameraType01::OnActivate() {
    if (CamFlags & CAMBODY_SHOT) {
        return 0;
    }
    ZVBehaviour::OnActivate();
    // Changed before the event goes out, so a receiver that asks GetStatus during the relay
    // already gets the new state.
    CamFlags |= CAMBODY_ACTIVE;
    SendToLinks(QEN_EVENT_ACTIVATE);
    return 1;
}

int ZVBhv_CameraType01::OnDeactivate() {
    if (CamFlags & CAMBODY_SHOT) {
        return 0;
    }
    ZVBehaviour::OnDeactivate();
    CamFlags &= ~CAMBODY_ACTIVE;
    SendToLinks(QEN_EVENT_DEACTIVATE);
    return 1;
}

int ZVBhv_CameraType01::OnAction() {
    if (CamFlags & CAMBODY_SHOT) {
        return 0;
    }
    if (CamFlags & CAMBODY_ACTIVE) {
        OnDeactivate();
    } else {
        OnActivate();
    }
    return 1;
}

// OnShoot takes the ripple axis from this point and Draw places the ripple around it, so both have
// to use the same centre.
MTH_VECTOR3 ZVBhv_CameraType01::Centre() {
    MTH_VECTOR3 c;
    VtGetPosition(&c);
    c.z -= kCentreDrop;
    return c;
}

// Answers 1 when the hit destroys the body and 0 when the field absorbs it or there is no shot
// data.
int ZVBhv_CameraType01::OnShoot(ZVBHV_SHOOT* shoot) {
    // Without the field one call is enough, whatever the shot carries; shoot is not even looked
    // at, so null counts as a hit here. From then on the SHOT bit turns away activate, deactivate
    // and action.
    if (!(CamFlags & CAMBODY_FORCEFIELD)) {
        Life = 0.0f;
        CamFlags |= CAMBODY_SHOT;
        if (ZVBhv_SupportRotation* support = GetSupport()) {
            support->OnEvent(QEN_EVENT_DEACTIVATE, pObject, 0, 0);
        }
        return 1;
    }
    if (!shoot) {
        return 0;
    }
    // The ripple faces the shooter; a shot without one faces where it came from.
    MTH_VECTOR3 n{0.0f, 0.0f, 1.0f};
    bool found = false;
    if (sQENOBJECT* shooter = shoot->pShooter) {
        MTH_VECTOR3 from;
        shooter->pVTable->GetPosition(shooter, &from);
        from.z += kShooterRaise;
        found = Unit(mth::sub(from, shoot->Impact), &n);
    }
    // Candidates are tried in order and the first with a usable length wins: toward the shooter,
    // back along the shot, the surface normal, and last the world's z axis.
    if (!found && !Unit(mth::scale(shoot->Direction, -1.0f), &n) && !Unit(shoot->Normal, &n)) {
        n = {0.0f, 0.0f, 1.0f};
    }
    const uint8_t map = ZVBhv_GameManager::GetFXByte(0);
    MTH_VECTOR3 at = mth::add(shoot->Impact, mth::scale(n, kRippleReach));
    ParticleSystem.AddBulletRipple(&at, n, 0.5f, 0.1f, 3.0f, ZVBHV_PARTSYS_SIZE_LINEAR, 0x0000FFFFu,
                                   0x0000FF40u, 0.0f, -1, map, 3, 512);
    const MTH_VECTOR3 centre = Centre();
    // The axis runs from the centre to the point hit. A hit exactly on the centre has no
    // direction, so the facing found above is used.
    if (!Unit(mth::sub(shoot->Impact, centre), &RippleAxis)) {
        RippleAxis = n;
    }
    StartForceField();
    MTH_VECTOR3 p = centre, zero{0.0f, 0.0f, 0.0f}, zeroAcc{0.0f, 0.0f, 0.0f};
    ParticleSystem.AddSmoke(&p, &zero, 1.9f, 8.5f, 8.5f, ZVBHV_PARTSYS_SIZE_LINEAR, 0x0000FF40u,
                            0x0000FF00u, &zeroAcc, 0.0f, 0.0f, 0.0f, 0x600, map, 4, -1);
    p = centre;
    const float spin = 2.0f * mthRand();
    ParticleSystem.AddSmoke(&p, &zero, 0.7f, 3.0f, 7.5f, ZVBHV_PARTSYS_SIZE_LINEAR, 0x0040FFD0u,
                            0x0000FF00u, &zeroAcc, 0.0f, 0.0f, spin, 0x600, map, 6, -1);
    return 0;
}

// A hit during a running field restarts time, opacity and phase, while the two scroll offsets
// carry on so the textures do not jump.
void ZVBhv_CameraType01::StartForceField() {
    ForceFieldOn = 1;
    ForceFieldTime = 1.5f;
    InnerColour = 0x0000FFFFu;
    RipplePhase = 0.0f;
}

void ZVBhv_CameraType01::UpdateForceField(float dt) {
    if (ForceFieldTime > 0.0f) {
        ForceFieldTime -= dt;
        RippleScroll += 10.0f * dt;
        // One subtraction keeps the offset within 0 to 1 as long as a frame adds no more than 1,
        // which at 10 per second means a dt of up to 0.1 s.
        if (RippleScroll > 1.0f) {
            RippleScroll -= 1.0f;
        }
        WallScroll += dt;
        if (WallScroll > 1.0f) {
            WallScroll -= 1.0f;
        }
        // 255 / 170 = 1.5 s, the length of the field. The fraction is dropped each frame, so short
        // frames fade more slowly: at 60 per second, 2.83 becomes 2.
        const int fall = mthTruncSaturate(dt * 170.0f);
        const int alpha = int(InnerColour & 0xffu) - fall;
        // Clamped at 0 so that the alpha byte cannot wrap round or disturb the colour bytes above
        // it.
        InnerColour = (InnerColour & ~0xffu) | uint32_t(alpha > 0 ? alpha : 0);
        // 8.5 / 1.5: over the full time the phase covers 8.5, which would carry the ripple from
        // 4.25 on one side of the centre to 4.25 on the other.
        RipplePhase += dt * 5.6666667f;
    }
    if (ForceFieldTime <= 0.0f) {
        ForceFieldOn = 0;
    }
}

// Builds a band of quads between a rim of radius r1 at local z 0 and one of radius r2 at
// kRingDepth below it, then moves it into the world by frame. Angles start at +y and turn toward
// +x: quad 5 begins at a quarter turn, so its first corner is (r1, 0, 0). The offset s slides the
// texture along u for the ripple and along v for the wall.
void ZVBhv_CameraType01::DrawRing(float r1, float r2, float s, int map, bool ripple,
                                  const sMTHMATRIX43& frame) {
    auto colour = [](uint32_t c, sGFXVECTORex& v) {
        v.R = uint8_t(c >> 24);
        v.G = uint8_t(c >> 16);
        v.B = uint8_t(c >> 8);
        v.A = uint8_t(c);
    };
    for (int k = 0; k < CAMBODY_RING_QUADS; ++k) {
        const float a = float(k) * kRingStep;
        const float b = a + kRingStep;
        const MTH_VECTOR3 local[4] = {{r1 * std::sin(a), r1 * std::cos(a), 0.0f},
                                      {r1 * std::sin(b), r1 * std::cos(b), 0.0f},
                                      {r2 * std::sin(b), r2 * std::cos(b), -kRingDepth},
                                      {r2 * std::sin(a), r2 * std::cos(a), -kRingDepth}};
        const float uv[2][4][2] = {
            {{-s, 0.0f}, {1.0f - s, 0.0f}, {1.0f - s, 1.0f}, {-s, 1.0f}},
            {{0.0f, -s}, {1.0f, -s}, {1.0f, 1.0f - s}, {0.0f, 1.0f - s}},
        };
        sGFXVECTORex v[4];
        for (int i = 0; i < 4; ++i) {
            MTH_VECTOR3 w = local[i];
            mthMat43_ApplyV3(&frame, &w);
            v[i].x = w.x;
            v[i].y = w.y;
            v[i].z = w.z;
            v[i].u = uv[ripple ? 0 : 1][i][0];
            v[i].v = uv[ripple ? 0 : 1][i][1];
            // Corners 0 and 1 lie on the first rim and take the inner colour; 2 and 3 lie on the
            // second and take the outer one.
            colour(i < 2 ? InnerColour : OuterColour, v[i]);
        }
        pGfxContext->PushAlphaFace(v, 4, uint8_t(map), 0, 64);
    }
}

void ZVBhv_CameraType01::Draw(sQENOBJECT* object) {
    if (auto* body = static_cast<ZVBhv_CameraType01*>(bhvInstance(object))) {
        body->Draw();
    }
}

void ZVBhv_CameraType01::Draw() {
    if (!ForceFieldOn || !pGfxContext) {
        return;
    }
    const float t = RipplePhase;
    // The second rim runs 1.5 ahead in phase, matching kRingDepth, so both follow one rounded
    // outline. At t = 0 the radii are 0 and about 2.24; at t = 4.25 they are 4.25 and about 3.61.
    const float r1 = kRippleReach * std::sin(t * kRippleRate);
    const float r2 = kRippleReach * std::sin((t + 1.5f) * kRippleRate);
    sMTHMATRIX43 frame;
    const MTH_VECTOR3 up{0.0f, 0.0f, 1.0f};
    mthMat43_ComputeAlignAxis(&frame, &up, &RippleAxis);
    // The ring starts kRippleReach out on the side that was hit, passes the centre at t = 4.25 and
    // goes on to the far side.
    mth::setRow(frame.m[3], mth::add(Centre(), mth::scale(RippleAxis, kRippleReach - t)));
    DrawRing(r1, r2, RippleScroll, RippleMap, true, frame);
    sMTHMATRIX43 wall{};
    // The wall ring keeps the world's axes and takes only the object's position, so it stays level
    // however the object is turned.
    wall.m[0][0] = wall.m[1][1] = wall.m[2][2] = 1.0f;
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    at.z -= kWallDrop;
    mth::setRow(wall.m[3], at);
    DrawRing(2.0f, 3.5f, WallScroll, WallMap, false, wall);
    // The second radius gets back to 0 at t = 7, about 1.24 s in, so a drawn field normally ends
    // here before its 1.5 s run out. Going on would give negative radii.
    if (r2 <= 0.0f) {
        ForceFieldOn = 0;
    }
}

sQENBOUNDVOL* ZVBhv_CameraType01::GetBoundPtr(sQENOBJECT* object) {
    auto* body = static_cast<ZVBhv_CameraType01*>(bhvInstance(object));
    sQENOBJECT* support = body ? body->Support.get() : nullptr;
    // A support that is a camera body itself (level data naming the body, or bodies one
    // another) would ask back round the loop for ever.
    if (support && support->pVTable->GetBoundPtr.get() != &ZVBhv_CameraType01::GetBoundPtr) {
        return support->pVTable->GetBoundPtr(support);
    }
    // Without a support of its own the body answers its own bound.
    sQENVTABLE* own = object->pVTable->GetVTablePtr(object);
    return own->GetBoundPtr(object);
}

void ZVBhv_CameraType01::UpdateCameraObj() {
    sQENOBJECT* from = Head.get() ? Head.get() : pObject.get();
    if (!ViewCamera.get()) {
        MTH_VECTOR3 at;
        from->pVTable->GetPosition(from, &at);
        sQENOBJECT* camera = zvbuSpawnCamera(&at);
        if (!camera) {
            // With no camera spawned ViewCamera stays null, GetCameraObj answers null, and the
            // next call tries again.
            return;
        }
        auto* data = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData.get());
        data->Fov = 1.3f;
        data->Roll = 0.0f;
        data->NearPlane = 100.0f;
        data->FarPlane = 32768.0f;
        ViewCamera = sQENKEPTOBJECT(camera);
    }
    auto* data = static_cast<sQENOBJ_CAMERA*>(ViewCamera->pTypeData.get());
    const sMTHMATRIX43& m = from->pVTable->GetXFormPtr(from)->Ref;
    // The local offsets are copied in afresh before being transformed in place; transforming the
    // previous world points again would make the view drift with each call.
    data->From = ViewEye;
    data->At = ViewTarget;
    mthMat43_ApplyV3(&m, &data->From);
    mthMat43_ApplyV3(&m, &data->At);
}

// The view is brought up to date on each call. The body keeps ownership, and ReleaseCameraObj
// destroys the camera.
sQENOBJECT* ZVBhv_CameraType01::GetCameraObj() {
    UpdateCameraObj();
    return ViewCamera.get();
}

void ZVBhv_CameraType01::ReleaseCameraObj() {
    if (sQENOBJECT* camera = ViewCamera.get()) {
        zvbuDestroyObject(camera);
    }
    ViewCamera = sQENKEPTOBJECT(nullptr);
}

const char* ZVBhv_CameraType01::GetCameraName() {
    ZVBhv_CameraDetector* head = GetHead();
    return head ? head->GetCameraName() : nullptr;
}

int ZVBhv_CameraType01::OnSaveLevelState() {
    // The SHOT bit is not written: a shot body has a life of 0, and loading derives the bit from
    // that.
    IoExWrite(&Life, sizeof Life);
    return 1;
}

int ZVBhv_CameraType01::OnLoadLevelState() {
    float life = 0.0f;
    // Read into a local first, so a short read leaves Life as OnStartGame set it.
    if (IoExRead(&life, sizeof life) != sizeof life) {
        return 1;
    }
    // NaN <= 0 is false, so without this test such a life would be stored and the body would count
    // as not shot.
    if (std::isnan(life)) {
        hlpERROR("\"ZVBhv_CameraType01\": saved life of object %u is not a number, ignored",
                 pObject->UID);
        return 1;
    }
    Life = life;
    // A saved 0 brings the shot state back, while a saved 2 changes nothing else. The support is
    // found only if OnStartGame has already run.
    if (Life <= 0.0f) {
        CamFlags |= CAMBODY_SHOT;
        if (ZVBhv_SupportRotation* support = GetSupport()) {
            support->OnEvent(QEN_EVENT_DEACTIVATE, pObject, 0, 0);
        }
    }
    return 1;
}
