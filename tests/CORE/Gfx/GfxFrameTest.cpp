/*
 * Runs whole frames on a context whose model and text drawing is replaced by recording, and checks
 * what each stage appends to the VIF list. A frame starts with BeginGfxTask; the sorter, the 2D
 * list, the after-scene pass and the flip are then driven separately. Most tests fill a queue, set
 * a mark at the list's write position, run a stage and compare the decoded events after the mark,
 * where "47=50000" means register 0x47 written with that hex value. The order of events matters as
 * much as their content, since register state applies to whatever is drawn after it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/MemFrame.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Interrupts.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "CORE/Qen/Qen.h"
#include "ContextFixture.h"
#include "ListEvents.h"
#include "Host/Gs/GsRegs.h"
#include "support/TraceRecorder.h"

namespace {

// A platform context that records the models and texts it is asked to draw.
class RecordingContext : public cGFXCONTEXT_PS2 {
public:
    std::vector<std::string> drawn;
    // The suffix records whether bDrawTOC was set during the call, which tells draws of the
    // after-scene pass from ordinary ones.
    int DrawDelMorMesh(sQENOBJECT* object) override {
        drawn.push_back("model " + std::to_string(object->UID) + (bDrawTOC ? " toc" : ""));
        return 1;
    }
    // The last two digits are the horizontal and vertical justification, so "07 FPS at 40,20 00"
    // has 0 for both.
    int TextOutG(const char* text, int x, int y, GFX_TEXT_JUSTIF h, GFX_TEXT_JUSTIF v) override {
        drawn.push_back(std::string(text) + " at " + std::to_string(x) + "," + std::to_string(y) +
                        " " + std::to_string(int(h)) + std::to_string(int(v)));
        return 1;
    }
};

// A context with its frame begun; events() tells what the list got since mark().
class FrameTest : public ContextTestOf<RecordingContext> {
protected:
    // The order counts: the context must exist before a frame can begin, and the mark comes last
    // so that the writes of BeginGfxTask stay out of each test's events.
    void SetUp() override {
        ContextTestOf::SetUp();
        create();
        ctx_.BeginGfxTask();
        mark();
    }
    void mark() { mark_ = CDMA::mpCurrVifList->mWrite; }
    std::vector<std::string> events() const { return listEvents(mark_); }
    // Only the faces and the writes of one register.
    std::vector<std::string> facesAnd(const char* reg) const {
        return listEventsOf(mark_, {"face", reg});
    }
    // A face of the pool with its id in the first vertex's x.
    Def_PS2_ALPHAFACE* face(int id, int count = 3, uint16_t flags = 0, uint8_t slot = 5) {
        // Takes the next free face of the frame's pool, which BeginGfxTask has emptied. All four
        // vertices are filled whatever the count, so a triangle and a quad differ in Count alone.
        Def_PS2_ALPHAFACE& f = pPS2Context->AlphaFaces[pPS2Context->AlphaFaceCount++];
        f = {};
        for (int i = 0; i < 4; ++i) {
            f.Vertices[i].Position = {float(id), float(i), 10.0f};
        }
        f.Count = uint8_t(count);
        f.Flags = flags;
        f.MapSlot = slot;
        return &f;
    }
    void add(float depth, Def_PS2_ALPHAFACE* f) {
        // A null callback marks the item as a face; its address then travels as a 32-bit value in
        // the first argument. With a callback the same argument is handed to that function.
        pPS2Context->AlphaSorter.AddItem(depth, nullptr, hostAddr(f), 0);
    }
    static void callback(unsigned int a, unsigned int) {
        // A write of its own in the list shows where the callback ran.
        CDMA::EnsureRoom(6);
        CDMA::AddRegBlock(1);
        CDMA::AddReg(GS_FOGCOL, a);
    }

    uint32_t mark_ = 0;
    // Its content is not used: a map slot counts as filled once its info pointer is set.
    PS2_MAPINFO info_{};
};

TEST_F(FrameTest, SorterDrawsFarToNearFacesNewestFirstCallbacksOldestFirstAfterThem) {
    // Slot 5 is the default of face(). A face with slot 255 takes its map from SpareMapSlot
    // instead, so that one needs an info too.
    pPS2Context->MapSlots[5].info = &info_;
    pPS2Context->SpareMapSlot.info = &info_;
    auto& sorter = pPS2Context->AlphaSorter;
    add(500.0f, face(1));
    add(500.0f, face(2));
    sorter.AddItem(500.0f, callback, 0xC1, 0);
    sorter.AddItem(500.0f, callback, 0xC2, 0);
    add(1000.0f, face(3, 4, 1)); // no depth test
    add(5000.0f, face(4, 3, 0, 255));
    add(-3.0f, face(5));
    // Depths outside the range must still land in a bucket. NaN joins -3 in the nearest one and
    // infinity joins 5000 in the farthest, as the expected order shows: 7 before 4, and 6 before
    // 5, newest first in both.
    add(std::numeric_limits<float>::quiet_NaN(), face(6));
    add(std::numeric_limits<float>::infinity(), face(7));
    add(50.0f, face(8, 3, 0, 6)); // empty slot: skipped
    add(0.56f, face(9));          // bucket 1, drawn before bucket 0
    TraceRecorder trace;
    add(60.0f, face(10, 5)); // neither triangle nor quad
    sorter.Process();
    // The depth test is switched off just for face 3 and back on after it. Buckets 1 and 0 are
    // drawn under a TEST value of their own. Faces 8 and 10 leave no trace here: one has an empty
    // map slot, the other five vertices.
    EXPECT_EQ(facesAnd("47="),
              (std::vector<std::string>{"47=50000", "face 7 3", "face 4 3", "47=30000", "face 3 4",
                                        "47=50000", "face 2 3", "face 1 3", "47=5370B", "face 9 3",
                                        "face 6 3", "face 5 3", "47=50000", "47=30000",
                                        "47=50000"})); // the flares' state and back
    std::vector<std::string> fog;
    for (const std::string& e : events()) {
        if (e.rfind("3D=", 0) == 0) {
            fog.push_back(e);
        }
    }
    EXPECT_EQ(fog, (std::vector<std::string>{"3D=C1", "3D=C2"}));
    EXPECT_TRUE(trace.contains("Wrong number of vertices (5)"));
}

TEST_F(FrameTest, SorterWritesItsStatesEvenWhenEmptyAndDropsTheSurplus) {
    auto& sorter = pPS2Context->AlphaSorter;
    sorter.Process();
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] & ~(1ull << 32);
    char on[32], off[32];
    std::snprintf(on, sizeof on, "4E=%llX", (unsigned long long)zbuf);
    std::snprintf(off, sizeof off, "4E=%llX", (unsigned long long)(zbuf | 1ull << 32));
    // Then the flares, none: their states are written all the same.
    EXPECT_EQ(events(), (std::vector<std::string>{"47=50000", off, on, "47=50000", off, "47=30000",
                                                  on, "47=50000"}));

    // Static because the sorter takes a plain function pointer: a lambda converts to one only if
    // it captures nothing, so the counter cannot be a captured local.
    static int calls;
    calls = 0;
    auto count = [](unsigned int, unsigned int) { ++calls; };
    for (int frame = 0; frame < 2; ++frame) {
        // One item more than the 1792 the sorter holds. The second round gets all 1792 places
        // again, which shows that Process empties the queue.
        for (int i = 0; i < 1793; ++i) {
            sorter.AddItem(float(i), count, 0, 0);
        }
        sorter.Process();
        EXPECT_EQ(calls, 1792 * (frame + 1));
    }

    // Without a pool nothing is queued and nothing breaks.
    CAlphaSorter bare;
    bare.AddItem(1.0f, count, 0, 0);
    bare.Process();
    EXPECT_EQ(calls, 2 * 1792);
    sMEMX tiny{};
    // 4096 bytes are too few for the sorter's storage, so Initialise leaves it without a pool.
    // Adding, processing and freeing must then all do nothing.
    memxInitialize(&tiny, hostMainMemory() + 13 * 1024 * 1024, 4096, 16);
    bare.Initialise(&tiny);
    bare.AddItem(1.0f, count, 0, 0);
    bare.Process();
    EXPECT_EQ(calls, 2 * 1792);
    bare.FreeMemory();
    memxRelease(&tiny);
}

TEST_F(FrameTest, QuadsGoOutAsStripsWithTheirCornersSwapped) {
    pPS2Context->MapSlots[5].info = &info_;
    // Each vertex gets different values, so that a swapped corner can be told apart in positions,
    // texture coordinates and colours alike.
    Def_PS2_ALPHAFACE* f = face(1, 4);
    for (int i = 0; i < 4; ++i) {
        f->Vertices[i].Position = {float(i), 0.0f, 4.0f};
        f->Vertices[i].U = int16_t(256 * i);
        f->Vertices[i].V = int16_t(-i);
        f->Vertices[i].R = uint8_t(0x10 + i);
        f->Vertices[i].A = 0x80;
    }
    add(10.0f, f);
    CDMA::meMode = eRM_StripTexClip; // no batch header in the words checked below
    bUploadFlags = 0;
    pPS2Context->AlphaSorter.Process();
    const auto* w = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(mark_)));
    const auto* end =
        static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mpCurrVifList->mWrite)));
    // Find the primitive quadword's tag.
    const uint32_t* p = w;
    // The list is searched in steps of one quadword for the UNPACK code, which sits in the fourth
    // word. If it is missing, the search stops at the write position and the assertion below
    // fails.
    while (p < end && p[3] != 0x6C01800Du) {
        p += 4;
    }
    ASSERT_LT(p, end);
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    };
    // The lowest bit of z carries a flag. It is set on the first two vertices, which complete no
    // triangle of the strip, and clear on the last two. As float it changes the depth by at most
    // one step.
    const uint32_t z = bits(4.0f);
    // The strip order A, B, D, C yields the triangles ABD and BDC, which cover the quad. Texture
    // coordinates pack U in the low half and V in the high half: the third one sent is corner D
    // with U = 768 and V = -3, hence 0xFFFD0300.
    const std::vector<uint32_t> expected = {
        0x10000001, 0,
        0x01000404, 0x6C01800D, // CNT 1, STCYCL 4/4, UNPACK V4-32 to 13
        4 | 0x8000, uint32_t(iaPrimitiveType[3]) << 15 | 0x30004000,
        0x3B800000, 0,
        0x10000004, 0,
        0x01000103, 0x6C048010, // positions A, B, D, C
        bits(0),    0,
        z | 1,      0x3F800000,
        bits(1),    0,
        z | 1,      0x3F800000,
        bits(3),    0,
        z & ~1u,    0x3F800000,
        bits(2),    0,
        z & ~1u,    0x3F800000,
        0x10000001, 0,
        0x01000103, 0x7504800E, // texture coordinates
        0x00000000, 0xFFFF0100,
        0xFFFD0300, 0xFFFE0200,
        0x10000001, 0,
        0x01000103, 0x6E04800F | iaUSNBIT[3], // colours
        0x80000010, 0x80000011,
        0x80000013, 0x80000012,
        0x10000000, 0,
        0x14000000, 0, // MSCAL 0
    };
    // Guards the copy below, which reads as many words as are expected.
    ASSERT_GE(end - p, std::ptrdiff_t(expected.size()));
    EXPECT_EQ(std::vector<uint32_t>(p, p + expected.size()), expected);
}

TEST_F(FrameTest, EndLeavesDepthWritesAndTheDepthTestOffForThe2DThatFollows) {
    // Each flag starts at the opposite of its end-of-frame value, so the three checks at the
    // bottom can only pass if EndGfxTask writes them.
    bRenderBlur = 1;
    bUpdateRTT = 0;
    bGDoGrab = 0;
    ctx_.EndGfxTask();
    std::vector<std::string> states;
    for (const std::string& e : events()) {
        if (e.rfind("4E=", 0) == 0 || e.rfind("47=", 0) == 0) {
            states.push_back(e);
        }
    }
    ASSERT_GE(states.size(), 2u);
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] | 1ull << 32;
    char off[32];
    std::snprintf(off, sizeof off, "4E=%llX", (unsigned long long)zbuf);
    // Just the last two state writes are compared, because whatever precedes them is overridden
    // for the 2D drawing.
    EXPECT_EQ(std::vector<std::string>(states.end() - 2, states.end()),
              (std::vector<std::string>{off, "47=30000"}));
    EXPECT_EQ(bRenderBlur, 0);
    EXPECT_EQ(bUpdateRTT, 1);
    EXPECT_EQ(bGDoGrab, 1);
}

TEST_F(FrameTest, BeginWritesTheScissorOnlyWhenItChanged) {
    ctx_.BeginGfxTask();
    for (const std::string& e : events()) {
        // rfind with position 0 only tries the start of the string, so this is a prefix test for
        // the scissor register 0x40.
        EXPECT_NE(e.rfind("40=", 0), 0u) << e;
    }
    // ScissorRect remembers what was last written. Changing it behind the context's back makes the
    // full screen differ from it, which forces a new write.
    pPS2Context->ScissorRect[2] = 100;
    pPS2Context->AlphaFaceCount = 9;
    mark();
    ctx_.BeginGfxTask();
    const auto e = events();
    // The limits are inclusive: 0x27F = 639 in bits 16 up and 0x1BF = 447 in bits 48 up, with both
    // minimums at 0.
    EXPECT_NE(std::find(e.begin(), e.end(), "40=1BF0000027F0000"), e.end());
    EXPECT_EQ(pPS2Context->ScissorRect[2], 640);
    EXPECT_EQ(pPS2Context->AlphaFaceCount, 0);
}

TEST_F(FrameTest, AfterScenePassDrawsTheQueueOnceAndForgetsDestroyedObjects) {
    // An empty queue still clamps, unclamps and flushes.
    gfxStartAfterDraw();
    EXPECT_EQ(facesAnd("08="), (std::vector<std::string>{"08=3F8003F800A", "08=0"}));
    EXPECT_NE(facesAnd("47=").size(), 0u);
    EXPECT_TRUE(ctx_.drawn.empty());

    sQENOBJECT objects[33]{};
    for (int i = 0; i < 33; ++i) {
        objects[i].UID = uint32_t(i);
        // The queue holds 32 objects; the 33rd push returns null and leaves the queue as it is.
        EXPECT_EQ(gfxPushTOC(&objects[i]) != nullptr, i < 32) << i;
    }
    // One object goes from the middle and one from the end. The rest must close up in order, so
    // the second draw is model 2 and the thirtieth is model 30.
    gfxForgetTOCObject(&objects[1]);
    gfxForgetTOCObject(&objects[31]);
    EXPECT_EQ(nTOCObject, 30);
    EXPECT_EQ(facesAnd("06="), std::vector<std::string>{}) << "nothing queued, nothing grabbed";
    mark();
    gfxStartAfterDraw();
    // The frame so far is copied into the render-to-texture area, which is then bound.
    char back[40], area[40];
    CIDisplay* display = ps2_sys_GetDisplay();
    // Spells out a TEX0 value for the back buffer: its page number times 32 gives the block
    // address, 10 x 64 = 640 is the width, and both size exponents of 10 make a 1024 by 1024
    // texture.
    std::snprintf(back, sizeof back, "06=%llX",
                  (unsigned long long)(uint64_t(display->GetBackBufferPtr()) * 32 | 10ull << 14 |
                                       1ull << 20 | 10ull << 26 | 10ull << 30 | 3ull << 34));
    std::snprintf(area, sizeof area, "06=%llX",
                  (unsigned long long)(uint64_t(uint32_t(iGRTTVRamAddr)) | 0x620110000ull));
    EXPECT_EQ(facesAnd("06="), (std::vector<std::string>{back, area, area}));
    ASSERT_EQ(ctx_.drawn.size(), 30u);
    EXPECT_EQ(ctx_.drawn[0], "model 0 toc");
    EXPECT_EQ(ctx_.drawn[1], "model 2 toc");
    EXPECT_EQ(ctx_.drawn[29], "model 30 toc");
    EXPECT_EQ(nTOCObject, 0);
    EXPECT_EQ(bDrawTOC, 0);
    ctx_.drawn.clear();
    gfxStartAfterDraw();
    EXPECT_TRUE(ctx_.drawn.empty());
}

TEST_F(FrameTest, FlipDrawsTheRateTextsAndWaitsForTheVerticalBlankInItsMode) {
    gbDisplayFPS = 1;
    iCurrentFPS = 7;
    gbDoVSync = 0;
    bVBlankFlipActive = 1;
    g2dZVal = 5.0f;
    const int buffer = ps2_sys_GetDisplay()->BufferNumber();
    const unsigned frame = memFrame_GetFrameID();
    ctx_.BlitAndFlip();
    // The rate is padded to two digits. With bVBlankFlipActive set, this call changes neither the
    // buffer number nor the frame ID, and g2dZVal keeps its 5.
    EXPECT_EQ(ctx_.drawn,
              (std::vector<std::string>{"07 FPS at 40,20 00", "VSync OFF at 40,30 00"}));
    EXPECT_EQ(ps2_sys_GetDisplay()->BufferNumber(), buffer);
    EXPECT_EQ(memFrame_GetFrameID(), frame);
    EXPECT_EQ(g2dZVal, 5.0f);

    gbDisplayFPS = 0;
    gbDoVSync = 1;
    bVBlankFlipActive = 0;
    ctx_.drawn.clear();
    // A new frame has to begin before the second flip. This time the buffer advances by one and
    // g2dZVal is reset to 1.01.
    ctx_.BeginGfxTask();
    ctx_.BlitAndFlip();
    EXPECT_TRUE(ctx_.drawn.empty());
    EXPECT_EQ(ps2_sys_GetDisplay()->BufferNumber(), buffer + 1);
    EXPECT_EQ(g2dZVal, 1.01f);
}

// The run headers of the 2D list as (type, count).
std::vector<std::pair<int, int>> runs(const PS22DLISTHANDLER& l) {
    std::vector<std::pair<int, int>> out;
    // Item sizes in bytes, indexed by type. A header holds the type in its low byte and the count
    // minus one above it: 0x100 means two items of type 0, so the walk moves on by 4 + 2 x 16 = 36
    // bytes.
    static const int size[5] = {16, 24, 52, 56, 8};
    for (const uint8_t* p = l.Buffer; p < l.pWrite;) {
        uint32_t h;
        std::memcpy(&h, p, 4);
        out.emplace_back(int(h & 0xFF), int(h >> 8) + 1);
        p += 4 + size[h & 0xFF] * ((h >> 8) + 1);
    }
    return out;
}

using List2DTest = FrameTest;

TEST_F(List2DTest, ItemsRunByTypeAndAClipReplacesTheOneBefore) {
    PS22DLISTHANDLER& l = pPS2Context->List2D;
    l.Clear();
    EXPECT_EQ(runs(l), (std::vector<std::pair<int, int>>{{4, 1}}));
    const auto* first = reinterpret_cast<const s_ps22dlist_clip*>(l.Buffer + 4);
    EXPECT_EQ(first->x1, 640);
    EXPECT_EQ(first->y1, 448);
    // With no item since the last clip, the new one overwrites it in place, so the pointer taken
    // above sees the new values.
    l.AddClip(1, 2, 3, 4);
    EXPECT_EQ(runs(l), (std::vector<std::pair<int, int>>{{4, 1}}));
    EXPECT_EQ(first->x0, 1);
    EXPECT_EQ(first->y1, 4);

    const MTH_VECTOR3 a{10.7f, 20.2f, 0}, b{30, 40, 0};
    l.AddLine(a, 0x11, b, 0x22);
    l.AddClip(0, 0, 5, 5);
    l.AddLine(a, 0x33, b, 0x44);
    l.AddLine(b, 0x55, a, 0x66);
    EXPECT_EQ(runs(l), (std::vector<std::pair<int, int>>{{4, 1}, {0, 1}, {4, 1}, {0, 2}}));
    // The first run takes 4 + 8 = 12 bytes, and the line's own header another 4. Coordinates are
    // cut to whole pixels, 10.7 to 10.
    const auto* line = reinterpret_cast<const s_ps22dlist_line*>(l.Buffer + 12 + 4);
    EXPECT_EQ(line->x0, 10);
    EXPECT_EQ(line->y0, 20);
    EXPECT_EQ(line->colour1, 0x22u);

    // A full buffer drops items and still has room for the end marker.
    int added = 0;
    while (l.StartNextItem(0)) {
        ++added;
    }
    EXPECT_GT(added, 4000);
    uint8_t* full = l.pWrite;
    l.AddLine(a, 0, b, 0);
    EXPECT_EQ(l.StartNextItem(3), nullptr);
    EXPECT_EQ(l.pWrite, full);
    // Eight bytes must stay free behind the last item; Render relies on a marker there to know
    // where to stop.
    EXPECT_LE(l.pWrite + 8, l.Buffer + sizeof l.Buffer);
    mark();
    l.Render();
    EXPECT_EQ(facesAnd("1A="), (std::vector<std::string>{"1A=1", "1A=0"})); // ends at the marker
}

TEST_F(List2DTest, RenderWritesTheScissorOnlyWhenItChanges) {
    PS22DLISTHANDLER& l = pPS2Context->List2D;
    l.Render(); // the frame's own clip equals the scissor BeginGfxTask wrote
    EXPECT_EQ(facesAnd("40="), std::vector<std::string>{});
    ctx_.SetClipRect(100, 50, 10, 20);
    mark();
    l.Render();
    // Read from the right in groups of four hex digits: 0xA = 10, 0x64 = 100, 0x14 = 20 and 0x32 =
    // 50, the sorted corners as x0, x1, y0, y1.
    EXPECT_EQ(facesAnd("40="), (std::vector<std::string>{"40=3200140064000A"}));
    EXPECT_EQ(pPS2Context->ScissorRect[2], 100);
}

TEST_F(List2DTest, SpritesGoOutPerMapSlotStretchOrPerSubtitleGroup) {
    PS22DLISTHANDLER& l = pPS2Context->List2D;
    PS2_MAPSLOT slots[18]{};
    auto sprite = [&](int slot) {
        auto* s = static_cast<s_ps22dlist_sprite*>(l.StartNextItem(2));
        // ASSERT_NE leaves only the lambda, not the test; it keeps a null item from being written
        // to.
        ASSERT_NE(s, nullptr);
        *s = {};
        s->x1 = s->y1 = 8;
        s->mapSlot = hostAddr(&slots[slot]);
    };
    const MTH_VECTOR3 a{1, 1, 0}, b{5, 5, 0};
    l.AddLine(a, 0, b, 0);
    for (int slot : {0, 0, 1, 0}) {
        sprite(slot);
    }
    mark();
    l.Render();
    // The line forms the first batch. Render keeps the list's order, so the sprites on slots 0, 0,
    // 1, 0 split into 2, 1 and 1.
    EXPECT_EQ(facesAnd("batch"),
              (std::vector<std::string>{"batch 1", "batch 2", "batch 1", "batch 1"}));
    mark();
    l.SubtitleRender(); // no line; one batch per map slot, each slot bound once
    // Subtitle rendering gathers by map slot instead: three sprites on slot 0, then one on slot 1,
    // and the line is left out.
    EXPECT_EQ(facesAnd("batch"), (std::vector<std::string>{"batch 3", "batch 1"}));

    // More map slots than groups: the rest goes out in a further pass, every sprite once.
    l.Clear();
    for (int i = 0; i < 18; ++i) {
        sprite(i);
    }
    // A second sprite on the last slot, 19 in all. It must join its partner in the further pass,
    // so there are still 18 batches and the final one holds 2.
    sprite(17);
    mark();
    l.SubtitleRender();
    const auto batches = facesAnd("batch");
    ASSERT_EQ(batches.size(), 18u);
    EXPECT_EQ(batches[15], "batch 1");
    EXPECT_EQ(batches[17], "batch 2");
}

} // namespace
