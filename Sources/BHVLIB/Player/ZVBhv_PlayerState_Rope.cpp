/*
 * Throws a rope at an anchor, pulls the player up to it and lets them hang. Init gathers the rope
 * at the hand and fixes the shape and duration of the throw; the ManageState methods then carry
 * out throw, straightening, drag and hang, where 1 means the phase goes on and 0 that it is over.
 * SubStateTime is the clock they share, set back to zero when the drag begins. The free plrRope
 * functions take their rope as parameters, and ThrowView packs this state for them.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Rope.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerAnim.h"
#include "BHVLIB/ZVBhv_DynamicBodySegment.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"

namespace {

using mth::add;
using mth::length;
using mth::scale;
using mth::sub;

constexpr int kWordThrowTime = 1489;
constexpr int kWordStraightTime = 1490;
constexpr int kWordTurnTime = 1497;

constexpr int kThrowHand = 4;
constexpr int kOtherHand = 3;
constexpr int kNoHandNode = 2;
constexpr int kThroughNode = 1;

// Word 1489 counts the throw in 1/40 s per unit of distance.
constexpr float kThrowUnit = 0.025f;
constexpr float kPullSpeed = 180.0f;
constexpr float kBlendIn = 0.4f;
// The camera keeps a pointer to its blend rate until it has copied it.
constexpr float kRopeCameraBlend = 0.05f;
constexpr float kTrailStep = 10.0f; // particles per unit of the tip's path
constexpr float kTrailSpeed = 8.0f;
constexpr float kSegmentRise = 18.5f;
constexpr float kHangSlack = 20.0f;
constexpr float kGripBlendStep = 0.05f;

constexpr uint32_t kTracedCount = 0x1;
constexpr uint32_t kTracedWord = 0x2;

float Rand() {
    return mthRand();
}

MTH_VECTOR3 HandPos(ZVBhv_Player* p, int node) {
    MTH_VECTOR3 at{};
    p->GetHandPos(node, &at, 0);
    return at;
}

MTH_VECTOR3 NodePos(ZVBhv_Player* p, int node, int relative) {
    MTH_VECTOR3 at{};
    p->GetNodePosition(node, &at, 0, relative);
    return at;
}

float WrapTurn(float a) {
    // fmod keeps the sign of its input, so a negative remainder needs one full turn added to land
    // in the range from 0 up to PLR_TWOPI.
    const float w = std::fmod(a, PLR_TWOPI);
    return w < 0.0f ? w + PLR_TWOPI : w;
}

// The trail's particle count: a tip path that is no number, or a very long one, must neither
// overflow the conversion nor ask for more particles than the pool holds.
unsigned TrailCount(float path) {
    const float n = path * kTrailStep;
    // Written as a negated test so that NaN, which fails each comparison, also gives 1. A path of
    // 0.05 gives 1 particle, and 2.5 gives 25 if the pool holds that many.
    if (!(n >= 1.0f)) {
        return 1;
    }
    if (n >= float(ZVBHV_PARTSYS_PARTICLES)) {
        return unsigned(ZVBHV_PARTSYS_PARTICLES);
    }
    return unsigned(n);
}

} // namespace

ZVBhv_DynamicBodySegment* plrRopeBody(const ZVBhv_Player* p,
                                      ConsolePtr<ZVBhv_DynamicBodySegment>& rope) {
    // Forgets the stored rope once the player holds a different one, so later steps do not move a
    // body that is no longer theirs.
    if (p && rope.get() != p->pRope.get()) {
        rope = nullptr;
    }
    return rope;
}

int plrRopeSegmentCount(ZVBhv_Player* p, const ZVBhv_DynamicBodySegment* body, uint32_t& traced,
                        const char* state) {
    const int wanted = int(p->GetSettings().Word(PLRSET_ROPE_SEGMENTS));
    const int held = body && body->Parts ? int(body->PartCount) : 0;
    // With 30 wanted and 20 held the result is 20; without a body or its parts it is 0, which
    // callers take as no segments to touch.
    const int n = std::clamp(wanted, 0, held);
    // The bit keeps the message to one per state, since the count is asked for repeatedly while
    // the rope is in use.
    if (n != wanted && !(traced & kTracedCount)) {
        traced |= kTracedCount;
        hlpERROR("\"%s\": settings word %d names %d rope segments, the body holds %d: %d used",
                 state, PLRSET_ROPE_SEGMENTS, wanted, held, n);
    }
    return n;
}

float plrRopeWord(ZVBhv_Player* p, int word, float fallback, uint32_t& traced, const char* state) {
    const float v = p->GetSettings().Float(word);
    // An infinite or NaN setting would spread into durations and angles, so the caller's fallback
    // replaces it.
    if (std::isfinite(v)) {
        return v;
    }
    if (!(traced & kTracedWord)) {
        traced |= kTracedWord;
        hlpERROR("\"%s\": settings word %d holds no number, %g used", state, word,
                 double(fallback));
    }
    return fallback;
}

ZVBhv_DynamicBodySegment* ZVBhv_PlayerState_Rope::Body() {
    return plrRopeBody(player, Rope);
}

int ZVBhv_PlayerState_Rope::SegmentCount() {
    return plrRopeSegmentCount(player, Body(), Traced, "ZVBhv_PlayerState_Rope");
}

float ZVBhv_PlayerState_Rope::Word(int word, float fallback) {
    return plrRopeWord(player, word, fallback, Traced, "ZVBhv_PlayerState_Rope");
}

void ZVBhv_PlayerState_Rope::SetRope() {
    Rope = player->pRope;
}

int ZVBhv_PlayerState_Rope::Init() {
    ZVBhv_Player* p = player;
    SetRope();
    const MTH_VECTOR3 h = HandPos(p, kThrowHand);
    PreviousTip = h;
    const int n = SegmentCount();
    // A positive count also proves that Rope and its Parts are set, which is why they are used
    // below without a test.
    if (n > 0) {
        sZVBHVDYNAMICPART* parts = Rope->Parts;
        for (int i = 0; i < n; ++i) {
            parts[i].Position = h;
            parts[i].Length = 0.0f;
        }
    }
    const MTH_VECTOR3& a = Action.Anchor;
    const MTH_VECTOR3 d = sub(h, a);
    const float dist = length(d);
    const float hd = std::sqrt(d.x * d.x + d.y * d.y);
    // A setting of 0.1 and a distance of 400 give 0.1 * 400 * 0.025 = 1 second, so far anchors
    // take longer to reach.
    ThrowDuration = Word(kWordThrowTime, 0.0f) * dist * kThrowUnit;
    StraightDuration = Word(kWordStraightTime, 0.0f);
    PullDuration = dist / kPullSpeed;

    // Drawn once per throw, so the curve keeps its shape from tick to tick. At a horizontal
    // distance of 100, a draw of 0.5 gives a height of 30.
    CurveHeight = 0.2f * hd * (1.0f + Rand());
    const float q = 0.5f * hd;
    // A draw of 0.5 means no sideways shift. At a horizontal distance of 100, a draw of 0.9 shifts
    // the first control point by 20 and the second by 30.
    FirstOffset[0] = (Rand() - 0.5f) * q;
    FirstOffset[1] = (Rand() - 0.5f) * q;
    SecondOffset[0] = (Rand() - 0.5f) * q * 1.5f;
    SecondOffset[1] = (Rand() - 0.5f) * q * 1.5f;

    SubStateTime = 0.0f;
    SubState = 0;
    p->RopeState = PLR_ROPE_ALONG;
    p->Velocity = {0.0f, 0.0f, 0.0f};

    // Static because a local would be gone before the camera reads through the pointer.
    static float blend = kRopeCameraBlend;
    p->Camera.SetState(ZVBHV_PLR_CAM_ROPE, &blend);
    p->Camera.RopeAt = a;
    p->VisualAngle = p->VisualAngleTarget = 0.0f;

    SetFocus(0);
    PushAnim(ZVBHV_PLR_ANIM_ROPE_THROW, kBlendIn, 0);
    return 0;
}

void plrRopeThrowCurve(const sZVBHVPLRROPETHROW& rope, float t, float h, float ax, float ay,
                       float bx, float by, float k) {
    ZVBhv_Player* p = rope.Player;
    const MTH_VECTOR3 hand = HandPos(p, kThrowHand);
    const MTH_VECTOR3 a = rope.Anchor;
    const MTH_VECTOR3 d = sub(a, hand);
    sMTHBEZIER3 curve{};
    curve.P0 = hand;
    curve.P1 = add(add(hand, scale(d, 0.4f)), {ax, ay, h});
    curve.P2 = add(add(hand, scale(d, 0.66f)), {bx, by, 0.0f});
    // With k at 1 the second control point lies at the anchor's height, so the rope arrives level;
    // with k at 0 it falls back onto the line from hand to anchor.
    curve.P2.z += (a.z - curve.P2.z) * k;
    curve.P3 = a;

    ZVBhv_DynamicBodySegment* body = rope.Body;
    if (!body) {
        return;
    }
    body->SegFlags |= ZVBHV_DYNSEG_FROZEN | ZVBHV_DYNSEG_VISIBLE;
    MTH_VECTOR3 tip{};
    mthB3_EvalPoint(&curve, t, &tip);
    if (sQENOBJECT* o = body->GetObject()) {
        MTH_VECTOR3 at = tip;
        o->pVTable->SetPosition(o, &at);
    }
    const int n = rope.Segments;
    if (n < 1) {
        return;
    }

    MTH_VECTOR3& c = p->Camera.RopeAt;
    // Closes the fraction t of the remaining gap: a quarter of it at t = 0.25, and at t = 1 the
    // camera target sits on the tip.
    c = add(c, scale(sub(tip, c), t));

    MTH_VECTOR3& previous = *rope.PreviousTip;
    const MTH_VECTOR3 v = sub(tip, previous);
    const float l = length(v);
    const bool moved = l > 0.0f && std::isfinite(l);
    // Each step is 0.1 units long, so a tip that moved 2.5 units leaves 25 particles along its
    // path. A path of zero or infinite length has no usable direction and keeps both vectors at
    // zero.
    const MTH_VECTOR3 step = moved ? scale(v, 1.0f / (kTrailStep * l)) : MTH_VECTOR3{};
    const MTH_VECTOR3 along = moved ? scale(v, 1.0f / l) : MTH_VECTOR3{};
    const unsigned count = TrailCount(l);
    MTH_VECTOR3 at = previous;
    for (unsigned i = 0; i < count; ++i) {
        rope.Trail(rope.State, at, t, along);
        at = add(at, step);
    }
    // Stored only after the trail is laid, because the next call starts its trail where this one
    // ended.
    previous = tip;

    sZVBHVDYNAMICPART* parts = body->Parts;
    for (int i = 0; i < n; ++i) {
        // Segments run from the tip back to the hand: with n = 4 and t = 1 they sit at 0.75, 0.5,
        // 0.25 and 0 on the curve. The tip itself is where the body's object was placed.
        mthB3_EvalPoint(&curve, t * float(n - 1 - i) / float(n), &parts[i].Position);
        parts[i].Flags |= ZVBHV_DYNPART_DRAWN;
    }
}

void plrRopeStraight(const sZVBHVPLRROPETHROW& rope, float s, float h, const float (&first)[2],
                     const float (&second)[2]) {
    // At s = 0 this repeats the last curve of the throw, so the rope does not jump between the
    // phases. At s = 1 the height and offsets are zero and the rope is a straight line.
    const float u = 1.0f - s;
    plrRopeThrowCurve(rope, 1.0f, h * u, first[0] * u, first[1] * u, second[0] * u, second[1] * u,
                      u);
}

bool plrRopeFacing(const MTH_VECTOR3& d, float* angle) {
    // A vertical direction has no heading; the caller's angle is then left untouched.
    if (d.x == 0.0f && d.y == 0.0f) {
        return false;
    }
    // Expects a horizontal direction of unit length: (0, -1) gives 0, (1, 0) a quarter turn, (0,
    // 1) a half and (-1, 0) three quarters. The clamp keeps rounding from pushing acos out of its
    // domain.
    float a = std::acos(std::clamp(-d.y, -1.0f, 1.0f));
    if (d.x < 0.0f) {
        a = PLR_TWOPI - a;
    }
    *angle = WrapTurn(a);
    return true;
}

sZVBHVPLRROPETHROW ZVBhv_PlayerState_Rope::ThrowView() {
    ZVBhv_DynamicBodySegment* body = Body();
    // Captures nothing and gets the state back through the untyped pointer. The speed factor falls
    // from 8 at the start of the throw to 4 at its end.
    const auto trail = [](void* state, const MTH_VECTOR3& at, float t, const MTH_VECTOR3&) {
        const float r1 = Rand(), r2 = Rand(), r3 = Rand();
        const MTH_VECTOR3 vel = scale({r1, r2, r3}, (1.0f - 0.5f * t) * kTrailSpeed);
        static_cast<ZVBhv_PlayerState_Rope*>(state)->SpawnParticles(at, &vel);
    };
    return {player, body, body ? SegmentCount() : 0, Action.Anchor, &PreviousTip, trail, this};
}

void ZVBhv_PlayerState_Rope::SetRopeThrowCurve(float t, float h, float ax, float ay, float bx,
                                               float by, float k) {
    plrRopeThrowCurve(ThrowView(), t, h, ax, ay, bx, by, k);
}

void ZVBhv_PlayerState_Rope::SpawnParticles(const MTH_VECTOR3& at, const MTH_VECTOR3* velocity) {
    MTH_VECTOR3 position = at;
    // A null velocity leaves the smoke without any motion of its own.
    MTH_VECTOR3 v = velocity ? *velocity : MTH_VECTOR3{};
    MTH_VECTOR3 none{};
    const float lifetime = 0.8f + 0.2f * Rand();
    const float endSize = 2.3f + 0.6f * Rand();
    ParticleSystem.AddSmoke(&position, &v, lifetime, 0.0f, endSize, ZVBHV_PARTSYS_SIZE_LINEAR,
                            0x0000FF40u, 0xFF00FF00u, &none, 0.0f, 0.0f, 0.0f, 0x200,
                            ZVBhv_GameManager::GetFXByte(0), 11, -1);
}

void ZVBhv_PlayerState_Rope::SetRopeStraight(float s) {
    plrRopeStraight(ThrowView(), s, CurveHeight, FirstOffset, SecondOffset);
}

int ZVBhv_PlayerState_Rope::ManageStateThrow() {
    // The negated test also ends the throw when time or duration is NaN, instead of holding the
    // phase forever.
    if (!(SubStateTime <= ThrowDuration)) {
        return 0;
    }
    // A zero duration goes straight to the end of the curve rather than dividing by zero.
    const float t = ThrowDuration > 0.0f ? SubStateTime / ThrowDuration : 1.0f;
    SetRopeThrowCurve(t, CurveHeight, FirstOffset[0], FirstOffset[1], SecondOffset[0],
                      SecondOffset[1], 1.0f);
    return 1;
}

int ZVBhv_PlayerState_Rope::ManageStateThrowStraight() {
    ZVBhv_Player* p = player;
    if (SubStateTime <= StraightDuration) {
        SetRopeStraight(StraightDuration > 0.0f ? SubStateTime / StraightDuration : 1.0f);
        return 1;
    }
    p->Volume.Set(ZVBHV_PLR_VOLUME_ROPE);
    SetRopeStraight(1.0f);
    // The drag measures its progress on the same clock, so it must start again from zero here.
    SubStateTime = 0.0f;
    const MTH_VECTOR3 h = HandPos(p, kThrowHand);
    const float l = length(sub(h, Action.Anchor));
    HangRopeLength = l;
    const int n = SegmentCount();
    if (ZVBhv_DynamicBodySegment* body = Body(); body && n > 0) {
        sZVBHVDYNAMICPART* parts = body->Parts;
        // From now on segment 0 alone stands for the whole rope from hand to anchor; the others
        // are no longer drawn.
        parts[0].Position = h;
        parts[0].Length = l;
        parts[0].Flags &= ~uint32_t(ZVBHV_DYNPART_SIMULATED);
        for (int i = 1; i < n; ++i) {
            parts[i].Flags &= ~uint32_t(ZVBHV_DYNPART_SIMULATED | ZVBHV_DYNPART_DRAWN);
        }
        body->SegFlags |= ZVBHV_DYNSEG_FROZEN;
    }
    p->StatusFlags &= ~uint32_t(PLR_STATUS_FLOORSNAP);

    float a = 0.0f;
    // Without a heading in the direction the player simply keeps the current facing.
    if (plrRopeFacing(Action.Direction, &a)) {
        p->LerpXYAngle(a, Word(kWordTurnTime, 0.0f), 1);
    }
    return 0;
}

int ZVBhv_PlayerState_Rope::SetRopeDragLine(float s) {
    ZVBhv_Player* p = player;
    p->RopeNodes[0] = kThrowHand;
    p->RopeNodes[1] = kThroughNode;
    p->RopeNodeCount = 2;
    // Besides stopping an overshoot, the clamp makes the exact comparison with 1 at the end
    // reliable.
    if (s > 1.0f) {
        s = 1.0f;
    }
    // Starts fast and eases into the hang point: s = 0.25 covers half the way, s = 0.5 three
    // quarters and s = 1 all of it. StartPosition and HangPoint must be filled in before the first
    // call.
    const float e = 3.0f * s / (2.0f * s + 1.0f);
    p->Position = add(StartPosition, scale(sub(HangPoint, StartPosition), e));
    const MTH_VECTOR3 top{p->Position.x, p->Position.y, p->Position.z + kSegmentRise};
    RopeLength = length(sub(top, Action.Anchor));
    HangRopeLength = RopeLength + kHangSlack;
    p->RopeLength = HangRopeLength;
    if (ZVBhv_DynamicBodySegment* body = Body(); body && SegmentCount() > 0) {
        body->Parts[0].Position = top;
        body->Parts[0].Length = RopeLength;
    }
    return s == 1.0f ? 0 : 1;
}

int ZVBhv_PlayerState_Rope::ManageStateDrag(float) {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    const int r = SetRopeDragLine(PullDuration > 0.0f ? SubStateTime / PullDuration : 1.0f);
    ZVBhv_DynamicBodySegment* body = Body();
    if (body && SegmentCount() > 0) {
        // Moves the player so that the throwing hand meets the end of the rope; without a segment
        // the position on the drag line stands.
        p->Position = sub(body->Parts[0].Position, NodePos(p, kThrowHand, 1));
    }
    return r;
}

int ZVBhv_PlayerState_Rope::ManageStateHang() {
    ZVBhv_Player* p = player;
    HangRopeLength = MaxRopeLength;
    uint8_t on200 = 0, on201 = 0, on1 = 0;
    anim->EventChanged(ZVBHV_PLR_ROPE_EVENT_HAND4, &on200, ZVBHV_PLR_ANM_STACK_BODY);
    anim->EventChanged(ZVBHV_PLR_ROPE_EVENT_HAND3, &on201, ZVBHV_PLR_ANM_STACK_BODY);
    anim->EventChanged(ZVBHV_PLR_ROPE_EVENT_NODE1, &on1, ZVBHV_PLR_ANM_STACK_BODY);
    // The node that led the rope on the last tick, or -1 if there was none. A different leader now
    // counts as a change of grip.
    const int f0 = p->RopeNodeCount > 0 ? p->RopeNodes[0] : -1;
    // Up to three entries are written, both hands plus node 1, so PLR_ROPE_NODES must not be less
    // than 3.
    int nodes[PLR_ROPE_NODES]{};
    int count = 0;
    const MTH_VECTOR3 n4 = NodePos(p, kThrowHand, 0);
    const MTH_VECTOR3 n3 = NodePos(p, kOtherHand, 0);
    bool changed = false;
    MTH_VECTOR3 offset{};
    // Coming from no hand, the node that held the rope stands in for the other hand.
    const auto other = [&](const MTH_VECTOR3& hand) {
        return f0 == kNoHandNode ? NodePos(p, kNoHandNode, 0) : hand;
    };

    if (on200 && on201) {
        // The higher hand leads and the lower one follows; at equal height hand 4 leads.
        const bool threeUp = n4.z < n3.z;
        nodes[0] = threeUp ? kOtherHand : kThrowHand;
        nodes[1] = threeUp ? kThrowHand : kOtherHand;
        count = 2;
        if (nodes[0] != f0) {
            changed = true;
            // The grip shifts by the gap between the two nodes: if hand 3 at height 130 takes over
            // from hand 4 at 100, it rises by 30.
            offset = threeUp ? sub(n3, other(n4)) : sub(n4, other(n3));
        }
    } else if (on200) {
        nodes[count++] = kThrowHand;
        if (f0 != kThrowHand) {
            changed = true;
            offset = sub(n4, other(n3));
        }
    } else if (on201) {
        nodes[count++] = kOtherHand;
        if (f0 != kOtherHand) {
            changed = true;
            offset = sub(n3, other(n4));
        }
    } else if (!on1) {
        nodes[count++] = kNoHandNode;
        if (f0 != kNoHandNode) {
            changed = true;
            const MTH_VECTOR3 n2 = NodePos(p, kNoHandNode, 0);
            // With no earlier leader both terms are the same point, so the grip stays where it is.
            offset = sub(n2, f0 >= 0 ? NodePos(p, f0, 0) : n2);
        }
    }
    if (on1) {
        if (f0 == kThroughNode) {
            // The hand branches compare only with hands and have flagged a change although node 1
            // already led, so that is withdrawn.
            changed = false;
        } else {
            changed = true;
            offset = sub(NodePos(p, kThroughNode, 0), NodePos(p, kNoHandNode, 0));
        }
        // Copies from the back so that no entry is overwritten before it has moved: {4, 3} becomes
        // {1, 4, 3}.
        for (int i = count; i > 0; --i) {
            nodes[i] = nodes[i - 1];
        }
        nodes[0] = kThroughNode;
        ++count;
    } else if (count == 0 || nodes[0] != kNoHandNode) {
        // Otherwise the rope passes node 1 after the hands, as in {4, 1}; node 2 holds it alone.
        nodes[count++] = kThroughNode;
    }
    for (int i = 0; i < count; ++i) {
        p->RopeNodes[i] = nodes[i];
    }
    p->RopeNodeCount = count;

    ZVBhv_DynamicBodySegment* body = Body();
    const bool segment = body && SegmentCount() > 0;
    MTH_VECTOR3 g = segment ? body->Parts[0].Position : SmoothedGrip;
    if (changed) {
        // A change of grip jumps at once and restarts the blend, and only then is the rope length
        // measured again.
        g = add(g, offset);
        SmoothedGrip = g;
        GripBlend = 0.0f;
        RopeLength = length(sub(g, Action.Anchor));
    } else {
        GripBlend += kGripBlendStep;
        if (GripBlend >= 1.0f) {
            GripBlend = 1.0f;
        } else {
            // The share of the gap that is closed grows each tick, 5% and then 10%, so after about
            // twenty ticks the grip follows the segment directly.
            SmoothedGrip = add(SmoothedGrip, scale(sub(g, SmoothedGrip), GripBlend));
            g = SmoothedGrip;
        }
    }
    if (segment) {
        body->Parts[0].Position = g;
    }
    // Subtracting the leading node's offset from the player puts that node exactly on the grip.
    p->Position = sub(g, NodePos(p, nodes[0], 1));
    p->RopeLength = HangRopeLength;
    if (segment) {
        body->Parts[0].Length = RopeLength;
    }
    // Hanging has no end of its own, so it never reports 0.
    return 1;
}
