// The frame update: every particle ages, dies once its lifetime is over, and otherwise runs its
// kind's update, built from the common steps (velocity, position, angle, colour and size).

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"

namespace {

// Dynamic smoke gives way to a player nearer than this.
constexpr float kPushRange = 15.0f;
constexpr float kPushStrength = 3.0f;
// The player's position is taken this far above the feet.
constexpr float kPlayerRise = 8.0f;
// A homing follower clings to its node within this distance, and for this long.
constexpr float kArriveRange = 1.5f;
constexpr float kClingTime = 0.5f;
constexpr float kHomingTurn = 1.5f;

// A colour channel worked in floats, truncated; what lies outside 0..255 (or is not a number)
// is held to it.
uint32_t channelByte(float v) {
    // Written as a negation because a NaN fails every comparison: here it gives 0, while a test
    // for v <= 0.0f would let it through to 255.
    if (!(v > 0.0f)) {
        return 0;
    }
    return v < 255.0f ? uint32_t(v) : 255u;
}

ZVBhv_Player* thePlayer() {
    return ZVBhv_Player::pZVPlayers[0];
}

} // namespace

// Without a player nothing runs, so particles neither age nor die in that frame. PlayerPos and
// PlayerMoveFactor have to be set before the lists are walked, because UpdateDynSmoke reads both.
void ZVBhv_ParticleSystem::OnUpdate(float dt) {
    ZVBhv_Player* player = thePlayer();
    if (!player) {
        return;
    }
    player->GetPos(&PlayerPos);
    PlayerPos.z += kPlayerRise;
    // The player's step since the last frame, multiplied by dt: a step of 0.5 in a frame of 0.02
    // gives 0.01, and a player standing still gives 0.
    PlayerMoveFactor = mth::length(mth::sub(PlayerPos, PrevPlayerPos)) * dt;
    // The dynamic list first: what it spawns on the static list is aged in this same frame.
    UpdateList(pDynamicHead, dt);
    UpdateList(pStaticHead, dt);
    PrevPlayerPos = PlayerPos;
}

void ZVBhv_ParticleSystem::UpdateList(sZVBHVPARTSYSPARTICLE* p, float dt) {
    while (p) {
        // Read before anything else, because p may be freed below and its link lost.
        sZVBHVPARTSYSPARTICLE* next = p->pNext;
        if (p->Flags & ZVBHV_PARTSYS_FLAG_SUSPENDED) {
            p = next;
            continue;
        }
        p->Age += dt;
        if (p->Kind == PART_OBJECT) {
            // An object fades out over its last second: with a lifetime of 5 and an age of 4.5 the
            // opacity is 0.5 * 255, cut to 127. Once the lifetime is passed it is 0.
            const float remaining = p->Lifetime - p->Age;
            sQENOBJECT* mesh = p->Object.Mesh;
            if (remaining < 1.0f && mesh && mesh->Type == QEN_OBJECT_DELMORMESH) {
                auto* model = static_cast<struct QEN_OBJECT_DELMORMESH*>(mesh->pTypeData.get());
                model->Opacity = remaining < 0.0f ? 0 : uint8_t(channelByte(remaining * 255.0f));
            }
        }
        if (p->Age > p->Lifetime) {
            // The pointer to a pool block is kept in the particle, so the block goes back to its
            // pool before FreeParticle gives the particle up.
            if (p->Kind == PART_LEAF) {
                DeleteLeaf(p);
            } else if (p->Kind == PART_SPLASH && p->Splash.Block && pSplashPool) {
                satFREE(pSplashPool, p->Splash.Block);
            } else if (p->Kind == PART_TRAIL && p->Trail.Block && pTrailPool) {
                satFREE(pTrailPool, p->Trail.Block);
            }
            Unlink(p);
            ReleaseObject(p);
            FreeParticle(p);
        } else {
            UpdateKind(p, dt);
        }
        p = next;
    }
}

// Each branch hands back the particle it was given; UpdateList ignores the result, having saved
// the next link already. A kind without a case here only ages.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateKind(sZVBHVPARTSYSPARTICLE* p, float dt) {
    switch (p->Kind) {
        case PART_SMOKE:
            return UpdateSmoke(p, dt);
        case PART_SPARK:
            return UpdateSpark(p, dt);
        case PART_SPLASH:
            return UpdateSplash(p, dt);
        case PART_OBJECT:
            return UpdateObject(p, dt);
        case PART_LEAF:
            return UpdateLeaf(p, dt);
        case PART_SPARK3D:
            return UpdateSpark3D(p, dt);
        case PART_SPARK3DGLOW:
            return UpdateSpark3DGlow(p, dt);
        case PART_BULLETRIPPLE:
            return UpdateBulletRipple(p, dt);
        case PART_PLAYERFOLLOWER:
            return UpdatePlayerFollower(p, dt);
        case PART_TRAIL:
            return UpdateTrail(p, dt);
        case PART_DYNSMOKE:
            return UpdateDynSmoke(p, dt);
        case PART_VAPOURTRAIL:
            return UpdateVapourTrail(p, dt);
    }
    return p;
}

// --- Common steps ----------------------------------------------------------------------------

void ZVBhv_ParticleSystem::SetVelocityParticle(sZVBHVPARTSYSPARTICLE* p, float dt) {
    p->Velocity = mth::add(p->Velocity, mth::scale(p->Acceleration, dt));
}

void ZVBhv_ParticleSystem::SetAngleParticle(sZVBHVPARTSYSPARTICLE* p, float dt) {
    p->Smoke.Angle += p->Smoke.Spin * dt;
}

// Blends each byte of ColourA towards ColourB by the share of the lifetime used up: from 200 to
// 100 at a quarter of the lifetime gives 175. Without the palette flag, byte k sits at bit 24 - 8
// * k, so c[3] is the lowest byte.
void ZVBhv_ParticleSystem::SetColorParticle(sZVBHVPARTSYSPARTICLE* p) {
    const float t = p->Age / p->Lifetime;
    float c[4];
    if (p->Flags & ZVBHV_PARTSYS_FLAG_PALETTE) {
        // With the palette flag the two colour words are not colours but whole numbers for the
        // palette look-up, ColourB first.
        GetColorFromPalette(int(p->ColourB), int(p->ColourA), t, &c[0], &c[1], &c[2], &c[3]);
    } else {
        for (int k = 0; k < 4; ++k) {
            const int shift = 24 - 8 * k;
            const float a = float((p->ColourA >> shift) & 0xFF);
            const float b = float((p->ColourB >> shift) & 0xFF);
            c[k] = a + (b - a) * t;
        }
    }
    // Fades the lowest byte in over GrowTime: at age 0.1 of a GrowTime of 0.4 it has a quarter of
    // its value. Splashes are left out.
    if (p->Kind != PART_SPLASH && p->GrowTime > 0.0f && p->Age < p->GrowTime) {
        c[3] *= p->Age / p->GrowTime;
    }
    p->Colour = channelByte(c[0]) << 24 | channelByte(c[1]) << 16 | channelByte(c[2]) << 8 |
                channelByte(c[3]);
}

// StartSize 2 and EndSize 6 at half the lifetime give 4 on the straight curve, 3 squared, 2.25 on
// the fourth power and 6 on the sine, which is back at StartSize at the end.
void ZVBhv_ParticleSystem::SetSizeParticle(sZVBHVPARTSYSPARTICLE* p) {
    const float t = p->Age / p->Lifetime;
    float f = t;
    switch (p->SizeFct) {
        case ZVBHV_PARTSYS_SIZE_SQUARE:
            f = t * t;
            break;
        case ZVBHV_PARTSYS_SIZE_POW4:
            f = t * t * t * t;
            break;
        case ZVBHV_PARTSYS_SIZE_SINE:
            f = std::sin(mth::kPi * t);
            break;
        case ZVBHV_PARTSYS_SIZE_GROW:
            // Runs on GrowTime and not on the lifetime, then holds EndSize. A GrowTime of zero
            // takes the 1.0 branch, so nothing is divided by it.
            f = p->Age < p->GrowTime ? p->Age / p->GrowTime : 1.0f;
            break;
        default:
            break;
    }
    p->Size = p->StartSize + (p->EndSize - p->StartSize) * f;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DeleteLeaf(sZVBHVPARTSYSPARTICLE* p) {
    return p;
}

// --- Kinds -----------------------------------------------------------------------------------

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateSmoke(sZVBHVPARTSYSPARTICLE* p, float dt) {
    SetVelocityParticle(p, dt);
    SetPositionParticle(p, dt);
    SetAngleParticle(p, dt);
    SetColorParticle(p);
    SetSizeParticle(p);
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateDynSmoke(sZVBHVPARTSYSPARTICLE* p, float dt) {
    const MTH_VECTOR3 d = mth::sub(PlayerPos, p->Position);
    const float dist = mth::length(d);
    if (dist < kPushRange) {
        // Away from the player, flattened; none where the smoke stands at the player itself.
        const MTH_VECTOR3 flat{d.x, d.y, 0.5f * d.z};
        const float l = mth::length(flat);
        if (l > 0.0f) {
            // d points at the player, so the minus sign drives the smoke off, harder the nearer it
            // is. For a distance of 5 level with the player and a PlayerMoveFactor of 0.01, k is
            // -3 * 10 * 0.01 / 5 = -0.06 and the velocity gains 0.3.
            const float k = -kPushStrength * (kPushRange - dist) * PlayerMoveFactor / l;
            p->Velocity = mth::add(p->Velocity, mth::scale(flat, k));
        }
    }
    return UpdateSmoke(p, dt);
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateSpark(sZVBHVPARTSYSPARTICLE* p, float dt) {
    SetVelocityParticle(p, dt);
    SetPositionParticle(p, dt);
    SetColorParticle(p);
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateSpark3D(sZVBHVPARTSYSPARTICLE* p, float dt) {
    SetVelocityParticle(p, dt);
    SetPositionParticle(p, dt);
    SetColorParticle(p);
    SetSizeParticle(p);
    p->Spark3D.Angle1 += p->Spark3D.Spin1 * dt;
    p->Spark3D.Angle2 += p->Spark3D.Spin2 * dt;
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateSpark3DGlow(sZVBHVPARTSYSPARTICLE* p, float dt) {
    SetVelocityParticle(p, dt);
    SetPositionParticle(p, dt);
    SetColorParticle(p);
    SetSizeParticle(p);
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateSplash(sZVBHVPARTSYSPARTICLE* p, float) {
    SetColorParticle(p);
    SetSizeParticle(p);
    sMTHMATRIX43* block = p->Splash.Block;
    if (p->Splash.Turn != 0.0f && block) {
        // A turn a frame, whatever the frame's time.
        sMTHMATRIX43 r;
        mthMat43_ComputeRotateZ(&r, p->Splash.Turn);
        // A copy, because block is also where the product is written and the multiply must not
        // read cells it has already replaced.
        const sMTHMATRIX43 m = *block;
        mthMat43_MulMatF(block, &r, &m);
    }
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateBulletRipple(sZVBHVPARTSYSPARTICLE* p, float) {
    SetColorParticle(p);
    SetSizeParticle(p);
    return p;
}

// Has two phases told apart by Lifetime: with ZVBHV_PARTSYS_OPENENDED the follower homes in on its
// node, and on arrival it gets a real lifetime and from then on sits on the node until UpdateList
// removes it.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdatePlayerFollower(sZVBHVPARTSYSPARTICLE* p,
                                                                  float dt) {
    // A node the player does not have leaves the follower where it is.
    MTH_VECTOR3 target = p->Position;
    if (ZVBhv_Player* player = thePlayer()) {
        player->GetNodePosition(int(p->Smoke.Node), &target, 0, 0);
    }
    if (p->Lifetime != ZVBHV_PARTSYS_OPENENDED) {
        p->Position = target;
    } else {
        const MTH_VECTOR3 d = mth::sub(target, p->Position);
        const float dist = mth::length(d);
        if (dist > 0.0f) {
            const float speed = mth::length(p->Velocity);
            p->Velocity =
                mth::add(p->Velocity, mth::scale(d, kHomingTurn * speed * p->Age * dt / dist));
        }
        // Without a speed the follower sets off straight at its node.
        const float l = mth::length(p->Velocity);
        if (l > 0.0f) {
            p->Velocity = mth::scale(p->Velocity, 1.0f / l);
        } else if (dist > 0.0f) {
            p->Velocity = mth::scale(d, 1.0f / dist);
        }
        // The step below covers dist * Age * dt, so from Age * dt = 1 on it would reach or pass
        // the node; that counts as arrival too.
        if (p->Age * dt >= 1.0f || dist <= kArriveRange) {
            // Colour and size below use the new pair at once: the age fraction restarts at 0 / 0.5
            // = 0.
            p->Age = 0.0f;
            p->Lifetime = kClingTime;
            p->Position = target;
        } else {
            p->Velocity = mth::scale(p->Velocity, dist * p->Age);
            SetPositionParticle(p, dt);
        }
    }
    SetAngleParticle(p, dt);
    SetColorParticle(p);
    SetSizeParticle(p);
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateTrail(sZVBHVPARTSYSPARTICLE* p, float) {
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateVapourTrail(sZVBHVPARTSYSPARTICLE* p, float) {
    return p;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateLeaf(sZVBHVPARTSYSPARTICLE* p, float) {
    return p;
}
