/*
 * Moves movie sound from a ring in main memory to a buffer in I/O-processor memory and controls
 * the looped playback of that buffer. The producer asks audioDecBeginPut for room, copies into it
 * and reports the size to audioDecEndPut; audioDecSendToIOP then forwards whole units, oldest
 * bytes first. The state in AudioDec steers both ends: the header is gathered first, then the
 * I/O-processor buffer is filled from its start, and after audioDecStart new units follow behind
 * the position being played. audioDecCreate has to come first, as it records the buffers and sends
 * over the zeros a pause needs.
 */
#include "CORE/Movie/PssAudioDec.h"

#include <cstring>

#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Sif/Sif.h"

namespace {

constexpr int kSdChannel = 1;
// The status and stop calls give the playing address in the low 24 bits; the mask strips the top
// byte so that subtracting iopBuff leaves an offset into the buffer.
constexpr uint32_t kIopAddressMask = 0x00FFFFFF;

int sd(int command, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0) {
    return sceSdRemote(1, command, a0, a1, a2, a3, a4);
}

// The free part of the I/O-processor buffer ahead of the write position, kept a unit behind
// the position `pos` being played; whole units, as one area or two when it wraps.
void iopGetArea(AudioDec* ad, int* pd0, int* d0, int* pd1, int* d1, int pos) {
    *pd0 = *pd1 = 0;
    *d0 = *d1 = 0;
    // A distance from 0 to just under one unit leaves free at 0, so equal positions count as a
    // full buffer. With an 8,192-byte buffer, iopLastPos 6,144 and pos 2,048, d is -4,096 and free
    // 3,072: 2,048 bytes up to the end and 1,024 from the start.
    const int d = pos - ad->iopLastPos;
    int free = 0;
    if (d >= kAudioDecUnit) {
        free = d - kAudioDecUnit;
    } else if (d < 0) {
        free = d + ad->iopBuffSize - kAudioDecUnit;
    }
    if (free <= 0) {
        return;
    }
    free = free / kAudioDecUnit * kAudioDecUnit;
    *pd0 = ad->iopLastPos;
    if (ad->iopLastPos + free <= ad->iopBuffSize) {
        *d0 = free;
    } else {
        *d0 = ad->iopBuffSize - ad->iopLastPos;
        *d1 = free - *d0;
    }
}

// Copies the ring's pieces into the areas in order, splitting at the area boundary; the bytes
// sent.
int sendToIOP2area(AudioDec* ad, int pd0, int d0, int pd1, int d1, const uint8_t* ps0, int s0,
                   const uint8_t* ps1, int s1) {
    const int areaPos[2] = {pd0, pd1};
    const int areaLen[2] = {d0, d1};
    const uint8_t* piece[2] = {ps0, ps1};
    const int pieceLen[2] = {s0, s1};
    int area = 0, areaUsed = 0, sent = 0;
    for (int p = 0; p < 2; ++p) {
        int used = 0;
        // Pieces and areas need not split at the same point: a piece can span both areas, and an
        // area can take the end of one piece and the start of the next. An area without room, an
        // empty one included, moves the loop on to the next.
        while (used < pieceLen[p] && area < 2) {
            const int room = areaLen[area] - areaUsed;
            if (room <= 0) {
                ++area;
                areaUsed = 0;
                continue;
            }
            const int n = pieceLen[p] - used < room ? pieceLen[p] - used : room;
            sendToIOP(ad->iopBuff + static_cast<uint32_t>(areaPos[area] + areaUsed),
                      piece[p] + used, n);
            used += n;
            areaUsed += n;
            sent += n;
        }
    }
    return sent;
}

// Without an audio context the movie plays at full scale.
float voiceVolume() {
    return pAudContext ? pAudContext->GetVoiceVolume() : 1.0f;
}

} // namespace

void changeMasterVolume(int volume) {
    for (int core = 0; core < 2; ++core) {
        sd(SD_REMOTE_SET_PARAM, SD_PARAM_MASTER_VOLUME_LEFT | core, volume);
        sd(SD_REMOTE_SET_PARAM, SD_PARAM_MASTER_VOLUME_RIGHT | core, volume);
    }
}

void changeInputVolume(int volume) {
    sd(SD_REMOTE_SET_PARAM, SD_PARAM_INPUT_VOLUME_LEFT | 1, volume);
    sd(SD_REMOTE_SET_PARAM, SD_PARAM_INPUT_VOLUME_RIGHT | 1, volume);
}

void sendToIOP(uint32_t dst, const uint8_t* src, int size) {
    sceSifDmaData transfer{};
    transfer.source = src;
    transfer.destination = hostPtr(dst);
    transfer.size = static_cast<uint32_t>(size);
    transfer.mode = 0;
    // The DMA reads memory and not the data cache, so the source bytes still in the cache are
    // written back first.
    FlushCache(0);
    const unsigned id = sceSifSetDma(&transfer, 1);
    if (id == 0) {
        hlpERROR("Movie sound: transfer of %d bytes to I/O-processor address 0x%X refused", size,
                 dst);
        return;
    }
    // The status turns negative once the transfer is over; until then the source must not change.
    while (sceSifDmaStat(id) >= 0) {
    }
}

int audioDecCreate(AudioDec* ad, uint8_t* buff, int buffSize, uint32_t iopBuff, int iopBuffSize,
                   uint8_t* zero, uint32_t iopZero, int zeroSize) {
    std::memset(ad, 0, sizeof *ad);
    ad->state = AU_STATE_INIT;
    ad->data = buff;
    ad->size = buffSize;
    ad->iopBuff = iopBuff;
    ad->iopBuffSize = iopBuffSize;
    ad->iopZero = iopZero;
    ad->zeroSize = zeroSize;
    std::memset(zero, 0, static_cast<size_t>(zeroSize));
    sendToIOP(iopZero, zero, zeroSize);
    // Both volumes stay at 0 until audioDecResume raises them, so set-up and the first filling are
    // silent.
    changeInputVolume(0);
    changeMasterVolume(0);
    return 1;
}

int audioDecDelete(AudioDec*) {
    return 1;
}

void audioDecPause(AudioDec* ad) {
    ad->state = AU_STATE_PAUSE;
    changeInputVolume(0);
    // The stop call also reports where playback stood, which audioDecResume needs to go on from
    // the same place.
    const int stopped = sd(SD_REMOTE_BLOCK_TRANS, kSdChannel, SD_BLOCK_STOP);
    const int pos =
        static_cast<int>((static_cast<uint32_t>(stopped) & kIopAddressMask) - ad->iopBuff);
    // Nothing was playing when the position lies outside the buffer: play from its start.
    ad->iopPausePos = pos >= 0 && pos < ad->iopBuffSize ? pos : 0;
    sd(SD_REMOTE_VOICE_TRANS, kSdChannel, SD_VOICE_WRITE, static_cast<int>(ad->iopZero),
       kAudioDecZeroAddress, ad->zeroSize);
}

void audioDecResume(AudioDec* ad) {
    changeMasterVolume(kAudioDecMasterVolume);
    changeInputVolume(static_cast<int>(voiceVolume() * kAudioDecInputVolumeMax));
    sd(SD_REMOTE_BLOCK_TRANS, kSdChannel, SD_BLOCK_LOOP_FROM, static_cast<int>(ad->iopBuff),
       ad->iopBuffSize / kAudioDecUnit * kAudioDecUnit,
       static_cast<int>(ad->iopBuff + static_cast<uint32_t>(ad->iopPausePos)));
    ad->state = AU_STATE_PLAYING;
}

void audioDecStart(AudioDec* ad) {
    audioDecResume(ad);
}

void audioDecReset(AudioDec* ad) {
    // The pause writes state and iopPausePos itself, so it has to run before the two are cleared.
    audioDecPause(ad);
    ad->iopPausePos = 0;
    ad->state = AU_STATE_INIT;
    ad->hdrCount = 0;
    ad->put = 0;
    ad->count = 0;
    ad->totalPut = 0;
    ad->iopLastPos = 0;
    ad->totalPutIop = 0;
}

void audioDecBeginPut(AudioDec* ad, uint8_t** ptr0, int* len0, uint8_t** ptr1, int* len1) {
    // While the header is incomplete its missing bytes form the first area and the whole ring the
    // second, which relies on put and count being 0 in this state.
    if (ad->state == AU_STATE_INIT) {
        *ptr0 = ad->hdr + ad->hdrCount;
        *len0 = kAudioDecHeaderSize - ad->hdrCount;
        *ptr1 = ad->data;
        *len1 = ad->size;
        return;
    }
    // With size 4,096, put 3,072 and count 1,024, free is 3,072: 1,024 bytes up to the ring's end
    // and 2,048 from its start.
    const int free = ad->size - ad->count;
    const int toEnd = ad->size - ad->put;
    *ptr0 = ad->data + ad->put;
    *len0 = free < toEnd ? free : toEnd;
    *ptr1 = ad->data;
    *len1 = free - *len0;
}

void audioDecEndPut(AudioDec* ad, int size) {
    if (ad->state == AU_STATE_INIT) {
        // A first put of 100 bytes completes the 40-byte header, moves the state to PRESET and
        // leaves 60 bytes to count as ring contents. The size must not exceed the two lengths
        // audioDecBeginPut gave.
        const int header = kAudioDecHeaderSize - ad->hdrCount;
        const int n = size < header ? size : header;
        ad->hdrCount += n;
        size -= n;
        if (ad->hdrCount == kAudioDecHeaderSize) {
            ad->state = AU_STATE_PRESET;
        }
    }
    ad->count += size;
    ad->totalPut += size;
    ad->put = (ad->put + size) % ad->size;
}

bool audioDecIsPreset(const AudioDec* ad) {
    return ad->totalPutIop >= ad->iopBuffSize;
}

void audioDecSendToIOP(AudioDec* ad) {
    int pd0 = 0, d0 = 0, pd1 = 0, d1 = 0;
    switch (ad->state) {
        case AU_STATE_PRESET:
            // Once the buffer is full pd0 wraps to 0, so playback has to be started before the
            // next call or the unplayed start is written over.
            pd0 = ad->totalPutIop % ad->iopBuffSize;
            d0 = ad->iopBuffSize - pd0;
            break;
        case AU_STATE_PLAYING: {
            const int status = sd(SD_REMOTE_BLOCK_TRANS_STATUS, kSdChannel);
            const int pos =
                static_cast<int>((static_cast<uint32_t>(status) & kIopAddressMask) - ad->iopBuff);
            iopGetArea(ad, &pd0, &d0, &pd1, &d1, pos);
            break;
        }
        default:
            return;
    }
    const int held = ad->count / kAudioDecUnit * kAudioDecUnit;
    // The oldest bytes first: the whole units of what the ring holds.
    const int from = ((ad->put - ad->count) % ad->size + ad->size) % ad->size;
    const uint8_t* ps0 = ad->data + from;
    int s0 = held, s1 = 0;
    if (from + held > ad->size) {
        s0 = ad->size - from;
        s1 = held - s0;
    }
    // Less than a unit of room or of sound waits for a later call.
    if (d0 + d1 < kAudioDecUnit || held < kAudioDecUnit) {
        return;
    }
    const int sent = sendToIOP2area(ad, pd0, d0, pd1, d1, ps0, s0, ad->data, s1);
    ad->iopLastPos = (ad->iopLastPos + sent) % ad->iopBuffSize;
    ad->count -= sent;
    ad->totalPutIop += sent;
}
