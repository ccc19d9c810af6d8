#pragma once
// What the player carries on the body: each held mesh follows one skeleton node with a fixed
// offset, and can move to a second node and offset (the hand). A weapon mesh carries the gun
// or close-combat object spawned for it; a swing mesh hangs a swinging body from two points.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

class ZVBhv_Player;
class ZVBhv_Weapon;
class ZVBhv_DynamicObject;
struct sQENOBJECT;
struct _GDB_DELMOR_SCENE;
enum ZVBHV_WEAPON_TYPE : int;
enum ZVBHV_WEAPON_FIST_TYPE : int;

// Bits of a held mesh's flag word.
enum : uint32_t {
    PLR_DYNOBJ_ACTIVE = 0x1,    // shown
    PLR_DYNOBJ_ALTERNATE = 0x2, // at the alternate node
};

class PlayerDynamicObject_Common {
public:
    virtual ~PlayerDynamicObject_Common() = default;
    virtual void Destroy() = 0;
    virtual void Update(float dt, float step, unsigned count) = 0;
    virtual void Draw(int visible, int refracted, int noShadow) = 0;
    virtual void SetAlpha(float alpha) = 0;
    virtual void SetAlternate(int on) = 0;
    virtual void Activate() { Flags |= PLR_DYNOBJ_ACTIVE; }
    virtual void Deactivate() { Flags &= ~uint32_t(PLR_DYNOBJ_ACTIVE); }

    void SetPlayer(ZVBhv_Player* player) { Player = player; }
    // Takes the player and node and joins the gear's list; false when the list is full.
    bool Create(ZVBhv_Player* player, int node);
    bool IsActive() const { return (Flags & PLR_DYNOBJ_ACTIVE) != 0; }
    bool IsAlternate() const { return (Flags & PLR_DYNOBJ_ALTERNATE) != 0; }
    sQENOBJECT* GetObject() const { return Object; }

    // Scales the frame time of the swinging bodies' fixed steps, and what is left of a step.
    static float TElapseCoef;
    static float TimeRemain;

    ZVBhv_Player* Player = nullptr;
    uint32_t Flags = 0;
    int32_t Node = -1;
    int32_t AlternateNode = -1;
    sQENOBJECT* Object = nullptr; // the player's
    int32_t ListIndex = -1;

protected:
    // World matrix of the player's skeleton node; false when the node cannot be placed.
    bool NodeWorldMatrix(int node, sMTHMATRIX43* out) const;
    // The object's shadow flag follows the frame's no-shadow flag.
    static void SetShadow(sQENOBJECT* object, int noShadow);
};

class PlayerDynamicObject : public PlayerDynamicObject_Common {
public:
    void Destroy() override;
    void Update(float dt, float step, unsigned count) override;
    void Draw(int visible, int refracted, int noShadow) override;
    void SetAlpha(float alpha) override;
    void SetAlternate(int on) override;
    virtual void Create(ZVBhv_Player* player, _GDB_DELMOR_SCENE* scene, int node,
                        const sMTHMATRIX43& offset);
    virtual void SetAlternateData(int node, const sMTHMATRIX43& offset);

    sQENOBJECT* Mesh = nullptr;
    void* DynHandle = nullptr;
    sMTHMATRIX43 Offset{};
    sMTHMATRIX43 AlternateOffset{};

protected:
    // The matrix the mesh is placed at this frame; false while it cannot be placed.
    bool Placement(sMTHMATRIX43* out) const;
};

class PlayerDynamicObject_Weapon : public PlayerDynamicObject {
public:
    void Destroy() override;
    void Update(float dt, float step, unsigned count) override;
    void Draw(int visible, int refracted, int noShadow) override;
    void SetAlpha(float alpha) override;
    void SetAlternate(int on) override;
    using PlayerDynamicObject::Create;
    virtual void Create(ZVBhv_Player* player, ZVBHV_WEAPON_TYPE row, int node,
                        const sMTHMATRIX43& offset);
    virtual void Create(ZVBhv_Player* player, ZVBHV_WEAPON_FIST_TYPE row, int node,
                        const sMTHMATRIX43& offset);
    ZVBhv_Weapon* GetWeapon() const { return Weapon; }
    // The weapon's object is going away without this mesh's say: forget it.
    void Forget(sQENOBJECT* object);

    // Null when the weapon could not be spawned: the mesh is then inert.
    ZVBhv_Weapon* Weapon = nullptr;
    // The weapon's object, matched without reaching through a weapon that may be going away.
    sQENOBJECT* WeaponObject = nullptr;
};

class PlayerDynamicObject_Swing : public PlayerDynamicObject_Common {
public:
    void Destroy() override;
    void Update(float dt, float step, unsigned count) override;
    void Draw(int visible, int refracted, int noShadow) override;
    void SetAlpha(float alpha) override;
    void SetAlternate(int on) override;
    virtual void Create(ZVBhv_Player* player, _GDB_DELMOR_SCENE* scene, int node,
                        const MTH_VECTOR3& p0, const MTH_VECTOR3& p1);

    ZVBhv_DynamicObject* Body = nullptr;
    MTH_VECTOR3 Points[2]{};
};

// Fills a matrix row by row: the three rotation rows, then the translation.
void SetMatrixData(sMTHMATRIX43* m, float a0, float a1, float a2, float b0, float b1, float b2,
                   float c0, float c1, float c2, float t0, float t1, float t2);
