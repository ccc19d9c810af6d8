/*
 * Declares the effectors as small parameter blocks: a constructor stores the mask and the
 * settings, and a virtual Apply or Update reads them at later steps. Apply is const, so these
 * kinds keep no state per particle; whatever changes is written into the particles, and one
 * effector can serve any number of them. The two countdown kinds override Update instead, which is
 * not const because they carry their own remaining time.
 */
#pragma once
// The effector kinds of the particle engine. Each is built in one 128-byte block of the engine's
// effector pool (Hps::AddEffector) and acts on the particles whose mask shares a bit with its
// own. The curve-driven kinds read the particle's age over its life through the particle's own
// blend curve, so one particle follows one curve in every effector.

#include "BHVLIB/ZVBhv_Hps.h"

namespace Hps {

// The particle's blend curve (0 to 7; any other is the identity) at t.
float BlendCurve(int curve, float t);
// The curve at the particle's age over its life.
float BlendOf(const Particle& p);

// Each class must expand this itself, since sizeof(T) is fixed where it is written; a class that
// only inherited it would report its base's size.
#define HPS_EFFECTOR_SIZE(T)                                                                       \
    int SizeOf() const override {                                                                  \
        return int(sizeof(T));                                                                     \
    }

class Effector_Force final : public Effector {
public:
    Effector_Force(uint32_t mask, const MTH_VECTOR3& force) : Effector(mask), vForce(force) {}
    HPS_EFFECTOR_SIZE(Effector_Force)
    void Apply(PSystem* list) const override;
    // Added to the velocity at every Apply, so it is a change per step, in the system's own space.
    // It is not scaled by time or mass.
    MTH_VECTOR3 vForce;
};

class Effector_VelocityDamping final : public Effector {
public:
    Effector_VelocityDamping(uint32_t mask, float damping) : Effector(mask), fDamping(damping) {}
    HPS_EFFECTOR_SIZE(Effector_VelocityDamping)
    void Apply(PSystem* list) const override;
    // Factor on the velocity per step: 1 changes nothing, 0 stops the particle, and 0.95 leaves
    // about 60% after ten steps.
    float fDamping;
};

class Effector_PlanarDampGrav final : public Effector {
public:
    Effector_PlanarDampGrav(uint32_t mask, float damping, float gravity)
        : Effector(mask), fDamping(damping), fGravity(gravity) {}
    HPS_EFFECTOR_SIZE(Effector_PlanarDampGrav)
    void Apply(PSystem* list) const override;
    // Applies to all three axes, the vertical one included.
    float fDamping;
    // Added to z each step after the damping; negative pulls down.
    float fGravity;
};

class Effector_GravityPoint : public Effector {
public:
    Effector_GravityPoint(uint32_t mask, const MTH_VECTOR3& point, float radius, float strength)
        : Effector(mask), vPoint(point), fRadius(radius), fStrength(strength) {}
    HPS_EFFECTOR_SIZE(Effector_GravityPoint)
    void Apply(PSystem* list) const override;
    // In the system's own space, like the particle positions it is compared with.
    MTH_VECTOR3 vPoint;
    // Particles farther away than this are left alone; the pull reaches 0 exactly at this
    // distance.
    float fRadius;
    // The speed gained per step close to the point. The gain is held between 0 and 20, so larger
    // values only widen the zone of full pull.
    float fStrength;

protected:
    // Shared with the notifying kind below, which calls it only if it survived its own callback.
    void Pull(PSystem* list) const;
};

class Effector_GravityPointNotify final : public Effector_GravityPoint {
public:
    using Effector_GravityPoint::Effector_GravityPoint;
    // Repeated although the base class has it, so that the size is this class's own.
    HPS_EFFECTOR_SIZE(Effector_GravityPointNotify)
    void Apply(PSystem* list) const override;
};

class Effector_Bounce final : public Effector {
public:
    Effector_Bounce(uint32_t mask, float restitution, float scatter)
        : Effector(mask), fRestitution(restitution), fScatter(scatter) {}
    HPS_EFFECTOR_SIZE(Effector_Bounce)
    void Apply(PSystem* list) const override;
    // Scales the whole outgoing velocity, the part along the surface included, so values under 1
    // also slow a particle that only grazes a wall.
    float fRestitution;
    // The largest random offset per axis of the outgoing unit direction. Exactly 0 skips the
    // scatter and draws no random numbers.
    float fScatter;
};

class Effector_AlphaBlendBLT final : public Effector {
public:
    Effector_AlphaBlendBLT(uint32_t mask, int start, int end)
        : Effector(mask), iAlphaStart(start), iAlphaEnd(end) {}
    HPS_EFFECTOR_SIZE(Effector_AlphaBlendBLT)
    void Apply(PSystem* list) const override;
    // Both ends are meant for 0 to 255, as only the low byte of the result is stored. The start
    // may be the larger one, which fades out.
    int32_t iAlphaStart;
    int32_t iAlphaEnd;
};

class Effector_SizeBlendBLT final : public Effector {
public:
    Effector_SizeBlendBLT(uint32_t mask, float start, float end)
        : Effector(mask), fSizeStart(start), fSizeEnd(end) {}
    HPS_EFFECTOR_SIZE(Effector_SizeBlendBLT)
    void Apply(PSystem* list) const override;
    // The size is overwritten at every step, so a size given to the particle at its birth does not
    // last under this effector.
    float fSizeStart;
    float fSizeEnd;
};

class Effector_ColorBlendBLT final : public Effector {
public:
    Effector_ColorBlendBLT(uint32_t mask, uint32_t start, uint32_t end)
        : Effector(mask), dwColorStart(start), dwColorEnd(end) {}
    HPS_EFFECTOR_SIZE(Effector_ColorBlendBLT)
    void Apply(PSystem* list) const override;
    // Colours carry alpha in the lowest byte: 0xFFFFFFFF to 0xFFFFFF00 keeps white and only fades
    // it out.
    uint32_t dwColorStart;
    uint32_t dwColorEnd;
};

class Effector_VariableColorBlendBLT final : public Effector {
public:
    Effector_VariableColorBlendBLT(uint32_t mask, uint32_t start, uint32_t end)
        : Effector(mask), dwColorStart(start), dwColorEnd(end) {}
    HPS_EFFECTOR_SIZE(Effector_VariableColorBlendBLT)
    void Apply(PSystem* list) const override;
    uint32_t dwColorStart;
    uint32_t dwColorEnd;
};

// Without this flag the regions still advance, but no eCB_REGION_CHANGED is raised.
enum : uint32_t { HPS_ANIM_NOTIFY = 0x1 };

class Effector_AnimRegionsBLT final : public Effector {
public:
    Effector_AnimRegionsBLT(uint32_t mask, int first, int last, uint32_t flags)
        : Effector(mask), iRegionFirst(first), iRegionLast(last), dwAnimFlags(flags) {}
    HPS_EFFECTOR_SIZE(Effector_AnimRegionsBLT)
    void Apply(PSystem* list) const override;
    // Regions are stored in a byte, and the one after the current region is stored too, so at the
    // end of the curve iRegionLast + 1 is written as the next region with a mix of 0.
    int32_t iRegionFirst;
    int32_t iRegionLast;
    uint32_t dwAnimFlags;
};

class Effector_AlphaTimeFlip final : public Effector {
public:
    explicit Effector_AlphaTimeFlip(uint32_t mask) : Effector(mask) {}
    HPS_EFFECTOR_SIZE(Effector_AlphaTimeFlip)
    void Apply(PSystem* list) const override;
};

// Made for the two stages of the buzz rings: sizes, colours and heights are fixed in its Apply,
// and the mask passed here does not select particles.
class SpecEffector_Buzz final : public Effector {
public:
    explicit SpecEffector_Buzz(uint32_t mask) : Effector(mask) {}
    HPS_EFFECTOR_SIZE(SpecEffector_Buzz)
    void Apply(PSystem* list) const override;
};

class Effector_Notify final : public Effector {
public:
    explicit Effector_Notify(uint32_t mask, uint32_t spare = 0) : Effector(mask), dwSpare(spare) {}
    HPS_EFFECTOR_SIZE(Effector_Notify)
    void Apply(PSystem* list) const override;
    uint32_t dwSpare;
};

class Effector_DestroyOnObjNoDraw final : public Effector {
public:
    explicit Effector_DestroyOnObjNoDraw(uint32_t mask, uint32_t spare = 0)
        : Effector(mask), dwSpare(spare) {}
    HPS_EFFECTOR_SIZE(Effector_DestroyOnObjNoDraw)
    void Apply(PSystem* list) const override;
    uint32_t dwSpare;
};

class Effector_TimeOut final : public Effector {
public:
    Effector_TimeOut(uint32_t mask, float timeLeft) : Effector(mask), fTimeLeft(timeLeft) {}
    HPS_EFFECTOR_SIZE(Effector_TimeOut)
    void Update(ESystem* list) override;
    bool IsTimeOut() const override { return true; }
    // Counts down by kStep per update. A handler of the time-out may write a new value here to arm
    // it again, as nothing overwrites it after the callback.
    float fTimeLeft;
};

class Effector_Timer final : public Effector {
public:
    Effector_Timer(uint32_t mask, float period, float timeLeft, int repeat)
        : Effector(mask), fPeriod(period), fTimeLeft(timeLeft), iRepeat(repeat) {}
    HPS_EFFECTOR_SIZE(Effector_Timer)
    void Update(ESystem* list) override;
    bool IsTimeOut() const override { return true; }
    // Time between two events. The first one waits for fTimeLeft instead, so a start value of 0
    // there fires at the first update.
    float fPeriod;
    float fTimeLeft;
    // Events still to come. 0 stops the timer, and a negative count is never decremented, so it
    // repeats without end.
    int32_t iRepeat;
};

#undef HPS_EFFECTOR_SIZE

} // namespace Hps
