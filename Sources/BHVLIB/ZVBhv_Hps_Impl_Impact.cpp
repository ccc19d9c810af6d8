// Bullet and blade impacts and the marks they leave. Every impact shares one system (sparks,
// debris emitters and their dust) and every decal and explosion mark another; both are made by
// the first hit of a level and live until the engine is released.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HpsEffectors.h"
#include "BHVLIB/ZVBhv_HpsEffects.h"
#include "BHVLIB/ZVBhv_HpsImpact.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_DelLighting.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

namespace Hps::Impact {

namespace {

// Shorthand for surfaces whose hits may leave debris, a dust trail and a decal.
constexpr uint8_t E = FLAG_EMITTER | FLAG_TRAIL | FLAG_DECAL;

} // namespace

// Indexed by the surface type of the map slot that was hit. The first number of a pair is the
// bullet's sound and the second the blade's. Row 0 also serves meshes and types outside the table,
// so a change to it alters those hits too.
const Row Data[kRows] = {
    {{0, 34}, E},  {{0, 34}, E},  {{14, 34}, E}, {{14, 34}, E}, {{2, 34}, E},  {{14, 34}, E},
    {{2, 34}, E},  {{6, 28}, 4},  {{6, 28}, 4},  {{26, 34}, E}, {{18, 34}, E}, {{18, 34}, E},
    {{26, 34}, E}, {{0, 34}, E},  {{18, 34}, E}, {{12, 34}, E}, {{22, 30}, 0}, {{24, 30}, 0},
    {{24, 30}, 0}, {{24, 30}, 0}, {{22, 30}, 4}, {{24, 30}, 4}, {{16, 34}, E}, {{22, 34}, E},
    {{22, 34}, E}, {{4, 34}, E},  {{16, 34}, E}, {{18, 34}, E}, {{20, 34}, E}, {{16, 34}, E},
    {{4, 34}, E},  {{4, 34}, E},  {{14, 34}, E}, {{14, 34}, E}, {{0, 34}, E},  {{4, 34}, E},
    {{10, 32}, E}, {{10, 32}, E}, {{24, 30}, 5}, {{4, 34}, E},  {{4, 34}, E},  {{0, 34}, E},
};

namespace {

// Mask bits of the impact system's particles.
constexpr uint32_t kEmitter = 0x1;
// Shares its pull and bounce with kEmitter: the literal effector mask 0x3 in BulletImpact_CB is
// these two bits together, so the values must change in step.
constexpr uint32_t kSpark = 0x2;
// Debris with this bit gets a weaker pull, no bounce and the notification that makes it shed
// puffs.
constexpr uint32_t kTrail = 0x4;
constexpr uint32_t kPuff = 0x8;
// Of the marks system's.
constexpr uint32_t kDecal = 0x1;
// Kept apart from kDecal so that decals and explosion marks have their own counts and caps, and
// evicting one kind leaves the other alone.
constexpr uint32_t kWallMark = 0x2;

constexpr float kTwoPi = 6.2831853f;

// Both systems sit unrotated at the origin, so the particle positions set below are world
// coordinates.
const sMTHMATRIX43 kIdentityMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

// Set and cleared by BulletImpact_CB, not from CreateSystem's result; it stays null when creation
// is refused for want of effectors.
System* pSystem = nullptr;
// A handle of 0 marks an empty slot.
uint32_t hLastSound[kSoundSlots] = {};

System* pMarks = nullptr;
// Live decals: raised once a particle is really obtained, lowered by Marks_CB on a death and by
// SpawnMarks itself after an eviction.
int nStdMarks = 0;
int nWallMarks = 0;

// Slots are zeroed even without an audio context, so no stale handle outlives the sounds.
void DestroySounds() {
    for (uint32_t& h : hLastSound) {
        if (h && pAudContext) {
            pAudContext->DestroySound(h);
        }
        h = 0;
    }
}

bool Finite(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A zero direction throws the sparks with their jitter alone.
MTH_VECTOR3 Normalised(const MTH_VECTOR3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negation so that a NaN length also ends in the zero vector instead of a
    // division.
    if (!(l > 0.0f)) {
        return {0.0f, 0.0f, 0.0f};
    }
    return {v.x / l, v.y / l, v.z / l};
}

// Multiplies two packed colours channel by channel and keeps the high byte of each product: 0x80
// by 0x80 is 0x4000, giving 0x40. Full 0xFF on both sides gives 0xFE, so the result is slightly
// darker than an exact scale.
uint32_t Modulate(uint32_t s, uint32_t l) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (s >> shift) & 0xFFu;
        const uint32_t b = (l >> shift) & 0xFFu;
        out |= ((a * b) >> 8) << shift;
    }
    return out;
}

void AddSpark(System* s, const MTH_VECTOR3& p0, const MTH_VECTOR3& d) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = kSpark;
    p->vPos = p0;
    // One draw scales the whole direction, so the spark keeps its heading before the jitter; the
    // 0.01 keeps some motion along it even for a draw of 0.
    const float speed = 0.01f + 0.99f * EffectRand();
    p->vVel = {d.x * speed, d.y * speed, d.z * speed};
    p->vVel.x += 0.02f * EffectRand() - 0.01f;
    p->vVel.y += 0.02f * EffectRand() - 0.01f;
    p->vVel.z += 0.02f * EffectRand() - 0.01f;
    p->fLife = 0.5f;
    p->fSize = 2.0f;
    SetEffectTexture(p, 0, 7);
    p->fAngle = 32.0f * EffectRand();
    p->dwColor = 0xFFFF0010u;
    p->iBlendCurve = 4;
    p->wFlags = HPS_PF_ADDITIVE;
    p->fAngleSpeed = 0.0f;
}

void AddEmitter(System* s, const MTH_VECTOR3& p0, bool trail, uint32_t colour) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    // The bit chosen here decides which effectors act on the debris: plain debris falls faster and
    // bounces, trailing debris is notified and drops puffs.
    p->dwMask = trail ? kTrail : kEmitter;
    p->vPos = p0;
    p->fLife = 0.5f * mthRand();
    p->fSize = 0.0f;
    SetEffectTexture(p, 16, 17 + int(8.0f * EffectRand()));
    p->fAngle = kTwoPi * EffectRand();
    p->dwColor = colour;
    p->iBlendCurve = 2;
    p->wFlags = HPS_PF_ORIENTED;
    p->fAngleSpeed = EffectRand();
    MTH_VECTOR3 dir;
    dir.x = 2.0f * EffectRand() - 1.0f;
    dir.y = 2.0f * EffectRand() - 1.0f;
    dir.z = 2.0f * EffectRand() - 1.0f;
    p->vDir = Normalised(dir);
}

// Called for each notification of a trailing particle. The puff carries its own bit, which the
// notifier's mask 0x4 does not match, so puffs do not breed further puffs.
void AddPuff(System* s, const MTH_VECTOR3& at) {
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    p->dwMask = kPuff;
    p->vPos = at;
    p->fLife = 1.0f;
    p->fSize = 1.0f;
    SetEffectTexture(p, 0, 7);
    p->fAngle = 32.0f * EffectRand();
    // Left at 0 here; the blend registered for mask 0x8 runs the colour from 0x40404040 down to 0.
    p->dwColor = 0;
    p->iBlendCurve = 0;
    p->fAngleSpeed = 0.0f;
}

// The last particle of the list with the bit is the oldest: the list runs newest first.
void EvictOldest(System* s, uint32_t bit) {
    Particle* oldest = nullptr;
    for (Particle* p = s->pPS->pFirst; p; p = p->pNext) {
        if (p->dwMask & bit) {
            oldest = p;
        }
    }
    if (oldest) {
        s->pPS->DelParticle(oldest);
    }
}

// Relies on CreateSystem running the create callback, which sets pMarks, before it returns. The
// result is still null if that callback refused, so callers must test it.
System* Marks() {
    if (!pMarks) {
        CreateSystem(kIdentityMatrix, &Marks_CB, nullptr, nullptr);
    }
    return pMarks;
}

// Compares the class ids byte for byte; an object without a behaviour, or a class record that is
// not found, counts as no window.
bool IsBreakableWindow(sQENOBJECT* object) {
    ZVBehaviour* bhv = bhvInstance(object);
    const sQENZVCLASS* window = bhvClassRecord(BHVCLASS_BreakableWindow);
    if (!bhv || !window) {
        return false;
    }
    return std::memcmp(bhv->GetUCID().ClassId, window->ClassId, sizeof window->ClassId) == 0;
}

} // namespace

System* ImpactSystem() {
    return pSystem;
}
System* MarksSystem() {
    return pMarks;
}
int StdMarks() {
    return nStdMarks;
}
int WallMarks() {
    return nWallMarks;
}
const uint32_t* SoundSlots() {
    return hLastSound;
}

// Must run before the object goes away, since decals hold on to it. Do not pass null: decals on
// level geometry carry a null object and would match.
void ForgetObject(sQENOBJECT* object) {
    if (!pMarks) {
        return;
    }
    for (Particle* p = pMarks->pPS->pFirst; p; p = p->pNext) {
        if (p->pObject.get() == object) {
            p->pObject = nullptr;
            // Ageing the mark to its full life, rather than deleting it, leaves the list intact
            // during this walk.
            p->fAge = p->fLife;
        }
    }
}

// Takes the first slot whose sound does not report status 1, freeing the old handle first. When
// every slot is busy the new sound is dropped, which bounds how many impacts sound at once.
void PlayImpactSound(ZVBHV_GM_FXSOUND sound, const MTH_VECTOR3& position) {
    if (!pAudContext) {
        return;
    }
    for (uint32_t& h : hLastSound) {
        if (pAudContext->GetStatus(h) == 1) {
            continue;
        }
        if (h) {
            pAudContext->DestroySound(h);
        }
        MTH_VECTOR3 at = position;
        // Spreads the pitch about 1: a draw of 0 gives 1.05, a draw of 1 gives 0.95.
        const float pitch = 1.0f - (mthRand() - 0.5f) * 0.1f;
        h = zvbuPlayGMSound(sound, at, 0, 300.0f, 0.8f, pitch, 50.0f, 0, 0);
        return;
    }
}

void BulletImpact_CB(System* system, eCB_REASON reason, Particle* particle, const Effector*) {
    switch (reason) {
        case eCB_CREATE:
            // The number must equal the AddEffector calls below, six here, so that the system gets
            // its full set or is killed before pSystem is set.
            if (!CheckFreeEffector(6)) {
                system->bKill = 1;
                return;
            }
            DestroySounds();
            pSystem = system;
            AddEffector<Effector_Force>(system, 0x3u, MTH_VECTOR3{0.0f, 0.0f, -0.03f});
            AddEffector<Effector_Force>(system, 0x4u, MTH_VECTOR3{0.0f, 0.0f, -0.02f});
            AddEffector<Effector_Bounce>(system, 0x3u, 0.4f, 0.7f);
            AddEffector<Effector_ColorBlendBLT>(system, 0x2u, 0xFFFF0040u, 0xFFFF0000u);
            AddEffector<Effector_ColorBlendBLT>(system, 0x8u, 0x40404040u, 0x00000000u);
            AddEffector<Effector_Notify>(system, 0x4u);
            return;
        case eCB_DESTROY:
            DestroySounds();
            // A system killed at creation was never stored, so its end must not clear the pointer
            // to another one.
            if (pSystem == system) {
                pSystem = nullptr;
            }
            return;
        case eCB_NOTIFY:
            if (particle) {
                AddPuff(system, particle->vPos);
            }
            return;
        default:
            return;
    }
}

void Marks_CB(System* system, eCB_REASON reason, Particle* particle, const Effector*) {
    switch (reason) {
        case eCB_CREATE:
            if (!CheckFreeEffector(1)) {
                system->bKill = 1;
                return;
            }
            pMarks = system;
            // The old marks went with their system; counts carried over would make the new one
            // evict too early.
            nStdMarks = 0;
            nWallMarks = 0;
            // Masked to decals: explosion marks are given no object to follow.
            AddEffector<Effector_DestroyOnObjNoDraw>(system, kDecal);
            return;
        case eCB_DESTROY:
            if (pMarks == system) {
                pMarks = nullptr;
            }
            return;
        case eCB_PARTICLE_DEAD:
            // The test against 0 keeps the count from going negative.
            if (particle && (particle->dwMask & kDecal) && nStdMarks > 0) {
                --nStdMarks;
            }
            if (particle && (particle->dwMask & kWallMark) && nWallMarks > 0) {
                --nWallMarks;
            }
            return;
        default:
            return;
    }
}

} // namespace Hps::Impact

namespace Hps {

using namespace Impact;

// Lights the hit, then leaves the decal, plays the sound and throws the particles, in that order.
// Decal and sound come before the particle cap is tested, so a crowded or refused impact system
// still leaves both.
void SpawnImpact(tHPS_Impact_Type type, const MTH_VECTOR3& point, const MTH_VECTOR3& direction,
                 const MTH_VECTOR3& normal, short, unsigned char mapSlot, sQENOBJECT* object) {
    if (auto* bhv = static_cast<ZVBhv_Basic*>(bhvInstance(object)); bhv && bhv->IsNoImpact()) {
        return;
    }
    if (!Finite(point) || !Finite(direction) || !Finite(normal)) {
        hlpERROR("\"SpawnImpact\": a hit point, direction or normal that is not finite");
        return;
    }
    if (!pSystem) {
        CreateSystem(kIdentityMatrix, &BulletImpact_CB, nullptr, nullptr);
    }
    const MTH_VECTOR3 d = Normalised(direction);
    // The normal passed in points into the surface; m points out of it. For a floor, normal (0, 0,
    // -1) gives m (0, 0, 1) and p0 lies 0.2 above the hit, clear of the surface for the cell
    // lookup and the lighting.
    const MTH_VECTOR3 m{-normal.x, -normal.y, -normal.z};
    MTH_VECTOR3 p0{point.x + 0.2f * m.x, point.y + 0.2f * m.y, point.z + 0.2f * m.z};

    const int cell = qenISP_CellIDFromVector(&p0, 0);
    // A point in no cell cannot be lit, and the hit then leaves no mark, sound or particles.
    if (cell == -1) {
        return;
    }
    GFX_LIGHT_CACHE cache{};
    gfxLightCacheSetup(&cache, p0, short(cell));
    const uint32_t light = gfxLightFace(cache, p0, m, nullptr);
    uint32_t surface = pGfxContext ? pGfxContext->GetMapSlotAverageColor(mapSlot) : 0;
    if (type == HPS_IMPACT_BLADE) {
        surface |= 0x50u;
    } else {
        // Puts 0x40 to 0x9F into the low byte, so hits vary in brightness: a draw of 0.5 gives
        // 511, 511 % 96 is 31, and 0x5F is merged in. SpawnMarks uses this byte alone as the tint
        // of ordinary decals.
        surface |= 0x40u + uint32_t(int(1023.0f * mthRand()) % 96);
    }
    const uint32_t lit = Modulate(surface, light);

    // True only when up is strictly the largest axis: m (0.5, 0, 0.87) is a floor, an exact 45
    // degree slope is not.
    const bool floor = m.z > 0.0f && std::fabs(m.x) < m.z && std::fabs(m.y) < m.z;

    const bool mesh = object && object->Type == QEN_OBJECT_DELMORMESH;
    const int surfaceType = mesh || !pGfxContext ? 0 : pGfxContext->GetMapSlotSurfaceType(mapSlot);
    // The surface type comes with the level's textures: one past the table counts as a hit on
    // a mesh.
    const Row& row = Data[surfaceType >= 0 && surfaceType < kRows ? surfaceType : 0];

    const bool sprite = object && object->Type == QEN_OBJECT_SPRITE;
    bool emitter = true;
    bool trail = false;
    // Only level geometry and these sprites follow the row's flags and take decals. Other objects
    // keep the defaults: debris without a trail, and no mark.
    if (!object ||
        (sprite && (IsBreakableWindow(object) || surfaceType == 7 || surfaceType == 8))) {
        if (row.flags & FLAG_DECAL) {
            SpawnMarks(point, m, short(cell), mapSlot, lit, object);
        }
        emitter = (row.flags & FLAG_EMITTER) != 0;
        trail = (row.flags & FLAG_TRAIL) != 0;
    }

    // Any type but a blade reads the bullet's column, as its colour does.
    const int sound = row.sound[type == HPS_IMPACT_BLADE ? 1 : 0];
    // Sounds come in neighbouring pairs: a bullet on surface 2 plays 14 or 15, a blade 34 or 35.
    if (sound != -1) {
        PlayImpactSound(ZVBHV_GM_FXSOUND(sound + (int(1023.0f * mthRand()) & 1)), p0);
    }

    System* s = pSystem;
    // Tested once per hit, so one that starts exactly at the cap may still add its three sparks
    // and one piece of debris.
    if (!s || s->pPS->iCount > kParticleCap) {
        return;
    }
    // On floors the debris bounces instead of trailing puffs, whatever the row says.
    if (floor) {
        trail = false;
    }
    for (int i = 0; i < 3; ++i) {
        AddSpark(s, p0, d);
    }
    if (emitter) {
        AddEmitter(s, p0, trail, lit);
    }
}

// Here the normal points out of the surface, the reverse of SpawnImpact's parameter.
void SpawnMarks(const MTH_VECTOR3& point, const MTH_VECTOR3& normal, short, unsigned char mapSlot,
                unsigned int colour, sQENOBJECT* object) {
    System* s = Marks();
    if (!s) {
        return;
    }
    // Makes room first, so the count does not pass the cap.
    if (nStdMarks >= kMaxStdMarks) {
        EvictOldest(s, kDecal);
        --nStdMarks;
    }
    int entry = 2, region = 4;
    float size = 0.8f, angle = 0.0f;
    uint32_t tint = colour & 0xFFu;
    switch (pGfxContext ? pGfxContext->GetMapSlotSurfaceType(mapSlot) : 0) {
        case 7:
        case 8:
            region = 8;
            tint = 0xFFFFFFFFu;
            size = 1.6f;
            angle = 1806.0f * mthRand();
            break;
        // These rows have no flags in Data, so SpawnImpact does not ask for their decals; the case
        // covers direct callers.
        case 16:
        case 17:
        case 18:
        case 19:
            return;
        case 20:
        case 21:
            entry = 16;
            region = 26;
            // Keeps the whole lit colour, where the default keeps only its low byte, and leaves
            // the decal unrotated.
            tint = colour;
            break;
        default:
            angle = 1806.0f * mthRand();
            break;
    }
    Particle* p = s->pPS->AddParticle();
    // A refused decal is not counted, or a full pool would lower the cap for good.
    if (!p) {
        return;
    }
    ++nStdMarks;
    p->dwMask = kDecal;
    p->vPos = point;
    p->fLife = 60.0f;
    p->fSize = size;
    SetEffectTexture(p, entry, region);
    p->fAngle = angle;
    p->dwColor = tint;
    p->wFlags = HPS_PF_ORIENTED;
    p->vDir = normal;
    // Links the decal to what it sits on, for ForgetObject to find; null means level geometry.
    p->pObject = object;
    p->iBlendCurve = 0;
}

void SpawnExplodeMark(const MTH_VECTOR3& point) {
    System* s = Marks();
    if (!s) {
        return;
    }
    if (nWallMarks >= kMaxWallMarks) {
        EvictOldest(s, kWallMark);
        --nWallMarks;
    }
    Particle* p = s->pPS->AddParticle();
    if (!p) {
        return;
    }
    // Counted only after the particle was obtained, as for decals.
    ++nWallMarks;
    p->dwMask = kWallMark;
    p->vPos = point;
    p->fLife = 60.0f;
    p->fSize = 60.0f;
    SetEffectTexture(p, 2, 4);
    p->fAngle = 0.0f;
    // Kept for their life and never drawn: Marks_CB draws nothing for them.
    p->wFlags = HPS_PF_CUSTOMDRAW;
    p->dwColor = 0x000000FFu;
    p->iBlendCurve = 0;
}

} // namespace Hps
