#pragma once
// Recording callbacks for the movie library, with a stand-in for the stream player's no-data
// callback: it feeds the recorded video to the image processing unit through a real transfer on
// DMA channel 4, as the player does, reading the next part of the movie through
// sceMpegDemuxPss first when the video runs short.
//
//   sceMpeg mp{};
//   MpegDecoder decoder(mp);             // created, callbacks registered
//   MpegRecorder rec(mp);
//   rec.stream(MovieBuilder(64, 48, 5).build());
//   while (sceMpegGetPicture(&mp, rgb, 1200) == 0) { ... }

#include <cstdint>
#include <string>
#include <vector>

#include "Host/Libmpeg/Libmpeg.h"

struct MpegPacket {
    int type;
    int channel;
    std::vector<uint8_t> bytes;
    int64_t pts, dts;
    bool operator==(const MpegPacket&) const = default;
};

// A decoder record over a work area, created for the test and deleted after it.
class MpegDecoder {
public:
    explicit MpegDecoder(sceMpeg& mp);
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;
    bool created() const { return created_; }

private:
    sceMpeg& mp_;
    bool created_;
};

class MpegRecorder {
public:
    // Registers video and audio callbacks on channel 0 and the error, no-data and background
    // callbacks.
    explicit MpegRecorder(sceMpeg& mp);

    // Reads a whole file in calls of `chunk` bytes, handing each call the bytes not yet
    // consumed; false when a call consumes nothing.
    bool demuxAll(const std::vector<uint8_t>& file, size_t chunk = 2048);
    // The file the no-data stand-in reads from as the video runs short, `chunk` bytes a call.
    void stream(std::vector<uint8_t> file, size_t chunk = 2048);

    std::vector<uint8_t> videoBytes() const;
    std::vector<uint8_t> audioBytes() const;

    std::vector<MpegPacket> packets;
    std::vector<std::string> errors;
    int noDataCalls = 0;
    int backgroundCalls = 0;
    // Answers the stream callbacks give, in order, before they take every packet: 0 refuses
    // (the packet is offered again), 1 takes.
    std::vector<int> answers;
    // Off: the no-data stand-in supplies nothing.
    bool feed = true;
    // Video bytes not yet sent may be changed before they are sent.
    std::vector<uint8_t>& unsentVideo() { return video_; }

private:
    static int onStream(sceMpeg*, sceMpegCbData* cb, void* user);
    static int onError(sceMpeg*, sceMpegCbData* cb, void* user);
    static int onNoData(sceMpeg*, sceMpegCbData*, void* user);
    static int onBackground(sceMpeg*, sceMpegCbData*, void* user);
    bool readMore();

    sceMpeg& mp_;
    std::vector<uint8_t> video_; // recorded, not yet sent to the unit
    std::vector<uint8_t> file_;
    size_t fileUsed_ = 0, chunk_ = 2048;
};

// sceMpegDemuxPss on a copy of the bytes in a low-heap block of exactly their size: console
// memory that the callback data may point into, whose red zones catch reads past the bytes.
int mpegDemux(sceMpeg& mp, const uint8_t* bytes, size_t size);

// The pixel at (x, y) of a picture written as macroblocks column by column, for a picture
// `height` pixels high (rounded up to whole macroblocks).
const uint8_t* mpegPixel(const std::vector<uint8_t>& mbs, int height, int x, int y);
// The number shown by a numbered colour frame's squares, read at their centres; -1 when a
// square is neither clearly white nor clearly black.
int mpegFrameNumber(const std::vector<uint8_t>& mbs, int width, int height);
