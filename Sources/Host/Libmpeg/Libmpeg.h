#pragma once
// The movie library: a decoder record is handed MPEG program streams, whose video and audio
// packets come back through the caller's stream callbacks; the caller feeds the video to the
// image processing unit (Host/Ipu) by DMA channel 4, from its no-data callback, and gets each
// picture back as 32-bit RGB macroblocks. The host keeps its own state outside console memory;
// the work area the caller gives is checked and not used.
//
// Decoding a picture (sceMpegGetPicture) takes, until it has one: a decoded picture waiting in
// the unit's queue; else the next whole picture of the unit's input, given to the decoder (the
// background callback runs once for each, standing for the time the unit spends on it; decoder
// errors go to the error callback and decoding goes on); else the no-data callback, which is to
// start a transfer to the unit. At the sequence end code, and when kMpegNoDataLimit no-data
// calls in a row bring nothing, the unit gives out what it still holds and the stream is at its
// end. Callbacks may call sceMpegDemuxPss while a picture is being fetched.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

struct HostMpeg;

// The decoder record.
struct sceMpeg {
    // Size of the picture returned last, rounded up to whole macroblocks.
    int32_t width;
    int32_t height;
    // Index of the picture returned last (0 after the first); -1 before the first.
    int32_t frameCount;
    ConsolePtr<HostMpeg> host;
};
static_assert(sizeof(sceMpeg) == 16);

// Stream types of sceMpegAddStrCallback.
enum : int { MPEG_STR_VIDEO = 0, MPEG_STR_AUDIO = 2 };
// Callback types of sceMpegAddCallback; they are also the kinds of the callback data, with
// MPEG_CB_STREAM for stream packets.
enum : int { MPEG_CB_ERROR = 0, MPEG_CB_NODATA = 1, MPEG_CB_BACKGROUND = 4, MPEG_CB_STREAM = 6 };

// What a callback is told.
struct sceMpegCbData {
    int32_t kind;
    // Stream packets: the stream type and channel, the payload (for audio the sub-stream header
    // first) and the packet's time stamps in 90 kHz ticks (-1 when it has none).
    int32_t streamType;
    int32_t channel;
    ConsolePtr<const uint8_t> data;
    uint32_t length;
    int64_t pts;
    int64_t dts;
    // Errors: the message.
    ConsolePtr<const char> message;
};

// A callback returns 1, or 0 to refuse a stream packet for now (it is offered again first at
// the next sceMpegDemuxPss).
using sceMpegCallback = int (*)(sceMpeg* mp, sceMpegCbData* data, void* user);

// No-data calls in a row that bring nothing before the stream counts as ended.
constexpr int kMpegNoDataLimit = 64;

int sceMpegInit();
// Sets the record up over the work area; null (nothing created) for a null record or area or a
// size of 0.
sceMpeg* sceMpegCreate(sceMpeg* mp, uint8_t* work, int size);
// 0, or -1 for an unknown stream type, a channel outside 0..15 or a record not created.
int sceMpegAddStrCallback(sceMpeg* mp, int type, int channel, sceMpegCallback callback, void* user);
// 0, or -1 for an unknown callback type or a record not created.
int sceMpegAddCallback(sceMpeg* mp, int type, sceMpegCallback callback, void* user);
// Reads program stream bytes, calling the stream callbacks; returns the bytes consumed.
int sceMpegDemuxPss(sceMpeg* mp, uint8_t* data, int size);
// Writes the next picture into the buffer of `macroblocks` macroblocks of 1,024 bytes, column
// by column; 0, or negative when there is no picture (the stream has ended) or it does not fit,
// after which the stream is at its end.
int sceMpegGetPicture(sceMpeg* mp, void* rgb32, int macroblocks);
// 1 from the moment the last picture has been returned, and after a failure.
int sceMpegIsEnd(sceMpeg* mp);
// Back to the start of a new stream: the unit's input, its pictures, the reader's state and the
// end flag are emptied and the frame count set back; the callbacks stay.
int sceMpegReset(sceMpeg* mp);
// Frees the host's decoder and lets go of DMA channel 4.
int sceMpegDelete(sceMpeg* mp);

// The sound's clock the pictures follow: frames of 48 kHz sound played from the movie's stream
// (0 while none has played). By default the sound processor's input that has played. A picture
// fetched when the sound is more than a field ahead of it (beside where the first picture after
// the sound's start stood) is dropped for the next; a fetch that finds the pictures more than a
// field ahead of a sound that has moved since the last fetch returns 0 with the buffer and the
// frame count as they were (the picture shown is held). Returns the previous clock.
constexpr int64_t kMpegSoundRate = 48000;
using HostMpegSoundClock = uint64_t (*)();
HostMpegSoundClock hostMpegSetSoundClock(HostMpegSoundClock clock);

// What the movies played since the last reset show a person: pictures returned, dropped and
// held, vertical blanks between one fetch and the next (the last slot: that many or more), and
// the largest distance, in 48 kHz frames, between a picture returned and the sound beside the
// reference.
constexpr int kMpegStatFields = 16;
struct HostMpegStats {
    uint32_t pictures, dropped, held;
    uint32_t fields[kMpegStatFields];
    int64_t maxOffsetFrames;
};
HostMpegStats hostMpegStats();
void hostMpegResetStats();
// Vertical blanks between fetches at a fraction of them (0.5 the median), and the most seen.
int hostMpegFieldsPercentile(const HostMpegStats& stats, double fraction);
int hostMpegFieldsMax(const HostMpegStats& stats);
// One line of the figures, with the sound's underruns, for a person judging a run.
void hostMpegFormatStats(const HostMpegStats& stats, uint32_t underruns, char* out, int size);
