/*
 * Turns small meshes and maps described in code into two matching byte streams: the model scene
 * file, written chunk by chunk, and the disc image records that go with it. A SceneBuilder call
 * stores its mesh or map for bytes(), which writes the file later, and appends the image records
 * at once. The mesh records come from building a real render data in the pool, reading its arrays
 * and vertex buffers back as bytes, and freeing it again. Since the file puts the meshes before
 * the maps while the image follows the order of the calls, meshes should be added first.
 */
#include "support/SceneBuilder.h"

#include <algorithm>
#include <cstring>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"

namespace {

// Appends the value's raw bytes, so the argument's type sets the width of the field: callers cast
// to uint8_t or uint16_t where one or two bytes are wanted.
template <class T> void put(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Where capture() puts its bytes. vbImageBytes sets it for the length of one WriteImage call, as
// the callback's arguments have no room for a destination; outside that call it is null and
// capture() must not run.
std::vector<uint8_t>* gCapture = nullptr;

unsigned capture(const void* data, unsigned bytes) {
    putBytes(*gCapture, data, bytes);
    return bytes;
}

} // namespace

uint32_t SceneMesh::triangles() const {
    uint32_t n = 0;
    for (const Part& p : parts) {
        n += uint32_t(p.corners.size() / 3);
    }
    return n;
}

// Counts one delta per vertex and target that moves it: a mask of 5 (bits 0 and 2) adds 2, and
// that vertex's deltas must then hold ten values.
uint32_t SceneMesh::deltaCount() const {
    uint32_t n = 0;
    for (const SceneVertex& v : vertices) {
        n += uint32_t(__builtin_popcount(v.morphMask));
    }
    return n;
}

// `next` is the number of vertices met so far and runs on across parts, so a later part may reuse
// an earlier part's vertices. Three references are followed by the records of the vertices they
// introduced. With corners 0, 1, 2 and then 2, 1, 3, the first triangle writes 0, 0, 0 and three
// records; the second starts at next = 3 and writes 1, 2, 0 and vertex 3's record.
std::vector<uint8_t> SceneMesh::vertexChunk() const {
    std::vector<uint8_t> out;
    uint32_t next = 0;
    for (const Part& p : parts) {
        put(out, p.material);
        put(out, uint16_t(p.corners.size() / 3));
        for (size_t t = 0; t + 2 < p.corners.size(); t += 3) {
            const uint32_t first = next;
            for (int k = 0; k < 3; ++k) {
                // New vertices come in order; older ones are named back from the counter.
                const uint16_t c = p.corners[t + k];
                put(out, int16_t(c == next ? 0 : int(next) - int(c)));
                next += c == next;
            }
            for (uint32_t v = first; v < next; ++v) {
                const SceneVertex& x = vertices[v];
                if (bones) {
                    put(out, x.influence);
                }
                // The mask's width follows the format, so outside format 0x20 just targets 0 to 15
                // can be kept.
                if (format == 0x20) {
                    put(out, x.morphMask);
                } else {
                    put(out, uint16_t(x.morphMask));
                }
                for (int16_t s : {x.x, x.y, x.z, x.u, x.v, int16_t(x.normal)}) {
                    put(out, s);
                }
                for (int16_t d : x.deltas) {
                    put(out, d);
                }
            }
        }
    }
    return out;
}

std::vector<uint8_t> SceneMesh::boneChunk() const {
    std::vector<uint8_t> out;
    put(out, uint8_t(bones));
    for (uint32_t i = 0; i < bones; ++i) {
        // The sum is a uint32_t, so the id takes four bytes; with the byte after it and the 18
        // floats a bone fills 77 bytes.
        put(out, 0x100 + i);
        put(out, uint8_t(i == 0 ? 255 : 0));
        const float f[18] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        putBytes(out, f, sizeof(f));
    }
    return out;
}

// No vertex is shared, so vertexChunk writes every reference as 0. Corner indices are 16 bits
// wide, which limits a mesh to 21845 triangles. A null `bone` leaves the influence at 0.
SceneMesh stripMesh(uint32_t triangles, uint32_t bones, uint32_t (*bone)(uint32_t)) {
    SceneMesh m;
    m.bones = bones;
    SceneMesh::Part part{0, {}};
    for (uint32_t k = 0; k < 3 * triangles; ++k) {
        SceneVertex v;
        v.x = int16_t(k);
        v.y = int16_t(k % 3);
        v.u = int16_t(k * 16);
        v.influence = uint16_t(bone ? bone(k) << 8 : 0);
        m.vertices.push_back(v);
        part.corners.push_back(uint16_t(k));
    }
    m.parts.push_back(part);
    return m;
}

std::vector<uint8_t> vbImageBytes(const CVertexBuffer& vb) {
    std::vector<uint8_t> out;
    gCapture = &out;
    vb.WriteImage(&capture);
    gCapture = nullptr;
    return out;
}

// The arrays are taken from the pool and the caller has to free them, as SceneBuilder::mesh does
// through a scene.
void buildRenderData(const SceneMesh& mesh, GDB_DELMOR_RENDERDATA* r, sMEMX* pool) {
    std::memset(r, 0, sizeof(*r));
    r->VertexCount = uint32_t(mesh.vertices.size());
    r->TriangleCount = mesh.triangles();
    if (mesh.bones) {
        r->BoneCount = mesh.bones;
        r->pBones = static_cast<GDB_DELMOR_SKINNODE*>(memxAllocate(
            int(mesh.bones * sizeof(GDB_DELMOR_SKINNODE)), "bones", __FILE__, __LINE__, pool));
        for (uint32_t i = 0; i < mesh.bones; ++i) {
            r->pBones[i] = {};
            r->pBones[i].Id = 0x100 + i;
            r->pBones[i].InvBindRotation = {0, 0, 0, 1};
        }
        r->pSkinIndices = static_cast<uint16_t*>(
            memxAllocate(int(2 * r->VertexCount), "skin", __FILE__, __LINE__, pool));
    }
    // This tests the deltas, not morphTargets: a mesh that names targets but moves no vertex keeps
    // a MorphTargetCount of 0 and gets no morph arrays.
    if (mesh.deltaCount()) {
        r->MorphTargetCount = mesh.morphTargets;
        r->MorphDeltaCount = mesh.deltaCount();
        r->pMorphDeltas = static_cast<MTH_VECTOR3*>(
            memxAllocate(int(12 * r->MorphDeltaCount), "deltas", __FILE__, __LINE__, pool));
        r->pMorphMasks = static_cast<uint32_t*>(
            memxAllocate(int(4 * r->VertexCount), "masks", __FILE__, __LINE__, pool));
    }
    ChunkBuilder b;
    const std::vector<uint8_t> chunk = mesh.vertexChunk();
    b.slave(mesh.format == 0x20 ? 0x2001C : 0x2000B, chunk.data(), chunk.size());
    std::vector<uint8_t> file = b.bytes();
    sUFO ufo;
    ufoMemoryOpen(file.data(), int(file.size()), &ufo);
    sUFO_ChunkHeader h;
    // The header has to be taken off the stream first, as the loader is handed the payload and
    // learns the format from its argument.
    ufoGetChunkHeader(&ufo, &h);
    const MTH_VECTOR3 centre = {0, 0, 0};
    DML_Load_IB_VB(&ufo, pool, r, mesh.format, &centre, mesh.scale);
    ufoClose(&ufo);
}

// A mesh without vertices or triangles gives no bytes at all, not even a part count.
std::vector<uint8_t> renderDataImageBytes(const GDB_DELMOR_RENDERDATA& r) {
    std::vector<uint8_t> out;
    if (!r.VertexCount || !r.TriangleCount) {
        return out;
    }
    put(out, r.PartCount);
    putBytes(out, r.pParts, r.PartCount * sizeof(GDB_DELMOR_PART));
    if (r.BoneCount && r.VertexCount) {
        putBytes(out, r.pSkinIndices, 2 * r.VertexCount);
    }
    if (r.MorphDeltaCount) {
        putBytes(out, r.pMorphDeltas, 12 * r.MorphDeltaCount);
        putBytes(out, r.pMorphMasks, 4 * r.VertexCount);
    }
    // A negative StaticVB means there are no buffers; the loop is then skipped and firstSkinned
    // stays false.
    const CVertexBuffer* buffers = r.StaticVB >= 0 ? gStaticVB[r.StaticVB] : nullptr;
    bool firstSkinned = false;
    for (uint32_t i = 0; buffers && i < r.PartCount; ++i) {
        std::vector<uint8_t> vb = vbImageBytes(buffers[i]);
        out.insert(out.end(), vb.begin(), vb.end());
        if (i == 0 && buffers[0].Header()) {
            firstSkinned = buffers[0].Header()->RenderFlags & VB_SKINNED;
        }
    }
    // Plain positions follow for a skinned or morphed mesh unless its buffers are flagged
    // VB_SKINNED; the first buffer decides for the whole mesh.
    if ((r.pSkinIndices || r.MorphTargetCount) && !firstSkinned) {
        putBytes(out, r.pVertices, 12 * r.VertexCount);
    }
    return out;
}

// Sides count up to 256 here: 64 by 32 gives 4 + 1024 + 2048 = 3076 bytes, and 512 by 128 gives 4
// + 1024 + 256 * 128 = 33796.
std::vector<uint8_t> nativeMapImage(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    put(out, uint32_t(1));
    out.resize(out.size() + 1024 + std::min(width, 256u) * std::min(height, 256u), 0x5A);
    return out;
}

SceneBuilder& SceneBuilder::mesh(uint32_t id, const SceneMesh& mesh) {
    meshes_.push_back({id, mesh});
    GDB_DELMOR_RENDERDATA r;
    buildRenderData(mesh, &r, pool_);
    // The records must be copied out now, because the arrays they come from are released below.
    std::vector<uint8_t> records = renderDataImageBytes(r);
    image_.insert(image_.end(), records.begin(), records.end());
    // Released as a scene would release it.
    _GDB_DELMOR_MODEL model{};
    model.RenderData = r;
    model.pBones = r.pBones;
    model.BoneCount = r.BoneCount;
    // The zeroed struct would hold 0, which is a valid buffer index, so "no buffers" has to be set
    // explicitly.
    model.NestedRenderData.StaticVB = -1;
    _GDB_DELMOR_SCENE scene{};
    scene.pModels = static_cast<_GDB_DELMOR_MODEL*>(
        memxAllocate(sizeof(model), "model", __FILE__, __LINE__, pool_));
    *scene.pModels = model;
    scene.ModelCount = 1;
    auto* s = static_cast<_GDB_DELMOR_SCENE*>(
        memxAllocate(sizeof(scene), "scene", __FILE__, __LINE__, pool_));
    *s = scene;
    delmorScene_Free(pool_, s);
    return *this;
}

// The map chunk is recorded whatever the format, but image bytes are added just for formats 1 and
// 2 with both sides nonzero.
SceneBuilder& SceneBuilder::map(uint32_t format, uint32_t width, uint32_t height, bool extra) {
    maps_.push_back({extra ? 0x20017u : 0x20011u, format, width, height, 0});
    if ((format == 1 || format == 2) && width && height) {
        std::vector<uint8_t> native = nativeMapImage(width, height);
        image_.insert(image_.end(), native.begin(), native.end());
    }
    return *this;
}

SceneBuilder& SceneBuilder::nativeMap(uint32_t width, uint32_t height, uint32_t payload) {
    maps_.push_back({0x2001A, 0, width, height, payload});
    // Unlike the pictures of map(), this one has its width and height in front, so 64 by 32 adds 8
    // + 3076 bytes.
    put(image_, width);
    put(image_, height);
    std::vector<uint8_t> native = nativeMapImage(width, height);
    image_.insert(image_.end(), native.begin(), native.end());
    return *this;
}

std::vector<uint8_t> SceneBuilder::bytes() const {
    ChunkBuilder b;
    b.master(0x80020000).master(0x80020003);
    b.slave(0x20004, {int32_t(meshes_.size())}).slave(0x2001F, {int32_t(meshes_.size())});
    for (const auto& [id, mesh] : meshes_) {
        // Its fields are all four bytes wide, so the struct has no padding and its 40 bytes can
        // serve as the payload; the same holds for the 24 bytes of `head`.
        struct {
            uint32_t unused, id;
            float t[3], q[4];
            int32_t parent;
        } node{0, id, {0, 0, 0}, {0, 0, 0, 1}, -1};
        b.slaveOf(0x20020, node);
        const float box[6] = {-1, -1, -1, 1, 1, 1};
        b.slave(0x20008, box, sizeof(box));
        b.master(0x80020009);
        struct {
            uint32_t unused, vertices, triangles;
            float scale;
            uint32_t targets, deltas;
        } head{0,
               uint32_t(mesh.vertices.size()),
               mesh.triangles(),
               mesh.scale,
               mesh.morphTargets,
               mesh.deltaCount()};
        b.slaveOf(0x2000A, head);
        if (mesh.bones) {
            const std::vector<uint8_t> bones = mesh.boneChunk();
            b.slave(0x2000C, bones.data(), bones.size());
        }
        const std::vector<uint8_t> chunk = mesh.vertexChunk();
        b.slave(mesh.format == 0x20 ? 0x2001C : 0x2000B, chunk.data(), chunk.size());
        b.end();
    }
    // Zero stands for "no such chunk", so laterModelList(0) adds nothing to the file.
    if (laterModels_) {
        b.slave(0x2001F, {int32_t(laterModels_)});
    }
    b.end();
    if (!maps_.empty()) {
        b.master(0x8002000D).slave(0x20010, {int32_t(maps_.size())});
        for (const Map& m : maps_) {
            if (m.chunk == 0x2001A) {
                // The size is the caller's choice and need not agree with the map's width and
                // height.
                std::vector<uint8_t> payload(m.payload, 0);
                b.slave(m.chunk, payload.data(), payload.size());
                continue;
            }
            std::vector<uint8_t> payload;
            for (uint32_t w : {m.format, m.width, m.height}) {
                put(payload, w);
            }
            if (m.chunk == 0x20017) {
                put(payload, uint32_t(77));
            }
            payload.resize(payload.size() + 8, 0xAB); // pixels, never read
            b.slave(m.chunk, payload.data(), payload.size());
        }
        b.end();
    }
    b.end();
    return std::vector<uint8_t>(b.bytes());
}
