/*
 * Cuts an MPEG program stream into units and passes the wanted packets to a taker. demux runs the
 * loop: parse says what the bytes at hand begin with without changing anything, handle acts on
 * that, and demux then moves past the unit. Between calls, carry_ holds the start of a unit cut
 * off by the end of the input, and skip_ counts the bytes of a passed-over unit that are still to
 * come. A refused packet stops the loop and is copied aside, so packets reach the taker in stream
 * order.
 */
#include "Host/Libmpeg/PssDemux.h"

#include <cstdio>
#include <cstring>

namespace {

enum : uint8_t {
    kEndCode = 0xB9,
    kPackHeader = 0xBA,
    kSystemHeader = 0xBB,
    kPrivateStream1 = 0xBD,
    kVideoFirst = 0xE0,
    kVideoLast = 0xEF,
    kAudioSubFirst = 0xA0,
};

// A 33-bit time stamp in its five bytes (the marker bits ignored).
int64_t timeStamp(const uint8_t* b) {
    // The pieces hold 3, 8, 7, 8 and 7 bits, 33 in all. The bytes 21 00 05 BF 21 give 2 << 15, 191
    // << 7 and 16, which add up to 90,000 ticks, one second.
    return int64_t((b[0] >> 1) & 7) << 30 | int64_t(b[1]) << 22 | int64_t(b[2] >> 1) << 15 |
           int64_t(b[3]) << 7 | int64_t(b[4] >> 1);
}

// The payload's offset in a whole PES packet of `len` bytes (start code included), with its
// time stamps; false when the header does not fit the packet.
bool pesHeader(const uint8_t* p, size_t len, size_t* offset, int64_t* pts, int64_t* dts) {
    *pts = *dts = -1;
    // A length field of 0 leaves no header to read, and p[6] would lie past the packet. parse then
    // sees an empty payload and skips it.
    if (len == 6) {
        *offset = 6;
        return true;
    }
    if ((p[6] & 0xC0) == 0x80) { // MPEG-2
        // The length test comes first because p[8], the count of header bytes after the ninth,
        // exists only from 9 bytes on.
        if (len < 9 || 9u + p[8] > len) {
            return false;
        }
        const int flags = p[7] >> 6;
        // Both stamps take 10 bytes, a presentation stamp alone 5. With flags 2 and p[8] = 5 the
        // payload starts at 14. Flags 1 would be a decoding stamp without a presentation stamp,
        // which the format forbids.
        const int need = flags == 3 ? 10 : flags == 2 ? 5 : 0;
        if (flags == 1 || p[8] < need) {
            return false;
        }
        if (flags >= 2) {
            *pts = timeStamp(p + 9);
        }
        if (flags == 3) {
            *dts = timeStamp(p + 14);
        }
        *offset = 9u + p[8];
        return true;
    }
    // MPEG-1: up to 16 stuffing bytes, the buffer size, then the time stamps.
    size_t q = 6;
    while (q < len && q < 6 + 16 && p[q] == 0xFF) {
        ++q;
    }
    if (q < len && (p[q] & 0xC0) == 0x40) {
        q += 2;
    }
    if (q >= len) {
        return false;
    }
    // The high four bits tell which stamps follow: 2 for one, 3 for both, while a whole byte of
    // 0x0F means none. A stamp that would run past the packet falls through to the failure below.
    if ((p[q] & 0xF0) == 0x20 && q + 5 <= len) {
        *pts = timeStamp(p + q);
        q += 5;
    } else if ((p[q] & 0xF0) == 0x30 && q + 10 <= len) {
        *pts = timeStamp(p + q);
        *dts = timeStamp(p + q + 5);
        q += 10;
    } else if (p[q] == 0x0F) {
        q += 1;
    } else {
        return false;
    }
    *offset = q;
    return true;
}

} // namespace

// What parse found at the front of the bytes. A delivered packet points into those bytes, so it
// has to be handled before they are moved or dropped.
struct PssDemux::Unit {
    enum Kind {
        NeedMore, // `length` bytes in all are needed to tell
        Garbage,  // `length` bytes begin no start code
        Skip,     // a unit of `length` bytes nobody wants
        Deliver,  // a whole packet of `length` bytes for the taker
        End,      // the program end code
        Bad,      // a start code whose header does not hold
    } kind;
    // Counted from the unit's first byte, not from the end of what is at hand. For Skip it may
    // exceed the bytes at hand, and demux then carries the rest over in skip_.
    size_t length;
    PssPacket packet;
    const char* why;
};

PssDemux::Unit PssDemux::parse(const uint8_t* p, size_t n, const PssTaker& taker) const {
    size_t i = 0;
    while (i + 2 < n && !(p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)) {
        // A third byte above 1 can be no part of 00 00 01, so the search may jump past all three
        // bytes. Otherwise it moves by one.
        i += p[i + 2] > 1 ? 3 : 1;
    }
    if (i + 2 >= n) {
        // No start code: keep the zeros at the end, which may begin one.
        size_t keep = 0;
        while (keep < 2 && keep < n && p[n - 1 - keep] == 0) {
            ++keep;
        }
        return n > keep ? Unit{Unit::Garbage, n - keep, {}, nullptr}
                        : Unit{Unit::NeedMore, 4, {}, nullptr};
    }
    // Bytes before a start code go out as a unit of their own, so everything below can take p[0]
    // as the start of the code.
    if (i > 0) {
        return {Unit::Garbage, i, {}, nullptr};
    }
    if (n < 4) {
        return {Unit::NeedMore, 4, {}, nullptr};
    }
    const uint8_t code = p[3];
    if (code == kEndCode) {
        return {Unit::End, 4, {}, nullptr};
    }
    if (code == kPackHeader) {
        if (n < 5) {
            return {Unit::NeedMore, 5, {}, nullptr};
        }
        // Skip is returned before all 12 bytes are at hand, since none of the later ones is looked
        // at.
        if ((p[4] & 0xF0) == 0x20) { // MPEG-1: fixed size
            return {Unit::Skip, 12, {}, nullptr};
        }
        if ((p[4] & 0xC0) != 0x40) {
            // Only the start code is given up, so the search resumes right behind it and can find
            // a code within the damaged bytes.
            return {Unit::Bad, 4, {}, "bad pack header"};
        }
        if (n < 14) {
            return {Unit::NeedMore, 14, {}, nullptr};
        }
        // The low three bits count the stuffing bytes: 0xFB in p[13] gives 3, so the header is 17
        // bytes long.
        const size_t length = 14u + (p[13] & 7);
        if (n < length) {
            return {Unit::NeedMore, length, {}, nullptr};
        }
        for (size_t k = 14; k < length; ++k) {
            if (p[k] != 0xFF) {
                return {Unit::Bad, 4, {}, "bad pack stuffing"};
            }
        }
        return {Unit::Skip, length, {}, nullptr};
    }
    if (code < kSystemHeader) {
        // A start code that begins no pack or packet: look further.
        return {Unit::Garbage, 3, {}, nullptr};
    }
    if (n < 6) {
        return {Unit::NeedMore, 6, {}, nullptr};
    }
    // The big-endian length counts what follows these six bytes: 07 EC is 2,028, so the packet is
    // 2,034 bytes long. The largest possible value is kMaxPacket, which the buffers are sized for.
    const size_t length = 6u + (size_t(p[4]) << 8 | p[5]);
    const bool video = code >= kVideoFirst && code <= kVideoLast &&
                       (taker.videoChannels >> (code - kVideoFirst) & 1);
    const bool audio = code == kPrivateStream1 && taker.audioChannels != 0;
    // Decided from six bytes alone, so an unwanted packet is never gathered in carry_. System
    // headers leave here too.
    if (!video && !audio) {
        return {Unit::Skip, length, {}, nullptr};
    }
    if (n < length) {
        return {Unit::NeedMore, length, {}, nullptr};
    }
    Unit u{Unit::Deliver, length, {}, nullptr};
    size_t offset = 0;
    if (!pesHeader(p, length, &offset, &u.packet.pts, &u.packet.dts)) {
        return {Unit::Bad, 4, {}, "packet header longer than its packet"};
    }
    u.packet.data = p + offset;
    u.packet.size = static_cast<uint32_t>(length - offset);
    if (video) {
        u.packet.type = PSS_STREAM_VIDEO;
        u.packet.channel = code - kVideoFirst;
    } else {
        // The channel is known only once the PES header has been passed, so private packets are
        // gathered whole before this choice. A first byte of 0xA3 gives channel 3; an empty
        // payload gives -1 and is skipped.
        const int sub = u.packet.size > 0 ? u.packet.data[0] - kAudioSubFirst : -1;
        if (sub < 0 || sub >= kPssChannels || !(taker.audioChannels >> sub & 1)) {
            return {Unit::Skip, length, {}, nullptr};
        }
        u.packet.type = PSS_STREAM_AUDIO;
        u.packet.channel = sub;
    }
    if (u.packet.size == 0) {
        return {Unit::Skip, length, {}, nullptr};
    }
    return u;
}

// False comes only from a refused packet, which has been copied by then. The caller must still
// step over the unit, or it would be delivered twice.
bool PssDemux::handle(const Unit& u, const PssTaker& taker) {
    switch (u.kind) {
        case Unit::End:
            ended_ = true;
            return true;
        case Unit::Bad:
            if (!badReported_) {
                badReported_ = true;
                char line[96];
                std::snprintf(line, sizeof line, "program stream: %s; skipped", u.why);
                taker.bad(taker.user, line);
            }
            return true;
        case Unit::Deliver:
            if (!taker.take(taker.user, u.packet)) {
                keep(u.packet);
                return false;
            }
            return true;
        default:
            return true;
    }
}

// The payload is copied because it lies in carry_ or in the caller's buffer, and neither keeps it
// until the next call.
void PssDemux::keep(const PssPacket& packet) {
    std::memmove(keptBytes_, packet.data, packet.size);
    kept_ = packet;
    kept_.data = keptBytes_;
    held_ = true;
}

// Makes no bounds check. It fits because demux adds no more than completes the length parse asked
// for, which is at most kMaxPacket.
void PssDemux::carryAppend(const uint8_t* p, size_t n) {
    std::memcpy(carry_ + carryLen_, p, n);
    carryLen_ += n;
}

void PssDemux::carryDrop(size_t n) {
    std::memmove(carry_, carry_ + n, carryLen_ - n);
    carryLen_ -= n;
}

uint32_t PssDemux::demux(const uint8_t* data, uint32_t size, const PssTaker& taker) {
    if (busy_) {
        return 0;
    }
    // Clears the flag on every way out, including the early return below.
    struct Busy {
        bool& b;
        explicit Busy(bool& flag) : b(flag) { b = true; }
        ~Busy() { b = false; }
    } busy(busy_);

    // The kept packet goes before any new byte is read; otherwise later packets would overtake it.
    if (held_) {
        if (!taker.take(taker.user, kept_)) {
            return 0;
        }
        held_ = false;
    }
    size_t pos = 0;
    for (;;) {
        // Tested on every turn, so bytes behind the end code in the same call are swallowed as
        // well.
        if (ended_) {
            carryLen_ = 0;
            skip_ = 0;
            pos = size;
            break;
        }
        if (carryLen_ > 0) {
            // A unit begun in an earlier call: completed from these bytes, then acted on.
            const Unit u = parse(carry_, carryLen_, taker);
            if (u.kind == Unit::NeedMore) {
                if (pos == size) {
                    break;
                }
                // parse may ask several times as it learns more. A wanted packet of 2,034 bytes
                // cut after 3 asks for 4, then 6, then 2,034.
                const size_t want = u.length - carryLen_;
                const size_t n = want < size - pos ? want : size - pos;
                carryAppend(data + pos, n);
                pos += n;
                continue;
            }
            // Has to come before carry_ is emptied or shifted, since the packet points into it.
            const bool taken = handle(u, taker);
            if (u.length > carryLen_) {
                // Only a skipped unit can be longer than what was gathered. With 6 bytes of a
                // 2,034-byte packet carried, 2,028 remain to be passed over.
                skip_ = u.length - carryLen_;
                carryLen_ = 0;
            } else {
                carryDrop(u.length);
            }
            if (!taken) {
                break;
            }
            continue;
        }
        if (pos == size) {
            break;
        }
        if (skip_ > 0) {
            const size_t n = skip_ < size - pos ? skip_ : size - pos;
            pos += n;
            skip_ -= n;
            continue;
        }
        // With nothing carried, units are read in place, and a packet that lies whole in the input
        // reaches the taker without a copy.
        const Unit u = parse(data + pos, size - pos, taker);
        if (u.kind == Unit::NeedMore) {
            carryAppend(data + pos, size - pos);
            pos = size;
            break;
        }
        const bool taken = handle(u, taker);
        if (u.length > size - pos) {
            skip_ = u.length - (size - pos);
            pos = size;
        } else {
            pos += u.length;
        }
        // Left only after pos has moved past the refused packet, so the caller can resume at the
        // returned count.
        if (!taken) {
            break;
        }
    }
    return static_cast<uint32_t>(pos);
}

// The two buffers need no clearing, as carryLen_ and held_ say whether their bytes count.
void PssDemux::reset() {
    carryLen_ = 0;
    skip_ = 0;
    ended_ = false;
    badReported_ = false;
    held_ = false;
    kept_ = PssPacket{};
}
