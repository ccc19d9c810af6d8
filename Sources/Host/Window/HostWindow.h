#pragma once
// A window that shows the synthesizer's frames to a person, scaled to the window. SDL2 is
// loaded only when a window opens, so programs that never open one (tests, CI) need no
// display and no SDL.

#include <cstdint>

#include "Host/Gs/GsFrame.h"

class HostGs;

class HostWindow {
public:
    HostWindow() = default;
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // True when a person runs the program: a display is named, CI is not set and
    // DV_NO_WINDOW is not set.
    static bool interactive();

    // Opens the window; false (traced) when SDL or the display cannot be had.
    bool open(const char* title, int width, int height);
    bool isOpen() const { return window_ != nullptr; }
    // Shows a frame; false once the window is closed (by the person or never opened).
    bool present(const GsFrame& frame);
    void close();
    // Frames presented since the program started.
    uint32_t framesShown() const { return shown_; }

    // Presents the GS read-out at every vertical blank.
    void attach(HostGs& gs);

    // Called (on the thread that presents) once the person closes the window or the window
    // system asks the program to quit (SIGINT and SIGTERM arrive that way too), after the
    // window has closed. Without one, the program runs on unseen.
    void setQuitHandler(void (*handler)(void* user), void* user) {
        onQuit_ = handler;
        quitUser_ = user;
    }

private:
    static void onVsync(HostGs& gs, void* user);
    void* window_ = nullptr;
    void* renderer_ = nullptr;
    void* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    GsFrame frame_; // read out at every vertical blank into the same pixels
    void (*onQuit_)(void*) = nullptr;
    void* quitUser_ = nullptr;
    uint32_t shown_ = 0;
};
