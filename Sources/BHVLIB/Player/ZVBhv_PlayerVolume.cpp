/*
 * Turns the player's settings into a collision box. Set copies one type's dimensions into the
 * fields, Build makes a centre and half extents from them for a move, and CheckOthers builds the
 * box of each type but the current one to record which overlap something. Build reaches another
 * type by making it current for a moment, so the fields are shared state that it must put back.
 * Create comes first, because Set loads nothing without a player.
 */
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"

namespace {

// Offsets of a type's words from its first one.
constexpr int kCameraDrop = 0;
constexpr int kHeight = 1;
constexpr int kHalfWidth = 2;
constexpr int kStepHeight = 3;
constexpr int kEyeHeight = 4;
constexpr int kScopeEyeHeight = 5;
constexpr int kStartEyeHeight = 6;

// The rope's eye heights: low while the player crawls along the ground on it.
constexpr float kRopeGroundEye = 4.0f;
constexpr float kRopeEye = 10.0f;

// A takedown holds the player in a fixed small box.
constexpr float kTakedownHeight = 0.1f;
constexpr float kTakedownStep = 1.0f;
constexpr float kTakedownHalfWidth = 0.1f;
constexpr float kTakedownCameraDrop = 0.03f;

} // namespace

void ZVBhv_PlayerVolume::Create(ZVBhv_Player* p) {
    player = p;
    playerObject = p->GetObject();
    // Lets Set give its one warning about a bad settings word again.
    badWordTraced = 0;
}

void ZVBhv_PlayerVolume::Set(ZVBHV_PLR_VOLUME_TYPE t) {
    // Recorded before the checks, so the type changes even when the return below leaves the
    // dimensions as they were.
    type = t;
    ZVBhv_Player* p = player;
    if (!p || t < ZVBHV_PLR_VOLUME_STAND || t >= ZVBHV_PLR_VOLUME_COUNT) {
        return;
    }
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // A word the script left as something other than a number would spread into every box,
    // the floor snap and the drawn position: the dimension keeps its value.
    auto load = [&](float* into, int word) {
        const float v = s.Float(word);
        if (std::isfinite(v)) {
            *into = v;
        } else if (!badWordTraced) {
            badWordTraced = 1;
            hlpWARNING("Player volume word %d is not a number; the previous value is kept", word);
        }
    };
    if (t == ZVBHV_PLR_VOLUME_TAKEDOWN) {
        height = kTakedownHeight;
        stepHeight = kTakedownStep;
        halfWidth = kTakedownHalfWidth;
        cameraDrop = kTakedownCameraDrop;
        // The eyes keep the standing heights although the box shrinks; the start height is read
        // from the eye height word too.
        load(&eyeHeight, int(PLRSET_VOLUME_STAND) + kEyeHeight);
        load(&scopeEyeHeight, int(PLRSET_VOLUME_STAND) + kScopeEyeHeight);
        load(&startEyeHeight, int(PLRSET_VOLUME_STAND) + kEyeHeight);
        return;
    }
    // The types' words lie one block after another: the crouched height is word
    // PLRSET_VOLUME_STAND + PLRSET_VOLUME_SIZE + 1.
    const int base = PLRSET_VOLUME_STAND + PLRSET_VOLUME_SIZE * int(t);
    load(&cameraDrop, base + kCameraDrop);
    load(&height, base + kHeight);
    load(&halfWidth, base + kHalfWidth);
    load(&stepHeight, base + kStepHeight);
    load(&startEyeHeight, base + kStartEyeHeight);
    if (t == ZVBHV_PLR_VOLUME_ROPE) {
        // Picked from the player's state at the time of the call; the rope's own two eye words are
        // not read.
        const float eye =
            p->CondCurrentState.IsTrue(&p->StateRopeAlongG) ? kRopeGroundEye : kRopeEye;
        eyeHeight = scopeEyeHeight = eye;
    } else {
        load(&eyeHeight, base + kEyeHeight);
        load(&scopeEyeHeight, base + kScopeEyeHeight);
    }
}

void ZVBhv_PlayerVolume::Build(const MTH_VECTOR3& from, const MTH_VECTOR3& to,
                               MTH_VECTOR3* outCentre, MTH_VECTOR3* outHalf, int t, int full) {
    if (t != ZVBHV_PLR_VOLUME_CURRENT) {
        const ZVBHV_PLR_VOLUME_TYPE current = type;
        const float kept[] = {height,    stepHeight,     halfWidth,     cameraDrop,
                              eyeHeight, startEyeHeight, scopeEyeHeight};
        Set(ZVBHV_PLR_VOLUME_TYPE(t));
        // Goes one level deep only, since the current type skips this branch.
        Build(from, to, outCentre, outHalf, ZVBHV_PLR_VOLUME_CURRENT, full);
        // A word of the current type that is not a number keeps the current value, not the
        // other type's.
        height = kept[0];
        stepHeight = kept[1];
        halfWidth = kept[2];
        cameraDrop = kept[3];
        eyeHeight = kept[4];
        startEyeHeight = kept[5];
        scopeEyeHeight = kept[6];
        // Also puts type back, which the Set above changed.
        Set(current);
        return;
    }
    // The box sits on the end point and grows by the whole distance on both sides, so it covers
    // the start too: half width 1 and a move from x 0 to 2 give 3, spanning -1 to 5. Height
    // differences do not widen it.
    const float hx = halfWidth + std::fabs(from.x - to.x);
    const float hy = halfWidth + std::fabs(from.y - to.y);
    MTH_VECTOR3 c;
    MTH_VECTOR3 h;
    if (full) {
        // With height 12 and step 2 this is 5 around a centre at 7, so the box spans 2 to 12 above
        // the feet.
        const float hz = (height - stepHeight) * 0.5f;
        c = {to.x, to.y, to.z + stepHeight + hz};
        h = {hx, hy, hz};
    } else {
        c = {to.x, to.y, to.z + 0.5f * height};
        // Just under half, which leaves a hundredth of the height free at both ends.
        h = {hx, hy, 0.49f * height};
    }
    *(outCentre ? outCentre : &centre) = c;
    *(outHalf ? outHalf : &halfExtents) = h;
}

void ZVBhv_PlayerVolume::CheckOthers(const MTH_VECTOR3& position) {
    ZVBhv_Player* p = player;
    for (int t = 0; t < ZVBHV_PLR_VOLUME_COUNT; ++t) {
        if (t == int(type)) {
            typeBlocked[t] = 0;
            continue;
        }
        MTH_VECTOR3 c;
        MTH_VECTOR3 h;
        // Equal end points add no width, and the local outputs leave centre and halfExtents alone.
        Build(position, position, &c, &h, t, 1);
        p->MotionSolver.InitHitVol(&query, &c, &h, 0xFFFFFFFF, 0);
        qenGC_FindHitVol(&query);
        typeBlocked[t] = query.ImpactCount != 0 ? 1 : 0;
    }
}
