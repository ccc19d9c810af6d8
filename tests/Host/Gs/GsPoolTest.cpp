// The GS keeps nothing in the game's pools, which are emptied wholesale between levels: its
// memory, decoded textures, queued drawing, threads and read-out frames use the host's heap.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_New.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "support/GsFixture.h"

using namespace gsfx;

namespace {

// Makes a fresh 1 MB pool current, runs an upload, textured sprites and a read-out through a
// threaded HostGs, and compares the pool's free bytes with a baseline, first while the GS and its
// frame are alive and again once both are destroyed.
TEST(GsPools, NothingComesFromTheCurrentPool) {
    sMEMX pool{};
    void* block = hostConsoleMemalign(16, 1 << 20);
    memxInitialize(&pool, block, 1 << 20, 16);
    ps2_sys_RegisterNewPool(&pool, block, 1 << 20);
    // Read after initialising and registering, so whatever those steps take is already in the
    // baseline.
    const int before = memxGetFreeMem(&pool);
    const std::vector<uint8_t> tex(64 * 64 * 4, 0x40);
    std::vector<uint64_t> qw(tex.size() / 8);
    std::memcpy(qw.data(), tex.data(), tex.size());
    pPS2Memx = &pool;
    {
        HostGs gs;
        gs.setThreads(3);
        drawSetup(gs);
        gs.writeReg(2, GS_BITBLTBUF, bitbltbuf(0, 0, 0, 512, 1, GS_PSMCT32));
        gs.writeReg(2, GS_TRXPOS, trxpos(0, 0, 0, 0));
        gs.writeReg(2, GS_TRXREG, trxreg(64, 64));
        gs.writeReg(2, GS_TRXDIR, 0);
        // The length is in 16-byte units: 64 * 64 * 4 = 16384 bytes, 2048 words of 64 bits, 1024
        // units.
        gs.writeImage(2, qw.data(), uint32_t(qw.size() / 2));
        gs.writeReg(1, GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 6, 6, true, 0));
        gs.writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
        for (int i = 0; i < 40; ++i) {
            gs.writeReg(1, GS_UV, uv(0, 0));
            gs.writeReg(1, GS_XYZ2, xyz(2048 * 16, 2048 * 16, 0));
            gs.writeReg(1, GS_UV, uv(64 * 16, 64 * 16));
            gs.writeReg(1, GS_XYZ2, xyz((2048 + 64) * 16, (2048 + 64) * 16, 0));
        }
        gs.writePriv(GS_PMODE, 1);
        gs.writePriv(GS_DISPFB1, 1 << 9);
        // Magnification and sizes are stored less one: 256 clocks at 4 a pixel give the 64 pixels
        // expected below.
        gs.writePriv(GS_DISPLAY1, 3ull << 23 | uint64_t(64 * 4 - 1) << 32 | uint64_t(63) << 44);
        GsFrame f = gs.readOut();
        // No pool is current while the checks run, so their own allocations cannot disturb the
        // count.
        pPS2Memx = nullptr;
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(memxGetFreeMem(&pool), before);
        // Current again so that the frame and the GS are destroyed under it.
        pPS2Memx = &pool;
    }
    pPS2Memx = nullptr;
    EXPECT_EQ(memxGetFreeMem(&pool), before);
    ps2_sys_ForgetNewPools();
    memxRelease(&pool);
    hostConsoleFree(block);
}

} // namespace
