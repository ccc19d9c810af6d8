/*
 * Builds a scene of nodes, models, materials and maps from nested chunks, releases it, and finds
 * its parts by id. delmorScene_Load opens the scene chunk and hands the node list to loadNodes and
 * the material library to loadMaterials, both of which keep cursors: a box, mesh or extension
 * chunk applies to the node, model or material read last, so chunk order carries meaning. Once the
 * node list is read, FixNodeMatrixes and MapNodes turn its ids and poses into indices and relative
 * transforms. The arrays come from the caller's pool, and delmorScene_Free must be given that same
 * pool.
 */
#include "CORE/Gdb/DelMorScene.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"

// Set by loadMeshHeader and read when the vertex chunk after it is loaded. Being global, it and
// g_Center allow only one scene load at a time.
float g_Scale;
// Midpoint of the last model box read, already in world units; it stands until the next model box
// replaces it.
MTH_VECTOR3 g_Center;

namespace {

using delmor::allocate;
using delmor::allocateCleared;
using delmor::release;

// An id has meaning only inside its parent: 0x20004 is a node count in the node list but a box in
// a collision node, and 0x80020003 is both the node list and a collision node's placement. A new
// case belongs in the walk of the right master.
constexpr uint32_t kScene = 0x80020000u;
constexpr uint32_t kVersion = 0x20001;
constexpr uint32_t kNodeList = 0x80020003u;
constexpr uint32_t kMaterialLib = 0x8002000Du;
constexpr uint32_t kSceneData = 0x80020027u;
constexpr uint32_t kSceneDataValue = 0x20028;
constexpr uint32_t kNodeCount = 0x20004;
constexpr uint32_t kModelCount = 0x2001F;
constexpr uint32_t kOldNode = 0x20005;
constexpr uint32_t kNewNode = 0x20020;
constexpr uint32_t kNodeBox = 0x20021;
constexpr uint32_t kModelBox = 0x20008;
constexpr uint32_t kMesh = 0x80020009u;
constexpr uint32_t kComoNodes = 0x80020017u;
constexpr uint32_t kMeshHeader = 0x2000A;
constexpr uint32_t kSkinBones = 0x2000C;
constexpr uint32_t kVertices10 = 0x2000B;
constexpr uint32_t kVertices20 = 0x2001C;
constexpr uint32_t kObbTree = 0x20013;
constexpr uint32_t kLod = 0x20022;
constexpr uint32_t kNestedMesh = 0x80020019u;
constexpr uint32_t kComoHeader = 0x20001;
constexpr uint32_t kComoNode = 0x80020002u;
constexpr uint32_t kComoPlacement = 0x80020003u;
constexpr uint32_t kComoBox = 0x20004;
constexpr uint32_t kComoSphere = 0x20005;
constexpr uint32_t kComoCylinder = 0x20006;
constexpr uint32_t kMtlHeader = 0x2000E;
constexpr uint32_t kMaterial = 0x2000F;
constexpr uint32_t kMaterial2 = 0x20015;
constexpr uint32_t kMaterial3 = 0x2001E;
constexpr uint32_t kMapHeader = 0x20010;
constexpr uint32_t kMapA = 0x20011;
constexpr uint32_t kMapB = 0x20016;
constexpr uint32_t kMapExtra = 0x20017;
constexpr uint32_t kMapNative = 0x2001A;
constexpr uint32_t kMapColour = 0x2001B;

// File units become world units.
constexpr float kWorldScale = 10.0f;
// A 4-byte id, a 1-byte parent and 18 floats: 4 + 1 + 72 = 77. The record is packed, so its floats
// start at the odd offset 5.
constexpr uint32_t kBoneFileBytes = 77;

_GDB_DELMOR_SCENE* gModelScene;
int gModelIndex = -1;

bool readHead(sUFO* ufo, const sUFO_ChunkHeader& h, void* out, unsigned bytes) {
    return delmor::readHead(ufo, h, out, bytes, "Scene");
}

// Reads one count word; counts end up in 16-bit fields.
bool readCount(sUFO* ufo, const sUFO_ChunkHeader& h, unsigned offset, uint32_t* count) {
    // The chunk is read from its start, offset + 1 words at a time, so offset may be only 0 or 1.
    // With offset 1, 8 bytes are read and the second word is the count.
    uint32_t w[2] = {0, 0};
    if (!readHead(ufo, h, w, 4 * (offset + 1))) {
        return false;
    }
    *count = w[offset];
    // Without this bound a count of 65536 would narrow to 0 in ModelCount or NodeCount, although
    // its array had been sized for 65536 entries.
    if (*count > 0xFFFF) {
        hlpERROR("\"Scene\": count %u of chunk %08X refused", *count, h.id);
        return false;
    }
    return true;
}

// Builds the result before anything is assigned, so the source may be the destination itself, as
// in loadObbTree. The pointer must lead to three consecutive floats.
MTH_VECTOR3 scaled(const float* v) {
    return {v[0] * kWorldScale, v[1] * kWorldScale, v[2] * kWorldScale};
}

// Six floats, the minimum corner first. When the read fails both corners keep what they held,
// which is zero for a freshly cleared node or model.
void readBox(sUFO* ufo, const sUFO_ChunkHeader& h, MTH_VECTOR3* min, MTH_VECTOR3* max) {
    float b[6];
    if (readHead(ufo, h, b, sizeof(b))) {
        *min = scaled(b);
        *max = scaled(b + 3);
    }
}

// Walks the children of the master just opened, closing each the callback leaves open.
template <class F> void walk(sUFO* ufo, F&& child) {
    // The callback may read the chunk, walk it as a master or ignore it. Since walk ends the
    // master it was called for, it must run exactly once for each master opened.
    sUFO_ChunkHeader h;
    while (ufoGetChunkHeader(ufo, &h)) {
        // Remembers the stack entry of this child, so that it can be told afterwards whether the
        // callback closed it.
        sUFO_StackEntry* entry = ufo->top;
        child(h);
        // A nested walk has already ended the child and moved the top; skipping then would close
        // the wrong chunk. A callback that only read some bytes or returned early leaves the top
        // as it was, and the child is skipped here.
        if (ufo->top == entry) {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

// Cleared memory is not enough for these fields: 0 is a usable entry of gStaticVB, so "none" has
// to be -1.
void clearRenderData(GDB_DELMOR_RENDERDATA* r) {
    r->IndexA = -1;
    r->StaticVB = -1;
    r->IndexB = -1;
}

// Expects a count that readCount has passed. ModelCount is set only after the allocation succeeds,
// so it does not run past the array.
bool allocateModels(_GDB_DELMOR_SCENE* scene, sMEMX* pool, uint32_t count) {
    scene->pModels = static_cast<_GDB_DELMOR_MODEL*>(
        allocateCleared(pool, uint64_t(count) * sizeof(_GDB_DELMOR_MODEL), "DelMorModels"));
    if (!scene->pModels) {
        return false;
    }
    scene->ModelCount = static_cast<uint16_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Stays -1 unless MapNodes finds the scene node of this model.
        scene->pModels[i].Node = -1;
        clearRenderData(&scene->pModels[i].RenderData);
        clearRenderData(&scene->pModels[i].NestedRenderData);
    }
    return true;
}

// Leaves pBones alone, because the render data borrows that list from the model and may share it
// with the nested one; freeModels settles who gives it back.
void freeRenderData(sMEMX* pool, GDB_DELMOR_RENDERDATA* r) {
    release(r->pIndices, pool);
    release(r->pFurther, pool);
    release(r->pVertices, pool);
    release(r->pMorphDeltas, pool);
    release(r->pMorphMasks, pool);
    release(r->pSkinIndices, pool);
    release(r->pParts, pool);
    DML_FreeRenderBuffers(pool, r);
}

// Every model with what it holds, then the model list.
void freeModels(_GDB_DELMOR_SCENE* scene, sMEMX* pool) {
    for (uint32_t i = 0; scene->pModels && i < scene->ModelCount; ++i) {
        _GDB_DELMOR_MODEL& m = scene->pModels[i];
        // Lists replaced while a render data held them (each given back once).
        if (m.NestedRenderData.pBones != m.RenderData.pBones &&
            m.NestedRenderData.pBones != m.pBones) {
            release(m.NestedRenderData.pBones, pool);
        }
        // Suppose the vertices took list A and a second bone chunk then made B the model's list. A
        // differs from B and is released here, B just below. If the nested data also holds A, the
        // test above skipped it, so A is not released twice.
        if (m.RenderData.pBones != m.pBones) {
            release(m.RenderData.pBones, pool);
        }
        release(m.pBones, pool);
        release(m.pObbs, pool);
        release(m.pComoNodes, pool);
        release(m.pBvt, pool);
        release(m.pFlattenSteps, pool);
        freeRenderData(pool, &m.RenderData);
        freeRenderData(pool, &m.NestedRenderData);
    }
    release(scene->pModels, pool);
    // Leaves the scene with no models, so a model count of 0 or a failed allocation after this
    // call finds nothing to visit.
    scene->ModelCount = 0;
}

// Mirrors the file's node record byte for byte: 4 + 4 + 12 + 16 + 4 = 40. It is read in one piece,
// so neither order nor size may change. The translation is still in file units.
struct NodeRecord {
    uint32_t unused;
    uint32_t id;
    float translation[3];
    sMTHQUAT rotation;
    int32_t parent;
};
static_assert(sizeof(NodeRecord) == 40);

// Must run before the model's mesh is loaded, since it clears Flags and loadObbTree sets a flag
// there. The rest pose is a copy, so a later FixNodeMatrixes changes the node's pose but not the
// model's.
void setModelFromNode(_GDB_DELMOR_MODEL* m, const _GDB_DELMOR_SCENENODE& n,
                      _GDB_DELMOR_SCENE* scene) {
    m->Id = n.Id;
    m->SecondId = n.Id;
    m->pScene = scene;
    m->Flags = 0;
    m->RestTranslation = n.Translation;
    m->RestRotation = n.Rotation;
}

// Starts a mesh: stores the counts, drops the morph arrays of an earlier header and sizes new
// ones. It must come before the vertex chunk, which relies on these counts and on g_Scale.
void loadMeshHeader(sUFO* ufo, const sUFO_ChunkHeader& h, sMEMX* pool, GDB_DELMOR_RENDERDATA* r) {
    struct {
        uint32_t unused, vertices, triangles;
        float scale;
        uint32_t morphTargets, morphDeltas;
    } head;
    if (!readHead(ufo, h, &head, sizeof(head))) {
        return;
    }
    // Vertex numbers are held in 16 bits elsewhere, as in the uint16_t lists of the skin packets.
    // 65535 vertices pass and 65536 are refused, leaving the mesh as it was.
    if (head.vertices > 0xFFFF || head.triangles > 0xFFFFFF) {
        hlpERROR("\"Scene\": mesh of %u vertices and %u triangles refused", head.vertices,
                 head.triangles);
        return;
    }
    r->VertexCount = head.vertices;
    r->TriangleCount = head.triangles;
    g_Scale = head.scale;
    r->MorphTargetCount = 0;
    r->pIndices = nullptr;
    r->pVertices = nullptr;
    clearRenderData(r);
    // Morph arrays of an earlier header of this mesh are sized for its vertices, not these.
    release(r->pMorphDeltas, pool);
    release(r->pMorphMasks, pool);
    r->MorphDeltaCount = 0;
    // loadMesh sets BoneCount only at the vertex chunk, so this is normally zero for a first
    // header and the indices are allocated there. For a repeated header it replaces the array with
    // one that fits the new vertex count.
    if (r->BoneCount && head.vertices) {
        release(r->pSkinIndices, pool);
        r->pSkinIndices =
            static_cast<uint16_t*>(allocate(pool, uint64_t(head.vertices) * 2, "SkinIndices"));
        if (!r->pSkinIndices) {
            return;
        }
    }
    if (head.morphDeltas) {
        r->MorphDeltaCount = head.morphDeltas;
        r->MorphTargetCount = head.morphTargets;
        r->pMorphDeltas = static_cast<MTH_VECTOR3*>(
            allocate(pool, uint64_t(head.morphDeltas) * sizeof(MTH_VECTOR3), "MorphDeltas"));
        if (!r->pMorphDeltas) {
            return;
        }
        // One 32-bit mask for each vertex, so this array follows the vertex count while the deltas
        // have a count of their own.
        r->pMorphMasks =
            static_cast<uint32_t*>(allocate(pool, uint64_t(head.vertices) * 4, "MorphMasks"));
    }
}

// Render data share the model's list by pointer, so comparing pointers is enough. A null list
// counts as not held.
bool heldByRenderData(const _GDB_DELMOR_MODEL& m, const GDB_DELMOR_SKINNODE* bones) {
    return bones && (m.RenderData.pBones == bones || m.NestedRenderData.pBones == bones);
}

// Replaces the model's bone list. The new list is allocated before the old one is let go, so a
// short chunk, a count of 0 or a failed allocation leaves the previous list and count in place.
void loadSkinBones(sUFO* ufo, const sUFO_ChunkHeader& h, sMEMX* pool, _GDB_DELMOR_MODEL* m) {
    uint8_t count = 0;
    if (!readHead(ufo, h, &count, 1) || count == 0) {
        return;
    }
    // The count byte comes on top of the records: 2 bones need 1 + 2 * 77 = 155 bytes.
    if (h.size < 1 + uint32_t(count) * kBoneFileBytes) {
        hlpERROR("\"Scene\": %u bones do not fit in %u bytes", count, h.size);
        return;
    }
    auto* bones = static_cast<GDB_DELMOR_SKINNODE*>(
        allocate(pool, uint64_t(count) * sizeof(GDB_DELMOR_SKINNODE), "SkinBones"));
    if (!bones) {
        return;
    }
    // A list the vertices already took stays theirs; the scene's release gives it back.
    if (!heldByRenderData(*m, m->pBones)) {
        release(m->pBones, pool);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b[kBoneFileBytes];
        ufoReadPieces(ufo, b, kBoneFileBytes, 1, kBoneFileBytes);
        GDB_DELMOR_SKINNODE& s = bones[i];
        // Also zeroes the fields the file does not give, such as UseFlags, into which loadMesh
        // later ORs bits, and Node, which MapNodes fills.
        std::memset(&s, 0, sizeof(s));
        float f[18];
        // The fields are copied out bytewise because the floats that follow the parent byte are
        // not aligned.
        std::memcpy(&s.Id, b, 4);
        s.Parent = b[4];
        std::memcpy(f, b + 5, sizeof(f));
        s.FirstRotation = {f[0], f[1], f[2], f[3]};
        // Only this rotation is normalised; the inverse bind rotation is kept as read.
        mthQ_Normalize(&s.FirstRotation);
        s.FirstTranslation = scaled(f + 4);
        s.InvBindRotation = {f[7], f[8], f[9], f[10]};
        s.InvBindTranslation = scaled(f + 11);
        s.Unused = f[14];
        s.PartialWeights[0] = f[15];
        s.PartialWeights[1] = f[16];
        s.PartialWeights[2] = f[17];
    }
    // Render data do not see the new list until their next vertex chunk, where loadMesh copies the
    // pointer and the count.
    m->pBones = bones;
    m->BoneCount = count;
}

// Reads a box tree, converts it to world units and checks its links before the model gets it. The
// old tree is released only once the new one has passed, so a refused tree changes nothing in the
// model.
void loadObbTree(sUFO* ufo, const sUFO_ChunkHeader& h, sMEMX* pool, _GDB_DELMOR_MODEL* m) {
    uint32_t count = 0;
    if (!readCount(ufo, h, 0, &count) || count == 0) {
        return;
    }
    // The product is taken in 64 bits so that a large count cannot wrap round and appear to fit.
    if (h.size < 4 + uint64_t(count) * sizeof(CDelMorObb)) {
        hlpERROR("\"Scene\": %u boxes do not fit in %u bytes", count, h.size);
        return;
    }
    auto* boxes =
        static_cast<CDelMorObb*>(allocate(pool, uint64_t(count) * sizeof(CDelMorObb), "Obbs"));
    if (!boxes) {
        return;
    }
    // The boxes are read straight into CDelMorObb, so that type's layout is the file's layout.
    ufoReadPieces(ufo, boxes, count * sizeof(CDelMorObb), 4, count * sizeof(CDelMorObb));
    // Depth of every box the root reaches (0: not reached), so that each box has one parent
    // and a walk visits each box once, holding no more than the tree's depth.
    auto* depth = static_cast<uint16_t*>(allocateCleared(pool, uint64_t(count) * 2, "ObbDepths"));
    if (!depth) {
        release(boxes, pool);
        return;
    }
    depth[0] = 1;
    bool tooDeep = false;
    // A box's parents have smaller numbers, so depth[i] is final when the loop reaches i. A box
    // still at 0 is unreachable from the root, and its links give no depth to its children and
    // claim none of them.
    for (uint32_t i = 0; i < count && !tooDeep; ++i) {
        CDelMorObb& b = boxes[i];
        b.Centre = scaled(&b.Centre.x);
        b.HalfSize = scaled(&b.HalfSize.x);
        // Children lie after their parent and inside the tree, so walks always end.
        for (int32_t* child : {&b.FirstChild, &b.SecondChild}) {
            if (*child != -1 && (*child <= int32_t(i) || *child >= int32_t(count))) {
                hlpERROR("\"Scene\": box %u child %d refused", i, *child);
                *child = -1;
            } else if (*child != -1 && depth[i] && depth[*child]) {
                // If box 0 names boxes 1 and 2, both get depth 2. If box 1 then names box 2, the
                // order test passes as 2 > 1, but depth[2] is already set, so the link is cut. The
                // same test catches a box naming one child twice.
                hlpERROR("\"Scene\": box %d as a second parent's child refused", *child);
                *child = -1;
            } else if (*child != -1 && depth[i]) {
                depth[*child] = uint16_t(depth[i] + 1);
                // A depth equal to the limit still passes. Going over it ends the loop with later
                // boxes unscaled, which does no harm because the whole array is then released.
                tooDeep = tooDeep || depth[*child] > GDB_DELMOR_MAX_OBB_DEPTH;
            }
        }
    }
    release(depth, pool);
    if (tooDeep) {
        hlpERROR("\"Scene\": box tree deeper than %d boxes refused", GDB_DELMOR_MAX_OBB_DEPTH);
        release(boxes, pool);
        return;
    }
    release(m->pObbs, pool);
    m->pObbs = boxes;
    m->ObbCount = count;
    m->Flags |= GDB_DELMOR_MODEL_OBBTREE;
}

// Fills one render data from a mesh chunk, while bones, boxes and level of detail go to the model.
// The expected order is header, bones, vertices, since the vertex case uses what the other two
// left behind.
void loadMesh(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_MODEL* m, GDB_DELMOR_RENDERDATA* r,
              GDB_DELMOR_RENDERDATA* nested) {
    walk(ufo, [&](const sUFO_ChunkHeader& h) {
        switch (h.id) {
            case kMeshHeader:
                loadMeshHeader(ufo, h, pool, r);
                break;
            case kSkinBones:
                loadSkinBones(ufo, h, pool, m);
                break;
            case kVertices10:
            case kVertices20:
                // The render data takes whichever bone list the model has at this moment; a bone
                // chunk that comes later does not reach these vertices.
                r->BoneCount = m->BoneCount;
                r->pBones = m->pBones;
                // Reached without an array when the header came before the bone count was known.
                // An array allocated by loadMeshHeader already has the right size and is kept.
                if (m->BoneCount && r->VertexCount && !r->pSkinIndices) {
                    r->pSkinIndices = static_cast<uint16_t*>(
                        allocate(pool, uint64_t(r->VertexCount) * 2, "SkinIndices"));
                }
                gfxPS2_DML_Load_IB_VB_FromImage(ufo, pool, r, h.id == kVertices10 ? 0x10 : 0x20,
                                                &g_Center, g_Scale);
                break;
            case kObbTree:
                loadObbTree(ufo, h, pool, m);
                break;
            case kLod: {
                struct {
                    uint32_t group;
                    float distance;
                } lod;
                if (readHead(ufo, h, &lod, sizeof(lod))) {
                    // Replaces the group that loadNodes set to the node's id when it opened a
                    // separate model.
                    m->LodGroup = lod.group;
                    m->SwitchDistance = lod.distance;
                }
                break;
            }
            case kNestedMesh:
                // The nested mesh is loaded with no nested target of its own, so a further level
                // is skipped and the recursion stops at one. Its bones go to the same model.
                if (nested) {
                    loadMesh(ufo, pool, m, nested, nullptr);
                }
                break;
            default:
                break;
        }
    });
    // Bones used by the vertices; indices naming no bone fall back to bone 0.
    if (r->pSkinIndices) {
        // Each index packs bone * 4 + kind: 14 means bone 3, kind 2, and sets bit 2 (value 4) in
        // that bone's UseFlags. A nested mesh marks the same bone list, so the flags gather the
        // use of both.
        for (uint32_t v = 0; v < r->VertexCount; ++v) {
            uint32_t bone = r->pSkinIndices[v] / 4u, kind = r->pSkinIndices[v] % 4u;
            if (bone < m->BoneCount) {
                m->pBones[bone].UseFlags |= 1u << kind;
            } else {
                r->pSkinIndices[v] = 0;
            }
        }
    }
}

// Fills the model's collision nodes in file order. It should follow the model's mesh, because each
// placement looks its bone up in the model's bone list.
void loadComoNodes(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_MODEL* m) {
    uint32_t filled = 0;
    walk(ufo, [&](const sUFO_ChunkHeader& h) {
        // Only the first header that yields an array counts, and the number of nodes is its second
        // word.
        if (h.id == kComoHeader && !m->pComoNodes) {
            uint32_t count = 0;
            if (readCount(ufo, h, 1, &count) && count) {
                m->pComoNodes = static_cast<GDB_COMO_NODE*>(
                    allocateCleared(pool, uint64_t(count) * sizeof(GDB_COMO_NODE), "ComoNodes"));
                // A failed allocation leaves the count at 0, so each node chunk that follows is
                // turned away by the bound below.
                m->ComoNodeCount = m->pComoNodes ? static_cast<uint16_t>(count) : 0;
            }
            return;
        }
        if (h.id != kComoNode) {
            return;
        }
        if (filled >= m->ComoNodeCount) {
            hlpERROR("\"Scene\": collision node beyond the count skipped");
            return;
        }
        GDB_COMO_NODE& c = m->pComoNodes[filled++];
        // 0 would name the first bone, so a node without a placement, or with an unknown bone id,
        // has to show -1.
        c.Bone = -1;
        walk(ufo, [&](const sUFO_ChunkHeader& k) {
            switch (k.id) {
                case kComoPlacement: {
                    struct {
                        float position[3];
                        sMTHQUAT rotation;
                        uint32_t boneId;
                    } p;
                    if (readHead(ufo, k, &p, sizeof(p))) {
                        c.Position = scaled(p.position);
                        c.Rotation = p.rotation;
                        c.BoneId = p.boneId;
                        // The result is an index into the model's pBones, not a scene node.
                        c.Bone = delmorModel_GetNodeFromId(m, p.boneId);
                    }
                    break;
                }
                case kComoBox: {
                    float s[3];
                    if (readHead(ufo, k, s, sizeof(s))) {
                        c.Kind = GDB_COMO_BOX;
                        MTH_VECTOR3 v = scaled(s);
                        c.Sizes[0] = v.x;
                        c.Sizes[1] = v.y;
                        c.Sizes[2] = v.z;
                    }
                    break;
                }
                case kComoSphere: {
                    float r = 0;
                    if (readHead(ufo, k, &r, sizeof(r))) {
                        c.Kind = GDB_COMO_SPHERE;
                        // A sphere uses only the first size and a cylinder the first two; in a
                        // freshly cleared node the others remain 0.
                        c.Sizes[0] = r * kWorldScale;
                    }
                    break;
                }
                case kComoCylinder: {
                    float s[2];
                    if (readHead(ufo, k, s, sizeof(s))) {
                        c.Kind = GDB_COMO_CYLINDER;
                        c.Sizes[0] = s[0] * kWorldScale;
                        c.Sizes[1] = s[1] * kWorldScale;
                    }
                    break;
                }
                default:
                    break;
            }
        });
    });
}

// Fills the node at index, and its model too in the older form. The caller must have checked index
// against NodeCount and, when withModel is set, against ModelCount.
void loadNodeRecord(sUFO* ufo, const sUFO_ChunkHeader& h, _GDB_DELMOR_SCENE* scene, int index,
                    bool withModel) {
    NodeRecord rec;
    if (!readHead(ufo, h, &rec, sizeof(rec))) {
        return;
    }
    _GDB_DELMOR_SCENENODE& n = scene->pNodes[index];
    n.Id = rec.id;
    // Parents come first: anything else would make a loop of the hierarchy.
    n.Parent = rec.parent < 0 || rec.parent >= index ? -1 : rec.parent;
    // Only a parent at or after the node is reported: node 3 with parent 3 or 5 becomes a root
    // with a message, while a negative parent is a plain root.
    if (rec.parent >= index) {
        hlpERROR("\"Scene\": node %d parent %d made a root", index, rec.parent);
    }
    n.Rotation = rec.rotation;
    mthQ_Normalize(&n.Rotation);
    n.Translation = scaled(rec.translation);
    n.AnimLod = 0;
    n.MorphTargetCount = 0;
    if (withModel) {
        setModelFromNode(&scene->pModels[index], n, scene);
    }
}

// Handles two layouts. In the older one, nodes and models match one to one and each kOldNode
// advances both cursors. Once a kModelCount has been seen, kNewNode advances only the node, and
// each model box opens a new model for the current node.
void loadNodes(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_SCENE* scene) {
    int node = -1, model = -1;
    // stop is set when an allocation fails; the remaining children are then ignored but still
    // closed by walk, so the stream stays in step.
    bool separateModels = false, oldForm = false, stop = false;
    walk(ufo, [&](const sUFO_ChunkHeader& h) {
        if (stop) {
            return;
        }
        switch (h.id) {
            case kNodeCount: {
                uint32_t count = 0;
                if (!readCount(ufo, h, 0, &count) || scene->pNodes) {
                    break;
                }
                scene->pNodes = static_cast<_GDB_DELMOR_SCENENODE*>(allocateCleared(
                    pool, uint64_t(count) * sizeof(_GDB_DELMOR_SCENENODE), "DelMorNodes"));
                // A null list is a failure only when nodes were asked for; a scene of no nodes
                // goes on.
                if (!scene->pNodes && count) {
                    stop = true;
                    break;
                }
                scene->NodeCount = static_cast<uint16_t>(count);
                // Assumes one model for each node until a model count says otherwise. If that
                // chunk came first, separateModels prevents this allocation; if it comes later, it
                // frees these models.
                if (!separateModels && count && !scene->pModels &&
                    !allocateModels(scene, pool, count)) {
                    stop = true;
                }
                break;
            }
            case kModelCount: {
                uint32_t count = 0;
                if (!readCount(ufo, h, 0, &count)) {
                    break;
                }
                separateModels = true;
                // The models of an earlier list go with their meshes' buffers and bones.
                freeModels(scene, pool);
                // A new model list starts from its first model.
                model = -1;
                if (count && !allocateModels(scene, pool, count)) {
                    stop = true;
                }
                break;
            }
            case kOldNode:
                if (separateModels) {
                    break;
                }
                // Both counts are tested because the one cursor step is used for both arrays.
                if (node + 1 >= scene->NodeCount || node + 1 >= scene->ModelCount) {
                    hlpERROR("\"Scene\": node beyond the count skipped");
                    break;
                }
                ++node;
                model = node;
                oldForm = true;
                loadNodeRecord(ufo, h, scene, node, true);
                break;
            case kNewNode:
                if (node + 1 >= scene->NodeCount) {
                    hlpERROR("\"Scene\": node beyond the count skipped");
                    break;
                }
                ++node;
                oldForm = false;
                loadNodeRecord(ufo, h, scene, node, false);
                break;
            case kNodeBox:
                if (node >= 0) {
                    readBox(ufo, h, &scene->pNodes[node].BoxMin, &scene->pNodes[node].BoxMax);
                }
                break;
            case kModelBox: {
                // Several boxes after one node make several models: node id 7 followed by two
                // boxes gives two models with Id 7 and group 7, which their switch distances can
                // then tell apart.
                if (separateModels) {
                    if (model + 1 >= scene->ModelCount || node < 0) {
                        hlpERROR("\"Scene\": model beyond the count skipped");
                        break;
                    }
                    ++model;
                    _GDB_DELMOR_MODEL& m = scene->pModels[model];
                    setModelFromNode(&m, scene->pNodes[node], scene);
                    m.LodGroup = scene->pNodes[node].Id;
                }
                if (model < 0 || model >= scene->ModelCount) {
                    break;
                }
                _GDB_DELMOR_MODEL& m = scene->pModels[model];
                readBox(ufo, h, &m.BoxMin, &m.BoxMax);
                // Taken from the box already in world units, so corners at 0 and 20 give 10. It
                // must be set before the model's mesh, whose vertices are loaded with it.
                g_Center = {(m.BoxMin.x + m.BoxMax.x) * 0.5f, (m.BoxMin.y + m.BoxMax.y) * 0.5f,
                            (m.BoxMin.z + m.BoxMax.z) * 0.5f};
                break;
            }
            case kMesh:
                if (model < 0 || model >= scene->ModelCount) {
                    hlpERROR("\"Scene\": mesh with no model skipped");
                    break;
                }
                ps2_SetModel(scene, model);
                loadMesh(ufo, pool, &scene->pModels[model], &scene->pModels[model].RenderData,
                         &scene->pModels[model].NestedRenderData);
                // Placed after the whole mesh, when the bone list and its UseFlags are complete.
                PrepareFlattenSkinSteps(&scene->pModels[model], pool);
                break;
            case kComoNodes:
                if (model >= 0 && model < scene->ModelCount) {
                    loadComoNodes(ufo, pool, &scene->pModels[model]);
                }
                break;
            default:
                break;
        }
    });
    if (separateModels) {
        // Cuts the count to the models really opened: with 5 announced and 3 boxes read it becomes
        // 3, so later loops do not meet models with no node behind them.
        scene->ModelCount = static_cast<uint16_t>(model + 1);
    }
    // The older form gives node poses in model space, so they are made relative to their parents
    // once all nodes are known.
    if (oldForm) {
        FixNodeMatrixes(scene);
    }
    MapNodes(scene, pool);
}

// Reads materials and maps with two independent cursors. A map's number is its order of appearance
// across the four map chunk kinds, and materials refer to maps by that number.
void loadMaterials(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_SCENE* scene) {
    int material = -1, map = -1;
    walk(ufo, [&](const sUFO_ChunkHeader& h) {
        // Worked out before the chunk is handled, so an extension chunk reaches the material read
        // last. It is null before the first material, and the extension is then ignored.
        _GDB_DELMOR_MATERIAL* current = material >= 0 && material < scene->MaterialCount
                                            ? &scene->pMaterials[material]
                                            : nullptr;
        switch (h.id) {
            case kMtlHeader: {
                uint32_t count = 0;
                if (scene->pMaterials || !readCount(ufo, h, 1, &count) || count == 0) {
                    break;
                }
                scene->pMaterials = static_cast<_GDB_DELMOR_MATERIAL*>(allocateCleared(
                    pool, uint64_t(count) * sizeof(_GDB_DELMOR_MATERIAL), "DelMorMaterials"));
                scene->MaterialCount = scene->pMaterials ? static_cast<uint16_t>(count) : 0;
                break;
            }
            case kMaterial: {
                if (material + 1 >= scene->MaterialCount) {
                    hlpERROR("\"Scene\": material beyond the count skipped");
                    break;
                }
                _GDB_DELMOR_MATERIAL& m = scene->pMaterials[++material];
                // The read starts at Ambient and runs on over the fields behind it for 56 bytes,
                // so the order of those fields in the record is the file's order.
                if (!readHead(ufo, h, &m.Ambient, 56)) {
                    break;
                }
                // These defaults stand unless an extension chunk follows. An opacity of 127 equals
                // the file value 1.0 after the scaling in the kMaterial2 case.
                m.MapIndex3 = -1;
                m.ValueA = 32;
                m.SelfIllumination = 0.0f;
                m.Opacity = 127.0f;
                m.ValueC = 0.0f;
                m.Reflection = 1.0f;
                m.ValueE = 0.0f;
                break;
            }
            case kMaterial2: {
                struct {
                    uint32_t word0, valueA;
                    float self, opacity, valueC, reflection;
                } b;
                if (current && readHead(ufo, h, &b, sizeof(b))) {
                    current->Word0 = b.word0;
                    current->ValueA = b.valueA;
                    current->SelfIllumination = b.self;
                    current->Opacity = b.opacity * 127.0f;
                    current->ValueC = b.valueC;
                    current->Reflection = b.reflection;
                }
                break;
            }
            case kMaterial3: {
                struct {
                    int32_t map;
                    float valueE;
                } b;
                if (current && readHead(ufo, h, &b, sizeof(b))) {
                    current->MapIndex3 = b.map;
                    current->ValueE = b.valueE;
                }
                break;
            }
            case kMapHeader: {
                uint32_t count = 0;
                if (scene->pMaps || !readCount(ufo, h, 0, &count) || count == 0) {
                    break;
                }
                scene->pMaps = static_cast<_GDB_DELMOR_MAP*>(
                    allocateCleared(pool, uint64_t(count) * sizeof(_GDB_DELMOR_MAP), "DelMorMaps"));
                if (scene->pMaps) {
                    scene->MapCount = static_cast<uint16_t>(count);
                    for (uint32_t i = 0; i < count; ++i) {
                        scene->pMaps[i].Id = -1;
                    }
                }
                break;
            }
            case kMapA:
            case kMapB:
            case kMapExtra:
            case kMapNative:
                if (map + 1 >= scene->MapCount) {
                    hlpERROR("\"Scene\": map beyond the count skipped");
                    break;
                }
                ++map;
                if (h.id == kMapNative) {
                    LoadMapDDS(ufo, pool, scene, map);
                } else {
                    LoadMap(ufo, pool, scene, map, h.id == kMapExtra);
                }
                break;
            case kMapColour:
                if (map >= 0) {
                    LoadMapAverageColor(ufo, scene, map);
                }
                break;
            default:
                break;
        }
    });
    // Map indices naming no map of the scene mean no map.
    for (uint32_t i = 0; i < scene->MaterialCount; ++i) {
        _GDB_DELMOR_MATERIAL& m = scene->pMaterials[i];
        // Done after the walk because maps may be stored behind the materials that name them. With
        // 4 maps, index 3 stays and index 4 becomes -1; values already negative are left as they
        // are.
        for (int32_t* index : {&m.DiffuseMap, &m.MapIndex2, &m.EnvironmentMap, &m.MapIndex3}) {
            if (*index >= int32_t(scene->MapCount)) {
                *index = -1;
            }
        }
    }
}

} // namespace

// Only stores the pair and checks nothing; loadNodes calls it before each mesh with an index it
// has already tested.
void ps2_SetModel(_GDB_DELMOR_SCENE* scene, int model) {
    gModelScene = scene;
    gModelIndex = model;
}

// Returns null only when there is no stream or the scene record cannot be allocated. Refused or
// failed parts are left out and the rest is still returned, so callers must expect empty lists.
// The scene is released with delmorScene_Free.
_GDB_DELMOR_SCENE* delmorScene_Load(sUFO* ufo, sMEMX* pool) {
    if (!ufo) {
        return nullptr;
    }
    auto* scene = static_cast<_GDB_DELMOR_SCENE*>(
        allocateCleared(pool, sizeof(_GDB_DELMOR_SCENE), "DelMorScene"));
    if (!scene) {
        return nullptr;
    }
    scene->DefaultModel = -1;
    scene->DataValue = -1;
    sUFO_ChunkHeader h;
    if (ufoGetChunkHeader(ufo, &h)) {
        // Only the next chunk is looked at. If it is something else it is skipped, and the caller
        // gets an empty scene, not null.
        if (h.id == kScene) {
            walk(ufo, [&](const sUFO_ChunkHeader& c) {
                switch (c.id) {
                    case kNodeList:
                        loadNodes(ufo, pool, scene);
                        break;
                    case kMaterialLib:
                        loadMaterials(ufo, pool, scene);
                        break;
                    case kSceneData:
                        walk(ufo, [&](const sUFO_ChunkHeader& d) {
                            if (d.id == kSceneDataValue) {
                                readHead(ufo, d, &scene->DataValue, 4);
                            }
                        });
                        break;
                    case kVersion: {
                        uint32_t version[2];
                        readHead(ufo, c, version, sizeof(version));
                        break;
                    }
                    default:
                        break;
                }
            });
        } else {
            ufoSkipChunk(ufo);
        }
    }
    uint32_t withTree = 0;
    for (uint32_t i = 0; i < scene->ModelCount; ++i) {
        withTree += scene->pModels[i].BvtNodeCount != 0;
    }
    // With 5 models, 0 trees give NONE, 5 give ALL and 2 give SOME. A scene without models fails
    // the first test and, as 0 equals 0, counts as ALL.
    scene->CollisionKind = withTree == 0 && scene->ModelCount ? GDB_DELMOR_COLLISION_NONE
                           : withTree == scene->ModelCount    ? GDB_DELMOR_COLLISION_ALL
                                                              : GDB_DELMOR_COLLISION_SOME;
    return scene;
}

void delmorScene_Free(sMEMX* pool, _GDB_DELMOR_SCENE* scene) {
    if (!scene) {
        return;
    }
    freeModels(scene, pool);
    release(scene->pNodes, pool);
    if (scene->pMaps) {
        for (uint32_t i = 0; i < scene->MapCount; ++i) {
            // The bitmaps hang from the map entries, so they go before the list itself.
            DML_FreeBitmap(pool, &scene->pMaps[i]);
        }
        release(scene->pMaps, pool);
    }
    release(scene->pMaterials, pool);
    // The record goes last, since the steps above still read its lists and counts. The caller's
    // own pointer is not changed and must not be used again.
    void* record = scene;
    memxFree(record, pool);
}

// Returns the first match in file order. Models opened for the same node share an Id, so use the
// variant with a distance to choose between them.
int delmorScene_GetModelFromId(_GDB_DELMOR_SCENE* scene, uint32_t id) {
    if (!scene || !scene->pModels) {
        return -1;
    }
    for (int i = 0; i < scene->ModelCount; ++i) {
        if (scene->pModels[i].Id == id) {
            return i;
        }
    }
    return -1;
}

// Picks the model of the group with the greatest switch distance that is not beyond the given one.
// With models at 0, 50 and 200, a distance of 120 picks the one at 50. Equal distances keep the
// earlier model, and -1 means that none qualifies.
int delmorScene_GetModelFromIdAndLOD(const _GDB_DELMOR_SCENE* scene, uint32_t group,
                                     float distance) {
    if (!scene || !scene->pModels) {
        return -1;
    }
    int best = -1;
    for (int i = 0; i < scene->ModelCount; ++i) {
        const _GDB_DELMOR_MODEL& m = scene->pModels[i];
        if (m.LodGroup == group && !(m.SwitchDistance > distance) &&
            (best < 0 || m.SwitchDistance > scene->pModels[best].SwitchDistance)) {
            best = i;
        }
    }
    return best;
}

int delmorScene_GetNodeFromId(const _GDB_DELMOR_SCENE* scene, uint32_t id) {
    if (!scene || !scene->pNodes) {
        return -1;
    }
    for (int i = 0; i < scene->NodeCount; ++i) {
        if (scene->pNodes[i].Id == id) {
            return i;
        }
    }
    return -1;
}

// The result indexes the model's pBones; the scene node of that bone is in its Node field once
// MapNodes has run.
int delmorModel_GetNodeFromId(const _GDB_DELMOR_MODEL* model, uint32_t id) {
    if (!model || !model->pBones) {
        return -1;
    }
    for (uint32_t i = 0; i < model->BoneCount; ++i) {
        if (model->pBones[i].Id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The first table entry for a node wins. Nodes the table does not name keep their level, which is
// 0 after loading.
void delmorScene_InitAnimLODs(_GDB_DELMOR_SCENE* scene, const GDB_DELMOR_ANIMLODMAP* table,
                              int count) {
    if (!scene || !scene->pNodes || !table) {
        return;
    }
    for (int n = 0; n < scene->NodeCount; ++n) {
        for (int i = 0; i < count; ++i) {
            if (table[i].NodeId == scene->pNodes[n].Id) {
                scene->pNodes[n].AnimLod = table[i].Level;
                break;
            }
        }
    }
}

// Turns node poses from model space into poses relative to the parent. It must run once only, as a
// second pass would treat relative poses as model-space ones. Parents must be valid indices, which
// loadNodeRecord ensures.
void FixNodeMatrixes(_GDB_DELMOR_SCENE* scene) {
    if (!scene || !scene->pNodes || scene->NodeCount == 0) {
        return;
    }
    // Model-space matrices of every node first: parents are read before they change.
    std::vector<sMTHMATRIX43> model(scene->NodeCount);
    for (int i = 0; i < scene->NodeCount; ++i) {
        const _GDB_DELMOR_SCENENODE& n = scene->pNodes[i];
        const sMTHQUAT& q = n.Rotation;
        float l2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        // Dividing by the squared length makes a quaternion of other than unit length give a
        // proper rotation. For an all-zero one s is 0, and the matrix becomes the identity with no
        // division by zero.
        float s = l2 > 0.0f ? 2.0f / l2 : 0.0f;
        sMTHMATRIX43& m = model[i];
        // Rows are the images of the axes and row 3 is the translation. A quarter turn about z has
        // z = w = 0.7071, so m[0][1] is 2 * 0.5 = 1 and the x axis goes to y.
        m.m[0][0] = 1 - s * (q.y * q.y + q.z * q.z);
        m.m[0][1] = s * (q.x * q.y + q.w * q.z);
        m.m[0][2] = s * (q.x * q.z - q.w * q.y);
        m.m[1][0] = s * (q.x * q.y - q.w * q.z);
        m.m[1][1] = 1 - s * (q.x * q.x + q.z * q.z);
        m.m[1][2] = s * (q.y * q.z + q.w * q.x);
        m.m[2][0] = s * (q.x * q.z + q.w * q.y);
        m.m[2][1] = s * (q.y * q.z - q.w * q.x);
        m.m[2][2] = 1 - s * (q.x * q.x + q.y * q.y);
        m.m[3][0] = n.Translation.x;
        m.m[3][1] = n.Translation.y;
        m.m[3][2] = n.Translation.z;
    }
    for (int i = 0; i < scene->NodeCount; ++i) {
        _GDB_DELMOR_SCENENODE& n = scene->pNodes[i];
        // A root is already relative to the model, so its pose stays as read.
        if (n.Parent < 0) {
            continue;
        }
        sMTHMATRIX43 inverse, local;
        mthMat43_ComputeInversePOSROT(&model[n.Parent], &inverse);
        // With row vectors the child's matrix comes first, then the parent's inverse. For
        // unrotated nodes at x = 10, 15 and 18 in a chain, the last two become 5 and 3; using the
        // child's changed value 5 as parent would have given 13.
        mthMat43_MulMatF(&local, &model[i], &inverse);
        n.Translation = {local.m[3][0], local.m[3][1], local.m[3][2]};
        mthQ_ComputeFromMatrix43(&n.Rotation, &local);
    }
}

// Links models and bones to scene nodes by id, and gives each linked node the largest morph target
// count among its models. It needs the final node list and models, so it runs at the end of
// loadNodes.
void MapNodes(_GDB_DELMOR_SCENE* scene, sMEMX* pool) {
    if (!scene || !scene->pModels) {
        return;
    }
    // Takes the maximum because several models can share a node. It does not check the node index,
    // so callers pass only one that was found.
    auto raiseMorphs = [scene](int node, const _GDB_DELMOR_MODEL& m) {
        uint32_t& count = scene->pNodes[node].MorphTargetCount;
        count =
            std::max({count, m.RenderData.MorphTargetCount, m.NestedRenderData.MorphTargetCount});
    };
    for (int i = 0; i < scene->ModelCount; ++i) {
        _GDB_DELMOR_MODEL& m = scene->pModels[i];
        if (!m.pBones || m.BoneCount == 0) {
            // A model without bones follows the node that has its own id, or keeps -1 when there
            // is none.
            m.Node = delmorScene_GetNodeFromId(scene, m.Id);
            if (m.Node >= 0) {
                raiseMorphs(m.Node, m);
            }
            continue;
        }
        for (uint32_t b = 0; b < m.BoneCount; ++b) {
            int node = delmorScene_GetNodeFromId(scene, m.pBones[b].Id);
            // An unknown bone falls back to node 0 so that Node remains a usable index. Only a
            // first bone that was found sets the model's node; otherwise that stays -1.
            m.pBones[b].Node = node >= 0 ? node : 0;
            if (b == 0 && node >= 0) {
                m.Node = node;
                raiseMorphs(node, m);
            }
        }
        // Hardware skinning takes its matrices from the node before the second bone's on.
        const int base = m.BoneCount >= 2 ? m.pBones[1].Node - 1 : -1;
        // If the second bone is on node 4 of 20, base is 3 and the palette is fitted to 20 - 3 =
        // 17 nodes. A second bone on node 0 gives -1 and nothing is fitted.
        if (base >= 0 && base + 1 < scene->NodeCount) {
            DML_FitSkinPalette(&m.RenderData, uint32_t(scene->NodeCount - base), pool);
            DML_FitSkinPalette(&m.NestedRenderData, uint32_t(scene->NodeCount - base), pool);
        }
    }
}

// Expects the colour chunk to be open already: it is passed no header, so it takes the size from
// the top of the stack.
void LoadMapAverageColor(sUFO* ufo, _GDB_DELMOR_SCENE* scene, int map) {
    if (!scene || map < 0 || map >= scene->MapCount) {
        return;
    }
    sUFO_ChunkHeader h{ufo->top ? ufo->top->id : 0, ufo->top ? ufo->top->size : 0};
    uint8_t rgb[3];
    // Reads into a local array first, so a short chunk or an incomplete read leaves the map's
    // colour untouched.
    if (h.size >= 3 && ufoReadPieces(ufo, rgb, 3, 1, 3) == 3) {
        std::memcpy(scene->pMaps[map].AverageColour, rgb, 3);
    }
}
