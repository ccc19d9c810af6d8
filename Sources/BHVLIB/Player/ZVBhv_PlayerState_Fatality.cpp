/*
 * Plays the takedown that the combo state chose, after that state has set Kind, Direction and the
 * held guard. Init picks the place, camera variant and sound; Update60 then waits for the sound,
 * starts the paired animations and follows their events until the animation ends. The ending moves
 * the player where needed and switches state, and Shut undoes the camera, pause, time and guard
 * changes. The guard pointer is shared with the combo state and dropped through a hook when the
 * guard's object goes away.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Fatality.h"

#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerTarget.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/Qen/Qen_SD.h"

int ZVBhv_PlayerState_Fatality::bDontTeleport = 0;
MTH_VECTOR3 ZVBhv_PlayerState_Fatality::SavPlayerPos{};
MTH_VECTOR3 ZVBhv_PlayerState_Fatality::SavPlayerDir{};

namespace {

constexpr char kFilterTakedown = 3;
constexpr char kFilterNormal = 0;
constexpr float kFilterFade = 1.0f;
constexpr int kPhaseSound = 0;
constexpr int kPhaseStart = 1;
constexpr int kPhaseRunning = 2;
constexpr uint32_t kSkinSwitched = 0x2;
constexpr uint32_t kStillPlaying = 3;
constexpr uint32_t kNoSound = 0xFFFFFFFFu;
constexpr float kLifeLost = -10.0f;
constexpr uint32_t kFlashColour = 0xFFFFFFFFu;
constexpr float kFlashTime = 0.15f;
constexpr uint32_t kFlashMode = 1;
constexpr int kFootNode = 5;
constexpr int kFacingNode = 2;
constexpr float kFloorDrop = 1.0f;

// Animation events past the variant's offset.
constexpr int kEventSkin = 308;
// The slow-motion events in the order they are tested, and the coefficient each asks for.
constexpr struct {
    int event;
    float coef;
} kBulletTime[] = {{105, 1.0f}, {100, 0.5f}, {101, 0.25f}, {102, 0.1f}, {103, 0.05f}, {104, 2.0f}};
// The share of the remaining gap closed on each call while time speeds up again.
constexpr float kEaseIn = 0.2f;
// The effect events: two runs past the offset.
constexpr int kFxFirst = 3, kFxLast = 29, kFxSecondFirst = 300, kFxSecondLast = 307;

// The state holding a guard, and the guard's object, kept so that the object can be recognised
// once its behaviour is gone.
ZVBhv_PlayerState_Fatality* gHolder = nullptr;
sQENOBJECT* gGuardObject = nullptr;

void ForgetGuard(sQENOBJECT* object) {
    // Only the object's address is compared, so the guard's behaviour is not touched here.
    // HoldGuard then clears the pointer in both takedown states.
    if (!object || object != gGuardObject || !gHolder) {
        return;
    }
    gHolder->HoldGuard(nullptr);
}

// The sound a settings word names: the level script wrote the word, so it is only followed
// when it is the address of a sound the level holds.
sGDBSND* SoundOf(uint32_t word, int index) {
    // All bits set is the silent way to say there is no sound; any other word that names none is
    // logged.
    if (word == kNoSound) {
        return nullptr;
    }
    if (!qenSD_HoldsData(word, GDB_TYPE_SND)) {
        hlpERROR("\"ZVBhv_PlayerState_Fatality\": settings word %d (0x%08x) names no sound", index,
                 word);
        return nullptr;
    }
    return hostPtr<sGDBSND>(word);
}

// The horizontal part of v made unit length; false when it has none.
bool Heading(MTH_VECTOR3 v, MTH_VECTOR3* out) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    // Written as a negated test so that NaN fails too; the second test rejects an infinite length.
    if (!(l > 0.0f) || !std::isfinite(l)) {
        return false;
    }
    *out = {v.x / l, v.y / l, 0.0f};
    return true;
}

} // namespace

// What the takedown camera reads of the state.
int plrFatalityKind(ZVBhv_Player* player) {
    return player->StateFatality.Kind;
}

uint32_t plrFatalityFlags(ZVBhv_Player* player) {
    return player->StateFatality.Flags;
}

ZVBhv_PlayerState_Fatality::~ZVBhv_PlayerState_Fatality() {
    // The file-level pointers outlive this object, so they are cleared here to keep the hook from
    // calling into a destroyed state.
    if (gHolder == this) {
        gHolder = nullptr;
        gGuardObject = nullptr;
    }
}

void ZVBhv_PlayerState_Fatality::HoldGuard(ZVBhv_NpcNg* guard) {
    pGuard = guard;
    // The combo state's copy is kept equal to this one, so the guard should be changed through
    // this method and not by writing either pointer.
    if (ZVBhv_Player* p = player) {
        p->StateFatalityCombos.pGuard = guard;
    }
    if (guard) {
        gHolder = this;
        gGuardObject = guard->GetObject();
        qenOB_AddForgetHook(&ForgetGuard);
    } else if (gHolder == this) {
        gHolder = nullptr;
        gGuardObject = nullptr;
    }
}

int ZVBhv_PlayerState_Fatality::GetCamIDOffset() {
    // Each variant has its own block of event numbers: event 105 is looked for as 105, 2105 or
    // 3105.
    switch (CameraVariant) {
        case 0:
            return 0;
        case 1:
            return 2000;
        case 2:
            return 3000;
        default:
            hlpERROR("\"Unknown Camera ID!!\"");
            return -1;
    }
}

int ZVBhv_PlayerState_Fatality::Init() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    Flags &= ~ZVBHV_PLR_FATALITY_PLACED;
    LoadSettings(ZVBHV_PLR_SETTING_FATALITY);
    p->Volume.Set(ZVBHV_PLR_VOLUME_TAKEDOWN);
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE | ZVBHV_PLR_CAM_INPUT);
    ZVBhv_GameManager::HUDEx.Hide();
    ZVBhv_GameManager::ScreenFilter.SetMode(kFilterTakedown, kFilterFade);

    // An unknown kind is only logged. The range tests further on then skip its sound and leave the
    // animation id at 0, so the settings are not read out of range.
    if (Kind < 0 || Kind >= ZVBHV_PLR_FATALITY_KINDS) {
        hlpERROR("\"ZVBhv_PlayerState_Fatality\": takedown kind %d unknown, none is played",
                 int(Kind));
    }
    Place = p->Position;
    if (pGuard && (Kind == ZVBHV_PLR_FATALITY_CRAMPED || Kind == ZVBHV_PLR_FATALITY_NOROOM)) {
        pGuard->GetPosition(&Place);
        if (Kind == ZVBHV_PLR_FATALITY_NOROOM) {
            // The old values go in as copies because Place and Direction are also the outputs.
            const MTH_VECTOR3 at = Place, along = Direction;
            p->GetOnFloorSafePosDirDeadNpc(&Place, &Direction, at, along);
        }
    }

    // A cramped takedown ties the variant to the guard's gun and one without room always takes
    // variant 0. The others draw one: a random value of 0.5 gives 511, and 511 % 3 is 1.
    if (Kind == ZVBHV_PLR_FATALITY_CRAMPED) {
        CameraVariant = pGuard && pGuard->HasGun() ? 1 : 2;
    } else if (Kind == ZVBHV_PLR_FATALITY_NOROOM) {
        CameraVariant = 0;
    } else {
        CameraVariant = int(mthRand() * 1023.0f) % 3;
    }
    // Starts with the skin bit clear, so the first skin event switches the skin on.
    EventFlags = 1;

    Phase = kPhaseStart;
    SoundHandle = 0;
    if (Kind >= 0 && Kind < ZVBHV_PLR_FATALITY_KINDS) {
        // The index goes to the kind's record, then to its sounds, then to the variant's entry:
        // kind 13 with variant 2 reads the third sound of record 13.
        const int word =
            PLRSET_TAKEDOWNS + Kind * PLRSET_TAKEDOWN_SIZE + PLRSET_TAKEDOWN_SOUNDS + CameraVariant;
        if (sGDBSND* sound = SoundOf(s.Word(word), word)) {
            SoundHandle = p->Sound.PushISFXNo3D(sound, 1.0f, 1.0f, 1, 0, nullptr);
            // Set only when there is a sound to wait for; otherwise the animations start on the
            // first tick.
            Phase = kPhaseSound;
        }
    }

    p->Camera.Flags |= ZVBHV_PLR_CAM_TAKEDOWN;
    p->VisualAngle = p->VisualAngleTarget = 0.0f;
    BulletTimeTarget = 1.0f;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    return 0;
}

void ZVBhv_PlayerState_Fatality::PlayAnim() {
    ZVBhv_Player* p = player;
    // Filled before the cramped case changes Direction; that case overwrites the attack's copy
    // itself.
    NPCNG_FATALITY_ATTACK attack{Kind, 0, Place, Direction};
    if (Kind == ZVBHV_PLR_FATALITY_CRAMPED) {
        // From the player to the guard's spot. With the player at x = 0 and the guard at x = 3, d
        // is (1, 0, 0): the attack gets d, and the player is moved to x = 3 facing (-1, 0, 0).
        MTH_VECTOR3 d{Place.x - p->Position.x, Place.y - p->Position.y, Place.z - p->Position.z};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (l > 0.0f) {
            d = {d.x / l, d.y / l, d.z / l};
        }
        Flags |= ZVBHV_PLR_FATALITY_PLACED;
        // Saved before the teleport, since the ending uses both to bring the player back.
        SavPlayerPos = p->Position;
        SavPlayerDir = d;
        attack.Direction = d;
        Direction = {-d.x, -d.y, -d.z};
        // Standing on the guard's very spot gives no way to face: the facing is kept.
        p->Teleport(&Place, l > 0.0f ? &Direction : nullptr);
    } else if (Kind == ZVBHV_PLR_FATALITY_NOROOM && pGuard) {
        // The guard is hidden for this kind; Shut shows it again.
        pGuard->SetNoDraw(1);
    }
    if (pGuard) {
        int surroundings = 0;
        if (!pGuard->FatalityAttack(&attack, &surroundings)) {
            hlpWARNING("\"Add the parades!!\"");
        }
    }
    uint32_t id = 0;
    if (Kind >= 0 && Kind < ZVBHV_PLR_FATALITY_KINDS) {
        id = p->GetSettings().Word(PLRSET_TAKEDOWNS + Kind * PLRSET_TAKEDOWN_SIZE +
                                   PLRSET_TAKEDOWN_ANIM);
    }
    anim->PushAnimStack(id, 0.0f, 0, -1.0f, 0.0f, 1.0f, -1.0f, -1.0f, 0.0f, anim->pSecondPackage);
}

void ZVBhv_PlayerState_Fatality::ManageBulletTime() {
    const int o = GetCamIDOffset();
    // The loop does not stop at a match, so when several events change in one tick the last in the
    // table wins.
    for (const auto& b : kBulletTime) {
        if (anim->EventChanged(uint32_t(o + b.event), nullptr, ZVBHV_PLR_ANM_STACK_BODY)) {
            BulletTimeTarget = b.coef;
        }
    }
    const float c = ZVBehaviour::GetTElapseCoef();
    if (BulletTimeTarget == c) {
        return;
    }
    // Slowing down is immediate, speeding up is eased: from 0.1 towards 1.0 the coefficient goes
    // to 0.28, then 0.424.
    ZVBehaviour::SetTElapseCoef(BulletTimeTarget < c ? BulletTimeTarget
                                                     : c + (BulletTimeTarget - c) * kEaseIn);
}

void ZVBhv_PlayerState_Fatality::TriggerFXEvents() {
    const int o = GetCamIDOffset();
    // Walks 3 to 29, then jumps to 300 and goes on to 307. The numbers handed on are without the
    // variant's offset.
    for (int e = kFxFirst; e <= kFxSecondLast; e = e == kFxLast ? kFxSecondFirst : e + 1) {
        if (anim->EventChanged(uint32_t(o + e), nullptr, ZVBHV_PLR_ANM_STACK_BODY)) {
            TriggerFX(e, 0);
        }
    }
    if (!anim->EventChanged(uint32_t(o + kEventSkin), nullptr, ZVBHV_PLR_ANM_STACK_BODY)) {
        return;
    }
    // One event serves as a toggle: the first switches the skin on with a flash, the next switches
    // it back without one.
    if (EventFlags & kSkinSwitched) {
        if (pGuard) {
            pGuard->SetSkin(0);
        }
        EventFlags &= ~kSkinSwitched;
    } else {
        ZVBhv_GameManager::ScreenFilter.SetFadeIO(kFlashColour, kFlashTime, kFlashMode);
        if (pGuard) {
            pGuard->SetSkin(1);
        }
        EventFlags |= kSkinSwitched;
    }
}

int ZVBhv_PlayerState_Fatality::Update60() {
    ZVBhv_Player* p = player;
    // Cleared on every tick, so only an ending further down can raise it for the Shut that
    // follows.
    bDontTeleport = 0;
    switch (Phase) {
        case kPhaseSound:
            // Without an audio context the wait ends at once instead of holding the state here.
            // The animations start on the next tick.
            if (!pAudContext || pAudContext->GetStatus(SoundHandle) != kStillPlaying) {
                Phase = kPhaseStart;
            }
            return 0;
        case kPhaseStart:
            PlayAnim();
            p->Camera.SetState(ZVBHV_PLR_CAM_FATALITY, &CameraVariant);
            Phase = kPhaseRunning;
            return 0;
        default:
            break;
    }
    // Events are followed only while the head animation runs; the rest of the method is the
    // ending.
    if (!HeadAnimEnded()) {
        TriggerFXEvents();
        ManageBulletTime();
        return 0;
    }
    p->ShowObject[0].Init();
    p->Camera.SetBehind();
    // A cramped takedown counts as armed only if a guard is still held and has a gun.
    const bool armed = Kind == ZVBHV_PLR_FATALITY_ARMED ||
                       (Kind == ZVBHV_PLR_FATALITY_CRAMPED && pGuard && pGuard->HasGun());
    if (armed) {
        p->Life.Add(kLifeLost);
        if (Kind == ZVBHV_PLR_FATALITY_CRAMPED) {
            // The saved direction pointed at the guard. It is reversed for the search for a safe
            // floor place, and the direction found is reversed again, so the player ends up facing
            // the guard's side.
            SavPlayerDir = {-SavPlayerDir.x, -SavPlayerDir.y, -SavPlayerDir.z};
            MTH_VECTOR3 at{}, dir{};
            p->GetOnFloorSafePosDir(&at, &dir, SavPlayerPos, SavPlayerDir);
            const MTH_VECTOR3 facing{-dir.x, -dir.y, -dir.z};
            p->Teleport(&at, &facing);
            bDontTeleport = 1;
        }
        p->SetState(&p->StateStayFloor, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (Kind == ZVBHV_PLR_FATALITY_CRAMPED) {
        // Without a gun the player goes back to the exact spot it left, facing where the guard
        // stood.
        p->Teleport(&SavPlayerPos, &SavPlayerDir);
        bDontTeleport = 1;
    }
    ClearMovesForStay();
    p->SetState(&p->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}

int ZVBhv_PlayerState_Fatality::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    // Ends the freeze that the combo state began and left in force when it handed over.
    zvbuSetPause(0);
    p->Camera.Flags |= ZVBHV_PLR_CAM_ANGLEUPDATE | ZVBHV_PLR_CAM_INPUT;

    // Unless an ending has already placed the player, it is moved to where the animation left its
    // foot node. A ray one unit down looks for the floor, and its lower end is used when nothing
    // is hit.
    if (!bDontTeleport) {
        sMTHMATRIX43 foot{}, body{};
        p->GetNodeMatrix(kFootNode, &foot);
        p->GetNodeMatrix(kFacingNode, &body);
        MTH_VECTOR3 from{foot.m[3][0], foot.m[3][1], foot.m[3][2]};
        MTH_VECTOR3 to{from.x, from.y, from.z - kFloorDrop};
        sQENHITRAY ray{};
        p->MotionSolver.InitHitRay(&ray, &from, &to, 0xFFFFFFFFu, 0);
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        const MTH_VECTOR3 at = (ray.HitFlags & QEN_HITRAY_HIT) ? ray.HitPoint : to;
        MTH_VECTOR3 facing{};
        // The facing is the body node's second axis, reversed and flattened. If that axis is
        // vertical there is no heading, and null is passed.
        const bool turned = Heading({-body.m[1][0], -body.m[1][1], -body.m[1][2]}, &facing);
        p->Teleport(&at, turned ? &facing : nullptr);
    }

    ZVBhv_GameManager::HUDEx.Show();
    ZVBhv_GameManager::ScreenFilter.SetMode(kFilterNormal, kFilterFade);
    ZVBehaviour::SetTElapseCoef(1.0f);
    p->Camera.Roll = 0.0f;
    p->Camera.Flags &= ~ZVBHV_PLR_CAM_TAKEDOWN;

    // Undone whatever the events did, as the state can end between two skin events.
    if (pGuard) {
        pGuard->SetNoDraw(0);
        pGuard->SetSkin(0);
    }
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    // Comes last because the guard is still needed above; it clears the combo state's pointer too.
    HoldGuard(nullptr);
    return 0;
}
