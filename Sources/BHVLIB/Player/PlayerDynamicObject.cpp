/*
 * Carries objects on the nodes of the player's model: plain meshes, weapons and two-point swinging
 * bodies. Create enters the object in the gear's list and spawns what it shows. Update takes the
 * node's world matrix and places the object from it, and Draw then sets the drawn and shadow flags
 * for the pass. Meshes and weapons can switch to an alternate node and offset, which Placement
 * selects. An inactive object is not moved, and Draw clears its drawn flag.
 */
#include "BHVLIB/Player/PlayerDynamicObject.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_Weapon.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

float PlayerDynamicObject_Common::TElapseCoef = 1.0f;
float PlayerDynamicObject_Common::TimeRemain = 0.0f;

namespace {

constexpr uint32_t kDrawn = 0x1;
constexpr uint32_t kCastsShadow = 0x200000;
constexpr uint32_t kBigWeaponsCheat = 0x4000;
constexpr float kBigWeaponsScale = 1.7f;
constexpr float kMeshRadius = 1.5f;
constexpr int16_t kMeshTag = 1014;
constexpr uint32_t kMeshType = 0x100;
constexpr uint32_t kMeshPriority = 2;

// The member of the gear's weapon meshes that shows the second gun: it plays its own slide when
// it is drawn and put back.
constexpr int kSlideWeaponMember = 2;
constexpr unsigned kDrawAnim = 1, kHolsterAnim = 3, kAnimMode = 4;
constexpr float kDrawBlend = 0.5f, kHolsterBlend = 0.2f;

void SetDrawn(sQENOBJECT* object, bool on) {
    object->Flags = on ? (object->Flags | kDrawn) : (object->Flags & ~kDrawn);
}

// Gives null for a null object or another type, so callers can test the result alone. The struct
// keyword is needed because a constant of the same name hides the type.
struct QEN_OBJECT_DELMORMESH* MeshData(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData.get())
               : nullptr;
}

} // namespace

// The values come row by row: a, b and c are the three axes and t is the translation, kept in row
// 3.
void SetMatrixData(sMTHMATRIX43* m, float a0, float a1, float a2, float b0, float b1, float b2,
                   float c0, float c1, float c2, float t0, float t1, float t2) {
    const float v[4][3] = {{a0, a1, a2}, {b0, b1, b2}, {c0, c1, c2}, {t0, t1, t2}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            m->m[r][c] = v[r][c];
        }
    }
}

// --- Common ---------------------------------------------------------------------------------

bool PlayerDynamicObject_Common::Create(ZVBhv_Player* player, int node) {
    Player = player;
    Flags &= ~uint32_t(PLR_DYNOBJ_ACTIVE | PLR_DYNOBJ_ALTERNATE);
    Node = node;
    Object = player->GetObject();
    ZVBhv_PlayerGear& gear = player->Gear;
    // A full list leaves the object out and ListIndex unchanged, though Player, Node and Object
    // are already set by then.
    if (gear.DynObjCount >= ZVBHV_PLR_GEAR_DYNOBJ_MAX) {
        hlpERROR("\"PlayerDynamicObject\": the gear's list is full");
        return false;
    }
    ListIndex = int32_t(gear.DynObjCount);
    // The index is taken before the count grows: with 3 entries the object gets index 3 and the
    // count becomes 4. The list holds a plain pointer, so the object must outlive its entry.
    gear.DynObjList[gear.DynObjCount++] = this;
    return true;
}

// The node is an index into the player's settings, not an element of the model; the settings word
// at PLRSET_NODEIDS + node holds the element's id. On false, out is not written.
bool PlayerDynamicObject_Common::NodeWorldMatrix(int node, sMTHMATRIX43* out) const {
    if (!Player || !Object || node < 0 || node >= PLRSET_NODE_COUNT) {
        return false;
    }
    const sMTHMATRIX43 local = qenOB_DELMORMESH_GetElementMatrix(
        Object, int(Player->Settings.Word(PLRSET_NODEIDS + node)));
    // The element matrix is relative to the player's object, so the object's own transform is
    // needed to bring it into the world.
    mthMat43_MulMatF(out, &local, &Object->pVTable->GetXFormPtr(Object)->Ref);
    return true;
}

// The argument is inverted: a nonzero noShadow clears the shadow flag.
void PlayerDynamicObject_Common::SetShadow(sQENOBJECT* object, int noShadow) {
    object->Flags = noShadow ? (object->Flags & ~kCastsShadow) : (object->Flags | kCastsShadow);
}

// --- Mesh -----------------------------------------------------------------------------------

void PlayerDynamicObject::Create(ZVBhv_Player* player, _GDB_DELMOR_SCENE* scene, int node,
                                 const sMTHMATRIX43& offset) {
    PlayerDynamicObject_Common::Create(player, node);
    Mesh = qenOB_Create(kMeshType, kMeshTag, kMeshPriority);
    if (Mesh) {
        qenOB_DELMORMESH_SetData(Mesh, scene);
        // The handle is kept because Destroy needs it to end the registration.
        DynHandle = qenISP_RegisterDynamic(Mesh, ISP_DLOC_GROUP_ALWAYS);
        if (struct QEN_OBJECT_DELMORMESH* d = MeshData(Mesh)) {
            d->Bound.OMin = {-kMeshRadius, -kMeshRadius, -kMeshRadius};
            d->Bound.OMax = {kMeshRadius, kMeshRadius, kMeshRadius};
            d->Bound.WRadius = kMeshRadius;
        }
    }
    // Stored even when no mesh could be created.
    Offset = offset;
}

// Only stores the pair; it takes effect once SetAlternate has set the flag and Update places the
// object again.
void PlayerDynamicObject::SetAlternateData(int node, const sMTHMATRIX43& offset) {
    AlternateNode = node;
    AlternateOffset = offset;
}

// Node and offset are always chosen together, since each offset is relative to its own node. Fails
// when NodeWorldMatrix does.
bool PlayerDynamicObject::Placement(sMTHMATRIX43* out) const {
    const bool alternate = IsAlternate();
    sMTHMATRIX43 node;
    if (!NodeWorldMatrix(alternate ? AlternateNode : Node, &node)) {
        return false;
    }
    mthMat43_MulMatF(out, alternate ? &AlternateOffset : &Offset, &node);
    return true;
}

void PlayerDynamicObject::Update(float, float, unsigned) {
    sMTHMATRIX43 m;
    if (!IsActive() || !Mesh || !Placement(&m)) {
        return;
    }
    struct QEN_OBJECT_DELMORMESH* d = MeshData(Mesh);
    if (!d) {
        return;
    }
    d->XForm.Ref = m;
    const MTH_VECTOR3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    const float r = d->Bound.WRadius;
    d->Bound.WCenter = at;
    // The box is built around the bounding sphere, so it follows the position alone and needs no
    // change when the mesh turns. At x = 10 with radius 1.5 it spans 8.5 to 11.5.
    d->Bound.WMin = {at.x - r, at.y - r, at.z - r};
    d->Bound.WMax = {at.x + r, at.y + r, at.z + r};
}

void PlayerDynamicObject::Draw(int visible, int refracted, int noShadow) {
    if (!Mesh) {
        return;
    }
    // The flag has to be cleared here, as it stays on the object from an earlier pass.
    if (!IsActive() || !visible) {
        SetDrawn(Mesh, false);
        return;
    }
    SetShadow(Mesh, noShadow);
    SetDrawn(Mesh, true);
    if (refracted) {
        gfxPushTOC(Mesh);
    }
}

// Expects alpha in 0..1, which becomes a byte of 0..255: 0.5 gives 127. An inactive object keeps
// its old opacity.
void PlayerDynamicObject::SetAlpha(float alpha) {
    if (struct QEN_OBJECT_DELMORMESH* d = IsActive() ? MeshData(Mesh) : nullptr) {
        d->Opacity = uint8_t(mthTruncSaturate(alpha * 255.0f));
    }
}

void PlayerDynamicObject::SetAlternate(int on) {
    Flags = on ? (Flags | PLR_DYNOBJ_ALTERNATE) : (Flags & ~uint32_t(PLR_DYNOBJ_ALTERNATE));
}

void PlayerDynamicObject::Destroy() {
    // The registration was made for Mesh, so it is released while the mesh still exists.
    if (DynHandle) {
        qenISP_ReleaseDynamic(DynHandle);
        DynHandle = nullptr;
    }
    zvbuDestroyObject(Mesh);
    Mesh = nullptr;
}

// --- Weapon ---------------------------------------------------------------------------------

void PlayerDynamicObject_Weapon::Create(ZVBhv_Player* player, ZVBHV_WEAPON_TYPE row, int node,
                                        const sMTHMATRIX43& offset) {
    PlayerDynamicObject_Common::Create(player, node);
    Weapon = zvbuSpawnWeaponGun(row, player->GetObject());
    // Kept beside Weapon so that Forget can recognise the gun by its object without reading the
    // weapon.
    WeaponObject = Weapon ? Weapon->GetObject() : nullptr;
    if (Weapon) {
        // Only guns get this view flag; the fist overload below leaves it alone.
        Weapon->ViewFlags |= ZVBHV_WEAPON_VIEW_HEADRELATIVE;
    }
    Offset = offset;
    Update(0.0f, 0.0f, 0);
}

void PlayerDynamicObject_Weapon::Create(ZVBhv_Player* player, ZVBHV_WEAPON_FIST_TYPE row, int node,
                                        const sMTHMATRIX43& offset) {
    PlayerDynamicObject_Common::Create(player, node);
    Weapon = zvbuSpawnWeaponFist(row, player->GetObject());
    WeaponObject = Weapon ? Weapon->GetObject() : nullptr;
    Offset = offset;
    Update(0.0f, 0.0f, 0);
}

void PlayerDynamicObject_Weapon::Update(float, float, unsigned) {
    sMTHMATRIX43 m;
    if (!IsActive() || !Weapon || !Placement(&m)) {
        return;
    }
    // Only the three axis rows are scaled, not the translation, so the gun grows 1.7 times around
    // its own origin and stays at its node.
    if (ZVBhv_GameManager::Cheats & kBigWeaponsCheat) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m.m[r][c] *= kBigWeaponsScale;
            }
        }
    }
    sQENOBJECT* gun = Weapon->GetObject();
    gun->pVTable->GetXFormPtr(gun)->Ref = m;
    // The transform was written directly into the object, so the object is told to refresh what
    // depends on it.
    gun->pVTable->UpdateXForm(gun);
}

void PlayerDynamicObject_Weapon::Draw(int visible, int refracted, int noShadow) {
    if (!Weapon) {
        return;
    }
    sQENOBJECT* gun = Weapon->GetObject();
    if ((Player->Gear.Flags & ZVBHV_PLR_GEAR_WEAPONSBLOCKED) || !IsActive()) {
        SetDrawn(gun, false);
        return;
    }
    SetShadow(gun, noShadow);
    // A visible gun in an ordinary pass is marked drawn and is finished here. A refracted one is
    // pushed instead and goes on to the code below, which sets the hidden flag again.
    if (visible) {
        Weapon->ViewFlags &= ~ZVBHV_WEAPON_VIEW_HIDDEN;
        if (!refracted) {
            SetDrawn(gun, true);
            return;
        }
        gfxPushTOC(gun);
    }
    Weapon->ViewFlags |= ZVBHV_WEAPON_VIEW_HIDDEN;
    const int inHand = Player->Gear.GetCurrentWeapon();
    // The slot is range-checked before it is used for the lookup. A gun that is not the one in
    // hand loses its drawn flag, while the one in hand keeps the flag as it was.
    if (inHand < 0 || inHand >= ZVBHV_PLR_GEAR_WEAPON_SLOTS ||
        Player->Gear.GetDynObjectWeapon(inHand) != this) {
        SetDrawn(gun, false);
    }
}

void PlayerDynamicObject_Weapon::SetAlpha(float alpha) {
    if (struct QEN_OBJECT_DELMORMESH* d =
            IsActive() && Weapon ? MeshData(Weapon->GetObject()) : nullptr) {
        d->Opacity = uint8_t(mthTruncSaturate(alpha * 255.0f));
    }
}

void PlayerDynamicObject_Weapon::SetAlternate(int on) {
    PlayerDynamicObject::SetAlternate(on);
    // Compares addresses to find out whether this is that member of the gear's weapon array. The
    // previous state is not checked, so repeating a call with the same value asks for the
    // animation again.
    if (Weapon && Player && Player->Gear.DynObjWeapons + kSlideWeaponMember == this) {
        if (on) {
            Weapon->PlayAnim(kDrawAnim, kDrawBlend, 0.0f, kAnimMode);
        } else {
            Weapon->PlayAnim(kHolsterAnim, kHolsterBlend, 0.0f, kAnimMode);
        }
    }
}

void PlayerDynamicObject_Weapon::Destroy() {
    // The members are cleared before BhvDestroy, so anything that comes back here during the
    // destruction, such as Forget, finds no weapon.
    ZVBhv_Weapon* weapon = Weapon;
    Weapon = nullptr;
    WeaponObject = nullptr;
    if (weapon && !(weapon->GetFlags() & ZVBHV_FLAG_DESTROYED)) {
        // Waits for the last unlock while another behaviour holds the gun.
        weapon->BhvDestroy();
    }
}

// Drops the pointers without destroying anything, for a weapon whose object is going away by other
// means. Other objects and null are ignored.
void PlayerDynamicObject_Weapon::Forget(sQENOBJECT* object) {
    if (object && WeaponObject == object) {
        Weapon = nullptr;
        WeaponObject = nullptr;
    }
}

// --- Swing ----------------------------------------------------------------------------------

void PlayerDynamicObject_Swing::Create(ZVBhv_Player* player, _GDB_DELMOR_SCENE* scene, int node,
                                       const MTH_VECTOR3& p0, const MTH_VECTOR3& p1) {
    PlayerDynamicObject_Common::Create(player, node);
    // Varies from one body to the next: a random value of 0 gives 0.2 and 0.5 gives 0.5.
    const float k = 0.2f + 0.6f * mthRand();
    Body = zvbuSpawnDynamicObject(scene, p0, p1, k, 3.0f, 0.8f);
    // Kept in the node's space; Update turns them into world positions.
    Points[0] = p0;
    Points[1] = p1;
}

void PlayerDynamicObject_Swing::Update(float, float, unsigned) {
    sMTHMATRIX43 node;
    if (!IsActive() || !Body || !NodeWorldMatrix(Node, &node)) {
        return;
    }
    // Works on copies, because transforming Points in place would add the node's matrix again on
    // every update.
    MTH_VECTOR3 p0 = Points[0], p1 = Points[1];
    mthMat43_ApplyV3(&node, &p0);
    mthMat43_ApplyV3(&node, &p1);
    Body->SetPositions(p0, p1);
}

void PlayerDynamicObject_Swing::Draw(int visible, int refracted, int noShadow) {
    sQENOBJECT* o = Body ? Body->GetObject() : nullptr;
    if (!o) {
        return;
    }
    if (!IsActive() || !visible) {
        SetDrawn(o, false);
        return;
    }
    SetShadow(o, noShadow);
    SetDrawn(o, true);
    // The drawn flag stays set in a refracted pass, unlike the weapon's Draw, which hides the gun
    // again.
    if (refracted) {
        gfxPushTOC(o);
    }
}

void PlayerDynamicObject_Swing::SetAlpha(float alpha) {
    if (struct QEN_OBJECT_DELMORMESH* d =
            IsActive() && Body ? MeshData(Body->GetObject()) : nullptr) {
        d->Opacity = uint8_t(mthTruncSaturate(alpha * 255.0f));
    }
}

void PlayerDynamicObject_Swing::SetAlternate(int) {
    hlpTRACE(2, __FILE__, __LINE__, "To be implemented if you need this feature!!");
}

void PlayerDynamicObject_Swing::Destroy() {
    if (Body) {
        zvbuDestroyObject(Body->GetObject());
        // With Body null, later Update, Draw and SetAlpha calls do nothing.
        Body = nullptr;
    }
}
