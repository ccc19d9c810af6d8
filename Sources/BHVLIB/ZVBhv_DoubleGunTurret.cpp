/*
 * Runs a two-barrelled turret as a small state machine stepped by OnUpdate. Each update takes the
 * alert level from the local manager, or from a timed attack started by InitCustomShoot, and that
 * level picks the gun state, which then drives timers, sound, smoke and bullets. Aiming is a
 * separate path: LookAt records a start and a target direction, Interpolate moves Aim between them
 * and Orient turns the model to match, while Fire and Draw read the same Aim. OnStartGame has to
 * come first, since it finds the model nodes and fills the sound records the other methods rely
 * on.
 */
#include "BHVLIB/ZVBhv_DoubleGunTurret.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_SD.h"

sQENZVCLASS ZVBhv_DoubleGunTurret::UCID =
    bhvMakeClass(BHVCLASS_DoubleGunTurret, &ZVBhv_SecurityComponent::UCID,
                 CreateObjectZVBhv_DoubleGunTurret, SetupLoadZVBhv_DoubleGunTurret,
                 SetupSaveZVBhv_DoubleGunTurret, bhvClassInfo[BHVCLASS_DoubleGunTurret].TypeMask);

namespace {

constexpr float kPi = 3.1415927f;
// Shortest time between two shots. OnUpdate fires at most once a frame and drops the surplus time,
// so slow frames lower the rate: with dt at 0.05 a shot comes on every second frame, which is 10 a
// second.
constexpr float kShotPeriod = 1.0f / 15.0f;
constexpr float kSpinUp = 2.0f;
// BurstTimer measures both this span and kCoolDown, one after the other, so it is cleared at each
// change between firing and cooling.
constexpr float kBurst = 8.0f;
constexpr float kCoolDown = 3.0f;
constexpr float kBlink = 0.5f;
constexpr float kIdleTurn = 0.8f;
constexpr float kPlayerRaise = 12.0f;
constexpr float kGroundReach = 150.0f;
constexpr int kShootType = 8; // area blasts do not provoke the turret
constexpr float kProvoked = 5.0f;

// A row's index has to match the REC_ value of its sound: OnStartGame copies row i into
// Records[i], and Play picks the record by its REC_ index.
struct SoundRow {
    const char* name;
    float volume, distance;
};
// By record: shoot, beep, move, fizz.
constexpr SoundRow kSounds[4] = {
    {"WEAP_TURRET_SHOOT_1", 1.0f, 200.0f},
    {"ENVIR_TURRET_BEEP_1", 0.85f, 100.0f},
    {"WEAP_TURRET_MOVE", 0.8f, 150.0f},
    {"WEAP_TURRET_FIZZ", 1.0f, 150.0f},
};

const MTH_VECTOR3 kStartAim = mth::normalise({10.0f, 0.1f, -0.1f});
// Nearly straight down. It needs unit length because OnUpdate compares it component by component
// with Aim, which a finished turn leaves at unit length; with any other length the gap would never
// close and the turn would be started again and again.
const MTH_VECTOR3 kRest = mth::normalise({0.0f, 0.3f, -10.0f});

} // namespace

void* CreateObjectZVBhv_DoubleGunTurret(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_DoubleGunTurret>(object);
}

void SetupLoadZVBhv_DoubleGunTurret(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_DoubleGunTurret*>(bhvInstance(object))) {
        bhv->ZVBhv_DoubleGunTurret::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_DoubleGunTurret(sQENOBJECT*, sUFO*, int) {}

// LookParam starts at 1, which LookAtFinished takes as no turn in progress, so the first LookAt is
// not held back.
ZVBhv_DoubleGunTurret::ZVBhv_DoubleGunTurret(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), CustomWait(0.0f), CustomShoot(0.0f), CustomElapsed(0.0f),
      CustomActive(0), TargetIsPlayer(0), TargetUID(0), OwnTable{}, pXForm(nullptr),
      IdCylinder09(0), IdBarrel(0), IdShot{0, 0}, IdEye(0), Aim(kStartAim), LookStart(kStartAim),
      LookTarget(kStartAim), IdleDirection{}, State(GUN_IDLE), LookParam(1.0f), LookDuration(0.0f),
      StateTimer(0.0f), BurstTimer(0.0f), BlinkTimer(0.0f), IdleTimer(0.0f), IdleInterval(1.0f),
      GlowOn(0), Active(0), PrevLevel(0), Level(0), BarrelSide(0),
      pSoundObject(nullptr), Sounds{nullptr, nullptr, nullptr, nullptr}, ShootId(0), BeepId(0),
      MoveId(0), FizzId(0), Records{}, Height(0.0f) {}

ZVBhv_DoubleGunTurret::~ZVBhv_DoubleGunTurret() = default;

// Adds the address of pSoundObject to the base list, because SetupLoad fills that field with a
// bare word from the file.
int ZVBhv_DoubleGunTurret::GetObjectRefs(uint32_t* list) {
    const int count = ZVBhv_Linker::GetObjectRefs(list);
    return AddObjectRef(list, count, &pSoundObject);
}

// Chunk 1 is the one chunk read here. Each other id has to be skipped explicitly, or the next
// header would be read from the middle of its data. Without chunk 1 the sound object stays null.
void ZVBhv_DoubleGunTurret::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            uint32_t uid = 0;
            if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                pSoundObject = ConsolePtr<sQENOBJECT>::fromWord(uid);
            }
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_DoubleGunTurret::OnStartGame() {
    ZVBhv_SecurityComponent::OnStartGame();
    SlotFlags() |= BHV_SLOT_UPDATE;
    SetVTable(&OwnTable);
    OwnTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_DoubleGunTurret::Draw);
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    pXForm = VtGetXFormPtr();
    IdCylinder09 = qenOB_DELMORMESH_NameToElementID("Cylinder09");
    IdBarrel = qenOB_DELMORMESH_NameToElementID("Cylinder01");
    IdShot[0] = qenOB_DELMORMESH_NameToElementID("Shot1");
    IdShot[1] = qenOB_DELMORMESH_NameToElementID("Shot2");
    IdEye = qenOB_DELMORMESH_NameToElementID("BigEye");

    // All three directions are set alike and LookParam to 1, so the turret starts at rest and a
    // restarted game does not finish a turn left over from the last one.
    Aim = LookStart = LookTarget = kStartAim;
    LookParam = 1.0f;
    State = GUN_IDLE;
    Active = 1;
    GlowOn = 1;
    IdleInterval = 1.0f;
    StateTimer = BurstTimer = BlinkTimer = IdleTimer = 0.0f;
    PrevLevel = Level = 0;
    BarrelSide = 0;
    for (int i = 0; i < 4; ++i) {
        Sounds[i] = qenSD_JitLoadSND(kSounds[i].name);
    }

    MTH_VECTOR3 at;
    VtGetPosition(&at);
    MTH_VECTOR3 below = at;
    below.z -= kGroundReach;
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, 0, &at, &below, 4, pObject);
    ray.HitFlags |= 0x1 | QEN_HITRAY_NEEDFLAG1;
    qenGC_FindHitRay(&ray);
    // Half the drop from the turret to the hit point: a floor 100 below gives 50. The records then
    // sit 50 under the turret, midway to the floor, with 50 and 60 as their param pair.
    Height = (at.z - ray.HitPoint.z) / 2.0f;

    for (int i = 0; i < 4; ++i) {
        AUD_CAKE_SOUND& rec = Records[i];
        if (pAudContext) {
            pAudContext->InitSoundStruct(&rec);
        }
        rec.sound = Sounds[i];
        rec.volume = kSounds[i].volume;
        rec.pitch = 1.0f;
        rec.outerRadius = kSounds[i].distance;
        rec.param = {Height, Height + 10.0f};
        rec.position = {at.x, at.y, at.z - Height};
        rec.flags |= 0x180000u;
        rec.follow = pSoundObject;
    }
    // The shot sound is started once, muted, and kept for the whole game. SetShootVolume then
    // fades it in and out of use, so firing does not start a new sound per bullet.
    ShootId = pAudContext ? pAudContext->QuickPlaySound(&Records[REC_SHOOT], -1) : 0;
    SetShootVolume(0.0f);
    CustomWait = CustomShoot = CustomElapsed = 0.0f;
    CustomActive = TargetIsPlayer = 0;
    TargetUID = 0;
}

// Each id is zeroed after its sound is destroyed, so a later SetShootVolume finds ShootId 0 and
// does nothing.
void ZVBhv_DoubleGunTurret::OnEndGame() {
    ZVBhv_SecurityComponent::OnEndGame();
    if (pAudContext) {
        for (uint32_t* id : {&ShootId, &BeepId, &MoveId}) {
            if (*id) {
                pAudContext->DestroySound(*id);
            }
            *id = 0;
        }
    }
}

void ZVBhv_DoubleGunTurret::SetShootVolume(float volume) {
    if (pAudContext && ShootId) {
        pAudContext->SetSoundVolume(ShootId, volume);
    }
}

// Plays the record once and files the id by kind. REC_SHOOT has no branch here because its sound
// is started in OnStartGame and held in ShootId.
void ZVBhv_DoubleGunTurret::Play(int record) {
    if (!pAudContext) {
        return;
    }
    const uint32_t id = pAudContext->QuickPlaySound(&Records[record], 1);
    if (record == REC_BEEP) {
        BeepId = id;
    } else if (record == REC_MOVE) {
        MoveId = id;
    } else if (record == REC_FIZZ) {
        FizzId = id;
    }
}

// Starts a timed attack, or restarts a running one from zero. OnUpdate keeps the turret quiet for
// wait seconds and then forces a high alert for shoot seconds. With a null target TargetUID is 0,
// and the next active update ends the attack at once. A refused call leaves a running attack as it
// was.
void ZVBhv_DoubleGunTurret::InitCustomShoot(sQENOBJECT* target, float wait, float shoot) {
    // Times from a script: a value that is not a number would never let the shooting end.
    if (!std::isfinite(wait) || !std::isfinite(shoot)) {
        hlpERROR("\"ZVBhv_DoubleGunTurret\": custom shoot times %g, %g of object %u refused",
                 double(wait), double(shoot), pObject->UID);
        return;
    }
    CustomWait = wait;
    CustomShoot = shoot;
    CustomElapsed = 0.0f;
    CustomActive = 1;
    TargetUID = target ? target->UID : 0;
    ZVBehaviour* bhv = bhvInstance(target);
    TargetIsPlayer = bhv && bhv->IsKindOf(ZVBhv_Player::UCID) ? 1 : 0;
}

int ZVBhv_DoubleGunTurret::OnShoot(ZVBHV_SHOOT* shoot) {
    if (!shoot || shoot->ShootType == uint32_t(kShootType)) {
        return 1;
    }
    sQENOBJECT* shooter = shoot->pShooter;
    ZVBehaviour* bhv = bhvInstance(shooter);
    if (bhv && bhv->IsKindOf(ZVBhv_Player::UCID)) {
        // Each further hit by the player restarts the five seconds. From idle, the spin-up uses 2
        // of them, which leaves about 3 seconds of fire.
        InitCustomShoot(shooter, 0.0f, kProvoked);
    }
    return 1;
}

int ZVBhv_DoubleGunTurret::OnActivate() {
    State = GUN_IDLE;
    Active = 1;
    return 1;
}

// The sound has to be muted here, because OnUpdate skips the state switch that silences it while
// Active is 0. Going back to idle also stops the muzzle flash in Draw and the shake in Orient.
int ZVBhv_DoubleGunTurret::OnDeactivate() {
    SetShootVolume(0.0f);
    Active = 0;
    State = GUN_IDLE;
    return 1;
}

int ZVBhv_DoubleGunTurret::OnSaveLevelState() {
    IoExWrite(&Active, sizeof Active);
    return 1;
}

// Active is the whole saved state; gun state and timers are not stored, and both branches restart
// from idle. A short read changes nothing.
int ZVBhv_DoubleGunTurret::OnLoadLevelState() {
    uint32_t active = 0;
    if (IoExRead(&active, sizeof active) != sizeof active) {
        return 1;
    }
    if (active) {
        OnActivate();
    } else {
        OnDeactivate();
    }
    return 1;
}

// Resets the manager as well, since the attack kept reporting a high alert to it while it ran.
void ZVBhv_DoubleGunTurret::EndCustomShoot() {
    CustomActive = 0;
    TargetUID = 0;
    if (ZVBhv_SecurityManager* m = GetLocalManager()) {
        m->Reset();
    }
}

// Begins a turn from the present Aim, so a turn started before the last one ended continues
// without a jump. The direction may have any length, as only its heading is used.
void ZVBhv_DoubleGunTurret::LookAt(const MTH_VECTOR3& direction) {
    const float len = mth::length(direction);
    // No direction (an aim point at the turret itself): nothing to turn to.
    if (!(len > 1e-6f) || !std::isfinite(len)) {
        // The negated comparison also holds for a length that is not a number, so such a direction
        // never reaches Aim.
        return;
    }
    LookStart = mth::normalise(Aim);
    LookTarget = mth::scale(direction, 1.0f / len);
    LookParam = 0.0f;
    const float c = mth::dot(LookStart, LookTarget);
    // Between unit vectors c runs from -1 to 1, so the turn lasts 0.1 s for a half turn, 0.2 s for
    // a right angle and 0.3 s when hardly anything changes.
    LookDuration = std::max(c * 0.5f + 1.0f, 0.1f) * 0.2f;
    if (c < 0.85f) {
        Play(REC_MOVE);
    }
}

// The beep belongs to the switch to on only. Blink switches about every half second, so a blinking
// eye beeps about once a second.
void ZVBhv_DoubleGunTurret::SwitchGlow() {
    GlowOn = GlowOn ? 0 : 1;
    if (GlowOn) {
        Play(REC_BEEP);
    }
}

void ZVBhv_DoubleGunTurret::Blink(float dt) {
    BlinkTimer += dt;
    if (BlinkTimer > kBlink) {
        BlinkTimer = 0.0f;
        SwitchGlow();
    }
}

// Fails when the object is not a mesh or the node has no matrix. Callers must test the result
// before they use out. The mask keeps side within the two entries of IdShot.
bool ZVBhv_DoubleGunTurret::MuzzleMatrix(uint32_t side, sMTHMATRIX43* out) {
    if (pObject->Type != QEN_OBJECT_DELMORMESH || !pObject->pTypeData) {
        return false;
    }
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(pObject->pTypeData.get());
    return mesh->GetNodeWorldMatrix(IdShot[side & 1], out) != 0;
}

void ZVBhv_DoubleGunTurret::Fire() {
    const uint32_t side = BarrelSide;
    // The barrels take turns: side keeps the one for this shot while BarrelSide moves on to the
    // next.
    BarrelSide = side ? 0 : 1;
    sMTHMATRIX43 muzzle{};
    if (!MuzzleMatrix(side, &muzzle)) {
        MTH_VECTOR3 at;
        VtGetPosition(&at);
        // Without a muzzle node the bullet leaves from the turret's own position. Only row 3 of
        // the matrix is read below, so the other rows may stay zero.
        mth::setRow(muzzle.m[3], at);
    }
    // The random numbers are drawn in separate statements, which fixes their order. With mthRand
    // between 0 and 1 the shot is turned by at most 0.1 radian either way about a random axis; a
    // zero axis cannot be normalised, so that shot goes straight along Aim.
    const float r0 = mthRand();
    MTH_VECTOR3 axis;
    axis.x = mthRand();
    axis.y = mthRand();
    axis.z = mthRand();
    MTH_VECTOR3 direction = Aim;
    if (mth::length(axis) > 0.0f) {
        axis = mth::normalise(axis);
        sMTHMATRIX43 spread;
        mthMat43_ComputeRotateAxis(&spread, &axis, (r0 - 0.5f) * 0.2f);
        mthMat43_ApplyN3(&spread, &direction);
    }
    MTH_VECTOR3 position{muzzle.m[3][0], muzzle.m[3][1], muzzle.m[3][2]};
    zvbuSpawnProjectileBullet(pObject, ZVBHV_PROJECTILEBULLET_TYPE(3), 0.3f, &position, &direction,
                              3.0f, 0.0f, 0.0f);
}

void ZVBhv_DoubleGunTurret::CoolSmoke() {
    // About half of the updates give smoke, so the amount follows the frame rate and not dt.
    if (mthRand() >= 0.5f) {
        return;
    }
    for (uint32_t side = 0; side < 2; ++side) {
        sMTHMATRIX43 muzzle{};
        if (!MuzzleMatrix(side, &muzzle)) {
            continue;
        }
        MTH_VECTOR3 at{muzzle.m[3][0], muzzle.m[3][1], muzzle.m[3][2]};
        MTH_VECTOR3 v;
        v.x = mthRand();
        v.y = mthRand();
        v.z = mthRand();
        const float life = 1.0f + mthRand();
        const float start = 1.0f + mthRand() / 2.0f;
        const float end = 7.0f + 2.0f * mthRand();
        MTH_VECTOR3 acc{0.0f, 0.0f, 1.0f + mthRand()};
        const float spin = 2.0f * mthRand();
        ParticleSystem.AddSmoke(&at, &v, life, start, end, ZVBHV_PARTSYS_SIZE_LINEAR, 0xDDDDDD30u,
                                0xAAAAAA00u, &acc, 0.0f, 0.0f, spin, 0, -1, -1, -1);
    }
}

// The order matters: first the level is settled, then the level changes the state, then the state
// acts, and last the aim moves and the model follows. Interpolate and Orient run for an inactive
// turret too, so it can still sink to its rest pose.
void ZVBhv_DoubleGunTurret::OnUpdate(float dt) {
    ZVBhv_SecurityComponent::OnUpdate(dt);
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    if (Active) {
        PrevLevel = Level;
        Level = GetAlertLevel();
        sQENOBJECT* target = nullptr;
        if (CustomActive) {
            target = TargetUID ? qenOB_FindByUID(TargetUID) : nullptr;
            if (!target) {
                // This clears CustomActive, so the block below is passed over and the frame goes
                // on with the level the manager gave.
                EndCustomShoot();
            }
        }
        if (CustomActive) {
            ZVBhv_SecurityManager* m = GetLocalManager();
            if (CustomElapsed < CustomWait) {
                // The wait overrides the manager: even under a high alert the turret falls back to
                // idle until the time is up.
                Level = SM_ALERT_NONE;
                CustomElapsed += dt;
            } else if (CustomElapsed < CustomWait + CustomShoot) {
                if (m) {
                    tSecurityManagerNg_Info info;
                    m->GetAlertInfo(&info);
                    info.Level = SM_ALERT_HIGH;
                    info.Age = 0.0f;
                    info.AlarmType = ZVBHV_ALARM_VISIBILITY;
                    info.Position = {0.0f, 0.0f, 0.0f};
                    info.pTarget = pObject;
                    m->NotifyDetection(&info);
                }
                Level = SM_ALERT_HIGH;
                CustomElapsed += dt;
            } else {
                EndCustomShoot();
            }
        }
        if (Level == SM_ALERT_HIGH) {
            // A gun that is cooling down is left alone here, so a high alert cannot cut the
            // cooling short.
            if (State == GUN_IDLE || State == GUN_SEARCHING) {
                SetState(GUN_SPINUP);
            }
            bool aimed = false;
            MTH_VECTOR3 point{};
            if (CustomActive && target) {
                target->pVTable->GetPosition(target, &point);
                if (TargetIsPlayer) {
                    point.z += kPlayerRaise;
                }
                aimed = true;
            } else if (ZVBhv_SecurityManager* m = GetLocalManager()) {
                tSecurityManagerNg_Info info;
                m->GetAlertInfo(&info);
                point = info.Position;
                aimed = true;
            }
            // A new turn waits for the last one to end, so the aim follows a moving target in
            // steps of 0.1 to 0.3 s. Restarting every frame would keep the aim in the slow first
            // part of the curve.
            if (aimed && LookAtFinished()) {
                LookAt(mth::sub(point, at));
            }
        } else if (Level == SM_ALERT_RAISED) {
            if (State != GUN_SEARCHING) {
                SetState(GUN_SEARCHING);
            }
        } else if (State != GUN_IDLE) {
            SetState(GUN_IDLE);
        }
        switch (State) {
            case GUN_IDLE:
                SetShootVolume(0.0f);
                Blink(dt);
                IdleTimer += dt;
                if (IdleTimer > IdleInterval && LookAtFinished()) {
                    // The scan levels the aim to a slight downward slope and then turns it 0.8
                    // radian about the vertical, always the same way round. The next step comes
                    // after 1 to 4 seconds.
                    MTH_VECTOR3 flat{Aim.x, Aim.y, -0.2f};
                    flat = mth::normalise(flat);
                    sMTHMATRIX43 turn;
                    mthMat43_ComputeRotateZ(&turn, kIdleTurn);
                    IdleDirection = flat;
                    mthMat43_ApplyN3(&turn, &IdleDirection);
                    LookAt(IdleDirection);
                    IdleTimer = 0.0f;
                    IdleInterval = 1.0f + 3.0f * mthRand();
                }
                break;
            case GUN_SPINUP:
                StateTimer += dt;
                if (StateTimer > kSpinUp) {
                    SetState(Level == SM_ALERT_HIGH ? GUN_FIRING : GUN_IDLE);
                    StateTimer = 0.0f;
                }
                break;
            case GUN_FIRING:
                StateTimer += dt;
                if (StateTimer > kShotPeriod) {
                    Fire();
                    StateTimer = 0.0f;
                    SetShootVolume(1.0f);
                }
                BurstTimer += dt;
                if (BurstTimer > kBurst) {
                    BurstTimer = 0.0f;
                    SetState(GUN_COOLDOWN);
                    SetShootVolume(0.0f);
                    Play(REC_FIZZ);
                }
                break;
            case GUN_COOLDOWN:
                CoolSmoke();
                Blink(dt);
                BurstTimer += dt;
                if (BurstTimer > kCoolDown) {
                    // With the alert still high the gun fires again at once, without a second
                    // spin-up.
                    SetState(Level == SM_ALERT_HIGH ? GUN_FIRING : GUN_IDLE);
                    BurstTimer = 0.0f;
                }
                break;
            case GUN_SEARCHING:
                // The level can drop in the middle of a burst and lead straight here or to idle,
                // so both states mute the shot sound on each update.
                SetShootVolume(0.0f);
                break;
        }
    } else {
        const float apart =
            std::fabs(Aim.x - kRest.x) + std::fabs(Aim.y - kRest.y) + std::fabs(Aim.z - kRest.z);
        // The small tolerance absorbs rounding; an exact comparison might keep starting turns
        // towards a pose already reached.
        if (apart >= 0.0001f && LookAtFinished()) {
            LookAt(kRest);
        }
    }
    Interpolate(dt);
    Orient();
}

void ZVBhv_DoubleGunTurret::Interpolate(float dt) {
    // The exact comparison works because std::min below ends the turn on precisely 1.
    if (LookParam == 1.0f) {
        return;
    }
    LookParam = LookDuration > 0.0f ? std::min(LookParam + dt / LookDuration, 1.0f) : 1.0f;
    const float t = LookParam;
    // Eases in and out: a quarter of the time gives s = 0.156, half gives 0.5, and both ends have
    // zero speed.
    const float s = 3.0f * t * t - 2.0f * t * t * t;
    const MTH_VECTOR3 a = mth::normalise(LookStart);
    const MTH_VECTOR3 b = mth::normalise(LookTarget);
    // This form of the angle stays accurate for nearly equal and nearly opposite directions, where
    // an arc cosine of the dot product loses digits.
    const float theta = 2.0f * std::atan2(mth::length(mth::sub(a, b)), mth::length(mth::add(a, b)));
    const float sinTheta = std::sin(theta);
    // For angles near 0 or a half turn the division by sinTheta below would blow up, so a
    // normalised straight blend takes its place.
    if (std::fabs(sinTheta) < 0.00001f) {
        const MTH_VECTOR3 v = mth::lerp(a, b, s);
        // Half way through a half turn the straight line passes through nothing.
        Aim = mth::length(v) < 1e-6f ? a : mth::normalise(v);
    } else {
        Aim = mth::scale(mth::add(mth::scale(a, std::sin((1.0f - s) * theta)),
                                  mth::scale(b, std::sin(s * theta))),
                         1.0f / sinTheta);
    }
}

// Splits Aim in two: the whole object turns about the vertical by the azimuth, and the barrel node
// alone takes the tilt. The firing shake, up to 0.04 radian either way, touches only the model;
// Aim and the bullets do not see it.
void ZVBhv_DoubleGunTurret::Orient() {
    MTH_VECTOR3 sph = Aim;
    mthV3_ToSpherical(&sph);
    float azimuth = sph.x;
    const float tilt = sph.y;
    if (State == GUN_FIRING) {
        azimuth += (mthRand() - 0.5f) * 0.08f;
    }
    sMTHXFORM* xform = VtGetXFormPtr();
    const MTH_VECTOR3 at{xform->Ref.m[3][0], xform->Ref.m[3][1], xform->Ref.m[3][2]};
    mthMat43_ComputeRotateZ(&xform->Ref, azimuth + kPi / 2.0f);
    // The rotation is built over the whole matrix, so the position saved above has to be put back
    // before the inverse is updated.
    mth::setRow(xform->Ref.m[3], at);
    mthX_UpdateIRef(xform);
    if (pObject->Type != QEN_OBJECT_DELMORMESH || !pObject->pTypeData) {
        return;
    }
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(pObject->pTypeData.get());
    const int node = qenOB_DELMORMESH_GetNodeFromId(pObject, IdBarrel);
    if (node < 0 || !mesh->pNodeXForms) {
        return;
    }
    auto* x = static_cast<sDELMORNODEXFORM*>(mesh->pNodeXForms.get());
    const MTH_VECTOR3 z{0.0f, 0.0f, 1.0f};
    mthQ_ComputeRotateAxis(&x[node].Rotation, &z, kPi - tilt);
    mesh->MatricesDirty = 1;
}

// Only idle and cooldown depend on GlowOn, and these are the two states in which OnUpdate calls
// Blink. Draw takes 0 as nothing to draw.
uint32_t ZVBhv_DoubleGunTurret::EyeColour() const {
    switch (State) {
        case GUN_IDLE:
            return GlowOn ? 0x00FF00FFu : 0;
        case GUN_SPINUP:
        case GUN_FIRING:
            return 0xFF0000FFu;
        case GUN_COOLDOWN:
            return GlowOn ? 0xFF0000FFu : 0;
        case GUN_SEARCHING:
            return 0xDD9920FFu;
    }
    return 0;
}

void ZVBhv_DoubleGunTurret::Draw(sQENOBJECT* object) {
    if (auto* turret = static_cast<ZVBhv_DoubleGunTurret*>(bhvInstance(object))) {
        turret->Draw();
    }
}

// Draws the object through its table first and then adds flash and eye on top. An inactive turret
// shows no eye.
void ZVBhv_DoubleGunTurret::Draw() {
    VtGetVTablePtr()->Draw(pObject);
    if (State == GUN_FIRING) {
        sMTHMATRIX43 muzzle;
        if (MuzzleMatrix(BarrelSide, &muzzle)) {
            MTH_VECTOR3 at{muzzle.m[3][0], muzzle.m[3][1], muzzle.m[3][2]};
            MTH_VECTOR3 along = Aim;
            zvbuFXDrawMGFlash(at, along);
        }
    }
    if (!Active || !pGfxContext || pObject->Type != QEN_OBJECT_DELMORMESH || !pObject->pTypeData) {
        return;
    }
    const uint32_t colour = EyeColour();
    if (!colour) {
        return;
    }
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(pObject->pTypeData.get());
    MTH_VECTOR3 eye;
    if (!mesh->GetNodeWorldPosition(IdEye, &eye)) {
        return;
    }
    pGfxContext->PushAlphaFace2D(&eye, 3.0f, colour, nullptr, ZVBhv_GameManager::GetFXByte(0), 20,
                                 0);
}
