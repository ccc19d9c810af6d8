/*
 * Drives the plasma attack as a state machine on two levels: State covers the wait for the weapon
 * to be put away, the attack and its end, while SubState splits the attack into growing, charging
 * and landing. Init measures the headroom; Update60 then advances Timer, sets the animation's time
 * by hand and derives the player's height from that time. The balls are spawned by PlasmaInit and
 * driven by events from PlasmaSet, whose last colour and radius PlasmaUpdate sends again. The
 * working values are static, so two attacks cannot run side by side.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Fusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"

int32_t ZVBhv_PlayerState_Fusion::State = 0;
int32_t ZVBhv_PlayerState_Fusion::SubState = 0;
float ZVBhv_PlayerState_Fusion::Timer = 0.0f;
float ZVBhv_PlayerState_Fusion::HeightInit = 0.0f;
float ZVBhv_PlayerState_Fusion::HeightMax = 0.0f;
ZVBhv_ProjectilePlasmaCannon* ZVBhv_PlayerState_Fusion::pPlasma[2] = {nullptr, nullptr};
uint32_t ZVBhv_PlayerState_Fusion::lastcol = 0;
float ZVBhv_PlayerState_Fusion::lastradius = 0.0f;

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kCheatPlasma = 0x8000;
constexpr uint32_t kGmFlagSlowMotion = 0x8;
constexpr uint32_t kAnimFusion = 59;
constexpr uint32_t kAnimFlags = 0x2000;
// Shares its index with pPlasma and with hands in Update60: ball k stays on node kHandNodes[k].
constexpr int kHandNodes[2] = {4, 3};
constexpr float kTickTime = 1.0f / 60.0f;
constexpr float kSlowMotion = 0.1f;
constexpr float kLowPitch = 0.5f;
constexpr float kGrowTime = 0.8f;
constexpr float kChargeTime = 0.3f;
constexpr float kLandTime = 0.5f;
constexpr float kRayRaise = 0.5f;
constexpr float kRayLength = 40.0f;
constexpr float kHeadroomMargin = 20.0f;
constexpr float kLeastRise = 0.5f;
constexpr uint32_t kStartColour = 0xFFFF0000u;
constexpr uint32_t kChargeColour = 0xFFFF00D0u;
constexpr float kBlastUp = 13.0f;
constexpr float kBlastAhead = 3.0f;
constexpr float kBlastDamage = 100.0f;
constexpr float kBlastRange = 300.0f;
constexpr float kBlastKillRange = 200.0f;
constexpr float kBallKillRange = 100.0f;
constexpr float kBallRange = 200.0f;
constexpr float kBallDamage = 20.0f;
constexpr unsigned kBallArmedFlag = 0x2;
constexpr int kDustTexture = 16;

// The ball's custom commands; the parameter names the command.
enum : uint32_t {
    // The first two commands carry the address of a PlasmaPlace, the other two a plain 32-bit
    // value.
    kPlasmaHold = 0x10000,
    kPlasmaMove = 0x10001,
    kPlasmaColour = 0x820000,
    kPlasmaRadius = 0x820001,
};

struct PlasmaPlace {
    sMTHMATRIX43 Matrix;
    MTH_VECTOR3 Vector;
};

void SendPlace(sQENOBJECT* from, sQENOBJECT* ball, uint32_t command, const sMTHMATRIX43& m,
               float z) {
    // This lives on the stack, so the address sent holds good only until the function returns.
    PlasmaPlace place{m, {0.0f, 0.0f, z}};
    qenEV_Send(ball, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), from, command, hostAddr(&place));
}

void SetPitch(float pitch) {
    if (pAudContext) {
        pAudContext->SetGlobalPitch(pitch);
    }
}

} // namespace

// The result is 0 when the attack may start: bFusion, the cheat bit and a touch of the action
// button are needed together.
int ZVBhv_PlayerState_Fusion::CheckConditions() {
    ZVBhv_Player* p = player;
    if (!ZVBhv_Player::bFusion || !(ZVBhv_GameManager::Cheats & kCheatPlasma) ||
        !p->CondActionItemTouched.IsTrue()) {
        return 1;
    }
    // A switch offering its action keeps the button for itself.
    return (ZVBhv_GameManager::HUD.GetTargetInfoPtr()->ObjectFlags & BHL_ACTION_SWITCH) ? 1 : 0;
}

int ZVBhv_PlayerState_Fusion::Init() {
    ZVBhv_Player* p = player;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    State = kStart;
    HeightInit = p->Position.z;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    // This state writes the player's height itself, so the motion solver is off until Shut turns
    // it on again.
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    // Empty until the start step of Update60 spawns the balls; PlasmaUpdate does nothing while
    // either slot is null.
    pPlasma[0] = pPlasma[1] = nullptr;

    MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + kRayRaise};
    MTH_VECTOR3 to{from.x, from.y, from.z + kRayLength};
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, 0xFFFFFFFFu, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    const float top = (ray.HitFlags & QEN_HITRAY_HIT) ? ray.HitPoint.z : to.z;
    // The rise is the free height above the ray's start less a margin of 20. A ceiling 30 above
    // the start leaves 10, and a miss counts as a ceiling at the ray's end, 40 up, which leaves
    // 20.
    HeightMax = top - from.z - kHeadroomMargin;
    // Written as a negated comparison so that a NaN also ends up with the least rise.
    if (!(HeightMax > 0.0f)) {
        HeightMax = kLeastRise;
    }
    return 0;
}

// Takes back the three changes the start step makes together. Called at the blast, and by Shut if
// the blast never came.
void ZVBhv_PlayerState_Fusion::EndSlowMotion() {
    ZVBehaviour::SetTElapseCoef(1.0f);
    ZVBhv_GameManager::Flags &= ~kGmFlagSlowMotion;
    SetPitch(1.0f);
}

void ZVBhv_PlayerState_Fusion::DestroyBalls() {
    // By reference, so that the static slot itself is cleared, also when the ball's object is
    // already gone.
    for (ZVBhv_ProjectilePlasmaCannon*& ball : pPlasma) {
        if (sQENOBJECT* o = zvbuPlasmaCannonObject(ball)) {
            zvbuDestroyObject(o);
        }
        ball = nullptr;
    }
}

// Before kRunning nothing has been slowed yet, and by kLanding the blast has restored the speed
// and removed the balls, so just the time between needs the clean-up below.
int ZVBhv_PlayerState_Fusion::Shut() {
    ZVBhv_Player* p = player;
    // Left before the blast (a hit, a script), the charge would keep the whole game slowed and
    // low-pitched and the balls hanging in the air.
    if (State == kRunning && SubState != kLanding) {
        EndSlowMotion();
        DestroyBalls();
    }
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    pPlasma[0] = pPlasma[1] = nullptr;
    ResetCameraViewFlags();
    return 0;
}

int ZVBhv_PlayerState_Fusion::Update60() {
    ZVBhv_Player* p = player;
    // Raised again on each tick, so the target stays disabled even if other code clears the bit
    // during the attack.
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    sMTHMATRIX43 hands[2];
    p->GetNodeMatrix(kHandNodes[0], &hands[0]);
    p->GetNodeMatrix(kHandNodes[1], &hands[1]);

    switch (State) {
        case kStart: {
            // Waits here, tick after tick, until the weapon is put away. The game keeps its normal
            // speed meanwhile.
            if (p->Gear.WeaponState != ZVBHV_PLR_GEAR_WS_NONE) {
                return 0;
            }
            p->Gear.DeviceInstantUnequip();
            State = kRunning;
            if (sZVBHVPLRANMANIM_DATA* a = PushAnim(kAnimFusion, 1.0f, kAnimFlags, 2.0f)) {
                a->Time = 0.0f;
            }
            ZVBehaviour::SetTElapseCoef(kSlowMotion);
            ZVBhv_GameManager::Flags |= kGmFlagSlowMotion;
            SetPitch(kLowPitch);
            SubState = kGrowing;
            Timer = 0.0f;
            pPlasma[0] = PlasmaInit(hands[0], kStartColour, 0.0f);
            pPlasma[1] = PlasmaInit(hands[1], kStartColour, 0.0f);
            return 0;
        }
        case kRunning:
            break;
        // kFinished arrives here one tick after the landing ended, so the last height has been
        // applied before the switch to standing.
        default:
            ClearMovesForStay();
            p->SetState(&p->StateStay, 0);
            return 0;
    }

    // The sub-states steer the animation by hand: growing plays its first half, charging holds the
    // middle, landing plays the rest. Without an animation the duration is 0 and the height is
    // left as it is.
    sZVBHVPLRANMANIM_DATA* a = HeadAnim();
    const float duration = a ? a->Duration : 0.0f;
    float time = a ? a->Time : 0.0f;
    switch (SubState) {
        case kGrowing: {
            Timer += kTickTime;
            float c;
            if (Timer >= kGrowTime) {
                SubState = kCharging;
                c = 1.0f;
                time = duration * 0.5f;
                Timer = 0.0f;
            } else {
                // 1.25 is 1 / kGrowTime, so c runs from 0 to 1. At Timer 0.4, c is 0.5, the
                // animation stands at a quarter of its length and the balls have a radius of 3.
                c = Timer * 1.25f;
                time = duration * c * 0.5f;
            }
            SpawnParticle(p->Position, HeightInit);
            for (int k = 0; k < 2; ++k) {
                PlasmaSet(pPlasma[k], hands[k], kChargeColour, c * 6.0f);
            }
            break;
        }
        case kCharging: {
            Timer += kTickTime;
            time = duration * 0.5f;
            const float c = std::min(1.0f, Timer * 3.3333333f);
            // Takes up to 255 off bits 16 to 23, which start at 0xFF, so nothing is borrowed from
            // the byte above. At Timer 0.15, c is about 0.5, 127 is taken off and the colour is
            // 0xFF8000D0; the radius is then 26. At c = 0 the radius is 6, where growing left off.
            const uint32_t colour = kChargeColour - uint32_t(int(c * 255.0f)) * 65536u;
            for (int k = 0; k < 2; ++k) {
                PlasmaSet(pPlasma[k], hands[k], colour, c * 40.0f + 6.0f);
            }
            ZVBhv_GameManager::ScreenShaker.Set(c, 0.1f);
            ZVBhv_GameManager::ScreenShaker.SetRumble(INP_RUMBLE_LARGE, c, 0.1f);
            ZVBhv_GameManager::ScreenShaker.SetRumble(INP_RUMBLE_SMALL, c, 0.1f);
            if (Timer > kChargeTime) {
                EndSlowMotion();
                SubState = kLanding;
                Timer = 0.0f;
                MTH_VECTOR3 dir;
                p->Get2DDir(&dir);
                const MTH_VECTOR3 blast{p->Position.x + kBlastAhead * dir.x,
                                        p->Position.y + kBlastAhead * dir.y,
                                        p->Position.z + kBlastUp + kBlastAhead * dir.z};
                // The balls go before the blast, and their null slots stop PlasmaUpdate from
                // sending to them.
                DestroyBalls();
                Hps::SpawnExplode0(blast, kBlastDamage, 16, 1);
                sQENOBJECT* self = object;
                // The player must not collide while the blast looks for targets around it. The old
                // bit is put back afterwards instead of just being cleared, so a player who did
                // not collide before still does not.
                const uint32_t wasNoCollide = self->Flags & BHV_OBFLAG_NOCOLLIDE;
                self->Flags |= BHV_OBFLAG_NOCOLLIDE;
                zvbuShootInRange(self, blast, kBlastDamage, kBlastRange, kBlastKillRange, nullptr);
                self->Flags = (self->Flags & ~uint32_t(BHV_OBFLAG_NOCOLLIDE)) | wasNoCollide;
            }
            SpawnParticle(p->Position, HeightInit);
            break;
        }
        default:
            Timer += kTickTime;
            if (Timer >= kLandTime) {
                time = duration;
                State = kFinished;
            } else {
                // Timer runs from 0 to 0.5 here, so the animation goes from its middle to its end:
                // Timer 0.25 gives three quarters of the duration.
                time = duration * (Timer + 0.5f);
            }
            break;
    }
    if (a) {
        a->Time = time;
    }
    // Half a sine wave over the animation: no rise at its start, HeightMax at its middle and the
    // starting height again at its end. The test keeps a zero duration out of the division.
    if (duration > 0.0f) {
        p->Position.z = HeightInit + std::sin(time / duration * kPi) * HeightMax;
    }
    return 0;
}

// Moves the balls to where the hands are now and repeats the last colour and radius. One
// remembered pair is enough, because Update60 gives both balls the same values.
void ZVBhv_PlayerState_Fusion::PlasmaUpdate() {
    if (!pPlasma[0] || !pPlasma[1]) {
        return;
    }
    ZVBhv_Player* p = player;
    for (int k = 0; k < 2; ++k) {
        MTH_VECTOR3 at;
        sMTHMATRIX43 m;
        p->GetNodePosition(kHandNodes[k], &at, 1, 0);
        p->GetNodeMatrix(kHandNodes[k], &m);
        PlasmaSet(pPlasma[k], m, lastcol, lastradius);
    }
}

ZVBhv_ProjectilePlasmaCannon* ZVBhv_PlayerState_Fusion::PlasmaInit(const sMTHMATRIX43& m,
                                                                   uint32_t colour, float radius) {
    lastradius = radius;
    lastcol = colour;
    // Row 3 of the hand's matrix is its position.
    MTH_VECTOR3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    ZVBhv_ProjectilePlasmaCannon* ball =
        zvbuSpawnProjectilePlasmaCannon(at, radius, colour, kBallKillRange, kBallRange);
    sQENOBJECT* o = zvbuPlasmaCannonObject(ball);
    // A spawn without an object gives null, and the attack then goes on without this ball.
    if (!o) {
        return nullptr;
    }
    zvbuPlasmaCannonArm(ball, object, kBallDamage, kBallArmedFlag);
    SendPlace(object, o, kPlasmaHold, m, -100.0f);
    return ball;
}

void ZVBhv_PlayerState_Fusion::PlasmaSet(ZVBhv_ProjectilePlasmaCannon* ball, const sMTHMATRIX43& m,
                                         uint32_t colour, float radius) {
    lastradius = radius;
    lastcol = colour;
    sQENOBJECT* o = zvbuPlasmaCannonObject(ball);
    if (!o) {
        return;
    }
    SendPlace(object, o, kPlasmaMove, m, -1.0f);
    qenEV_Send(o, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), object, kPlasmaColour, colour);
    uint32_t bits;
    // The event carries a 32-bit word, so the float travels as its bit pattern and is not
    // converted: 6.0 is sent as 0x40C00000.
    std::memcpy(&bits, &radius, sizeof bits);
    qenEV_Send(o, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), object, kPlasmaRadius, bits);
}

// Callers pass HeightInit as the height, so the dust stays at the level the player rose from while
// he is in the air.
void ZVBhv_PlayerState_Fusion::SpawnParticle(const MTH_VECTOR3& position, float height) {
    auto channel = [](float base, float spread) {
        // With mthRand from 0 to 1, channel(128, 40) gives 108 to 148. The bases and spreads used
        // below stay within a byte, so the shifted channels do not run into each other.
        return uint32_t(int(base + (mthRand() - 0.5f) * spread));
    };
    for (int k = 0; k < 2; ++k) {
        MTH_VECTOR3 at{position.x + (mthRand() - 0.5f) * 12.0f,
                       position.y + (mthRand() - 0.5f) * 12.0f, height};
        MTH_VECTOR3 v{0.0f, 0.0f, 1.0f + 250.0f * mthRand()};
        const float s = 0.25f + 0.3f * mthRand();
        const uint32_t r0 = channel(128, 40), g0 = channel(100, 40), b0 = channel(60, 40);
        const uint32_t r1 = channel(108, 20), g1 = channel(80, 20), b1 = channel(40, 20);
        const uint32_t start = r0 << 24 | g0 << 16 | b0 << 8 | 0xFFu;
        const uint32_t end = r1 << 24 | g1 << 16 | b1 << 8;
        const float angle = mthRand() * kPi;
        const float spin = mthRand() * kPi;
        // Picks one of the eight regions 17 to 24: at mthRand 0.5 the product is cut to 511, 511 %
        // 8 is 7, and the region is 24.
        const int region = int(mthRand() * 1023.0f) % 8 + 17;
        ParticleSystem.AddSmoke(&at, &v, 0.3f, s, s, ZVBHV_PARTSYS_SIZE_LINEAR, start, end, nullptr,
                                0.0f, angle, spin, 0,
                                int(ZVBhv_GameManager::FX[kDustTexture] & 0xFFu), region, -1);
    }
}
