// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "Host/Sif/Sif.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Host/Iop/IopHeap.h"
#include "Host/Iop/IopMemory.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Memory/HostMemory.h"
#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

TEST(Sif, ModulesLoadWhenTheirFileExistsAndRebootNeedsItsImage) {
    hostSifReset();
    DiscBuilder disc;
    disc.module("LIBSD.IRX");
    hostSetDiscRoot(disc.root().c_str());
    // The image is not on the disc yet, so the reboot returns 0. The same call succeeds once the
    // image has been added.
    EXPECT_EQ(sceSifRebootIop("cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1"), 0);
    disc.module("IOPRP253.IMG");
    EXPECT_NE(sceSifRebootIop("cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1"), 0);
    EXPECT_EQ(sceSifSyncIop(), 1);

    EXPECT_GT(sceSifLoadModule("cdrom0:\\DUSKVANE\\MODULES\\LIBSD.IRX;1", 0, ""), 0);
    EXPECT_EQ(sceSifLoadModule("cdrom0:\\DUSKVANE\\MODULES\\SDRDRV.IRX;1", 0, ""), SIF_ERR_FILE);
    // The refused load leaves no entry, so LIBSD.IRX is the only module listed.
    ASSERT_EQ(hostSifLoadedModules().size(), 1u);

    // The argument is a count: two syncs report 0 and the third reports 1 again.
    hostSifFailSync(2);
    EXPECT_EQ(sceSifSyncIop(), 0);
    EXPECT_EQ(sceSifSyncIop(), 0);
    EXPECT_EQ(sceSifSyncIop(), 1);
    // Unlike the sync count, this result stays for every later call until hostSifReset clears it.
    hostSifFailHeap(-1);
    EXPECT_EQ(sceSifInitIopHeap(), -1);
    EXPECT_EQ(sceSifInitIopHeap(), -1);
    hostSifReset();
    EXPECT_EQ(sceSifInitIopHeap(), 0);
    hostSetDiscRoot(nullptr);
}

TEST(IopHeap, BlocksAreIopAddressesAndFreedSpaceIsReused) {
    hostIopHeapReset();
    void* a = sceSifAllocIopHeap(1000);
    void* b = sceSifAllocIopHeap(300);
    uint32_t ia = hostAddr(a);
    uint32_t ib = hostAddr(b);
    EXPECT_EQ(ia, IOP_HEAP_BASE);
    // 1000 bytes round up to 1024 (4 x 256), which is where the second block starts.
    EXPECT_EQ(ib, IOP_HEAP_BASE + 1024) << "256-byte aligned";
    EXPECT_LT(ib, IOP_MEM_SIZE);
    EXPECT_EQ(sceSifFreeIopHeap(a), 0);
    EXPECT_EQ(sceSifFreeIopHeap(a), -1);
    // The request for 512 bytes fits in the 1024 freed in front of b, so the first address comes
    // back.
    EXPECT_EQ(sceSifAllocIopHeap(512), a);
    EXPECT_EQ(sceSifAllocIopHeap(IOP_MEM_SIZE), nullptr);
    EXPECT_EQ(sceSifAllocIopHeap(0), nullptr);
    hostIopHeapReset();
    // The reset drops b and the 512-byte block without a free, so everything above the heap base
    // counts as free.
    EXPECT_EQ(hostIopFreeBytes(), IOP_MEM_SIZE - IOP_HEAP_BASE);
}

// Console memory the transfers may read: the program's static data.
uint8_t g_source[2048];

TEST(SifDma, RecordsCopyIntoIopMemoryAndABadRangeCopiesNothing) {
    hostIopHeapReset();
    void* block = sceSifAllocIopHeap(4096);
    ASSERT_NE(block, nullptr);
    const uint32_t iop = hostAddr(block);
    for (size_t i = 0; i < sizeof g_source; ++i) {
        // The first byte is 1, not 0, so a copy into the cleared block would show in its first
        // byte.
        g_source[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // Builds a pointer from a raw address, which lets a record name places that no allocation
    // returned.
    auto at = [](uint32_t word) { return ConsolePtr<void>::fromWord(word); };
    const sceSifDmaData good = {g_source, block, 1024, 0};
    const struct {
        const char* what;
        sceSifDmaData record;
    } bad[] = {
        {"across the block's end", {g_source, at(iop + 4096 - 512), 1024, 0}},
        {"past I/O-processor memory", {g_source, at(IOP_MEM_SIZE - 512), 1024, 0}},
        {"outside every block", {g_source, at(iop + 8192), 16, 0}},
        {"from outside console memory", {ConsolePtr<const void>::fromWord(0x1000), block, 16, 0}},
    };
    for (const auto& c : bad) {
        // Cleared for each case, so a nonzero byte can only come from that case's transfer.
        std::memset(hostIopMemory(iop, 4096), 0, 4096);
        // A good record before the bad one is not copied either.
        const sceSifDmaData records[2] = {good, c.record};
        TraceRecorder trace;
        EXPECT_EQ(sceSifSetDma(records, 2), 0u) << c.what;
        EXPECT_TRUE(trace.contains("SIF DMA")) << c.what;
        EXPECT_EQ(hostIopMemory(iop, 1)[0], 0) << c.what;
    }

    // The second record ends exactly at the block's end (3072 + 1024 = 4096), the last position
    // still accepted.
    const sceSifDmaData records[2] = {good, {g_source + 1024, at(iop + 4096 - 1024), 1024, 0}};
    const unsigned id = sceSifSetDma(records, 2);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(std::memcmp(hostIopMemory(iop, 1024), g_source, 1024), 0);
    EXPECT_EQ(std::memcmp(hostIopMemory(iop + 3072, 1024), g_source + 1024, 1024), 0);
    // A finished transfer and an id never handed out both report a negative status.
    EXPECT_LT(sceSifDmaStat(id), 0);
    EXPECT_LT(sceSifDmaStat(12345), 0);
    // An empty list returns 0, the same value as a refused one.
    EXPECT_EQ(sceSifSetDma(records, 0), 0u);
    hostIopHeapReset();
}

TEST(Libsd, RemoteCallsAreLogged) {
    hostSdReset();
    sceSdRemoteInit();
    sceSdRemote(1, 0x8150, 1, 0, 0x100);
    ASSERT_EQ(hostSdRemoteLog().size(), 1u);
    EXPECT_EQ(hostSdRemoteLog()[0].command, 0x8150);
    // The logged arguments start after the command word: args[0] is the third parameter and
    // args[2] the fifth.
    EXPECT_EQ(hostSdRemoteLog()[0].args[0], 1);
    EXPECT_EQ(hostSdRemoteLog()[0].args[2], 0x100);
}

} // namespace
