#pragma once
// Keeps an object attached to a parent object, or to one node of the parent's model.

#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBhv_Basic.h"

class ZVBhv_Linker : public ZVBhv_Basic {
public:
    explicit ZVBhv_Linker(sQENOBJECT* object);
    ~ZVBhv_Linker() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Linker)); }
    int IsInGroup(unsigned mask) override { return (mask & 0x400) ? 1 : 0; }
    int GetObjectRefs(uint32_t* list) override;
    int OnAfterLoad() override;
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;

    // Links to a parent (and node, -1 for the parent's own transform), or unlinks with (0, -1).
    virtual void LinkObject(sQENOBJECT* parent, int node);
    virtual void UpdateLink();
    virtual int GetNearestSurfNormOfParent(MTH_VECTOR3* normal, int relink);

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    sQENOBJECT* GetParent() const { return pParent; }
    void SetParent(sQENOBJECT* parent) { pParent = parent; }
    // Before the start the reference holds the parent's UID (see zvbuRefOf).
    void SetParentRef(ConsolePtr<sQENOBJECT> ref) { pParent = ref; }
    sQENOBJECT* GetLockedParent() const { return pLockedParent; }
    int32_t GetNode() const { return Node; }
    void SetNode(int32_t node) { Node = node; }
    const sMTHXFORM& GetRelative() const { return Relative; }

protected:
    // The frame the object follows: the node's world transform, else the parent's own.
    // Returns false when the node is not in the parent's model.
    bool NodeReference(sMTHXFORM* out) const;

    ConsolePtr<sQENOBJECT> pParent;
    ConsolePtr<sQENOBJECT> pLockedParent;
    int32_t Node;
    sMTHXFORM Relative;
};
static_assert(sizeof(ZVBhv_Linker) == (sizeof(void*) == 4 ? 148 : 152));

void* CreateObjectZVBhv_Linker(sQENOBJECT* object);
void SetupLoadZVBhv_Linker(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Linker(sQENOBJECT* object, sUFO* ufo, int);
