/*
 * Brings the console from power-on to a state the engine can run in, and finds out which edition
 * of the product is on the medium. PS2_InitSystem readies the I/O processor first, because the
 * sound modules are loaded onto it, then resets the graphics side and loads those modules.
 * InitVideoRegion reads the product folder and sets the version globals, and MemCardInit adds the
 * memory card modules. Disc and host runs are told apart by g_CurrentPath, and steps that may need
 * several attempts go through one bounded retry helper.
 */
#include <cstring>
#include <strings.h>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/VuSin.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Cdvd/CdDisk.h"
#include "Host/Kernel/DirIo.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libdev/Libdev.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Libmc/Libmc.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Sif/Sif.h"

namespace {
constexpr const char* kTraceFile = "Sources/Engines/EnginePS2/EnginePS2/EnginePS2";

// Run a second time after an I/O processor reboot, which throws away the services set up before
// it.
void resetIopServices(int media) {
    sceSifLoadFileReset();
    sceCdInit(0);
    sceCdMmode(media);
    sceFsReset();
}

// Calls attempt until it returns true, at most kStartupRetries times and with no wait in between.
// Only the final failure is traced.
template <typename Try> bool retry(Try attempt, const char* what) {
    for (int i = 0; i < kStartupRetries; ++i) {
        if (attempt()) {
            return true;
        }
    }
    hlpTRACE(0, kTraceFile, __LINE__, "%s failed after %d tries", what, kStartupRetries);
    return false;
}

bool loadModule(const char* name) {
    return sceSifLoadModule(GetCurrentPath(name), 0, "") >= 0;
}

// Interlaced PAL frames, then both draw buffers of a 640 x 512 double buffer cleared.
void clearDisplayBuffers() {
    sceGsResetGraph(0, 1, 3, 1);
    static sceGsDBuff db;
    sceGsSetDefDBuff(&db, GS_PSMCT16, 640, 512, 2, GS_PSMZ24, 1);
    // The drawing packets were just written through the data cache, so they are flushed to memory
    // before being sent.
    FlushCache(0);
    sceGsSyncV(0);
    sceGsPutDrawEnv(&db.giftag0);
    // Each environment clears one buffer; waiting after each keeps the second from being sent
    // while the first is still drawing.
    sceGsSyncPath(0, 0);
    sceGsPutDrawEnv(&db.giftag1);
    sceGsSyncPath(0, 0);
}
} // namespace

// A second call after success does nothing. A failed start leaves the flag at zero, so another
// call runs the whole sequence again.
bool PS2_InitSystem() {
    if (bPS2SystemInitialized) {
        return true;
    }
    int media;
    int type = sceCdGetDiskType();
    if (type == SCECdPS2CD) {
        scePrintf("Media is PS2-CD\n");
        media = SCECdCD;
    } else if (type == SCECdPS2DVD) {
        scePrintf("Media is PS2-DVD\n");
        media = SCECdDVD;
    } else {
        scePrintf("Media is other = %d\n", sceCdGetDiskType());
        // An unknown disc type, as on a host run without a disc, is treated as a DVD.
        media = SCECdDVD;
    }
    resetIopServices(media);

    if (g_CurrentPath) {
        sceSifInitRpc(0);
        sceCdInit(0);
        if (!retry(
                [] { return sceSifRebootIop("cdrom0:\\DUSKVANE\\MODULES\\IOPRP253.IMG;1") != 0; },
                "I/O processor reboot") ||
            !retry([] { return sceSifSyncIop() == 1; }, "I/O processor synchronisation")) {
            return false;
        }
        clearDisplayBuffers();
        // The reboot also ended the RPC link, so it has to be set up again before the heap and
        // file services can be used.
        sceSifInitRpc(0);
        if (!retry([] { return sceSifInitIopHeap() == 0; }, "I/O processor heap set-up")) {
            return false;
        }
        resetIopServices(media);
    } else {
        scePrintf("Initialising RPC\n");
        sceSifInitRpc(0);
        scePrintf("Initialising IOP Heap\n");
        if (!retry([] { return sceSifInitIopHeap() == 0; }, "I/O processor heap set-up")) {
            return false;
        }
    }

    scePrintf("Resetting Vifs\n");
    sceDevVif0Reset();
    sceDevVif1Reset();
    scePrintf("Resetting VUs\n");
    sceDevVu0Reset();
    sceDevVu1Reset();
    scePrintf("Resetting Paths\n");
    sceGsResetPath();
    scePrintf("Resetting DMA\n");
    sceDmaReset(1);
    scePrintf("Resetting Graphics\n");
    sceGsResetGraph(0, 1, 2, 1);
    hostDmacWriteReg(D_CTRL, 3); // DMA enable and release

    // LIBSD must come before SDRDRV, which relies on it, and the sceSdRemote calls below need
    // SDRDRV running.
    if (!loadModule("MODULES\\LIBSD.IRX")) {
        scePrintf("Fatal Error: Loading LIBSD.IRX failed\n");
        return false;
    }
    if (!loadModule("MODULES\\SDRDRV.IRX")) {
        scePrintf("Fatal Error: Loading SDRDRV.IRX failed\n");
        return false;
    }

    scePrintf("Clearing SPU2 effect work areas\n");
    sceSdRemoteInit();
    sceSdRemote(1, SD_REMOTE_INIT);
    // The effect work area is cleared once for each of the two SPU2 cores.
    sceSdRemote(1, SD_REMOTE_CLEAR_EFFECT_WORK_AREA, 0, 0, 0x100);
    sceSdRemote(1, SD_REMOTE_CLEAR_EFFECT_WORK_AREA, 1, 0, 0x100);

    bPS2SystemInitialized = 1;
    scePrintf("PS2 System Initialised\n\n");
    CDMA::UploadMicroCodeVU0(VU0Code.data());
    vusetupsinmultipliers();
    return true;
}

bool InitVideoRegion() {
    CheckDVDReady(0);
    const char* folder = g_CurrentPath ? "cdrom0:\\DUSKVANE" : "host0:DUSKVANE";
    int dir = -1;
    if (!retry([&] { return (dir = sceDopen(folder)) >= 0; }, "Opening the product folder")) {
        return false;
    }
    // Type 0 also stands when no known name is found. Matching uses the first four letters without
    // regard to case, so "sles_1" gives type 1. The scan runs to the end, so the last region name
    // wins, and a PROM name sets its own flag without changing the region.
    DV_Version_Type = 0;
    sce_dirent entry;
    int r;
    while ((r = sceDread(dir, &entry)) > 0) {
        const char* name = entry.d_name;
        if (strncasecmp(name, "SLUS", 4) == 0) {
            DV_Version_Type = 0;
            scePrintf("\n   %s : NTSC version\n\n", name);
        } else if (strncasecmp(name, "SLES", 4) == 0) {
            DV_Version_Type = 1;
            scePrintf("\n   %s : PAL  version\n\n", name);
        } else if (strncasecmp(name, "SLPS", 4) == 0) {
            DV_Version_Type = 2;
            scePrintf("\n   %s : JAPANESE  version\n\n", name);
        } else if (strncasecmp(name, "PROM", 4) == 0) {
            PromoVersion = 1;
            scePrintf("\n   %s : PROMO version\n\n", name);
        }
    }
    // A read error is not fatal: whatever was recognised before it is kept.
    if (r < 0) {
        hlpTRACE(0, kTraceFile, __LINE__, "Reading the product folder failed: %d", r);
    }
    sceDclose(dir);
    return true;
}

bool CKELT_PS2::MemCardInit() {
    // The card manager must be loaded before the card server, and both before sceMcInit connects
    // to them.
    if (!loadModule("MODULES\\MCMAN.IRX")) {
        scePrintf("Failed to load module MCMAN.IRX\n");
        return false;
    }
    if (!loadModule("MODULES\\MCSERV.IRX")) {
        scePrintf("Failed to load module MCSERV.IRX\n");
        return false;
    }
    sceMcInit();
    return true;
}
