// The host file layer first: the system headers of other includes define names it uses.
#include "support/ImageBuilderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "Host/Memory/HostMemory.h"
#include "support/ChunkBuilder.h"
#include "support/DelMorRig.h"
#include "support/SceneBuilder.h"
#include "support/TraceRecorder.h"

namespace {

class RenderDataTest : public ImageBuilderFixture {
protected:
    void SetUp() override {
        ImageBuilderFixture::SetUp();
        memxInitialize(&pool_, hostMainMemory(), 4 * 1024 * 1024, 16);
        memxInitialize(&gfxPool_, hostMainMemory() + 4 * 1024 * 1024, 1024 * 1024, 16);
        savedGfxPool_ = KELT.gfxContext.pools[0];
        KELT.gfxContext.pools[0] = &gfxPool_;
        gNextVB = 0;
        ps2_sys_DML_Reset();
        // The model map slots live in the model drawer's state.
        memxInitialize(&drawPool_, hostMainMemory() + 5 * 1024 * 1024, 256 * 1024, 16);
        ps2_sys_DelMorInit(&drawPool_, &drawPool_);
    }
    void TearDown() override {
        ps2_sys_DelMorFree();
        memxRelease(&drawPool_);
        KELT.gfxContext.pools[0] = savedGfxPool_;
        memxRelease(&gfxPool_);
        memxRelease(&pool_);
        ImageBuilderFixture::TearDown();
    }
    // Loads the scene file with its image records open, then checks the image is in step.
    _GDB_DELMOR_SCENE* Load(const SceneBuilder& s, const std::vector<uint8_t>& image,
                            bool inStep = true, int nextVB = 0) {
        EXPECT_TRUE(openImage(ImageBuilder().bytes(image).tag("end").build()));
        gNextVB = nextVB; // the builder's own builds took entries
        file_ = s.bytes();
        sUFO ufo;
        ufoMemoryOpen(file_.data(), int(file_.size()), &ufo);
        _GDB_DELMOR_SCENE* scene = delmorScene_Load(&ufo, &pool_);
        ufoClose(&ufo);
        if (inStep) {
            EXPECT_EQ(strmImageTag("end"), 4) << "the image is out of step";
        }
        return scene;
    }
    void Free(_GDB_DELMOR_SCENE* s) {
        delmorScene_Free(&pool_, s);
        EXPECT_EQ(memxGetUsedMem(&pool_), 0);
    }
    static const CVertexBuffer& Buffer(const GDB_DELMOR_RENDERDATA& r, int part) {
        return gStaticVB[r.StaticVB][part];
    }
    sMEMX pool_{}, gfxPool_{}, drawPool_{};
    sMEMX* savedGfxPool_ = nullptr;
    std::vector<uint8_t> file_;
};

SceneVertex vertex(int16_t x, uint16_t normal = 0, uint32_t mask = 0,
                   std::vector<int16_t> deltas = {}) {
    SceneVertex v;
    v.x = x;
    v.y = int16_t(2 * x);
    v.z = -x;
    v.u = int16_t(512 * x);
    v.v = 1024;
    v.normal = normal;
    v.morphMask = mask;
    v.deltas = std::move(deltas);
    return v;
}

// Two triangles (0, 1, 2) and (1, 2, 3): the second names two old vertices back from the
// counter and brings one new one.
SceneMesh twoTriangles() {
    SceneMesh m;
    m.scale = 0.5f;
    m.vertices = {vertex(0, 0x0000), vertex(1, 0x7F00), vertex(2), vertex(3)};
    m.parts = {{3, {0, 1, 2, 1, 2, 3}}};
    return m;
}

uint32_t boneOfTriangle(uint32_t k) {
    return k / 3 % 8; // eight bones over the triangles
}
uint32_t boneRun(uint32_t k) {
    return k / 24; // a new bone every eight triangles
}

} // namespace

TEST_F(RenderDataTest, VertexChunkDecodesRelativeIndicesVerticesAndMorphDeltas) {
    SceneMesh m = twoTriangles();
    m.morphTargets = 3;
    m.vertices[1].morphMask = 0x5; // targets 0 and 2: two delta records
    m.vertices[1].deltas = {1, 2, 3, 99, 99, -4, -5, -6, 99, 99};
    GDB_DELMOR_RENDERDATA r;
    buildRenderData(m, &r, &pool_);
    ASSERT_EQ(r.PartCount, 1u);
    const GDB_DELMOR_PART& p = r.pParts[0];
    EXPECT_EQ(p.Material, 3u);
    EXPECT_EQ(p.FirstIndex, 0u);
    EXPECT_EQ(p.IndexCount, 6u);
    EXPECT_EQ(p.LowestVertex, 0u);
    EXPECT_EQ(p.VertexSpan, 4u);
    // Morphed: processor-deformed, with base positions (scale 0.5 x 10) and an index list
    // naming the decoded vertices in corner order.
    auto* base = static_cast<const MTH_VECTOR3*>(r.pVertices);
    ASSERT_NE(base, nullptr);
    EXPECT_FLOAT_EQ(base[3].x, 15.0f);
    EXPECT_FLOAT_EQ(base[3].y, 30.0f);
    EXPECT_FLOAT_EQ(base[3].z, -15.0f);
    const CVertexBuffer& vb = Buffer(r, 0);
    const SVBHeader* h = vb.Header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->RenderFlags, 0x4E0 | VB_OPTIMISED);
    EXPECT_EQ(h->Components, VB_NORMALS | VB_UVS);
    EXPECT_EQ(h->VertexCount, 6);
    const auto* list = static_cast<const uint16_t*>(h->pIndices);
    EXPECT_EQ(std::vector<uint16_t>(list, list + 6), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(vb.pDisplayList, nullptr); // drawn through the triangle-list path
    // u = 512 / 1024 = 0.5, in 8 fraction bits; normals 0x0000 and 0x7F00.
    EXPECT_EQ(vb.pUVs[1].u, 128);
    EXPECT_EQ(vb.pUVs[0].v, 256);
    EXPECT_EQ(vb.pColours[0], 0x7F000081u);           // (-1, 0, 0)
    EXPECT_EQ(vb.pColours[1] & 0xFFFFFFu, 0x810000u); // (0, 0, -1)
    ASSERT_EQ(r.MorphDeltaCount, 2u);
    EXPECT_EQ(r.pMorphMasks[1], 5u);
    EXPECT_FLOAT_EQ(r.pMorphDeltas[0].z, 15.0f);
    EXPECT_FLOAT_EQ(r.pMorphDeltas[1].x, -20.0f);
    EXPECT_EQ(r.pIndices, nullptr);
}

TEST_F(RenderDataTest, DecompressNormalAngles) {
    struct Case {
        uint16_t packed;
        float x, y, z;
    } cases[] = {{0x0000, -1, 0, 0}, {0x7F00, 0, 0, -1}, {0x0040, 0, -1, 0}, {0x8100, 0, 0, 1}};
    for (const Case& c : cases) {
        float x, y, z;
        DecompressNormal(int16_t(c.packed), &x, &y, &z);
        EXPECT_NEAR(x, c.x, 0.03f) << c.packed;
        EXPECT_NEAR(y, c.y, 0.03f) << c.packed;
        EXPECT_NEAR(z, c.z, 0.03f) << c.packed;
    }
    EXPECT_EQ(InfluenceToMtxIdx(0x0703), 7 * 4 + 3);
}

TEST_F(RenderDataTest, BadVertexChunksAreRefused) {
    struct Case {
        const char* what;
        std::vector<int16_t> corners; // relative indices of one triangle
    } cases[] = {{"names a vertex before the first", {0, 0, 5}},
                 {"names a vertex ahead of the counter", {0, 0, -1}},
                 {"more vertices than the header", {0, 0, 0}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> chunk = {0, 1, 0}; // material 0, one triangle
        for (int16_t r : c.corners) {
            chunk.push_back(uint8_t(r));
            chunk.push_back(uint8_t(uint16_t(r) >> 8));
        }
        chunk.resize(chunk.size() + 3 * 14, 0); // vertex records
        ChunkBuilder b;
        b.slave(0x2000B, chunk.data(), chunk.size());
        std::vector<uint8_t> file = b.bytes();
        GDB_DELMOR_RENDERDATA r{};
        r.VertexCount = c.corners == std::vector<int16_t>{0, 0, 0} ? 2 : 3;
        r.TriangleCount = 1;
        sUFO ufo;
        ufoMemoryOpen(file.data(), int(file.size()), &ufo);
        sUFO_ChunkHeader h;
        ufoGetChunkHeader(&ufo, &h);
        TraceRecorder trace;
        const MTH_VECTOR3 centre = {0, 0, 0};
        DML_Load_IB_VB(&ufo, &pool_, &r, 0x10, &centre, 1.0f);
        EXPECT_EQ(ufoGetPosition(&ufo), int(file.size())) << c.what;
        ufoClose(&ufo);
        EXPECT_TRUE(trace.contains("vertex chunk refused")) << c.what;
        EXPECT_EQ(r.StaticVB, -1) << c.what;
        EXPECT_EQ(r.PartCount, 0u) << c.what;
        EXPECT_EQ(memxGetUsedMem(&pool_), 0) << c.what;
    }
}

TEST_F(RenderDataTest, CreateVBPicksTheKindOfDeformation) {
    struct Case {
        const char* what;
        uint32_t bones;
        uint32_t (*bone)(uint32_t);
        uint32_t triangles;
        uint32_t morphTargets;
        uint16_t flags;
    } cases[] = {
        {"static", 0, nullptr, 4, 0, 0x60 | VB_OPTIMISED},
        {"hardware-skinned, 8 bones used", 68, boneOfTriangle, 24, 0, VB_SKINNED},
        {"6 bones used", 68, boneRun, 48, 0, VB_SKINNED},
        {"5 bones used", 68, boneRun, 40, 0, 0x4E0 | VB_OPTIMISED},
        {"24 bones used", 68, boneRun, 192, 0, 0x4E0 | VB_OPTIMISED},
        {"67 bones", 67, boneOfTriangle, 24, 0, 0x4E0 | VB_OPTIMISED},
        {"morphed", 68, boneOfTriangle, 24, 1, 0x4E0 | VB_OPTIMISED},
    };
    for (const Case& c : cases) {
        SceneMesh m = stripMesh(c.triangles, c.bones, c.bone);
        if (c.morphTargets) {
            m.morphTargets = 1;
            m.vertices[0].morphMask = 1;
            m.vertices[0].deltas = {1, 1, 1, 0, 0};
        }
        GDB_DELMOR_RENDERDATA r;
        buildRenderData(m, &r, &pool_);
        ASSERT_GE(r.StaticVB, 0) << c.what;
        const SVBHeader* h = Buffer(r, 0).Header();
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(h->RenderFlags, c.flags) << c.what;
        EXPECT_EQ(r.pIndices, nullptr) << c.what;
        // Base positions stay only for the processor-deformed kind.
        EXPECT_EQ(r.pVertices != nullptr, (c.flags & 0x400) != 0) << c.what;
    }
}

// A skin index naming no bone of the render data becomes bone 0 before anything reads the
// bone table through it.
TEST_F(RenderDataTest, SkinIndicesPastTheBonesFallBackToBoneZero) {
    SceneMesh m = stripMesh(2, 3, boneOfTriangle);
    m.vertices[0].influence = 3 << 8;     // bone 3 of 3: one past the table
    m.vertices[1].influence = 2 << 8 | 1; // the last bone, kind 1
    GDB_DELMOR_RENDERDATA r;
    buildRenderData(m, &r, &pool_);
    ASSERT_NE(r.pSkinIndices, nullptr);
    EXPECT_EQ(r.pSkinIndices[0], 0);
    EXPECT_EQ(r.pSkinIndices[1], 2 * 4 + 1);
}

TEST_F(RenderDataTest, SkinPacketsOfFiftyTriangles) {
    // Triangle t uses bone 7 for its first corner and bone 3 for the others: packets list
    // bone 7 first, and its vertices come first.
    // Triangles 0..5 use bones 10..15 (so that the model is hardware-skinned); the others
    // use bone 7 for their first corner and bone 3 for the rest.
    SceneMesh six = stripMesh(50, 68, [](uint32_t k) {
        return k < 18 ? 10 + k / 3 : k % 3 == 0 ? 7u : 3u;
    });
    six.vertices[0].normal = 0x0000;
    six.vertices[1].normal = 0x0040; // about a quarter turn: (0.0124, -0.99992, 0)
    GDB_DELMOR_RENDERDATA s;
    buildRenderData(six, &s, &pool_);
    const SVBHeader* h = Buffer(s, 0).Header();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->RenderFlags, VB_SKINNED);
    ASSERT_EQ(h->IndexCount, 3);
    const auto* packets = static_cast<const ConsolePtr<SSkinPacket>*>(h->pIndices);
    EXPECT_EQ(packets[0]->miNumTris, 24u);
    EXPECT_EQ(packets[1]->miNumTris, 24u);
    EXPECT_EQ(packets[2]->miNumTris, 2u);
    // The last packet: triangles 48 and 49, bones 7 then 3; vertices of bone 7 first.
    const SSkinPacket& p = *packets[2];
    ASSERT_EQ(p.miNumBones, 2u);
    ASSERT_EQ(p.miNumVerts, 6u);
    EXPECT_EQ(p.mpHeader[0], 2u << 24 | 2u << 16 | 6u << 8 | 7u);
    EXPECT_EQ(p.mpHeader[1], 2u << 24 | 2u << 16 | 12u << 8 | 3u);
    // Corners renumbered: triangle 48 is (0, 2, 3), triangle 49 is (1, 4, 5), each times 3;
    // the first word's top byte is (2 + 5 x 2) mod 256.
    EXPECT_EQ(p.mpHeader[2], 0u | 6u << 8 | 9u << 16 | 12u << 24);
    EXPECT_EQ(p.mpHeader[3], 3u | 12u << 8 | 15u << 16);
    EXPECT_FLOAT_EQ(p.mpVerts[0].x, 144 * 10.0f); // vertex 144 (bone 7), identity bind
    EXPECT_FLOAT_EQ(p.mpVerts[1].x, 147 * 10.0f);
    // Then bone 3's, vertex 145 first: each coordinate from its own row and column.
    EXPECT_FLOAT_EQ(p.mpVerts[2].x, 145 * 10.0f);
    EXPECT_FLOAT_EQ(p.mpVerts[2].y, 10.0f);
    EXPECT_FLOAT_EQ(p.mpVerts[2].z, 0.0f);
    // u = 2352 / 1024 in 15 fraction bits keeps its low 16 bits: the texture repeats.
    EXPECT_EQ(p.mpUVs[1].u, int16_t(uint16_t(147 * 512)));
    EXPECT_EQ(packets[0]->mpNormals[0], 0x7F000081u);
    EXPECT_EQ(packets[0]->mpNormals[1], 0x7F008201u); // x 1, y -126
    // The first packet: bones 10..15 then 7 and 3, one word each, then 24 triangle words.
    EXPECT_EQ(packets[0]->miNumBones, 8u);
    EXPECT_EQ(packets[0]->mpHeader[8] >> 24, (24u + 5 * 8) % 256);
}

TEST_F(RenderDataTest, PacketHelpersOrderVerticesByBone) {
    uint16_t skin[6] = {7 * 4, 3 * 4, 7 * 4 + 1, 3 * 4, 7 * 4, 3 * 4};
    uint16_t corners[6] = {0, 1, 2, 2, 3, 4};
    uint16_t vertices[6], bones[6], perBone[6];
    const int v = CalcNumVerts(corners, 6, vertices);
    ASSERT_EQ(v, 5);
    EXPECT_EQ(std::vector<uint16_t>(corners, corners + 6),
              (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
    const int b = CalcNumBones(vertices, v, skin, bones);
    ASSERT_EQ(b, 2);
    EXPECT_EQ(bones[0], 7);
    EXPECT_EQ(bones[1], 3);
    RemapVertsByBone(corners, 2, vertices, v, bones, b, skin, perBone);
    EXPECT_EQ(std::vector<uint16_t>(vertices, vertices + 5),
              (std::vector<uint16_t>{0, 2, 4, 1, 3}));
    EXPECT_EQ(std::vector<uint16_t>(corners, corners + 6),
              (std::vector<uint16_t>{0, 3, 1, 1, 4, 2}));
    EXPECT_EQ(perBone[0], 3);
    EXPECT_EQ(perBone[1], 2);
}

TEST_F(RenderDataTest, ImageRecordsLoadBackForEveryKind) {
    SceneMesh morphed = twoTriangles();
    morphed.morphTargets = 1;
    morphed.vertices[2].morphMask = 1;
    morphed.vertices[2].deltas = {4, 0, 0, 0, 0};
    SceneMesh twoParts = twoTriangles();
    twoParts.parts = {{1, {0, 1, 2}}, {2, {1, 2, 3}}};
    SceneBuilder s(&pool_);
    s.mesh(0xA, twoParts)
        .mesh(0xB, morphed)
        .mesh(0xC, stripMesh(24, 68, boneOfTriangle))
        .mesh(0xD, stripMesh(2, 3, boneOfTriangle));
    ASSERT_EQ(memxGetUsedMem(&pool_), 0);
    _GDB_DELMOR_SCENE* scene = Load(s, s.image());
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->ModelCount, 4);
    // Static: two buffers of three vertices, arrays in the block, display lists recorded.
    const GDB_DELMOR_RENDERDATA& a = scene->pModels[0].RenderData;
    ASSERT_EQ(a.PartCount, 2u);
    EXPECT_EQ(a.pParts[1].Material, 2u);
    EXPECT_EQ(a.pParts[1].FirstIndex, 3u);
    const CVertexBuffer& vb = Buffer(a, 1);
    ASSERT_NE(vb.Header(), nullptr);
    EXPECT_EQ(vb.Header()->RenderFlags, 0x60 | VB_OPTIMISED | VB_NOT_OWNED);
    EXPECT_EQ(vb.Header()->pPool, &pool_);
    EXPECT_FLOAT_EQ(vb.pPositions[2].x, 30.0f * 0.5f); // vertex 3
    EXPECT_EQ(reinterpret_cast<uint8_t*>(vb.pPositions.get()), vb.pHeader + 16);
    EXPECT_NE(vb.pDisplayList, nullptr);
    EXPECT_EQ(a.pVertices, nullptr);
    // Morphed: deltas, masks, base positions.
    const GDB_DELMOR_RENDERDATA& b = scene->pModels[1].RenderData;
    EXPECT_EQ(b.pMorphMasks[2], 1u);
    EXPECT_FLOAT_EQ(b.pMorphDeltas[0].x, 20.0f);
    ASSERT_NE(b.pVertices, nullptr);
    EXPECT_FLOAT_EQ(static_cast<MTH_VECTOR3*>(b.pVertices)[1].x, 5.0f);
    EXPECT_EQ(static_cast<const uint16_t*>(Buffer(b, 0).Header()->pIndices)[5], 3);
    // Hardware-skinned: the header alone (its packets live in the skin packer); skin indices.
    const GDB_DELMOR_RENDERDATA& c = scene->pModels[2].RenderData;
    EXPECT_EQ(Buffer(c, 0).Header()->RenderFlags & VB_SKINNED, VB_SKINNED);
    EXPECT_EQ(c.pSkinIndices[4], 1 * 4);
    EXPECT_EQ(c.pVertices, nullptr);
    // Skinned on the processor: base positions after the buffers.
    const GDB_DELMOR_RENDERDATA& d = scene->pModels[3].RenderData;
    ASSERT_NE(d.pVertices, nullptr);
    EXPECT_EQ(scene->pModels[3].pBones[1].UseFlags, 1u);
    EXPECT_EQ(gNextVB, 4);
    Free(scene);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gStaticVB[i], nullptr);
}

TEST_F(RenderDataTest, BadImageRecordsRefuseTheRenderDataAndKeepTheImageInStep) {
    SceneMesh morphed = twoTriangles();
    morphed.morphTargets = 1;
    morphed.vertices[2].morphMask = 1;
    morphed.vertices[2].deltas = {4, 0, 0, 0, 0};
    SceneBuilder s(&pool_);
    s.mesh(0xB, morphed).mesh(0xA, twoTriangles());
    const std::vector<uint8_t> good = s.image();
    // Offsets in the first mesh's records: part count, part, skin (none), deltas, masks.
    const size_t part = 4, deltas = part + 20, masks = deltas + 12, buffer = masks + 16;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* trace;
    } cases[] = {
        // A part count no render data can have: nothing after it can be kept in step.
        {"more parts than triangles", 0, 3, "3 parts for 2 triangles"},
        {"part past the index array", part + 8, 9, "part 0 out of range"},
        {"part past the vertices", part + 16, 5, "part 0 out of range"},
        {"more mask bits than deltas", masks, 3, "mask bits for 1 deltas"},
        {"block smaller than its counts", buffer, 16 + 96, "do not fit a block"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        if (std::string(c.what) == "block smaller than its counts") {
            // The vertex count in the buffer's header grows past what its block holds.
            uint16_t n = 200;
            std::memcpy(image.data() + buffer + 4 + 12, &n, 2);
        } else {
            std::memcpy(image.data() + c.at, &c.value, 4);
        }
        TraceRecorder trace;
        const bool inStep = c.at != 0;
        _GDB_DELMOR_SCENE* scene = Load(s, image, inStep);
        ASSERT_NE(scene, nullptr) << c.what;
        EXPECT_TRUE(trace.contains(c.trace)) << c.what;
        const GDB_DELMOR_RENDERDATA& r = scene->pModels[0].RenderData;
        EXPECT_EQ(r.StaticVB, -1) << c.what;
        EXPECT_EQ(r.PartCount, 0u) << c.what;
        EXPECT_EQ(r.TriangleCount, 0u) << c.what;
        EXPECT_EQ(r.pMorphDeltas, nullptr) << c.what;
        // The next model still reads its own records.
        if (inStep) {
            EXPECT_GE(scene->pModels[1].RenderData.StaticVB, 0) << c.what;
        }
        Free(scene);
    }
}

// A mesh header given again: the arrays sized by the first (morph deltas for one vertex) must
// not take the second mesh's 72 vertices.
TEST_F(RenderDataTest, ASecondMeshHeaderDropsTheFirstOnesMorphArrays) {
    const SceneMesh mesh = stripMesh(24, 0, nullptr);
    SceneBuilder s(&pool_);
    s.mesh(0xA, mesh);
    struct Head {
        uint32_t unused, vertices, triangles;
        float scale;
        uint32_t targets, deltas;
    };
    ChunkBuilder b;
    b.master(0x80020000).master(0x80020003).slave(0x20004, {1}).slave(0x2001F, {1});
    b.slaveOf(0x20020, std::array<uint32_t, 10>{0, 0xA, 0, 0, 0, 0, 0, 0, 0x3F800000u, ~0u});
    b.slave(0x20008, std::array<float, 6>{-1, -1, -1, 1, 1, 1}.data(), 24);
    b.master(0x80020009);
    b.slaveOf(0x2000A, Head{0, 1, 1, 1.0f, 1, 1});
    b.slaveOf(0x2000A, Head{0, uint32_t(mesh.vertices.size()), mesh.triangles(), 1.0f, 0, 0});
    const std::vector<uint8_t> chunk = mesh.vertexChunk();
    b.slave(0x2000B, chunk.data(), chunk.size());
    b.end().end().end();
    ASSERT_TRUE(openImage(ImageBuilder().bytes(s.image()).tag("end").build()));
    gNextVB = 1;
    file_ = b.bytes();
    sUFO ufo;
    ufoMemoryOpen(file_.data(), int(file_.size()), &ufo);
    _GDB_DELMOR_SCENE* scene = delmorScene_Load(&ufo, &pool_);
    ufoClose(&ufo);
    EXPECT_EQ(strmImageTag("end"), 4) << "the image is out of step";
    ASSERT_NE(scene, nullptr);
    const GDB_DELMOR_RENDERDATA& r = scene->pModels[0].RenderData;
    EXPECT_EQ(r.VertexCount, 72u);
    EXPECT_EQ(r.MorphDeltaCount, 0u);
    EXPECT_EQ(r.pMorphMasks, nullptr);
    EXPECT_GE(r.StaticVB, 0);
    Free(scene);
}

// A model list given after the meshes replaces theirs: the dropped models take their
// buffers, bones and arrays with them, so that the scene's release leaves the pool empty.
TEST_F(RenderDataTest, ALaterModelListDropsTheModelsBeforeIt) {
    SceneBuilder s(&pool_);
    s.mesh(0xA, stripMesh(2, 3, boneOfTriangle)).mesh(0xB, twoTriangles()).laterModelList(1);
    _GDB_DELMOR_SCENE* scene = Load(s, s.image());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->ModelCount, 0); // the new list's first model never came
    EXPECT_EQ(gNextVB, 2);
    EXPECT_EQ(gStaticVB[0], nullptr);
    EXPECT_EQ(gStaticVB[1], nullptr);
    Free(scene);
}

// Hardware-skinned packets name matrices from the node before the second bone's node on;
// the packets of this mesh name matrices 0 to 7.
TEST_F(RenderDataTest, SkinPacketsNamingMatricesPastTheNodesRefuseTheRenderData) {
    struct Case {
        int nodes, secondBoneNode;
        bool kept;
    } cases[] = {{8, 1, true}, {7, 1, false}, {8, 2, false}, {9, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nodes << " nodes, second bone on " << c.secondBoneNode);
        DelMorRig rig;
        for (int n = 0; n < c.nodes; ++n) {
            rig.node(0x500 + uint32_t(n), n - 1, {});
        }
        const int m = rig.model(0x90, 0);
        rig.bone(m, 0, 255, 1);
        rig.bone(m, c.secondBoneNode, 0, 1);
        rig.finish();
        GDB_DELMOR_RENDERDATA& r = rig.modelAt(m).RenderData;
        buildRenderData(stripMesh(24, 68, boneOfTriangle), &r, &pool_);
        ASSERT_EQ(Buffer(r, 0).Header()->RenderFlags, VB_SKINNED);
        TraceRecorder trace;
        MapNodes(rig.scene(), &pool_);
        EXPECT_EQ(r.StaticVB >= 0, c.kept);
        EXPECT_EQ(r.PartCount != 0, c.kept);
        EXPECT_EQ(trace.contains("skin packet names matrix 7 of 7"), !c.kept);
        DML_FreeRenderBuffers(&pool_, &r);
    }
}

TEST_F(RenderDataTest, OutOfStaticEntriesStillReadsTheRecords) {
    SceneBuilder s(&pool_);
    s.mesh(0xA, twoTriangles());
    TraceRecorder trace;
    _GDB_DELMOR_SCENE* scene = Load(s, s.image(), true, DELMOR_STATIC_VB_COUNT);
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(trace.contains("WARNING - out of vertex buffers for Delmor mesh data"));
    EXPECT_EQ(scene->pModels[0].RenderData.StaticVB, -1);
    EXPECT_EQ(gNextVB, DELMOR_STATIC_VB_COUNT + 1);
    Free(scene);
}

TEST_F(RenderDataTest, MapsTakeTheLowestFreeIdsAndReleaseThem) {
    SceneBuilder s(&pool_);
    s.map(1, 64, 32, true).map(7, 8, 8).map(2, 512, 16).nativeMap(300, 128, 40);
    _GDB_DELMOR_SCENE* first = Load(s, s.image());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->MapCount, 4);
    const _GDB_DELMOR_MAP* m = first->pMaps;
    EXPECT_EQ(m[0].Id, 0);
    EXPECT_EQ(m[0].Extra, 77u);
    EXPECT_EQ(m[1].Id, -1); // format 7: no pixels, not registered
    EXPECT_EQ(m[2].Id, 1);
    EXPECT_EQ(m[2].Width, 256u); // registered with the limited size
    EXPECT_EQ(m[3].Id, 2);
    EXPECT_EQ(m[3].Width, 256u);
    EXPECT_EQ(m[3].Height, 128u);
    EXPECT_EQ(g_DelMorMapId[1], &m[2]);
    // The slot's description: width, height, 8 bits, flags 0, kind 3.
    PS2_MAPSLOT* slot = ps2_sysGetDelMorSlotPtr(2);
    ASSERT_NE(slot->info, nullptr);
    int16_t info[3];
    std::memcpy(info, slot->info, 6);
    EXPECT_EQ(info[0], 256);
    EXPECT_EQ(info[1], 128);
    EXPECT_EQ(info[2], 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(slot->info.get())[7], 3);
    // A second scene takes the next ids; once the first is freed, a third reuses its ids.
    SceneBuilder two(&pool_);
    two.map(1, 4, 4);
    _GDB_DELMOR_SCENE* second = Load(two, two.image());
    EXPECT_EQ(second->pMaps[0].Id, 3);
    delmorScene_Free(&pool_, first);
    EXPECT_EQ(g_DelMorMapId[0], nullptr);
    _GDB_DELMOR_SCENE* third = Load(s, s.image());
    EXPECT_EQ(third->pMaps[0].Id, 0);
    EXPECT_EQ(third->pMaps[2].Id, 1);
    EXPECT_EQ(third->pMaps[3].Id, 2);
    delmorScene_Free(&pool_, third);
    Free(second);
}

TEST_F(RenderDataTest, TheMapAfterTheLastIdGetsNone) {
    _GDB_DELMOR_SCENE scene{};
    std::vector<_GDB_DELMOR_MAP> maps(DELMOR_MAP_IDS + 1);
    scene.pMaps = maps.data();
    scene.MapCount = uint16_t(maps.size());
    TraceRecorder trace;
    for (int i = 0; i <= DELMOR_MAP_IDS; ++i) {
        gfxDelMorSetMap(&scene, i, nullptr, 8, 8);
    }
    EXPECT_EQ(maps[DELMOR_MAP_IDS - 1].Id, DELMOR_MAP_IDS - 1);
    EXPECT_EQ(maps[DELMOR_MAP_IDS].Id, -1);
    EXPECT_TRUE(trace.contains("ids taken"));
    DML_FreeBitmap(nullptr, &maps[5]);
    EXPECT_EQ(maps[5].Id, -1);
    EXPECT_EQ(gfxDelMorSetMap(&scene, DELMOR_MAP_IDS, nullptr, 8, 8) != nullptr, true);
    EXPECT_EQ(maps[DELMOR_MAP_IDS].Id, 5);
    ps2_sys_DML_Reset();
    EXPECT_EQ(g_DelMorMapId[5], nullptr);
}

TEST_F(RenderDataTest, DevelopmentMapsMergeAlphaAndShareTheEnvironmentMap) {
    std::vector<_GDB_DELMOR_MAP> maps(2);
    _GDB_DELMOR_MATERIAL material{};
    material.MapIndex2 = material.MapIndex3 = -1;
    material.EnvironmentMap = 1;
    _GDB_DELMOR_SCENE scene{};
    scene.pMaps = maps.data();
    scene.MapCount = 2;
    scene.pMaterials = &material;
    scene.MaterialCount = 1;
    std::vector<uint8_t> alpha(8 + 64 * 64, 200);
    const uint32_t alphaSize[2] = {64, 64};
    std::memcpy(alpha.data(), alphaSize, 8);
    auto mapChunk = [](uint32_t side, uint8_t first, uint8_t second) {
        std::vector<uint8_t> c(16 + 6 + side * side);
        const uint32_t head[4] = {side, side, 9, 2};
        std::memcpy(c.data(), head, 16);
        const uint8_t palette[6] = {10, 20, 30, 50, 60, 70};
        std::memcpy(c.data() + 16, palette, 6);
        for (uint32_t i = 0; i < side * side; ++i)
            c[22 + i] = (i % 2) ? second : first;
        return c;
    };
    ChunkBuilder b;
    b.master(0x8002000D).slave(0x20018, alpha.data(), alpha.size());
    std::vector<uint8_t> big = mapChunk(128, 0, 1), env = mapChunk(4, 1, 1);
    b.slave(0x20011, big.data(), big.size()).slave(0x20011, env.data(), env.size());
    b.slave(0x20011, env.data(), env.size()); // the environment map of a second scene
    std::vector<uint8_t> file = b.end().bytes();
    sUFO ufo;
    ufoMemoryOpen(file.data(), int(file.size()), &ufo);
    sUFO_ChunkHeader h;
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    TraceRecorder trace;
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    ps2_sys_DML_ReadAlphaChannel(&ufo, &scene, 0, &pool_);
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    DML_LoadMap(&ufo, &pool_, &scene, 0, 0);
    // 128 x 128 indices with a 64 x 64 alpha channel: a 64 x 64 32-bit map, each pixel the
    // average of two entries of each colour and four alpha values.
    EXPECT_TRUE(trace.contains("WARNING - DMM Alpha channel size mismatch"));
    EXPECT_EQ(maps[0].Width, 64u);
    EXPECT_EQ(maps[0].Flags, 1u);
    EXPECT_EQ(maps[0].Id, 0);
    EXPECT_EQ(maps[0].Extra, 9u);
    EXPECT_EQ(maps[0].pPixels, nullptr); // built, then freed
    // Built into its slot as a 32-bit texture: red first, alpha halved.
    const PS2_MAPSLOT* slot = ps2_sysGetDelMorSlotPtr(0);
    ASSERT_NE(slot->texture, nullptr);
    EXPECT_EQ(slot->info->Width, 64);
    EXPECT_EQ(slot->info->Bpp, 32);
    const uint8_t* texels = slot->texture->mapLevels[0];
    EXPECT_EQ(std::vector<uint8_t>(texels, texels + 8),
              (std::vector<uint8_t>{50, 40, 30, 100, 50, 40, 30, 100}));
    // The environment map: 24-bit colour, kept, and its id shared.
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    DML_LoadMap(&ufo, &pool_, &scene, 1, 0);
    EXPECT_EQ(gEnvMapslot, 1);
    EXPECT_EQ(maps[1].Flags, 8u);
    ASSERT_NE(maps[1].pPixels, nullptr);
    EXPECT_EQ(maps[1].pPixels[0], 50);
    EXPECT_TRUE(trace.contains("env map"));
    std::vector<_GDB_DELMOR_MAP> other(2);
    scene.pMaps = other.data();
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    DML_LoadMap(&ufo, &pool_, &scene, 1, 0);
    EXPECT_EQ(other[1].Id, 1);
    EXPECT_EQ(other[1].pPixels, nullptr);      // read once, for the first scene
    EXPECT_FALSE(ufoGetChunkHeader(&ufo, &h)); // every chunk read whole
    ufoClose(&ufo);
    DML_FreeBitmap(nullptr, &maps[0]);
    DML_FreeBitmap(nullptr, &maps[1]);
    EXPECT_EQ(memxGetUsedMem(&gfxPool_), 0);
}
