/*
 * Turns a DMA byte stream into decoded pictures and then into RGB macroblocks. Bytes gather in
 * input_, split() marks the length of the first whole picture in unitSize_, decode() passes that
 * many bytes to libavcodec, and the resulting frames wait in queue_ until writePicture() or
 * dropPicture() takes the oldest. A caller repeats split() and decode() until more data is needed;
 * at the end of the stream the order is takeRest(), decode(), drain().
 */
#include "Host/Ipu/Ipu.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Kernel/HostHeap.h"

namespace {

constexpr int kIpuChannel = 4;

// What the decoder logged during one call, handed on once the call has returned: the report
// may call back into the movie library, which must not happen inside libavcodec.
struct LogCapture {
    static constexpr int kLines = 8;
    static constexpr int kLineSize = 160;
    char lines[kLines][kLineSize];
    int count = 0;
    int lost = 0;

    void deliver(HostIpuReport report, void* user) const {
        for (int i = 0; i < count; ++i) {
            report(lines[i], user);
        }
        if (lost > 0) {
            char line[kLineSize];
            std::snprintf(line, sizeof line, "%d more decoder messages", lost);
            report(line, user);
        }
    }
};
// Per thread, which suffices because create() keeps the decoder to one thread: its messages arrive
// on the thread that called send().
thread_local LogCapture* t_capture = nullptr;

// libavcodec's log: errors of a decoding call are captured; everything else, and whatever is
// logged outside one, is dropped (libavcodec prints nothing of its own).
void logLine(void*, int level, const char* format, va_list args) {
    LogCapture* c = t_capture;
    // Lower levels are graver, so fatal and panic messages pass as well as errors.
    if (!c || level > AV_LOG_ERROR) {
        return;
    }
    if (c->count == LogCapture::kLines) {
        ++c->lost;
        return;
    }
    char* line = c->lines[c->count];
    std::vsnprintf(line, LogCapture::kLineSize, format, args);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) {
        line[--n] = '\0';
    }
    // A message made only of line ends is not counted, and its slot is used again.
    if (n > 0) {
        ++c->count;
    }
}

// The unit that holds the DMA channel; with it, detaching an older unit leaves a newer one
// connected.
HostIpu* g_attached = nullptr;

uint8_t clip(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

HostIpu* HostIpu::create() {
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { av_log_set_callback(logLine); });
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) {
        hostERROR("libavcodec has no MPEG-2 decoder");
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    if (!ctx || !packet) {
        hostERROR("libavcodec: no memory for the MPEG-2 decoder");
        // Either pointer may be null here; both free functions accept that.
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        return nullptr;
    }
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    ctx->idct_algo = FF_IDCT_SIMPLE;
    ctx->max_pixels = kHostIpuMaxPixels;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        hostERROR("libavcodec: the MPEG-2 decoder did not open");
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        return nullptr;
    }
    HostHeapScope heap;
    HostIpu* ipu = new HostIpu;
    if (!ipu) {
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        return nullptr;
    }
    ipu->codec_ = ctx;
    ipu->packet_ = packet;
    return ipu;
}

// detach() comes first so that the DMA controller no longer holds this pointer. The vectors are
// emptied by swap because members are destroyed after the body, when the heap scope has already
// ended.
HostIpu::~HostIpu() {
    detach();
    for (AVFrame*& f : queue_) {
        av_frame_free(&f);
    }
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    HostHeapScope heap;
    std::vector<uint8_t>().swap(input_);
    std::vector<AVFrame*>().swap(queue_);
}

void HostIpu::attach() {
    hostDmacSetDevice(kIpuChannel, device, this);
    g_attached = this;
}

void HostIpu::detach() {
    if (g_attached == this) {
        hostDmacSetDevice(kIpuChannel, nullptr, nullptr);
        g_attached = nullptr;
    }
}

void HostIpu::device(int, const uint64_t* qw, uint32_t count, void* user) {
    static_cast<HostIpu*>(user)->feed(reinterpret_cast<const uint8_t*>(qw), 16u * size_t(count));
}

void HostIpu::feed(const uint8_t* bytes, size_t size) {
    // Counted before anything is refused, so received() also moves for bytes that are ignored or
    // lost.
    received_ += size;
    if (sequenceEnd_) {
        return; // nothing after the end of the sequence is decoded
    }
    // Only this method adds to input_, so the subtraction cannot wrap. With 1,048,000 bytes held
    // and 1,000 arriving, 576 are kept and 424 counted as lost.
    const size_t room = kHostIpuInputLimit - input_.size();
    const size_t n = size < room ? size : room;
    lost_ += size - n;
    HostHeapScope heap;
    input_.insert(input_.end(), bytes, bytes + n);
}

// Searches for start codes (00 00 01 and a code byte) from where the last call stopped. Headers
// before the first slice stay in the input and so become part of the picture that follows them.
// Until decode() takes a picture split off, further calls return Picture again without searching.
HostIpu::Split HostIpu::split(HostIpuReport report, void* user) {
    if (lost_ > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "image input full: %zu bytes lost", lost_);
        lost_ = 0;
        report(line, user);
    }
    if (unitSize_ > 0) {
        return Split::Picture;
    }
    if (sequenceEnd_) {
        return Split::SequenceEnd;
    }
    const uint8_t* p = input_.data();
    const size_t n = input_.size();
    size_t i = scan_;
    while (i + 3 < n) {
        // A third byte above 1 can belong to no 00 00 01 prefix, so none starts at any of these
        // three positions.
        if (p[i + 2] > 1) {
            i += 3;
            continue;
        }
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) {
            ++i;
            continue;
        }
        const uint8_t code = p[i + 3];
        const bool ends = code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7;
        if (code == 0xB7) {
            sequenceEnd_ = true;
        }
        // Without a slice seen, the same codes only open a picture. For sequence header, picture,
        // slice, picture, the unit ends just before the second picture code, which stays as the
        // start of the next unit.
        if (sawSlice_ && ends) {
            unitSize_ = i;
            scan_ = i;
            sawSlice_ = false;
            return Split::Picture;
        }
        if (sequenceEnd_) {
            input_.clear();
            scan_ = 0;
            return Split::SequenceEnd;
        }
        if (code >= 0x01 && code <= 0xAF) {
            sawSlice_ = true;
        }
        i += 3;
    }
    // Up to three bytes at the tail remain unsearched, as they may be the beginning of a start
    // code whose rest is still to come.
    scan_ = i;
    if (n >= kHostIpuInputLimit) {
        char line[96];
        std::snprintf(line, sizeof line, "%zu bytes of image input hold no whole picture; dropped",
                      n);
        input_.clear();
        scan_ = 0;
        sawSlice_ = false;
        report(line, user);
    }
    return Split::NeedData;
}

bool HostIpu::takeRest() {
    if (unitSize_ > 0) {
        return true;
    }
    // Headers alone make no picture, so they are discarded.
    if (sequenceEnd_ || !sawSlice_) {
        input_.clear();
        scan_ = 0;
        return false;
    }
    unitSize_ = input_.size();
    sawSlice_ = false;
    return true;
}

void HostIpu::decode(HostIpuReport report, void* user) {
    if (unitSize_ == 0) {
        return;
    }
    // The bitstream is copied into a packet of its own, so the input can be shortened before the
    // decoder runs. The bytes leave the input even when the packet cannot be allocated; otherwise
    // the next split would meet the same picture again.
    av_packet_unref(packet_);
    const bool made = av_new_packet(packet_, static_cast<int>(unitSize_)) == 0;
    if (made) {
        std::memcpy(packet_->data, input_.data(), unitSize_);
    }
    if (sequenceEnd_) {
        input_.clear();
        scan_ = 0;
    } else {
        input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(unitSize_));
        scan_ -= unitSize_;
    }
    unitSize_ = 0;
    if (!made) {
        report("no memory for a picture's bitstream", user);
        return;
    }
    send(packet_, report, user);
}

// A null packet tells libavcodec that the stream is over. A picture split off but not yet decoded
// is discarded here, so decode() has to come first. Afterwards feed() only counts bytes until
// reset().
void HostIpu::drain(HostIpuReport report, void* user) {
    if (drained_) {
        return;
    }
    send(nullptr, report, user);
    drained_ = true;
    sequenceEnd_ = true;
    input_.clear();
    scan_ = 0;
    unitSize_ = 0;
}

void HostIpu::send(const AVPacket* packet, HostIpuReport report, void* user) {
    LogCapture capture;
    t_capture = &capture;
    const int sent = avcodec_send_packet(codec_, packet);
    // Frames are taken until the decoder has no more to give, so its output is empty before the
    // next packet. One packet may yield none, one or several frames; the queue owns them.
    for (;;) {
        AVFrame* frame = av_frame_alloc();
        if (!frame || avcodec_receive_frame(codec_, frame) < 0) {
            av_frame_free(&frame);
            break;
        }
        HostHeapScope heap;
        queue_.push_back(frame);
    }
    // Capture ends before any report runs, since the callback may lead to other libavcodec calls.
    t_capture = nullptr;
    // The error number is reported only when the decoder logged nothing itself, so one failure is
    // not told twice.
    if (sent < 0 && sent != AVERROR_EOF && capture.count == 0 && capture.lost == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "picture not decoded (error %d)", sent);
        report(line, user);
    }
    capture.deliver(report, user);
}

int HostIpu::pictureWidth() const {
    return queue_.empty() ? 0 : queue_.front()->width;
}

double HostIpu::pictureRate() const {
    if (!codec_ || codec_->framerate.num <= 0 || codec_->framerate.den <= 0) {
        return 0.0;
    }
    return static_cast<double>(codec_->framerate.num) / codec_->framerate.den;
}

int HostIpu::pictureHeight() const {
    return queue_.empty() ? 0 : queue_.front()->height;
}

// Rounding up gives 45 x 30 = 1350 macroblocks for 720 x 480; an empty queue gives 0.
int HostIpu::pictureMacroblocks() const {
    return ((pictureWidth() + 15) / 16) * ((pictureHeight() + 15) / 16);
}

// The buffer must hold pictureMacroblocks() * kHostIpuMacroblockBytes bytes, because whole
// macroblocks are written even where the picture ends inside one.
bool HostIpu::writePicture(uint8_t* rgb32) {
    if (queue_.empty()) {
        return false;
    }
    const AVFrame* f = queue_.front();
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    // Only 8-bit YUV with three separate planes passes, as the loops below read one byte per
    // sample. Any other picture is still removed, so it cannot block the queue.
    const bool yuv = d && d->nb_components == 3 && (d->flags & AV_PIX_FMT_FLAG_PLANAR) &&
                     !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->comp[0].depth == 8 &&
                     d->comp[1].depth == 8 && d->comp[2].depth == 8 && d->comp[0].plane == 0 &&
                     d->comp[1].plane == 1 && d->comp[2].plane == 2;
    const int w = f->width, h = f->height;
    if (!yuv || w <= 0 || h <= 0) {
        dropPicture();
        return false;
    }
    // Chroma shifts: with 4:2:0 both are 1, and each 2 x 2 group of pixels shares one Cb and one
    // Cr sample.
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
    uint8_t* out = rgb32;
    for (int cx = 0; cx < mbw; ++cx) {
        for (int cy = 0; cy < mbh; ++cy) {
            for (int py = 0; py < 16; ++py) {
                // Pixels past the picture's edge repeat its last row and column.
                const int y = cy * 16 + py < h ? cy * 16 + py : h - 1;
                const uint8_t* ly = f->data[0] + ptrdiff_t(y) * f->linesize[0];
                const uint8_t* lb = f->data[1] + ptrdiff_t(y >> sy) * f->linesize[1];
                const uint8_t* lr = f->data[2] + ptrdiff_t(y >> sy) * f->linesize[2];
                for (int px = 0; px < 16; ++px, out += 4) {
                    const int x = cx * 16 + px < w ? cx * 16 + px : w - 1;
                    // Limited-range YCbCr in 8-bit fixed point, where adding 128 rounds. White (Y
                    // 235, Cb and Cr 128) gives 298 * 219 = 65262, and (65262 + 128) >> 8 = 255; Y
                    // 16 gives 0.
                    const int c = 298 * (ly[x] - 16);
                    const int cb = lb[x >> sx] - 128, cr = lr[x >> sx] - 128;
                    out[0] = clip((c + 409 * cr + 128) >> 8);
                    out[1] = clip((c - 100 * cb - 208 * cr + 128) >> 8);
                    out[2] = clip((c + 516 * cb + 128) >> 8);
                    out[3] = 0x80;
                }
            }
        }
    }
    dropPicture();
    return true;
}

void HostIpu::dropPicture() {
    if (!queue_.empty()) {
        av_frame_free(&queue_.front());
        queue_.erase(queue_.begin());
    }
}

void HostIpu::reset() {
    for (AVFrame*& f : queue_) {
        av_frame_free(&f);
    }
    queue_.clear();
    input_.clear();
    scan_ = 0;
    unitSize_ = 0;
    sawSlice_ = false;
    sequenceEnd_ = false;
    drained_ = false;
    received_ = 0;
    lost_ = 0;
    // Drops the decoder's reference pictures and lets it accept packets again after a drain. The
    // DMA connection is left as it was.
    avcodec_flush_buffers(codec_);
}
