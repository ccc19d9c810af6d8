// The spawners: one particle a call. Each kind's base form fills everything but the colours;
// the colour forms then give it two colours or a palette. Every random draw is taken in a fixed
// order, which the shared random table makes part of what a particle looks like.

#include <cmath>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Qen/Qen.h"

namespace {

// Creates particles and gives them the motion, sizes and look that the rest of the class works
// from. A colour form calls its base form, the base form asks Spawn for a particle, and a null
// from Spawn ends the call with nothing made. Splashes and trails also need a block from
// pSplashPool or pTrailPool, and the particle is deleted again when there is none. The impact code
// comes back here for fragments, splashes and scorches, so these functions also run while another
// particle is being moved. A caller must expect null from the forms that return a pointer.
constexpr int kFxParticles = 0; // the general sheet: smoke, splashes, ripples, glows
constexpr int kFxBubbles = 1;
constexpr int kFxSparks = 3;
// A default region belongs to its default sheet. Where a caller names its own map, the caller's
// region is used with it, so the two must be changed together.
constexpr int kSmokeRegion = 7;
constexpr int kBubbleRegion = 4;
constexpr int kSpark3DRegion = 7;
constexpr int kRippleRegion = 19;
constexpr int kColumnRegion = 15; // and the next
constexpr int kFlatRegion = 12;   // and the next two

// Turns a sheet's entry number into the map byte a particle stores. Entries lie four bytes apart
// and the first byte of each is read, so entry 3 reads byte 12. The result is no longer an entry
// number and must not be put through here again.
uint8_t fxMap(int entry) {
    return ZVBhv_GameManager::GetFXByte(4 * entry);
}

// Velocity and acceleration may be left out as null, which means none. Positions do not go through
// here and must not be null.
MTH_VECTOR3 orZero(const MTH_VECTOR3* v) {
    return v ? *v : MTH_VECTOR3{0.0f, 0.0f, 0.0f};
}

// Spreads one draw evenly to both sides of zero: with a range of 2, a draw of 0.75 gives 1 and a
// draw of 0.25 gives -1. The draw is taken even for a range of zero, so the sequence of later
// draws does not depend on the range.
float signedDraw(float range) {
    return range * (2.0f * mthRand() - 1.0f);
}

} // namespace

// The one way to a new particle for the spawners, AddObject included. Only Age is set here; each
// base form has to fill in the other fields its kind relies on. Null means AddParticle had none to
// give, and callers must stop there.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::Spawn(ePART_KIND kind, uint32_t linkFlags) {
    sZVBHVPARTSYSPARTICLE* p = AddParticle(kind, linkFlags);
    if (p) {
        p->Age = 0.0f;
    }
    return p;
}

// --- Smoke, dynamic smoke and bubbles --------------------------------------------------------

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::SpawnSmoke(
    ePART_KIND kind, MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize,
    float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, MTH_VECTOR3* acceleration, float growTime,
    float angleRange, float spinRange, uint32_t flags, int fxEntry, int region) {
    // The flags reach the particle through Spawn alone, since nothing below writes them. Smoke,
    // dynamic smoke and bubbles share this body and differ only in the kind, sheet and region
    // passed in.
    sZVBHVPARTSYSPARTICLE* p = Spawn(kind, flags);
    if (!p) {
        return nullptr;
    }
    p->Position = *position;
    p->Velocity = orZero(velocity);
    p->Acceleration = orZero(acceleration);
    p->Lifetime = lifetime;
    p->GrowTime = growTime;
    p->StartSize = startSize;
    p->EndSize = endSize;
    p->SizeFct = curve;
    // The particle starts with no size and no colour. The sizes asked for wait in StartSize and
    // EndSize, with SizeFct and GrowTime beside them.
    p->Size = 0.0f;
    p->Colour = 0;
    // The angle is drawn before the spin. Swapping these two lines would give the same smoke a
    // different look from the same place in the random table.
    p->Smoke.Angle = signedDraw(angleRange);
    p->Smoke.Spin = signedDraw(spinRange);
    p->Smoke.Map = fxMap(fxEntry);
    p->Smoke.Region = uint8_t(region);
    return p;
}

// The overloads are told apart by what follows the curve: an acceleration pointer picks this base
// form, two colour words or a palette name pick the others. The trailing short is accepted and
// ignored.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                                      float lifetime, float startSize,
                                                      float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                                      MTH_VECTOR3* acceleration, float growTime,
                                                      float angleRange, float spinRange,
                                                      uint32_t flags, short) {
    return SpawnSmoke(PART_SMOKE, position, velocity, lifetime, startSize, endSize, curve,
                      acceleration, growTime, angleRange, spinRange, flags, kFxParticles,
                      kSmokeRegion);
}

void ZVBhv_ParticleSystem::AddSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                    float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                    uint32_t startColour, uint32_t endColour,
                                    MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                    float spinRange, uint32_t flags, int map, int region, short s) {
    if (sZVBHVPARTSYSPARTICLE* p =
            AddSmoke(position, velocity, lifetime, startSize, endSize, curve, acceleration,
                     growTime, angleRange, spinRange, flags, s)) {
        // The colours and the map are set only once the base form has returned a particle. The map
        // comes after the base form has put in the general sheet, so SetupMapParticle has the last
        // word on it.
        SetupColorParticle(p, startColour, endColour);
        SetupMapParticle(p, map, region);
    }
}

void ZVBhv_ParticleSystem::AddSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                    float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                    ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration,
                                    float growTime, float angleRange, float spinRange,
                                    uint32_t flags, int map, int region, short s) {
    if (sZVBHVPARTSYSPARTICLE* p =
            AddSmoke(position, velocity, lifetime, startSize, endSize, curve, acceleration,
                     growTime, angleRange, spinRange, flags, s)) {
        // One palette name stands in for the two colours here; the map step is the same as in the
        // two-colour form.
        SetupPaletteParticle(p, palette);
        SetupMapParticle(p, map, region);
    }
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddDynSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                  float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                  MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                  float spinRange, uint32_t flags, short) {
    // Same sheet, region and draws as plain smoke. Only the kind differs, so whatever sets dynamic
    // smoke apart has to go by PART_DYNSMOKE.
    return SpawnSmoke(PART_DYNSMOKE, position, velocity, lifetime, startSize, endSize, curve,
                      acceleration, growTime, angleRange, spinRange, flags, kFxParticles,
                      kSmokeRegion);
}

void ZVBhv_ParticleSystem::AddDynSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                       float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                       uint32_t startColour, uint32_t endColour,
                                       MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                       float spinRange, uint32_t flags, int map, int region,
                                       short s) {
    if (sZVBHVPARTSYSPARTICLE* p =
            AddDynSmoke(position, velocity, lifetime, startSize, endSize, curve, acceleration,
                        growTime, angleRange, spinRange, flags, s)) {
        SetupColorParticle(p, startColour, endColour);
        SetupMapParticle(p, map, region);
    }
}

void ZVBhv_ParticleSystem::AddDynSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                       float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                       ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration,
                                       float growTime, float angleRange, float spinRange,
                                       uint32_t flags, int map, int region, short s) {
    if (sZVBHVPARTSYSPARTICLE* p =
            AddDynSmoke(position, velocity, lifetime, startSize, endSize, curve, acceleration,
                        growTime, angleRange, spinRange, flags, s)) {
        SetupPaletteParticle(p, palette);
        SetupMapParticle(p, map, region);
    }
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddBubble(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                                       float lifetime, float startSize,
                                                       float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                                       MTH_VECTOR3* acceleration, float growTime,
                                                       float angleRange, float spinRange,
                                                       uint32_t flags, short) {
    // A bubble has no kind of its own. It is smoke with another sheet and region, so code that
    // switches on Kind treats both alike, and a change to smoke reaches bubbles too.
    return SpawnSmoke(PART_SMOKE, position, velocity, lifetime, startSize, endSize, curve,
                      acceleration, growTime, angleRange, spinRange, flags, kFxBubbles,
                      kBubbleRegion);
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddBubble(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                uint32_t startColour, uint32_t endColour, MTH_VECTOR3* acceleration,
                                float growTime, float angleRange, float spinRange, uint32_t flags,
                                int map, int region, short s) {
    sZVBHVPARTSYSPARTICLE* p = AddBubble(position, velocity, lifetime, startSize, endSize, curve,
                                         acceleration, growTime, angleRange, spinRange, flags, s);
    if (!p) {
        return nullptr;
    }
    SetupColorParticle(p, startColour, endColour);
    SetupMapParticle(p, map, region);
    // The pointer is handed out only for an open-ended bubble, so a caller cannot hold on to one
    // that will run out of lifetime. Null therefore does not mean the spawn failed. The comparison
    // is exact: pass the constant itself, not a large number.
    return lifetime == ZVBHV_PARTSYS_OPENENDED ? p : nullptr;
}

// --- Sparks ----------------------------------------------------------------------------------

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSpark(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                                      float lifetime, float tailTime, float width,
                                                      MTH_VECTOR3* acceleration, float growTime,
                                                      short, uint32_t flags, AUD_CAKE_SOUND* sound,
                                                      uint8_t splashMap, uint8_t splashRegion,
                                                      float splashStartSize, float splashEndSize) {
    // AddParticle is given no flags for a spark; the caller's are written straight to the particle
    // afterwards. Spawn has to come first because the flags are stored in the block it returns.
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_SPARK, 0);
    if (!p) {
        return nullptr;
    }
    p->Flags = flags;
    p->Position = *position;
    p->Velocity = orZero(velocity);
    p->Lifetime = lifetime;
    p->GrowTime = growTime;
    // For a spark the two size fields hold other things: StartSize the time its tail spans and
    // EndSize its width. They are not the two ends of a growth, and no size curve is set.
    p->StartSize = tailTime;
    p->EndSize = width;
    p->Acceleration = orZero(acceleration);
    // Sound and scorch are kept only for a spark flagged for impact; without the flag these five
    // arguments are dropped. COLLIDE is added because SetPositionParticle moves a particle without
    // it straight on and never reaches sparkImpact. A splash map of 255 means no scorch, so such a
    // spark with a sound is heard where it lands but leaves no mark.
    if (flags & ZVBHV_PARTSYS_FLAG_SPARKIMPACT) {
        p->Spark.Sound = sound;
        p->Spark.SplashMap = splashMap;
        p->Spark.SplashRegion = splashRegion;
        p->Spark.SplashStartSize = splashStartSize;
        p->Spark.SplashEndSize = splashEndSize;
        p->Flags |= ZVBHV_PARTSYS_FLAG_COLLIDE;
    }
    return p;
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddSpark(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                               float tailTime, float width, uint32_t startColour,
                               uint32_t endColour, MTH_VECTOR3* acceleration, float growTime,
                               short s, uint32_t flags, AUD_CAKE_SOUND* sound, uint8_t splashMap,
                               uint8_t splashRegion, float splashStartSize, float splashEndSize) {
    // The pointer comes back whatever the lifetime, unlike the coloured bubble and splash forms.
    // It is good only while the spark lives.
    sZVBHVPARTSYSPARTICLE* p =
        AddSpark(position, velocity, lifetime, tailTime, width, acceleration, growTime, s, flags,
                 sound, splashMap, splashRegion, splashStartSize, splashEndSize);
    if (p) {
        SetupColorParticle(p, startColour, endColour);
    }
    return p;
}

void ZVBhv_ParticleSystem::AddSpark(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                    float tailTime, float width, ZVBHV_GM_PALETTE_NAME palette,
                                    MTH_VECTOR3* acceleration, float growTime, short s,
                                    uint32_t flags, AUD_CAKE_SOUND* sound, uint8_t splashMap,
                                    uint8_t splashRegion, float splashStartSize,
                                    float splashEndSize) {
    if (sZVBHVPARTSYSPARTICLE* p =
            AddSpark(position, velocity, lifetime, tailTime, width, acceleration, growTime, s,
                     flags, sound, splashMap, splashRegion, splashStartSize, splashEndSize)) {
        SetupPaletteParticle(p, palette);
    }
}

// --- Shards ----------------------------------------------------------------------------------

// The size curve is not the callers' to give: shards grow linearly, whatever the block held.
sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddSpark3D(MTH_VECTOR3* position, MTH_VECTOR3* velocity, int corners,
                                 float lifetime, float startSize, float endSize,
                                 MTH_VECTOR3* acceleration, float growTime, float spin1,
                                 float spin2, float bounce, float fragmentSpeed, uint8_t generation,
                                 uint32_t flags, short, int map, int region) {
    // The caller's flags decide how a shard ends. It needs COLLIDE to be stopped at all and SHARD
    // to bounce and break; neither is added here, in contrast to AddSpark.
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_SPARK3D, flags);
    if (!p) {
        return nullptr;
    }
    p->Position = *position;
    p->Velocity = orZero(velocity);
    // Zero marks a shard that may still break. shardImpact passes the parent's generation plus
    // one, and fragments() lets anything above zero come to rest, so the splitting ends after one
    // round.
    p->Generation = generation;
    p->Lifetime = lifetime;
    p->GrowTime = growTime;
    p->StartSize = startSize;
    p->EndSize = endSize;
    p->SizeFct = ZVBHV_PARTSYS_SIZE_LINEAR;
    p->Acceleration = orZero(acceleration);
    p->Spark3D.Corners = uint8_t(corners);
    // Three draws are taken in this order: first angle, second angle, extent. The two spins are
    // the caller's own values, with no randomness added, so a fragment turns on at its parent's
    // rate.
    p->Spark3D.Angle1 = mth::kPi * mthRand();
    p->Spark3D.Spin1 = spin1;
    p->Spark3D.Spin2 = spin2;
    p->Spark3D.Bounce = bounce;
    p->Spark3D.FragmentSpeed = fragmentSpeed;
    p->Spark3D.Angle2 = mth::kPi * mthRand();
    p->Spark3D.Extent = mthRand();
    // Minus one asks for the default sheet and region, and the region argument is then ignored.
    // Any other map is stored as it is, without a lookup: shardImpact hands over the parent's Map,
    // which is already a map byte, and looking it up again would give a fragment another sheet.
    if (map == -1) {
        p->Spark3D.Map = fxMap(kFxSparks);
        p->Spark3D.Region = kSpark3DRegion;
    } else {
        p->Spark3D.Map = uint8_t(map);
        p->Spark3D.Region = uint8_t(region);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSpark3D(
    MTH_VECTOR3* position, MTH_VECTOR3* velocity, int corners, float lifetime, float startSize,
    float endSize, uint32_t startColour, uint32_t endColour, MTH_VECTOR3* acceleration,
    float growTime, float spin1, float spin2, float bounce, float fragmentSpeed, uint8_t generation,
    uint32_t flags, short s, int map, int region) {
    sZVBHVPARTSYSPARTICLE* p = AddSpark3D(position, velocity, corners, lifetime, startSize, endSize,
                                          acceleration, growTime, spin1, spin2, bounce,
                                          fragmentSpeed, generation, flags, s, map, region);
    // Fragments come through this form with the parent's ColourA and ColourB, whether the parent
    // got them from two colours or from a palette.
    if (p) {
        SetupColorParticle(p, startColour, endColour);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSpark3D(
    MTH_VECTOR3* position, MTH_VECTOR3* velocity, int corners, float lifetime, float startSize,
    float endSize, ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration, float growTime,
    float spin1, float spin2, float bounce, float fragmentSpeed, uint8_t generation, uint32_t flags,
    short s, int map, int region) {
    sZVBHVPARTSYSPARTICLE* p = AddSpark3D(position, velocity, corners, lifetime, startSize, endSize,
                                          acceleration, growTime, spin1, spin2, bounce,
                                          fragmentSpeed, generation, flags, s, map, region);
    if (p) {
        SetupPaletteParticle(p, palette);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddSpark3DGlow(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                     float startSize, float endSize, MTH_VECTOR3* acceleration,
                                     float growTime, float bounce, float fragmentSpeed,
                                     uint8_t generation, uint32_t flags, short) {
    // The glowing shard follows the same rules for flags and generation as AddSpark3D, but has no
    // corners, angles, spins or sheet to fill in. It takes no random draws of its own.
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_SPARK3DGLOW, flags);
    if (!p) {
        return nullptr;
    }
    p->Position = *position;
    p->Velocity = orZero(velocity);
    p->Generation = generation;
    p->Lifetime = lifetime;
    p->GrowTime = growTime;
    p->StartSize = startSize;
    p->EndSize = endSize;
    p->SizeFct = ZVBHV_PARTSYS_SIZE_LINEAR;
    p->Acceleration = orZero(acceleration);
    // These two values drive glowImpact: the share of speed kept in a bounce, and the speed above
    // which a first-generation glow breaks up. The glow and the plain shard keep them in separate
    // places, so each impact function must read its own kind's.
    p->Glow.Bounce = bounce;
    p->Glow.FragmentSpeed = fragmentSpeed;
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSpark3DGlow(
    MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize, float endSize,
    uint32_t startColour, uint32_t endColour, MTH_VECTOR3* acceleration, float growTime,
    float bounce, float fragmentSpeed, uint8_t generation, uint32_t flags, short s) {
    sZVBHVPARTSYSPARTICLE* p =
        AddSpark3DGlow(position, velocity, lifetime, startSize, endSize, acceleration, growTime,
                       bounce, fragmentSpeed, generation, flags, s);
    if (p) {
        SetupColorParticle(p, startColour, endColour);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSpark3DGlow(
    MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize, float endSize,
    ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration, float growTime, float bounce,
    float fragmentSpeed, uint8_t generation, uint32_t flags, short s) {
    sZVBHVPARTSYSPARTICLE* p =
        AddSpark3DGlow(position, velocity, lifetime, startSize, endSize, acceleration, growTime,
                       bounce, fragmentSpeed, generation, flags, s);
    if (p) {
        SetupPaletteParticle(p, palette);
    }
    return p;
}

// --- Splashes --------------------------------------------------------------------------------

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddSplash(
    MTH_VECTOR3* position, MTH_VECTOR3* direction, sQENOBJECT* follow, float lifetime,
    float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, float growTime,
    ZVBHV_PARTSYS_SPLASH_TYPE type, int map, int region, float turn, uint32_t flags) {
    // A splash has no use for Position here: its place and its axes go together into one matrix in
    // a separate block. Position and direction are both read through their pointers and must not
    // be null.
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_SPLASH, flags);
    if (!p) {
        return nullptr;
    }
    // Both allocations have to succeed. If the pool is missing or has no block left, the particle
    // just taken is given back and the call returns null.
    auto* block = static_cast<sMTHMATRIX43*>(pSplashPool ? satALLOC(pSplashPool) : nullptr);
    if (!block) {
        DeleteParticle(p);
        return nullptr;
    }
    p->Splash.Block = block;
    p->StartSize = startSize;
    p->EndSize = endSize;
    p->GrowTime = growTime;
    p->SizeFct = curve;
    p->Splash.Turn = turn;
    p->Lifetime = lifetime;

    // Rows a, b, n: n the direction itself, unless it runs along z, whose x is then nudged.
    const MTH_VECTOR3& D = *direction;
    // The horizontal part of n is divided by below, so a direction straight along z needs a small
    // x. For 0, 0, 1 the length is just over 1 and n becomes about 0.001, 0, 1. The small term
    // under the root also keeps an all-zero direction from dividing by zero: n comes out as 1, 0,
    // 0. Other directions are used as given, so the caller should pass a unit vector.
    MTH_VECTOR3 n = D;
    if (D.x == 0.0f && D.y == 0.0f) {
        const float l = std::sqrt(D.y * D.y + 0.000001f + D.z * D.z);
        n = {0.001f / l, D.y / l, D.z / l};
    }
    // Row a is level and at right angles to n; row b is at right angles to both and points up the
    // slope. For a wall facing along x, n is 1, 0, 0, a is 0, 1, 0 and b is 0, 0, 1. Both come out
    // with length one, while n keeps the length it was given.
    const float h = std::sqrt(n.x * n.x + n.y * n.y);
    const MTH_VECTOR3 a{-n.y / h, n.x / h, 0.0f};
    const MTH_VECTOR3 b =
        mth::normalise(MTH_VECTOR3{-n.x * n.z, -n.y * n.z, n.x * n.x + n.y * n.y});
    sMTHMATRIX43 local;
    mth::setRow(local.m[0], a);
    mth::setRow(local.m[1], b);
    mth::setRow(local.m[2], n);
    // The origin is set back 0.2 against the direction. For a floor at height 10 with its normal
    // straight up, it lies at 9.8. D is used rather than n, so the nudge does not shift the splash
    // sideways.
    mth::setRow(local.m[3], mth::sub(*position, mth::scale(D, 0.2f)));

    // On an object with a tag the splash is stored relative to that object, so it can move along
    // with it. With no object, or one whose tag is zero, the matrix stays in world space. Follow
    // tells the two cases apart, so Block can only be read correctly together with it.
    if (follow && follow->Tag != 0) {
        sMTHXFORM* x = follow->pVTable->GetXFormPtr(follow);
        // IRef has to be refreshed before it is used below; a stale one would place the splash by
        // where the object used to be.
        mthX_CheckAndUpdateIRef(x);
        mthMat43_MulMatF(block, &local, &x->IRef);
        p->Splash.Follow = follow;
    } else {
        *block = local;
        p->Splash.Follow = nullptr;
    }

    p->Splash.Type = type;
    // A column takes one of two neighbouring regions, 15 or 16, by the lowest bit of a draw. The
    // caller's map and region are ignored for it, and it gets no random turn, so its axes stay as
    // built.
    if (type == ZVBHV_PARTSYS_SPLASH_COLUMN) {
        p->Splash.Map = fxMap(kFxParticles);
        p->Splash.Region = uint8_t(kColumnRegion + (mthIRand() & 1));
    } else {
        // Turns a flat splash by a random angle about its own normal, so that repeated ones do not
        // look alike. The spin is the left factor, so it acts in the splash's own axes: a and b
        // turn while n and the origin stay. That works the same whether the block is in world or
        // object space.
        sMTHMATRIX43 turned;
        sMTHMATRIX43 spin;
        mthMat43_ComputeRotateZ(&spin, mth::kTwoPi * mthRand());
        mthMat43_MulMatF(&turned, &spin, block);
        *block = turned;
        // Any negative map picks region 12, 13 or 14 of the general sheet and costs one more draw
        // than a given map does.
        if (map < 0) {
            p->Splash.Map = fxMap(kFxParticles);
            p->Splash.Region = uint8_t(kFlatRegion + mthIRand() % 3);
        } else {
            // Here map is an entry number and goes through the lookup, unlike in AddSpark3D and
            // AddBulletRipple, which store the byte itself. A spark's splash map arrives here too,
            // so AddSpark must be given an entry number.
            p->Splash.Map = fxMap(map);
            p->Splash.Region = uint8_t(region);
        }
    }
    return p;
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction, sQENOBJECT* follow,
                                float lifetime, float startSize, float endSize,
                                ZVBHV_PARTSYS_SIZE_FCT curve, uint32_t startColour,
                                uint32_t endColour, float growTime, ZVBHV_PARTSYS_SPLASH_TYPE type,
                                int map, int region, float turn, uint32_t flags) {
    sZVBHVPARTSYSPARTICLE* p = AddSplash(position, direction, follow, lifetime, startSize, endSize,
                                         curve, growTime, type, map, region, turn, flags);
    if (!p) {
        return nullptr;
    }
    SetupColorParticle(p, startColour, endColour);
    // Null is the normal answer for a splash with a set lifetime, even though it was made. The
    // impact code spawns such splashes and ignores the result; only a caller that passes the
    // open-ended constant gets something to hold.
    return lifetime == ZVBHV_PARTSYS_OPENENDED ? p : nullptr;
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction, sQENOBJECT* follow,
                                float lifetime, float startSize, float endSize,
                                ZVBHV_PARTSYS_SIZE_FCT curve, ZVBHV_GM_PALETTE_NAME palette,
                                float growTime, ZVBHV_PARTSYS_SPLASH_TYPE type, int map, int region,
                                float turn, uint32_t flags) {
    sZVBHVPARTSYSPARTICLE* p = AddSplash(position, direction, follow, lifetime, startSize, endSize,
                                         curve, growTime, type, map, region, turn, flags);
    if (!p) {
        return nullptr;
    }
    // splashImpact uses this form twice with one palette name, so the flat blot and the column
    // match in palette.
    SetupPaletteParticle(p, palette);
    return lifetime == ZVBHV_PARTSYS_OPENENDED ? p : nullptr;
}

// --- Trails ----------------------------------------------------------------------------------

void ZVBhv_ParticleSystem::AddTrail(MTH_VECTOR3* from, MTH_VECTOR3* to, float delay, float duration,
                                    float startWidth, float endWidth, uint32_t startColour,
                                    uint32_t endColour, uint8_t map, uint8_t region, float jitter) {
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_TRAIL, 0);
    if (!p) {
        return;
    }
    // The curve lives in a block from the trail pool, under the same rule as the splash matrix: no
    // block, no trail. The caller is not told, as nothing is returned.
    auto* curve = static_cast<sMTHBEZIER3*>(pTrailPool ? satALLOC(pTrailPool) : nullptr);
    if (!curve) {
        DeleteParticle(p);
        return;
    }
    p->Trail.Block = curve;
    p->StartSize = startWidth;
    p->EndSize = endWidth;
    // The delay counts from the spawn, so it is added to the lifetime. A delay of 0.5 and a
    // duration of 2 give 2.5; without the sum, the trail would end before its duration was up.
    p->Lifetime = delay + duration;

    const MTH_VECTOR3 d = mth::sub(*to, *from);
    const float L = mth::length(d);
    MTH_VECTOR3 bend1;
    MTH_VECTOR3 bend2;
    // The bends scale with the distance, so short and long trails wander in proportion. At a
    // distance of 10, each axis of the first bend lies within 1.5 either way and each axis of the
    // second within 6, which leaves the curve straighter near its start. Six draws are taken, x, y
    // and z of the first bend and then of the second.
    for (float* c : {&bend1.x, &bend1.y, &bend1.z}) {
        *c = (mthRand() - 0.5f) * 0.3f * L;
    }
    for (float* c : {&bend2.x, &bend2.y, &bend2.z}) {
        *c = (mthRand() - 0.5f) * 1.2f * L;
    }
    // The ends are exact and only the two inner control points are moved, from about a third and
    // two thirds of the way. With both ends in the same place the distance is zero, the bends
    // vanish and all four points coincide.
    curve->P0 = *from;
    curve->P1 = mth::add(mth::add(*from, mth::scale(d, 0.333f)), bend1);
    curve->P2 = mth::add(mth::add(*from, mth::scale(d, 0.666f)), bend2);
    curve->P3 = *to;

    p->Trail.Jitter = jitter;
    // The two colours are written directly, without SetupColorParticle, and the map below is
    // stored as a ready map byte, without a lookup.
    p->ColourA = startColour;
    p->ColourB = endColour;
    p->Trail.Delay = delay;
    p->Trail.Duration = duration;
    p->Trail.Map = map;
    p->Trail.Region = region;
}

// Makes no particle. Every call only reports the error and ignores its arguments.
void ZVBhv_ParticleSystem::AddVapourTrail(MTH_VECTOR3*, MTH_VECTOR3*, float, float, float, uint32_t,
                                          uint32_t, uint8_t, uint8_t, sMTHMATRIX43*, uint32_t) {
    hlpERROR("No VapourTrail particle available in the code");
}

// --- Player followers ------------------------------------------------------------------------

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddPlayerFollower(
    MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, ZVBHV_PLR_NODEID node,
    float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, float growTime, float angleRange,
    float spinRange, uint32_t flags, int map, int region) {
    // A follower keeps its look in the Smoke fields, with the player node it belongs to added, so
    // a change to the layout of Smoke affects it as well.
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_PLAYERFOLLOWER, flags);
    if (!p) {
        return nullptr;
    }
    p->Position = *position;
    p->Velocity = orZero(velocity);
    p->Lifetime = lifetime;
    p->GrowTime = growTime;
    p->StartSize = startSize;
    p->EndSize = endSize;
    p->SizeFct = curve;
    p->Size = 0.0f;
    p->Colour = 0;
    // There is no acceleration argument, so it is cleared explicitly.
    p->Acceleration = MTH_VECTOR3{0.0f, 0.0f, 0.0f};
    p->Smoke.Node = node;
    // Map and region are stored just as given. There is no default sheet for a follower, so the
    // caller has to name both.
    p->Smoke.Map = uint8_t(map);
    p->Smoke.Region = uint8_t(region);
    p->Smoke.Angle = signedDraw(angleRange);
    p->Smoke.Spin = signedDraw(spinRange);
    return p;
}

void ZVBhv_ParticleSystem::AddPlayerFollower(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                             ZVBHV_PLR_NODEID node, float startSize, float endSize,
                                             ZVBHV_PARTSYS_SIZE_FCT curve, uint32_t startColour,
                                             uint32_t endColour, float growTime, float angleRange,
                                             float spinRange, uint32_t flags, int map, int region) {
    // The colour forms take no lifetime: their followers are open-ended. They return nothing
    // either, so a caller that needs to hold the particle has to use the base form.
    if (sZVBHVPARTSYSPARTICLE* p =
            AddPlayerFollower(position, velocity, ZVBHV_PARTSYS_OPENENDED, node, startSize, endSize,
                              curve, growTime, angleRange, spinRange, flags, map, region)) {
        SetupColorParticle(p, startColour, endColour);
    }
}

void ZVBhv_ParticleSystem::AddPlayerFollower(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                             ZVBHV_PLR_NODEID node, float startSize, float endSize,
                                             ZVBHV_PARTSYS_SIZE_FCT curve,
                                             ZVBHV_GM_PALETTE_NAME palette, float growTime,
                                             float angleRange, float spinRange, uint32_t flags,
                                             int map, int region) {
    if (sZVBHVPARTSYSPARTICLE* p =
            AddPlayerFollower(position, velocity, ZVBHV_PARTSYS_OPENENDED, node, startSize, endSize,
                              curve, growTime, angleRange, spinRange, flags, map, region)) {
        SetupPaletteParticle(p, palette);
    }
}

// --- Bullet ripples --------------------------------------------------------------------------

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddBulletRipple(MTH_VECTOR3* position, MTH_VECTOR3 normal, float lifetime,
                                      float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                      float growTime, short, int map, int region, uint32_t flags) {
    // As with a spark, AddParticle sees no flags and the caller's are written to the particle
    // directly.
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_BULLETRIPPLE, 0);
    if (!p) {
        return nullptr;
    }
    p->Flags = flags;
    p->Position = *position;
    p->Lifetime = lifetime;
    p->GrowTime = growTime;
    p->StartSize = startSize;
    p->EndSize = endSize;
    p->SizeFct = curve;
    p->Size = 0.0f;
    p->Colour = 0;
    // Minus one brings in the general sheet with the ripple region and ignores the region
    // argument; any other map is taken as a ready map byte.
    if (map == -1) {
        p->Ripple.Map = fxMap(kFxParticles);
        p->Ripple.Region = kRippleRegion;
    } else {
        p->Ripple.Map = uint8_t(map);
        p->Ripple.Region = uint8_t(region);
    }
    // U and V span the plane at right angles to the normal: U is level, V points down the slope.
    // They are not normalised. For a unit normal both are as long as its horizontal part: 0.6, 0,
    // 0.8 gives U 0, 0.6, 0 and V 0.48, 0, -0.36, each of length 0.6.
    const MTH_VECTOR3& n = normal;
    p->Ripple.U = {-n.y, n.x, 0.0f};
    p->Ripple.V = {n.x * n.z, n.y * n.z, -(n.x * n.x + n.y * n.y)};
    return p;
}

sZVBHVPARTSYSPARTICLE*
ZVBhv_ParticleSystem::AddBulletRipple(MTH_VECTOR3* position, MTH_VECTOR3 normal, float lifetime,
                                      float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                      uint32_t startColour, uint32_t endColour, float growTime,
                                      short s, int map, int region, uint32_t flags) {
    sZVBHVPARTSYSPARTICLE* p = AddBulletRipple(position, normal, lifetime, startSize, endSize,
                                               curve, growTime, s, map, region, flags);
    // The pointer is returned for any lifetime, so a caller that keeps it must not use it past the
    // ripple's end.
    if (p) {
        SetupColorParticle(p, startColour, endColour);
    }
    return p;
}

void ZVBhv_ParticleSystem::AddBulletRipple(MTH_VECTOR3* position, MTH_VECTOR3 normal,
                                           float lifetime, float startSize, float endSize,
                                           ZVBHV_PARTSYS_SIZE_FCT curve,
                                           ZVBHV_GM_PALETTE_NAME palette, float growTime, short s,
                                           int map, int region, uint32_t flags) {
    if (sZVBHVPARTSYSPARTICLE* p = AddBulletRipple(position, normal, lifetime, startSize, endSize,
                                                   curve, growTime, s, map, region, flags)) {
        SetupPaletteParticle(p, palette);
    }
}

// Takes no particle and returns null whatever it is given, so callers must cope with having no
// leaf.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddLeaf(sQENOBJECT*, MTH_VECTOR3*, MTH_VECTOR3*, float,
                                                     float, float, float, float, float, float, int,
                                                     int, int, uint32_t, sQENOBJECT*) {
    return nullptr;
}
