#pragma once
// The stream player: one movie file (a program stream of MPEG-2 pictures and uncompressed
// sound) decoded frame by frame, its pictures drawn full screen through a prebuilt image list
// and its sound played by the sound processor. One movie at a time; all state is the module's.
//
//   InitPSSIOPMemory();                          // once, at start-up
//   if (InitPSSMoviePlayer(path, pool, false, false, true, 2, 0)) {
//       while (DoPSSMoviePlayer()) { DrawPSSMoviePlayer(0, 0, 640, 448); ... present ... }
//       ClosePSSMoviePlayer();
//   }

#include <cstdint>

#include "CORE/Movie/PssAudioDec.h"
#include "Host/Libmpeg/Libmpeg.h"
#include "Host/Memory/ConsolePtr.h"

struct sMEMX;

// Picture and image-list sizing.
constexpr int kPssDisplayWidth = 640;
constexpr int kPssDisplayHeight = 480;
constexpr int kPssMaxMBX = 40;
constexpr int kPssMaxMBY = 30;
constexpr int BITBLT_HEADER = 64;
constexpr int BITBLT_BODY = 112;
constexpr int SPRITE_SIZE = 192;
constexpr int PK_SIZE = 0x20E00;
constexpr int P3TAGBUFF1 = 0;
constexpr int P3TAGBUFF2 = 0x20E00;
static_assert(PK_SIZE == BITBLT_HEADER + kPssMaxMBX * kPssMaxMBY * BITBLT_BODY + SPRITE_SIZE);

// Buffer sizes.
constexpr int kPssWorkSize = 1388392;
constexpr int kPssPictureSize = kPssMaxMBX * kPssMaxMBY * 1024;
constexpr int kPssListSize = 2 * PK_SIZE;
constexpr int kPssVideoRingSize = 0x30000;
constexpr int kPssAudioRingSize = 49152;
constexpr int kPssIopBufferSize = 24576;
constexpr int kPssZeroSize = 2048;
constexpr int kPssReadSize = 16384;
// A video packet is taken only when this much of the ring stays free, so a full ring is never
// mistaken for an empty one.
constexpr int kPssRingGap = 16;
// Largest transfer to the image processing unit.
constexpr int kPssTransferSize = 4096;
// Horizontal blanks of read-ahead after a frame's decoding started.
constexpr int kPssFrameReadAhead = 500;

// The decoder's buffers.
struct playPssRsrcs {
    ConsolePtr<uint8_t> mpegBuff;
    int32_t mpegBuffSize;
    ConsolePtr<uint8_t> rgb32;
    ConsolePtr<uint8_t> path3tag;
    ConsolePtr<uint8_t> demuxBuff;
    int32_t demuxBuffSize;
    ConsolePtr<uint8_t> audioBuff;
    int32_t audioBuffSize;
    uint32_t iopBuff; // I/O-processor address
    int32_t iopBuffSize;
    ConsolePtr<uint8_t> zeroBuff;
    uint32_t iopZeroBuff; // I/O-processor address
};
static_assert(sizeof(playPssRsrcs) == 48);

// Configuration.
extern sMEMX* g_pMovieMemx;
extern int g_iDisplayWidth, g_iDisplayHeight, g_iMaxMBX, g_iMaxMBY, g_iScanLineCount;
// The caller's settings, recorded: the player always plays the sound, once, from the file.
extern bool g_bLooping, g_bUseMemCache, g_bPSS_PlayAudio;
extern int g_StrType, g_iAudioChannel;

extern playPssRsrcs rsrcs;
extern ConsolePtr<uint8_t> pMpegDMAList;
// The video ring: being sent to the image unit from Present up to Future, written up to Past.
extern uint8_t* demuxBuffPresent;
extern uint8_t* demuxBuffFuture;
extern uint8_t* demuxBuffPast;
extern int demuxBuffSize;
extern int muxBuffFullness;
extern int (*fileRead)(struct PssStrFile* file, void* buffer, int size);
// The image lists: their quadword counts and the words holding the sprite's corners.
extern uint32_t uiMpegDMAListQWC[2];
extern uint32_t* g_pPSSDMAList_PolyXY[2];
extern uint32_t* g_pPSSDMAList_PolyWH[2];
extern int oddeven;
extern int bgDuration;
extern AudioDec audioDec;

// Reserves the two I/O-processor buffers (once; later calls do nothing).
void InitPSSIOPMemory();
// Gives them back, so that the next InitPSSIOPMemory reserves them anew (after the I/O
// processor's heap was reset).
void ResetPSSIOPMemory();
// False (the movie is skipped) when the file cannot be opened, the pool cannot give the buffers
// or the I/O-processor buffers are missing.
bool InitPSSMoviePlayer(const char* path, sMEMX* pool, bool looping, bool useMemCache,
                        bool playAudio, int strType, int audioChannel);
// Decodes and shows one picture and feeds the sound; 0 when the movie is over.
int DoPSSMoviePlayer();
// Places the picture on the screen rectangle (pixels from the screen's top-left) and queues it
// into the display list.
void DrawPSSMoviePlayer(int x, int y, int width, int height);
// True while the stream has not ended.
bool CheckPSSMoviePlayer();
void ClosePSSMoviePlayer();

// The decoder's steps. fillBuff reads (when nothing read is left) and demultiplexes; the bytes
// consumed, 0 once the stream is exhausted or the rings are full.
int fillBuff(sceMpeg* m, bool blocking);
int videoCallback(sceMpeg* m, sceMpegCbData* cb, void* user);
int audioCallback(sceMpeg* m, sceMpegCbData* cb, void* user);
int nodataCallback(sceMpeg* m, sceMpegCbData* cb, void* user);

// Builds one image list at `list` for a picture of w x h pixels; its length in quadwords.
uint32_t setImageTag(uint8_t* list, const uint8_t* image, int w, int h);
