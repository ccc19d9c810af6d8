// The host file layer first: the system headers of other includes define names it uses.
#include "support/ImageBuilderFixture.h"

#include "CORE/Gfx/PS2/VertexBuffer.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/FilePacker.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/SkinPacket.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Gs/HostGs.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxDevice.h"
#include "support/SceneBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Reads the first 32-bit word of quadword qw, 16 x qw bytes past p. Passing p + 4 instead reads
// the second word of that quadword, which for a DMA tag is its address. The memcpy keeps the read
// legal whatever the alignment or real type of p.
uint32_t word(const void* p, uint32_t qw) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) + 16 * qw, 4);
    return w;
}

class VertexBufferTest : public ImageBuilderFixture {
protected:
    void SetUp() override {
        ImageBuilderFixture::SetUp();
        // Each test gets a fresh pool, so a used size of 0 at a test's end means that the test
        // gave back what it took.
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 2 * 1024 * 1024, 16);
    }
    void TearDown() override {
        memxRelease(&pool_);
        ImageBuilderFixture::TearDown();
    }
    // A buffer of n vertices with positions, texture coordinates and the given components.
    void Fill(CVertexBuffer& vb, int n, uint16_t components, uint16_t renderFlags = 0x60) {
        vb.Create(n, components, renderFlags, &pool_, "test", 0, nullptr);
        const MTH_VECTOR3 up = {0, 0, 1};
        for (int i = 0; i < n; ++i) {
            // AddVertex takes a value for each component whether or not the buffer has it, so one
            // call serves all component sets. Positions and u repeat in threes through i % 3: u
            // runs 0, 0.25, 0.5.
            vb.AddVertex({float(i), float(i % 3), 0}, 0.25f * (i % 3), 0.5f, 0x80402010u, 0.125f,
                         0.0625f, &up);
        }
    }
    sMEMX pool_{};
};

} // namespace

TEST_F(VertexBufferTest, DisplayListSizes) {
    struct Case {
        // Vertices go in groups of 72. Each of the first three groups started adds 6 quadwords (72
        // gives 6, 73 gives 12, 145 gives 18), but the fourth adds only 3, so 217 gives 21 and not
        // 24. Colours do not change the size, and an empty buffer still counts 1.
        int n, colours, qw;
    } cases[] = {{1, 0, 6},    {72, 0, 6},   {72, 1, 6},   {73, 0, 12},
                 {144, 1, 12}, {145, 0, 18}, {217, 0, 21}, {0, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CVertexBuffer::CalcQWUsage(c.n, c.colours), c.qw) << c.n;
    }
    // Recorded lists fill their memory: the return tag is the last quadword.
    for (const Case& c : cases) {
        // The empty case is a size check only; no buffer is built for it.
        if (!c.n) {
            continue;
        }
        CVertexBuffer vb;
        Fill(vb, c.n, c.colours ? VB_POSITIONS | VB_UVS | VB_COLOURS : VB_POSITIONS | VB_UVS);
        vb.Optimise(10.0f, 10.0f, "test");
        ASSERT_NE(vb.pDisplayList, nullptr) << c.n;
        // The index is c.qw and not c.qw - 1, so the computed size leaves out the return tag: one
        // vertex gives quadwords 0 to 5 and the tag at 6. Comparing the whole word also requires
        // the tag's quadword count to be zero.
        EXPECT_EQ(word(vb.pDisplayList, uint32_t(c.qw)), uint32_t(DMA_RET) << 28) << c.n;
        vb.Destroy();
    }
    EXPECT_EQ(memxGetUsedMem(&pool_), 0);
}

TEST_F(VertexBufferTest, VerticesNormalsAndTextureRanges) {
    CVertexBuffer vb;
    // With VB_NORMALS the colour array holds packed normals, so the colour argument of 0 below
    // does not show up in pColours.
    vb.Create(6, VB_POSITIONS | VB_NORMALS | VB_UVS | VB_UVS2, 0x60, &pool_, "test", 0, nullptr);
    ASSERT_NE(vb.Header(), nullptr);
    EXPECT_EQ(vb.Header()->VertexCount, 0); // AddVertex fills from the start
    struct In {
        float u, v;
        MTH_VECTOR3 normal;
    } in[6] = {{3.4f, 0, {2, 0, 0}},  {3.6f, 0, {0, -3, 0}}, {4.1f, 0, {0, 0, 0}},
               {0, -0.5f, {1, 1, 0}}, {0, -0.5f, {0, 0, 1}}, {25.0f, -0.5f, {0, 0, -1}}};
    for (int i = 0; i < 6; ++i) {
        // AddVertex returns the count after the addition, hence i + 1.
        EXPECT_EQ(vb.AddVertex({0, 0, 0}, in[i].u, in[i].v, 0, 0.5f, -0.25f, &in[i].normal), i + 1);
    }
    // The normal is scaled to length 1, multiplied by 127, cut to an integer and stored a byte per
    // axis with x lowest. The top byte is 0x7F throughout. A negative component is stored in two's
    // complement, so -127 becomes 0x81, and a zero vector gives zero bytes instead of a division
    // by zero.
    EXPECT_EQ(vb.pColours[0], 0x7F00007Fu); // (127, 0, 0, 0x7F)
    EXPECT_EQ(vb.pColours[1], 0x7F008100u); // y = -127
    EXPECT_EQ(vb.pColours[2], 0x7F000000u); // no direction
    EXPECT_EQ(vb.pColours[3], 0x7F005959u); // 0.7071 x 127 = 89
    // Optimise moves each triangle's coordinates by a whole number so that they lie around zero,
    // limits them to the 10.0 passed in, and stores them as integers with 256 to the unit.
    vb.Optimise(10.0f, 10.0f, "test");
    EXPECT_EQ(vb.Header()->RenderFlags, 0x60 | VB_OPTIMISED);
    // First triangle: centre 3.75 rounds to 4; second: centre 12.5 rounds to 13, then clamped.
    const int16_t u[6] = {-153, -102, 25, -2560, -2560, 2560};
    for (int i = 0; i < 6; ++i) {
        // The centre is the middle of the smallest and largest value, not the mean of three. For
        // the first triangle (3.4 + 4.1) / 2 = 3.75, so 3.4 becomes -0.6, and -0.6 x 256 = -153.6
        // is cut to -153. In the second, 0 - 13 = -13 is limited to -10 and gives -2560.
        EXPECT_EQ(vb.pUVs[i].u, u[i]) << i;
    }
    EXPECT_EQ(vb.pUVs[3].v, 128); // centre -0.5 rounds away from zero: shifted by +1
    // The second set uses a finer scale of 32768 to the unit: 0.5 gives 16384 and -0.25 gives
    // -8192.
    EXPECT_EQ(vb.pUVs2[0].u, 16384);
    EXPECT_EQ(vb.pUVs2[0].v, -8192);
    // Lit, with both sets: both lists recorded.
    EXPECT_NE(vb.pDisplayList, nullptr);
    EXPECT_NE(vb.pDisplayList2, nullptr);
    vb.Destroy();
    EXPECT_EQ(memxGetUsedMem(&pool_), 0);
}

TEST_F(VertexBufferTest, ImageFormRoundTripAndLoadedDestroy) {
    CVertexBuffer vb;
    Fill(vb, 5, VB_POSITIONS | VB_UVS);
    vb.Optimise(10.0f, 10.0f, "test");
    std::vector<uint8_t> bytes = vbImageBytes(vb);
    // The five vertices are stored as eight, which sets the array sizes after the 16-byte header.
    // The leading 4 bytes are the block's length and do not count themselves.
    ASSERT_EQ(bytes.size(), 4u + 144u); // 16 + 8 x 12 + 8 x 4
    uint32_t count;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 144u);
    // The tag directly after the block lets a test find out where the stream stands once a load is
    // done.
    ASSERT_TRUE(openImage(ImageBuilder().bytes(bytes).tag("end").build()));
    CVertexBuffer loaded;
    ASSERT_TRUE(loaded.LoadFromImage(&pool_));
    const SVBHeader* h = loaded.Header();
    ASSERT_NE(h, nullptr);
    // The pool pointer is set by the load to the pool passed in.
    EXPECT_EQ(h->pPool, &pool_);
    EXPECT_EQ(h->RenderFlags, 0x60 | VB_OPTIMISED | VB_NOT_OWNED);
    EXPECT_EQ(h->VertexCount, 5);
    // Only the five real vertices are compared; the padding entries carry no promise.
    EXPECT_EQ(std::memcmp(loaded.pPositions, vb.pPositions, 5 * 12), 0);
    EXPECT_EQ(std::memcmp(loaded.pUVs, vb.pUVs, 5 * 4), 0);
    // The arrays are not separate allocations but point into the loaded block: coordinates follow
    // the 16-byte header and 8 x 12 = 96 bytes of positions. This is why VB_NOT_OWNED is set and
    // the arrays must not be freed one by one.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(loaded.pUVs.get()), loaded.pHeader + 16 + 96);
    ASSERT_NE(loaded.pDisplayList, nullptr);
    // The source buffer goes first, so that the sizes measured next belong to the loaded buffer
    // alone.
    vb.Destroy();
    const int block = memxGetUsedMem(&pool_);
    loaded.Destroy(); // only the display list goes
    EXPECT_LT(memxGetUsedMem(&pool_), block);
    // The 144-byte block stays in the pool after Destroy and goes when TearDown releases the pool,
    // so this test does not expect a used size of 0.
    EXPECT_GE(memxGetUsedMem(&pool_), 144);
    EXPECT_NE(loaded.pPositions, nullptr);
    // The same bytes again, with a vertex count past what the block holds: refused, read.
    TraceRecorder trace;
    CVertexBuffer refused;
    std::vector<uint8_t> bad = bytes;
    // Skips the 4-byte length and goes 12 bytes into the header, to the low byte of the vertex
    // count. With 200 vertices the arrays would need 200 x 16 = 3200 bytes after the header.
    bad[4 + 12] = 200;
    ASSERT_TRUE(openImage(ImageBuilder().bytes(bad).tag("end").build()));
    EXPECT_FALSE(refused.LoadFromImage(&pool_));
    EXPECT_EQ(refused.pHeader, nullptr);
    EXPECT_TRUE(trace.contains("do not fit a block of 144 bytes"));
    EXPECT_EQ(strmImageTag("end"), 4);
}

TEST_F(VertexBufferTest, PackedFormThroughThePackers) {
    CVertexBuffer vb;
    // Ten bytes hold five 16-bit indices. The list has to come from the pool, because the buffer
    // takes it over: nothing here frees it, yet the pool ends empty.
    auto* list = static_cast<uint16_t*>(memxAllocate(10, "list", __FILE__, __LINE__, &pool_));
    const uint16_t indices[5] = {4, 3, 2, 1, 0};
    std::memcpy(list, indices, sizeof(indices));
    vb.Create(5, VB_POSITIONS | VB_UVS | VB_COLOURS, 0x60 | VB_INDEXED, &pool_, "test", 5, list);
    // The colour differs per vertex, so the later check of entry 4 (0x11223344 + 4) would notice a
    // shifted array.
    for (int i = 0; i < 5; ++i) {
        vb.AddVertex({float(i), 1, 2}, 0.5f, 0.25f, 0x11223344u + i, 0, 0, nullptr);
    }
    vb.Optimise(10.0f, 10.0f, "test");
    // Write mode while the files do not exist; read mode once they do.
    EXPECT_EQ(VBHeaderPacker.Init("host0:vbh.bin", nullptr, nullptr, &pool_), 0);
    EXPECT_EQ(VBPacker.Init("host0:vb.bin", nullptr, nullptr, &pool_), 0);
    // The headers and the array data go to two separate files, so both packers must be open for
    // writing here and closed before they are opened again to read.
    vb.Save(VBPacker.GetFileHandle(), VBHeaderPacker.GetFileHandle());
    VBHeaderPacker.Close();
    VBPacker.Close();
    // Indices 5 + 3 padding entries, 8 positions, 8 coordinates, 8 colours.
    const int data = 16 + 96 + 32 + 32;
    // In read mode Init returns the size of the file: one 16-byte header here, and 176 bytes of
    // arrays in the other.
    EXPECT_EQ(VBHeaderPacker.Init("host0:vbh.bin", nullptr, nullptr, &pool_), 16);
    EXPECT_EQ(VBPacker.Init("host0:vb.bin", nullptr, nullptr, &pool_), data);
    CVertexBuffer packed;
    // Takes the next header and its arrays from the two packers and returns the bytes used from
    // both, 16 + 176 = 192.
    EXPECT_EQ(packed.SetFromMem("packed", &pool_), 16 + data);
    const SVBHeader* h = packed.Header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->RenderFlags, 0x60 | VB_INDEXED | VB_OPTIMISED | VB_NOT_OWNED);
    EXPECT_EQ(std::memcmp(h->pIndices, indices, sizeof(indices)), 0);
    EXPECT_EQ(std::memcmp(packed.pPositions, vb.pPositions, 60), 0);
    EXPECT_EQ(std::memcmp(packed.pUVs, vb.pUVs, 20), 0);
    EXPECT_EQ(packed.pColours[4], 0x11223348u);
    EXPECT_NE(packed.pDisplayList, nullptr);
    // Nothing further in the packers: a next buffer gets nothing.
    CVertexBuffer none;
    EXPECT_EQ(none.SetFromMem("none", &pool_), 0);
    EXPECT_EQ(none.pHeader, nullptr);
    packed.Destroy();
    // The packers are globals that were given this test's pool. Their memory must go back before
    // TearDown releases the pool, or they would hold on to it in later tests.
    for (CFilePacker* p : {&VBHeaderPacker, &VBPacker}) {
        p->Close();
        p->FreeMem();
    }
    vb.Destroy();
    EXPECT_EQ(memxGetUsedMem(&pool_), 0);
}

TEST_F(VertexBufferTest, RefusedBlocksAreStillConsumed) {
    // The first four bytes of each case are the block's length, low byte first: 0, then 4, which
    // is less than the 16-byte header, then 0x40000000, a gigabyte against a 2 MB pool. A length
    // of 0 is a valid load that leaves the buffer without a header.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"empty", {0, 0, 0, 0}, true},
        {"shorter than a header", {4, 0, 0, 0, 1, 2, 3, 4}, false},
        {"larger than the pool", {0, 0, 0, 0x40}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(openImage(ImageBuilder().bytes(c.bytes).tag("end").build()));
        CVertexBuffer vb;
        EXPECT_EQ(vb.LoadFromImage(&pool_), c.ok) << c.what;
        EXPECT_EQ(vb.pHeader, nullptr) << c.what;
        // Leaves out the gigabyte case. Its image ends long before the claimed length, so there is
        // no position after the block at which the tag could be read.
        if (c.bytes.size() > 4 || c.bytes[3] == 0) {
            EXPECT_EQ(strmImageTag("end"), 4) << c.what;
        }
    }
    EXPECT_EQ(memxGetUsedMem(&pool_), 0);
}

TEST_F(VertexBufferTest, RedundantTrianglesAreRemoved) {
    CVertexBuffer vb;
    auto* list = static_cast<uint16_t*>(memxAllocate(24, "list", __FILE__, __LINE__, &pool_));
    // Four triangles: (2, 1, 0) uses the same vertices as (0, 1, 2) in another order, and (3, 3,
    // 4) repeats a vertex and has no area. Both go, which leaves 6 of the 12 indices in their old
    // order.
    const uint16_t tris[12] = {0, 1, 2, 2, 1, 0, 3, 3, 4, 1, 2, 5};
    std::memcpy(list, tris, sizeof(tris));
    vb.Create(6, VB_POSITIONS, VB_INDEXED, &pool_, "test", 12, list);
    EXPECT_EQ(vb.RemoveRedundantTris(list, 12), 6);
    // The kept indices are read through the header, not through list, which the buffer owns and
    // may have replaced.
    const auto* kept = static_cast<const uint16_t*>(vb.Header()->pIndices);
    EXPECT_EQ(std::vector<uint16_t>(kept, kept + 6), (std::vector<uint16_t>{0, 1, 2, 1, 2, 5}));
    EXPECT_EQ(vb.Header()->IndexCount, 6);
    EXPECT_EQ(vb.RemoveRedundantTris(const_cast<uint16_t*>(kept), 6), 6); // nothing to drop
    vb.Header()->VertexCount = 1;
    vb.Destroy();
    EXPECT_EQ(memxGetUsedMem(&pool_), 0);
}

TEST_F(VertexBufferTest, SkinnedBuffersSendTheirPackets) {
    // A skinned buffer's packet array holds the packets' addresses as 32-bit words.
    ConsolePtr<SSkinPacket> packets[2] = {CreateSkinPacket(3, 1, 1, &pool_),
                                          CreateSkinPacket(4, 2, 2, &pool_)};
    ASSERT_NE(packets[1], nullptr);
    EXPECT_EQ(SkinPacketGetSize(packets[1]), 32u + 48 + 16 + 16 + 16);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(packets[1]->mpHeader.get()),
              reinterpret_cast<uint8_t*>(packets[1].get()) + 32 + 48 + 16 + 16);
    // The bone entries are matrix numbers, so one packet can use matrices from anywhere in the
    // palette.
    packets[1]->mpHeader[1] = 5; // second bone: matrix 5
    CVertexBuffer vb;
    vb.Create(1, 0, VB_SKINNED, &pool_, "skin", 2, packets);
    ASSERT_NE(vb.Header(), nullptr);
    EXPECT_EQ(vb.Header()->IndexCount, 2);
    // Recorded into a list of its own: the program header first, then each packet.
    auto* at = static_cast<uint8_t*>(memxAllocate(64 * 16, "list", __FILE__, __LINE__, &pool_));
    CDMAListVif list = {};
    list.mStart = list.mWrite = hostUncachedAddr(at);
    list.mEnd = list.mStart + 64 * 16;
    // The call returns the list that was current before. It is put back after the drawing, as this
    // one is a local and must not stay current beyond the test.
    CDMAListVif* frame = CDMA::SetCurrentVifList(&list);
    bUploadFlags = UPLOAD_MODE;
    // DMA addresses name whole quadwords, so the palette needs 16-byte alignment. Eight matrices
    // keep index 5 in range.
    alignas(16) static sMTHMATRIX43 palette[8];
    vb.RenderSkin(palette);
    CDMA::SetCurrentVifList(frame);
    EXPECT_EQ(bUploadFlags, 0u);
    const uint32_t qws = (list.mWrite - list.mStart) / 16;
    // Two quadwords of program header, then 1 + bones + 3 + 1 for each packet: 2 + 6 + 7 = 15.
    // Each bone has one quadword of its own, a tag that refers to its matrix.
    EXPECT_EQ(qws, 2u + (1 + 1 + 3 + 1) + (1 + 2 + 3 + 1));
    // The second packet's second bone tag points at matrix 5 of the palette.
    EXPECT_EQ(word(at + 4, 10), hostAddr(palette) + 48 * 5);
    vb.Destroy(); // nothing: a skinned buffer's parts are its owner's
    EXPECT_NE(vb.pHeader, nullptr);
}

namespace {

class VertexBufferFrame : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        setNtsc();
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 1024 * 1024, 16);
    }
    void TearDown() override {
        // The flag is global and a test sets it, so it is cleared here, where a failed assertion
        // cannot skip it.
        bDrawTOC = 0;
        memxRelease(&pool_);
        GfxDeviceTest::TearDown();
    }
    // Draws one whole frame and returns its hash. The state is set anew each time, so two hashes
    // can differ only through the way the buffer is drawn.
    uint64_t Draw(CVertexBuffer& vb) {
        CRenderer::BeginScene();
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        CPS2_RenderState::SetRenderState(RS_PRMODE_TME, 0);
        CPS2_RenderState::FlushChanges();
        // With an identity matrix the vertex positions are screen-space positions already, so
        // coordinates within 0.5 of zero land around the middle of the screen.
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        CRenderer::SetRenderMode(eRM_TexClip);
        CRenderer::SetLocalToScreenMatrix(const_cast<float*>(identity));
        vb.Render(0);
        const GsFrame f = present();
        // A pixel inside the triangle must be lit; two blank frames would have equal hashes and
        // prove nothing.
        EXPECT_NE(f.at(320, 260), 0u);
        bGDMAInited = 0;
        return gsFrameHash(f);
    }
    sMEMX pool_{};
};

} // namespace

TEST_F(VertexBufferFrame, RecordedListAndDirectDrawGiveTheSameFrame) {
    CVertexBuffer vb;
    vb.Create(3, VB_POSITIONS | VB_COLOURS | VB_UVS, 0x60, &pool_, "test", 0, nullptr);
    const SVertex3 p[3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
    for (const SVertex3& v : p) {
        vb.AddVertex(v, 0, 0, 0x80C04020u, 0, 0, nullptr);
    }
    vb.Optimise(10.0f, 10.0f, "test");
    // Without a recorded list both draws would take the direct path, and comparing them would be
    // meaningless.
    ASSERT_NE(vb.pDisplayList, nullptr);
    const uint64_t called = Draw(vb);
    bDrawTOC = 1; // the screen-copy pass draws directly
    EXPECT_EQ(Draw(vb), called);
}
