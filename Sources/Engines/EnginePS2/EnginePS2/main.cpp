#include <cstdio>
#include <cstdlib>

#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Clock/HostClock.h"
#include "Host/Console/HostTrace.h"
#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/HostSchedule.h"
#include "Host/Kernel/Printf.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libmpeg/Libmpeg.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "Host/Window/HostWindow.h"
#include "Host/Window/Shots.h"

namespace {

// The game's main thread keeps the addresses of its locals in 32-bit words (event parameters,
// script arguments, callback values), so it runs on a stack below 4 GB. Test programs give
// game code the same room.
constexpr size_t kGameStackSize = 64u << 20;

struct Args {
    int argc;
    char** argv;
};

// What the quit handler stops.
struct Outputs {
    HostWindow* window;
    SdlAudioSink* audio;
};

// With DV_FRAME_STATS set, a run ends by saying how well it kept the video's pace, so a run
// in a window can be judged by its figures.
void reportFrameStats(const HostWindow& window) {
    if (!std::getenv("DV_FRAME_STATS") || !hostVblankIsRealTime()) {
        return;
    }
    char line[256];
    hostVblankFormatFrameStats(hostVblankFrameStats(), window.framesShown(), line, sizeof line);
    std::fprintf(stderr, "%s\n", line);
    hostMpegFormatStats(hostMpegStats(), hostSpuInputUnderruns(0) + hostSpuInputUnderruns(1), line,
                        sizeof line);
    std::fprintf(stderr, "%s\n", line);
}

// Closing the window ends the program at once, whatever the game is doing: the sound stops,
// the console output is written out, and the status is 0 (a person closing the window is no
// failure). The game is not unwound from inside a vertical blank; its pools are the process's
// memory and go with it. No destructors run, since the console threads of the host kernel may
// still be using what they would destroy.
[[noreturn]] void quitOnClose(void* p) {
    auto* out = static_cast<Outputs*>(p);
    hostAudioSetSink(nullptr);
    out->audio->close();
    out->window->close();
    hostTrace2("The window was closed: the program ends");
    reportFrameStats(*out->window);
    hostPrintfFlush();
    std::fflush(nullptr);
    std::_Exit(0);
}

// A run that takes shots ends with its last one, as a closed window ends it.
[[noreturn]] void quitAfterShots(int status, void*) {
    hostAudioSetSink(nullptr);
    hostPrintfFlush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// The game runs on this thread. The window shows its frames from a presenting thread of its
// own, which also takes the window's events; the quit handler still runs here.
int runGame(void* p) {
    const auto* args = static_cast<const Args*>(p);
    // A run that takes pictures plays on the blanks' own clock, so that a blank's picture is
    // the same on every run and every machine, and the game's time is what a person's would
    // be at that blank.
    const char* shotFolder = std::getenv("DV_SHOTS");
    if (shotFolder) {
        hostClockFollowVblanks();
    }
    // The synthesizer lives for the whole run, so it is made before the game's pools.
    HostGs* gs = [] {
        HostHeapScope heap;
        return new HostGs;
    }();
    // The GS runs beside the game, as the console's does: a display list sent returns at once,
    // and only what reads the GS waits for it.
    GsFeed* feed = [gs] {
        HostHeapScope heap;
        return new GsFeed(*gs, true);
    }();
    hostGsSetSink(feed);
    // DV_SHOTS names a folder for pictures of the blanks DV_SHOT_FRAMES lists; such a run is
    // headless.
    static HostShots shots;
    if (shotFolder) {
        if (!shots.configure(shotFolder, std::getenv("DV_SHOT_FRAMES"))) {
            return 1;
        }
        shots.attach(*gs, *feed);
        shots.setDoneHandler(quitAfterShots, nullptr);
    }
    // A person watching gets a window at the video rate; tests and CI stay headless.
    static HostWindow window;
    if (!shotFolder && HostWindow::interactive()) {
        if (window.open("Duskvane", 640, 448)) {
            window.attach(*gs, feed);
        }
        hostVblankSetRealTime(true);
    }
    // A person hears the sound processor; otherwise its output is dropped.
    static SdlAudioSink audio;
    if (!shotFolder && HostWindow::interactive() && audio.open()) {
        hostAudioSetSink(&audio);
    }
    static Outputs outputs{&window, &audio};
    window.setQuitHandler(quitOnClose, &outputs);
    int status = EnginePS2_Main(args->argc, args->argv);
    if (shotFolder && status == 0 && shots.left() > 0) {
        hostERROR("Shots: the program ended before %zu of its shots", shots.left());
        status = 1;
    }
    hostAudioSetSink(nullptr);
    feed->stop();
    window.close();
    reportFrameStats(window);
    return status;
}

} // namespace

// The host folders that stand for the disc and the development host come from the
// environment: DV_DISC_ROOT and DV_HOST_ROOT (the current folder when unset).
int main(int argc, char** argv) {
    // First, so that every thread the program starts inherits it.
    hostPreferShortTurns();
    hostMemoryPrefault();
    hostSetDiscRoot(std::getenv("DV_DISC_ROOT"));
    hostSetHostRoot(std::getenv("DV_HOST_ROOT"));
    Args args{argc, argv};
    return hostRunOnLowStack(runGame, &args, kGameStackSize);
}
