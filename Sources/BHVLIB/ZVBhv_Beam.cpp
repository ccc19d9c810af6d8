/*
 * Runs beams stretched from their own object to an end object, in a plain and an electric kind.
 * Each update fetches both end points; unless the beam is fixed and harmless it then casts a ray
 * between them, which records what was hit, shoots it if the beam is dangerous and shortens the
 * beam if it is not fixed. The electric kind copies the resulting points into a drawing set-up,
 * advances its timers, and lets Draw turn them into three layers, sparks and impact effects while
 * a hum follows the beam. Draw and bound requests arrive through a table installed at game start,
 * as static functions that look the behaviour up from the object.
 */
#include "BHVLIB/ZVBhv_Beam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_SensorLaserShapes.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_SD.h"

using namespace mth;

sQENZVCLASS ZVBhv_Beam::UCID =
    bhvMakeClass(BHVCLASS_Beam, &ZVBhv_SecurityComponent::UCID, CreateObjectZVBhv_Beam,
                 SetupLoadZVBhv_Beam, SetupSaveZVBhv_Beam, bhvClassInfo[BHVCLASS_Beam].TypeMask);
// One table serves all beams, so its entries cannot hold anything about a single beam; they find
// it through the object they are given.
sQENVTABLE ZVBhv_Beam::VTable{};
// Head of a doubly linked list of living beams: the constructor adds at the front, the destructor
// unlinks.
ConsolePtr<ZVBhv_Beam> ZVBhv_Beam::pFirstBeam{nullptr};
sQENZVCLASS ZVBhv_BeamElectric::UCID =
    bhvMakeClass(BHVCLASS_BeamElectric, &ZVBhv_Beam::UCID, CreateObjectZVBhv_BeamElectric,
                 SetupLoadZVBhv_BeamElectric, SetupSaveZVBhv_BeamElectric,
                 bhvClassInfo[BHVCLASS_BeamElectric].TypeMask);
ConsolePtr<sGDBSND> ZVBhv_BeamElectric::pSnd{nullptr};

namespace {

constexpr float kPullBack = 0.1f;
constexpr float kMinParam = 0.01f;
constexpr uint16_t kRayFlags = 0x1 | QEN_HITRAY_NEEDFLAG1;
constexpr uint32_t kCutMask = 12;
constexpr unsigned kStopGroups = 0x1 | 0x8 | 0x200;
constexpr unsigned kBleedGroup = 0x1000;
constexpr float kKeep = -3.4e37f;

float Dist2(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    const MTH_VECTOR3 d = sub(a, b);
    return dot(d, d);
}

// A zero, infinite or NaN length yields the fallback, so no caller divides by zero. (3, 4, 0)
// becomes (0.6, 0.8, 0).
MTH_VECTOR3 UnitOr(const MTH_VECTOR3& v, const MTH_VECTOR3& fallback) {
    const float len = length(v);
    return len > 0.0f && std::isfinite(len) ? scale(v, 1.0f / len) : fallback;
}

void Ray(sQENHITRAY* ray, const MTH_VECTOR3& from, const MTH_VECTOR3& to, uint32_t mask) {
    *ray = {};
    qenGC_InitHitRay(ray, 0, &from, &to, mask, nullptr);
    // Measured on the scale where 1 is the far end, so the first hundredth of the way is left out:
    // 0.5 units on a beam of 50.
    ray->MinParam = kMinParam;
    // What lies beyond the end object is not in the beam's way.
    ray->BestParam = 1.0f;
    // This field carries the request in and the result out; ComputeImpact tests QEN_HITRAY_HIT in
    // it after the search.
    ray->HitFlags = kRayFlags;
    qenGC_FindHitRay(ray);
}

// Reads at most `size` bytes of the chunk into the field; the rest of the payload is skipped.
void ReadBytes(sUFO* ufo, unsigned payload, void* field, unsigned size) {
    // The buffer limits fields to 4 bytes. It starts as a copy of the field, so a payload of 1
    // byte replaces only the first and the others keep their defaults.
    uint8_t bytes[4];
    std::memcpy(bytes, field, size);
    const unsigned n = std::min(payload, size);
    if (n) {
        ufoReadPieces(ufo, bytes, n, 1, sizeof bytes);
    }
    ufoSkipChunk(ufo);
    std::memcpy(field, bytes, size);
}

} // namespace

// --- Beam --------------------------------------------------------------------------------------

void* CreateObjectZVBhv_Beam(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Beam>(object);
}

void SetupLoadZVBhv_Beam(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Beam*>(bhvInstance(object))) {
        bhv->ZVBhv_Beam::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_Beam(sQENOBJECT*, sUFO*, int) {}

ZVBhv_Beam::ZVBhv_Beam(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), pEnd(nullptr), pHit(nullptr),
      pBoundObject(nullptr), Start{}, End{}, HitNormal{}, BeamFlags(BEAM_FIXED) {
    pNextBeam = pFirstBeam;
    // The old head needs this back link: without it, deleting the old head later would leave this
    // beam's pNextBeam pointing at freed memory.
    if (ZVBhv_Beam* next = pFirstBeam) {
        next->pPrevBeam = this;
    }
    pFirstBeam = this;
    // Lasers and beams share one hook that drops what they keep.
    ZVBhv_Laser::InstallForgetHook();
}

ZVBhv_Beam::~ZVBhv_Beam() {
    ZVBhv_Beam* prev = pPrevBeam;
    ZVBhv_Beam* next = pNextBeam;
    if (prev) {
        prev->pNextBeam = next;
    } else if (pFirstBeam.get() == this) {
        pFirstBeam = next;
    }
    if (next) {
        next->pPrevBeam = prev;
    }
}

// pHit is left out because it is found anew by the ray and never loaded; only the two references
// from level data are listed.
int ZVBhv_Beam::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_Linker::GetObjectRefs(list);
    count = AddObjectRef(list, count, &pEnd);
    return AddObjectRef(list, count, &pBoundObject);
}

void ZVBhv_Beam::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
            case 3: {
                // The pointer fields take the raw word from the file, so they must not be followed
                // while loading. GetObjectRefs hands out both fields.
                uint32_t uid = 0;
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    (h.id == 1 ? pEnd : pBoundObject) = ConsolePtr<sQENOBJECT>::fromWord(uid);
                }
                break;
            }
            case 2:
                // Only the flags take the payload, whatever its length.
                ReadBytes(ufo, h.size, &BeamFlags, sizeof BeamFlags);
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

// Clears what the beam keeps of this object so no stale pointer is followed. Once pEnd is gone,
// the next OnUpdate switches the beam off through HasEnd.
void ZVBhv_Beam::Forget(sQENOBJECT* object) {
    if (pEnd.get() == object) {
        pEnd = nullptr;
    }
    if (pHit.get() == object) {
        pHit = nullptr;
    }
    if (pBoundObject.get() == object) {
        pBoundObject = nullptr;
    }
}

// More than a question: without an end object it also switches the beam off. NoEndTraced limits
// the message to one per beam.
bool ZVBhv_Beam::HasEnd() {
    if (pEnd) {
        return true;
    }
    BeamFlags |= BEAM_OFF;
    if (!NoEndTraced) {
        NoEndTraced = 1;
        hlpERROR("\"ZVBhv_Beam\": object %u has no end object, the beam stays off", pObject->UID);
    }
    return false;
}

void ZVBhv_Beam::OnStartGame() {
    ZVBhv_SecurityComponent::OnStartGame();
    pHit = nullptr;
    VtGetPosition(&Start);
    // Gives a beam without an end object zero length instead of a stale end point.
    End = Start;
    // SetVTable copies the type's table over this one, so both overrides have to follow it.
    SetVTable(&VTable);
    VTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_Beam::Draw);
    // The entry asks each beam: one with a bound object answers that object's bound.
    VTable.GetBoundPtr = &ZVBhv_Beam::GetBoundPtr;
    // Cleared before HasEnd is asked, since that call sets the flag again when there is no end.
    BeamFlags &= ~BEAM_OFF;
    if (HasEnd()) {
        pEnd->pVTable->GetPosition(pEnd, &End);
    }
}

int ZVBhv_Beam::OnAfterLoad() {
    ZVBhv_Linker::OnAfterLoad();
    // With a bound object the beam is registered as moveable and placed by the borrowed bound.
    // Without one it is always drawn, and ZVBhv_Basic::OnUpdate then leaves its bound alone.
    if (pBoundObject) {
        pObject->Flags &= ~BHV_OBFLAG_ALWAYSDRAWN;
        SetMoveable(1);
    } else {
        pObject->Flags |= BHV_OBFLAG_ALWAYSDRAWN;
    }
    return 1;
}

int ZVBhv_Beam::OnActivate() {
    if (HasEnd()) {
        BeamFlags &= ~BEAM_OFF;
    }
    return 1;
}

int ZVBhv_Beam::OnDeactivate() {
    BeamFlags |= BEAM_OFF;
    return 1;
}

void ZVBhv_Beam::OnEndGame() {
    ZVBhv_SecurityComponent::OnEndGame();
}

void ZVBhv_Beam::OnUpdate(float dt) {
    ZVBhv_SecurityComponent::OnUpdate(dt);
    if (BeamFlags & BEAM_OFF) {
        return;
    }
    if (!HasEnd()) {
        // HasEnd has already set BEAM_OFF; the virtual call lets the electric beam stop its hum
        // and hide its object as well.
        OnDeactivate();
        return;
    }
    VtGetPosition(&Start);
    pEnd->pVTable->GetPosition(pEnd, &End);
    // A fixed, harmless beam has nothing to shoot and never changes length, so it is spared the
    // ray. A fixed dangerous one still casts it, but keeps its full length.
    if (!((BeamFlags & BEAM_FIXED) && !(BeamFlags & BEAM_DANGEROUS))) {
        ComputeImpact();
    }
}

void ZVBhv_Beam::ComputeImpact() {
    // Keeps the true end, as End may be shortened below. OnUpdate fetches End afresh each time, so
    // the shortening does not add up.
    const MTH_VECTOR3 e = End;
    const bool dangerous = (BeamFlags & BEAM_DANGEROUS) != 0;
    const bool fixed = (BeamFlags & BEAM_FIXED) != 0;
    sQENHITRAY ray;
    Ray(&ray, Start, e, dangerous ? 0xFFFFFFFFu : kCutMask);
    if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
        return;
    }
    // Recorded before the shot is sent: if the shot destroys the object, Forget clears this
    // member, while the local copies would go on pointing at it.
    pHit = ray.pHitObject;
    HitNormal = ray.HitNormal;
    MTH_VECTOR3 h = ray.HitPoint;
    sQENOBJECT* hit = ray.pHitObject;
    auto* bhv = hit ? static_cast<ZVBhv_Basic*>(bhvInstance(hit)) : nullptr;
    if (dangerous && bhv) {
        if (ZVBhv_GameManager::GetFreeze()) {
            return;
        }
        ZVBHV_SHOOT shoot{};
        shoot.ShootType = 5;
        shoot.Damage = 1.0f;
        shoot.Impact = h;
        shoot.Direction = UnitOr(sub(h, Start), {0.0f, 0.0f, 0.0f});
        shoot.Normal = HitNormal;
        shoot.pShooter = pObject;
        shoot.Cell = ray.HitElement;
        shoot.pTarget = hit;
        // The receiver gets the address of a local variable, so the shot may be read only during
        // this call.
        qenEV_Send(hit, QEN_EVENT_SHOOT, pObject, hostAddr(&shoot), 0);
        // The shot may have destroyed what was hit; its behaviour is asked again.
        bhv = pHit ? static_cast<ZVBhv_Basic*>(bhvInstance(pHit)) : nullptr;
        if (bhv && bhv->IsInGroup(kStopGroups)) {
            for (int puff = 0; puff < 5; ++puff) {
                MTH_VECTOR3 velocity;
                velocity.x = (mthRand() - 0.5f) * 4.0f;
                velocity.y = (mthRand() - 0.5f) * 4.0f;
                velocity.z = (mthRand() - 0.5f) * 4.0f;
                const float lifetime = mthRand() + 0.1f;
                const float startSize = mthRand() + 0.3f;
                const float endSize = 10.0f * mthRand() + 1.3f;
                MTH_VECTOR3 acceleration{0.0f, 0.0f, 5.0f * mthRand()};
                ParticleSystem.AddSmoke(&h, &velocity, lifetime, startSize, endSize,
                                        ZVBHV_PARTSYS_SIZE_LINEAR, 0x808080FFu, 0x60606000u,
                                        &acceleration, 0.0f, 0.0f, 0.0f, 0, -1, -1, -1);
            }
            if (bhv->IsInGroup(kBleedGroup)) {
                // Blood goes out both along the beam and back towards its start, hence the two
                // opposite directions.
                MTH_VECTOR3 d = UnitOr(sub(e, Start), {0.0f, 0.0f, 1.0f});
                MTH_VECTOR3 back = scale(d, -1.0f);
                zvbuFXSpawnBlood(&h, &d, 0);
                CombosFX::SetCombosFX(CombosFX::eCOMBOSFX_JETBLOOD, h, back, 0.0f);
                CombosFX::SetCombosFX(CombosFX::eCOMBOSFX_JETBLOOD, h, d, 0.0f);
                zvbuFXSpawnBlood(&h, &back, 0);
            }
            // The first ray took everything into account in order to shoot. This second one uses
            // the mask of a harmless beam to decide where the beam now ends.
            if (!fixed) {
                Ray(&ray, Start, e, kCutMask);
                pHit = ray.pHitObject;
                HitNormal = ray.HitNormal;
                h = ray.HitPoint;
            }
        }
    }
    if (!fixed) {
        // Dist2 is squared, so a hit within about 0.32 units of the end (the root of 0.1) leaves
        // the beam at full length.
        if (Dist2(e, h) > kPullBack) {
            const MTH_VECTOR3 toHit = sub(h, Start);
            const float len = length(toHit);
            // Stops the beam 0.1 short of the hit: at a distance of 10 the factor is 9.9 / 10 and
            // End lies 9.9 from Start. A zero distance gives Start, avoiding the division.
            End = len > 0.0f ? add(Start, scale(toHit, (len - kPullBack) / len)) : Start;
        } else {
            End = e;
        }
    }
}

void ZVBhv_Beam::Draw(sQENOBJECT* object) {
    if (auto* beam = static_cast<ZVBhv_Beam*>(bhvInstance(object))) {
        beam->Draw();
    }
}

sQENBOUNDVOL* ZVBhv_Beam::GetBoundPtr(sQENOBJECT* object) {
    auto* beam = static_cast<ZVBhv_Beam*>(bhvInstance(object));
    if (beam && beam->pBoundObject) {
        return bhvLentBound(beam->pBoundObject);
    }
    // The object's current table would lead back to this function and recurse without end, so the
    // type's own table is asked.
    sQENVTABLE* own = object->pVTable->GetVTablePtr(object);
    return own->GetBoundPtr(object);
}

// A lender that is itself a beam or fan sensor answers with its type's own bound, not a borrowed
// one. Two beams bound to each other would otherwise call back and forth forever.
sQENBOUNDVOL* bhvLentBound(sQENOBJECT* lender) {
    sQENBOUNDVOL* (*lends)(sQENOBJECT*) = lender->pVTable->GetBoundPtr;
    if (lends == &ZVBhv_Beam::GetBoundPtr || lends == &ZVBhv_FanSensorLaser::GetBoundPtr) {
        return lender->pVTable->GetVTablePtr(lender)->GetBoundPtr(lender);
    }
    return lends(lender);
}

// --- Electric beam -----------------------------------------------------------------------------

void* CreateObjectZVBhv_BeamElectric(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_BeamElectric>(object);
}

void SetupLoadZVBhv_BeamElectric(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_BeamElectric*>(bhvInstance(object))) {
        bhv->ZVBhv_BeamElectric::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_BeamElectric(sQENOBJECT*, sUFO*, int) {}

ZVBhv_BeamElectric::ZVBhv_BeamElectric(sQENOBJECT* object)
    : ZVBhv_Beam(object), BeamMap(0), Colour1(0), Colour2(0), BaseColour1(0), BaseColour2(0),
      SparkTimer(0.0f), Phase1(0.0f), Phase2(0.0f), SparkCounter(0), On(0), Setup{},
      ImpactPending(0), ElectricFlags(EBEAM_ON_AT_START | EBEAM_GLOW_64), Width(12.0f),
      ColourB(0x4040FF00u), ColourA(0x6060FF90u), HumHandle(0) {
    // The sound pointer is shared by the electric beams; clearing it makes the next OnStartGame
    // load the sound again.
    pSnd = nullptr;
    pObject->Flags |= BHV_OBFLAG_DRAWN;
}

ZVBhv_BeamElectric::~ZVBhv_BeamElectric() {
    pObject->Flags &= ~uint32_t(BHV_OBFLAG_DRAWN);
}

void ZVBhv_BeamElectric::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1: {
                // Read into a local so that a NaN or infinite width never reaches Width, which
                // then keeps its earlier value, 12 by default.
                float width = Width;
                zvbuSetupWords(ufo, h.size, &width, 1);
                if (std::isfinite(width)) {
                    Width = width;
                } else {
                    hlpERROR("\"ZVBhv_BeamElectric\": width of object %u refused", pObject->UID);
                }
                break;
            }
            case 2:
                ReadBytes(ufo, h.size, &ElectricFlags, sizeof ElectricFlags);
                break;
            case 3:
                zvbuSetupWords(ufo, h.size, &ColourA, 1);
                break;
            case 4:
                zvbuSetupWords(ufo, h.size, &ColourB, 1);
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_BeamElectric::OnStartGame() {
    ZVBhv_Beam::OnStartGame();
    BeamMap = qenSD_JitLoadMAP(EBEAM_MAP);
    if (!pSnd) {
        pSnd = qenSD_JitLoadSND(EBEAM_SOUND);
    }
    HumHandle = 0;
    SparkTimer = 0.0f;
    Phase1 = Phase2 = 0.0f;
    SparkCounter = 0;
    ImpactPending = 0;
    Colour1 = BaseColour1 = ColourA;
    Colour2 = BaseColour2 = ColourB;
    // OnUpdate measures movement against these copies, so they have to match the beam from the
    // start.
    Setup.Start = Start;
    Setup.End = End;
    if ((ElectricFlags & EBEAM_ON_AT_START) && HasEnd()) {
        On = 1;
        PlaySound();
        ZVBhv_Beam::OnActivate();
    } else {
        On = 0;
        // The base version is called on purpose of the state alone: the object keeps its drawn
        // flag, and Draw returns early while On is 0.
        ZVBhv_Beam::OnDeactivate();
    }
}

int ZVBhv_BeamElectric::OnActivate() {
    ZVBhv_Beam::OnActivate();
    if (!IsOn()) {
        return 1;
    }
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    On = 1;
    PlaySound();
    return 1;
}

int ZVBhv_BeamElectric::OnDeactivate() {
    ZVBhv_Beam::OnDeactivate();
    pObject->Flags &= ~uint32_t(BHV_OBFLAG_DRAWN);
    On = 0;
    StopSound();
    return 1;
}

int ZVBhv_BeamElectric::OnAfterLoad() {
    // Not final: the base call clears this flag again when the beam has a bound object.
    pObject->Flags |= BHV_OBFLAG_ALWAYSDRAWN;
    ZVBhv_Beam::OnAfterLoad();
    return 1;
}

void ZVBhv_BeamElectric::OnEndGame() {
    ZVBhv_Beam::OnEndGame();
    StopSound();
}

void ZVBhv_BeamElectric::PlaySound() {
    // A nonzero handle means the hum is already playing, so repeated activations do not stack
    // sounds.
    if (HumHandle || !pSnd || !pAudContext) {
        return;
    }
    const float half = length(sub(End, Start)) * 0.5f;
    AUD_CAKE_SOUND rec;
    pAudContext->InitSoundStruct(&rec);
    rec.sound = pSnd;
    rec.volume = 1.0f;
    rec.pitch = 1.0f;
    rec.outerRadius = 100.0f;
    rec.outerVolume = 0.0f;
    rec.innerRadius = 5.0f;
    rec.innerVolume = 0.9f;
    rec.flags |= 0x100000;
    rec.direction = sub(End, Start);
    // Half the length, then 100 more: a beam of 40 gives 20 and 120, centred on the middle set
    // below.
    rec.param = {half, half + 100.0f};
    rec.position = scale(add(Start, End), 0.5f);
    HumHandle = pAudContext->QuickPlaySound(&rec, -1);
}

void ZVBhv_BeamElectric::StopSound() {
    if (!HumHandle) {
        return;
    }
    if (pAudContext) {
        pAudContext->StopSound(HumHandle, 0.0f);
    }
    // Forgotten even without an audio context, so that a later PlaySound can start again.
    HumHandle = 0;
}

void ZVBhv_BeamElectric::UpdateSound() {
    if (!HumHandle || !pAudContext) {
        return;
    }
    const MTH_VECTOR3 span = sub(End, Start);
    const float half = length(span) * 0.5f;
    AUD_CAKE_PARAM pair{half, half + 100.0f};
    MTH_VECTOR3 mid = scale(add(Start, End), 0.5f);
    // A beam of no length still has an axis.
    MTH_VECTOR3 axis = UnitOr(span, {0.0f, 0.0f, 1.0f});
    pAudContext->SetSoundCake(HumHandle, kKeep, kKeep, kKeep, kKeep, &pair, &mid, &axis, nullptr);
}

// Shifts each byte of the first colour at random, always from BaseColour1 so the changes do not
// drift. With mthRand from 0 to 1, a byte of 96 lands between 46 and 146. The clamp keeps a byte
// from spilling into its neighbour. The second colour stays at its base.
void ZVBhv_BeamElectric::ColourGlow() {
    Colour2 = BaseColour2;
    uint32_t colour = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float byte = float((BaseColour1 >> shift) & 0xFFu) + (mthRand() - 0.5f) * 100.0f;
        colour |= uint32_t(std::clamp(byte, 0.0f, 255.0f)) << shift;
    }
    Colour1 = colour;
}

void ZVBhv_BeamElectric::OnUpdate(float dt) {
    ZVBhv_Beam::OnUpdate(dt);
    // Tested after the base update, which may just have switched the beam off for want of an end
    // object.
    if (!On) {
        return;
    }
    const float moved = std::fabs(Start.x - Setup.Start.x) + std::fabs(Start.y - Setup.Start.y) +
                        std::fabs(Start.z - Setup.Start.z) + std::fabs(End.x - Setup.End.x) +
                        std::fabs(End.y - Setup.End.y) + std::fabs(End.z - Setup.End.z);
    // The comparison is with the last points taken over, so movements too small to count add up
    // until they pass the limit.
    const bool follow = moved >= 0.0001f;
    if (follow) {
        Setup.Start = Start;
        Setup.End = End;
    }
    // The two phases run in opposite directions and wrap at the ends of 0 to 1. A step is at most
    // 0.4 for mthRand up to 1, so one correction is enough.
    Phase1 += 0.4f * mthRand();
    Phase2 -= 0.4f * mthRand();
    if (Phase1 > 1.0f) {
        Phase1 -= 1.0f;
    }
    if (Phase2 < 0.0f) {
        Phase2 += 1.0f;
    }
    SparkTimer += dt;
    if (SparkTimer > 0.8f) {
        SparkTimer = 0.0f;
        // Ten sparks are owed every 0.8 s or so; Draw pays off one per call.
        SparkCounter += 10;
    }
    // Draw clears this, so impact effects are spawned at most once per update however often the
    // beam is drawn.
    ImpactPending = 1;
    if (follow) {
        UpdateSound();
    }
}

void ZVBhv_BeamElectric::Draw() {
    if (!On || !pGfxContext) {
        return;
    }
    Setup.StartAlphaScale = Setup.EndAlphaScale = 255;
    const float l = length(sub(Setup.End, Setup.Start));
    ColourGlow();
    Setup.Map = uint8_t(BeamMap);
    Setup.Region = 0;
    Setup.Mode = 0;
    Setup.UOffset = Phase1;
    // For a width of 12 and mthRand from 0 to 1 this flickers between 1.2 and 1.8; the third layer
    // below runs from 1.8 to 3.
    Setup.StartWidth = Setup.EndWidth = Width * (0.1f + 0.05f * mthRand());
    // Tied to length so the map is not stretched: a beam of 60 gets 2, one of 30 gets 1.
    Setup.UScale = l / 30.0f;
    Setup.StartColor = Colour1;
    Setup.EndColor = Colour2;
    pGfxContext->DrawBeam(&Setup, 64);
    ColourGlow();
    Setup.UOffset = Phase2;
    Setup.StartColor = Colour1;
    Setup.EndColor = Colour2;
    pGfxContext->DrawBeam(&Setup, 64);
    Setup.UOffset = 0.0f;
    // Setup is a member and keeps this layer's mode and map, which is why the top of Draw sets
    // them again.
    Setup.Mode = 1;
    Setup.Map = ZVBhv_GameManager::GetFXByte(16);
    ColourGlow();
    Setup.StartColor = Colour1;
    Setup.EndColor = Colour2;
    Setup.StartWidth = Setup.EndWidth = Width * (0.15f + 0.1f * mthRand());
    pGfxContext->DrawBeam(&Setup, (ElectricFlags & EBEAM_GLOW_64) ? 64 : 0);
    if ((ElectricFlags & EBEAM_IMPACT) && ImpactPending == 1) {
        // Forces the lowest byte to full: 0x6060FF90 becomes 0x6060FFFF.
        const uint32_t c = (Colour1 & 0xFFFFFF00u) | 0xFFu;
        const float s = 2.0f * Setup.EndWidth;
        pGfxContext->PushAlphaFace2D(&Setup.End, s, c, nullptr, ZVBhv_GameManager::GetFXByte(0), 11,
                                     64);
        const float size = s + 0.1f * mthRand();
        MTH_VECTOR3 at = Setup.End;
        MTH_VECTOR3 normal = HitNormal;
        zvbuSpawnLaserSplash(&at, &normal, pHit, size);
        ParticleSystem.AddSplash(&at, &normal, pHit, 0.5f, size * 0.5f, size * 0.5f,
                                 ZVBHV_PARTSYS_SIZE_LINEAR, c, 0u, 0.0f,
                                 ZVBHV_PARTSYS_SPLASH_TYPE(0), 0, 11, 0.0f, 512);
        zvbuSpawnLaserSmoke(&at);
        ImpactPending = 0;
    }
    if (SparkCounter != 0) {
        // Caps the sparks still owed, so a beam that was updated but not drawn for long does not
        // spark on endlessly.
        if (SparkCounter >= EBEAM_SPARKS_MAX + 1) {
            SparkCounter = EBEAM_SPARKS_MAX;
        }
        const float r = mthRand();
        // Picks a random point between the ends as the spark's origin.
        MTH_VECTOR3 at = add(Setup.Start, scale(sub(Setup.End, Setup.Start), r));
        MTH_VECTOR3 velocity;
        velocity.x = (mthRand() - 0.5f) * 50.0f;
        velocity.y = (mthRand() - 0.5f) * 50.0f;
        velocity.z = (mthRand() - 0.5f) * 50.0f;
        const float t = 0.05f + 0.15f * mthRand();
        MTH_VECTOR3 fall{0.0f, 0.0f, -30.0f};
        ParticleSystem.AddSpark(&at, &velocity, t, 0.03f, 0.1f, 0x4040FFFFu, 0xE0E0FFFFu, &fall,
                                t * 0.5f, -1, 0, nullptr, 255, 255, 0.0f, 0.0f);
        SparkCounter = std::max(SparkCounter - 1, 0);
    }
}
