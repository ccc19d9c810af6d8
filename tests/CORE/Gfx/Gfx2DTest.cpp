/*
 * These tests drive the context's 2D calls and check what each call leaves behind. In
 * immediate-sprite mode the rectangle calls fill the global g_SpriteList, otherwise they append
 * records to the context's List2D, and some calls draw straight into the current DMA list. The
 * tests read the newest record just behind List2D's write pointer, the sprites in the global list,
 * the DMA events since the last mark(), and at the end the register writes and pixels of the
 * software GS. The frame must be begun before anything is drawn. The sprite list and qenEngine are
 * globals, so the fixture clears the one and restores the other around each test.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Qen/Qen.h"
#include "ContextFixture.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/Vblank.h"
#include "ListEvents.h"
#include "support/TraceRecorder.h"

namespace {

// A context with its frame begun; the list is read from mark() on.
class TwoDTest : public ContextTest {
protected:
    // The mark is set last, so whatever beginning the frame put into the DMA list is not counted
    // as output of the test.
    void SetUp() override {
        ContextTest::SetUp();
        create();
        ctx_.BeginGfxTask();
        g_SpriteList.ClearList();
        mark();
    }
    // The engine made by hide2D() belongs to the fixture and dies with it, so the global pointer
    // is put back first. The list is emptied because its sprites hold addresses of slots that are
    // locals of the test.
    void TearDown() override {
        qenEngine = savedEngine_;
        g_SpriteList.ClearList();
        ContextTest::TearDown();
    }
    // Remembers the current write position of the DMA list. Calling it again moves the start of
    // what events() sees, which separates one step of a test from the next.
    void mark() { mark_ = CDMA::mpCurrVifList->mWrite; }
    std::vector<std::string> events(const std::vector<std::string>& prefixes) const {
        return listEventsOf(mark_, prefixes);
    }
    // A level engine whose display state hides the 2D.
    void hide2D() {
        // The fixture keeps ownership and qenEngine only borrows the pointer. The 2D stays hidden
        // for the rest of the test, so tests call this after their visible part.
        engine_ = std::make_unique<sQENENGINE>();
        engine_->DisplayState = 1;
        qenEngine = engine_.get();
    }
    // A full-screen sprite of the slot, with its id in the first corner's x.
    static SSprite sprite(PS2_MAPSLOT* slot, int id = 0) {
        SSprite s{};
        s.x[0] = id;
        s.scissor[2] = 640;
        s.scissor[3] = 448;
        s.colour = 0xFFFFFFFFu;
        s.mapSlot = hostAddr(slot);
        return s;
    }
    // ZBUF_1 with depth writes on or masked, as the list shows it.
    static std::string zbuf(bool writes) {
        // Bit 32 of ZBUF masks depth writes when set. The other bits come from the shadow register
        // at the time of the call, and the bit itself is forced either way, so its current state
        // does not affect the result.
        const uint64_t v = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1];
        char text[32];
        std::snprintf(text, sizeof text, "4E=%llX",
                      (unsigned long long)(writes ? v & ~(1ull << 32) : v | 1ull << 32));
        return text;
    }

    uint32_t mark_ = 0;
    // Captured when the fixture is constructed, before a test can replace the engine.
    sQENENGINE* savedEngine_ = qenEngine;
    std::unique_ptr<sQENENGINE> engine_;
};

using SpriteListTest = TwoDTest;

// Four sprites with slots a, a, b, a need three bindings: the second a reuses the first one's, but
// the last a follows b and is bound anew. Render() therefore keeps the order of adding and does
// not group by slot.
TEST_F(SpriteListTest, OnlyConsecutiveSpritesOfOneSlotShareABinding) {
    PS2_MAPSLOT a{}, b{};
    for (PS2_MAPSLOT* slot : {&a, &a, &b, &a}) {
        const SSprite s = sprite(slot);
        g_SpriteList.AddSpriteToList(&s);
    }
    pGMapPrevSlot = &a; // bound before: the render binds it again all the same
    g_SpriteList.Render();
    // Each binding of an untextured slot rewrites PRMODE.
    EXPECT_EQ(
        events({"1B=", "batch", "4E=", "47="}),
        (std::vector<std::string>{zbuf(false), "47=30000", "1B=48", "batch 1", "batch 1", "1B=48",
                                  "batch 1", "1B=48", "batch 1", zbuf(true), "47=50000"}));
    // Drawing empties the list, so a second render would not repeat the sprites.
    EXPECT_EQ(g_SpriteList.Count, 0);
}

// AddSpriteToList returns the count after adding. The loop runs one step past the capacity: the
// extra sprite finds a full list, which is drawn and emptied, and then becomes its only entry, so
// the call returns 1.
TEST_F(SpriteListTest, TheSpriteAfterAFullListDrawsItFirstUnlessThe2DIsHidden) {
    PS2_MAPSLOT a{};
    for (int i = 0; i <= CSpriteList::kMaxSprites; ++i) {
        const SSprite s = sprite(&a, i);
        EXPECT_EQ(g_SpriteList.AddSpriteToList(&s), i < CSpriteList::kMaxSprites ? i + 1 : 1);
    }
    EXPECT_EQ(g_SpriteList.Sprites[0].x[0], CSpriteList::kMaxSprites);
    // One batch for each sprite of the full list; the extra sprite is still waiting.
    EXPECT_EQ(events({"batch"}).size(), size_t(CSpriteList::kMaxSprites));

    // Hidden: a render keeps the list, a full list is emptied undrawn.
    hide2D();
    // Starts at 1 because the extra sprite from above already occupies the first place, so these
    // additions fill the list exactly without overflowing it.
    for (int i = 1; i < CSpriteList::kMaxSprites; ++i) {
        const SSprite s = sprite(&a, i);
        g_SpriteList.AddSpriteToList(&s);
    }
    mark();
    g_SpriteList.Render();
    EXPECT_EQ(g_SpriteList.Count, CSpriteList::kMaxSprites);
    const SSprite s = sprite(&a, 7);
    // The overflow still makes room when hidden: the old sprites are dropped and the new one lands
    // at index 0. The event check below covers both the render and this call.
    EXPECT_EQ(g_SpriteList.AddSpriteToList(&s), 1);
    EXPECT_EQ(g_SpriteList.Sprites[0].x[0], 7);
    EXPECT_TRUE(listEvents(mark_).empty());
}

// Even with an empty list, leaving the mode emits the depth state changes. Compared with the plain
// render above there is one more ZBUF write with depth writes on, ahead of the closing pair, and
// WriteDepth is back at 0 afterwards.
TEST_F(SpriteListTest, LeavingImmediateModeWritesDepthsAndRestoresTheDepthState) {
    ctx_.SetImmediateSprite(1);
    EXPECT_EQ(pPS2Context->ImmediateSprite, 1);
    ctx_.SetImmediateSprite(0);
    EXPECT_EQ(listEvents(mark_), (std::vector<std::string>{zbuf(false), "47=30000", zbuf(true),
                                                           zbuf(true), "47=50000"}));
    EXPECT_EQ(g_SpriteList.WriteDepth, 0);

    // The mode is already off here, and the sprite is put into the list directly. Switching off
    // again still draws what is pending, so the call does not depend on the mode having been on.
    PS2_MAPSLOT a{};
    const SSprite s = sprite(&a);
    g_SpriteList.AddSpriteToList(&s);
    mark();
    ctx_.SetImmediateSprite(0);
    EXPECT_EQ(events({"batch"}), std::vector<std::string>{"batch 1"});
    EXPECT_EQ(g_SpriteList.Count, 0);
}

// The sort is stable within a slot and ranks slots by first appearance, not by number: slot 5
// gathers sprites 0, 2 and 5, slot 9 gathers 1 and 4, and slot 3 comes last although it is the
// smallest.
TEST_F(SpriteListTest, SortGroupsBySlotInOrderOfFirstUseAndMarksTheCopies) {
    const uint32_t slots[] = {5, 9, 5, 3, 9, 5};
    for (int i = 0; i < 6; ++i) {
        SSprite s{};
        s.x[0] = i;
        s.mapSlot = slots[i];
        g_SpriteList.AddSpriteToList(&s);
    }
    g_SpriteList.Sort();
    std::vector<int> order, marks;
    for (int i = 0; i < 6; ++i) {
        order.push_back(g_SpriteList.Sorted[i].x[0]);
        marks.push_back(int(g_SpriteList.Sprites[i].mapSlot));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 2, 5, 1, 4, 3}));
    // Sort() also changes its source. The first sprite of each slot keeps its mapSlot, while the
    // later ones, already copied along with it, are overwritten with -1. After a sort, Sprites can
    // no longer be read for their slots.
    EXPECT_EQ(marks, (std::vector<int>{5, 9, -1, 3, -1, -1}));

    struct Case {
        uint32_t a, b;
        int expected;
    };
    // The slots are compared as signed numbers although they are stored unsigned: 0x80000000 sorts
    // below 1, and 0xFFFFFFFF counts as -1, so 1 is greater than it.
    for (const Case& c : {Case{1, 2, -1}, Case{2, 2, 0}, Case{3, 2, 1}, Case{0x80000000u, 1, -1},
                          Case{1, 0xFFFFFFFFu, 1}}) {
        SSprite x{}, y{};
        x.mapSlot = c.a;
        y.mapSlot = c.b;
        EXPECT_EQ(SpriteCompare(&x, &y), c.expected) << c.a << " " << c.b;
    }
}

// Map slot 7 holds a 64 x 32 map with two regions, the spare slot a 16 x 8 map.
class Draw2DTest : public TwoDTest {
protected:
    // The base set-up begins the frame, which puts a clip record into the 2D list. from_ is taken
    // after that, so added() counts only the bytes of the test's own calls.
    void SetUp() override {
        TwoDTest::SetUp();
        info_.Width = 64;
        info_.Height = 32;
        info_.RegionCount = 2;
        spareInfo_.Width = 16;
        spareInfo_.Height = 8;
        pPS2Context->MapSlots[7].info = &info_;
        pPS2Context->MapSlots[7].regions = regions_;
        pPS2Context->SpareMapSlot.info = &spareInfo_;
        ctx_.Set2DColor(0x11223344u);
        from_ = pPS2Context->List2D.pWrite;
    }
    uint32_t slot(int n) const {
        return hostAddr(n == -1 ? &pPS2Context->SpareMapSlot : &pPS2Context->MapSlots[n]);
    }
    // Bytes the operations added to the 2D list.
    size_t added() const { return size_t(pPS2Context->List2D.pWrite - from_); }
    // Reads the bytes just before the write pointer as a T, so T must be the type of the record
    // written last. The reference points into the list itself and keeps showing that record after
    // later calls append more.
    template <typename T> const T& last() const {
        return *reinterpret_cast<const T*>(pPS2Context->List2D.pWrite - sizeof(T));
    }

    PS2_MAPINFO info_{}, spareInfo_{};
    // Left, top, right and bottom in texels: region 0 is 31 x 16 and region 1 is 40 x 20. The odd
    // width of region 0 makes the rounding of centred rectangles visible.
    sGDBMAP_REGION regions_[2] = {{1, 0, 32, 16}, {8, 4, 48, 24}};
    uint8_t* from_ = nullptr;
};

// The corners run top left, top right, bottom right, bottom left, the order in which a tri-sprite
// record stores them.
struct Corners {
    int16_t x[4], y[4];
    float uv[4][2];
};

void expectTriSprite(const s_ps22dlist_trisprite& t, const Corners& c) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.x[i], c.x[i]);
        EXPECT_EQ(t.y[i], c.y[i]);
        EXPECT_FLOAT_EQ(t.uv[i][0], c.uv[i][0]);
        EXPECT_FLOAT_EQ(t.uv[i][1], c.uv[i][1]);
    }
}

TEST_F(Draw2DTest, WholeMapRectanglesMirrorAndTurnTheirTexture) {
    // Plain and mirrored rectangles are one sprite from corner 0 to corner 2.
    struct Case {
        signed char flags;
        float u0, v0, u1, v1;
    };
    // Flag 1 turns u into 1 - u and flag 2 does the same for v. With extents 0.5 and 0.25, flag 2
    // makes v run from 1 to 0.75 instead of from 0 to 0.25.
    for (const Case& c : {Case{0, 0, 0, 0.5f, 0.25f}, Case{1, 1, 0, 0.5f, 0.25f},
                          Case{2, 0, 1, 0.5f, 0.75f}, Case{3, 1, 1, 0.5f, 0.75f}}) {
        SCOPED_TRACE(int(c.flags));
        ASSERT_EQ(ctx_.Draw2DTextRect(7, 10, 20, 100, 50, c.flags, 0.5f, 0.25f), 1);
        const auto& s = last<s_ps22dlist_sprite>();
        EXPECT_EQ(s.x0, 10);
        EXPECT_EQ(s.y0, 20);
        EXPECT_EQ(s.x1, 110);
        EXPECT_EQ(s.y1, 70);
        EXPECT_EQ(s.u0, c.u0);
        EXPECT_EQ(s.v0, c.v0);
        EXPECT_EQ(s.u1, c.u1);
        EXPECT_EQ(s.v1, c.v1);
        EXPECT_EQ(s.colour, 0x11223344u);
        EXPECT_EQ(s.mapSlot, slot(7));
    }
    // Consecutive records of one type share a single 4-byte header, so four sprites of 52 bytes
    // take 212 bytes.
    EXPECT_EQ(added(), 4u + 4 * 52);

    // A quarter turn swaps the size and moves the texture one corner round.
    ctx_.Draw2DTextRect(7, 10, 20, 100, 50, 4, 0.5f, 0.25f);
    // With flag 4 each corner takes the texture point of the next one: corner 0 gets (0.5, 0),
    // which belongs to corner 1 in the plain rectangle.
    expectTriSprite(
        last<s_ps22dlist_trisprite>(),
        {{10, 60, 60, 10}, {20, 20, 120, 120}, {{.5f, 0}, {.5f, .25f}, {0, .25f}, {0, 0}}});
    ctx_.Draw2DTextRect(7, 10, 20, 100, 50, 8 | 1, 0.5f, 0.25f);
    // Flag 8 turns the other way, so each corner takes the point of the one before it. The mirror
    // comes first: the mirrored corners are (1, 0), (0.5, 0), (0.5, 0.25), (1, 0.25), and corner 0
    // receives the last of them.
    expectTriSprite(
        last<s_ps22dlist_trisprite>(),
        {{10, 60, 60, 10}, {20, 20, 120, 120}, {{1, .25f}, {1, 0}, {.5f, 0}, {.5f, .25f}}});
    EXPECT_EQ(last<s_ps22dlist_trisprite>().mapSlot, slot(7));

    ctx_.Draw2DTextRectClip(-1, 0, 0, 8, 8);
    EXPECT_EQ(last<s_ps22dlist_sprite>().u1, 1.0f);
    EXPECT_EQ(last<s_ps22dlist_sprite>().v1, 1.0f);
    EXPECT_EQ(last<s_ps22dlist_sprite>().mapSlot, slot(-1));
    // The plain rectangle falls back to slot 0 for both numbers, and it draws even though that
    // slot has no map yet.
    for (int n : {255, -2}) {
        ctx_.Draw2DTextRect(n, 0, 0, 8, 8, 0, 1, 1);
        EXPECT_EQ(last<s_ps22dlist_sprite>().mapSlot, slot(0)) << n;
    }
    // The centred and free quads take 255 as it is and -2 as no slot.
    pPS2Context->MapSlots[0].info = &spareInfo_;
    // The region forms draw nothing for a slot without a map, so slots 0 and 255 both get one.
    // Only then can the record tell which of the two a call has chosen.
    pPS2Context->MapSlots[255].info = &spareInfo_;
    ctx_.Draw2DTextRectRegClip(255, -1, 0, 0, 8, 8);
    EXPECT_EQ(last<s_ps22dlist_sprite>().mapSlot, slot(0));
    ctx_.Draw2DTextRectReg(255, -1, 0, 0, nullptr, nullptr, nullptr, 0.0f, 0);
    EXPECT_EQ(last<s_ps22dlist_trisprite>().mapSlot, slot(255));
    ctx_.Draw2DTextRectEx(255, -1, 0, 0, 8, 8, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(last<s_ps22dlist_trisprite>().mapSlot, slot(255));
    EXPECT_EQ(ctx_.Draw2DTextRectReg(-2, -1, 0, 0, nullptr, nullptr, nullptr, 0.0f, 0), 0);
    EXPECT_EQ(ctx_.Draw2DTextRectEx(-2, -1, 0, 0, 8, 8, nullptr, nullptr, 0, nullptr), 0);
    // Slot numbers from level data outside -1..255 draw nothing.
    const size_t before = added();
    for (int n : {256, -3, 100000, -100000}) {
        EXPECT_EQ(ctx_.Draw2DTextRect(n, 0, 0, 8, 8, 0, 1, 1), 0) << n;
        EXPECT_EQ(ctx_.Draw2DTextRectReg(n, 0, 0, 0, 8, 8, 0, 0.0f), 0) << n;
        EXPECT_EQ(ctx_.Draw2DTextRectReg(n, 0, 0, 0, nullptr, nullptr, nullptr, 0.0f, 0), 0) << n;
        EXPECT_EQ(ctx_.Draw2DTextRectEx(n, 0, 0, 0, 8, 8, nullptr, nullptr, 0, nullptr), 0) << n;
    }
    // A rejected call must not leave even a header in the list.
    EXPECT_EQ(added(), before);
}

TEST_F(Draw2DTest, RegionRectanglesArePlacedByTheirSizeCode) {
    // Region 0 is 31 x 16 texels.
    struct Case {
        int w;
        int16_t x0, x1;
    };
    // A size of -1 takes the region's own size and centres it on the position, -2 makes it end
    // there and -3 makes it start there: for width 31 at x 100 that is 85..116, 69..100 and
    // 100..131. Other negative sizes are used as they are, so -7 gives a right edge of 93, left of
    // the left one. The height of -1 centres 16 rows on y 50, giving 42..58.
    for (const Case& c : {Case{-1, 85, 116}, Case{-2, 69, 100}, Case{-3, 100, 131},
                          Case{-7, 100, 93}, Case{20, 100, 120}}) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(ctx_.Draw2DTextRectReg(7, 0, 100, 50, c.w, -1, 0, 0.0f), 1);
        const auto& s = last<s_ps22dlist_sprite>();
        EXPECT_EQ(s.x0, c.x0);
        EXPECT_EQ(s.x1, c.x1);
        EXPECT_EQ(s.y0, 42);
        EXPECT_EQ(s.y1, 58);
    }
    // Texture coordinates end up in the region of the map, inset first.
    ctx_.Draw2DTextRectReg(7, 1, 0, 0, 40, 20, 1, 0.25f);
    // An inset of 0.25 cuts a quarter off each side, leaving 0.25..0.75, and flag 1 then swaps the
    // ends of u. With region 1 starting at texel 8, u0 is (8.5 + 30) / 64 and u1 is (8.5 + 10) /
    // 64.
    const auto& s = last<s_ps22dlist_sprite>();
    EXPECT_FLOAT_EQ(s.u0, (8.5f + 0.75f * 40) / 64);
    EXPECT_FLOAT_EQ(s.u1, (8.5f + 0.25f * 40) / 64);
    EXPECT_FLOAT_EQ(s.v0, (4.5f + 0.25f * 20) / 32);
    EXPECT_FLOAT_EQ(s.v1, (4.5f + 0.75f * 20) / 32);

    // The spare slot draws its whole map, whatever the region; -1 is the whole map elsewhere.
    ctx_.Draw2DTextRectRegClip(-1, 9, 0, 0, -3, -3);
    EXPECT_EQ(last<s_ps22dlist_sprite>().x1, 16);
    EXPECT_EQ(last<s_ps22dlist_sprite>().y1, 8);
    EXPECT_EQ(last<s_ps22dlist_sprite>().u1, 1.0f);
    ctx_.Draw2DTextRectReg(7, -1, 0, 0, -3, -3, 4, 0.0f);
    // The 64 x 32 map turned by flag 4 is 32 wide and 64 high.
    EXPECT_EQ(last<s_ps22dlist_trisprite>().x[1], 32);
    EXPECT_EQ(last<s_ps22dlist_trisprite>().y[2], 64);

    // Empty slot, map of width 0, regions the map does not have.
    const size_t before = added();
    EXPECT_EQ(ctx_.Draw2DTextRectReg(8, 0, 0, 0, 8, 8, 0, 0.0f), 0);
    // With two regions only 0 and 1 exist, and -1 stands for the whole map. The forms report a bad
    // region differently: the one taking a matrix and ranges returns -1, the other two return 0.
    for (int region : {2, -2, 255, -100000}) {
        EXPECT_EQ(ctx_.Draw2DTextRectReg(7, region, 0, 0, 8, 8, 0, 0.0f), 0) << region;
        EXPECT_EQ(ctx_.Draw2DTextRectReg(7, region, 0, 0, nullptr, nullptr, nullptr, 0.0f, 0), -1)
            << region;
        EXPECT_EQ(ctx_.Draw2DTextRectEx(7, region, 0, 0, 8, 8, nullptr, nullptr, 0, nullptr), 0)
            << region;
    }
    // Texture coordinates are fractions of the map's width, so a map of width 0 has to be refused
    // before that division.
    info_.Width = 0;
    EXPECT_EQ(ctx_.Draw2DTextRectReg(7, 0, 0, 0, 8, 8, 0, 0.0f), 0);
    EXPECT_EQ(added(), before);
}

TEST_F(Draw2DTest, CentredRegionQuadsAreTrimmedByTheirRangesAndTransformed) {
    // Region 1 is 40 x 20, scaled to 80 x 40 and centred on the origin before the matrix.
    MTH_VECTOR2 uRange{0.25f, 0.5f}, vRange{0.5f, 1.0f};
    // The last two numbers are the translation. It is applied after the doubling and is not
    // doubled itself.
    sMTHMATRIX32 twice{{2, 0, 0, 2, 1, 0}};
    ASSERT_EQ(ctx_.Draw2DTextRectReg(7, 1, 300, 200, &twice, &uRange, &vRange, 2.0f, 0), 1);
    auto u = [](float t) { return (8.5f + t * 40) / 64; };
    auto v = [](float t) { return (4.5f + t * 20) / 32; };
    // x: -40 + 20 .. 40 - 40, y: -20 + 20 .. 20; doubled, one right, moved to (300, 200).
    expectTriSprite(last<s_ps22dlist_trisprite>(),
                    {{261, 301, 301, 261},
                     {200, 200, 240, 240},
                     {{u(.25f), v(.5f)}, {u(.5f), v(.5f)}, {u(.5f), v(1)}, {u(.25f), v(1)}}});
    // Turned, u trims the height and v the width.
    ctx_.Draw2DTextRectReg(7, 1, 0, 0, nullptr, &uRange, nullptr, 0.0f, 8);
    // A null matrix leaves the quad as it is, and scale 0 acts like 1. Turned, region 1 is 20 wide
    // and 40 high: x keeps its full -10..10, while u from 0.25 to 0.5 cuts y from -20..20 to
    // -10..0.
    expectTriSprite(last<s_ps22dlist_trisprite>(),
                    {{-10, 10, 10, -10},
                     {-10, -10, 0, 0},
                     {{u(.25f), v(1)}, {u(.25f), v(0)}, {u(.5f), v(0)}, {u(.5f), v(1)}}});
}

// In this call flags 4 and 8 centre the quad instead of turning it. Width 40 around x 100 gives
// 80..120, and height -1 takes the region's 16 rows around y 60, giving 52..68.
TEST_F(Draw2DTest, FreeQuadsCentreByFlagAndTakeTheirOwnColour) {
    sMTHMATRIX32 half{{0.5f, 0, 0, 0.5f, 0, 0}};
    unsigned int colour = 0xAABBCCDDu;
    ASSERT_EQ(ctx_.Draw2DTextRectEx(7, 0, 100, 60, 40, -1, nullptr, &half, 4 | 8 | 2, &colour), 1);
    auto u = [](float t) { return (1.5f + t * 31) / 64; };
    auto v = [](float t) { return (0.5f + t * 16) / 32; };
    // The second matrix acts on the texture coordinates, after the mirror of flag 2: v at the top
    // goes from 0 to 1 by mirroring and then to 0.5 by halving. In the other order the top would
    // stay at 1.
    expectTriSprite(last<s_ps22dlist_trisprite>(),
                    {{80, 120, 120, 80},
                     {52, 52, 68, 68},
                     {{u(0), v(.5f)}, {u(.5f), v(.5f)}, {u(.5f), v(0)}, {u(0), v(0)}}});
    EXPECT_EQ(last<s_ps22dlist_trisprite>().colour, colour);
    // Even in immediate-sprite mode; the 2D colour without a colour of its own.
    ctx_.SetImmediateSprite(1);
    // The first matrix moves the corners. Without centre flags the quad starts at the given
    // position, width -1 takes the 16 texels of the spare map, and region 1 is ignored there.
    sMTHMATRIX32 shift{{1, 0, 0, 1, 5, 6}};
    ctx_.Draw2DTextRectEx(-1, 1, 0, 0, -1, 4, &shift, nullptr, 0, nullptr);
    expectTriSprite(last<s_ps22dlist_trisprite>(),
                    {{5, 21, 21, 5}, {6, 6, 10, 10}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    EXPECT_EQ(last<s_ps22dlist_trisprite>().colour, 0x11223344u);
    // The free quad went to the 2D list although the mode would send the other rectangles to the
    // sprite list.
    EXPECT_EQ(g_SpriteList.Count, 0);
}

// Each sprite carries its own copy of the clip, since the sprite list is drawn apart from the 2D
// list and its clip records.
TEST_F(Draw2DTest, ImmediateModeSendsRectanglesToTheSpriteListWithTheClip) {
    ctx_.SetImmediateSprite(1);
    ctx_.SetClipRect(600, 40, 20, 500);
    ctx_.Draw2DTextRect(7, 10, 20, 100, 50, 8, 1.0f, 1.0f);
    ctx_.Draw2DTextRectReg(7, 0, 0, 0, nullptr, nullptr, nullptr, 0.0f, 0);
    ctx_.Draw2DTextRectReg(7, 0, 0, 0, 4, 4, 0, 0.0f);
    ASSERT_EQ(g_SpriteList.Count, 3);
    const SSprite& s = g_SpriteList.Sprites[0];
    EXPECT_EQ(std::vector<int>(s.x, s.x + 4), (std::vector<int>{10, 60, 60, 10}));
    EXPECT_EQ(std::vector<int>(s.y, s.y + 4), (std::vector<int>{20, 20, 120, 120}));
    EXPECT_EQ(std::vector<float>(s.s, s.s + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<float>(s.t, s.t + 4), (std::vector<float>{1, 0, 0, 1}));
    // The clip was given with its x ends reversed and a bottom of 500. It arrives ordered as
    // 20..600, with the bottom cut to the screen height of 448.
    EXPECT_EQ(std::vector<int>(s.scissor, s.scissor + 4), (std::vector<int>{20, 40, 600, 448}));
    EXPECT_EQ(s.colour, 0x11223344u);
    EXPECT_EQ(s.mapSlot, slot(7));
    EXPECT_EQ(s.last, 8u);
    // Half of the 31-texel width is 15.5, and the left edge at -15.5 is cut towards zero.
    EXPECT_EQ(g_SpriteList.Sprites[1].x[0], -15); // centred
    EXPECT_EQ(added(), 0u) << "the clip replaced the frame's own; nothing else came";

    // Leaving the mode draws the pending sprites at once.
    mark();
    ctx_.SetImmediateSprite(0);
    EXPECT_EQ(events({"batch"}).size(), 3u);
    EXPECT_EQ(g_SpriteList.Count, 0);
}

TEST_F(Draw2DTest, TrianglesLinesAndTheHiddenEngine) {
    // Coordinates lose their fraction and are stored in 16 bits, so 10.9 becomes 10 and 70000
    // wraps to 4464.
    sGFXVECTORex v[3] = {{10.9f, 20, 0, 0.5f, 0.5f, 255, 128, 1, 255},
                         {-5, 30, 0, 0, 0, 2, 4, 6, 8},
                         {70000, 40, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_EQ(ctx_.Draw2DTriangle(0, v), 1);
    const auto& t = last<s_ps22dlist_triangle>();
    EXPECT_EQ(std::vector<int>(t.x, t.x + 3), (std::vector<int>{10, -5, int16_t(70000)}));
    EXPECT_EQ(std::vector<int>(t.y, t.y + 3), (std::vector<int>{20, 30, 40}));
    // Each channel is halved and packed with red in the top byte: 255, 128, 1, 255 become 7F, 40,
    // 00, 7F.
    EXPECT_EQ(t.colour[0], 0x7F40007Fu);
    EXPECT_EQ(t.colour[1], 0x01020304u);

    // This call appends a line between the two points, with one colour for each end. Fractions are
    // dropped here too, so 4.9 becomes 4.
    const MTH_VECTOR3 a{1.5f, 2, 0}, b{3, 4.9f, 0};
    ASSERT_EQ(ctx_.MapCacheAdd(a, 0x10, b, 0x20, 1.0f, 0), 1);
    const auto& l = last<s_ps22dlist_line>();
    EXPECT_EQ(l.x0, 1);
    EXPECT_EQ(l.y1, 4);
    EXPECT_EQ(l.colour0, 0x10u);
    EXPECT_EQ(l.colour1, 0x20u);

    // The slot form draws at once, untextured, and says it is a stand-in.
    TraceRecorder trace;
    // Set to a different mode beforehand, so that finding eRM_TexClip afterwards proves the call
    // switched it.
    CDMA::meMode = eRM_StripTexClip;
    mark();
    ASSERT_EQ(ctx_.Draw2DTriangle(7, 0, v), 1);
    EXPECT_TRUE(trace.contains("PS2 Stub: Font.cpp::Draw2DTriangle"));
    EXPECT_EQ(CDMA::meMode, eRM_TexClip);
    EXPECT_EQ(events({"batch"}), std::vector<std::string>{"batch 1"});

    // Immediate mode is switched on as well, so both targets are watched: neither the 2D list nor
    // the sprite list may grow, and the DMA list stays empty. The form that returns -1 for a bad
    // region returns 0 here.
    hide2D();
    const size_t before = added();
    mark();
    ctx_.SetImmediateSprite(1);
    EXPECT_EQ(ctx_.Draw2DTextRect(7, 0, 0, 8, 8, 0, 1, 1), 0);
    EXPECT_EQ(ctx_.Draw2DTextRectClip(7, 0, 0, 8, 8), 0);
    EXPECT_EQ(ctx_.Draw2DTextRectRegClip(7, 0, 0, 0, 8, 8), 0);
    EXPECT_EQ(ctx_.Draw2DTextRectReg(7, 0, 0, 0, nullptr, nullptr, nullptr, 0.0f, 0), 0);
    EXPECT_EQ(ctx_.Draw2DTextRectEx(7, 0, 0, 0, 8, 8, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ctx_.Draw2DTriangle(0, v), 0);
    EXPECT_EQ(ctx_.Draw2DTriangle(7, 0, v), 0);
    EXPECT_EQ(ctx_.MapCacheAdd(a, 0, b, 0, 0.0f, 0), 0);
    EXPECT_EQ(added(), before);
    EXPECT_EQ(g_SpriteList.Count, 0);
    EXPECT_TRUE(listEvents(mark_).empty());
}

// Pins the byte layout of the list. A header holds the record type in its low byte and the number
// of further records of that type in the next one, so 0x102 announces two sprites. Coordinates are
// packed in pairs with the first in the low half: a line stores x with y, while a sprite stores
// both x values and then both y values, so 0x0028000A is x from 10 to 40.
TEST_F(Draw2DTest, TheFramesItemsMakeThisExactStream) {
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    const uint32_t one = bits(1.0f), seven = slot(7);
    ctx_.MapCacheAdd({1, 2, 0}, 0xAABBCCDDu, {3, 4, 0}, 0x01020304u, 0.0f, 0);
    sGFXVECTORex v[3] = {{5, 6, 0, 0, 0, 2, 4, 6, 8},
                         {7, 8, 0, 0, 0, 0, 0, 0, 0},
                         {9, 10, 0, 0, 0, 255, 255, 255, 255}};
    ctx_.Draw2DTriangle(0, v);
    ctx_.Draw2DTextRect(7, 10, 20, 30, 40, 0, 1, 1);
    ctx_.Draw2DTextRect(7, 10, 20, 30, 40, 0, 1, 1);
    // A clip replaces an earlier one only when nothing was added in between. The frame's clip at
    // the start survives because the line follows it.
    ctx_.SetClipRect(50, 60, 10, 20);
    ctx_.SetClipRect(0, 0, 639, 447); // replaces the clip before it
    ctx_.Draw2DTextRect(7, 0, 0, 8, 4, 4, 1, 1);
    pPS2Context->List2D.Render();
    const std::vector<uint32_t> sprite = {0x0028000A, 0x003C0014, 0, 0,          one,   one, 0,
                                          0,          0,          0, 0x11223344, seven, 0};
    std::vector<uint32_t> expected = {
        0x00000004, 0,          0x01C00280,                         // the frame's clip
        0x00000000, 0x00020001, 0x00040003, 0xAABBCCDD, 0x01020304, // a line
        0x00000001, 0x00070005, 0x00060009, 0x000A0008, 0x01020304, 0, 0x7F7F7F7F, // a triangle
        0x00000102};                                                               // two sprites
    expected.insert(expected.end(), sprite.begin(), sprite.end());
    expected.insert(expected.end(), sprite.begin(), sprite.end());
    const std::vector<uint32_t> rest = {0x00000004, 0,          0x01BF027F, // a clip
                                        0x00000003, 0x00040000, 0x00000004, 0, 0x00080008, one,
                                        0,          one,        one,        0, one,        0,
                                        0,          0x11223344, seven, // a tri-sprite
                                        0x000000FF};                   // the end
    expected.insert(expected.end(), rest.begin(), rest.end());
    const auto* words = reinterpret_cast<const uint32_t*>(pPS2Context->List2D.Buffer);
    EXPECT_EQ(std::vector<uint32_t>(words, words + expected.size()), expected);
    // The write pointer stays on the end word, not behind it.
    EXPECT_EQ(pPS2Context->List2D.pWrite, pPS2Context->List2D.Buffer + 4 * (expected.size() - 1));
}

// Entering 2D mode also discards the colour set by the fixture. Leaving it brings back render
// model 2, which was in force before.
TEST_F(Draw2DTest, TwoDModeSavesTheRenderModelAndWhitensTheColour) {
    ctx_.SetRenderModel(GFX_RENDERMODEL(2));
    ctx_.SetMode2D(1);
    EXPECT_EQ(pPS2Context->RenderModel, 1);
    EXPECT_EQ(pPS2Context->Color2D, 0xFFFFFFFFu);
    ctx_.SetMode2D(0);
    EXPECT_EQ(pPS2Context->RenderModel, 2);

    struct Case {
        int x0, x1, y0, y1, on;
    };
    const int w = ps2_sys_GetDisplay()->GetBackBufferWidth();
    const int h = ps2_sys_GetDisplay()->GetBackBufferHeight();
    // A sprite is off screen only when it lies wholly beyond an edge. Pixels 0 to w - 1 count as
    // visible: a right edge at 0 or a left edge at w - 1 is still on, while -1 and w are off.
    for (const Case& c : {Case{0, 10, 0, 10, 1}, Case{-20, -1, 0, 10, 0}, Case{-20, 0, 0, 10, 1},
                          Case{w - 1, w + 5, 0, 10, 1}, Case{w, w + 5, 0, 10, 0},
                          Case{0, 10, h, h + 1, 0}, Case{0, 10, -9, -1, 0}}) {
        SSprite s{};
        s.x[0] = s.x[3] = c.x1; // corners in any order
        s.x[1] = s.x[2] = c.x0;
        s.y[0] = s.y[1] = c.y0;
        s.y[2] = s.y[3] = c.y1;
        EXPECT_EQ(SpriteOnScreen(&s), c.on) << c.x0 << " " << c.x1 << " " << c.y0;
    }
}

// Whole frames through the software GS.
using Frame2DTest = TwoDTest;

TEST_F(Frame2DTest, TheFlipDrawsTheSpriteListThenThe2DListBetweenItsDepthBlocks) {
    PS2_MAPSLOT empty{};
    const SSprite s = sprite(&empty);
    g_SpriteList.AddSpriteToList(&s);
    const MTH_VECTOR3 a{1, 1, 0}, b{5, 5, 0};
    ctx_.MapCacheAdd(a, 0, b, 0, 0.0f, 0);
    // Cleared after both items are queued, so the log holds only what the flip sends.
    log.clear();
    ctx_.BlitAndFlip();
    std::vector<std::string> seen;
    // Keeps the depth, test, PRMODECONT and PRIM writes, register 0 being PRIM. The rest would
    // break up the sequence compared below.
    for (const HostGsRecord& r : log.gs) {
        if (r.kind == HostGsKind::Reg &&
            (r.reg == GS_ZBUF_1 || r.reg == GS_TEST_1 || r.reg == GS_PRMODECONT || r.reg == 0)) {
            char text[32];
            std::snprintf(text, sizeof text, "%02X=%llX", r.reg, (unsigned long long)r.value);
            seen.emplace_back(text);
        }
    }
    const std::vector<std::string> frame = {
        zbuf(false), "47=30000",                          // the frame: no depth for the 2D
        zbuf(false), "47=30000",  "00=C",     zbuf(true), // the sprite list and its depth state
        "47=50000",  zbuf(false), "47=30000",             // the frame again
        "1A=1",      "00=C9",     "1A=0",                 // the 2D list
        zbuf(true),  "47=50000"};                         // depth back on for the next frame
    // The expected writes must appear as one unbroken run. Writes to these registers before or
    // after it are allowed, but none in between.
    EXPECT_NE(std::search(seen.begin(), seen.end(), frame.begin(), frame.end()), seen.end())
        << ::testing::PrintToString(seen);
}

TEST_F(Frame2DTest, TwoTranslucentRectanglesBlendWhereTheyOverlap) {
    setNtsc();
    // The fixture has already begun a frame, so another is begun once the display mode is set.
    ctx_.BeginGfxTask();
    // Half-alpha red, then half-alpha blue over part of it, untextured.
    ctx_.Set2DColor(0xFF000080u);
    ctx_.Draw2DTextRect(9, 100, 100, 200, 100, 0, 1, 1);
    ctx_.Set2DColor(0x0000FF80u);
    ctx_.Draw2DTextRect(9, 200, 150, 200, 100, 0, 1, 1);
    ctx_.BlitAndFlip();
    CRenderer::FlushAll(); // the display's blit
    // The picture is read only after the flip's blit has been flushed and a vertical blank has
    // passed.
    hostVblankTick();
    const GsFrame f = gs().readOut();
    auto channels = [&](int x, int y) {
        const uint32_t p = f.at(x, y);
        return std::vector<int>{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    };
    // (Cs - Cd) x As + Cd with colours halved on the way: 127 x 0.5 over black.
    struct Case {
        int x, y, r, b;
    };
    // Alpha 0x80 is halved to 0x40, which is 0.5 to the GS where 0x80 is one. Red alone gives 127
    // x 0.5 = 63; under the blue rectangle it drops by half again to 31, while blue adds its own
    // 63. The last point lies outside both rectangles and stays black.
    for (const Case& c : {Case{150, 120, 63, 0}, Case{250, 175, 31, 63}, Case{350, 220, 0, 63},
                          Case{50, 50, 0, 0}}) {
        const auto rgb = channels(c.x, c.y);
        EXPECT_NEAR(rgb[0], c.r, 8) << c.x << "," << c.y;
        EXPECT_EQ(rgb[1], 0) << c.x << "," << c.y;
        EXPECT_NEAR(rgb[2], c.b, 8) << c.x << "," << c.y;
    }
}

} // namespace
