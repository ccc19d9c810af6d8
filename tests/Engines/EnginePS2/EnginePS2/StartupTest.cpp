// Runs the program's start-up in a child process for each case, so every run starts from
// the program's initial state and its exit status is real.

// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/DirIo.h"
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Cdvd/CdDisk.h"
#include "Host/Console/HostConsole.h"
#include "Host/DemoLauncher/DemoLauncher.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "Host/Libmc/Libmc.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Sif/Sif.h"
#include "Host/SoundKit/SoundKit.h"
#include "support/DiscBuilder.h"

#include "MainRun.h"

namespace {

// Gives the disc one edition entry, the standard modules and a single level. A test that needs a
// fault takes a file away afterwards with remove, so the rest of the start-up still finds what it
// needs.
void standardDisc(DiscBuilder& disc, const char* edition = "SLUS_999.03") {
    disc.edition(edition).standardModules().level("KORVEL");
}

// The baseline disc run with no arguments and no injected faults. The later tests change one
// condition at a time, so a failure here usually explains failures there.
TEST(Startup, DiscRunTracesItsStepsInOrderAndReturnsToTheLauncher) {
    DiscBuilder disc;
    standardDisc(disc);
    StartupRun run = runMain({}, disc);
    ASSERT_EQ(run.status, 0);
    const char* inOrder[] = {
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=",
        "             D E M O   D I S C   ! ! !   ",
        "Media is PS2-DVD",
        "Clearing SPU2 effect work areas",
        "PS2 System Initialised",
        "   SLUS_999.03 : NTSC version",
        "Global Memx Size:  28311552 bytes",
        "Screen ratio set to 1000:933",
        "Leaving 100K free in Global Memx",
        "Call to IoStartGame is no longer required",
        "Returning to the demo-disc launcher",
    };
    // Starting at -1 lets the first text sit at index 0. The comparison is strict, so two texts
    // may not be found at the same index, and each must come after the one before it.
    int last = -1;
    for (const char* text : inOrder) {
        int at = run.indexOf(text);
        EXPECT_GT(at, last) << text;
        last = at;
    }
    // Indexes count from zero: the ten blank lines take 0 to 9, which puts the banner at 10.
    EXPECT_EQ(run.indexOf("-=-="), 10) << "ten blank lines come first";
    EXPECT_FALSE(run.mentions("Command line change"));
    // RPC set-up is traced only when running from the host, so a disc run must stay silent about
    // it.
    EXPECT_FALSE(run.mentions("Initialising RPC"));
    EXPECT_FALSE(run.mentions("BAD ALLOCATION"));
    EXPECT_TRUE(run.mentions("Audio Driver: 8 buffers reserved for streams"));
    EXPECT_FALSE(run.mentions("Can't Initialize Audio Driver"));
    EXPECT_FALSE(run.mentions("Can't Initialize Graphic Driver"));
    EXPECT_EQ(run.fact("gfxCurrent"), 1);
    EXPECT_EQ(run.fact("gfxViewport"), 640448);
    EXPECT_EQ(run.fact("gfxNearFar"), 108192);
    EXPECT_EQ(run.fact("gfxVideoMode"), 0);
    EXPECT_FALSE(run.mentions("REDUCED"));
    EXPECT_EQ(run.fact("path"), 1);
    EXPECT_EQ(run.fact("reboots"), 1);
    // The six modules named in the memory card test at the end, plus MCSERV.
    EXPECT_EQ(run.fact("modules"), 7);
    // Together with the next check this pins the pad set-up between two steps of the memory plan:
    // after the global pool's size is reported and before the 100K reserve is announced.
    EXPECT_GT(run.indexOf("Initialised Pad Module"), run.indexOf("Global Memx Size"));
    EXPECT_LT(run.indexOf("Initialised Pad Module"), run.indexOf("Leaving 100K free"));
    EXPECT_EQ(run.fact("mcInit"), 1);
    EXPECT_EQ(run.fact("media"), SCECdDVD);
    EXPECT_EQ(run.fact("sdCalls"), 3);
    EXPECT_EQ(run.fact("godmode"), 0);
    EXPECT_EQ(run.fact("demoEnd"), 1);
    EXPECT_EQ(run.fact("debugTrace"), 0);
    EXPECT_EQ(run.fact("globalEngine"), 1);
}

// The launcher's values are read by position: the third argument is the play mode, the fourth the
// inactive time and the fifth the gameplay time. Each case starts a new child, so no value carries
// over from the case before.
TEST(Startup, CommandLineSelectsMediumAndLauncherValues) {
    struct Case {
        std::vector<std::string> args;
        int path;
        int playmode;
        int inactive;
        int gameplay;
    };
    // HOST counts only in upper case and as the sole argument. Launcher values need all five
    // arguments: with four, or with a fifth that is no number, all three keep their defaults of 0,
    // 60 and 900. A numeric gameplay time under 540 falls back alone: 540 is kept, while 539 gives
    // 900 and still leaves play mode 3 and inactive time 30.
    const Case cases[] = {
        {{}, 1, 0, 60, 900},
        {{"HOST"}, 0, 0, 60, 900},
        {{"host"}, 1, 0, 60, 900},
        {{"HOST", "x"}, 1, 0, 60, 900},
        {{"1", "2", "3", "30", "600"}, 1, 3, 30, 600},
        {{"1", "2", "3", "30", "540"}, 1, 3, 30, 540},
        {{"1", "2", "3", "30", "539"}, 1, 3, 30, 900},
        {{"1", "2", "3", "30", "0"}, 1, 3, 30, 900},
        {{"1", "2", "3", "30"}, 1, 0, 60, 900},
        {{"1", "2", "3", "30", "x"}, 1, 0, 60, 900},
    };
    DiscBuilder disc;
    standardDisc(disc);
    for (const Case& c : cases) {
        // Joined arguments tell the cases apart in a failure message; the case without arguments
        // has an empty label.
        std::string label;
        for (const auto& a : c.args) {
            label += a + " ";
        }
        StartupRun run = runMain(c.args, disc);
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.fact("path"), c.path) << label;
        EXPECT_EQ(run.fact("playmode"), c.playmode) << label;
        EXPECT_EQ(run.fact("inactive"), c.inactive) << label;
        EXPECT_EQ(run.fact("gameplay"), c.gameplay) << label;
        // Comparing two truth values checks both directions: the line must appear on a host run
        // and must be absent on a disc run.
        EXPECT_EQ(run.mentions("Command line change to run from HOST"), c.path == 0) << label;
        // From the host: no reboot, RPC and heap traced, god mode left alone.
        EXPECT_EQ(run.fact("reboots"), c.path) << label;
        EXPECT_EQ(run.mentions("Initialising IOP Heap"), c.path == 0) << label;
        // A disc run clears god mode to 0, while a host run leaves it at 1.
        EXPECT_EQ(run.fact("godmode"), c.path ? 0 : 1) << label;
    }
}

// Entries are matched whatever their case, and a later match replaces the region of an earlier
// one: SLES_999.01 followed by SLUS_999.03 ends as region 0, though the PAL line is still printed.
// PROM.TXT raises the promo flag without deciding the region, and a folder with no match stays at
// region 0.
TEST(Startup, ProductFolderEntriesDecideRegionLastMatchWinning) {
    struct Case {
        std::vector<std::string> entries;
        int region;
        int promo;
        const char* line;
    };
    // A disc lists its entries in name order: upper case before lower case.
    const Case cases[] = {
        {{"SLUS_999.03"}, 0, 0, "   SLUS_999.03 : NTSC version"},
        {{"SLES_999.01"}, 1, 0, "   SLES_999.01 : PAL  version"},
        {{"slps_999.02"}, 2, 0, "   slps_999.02 : JAPANESE  version"},
        {{"PROM.TXT", "SLES_999.01"}, 1, 1, "   PROM.TXT : PROMO version"},
        {{"SLES_999.01", "SLUS_999.03"}, 0, 0, "   SLES_999.01 : PAL  version"},
        {{"SLUS_999.03", "sles_999.01"}, 1, 0, "   SLUS_999.03 : NTSC version"},
        {{"README.TXT"}, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Built without standardDisc, whose SLUS_999.03 entry would join every case: SLES_999.01
        // alone would then end as region 0 instead of 1.
        DiscBuilder disc;
        disc.standardModules();
        for (const auto& e : c.entries) {
            disc.edition(e);
        }
        StartupRun run = runMain({}, disc);
        EXPECT_EQ(run.status, 0) << c.entries[0];
        EXPECT_EQ(run.fact("region"), c.region) << c.entries[0];
        EXPECT_EQ(run.fact("promo"), c.promo) << c.entries[0];
        // The PAL display runs in its own video mode.
        EXPECT_EQ(run.fact("gfxVideoMode"), c.region == 1 ? 0x21 : 0) << c.entries[0];
        // A null line stands for a folder in which nothing matches, so no version line of any kind
        // may be printed.
        if (c.line) {
            EXPECT_TRUE(run.has(c.line)) << c.line;
        } else {
            EXPECT_FALSE(run.mentions("version"));
        }
    }
}

// The block positions are offsets from the start of the pool, which is why they can be compared
// directly with sizes and with the pool's total of 28311552.
TEST(Startup, MemoryPlanCarvesTheGlobalPoolWithoutOverlap) {
    DiscBuilder disc;
    standardDisc(disc);
    StartupRun run = runMain({}, disc);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.fact("memxSize"), 28311552);
    EXPECT_EQ(run.fact("compoundSize"), 1813632);
    // Blocks in carving order, each after the previous one.
    long long dma = run.fact("dma");
    long long compound = run.fact("compound");
    long long newGame = run.fact("newGame");
    long long level = run.fact("level");
    EXPECT_GE(dma, 0);
    EXPECT_LT(dma, 64);
    // Each lower bound is the previous block's offset plus its size, and a gap between blocks is
    // allowed. With dma at 0, compound starts at 1310720 or later, newGame at 3124352 or later and
    // level at 3128448 or later.
    EXPECT_GE(compound, dma + 1310720);
    EXPECT_GE(newGame, compound + 1813632);
    EXPECT_GE(level, newGame + 4096);
    // The scratch area is no block of its own: it lies inside the compound block, 1488000 bytes
    // in, with 325632 bytes from there to the block's end.
    EXPECT_EQ(run.fact("scratch"), compound + 1488000);
    // The level pool takes the largest free block but 65,536 bytes, which stay free.
    EXPECT_LE(run.fact("globalLargestLeft"), 65536);
    // With the check above, this accepts 65473 to 65536 bytes, so less than 64 bytes of the
    // reserve may be lost.
    EXPECT_GT(run.fact("globalLargestLeft"), 65536 - 64);
    // The audio context's driver data and slot pools come from the global pool first.
    const long long audio = sizeof(AudDrv_CntxtData) +
                            satBYTES(AUD_SOUND_SLOTS, sizeof(AudDrv_Room) > sizeof(AudDrv_Sound3D)
                                                          ? sizeof(AudDrv_Room)
                                                          : sizeof(AudDrv_Sound3D)) +
                            satBYTES(AUD_MAX_CHANNELS, sizeof(AudDrv_Channel)) +
                            satBYTES(AUD_JUNCTION_SLOTS, sizeof(AudDrv_Junction));
    // So do the graphics context's state block and display, and the model drawer's state
    // with its render-cache headers.
    const long long gfx = sizeof(sPS2CONTEXT) + sizeof(CPS2_FSAADisplay) + sizeof(sDelMorStatic) +
                          2 * kDelMorRenderCache * sizeof(SVBHeader);
    // The level pool must hold all that the other users leave. Before audio and gfx are taken off,
    // the bound is 25116800 bytes, which includes 768 bytes of slack (256 and 8 * 64). A new
    // allocation from the global pool ahead of the level pool has to be added to this sum, or the
    // check fails once the slack is used up.
    EXPECT_GT(run.fact("levelSize"),
              28311552 - 1310720 - 1813632 - 4096 - audio - gfx - 65536 - 256 - 8 * 64);
    EXPECT_LE(level + run.fact("levelSize"), 28311552);
    EXPECT_EQ(run.fact("currentIsLevel"), 1);
}

// The limit is 28211552 bytes. The first request of 28311552 fails, so does 28260352 (27598KB),
// and 28209152 (27548KB) fits. Each reduction is printed before it is tried, so both sizes appear
// and 27498KB must not.
TEST(Startup, GlobalBlockShrinksBy51200UntilItFits) {
    DiscBuilder disc;
    standardDisc(disc);
    StartupRun run = runMain({}, disc, [] { hostConsoleHeapSetLimit(28311552 - 100000); });
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.has("MEMORY SIZE FOR MEMX REDUCED TO 27598KB"));
    EXPECT_TRUE(run.has("MEMORY SIZE FOR MEMX REDUCED TO 27548KB"));
    EXPECT_FALSE(run.mentions("27498KB"));
    EXPECT_TRUE(run.has("Global Memx Size:  28209152 bytes"));
    EXPECT_EQ(run.fact("memxSize"), 28209152);
}

TEST(Startup, MediaTypeSelectsModeAndIsPrinted) {
    DiscBuilder disc;
    standardDisc(disc);
    StartupRun cd = runMain({}, disc, [] { hostCdSetDiskType(SCECdPS2CD); });
    EXPECT_TRUE(cd.has("Media is PS2-CD"));
    EXPECT_EQ(cd.fact("media"), SCECdCD);
    // A type outside the known ones is printed in decimal, 0x10 as 16, and is then treated as a
    // DVD.
    StartupRun other = runMain({}, disc, [] { hostCdSetDiskType(0x10); });
    EXPECT_TRUE(other.has("Media is other = 16"));
    EXPECT_EQ(other.fact("media"), SCECdDVD);
}

// Each case takes away one file or injects one fault. Losing a memory card module is survived with
// status 0, while losing a sound or controller module or the reboot image ends with status 1.
TEST(Startup, FailuresEndWithAMessageAndAStatusOrAreSurvived) {
    struct Case {
        const char* name;
        const char* removed; // file removed from the standard disc
        // Injects a fault through the host layer. In these cases a count of -1 keeps the step
        // failing until the program gives up, while a small positive count is outlasted by its
        // retries and the run ends with status 0.
        std::function<void()> setup;
        int status;
        const char* line;              // a line the run must print
        const char* missing = nullptr; // the file a line names as missing, with the disc folder
    };
    const Case cases[] = {
        {"no LIBSD",
         "MODULES/LIBSD.IRX",
         {},
         1,
         "Fatal Error: Loading LIBSD.IRX failed",
         "\"cdrom0:\\DUSKVANE\\MODULES\\LIBSD.IRX;1\" not found in the folder"},
        {"no SDRDRV", "MODULES/SDRDRV.IRX", {}, 1, "Fatal Error: Loading SDRDRV.IRX failed"},
        {"no MCMAN", "MODULES/MCMAN.IRX", {}, 0, "Failed to load module MCMAN.IRX"},
        {"no MCSERV", "MODULES/MCSERV.IRX", {}, 0, "Failed to load module MCSERV.IRX"},
        {"no SNIOPPS2", "MODULES/SNIOPPS2.IRX", {}, 1, "Fatal Error: Loading SNIOPPS2.IRX failed"},
        {"kit fails", nullptr, [] { hostSoundKitFailInit(-1); }, 1,
         "Fatal Error: SNIOPPS2.IRX failed to initialize"},
        // Without its controller modules the run goes on with no pad, and ends as a failure.
        {"no SIO2MAN", "MODULES/SIO2MAN.IRX", {}, 1, "Can't load module sio2man"},
        {"no PADMAN",
         "MODULES/PADMAN.IRX",
         {},
         1,
         "A controller module could not be loaded",
         "\"cdrom0:\\DUSKVANE\\MODULES\\PADMAN.IRX;1\" not found in the folder"},
        {"no reboot image",
         "MODULES/IOPRP253.IMG",
         {},
         1,
         "I/O processor reboot failed after",
         "\"cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1\" not found in the folder"},
        {"empty folder",
         "",
         {},
         1,
         "I/O processor reboot failed after",
         "\"cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1\" not found in the folder"},
        {"sync never", nullptr, [] { hostSifFailSync(-1); }, 1,
         "I/O processor synchronisation failed after"},
        {"heap never", nullptr, [] { hostSifFailHeap(-1); }, 1,
         "I/O processor heap set-up failed after"},
        {"sync late", nullptr, [] { hostSifFailSync(5); }, 0, "PS2 System Initialised"},
        {"folder never opens", nullptr, [] { hostDirFailOpen(-1); }, 1,
         "Opening the product folder failed after"},
        {"folder opens late", nullptr, [] { hostDirFailOpen(3); }, 0, "NTSC version"},
    };
    for (const Case& c : cases) {
        // A new disc for each case, since remove changes it and the next case must start complete.
        DiscBuilder disc;
        standardDisc(disc);
        if (c.removed) {
            disc.remove(c.removed);
        }
        StartupRun run = runMain({}, disc, c.setup);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_TRUE(run.mentions(c.line)) << c.name;
        if (c.missing) {
            // Named once, with the folder it was looked for in, however often it is tried.
            EXPECT_EQ(run.count(c.missing), 1) << c.name;
            EXPECT_TRUE(run.mentions(std::string(c.missing) + " \"" + disc.root() + "\""))
                << c.name;
        }
        // Asked only of survived runs. Status 1 does not tell how far a run got: without SIO2MAN
        // it carries on with no pad and still ends as a failure.
        if (c.status == 0) {
            EXPECT_TRUE(run.mentions("Returning to the demo-disc launcher")) << c.name;
        }
    }
}

// MCMAN still loads here, yet the card library must not be initialised: one of the two card
// modules is not enough.
TEST(Startup, MemoryCardModulesGateTheCardLibrary) {
    DiscBuilder disc;
    standardDisc(disc);
    disc.remove("MODULES/MCSERV.IRX");
    StartupRun run = runMain({}, disc);
    EXPECT_EQ(run.fact("mcInit"), 0);
    EXPECT_EQ(run.fact("modules"), 6)
        << "SIO2MAN, PADMAN, LIBSD, SDRDRV, MCMAN and the audio kit's";
}

} // namespace
