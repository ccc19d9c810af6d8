#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Qen/Qen.h"
#include "ContextFixture.h"
#include "ListEvents.h"

namespace {

// A context with its frame begun; the list is read from mark() on.
class TwoDTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        ctx_.BeginGfxTask();
        g_SpriteList.ClearList();
        mark();
    }
    void TearDown() override {
        qenEngine = savedEngine_;
        g_SpriteList.ClearList();
        ContextTest::TearDown();
    }
    void mark() { mark_ = CDMA::mpCurrVifList->mWrite; }
    std::vector<std::string> events(const std::vector<std::string>& prefixes) const {
        return listEventsOf(mark_, prefixes);
    }
    // A level engine whose display state hides the 2D.
    void hide2D() {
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
        s.mapSlot = uint32_t(uintptr_t(slot));
        return s;
    }
    // ZBUF_1 with depth writes on or masked, as the list shows it.
    static std::string zbuf(bool writes) {
        const uint64_t v = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1];
        char text[32];
        std::snprintf(text, sizeof text, "4E=%llX",
                      (unsigned long long)(writes ? v & ~(1ull << 32) : v | 1ull << 32));
        return text;
    }

    uint32_t mark_ = 0;
    sQENENGINE* savedEngine_ = qenEngine;
    std::unique_ptr<sQENENGINE> engine_;
};

using SpriteListTest = TwoDTest;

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
    EXPECT_EQ(g_SpriteList.Count, 0);
}

TEST_F(SpriteListTest, TheSpriteAfterAFullListDrawsItFirstUnlessThe2DIsHidden) {
    PS2_MAPSLOT a{};
    for (int i = 0; i <= CSpriteList::kMaxSprites; ++i) {
        const SSprite s = sprite(&a, i);
        EXPECT_EQ(g_SpriteList.AddSpriteToList(&s), i < CSpriteList::kMaxSprites ? i + 1 : 1);
    }
    EXPECT_EQ(g_SpriteList.Sprites[0].x[0], CSpriteList::kMaxSprites);
    EXPECT_EQ(events({"batch"}).size(), size_t(CSpriteList::kMaxSprites));

    // Hidden: a render keeps the list, a full list is emptied undrawn.
    hide2D();
    for (int i = 1; i < CSpriteList::kMaxSprites; ++i) {
        const SSprite s = sprite(&a, i);
        g_SpriteList.AddSpriteToList(&s);
    }
    mark();
    g_SpriteList.Render();
    EXPECT_EQ(g_SpriteList.Count, CSpriteList::kMaxSprites);
    const SSprite s = sprite(&a, 7);
    EXPECT_EQ(g_SpriteList.AddSpriteToList(&s), 1);
    EXPECT_EQ(g_SpriteList.Sprites[0].x[0], 7);
    EXPECT_TRUE(listEvents(mark_).empty());
}

TEST_F(SpriteListTest, LeavingImmediateModeWritesDepthsAndRestoresTheDepthState) {
    ctx_.SetImmediateSprite(1);
    EXPECT_EQ(pPS2Context->ImmediateSprite, 1);
    ctx_.SetImmediateSprite(0);
    EXPECT_EQ(listEvents(mark_), (std::vector<std::string>{zbuf(false), "47=30000", zbuf(true),
                                                           zbuf(true), "47=50000"}));
    EXPECT_EQ(g_SpriteList.WriteDepth, 0);

    PS2_MAPSLOT a{};
    const SSprite s = sprite(&a);
    g_SpriteList.AddSpriteToList(&s);
    mark();
    ctx_.SetImmediateSprite(0);
    EXPECT_EQ(events({"batch"}), std::vector<std::string>{"batch 1"});
    EXPECT_EQ(g_SpriteList.Count, 0);
}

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
    EXPECT_EQ(marks, (std::vector<int>{5, 9, -1, 3, -1, -1}));

    struct Case {
        uint32_t a, b;
        int expected;
    };
    for (const Case& c : {Case{1, 2, -1}, Case{2, 2, 0}, Case{3, 2, 1}, Case{0x80000000u, 1, -1},
                          Case{1, 0xFFFFFFFFu, 1}}) {
        SSprite x{}, y{};
        x.mapSlot = c.a;
        y.mapSlot = c.b;
        EXPECT_EQ(SpriteCompare(&x, &y), c.expected) << c.a << " " << c.b;
    }
}

} // namespace
