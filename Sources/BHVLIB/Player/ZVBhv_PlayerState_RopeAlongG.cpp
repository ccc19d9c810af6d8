/*
 * Drives the player through a rope throw at a wall and what follows on the rope, as a state
 * machine stepped once per tick by Update60. Init fixes the anchor, the rope's greatest length,
 * the point at the wall and the random throw curve; SubState then runs from throw through
 * straighten, carry and arrival to the hang, from which input leads to climbing or rappelling.
 * RopeUpdate shapes the rope segments around the hands from GripMode and GripTimer, which the
 * substate handlers set before they call it. The state ends in a pull-up that hands over to
 * StateClimb or a letting go that hands over to StateFallS. The rope body belongs to the player
 * and can vanish, so each use fetches it through Body and checks it for null.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_RopeAlongG.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "BHVLIB/Player/ZVBhv_AnimStack.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerAnim.h"
#include "BHVLIB/ZVBhv_DynamicBodySegment.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

using mth::add;
using mth::length;
using mth::scale;
using mth::sub;

// Words 1110 to 1115 come in pairs for PushPaced, the rate first and then the speed. The speed
// word of a pair is also used as the vertical velocity, so changing it alters both the animation's
// pace and the player's movement.
constexpr int kWordClimbRate = 1110;
constexpr int kWordClimbSpeed = 1111;
constexpr int kWordRappelRate = 1112;
constexpr int kWordRappelSpeed = 1113;
constexpr int kWordFastRate = 1114;
constexpr int kWordFastSpeed = 1115;
constexpr int kWordStandHeight = PLRSET_VOLUME_STAND + 1;
constexpr int kWordFloorClearance = 1485;
constexpr int kWordLongestRope = 1487;
constexpr int kWordThrowTime = 1489;
constexpr int kWordStraightTime = 1490;
constexpr int kWordAlignRange = 1493;
constexpr int kWordAlignSpeedIn = 1494;
constexpr int kWordAlignSpeedOut = 1495;
constexpr int kWordAlignStep = 1496;
constexpr int kWordBelowHands = 1498;
constexpr int kWordGripTime5 = 1500; // 1500 to 1503: the grip modes 5 to 8
constexpr int kWordTopHeight = 1504;
constexpr int kWordRappelSmoothing = 1505;

constexpr int kThrowHand = 4;
constexpr int kOtherHand = 3;

// Multiplies distance times the throw time word, so the word is the time for 40 units of rope:
// with 0.1 in the word, an anchor 200 units away takes 0.1 * 200 * 0.025 = 0.5.
constexpr float kThrowUnit = 0.025f;
constexpr float kBlendIn = 0.4f;
constexpr float kRopeCameraBlend = 0.05f;
// Init writes this into word 1498 and RopeUpdate also uses it as that word's fallback, so both
// paths leave the same length below the hands.
constexpr float kBelowHandsAtThrow = 18.0f;
// The ray for the floor starts this far back from the anchor, the wall point this far.
constexpr float kFloorBack = 3.5f;
constexpr float kWallBack = 3.0f;
constexpr float kFloorMargin = 7.0f;
constexpr float kCarrySpeed = 150.0f;
constexpr float kHangStep = 0.5f;
// The rappel ends while this much rope is still left below the upper hand.
constexpr float kRopeEndRoom = 7.0f;
// A corner climb stops this far below the anchor and returns to the hang; a climb to a ledge uses
// word 1504 and goes on to the pull-up.
constexpr float kCornerTop = 17.0f;
constexpr float kLedgeDrop = 17.45f;
constexpr float kWallPush = 0.25f;
constexpr float kShutBack = 0.5f;
constexpr float kSpiralMin = 6.0f;
constexpr float kSpiralSpread = 3.0f;

float Rand() {
    return mthRand();
}

MTH_VECTOR3 HandPos(ZVBhv_Player* p, int node) {
    MTH_VECTOR3 at{};
    p->GetHandPos(node, &at, 0);
    return at;
}

// A vector of zero, infinite or NaN length gives the zero vector, so callers can pass a degenerate
// direction without a check of their own.
MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = length(v);
    return l > 0.0f && std::isfinite(l) ? scale(v, 1.0f / l) : MTH_VECTOR3{};
}

MTH_VECTOR3 Cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Clears the simulated flag along with setting the position, so that the segment stays where the
// hand puts it. Grip sets the flag again on segments that are to swing freely.
void Place(sZVBHVDYNAMICPART& part, const MTH_VECTOR3& at) {
    part.Position = at;
    part.Flags &= ~uint32_t(ZVBHV_DYNPART_SIMULATED);
}

} // namespace

float ZVBhv_PlayerState_RopeAlongG::TrailAngle = 0.0f;

ZVBhv_DynamicBodySegment* ZVBhv_PlayerState_RopeAlongG::Body() {
    return plrRopeBody(player, Rope);
}

int ZVBhv_PlayerState_RopeAlongG::SegmentCount() {
    return plrRopeSegmentCount(player, Body(), Traced, "ZVBhv_PlayerState_RopeAlongG");
}

float ZVBhv_PlayerState_RopeAlongG::Word(int word, float fallback) {
    return plrRopeWord(player, word, fallback, Traced, "ZVBhv_PlayerState_RopeAlongG");
}

// Built anew for each call, so a rope body that has gone gives a null body and zero segments.
// PreviousTip goes in by address because it must carry over from one tick to the next, and the
// state pointer goes along because a lambda used as a plain function pointer cannot capture it.
sZVBHVPLRROPETHROW ZVBhv_PlayerState_RopeAlongG::ThrowView() {
    ZVBhv_DynamicBodySegment* body = Body();
    // The smoke spirals around the tip's path.
    const auto trail = [](void* state, const MTH_VECTOR3& at, float t, const MTH_VECTOR3& u) {
        // Advances by one tick for each particle and wraps at a full turn, which keeps the value
        // small however many throws share it.
        TrailAngle = std::fmod(TrailAngle + PLR_TICK, PLR_TWOPI);
        // When u is zero or vertical this cross product is zero, so side and w are zero too. As v
        // has no z part, the particle then gets no velocity at all.
        const MTH_VECTOR3 side = Unit(Cross({0.0f, 0.0f, 1.0f}, u));
        const MTH_VECTOR3 w = Unit(Cross(u, side));
        // Halves the spiral's speed over the throw: with a random value of 0.5 the amplitude is 3
        // * 0.5 + 6 = 7.5 at t = 0 and 3.75 at t = 1.
        const float fade = 1.0f - 0.5f * t;
        const float r1 = Rand(), r2 = Rand();
        const MTH_VECTOR3 v{std::sin(TrailAngle) * (kSpiralSpread * r1 + kSpiralMin) * fade,
                            std::cos(TrailAngle) * (kSpiralSpread * r2 + kSpiralMin) * fade, 0.0f};
        const MTH_VECTOR3 velocity{Dot(v, side), Dot(v, w), Dot(v, u)};
        static_cast<ZVBhv_PlayerState_RopeAlongG*>(state)->SpawnParticles(at, &velocity);
    };
    return {player, body, body ? SegmentCount() : 0, Action.Anchor, &PreviousTip, trail, this};
}

void ZVBhv_PlayerState_RopeAlongG::SetRopeThrowCurve(float t, float h, float ax, float ay, float bx,
                                                     float by, float k) {
    plrRopeThrowCurve(ThrowView(), t, h, ax, ay, bx, by, k);
}

// Uses the height and offsets Init stored, the same ones Update60 gives to the throw, so the
// straightening starts from the very curve the throw ended on.
void ZVBhv_PlayerState_RopeAlongG::SetRopeStraight(float s) {
    plrRopeStraight(ThrowView(), s, CurveHeight, FirstOffset, SecondOffset);
}

void ZVBhv_PlayerState_RopeAlongG::SpawnParticles(const MTH_VECTOR3& at,
                                                  const MTH_VECTOR3* velocity) {
    MTH_VECTOR3 position = at;
    // A null velocity gives smoke that stands still.
    MTH_VECTOR3 v = velocity ? *velocity : MTH_VECTOR3{};
    MTH_VECTOR3 none{};
    const float lifetime = 0.8f + 0.2f * Rand();
    const float endSize = 1.5f + 0.4f * Rand();
    ParticleSystem.AddSmoke(&position, &v, lifetime, 0.0f, endSize, ZVBHV_PARTSYS_SIZE_LINEAR,
                            0x0000FF20u, 0xFF00FF00u, &none, 0.0f, 0.0f, 0.0f, 0x200,
                            ZVBhv_GameManager::GetFXByte(0), 11, -1);
}

// --- Entry and exit -----------------------------------------------------------------------------

int ZVBhv_PlayerState_RopeAlongG::CheckConditions() {
    ZVBhv_Player* p = player;
    if (!p->CondRopeAlongPossible.IsTrue()) {
        return 1;
    }
    // The hands hold the first two segments: without a third there is no rope to hang.
    const ZVBhv_DynamicBodySegment* body = p->pRope;
    // Zero means the state may be entered. The player's own pointer is read here, not Body(),
    // because Rope is only taken over in Init, which runs after this test.
    return body && body->Parts && body->PartCount >= 3 ? 0 : 1;
}

// Needs Action and the loaded settings, so Init calls it after both. It sets the rope's greatest
// length and plans the carry: WallPoint is its end, StartPosition its beginning.
void ZVBhv_PlayerState_RopeAlongG::SetRopeMaxSize() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 a = Action.Anchor;
    const MTH_VECTOR3& d = Action.Direction;
    MTH_VECTOR3 from = sub(a, scale(d, kFloorBack));
    // One unit straight down, so the ray's parameter can be used below as a distance to the floor.
    MTH_VECTOR3 below{from.x, from.y, from.z - 1.0f};
    sQENHITRAY ray;
    qenGC_InitHitRay(&ray, 0, &from, &below, 0xFFFFFFFFu, p->GetObject());
    qenGC_FindHitRay(&ray);
    const float stand = Word(kWordStandHeight, 0.0f);
    // Keeps the hanging player clear of the floor. With the floor 200 below, a clearance of 10 and
    // a standing height of 40 the rope may be 200 - 10 - 40 - 7 = 143 long, unless the
    // longest-rope word is smaller.
    MaxRopeLength = std::min(ray.BestParam - Word(kWordFloorClearance, 0.0f) - stand - kFloorMargin,
                             Word(kWordLongestRope, 0.0f));
    MaxRopeLengthCopy = MaxRopeLength;
    // The carry ends a standing height above the player's present height, or higher up if the rope
    // is too short to reach down that far.
    const float drop = std::min(a.z - p->Position.z - stand, MaxRopeLength);
    WallPoint = sub(a, scale(d, kWallBack));
    WallPoint.z -= drop;
    StartPosition = p->Position;
    TravelTime = 0.0f;
    // Carry time at a fixed speed: 300 units at 150 take 2.
    TravelDuration = length(sub(StartPosition, WallPoint)) / kCarrySpeed;
}

int ZVBhv_PlayerState_RopeAlongG::Init() {
    ZVBhv_Player* p = player;
    // Cleared before the first settings word is read, so that each entry can trace its bad values
    // once more.
    Traced = 0;
    Flags = (p->StatusFlags & PLR_STATUS_CAN_ROPEALONG2) ? ZVBHV_PLR_ROPEALONG_CORNER : 0u;
    LoadSettings(ZVBHV_PLR_SETTING_ROPEALONGG);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);

    // Taken now, so that a later record does not move the anchor.
    const sBHLACTIONINFO* record = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
    Action.Anchor = record->ActionRay.HitPoint;
    Action.Direction = record->ActionRay.HitNormal;
    SetRopeMaxSize();

    // Must come before SegmentCount and Body, which both work through this copy.
    Rope = p->pRope;
    const MTH_VECTOR3 h = HandPos(p, kThrowHand);
    PreviousTip = h;
    const int n = SegmentCount();
    if (ZVBhv_DynamicBodySegment* body = Body(); body && n > 0) {
        // Gathers the whole rope in the throwing hand with no length, so the throw starts from a
        // single point.
        for (int i = 0; i < n; ++i) {
            body->Parts[i].Position = h;
            body->Parts[i].Length = 0.0f;
        }
    }
    const MTH_VECTOR3 d = sub(h, Action.Anchor);
    const float dist = length(d);
    const float hd = std::sqrt(d.x * d.x + d.y * d.y);
    ThrowDuration = Word(kWordThrowTime, 0.0f) * dist * kThrowUnit;
    StraightDuration = Word(kWordStraightTime, 0.0f);
    // The curve scales with the horizontal distance. At 100 units, random values from 0 to 1 give
    // a height of 20 to 40, first offsets within 25 either way and second offsets within 37.5.
    CurveHeight = 0.2f * hd * (1.0f + Rand());
    const float q = 0.5f * hd;
    FirstOffset[0] = (Rand() - 0.5f) * q;
    FirstOffset[1] = (Rand() - 0.5f) * q;
    SecondOffset[0] = (Rand() - 0.5f) * q * 1.5f;
    SecondOffset[1] = (Rand() - 0.5f) * q * 1.5f;

    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(Word(kWordAlignSpeedIn, 0.0f), Word(kWordAlignStep, 0.0f),
                                  Word(kWordAlignRange, 0.0f));
    p->Velocity = {0.0f, 0.0f, 0.0f};
    SubStateTime = 0.0f;
    SubState = ZVBHV_PLR_ROPEALONG_THROW;

    // Static, so the address handed to the camera stays valid after Init returns.
    static float blend = kRopeCameraBlend;
    p->Camera.SetState(ZVBHV_PLR_CAM_ROPE, &blend);
    p->RopeState = PLR_ROPE_ALONG;
    // Input focus is given back by Arriving once its animation ends, or by Shut if the state is
    // left earlier.
    SetFocus(0);
    ResetCameraViewFlags();

    // Comes after LoadSettings, which would otherwise be free to replace the value. RopeUpdate
    // reads it when it first shapes the rope.
    p->GetSettings().SetFloat(kWordBelowHands, kBelowHandsAtThrow);
    p->Sound.utlPushTakeOff();
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    // The counterpart of Update60, which clears this flag when the carry begins so that the player
    // can leave the ground.
    p->StatusFlags |= PLR_STATUS_FLOORSNAP;
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(Word(kWordAlignSpeedOut, 0.0f), Word(kWordAlignStep, 0.0f),
                                  Word(kWordAlignRange, 0.0f));
    p->RopeState = PLR_ROPE_RELEASED;
    if (ZVBhv_DynamicBodySegment* body = Body()) {
        if (sQENOBJECT* o = body->GetObject()) {
            MTH_VECTOR3 at = sub(Action.Anchor, scale(Action.Direction, kShutBack));
            o->pVTable->SetPosition(o, &at);
        }
    }
    // Left before the hang began (a reset, a script), the player would keep no input for the
    // rest of the level: give back what the arrival would have.
    if (SubState < ZVBHV_PLR_ROPEALONG_HANG) {
        // The test relies on the enum's order: throw, straighten, carry and arrive are 0 to 3,
        // while in every later substate Arriving has already returned the focus.
        SetFocus(1);
    }
    ResetCameraViewFlags();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    return 0;
}

// --- The rope -----------------------------------------------------------------------------------

void ZVBhv_PlayerState_RopeAlongG::Grip(int n, const MTH_VECTOR3& upper, const MTH_VECTOR3* lower,
                                        float limit, ZVBHV_PLR_ROPEALONG_GRIP next) {
    // Measured even when the rope body has gone, because Rappelling compares it with RopeLength to
    // find the rope's end.
    GripLength = length(sub(upper, Action.Anchor));
    ZVBhv_DynamicBodySegment* body = Body();
    if (body && n > 0) {
        sZVBHVDYNAMICPART* parts = body->Parts;
        Place(parts[0], upper);
        if (lower) {
            if (n > 1) {
                Place(parts[1], *lower);
            }
            // The piece between the hands is held: the rest shares what hangs below.
            const float piece =
                n > 2 ? (RopeLength - GripLength - length(sub(*lower, upper))) / float(n - 2)
                      : 0.0f;
            for (int i = 2; i < n; ++i) {
                parts[i].Flags |= ZVBHV_DYNPART_SIMULATED;
                parts[i].Length = piece;
            }
        } else {
            // With one hand holding, segment 1 is let go as well and swings with the rest, so the
            // length is shared among n - 1 pieces.
            const float piece = n > 1 ? (RopeLength - GripLength) / float(n - 1) : 0.0f;
            for (int i = 1; i < n; ++i) {
                parts[i].Flags |= ZVBHV_DYNPART_SIMULATED;
                parts[i].Length = piece;
            }
        }
    }
    // Tested after the shaping, so the next grip takes effect on the following call. A timer just
    // set to zero never passes a limit of zero or more.
    if (GripTimer > limit) {
        GripTimer = 0.0f;
        GripMode = next;
    }
}

void ZVBhv_PlayerState_RopeAlongG::RopeUpdate() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 h4 = HandPos(p, kThrowHand);
    const MTH_VECTOR3 h3 = HandPos(p, kOtherHand);
    const MTH_VECTOR3& a = Action.Anchor;
    const int n = SegmentCount();
    ZVBhv_DynamicBodySegment* body = Body();
    const auto limit = [&](int mode) {
        // Modes 5 to 8 map to words 1500 to 1503: mode 7 reads 1500 + 7 - 5 = 1502.
        return Word(kWordGripTime5 + mode - ZVBHV_PLR_ROPEALONG_GRIP_BOTH4, 0.0f);
    };
    switch (GripMode) {
        case ZVBHV_PLR_ROPEALONG_GRIP_FIRST: {
            GripTimer = 0.0f;
            GripLength = length(sub(h4, a));
            const float below = Word(kWordBelowHands, kBelowHandsAtThrow);
            // The rope is at least long enough to leave the below-hands length free: with the hand
            // 90 below the anchor, 18 below the hands and a maximum of 80 it becomes 108.
            RopeLength = std::max(GripLength + below, MaxRopeLengthCopy);
            if (body && n > 0) {
                sZVBHVDYNAMICPART* parts = body->Parts;
                Place(parts[0], h4);
                parts[0].Length = GripLength;
                parts[0].Flags |= ZVBHV_DYNPART_DRAWN;
                body->SegFlags =
                    (body->SegFlags & ~uint32_t(ZVBHV_DYNSEG_FROZEN)) | ZVBHV_DYNSEG_VISIBLE;
                if (n > 1) {
                    Place(parts[1], h3);
                    parts[1].Flags |= ZVBHV_DYNPART_DRAWN;
                }
                // Lays only the short stretch below the hands, and the max avoids a division by
                // zero for a single segment. With 18 below, hands 6 apart and 11 segments a piece
                // is 12 / 10 = 1.2. The next call, in the both-hands grip, spreads the full rope
                // length and turns the simulation on.
                const float piece = (below - length(sub(h3, h4))) / float(std::max(n - 1, 1));
                const float mass = Word(PLRSET_ROPE_SEGMENT_MASS, 0.0f);
                for (int i = 2; i < n; ++i) {
                    Place(parts[i], {h3.x, h3.y, h3.z - piece * float(i - 1)});
                    parts[i].Flags |= ZVBHV_DYNPART_DRAWN;
                    parts[i].Length = piece;
                    parts[i].Mass = mass;
                }
            }
            GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
            break;
        }
        case ZVBHV_PLR_ROPEALONG_GRIP_BOTH4:
            Grip(n, h4, &h3, limit(GripMode), ZVBHV_PLR_ROPEALONG_GRIP_HAND4);
            break;
        case ZVBHV_PLR_ROPEALONG_GRIP_HAND4:
            Grip(n, h4, nullptr, limit(GripMode), ZVBHV_PLR_ROPEALONG_GRIP_BOTH3);
            break;
        case ZVBHV_PLR_ROPEALONG_GRIP_BOTH3:
            Grip(n, h3, &h4, limit(GripMode), ZVBHV_PLR_ROPEALONG_GRIP_HAND3);
            break;
        case ZVBHV_PLR_ROPEALONG_GRIP_HAND3:
            Grip(n, h3, nullptr, limit(GripMode), ZVBHV_PLR_ROPEALONG_GRIP_BOTH4);
            break;
        default:
            break;
    }
    // Runs on every call, so handlers that must hold their grip set the timer to zero just before
    // calling. Climbing does so only when its animation starts, which is what lets the hands
    // alternate.
    GripTimer += PLR_TICK;
}

int ZVBhv_PlayerState_RopeAlongG::GetRange(float value) {
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    // The count is the script's: at most the table's bounds are read.
    const int32_t count = int32_t(s.Word(PLRSET_RANGE_WALLROPE + PLRSET_RANGE_BOUNDS));
    const int n = std::min(count, int32_t(PLRSET_RANGE_BOUNDS));
    // Entry 0 of the table is not compared. With a count of 3, a value up to entry 1 gives 0, one
    // up to entry 2 gives 1, and a larger one gives -1.
    for (int i = 1; i < n; ++i) {
        if (value <= s.Float(PLRSET_RANGE_WALLROPE + i)) {
            return i - 1;
        }
    }
    return -1;
}

void ZVBhv_PlayerState_RopeAlongG::UpdatePosition() {
    ZVBhv_Player* p = player;
    p->UpdatePosition();
    // Taken after the player's own step, so a push that does not fit is undone without losing the
    // climb or rappel movement.
    const MTH_VECTOR3 kept = p->Position;
    const sMTHMATRIX43& m = p->VtGetXFormPtr()->Ref;
    p->Position = add(p->Position, scale({m.m[1][0], m.m[1][1], m.m[1][2]}, kWallPush));
    if (!p->CondCheckVolume.IsTrue(reinterpret_cast<void*>(intptr_t(ZVBHV_PLR_VOLUME_ROPE)))) {
        p->Position = kept;
    }
}

// --- The tick -----------------------------------------------------------------------------------

sZVBHVPLRANMANIM_DATA* ZVBhv_PlayerState_RopeAlongG::Push(uint32_t id, uint32_t flags) {
    return PushAnim(id, kBlendIn, flags);
}

sZVBHVPLRANMANIM_DATA* ZVBhv_PlayerState_RopeAlongG::PushPaced(uint32_t id, int rateWord,
                                                               int speedWord) {
    return anim->PushAnimStack(id, kBlendIn, ZVBHV_ANM_PUSH_LOOP, -1.0f, 1.0f, 1.0f,
                               Word(rateWord, -1.0f), Word(speedWord, -1.0f), 0.0f, nullptr);
}

int ZVBhv_PlayerState_RopeAlongG::Arriving() {
    if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_ARRIVE)) {
        Push(ZVBHV_PLR_ANIM_WALLROPE_ARRIVE, 0);
        GripMode = ZVBHV_PLR_ROPEALONG_GRIP_FIRST;
        // This call lays the rope and switches to the both-hands grip; the one at the end of the
        // method then shapes it again in the same tick, so the free segments are simulated from
        // the start.
        RopeUpdate();
    } else if (HeadAnimEnded()) {
        SubState = ZVBHV_PLR_ROPEALONG_HANG;
        SetFocus(1);
        return 0;
    }
    GripTimer = 0.0f;
    RopeUpdate();
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::Hanging() {
    ZVBhv_Player* p = player;
    if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_HANG)) {
        Push(ZVBHV_PLR_ANIM_WALLROPE_HANG, ZVBHV_ANM_PUSH_LOOP);
        GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
    }
    if (p->CondMoveForwardPressed.IsTrue()) {
        // Without this check a player at a corner's top would start a climb that has nowhere to
        // go. Rappelling stays possible there.
        const bool atCornerTop = (Flags & ZVBHV_PLR_ROPEALONG_CORNER) &&
                                 Action.Anchor.z - p->Position.z <= Word(kWordTopHeight, 0.0f);
        if (!atCornerTop) {
            SubState = ZVBHV_PLR_ROPEALONG_CLIMB;
        }
    } else if (p->CondMoveBackwardPressed.IsTrue()) {
        SubState = ZVBHV_PLR_ROPEALONG_RAPPEL;
    }
    GripTimer = 0.0f;
    RopeUpdate();
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::Climbing() {
    ZVBhv_Player* p = player;
    const float below = Action.Anchor.z - p->Position.z;
    // The height is tested before the input, so a player who reaches the top goes on to the
    // pull-up even if forward is released in that tick.
    if (!(Flags & ZVBHV_PLR_ROPEALONG_CORNER)) {
        if (below <= Word(kWordTopHeight, 0.0f)) {
            SubState = ZVBHV_PLR_ROPEALONG_PULLUP;
            return 0;
        }
    } else if (below <= kCornerTop) {
        SubState = ZVBHV_PLR_ROPEALONG_HANG;
        return 0;
    }
    if (!p->CondMoveForwardPressed.IsTrue()) {
        SubState = ZVBHV_PLR_ROPEALONG_HANG;
        return 0;
    }
    if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_CLIMB)) {
        PushPaced(ZVBHV_PLR_ANIM_WALLROPE_CLIMB, kWordClimbRate, kWordClimbSpeed);
        // Set only when the animation starts; the velocity then stays for the whole climb, and
        // UpdatePosition applies it each tick.
        p->Velocity.z = Word(kWordClimbSpeed, 0.0f);
        GripTimer = 0.0f;
        GripMode = ZVBHV_PLR_ROPEALONG_GRIP_HAND4;
    }
    RopeUpdate();
    UpdatePosition();
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::Rappelling() {
    ZVBhv_Player* p = player;
    if (!p->CondMoveBackwardPressed.IsTrue()) {
        SubState = ZVBHV_PLR_ROPEALONG_HANG;
        return 0;
    }
    SetVelUnit(Word(kWordRappelSmoothing, 1.0f));
    // Ranges 0 and 1 are the slow and the fast rappel. Comparing the head animation means that
    // speed and grip are set only on a change between them.
    switch (GetRange(p->VelUnit)) {
        case 0:
            if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_RAPPEL)) {
                PushPaced(ZVBHV_PLR_ANIM_WALLROPE_RAPPEL, kWordRappelRate, kWordRappelSpeed);
                p->Velocity.z = -Word(kWordRappelSpeed, 0.0f);
                GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
            }
            break;
        case 1:
            if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_RAPPEL_FAST)) {
                PushPaced(ZVBHV_PLR_ANIM_WALLROPE_RAPPEL_FAST, kWordFastRate, kWordFastSpeed);
                p->Velocity.z = -Word(kWordFastSpeed, 0.0f);
                GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
            }
            break;
        default:
            hlpERROR("\"Unkown Range!!\"");
            break;
    }
    GripTimer = 0.0f;
    RopeUpdate();
    UpdatePosition();
    // GripLength comes from the RopeUpdate above, measured before this tick's move. With a rope of
    // 100 the player lets go once the upper hand is 93 or more from the anchor.
    if (RopeLength <= GripLength + kRopeEndRoom) {
        SubState = ZVBHV_PLR_ROPEALONG_LETGO;
        GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
    }
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::PullingUp() {
    ZVBhv_Player* p = player;
    if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_PULLUP)) {
        Push(ZVBHV_PLR_ANIM_WALLROPE_PULLUP, 0);
    } else if (HeadAnimEnded()) {
        // The hands reach the ledge: the body hangs below the anchor as the ledge state holds it.
        const sMTHMATRIX43& m = p->VtGetXFormPtr()->Ref;
        // Scaled by the z part of the body's up axis: upright it is 1, so an anchor at 300 puts
        // the player at 282.55, and a tilted body hangs closer to the anchor. It is set before the
        // climb's conditions are tested, since they should see the final position.
        p->Position.z = Action.Anchor.z - kLedgeDrop * m.m[2][2];
        if (p->StateClimb.CheckConditions() == 0) {
            p->SetState(&p->StateClimb, 0);
            // Returns at once, because the player is now in another state and the rope must not be
            // shaped from here any more.
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        hlpERROR("\"End of Move Rope Along is corrupted!!\"");
    }
    GripTimer = 0.0f;
    RopeUpdate();
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::LettingGo() {
    ZVBhv_Player* p = player;
    if (HeadAnimId() != int(ZVBHV_PLR_ANIM_WALLROPE_LETGO)) {
        Push(ZVBHV_PLR_ANIM_WALLROPE_LETGO, 0);
    } else if (HeadAnimEnded()) {
        const sMTHMATRIX43& m = p->VtGetXFormPtr()->Ref;
        // Replaces the downward speed left from the rappel with one unit along the body's second
        // axis, before the fall takes over.
        p->Velocity = {m.m[1][0], m.m[1][1], m.m[1][2]};
        if (p->StateFallS.CheckConditions() == 0) {
            p->SetState(&p->StateFallS, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        hlpERROR("\"End of Move Rope Along is corrupted!!\"");
        return 0;
    }
    GripTimer = 0.0f;
    GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
    RopeUpdate();
    return 0;
}

int ZVBhv_PlayerState_RopeAlongG::Update60() {
    ZVBhv_Player* p = player;
    p->ControlFlags |= PLR_CONTROL_NOSHADOW;
    SetCameraViewFlags();
    SubStateTime += PLR_TICK;
    ManageGetShot();
    // Death makes the player let go only from the hang, climb and rappel, values 4 to 6. Earlier
    // substates run on until the hang and are caught there; a pull-up or a letting go finishes by
    // itself.
    if (p->IsDead() && SubState >= ZVBHV_PLR_ROPEALONG_HANG &&
        SubState <= ZVBHV_PLR_ROPEALONG_RAPPEL) {
        GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
        SubState = ZVBHV_PLR_ROPEALONG_LETGO;
    }
    switch (SubState) {
        case ZVBHV_PLR_ROPEALONG_THROW:
            p->Camera.Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
            if (SubStateTime <= ThrowDuration) {
                SetRopeThrowCurve(ThrowDuration > 0.0f ? SubStateTime / ThrowDuration : 1.0f,
                                  CurveHeight, FirstOffset[0], FirstOffset[1], SecondOffset[0],
                                  SecondOffset[1], 1.0f);
                return 0;
            }
            // Reset before falling through, so the straightening begins at s = 0 in the same tick
            // and the rope is placed without a gap.
            SubStateTime = 0.0f;
            SubState = ZVBHV_PLR_ROPEALONG_STRAIGHTEN;
            [[fallthrough]];
        case ZVBHV_PLR_ROPEALONG_STRAIGHTEN: {
            p->Camera.Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
            if (SubStateTime <= StraightDuration) {
                // With a straightening time of zero the tick that falls through compares 0 <= 0
                // and gets here; the guard then gives 1 instead of dividing 0 by 0.
                SetRopeStraight(StraightDuration > 0.0f ? SubStateTime / StraightDuration : 1.0f);
                return 0;
            }
            p->Volume.Set(ZVBHV_PLR_VOLUME_ROPE);
            // The last timed step can stop short of 1, so the rope is made fully straight before
            // the hands take it.
            SetRopeStraight(1.0f);
            SubStateTime = 0.0f;
            PushAnim(ZVBHV_PLR_ANIM_ROPE_THROW, 0.0f, 0);
            p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
            SubState = ZVBHV_PLR_ROPEALONG_CARRY;
            p->StatusFlags &= ~uint32_t(PLR_STATUS_FLOORSNAP);

            const int n = SegmentCount();
            if (ZVBhv_DynamicBodySegment* body = Body(); body && n > 0) {
                body->SegFlags =
                    (body->SegFlags & ~uint32_t(ZVBHV_DYNSEG_FROZEN)) | ZVBHV_DYNSEG_VISIBLE;
                const MTH_VECTOR3 h4 = HandPos(p, kThrowHand), h3 = HandPos(p, kOtherHand);
                sZVBHVDYNAMICPART* parts = body->Parts;
                Place(parts[0], h4);
                parts[0].Flags |= ZVBHV_DYNPART_DRAWN;
                if (n > 1) {
                    Place(parts[1], h3);
                    parts[1].Flags |= ZVBHV_DYNPART_DRAWN;
                }
                const float mass = Word(PLRSET_ROPE_SEGMENT_MASS, 0.0f);
                // The free segments start half a unit apart below the other hand: segment 2 at
                // 0.5, segment 3 at 1.0 and so on. They are simulated from here, while the first
                // two follow the hands.
                for (int i = 2; i < n; ++i) {
                    parts[i].Position = {h3.x, h3.y, h3.z - kHangStep * float(i - 1)};
                    parts[i].Flags |= ZVBHV_DYNPART_DRAWN | ZVBHV_DYNPART_SIMULATED;
                    parts[i].Length = kHangStep;
                    parts[i].Mass = mass;
                }
            }
            GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
            // The turn to the wall takes as long as the carry for a whole circle.
            float facing = 0.0f;
            // An anchor direction with no horizontal part gives no facing, and the player then
            // keeps the present one.
            if (plrRopeFacing(Action.Direction, &facing)) {
                p->LerpXYAngle(facing, TravelDuration, 1);
            }
            [[fallthrough]];
        }
        case ZVBHV_PLR_ROPEALONG_CARRY: {
            p->Camera.Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
            p->Update60XYAngle(1.0f);
            TravelTime += PLR_TICK;
            // A carry of no length (or none that is a number) has arrived at once.
            if (!(TravelTime <= TravelDuration)) {
                SubState = ZVBHV_PLR_ROPEALONG_ARRIVE;
                return 0;
            }
            // Worked out from the start point each tick instead of added up, so no error gathers:
            // 0.5 into a carry of 2 is a quarter of the way.
            const MTH_VECTOR3 at = add(
                StartPosition, scale(sub(WallPoint, StartPosition), TravelTime / TravelDuration));
            // Both positions are set together, so the carry leaves no difference between them that
            // could read as movement.
            p->Position = p->PrevPosition = at;
            const int n = SegmentCount();
            if (ZVBhv_DynamicBodySegment* body = Body(); body && n > 0) {
                // The hands move with the player, so the two held segments are put back into them
                // on every tick of the carry.
                body->Parts[0].Position = HandPos(p, kThrowHand);
                if (n > 1) {
                    body->Parts[1].Position = HandPos(p, kOtherHand);
                }
            }
            return 0;
        }
        case ZVBHV_PLR_ROPEALONG_ARRIVE:
            return Arriving();
        case ZVBHV_PLR_ROPEALONG_HANG:
            return Hanging();
        case ZVBHV_PLR_ROPEALONG_CLIMB:
            return Climbing();
        case ZVBHV_PLR_ROPEALONG_RAPPEL:
            return Rappelling();
        case ZVBHV_PLR_ROPEALONG_PULLUP:
            return PullingUp();
        case ZVBHV_PLR_ROPEALONG_LETGO:
            return LettingGo();
        default:
            hlpERROR("\"Unkown State!!\"");
            return 0;
    }
}
