// The drone's decisions, once per fixed tick: patrol, alert (deploy, engage, search, retract),
// go home and park, return to the round, go to a node, and hold still under the shield.

#include "CORE/Anm/DelMorAnm.h"

#include <cmath>

#include "BHVLIB/Npc_NG/RC_GraphNode.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

const MTH_VECTOR3& droneWeaponPosition(int side);

namespace {

constexpr uint32_t kDeploy = 0x40004;
constexpr uint32_t kRetract = 0x4000C;

} // namespace

// Just one earlier state is remembered, and Step goes back to 0 so the new state begins at its
// first step. Two changes in one tick leave the middle state as PreviousState: patrol, then alert,
// then shield resumes later as alert.
void ZVBhv_Drone::SetState(eState state) {
    PreviousState = State;
    State = state;
    Step = 0;
}

bool ZVBhv_Drone::VerticalLeg() const {
    const RC_GRAPH_NODE* a = Node(CurrentNode);
    const RC_GRAPH_NODE* b = Node(PreviousNode);
    if (!a || !b) {
        return false;
    }
    const MTH_VECTOR3 d = mth::sub(a->Position, b->Position);
    if (d.z == 0.0f) {
        return false;
    }
    return std::fabs(d.z / mth::length(d)) >= 0.9f;
}

// GrphSelectNextGotoNode brings the three indices together, both when the target is reached and
// when no route leads there.
bool ZVBhv_Drone::Arrived() const {
    return CurrentNode == PreviousNode && TargetNode == PreviousNode;
}

// Called last by its users, so it can override the state they just chose. The shield test comes
// after the home test and wins, with going home kept as the state to resume.
void ZVBhv_Drone::CommonChecks() {
    if ((DroneFlags & DRONE_FLAG_HOME) && AlertLevel == 0) {
        SetState(STATE_GOHOME);
    }
    if (ShieldTime != 0.0f) {
        SetState(STATE_SHIELD);
    }
}

void ZVBhv_Drone::ThinkPatrol() {
    // A jammed drone holds its place and sways, and the early return skips the moves and state
    // checks below. Yaw repeats about every 94 ticks and pitch about every 126, so the two drift
    // out of step.
    if (IsJammed()) {
        Goal = Orb.Position;
        Orb.ThinkAboutGoAt(Goal, 1.0f, 1.0f, 1.0f);
        const float n = float(TickCount);
        Orb.YawRateRequest += std::sin(n * 0.06666667f) * 4.0f * Orb.Settings.v[ORBIT_YAW_GAIN];
        Orb.PitchRateRequest += std::cos(n * 0.05f) * 4.0f * Orb.Settings.v[ORBIT_PITCH_GAIN];
        return;
    }
    Move(VerticalLeg() ? MOVE_ROUND_VERTICAL : MOVE_ROUND);
    if (!IsSpy() && AlertLevel > 0) {
        SetState(STATE_ALERT);
    }
    CommonChecks();
}

void ZVBhv_Drone::Fire() {
    const MTH_VECTOR3 to = mth::sub(TargetPosition, Orb.Position);
    const float len = mth::length(to);
    // Shoots only with the target within about 37 degrees of the nose. Leaving here keeps
    // FireTimer as it is, so the next tick can try again without waiting out another interval.
    if (!(len > 0.0f) || mth::dot(mth::scale(to, 1.0f / len), Orb.Forward()) <= 0.8f) {
        return;
    }
    GunSide = GunSide == 1 ? -1 : 1;
    MTH_VECTOR3 muzzle = droneWeaponPosition(GunSide);
    if (sMTHXFORM* x = pXForm) {
        mthX_ApplyV3(x, &muzzle);
    }
    // Aiming starts from the muzzle and not from the drone's centre, so shots from either side
    // converge on the target.
    MTH_VECTOR3 aim = mth::sub(TargetPosition, muzzle);
    const float aimLen = mth::length(aim);
    aim = aimLen > 0.0f ? mth::scale(aim, 1.0f / aimLen) : Orb.Forward();
    aim.x += mthRand() * 0.01f;
    aim.y += mthRand() * 0.01f;
    aim.z += mthRand() * 0.01f;
    // The random offsets change the vector's length, so it is made a unit vector again.
    aim = mth::normalise(aim);
    Muzzle = muzzle;
    ShotDirection = aim;
    zvbuSpawnProjectile(pObject, ProjectileKind, Muzzle, ShotDirection);
    const float n = float(TickCount);
    Orb.YawRateRequest +=
        std::cos(n * 0.06666667f) * std::sin(n * 0.05f) * 4.0f * Orb.Settings.v[ORBIT_YAW_GAIN];
    FireTimer = 0.0f;
}

// Works through Step: 0 and 1 bring the guns out, 2 fires, 3 chases or searches, 4 and 5 put the
// guns away, and 6 hands over to the return. Steps 2 and 3 pass control back and forth as the
// target is lost and found.
void ZVBhv_Drone::ThinkAlert() {
    // Without an animation system the guns count as moved at once.
    const bool animDone = !pAnim || delmoranmSysGetLoopCnt(pAnim) != 0;
    switch (Step) {
        case 0:
            // GunsOut survives the Step reset in SetState, so entering this state again with the
            // guns already out skips the animation and sound.
            if (GunsOut) {
                FireTimer = 0.0f;
                Goal = Orb.Position;
                Step = 2;
                break;
            }
            if (pAnim) {
                delmoranmSysPushAnim(pAnim, 1, 1.0f, 0.0f, kDeploy, nullptr);
            }
            zvbuPlayGMSound(Sounds[DRONE_SND_SERVO].get(), Orb.Position, 1, 250.0f, 0.5f, 1.0f,
                            0.0f, 0, 2);
            GunsOut = 1;
            Step = 1;
            break;
        case 1:
            if (animDone) {
                FireTimer = 0.0f;
                Goal = Orb.Position;
                Step = 2;
            }
            break;
        case 2:
            Orb.ThinkAboutLookAt(TargetPosition, 1.0f, 1.0f);
            FireTimer += GetTElapseCoef() / 60.0f;
            // Firing is allowed in 60 ticks out of every 120. In the other half a visible target
            // sends control to step 3, which returns it on the next tick, so the drone alternates
            // between aiming and moving, and FireTimer restarts each time.
            if (Sees() && TickCount % 120 < 60) {
                if (FireTimer > Configuration[DRONE_CFG_FIRE_INTERVAL]) {
                    Fire();
                }
            } else {
                Step = 3;
                // Home nodes are left out, so the hunt does not lead the drone to a parking place.
                TargetNode = GrphFindNearestNode(TargetPosition, 0, GRAPHNODE_HOME);
                Searching = 1;
                GunSide = 0;
                FireTimer = 0.0f;
            }
            break;
        case 3:
            if (AlertLevel == 1) {
                Move(MOVE_SEARCH);
                const float a = float(TickCount) * 0.02f;
                Orb.VerticalRequest += std::sin(a) * std::cos(a + 32.0f) * std::sin(a + 44.0f) *
                                       0.4f * Orb.Settings.v[ORBIT_VERTICAL_GAIN];
            } else if (AlertLevel == 0) {
                Searching = 0;
                Step = 4;
            } else if (AlertLevel == 2) {
                Move(MOVE_CHASE);
            }
            if (Sees()) {
                Searching = 0;
                Goal = Orb.Position;
                Step = 2;
            }
            break;
        case 4:
            if (GunsOut) {
                if (pAnim) {
                    delmoranmSysPushAnim(pAnim, 1, 2.0f, 0.0f, kRetract, nullptr);
                }
                zvbuPlayGMSound(Sounds[DRONE_SND_SERVO].get(), Orb.Position, 1, 250.0f, 0.5f, 1.0f,
                                0.0f, 0, 2);
                GunsOut = 0;
                Step = 5;
            } else {
                Step = 6;
            }
            break;
        case 5:
            if (animDone) {
                Step = 6;
            }
            break;
        case 6:
            SetState(STATE_RETURN);
            break;
        default:
            break;
    }
}

void ZVBhv_Drone::ThinkGoHome() {
    const bool alarmed = AlertLevel > 0;
    switch (Step) {
        case 0:
            Step = 1;
            TargetNode = GrphFindNearestNode(Orb.Position, GRAPHNODE_HOME, 0);
            if (TargetNode < 0) {
                SetState(STATE_PATROL);
            }
            break;
        case 1:
            Move(VerticalLeg() ? MOVE_GOTO_VERTICAL : MOVE_GOTO);
            if (alarmed) {
                SetState(STATE_ALERT);
            }
            if (Arrived()) {
                ++Step;
            }
            break;
        // Arrival has made PreviousNode the home node, so this holds the drone there. From here
        // only an alert leaves the state.
        case 2:
            Orb.ThinkAboutGoAt(NodePosition(PreviousNode), 1.0f, 1.0f, 1.0f);
            if (alarmed) {
                SetState(STATE_ALERT);
            }
            break;
        default:
            break;
    }
}

void ZVBhv_Drone::ThinkReturn() {
    // The first tick just picks the nearest re-entry node; flying starts on the next. With no such
    // node the drone goes straight back to patrol.
    if (Step == 0) {
        Step = 1;
        TargetNode = GrphFindNearestNode(Orb.Position, GRAPHNODE_REENTRY, 0);
        if (TargetNode < 0) {
            SetState(STATE_PATROL);
        }
        return;
    }
    if (Step == 1) {
        Move(VerticalLeg() ? MOVE_GOTO_VERTICAL : MOVE_GOTO);
        if (AlertLevel > 0) {
            SetState(STATE_ALERT);
        }
        // Later checks override earlier ones within the tick: arrival replaces an alert, and
        // CommonChecks can replace both.
        if (Arrived()) {
            SetState(STATE_PATROL);
        }
        CommonChecks();
    }
}

void ZVBhv_Drone::ThinkShield() {
    if (pAudContext && ShieldId) {
        MTH_VECTOR3 at;
        VtGetPosition(&at);
        pAudContext->SetSoundPosition(ShieldId, &at, nullptr, 0);
    }
    if (ShieldTime > 0.0f) {
        return;
    }
    // The argument is copied before PreviousState is overwritten. The resumed state starts again
    // from step 0, so an interrupted alert relies on GunsOut to avoid deploying twice.
    SetState(PreviousState);
    zvbuPlayGMSound(Sounds[DRONE_SND_SHIELD_OFF].get(), Orb.Position, 1, 300.0f, 1.0f, 1.0f, 20.0f,
                    0, 2);
    if (pAudContext && ShieldId) {
        pAudContext->StopSound(ShieldId, 0.1f);
    }
    // Cleared so that a later call does not move or stop a sound that has already ended.
    ShieldId = 0;
}

// Runs one state handler per call. State is read once at the switch, so a change made inside a
// handler takes effect on the next tick.
void ZVBhv_Drone::Think() {
    switch (State) {
        case STATE_PATROL:
            ThinkPatrol();
            break;
        case STATE_ALERT:
            ThinkAlert();
            break;
        case STATE_GOHOME:
            ThinkGoHome();
            break;
        case STATE_RETURN:
            ThinkReturn();
            break;
        case STATE_GOTONODE:
            // This state does not pick its own destination: TargetNode must be set before it is
            // entered.
            Move(VerticalLeg() ? MOVE_GOTO_VERTICAL : MOVE_GOTO);
            if (AlertLevel > 0) {
                SetState(STATE_ALERT);
            }
            if (Arrived()) {
                SetState(STATE_PATROL);
            }
            if (ShieldTime != 0.0f) {
                SetState(STATE_SHIELD);
            }
            break;
        case STATE_SHIELD:
            ThinkShield();
            break;
    }
}
