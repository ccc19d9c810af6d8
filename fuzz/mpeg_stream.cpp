// Plays any bytes as a movie the way the stream player does: read in demultiplexer calls of a
// size the input picks, the video gathered in a ring in console memory and fed to the image
// processing unit through DMA channel 4 from the no-data callback (reading further first when
// the ring runs short), and up to 16 pictures asked for.
//
// Input: a flags byte (bit 0: the audio callback refuses every other packet; bit 1: the
// picture buffer holds 12 macroblocks, not 1,200), the call size (1 + the little-endian 16-bit
// value modulo 16,384), then the stream. The seeds, two tiny movies of the movie writer, are
// rewritten by
//   DV_FUZZ_SEEDS=fuzz/corpus/mpeg_stream build/default/tests/test_Host_Libmpeg
//       --gtest_filter='MovieFile.FuzzSeeds'
#include "FuzzHost.h"
#include "Host/Libmpeg/Libmpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Host/Dmac/Dmac.h"

namespace {

constexpr size_t kRead = 16384;
constexpr size_t kRing = 65536;
constexpr size_t kTransfer = 4096;

// Console memory, as the player's buffers are.
alignas(16) uint8_t g_read[kRead];
alignas(16) uint8_t g_ring[kRing];
alignas(16) uint8_t g_picture[1200 * 1024];
alignas(16) uint8_t g_work[64];
sceMpeg g_mp;

struct Player {
    const uint8_t* data;
    size_t size, used, call;
    size_t ringFill;
    bool refuseAudio;
    unsigned audioPackets;
};

// Reads the next call's worth; false when nothing was consumed.
bool readMore(Player& p) {
    if (p.used >= p.size) {
        return false;
    }
    const size_t n = p.call < p.size - p.used ? p.call : p.size - p.used;
    std::memcpy(g_read, p.data + p.used, n);
    const int got = sceMpegDemuxPss(&g_mp, g_read, static_cast<int>(n));
    p.used += static_cast<size_t>(got);
    return got > 0;
}

int onVideo(sceMpeg*, sceMpegCbData* cb, void* user) {
    auto* p = static_cast<Player*>(user);
    if (p->ringFill + cb->length > kRing) {
        return 0;
    }
    std::memcpy(g_ring + p->ringFill, cb->data.get(), cb->length);
    p->ringFill += cb->length;
    return 1;
}

int onAudio(sceMpeg*, sceMpegCbData*, void* user) {
    auto* p = static_cast<Player*>(user);
    return p->refuseAudio && (p->audioPackets++ & 1) ? 0 : 1;
}

int onNoData(sceMpeg*, sceMpegCbData*, void* user) {
    auto* p = static_cast<Player*>(user);
    while (p->ringFill < kTransfer && readMore(*p)) {
    }
    const bool last = p->used >= p->size;
    size_t n = p->ringFill < kTransfer ? p->ringFill : kTransfer;
    n = last ? (n + 15) / 16 * 16 : n / 16 * 16;
    if (n > 0) {
        hostDmacWriteReg(D4_MADR, hostAddr(g_ring));
        hostDmacWriteReg(D4_QWC, static_cast<uint32_t>(n / 16));
        hostDmacWriteReg(D4_CHCR, 0x101);
        const size_t sent = n < p->ringFill ? n : p->ringFill;
        std::memmove(g_ring, g_ring + sent, p->ringFill - sent);
        p->ringFill -= sent;
    }
    return 1;
}

int onOther(sceMpeg*, sceMpegCbData*, void*) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    if (size < 3) {
        return 0;
    }
    Player p{data + 3, size - 3,           0, 1 + (size_t(data[1] | data[2] << 8) % kRead),
             0,        (data[0] & 1) != 0, 0};
    const int macroblocks = data[0] & 2 ? 12 : 1200;

    if (!sceMpegCreate(&g_mp, g_work, sizeof g_work)) {
        return 0;
    }
    sceMpegAddStrCallback(&g_mp, MPEG_STR_VIDEO, 0, onVideo, &p);
    sceMpegAddStrCallback(&g_mp, MPEG_STR_AUDIO, 0, onAudio, &p);
    sceMpegAddCallback(&g_mp, MPEG_CB_NODATA, onNoData, &p);
    sceMpegAddCallback(&g_mp, MPEG_CB_BACKGROUND, onOther, &p);
    sceMpegAddCallback(&g_mp, MPEG_CB_ERROR, onOther, &p);
    // The player's read-ahead: until the demultiplexer takes nothing.
    while (readMore(p)) {
    }
    for (int i = 0; i < 16 && !sceMpegIsEnd(&g_mp); ++i) {
        if (sceMpegGetPicture(&g_mp, g_picture, macroblocks) < 0) {
            break;
        }
    }
    sceMpegReset(&g_mp);
    sceMpegDelete(&g_mp);
    return 0;
}
