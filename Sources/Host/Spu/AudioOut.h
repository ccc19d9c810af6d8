#pragma once
// Where the sound processor's output goes. Each vertical blank renders 48,000 / field rate
// frames (a fractional remainder is carried over, so N vertical blanks make exactly
// floor(N x 48,000 / rate) frames) and hands them to the installed sink: a recording in tests,
// the SDL2 audio device when a person runs the program.

#include <cstdint>
#include <string>
#include <vector>

class HostAudioSink {
public:
    virtual ~HostAudioSink() = default;
    // Interleaved 16-bit stereo frames at 48 kHz.
    virtual void write(const int16_t* stereo, uint32_t frames) = 0;
};

// The installed sink (null: the output is made and dropped). Returns the previous one.
HostAudioSink* hostAudioSetSink(HostAudioSink* sink);
// Vertical blanks per second (60 unless set).
void hostAudioSetFieldRate(uint32_t hz);
// Renders one vertical blank's frames (the vertical-blank clock calls it).
void hostAudioVblank();
// Frames rendered since the last reset.
uint64_t hostAudioFrames();
// Clears the count and the carried remainder.
void hostAudioReset();

// Keeps everything written.
class MemoryAudioSink : public HostAudioSink {
public:
    void write(const int16_t* stereo, uint32_t frames) override;
    std::vector<int16_t> samples;
    uint32_t frames() const { return static_cast<uint32_t>(samples.size() / 2); }
};

// Writes a 48 kHz 16-bit stereo WAV file; the header's sizes are completed on close.
class WavAudioSink : public HostAudioSink {
public:
    explicit WavAudioSink(const std::string& path);
    ~WavAudioSink() override;
    WavAudioSink(const WavAudioSink&) = delete;
    WavAudioSink& operator=(const WavAudioSink&) = delete;
    bool isOpen() const { return file_ != nullptr; }
    void write(const int16_t* stereo, uint32_t frames) override;
    void close();

private:
    void* file_ = nullptr;
    uint32_t dataBytes_ = 0;
};

// The SDL2 audio device, opened only when asked (SDL2 is loaded then). Frames are queued;
// while more than about 100 ms wait, new frames are dropped, so the queue never grows.
class SdlAudioSink : public HostAudioSink {
public:
    SdlAudioSink() = default;
    ~SdlAudioSink() override;
    SdlAudioSink(const SdlAudioSink&) = delete;
    SdlAudioSink& operator=(const SdlAudioSink&) = delete;
    // False (traced) when SDL2 or an audio device cannot be had.
    bool open();
    void close();
    bool isOpen() const { return device_ != 0; }
    void write(const int16_t* stereo, uint32_t frames) override;

private:
    uint32_t device_ = 0;
};
