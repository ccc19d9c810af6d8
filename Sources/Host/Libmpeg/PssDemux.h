#pragma once
// The movie library's reader of MPEG program streams: pack headers (MPEG-2 with their
// stuffing, MPEG-1 too), system headers, PES packets and the program end code. Packets of the
// streams the taker wants are handed over whole, a packet split across calls put together
// first; every other packet is skipped by its length, bytes that begin no start code are
// skipped up to the next 0x000001, and everything after the program end code is consumed and
// ignored. The reader pushes packets to a taker that may refuse them: a refused packet is kept
// and offered first at the next call.
//
// Video packets are those of stream id 0xE0 + channel; audio packets are private stream 1
// (0xBD) packets whose first payload byte is the sub-stream id 0xA0 + channel, handed over
// with their whole payload (the 4-byte sub-stream header included).

#include <cstddef>
#include <cstdint>

enum : int { PSS_STREAM_VIDEO = 0, PSS_STREAM_AUDIO = 2 };
constexpr int kPssChannels = 16;

struct PssPacket {
    int type;    // PSS_STREAM_VIDEO or PSS_STREAM_AUDIO
    int channel; // 0..15
    const uint8_t* data;
    uint32_t size;
    int64_t pts, dts; // 90 kHz ticks; -1 when the packet carries none
};

struct PssTaker {
    // Channels whose packets are wanted, a bit each.
    uint16_t videoChannels;
    uint16_t audioChannels;
    // False when the packet is refused for now.
    bool (*take)(void* user, const PssPacket& packet);
    // A packet whose header does not fit its length or a bad pack header: reported once
    // until reset.
    void (*bad)(void* user, const char* message);
    void* user;
};

// Its buffers are its own (a packet put together and a packet kept, the largest size each),
// so that the packets it hands over lie where the object lies.
class PssDemux {
public:
    PssDemux() = default;
    PssDemux(const PssDemux&) = delete;
    PssDemux& operator=(const PssDemux&) = delete;

    // Reads the bytes; returns how many were consumed (all of them unless a packet was refused;
    // a refused packet's bytes count as consumed). When the packet kept from an earlier call is
    // refused again, nothing is consumed and the result is 0. A call made from inside a taker
    // reads nothing.
    uint32_t demux(const uint8_t* data, uint32_t size, const PssTaker& taker);
    // Forgets partial and kept packets, the end code and the bad-packet report.
    void reset();
    bool ended() const { return ended_; }
    // True while a call is reading (its taker is running).
    bool busy() const { return busy_; }

    // The largest packet: a start code, a 16-bit length and that many bytes.
    static constexpr size_t kMaxPacket = 6 + 65535;

private:
    struct Unit;
    // What the bytes at hand begin with.
    Unit parse(const uint8_t* p, size_t n, const PssTaker& taker) const;
    // Acts on a whole unit; false when its packet was refused.
    bool handle(const Unit& u, const PssTaker& taker);
    void keep(const PssPacket& packet);

    void carryAppend(const uint8_t* p, size_t n);
    void carryDrop(size_t n);

    uint8_t carry_[kMaxPacket]; // bytes consumed, not yet a whole unit
    size_t carryLen_ = 0;
    size_t skip_ = 0; // bytes of a skipped packet still to come
    bool ended_ = false;
    bool badReported_ = false;
    bool busy_ = false;
    bool held_ = false;
    PssPacket kept_{};
    uint8_t keptBytes_[kMaxPacket];
};
