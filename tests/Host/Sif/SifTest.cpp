// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "Host/Sif/Sif.h"

#include <gtest/gtest.h>

#include "Host/Iop/IopHeap.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Memory/HostMemory.h"
#include "support/DiscBuilder.h"

namespace {

TEST(Sif, ModulesLoadWhenTheirFileExistsAndRebootNeedsItsImage) {
    hostSifReset();
    DiscBuilder disc;
    disc.module("LIBSD.IRX");
    hostSetDiscRoot(disc.root().c_str());
    EXPECT_EQ(sceSifRebootIop("cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1"), 0);
    disc.module("IOPRP253.IMG");
    EXPECT_NE(sceSifRebootIop("cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1"), 0);
    EXPECT_EQ(sceSifSyncIop(), 1);

    EXPECT_GT(sceSifLoadModule("cdrom0:\\DUSKVANE\\MODULES\\LIBSD.IRX;1", 0, ""), 0);
    EXPECT_EQ(sceSifLoadModule("cdrom0:\\DUSKVANE\\MODULES\\SDRDRV.IRX;1", 0, ""), SIF_ERR_FILE);
    ASSERT_EQ(hostSifLoadedModules().size(), 1u);

    hostSifFailSync(2);
    EXPECT_EQ(sceSifSyncIop(), 0);
    EXPECT_EQ(sceSifSyncIop(), 0);
    EXPECT_EQ(sceSifSyncIop(), 1);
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
    EXPECT_EQ(ib, IOP_HEAP_BASE + 1024) << "256-byte aligned";
    EXPECT_LT(ib, IOP_MEM_SIZE);
    EXPECT_EQ(sceSifFreeIopHeap(a), 0);
    EXPECT_EQ(sceSifFreeIopHeap(a), -1);
    EXPECT_EQ(sceSifAllocIopHeap(512), a);
    EXPECT_EQ(sceSifAllocIopHeap(IOP_MEM_SIZE), nullptr);
    EXPECT_EQ(sceSifAllocIopHeap(0), nullptr);
    hostIopHeapReset();
    EXPECT_EQ(hostIopFreeBytes(), IOP_MEM_SIZE - IOP_HEAP_BASE);
}

TEST(Libsd, RemoteCallsAreLogged) {
    hostSdReset();
    sceSdRemoteInit();
    sceSdRemote(1, 0x8150, 1, 0, 0x100);
    ASSERT_EQ(hostSdRemoteLog().size(), 1u);
    EXPECT_EQ(hostSdRemoteLog()[0].command, 0x8150);
    EXPECT_EQ(hostSdRemoteLog()[0].args[0], 1);
    EXPECT_EQ(hostSdRemoteLog()[0].args[2], 0x100);
}

} // namespace
