#include "Host/Libmpeg/Libmpeg.h"

#include <cstdio>
#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Ipu/Ipu.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libmpeg/PssDemux.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Spu/Spu.h"

#include <new>

struct HostMpeg {
    struct Callback {
        sceMpegCallback fn = nullptr;
        void* user = nullptr;
    };
    sceMpeg* mp = nullptr;
    HostIpu* ipu = nullptr;
    PssDemux demux;
    Callback video[kPssChannels];
    Callback audio[kPssChannels];
    Callback error, noData, background;
    int emptyNoData = 0;
    bool ended = false;  // the last picture has been returned
    bool failed = false; // a picture could not be returned
    bool inPicture = false;
    char message[256] = {};
    // The movie clock: pictures taken from the decoder (shown or dropped), the offset of the
    // first picture from the sound once the sound played (its reference), the sound's clock at
    // the last fetch, and the vertical blank of the last fetch.
    int64_t taken = 0;
    bool haveReference = false;
    int64_t reference = 0;
    uint64_t lastSound = 0;
    bool haveLastBlank = false;
    uint32_t lastBlank = 0;
    // Inside a picture call only its first failure is kept, with the count of the others: a
    // stream of start codes alone makes one failure per code.
    char held[200] = {};
    int heldMore = 0;
};

namespace {

uint64_t spuSoundClock() {
    // The movie's sound plays through a core's input; the one that has played is its clock.
    for (int core = 0; core < 2; ++core) {
        if (const uint64_t frames = hostSpuInputStreamFrames(core)) {
            return frames;
        }
    }
    return 0;
}

HostMpegSoundClock g_soundClock = spuSoundClock;
HostMpegStats g_stats{};

HostMpeg* hostOf(sceMpeg* mp) {
    return mp ? mp->host.get() : nullptr;
}

void reportError(HostMpeg* m, const char* message) {
    if (m->inPicture) {
        if (m->held[0]) {
            ++m->heldMore;
        } else {
            std::snprintf(m->held, sizeof m->held, "%s", message[0] ? message : "error");
        }
        return;
    }
    if (!m->error.fn) {
        hostWARNING("MPEG decoding error: %s", message);
        return;
    }
    std::snprintf(m->message, sizeof m->message, "%s", message);
    sceMpegCbData cb{};
    cb.kind = MPEG_CB_ERROR;
    cb.message = m->message;
    m->error.fn(m->mp, &cb, m->error.user);
}

void ipuReport(const char* message, void* user) {
    reportError(static_cast<HostMpeg*>(user), message);
}

void call(HostMpeg* m, const HostMpeg::Callback& c, int kind) {
    if (c.fn) {
        sceMpegCbData cb{};
        cb.kind = kind;
        c.fn(m->mp, &cb, c.user);
    }
}

bool takePacket(void* user, const PssPacket& packet) {
    auto* m = static_cast<HostMpeg*>(user);
    const HostMpeg::Callback& c =
        packet.type == PSS_STREAM_VIDEO ? m->video[packet.channel] : m->audio[packet.channel];
    if (!c.fn) {
        return true;
    }
    sceMpegCbData cb{};
    cb.kind = MPEG_CB_STREAM;
    cb.streamType = packet.type;
    cb.channel = packet.channel;
    cb.data = packet.data;
    cb.length = packet.size;
    cb.pts = packet.pts;
    cb.dts = packet.dts;
    return c.fn(m->mp, &cb, c.user) != 0;
}

void badPacket(void* user, const char* message) {
    reportError(static_cast<HostMpeg*>(user), message);
}

uint16_t channelMask(const HostMpeg::Callback* table) {
    uint16_t mask = 0;
    for (int i = 0; i < kPssChannels; ++i) {
        if (table[i].fn) {
            mask = static_cast<uint16_t>(mask | 1u << i);
        }
    }
    return mask;
}

// The end of the stream: what is left of the input is the last picture, and the decoder gives
// out what it holds.
void finish(HostMpeg* m) {
    if (m->ipu->takeRest()) {
        call(m, m->background, MPEG_CB_BACKGROUND);
        m->ipu->decode(ipuReport, m);
    }
    m->ipu->drain(ipuReport, m);
}

int fail(HostMpeg* m, const char* message) {
    m->failed = true;
    if (message) {
        reportError(m, message);
    }
    return -1;
}

// A picture's time on the sound's clock, in frames of 48 kHz.
int64_t pictureFrames(const HostMpeg* m, int64_t index) {
    const double rate = m->ipu->pictureRate();
    return rate > 0.0 ? static_cast<int64_t>(index * kMpegSoundRate / rate + 0.5) : 0;
}

int64_t fieldFrames() {
    return kMpegSoundRate / hostVblankRate();
}

// How far the sound is ahead of picture `index` (negative: behind), beside the reference; false
// while there is no sound to follow.
bool soundAhead(HostMpeg* m, uint64_t sound, int64_t index, int64_t* ahead) {
    if (sound == 0 || m->ipu->pictureRate() <= 0.0) {
        return false;
    }
    const int64_t offset = static_cast<int64_t>(sound) - pictureFrames(m, index);
    if (!m->haveReference) {
        m->haveReference = true;
        m->reference = offset;
    }
    *ahead = offset - m->reference;
    return true;
}

void countFields(HostMpeg* m) {
    const uint32_t now = hostVblankCount();
    if (m->haveLastBlank) {
        const uint32_t fields = now - m->lastBlank;
        ++g_stats.fields[fields < kMpegStatFields ? fields : kMpegStatFields - 1];
    }
    m->haveLastBlank = true;
    m->lastBlank = now;
}

void noteOffset(int64_t ahead) {
    const int64_t size = ahead < 0 ? -ahead : ahead;
    if (size > g_stats.maxOffsetFrames) {
        g_stats.maxOffsetFrames = size;
    }
}

int returnPicture(HostMpeg* m, void* rgb32, int macroblocks) {
    const int w = m->ipu->pictureWidth(), h = m->ipu->pictureHeight();
    const int need = m->ipu->pictureMacroblocks();
    if (need > macroblocks || !rgb32) {
        m->ipu->dropPicture();
        char line[128];
        std::snprintf(line, sizeof line,
                      "picture of %d x %d pixels needs %d macroblocks, more than the %d given", w,
                      h, need, rgb32 ? macroblocks : 0);
        return fail(m, line);
    }
    if (!m->ipu->writePicture(static_cast<uint8_t*>(rgb32))) {
        return fail(m, "picture in a format the image unit does not convert");
    }
    sceMpeg* mp = m->mp;
    mp->width = (w + 15) / 16 * 16;
    mp->height = (h + 15) / 16 * 16;
    mp->frameCount += 1;
    ++m->taken;
    ++g_stats.pictures;
    if (!m->ipu->pictureReady()) {
        // After the sequence end code the decoder's held pictures are all that is left: the
        // picture just returned is the last one when there are none.
        if (m->ipu->sequenceEnded()) {
            finish(m);
        }
        m->ended = m->ipu->drained() && !m->ipu->pictureReady();
    }
    return 0;
}

} // namespace

int sceMpegInit() {
    return 0;
}

sceMpeg* sceMpegCreate(sceMpeg* mp, uint8_t* work, int size) {
    if (!mp || !work || size <= 0) {
        hostERROR("sceMpegCreate: no record or work area");
        return nullptr;
    }
    HostIpu* ipu = HostIpu::create();
    if (!ipu) {
        return nullptr;
    }
    // The record holds the host state's address, and callbacks are handed pointers into it
    // (a packet put together, a message): it lies in the low heap.
    void* memory = hostLowAlloc(sizeof(HostMpeg));
    if (!memory) {
        hostERROR("sceMpegCreate: no memory for the decoder");
        delete ipu;
        return nullptr;
    }
    HostMpeg* m = new (memory) HostMpeg;
    m->mp = mp;
    m->ipu = ipu;
    ipu->attach();
    mp->width = 0;
    mp->height = 0;
    mp->frameCount = -1;
    mp->host = m;
    return mp;
}

int sceMpegAddStrCallback(sceMpeg* mp, int type, int channel, sceMpegCallback callback,
                          void* user) {
    HostMpeg* m = hostOf(mp);
    if (!m || channel < 0 || channel >= kPssChannels ||
        (type != MPEG_STR_VIDEO && type != MPEG_STR_AUDIO)) {
        return -1;
    }
    HostMpeg::Callback& c = type == MPEG_STR_VIDEO ? m->video[channel] : m->audio[channel];
    c.fn = callback;
    c.user = user;
    return 0;
}

int sceMpegAddCallback(sceMpeg* mp, int type, sceMpegCallback callback, void* user) {
    HostMpeg* m = hostOf(mp);
    if (!m) {
        return -1;
    }
    HostMpeg::Callback* c = type == MPEG_CB_ERROR        ? &m->error
                            : type == MPEG_CB_NODATA     ? &m->noData
                            : type == MPEG_CB_BACKGROUND ? &m->background
                                                         : nullptr;
    if (!c) {
        return -1;
    }
    c->fn = callback;
    c->user = user;
    return 0;
}

int sceMpegDemuxPss(sceMpeg* mp, uint8_t* data, int size) {
    HostMpeg* m = hostOf(mp);
    if (!m || !data || size <= 0) {
        return 0;
    }
    const PssTaker taker{channelMask(m->video), channelMask(m->audio), takePacket, badPacket, m};
    return static_cast<int>(m->demux.demux(data, static_cast<uint32_t>(size), taker));
}

namespace {

// The pictures of one call: decoding input as it comes until one is ready or none can come.
int getPicture(HostMpeg* m, void* rgb32, int macroblocks) {
    sceMpeg* mp = m->mp;
    countFields(m);
    // The picture follows the sound's clock. Where the sound has gone on more than a field
    // further than the pictures (the host was late), pictures are dropped; where the pictures
    // are more than a field ahead of a sound that plays (it ran dry and goes on where it broke
    // off), the picture shown stays. The caller sees one picture a call either way.
    const uint64_t sound = g_soundClock ? g_soundClock() : 0;
    const bool soundMoved = sound > m->lastSound;
    m->lastSound = sound;
    int64_t ahead = 0;
    if (mp->frameCount >= 0 && soundMoved && soundAhead(m, sound, m->taken, &ahead) &&
        ahead < -fieldFrames()) {
        ++g_stats.held;
        noteOffset(ahead + (pictureFrames(m, m->taken) - pictureFrames(m, m->taken - 1)));
        return 0;
    }
    for (;;) {
        if (m->ipu->pictureReady()) {
            if (soundAhead(m, sound, m->taken, &ahead) && ahead > fieldFrames()) {
                // The last picture is shown whatever its time: the stream's end shows.
                if (m->ipu->sequenceEnded()) {
                    finish(m);
                }
                if (!m->ipu->drained() || m->ipu->picturesQueued() > 1) {
                    m->ipu->dropPicture();
                    ++m->taken;
                    ++g_stats.dropped;
                    continue;
                }
            }
            if (soundMoved) {
                noteOffset(ahead);
            }
            return returnPicture(m, rgb32, macroblocks);
        }
        if (m->ipu->drained()) {
            m->ended = true;
            return fail(m, nullptr);
        }
        const HostIpu::Split step = m->ipu->split(ipuReport, m);
        if (step == HostIpu::Split::Picture) {
            call(m, m->background, MPEG_CB_BACKGROUND);
            m->ipu->decode(ipuReport, m);
            continue;
        }
        if (step == HostIpu::Split::SequenceEnd) {
            finish(m);
            continue;
        }
        const uint64_t before = m->ipu->received();
        call(m, m->noData, MPEG_CB_NODATA);
        if (m->ipu->received() != before) {
            m->emptyNoData = 0;
        } else if (++m->emptyNoData >= kMpegNoDataLimit) {
            finish(m);
        }
    }
}

} // namespace

int sceMpegGetPicture(sceMpeg* mp, void* rgb32, int macroblocks) {
    HostMpeg* m = hostOf(mp);
    if (!m || m->inPicture) {
        return -1;
    }
    if (m->ended || m->failed) {
        m->failed = true;
        return -1;
    }
    m->inPicture = true;
    const int result = getPicture(m, rgb32, macroblocks);
    m->inPicture = false;
    if (m->held[0]) {
        char line[sizeof m->message];
        if (m->heldMore > 0) {
            std::snprintf(line, sizeof line, "%s (and %d more errors)", m->held, m->heldMore);
        } else {
            std::snprintf(line, sizeof line, "%s", m->held);
        }
        m->held[0] = '\0';
        m->heldMore = 0;
        reportError(m, line);
    }
    return result;
}

int sceMpegIsEnd(sceMpeg* mp) {
    HostMpeg* m = hostOf(mp);
    return !m || m->ended || m->failed ? 1 : 0;
}

int sceMpegReset(sceMpeg* mp) {
    HostMpeg* m = hostOf(mp);
    if (!m) {
        return -1;
    }
    if (m->inPicture || m->demux.busy()) {
        hostERROR("sceMpegReset from a callback of the same decoder: refused");
        return -1;
    }
    m->ipu->reset();
    m->demux.reset();
    m->emptyNoData = 0;
    m->ended = false;
    m->failed = false;
    m->taken = 0;
    m->haveReference = false;
    m->lastSound = 0;
    m->haveLastBlank = false;
    mp->frameCount = -1;
    return 0;
}

HostMpegSoundClock hostMpegSetSoundClock(HostMpegSoundClock clock) {
    const HostMpegSoundClock old = g_soundClock;
    g_soundClock = clock;
    return old;
}

HostMpegStats hostMpegStats() {
    return g_stats;
}

void hostMpegResetStats() {
    g_stats = {};
}

int hostMpegFieldsPercentile(const HostMpegStats& stats, double fraction) {
    uint64_t total = 0;
    for (const uint32_t n : stats.fields) {
        total += n;
    }
    if (total == 0) {
        return 0;
    }
    const auto rank = static_cast<uint64_t>(fraction * static_cast<double>(total) + 0.999999);
    uint64_t seen = 0;
    for (int f = 0; f < kMpegStatFields; ++f) {
        seen += stats.fields[f];
        if (seen >= rank) {
            return f;
        }
    }
    return kMpegStatFields - 1;
}

int hostMpegFieldsMax(const HostMpegStats& stats) {
    for (int f = kMpegStatFields - 1; f >= 0; --f) {
        if (stats.fields[f] != 0) {
            return f;
        }
    }
    return 0;
}

void hostMpegFormatStats(const HostMpegStats& stats, uint32_t underruns, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size),
                  "Movies: %u pictures shown, %u dropped, %u held; fields per picture p50 %d, "
                  "p99 %d, max %d; sound underruns %u; largest picture-to-sound offset %.1f ms",
                  stats.pictures, stats.dropped, stats.held, hostMpegFieldsPercentile(stats, 0.5),
                  hostMpegFieldsPercentile(stats, 0.99), hostMpegFieldsMax(stats), underruns,
                  static_cast<double>(stats.maxOffsetFrames) * 1000.0 / kMpegSoundRate);
}

int sceMpegDelete(sceMpeg* mp) {
    HostMpeg* m = hostOf(mp);
    if (!m) {
        return -1;
    }
    if (m->inPicture || m->demux.busy()) {
        hostERROR("sceMpegDelete from a callback of the same decoder: refused");
        return -1;
    }
    delete m->ipu;
    m->~HostMpeg();
    hostLowFree(m);
    mp->host = nullptr;
    return 0;
}
