// The player's side of its rope: once a rope state lets go, the rope falls, collapses into one
// straight piece and is reeled in out of sight; while the player hangs from it, its first parts
// follow the player's body, the rest hangs free below, and a bump kicks the swing.

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_DynamicBodySegment.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"

namespace {

using mth::dot;
using mth::length;
using mth::sub;

constexpr float kMinPartLength = 0.05f;
constexpr float kFallSeconds = 2.0f;
constexpr float kReelSpeed = 2.0f;
constexpr float kReeledIn = 0.5f;
// The parts that follow the player's body while it hangs; the ones from here on hang free.
constexpr int kHeldParts = 4;
constexpr float kPinnedLength = 0.01f;
constexpr float kKickScale = 8.0f;
constexpr float kKickMin = 0.01f;
constexpr float kKickMax = 0.2f;
// What has been traced this level.
constexpr uint32_t kCountRefused = 0x1;
constexpr uint32_t kNoFreeEnd = 0x2;
constexpr uint32_t kContacts =
    ZVBHV_PLR_SOLVER_WALL | ZVBHV_PLR_SOLVER_FLOOR | ZVBHV_PLR_SOLVER_CEILING;

MTH_VECTOR3 Anchor(ZVBhv_DynamicBodySegment* body) {
    MTH_VECTOR3 at{};
    sQENOBJECT* o = body->GetObject();
    o->pVTable->GetPosition(o, &at);
    return at;
}

// The horizontal unit direction of v, or false when v has no horizontal part (nor one that
// a float can hold).
bool Flat(MTH_VECTOR3 v, MTH_VECTOR3* out) {
    v.z = 0.0f;
    const float l = length(v);
    if (!(l > 0.0f) || !std::isfinite(l)) {
        return false;
    }
    *out = {v.x / l, v.y / l, 0.0f};
    return true;
}

} // namespace

void ZVBhv_Player::RopeUpdate(float dt) {
    if (RopeState == PLR_ROPE_IDLE) {
        RopeSwing = 0.0f;
        return;
    }
    ZVBhv_DynamicBodySegment* body = pRope;
    if (!body) {
        return;
    }
    // The settings block names the rope's length in parts, the body holds its own: only the
    // parts both know of are touched.
    const int wanted = int(Settings.Word(PLRSET_ROPE_SEGMENTS));
    sZVBHVDYNAMICPART* parts = body->Parts;
    const int count = parts ? std::clamp(wanted, 0, int(body->PartCount)) : 0;
    if (count != wanted && !(RopeRefused & kCountRefused)) {
        hlpERROR("\"ZVBhv_Player\": settings word %d names %d rope parts, the body holds %u: "
                 "%d used",
                 PLRSET_ROPE_SEGMENTS, wanted, parts ? body->PartCount : 0u, count);
        RopeRefused |= kCountRefused;
    }
    const float mass = Settings.Float(PLRSET_ROPE_SEGMENT_MASS);

    switch (RopeState) {
        case PLR_ROPE_RELEASED:
            for (int i = 0; i < count; ++i) {
                sZVBHVDYNAMICPART& part = parts[i];
                part.Length = std::max(part.Length, kMinPartLength);
                part.Mass = mass;
                part.Flags |= ZVBHV_DYNPART_SIMULATED;
                part.Velocity = {};
            }
            RopeState = PLR_ROPE_FALLING;
            RopeTimer = kFallSeconds;
            body->OnUpdate(dt);
            return;

        case PLR_ROPE_FALLING:
            RopeTimer -= dt;
            if (RopeTimer >= 0.0f) {
                body->OnUpdate(dt);
                return;
            }
            // The rope settles into one straight piece from the anchor to where its end lies.
            body->SegFlags &= ~uint32_t(ZVBHV_DYNSEG_FROZEN);
            if (count > 0) {
                parts[0].Position = parts[count - 1].Position;
                parts[0].Length = length(sub(parts[0].Position, Anchor(body)));
                parts[0].Flags &= ~uint32_t(ZVBHV_DYNPART_SIMULATED);
                RopeLength = parts[0].Length;
                for (int i = 1; i < count; ++i) {
                    parts[i].Flags &= ~uint32_t(ZVBHV_DYNPART_SIMULATED | ZVBHV_DYNPART_DRAWN);
                }
            }
            RopeState = PLR_ROPE_REELING;
            RopeTimer = 0.0f;
            body->OnUpdate(dt);
            return;

        case PLR_ROPE_REELING: {
            if (RopeLength <= kReeledIn) {
                RopeState = PLR_ROPE_IDLE;
                body->SegFlags =
                    (body->SegFlags & ~uint32_t(ZVBHV_DYNSEG_VISIBLE)) | ZVBHV_DYNSEG_FROZEN;
                return;
            }
            RopeLength -= RopeLength * std::min(kReelSpeed * dt, 1.0f);
            if (count > 0) {
                const MTH_VECTOR3 anchor = Anchor(body);
                parts[0].Position = {anchor.x, anchor.y, anchor.z - RopeLength};
            }
            body->OnUpdate(dt);
            return;
        }

        case PLR_ROPE_HANGING:
            RopeHang(dt, parts, count, mass);
            body->OnUpdate(dt);
            return;

        default:
            // Along the ground the state drives the body; other values do nothing.
            return;
    }
}

void ZVBhv_Player::RopeHang(float dt, sZVBHVDYNAMICPART* parts, int count, float mass) {
    // The rope states fill at most the four node slots.
    const int nodes = std::min(RopeNodeCount, PLR_ROPE_NODES);
    if (nodes <= 0) {
        return;
    }
    RopeSwing -= RopeSwing * std::min(dt, 1.0f);
    if (count <= 0) {
        pRope->SegFlags &= ~uint32_t(ZVBHV_DYNSEG_FROZEN);
        return;
    }

    MTH_VECTOR3 h = parts[0].Position;
    if (MotionSolver.flags & kContacts) {
        const MTH_VECTOR3 o = h;
        GetNodePosition(RopeNodes[0], &h, 0, 0);
        parts[0].Position = h;
        MTH_VECTOR3 hook{};
        plrRopeHookPoint(this, &hook);
        MTH_VECTOR3 a{}, b{};
        if (Flat(sub(h, hook), &a) && Flat(sub(o, hook), &b)) {
            // Two unit vectors can still give a product just past 1.
            const float angle = std::acos(std::clamp(dot(a, b), -1.0f, 1.0f));
            const float kick = std::clamp(kKickScale * angle, kKickMin, kKickMax);
            RopeSwing = (b.x * a.y - b.y * a.x) > 0.0f ? kick : -kick;
        }
    }

    // The first parts follow the body: part 0 stays, unused slots repeat the previous point,
    // then one part on each node.
    const int held = std::min(count, kHeldParts);
    for (int s = 0; s < held; ++s) {
        parts[s].Flags =
            (parts[s].Flags & ~uint32_t(ZVBHV_DYNPART_SIMULATED)) | ZVBHV_DYNPART_DRAWN;
        parts[s].Mass = 0.0f;
    }
    const int firstOnNode = std::max(1, kHeldParts - nodes);
    MTH_VECTOR3 previous = h;
    float onNodes = 0.0f;
    for (int s = 1; s < held; ++s) {
        if (s < firstOnNode) {
            parts[s].Position = previous;
            parts[s].Length = kPinnedLength;
            continue;
        }
        MTH_VECTOR3 at = previous;
        GetNodePosition(RopeNodes[s - (kHeldParts - nodes)], &at, 0, 0);
        parts[s].Position = at;
        parts[s].Length = length(sub(at, previous));
        onNodes += parts[s].Length;
        previous = at;
    }

    pRope->SegFlags &= ~uint32_t(ZVBHV_DYNSEG_FROZEN);
    // Without parts beyond the held ones there is no free end to share the length among.
    if (count <= kHeldParts && !(RopeRefused & kNoFreeEnd)) {
        hlpERROR("\"ZVBhv_Player\": a rope of %d parts has no free end to hang", count);
        RopeRefused |= kNoFreeEnd;
    }
    if (count > kHeldParts) {
        const float free = (RopeLength - parts[0].Length - onNodes) / float(count - kHeldParts);
        for (int s = kHeldParts; s < count; ++s) {
            parts[s].Length = free;
            parts[s].Flags |= ZVBHV_DYNPART_SIMULATED | ZVBHV_DYNPART_DRAWN;
            parts[s].Mass = mass;
        }
    }
}
