#include "Host/Window/HostWindow.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "Host/Console/HostTrace.h"
#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Window/PadInput.h"

namespace {

// The SDL entry points used, resolved from the shared library at the first open.
struct Sdl {
    bool loaded = false;
    decltype(&SDL_Init) Init;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_CreateRenderer) CreateRenderer;
    decltype(&SDL_DestroyRenderer) DestroyRenderer;
    decltype(&SDL_CreateTexture) CreateTexture;
    decltype(&SDL_DestroyTexture) DestroyTexture;
    decltype(&SDL_UpdateTexture) UpdateTexture;
    decltype(&SDL_RenderClear) RenderClear;
    decltype(&SDL_RenderCopy) RenderCopy;
    decltype(&SDL_RenderPresent) RenderPresent;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_GetRendererInfo) GetRendererInfo;
    decltype(&SDL_GL_GetProcAddress) GL_GetProcAddress;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
} g_sdl;

template <class F> bool resolve(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

bool loadSdl() {
    if (g_sdl.loaded)
        return true;
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        hostERROR("Window: SDL2 not available (%s)", dlerror());
        return false;
    }
    bool ok = resolve(lib, "SDL_Init", g_sdl.Init) &&
              resolve(lib, "SDL_QuitSubSystem", g_sdl.QuitSubSystem) &&
              resolve(lib, "SDL_GetError", g_sdl.GetError) &&
              resolve(lib, "SDL_CreateWindow", g_sdl.CreateWindow) &&
              resolve(lib, "SDL_DestroyWindow", g_sdl.DestroyWindow) &&
              resolve(lib, "SDL_CreateRenderer", g_sdl.CreateRenderer) &&
              resolve(lib, "SDL_DestroyRenderer", g_sdl.DestroyRenderer) &&
              resolve(lib, "SDL_CreateTexture", g_sdl.CreateTexture) &&
              resolve(lib, "SDL_DestroyTexture", g_sdl.DestroyTexture) &&
              resolve(lib, "SDL_UpdateTexture", g_sdl.UpdateTexture) &&
              resolve(lib, "SDL_RenderClear", g_sdl.RenderClear) &&
              resolve(lib, "SDL_RenderCopy", g_sdl.RenderCopy) &&
              resolve(lib, "SDL_RenderPresent", g_sdl.RenderPresent) &&
              resolve(lib, "SDL_PollEvent", g_sdl.PollEvent) &&
              resolve(lib, "SDL_GetRendererInfo", g_sdl.GetRendererInfo) &&
              resolve(lib, "SDL_GL_GetProcAddress", g_sdl.GL_GetProcAddress) &&
              resolve(lib, "SDL_SetHintWithPriority", g_sdl.SetHintWithPriority);
    if (!ok) {
        hostERROR("Window: SDL2 library lacks an entry point");
        dlclose(lib);
        return false;
    }
    g_sdl.loaded = true;
    return true;
}

// Whether the renderer draws through a GL that rasterises on the processor (Mesa's, on a
// virtual display or a machine without a graphics driver). Such a GL spends threads of its own
// and milliseconds a frame on the cores the game and the GS need, to do what SDL's software
// path does with a copy. Called on the thread whose context the renderer made current.
bool rasterisesOnProcessor(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (g_sdl.GetRendererInfo(r, &info) != 0 || !info.name ||
        std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(g_sdl.GL_GetProcAddress("glGetString"));
    if (!getString)
        return false;
    constexpr unsigned kGlRenderer = 0x1F01;
    const char* name = reinterpret_cast<const char*>(getString(kGlRenderer));
    if (!name)
        return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(name, soft))
            return true;
    return false;
}

// SDL's window, driven from the presenting thread.
class SdlWindow final : public PresentTarget {
public:
    SdlWindow(const char* title, int width, int height)
        : title_(title), width_(width), height_(height) {}

    bool open() override;
    bool pumpEvents() override;
    void show(const GsFrame& frame) override;
    void close() override;

private:
    const char* title_; // read only while opening
    int width_, height_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
};

bool SdlWindow::open() {
    if (!loadSdl())
        return false;
    if (g_sdl.Init(SDL_INIT_VIDEO) != 0) {
        hostERROR("Window: %s", g_sdl.GetError());
        return false;
    }
    SDL_Window* w = g_sdl.CreateWindow(title_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       width_, height_, SDL_WINDOW_RESIZABLE);
    if (!w) {
        hostERROR("Window: %s", g_sdl.GetError());
        g_sdl.QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // Presenting on the display's own blank keeps a frame from being shown half-replaced. The
    // wait holds only the presenting thread; the game keeps its own pace.
    SDL_Renderer* r = g_sdl.CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!r) {
        r = g_sdl.CreateRenderer(w, -1, 0);
    }
    // A renderer a person asked for by name is kept, whatever it costs.
    if (r && !std::getenv("SDL_RENDER_DRIVER") && rasterisesOnProcessor(r)) {
        // The software renderer would otherwise put its window surface on a GL texture again.
        g_sdl.SetHintWithPriority("SDL_FRAMEBUFFER_ACCELERATION", "0", SDL_HINT_DEFAULT);
        g_sdl.DestroyRenderer(r);
        r = g_sdl.CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
        if (r)
            hostTrace2("Window: the GL draws on the processor; SDL's software renderer shows the "
                       "frames");
        else
            r = g_sdl.CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC);
    }
    if (!r) {
        hostERROR("Window: %s", g_sdl.GetError());
        g_sdl.DestroyWindow(w);
        g_sdl.QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    window_ = w;
    renderer_ = r;
    hostPadInputOpen();
    return true;
}

void SdlWindow::close() {
    if (!window_)
        return;
    hostPadInputClose();
    if (texture_)
        g_sdl.DestroyTexture(texture_);
    g_sdl.DestroyRenderer(renderer_);
    g_sdl.DestroyWindow(window_);
    g_sdl.QuitSubSystem(SDL_INIT_VIDEO);
    window_ = nullptr;
    renderer_ = nullptr;
    texture_ = nullptr;
    texW_ = texH_ = 0;
}

bool SdlWindow::pumpEvents() {
    SDL_Event e;
    while (g_sdl.PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            return false;
        }
        hostPadInputEvent(&e);
    }
    hostPadInputSnapshot();
    return true;
}

void SdlWindow::show(const GsFrame& frame) {
    if (frame.width > 0 && frame.height > 0) {
        if (frame.width != texW_ || frame.height != texH_) {
            if (texture_)
                g_sdl.DestroyTexture(texture_);
            texture_ = g_sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
            texW_ = texture_ ? frame.width : 0;
            texH_ = texture_ ? frame.height : 0;
        }
        if (texture_)
            g_sdl.UpdateTexture(texture_, nullptr, frame.pixels.data(), frame.width * 4);
    }
    g_sdl.RenderClear(renderer_);
    if (texture_ && frame.width > 0)
        g_sdl.RenderCopy(renderer_, texture_, nullptr, nullptr);
    g_sdl.RenderPresent(renderer_);
}

} // namespace

HostWindow::~HostWindow() {
    close();
}

bool HostWindow::interactive() {
    const char* ci = std::getenv("CI");
    if (ci && *ci)
        return false;
    if (std::getenv("DV_NO_WINDOW"))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

bool HostWindow::open(const char* title, int width, int height) {
    HostHeapScope heap;
    auto* sdl = new SdlWindow(title, width, height);
    if (!open(*sdl)) {
        delete sdl;
        return false;
    }
    sdl_ = sdl;
    return true;
}

bool HostWindow::open(PresentTarget& target) {
    close();
    return presenter_.start(target);
}

void HostWindow::close() {
    // a read-out the feed's thread is making would hand over to a stopping presenter
    if (feed_)
        feed_->sync();
    presenter_.stop();
    HostHeapScope heap;
    delete sdl_;
    sdl_ = nullptr;
}

bool HostWindow::stillShowing() {
    if (!presenter_.running())
        return false;
    if (!presenter_.quitRequested())
        return true;
    close();
    if (onQuit_) {
        onQuit_(quitUser_);
    }
    return false;
}

bool HostWindow::present(const GsFrame& frame) {
    if (!stillShowing())
        return false;
    GsFrame& back = presenter_.back();
    back.width = frame.width;
    back.height = frame.height;
    {
        HostHeapScope heap;
        back.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    }
    presenter_.handOver();
    return true;
}

void HostWindow::attach(HostGs& gs, GsFeed* feed) {
    feed_ = feed;
    gs.setVsyncHook(onVsync, this);
    if (feed)
        feed->setSenderVsyncHook(onVsyncSent, this);
}

void HostWindow::onVsync(HostGs& gs, void* user) {
    HostWindow& w = *static_cast<HostWindow*>(user);
    // Behind a feed this is not the game's thread: closing and the quit handler wait for the
    // game's own blank.
    const bool showing =
        w.feed_ ? w.presenter_.running() && !w.presenter_.quitRequested() : w.stillShowing();
    if (!showing)
        return;
    {
        // Runs inside the game's frames: the read-out must not come from its pools.
        HostHeapScope heap;
        gs.readOut(w.presenter_.back());
    }
    w.presenter_.handOver();
}

void HostWindow::onVsyncSent(void* user) {
    HostWindow& w = *static_cast<HostWindow*>(user);
    if (!w.presenter_.running() || !w.presenter_.quitRequested())
        return;
    // No read-out may be under way on the feed's thread while the presenter stops.
    w.feed_->sync();
    w.stillShowing();
}
