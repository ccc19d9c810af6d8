// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/Movie.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MemFrame.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libgraph/Libgraph.h"

namespace {

constexpr int kMoviePathSize = 256;

// Frame count of a placeholder movie, or -1 when the file is no placeholder.
int placeholderFrames(int fd) {
    char text[32] = {};
    int got = sceRead(fd, text, sizeof(text) - 1);
    if (got < 7 || std::strncmp(text, "FRAMES ", 7) != 0) {
        return -1;
    }
    text[got] = '\0';
    char* end = nullptr;
    long frames = std::strtol(text + 7, &end, 10);
    if (end == text + 7 || frames < 0 || frames > kMovieMaxPlaceholderFrames) {
        hlpERROR("Placeholder movie frame count out of range");
        return -1;
    }
    return static_cast<int>(frames);
}

} // namespace

void MakeMoviePath(char* out, const char* name, const char* extension) {
    const char* folder = "MOVIES\\";
    if (DV_Version_Type == 1) {
        switch (mscGetLanguage()) {
            case 2:
                folder = "MOVIES\\PS2_PAL.FR\\";
                break;
            case 3:
                folder = "MOVIES\\PS2_PAL.GE\\";
                break;
            default:
                folder = "MOVIES\\PS2_PAL.EN\\";
                break;
        }
    }
    const bool generic = name[0] != '\0' && strcasecmp(name + 1, "_OVER") == 0;
    std::snprintf(out, kMoviePathSize, "%s%s%s%s", folder, generic ? "GENERIC\\" : "", name,
                  extension);
}

void gfxPlayMovie(const char* name, int (*callback)(), sGDBMLT*, unsigned) {
    if (Testing_LoadAllLevels) {
        return;
    }
    cINPCONTEXT* input = cINPCONTEXT::pCurrent;
    if (input) {
        input->EndFrameUpdate();
    }
    // The movie shows its frames itself: a flip waiting for the vertical blank is let
    // through first, and the level's flip mode comes back afterwards.
    const int flipMode = bVBlankFlipActive;
    if (flipMode) {
        while (bVBlankFlipPending) {
            sceGsSyncV(0);
        }
        bVBlankFlipActive = 0;
        bVBlankFlipPending = 0;
        memFrame_SwitchFrame();
    }
    char relative[kMoviePathSize];
    MakeMoviePath(relative, name, ".PSS");
    char path[kCurrentPathSize];
    std::snprintf(path, sizeof path, "%s", GetCurrentPath(relative));
    int fd = sceOpen(path, SCE_RDONLY);
    int frames = fd >= 0 ? placeholderFrames(fd) : -1;
    if (fd >= 0) {
        sceClose(fd);
    }
    if (frames < 0) {
        scePrintf("New movie player skipped : %s\n", path);
    }
    int goOn = 1;
    for (int frame = 0; frame < frames && goOn; ++frame) {
        if (input) {
            input->BeginFrameUpdate();
        }
        if (callback) {
            if (input) {
                input->UpdateControllers(INP_UPDATE_DEFAULT, input);
            }
            goOn = callback() != 0;
        }
        sceGsSyncV(0);
        memFrame_SwitchFrame();
        if (input) {
            input->EndFrameUpdate();
        }
    }
    bVBlankFlipActive = flipMode;
}
