// The gear's held meshes: the five weapons hung on the body, their fixed-step update, their two
// draw passes a frame and their end.

#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Weapon.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Length of one update step in seconds. DynObjUpdate cuts longer frames into steps of this size
// and takes a shorter frame as a single step of its own length.
constexpr float kFixedStep = 1.0f / 60.0f;
// More fixed steps than this in one frame are not caught up.
constexpr float kStepCut = 7.0f;
constexpr unsigned kStepsKept = 6;
constexpr uint32_t kDrawn = 0x1;
constexpr uint32_t kCastsShadow = 0x200000;
constexpr int kHandNode = 4;

// The member of DynObjWeapons that shows a weapon type, -1 for none.
constexpr int kMemberOfType[ZVBHV_PLR_GEAR_WEAPON_SLOTS] = {-1, -1, -1, -1, -1, 4, 2, 1, -1, 3, 0};

// Gears whose weapon meshes hold gun objects: a gun destroyed from elsewhere is forgotten.
ZVBhv_PlayerGear* gGears[2] = {};

// Registered through qenOB_AddForgetHook. It does not know which gear holds the object, so it
// offers it to each weapon of both slots and skips slots that are empty.
void ForgetGun(sQENOBJECT* object) {
    for (ZVBhv_PlayerGear* gear : gGears) {
        if (gear) {
            for (PlayerDynamicObject_Weapon& w : gear->DynObjWeapons) {
                w.Forget(object);
            }
        }
    }
}

// Switching on a gear that is already listed finds its own slot and rewrites it, so no gear takes
// two. Switching off an unlisted gear does nothing, which lets the destructor run after
// DynObjDestroy. A third gear gets the error and is not followed.
void Enlist(ZVBhv_PlayerGear* gear, bool on) {
    for (ZVBhv_PlayerGear*& slot : gGears) {
        if (slot == gear) {
            slot = on ? gear : nullptr;
            return;
        }
    }
    if (!on) {
        return;
    }
    qenOB_AddForgetHook(&ForgetGun);
    for (ZVBhv_PlayerGear*& slot : gGears) {
        if (!slot) {
            slot = gear;
            return;
        }
    }
    hlpERROR("\"ZVBhv_PlayerGear\": more gears than the held meshes can follow");
}

sMTHMATRIX43 WithTranslation(const sMTHMATRIX43& rotation, float x, float y, float z) {
    sMTHMATRIX43 m = rotation;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

} // namespace

// Without this, ForgetGun would walk into the weapons of a gear that no longer exists.
ZVBhv_PlayerGear::~ZVBhv_PlayerGear() {
    Enlist(this, false);
}

// The count is cleared before the owner test, so a gear without a player ends with an empty list.
// TElapseCoef and TimeRemain belong to the class, so this resets them for the other gear too.
void ZVBhv_PlayerGear::DynObjInit() {
    DynObjCount = 0;
    PlayerDynamicObject_Common::TElapseCoef = 1.0f;
    PlayerDynamicObject_Common::TimeRemain = 0.0f;
    ZVBhv_Player* player = Owner;
    if (!player) {
        return;
    }
    Enlist(this, true);

    // The half turns diag(-1, 1, -1) and diag(1, -1, -1) multiply to diag(-1, -1, 1), a half turn
    // about Z. It is the rotation of the hand placements below.
    sMTHMATRIX43 ry, rx, a;
    mthMat43_ComputeRotateY(&ry, kPi);
    mthMat43_ComputeRotateX(&rx, kPi);
    mthMat43_MulMatF(&a, &ry, &rx);

    sMTHMATRIX43 gun, pistol, rifle, taser;
    SetMatrixData(&gun, -0.9986f, 0.0114725f, -0.0516348f, 0.0514585f, -0.0151695f, -0.99856f,
                  -0.0122393f, -0.999819f, 0.0145579f, 1.875f, -0.0292965f, 0.732421f);
    SetMatrixData(&pistol, -0.996194f, 0.0844143f, 0.0217054f, 0.0228588f, 0.0127202f, 0.999658f,
                  0.0841093f, 0.99635f, -0.0146013f, 1.35742f, -0.361331f, -0.683595f);
    SetMatrixData(&rifle, 0.858735f, -0.262721f, -0.439946f, -0.29412f, -0.955763f, -0.0033469f,
                  -0.419604f, 0.132271f, -0.898018f, 1.04492f, 1.44531f, 0.126952f);
    mthCpuMat43_ComputeRotateY(&taser, kPi / 2.0f);
    taser = WithTranslation(taser, 1.2f, -0.95f, 0.5f);

    struct Member {
        int index;
        int row;
        int node;
        const sMTHMATRIX43* offset;
        float alt[3];
    };
    // Made in this order, so the list holds the weapon types 10, 6, 7, 9 and 5.
    const Member guns[] = {
        {0, 27, 11, &gun, {1.2f, -0.2f, 0.5f}},
        {2, 28, 12, &pistol, {1.4f, -0.2f, 0.35f}},
        {1, 29, 12, &pistol, {1.4f, -0.2f, 0.35f}},
        {3, 30, 6, &rifle, {1.15f, -0.0f, 0.5f}},
    };
    for (const Member& m : guns) {
        PlayerDynamicObject_Weapon& w = DynObjWeapons[m.index];
        w.Create(player, ZVBHV_WEAPON_TYPE(m.row), m.node, *m.offset);
        w.SetAlternateData(kHandNode, WithTranslation(a, m.alt[0], m.alt[1], m.alt[2]));
        w.SetAlternate(0);
    }
    PlayerDynamicObject_Weapon& t = DynObjWeapons[4];
    t.Create(player, ZVBHV_WEAPON_FIST_TYPE(0), 2, taser);
    t.SetAlternateData(kHandNode, WithTranslation(a, 0.7f, -0.2f, 0.35f));
    t.SetAlternate(0);
}

// Turns the frame into equal steps and carries the rest in TimeRemain. With 0.01 left over and t =
// 0.045, r is 0.055, which gives 3 steps of 1/60 and leaves 0.005. A t of zero or less leaves the
// remainder alone and runs one step of length t.
void ZVBhv_PlayerGear::DynObjUpdate(float dt) {
    float& remain = PlayerDynamicObject_Common::TimeRemain;
    const float t = PlayerDynamicObject_Common::TElapseCoef * dt;
    float step = t < kFixedStep ? t : kFixedStep;
    unsigned count = 1;
    if (!std::isfinite(t)) {
        // A coefficient a script set out of range must not become an undefined count.
        step = kFixedStep;
        count = kStepsKept;
        remain = 0.0f;
    } else if (t > 0.0f) {
        const float r = remain + t;
        if (r < 0.0f) {
            remain = 0.0f;
        } else {
            remain = r;
            const float q = r >= step ? std::floor(r / step) : 1.0f;
            // Tested before the cast, since a huge quotient would not fit an unsigned. At t = 0.2
            // the quotient is 12, so 6 steps run and the rest is dropped.
            if (!(q < kStepCut)) {
                count = kStepsKept;
                remain = 0.0f;
            } else {
                count = unsigned(q);
                remain -= step * float(count);
            }
        }
    }
    for (uint32_t i = 0; i < DynObjCount; ++i) {
        DynObjList[i]->Update(dt, step, count);
    }
}

// The held throwable is not in DynObjList, so its flag bits are set here by hand. In the refracted
// pass its drawn bit is cleared and the object is pushed with gfxPushTOC instead.
void ZVBhv_PlayerGear::DynObjDraw(int visible, int refracted, int noShadow) {
    for (uint32_t i = 0; i < DynObjCount; ++i) {
        DynObjList[i]->Draw(visible, refracted, noShadow);
    }
    sQENOBJECT* held = HeldThrowable;
    if (!held) {
        return;
    }
    if (!visible) {
        held->Flags &= ~kDrawn;
        return;
    }
    held->Flags = noShadow ? (held->Flags & ~kCastsShadow) : (held->Flags | kCastsShadow);
    if (refracted) {
        held->Flags &= ~kDrawn;
        gfxPushTOC(held);
    } else {
        held->Flags |= kDrawn;
    }
}

void ZVBhv_PlayerGear::DynObjSetAlpha(float alpha) {
    for (uint32_t i = 0; i < DynObjCount; ++i) {
        DynObjList[i]->SetAlpha(alpha);
    }
}

// The gear leaves gGears last, so a gun that dies inside Destroy can still be forgotten through
// the hook.
void ZVBhv_PlayerGear::DynObjDestroy() {
    for (uint32_t i = 0; i < DynObjCount; ++i) {
        DynObjList[i]->Destroy();
    }
    Enlist(this, false);
}

// Null has two meanings: a type out of range, which is traced, and a type without a mesh, which is
// not. Type 7 gives member 1, type 8 gives null.
PlayerDynamicObject_Weapon* ZVBhv_PlayerGear::GetDynObjectWeapon(int type) {
    if (type < 0 || type >= ZVBHV_PLR_GEAR_WEAPON_SLOTS) {
        hlpTRACE(2, __FILE__, __LINE__, "Unkown Weapon!!");
        return nullptr;
    }
    const int member = kMemberOfType[type];
    return member < 0 ? nullptr : &DynObjWeapons[member];
}

void ZVBhv_PlayerGear::ShowWeapon(int type, int show) {
    if (PlayerDynamicObject_Weapon* w = GetDynObjectWeapon(type)) {
        if (show) {
            w->Activate();
        } else {
            w->Deactivate();
        }
    }
}

sQENOBJECT* plrGearFirstHeldMeshObject(ZVBhv_Player* player) {
    const ZVBhv_PlayerGear& gear = player->Gear;
    return gear.DynObjCount ? gear.DynObjList[0]->GetObject() : nullptr;
}
