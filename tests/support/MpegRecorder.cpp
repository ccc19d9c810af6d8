/*
 * Connects a test to the movie library from both ends. Stream bytes go in through mpegDemux, the
 * library hands packets to onStream, and accepted video is kept both in the permanent record and
 * in a queue. When the decoder runs dry, onNoData tops that queue up through readMore, which leads
 * back into onStream, and sends up to one stage buffer by DMA. The stage and work buffers are
 * static, so they are shared by all instances.
 */
#include "support/MpegRecorder.h"

#include <algorithm>
#include <cstring>

#include "Host/Dmac/Dmac.h"
#include "Host/Memory/ConsolePtr.h"
#include "Host/Memory/HostLowHeap.h"

namespace {

// What one no-data call sends at most, as the player does.
constexpr size_t kTransfer = 4096;
// The transfer's source: console memory the DMA controller reads.
alignas(16) uint8_t g_stage[kTransfer];
// One work area serves every MpegDecoder, so only one may be alive at a time.
alignas(16) uint8_t g_work[64];

} // namespace

MpegDecoder::MpegDecoder(sceMpeg& mp) : mp_(mp) {
    sceMpegInit();
    // Creation counts as done only if the call returns the record's own address; the destructor
    // deletes nothing otherwise.
    created_ = sceMpegCreate(&mp, g_work, sizeof g_work) == &mp;
}

MpegDecoder::~MpegDecoder() {
    if (created_) {
        sceMpegDelete(&mp_);
    }
}

MpegRecorder::MpegRecorder(sceMpeg& mp) : mp_(mp) {
    sceMpegAddStrCallback(&mp, MPEG_STR_VIDEO, 0, onStream, this);
    sceMpegAddStrCallback(&mp, MPEG_STR_AUDIO, 0, onStream, this);
    sceMpegAddCallback(&mp, MPEG_CB_ERROR, onError, this);
    sceMpegAddCallback(&mp, MPEG_CB_NODATA, onNoData, this);
    sceMpegAddCallback(&mp, MPEG_CB_BACKGROUND, onBackground, this);
}

int MpegRecorder::onStream(sceMpeg*, sceMpegCbData* cb, void* user) {
    auto* self = static_cast<MpegRecorder*>(user);
    // Each offered packet uses up one answer. With {0, 1} the first offer is refused and leaves no
    // trace, the second is recorded, and later ones are taken.
    if (!self->answers.empty()) {
        const int answer = self->answers.front();
        self->answers.erase(self->answers.begin());
        if (answer == 0) {
            return 0;
        }
    }
    // Copied, because the data may point into the block that mpegDemux frees on return.
    const uint8_t* p = cb->data;
    self->packets.push_back({cb->streamType, cb->channel, {p, p + cb->length}, cb->pts, cb->dts});
    if (cb->streamType == MPEG_STR_VIDEO) {
        // This second copy is the queue onNoData drains; videoBytes() still gives everything after
        // it has been sent.
        self->video_.insert(self->video_.end(), p, p + cb->length);
    }
    return 1;
}

int MpegRecorder::onError(sceMpeg*, sceMpegCbData* cb, void* user) {
    static_cast<MpegRecorder*>(user)->errors.emplace_back(cb->message.get());
    return 1;
}

int MpegRecorder::onBackground(sceMpeg*, sceMpegCbData*, void* user) {
    ++static_cast<MpegRecorder*>(user)->backgroundCalls;
    return 1;
}

bool MpegRecorder::readMore() {
    if (fileUsed_ >= file_.size()) {
        return false;
    }
    const size_t n = std::min(chunk_, file_.size() - fileUsed_);
    const int used = mpegDemux(mp_, file_.data() + fileUsed_, n);
    // Only what was consumed is skipped, so the rest is offered again. No progress returns false,
    // which ends onNoData's loop.
    fileUsed_ += size_t(used);
    return used > 0;
}

int MpegRecorder::onNoData(sceMpeg*, sceMpegCbData*, void* user) {
    auto* self = static_cast<MpegRecorder*>(user);
    ++self->noDataCalls;
    if (!self->feed) {
        return 1;
    }
    while (self->video_.size() < kTransfer && self->readMore()) {
    }
    const bool last = self->fileUsed_ >= self->file_.size();
    // With 1,000 bytes queued, 1,008 are sent at the end of the file; before it 992 are sent and 8
    // stay queued.
    size_t n = std::min(self->video_.size(), kTransfer);
    // Whole quadwords; at the end of the stream the last partial one goes too.
    n = last ? (n + 15) / 16 * 16 : n / 16 * 16;
    if (n == 0) {
        return 1;
    }
    // Clears the previous transfer's bytes, so a partial last quadword is padded with zeros.
    std::memset(g_stage, 0, sizeof g_stage);
    const size_t have = std::min(n, self->video_.size());
    std::memcpy(g_stage, self->video_.data(), have);
    self->video_.erase(self->video_.begin(), self->video_.begin() + ptrdiff_t(have));
    // Address and count must be in place before the control register is written, since that write
    // starts the transfer.
    hostDmacWriteReg(D4_MADR, hostAddr(g_stage));
    hostDmacWriteReg(D4_QWC, uint32_t(n / 16));
    hostDmacWriteReg(D4_CHCR, 0x101);
    return 1;
}

bool MpegRecorder::demuxAll(const std::vector<uint8_t>& file, size_t chunk) {
    size_t used = 0;
    while (used < file.size()) {
        const int got = mpegDemux(mp_, file.data() + used, std::min(chunk, file.size() - used));
        // Stopping here keeps a packet that is refused for good from looping forever. An empty
        // file never enters the loop and succeeds.
        if (got <= 0) {
            return false;
        }
        used += size_t(got);
    }
    return true;
}

void MpegRecorder::stream(std::vector<uint8_t> file, size_t chunk) {
    file_ = std::move(file);
    fileUsed_ = 0;
    chunk_ = chunk;
}

std::vector<uint8_t> MpegRecorder::videoBytes() const {
    std::vector<uint8_t> out;
    for (const MpegPacket& p : packets) {
        if (p.type == MPEG_STR_VIDEO) {
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        }
    }
    return out;
}

std::vector<uint8_t> MpegRecorder::audioBytes() const {
    std::vector<uint8_t> out;
    for (const MpegPacket& p : packets) {
        if (p.type == MPEG_STR_AUDIO) {
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        }
    }
    return out;
}

int mpegDemux(sceMpeg& mp, const uint8_t* bytes, size_t size) {
    auto* copy = static_cast<uint8_t*>(hostLowAlloc(size));
    if (size > 0) {
        std::memcpy(copy, bytes, size);
    }
    const int got = sceMpegDemuxPss(&mp, copy, int(size));
    hostLowFree(copy);
    return got;
}

// A macroblock is 16 x 16 pixels of 4 bytes, 1,024 in all. At height 48 a column holds 3, so (20,
// 5) lies in block 3 at byte 3,072 + (5 * 16 + 4) * 4 = 3,408.
const uint8_t* mpegPixel(const std::vector<uint8_t>& mbs, int height, int x, int y) {
    const int rows = (height + 15) / 16;
    const size_t mb = size_t(x / 16) * rows + size_t(y / 16);
    return &mbs[mb * 1024 + size_t((y % 16) * 16 + x % 16) * 4];
}

// At width 64 the squares are 8 wide and are sampled at x = 4, 12, 20 and so on, with y = 4. The
// first square becomes bit 7. Averages of 65 to 191 give -1, which leaves room for coding loss at
// both ends.
int mpegFrameNumber(const std::vector<uint8_t>& mbs, int width, int height) {
    const int square = width / 8;
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = mpegPixel(mbs, height, i * square + square / 2, square / 2);
        const int level = (p[0] + p[1] + p[2]) / 3;
        if (level > 64 && level < 192) {
            return -1;
        }
        n = n << 1 | (level >= 192 ? 1 : 0);
    }
    return n;
}
