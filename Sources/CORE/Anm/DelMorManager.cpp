/*
 * Turns a time in seconds into node transforms and morph weights on the mesh bound by SetScene,
 * which has to succeed before the apply, blend and reset methods do anything. frameAt converts the
 * time to a frame, the per-node and per-model methods find the track by Id, and the Interpolate
 * methods mix two neighbouring frames read by the Decompress methods. Apply overwrites the stored
 * values, while Blend mixes into what is there, so a blend needs an earlier pose to start from.
 * Applying or blending a node also marks the mesh's matrices dirty; morph weights do not.
 */
#include "CORE/Anm/DelMorManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"

namespace {

// The morph mask is one 32-bit word, so a higher limit would shift past its width. It also sizes
// the local weight buffers.
constexpr int kMaxMorphs = 32;
// Components this close to zero do not decide the sign, since rounding could flip them between
// frames.
constexpr float kSignLimit = 0.002f;

// Moves p past the word. The copy goes through memcpy because frame data need not be aligned to
// four bytes.
uint32_t readWord(const uint8_t*& p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    p += 4;
    return w;
}

// Keeps one of the two signs of a rotation so that neighbouring keyframes agree.
void canonicalSign(sMTHQUAT& q) {
    bool negate;
    // q and -q are the same rotation, so the first component clearly away from zero, tried in the
    // order z, y, x, is made positive. For example (0, 0, -0.5, 0.87) becomes (0, 0, 0.5, -0.87).
    if (q.z > kSignLimit || q.z <= -kSignLimit) {
        negate = q.z <= -kSignLimit;
    } else if (q.y > kSignLimit || q.y <= -kSignLimit) {
        negate = q.y <= -kSignLimit;
    } else if (q.x > kSignLimit || q.x <= -kSignLimit) {
        negate = q.x <= -kSignLimit;
    } else {
        // Only w is left to decide, so a near-identity rotation comes out with w close to 1.
        negate = !(q.w > kSignLimit);
    }
    if (negate) {
        q = {-q.x, -q.y, -q.z, -q.w};
    }
}

// Null for a missing animation, a missing track table or an index outside it. The negative test
// must precede the unsigned cast.
const sMBR_DELMORANIMNODE* trackAt(const CMbr_DelMorAnim* anim, int track) {
    if (!anim || !anim->pTracks || track < 0 || uint32_t(track) >= anim->TrackCount) {
        return nullptr;
    }
    return &anim->pTracks[track];
}

// Accepts null, so a result of trackAt can be passed straight in.
bool isTransform(const sMBR_DELMORANIMNODE* t) {
    return t && (t->Type == DELMORANIM_TRACK_TRANSFORM || t->Type == DELMORANIM_TRACK_RELATIVE);
}

// Whole frame below and the fraction towards the next, within the animation.
void splitFrame(const CMbr_DelMorAnim* anim, float frame, int* whole, float* fraction) {
    // The callers rule out an empty animation first; with n = 0 the last frame would be -1.
    int n = static_cast<int>(anim->FrameCount);
    // Written as a negation so that NaN also becomes frame 0.
    if (!(frame >= 0.0f)) {
        frame = 0.0f;
    }
    // Time past the end holds the last frame and does not wrap. With 10 frames, 12.5 gives 9 and
    // fraction 0, while 3.25 gives 3 and 0.25.
    if (frame >= float(n)) {
        frame = float(n - 1);
    }
    *whole = static_cast<int>(frame);
    *fraction = *whole + 1 < n ? frame - float(*whole) : 0.0f;
}

} // namespace

sDELMORNODEXFORM* CDelMorManager::xforms() const {
    return pMesh ? static_cast<sDELMORNODEXFORM*>(pMesh->pNodeXForms) : nullptr;
}

// A null mesh, or one without a scene, unbinds the manager, and the later calls then return early.
bool CDelMorManager::SetScene(struct QEN_OBJECT_DELMORMESH* mesh) {
    if (!mesh || !mesh->pScene) {
        pMesh = nullptr;
        pScene = nullptr;
        return false;
    }
    pMesh = mesh;
    pScene = mesh->pScene;
    mesh->pNodeMatricesInUse = mesh->pNodeMatrixCache;
    mesh->MatricesDirtyCopy = static_cast<uint8_t>(mesh->MatricesDirty);
    return true;
}

// Needs a bound mesh. Decoded poses pass true to raise the second dirty flag as well; returning to
// the rest pose passes false.
void CDelMorManager::markAnimated(bool copy) {
    pMesh->BoundFlags |= 1;
    pMesh->MatricesDirty = 1;
    if (copy) {
        pMesh->MatricesDirtyCopy = 1;
    }
}

// Copies the scene's own pose over the node. Callers have already checked the transforms and the
// node index.
void CDelMorManager::restNode(int node) {
    sDELMORNODEXFORM& x = xforms()[node];
    x.Rotation = pScene->pNodes[node].Rotation;
    x.Translation = pScene->pNodes[node].Translation;
}

// Touches just the nodes flagged resettable, but marks the matrices dirty even if none was.
bool CDelMorManager::ResetXforms() {
    if (!pMesh || !xforms()) {
        return false;
    }
    for (int n = 0; n < pScene->NodeCount; ++n) {
        if (xforms()[n].Flags & DELMOR_XFORM_RESETTABLE) {
            restNode(n);
        }
    }
    markAnimated(false);
    return true;
}

bool CDelMorManager::ResetMorphs() {
    if (!pMesh || !xforms()) {
        return false;
    }
    for (int n = 0; n < pScene->NodeCount; ++n) {
        sDELMORNODEXFORM& x = xforms()[n];
        // Same cap as the morph decoding, so weights past the 32nd are neither animated nor
        // cleared.
        uint32_t count = std::min<uint32_t>(pScene->pNodes[n].MorphTargetCount, kMaxMorphs);
        if ((x.Flags & DELMOR_XFORM_RESETTABLE) && count && x.pMorphWeights) {
            std::fill(x.pMorphWeights.get(), x.pMorphWeights + count, 0.0f);
        }
    }
    return true;
}

// Works by node id and ignores the resettable flag, unlike ResetXforms. False for an unknown id.
bool CDelMorManager::ResetNode(uint32_t nodeId) {
    if (!pMesh || !xforms()) {
        return false;
    }
    int n = delmorScene_GetNodeFromId(pScene, nodeId);
    if (n < 0) {
        return false;
    }
    restNode(n);
    return true;
}

// Frame 0 sits in the track itself: word 0 is the rotation, the low 30 bits of words 1 and 2 are
// the two translation parts, and their top bits tell which of the three change over time. A later
// frame stores words just for the changing ones, so if only the coarse part changes, its record is
// a single word.
void CDelMorManager::DecompressFrame(const CMbr_DelMorAnim* anim, int frame, int track,
                                     CDelXForm* out) const {
    // Set before the checks, so a missing or non-transform track yields the identity.
    out->Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    out->Translation = {0.0f, 0.0f, 0.0f};
    const sMBR_DELMORANIMNODE* t = trackAt(anim, track);
    if (!isTransform(t) || anim->FrameCount == 0) {
        return;
    }
    int f = std::clamp(frame, 0, static_cast<int>(anim->FrameCount) - 1);
    uint32_t rotation = t->Frame0[0];
    uint32_t fine = t->Frame0[1] & 0x3FFFFFFFu;
    uint32_t coarse = t->Frame0[2] & 0x3FFFFFFFu;
    bool rotationAnimated = t->Frame0[1] >> 31;
    if (f > 0) {
        // Without frame data the values of frame 0 stand.
        if (const uint8_t* p = anim->GetFrame(t, f)) {
            // Each read advances p, so the order rotation, fine, coarse is part of the data
            // format.
            if (rotationAnimated) {
                rotation = readWord(p);
            }
            if (t->Frame0[1] & (1u << 30)) {
                fine = readWord(p);
            }
            if (t->Frame0[2] >> 31) {
                coarse = readWord(p);
            }
        }
    }
    out->Rotation = DecompQuaternion(rotation);
    out->Translation = DecompFullTranslation(fine, coarse);
    // Later rotations of a relative track are stored against frame 0 and need it multiplied in.
    // Frame 0 itself, or a rotation that never changes, is already complete and would otherwise be
    // applied twice.
    if (t->Type == DELMORANIM_TRACK_RELATIVE && f > 0 && rotationAnimated) {
        sMTHQUAT base = DecompQuaternion(t->Frame0[0]);
        mthQ_Mul(&out->Rotation, &base);
    }
    canonicalSign(out->Rotation);
}

void CDelMorManager::InterpolateFrame(const CMbr_DelMorAnim* anim, float frame, int track,
                                      CDelXForm* out) const {
    out->Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    out->Translation = {0.0f, 0.0f, 0.0f};
    if (!anim || anim->FrameCount == 0) {
        return;
    }
    int whole;
    float fraction;
    splitFrame(anim, frame, &whole, &fraction);
    DecompressFrame(anim, whole, track, out);
    // Also true on the last frame, so whole + 1 below stays inside the animation.
    if (fraction == 0.0f) {
        return;
    }
    CDelXForm next;
    DecompressFrame(anim, whole + 1, track, &next);
    // Copied because the slerp writes to the same rotation it would be reading.
    sMTHQUAT from = out->Rotation;
    mthQ_Slerp(&out->Rotation, fraction, 0, &from, &next.Rotation);
    out->Translation = {(1.0f - fraction) * out->Translation.x + fraction * next.Translation.x,
                        (1.0f - fraction) * out->Translation.y + fraction * next.Translation.y,
                        (1.0f - fraction) * out->Translation.z + fraction * next.Translation.z};
}

// Overwrites one node. A node above the mesh's animation detail level, or whose track is not a
// transform, goes to its rest pose; a node without a track keeps what it has.
void CDelMorManager::ApplyAnimationForNode(const CMbr_DelMorAnim* anim, int node, float frame) {
    if (!pMesh || !xforms() || !anim || node < 0 || node >= pScene->NodeCount) {
        return;
    }
    if (pMesh->AnimLod < pScene->pNodes[node].AnimLod) {
        restNode(node);
        markAnimated(false);
        return;
    }
    // Tracks have their own order, so the node index cannot be used for them.
    int track = anim->NodeIndexFromNodeHash(pScene->pNodes[node].Id);
    if (track < 0) {
        return;
    }
    if (!isTransform(&anim->pTracks[track])) {
        restNode(node);
        markAnimated(false);
        return;
    }
    CDelXForm v;
    InterpolateFrame(anim, frame, track, &v);
    xforms()[node].Rotation = v.Rotation;
    xforms()[node].Translation = v.Translation;
    markAnimated(true);
}

// Unlike the apply version, it leaves the node alone when detail level or track type rule it out.
// Weight 0 keeps the current pose and 1 gives the animation's; the value is not clamped.
void CDelMorManager::BlendAnimationForNode(const CMbr_DelMorAnim* anim, int node, float frame,
                                           float weight) {
    if (!pMesh || !xforms() || !anim || node < 0 || node >= pScene->NodeCount ||
        pMesh->AnimLod < pScene->pNodes[node].AnimLod) {
        return;
    }
    int track = anim->NodeIndexFromNodeHash(pScene->pNodes[node].Id);
    if (track < 0 || !isTransform(&anim->pTracks[track])) {
        return;
    }
    CDelXForm v;
    InterpolateFrame(anim, frame, track, &v);
    sDELMORNODEXFORM& x = xforms()[node];
    sMTHQUAT current = x.Rotation;
    mthQ_Slerp(&x.Rotation, weight, 0, &current, &v.Rotation);
    x.Translation = {(1.0f - weight) * x.Translation.x + weight * v.Translation.x,
                     (1.0f - weight) * x.Translation.y + weight * v.Translation.y,
                     (1.0f - weight) * x.Translation.z + weight * v.Translation.z};
    markAnimated(true);
}

// At 30 frames a second, 0.55 s is frame 16.5, or 16 with whole frames. A whole frame has no
// fraction, so the interpolation then decodes one frame instead of two.
float CDelMorManager::frameAt(const CMbr_DelMorAnim* anim, float seconds) const {
    float frame = seconds * anim->FrameRate;
    if (pMesh->OptionFlags & DELMOR_OPTION_WHOLE_FRAMES) {
        frame = std::trunc(frame);
    }
    return frame;
}

bool CDelMorManager::ApplyAnimation(const CMbr_DelMorAnim* anim, float seconds) {
    if (!pMesh || !anim) {
        return false;
    }
    float frame = frameAt(anim, seconds);
    // A mesh without node transforms skips the loop and still counts as success.
    for (int n = 0; xforms() && n < pScene->NodeCount; ++n) {
        if (xforms()[n].Flags & DELMOR_XFORM_ANIMATED) {
            ApplyAnimationForNode(anim, n, frame);
        }
    }
    return true;
}

bool CDelMorManager::BlendAnimation(const CMbr_DelMorAnim* anim, float seconds, float weight) {
    if (!pMesh || !anim) {
        return false;
    }
    float frame = frameAt(anim, seconds);
    for (int n = 0; xforms() && n < pScene->NodeCount; ++n) {
        if (xforms()[n].Flags & DELMOR_XFORM_ANIMATED) {
            BlendAnimationForNode(anim, n, frame, weight);
        }
    }
    // Set here even if no node was blended; ApplyAnimation leaves this to the per-node calls.
    pMesh->MatricesDirty = 1;
    pMesh->MatricesDirtyCopy = 1;
    return true;
}

// Weights are bytes in hundredths, so 75 means 0.75. Word 0 of the track is a mask of changing
// targets and word 1 the address of the frame 0 bytes. With mask binary 101 and frame bytes 40 and
// 90, target 0 gets 0.4, target 1 keeps its frame 0 value and target 2 gets 0.9. On a track of
// another type out is left untouched.
void CDelMorManager::DecompressMorph(const CMbr_DelMorAnim* anim, int frame, int track, float* out,
                                     int count) const {
    const sMBR_DELMORANIMNODE* t = trackAt(anim, track);
    if (!t || t->Type != DELMORANIM_TRACK_MORPH || anim->FrameCount == 0) {
        return;
    }
    count = std::clamp(count, 0, kMaxMorphs);
    int f = std::clamp(frame, 0, static_cast<int>(anim->FrameCount) - 1);
    const uint8_t* frame0 = hostPtr<const uint8_t>(t->Frame0[1]);
    const uint8_t* p = f > 0 ? anim->GetFrame(t, f) : nullptr;
    for (int i = 0; i < count; ++i) {
        uint8_t b = frame0 ? frame0[i] : 0;
        // p moves only for masked targets, as the bytes are packed without gaps.
        if (p && (t->Frame0[0] >> i & 1u)) {
            b = *p++;
        }
        out[i] = float(b) * 0.01f;
    }
}

void CDelMorManager::InterpolateMorph(const CMbr_DelMorAnim* anim, float frame, int track,
                                      float* out, int count) const {
    count = std::clamp(count, 0, kMaxMorphs);
    // DecompressMorph may return without writing, so the zeros are the result in that case.
    std::fill(out, out + count, 0.0f);
    if (!anim || anim->FrameCount == 0) {
        return;
    }
    int whole;
    float fraction;
    splitFrame(anim, frame, &whole, &fraction);
    DecompressMorph(anim, whole, track, out, count);
    if (fraction == 0.0f) {
        return;
    }
    float next[kMaxMorphs] = {};
    DecompressMorph(anim, whole + 1, track, next, count);
    for (int i = 0; i < count; ++i) {
        out[i] = (1.0f - fraction) * out[i] + fraction * next[i];
    }
}

// The track is found by the model's Id, but the weights belong to the node the model hangs on.
void CDelMorManager::ApplyMorphAnimationForModel(const CMbr_DelMorAnim* anim, int model,
                                                 float frame) {
    if (!pMesh || !xforms() || !anim || model < 0 || model >= pScene->ModelCount) {
        return;
    }
    const _GDB_DELMOR_MODEL& m = pScene->pModels[model];
    int track = anim->NodeIndexFromNodeHash(m.Id);
    if (track < 0 || anim->pTracks[track].Type != DELMORANIM_TRACK_MORPH || m.Node < 0 ||
        m.Node >= pScene->NodeCount) {
        return;
    }
    int count = std::min<int>(pScene->pNodes[m.Node].MorphTargetCount, kMaxMorphs);
    float* weights = xforms()[m.Node].pMorphWeights;
    if (count && weights) {
        InterpolateMorph(anim, frame, track, weights, count);
    }
}

void CDelMorManager::BlendMorphAnimationForModel(const CMbr_DelMorAnim* anim, int model,
                                                 float frame, float weight) {
    if (!pMesh || !xforms() || !anim || model < 0 || model >= pScene->ModelCount) {
        return;
    }
    const _GDB_DELMOR_MODEL& m = pScene->pModels[model];
    int track = anim->NodeIndexFromNodeHash(m.Id);
    if (track < 0 || anim->pTracks[track].Type != DELMORANIM_TRACK_MORPH || m.Node < 0 ||
        m.Node >= pScene->NodeCount) {
        return;
    }
    int count = std::min<int>(pScene->pNodes[m.Node].MorphTargetCount, kMaxMorphs);
    float* weights = xforms()[m.Node].pMorphWeights;
    if (!count || !weights) {
        return;
    }
    // Left unset because InterpolateMorph fills the first count entries before they are read.
    float fresh[kMaxMorphs];
    InterpolateMorph(anim, frame, track, fresh, count);
    for (int i = 0; i < count; ++i) {
        weights[i] = (1.0f - weight) * weights[i] + weight * fresh[i];
    }
}

bool CDelMorManager::ApplyMorphAnimation(const CMbr_DelMorAnim* anim, float seconds) {
    if (!pMesh || !anim) {
        return false;
    }
    // Morphs switched off is not an error, so the weights stay as they are and the call succeeds.
    if (pMesh->OptionFlags & DELMOR_OPTION_NO_MORPHS) {
        return true;
    }
    float frame = frameAt(anim, seconds);
    for (int m = 0; m < pScene->ModelCount; ++m) {
        ApplyMorphAnimationForModel(anim, m, frame);
    }
    return true;
}

bool CDelMorManager::BlendMorphAnimation(const CMbr_DelMorAnim* anim, float seconds, float weight) {
    if (!pMesh || !anim) {
        return false;
    }
    if (pMesh->OptionFlags & DELMOR_OPTION_NO_MORPHS) {
        return true;
    }
    float frame = frameAt(anim, seconds);
    for (int m = 0; m < pScene->ModelCount; ++m) {
        BlendMorphAnimationForModel(anim, m, frame, weight);
    }
    return true;
}
