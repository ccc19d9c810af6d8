#include <cstdlib>

#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Window/HostWindow.h"

// The host folders that stand for the disc and the development host come from the
// environment: DV_DISC_ROOT and DV_HOST_ROOT (the current folder when unset).
int main(int argc, char** argv) {
    hostMemoryInit();
    hostSetDiscRoot(std::getenv("DV_DISC_ROOT"));
    hostSetHostRoot(std::getenv("DV_HOST_ROOT"));
    // The synthesizer lives for the whole run, so it is made before the game's pools.
    HostGs* gs = [] {
        HostHeapScope heap;
        return new HostGs;
    }();
    hostGsSetSink(gs);
    // A person watching gets a window at the video rate; tests and CI stay headless.
    static HostWindow window;
    if (HostWindow::interactive()) {
        if (window.open("Duskvane", 640, 448)) {
            window.attach(*gs);
        }
        hostVblankSetRealTime(true);
    }
    // A person hears the sound processor; otherwise its output is dropped.
    SdlAudioSink audio;
    if (HostWindow::interactive() && audio.open()) {
        hostAudioSetSink(&audio);
    }
    int status = EnginePS2_Main(argc, argv);
    hostAudioSetSink(nullptr);
    return status;
}
