/*
 * Runs one laser wall as a small state machine that its panel units follow. Level data names the
 * units, the kind and the power flags; OnStartGame then turns the shared colours into per-wall
 * values and makes this wall the units' master. Actions, activation events and the alert level
 * lead to PowerUp or PowerDown, which warn the units first and then start a fade that UpdateState
 * carries forward. The units read state, opacity, colour and sound levels from here. Living walls
 * sit in one linked list, so that a destroyed object can be dropped from each of them.
 */
#include "BHVLIB/ZVBhv_LaserWall.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_LaserWallUnit.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_ISP.h"

sQENZVCLASS ZVBhv_LaserWall::UCID = bhvMakeClass(
    BHVCLASS_LaserWall, &ZVBhv_SecurityComponent::UCID, CreateObjectZVBhv_LaserWall,
    SetupLoadZVBhv_LaserWall, SetupSaveZVBhv_LaserWall, bhvClassInfo[BHVCLASS_LaserWall].TypeMask);
uint32_t ZVBhv_LaserWall::SensorColor = 0;
uint32_t ZVBhv_LaserWall::DamageColor = 0;
uint32_t ZVBhv_LaserWall::BlockColor = 0;
uint32_t ZVBhv_LaserWall::BarSensorColor = 0;
uint32_t ZVBhv_LaserWall::BarDamageColor = 0;
uint32_t ZVBhv_LaserWall::BarBlockColor = 0;
ConsolePtr<ZVBhv_LaserWall> ZVBhv_LaserWall::pFirstWall{nullptr};

namespace {

// Length of a fade, in the unit of dt. The factor 0.5 in PowerUp and PowerDown is its reciprocal,
// so the two have to change together.
constexpr float kTransition = 2.0f;
constexpr float kHitBlock = 0.05f;
constexpr float kTouchDamage = 30.0f;
constexpr float kTouchSpread = 5.0f;
constexpr uint8_t kSensor = 0;
constexpr uint8_t kDamage = 1;
constexpr int32_t kPlayerEntity = 0;

// Gives null for an empty slot as well as for an object with another behaviour, so callers can
// pass list entries unchecked and test only the result.
ZVBhv_LaserWallUnit* WallUnit(sQENOBJECT* o) {
    return o ? dynamic_cast<ZVBhv_LaserWallUnit*>(bhvInstance(o)) : nullptr;
}

// Compares class id bytes instead of casting, so a behaviour that reports any other id does not
// count as the player.
bool IsPlayer(sQENOBJECT* o) {
    auto* bhv = o ? static_cast<ZVBehaviour*>(bhvInstance(o)) : nullptr;
    return bhv && std::memcmp(bhv->GetUCID().ClassId, ZVBhv_Player::UCID.ClassId,
                              sizeof ZVBhv_Player::UCID.ClassId) == 0;
}

} // namespace

// The forget hook is a plain function without an instance, so it reaches the walls through the
// static list.
void laserWallForgetAll(sQENOBJECT* object) {
    for (ZVBhv_LaserWall* w = ZVBhv_LaserWall::pFirstWall; w; w = w->pNextWall) {
        w->Forget(object);
    }
}

void vsLaserWallSetColor(int damage, int sensor, int block, int barDamage, int barSensor,
                         int barBlock) {
    ZVBhv_LaserWall::DamageColor = uint32_t(damage);
    ZVBhv_LaserWall::SensorColor = uint32_t(sensor);
    ZVBhv_LaserWall::BlockColor = uint32_t(block);
    ZVBhv_LaserWall::BarDamageColor = uint32_t(barDamage);
    ZVBhv_LaserWall::BarSensorColor = uint32_t(barSensor);
    ZVBhv_LaserWall::BarBlockColor = uint32_t(barBlock);
}

void* CreateObjectZVBhv_LaserWall(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_LaserWall>(object);
}

void SetupLoadZVBhv_LaserWall(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_LaserWall*>(bhvInstance(object))) {
        bhv->ZVBhv_LaserWall::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_LaserWall(sQENOBJECT*, sUFO*, int) {}

ZVBhv_LaserWall::ZVBhv_LaserWall(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), FullOpacity(0), FullBarOpacity(0), pOutput(nullptr), Kind(2),
      PowerFlags(0), LastAlert(0), Opacity(0), OpacityF(0.0f), OpacityRate(0.0f), Colour(0),
      BarColour(0), BarOpacity(0), BarOpacityF(0.0f), BarOpacityRate(0.0f), State(LASERWALL_OFF),
      UnitCount(0), PitchLevel(0.0f), VolumeLevel(0.0f), LevelRate(0.0f), HitPoint{},
      pHitReaction(nullptr), HitReactionTimer(0.0f), SplashSize(20.0f), TransitionTimer(0.0f),
      WallFlags(0) {
    for (auto& u : pUnits) {
        u = nullptr;
    }
    // As the original class does: the level script sets the colours again before walls start.
    vsLaserWallSetColor(0, 0, 0, 0, 0, 0);
    // New walls go in at the front. The old head gets a back pointer, which lets the destructor
    // unlink a wall from any position without a search.
    pNextWall = pFirstWall;
    if (ZVBhv_LaserWall* next = pFirstWall) {
        next->pPrevWall = this;
    }
    pFirstWall = this;
    if (!qenOB_AddForgetHook(&laserWallForgetAll)) {
        hlpERROR("\"ZVBhv_LaserWall\": no room for the hook that forgets destroyed objects");
    }
}

ZVBhv_LaserWall::~ZVBhv_LaserWall() {
    // Covers a wall destroyed while its level still runs. After OnEndGame the Mastered flag is
    // already clear and this does nothing.
    ReleaseUnits();
    ZVBhv_LaserWall* prev = pPrevWall;
    ZVBhv_LaserWall* next = pNextWall;
    if (prev) {
        prev->pNextWall = next;
    } else if (pFirstWall.get() == this) {
        pFirstWall = next;
    }
    if (next) {
        next->pPrevWall = prev;
    }
}

int ZVBhv_LaserWall::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_Linker::GetObjectRefs(list);
    for (auto& u : pUnits) {
        count = AddObjectRef(list, count, &u);
    }
    return AddObjectRef(list, count, &pOutput);
}

void ZVBhv_LaserWall::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            // The kind is the payload's first byte, however long the payload.
            uint8_t bytes[4] = {};
            // Reads at most the four bytes that fit the buffer. An empty payload leaves the
            // zeroes, which makes the wall a sensor, while a missing chunk keeps the constructor's
            // kind 2.
            const unsigned n = std::min(h.size, 4u);
            if (n) {
                ufoReadPieces(ufo, bytes, n, 1, sizeof bytes);
            }
            ufoSkipChunk(ufo);
            Kind = bytes[0];
        } else if ((h.id >= 2 && h.id <= 6) || h.id == 10) {
            // Chunks 2 to 6 fill the unit slots in order, so chunk 4 sets pUnits[2]; chunk 10 sets
            // the output. What is stored at this point is a UID word, not yet a usable pointer.
            uint32_t uid = 0;
            if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                (h.id == 10 ? pOutput : pUnits[h.id - 2]) = ConsolePtr<sQENOBJECT>::fromWord(uid);
            }
        } else if (h.id == 7) {
            zvbuSetupWords(ufo, h.size, &PowerFlags, 1);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_LaserWall::Forget(sQENOBJECT* object) {
    for (auto& u : pUnits) {
        if (u.get() == object) {
            u = nullptr;
        }
    }
    if (pOutput.get() == object) {
        pOutput = nullptr;
    }
}

// Jumps to the settled state without a fade. Only the integer opacities are set, so the caller has
// to copy them into OpacityF and BarOpacityF afterwards, as OnStartGame and OnLoadLevelState do.
void ZVBhv_LaserWall::SetFullyOn() {
    State = LASERWALL_ON;
    Opacity = int32_t(FullOpacity);
    BarOpacity = int32_t(FullBarOpacity);
    Activate();
    PitchLevel = VolumeLevel = 1.0f;
    LevelRate = 1.0f;
}

// The units are not told: each one finds LASERWALL_OFF in its next update and shuts itself down
// there.
void ZVBhv_LaserWall::SetFullyOff() {
    State = LASERWALL_OFF;
    Opacity = BarOpacity = 0;
    Deactivate();
    PitchLevel = VolumeLevel = 0.0f;
    LevelRate = 0.0f;
}

void ZVBhv_LaserWall::OnStartGame() {
    ZVBhv_SecurityComponent::OnStartGame();
    pHitReaction = nullptr;
    HitReactionTimer = 0.0f;
    LastAlert = 0;
    // The blocking colours are the default, so any kind other than 0 or 1 counts as a blocking
    // wall.
    uint32_t colour = BlockColor, bar = BarBlockColor;
    if (Kind == kSensor) {
        colour = SensorColor;
        bar = BarSensorColor;
    } else if (Kind == kDamage) {
        colour = DamageColor;
        bar = BarDamageColor;
    }
    // The low byte of a script colour is its full opacity and the upper three are red, green and
    // blue. For example 0xFF204080 gives FullOpacity 128 and Colour 0xFF204000, whose empty low
    // byte can later take the current opacity.
    FullOpacity = colour & 0xFF;
    FullBarOpacity = bar & 0xFF;
    Colour = colour & ~0xFFu;
    BarColour = bar & ~0xFFu;
    pObject->Flags &= ~0x1u;
    // Requested even for a wall that starts off, because its update has to keep watching the alert
    // level that may raise it.
    SlotFlags() |= BHV_SLOT_UPDATE;
    if (PowerFlags & LASERWALL_STARTS_OFF) {
        SetFullyOff();
    } else {
        SetFullyOn();
    }
    OpacityF = float(Opacity);
    BarOpacityF = float(BarOpacity);
    OpacityRate = BarOpacityRate = 0.0f;
    UnitCount = 0;
    Mastered = true;
    for (auto& u : pUnits) {
        sQENOBJECT* unit = u;
        // The list ends at its first empty slot; TellUnits counts in the same way.
        if (!unit) {
            break;
        }
        SetObjMaster(unit, pObject);
        if (WallUnit(unit)) {
            ++UnitCount;
        } else {
            hlpERROR("\"ZVBhv_LaserWall\": unit %u of wall %u is no wall unit", unit->UID,
                     pObject->UID);
        }
    }
}

void ZVBhv_LaserWall::ReleaseUnits() {
    // The units read their wall through their master: they must not reach a freed one. Outside
    // a level the list holds UIDs, and no unit has this wall as its master.
    if (!Mastered) {
        return;
    }
    Mastered = false;
    for (auto& u : pUnits) {
        // A unit that has been given another master in the meantime keeps it.
        if (ZVBhv_LaserWallUnit* unit = WallUnit(u); unit && unit->GetMaster() == pObject) {
            unit->SetMaster(nullptr);
        }
    }
}

void ZVBhv_LaserWall::OnEndGame() {
    ReleaseUnits();
    ZVBhv_SecurityComponent::OnEndGame();
}

void ZVBhv_LaserWall::TellUnits(char state) {
    int n = 0;
    while (n < LASERWALL_MAX_UNITS && pUnits[n]) {
        ++n;
    }
    while (n-- > 0) {
        if (ZVBhv_LaserWallUnit* unit = WallUnit(pUnits[n])) {
            unit->UpdatePower(state);
        }
    }
}

// Does nothing when the wall is already down or on its way, so repeated calls do not restart the
// fade.
void ZVBhv_LaserWall::PowerDown() {
    if (State == LASERWALL_POWERING_DOWN || State == LASERWALL_OFF) {
        return;
    }
    // The timer has to be set before TellUnits, because the units divide by it to get their scroll
    // speed. State has to change after it, because UpdatePower ignores a state the wall already
    // has.
    TransitionTimer = kTransition;
    OpacityRate = -float(FullOpacity) / kTransition;
    TellUnits(LASERWALL_POWERING_DOWN);
    State = LASERWALL_POWERING_DOWN;
    // Brings the sound from its present level to zero in one fade: from 0.6 it falls by 0.3 per
    // time unit and arrives after 2.
    LevelRate = -VolumeLevel * 0.5f;
}

void ZVBhv_LaserWall::PowerUp() {
    if (State == LASERWALL_POWERING_UP || State == LASERWALL_ON) {
        return;
    }
    TransitionTimer = kTransition;
    OpacityRate = float(FullOpacity) / kTransition;
    TellUnits(LASERWALL_POWERING_UP);
    State = LASERWALL_POWERING_UP;
    // The wall must be active from the start of the fade, since OnUpdate skips UpdateState
    // otherwise. PowerDown leaves the flag alone for the same reason, and UpdateState clears it at
    // the end.
    Activate();
    LevelRate = (1.0f - VolumeLevel) * 0.5f;
}

int ZVBhv_LaserWall::OnAction() {
    ZVBhv_SecurityComponent::OnAction();
    if (State == LASERWALL_POWERING_UP || State == LASERWALL_ON) {
        PowerDown();
    } else {
        PowerUp();
    }
    return 1;
}

int ZVBhv_LaserWall::OnActivate() {
    PowerUp();
    return 1;
}

int ZVBhv_LaserWall::OnDeactivate() {
    PowerDown();
    return 1;
}

void ZVBhv_LaserWall::UpdateSecurityManInput() {
    if (!GetLocalManager() || !(PowerFlags & (LASERWALL_UP_AT_ALERT | LASERWALL_DOWN_AT_CALM))) {
        return;
    }
    const int8_t level = int8_t(GetAlertLevel());
    // Only a change of level acts, so a wall switched by an action keeps that state until the
    // level moves again. With both flags set, 0 to 2 raises the wall, 2 to 1 is merely remembered,
    // and 1 to 0 lowers it.
    if (level == LastAlert) {
        return;
    }
    LastAlert = level;
    if (level == 0 && (PowerFlags & LASERWALL_DOWN_AT_CALM)) {
        PowerDown();
    } else if (level == 2 && (PowerFlags & LASERWALL_UP_AT_ALERT)) {
        PowerUp();
    }
}

void ZVBhv_LaserWall::UpdateHitReaction(float dt) {
    if (!pHitReaction) {
        return;
    }
    HitReactionTimer -= dt;
    if (HitReactionTimer <= 0.0f) {
        HitReactionTimer = 0.0f;
        pHitReaction = nullptr;
    }
}

void ZVBhv_LaserWall::UpdateState(float dt) {
    if (State != LASERWALL_POWERING_UP && State != LASERWALL_POWERING_DOWN) {
        return;
    }
    TransitionTimer -= dt;
    if (TransitionTimer <= 0.0f) {
        // The end of a fade sets the exact target values, so rounding and uneven time steps leave
        // no remainder.
        OpacityRate = BarOpacityRate = 0.0f;
        if (State == LASERWALL_POWERING_UP) {
            Opacity = int32_t(FullOpacity);
            BarOpacity = int32_t(FullBarOpacity);
        } else {
            Opacity = BarOpacity = 0;
            Deactivate();
        }
        OpacityF = float(Opacity);
        BarOpacityF = float(BarOpacity);
        // Relies on the order of the state values: powering up (0) becomes on (1), powering down
        // (2) becomes off (3).
        State = int8_t(State + 1);
    } else {
        // The fraction is kept in the floats, as a step can be smaller than one. With FullOpacity
        // 128 the rate is 64, so a dt of 0.01 adds 0.64, which an integer sum would lose each
        // time.
        OpacityF += OpacityRate * dt;
        BarOpacityF += BarOpacityRate * dt;
        Opacity = int32_t(OpacityF);
        BarOpacity = int32_t(BarOpacityF);
    }
    PitchLevel = std::clamp(PitchLevel + LevelRate * dt, 0.0f, 1.0f);
    VolumeLevel = std::clamp(VolumeLevel + LevelRate * dt, 0.0f, 1.0f);
}

void ZVBhv_LaserWall::OnUpdate(float dt) {
    // Comes before the active test, because a wall that is off must still be able to rise at an
    // alert.
    UpdateSecurityManInput();
    if (!(WallFlags & 0x1)) {
        return;
    }
    ZVBhv_SecurityComponent::OnUpdate(dt);
    UpdateHitReaction(dt);
    UpdateState(dt);
}

void ZVBhv_LaserWall::Collide(float damage, const MTH_VECTOR3* point, float spread,
                              const MTH_VECTOR3* normal) {
    // One splash at a time: hits are dropped until UpdateHitReaction has run down the 0.05 timer.
    // The negated comparison also turns away a NaN damage.
    if (pHitReaction || !(damage > 0.0f)) {
        return;
    }
    SplashSize = 10.0f;
    HitPoint = *point;
    pHitReaction = &HitPoint;
    HitReactionTimer = kHitBlock;
    // Shifts the splash up or down around the point of contact: a draw of 0.9 with spread 5 raises
    // it by 2.
    if (spread != 0.0f) {
        HitPoint.y += (mthRand() - 0.5f) * spread;
    }
    MTH_VECTOR3 along = *normal;
    // The splash begins at the wall's current opacity and ends in the same colour with opacity
    // zero.
    const uint32_t start = Colour | (uint32_t(Opacity) & 0xFF);
    ParticleSystem.AddSplash(&HitPoint, &along, nullptr, 1.0f, 0.0f, SplashSize,
                             ZVBHV_PARTSYS_SIZE_FCT(0), start, Colour, 0.0f,
                             ZVBHV_PARTSYS_SPLASH_FLAT, 0, 18, 0.0f, 0);
}

int ZVBhv_LaserWall::OnShoot(ZVBHV_SHOOT* shoot) {
    Collide(shoot->Damage, &shoot->Impact, 0.0f, &shoot->Normal);
    return 1;
}

int ZVBhv_LaserWall::OnCollide(ZVBHV_SHOOT* shoot) {
    if (Kind == kSensor) {
        sQENOBJECT* who = shoot->pShooter;
        if (IsPlayer(who) && GetNotifiedManager()) {
            sZVBHVDETECTORINFO info{};
            info.Position = shoot->Impact;
            info.pTarget = who;
            info.AlarmType = ZVBHV_ALARM_TYPE(1);
            info.EntityType = kPlayerEntity;
            info.Distance = 0.0f;
            NotifyDetection(&info);
        }
        // The output fires for whatever touches a sensor wall, whereas the alarm above needs the
        // player and a manager to notify.
        if (sQENOBJECT* out = pOutput) {
            qenEV_Send(out, QEN_EVENT_ACTIVATE, pObject, 0, 0);
        }
    }
    Collide(shoot->Damage * kTouchDamage, &shoot->Impact, kTouchSpread, &shoot->Normal);
    return 1;
}

int ZVBhv_LaserWall::OnSaveLevelState() {
    // A fade is saved as the state it leads to, so a loaded wall is always settled.
    const uint32_t on = (State == LASERWALL_POWERING_DOWN || State == LASERWALL_OFF) ? 0u : 1u;
    IoExWrite(&on, sizeof on);
    return 1;
}

int ZVBhv_LaserWall::OnLoadLevelState() {
    uint32_t on = 0;
    // A short read leaves the wall as OnStartGame set it up.
    if (IoExRead(&on, sizeof on) != sizeof on) {
        return 1;
    }
    if (on) {
        SetFullyOn();
    } else {
        SetFullyOff();
    }
    OpacityF = float(Opacity);
    BarOpacityF = float(BarOpacity);
    OpacityRate = BarOpacityRate = 0.0f;
    if (on) {
        // Panels of a wall that was off have stopped updating and colliding: an "on" loaded
        // into it would draw a wall that lets everything through and makes no sound.
        for (auto& u : pUnits) {
            if (ZVBhv_LaserWallUnit* unit = WallUnit(u)) {
                unit->OnPostStartGame();
            }
        }
    }
    return 1;
}
