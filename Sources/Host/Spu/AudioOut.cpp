/*
 * Turns the vertical-blank clock into sound: each tick works out how many frames are due, has the
 * sound processor model render them in chunks and hands each chunk to the installed sink. One
 * static record holds the sink, the field rate and the frame counts. The sinks append to memory,
 * write a WAV file or queue on an SDL device, whose library is loaded at run time so that the
 * others work without it.
 */
#include "Host/Spu/AudioOut.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <dlfcn.h>

#include "Host/Console/HostTrace.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Spu/Spu.h"

namespace {

struct Out {
    HostAudioSink* sink = nullptr;
    uint32_t rate = 60;
    uint32_t remainder = 0;
    uint64_t frames = 0;
};
Out g_out;

void putLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Offset 4 holds the file size less its first 8 bytes: one second, 192,000 data bytes, gives
// 192,036. A frame is 4 bytes (two 16-bit channels), hence the byte rate of SPU_RATE * 4.
void wavHeader(uint8_t* h, uint32_t dataBytes) {
    const uint8_t fixed[44] = {'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W', 'A', 'V',
                               'E', 'f', 'm', 't', ' ', 16,  0,   0, 0,   1,   0,
                               2,   0,   0,   0,   0,   0,   0,   0, 0,   0,   4,
                               0,   16,  0,   'd', 'a', 't', 'a', 0, 0,   0,   0};
    for (int i = 0; i < 44; ++i) {
        h[i] = fixed[i];
    }
    putLe32(h + 4, 36 + dataBytes);
    putLe32(h + 24, SPU_RATE);
    putLe32(h + 28, SPU_RATE * 4);
    putLe32(h + 40, dataBytes);
}

// The SDL entry points used, resolved at the first open.
struct SdlAudio {
    bool loaded = false;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
} g_sdl;

template <class F> bool resolve(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

// Success is remembered only when every name resolved, so a failed load is tried again at the next
// open and no half-filled table is used. The library stays open because the pointers lead into it.
bool loadSdl() {
    if (g_sdl.loaded) {
        return true;
    }
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        hostERROR("Audio: SDL2 not available (%s)", dlerror());
        return false;
    }
    bool ok = resolve(lib, "SDL_InitSubSystem", g_sdl.InitSubSystem) &&
              resolve(lib, "SDL_QuitSubSystem", g_sdl.QuitSubSystem) &&
              resolve(lib, "SDL_GetError", g_sdl.GetError) &&
              resolve(lib, "SDL_OpenAudioDevice", g_sdl.OpenAudioDevice) &&
              resolve(lib, "SDL_CloseAudioDevice", g_sdl.CloseAudioDevice) &&
              resolve(lib, "SDL_PauseAudioDevice", g_sdl.PauseAudioDevice) &&
              resolve(lib, "SDL_QueueAudio", g_sdl.QueueAudio) &&
              resolve(lib, "SDL_GetQueuedAudioSize", g_sdl.GetQueuedAudioSize);
    if (!ok) {
        hostERROR("Audio: SDL2 library lacks an entry point");
        dlclose(lib);
        return false;
    }
    g_sdl.loaded = true;
    return true;
}

// About 100 ms of frames.
constexpr uint32_t kSdlQueueBytes = SPU_RATE / 10 * 4;

} // namespace

// The sink is not owned: it must be taken out before it is destroyed, since each vertical blank
// calls through this pointer.
HostAudioSink* hostAudioSetSink(HostAudioSink* sink) {
    HostAudioSink* old = g_out.sink;
    g_out.sink = sink;
    return old;
}

void hostAudioSetFieldRate(uint32_t hz) {
    // Zero would later be a divisor, so it leaves the old rate in place. The remainder counts in
    // units of the old rate and can't be carried over.
    if (hz > 0) {
        g_out.rate = hz;
        g_out.remainder = 0;
    }
}

void hostAudioVblank() {
    // At 59 Hz the first call gives 48,000 / 59 = 813 frames and leaves 33; the second gives
    // 48,033 / 59 = 814 and leaves 7.
    g_out.remainder += SPU_RATE;
    uint32_t frames = g_out.remainder / g_out.rate;
    g_out.remainder %= g_out.rate;
    int16_t buffer[2 * 1024];
    while (frames > 0) {
        const uint32_t n = frames < 1024 ? frames : 1024;
        // Rendered even without a sink, so voices move on and end at the same time either way.
        hostSpuRender(buffer, n);
        if (g_out.sink) {
            g_out.sink->write(buffer, n);
        }
        g_out.frames += n;
        frames -= n;
    }
}

uint64_t hostAudioFrames() {
    return g_out.frames;
}

void hostAudioReset() {
    g_out.remainder = 0;
    g_out.frames = 0;
}

void MemoryAudioSink::write(const int16_t* stereo, uint32_t frames) {
    HostHeapScope hostHeap;
    samples.insert(samples.end(), stereo, stereo + 2 * frames);
}

WavAudioSink::WavAudioSink(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        hostERROR("Audio: cannot write %s", path.c_str());
        return;
    }
    uint8_t header[44];
    // The sizes stay 0 until close() knows them. If the file can't be opened, file_ stays null and
    // write() and close() do nothing.
    wavHeader(header, 0);
    std::fwrite(header, 1, sizeof header, f);
    file_ = f;
}

WavAudioSink::~WavAudioSink() {
    close();
}

void WavAudioSink::write(const int16_t* stereo, uint32_t frames) {
    if (!file_) {
        return;
    }
    // Little-endian on every host this runs on, as the file wants it.
    std::fwrite(stereo, 4, frames, static_cast<std::FILE*>(file_));
    dataBytes_ += frames * 4;
}

void WavAudioSink::close() {
    if (!file_) {
        return;
    }
    auto* f = static_cast<std::FILE*>(file_);
    uint8_t header[44];
    wavHeader(header, dataBytes_);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);
    file_ = nullptr;
}

SdlAudioSink::~SdlAudioSink() {
    close();
}

bool SdlAudioSink::open() {
    close();
    if (!loadSdl()) {
        return false;
    }
    if (g_sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        hostERROR("Audio: %s", g_sdl.GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(SPU_RATE);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // No name means the default device. The last 0 allows no format change, so SDL converts where
    // the hardware differs and write() can queue its frames unchanged.
    SDL_AudioDeviceID dev = g_sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        hostERROR("Audio: %s", g_sdl.GetError());
        g_sdl.QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_ = dev;
    g_sdl.PauseAudioDevice(dev, 0);
    return true;
}

void SdlAudioSink::close() {
    if (!device_) {
        return;
    }
    g_sdl.CloseAudioDevice(device_);
    g_sdl.QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
}

void SdlAudioSink::write(const int16_t* stereo, uint32_t frames) {
    // The test comes before queueing, so the queue may pass the limit by one write; a chunk is
    // dropped whole.
    if (!device_ || g_sdl.GetQueuedAudioSize(device_) > kSdlQueueBytes) {
        return;
    }
    g_sdl.QueueAudio(device_, stereo, frames * 4);
}
