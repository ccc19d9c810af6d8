/*
 * Checks what the drive calls answer with no drive set, then with a fake one set through
 * hostCdSetDrive, which hands back the drive it replaces.
 */
#include "Host/Cdvd/CdRead.h"

#include <gtest/gtest.h>

TEST(CdRead, TheHostDriveIsReadyAndHasNoSectors) {
    EXPECT_EQ(sceCdDiskReady(0), SCECdComplete);
    EXPECT_EQ(sceCdStatus(), SCECdStatPause);
    EXPECT_EQ(sceCdSync(0), 0);
    EXPECT_EQ(sceCdGetError(), SCECdErNO);
    char sector[2048];
    EXPECT_EQ(sceCdRead(0, 1, sector, nullptr), 0);
}

TEST(CdRead, AFakeDriveTakesEveryCallUntilRemoved) {
    struct Broken : HostCdDrive {
        int diskReady(int) override { return SCECdNotReady; }
        int status() override { return SCECdStatShellOpen; }
        int error() override { return SCECdErREAD; }
    } broken;
    EXPECT_EQ(hostCdSetDrive(&broken), nullptr);
    EXPECT_EQ(sceCdDiskReady(0), SCECdNotReady);
    EXPECT_EQ(sceCdStatus(), SCECdStatShellOpen);
    EXPECT_EQ(sceCdGetError(), SCECdErREAD);
    // broken lives on the stack, so it has to be taken out before the test returns.
    EXPECT_EQ(hostCdSetDrive(nullptr), &broken);
    EXPECT_EQ(sceCdDiskReady(0), SCECdComplete);
}
