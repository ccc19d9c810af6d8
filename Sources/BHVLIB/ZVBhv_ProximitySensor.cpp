/*
 * Runs a sensor that shows itself as a radar, as bouncing rings or as a bare turning probe, and
 * watches its area through a detector it spawns. The setup chunks give range, kind, probe and
 * sounds; the start of the game scales the range, finds the ground under the probe and builds
 * rings, detector and hum from these. While Active, an update applies the detector, turns the
 * alert level into a status with its colour, period and spin, then spawns and moves the effects.
 * Timer and Period pace them all, and the lasting rings are particles of the shared ParticleSystem
 * that the sensor steers through kept pointers.
 */
#include "BHVLIB/ZVBhv_ProximitySensor.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_SD.h"

sQENZVCLASS ZVBhv_ProximitySensor::UCID =
    bhvMakeClass(BHVCLASS_ProximitySensor, &ZVBhv_SecurityComponent::UCID,
                 CreateObjectZVBhv_ProximitySensor, SetupLoadZVBhv_ProximitySensor,
                 SetupSaveZVBhv_ProximitySensor, bhvClassInfo[BHVCLASS_ProximitySensor].TypeMask);

namespace {

constexpr float kRangeFactor = 20.0f;
constexpr float kProbeRaise = 0.7f;
constexpr float kGroundFrom = 7.0f;
constexpr float kGroundTo = 8.0f;
constexpr float kGroundRaise = 0.3f;
// A lifetime no ring reaches, so the sensor's lasting rings do not die of age.
constexpr float kForever = 3.4e37f;
constexpr float kRadarRingHeight = 2.0f;
constexpr float kBlipInset = 17.0f;
constexpr float kBlipSize = 17.0f;
constexpr float kBlipVolume = 1.0f;
constexpr float kBlipDistance = 50.0f;
constexpr float kHumVolume = 0.1f;
constexpr float kHumDistance = 20.0f;
constexpr uint32_t kRingAlphaTop = 50;
constexpr float kColumnDrop = 5.0f;
constexpr float kColumnStep = 0.31415927f;
// One texture height for each 13.5 units of column, so a column 27 high shows it twice.
constexpr float kColumnTexel = 0.074074075f;
constexpr uint8_t kColumnAlpha = 48;

// One colour for each status 0 to 2. The lowest byte is alpha and is left at zero, so that users
// can add their own without a carry: 0x50 for the radar blip, 0x32 for the ground ring.
constexpr uint32_t kStatusColours[3] = {0x00FF0000u, 0xFFA00000u, 0xFF000000u};

// A false period or spin means that the kind keeps the value it has. The spins are angles for each
// update, not for each second, because RotateProbe applies them without the frame time.
struct KindRow {
    bool period, spin;
    float periods[3], spins[3], bounce[3];
};
// Rows by kind: what a status sets.
constexpr KindRow kRows[4] = {
    {false, true, {0, 0, 0}, {0.069813170f, 0.13962634f, 0.20943952f}, {0, 0, 0}},
    {false, false, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {true, true, {2.0f, 1.0f, 0.4f}, {0.034906585f, 0.10471976f, 0.17453292f}, {0, 0, 0}},
    {true, true, {2.9f, 1.5f, 1.0f}, {0.052359879f, 0.10471976f, 0.15707964f}, {0, 0.5f, 1.0f}},
};

// Turns the share t of a period into a share of the way from StartSize to EndSize. The sine
// reaches 1 at t = 0.5 and is back at about 0 at t = 1.
float SizeCurve(int curve, float t, float age, float growTime) {
    switch (curve) {
        case ZVBHV_PARTSYS_SIZE_SQUARE:
            return t * t;
        case ZVBHV_PARTSYS_SIZE_POW4:
            return t * t * t * t;
        case ZVBHV_PARTSYS_SIZE_SINE:
            return std::sin(3.1415927f * t);
        case ZVBHV_PARTSYS_SIZE_GROW:
            return growTime > 0.0f ? std::min(age / growTime, 1.0f) : 1.0f;
        default:
            return t;
    }
}

} // namespace

void* CreateObjectZVBhv_ProximitySensor(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_ProximitySensor>(object);
}

void SetupLoadZVBhv_ProximitySensor(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_ProximitySensor*>(bhvInstance(object))) {
        bhv->ZVBhv_ProximitySensor::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_ProximitySensor(sQENOBJECT*, sUFO*, int) {}

// Range is in setup units until OnStartGame scales it. Timer starts at 1 and not at 0, so the
// first effect of FxSpawn waits: a radar with a Period of 2 gets it after about a second. Sounds
// of -1 name no sound.
ZVBhv_ProximitySensor::ZVBhv_ProximitySensor(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), ProbePosition{}, Up{}, Ground{}, pFollow(nullptr),
      Timer(1.0f), RingAlpha(0), RingAlphaRising(1), Period(0.0f), Rising{}, pCompanion(nullptr),
      StatusColour(kStatusColours[0]), SizeFct(0), ProbeSpin(0.0f), BounceSpeed(0.0f),
      pCompanionObject(nullptr), pProbe(nullptr), Status(0), Active(0), OwnTable{}, ColumnOn(0),
      ColumnScroll(0.0f), ColumnWave(0.0f), ColumnPhase(0.0f), ColumnMap(0), Range(2.0f),
      Kind(PROXSENSOR_RINGS), SetupWord2(0), pDetector(nullptr), Sounds{-1, -1, -1, -1, -1},
      pLastSound(nullptr), HumHandle(0) {
    for (auto& r : pRings) {
        r = nullptr;
    }
}

ZVBhv_ProximitySensor::~ZVBhv_ProximitySensor() = default;

int ZVBhv_ProximitySensor::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_Linker::GetObjectRefs(list);
    count = AddObjectRef(list, count, &pCompanionObject);
    return AddObjectRef(list, count, &pProbe);
}

void ZVBhv_ProximitySensor::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1: {
                float range = Range;
                zvbuSetupWords(ufo, h.size, &range, 1);
                if (!std::isfinite(range) || range < 0.0f) {
                    hlpERROR("\"ZVBhv_ProximitySensor\": range %g of object %u refused",
                             double(range), pObject->UID);
                } else {
                    Range = range;
                }
                break;
            }
            case 2:
                zvbuSetupWords(ufo, h.size, &SetupWord2, 1);
                break;
            case 3: {
                // Only the kind byte is taken, whatever the payload's length.
                uint8_t bytes[4] = {Kind, 0, 0, 0};
                // At most the four bytes of the buffer are read; the buffer starts with the
                // present Kind, so an empty chunk changes nothing, and ufoSkipChunk passes over
                // whatever is left.
                const unsigned n = std::min(h.size, 4u);
                if (n) {
                    ufoReadPieces(ufo, bytes, n, 1, sizeof bytes);
                }
                ufoSkipChunk(ufo);
                Kind = bytes[0];
                break;
            }
            case 4:
            case 5: {
                uint32_t uid = 0;
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    (h.id == 4 ? pCompanionObject : pProbe) = ConsolePtr<sQENOBJECT>::fromWord(uid);
                }
                break;
            }
            case 7:
            case 9:
            case 11:
            case 13:
            case 15:
                zvbuSetupWords(ufo, h.size, &Sounds[(h.id - 7) / 2], 1);
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

// The range is scaled and the ground found first, since rings, detector and hum are placed and
// sized by them. Without a probe Active is set to 0, and OnUpdate then goes no further than the
// base class.
void ZVBhv_ProximitySensor::OnStartGame() {
    ZVBhv_SecurityComponent::OnStartGame();
    SlotFlags() |= BHV_SLOT_UPDATE;
    SetVTable(&OwnTable);
    OwnTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_ProximitySensor::Draw);
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    Up = {0.0f, 0.0f, 1.0f};
    // Changes the field itself, so it may run only once for each load: the default of 2 becomes
    // 40, and a second run would make it 800.
    Range *= kRangeFactor;
    pFollow = pProbe;
    if (!pProbe) {
        hlpERROR("\"ZVBhv_ProximitySensor\": object %u has no probe, the sensor stays off",
                 pObject->UID);
        Active = 0;
        return;
    }
    pProbe->pVTable->GetPosition(pProbe, &ProbePosition);
    if (Kind == PROXSENSOR_PROBE) {
        ProbePosition.z += kProbeRaise;
    }
    MTH_VECTOR3 from = ProbePosition, to = ProbePosition;
    // Both ends lie below the probe: one at height 10 sends the ray from 3 down to 2, so only
    // ground in that band is hit.
    from.z -= kGroundFrom;
    to.z -= kGroundTo;
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, 0, &from, &to, 0xffffffffu, pProbe);
    qenGC_FindHitRay(&ray);
    Ground = ray.HitPoint;
    Ground.z += kGroundRaise;
    ColumnOn = 0;
    ColumnScroll = ColumnWave = ColumnPhase = 0.0f;
    ColumnMap = qenSD_JitLoadMAP(PROXSENSOR_COLUMN_MAP);
    switch (Kind) {
        case PROXSENSOR_RADAR: {
            Period = kRows[2].periods[0];
            SizeFct = ZVBHV_PARTSYS_SIZE_LINEAR;
            ParticleSystem.AddSplash(&Ground, &Up, pFollow, kForever, Range, Range,
                                     ZVBHV_PARTSYS_SIZE_LINEAR, 0x00FFFF1Eu, 0x00FFFF1Eu, 0.0f,
                                     ZVBHV_PARTSYS_SPLASH_TYPE(0), 1, 0, 0.017453292f, 0);
            MTH_VECTOR3 above = Ground;
            above.z += kRadarRingHeight;
            // Kept, because ApplyRow changes this ring's Turn and FxUpdate its alpha.
            pRings[0] =
                ParticleSystem.AddSplash(&above, &Up, pFollow, kForever, Range, Range,
                                         ZVBHV_PARTSYS_SIZE_LINEAR, 0x00FFFF1Eu, 0x00FFFF00u, 0.0f,
                                         ZVBHV_PARTSYS_SPLASH_TYPE(0), 1, 0, 0.034906585f, 0);
            ProbeSpin = kRows[2].spins[0];
            break;
        }
        case PROXSENSOR_RINGS:
            Period = kRows[3].periods[0];
            ProbeSpin = kRows[3].spins[0];
            SizeFct = ZVBHV_PARTSYS_SIZE_SINE;
            for (int i = 0; i < 3; ++i) {
                // With a lifetime of kForever the particle system would hardly move along the sine
                // curve, so FxUpdate sizes and colours these rings by Period through
                // UpdatePartSize.
                pRings[i] = ParticleSystem.AddSplash(
                    &ProbePosition, &Up, pFollow, kForever, 0.0f, Range, ZVBHV_PARTSYS_SIZE_SINE,
                    0x00FFFF1Eu, 0x00FFFF00u, 0.0f, ZVBHV_PARTSYS_SPLASH_TYPE(0), 0, 18, 0.0f, 0);
            }
            break;
        case PROXSENSOR_PROBE:
            ProbeSpin = kRows[0].spins[0];
            break;
        default:
            break;
    }
    const float half = Range / 2.0f;
    MTH_VECTOR3 direction{0.0f, 1.0f, 0.0f};
    sQENOBJECT* d =
        zvbuSpawnDetector(ZVBHV_DETECTOR_PROXIMITY, pObject, &Ground, &direction, half, half, 0,
                          Kind == PROXSENSOR_RINGS ? 255 : 0, Kind == PROXSENSOR_PROBE ? 255 : 0,
                          Kind == PROXSENSOR_RADAR ? 255 : 0, 1, 1, 3.1415927f, 1.0f, 1.0f, 0.0f);
    pDetector = d ? static_cast<ZVBhv_Detector*>(bhvInstance(d)) : nullptr;
    RegisterDrawInMap();
    // The companion's class is the level's choice: it is kept, and nothing is written into it.
    pCompanion = bhvInstance(pCompanionObject);
    Active = 1;
    StartSound();
}

// Drops the ring pointers without freeing the particles, which belong to ParticleSystem. The null
// pointers then turn off the effects that test for them.
void ZVBhv_ProximitySensor::OnEndGame() {
    ZVBhv_SecurityComponent::OnEndGame();
    UnregisterDrawInMap();
    StopSound();
    for (auto& r : pRings) {
        r = nullptr;
    }
    pDetector = nullptr;
    pCompanion = nullptr;
}

int ZVBhv_ProximitySensor::OnAfterLoad() {
    ZVBhv_Linker::OnAfterLoad();
    if (Kind == PROXSENSOR_PROBE) {
        pObject->Flags |= BHV_OBFLAG_ALWAYSDRAWN;
    }
    return 1;
}

int ZVBhv_ProximitySensor::OnActivate() {
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    Active = 1;
    return 1;
}

int ZVBhv_ProximitySensor::OnDeactivate() {
    pObject->Flags &= ~BHV_OBFLAG_DRAWN;
    // OnUpdate no longer reaches the line that refreshes ColumnOn, so it is cleared here;
    // otherwise the column's flag would stay set.
    if (Active) {
        ColumnOn = 0;
        Active = 0;
    }
    return 1;
}

// The level is stored even when it is outside 0 to 2, so OnUpdate does not call again for the same
// level; colour and row then keep their last values.
void ZVBhv_ProximitySensor::SetStatus(int8_t status) {
    Status = status;
    if (status < 0 || status > 2) {
        return;
    }
    StatusColour = kStatusColours[status];
    if (status == 0) {
        StatusNormal();
    } else if (status == 1) {
        StatusDetect();
    } else {
        StatusAlarm();
    }
}

namespace {

void ApplyRow(uint8_t kind, int status, float& period, float& spin, float& bounce,
              sZVBHVPARTSYSPARTICLE* ring0) {
    if (kind > PROXSENSOR_RINGS) {
        return;
    }
    const KindRow& row = kRows[kind];
    if (row.period) {
        period = row.periods[status];
    }
    if (row.spin) {
        spin = row.spins[status];
    }
    if (kind == PROXSENSOR_RINGS) {
        bounce = row.bounce[status];
    }
    if (kind == PROXSENSOR_RADAR && ring0) {
        // The particle system turns the splash by its own Turn every frame, so the new spin has to
        // be written into the live ring.
        ring0->Splash.Turn = spin;
    }
}

} // namespace

void ZVBhv_ProximitySensor::StatusNormal() {
    ApplyRow(Kind, 0, Period, ProbeSpin, BounceSpeed, pRings[0]);
}

void ZVBhv_ProximitySensor::StatusDetect() {
    ApplyRow(Kind, 1, Period, ProbeSpin, BounceSpeed, pRings[0]);
}

void ZVBhv_ProximitySensor::StatusAlarm() {
    ApplyRow(Kind, 2, Period, ProbeSpin, BounceSpeed, pRings[0]);
}

// The status is settled before FxSpawn, so a new colour and Period already count for an effect
// born in this frame. Without a local manager the last status stays.
void ZVBhv_ProximitySensor::OnUpdate(float dt) {
    ZVBhv_SecurityComponent::OnUpdate(dt);
    if (!Active) {
        return;
    }
    ColumnOn = (ZVBhv_GameManager::Flags & ZVBHV_GM_FLAG_VISION) ? 1 : 0;
    if (ZVBhv_Detector* d = pDetector) {
        d->Apply(this);
    }
    if (GetLocalManager()) {
        const int8_t level = int8_t(GetAlertLevel());
        if (level != Status) {
            SetStatus(level);
        }
    }
    FxSpawn();
    if (ColumnOn) {
        UpdateSVFX(dt);
    }
    // Advanced after FxSpawn, so that the zero set here is seen on the next update. With Period
    // 1.0 and dt 0.3 the timer goes 0, 0.3, 0.6, 0.9 and back to 0, which gives one effect every
    // four updates.
    Timer += dt;
    if (Timer > Period) {
        Timer = 0.0f;
    }
    FxUpdate(dt);
}

void ZVBhv_ProximitySensor::FxSpawn() {
    if (Timer != 0.0f) {
        return;
    }
    if (Kind == PROXSENSOR_RADAR) {
        MTH_VECTOR3 at;
        ZVBhv_Detector* d = pDetector;
        if (Status == 2 && d && d->GetInfo().AlarmType != ZVBHV_ALARM_NONE) {
            at = {d->GetInfo().Position.x, d->GetInfo().Position.y, Ground.z};
        } else {
            const float reach = Range / 2.0f - kBlipInset;
            const float r1 = mthRand();
            const float r2 = mthRand();
            at = {Ground.x + reach * r1, Ground.y + reach * r2, Ground.z};
        }
        int slot = PROXSENSOR_SND_ALARM;
        if (Status == 0) {
            slot = mthRand() >= 0.5f ? PROXSENSOR_SND_NORMALA : PROXSENSOR_SND_NORMALB;
        } else if (Status == 1) {
            slot = PROXSENSOR_SND_DETECT;
        }
        PlaySound(slot, &at, kBlipVolume, kBlipDistance);
        ParticleSystem.AddSplash(&at, &Up, pFollow, Period, kBlipSize, 0.0f,
                                 ZVBHV_PARTSYS_SIZE_FCT(SizeFct), StatusColour + 0x50, StatusColour,
                                 0.0f, ZVBHV_PARTSYS_SPLASH_TYPE(0), 0, 11, 0.0f, 0);
    } else if (Kind == PROXSENSOR_RINGS) {
        ParticleSystem.AddSplash(&Ground, &Up, pFollow, Period, 0.0f, Range,
                                 ZVBHV_PARTSYS_SIZE_FCT(SizeFct), StatusColour + 0x32, StatusColour,
                                 0.0f, ZVBHV_PARTSYS_SPLASH_TYPE(0), 0, 18, 0.0f, 0);
    }
}

void ZVBhv_ProximitySensor::FxUpdate(float dt) {
    switch (Kind) {
        case PROXSENSOR_PROBE:
            RotateProbe();
            break;
        case PROXSENSOR_RADAR:
            if (sZVBHVPARTSYSPARTICLE* ring = pRings[0]) {
                // RingAlpha goes up and down by one each update between 0 and 50, a full cycle in
                // 100 updates. On the way down zero is tested before the decrement, so the counter
                // cannot pass below it.
                if (RingAlphaRising) {
                    if (++RingAlpha >= kRingAlphaTop) {
                        RingAlphaRising = 0;
                    }
                } else if (RingAlpha == 0 || --RingAlpha == 0) {
                    RingAlphaRising = 1;
                }
                ring->ColourA = 0x00FFFF00u + RingAlpha;
                RotateProbe();
            }
            break;
        case PROXSENSOR_RINGS:
            for (int i = 0; i < 3; ++i) {
                // Each ring moves a little faster than the one before, so they drift apart: 0.3,
                // 0.5 and 0.7 at status 0, and 1.3, 1.5 and 1.7 in an alarm.
                BounceParticleHeight(i, BounceSpeed + 0.3f + 0.2f * float(i), dt);
            }
            RotateProbe();
            for (int i = 0; i < 3; ++i) {
                if (pRings[i]) {
                    UpdatePartSize(pRings[i], Period);
                }
            }
            break;
        default:
            break;
    }
}

void ZVBhv_ProximitySensor::RotateProbe() {
    if (!pProbe) {
        return;
    }
    sMTHXFORM* xform = pProbe->pVTable->GetXFormPtr(pProbe);
    sMTHMATRIX43 turn;
    mthMat43_ComputeRotateZ(&turn, ProbeSpin);
    sMTHMATRIX43 m;
    mthMat43_MulMatF(&m, &turn, &xform->Ref);
    mthX_SetRef(xform, &m, 1);
    pProbe->pVTable->UpdateWBound(pProbe);
    pProbe->pVTable->UpdateCellID(pProbe);
}

// Moves a ring up and down between the probe, offset 0, and the ground below it, a negative
// offset. With the probe at 10 and Ground at 2.3 the floor is -7.7; at dt 0.02 and speed 0.3 a
// step is 0.6, so the 13th step down from 0 would reach -7.8 and is held at -7.7.
void ZVBhv_ProximitySensor::BounceParticleHeight(int ring, float speed, float dt) {
    sZVBHVPARTSYSPARTICLE* p = pRings[ring];
    if (!p || !p->Splash.Block) {
        return;
    }
    float& offset = p->Splash.Block->m[3][2];
    const float step = dt * 100.0f * speed;
    if (!Rising[ring]) {
        const float floor = Ground.z - ProbePosition.z;
        offset -= step;
        if (offset <= floor) {
            offset = floor;
            Rising[ring] = 1;
        }
    } else {
        offset += step;
        if (offset >= 0.0f) {
            offset = 0.0f;
            Rising[ring] = 0;
        }
    }
}

// Repeats a lasting ring's size and colour every period, which must not be zero. UpdateList
// advances Age; putting it back to 0 here starts the next round and keeps it below the lifetime.
// At the turn t is 1, where the sine is back at about 0, so the size does not jump.
void ZVBhv_ProximitySensor::UpdatePartSize(sZVBHVPARTSYSPARTICLE* p, float period) {
    float t = p->Age / period;
    if (p->Age >= period) {
        t = 1.0f;
        p->Age = 0.0f;
    }
    p->Size =
        p->StartSize + (p->EndSize - p->StartSize) * SizeCurve(p->SizeFct, t, p->Age, p->GrowTime);
    SetColorParticle(p, period);
}

// Blends by the share of the period, where the particle system uses the lifetime: an alpha of 0x1E
// going to 0 stands at 15 halfway. The clamp comes before the cast, since a float outside the
// integer's range has no defined conversion.
void ZVBhv_ProximitySensor::SetColorParticle(sZVBHVPARTSYSPARTICLE* p, float period) {
    const float k = p->Age / period;
    uint32_t colour = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        const float a = float((p->ColourA >> shift) & 0xffu);
        const float b = float((p->ColourB >> shift) & 0xffu);
        float c = a + (b - a) * k;
        if (shift == 0 && p->Kind != PART_SPLASH && p->GrowTime > 0.0f && p->Age < p->GrowTime) {
            c *= p->Age / p->GrowTime;
        }
        colour |= (uint32_t(std::clamp(c, 0.0f, 255.0f)) & 0xffu) << shift;
    }
    p->Colour = colour;
}

void ZVBhv_ProximitySensor::UpdateSVFX(float dt) {
    ColumnScroll += dt * 0.5f;
    ColumnPhase += dt * 1.2f;
    // Taking off a full turn leaves the sine unchanged and keeps the phase small. At 1.2 a second
    // one swing takes about 5.2 seconds.
    if (ColumnPhase > 6.2831855f) {
        ColumnPhase -= 6.2831855f;
    }
    ColumnWave = std::sin(ColumnPhase);
}

// Draws the side wall of a cylinder of radius Range / 2, quad by quad, from 5 below the sensor's
// position down by the probe's height above Ground.
void ZVBhv_ProximitySensor::DrawSVFX() {
    if (!pGfxContext) {
        return;
    }
    const float r = Range / 2.0f;
    const float h = ProbePosition.z - Ground.z;
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    at.z -= kColumnDrop;
    const float w = ColumnWave;
    const float c = ColumnScroll;
    for (int k = 0; k < PROXSENSOR_COLUMN_QUADS; ++k) {
        const float a = float(k) * kColumnStep;
        const float b = a + kColumnStep;
        const float corners[4][3] = {{r * std::sin(a), r * std::cos(a), 0.0f},
                                     {r * std::sin(b), r * std::cos(b), 0.0f},
                                     {r * std::sin(b), r * std::cos(b), -h},
                                     {r * std::sin(a), r * std::cos(a), -h}};
        // Each quad spans one texture width, moved sideways by the wave and lengthwise by the
        // scroll, so neighbours meet at whole texture widths.
        const float uv[4][2] = {
            {w, c}, {w + 1.0f, c}, {w + 1.0f, c + kColumnTexel * h}, {w, c + kColumnTexel * h}};
        sGFXVECTORex v[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = {at.x + corners[i][0],
                    at.y + corners[i][1],
                    at.z + corners[i][2],
                    uv[i][0],
                    uv[i][1],
                    255,
                    255,
                    255,
                    kColumnAlpha};
        }
        pGfxContext->PushAlphaFace(v, 4, uint8_t(ColumnMap), 0, 0);
    }
}

void ZVBhv_ProximitySensor::Draw(sQENOBJECT* object) {
    if (auto* sensor = static_cast<ZVBhv_ProximitySensor*>(bhvInstance(object))) {
        sensor->Draw();
    }
}

void ZVBhv_ProximitySensor::Draw() {
    VtGetVTablePtr()->Draw(pObject);
    if (ColumnOn) {
        DrawSVFX();
    }
}

void ZVBhv_ProximitySensor::DrawInMap(ZVLevelMap* map, float height, float) {
    ZVBhv_Detector* d = pDetector;
    if (!d || !(pObject->Flags & BHV_OBFLAG_DRAWN)) {
        return;
    }
    MTH_VECTOR3 at;
    d->VtGetPosition(&at);
    // Left off the map when the shown height lies outside the band around the detector.
    if (height < at.z - GetMapBandBelow() || height > at.z + GetMapBandAbove()) {
        return;
    }
    const uint32_t colour = StatusColour | 0xffu;
    d->DrawInMap(map, 0.0f, 0.0f, colour, colour);
}

namespace {

// A positioned sound of the level's shared list, or 0 when the slot names none.
uint32_t PlayShared(int index, const MTH_VECTOR3& position, float volume, float distance, int loops,
                    ConsolePtr<sGDBSND>& last) {
    if (index == -1 || !pAudContext) {
        return 0;
    }
    auto* sound = static_cast<sGDBSND*>(qenSD_GetSndAt(index));
    if (!sound) {
        return 0;
    }
    last = sound;
    AUD_CAKE_SOUND rec;
    pAudContext->InitSoundStruct(&rec);
    rec.sound = sound;
    rec.volume = volume;
    rec.pitch = 1.0f;
    rec.outerRadius = distance;
    rec.position = position;
    return pAudContext->QuickPlaySound(&rec, loops);
}

} // namespace

void ZVBhv_ProximitySensor::StartSound() {
    // Passes -1 for loops where PlaySound passes 0, and keeps the handle so that StopSound can end
    // it. Range 40 gives an outer radius of 20 + 20 = 40.
    HumHandle = PlayShared(Sounds[PROXSENSOR_SND_HUM], Ground, kHumVolume,
                           Range / 2.0f + kHumDistance, -1, pLastSound);
}

void ZVBhv_ProximitySensor::StopSound() {
    if (pAudContext && HumHandle) {
        pAudContext->StopSound(HumHandle, 0.0f);
    }
    // A handle of 0 means no hum, so a second call does nothing.
    HumHandle = 0;
}

void ZVBhv_ProximitySensor::PlaySound(int slot, MTH_VECTOR3* position, float volume,
                                      float distance) {
    if (slot >= 0 && slot < PROXSENSOR_SOUNDS && position) {
        PlayShared(Sounds[slot], *position, volume, distance, 0, pLastSound);
    }
}
