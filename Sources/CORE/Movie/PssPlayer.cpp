/*
 * Plays a PSS movie by feeding a demultiplexer, a video ring and a sound ring, and by uploading
 * each decoded picture as the texture of one sprite. fillBuff reads the file and demultiplexes it,
 * which calls videoCallback and audioCallback; the decoder pulls video out of the ring through
 * nodataCallback. InitPSSIOPMemory has to succeed before InitPSSMoviePlayer, after which
 * DoPSSMoviePlayer decodes a frame, DrawPSSMoviePlayer queues it and ClosePSSMoviePlayer ends the
 * movie. The ring positions, the decoder and the buffers are globals, so one movie can play at a
 * time.
 */
#include "CORE/Movie/PssPlayer.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Display.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Movie/PssStrFile.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Libmpeg/Libmpeg.h"
#include "Host/Libpkt/Libpkt.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Sif/Sif.h"
#include "Host/Timer/Timer.h"

sMEMX* g_pMovieMemx = nullptr;
int g_iDisplayWidth = kPssDisplayWidth;
int g_iDisplayHeight = kPssDisplayHeight;
int g_iMaxMBX = kPssMaxMBX;
int g_iMaxMBY = kPssMaxMBY;
int g_iScanLineCount = 525;
bool g_bLooping = false;
bool g_bUseMemCache = false;
bool g_bPSS_PlayAudio = true;
int g_StrType = 2;
int g_iAudioChannel = 0;

playPssRsrcs rsrcs;
ConsolePtr<uint8_t> pMpegDMAList;
// Three positions in the video ring: demuxBuffPresent is the start of the block last handed to the
// image unit, demuxBuffFuture the first byte not yet handed over, and demuxBuffPast the place
// where the next video bytes are written.
uint8_t* demuxBuffPresent = nullptr;
uint8_t* demuxBuffFuture = nullptr;
uint8_t* demuxBuffPast = nullptr;
int demuxBuffSize = 0;
// Bytes at the end of muxBuff that are still to be demultiplexed; a new read waits until this is
// 0.
int muxBuffFullness = 0;
int (*fileRead)(PssStrFile* file, void* buffer, int size) = nullptr;
uint32_t uiMpegDMAListQWC[2] = {};
// Addresses inside the two finished lists of the words holding the sprite's corners, so that a
// draw can move the picture without rebuilding a list. They are null while no list is valid.
uint32_t* g_pPSSDMAList_PolyXY[2] = {};
uint32_t* g_pPSSDMAList_PolyWH[2] = {};
int oddeven = 1;
// Horizontal blanks that one background call may spend reading ahead.
int bgDuration = 0;
AudioDec audioDec;

namespace {

constexpr int kPalOutput = 3;
constexpr uint32_t kTimerHblankMode = 0x83;
constexpr uint32_t kDmaStartFromMemory = 0x101;
constexpr int kMixerCore0 = 0x0FC0;
constexpr int kMixerCore1 = 0x0FCC;
constexpr uint32_t kVifFlush = 0x11000000u;
constexpr uint32_t kVifDirectHL = 0x51000000u;
// A macroblock is 16 x 16 pixels of 4 bytes, 1,024 bytes or 64 quadwords.
constexpr uint32_t kMacroblockQwc = 64;
// Texture buffer width (in 64 pixels) of the picture in video memory.
constexpr uint64_t kTextureWidth = (kPssDisplayWidth + 63) / 64;
constexpr uint64_t kTex1Bilinear = 0x60;
constexpr uint64_t kSpritePrim = 0x116;

alignas(64) uint8_t muxBuff[kPssReadSize];
// Bytes the last read delivered into muxBuff.
int muxBuffRead = 0;
sceMpeg mp;
bool g_audioStarted = false;
// The I/O-processor buffers, reserved once; false when start-up could not reserve them.
bool g_iopReserved = false;
// Set by a failed attempt too, so the reservation is not tried again before ResetPSSIOPMemory.
bool g_iopTried = false;
uint32_t g_iopBuff = 0;
uint32_t g_iopZero = 0;
// Timer 0's count when the frame's decoding started.
uint16_t g_frameStart = 0;
// A picture that failed or was refused ends the movie for every caller, whatever a callback
// answers: the stream is taken as ended.
bool g_pictureFailed = false;

uint16_t timerCount() {
    return static_cast<uint16_t>(hostRegRead32(T0_COUNT));
}

// The 16-bit result stays right when the counter wraps once: from 65,530 to 4 gives 10.
uint16_t elapsedSince(uint16_t start) {
    return static_cast<uint16_t>(timerCount() - start);
}

// Bytes written into the ring and not yet handed to the image unit.
int ringAvailable() {
    // Equal positions mean an empty ring. The gap videoCallback leaves free keeps a full ring from
    // looking the same.
    int n = static_cast<int>(demuxBuffPast - demuxBuffFuture);
    return n < 0 ? n + demuxBuffSize : n;
}

// The ring is written through its uncached alias, as the image unit's transfers read memory.
uint8_t* ringMirror(uint8_t* at) {
    return static_cast<uint8_t*>(hostPtr(hostResolveAddr(hostUncachedAddr(at))));
}

// The copy is linear, so a caller has to split data that crosses the ring's end.
void ringWrite(uint8_t* at, const uint8_t* data, int size) {
    std::memcpy(ringMirror(at), data, static_cast<size_t>(size));
}

// Reads ahead for bgDuration horizontal blanks each time the decoder calls. The reads do not
// block, so a slow disc cannot hold the decoder here beyond that time, and a bgDuration of 0
// returns at once.
int backgroundCallback(sceMpeg* m, sceMpegCbData*, void*) {
    const uint16_t start = timerCount();
    while (elapsedSince(start) < bgDuration) {
        fillBuff(m, false);
    }
    return 1;
}

// Reports the message and lets decoding go on; the movie ends on the result of sceMpegGetPicture
// instead.
int errorCallback(sceMpeg*, sceMpegCbData* cb, void*) {
    scePrintf("MPEG decoding error: '%s'\n", cb->message.get() ? cb->message.get() : "");
    return 1;
}

// A screen position (pixels from the screen's top-left) as the GS's 12.4 fixed-point x and y,
// the screen centred on 2048.
uint32_t cornerWord(int x, int y) {
    // On a 640 x 448 screen the top-left corner is 1,728 and 1,824, times 16 is 0x6C00 and 0x7200,
    // which gives the word 0x72006C00.
    const int ox = 2048 - CRenderer::miScreenWidth / 2;
    const int oy = 2048 - CRenderer::miScreenHeight / 2;
    return static_cast<uint32_t>(((ox + x) * 16) & 0xFFFF) |
           static_cast<uint32_t>(((oy + y) * 16) & 0xFFFF) << 16;
}

// Register 0xE is address-plus-data: each quadword after the tag names the GS register it writes.
// The loop count is filled in when the tag is closed.
sceGifTag adTag() {
    sceGifTag tag{};
    tag.EOP = 1;
    tag.FLG = GIF_FLG_PACKED;
    tag.NREG = 1;
    tag.REGS = 0xE;
    return tag;
}

// Prepares the sound, the decoder and the ring, then fills both rings before the first picture is
// asked for. The callbacks and ring positions have to be in place before the first fillBuff,
// because demultiplexing delivers through them.
bool setupPSS() {
    sceMpegInit();
    sceSdRemote(1, SD_REMOTE_INIT, 1);
    sceSdRemote(1, SD_REMOTE_SET_PARAM, SD_PARAM_MIXER | 0, kMixerCore0);
    sceSdRemote(1, SD_REMOTE_SET_PARAM, SD_PARAM_MIXER | 1, kMixerCore1);
    audioDecCreate(&audioDec, rsrcs.audioBuff.get(), rsrcs.audioBuffSize, rsrcs.iopBuff,
                   rsrcs.iopBuffSize, rsrcs.zeroBuff.get(), rsrcs.iopZeroBuff, kPssZeroSize);
    g_audioStarted = false;
    std::memset(&mp, 0, sizeof mp);
    if (!sceMpegCreate(&mp, rsrcs.mpegBuff.get(), rsrcs.mpegBuffSize)) {
        hlpERROR("The movie decoder cannot be created");
        // audioDecCreate has already muted both cores and closePSS does not run after this
        // failure, so the volume is restored here.
        changeMasterVolume(kAudioDecMasterVolume);
        return false;
    }
    sceMpegAddStrCallback(&mp, MPEG_STR_VIDEO, 0, videoCallback, nullptr);
    sceMpegAddStrCallback(&mp, MPEG_STR_AUDIO, 0, audioCallback, nullptr);
    sceMpegAddCallback(&mp, MPEG_CB_NODATA, nodataCallback, nullptr);
    sceMpegAddCallback(&mp, MPEG_CB_BACKGROUND, backgroundCallback, nullptr);
    sceMpegAddCallback(&mp, MPEG_CB_ERROR, errorCallback, nullptr);

    demuxBuffSize = rsrcs.demuxBuffSize;
    demuxBuffPresent = rsrcs.demuxBuff.get();
    demuxBuffFuture = demuxBuffPresent + kPssRingGap;
    demuxBuffPast = demuxBuffFuture;
    fileRead = strFileRead;
    muxBuffFullness = 0;
    muxBuffRead = 0;
    // Ends when a pass takes no bytes, either because a ring refuses its next packet or because
    // the file is at its end.
    while (fillBuff(&mp, true) > 0) {
    }
    // Waits for a vertical sync that reports field 0, so that playback starts on the same field
    // each time.
    while (sceGsSyncV(0) != 0) {
    }
    return true;
}

// Steps 1 to 3 of a frame: the timer, the picture, and the image lists on the first picture.
bool decodePSS() {
    hostRegWrite32(T0_MODE, kTimerHblankMode);
    hostRegWrite32(T0_COUNT, 0);
    g_frameStart = timerCount();
    // The decoder calls nodataCallback and the background callback from inside this call, so the
    // rings move while the picture is decoded.
    if (sceMpegGetPicture(&mp, rsrcs.rgb32.get(), g_iMaxMBX * g_iMaxMBY) < 0) {
        scePrintf("sceMpegGetPicture failed\n");
        g_pictureFailed = true;
        return false;
    }
    // The lists refer to the picture buffer by address and each picture is decoded into the same
    // buffer, so building them once per movie is enough. The size is checked first because it sets
    // how much the lists upload.
    if (mp.frameCount == 0) {
        if (mp.width > g_iDisplayWidth || mp.height > g_iDisplayHeight || mp.width <= 0 ||
            mp.height <= 0) {
            hlpERROR("Movie picture of %d x %d pixels is larger than %d x %d: the movie ends",
                     mp.width, mp.height, g_iDisplayWidth, g_iDisplayHeight);
            g_pictureFailed = true;
            return false;
        }
        uint8_t* lists = pMpegDMAList.get();
        uiMpegDMAListQWC[0] =
            setImageTag(lists + P3TAGBUFF1, rsrcs.rgb32.get(), mp.width, mp.height);
        uiMpegDMAListQWC[1] =
            setImageTag(lists + P3TAGBUFF2, rsrcs.rgb32.get(), mp.width, mp.height);
        // A 512 x 448 picture gives 229,376 * 0.000151 = 34.6, cut to 34 horizontal blanks.
        bgDuration = static_cast<int>(mp.width * mp.height * 0.000151);
    }
    return true;
}

// Steps 4 and 5: the sound, then reading ahead until the frame's time is spent.
void afterdrawPSS() {
    // Sending comes before the test, so playback starts in the same frame that completes the first
    // filling. g_audioStarted keeps later frames from restarting the loop at its beginning.
    audioDecSendToIOP(&audioDec);
    if (!g_audioStarted && audioDecIsPreset(&audioDec)) {
        audioDecStart(&audioDec);
        g_audioStarted = true;
    }
    while (elapsedSince(g_frameStart) < kPssFrameReadAhead) {
        fillBuff(&mp, false);
    }
}

void closePSS() {
    // The reset goes through audioDecPause, which stops the looped transfer and mutes its input
    // before the master volume comes back up.
    audioDecReset(&audioDec);
    // The movie silenced both cores at its set-up; the game's sounds play on after it.
    changeMasterVolume(kAudioDecMasterVolume);
    sceMpegReset(&mp);
    sceMpegDelete(&mp);
}

// Null corner addresses make DrawPSSMoviePlayer do nothing, which covers draws before the first
// picture and after the close.
void forgetLists() {
    for (int i = 0; i < 2; ++i) {
        uiMpegDMAListQWC[i] = 0;
        g_pPSSDMAList_PolyXY[i] = nullptr;
        g_pPSSDMAList_PolyWH[i] = nullptr;
    }
}

// Gives a zeroed block of the movie pool, or null when the pool has no room.
void* take(int size) {
    void* p = memxAllocate(size, "", nullptr, 0, g_pMovieMemx);
    if (p) {
        std::memset(p, 0, static_cast<size_t>(size));
    }
    return p;
}

// Clearing the pointer makes a second call for the same buffer do nothing.
void giveBack(ConsolePtr<uint8_t>& p) {
    if (p) {
        void* block = p.get();
        memxFree(block, g_pMovieMemx);
        p = nullptr;
    }
}

// Last taken first: a freed block merges only with the free block after it.
void giveBackAll() {
    giveBack(rsrcs.zeroBuff);
    giveBack(rsrcs.audioBuff);
    giveBack(rsrcs.demuxBuff);
    giveBack(rsrcs.path3tag);
    giveBack(rsrcs.rgb32);
    giveBack(rsrcs.mpegBuff);
    pMpegDMAList = nullptr;
}

// Each block is asked for only when the one before it was given, so a zeroBuff that is not null
// proves that all six are there. After a failure the pointers from that point on are null, and
// giveBackAll frees just the blocks taken.
bool takeBuffers() {
    rsrcs.mpegBuffSize = kPssWorkSize;
    rsrcs.demuxBuffSize = kPssVideoRingSize;
    rsrcs.audioBuffSize = kPssAudioRingSize;
    rsrcs.iopBuff = g_iopBuff;
    rsrcs.iopBuffSize = kPssIopBufferSize;
    rsrcs.iopZeroBuff = g_iopZero;
    rsrcs.mpegBuff = static_cast<uint8_t*>(take(kPssWorkSize));
    rsrcs.rgb32 = rsrcs.mpegBuff ? static_cast<uint8_t*>(take(kPssPictureSize)) : nullptr;
    rsrcs.path3tag = rsrcs.rgb32 ? static_cast<uint8_t*>(take(kPssListSize)) : nullptr;
    rsrcs.demuxBuff = rsrcs.path3tag ? static_cast<uint8_t*>(take(kPssVideoRingSize)) : nullptr;
    rsrcs.audioBuff = rsrcs.demuxBuff ? static_cast<uint8_t*>(take(kPssAudioRingSize)) : nullptr;
    rsrcs.zeroBuff = rsrcs.audioBuff ? static_cast<uint8_t*>(take(kPssZeroSize)) : nullptr;
    pMpegDMAList = rsrcs.path3tag;
    return rsrcs.zeroBuff != nullptr;
}

} // namespace

// Gives the bytes demultiplexed, or 0 when nothing could be read or a ring refused the next
// packet. Refused bytes stay in muxBuff and are offered again: after a read of 4,096 bytes with
// 3,096 left, the next call starts at offset 1,000.
int fillBuff(sceMpeg* m, bool blocking) {
    if (muxBuffFullness == 0) {
        for (;;) {
            const int got = fileRead(&infile, muxBuff, kPssReadSize);
            if (got > 0) {
                muxBuffRead = got;
                muxBuffFullness = got;
                break;
            }
            // A blocking call repeats the read until bytes arrive or the file ends; otherwise an
            // empty read returns to the caller at once.
            if (!blocking || strFileAtEnd(&infile)) {
                return 0;
            }
        }
    }
    const int consumed =
        sceMpegDemuxPss(m, muxBuff + (muxBuffRead - muxBuffFullness), muxBuffFullness);
    muxBuffFullness -= consumed;
    return consumed;
}

// Takes a video packet whole or answers 0, which leaves it in muxBuff for a later fillBuff.
int videoCallback(sceMpeg*, sceMpegCbData* cb, void*) {
    const int length = static_cast<int>(cb->length);
    uint8_t* ring = rsrcs.demuxBuff.get();
    // Room is measured up to demuxBuffPresent and not demuxBuffFuture, because the image unit may
    // still be reading the block between them.
    int room = static_cast<int>(demuxBuffPresent - demuxBuffPast);
    if (room < 0) {
        room += demuxBuffSize;
    }
    // Equal positions mean an empty ring when nothing is handed out, and a full one when a block
    // still is.
    if (room == 0) {
        room = demuxBuffPresent == demuxBuffFuture ? demuxBuffSize : 0;
    }
    if (room - kPssRingGap < length) {
        return 0;
    }
    const uint8_t* data = cb->data.get();
    const int toEnd = static_cast<int>(ring + demuxBuffSize - demuxBuffPast);
    if (length <= toEnd) {
        ringWrite(demuxBuffPast, data, length);
    } else {
        ringWrite(demuxBuffPast, data, toEnd);
        ringWrite(ring, data + toEnd, length - toEnd);
    }
    demuxBuffPast += length;
    if (demuxBuffPast >= ring + demuxBuffSize) {
        demuxBuffPast -= demuxBuffSize;
    }
    return 1;
}

// Takes a sound packet whole or answers 0. Keeping part of it would store those bytes twice, as a
// refused packet is delivered again from its start.
int audioCallback(sceMpeg*, sceMpegCbData* cb, void*) {
    constexpr int kSubStreamHeader = 4;
    const int length = static_cast<int>(cb->length) - kSubStreamHeader;
    if (length <= 0) {
        // A packet without sound after its sub-stream header: taken and dropped.
        return 1;
    }
    const uint8_t* data = cb->data.get() + kSubStreamHeader;
    uint8_t *p0 = nullptr, *p1 = nullptr;
    int len0 = 0, len1 = 0;
    audioDecBeginPut(&audioDec, &p0, &len0, &p1, &len1);
    if (len0 + len1 < length) {
        return 0;
    }
    const int first = length < len0 ? length : len0;
    std::memcpy(p0, data, static_cast<size_t>(first));
    if (length > first) {
        std::memcpy(p1, data + first, static_cast<size_t>(length - first));
    }
    audioDecEndPut(&audioDec, length);
    return 1;
}

// Hands the decoder its next block of video when it has run out. The previous block counts as used
// up from here on, so moving demuxBuffPresent first frees its space for the fillBuff calls below.
int nodataCallback(sceMpeg* m, sceMpegCbData*, void*) {
    demuxBuffPresent = demuxBuffFuture;
    int available = ringAvailable();
    while (available < kPssTransferSize) {
        if (fillBuff(m, true) == 0) {
            // At the end of the stream a last partial quadword goes out too; rings that are
            // merely full send whole quadwords only, as more of the stream is still to come.
            if (strFileAtEnd(&infile) && muxBuffFullness == 0) {
                // With 20 bytes left, 35 rounds down to 32, so the last 4 bytes go out in a second
                // quadword with 12 bytes of padding. A count that is already a multiple of 16 does
                // not grow.
                available += 15;
            }
            break;
        }
        available = ringAvailable();
    }
    uint8_t* ring = rsrcs.demuxBuff.get();
    int size = available / 16 * 16;
    if (size > kPssTransferSize) {
        size = kPssTransferSize;
    }
    // One transfer reads a straight run of memory, so it stops at the ring's end; the bytes from
    // the ring's start go out with the next call.
    const int toEnd = static_cast<int>(ring + demuxBuffSize - demuxBuffPresent);
    if (size > toEnd) {
        size = toEnd;
    }
    const int pad = size - ringAvailable();
    if (pad > 0) {
        // The stream's last partial quadword: the bytes that fill it are zeros (stuffing to the
        // decoder) and count as written, so the ring never seems to hold more than was sent.
        std::memset(ringMirror(demuxBuffPast), 0, static_cast<size_t>(pad));
        demuxBuffPast = demuxBuffPresent + size;
        if (demuxBuffPast >= ring + demuxBuffSize) {
            demuxBuffPast -= demuxBuffSize;
        }
    }
    // The control register is written last because that write starts the transfer with the size
    // and address set before it.
    if (size > 0) {
        hostRegWrite32(D4_QWC, static_cast<uint32_t>(size / 16));
        hostRegWrite32(D4_MADR, hostAddr(demuxBuffPresent));
        hostRegWrite32(D4_CHCR, kDmaStartFromMemory);
    }
    // demuxBuffPresent stays at the block's start until the next call, which keeps videoCallback
    // from overwriting bytes in transfer.
    demuxBuffFuture = demuxBuffPresent + size;
    if (demuxBuffFuture >= ring + demuxBuffSize) {
        demuxBuffFuture -= demuxBuffSize;
    }
    return 1;
}

// Also clears g_iopTried, so the next InitPSSIOPMemory makes a new attempt.
void ResetPSSIOPMemory() {
    if (g_iopReserved) {
        sceSifFreeIopHeap(hostPtr(g_iopBuff));
        sceSifFreeIopHeap(hostPtr(g_iopZero));
    }
    g_iopBuff = g_iopZero = 0;
    g_iopReserved = false;
    g_iopTried = false;
}

void InitPSSIOPMemory() {
    if (g_iopTried) {
        return;
    }
    g_iopTried = true;
    void* buff = sceSifAllocIopHeap(kPssIopBufferSize);
    void* zero = sceSifAllocIopHeap(kPssZeroSize);
    // Both buffers are needed, so when one is missing the other is given back.
    if (!buff || !zero) {
        hlpERROR("No room in I/O-processor memory for the movie sound buffers: movies are skipped");
        if (buff) {
            sceSifFreeIopHeap(buff);
        }
        if (zero) {
            sceSifFreeIopHeap(zero);
        }
        return;
    }
    g_iopBuff = hostAddr(buff);
    g_iopZero = hostAddr(zero);
    g_iopReserved = true;
}

// Opens the movie and leaves it ready for its first picture. When it gives false, the file is
// closed again and the pool blocks taken have been returned, so no close is needed.
bool InitPSSMoviePlayer(const char* path, sMEMX* pool, bool looping, bool useMemCache,
                        bool playAudio, int strType, int audioChannel) {
    forgetLists();
    g_pictureFailed = false;
    if (!g_iopReserved) {
        hlpERROR("No movie sound buffers in I/O-processor memory: %s skipped", path);
        return false;
    }
    if (!strFileOpen(&infile, path)) {
        scePrintf("Can't open file %s\n", path);
        return false;
    }
    // take and giveBack work on this pool, so it has to be set before takeBuffers.
    g_pMovieMemx = pool;
    g_iDisplayWidth = kPssDisplayWidth;
    g_iDisplayHeight = kPssDisplayHeight;
    g_iMaxMBX = kPssMaxMBX;
    g_iMaxMBY = kPssMaxMBY;
    const CIDisplay* display = ps2_sys_GetDisplay();
    g_iScanLineCount = display && display->GetOutputMode() == kPalOutput ? 625 : 525;
    g_bLooping = looping;
    g_bUseMemCache = useMemCache;
    g_bPSS_PlayAudio = playAudio;
    g_StrType = strType;
    g_iAudioChannel = audioChannel;

    std::memset(&rsrcs, 0, sizeof rsrcs);
    if (!pool || !takeBuffers()) {
        hlpERROR("The movie pool cannot hold the buffers of %s: the movie is skipped", path);
        if (pool) {
            giveBackAll();
        }
        strFileClose(&infile);
        return false;
    }
    if (!setupPSS()) {
        giveBackAll();
        strFileClose(&infile);
        return false;
    }
    oddeven = 1;
    return true;
}

// Gives 1 while there is more to play. The frame that reaches the end of the stream is decoded but
// already answers 0.
int DoPSSMoviePlayer() {
    if (!decodePSS()) {
        return 0;
    }
    afterdrawPSS();
    return CheckPSSMoviePlayer() ? 1 : 0;
}

void DrawPSSMoviePlayer(int x, int y, int width, int height) {
    if (!g_pPSSDMAList_PolyXY[0] || !g_pPSSDMAList_PolyXY[1]) {
        return;
    }
    const uint32_t xy = cornerWord(x, y);
    // The second corner word is the bottom-right position, not a size.
    const uint32_t wh = cornerWord(x + width, y + height);
    for (int i = 0; i < 2; ++i) {
        *g_pPSSDMAList_PolyXY[i] = xy;
        *g_pPSSDMAList_PolyWH[i] = wh;
    }
    // From its start value of 1 the first draw flips this to 0 and queues the second list; the
    // next draw queues the first.
    oddeven ^= 1;
    const int list = oddeven == 1 ? 0 : 1;
    const uint8_t* base = pMpegDMAList.get() + (list == 0 ? P3TAGBUFF1 : P3TAGBUFF2);
    CDMA::AddPacketToBuffer(reinterpret_cast<const uint64_t*>(base), uiMpegDMAListQWC[list]);
}

bool CheckPSSMoviePlayer() {
    return !g_pictureFailed && !sceMpegIsEnd(&mp);
}

void ClosePSSMoviePlayer() {
    closePSS();
    strFileClose(&infile);
    forgetLists();
}

// Builds a DMA list that uploads the picture macroblock by macroblock and then draws it as a
// textured sprite; gives its length in quadwords. The pixels are fetched from the image when the
// list runs, so it shows whatever picture is there by then.
uint32_t setImageTag(uint8_t* list, const uint8_t* image, int w, int h) {
    const CIDisplay* display = ps2_sys_GetDisplay();
    // GS buffer addresses count in blocks of 256 bytes.
    const uint64_t area = display ? display->GetTextureStart() / 256 : 0;
    // The corner words found by the drawing: those of the first list or of the second.
    const int slot = list == pMpegDMAList.get() + P3TAGBUFF1 ? 0 : 1;
    sceVif1Packet pk;
    sceVif1PkInit(&pk, list);
    sceVif1PkCnt(&pk, 0);
    sceVif1PkOpenDirectHLCode(&pk, 0);
    sceVif1PkOpenGifTag(&pk, adTag());
    sceVif1PkAddGsAD(&pk, GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, area, kTextureWidth, GS_PSMCT32));
    sceVif1PkAddGsAD(&pk, GS_TRXREG, gsTrxreg(16, 16));
    sceVif1PkCloseGifTag(&pk);
    sceVif1PkCloseDirectHLCode(&pk);

    sceGifTag imageTag{};
    imageTag.NLOOP = kMacroblockQwc;
    imageTag.EOP = 1;
    imageTag.FLG = GIF_FLG_IMAGE;
    uint64_t imageWords[2];
    std::memcpy(imageWords, &imageTag, sizeof imageWords);
    bool first = true;
    // The picture buffer holds macroblocks in columns, top to bottom. A 512 x 448 picture has 32
    // columns of 28, so the 29th macroblock goes to x 16, y 0.
    for (int cx = 0; cx < w / 16; ++cx) {
        for (int cy = 0; cy < h / 16; ++cy) {
            // The first macroblock goes on in the tag opened for the set-up; later ones follow a
            // reference and need a tag of their own.
            if (!first) {
                sceVif1PkCnt(&pk, 0);
            }
            first = false;
            sceVif1PkOpenDirectHLCode(&pk, 0);
            sceVif1PkOpenGifTag(&pk, adTag());
            sceVif1PkAddGsAD(
                &pk, GS_TRXPOS,
                gsTrxpos(0, 0, static_cast<uint64_t>(cx * 16), static_cast<uint64_t>(cy * 16)));
            // This write starts the transfer into video memory, so the position has to be set
            // before it and the pixels have to come next.
            sceVif1PkAddGsAD(&pk, GS_TRXDIR, 0);
            sceVif1PkCloseGifTag(&pk);
            sceVif1PkCloseDirectHLCode(&pk);
            sceVif1PkOpenDirectHLCode(&pk, 0);
            sceVif1PkAddGsData(&pk, imageWords[0]);
            sceVif1PkAddGsData(&pk, imageWords[1]);
            sceVif1PkCloseDirectHLCode(&pk);
            sceVif1PkRef(&pk, image, kMacroblockQwc, 0);
            // These two codes fill the reference tag's upper half; the second sends the 64
            // quadwords fetched by it straight on to the GS.
            sceVif1PkAddCode(&pk, 0);
            sceVif1PkAddCode(&pk, kVifDirectHL | kMacroblockQwc);
            image += kMacroblockQwc * 16;
        }
    }

    sceVif1PkCnt(&pk, 0);
    sceVif1PkOpenDirectHLCode(&pk, 0);
    sceVif1PkOpenGifTag(&pk, adTag());
    // Drops texels cached from the previous picture, which the sprite could otherwise show.
    sceVif1PkAddGsAD(&pk, GS_TEXFLUSH, 0);
    sceVif1PkAddGsAD(&pk, GS_PRMODECONT, 1);
    sceVif1PkAddGsAD(&pk, GS_TEX1_1, kTex1Bilinear);
    // 1,024 x 1,024 (2^10), 32-bit, colour only, decal.
    sceVif1PkAddGsAD(&pk, GS_TEX0_1,
                     area | kTextureWidth << 14 | uint64_t{GS_PSMCT32} << 20 | uint64_t{10} << 26 |
                         uint64_t{10} << 30 | uint64_t{1} << 35);
    sceVif1PkAddGsAD(&pk, GS_PRIM, kSpritePrim);
    // Texture coordinates have 4 fraction bits, so 8 is half a texel. The far corner gets the same
    // offset: a width of 512 gives 8,200, or 512.5.
    sceVif1PkAddGsAD(&pk, GS_UV, 8 | uint64_t{8} << 16);
    // Taken before the quadword is added, this is the address where its data will stand; x and y
    // fill the first 32 bits, the word DrawPSSMoviePlayer overwrites.
    g_pPSSDMAList_PolyXY[slot] = pk.pCurrent.get();
    sceVif1PkAddGsAD(&pk, GS_XYZ2, cornerWord(0, 0));
    sceVif1PkAddGsAD(&pk, GS_UV,
                     static_cast<uint64_t>(w * 16 + 8) | static_cast<uint64_t>(h * 16 + 8) << 16);
    g_pPSSDMAList_PolyWH[slot] = pk.pCurrent.get();
    sceVif1PkAddGsAD(&pk, GS_XYZ2, cornerWord(w, h));
    sceVif1PkCloseGifTag(&pk);
    sceVif1PkCloseDirectHLCode(&pk);
    sceVif1PkAddCode(&pk, kVifFlush);
    return sceVif1PkTerminate(&pk);
}
