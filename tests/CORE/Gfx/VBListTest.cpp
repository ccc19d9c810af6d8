/*
 * Queues vertex buffers on the global render list, renders them and reads the outcome back from
 * the VIF DMA list, where a drawn buffer leaves a call to its display list. Lit entries and shadow
 * or environment entries go into separate bucket arrays, sorted by map slot, and share one pool of
 * queued entries. Other tests call the level-of-detail measurement directly, go through the model
 * drawer that either queues or draws at once, or render a quad to pixels. List, entry counter and
 * mode flags are globals, so the fixtures that use them reset them before and after a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Gfx/GfxLightCache.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/BLib/Memx.h"
#include "Host/Gs/GsFrame.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "support/GfxDevice.h"
#include "support/GfxPoolScope.h"

namespace {

// Display lists the buffers "call": never run, only their addresses are looked at.
constexpr uint32_t kFakeLists = GFX_TEST_MEM + 0x80000;

// A buffer whose base and second display lists are told apart by address: n and 1000 + n.
struct FakeVB {
    SVBHeader header{};
    CVertexBuffer vb{};
    explicit FakeVB(int n = 0, uint16_t flags = 0) {
        header.RenderFlags = flags;
        header.VertexCount = 3;
        vb.pHeader = reinterpret_cast<uint8_t*>(&header);
        vb.pDisplayList = hostPtr(kFakeLists + 16 * uint32_t(n));
        vb.pDisplayList2 = hostPtr(kFakeLists + 16 * uint32_t(1000 + n));
    }
};

// Sets up a graphics context and three kinds of slot: textured, shadow map, and one with a
// description but no texture. A test calls mark() before the step it checks, so that events()
// reads just what the step added. Both use the current VIF list, which must not change in between.
class VBListTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        DV_Version_Type = 0;
        ASSERT_EQ(ctx_.Create(&pool_.pool_, 0, 640, 448, 0, 0, nullptr, 0, 0), 1);
        ctx_.BeginGfxTask();
        g_VBList.ClearList();
        giNextVB = 0;
        // An 8-bit 16 x 16 map gives the texture every textured slot of these tests shares.
        std::vector<uint8_t> pixels(256, 1), palette(1024, 0x80);
        sGDBMAP map{};
        map.width = 16;
        map.height = 16;
        map.format = 1;
        map.flags = 0x20;
        map.paletteEntrySize = 4;
        map.pixels = pixels.data();
        map.palette = palette.data();
        ASSERT_EQ(ps2_sys_BuildMapSlot(&textured_, &map, 1, 3), 1);
        // With the flag set the lists leave K alone; tests that want a measurement clear it.
        textured_.info->Flags |= MAPINFO_LOD_SET;
        shadowInfo_ = *textured_.info;
        shadowInfo_.Kind = MAPKIND_SHADOW;
        // The copies share the texture but own their descriptions, so a Kind changed in one does
        // not reach textured_.
        shadow_ = textured_;
        shadow_.info = &shadowInfo_;
        bareInfo_ = *textured_.info;
        bare_ = {};
        bare_.info = &bareInfo_; // a description but no texture
        // 255 stands for no bucket; index[0] refers to the lit buckets and index[1] to the
        // environment ones.
        bare_.index[0] = bare_.index[1] = 255;
    }
    void TearDown() override {
        // The queue holds pointers to slots and matrices of this fixture, so it is emptied before
        // they go away.
        g_VBList.ClearList();
        giNextVB = 0;
        if (pGfxContext == &ctx_) {
            ctx_.DestroyGfxContext();
        }
        GfxDeviceTest::TearDown();
    }
    SInstancedVB instance(FakeVB& v, PS2_MAPSLOT* slot, _GDB_DELMOR_MATERIAL* m = nullptr) {
        SInstancedVB i{};
        i.pVB = &v.vb;
        // The record points at the shared matrix_, so a later write to matrix_ changes what the
        // instances made here refer to.
        i.pMatrix = &matrix_;
        i.pMapSlot = slot;
        i.pMaterial = m;
        return i;
    }
    void mark() { mark_ = CDMA::mpCurrVifList->mWrite; }
    // What the list did since the mark: "call n" (base list of buffer n, second list 1000 + n),
    // "env f" (environment matrix with alpha f) and "gs REG=value ...".
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        // Both ends are DMA addresses and have to be turned into host pointers before the walk.
        const auto* w = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(mark_)));
        const auto* end =
            static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mpCurrVifList->mWrite)));
        while (w < end) {
            // A DMA tag takes 16 bytes: bits 28 to 30 of the first word are its kind, the low 16
            // bits the quadwords of data, and the second word an address. The last two words hold
            // VIF codes.
            const uint32_t id = (w[0] >> 28) & 7, qwc = w[0] & 0xFFFF;
            const uint32_t* data = w + 4;
            if (id == DMA_CALL) {
                // With 16 bytes per fake list, the address kFakeLists + 16048 gives 1003, the
                // second list of buffer 3.
                out.push_back("call " + std::to_string((w[1] - kFakeLists) / 16));
            } else if (id == DMA_CNT && qwc >= 3 && (data[3] >> 24) == 0x50 &&
                       (data[4] & 0x7FFF) == 1) {
                // A register packet is recognised by DIRECT (0x50) in the last word of the first
                // data quadword and a GIF tag with NLOOP 1 after it. NREG, the top four bits of
                // data[5], is then the number of A+D pairs.
                const uint32_t n = data[5] >> 28;
                std::string s = "gs";
                for (uint32_t i = 0; i < n; ++i) {
                    // Two quadwords come before the pairs: the VIF codes and the GIF tag. In a
                    // pair, words 0 and 1 are the value and word 2 is the register address.
                    const uint32_t* q = data + 8 + 4 * i;
                    char text[40];
                    std::snprintf(text, sizeof text, " %02X=%llX", q[2],
                                  (unsigned long long)q[0] | (unsigned long long)q[1] << 32);
                    s += text;
                }
                out.push_back(s);
            } else if (id == DMA_CNT && w[3] == vifUnpack(UNPACK_V4_32, 4, 6 | UNPACK_FLG)) {
                // The matrix is known by its unpack code, four V4-32 quadwords to address 6. Word
                // 12, the start of the last row, is printed as an integer, so a reflection of 0.5
                // shows as 64.
                out.push_back("env " + std::to_string(data[12]));
            }
            // CNT data follows its tag, so the walk jumps over it; after a call the next tag comes
            // at once.
            w = data + (id == DMA_CNT ? 4 * qwc : 0);
        }
        return out;
    }
    // Leaves out register packets, so tests of the drawing order do not depend on the render state
    // set between draws.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const std::string& e : events()) {
            if (e.rfind("call", 0) == 0 || e.rfind("env", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Declared before ctx_, which is created on it, so it is destroyed after the context.
    GfxPoolScope pool_;
    cGFXCONTEXT_PS2 ctx_;
    PS2_MAPSLOT textured_{}, shadow_{}, bare_{};
    PS2_MAPINFO shadowInfo_{}, bareInfo_{};
    sMTHMATRIX43 matrix_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}}};
    uint32_t mark_ = 0;
};

TEST_F(VBListTest, RenderWritesTheDepthPacketsWordForWord) {
    // Starting with depth writes masked forces a change, so the first packet has to carry ZBUF_1
    // with bit 32 clear. The list is empty, so what remains are the state changes around the
    // passes.
    CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] = 0x10000008Cull; // ZMSK set
    ctx_.SetWorldTransform(nullptr);
    mark();
    const uint32_t start = mark_;
    g_VBList.Render();
    // The three packets take 6, 5 and 5 quadwords with their tags, 64 words in total. A CNT of 5
    // means five data quadwords after the tag.
    const uint32_t expected[] = {
        // ZBUF_1 writes on, TEST_1 depth GEQUAL.
        0x10000005, 0, 0x10000000, 0,    // CNT 5, FLUSHE
        0, 0x11000000, 0, 0x50000003,    // FLUSH, DIRECT 3
        0x00008001, 0x20000000, 0xEE, 0, // NLOOP 1, EOP, NREG 2, A+D A+D
        0x8C, 0, 0x4E, 0,                //
        0x50000, 0, 0x47, 0,             //
        0, 0x11000000, 0, 0,             // NOP, FLUSH
        // ZBUF_1 masked.
        0x10000004, 0, 0x10000000, 0, 0, 0x11000000, 0, 0x50000002, 0x00008001, 0x10000000, 0xE, 0,
        0x8C, 1, 0x4E, 0, 0, 0x11000000, 0, 0,
        // ZBUF_1 writes on again.
        0x10000004, 0, 0x10000000, 0, 0, 0x11000000, 0, 0x50000002, 0x00008001, 0x10000000, 0xE, 0,
        0x8C, 0, 0x4E, 0, 0, 0x11000000, 0, 0};
    // An ASSERT, so that the comparison below does not run on output of another length.
    ASSERT_EQ(CDMA::mpCurrVifList->mWrite - start, sizeof expected);
    EXPECT_EQ(std::memcmp(hostPtr(hostResolveAddr(start)), expected, sizeof expected), 0);
}

TEST_F(VBListTest, BucketsDrawBaseThenShadowAndEnvironmentPassesMostRecentFirst) {
    FakeVB v1(1), v2(2), v3(3), v4(4), v5(5), v6(6), v7(7);
    _GDB_DELMOR_MATERIAL shiny{};
    shiny.Reflection = 0.5f;
    SInstancedVB i1 = instance(v1, &textured_), i2 = instance(v2, nullptr),
                 i3 = instance(v3, &bare_), i4 = instance(v4, &textured_),
                 i5 = instance(v5, &shadow_), i6 = instance(v6, &textured_, &shiny),
                 i7 = instance(v7, &textured_);
    g_VBList.AddVBToList(&i1);
    g_VBList.AddVBToList(&i2);
    g_VBList.AddVBToList(&i3);
    g_VBList.AddMatVBToList(&i4);
    g_VBList.AddShVBToList(&i5);
    g_VBList.AddEnvVBToList(&i6);
    g_VBList.AddEnvVBToList(&i7); // no material: no environment pass
    EXPECT_EQ(g_VBList.LitCount, 2) << "a null slot and a slot without texture share a bucket";
    EXPECT_EQ(g_VBList.EnvCount, 2);
    EXPECT_EQ(textured_.index[0], 0);
    // The shadow slot took environment bucket 0 first. The two index fields are independent, so
    // textured_ sits in lit bucket 0 at the same time.
    EXPECT_EQ(textured_.index[1], 1);
    mark();
    g_VBList.Render();
    // Lit bucket 0 holds v1 and v4, bucket 1 holds v2 and v3, and each is walked from its newest
    // entry: 4, 1, 3, 2. In the environment buckets the shadow slot came first and draws its
    // second list, 1005. Of the textured slot's two entries v7 is skipped, and v6 gets a matrix
    // with alpha 0.5 x 128 = 64 before its call.
    const std::vector<std::string> want = {"call 4",    "call 1", "call 3", "call 2",
                                           "call 1005", "env 64", "call 6"};
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(giNextVB, 0);
    EXPECT_EQ(g_VBList.LitCount + g_VBList.EnvCount, 0);
    // Rendering has to give the slots back their no-bucket mark, or a later add could look into a
    // bucket that is no longer theirs.
    EXPECT_EQ(textured_.index[0], 255);
    EXPECT_EQ(textured_.index[1], 255);
    EXPECT_EQ(shadow_.index[1], 255);
    EXPECT_EQ(CRenderer::meMode, eRM_TexClip);
}

TEST_F(VBListTest, The129thSlotRendersTheFirst128Buckets) {
    // A bucket belongs to a slot's address, not to its texture, so each of these copies takes a
    // bucket of its own.
    std::vector<PS2_MAPSLOT> slots(kVBListBuckets + 1, textured_);
    std::vector<FakeVB> vbs;
    // Each FakeVB points at its own header. Growing the vector would move the elements and leave
    // these pointers on freed memory, so room is reserved first.
    vbs.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        vbs.emplace_back(int(i));
    }
    mark();
    for (int i = 0; i < kVBListBuckets; ++i) {
        SInstancedVB in = instance(vbs[i], &slots[i]);
        g_VBList.AddVBToList(&in);
    }
    EXPECT_TRUE(calls().empty());
    SInstancedVB last = instance(vbs[kVBListBuckets], &slots[kVBListBuckets]);
    // With no bucket free, the add first renders the queue and then starts again, which puts the
    // new slot in bucket 0.
    g_VBList.AddVBToList(&last);
    const std::vector<std::string> drawn = calls();
    ASSERT_EQ(drawn.size(), size_t(kVBListBuckets));
    EXPECT_EQ(drawn.front(), "call 0");
    EXPECT_EQ(drawn.back(), "call 127");
    EXPECT_EQ(g_VBList.LitCount, 1);
    EXPECT_EQ(giNextVB, 1);
    EXPECT_EQ(slots[kVBListBuckets].index[0], 0);
    EXPECT_EQ(slots[0].index[0], 255);
}

TEST_F(VBListTest, The1025thInstanceRendersTheQueueAndIsQueuedAlone) {
    FakeVB v(9);
    SInstancedVB in = instance(v, &textured_);
    // The same slot goes into the same bucket again and again, so it is the pool of entries that
    // fills up here and not the buckets.
    for (int i = 0; i < kVBListEntries; ++i) {
        g_VBList.AddVBToList(&in);
    }
    mark();
    EXPECT_TRUE(calls().empty());
    // This add draws the 1024 queued entries, resets the pool and then queues its own instance,
    // the single entry left.
    g_VBList.AddVBToList(&in);
    EXPECT_EQ(calls().size(), size_t(kVBListEntries));
    EXPECT_EQ(giNextVB, 1);
    EXPECT_EQ(g_VBList.LitCount, 1);
    EXPECT_EQ(g_VBList.Lit[0].Count, 1);
    EXPECT_EQ(g_VBList.Lit[0].pSlot, &textured_);
}

TEST_F(VBListTest, ClearedListTrustsNoStaleBucketIndexOfASlot) {
    // Copied before the first add, so it does not carry the bucket index that textured_ is about
    // to get.
    PS2_MAPSLOT other = textured_;
    FakeVB a(1), b(2);
    SInstancedVB ia = instance(a, &textured_), ib = instance(b, &other);
    g_VBList.AddVBToList(&ia);
    g_VBList.ClearList();
    g_VBList.AddVBToList(&ib); // takes bucket 0 again
    // textured_ may still carry index 0 from before the clear, while bucket 0 now belongs to the
    // other slot. The list must compare the bucket's slot as well; trusting the index would put
    // both instances in one bucket and leave LitCount at 1.
    g_VBList.AddVBToList(&ia);
    EXPECT_EQ(g_VBList.LitCount, 2);
    mark();
    g_VBList.Render();
    EXPECT_EQ(calls(), (std::vector<std::string>{"call 2", "call 1"}));
}

TEST_F(VBListTest, AReusedEntryKeepsNoMaterialOfItsLastUse) {
    FakeVB v(1), w(2);
    {
        // The material dies with this block, so a pointer to it kept in the entry would dangle.
        _GDB_DELMOR_MATERIAL shiny{};
        shiny.Reflection = 1.0f;
        SInstancedVB in = instance(v, &textured_, &shiny);
        g_VBList.AddEnvVBToList(&in);
        g_VBList.Render();
    }
    // Shadow-map instances bring only buffer and matrix: on a slot that is no shadow map the
    // environment pass must find no material to draw with.
    SInstancedVB sh = instance(w, &textured_);
    // Render set the entry counter back to 0, so this add reuses the entry that held the shiny
    // material.
    g_VBList.AddShVBToList(&sh);
    mark();
    g_VBList.Render();
    EXPECT_TRUE(calls().empty());
}

TEST_F(VBListTest, EachAddCopiesItsFieldsSoCallersMayReuseTheirRecords) {
    FakeVB v(1);
    _GDB_DELMOR_MATERIAL mat{};
    GFX_LIGHT_CACHE cache{};
    struct QEN_OBJECT_DELMORMESH mesh {};
    using Add = void (CVBList::*)(SInstancedVB*);
    // Which list the add uses, whether it copies the matrix, and whether it takes over material,
    // light cache and mesh.
    struct Case {
        Add add;
        bool env, matrix, lights;
    } cases[] = {{&CVBList::AddLitVBToList, false, true, true},
                 {&CVBList::AddEnvVBToList, true, true, true},
                 {&CVBList::AddMatVBToList, false, true, false},
                 {&CVBList::AddVBToList, false, false, false},
                 {&CVBList::AddShVBToList, true, false, false}};
    for (const Case& c : cases) {
        SInstancedVB in = instance(v, &textured_, &mat);
        in.pLightCache = &cache;
        in.pMesh = &mesh;
        (g_VBList.*c.add)(&in);
        matrix_.m[3][0] = 99.0f; // the caller moves on at once
        // Each round ends with Render, so the next add gets entry 0 again.
        const SQueuedVB& e = gVB[0];
        EXPECT_EQ((c.env ? g_VBList.Env : g_VBList.Lit)[0].pHead, &e);
        EXPECT_EQ(e.pVB, &v.vb);
        // pMatrix keeps the caller's address even when the matrix was copied.
        EXPECT_EQ(e.pMatrix, &matrix_);
        // The copy keeps the 5 from before the caller's write of 99. An add that takes no copy
        // leaves zeros, even though an earlier round had filled the same entry.
        EXPECT_EQ(e.MatrixCopy.m[3][0], c.matrix ? 5.0f : 0.0f);
        EXPECT_EQ(e.pMaterial, c.lights ? &mat : nullptr);
        EXPECT_EQ(e.pLightCache, c.lights ? &cache : nullptr);
        EXPECT_EQ(e.pMesh, c.lights ? &mesh : nullptr);
        matrix_.m[3][0] = 5.0f;
        g_VBList.Render();
    }
}

TEST_F(VBListTest, GetIVBHandsOutAClearedEntryOfTheSlotsLitBucket) {
    FakeVB v(3, VB_INSTANCED);
    // The entry is already linked into the lit bucket, so the caller fills it in place, with the
    // matrix by value, and no add follows.
    SInstancedVB* e = g_VBList.GetIVB(&textured_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pMaterial, nullptr);
    EXPECT_EQ(e->pLightCache, nullptr);
    e->pVB = &v.vb;
    e->MatrixCopy = matrix_;
    EXPECT_EQ(g_VBList.Lit[0].pSlot, &textured_);
    mark();
    g_VBList.Render();
    EXPECT_EQ(calls(), (std::vector<std::string>{"call 3"}));
}

// Level-of-detail measurement on a 256 x 256 texture.
class KandLTest : public ::testing::Test {
protected:
    // K and L start at values that no measurement here gives, so a slot left untouched can be told
    // from a measured one.
    void SetUp() override {
        header_.width = 256;
        header_.height = 256;
        texture_.mpHeader = &header_;
        info_.Kind = MAPKIND_NORMAL;
        slot_.info = &info_;
        slot_.texture = &texture_;
        slot_.K = 99.0f;
        slot_.L = 7;
    }
    // One triangle of world area 0.5 x scale^2 whose texture area is
    // 0.5 x ((du + 1) (dv + 1) - 1), du and dv in texels.
    void measure(int du, int dv, float scale = 1.0f) {
        // UVs count 1/256 of the texture, so on this 256 x 256 header one unit is one texel. With
        // du 1, dv 28 and scale 1 the ratio is (2 x 29 - 1) / 1 = 57.
        SVertex3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        SUV uv[3] = {{0, 0}, {int16_t(du), 0}, {0, int16_t(dv)}};
        CalculateKandL(&slot_, p, uv, 3, scale, scale, 1.0f);
    }
    STexHeader header_{};
    CPS2_Texture texture_{};
    PS2_MAPINFO info_{};
    PS2_MAPSLOT slot_{};
};

TEST_F(KandLTest, AreaRatioMapsToTheLevelOfDetailTable) {
    // The table runs through -8 at ratio 2, -4 at 57 and -3 at 650, with straight lines in
    // between: ratio 29 gives -8 + 27 / 55 x 4 = -6.036. A ratio below 2 stays at -8.
    struct Case {
        int du, dv;
        float scale, lod;
    } cases[] = {
        {1, 28, 1.0f, -4.0f},      // ratio 57
        {2, 216, 1.0f, -3.0f},     // ratio 650
        {1, 14, 1.0f, -6.036364f}, // ratio 29: between 2 and 57
        {1, 1, 1.3f, -8.0f},       // ratio 3 / 1.69 = 1.78
        {9, 9, 1.0f, -3.0f},       // ratio 99 is past 57
    };
    for (const Case& c : cases) {
        // Clearing the flag starts a new average; otherwise the rows would be averaged together
        // and lodCount would grow.
        info_.Flags = 0;
        measure(c.du, c.dv, c.scale);
        if (c.du == 9) {
            // 99: -4 + (99 - 57) / (650 - 57)
            EXPECT_NEAR(slot_.K, -4.0f + 42.0f / 593.0f, 1e-5f);
        } else {
            EXPECT_NEAR(slot_.K, c.lod, 1e-5f) << c.du << " " << c.dv;
        }
        EXPECT_EQ(slot_.lodCount, 1u);
        EXPECT_EQ(slot_.L, 0);
        EXPECT_TRUE(info_.Flags & MAPINFO_LOD_SET);
    }
}

TEST_F(KandLTest, TinyAreasDoNotCountAndMeasuringAgainContinuesTheAverage) {
    measure(0, 0); // texture area 0
    // The triangle is left out of the average, yet the texture counts as measured: K goes from 99
    // to 0 and the flag is set.
    EXPECT_EQ(slot_.lodCount, 0u);
    EXPECT_EQ(slot_.K, 0.0f);
    EXPECT_TRUE(info_.Flags & MAPINFO_LOD_SET);
    measure(1, 28, 0.01f); // world area 0.00005
    EXPECT_EQ(slot_.lodCount, 0u);
    measure(1, 28);
    measure(2, 216);
    EXPECT_EQ(slot_.lodCount, 2u);
    // The flag is still set from the first call, so these two measurements join one average: (-4 -
    // 3) / 2 = -3.5.
    EXPECT_FLOAT_EQ(slot_.K, -3.5f);
    info_.Flags = 0; // a rebuilt texture starts over
    measure(1, 28);
    EXPECT_EQ(slot_.lodCount, 1u);
    EXPECT_FLOAT_EQ(slot_.K, -4.0f);
}

TEST_F(KandLTest, StripRestartSkipsTheTrianglesAcrossItAndTheWalkStopsAtTheEnd) {
    // A set lowest bit in z marks the strip restart. The bit pattern 1 is a tiny float, so the
    // vertex practically stays in the plane of the others.
    float marked;
    const uint32_t one = 1;
    std::memcpy(&marked, &one, 4);
    SVertex3 p[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, marked}, {0, 2, 0}, {1, 2, 0}};
    SUV uv[6];
    for (int i = 0; i < 6; ++i) {
        uv[i] = {int16_t(p[i].x * 256), int16_t(p[i].y * 256)};
    }
    CalculateKandL(&slot_, p, uv, 6, 1, 1, 1);
    // Of the strip's triangles 012, 123, 234 and 345, the mark on vertex 3 removes 123 and 234.
    // With five vertices 345 goes as well, and without the mark all four count.
    EXPECT_EQ(slot_.lodCount, 2u);
    info_.Flags = 0;
    CalculateKandL(&slot_, p, uv, 5, 1, 1, 1); // (3, 4, 5) lies past the end
    EXPECT_EQ(slot_.lodCount, 1u);
    info_.Flags = 0;
    p[3].z = 0;
    CalculateKandL(&slot_, p, uv, 6, 1, 1, 1);
    EXPECT_EQ(slot_.lodCount, 4u);
}

TEST_F(KandLTest, ASlotWithoutTextureIsLeftAlone) {
    slot_.texture = nullptr;
    measure(1, 28);
    // K still has its value from SetUp: with no texture to measure, neither the slot nor the flag
    // may be written.
    EXPECT_EQ(slot_.K, 99.0f);
    EXPECT_FALSE(info_.Flags & MAPINFO_LOD_SET);
}

TEST_F(VBListTest, ListsMeasureATextureOnceAndNeverShadowOrEnvironmentMaps) {
    SVertex3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    SUV uv[3] = {{0, 0}, {1, 0}, {0, 28}}; // on 16 x 16 texels: ratio 1.92, -8
    FakeVB v(1);
    v.header.Components = VB_POSITIONS | VB_UVS;
    v.vb.pPositions = p;
    v.vb.pUVs = uv;
    SInstancedVB in = instance(v, &textured_);
    struct Case {
        uint8_t kind, flags;
        bool measured;
    } cases[] = {{MAPKIND_NORMAL, 0, true},
                 {MAPKIND_NORMAL, MAPINFO_LOD_SET, false},
                 {MAPKIND_SHADOW, 0, false},
                 {MAPKIND_ADDITIVE, 0, false}};
    for (const Case& c : cases) {
        textured_.info->Kind = c.kind;
        textured_.info->Flags = c.flags;
        textured_.K = 42.0f;
        textured_.lodCount = 0;
        g_VBList.AddVBToList(&in);
        g_VBList.Render();
        EXPECT_EQ(textured_.lodCount, c.measured ? 1u : 0u) << int(c.kind);
        // A slot whose flag was already set keeps its 42. Shadow and additive maps get the fixed K
        // of -5 and stay unflagged.
        EXPECT_EQ(textured_.K, c.flags ? 42.0f : (c.measured ? -8.0f : -5.0f));
        EXPECT_EQ(bool(textured_.info->Flags & MAPINFO_LOD_SET), c.measured || c.flags);
    }
}

// The model drawer's entry on one instance: a model of the given file hash, a material of
// the textured slot with (or without) an environment slot.
class MeDrawTest : public VBListTest {
protected:
    void SetUp() override {
        VBListTest::SetUp();
        // The environment slot needs a description of its own: the draw marks it additive, and a
        // shared one would change textured_ too.
        envInfo_ = *textured_.info;
        envInfo_.Kind = MAPKIND_NORMAL;
        env_ = textured_;
        env_.info = &envInfo_;
        // The drawer reaches the file hash through mesh, scene and entry, so the three have to be
        // linked.
        scene_.pEntry = &entry_;
        mesh_.pScene = &scene_;
        entry_.nameHash = kEnvModel;
        mat_.Opacity = 127.0f;
        mat_.Reflection = 0.25f;
        material_ = {&textured_, &env_};
        in_ = instance(vb_, &textured_, &mat_);
        in_.pLightCache = &cache_;
        // 0 makes the drawer draw at once, 1 makes it queue on the list.
        gbIs3DStage = 0;
        bDrawTOC = 0;
    }
    void TearDown() override {
        // These globals outlive the fixture; left at 1, they would change how later tests draw.
        gbIs3DStage = 0;
        bDrawTOC = 0;
        VBListTest::TearDown();
    }
    bool sawTexa() const {
        for (const std::string& e : events()) {
            // TEXA is register 3B, with both of its alpha values 0x80, at bits 0 and 32. The whole
            // string is compared, so a packet with further registers does not match.
            if (e == "gs 3B=8000000080") {
                return true;
            }
        }
        return false;
    }
    static constexpr uint32_t kEnvModel = 0x17321B92;
    FakeVB vb_{1, VB_LIT};
    sGDBENTRIE entry_{};
    _GDB_DELMOR_SCENE scene_{};
    struct QEN_OBJECT_DELMORMESH mesh_ {};
    _GDB_DELMOR_MATERIAL mat_{};
    GFX_LIGHT_CACHE cache_{};
    PS2_MAPINFO envInfo_{};
    PS2_MAPSLOT env_{};
    sMaterial material_{};
    SInstancedVB in_{};
};

TEST_F(MeDrawTest, EnvironmentPassOnlyForItsModelAReflectionAndATexturedSlot) {
    // The first row meets the three conditions; each later row takes one of them away.
    struct Case {
        uint32_t hash;
        float reflection;
        bool envSlot;
        bool pass;
    } cases[] = {{kEnvModel, 0.25f, true, true},
                 {kEnvModel + 1, 0.25f, true, false},
                 {kEnvModel, 0.0f, true, false},
                 {kEnvModel, 0.25f, false, false}};
    for (const Case& c : cases) {
        entry_.nameHash = c.hash;
        mat_.Reflection = c.reflection;
        material_.pEnvSlot = c.envSlot ? &env_ : nullptr;
        // Queued in the 3D stage: a second, environment entry.
        gbIs3DStage = 1;
        EXPECT_EQ(meDrawIndexedPrimitive(&material_, &mesh_, &in_, true), 0);
        EXPECT_EQ(g_VBList.LitCount, 1);
        EXPECT_EQ(g_VBList.EnvCount, c.pass ? 1 : 0) << std::hex << c.hash << c.reflection;
        // The instance must still name the main slot, although a second entry with the environment
        // slot was queued from it.
        EXPECT_EQ(in_.pMapSlot, &textured_);
        EXPECT_EQ(in_.pMesh, &mesh_);
        mark();
        g_VBList.Render();
        // Both passes call the base list of buffer 1; a reflection of 0.25 becomes 0.25 x 128 =
        // 32.
        EXPECT_EQ(calls(), c.pass ? (std::vector<std::string>{"call 1", "env 32", "call 1"})
                                  : (std::vector<std::string>{"call 1"}));
        // Drawn at once: the same passes, the environment one behind its TEXA.
        gbIs3DStage = 0;
        mark();
        meDrawIndexedPrimitive(&material_, &mesh_, &in_, true);
        EXPECT_EQ(calls(), c.pass ? (std::vector<std::string>{"call 1", "env 32", "call 1"})
                                  : (std::vector<std::string>{"call 1"}));
        EXPECT_EQ(sawTexa(), c.pass);
        EXPECT_EQ(CRenderer::meMode, eRM_TexClip);
    }
    EXPECT_EQ(envInfo_.Kind, MAPKIND_ADDITIVE) << "an environment texture is marked as such";
}

TEST_F(MeDrawTest, ScreenCopyPassBindsNothingDrawsNoEnvironmentAndUsesFixedLights) {
    bDrawTOC = 1;
    // Binding no slot first gives the check below its meaning: had the drawer bound textured_,
    // pGMapPrevSlot would point to it.
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
    mark();
    meDrawIndexedPrimitive(&material_, &mesh_, &in_, false);
    EXPECT_EQ(pGMapPrevSlot, nullptr) << "the grabbed frame stays bound";
    EXPECT_FALSE(sawTexa());
    // The material's opacity is 127 and the light cache is empty, so this value and the lights
    // below come from the pass itself.
    EXPECT_EQ(CRenderer::fGMaterialAlpha, 126.0f);
    EXPECT_EQ(CRenderer::aLights[0].mfDir[0], 12.7f);
    EXPECT_EQ(CRenderer::aLights[0].mfIntensity, 0.1f);
    EXPECT_EQ(CRenderer::aLights[3].mfColour[2], 1.0f);
    EXPECT_EQ(CRenderer::aLights[3].mfDir[1], 0.0f);
}

TEST_F(MeDrawTest, SkinnedBufferDrawnAtOnceKeepsTheLightsAlreadySet) {
    FakeVB skinned(2, VB_SKINNED | VB_LIT);
    in_.pVB = &skinned.vb;
    // Marker values that neither the material nor the empty light cache supplies; they would be
    // overwritten if the drawer set up lights for this buffer.
    CRenderer::aLights[0].mfColour[0] = 77.0f;
    CRenderer::fGMaterialAlpha = 5.0f;
    meDrawIndexedPrimitive(&material_, &mesh_, &in_, true);
    EXPECT_EQ(CRenderer::aLights[0].mfColour[0], 77.0f);
    EXPECT_EQ(CRenderer::fGMaterialAlpha, 5.0f);
    EXPECT_EQ(CRenderer::meMode, eRM_TexClip);
    EXPECT_EQ(pGMapPrevSlot, &textured_);
}

TEST_F(MeDrawTest, TextureMeasuredOnceAtTheInstanceScale) {
    // Ratio 57 on 16 x 16 texels at scale 1.
    SVertex3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    SUV uv[3] = {{0, 0}, {16, 0}, {0, 448}};
    vb_.header.Components = VB_POSITIONS | VB_UVS;
    vb_.vb.pPositions = p;
    vb_.vb.pUVs = uv;
    gbIs3DStage = 1;
    sMTHMATRIX43 doubled{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}}};
    struct Case {
        sMTHMATRIX43* matrix;
        int16_t dv;
        float lod;
    } cases[] = {
        {nullptr, 448, -4.0f},
        {&doubled, 448, -8.0f + 12.25f / 55.0f * 4.0f}, // world area x4: ratio 14.25
        {nullptr, 0, -5.0f},                            // nothing measurable: K 0 becomes -5
    };
    for (const Case& c : cases) {
        textured_.info->Flags = 0;
        in_.pMatrix = c.matrix;
        uv[2].v = c.dv;
        // With dv 0 the horizontal edge has to go too: du 1 alone would still give a texture
        // factor of 2 x 1 - 1 = 1.
        uv[1].u = c.dv ? 16 : 0;
        meDrawIndexedPrimitive(&material_, &mesh_, &in_, true);
        EXPECT_NEAR(textured_.K, c.lod, 1e-5f);
        // An arbitrary K shows whether the second draw measures again.
        textured_.K = 3.0f;
        meDrawIndexedPrimitive(&material_, &mesh_, &in_, true);
        EXPECT_EQ(textured_.K, 3.0f) << "measured once";
        g_VBList.Render();
    }
    // p and uv end with this test while vb_ lives on in the fixture, so the pointers are taken
    // back.
    vb_.vb.pPositions = nullptr;
    vb_.vb.pUVs = nullptr;
}

// A lit quad drawn through the lists, the renderer's lit program and the software GS, with an
// identity view so that the quad covers the middle of the screen.
class LitQuadFrame : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        setNtsc();
        // The vertex buffer is created on this pool, which therefore has to exist before Create
        // and last until Destroy.
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 1024 * 1024, 16);
        g_VBList.ClearList();
        giNextVB = 0;
        CViewSystem::Current() = CView();
    }
    void TearDown() override {
        g_VBList.ClearList();
        giNextVB = 0;
        memxRelease(&pool_);
        GfxDeviceTest::TearDown();
    }
    sMEMX pool_{};
};

TEST_F(LitQuadFrame, PixelColourIsTheCachesAmbientPlusItsLightFacingTheQuad) {
    CVertexBuffer vb;
    vb.Create(6, VB_POSITIONS | VB_NORMALS | VB_UVS, VB_LIT | VB_INSTANCED, &pool_, "quad", 0,
              nullptr);
    // Two triangles that share a diagonal, both wound so that they face +z like the normal.
    const SVertex3 corners[6] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0},
                                 {0.5f, -0.5f, 0},  {0.5f, 0.5f, 0},  {-0.5f, 0.5f, 0}};
    const MTH_VECTOR3 normal{0, 0, 1};
    for (const SVertex3& c : corners) {
        vb.AddVertex(c, 0, 0, 0, 0, 0, &normal);
    }
    // Optimise has to leave a display list, which rendering calls later; without one the test
    // stops here.
    vb.Optimise(1.0f, 1.0f, "quad");
    ASSERT_NE(vb.pDisplayList, nullptr);

    sQENOBJ_LIGHT light{};
    light.Color[0] = 100;
    light.Color[1] = 60;
    light.Color[2] = 20;
    GFX_LIGHT_CACHE cache{};
    cache.Ambient[0] = 0.1f;
    cache.Ambient[1] = 0.2f;
    cache.Ambient[2] = 0.3f;
    // The direction equals the quad's normal, so the light counts in full.
    cache.Lights[0] = {&light, 1.0f, {0, 0, 1}};
    _GDB_DELMOR_MATERIAL mat{};
    mat.Ambient = {1, 1, 1};
    mat.Diffuse = {1, 1, 1};
    mat.Opacity = 127.0f;
    sMTHMATRIX43 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    SInstancedVB in{};
    in.pVB = &vb;
    in.pMatrix = &identity;
    in.pMaterial = &mat;
    in.pLightCache = &cache;

    CRenderer::BeginScene();
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
    // Texturing is switched off and flushed before the list renders, so the lit colour alone
    // decides the pixels.
    CPS2_RenderState::SetRenderState(RS_PRMODE_TME, 0);
    CPS2_RenderState::FlushChanges();
    g_VBList.AddLitVBToList(&in);
    g_VBList.Render();
    const GsFrame f = present();
    bGDMAInited = 0;

    // Untextured, no self-illumination: ambient = cache ambient + 0.05 of the diffuse colour,
    // scaled to 255; the light facing the normal (127) adds half its colour byte. The 16-bit
    // display dithers, so a 4 x 4 block is averaged.
    for (int ch = 0; ch < 3; ++ch) {
        // Channel 0 gives (0.1 + 0.05) x 255 + 100 x 0.5 = 88.25. The other two give 93.75 and
        // 99.25, so none reaches the cap of 128.
        const float expected =
            std::min(128.0f, (cache.Ambient[ch] + 0.05f) * 255.0f + light.Color[ch] * 0.5f);
        float sum = 0;
        for (int y = 224; y < 228; ++y) {
            for (int x = 320; x < 324; ++x) {
                // The shift is done before the mask: channel 0 sits in bits 16 to 23 of the pixel,
                // channel 2 in the lowest byte.
                sum += float(f.at(x, y) >> (16 - 8 * ch) & 0xFF);
            }
        }
        EXPECT_NEAR(sum / 16.0f, expected, 6.0) << "channel " << ch;
    }
    // Destroyed here, before TearDown releases the pool it was created on.
    vb.Destroy();
}

} // namespace
