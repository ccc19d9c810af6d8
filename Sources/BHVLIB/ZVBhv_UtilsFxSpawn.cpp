// Effects started once by an event (a shot, an impact, a hit): particle bursts in the game's
// particle pool and small effect objects. Every random draw is taken in a fixed order, which
// the shared random table makes part of what each burst looks like.

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {

constexpr float kPi = mth::kPi;
constexpr float kTwoPi = mth::kTwoPi;
// The game's blood switch among the library's global flags.
constexpr uint32_t kNoBlood = 8;

const ZVBHV_PARTSYS_SIZE_FCT kCurveLinear = ZVBHV_PARTSYS_SIZE_LINEAR;
const ZVBHV_PARTSYS_SIZE_FCT kCurveSineBump = ZVBHV_PARTSYS_SIZE_SINE;

// 0 to 3, and 0 whenever the draw is below a quarter.
int burstCount() {
    // Integer division turns the draw into a count, so a draw of 700 gives 2. Callers take it once
    // before their loop, which makes it the first random draw of the burst.
    return mthIRand() / 256;
}

uint32_t lightAt(const MTH_VECTOR3& position) {
    // Without a graphics context the light is 0: blood then gets its darkest shade, 16, and
    // litColour gives 0.
    return pGfxContext ? pGfxContext->GetPositionColor(position, 0, nullptr) : 0u;
}

uint8_t channel(uint32_t colour, int shift) {
    return uint8_t(colour >> shift);
}

} // namespace

// The count may be 0, in which case only that one draw is used and no smoke appears. With mthRand
// between 0 and 1, each velocity axis lies within 2.5 either way.
void zvbuSpawnLaserSmoke(MTH_VECTOR3* position) {
    const int n = burstCount();
    for (int i = 0; i < n; ++i) {
        MTH_VECTOR3 velocity;
        velocity.x = 5.0f * (mthRand() - 0.5f);
        velocity.y = 5.0f * (mthRand() - 0.5f);
        velocity.z = 5.0f * (mthRand() - 0.5f);
        const float lifetime = 1.2f + 0.5f * mthRand();
        const float size = 1.0f + 4.0f * mthRand();
        // The end size is tied to the start size, so each puff grows by the same 2 units whether
        // it starts at 1 or at 5.
        ParticleSystem.AddSmoke(position, &velocity, lifetime, size, size + 2.0f, kCurveLinear,
                                ZVBHV_GM_PALETTE_NAME(0), nullptr, 0.0f, kPi, kTwoPi, 0, -1, -1,
                                -1);
    }
}

void zvbuSpawnSpark(MTH_VECTOR3* position, MTH_VECTOR3* direction, uint32_t startColour,
                    uint32_t endColour) {
    MTH_VECTOR3 acceleration = {0.0f, 0.0f, -10.0f};
    const int n = burstCount();
    for (int i = 0; i < n; ++i) {
        const float lifetime = 0.3f + 0.3f * mthRand();
        MTH_VECTOR3 velocity;
        // The minus sign throws sparks back against the direction. For direction (1, 0, 0), x runs
        // from -25.2 to -10.8 and y and z stay within 7.2 of 0. The direction is not normalised
        // here, so a longer one gives faster sparks with the same scatter.
        velocity.x = -18.0f * (direction->x + 0.8f * (mthRand() - 0.5f));
        velocity.y = -18.0f * (direction->y + 0.8f * (mthRand() - 0.5f));
        velocity.z = -18.0f * (direction->z + 0.8f * (mthRand() - 0.5f));
        ParticleSystem.AddSpark(position, &velocity, lifetime, 0.15f, 0.15f, startColour, endColour,
                                &acceleration, 0.0f, -1, 0, nullptr, 255, 255, 0.0f, 0.0f);
    }
}

void zvbuSpawnLaserSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction, sQENOBJECT* follow,
                          float size) {
    // One draw scales all three measures together, so the splash keeps its proportions. Size 2
    // with a draw of 0.5 gives s = 4, hence 1.33, 0.8 and 0.4.
    const float s = size * (1.0f + 2.0f * mthRand());
    ParticleSystem.AddSplash(position, direction, follow, s / 3.0f, 0.2f * s, 0.1f * s,
                             kCurveLinear, 0x000000FFu, 0x00000000u, 0.0f,
                             ZVBHV_PARTSYS_SPLASH_TYPE(0), 0, 11, 0.0f, 0);
}

void zvbuFXSpawnBlood(MTH_VECTOR3* position, MTH_VECTOR3* direction, short kind) {
    // Leaving before the first draw means that a suppressed hit does not advance the shared random
    // table.
    if (bhvGlobalFlags & kNoBlood) {
        return;
    }
    const MTH_VECTOR3 n = mth::normalise(*direction);
    // The light is read 3 units along the direction, not at the hit point itself.
    const uint32_t light = lightAt(mth::add(*position, mth::scale(n, 3.0f)));
    // Half the average of the three light channels, plus 16, so it lies between 16 and 143 and
    // fits the top byte. Channels 192, 144 and 96 sum to 432, giving 72 + 16 = 88.
    const uint32_t shade =
        (unsigned(channel(light, 24)) + channel(light, 16) + channel(light, 8)) / 6 + 16;
    const uint32_t blood = (shade << 24) + 0xFFu;

    // The bound is drawn anew at every test.
    for (int count = 0; count < 4 + mthIRand() % 8; ++count) {
        // The changing bound gives at least 4 and at most 11 drops, and every test, the failing
        // one included, uses up a draw. Moving the bound out of the loop would shift all later
        // draws.
        MTH_VECTOR3 velocity;
        velocity.x = 400.0f * n.x + 200.0f * (mthRand() - 0.5f);
        velocity.y = 400.0f * n.y + 200.0f * (mthRand() - 0.5f);
        // The vertical speed ignores n.z, so drops start level or slightly downward even when the
        // hit points up; the strong downward acceleration then takes over.
        velocity.z = -20.0f * mthRand();
        MTH_VECTOR3 acceleration = {0.0f, 0.0f, -1000.0f - 3500.0f * mthRand()};
        const float lifetime = 0.05f + 0.4f * mthRand();
        const float endSize = 0.5f + mthRand();
        const float angle = kTwoPi * mthRand();
        const float spin = kTwoPi * mthRand();
        ParticleSystem.AddSmoke(position, &velocity, lifetime, 0.3f, endSize, kCurveSineBump, blood,
                                0x00000000u, &acceleration, 0.0f, angle, spin, 3, -1, -1, kind);
    }

    MTH_VECTOR3 still = {0.0f, 0.0f, 0.0f};
    // The 16 puffs start one unit along the direction, while the 5 below start at the hit point
    // itself.
    MTH_VECTOR3 mistAt = mth::add(*position, n);
    for (int i = 0; i < 16; ++i) {
        MTH_VECTOR3 velocity;
        // Each axis has its own draw, so puffs spread around the direction instead of lying on one
        // line. An axis where n is 0 stays 0.
        velocity.x = 16.0f * mthRand() * n.x;
        velocity.y = 16.0f * mthRand() * n.y;
        velocity.z = 16.0f * mthRand() * n.z;
        const float lifetime = 0.1f + 0.05f * mthRand();
        const float endSize = 1.0f + 0.5f * mthRand();
        const float angle = kPi * mthRand();
        const float spin = kPi * mthRand();
        ParticleSystem.AddSmoke(&mistAt, &velocity, lifetime, 0.5f, endSize, kCurveLinear, blood,
                                0x00000000u, &still, 0.0f, angle, spin, 0, -1, -1, -1);
    }
    for (int i = 0; i < 5; ++i) {
        MTH_VECTOR3 velocity;
        // The factor runs from -6 to 0, so these smaller puffs drift back against the direction.
        velocity.x = (6.0f * mthRand() - 6.0f) * n.x;
        velocity.y = (6.0f * mthRand() - 6.0f) * n.y;
        velocity.z = (6.0f * mthRand() - 6.0f) * n.z;
        const float lifetime = 0.1f + 0.05f * mthRand();
        const float endSize = 0.7f + 0.3f * mthRand();
        const float angle = kPi * mthRand();
        const float spin = kPi * mthRand();
        ParticleSystem.AddSmoke(position, &velocity, lifetime, 0.25f, endSize, kCurveLinear, blood,
                                0x00000000u, &still, 0.0f, angle, spin, 0, -1, -1, -1);
    }
}

namespace {

// The given colour as the light at the position shows it, alpha 0.
uint32_t litColour(const MTH_VECTOR3& position, uint32_t colour) {
    // Each channel is scaled by the light, so 128 under a light of 64 becomes 32 after truncation.
    // The loop ends at shift 8, which leaves the low byte 0.
    const uint32_t light = lightAt(position);
    uint32_t lit = 0;
    for (int shift = 24; shift >= 8; shift -= 8) {
        const float given = float(channel(colour, shift));
        const uint32_t c = uint32_t(given / 255.0f * float(channel(light, shift)));
        lit |= (c & 0xFFu) << shift;
    }
    return lit;
}

// One piece's velocity: for each axis a new k, then its jitter (the vertical one offset).
MTH_VECTOR3 debrisVelocity(const MTH_VECTOR3& direction, float jitter, float verticalJitter) {
    MTH_VECTOR3 v;
    // A separate k for each axis, 0.4 to 1.2, bends the piece's path as well as changing its
    // speed. The order k, jitter, axis by axis, fixes which draw goes where.
    float k = 0.4f + 0.8f * mthRand();
    v.x = k * direction.x + jitter * (mthRand() - 0.5f);
    k = 0.4f + 0.8f * mthRand();
    v.y = k * direction.y + jitter * (mthRand() - 0.5f);
    k = 0.4f + 0.8f * mthRand();
    // Subtracting 0.25 instead of 0.5 favours upward throws: a vertical jitter of 60 adds between
    // -15 and 45.
    v.z = k * direction.z + verticalJitter * (mthRand() - 0.25f);
    return v;
}

constexpr uint32_t kDebrisFlags = 0x2002;

} // namespace

void zvbuSpawnLaserDebris(MTH_VECTOR3* position, MTH_VECTOR3* direction, float size,
                          uint32_t colour, int count, short kind) {
    const uint32_t lit = litColour(*position, colour);
    MTH_VECTOR3 acceleration = {0.0f, 0.0f, -200.0f};
    for (int i = 0; i < count; ++i) {
        // The size lies between half of the given size and all of it. It is drawn before the
        // velocity, and that order must stay.
        const float s = size * (1.0f + mthRand()) / 2.0f;
        MTH_VECTOR3 velocity = debrisVelocity(*direction, 30.0f, 60.0f);
        ParticleSystem.AddSpark3DGlow(position, &velocity, 1.8f, s, s, colour, lit, &acceleration,
                                      0.0f, 0.4f, 1.0f, 0, kDebrisFlags, kind);
    }
}

void zvbuSpawnBulletDebris(MTH_VECTOR3* position, MTH_VECTOR3* direction, float size,
                           uint32_t colour, int count, short kind, uint8_t extra) {
    const uint32_t lit = litColour(*position, colour);
    MTH_VECTOR3 acceleration = {0.0f, 0.0f, -200.0f};
    for (int i = 0; i < count; ++i) {
        // Unlike the laser's pieces, these run from the given size up to twice it.
        const float s = size * (1.0f + mthRand());
        // The lowest bit of the draw picks shape 3 or 4. The draw falls between those for size and
        // velocity, so it counts in the sequence.
        const int shape = 3 + (mthIRand() & 1);
        MTH_VECTOR3 velocity = debrisVelocity(*direction, 40.0f, 80.0f);
        ParticleSystem.AddSpark3D(position, &velocity, shape, 2.0f, s, s, colour, lit,
                                  &acceleration, 0.0f, 2.5f, 2.5f, 0.4f, 5.0f, 0, kDebrisFlags,
                                  kind, extra, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Effect objects

ZVBhv_Basic* zvbuFXSpawnObject(const sQENZVCLASS& zvClass, sQENOBJECT* owner,
                               const MTH_VECTOR3& position, void (*fill)(ZVBhv_Basic*, void*),
                               void* user) {
    auto place = [&](sQENOBJECT* object) {
        // The local copy gives SetPosition a pointer it can take, as the position itself is const.
        MTH_VECTOR3 at = position;
        object->pVTable->SetPosition(object, &at);
    };
    ZVBhv_Basic* bhv = zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE},
                                      nullptr, zvClass, place);
    if (!bhv) {
        return nullptr;
    }
    if (owner) {
        // The cast is unchecked: a caller that passes an owner must pass a class derived from
        // ZVBhv_Linker. With a null owner no such demand is made.
        static_cast<ZVBhv_Linker*>(bhv)->SetParentRef(zvbuRefOf(owner));
    }
    if (fill) {
        fill(bhv, user);
    }
    // Finishing comes last, so the parent link and whatever fill wrote are already in place when
    // it runs.
    zvbuSpawnFinish(bhv, ZVBU_SPAWNSTATE_LEVEL, false);
    return bhv;
}
