#pragma once
// The skeleton worker: decodes and interpolates keyframes of an animation and writes or blends
// them into the node transforms and morph weights of one model object.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct QEN_OBJECT_DELMORMESH;
struct _GDB_DELMOR_SCENE;
class CMbr_DelMorAnim;

// One per scene node of a model object, in node order.
enum : uint32_t { DELMOR_XFORM_RESETTABLE = 1, DELMOR_XFORM_ANIMATED = 2 };
struct sDELMORNODEXFORM {
    sMTHQUAT Rotation;       // relative to the parent
    MTH_VECTOR3 Translation; // relative to the parent
    ConsolePtr<float> pMorphWeights;    // the node's run in the object's weight block
    uint32_t Flags;
};
static_assert(sizeof(sDELMORNODEXFORM) == 36);

// Option flags of a model object the worker reads.
enum : uint32_t { DELMOR_OPTION_WHOLE_FRAMES = 2, DELMOR_OPTION_NO_MORPHS = 4 };

struct CDelXForm {
    sMTHQUAT Rotation;
    MTH_VECTOR3 Translation;
};

class CDelMorManager {
public:
    bool SetScene(struct QEN_OBJECT_DELMORMESH* mesh);
    bool ResetXforms();
    bool ResetMorphs();
    bool ResetNode(uint32_t nodeId);

    void DecompressFrame(const CMbr_DelMorAnim* anim, int frame, int track, CDelXForm* out) const;
    void InterpolateFrame(const CMbr_DelMorAnim* anim, float frame, int track,
                          CDelXForm* out) const;
    void ApplyAnimationForNode(const CMbr_DelMorAnim* anim, int node, float frame);
    void BlendAnimationForNode(const CMbr_DelMorAnim* anim, int node, float frame, float weight);
    bool ApplyAnimation(const CMbr_DelMorAnim* anim, float seconds);
    bool BlendAnimation(const CMbr_DelMorAnim* anim, float seconds, float weight);

    void DecompressMorph(const CMbr_DelMorAnim* anim, int frame, int track, float* out,
                         int count) const;
    void InterpolateMorph(const CMbr_DelMorAnim* anim, float frame, int track, float* out,
                          int count) const;
    void ApplyMorphAnimationForModel(const CMbr_DelMorAnim* anim, int model, float frame);
    void BlendMorphAnimationForModel(const CMbr_DelMorAnim* anim, int model, float frame,
                                     float weight);
    bool ApplyMorphAnimation(const CMbr_DelMorAnim* anim, float seconds);
    bool BlendMorphAnimation(const CMbr_DelMorAnim* anim, float seconds, float weight);

    // Node matrices (node space to object space) brought up to date; null when no memory.
    sMTHMATRIX43* FlattenAllNodesToQenSpace(sMTHMATRIX43* unused = nullptr);
    sMTHMATRIX43* NodeFlattenLocalMatrix(int node);
    // The node's matrix times the object's world matrix; false for an unknown node.
    bool NodeFlattenMatrix(int node, sMTHMATRIX43* out);
    // Skin matrix table of a model in the scratchpad, four matrices per bone.
    bool FlattenSkin(int model, bool partial);
    bool NewFlattenSkin(int model, bool partial);

    struct QEN_OBJECT_DELMORMESH* pMesh = nullptr;
    _GDB_DELMOR_SCENE* pScene = nullptr;
    uint32_t SkinMatrices = 0; // address of the skin matrix table

private:
    sDELMORNODEXFORM* xforms() const;
    void restNode(int node);
    void markAnimated(bool copy);
    float frameAt(const CMbr_DelMorAnim* anim, float seconds) const;
};
