#pragma once
// The image processing unit: its input bitstream arrives through DMA channel 4 (normal
// transfers from memory), whole pictures are split off it and decoded as MPEG-2, and each
// decoded picture is written out as 32-bit RGB macroblocks. The host decodes with libavcodec,
// single-threaded, bit-exact and with the simple integer IDCT, so that two runs give the same
// bytes; the colour conversion is the unit's own integer formula rather than a library's,
// which picks its code by processor.
//
// A picture is split off when the start code that follows its slices arrives (a picture, a
// sequence header, a group of pictures or the sequence end code), so the decoder is given
// whole pictures only. The decoder holds one picture back for reordering; draining at the end
// of the stream gives it out.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Input held at most: a stream that brings this much without a whole picture is dropped.
constexpr size_t kHostIpuInputLimit = 1u << 20;
// Largest picture the decoder opens (in pixels); larger sequence headers are decoder errors.
constexpr int64_t kHostIpuMaxPixels = 1920 * 1088;
// Output: macroblocks of 16 x 16 pixels, 4 bytes each (R, G, B, alpha 0x80).
constexpr int kHostIpuMacroblockBytes = 16 * 16 * 4;

// Receives the unit's messages (decoder errors, dropped input), one line at a time.
using HostIpuReport = void (*)(const char* message, void* user);

class HostIpu {
public:
    // Null, with a trace, when libavcodec's MPEG-2 decoder cannot be opened.
    static HostIpu* create();
    ~HostIpu();
    HostIpu(const HostIpu&) = delete;
    HostIpu& operator=(const HostIpu&) = delete;

    // Becomes the device of DMA channel 4; detach lets go of it when it still is.
    void attach();
    void detach();

    // The device's side: bytes appended to the input bitstream (what does not fit is lost and
    // reported at the next split).
    void feed(const uint8_t* bytes, size_t size);
    // Bytes received since creation or reset, lost ones included: a caller sees whether a
    // transfer brought anything.
    uint64_t received() const { return received_; }

    enum class Split {
        Picture,     // a whole picture is ready for decode()
        SequenceEnd, // the sequence end code: nothing more follows
        NeedData,    // the input holds no whole picture yet
    };
    Split split(HostIpuReport report, void* user);
    // True once the sequence end code has been seen (the picture before it may still be
    // waiting to be decoded).
    bool sequenceEnded() const { return sequenceEnd_; }
    // At the end of the stream: what is left of the input becomes the last picture to decode;
    // false when nothing is left.
    bool takeRest();
    // Decodes the picture split off; decoded pictures join the queue.
    void decode(HostIpuReport report, void* user);
    // Gives out the pictures the decoder still holds; the stream is then at its end.
    void drain(HostIpuReport report, void* user);
    bool drained() const { return drained_; }

    // The queue of decoded pictures, oldest first.
    bool pictureReady() const { return !queue_.empty(); }
    size_t picturesQueued() const { return queue_.size(); }
    int pictureWidth() const;
    // Pictures a second the stream's sequence header gives; 0 before it has been decoded.
    double pictureRate() const;
    int pictureHeight() const;
    // Macroblocks the oldest picture needs: ceil(width / 16) x ceil(height / 16).
    int pictureMacroblocks() const;
    // Writes the oldest picture as macroblocks, column by column (all macroblocks of the first
    // column from top to bottom, then the next column), and removes it. False, with nothing
    // written, when its pixel format is not one the unit converts.
    bool writePicture(uint8_t* rgb32);
    void dropPicture();

    // Empties the input, the queue and the decoder, for a new stream.
    void reset();

private:
    HostIpu() = default;
    static void device(int channel, const uint64_t* qw, uint32_t count, void* user);
    void send(const AVPacket* packet, HostIpuReport report, void* user);

    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> input_;
    size_t scan_ = 0;     // where the search for start codes goes on
    size_t unitSize_ = 0; // bytes at the front of the input that make the picture split off
    bool sawSlice_ = false;
    bool sequenceEnd_ = false;
    bool drained_ = false;
    uint64_t received_ = 0;
    size_t lost_ = 0;
    std::vector<AVFrame*> queue_;
};
