// Draws a model object whose render data comes from any bytes: counts, skin indices, morph
// masks and deltas, part vertex lists and bones as a file could give them after loading.
// Parts are queued in the vertex-buffer lists and dropped, not rendered. Then the face query
// and the vector-unit-0 encoding run over the same data.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_Skin.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Host/Memory/HostMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
// The platform context without its device: it sees everything and sets no transforms.
class SeeAll : public cGFXCONTEXT_PS2 {
public:
    void GetCameraFrom(MTH_VECTOR3* out) override { *out = {0, 0, 0}; }
    float GetCameraFov() override { return 1.0f; }
    // The same answer for every bounding volume, so wherever the input places the model, this test
    // never ends a draw.
    int CheckVisible(sQENBOUNDVOL*) override { return 1; }
    void SetWorldTransform(sMTHMATRIX43*) override {}
};

// Reads the input front to back; past its end every value is 0.
struct Reader {
    const uint8_t* p;
    size_t n;
    // A value cut short by the end of the input keeps the bytes that are left and has zeros in the
    // rest: with the single byte 5 left, a uint16_t reads as 5 on a little-endian host. k is never
    // larger than n, so n stops at 0 and cannot wrap. T has to be trivially copyable for the
    // memcpy.
    template <class T> T get() {
        T v{};
        const size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
};

// Bits of the input's first byte. kSkin and kMorph also change how many bytes each vertex takes
// from the input.
constexpr uint8_t kSkin = 1, kMorph = 2, kHardware = 4, kTOC = 8, kTwoNodes = 16;
} // namespace

namespace {

// The order of the get calls is the input format: adding, removing or moving one changes what
// every saved input means from there on.
int runInput(const uint8_t* data, size_t size) {
    // The pool, the context and the vertex halves are made by the first input and kept for the
    // whole process, so later inputs must find them as the first one did. That is why the globals
    // are put back at the end.
    static bool ready = false;
    static sPS2CONTEXT* state = nullptr;
    static sMEMX pool{};
    if (!ready) {
        fuzzHostReady();
        vuRegisterPrograms();
        memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
        state = new sPS2CONTEXT{};
        ps2_sys_DelMorInit(&pool, &pool);
        // One block serves both halves: the second starts kDelMorPoolHalfBytes after the first, so
        // the two never overlap.
        auto* vertices = static_cast<uint8_t*>(
            memxAllocate(2 * int(kDelMorPoolHalfBytes), "pool", __FILE__, __LINE__, &pool));
        gpDelMor->VertexPool[0] = vertices;
        gpDelMor->VertexPool[1] = vertices + kDelMorPoolHalfBytes;
        ready = true;
    }
    Reader in{data, size};
    const uint8_t flags = in.get<uint8_t>();
    // The modulo keeps sizes small while using all 16 bits: 1500 gives 476 vertices, and the most
    // is 1023. In the same way there are at most 8 parts and 511 deltas.
    const uint32_t vertexCount = in.get<uint16_t>() % 1024;
    const uint32_t parts = in.get<uint8_t>() % 9;
    const uint32_t bones = in.get<uint8_t>();
    const uint32_t deltas = in.get<uint16_t>() % 512;

    std::vector<MTH_VECTOR3> base(vertexCount);
    for (MTH_VECTOR3& v : base) {
        // Braced initializers are evaluated left to right, so x, y and z take their bytes in that
        // order. Each is a whole number from -128 to 127.
        v = {float(in.get<int8_t>()), float(in.get<int8_t>()), float(in.get<int8_t>())};
    }
    std::vector<uint16_t> skin(vertexCount);
    std::vector<uint32_t> masks(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        skin[i] = (flags & kSkin) ? in.get<uint16_t>() : 0;
        masks[i] = (flags & kMorph) ? in.get<uint32_t>() : 0;
    }
    // Only the number of deltas comes from the input. Each one is (1, 0, 0); which of them a
    // vertex uses is left to the masks.
    std::vector<MTH_VECTOR3> deltaArray(deltas, MTH_VECTOR3{1, 0, 0});
    std::vector<GDB_DELMOR_PART> partArray(parts);
    // The headers point into the lists and the vertex buffers point at the headers, so all of
    // these vectors get their full size here and must not grow afterwards.
    std::vector<SVBHeader> headers(parts);
    std::vector<std::vector<uint16_t>> lists(parts);
    std::vector<CVertexBuffer> vbs(parts);
    for (uint32_t i = 0; i < parts; ++i) {
        // Gives 0, 1 or 2 while the scene has two materials, so 2 names none of them.
        partArray[i].Material = in.get<uint8_t>() % 3;
        partArray[i].FirstIndex = in.get<uint16_t>();
        partArray[i].IndexCount = in.get<uint16_t>();
        const uint32_t n = in.get<uint16_t>() % 2048;
        lists[i].resize(n);
        for (uint16_t& k : lists[i]) {
            // Not limited to vertexCount: an entry can name a vertex that does not exist.
            k = in.get<uint16_t>();
        }
        // Both counts are the list's real length, at most 2047, so the header itself never
        // promises more entries than the list holds.
        headers[i] = {&pool,
                      lists[i].data(),
                      VB_NORMALS | VB_UVS,
                      uint16_t(0x4E0 | ((flags & kHardware) ? VB_SKINNED : 0)),
                      uint16_t(n),
                      uint16_t(n)};
        vbs[i] = {};
        vbs[i].pHeader = reinterpret_cast<uint8_t*>(&headers[i]);
    }

    _GDB_DELMOR_SCENENODE nodes[2] = {};
    nodes[0].Parent = -1;
    nodes[0].Id = 1;
    nodes[0].MorphTargetCount = in.get<uint8_t>();
    nodes[1].Parent = 0;
    nodes[1].Id = 2;
    std::vector<GDB_DELMOR_SKINNODE> boneArray(bones);
    for (GDB_DELMOR_SKINNODE& b : boneArray) {
        b = {};
        // From -128 to 127, though the scene has one or two nodes. The parent can likewise lie
        // beyond the last bone.
        b.Node = in.get<int8_t>();
        b.Parent = in.get<uint8_t>();
        b.InvBindRotation = {0, 0, 0, 1};
    }
    _GDB_DELMOR_MATERIAL materials[2] = {};
    _GDB_DELMOR_MODEL model{};
    _GDB_DELMOR_SCENE scene{};
    model.pScene = &scene;
    model.Node = in.get<int8_t>();
    model.RestRotation = {0, 0, 0, 1};
    model.pBones = boneArray.data();
    model.BoneCount = bones;
    GDB_DELMOR_RENDERDATA& r = model.RenderData;
    r.VertexCount = vertexCount;
    // Up to 65535 triangles, so up to 196605 corners. A short input fills the remaining corners
    // with 0.
    r.TriangleCount = in.get<uint16_t>();
    r.PartCount = parts;
    r.pParts = partArray.data();
    r.pVertices = base.data();
    r.pSkinIndices = (flags & kSkin) ? skin.data() : nullptr;
    r.pMorphMasks = (flags & kMorph) ? masks.data() : nullptr;
    r.pMorphDeltas = deltaArray.data();
    r.MorphDeltaCount = deltas;
    // The loader hands the model's bone list to its render data: never more bones than it has.
    r.BoneCount = std::min<uint32_t>(in.get<uint8_t>(), bones);
    r.pBones = boneArray.data();
    // The remainder keeps the sign: -5 gives -1 and 7 gives 3. Values 0 to 3 have a slot in
    // gStaticVB, filled below; the negative ones have none.
    r.StaticVB = in.get<int16_t>() % 4;
    std::vector<uint16_t> corners(size_t(r.TriangleCount) * 3);
    for (uint16_t& c : corners) {
        c = in.get<uint16_t>();
    }
    r.pIndices = corners.data();
    for (int i = 0; i < 4; ++i) {
        gStaticVB[i] = vbs.data();
    }
    scene.pNodes = nodes;
    scene.NodeCount = (flags & kTwoNodes) ? 2 : 1;
    scene.pModels = &model;
    scene.ModelCount = 1;
    scene.pMaterials = materials;
    scene.MaterialCount = 2;

    float weights[32] = {};
    sDELMORNODEXFORM xforms[2] = {};
    for (sDELMORNODEXFORM& x : xforms) {
        x.Rotation = {0, 0, 0, 1};
        x.pMorphWeights = weights;
    }
    sMTHMATRIX43 cache[2];
    struct QEN_OBJECT_DELMORMESH mesh {};
    mesh.pScene = &scene;
    mesh.pNodeXForms = xforms;
    mesh.pNodeMatrixCache = cache;
    mesh.MatricesDirty = 1;
    mesh.ActiveModel = 0;
    mesh.Opacity = 255;
    mthX_BuildUnit(&mesh.XForm);
    // Moves the mesh 100 along the second axis. With View.m[1][2] set to 1 below, and translation
    // kept in row 3, that also adds 100 to the third view coordinate.
    mesh.XForm.Ref.m[3][1] = 100.0f;
    sQENOBJECT object{};
    object.Type = QEN_OBJECT_DELMORMESH;
    object.pTypeData = &mesh;

    SeeAll gfx;
    // gfx lives on this stack frame, so the previous pointers have to be back in place before the
    // function returns.
    cGFXCONTEXT* previous = pGfxContext;
    sPS2CONTEXT* previousState = pPS2Context;
    pGfxContext = &gfx;
    pPS2Context = state;
    for (int i = 0; i < 4; ++i) {
        state->View.m[i][i] = state->Proj.m[i][i] = 1.0f;
    }
    state->View.m[1][2] = 1.0f;
    state->ScreenWidth = 640;
    state->ScreenHeight = 448;
    state->ScreenScaleX = state->ScreenScaleY = 1.0f;
    gbIs3DStage = 1;
    for (int frame = 0; frame < 2; ++frame) {
        ps2_sys_DelMorOnBeginScene();
        // The first frame is always drawn without this switch, so one input with kTOC set covers
        // both settings.
        bDrawTOC = (flags & kTOC) && frame == 1;
        gfx.DrawDelMorMesh(&object);
        // Dropping the queue and going back to buffer 0 together lets the second frame, and the
        // next input, start from an empty list.
        g_VBList.ClearList();
        giNextVB = 0;
    }
    bDrawTOC = 0;
    gbIs3DStage = 0;
    MTH_VECTOR3 corners3[3];
    // Both numbers are any 32-bit values, not reduced to the model's counts.
    gfxDelMorMeshExtractFace(&object, corners3, in.get<uint32_t>(), in.get<uint32_t>());
    uint8_t scratch[kSkinStreamScratch];
    // Bit 0 is kSkin, so the last argument is 1 exactly when pSkinIndices is not null.
    VU0EncodeSkinningData(scratch, &r, flags & 1);
    // The slots point into vbs, which is destroyed on return.
    for (int i = 0; i < 4; ++i) {
        gStaticVB[i] = nullptr;
    }
    gSkinnedMeshBufferLODForce = gSkinnedMeshBufferLODForceTimer = 0;
    gSkinnedMeshBufferLODForceVertCounter = 0;
    pGfxContext = previous;
    pPS2Context = previousState;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
