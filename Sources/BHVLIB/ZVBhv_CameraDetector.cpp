/*
 * Runs the watching half of a camera: once started it owns a cone detector, a glow and a beep, and
 * turns sightings into a running time that drives them all. Each update asks the detector to apply
 * itself; NotifyDetection marks the frame as seen, and UpdateWorking turns that mark into
 * DetectionTime or resets it. Draw then compares DetectionTime with Threshold to choose the glow
 * colour and beep rate used by the next update. Setup chunks must be read before OnStartGame,
 * which sizes the detector from them. A destroying shot moves the head through sparks and smoke to
 * a dead wreck, with DetectionTime and WreckIntensity reused as timers on the way.
 */
#include "BHVLIB/ZVBhv_CameraDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_GlowFX.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_SD.h"

sQENZVCLASS ZVBhv_CameraDetector::UCID =
    bhvMakeClass(BHVCLASS_CameraDetector, &ZVBhv_SecurityComponent::UCID,
                 CreateObjectZVBhv_CameraDetector, SetupLoadZVBhv_CameraDetector,
                 SetupSaveZVBhv_CameraDetector, bhvClassInfo[BHVCLASS_CameraDetector].TypeMask);

// Colours are packed with red in the top byte and alpha in the lowest: Orange is 248, 191, 36 at
// full alpha.
uint32_t ZVBhv_CameraDetector::Red = 0xFF0000FFu;
uint32_t ZVBhv_CameraDetector::Orange = 0xF8BF24FFu;
uint32_t ZVBhv_CameraDetector::Green = 0x00FF00FFu;
float ZVBhv_CameraDetector::GlowSize = 5.0f;
// Copied into Threshold at start, and also the divisor of the blink formula in UpdateWorking.
float ZVBhv_CameraDetector::CameraDetectionTime = 0.75f;
ConsolePtr<sGDBSND> ZVBhv_CameraDetector::pSnd = nullptr;
ConsolePtr<sGDBSND> ZVBhv_CameraDetector::pSndDestroy = nullptr;

namespace {

constexpr float kDeg = 0.017453292f;
constexpr float kDetectorBack = 9.0f;
constexpr float kDetectorDrop = 2.0f;
constexpr float kSoundDrop = 20.0f;
constexpr uint32_t kSparkA = 0xC8A31080u;
constexpr uint32_t kSparkB = 0xFFFFFF00u;
// Wait between smoke puffs of a wreck, counted down in DetectionTime.
constexpr float kPuffPeriod = 1.0f / 15.0f;
// DrawInMap reads entries 0 to 6, so a shorter colour table is refused.
constexpr int kMapColours = 7;
constexpr int kCameraSign = 44;
constexpr const char* kBeep = "sec_simon_countdown_yellow_1";
constexpr const char* kDestroy = "GEN_SFX_CAM_DIST_1";

// Null for a null object, another object type or missing type data; callers then skip their mesh
// step.
struct QEN_OBJECT_DELMORMESH* MeshOf(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH && object->pTypeData
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData.get())
               : nullptr;
}

MTH_VECTOR3 Row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

} // namespace

void* CreateObjectZVBhv_CameraDetector(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_CameraDetector>(object);
}

void SetupLoadZVBhv_CameraDetector(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_CameraDetector*>(bhvInstance(object))) {
        bhv->ZVBhv_CameraDetector::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_CameraDetector(sQENOBJECT*, sUFO*, int) {}

// Every pointer, flag and timer starts at zero, so a chunk absent from the setup leaves a defined
// value behind.
ZVBhv_CameraDetector::ZVBhv_CameraDetector(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), DetectionTime(0.0f), WreckIntensity(0.0f), Threshold(0.0f),
      BlinkTimer(0.0f), pGlow(nullptr), BeepTimer(0.0f), BeepPeriod(0.0f), BeepHandle(0),
      pBody(nullptr), ConeAngle(0.0f), Range(0.0f), HeightAbove(0.0f), HeightBelow(0.0f), Name{},
      pDetectorObject(nullptr), pDetector(nullptr), Active(0), Tilt(0.0f), Turn(0.0f),
      HasTargetFlag(0), TargetPosition{}, TargetUID(0), CamFlags(0), pOutput(nullptr),
      pSoundObject(nullptr), ConeSet(0), Rest{}, OwnTable{} {
    // These are class statics: building any head restores the tuning values and drops the sounds
    // for all heads. OnStartGame loads a sound again when it finds the pointer null.
    Red = 0xFF0000FFu;
    Orange = 0xF8BF24FFu;
    Green = 0x00FF00FFu;
    GlowSize = 5.0f;
    CameraDetectionTime = 0.75f;
    pSnd = nullptr;
    pSndDestroy = nullptr;
}

ZVBhv_CameraDetector::~ZVBhv_CameraDetector() = default;

int ZVBhv_CameraDetector::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_Linker::GetObjectRefs(list);
    count = AddObjectRef(list, count, &pOutput);
    return AddObjectRef(list, count, &pSoundObject);
}

// Takes the chunks in any order. Ids 1 to 4 are the cone, 5 the name, 6 the flags, 7 and 8 the
// output and sound objects; other ids are skipped.
void ZVBhv_CameraDetector::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
            case 2:
            case 3:
            case 4: {
                float value = 0.0f;
                if (!zvbuSetupWords(ufo, h.size, &value, 1)) {
                    break;
                }
                // A refused value leaves the field at its earlier value and its ConeSet bit unset,
                // so OnStartGame can report the gap.
                if (!std::isfinite(value)) {
                    hlpERROR("\"ZVBhv_CameraDetector\": chunk %u of object %u is not finite, "
                             "refused",
                             h.id, pObject->UID);
                    break;
                }
                // The id picks both the field and its bit: chunk 3 writes HeightAbove and sets bit
                // 2. All four together make the 0xF that OnStartGame looks for.
                float* fields[4] = {&ConeAngle, &Range, &HeightAbove, &HeightBelow};
                *fields[h.id - 1] = value;
                ConeSet |= uint8_t(1u << (h.id - 1));
                break;
            }
            case 5: {
                // The name field keeps its terminator whatever the payload's length.
                std::memset(Name, 0, sizeof Name);
                // At most 19 bytes are taken: a payload of 32 gives 19 here, and ufoSkipChunk
                // passes over the rest.
                const unsigned n = std::min(h.size, unsigned(CAMDET_NAME_SIZE - 1));
                if (n) {
                    ufoReadPieces(ufo, Name, n, 1, n);
                }
                ufoSkipChunk(ufo);
                break;
            }
            case 6:
                zvbuSetupWords(ufo, h.size, &CamFlags, 1);
                break;
            case 7:
            case 8: {
                uint32_t uid = 0;
                // Both fields are also listed in GetObjectRefs; a new chunk naming an object needs
                // an entry there as well.
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    (h.id == 7 ? pOutput : pSoundObject) = ConsolePtr<sQENOBJECT>::fromWord(uid);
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

// Builds the working head from the setup. Later code tests the detector, glow and mesh before use,
// since a dummy camera has no detector or glow and the object need not be a mesh.
void ZVBhv_CameraDetector::OnStartGame() {
    ZVBhv_SecurityComponent::OnStartGame();
    SlotFlags() |= BHV_SLOT_UPDATE;
    SetVTable(&OwnTable);
    // Drawing the object now enters the static Draw, which finds this behaviour and calls the
    // member Draw. The cast picks the static one of the two overloads.
    OwnTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_CameraDetector::Draw);
    Active = 1;
    // Must be taken before the first ApplyTilt, as an unlinked head is tilted from this pose for
    // the rest of its life.
    Rest = VtGetXFormPtr()->Ref;
    if (struct QEN_OBJECT_DELMORMESH* mesh = MeshOf(pObject)) {
        zvbuSelectModel(mesh, 0);
    }
    if (ConeSet != 0xF) {
        hlpERROR("\"ZVBhv_CameraDetector\": object %u lacks cone setup (chunks 1-4), taken as 0",
                 pObject->UID);
    }
    const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
    if (!(CamFlags & CAMDET_DUMMY)) {
        MTH_VECTOR3 at;
        VtGetPosition(&at);
        // The view runs against row 1 of the matrix, and the detector is moved 9 units along it
        // and 2 down. With row 1 at (0, 1, 0) the shift is (0, -9, -2) and the look direction (0,
        // -1, 0).
        at.x -= kDetectorBack * m.m[1][0];
        at.y -= kDetectorBack * m.m[1][1];
        at.z -= kDetectorDrop;
        MTH_VECTOR3 look{-m.m[1][0], -m.m[1][1], 0.0f};
        const float len = mth::length(look);
        // A head looking straight up or down has no horizontal view: it looks along -y.
        look = len > 0.0f ? mth::scale(look, 1.0f / len) : MTH_VECTOR3{0.0f, -1.0f, 0.0f};
        // The cone angle goes in halved and in radians, so 90 becomes about 0.785. Range and
        // heights are multiplied by ten: a range of 12 reaches 120 units.
        sQENOBJECT* d = zvbuSpawnDetector(
            ZVBHV_DETECTOR_TYPE(1), pObject, &at, &look, Range * 10.0f, 0.0f, 255, 0, 255, 255, 1,
            0, ConeAngle * 0.5f * kDeg, HeightAbove * 10.0f, HeightBelow * 10.0f, 0.0f);
        pDetectorObject = d;
        pDetector = d ? static_cast<ZVBhv_Detector*>(bhvInstance(d)) : nullptr;
    }
    MTH_VECTOR3 glowAt;
    // The object's own position stands in when there is no mesh to ask for the glow node.
    VtGetPosition(&glowAt);
    if (struct QEN_OBJECT_DELMORMESH* mesh = MeshOf(pObject)) {
        mesh->GetNodeWorldPosition(CAMDET_GLOW_NODE, &glowAt);
    }
    if (!(CamFlags & CAMDET_DUMMY)) {
        pGlow = zvbuSpawnGlowFX(pObject, glowAt);
        if (ZVBhv_GlowFX* g = pGlow) {
            g->FadeIn = 0.001f;
            g->FadeOut = 0.25f;
            g->Size = GlowSize;
        }
    }
    BeepHandle = 0;
    DetectionTime = 0.0f;
    BlinkTimer = 1.0f / 3.0f;
    BeepPeriod = 1.0f;
    BeepTimer = 1.0f;
    RegisterDrawInMap();
    if (!pSnd) {
        pSnd = qenSD_JitLoadSND(kBeep);
    }
    if (!pSndDestroy) {
        pSndDestroy = qenSD_JitLoadSND(kDestroy);
    }
    // With 0 the first sighting is reported at once, and Draw goes from green straight to red,
    // because no positive time is at or below the threshold.
    Threshold = (CamFlags & CAMDET_INSTANT) ? 0.0f : CameraDetectionTime;
    Interference.OnStartGame();
    Interference.Strength = 7.0f;
    Interference.pOwner = pObject;
    Interference.Glow = 1;
    ZVBhv_CameraType01* body = pBody;
    // Decided once, from the body paired at this moment. A head without a body, or whose body has
    // a force field, is not made a target here.
    if (body && !(body->GetCamFlags() & CAMBODY_FORCEFIELD)) {
        SetTargettable(1);
    }
}

// Stops the looping beep while its handle is still known and undoes the map registration. The
// detector and glow are only forgotten here, not destroyed.
void ZVBhv_CameraDetector::OnEndGame() {
    Interference.OnEndGame();
    StopSound();
    ZVBhv_SecurityComponent::OnEndGame();
    UnregisterDrawInMap();
    pSndDestroy = nullptr;
    pDetector = nullptr;
    pDetectorObject = nullptr;
    pGlow = nullptr;
}

void ZVBhv_CameraDetector::NotifyDetection(sZVBHVDETECTORINFO* info) {
    CamFlags |= CAMDET_SEEN;
    if (Threshold > DetectionTime) {
        return;
    }
    ZVBhv_SecurityComponent::NotifyDetection(info);
    // The flag limits the output to one action per sighting; UpdateWorking sends the matching
    // second one when the sighting ends.
    if (pOutput && !(CamFlags & CAMDET_OUTPUT)) {
        CamFlags |= CAMDET_OUTPUT;
        SendOutput();
    }
}

// Start and end of an alarm send the same action, so the receiver cannot tell them apart and
// CAMDET_OUTPUT must keep them in pairs. Callers check pOutput first.
void ZVBhv_CameraDetector::SendOutput() {
    qenEV_Send(pOutput, QEN_EVENT_ACTION, pObject, 0, 0);
}

const char* ZVBhv_CameraDetector::GetCameraName() {
    return Name[0] ? Name : nullptr;
}

// Fills what the beep and the destruction sound share; radii and their volumes are left to the
// caller. The audio context must exist, which both callers check. The source is set 20 units below
// the head.
void ZVBhv_CameraDetector::FillSound(AUD_CAKE_SOUND* rec, sGDBSND* sound, float pitch) {
    pAudContext->InitSoundStruct(rec);
    rec->sound = sound;
    rec->volume = 1.0f;
    rec->pitch = pitch;
    rec->param = {30.0f, 35.0f};
    rec->flags |= 0x100000u;
    VtGetPosition(&rec->position);
    rec->position.z -= kSoundDrop;
}

// A loop is started only when no handle is held, so repeated requests do not stack. One-shot
// sounds keep no handle, and StopSound cannot end them.
void ZVBhv_CameraDetector::PlaySound(float pitch, unsigned int loop) {
    if ((CamFlags & CAMDET_DUMMY) || !pAudContext) {
        return;
    }
    if (loop && BeepHandle) {
        return;
    }
    AUD_CAKE_SOUND rec;
    FillSound(&rec, pSnd, pitch);
    // The beep reaches 4 setup units past the cone before fading to nothing: a range of 12 gives
    // 160.
    rec.outerRadius = (Range + 4.0f) * 10.0f;
    rec.outerVolume = 0.0f;
    rec.innerRadius = 0.0f;
    rec.innerVolume = 0.75f;
    if (pSoundObject) {
        rec.follow = pSoundObject;
        rec.flags |= 0x80000u;
    }
    if (loop) {
        BeepHandle = pAudContext->QuickPlaySound(&rec, -1);
    } else {
        pAudContext->QuickPlaySound(&rec, 1);
    }
}

void ZVBhv_CameraDetector::StopSound() {
    if (BeepHandle) {
        if (pAudContext) {
            pAudContext->StopSound(BeepHandle, 0.0f);
        }
        // Cleared even without an audio context, or PlaySound would refuse the next loop.
        BeepHandle = 0;
    }
}

// Refused with 0 once the camera is destroyed, so no event can bring a wreck back to life.
// OnDeactivate and OnAction keep the same rule.
int ZVBhv_CameraDetector::OnActivate() {
    if (CamFlags & CAMDET_DESTROYED) {
        return 0;
    }
    Active = 1;
    if (pDetectorObject) {
        qenEV_Send(pDetectorObject, QEN_EVENT_ACTIVATE, nullptr, 0, 0);
    }
    if (ZVBhv_GlowFX* g = pGlow) {
        g->OnActivate();
    }
    return 1;
}

int ZVBhv_CameraDetector::OnDeactivate() {
    if (CamFlags & CAMDET_DESTROYED) {
        return 0;
    }
    // UpdateWorking still settles the sighting while inactive, so an output already switched is
    // switched back once the detector stops reporting.
    Active = 0;
    if (pDetectorObject) {
        qenEV_Send(pDetectorObject, QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
    }
    if (ZVBhv_GlowFX* g = pGlow) {
        g->OnDeactivate();
    }
    return 1;
}

int ZVBhv_CameraDetector::OnAction() {
    if (CamFlags & CAMDET_DESTROYED) {
        return 0;
    }
    if (Active) {
        OnDeactivate();
    } else {
        OnActivate();
    }
    return 1;
}

void ZVBhv_CameraDetector::ApplyTilt(float degrees) {
    sMTHXFORM* xform = VtGetXFormPtr();
    sMTHMATRIX43 turn, m;
    mthMat43_ComputeRotateX(&turn, degrees * kDeg);
    // Linked, the parent has just placed the head; unlinked, nothing resets it between frames,
    // so the tilt is taken from where the head started or it would spin.
    const sMTHMATRIX43& base = GetParent() ? xform->Ref : Rest;
    // From Rest, 30 degrees on two frames running gives 30 both times; starting from Ref would
    // give 60.
    mthMat43_MulMatF(&m, &turn, &base);
    mthX_SetRef(xform, &m, 1);
}

void ZVBhv_CameraDetector::OnUpdate(float dt) {
    ZVBhv_SecurityComponent::OnUpdate(dt);
    // Tested before CAMDET_DESTROYED because a dead wreck carries both flags; the other order
    // would keep it smoking. The tilt is still applied, as a parent places the head anew each
    // frame.
    if (CamFlags & CAMDET_DEAD) {
        ApplyTilt(Tilt);
        return;
    }
    if (CamFlags & CAMDET_DESTROYED) {
        UpdateDestroyed(dt);
        ApplyTilt(Tilt);
        return;
    }
    UpdateWorking(dt);
    ApplyTilt(Tilt);
    // The interference effect is advanced only while the head's bound is visible.
    if (pGfxContext && pGfxContext->CheckVisible(VtGetBoundPtr())) {
        Interference.OnUpdate(dt);
    }
}

// Puffs weaken with the intensity: the two values derived from it are 4 and 10 at intensity 1, 3
// and 5 at 0.5. Only the low byte of alpha is used, so 128 gives a first colour of 0x60606080.
void ZVBhv_CameraDetector::SmokePuff(const MTH_VECTOR3& at, const MTH_VECTOR3& velocity,
                                     float intensity, uint32_t alpha) {
    MTH_VECTOR3 p = at, v = velocity, up{0.0f, 0.0f, 1.0f};
    ParticleSystem.AddSmoke(&p, &v, 3.0f, (intensity + 1.0f) * 2.0f, intensity * 10.0f,
                            ZVBHV_PARTSYS_SIZE_LINEAR, 0x60606000u | (alpha & 0xffu), 0xB0B0B000u,
                            &up, 0.0f, 1.5707964f, 1.5707964f, 0, -1, -1, -1);
}

// Plays the wreck in two phases that share WreckIntensity: sparks while CAMDET_SPARKS is set, then
// smoke and sagging until CAMDET_DEAD. Alpha falls with the square of the intensity, from 128 at 1
// to 32 at 0.5.
void ZVBhv_CameraDetector::UpdateDestroyed(float dt) {
    const int alpha = mthTruncSaturate(WreckIntensity * WreckIntensity * 128.0f);
    const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
    MTH_VECTOR3 e;
    VtGetPosition(&e);
    MTH_VECTOR3 offset{0.0f, -0.7f, -2.0f};
    mthMat43_ApplyN3(&m, &offset);
    e = mth::add(e, offset);
    const MTH_VECTOR3 side = Row(m, 0);
    if (CamFlags & CAMDET_SPARKS) {
        if (mthRand() > 0.9f) {
            const float sign = mthRand() < 0.5f ? 1.0f : -1.0f;
            MTH_VECTOR3 at = mth::add(e, mth::scale(side, 0.7f * sign));
            MTH_VECTOR3 along = mth::scale(side, sign);
            zvbuSpawnSpark(&at, &along, kSparkA, kSparkB);
        }
        // Falls from 1 to 0 in half a unit of dt, then is set back to 1 so that the smoke phase
        // starts at full strength.
        WreckIntensity -= 2.0f * dt;
        if (WreckIntensity <= 0.0f) {
            CamFlags &= ~CAMDET_SPARKS;
            WreckIntensity = 1.0f;
        }
        return;
    }
    // The head sags 30 degrees per unit of dt and stops at 30: after 0.5 it hangs at 15.
    Tilt = std::min(Tilt + CAMDET_WRECK_TILT * dt, CAMDET_WRECK_TILT);
    // DetectionTime is the puff timer here, not a sighting time; OnShoot loaded it with the puff
    // period.
    if (DetectionTime <= 0.0f) {
        const float k = WreckIntensity;
        SmokePuff(mth::add(e, mth::scale(side, 0.7f)), mth::scale(side, 1.2f), k, uint32_t(alpha));
        if (mthRand() > 0.5f) {
            MTH_VECTOR3 at = mth::add(e, mth::scale(side, 0.7f));
            MTH_VECTOR3 along = mth::scale(side, 0.12f);
            zvbuSpawnSpark(&at, &along, kSparkA, kSparkB);
        }
        SmokePuff(mth::sub(e, mth::scale(side, 0.84f)), mth::scale(side, -1.2f), k,
                  uint32_t(alpha));
        if (mthRand() > 0.5f) {
            MTH_VECTOR3 at = mth::sub(e, mth::scale(side, 0.84f));
            MTH_VECTOR3 along = mth::scale(side, -0.12f);
            zvbuSpawnSpark(&at, &along, kSparkA, kSparkB);
        }
        DetectionTime = kPuffPeriod;
    } else {
        DetectionTime -= dt;
    }
    WreckIntensity -= 0.05f * dt;
    // Alpha truncates to 0 once the intensity is below about 0.088, so the smoke ends after
    // roughly 18.2 units of dt instead of the full 20.
    if (WreckIntensity <= 0.0f || alpha == 0) {
        CamFlags |= CAMDET_DEAD;
    }
}

void ZVBhv_CameraDetector::UpdateWorking(float dt) {
    ZVBhv_Detector* d = pDetector;
    // A frozen head with no global alert skips the whole sighting step, so DetectionTime and the
    // output stay as they were. Any other alert level overrides the freeze.
    if (!(IsFreezed() && ZVBhv_SecurityManager::GetGlobalAlertLevel() == 0)) {
        if (d) {
            d->Apply(this);
        }
        // The mark is consumed each frame after the detector has been applied. A single frame
        // without it sets the time back to exactly 0, which is what makes the detection time an
        // unbroken one.
        if (CamFlags & CAMDET_SEEN) {
            DetectionTime += dt;
            CamFlags &= ~CAMDET_SEEN;
        } else {
            DetectionTime = 0.0f;
            StopSound();
            // Sends the second action of the pair, and only if the alarm had sent the first.
            if (pOutput && (CamFlags & CAMDET_OUTPUT)) {
                SendOutput();
                CamFlags &= ~CAMDET_OUTPUT;
            }
        }
    }
    // Placed after the sighting step so that switching the head off still lets a running sighting
    // end. Blink, beep and target data stand still while inactive.
    if (!Active) {
        return;
    }
    if (d) {
        // Jamming switches the detector only; the head stays active, and the detector is switched
        // on again by the first update without jamming.
        if (IsJammed()) {
            d->Deactivate();
        } else {
            d->Activate();
        }
    }
    BlinkTimer -= dt;
    if (BlinkTimer <= 0.0f) {
        ZVBhv_GlowFX* g = pGlow;
        if (CamFlags & CAMDET_GLOWON) {
            if (g) {
                g->OnDeactivate();
            }
            CamFlags &= ~CAMDET_GLOWON;
        } else {
            if (g) {
                g->OnActivate();
            }
            CamFlags |= CAMDET_GLOWON;
        }
        // With the default time of 0.75 the wait is about 0.333 at rest and 0.458 at a detection
        // time of 0.75; above the threshold it is 0.125.
        BlinkTimer = DetectionTime > Threshold
                         ? 0.125f
                         : 1.0f / 3.0f + 0.125f * DetectionTime / CameraDetectionTime;
        if (!std::isfinite(BlinkTimer)) {
            // A detection time set to 0 by the script: the quickest blink.
            BlinkTimer = 0.125f;
        }
    }
    if (BeepTimer <= 0.0f) {
        PlaySound(1.0f, BeepPeriod < 0.0f ? 1 : 0);
        BeepTimer = BeepPeriod;
    } else {
        // The cap makes a faster rate take effect at once: with 0.8 left when Draw lowers the
        // period to 0.1, the wait drops to 0.1.
        BeepTimer = std::min(BeepTimer - dt, BeepPeriod);
    }
    if (d && (d->GetDFlags() & DETECTOR_HELD)) {
        HasTargetFlag = 1;
        TargetPosition = d->GetInfo().Position;
        sQENOBJECT* target = d->GetInfo().pTarget;
        TargetUID = target ? target->UID : 0;
    } else {
        // Position and UID keep their last values, so a reader must test this flag first.
        HasTargetFlag = 0;
    }
}

void ZVBhv_CameraDetector::Draw(sQENOBJECT* object) {
    if (auto* head = static_cast<ZVBhv_CameraDetector*>(bhvInstance(object))) {
        head->Draw();
    }
}

// Draws the object through its table first, then sets the glow colour and beep period from the
// sighting time. A destroyed head stops after the first step, since DetectionTime then counts
// puffs.
void ZVBhv_CameraDetector::Draw() {
    VtGetVTablePtr()->Draw(pObject);
    if (CamFlags & CAMDET_DESTROYED) {
        return;
    }
    ZVBhv_GlowFX* g = pGlow;
    // The exact comparison works because UpdateWorking assigns a literal 0. It must come first, or
    // a threshold of 0 would leave no way to tell rest from alarm.
    if (DetectionTime == 0.0f) {
        if (g && g->Colour != Green) {
            g->Colour = Green;
            // A timer of -1 makes the next active update flip the glow. In green this is done only
            // on the change of colour, so the resting blink can run its full period.
            BlinkTimer = -1.0f;
        }
        BeepPeriod = 1.0f;
    } else if (Threshold < DetectionTime) {
        if (g) {
            g->Colour = Red;
        }
        BlinkTimer = -1.0f;
        BeepPeriod = 0.1f;
    } else {
        BeepPeriod = 0.45f;
        BlinkTimer = -1.0f;
        if (g) {
            g->Colour = Orange;
        }
    }
}

// The body is asked about every shot, even after destruction, but the change to a wreck runs once.
// The return value is 1 in all cases.
int ZVBhv_CameraDetector::OnShoot(ZVBHV_SHOOT* shoot) {
    if (!shoot) {
        return 1;
    }
    // Without a body nothing decides that the shot destroys the camera: it only sparks.
    ZVBhv_CameraType01* body = pBody;
    if (body && body->OnShoot(shoot) && !(CamFlags & CAMDET_DESTROYED)) {
        CamFlags |= CAMDET_DESTROYED | CAMDET_SPARKS;
        if (ZVBhv_Detector* d = pDetector) {
            d->OnDeactivate();
        }
        if (ZVBhv_GlowFX* g = pGlow) {
            g->OnDeactivate();
        }
        SetTargettable(0);
        // From here on both values are the timers of UpdateDestroyed; the glow and detector were
        // switched off above because UpdateWorking no longer runs.
        DetectionTime = kPuffPeriod;
        WreckIntensity = 1.0f;
        if (pAudContext) {
            AUD_CAKE_SOUND rec;
            FillSound(&rec, pSndDestroy, 1.0f);
            rec.outerRadius = 300.0f;
            rec.outerVolume = 0.0f;
            rec.innerRadius = 0.0f;
            rec.innerVolume = 0.8f;
            pAudContext->QuickPlaySound(&rec, 1);
        }
        if (struct QEN_OBJECT_DELMORMESH* mesh = MeshOf(pObject)) {
            zvbuSelectModel(mesh, 1);
        }
        MTH_VECTOR3 at;
        VtGetPosition(&at);
        at.z -= 3.0f;
        for (int i = 0; i < 5; ++i) {
            MTH_VECTOR3 v;
            v.x = mthRand();
            v.y = mthRand();
            v.z = mthRand();
            MTH_VECTOR3 p = at, up{0.0f, 0.0f, 1.0f};
            ParticleSystem.AddSmoke(&p, &v, 3.0f, 6.0f, 8.0f, ZVBHV_PARTSYS_SIZE_LINEAR,
                                    0x606060A0u, 0xB0B0B000u, &up, 0.0f, 0.0f, 0.0f, 0, -1, -1, -1);
        }
    }
    // Outside the destruction block: any shot that hits makes a spark, whether or not it broke the
    // camera.
    MTH_VECTOR3 impact = shoot->Impact, normal = shoot->Normal;
    zvbuSpawnSpark(&impact, &normal, kSparkA, kSparkB);
    return 1;
}

// Records only the finished wreck: a head still sparking or smoking writes 0. The word must stay
// the size that OnLoadLevelState reads.
int ZVBhv_CameraDetector::OnSaveLevelState() {
    const uint32_t word = CamFlags & CAMDET_DEAD;
    IoExWrite(&word, sizeof word);
    return 1;
}

int ZVBhv_CameraDetector::OnLoadLevelState() {
    uint32_t word = 0;
    // A short read leaves the head in its current state.
    if (IoExRead(&word, sizeof word) != sizeof word) {
        return 1;
    }
    if (!(word & CAMDET_DEAD)) {
        return 1;
    }
    // Jumps to the end of the wreck without sparks or smoke. Both flags are needed, as events,
    // drawing and the map test only CAMDET_DESTROYED.
    CamFlags |= CAMDET_DEAD | CAMDET_DESTROYED;
    CamFlags &= ~CAMDET_SPARKS;
    Tilt = CAMDET_WRECK_TILT;
    ApplyTilt(CAMDET_WRECK_TILT);
    // The detector and glow are known only after OnStartGame, so they are silenced here only if it
    // has already run.
    if (ZVBhv_Detector* d = pDetector) {
        d->OnDeactivate();
    }
    if (ZVBhv_GlowFX* g = pGlow) {
        g->OnDeactivate();
    }
    SetTargettable(0);
    return 1;
}

void ZVBhv_CameraDetector::DrawInMap(ZVLevelMap* map, float height, float value) {
    ZVBhv_Detector* d = pDetector;
    if (!map || !d || (CamFlags & CAMDET_DESTROYED) || IsJammed() || !Active) {
        return;
    }
    const uint32_t* colours = ZVBhv_GameManager::DrawMapColor;
    if (!colours || ZVBhv_GameManager::DrawMapSize < uint32_t(kMapColours)) {
        return;
    }
    MTH_VECTOR3 at;
    d->VtGetPosition(&at);
    // The band is measured from the detector's height: at 100, with 20 below and 30 above, heights
    // from 80 to 130 draw it.
    if (height < at.z - GetMapBandBelow() || height > at.z + GetMapBandAbove()) {
        return;
    }
    // Colours go in pairs: 0 and 1 with nothing seen, 2 and 3 up to the threshold, 4 and 5 beyond
    // it. Entry 6 is the icon's.
    int pair = 2;
    if (DetectionTime == 0.0f) {
        pair = 0;
    } else if (Threshold < DetectionTime) {
        pair = 4;
    }
    d->DrawInMap(map, height, value, colours[pair], colours[pair + 1]);
    const sMTHMATRIX43& m = d->VtGetXFormPtr()->Ref;
    MTH_VECTOR3 dir{m.m[2][0], m.m[2][1], 0.0f};
    // A vertical axis leaves nothing once flattened and cannot be normalised, so the icon then
    // points along x.
    dir = (dir.x == 0.0f && dir.y == 0.0f) ? MTH_VECTOR3{1.0f, 0.0f, 0.0f} : mth::normalise(dir);
    map->DrawIcon(kCameraSign, at, dir, 1.0f, colours[6]);
}
