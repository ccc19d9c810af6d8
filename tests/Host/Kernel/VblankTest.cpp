#include "Host/Kernel/Vblank.h"

#include <gtest/gtest.h>

#include <string>

#include "Host/Gif/GfxLog.h"

namespace {

std::string g_order;

int onStart(int cause, void*) {
    g_order += cause == HOST_INTC_VBLANK_START ? "S" : "?";
    return 0;
}
int onEnd(int cause, void*) {
    g_order += cause == HOST_INTC_VBLANK_END ? "E" : "?";
    return 0;
}

TEST(Vblank, TickRunsStartThenGsThenEndHandlers) {
    hostVblankReset();
    HostGfxLog log;
    HostGfxLog* old = hostGfxSetLog(&log);
    g_order.clear();
    int a = hostVblankAddHandler(HOST_INTC_VBLANK_END, onEnd, nullptr);
    int b = hostVblankAddHandler(HOST_INTC_VBLANK_START, onStart, nullptr);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_EQ(hostVblankAddHandler(5, onStart, nullptr), -1);
    hostVblankTick();
    hostVblankTick();
    EXPECT_EQ(g_order, "SESE");
    EXPECT_EQ(hostVblankCount(), 2u);
    ASSERT_EQ(log.gs.size(), 2u);
    EXPECT_EQ(log.gs[0].kind, HostGsKind::Vsync);
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[0].kind, HostGfxEvent::VblankStart);
    EXPECT_EQ(log.events[1].kind, HostGfxEvent::VblankEnd);

    EXPECT_TRUE(hostVblankRemoveHandler(b));
    EXPECT_FALSE(hostVblankRemoveHandler(b));
    hostVblankTick();
    EXPECT_EQ(g_order, "SESEE");
    hostGfxSetLog(old);
    hostVblankReset();
}

int g_waits = 0;
void pacedWait() {
    ++g_waits;
    hostVblankTick();
    hostVblankTick();
}

TEST(Vblank, WaitTicksOnceUnlessAPacedWaitIsInstalled) {
    hostVblankReset();
    EXPECT_EQ(hostVblankWaitNext(), 1);
    EXPECT_EQ(hostVblankWaitNext(), 0);
    EXPECT_EQ(hostVblankCount(), 2u);
    hostVblankSetWait(pacedWait);
    hostVblankWaitNext();
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(hostVblankCount(), 4u);
    hostVblankReset();
}

} // namespace
