#pragma once
// A window that shows the synthesizer's frames to a person, scaled to the window. SDL2 is
// loaded only when a window opens, so programs that never open one (tests, CI) need no
// display and no SDL. The window lives on a presenting thread of its own (its events, its
// uploads, its wait for the display's blank); the game's thread only reads its frame out and
// hands it over.

#include <cstdint>

#include "Host/Gs/GsFrame.h"
#include "Host/Window/Presenter.h"

class GsFeed;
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
    // Presents to another target instead of SDL's window.
    bool open(PresentTarget& target);
    bool isOpen() const { return presenter_.running(); }
    // Hands a frame to the presenting thread, which shows it unless a newer one comes first.
    // False once the window is closed (by the person or never opened).
    bool present(const GsFrame& frame);
    void close();
    // Frames presented since the program started.
    uint32_t framesShown() const { return presenter_.shown(); }

    // Presents the GS read-out at every vertical blank. When a feed runs the GS beside the
    // game, the read-out runs on the feed's thread and the person's quit is still taken on
    // the game's thread, at the blank the game sends.
    void attach(HostGs& gs, GsFeed* feed = nullptr);

    // Called on the game's thread, at its first vertical blank (or present) after the person
    // closed the window or the window system asked the program to quit (SIGINT and SIGTERM
    // arrive that way too), once the window has closed. Without one, the program runs on
    // unseen.
    void setQuitHandler(void (*handler)(void* user), void* user) {
        onQuit_ = handler;
        quitUser_ = user;
    }

private:
    static void onVsync(HostGs& gs, void* user);
    static void onVsyncSent(void* user);
    // False, after closing and telling the quit handler, once the person asked to quit.
    bool stillShowing();
    Presenter presenter_;
    PresentTarget* sdl_ = nullptr; // the SDL window, when this opened one
    GsFeed* feed_ = nullptr;
    void (*onQuit_)(void*) = nullptr;
    void* quitUser_ = nullptr;
};
