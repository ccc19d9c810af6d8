// The alarm, invisible and burning lasers: the laser base with their own looks and sounds.

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_SD.h"

using namespace mth;

// Gives three laser kinds their looks, flags and sounds on top of the shared tracing base. Loading
// stores sound indices, the base start runs, then each kind's Init puts its own settings back over
// what setup left. StartSound turns the indices into playing sounds, and the handles it keeps are
// what the volume methods work on, with 0 meaning no sound. The invisible kind borrows the
// sensor's hum and redecides at each update whether its beam is drawn. The burning kind moves its
// sounds along the traced segments after the base update, so it depends on the Points, Lengths and
// SegmentCount left there.
sQENZVCLASS ZVBhv_SensorLaser::UCID =
    bhvMakeClass(BHVCLASS_SensorLaser, &ZVBhv_Laser::UCID, CreateObjectZVBhv_SensorLaser,
                 SetupLoadZVBhv_SensorLaser, SetupSaveZVBhv_SensorLaser,
                 bhvClassInfo[BHVCLASS_SensorLaser].TypeMask);
sQENZVCLASS ZVBhv_InvisibleLaser::UCID =
    bhvMakeClass(BHVCLASS_InvisibleLaser, &ZVBhv_Laser::UCID, CreateObjectZVBhv_InvisibleLaser,
                 SetupLoadZVBhv_InvisibleLaser, SetupSaveZVBhv_InvisibleLaser,
                 bhvClassInfo[BHVCLASS_InvisibleLaser].TypeMask);
sQENZVCLASS ZVBhv_DangerousLaser::UCID =
    bhvMakeClass(BHVCLASS_DangerousLaser, &ZVBhv_Laser::UCID, CreateObjectZVBhv_DangerousLaser,
                 SetupLoadZVBhv_DangerousLaser, SetupSaveZVBhv_DangerousLaser,
                 bhvClassInfo[BHVCLASS_DangerousLaser].TypeMask);

namespace {

constexpr float kKeep = -3.4e37f;
constexpr float kDangerVolume = 0.4f;
constexpr uint32_t kCakeFlag = 0x100000;

// Reads the s32 sound indices of a laser kind's own level.
void ReadIndices(sUFO* ufo, int32_t* chunk2, int32_t* chunk4) {
    // Each chunk must be either read or skipped to bring the reader to the next header. A null
    // pointer means the kind has no use for that id, so the chunk is skipped, and an absent chunk
    // leaves the caller's value as it was, -1 from the constructors.
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 2 && chunk2) {
            zvbuSetupWords(ufo, h.size, chunk2, 1);
        } else if (h.id == 4 && chunk4) {
            zvbuSetupWords(ufo, h.size, chunk4, 1);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

// Index -1 means no sound was set up and gives null, which the StartSound methods test before
// playing.
sGDBSND* SharedSound(int32_t index) {
    return index == -1 ? nullptr : static_cast<sGDBSND*>(qenSD_GetSndAt(index));
}

} // namespace

// --- Sensor laser ------------------------------------------------------------------------------

void* CreateObjectZVBhv_SensorLaser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_SensorLaser>(object);
}

void SetupLoadZVBhv_SensorLaser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_SensorLaser*>(bhvInstance(object))) {
        bhv->ZVBhv_SensorLaser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_SensorLaser(sQENOBJECT*, sUFO*, int) {}

ZVBhv_SensorLaser::ZVBhv_SensorLaser(sQENOBJECT* object)
    : ZVBhv_Laser(object), SoundIndex(-1), pSound(nullptr), HumHandle(0) {
    SetColours(0x00FFFFE0u, 0x00FFFF10u);
    SetWidth(5.0f);
    SetMaxReflections(3);
    LaserFlags |= LASER_WIDENING | LASER_FLARES | LASER_REPORT;
    pObject->Flags |= 0x1;
}

ZVBhv_SensorLaser::~ZVBhv_SensorLaser() {
    pObject->Flags &= ~0x1u;
}

void ZVBhv_SensorLaser::SetupLoad(sUFO* ufo) {
    ReadIndices(ufo, &SoundIndex, nullptr);
}

// Not virtual: each class's OnStartGame calls its own Init, after the base start, so these bits
// are on whatever setup stored in LaserFlags.
void ZVBhv_SensorLaser::Init() {
    LaserFlags |= LASER_WIDENING | LASER_REPORT;
}

void ZVBhv_SensorLaser::OnStartGame() {
    ZVBhv_Laser::OnStartGame();
    Init();
    SlotFlags() |= BHV_SLOT_UPDATE;
}

void ZVBhv_SensorLaser::OnEndGame() {
    ZVBhv_Laser::OnEndGame();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
}

void ZVBhv_SensorLaser::StartSound() {
    ZVBhv_Laser::StartSound();
    // Cleared before the early return, so a laser without a sound or audio context leaves 0 and
    // the volume and stop methods do nothing.
    HumHandle = 0;
    sGDBSND* sound = SharedSound(SoundIndex);
    if (!sound || !pAudContext) {
        return;
    }
    pSound = sound;
    AUD_CAKE_SOUND rec;
    pAudContext->InitSoundStruct(&rec);
    rec.sound = sound;
    rec.volume = HumVolume;
    rec.pitch = 1.0f;
    rec.outerRadius = HumDistance;
    VtGetPosition(&rec.position);
    HumHandle = pAudContext->QuickPlaySound(&rec, -1);
}

void ZVBhv_SensorLaser::SndVolumeON() {
    if (pAudContext && HumHandle) {
        pAudContext->SetSoundVolume(HumHandle, HumVolume);
    }
}

// Mutes the hum without stopping it; the handle is kept so that SndVolumeON can restore HumVolume.
void ZVBhv_SensorLaser::SndVolumeOFF() {
    if (pAudContext && HumHandle) {
        pAudContext->SetSoundVolume(HumHandle, 0.0f);
    }
}

void ZVBhv_SensorLaser::StopSound() {
    ZVBhv_Laser::StopSound();
    if (pAudContext && HumHandle) {
        pAudContext->StopSound(HumHandle, 0.0f);
    }
}

// --- Invisible laser ---------------------------------------------------------------------------

void* CreateObjectZVBhv_InvisibleLaser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_InvisibleLaser>(object);
}

void SetupLoadZVBhv_InvisibleLaser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_InvisibleLaser*>(bhvInstance(object))) {
        // The sensor's loader is used as it stands, so chunk 2 holds this kind's hum index too.
        bhv->ZVBhv_SensorLaser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_InvisibleLaser(sQENOBJECT*, sUFO*, int) {}

// Width and the limit of three reflections come from the sensor constructor, but LaserFlags is
// assigned, not added to: 0x9 with 0x4 is 0xD, and without 0x8 it is 0x5. That drops the sensor's
// widening and report bits; Init brings back only the report bit.
ZVBhv_InvisibleLaser::ZVBhv_InvisibleLaser(sQENOBJECT* object) : ZVBhv_SensorLaser(object) {
    SetColours(0x00FF00E0u, 0x00FF0010u);
    // The base flags with flares and without the drawn beam.
    LaserFlags = (9u | LASER_FLARES) & ~LASER_DRAW_BEAM;
    HumVolume = 0.1f;
    HumDistance = 30.0f;
    pObject->Flags |= 0x1;
}

ZVBhv_InvisibleLaser::~ZVBhv_InvisibleLaser() {
    pObject->Flags &= ~0x1u;
}

void ZVBhv_InvisibleLaser::Init() {
    LaserFlags &= ~LASER_DRAW_BEAM;
    LaserFlags |= LASER_LIGHT_SMOKE | LASER_REPORT;
}

// Calls the base laser's start directly, past the sensor's, whose Init would switch LASER_WIDENING
// on. The update bit set here is cleared by the inherited sensor OnEndGame.
void ZVBhv_InvisibleLaser::OnStartGame() {
    ZVBhv_Laser::OnStartGame();
    Init();
    SlotFlags() |= BHV_SLOT_UPDATE;
}

void ZVBhv_InvisibleLaser::OnUpdate(float dt) {
    ZVBhv_Laser::OnUpdate(dt);
    if (!(ZVBhv_GameManager::Flags & ZVBHV_GM_FLAG_VISION) && !(RevealTimer > 0.0f)) {
        LaserFlags &= ~LASER_DRAW_BEAM;
    } else {
        LaserFlags |= LASER_DRAW_BEAM;
    }
    // Counted down after the test above, so the beam still shows in the update where the time runs
    // out. With 0.05 left and a dt of 0.1, this update draws it and leaves -0.05, and the next
    // hides it unless the vision flag is set.
    if (RevealTimer > 0.0f) {
        RevealTimer -= dt;
    }
}

// --- Dangerous laser ---------------------------------------------------------------------------

void* CreateObjectZVBhv_DangerousLaser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_DangerousLaser>(object);
}

void SetupLoadZVBhv_DangerousLaser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_DangerousLaser*>(bhvInstance(object))) {
        bhv->ZVBhv_DangerousLaser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_DangerousLaser(sQENOBJECT*, sUFO*, int) {}

ZVBhv_DangerousLaser::ZVBhv_DangerousLaser(sQENOBJECT* object)
    : ZVBhv_Laser(object), BeamSoundIndex(-1), EndSoundIndex(-1), pSound(nullptr), SoundFlags(0) {
    SetMaxReflections(0);
    LaserFlags |= LASER_FLARES | LASER_END_SMOKE | LASER_END_SPARKS | LASER_END_SPLASH |
                  LASER_IMPACT_FLARE | LASER_REPORT;
    Init();
    pObject->Flags |= 0x1;
}

ZVBhv_DangerousLaser::~ZVBhv_DangerousLaser() {
    pObject->Flags &= ~0x1u;
}

void ZVBhv_DangerousLaser::SetupLoad(sUFO* ufo) {
    ReadIndices(ufo, &BeamSoundIndex, &EndSoundIndex);
}

// Runs in the constructor and again after the base start, so colours or width stored in between
// are replaced. Bit 0x1 of SoundFlags lets OnUpdate call UpdateSound.
void ZVBhv_DangerousLaser::Init() {
    SoundFlags |= 0x1;
    SetColours(0xFF0000A0u, 0xFF000010u);
    SetWidth(5.0f);
}

void ZVBhv_DangerousLaser::OnStartGame() {
    ZVBhv_Laser::OnStartGame();
    Init();
    SlotFlags() |= BHV_SLOT_UPDATE;
}

void ZVBhv_DangerousLaser::OnEndGame() {
    ZVBhv_Laser::OnEndGame();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
}

void ZVBhv_DangerousLaser::OnUpdate(float dt) {
    ZVBhv_Laser::OnUpdate(dt);
    if (SoundFlags & 0x1) {
        UpdateSound(dt);
    }
}

void ZVBhv_DangerousLaser::StartSound() {
    ZVBhv_Laser::StartSound();
    if (!pAudContext) {
        return;
    }
    // Sounds holds one hum per possible segment at 0 to MaxReflections, then the end sound. With 2
    // reflections the hums are 0 to 2 and the end sound is 3. MaxReflections must not pass 8,
    // where the end sound takes slot 9, the last of LASER_SOUNDS.
    const int last = int(MaxReflections);
    if (sGDBSND* sound = SharedSound(BeamSoundIndex)) {
        pSound = sound;
        AUD_CAKE_SOUND rec;
        pAudContext->InitSoundStruct(&rec);
        rec.sound = sound;
        rec.volume = 1.0f;
        rec.pitch = 1.0f;
        rec.outerRadius = 60.0f;
        rec.flags |= kCakeFlag;
        for (int i = last; i >= 0; --i) {
            Sounds[i] = pAudContext->QuickPlaySound(&rec, -1);
            // Hums start silent and without a position; UpdateSound places them and raises those
            // that have a segment.
            pAudContext->SetSoundVolume(Sounds[i], 0.0f);
        }
    }
    if (sGDBSND* sound = SharedSound(EndSoundIndex)) {
        pSound = sound;
        AUD_CAKE_SOUND rec;
        pAudContext->InitSoundStruct(&rec);
        rec.sound = sound;
        rec.volume = 0.1f;
        rec.pitch = 1.0f;
        rec.outerRadius = 30.0f;
        VtGetPosition(&rec.position);
        Sounds[last + 1] = pAudContext->QuickPlaySound(&rec, -1);
        pAudContext->SetSoundVolume(Sounds[last + 1], 0.0f);
    }
}

void ZVBhv_DangerousLaser::SndVolumeON() {
    if (pAudContext) {
        for (int i = int(MaxReflections) + 1; i >= 0; --i) {
            if (Sounds[i]) {
                pAudContext->SetSoundVolume(Sounds[i], kDangerVolume);
            }
        }
    }
    // Lets UpdateSound run again, which silences the hums without a segment that the loop above
    // has just raised.
    SoundFlags |= 0x1;
}

void ZVBhv_DangerousLaser::SndVolumeOFF() {
    if (pAudContext) {
        for (int i = int(MaxReflections) + 1; i >= 0; --i) {
            if (Sounds[i]) {
                pAudContext->SetSoundVolume(Sounds[i], 0.0f);
            }
        }
    }
    // Without clearing this bit, the next OnUpdate would raise the volumes again.
    SoundFlags &= ~0x1u;
}

void ZVBhv_DangerousLaser::UpdateSound(float) {
    const int last = int(MaxReflections);
    // A laser that starts off is placed by its first trace too, but stays silent.
    if (!(State & LASER_ST_REBOUND) || !(State & LASER_ST_ON) || !Sounds[last] || !pAudContext) {
        return;
    }
    const int count = int(std::min<uint32_t>(SegmentCount, LASER_SEGMENTS));
    // Every hum past the traced segments falls silent, the first missing one too.
    for (int i = last + 1; i >= count; --i) {
        // The range also takes in the end sound, whose volume is set again below. With 3
        // reflections and 2 segments, slots 4, 3 and 2 are muted, and 4 is the end sound.
        if (Sounds[i]) {
            pAudContext->SetSoundVolume(Sounds[i], 0.0f);
        }
    }
    for (int i = count - 1; i >= 0; --i) {
        const float l = Lengths[i];
        MTH_VECTOR3 d = sub(Points[i + 1], Points[i]);
        const float len = length(d);
        // A segment of no length has no direction, so a fixed unit axis stands in and the division
        // by zero is avoided.
        d = len > 0.0f ? scale(d, 1.0f / len) : MTH_VECTOR3{0.0f, 0.0f, 1.0f};
        // The hum is centred on its segment. For a length of 40, mid lies 20 along the beam and
        // the pair passed is 20 and 30.
        MTH_VECTOR3 mid = add(Points[i], scale(d, l * 0.5f));
        AUD_CAKE_PARAM pair{l * 0.5f, l * 0.5f + 10.0f};
        pAudContext->SetSoundCake(Sounds[i], kKeep, kKeep, kKeep, kKeep, &pair, &mid, &d, nullptr);
        pAudContext->SetSoundVolume(Sounds[i], kDangerVolume);
    }
    if (const uint32_t sizzle = Sounds[last + 1]) {
        pAudContext->SetSoundVolume(sizzle, (State & LASER_ST_NO_SMOKE) ? 0.0f : kDangerVolume);
        // Segment i runs from Points[i] to Points[i + 1], so Points[count] is where the last one
        // ends: Points[2] for two segments.
        MTH_VECTOR3 end = Points[count];
        pAudContext->SetSoundPosition(sizzle, &end, nullptr, -1);
    }
}
