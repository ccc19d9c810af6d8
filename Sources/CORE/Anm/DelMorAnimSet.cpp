/*
 * Reads a chunked animation package into tables that are searched by bisection, and unpacks its
 * packed rotations and translations. Loading opens the container, and a reader then takes the
 * chunks in file order, each one applying to the latest animation or track. An animation is
 * checked and its tracks sorted by hash when the next header or the end arrives. The animations
 * kept are then packed together, given their morph weights and sorted by id. The halving flags are
 * shared by header, frames and events, so a header must come before the data it governs.
 */
#include "CORE/Anm/DelMorAnimSet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

// Stable sorts without a heap buffer: std::stable_sort asks the global heap for scratch
// space sized by counts that come from the file.
template <class It, class Less>
void mergeInPlace(It first, It mid, It last, std::ptrdiff_t len1, std::ptrdiff_t len2, Less less) {
    // An empty run leaves nothing to merge, which also ends the recursion.
    if (len1 == 0 || len2 == 0) {
        return;
    }
    // One element on each side: swapped only when the right one is strictly less, so equal
    // elements keep their order.
    if (len1 + len2 == 2) {
        if (less(*mid, *first)) {
            std::iter_swap(first, mid);
        }
        return;
    }
    It cut1;
    It cut2;
    std::ptrdiff_t d1;
    std::ptrdiff_t d2;
    // The longer run is cut in half and the other at the matching value. An equal element of the
    // right run must stay behind those of the left, hence lower_bound in one case and upper_bound
    // in the other.
    if (len1 > len2) {
        d1 = len1 / 2;
        cut1 = first + d1;
        cut2 = std::lower_bound(mid, last, *cut1, less);
        d2 = cut2 - mid;
    } else {
        d2 = len2 / 2;
        cut2 = mid + d2;
        cut1 = std::upper_bound(first, mid, *cut2, less);
        d1 = cut1 - first;
    }
    // The rotation leaves two smaller merges. For 1 4 6 | 2 5 the cuts fall at 4 and 5, the
    // rotation gives 1 2 4 6 5, and 1 | 2 and 4 6 | 5 remain.
    It newMid = std::rotate(cut1, mid, cut2);
    mergeInPlace(first, cut1, newMid, d1, d2, less);
    mergeInPlace(newMid, cut2, last, len1 - d1, len2 - d2, less);
}

template <class It, class Less> void stableSortInPlace(It first, It last, Less less) {
    const std::ptrdiff_t n = last - first;
    // Short ranges are sorted by insertion. The start offset is 0 for an empty range, so the
    // iterator never steps past its end.
    if (n < 16) {
        for (It i = first + (n > 0 ? 1 : 0); i < last; ++i) {
            for (It j = i; j > first && less(*j, *(j - 1)); --j) {
                std::iter_swap(j, j - 1);
            }
        }
        return;
    }
    It mid = first + n / 2;
    stableSortInPlace(first, mid, less);
    stableSortInPlace(mid, last, less);
    mergeInPlace(first, mid, last, mid - first, last - mid, less);
}

using delmor::allocate;
using delmor::release;

constexpr uint32_t kPackage = 0x80040000u;
constexpr uint32_t kPackageHeader = 0x40001;
constexpr uint32_t kAnimHeader = 0x40002;
constexpr uint32_t kTrack = 0x40003;
constexpr uint32_t kFrame0 = 0x40004;
constexpr uint32_t kFrames = 0x40005;
constexpr uint32_t kAnimId = 0x40009;
constexpr uint32_t kBBox = 0x4000A;
constexpr uint32_t kEventList = 0x80040006u;
constexpr uint32_t kEventCount = 0x40007;
constexpr uint32_t kEvents = 0x40008;
constexpr uint32_t kVersion = 100;
constexpr int kMorphChannels = 32;

// File units become world units.
constexpr float kWorldScale = 10.0f;

// Frame-rate halving of the animation being read, and whether the file's count was even.
bool gHalving;
// Both flags are set by animHeader() and describe the latest header only; LoadFrames_Old() needs
// the parity to work out the file's frame count again.
bool gFileCountEven;

bool readHead(sUFO* ufo, const sUFO_ChunkHeader& h, void* out, unsigned bytes) {
    return delmor::readHead(ufo, h, out, bytes, "Anim");
}

// File bytes of one animation header chunk and of one track chunk, headers included: counts
// are bounded by the records the rest of the package has room for.
constexpr uint32_t kAnimHeaderBytes = 8 + 20;
constexpr uint32_t kTrackBytes = 8 + 16;

// What one animation holds goes back; the record is left cleared, which marks it dropped.
void freeAnim(CMbr_DelMorAnim& a, sMEMX* pool) {
    release(a.pTracks, pool);
    release(a.pFrames, pool);
    release(a.pEvents, pool);
    // The zeroed FrameCount is what keep() later reads as dropped.
    std::memset(&a, 0, sizeof(a));
}

// Walks the chunks of one package. Two levels of failure are kept apart: refuse() drops the
// current animation and reading goes on, while fail() gives up the package and the remaining
// chunks are only skipped.
struct PackageReader {
    sUFO* ufo;
    sMEMX* pool;
    sGDBMBA* package;
    CMbr_DelMorAnim* anim = nullptr; // the animation being read
    // With anim null, this tells chunks of a dropped animation, passed over quietly, from chunks
    // that had no animation at all, which are traced.
    bool refused = false;            // the animation being read was dropped
    uint32_t animsRead = 0;
    uint32_t tracksRead = 0; // of the current animation
    // Sum of the frame bytes of the tracks read so far: the offset of the next track, and the
    // frame size once all tracks are in.
    uint32_t runningOffset = 0;
    uint8_t* scratch = nullptr; // frame-0 weight bytes, gathered before the block exists
    uint32_t scratchSize = 0;
    uint32_t scratchUsed = 0;
    bool failed = false;

    void fail(const char* why) {
        hlpERROR("\"Anim\": package refused: %s", why);
        failed = true;
    }

    // A bad animation is dropped alone: the others of the package do not depend on it. The
    // rest of its chunks are passed over as the package is read on.
    void refuse(const char* why) {
        // animHeader() has already advanced animsRead, so the current animation is one below it. A
        // current animation is required here.
        hlpERROR("\"Anim\": animation %u refused: %s", animsRead - 1, why);
        freeAnim(*anim, pool);
        anim = nullptr;
        refused = true;
    }

    // Whether a chunk of the current animation has one to go to; traced when none was given.
    bool current(const char* what) {
        if (!anim && !refused) {
            hlpERROR("\"Anim\": %s with no animation skipped", what);
        }
        return anim != nullptr;
    }

    // Null also when the animation has no track yet, so a chunk that comes too early is not
    // written to a record.
    sMBR_DELMORANIMNODE* currentTrack() {
        return anim && tracksRead > 0 ? &anim->pTracks[tracksRead - 1] : nullptr;
    }

    // The animation is complete: any chunk may have widened a track or added one past the
    // frames, so every track's values must lie inside the frames held.
    void finish() {
        if (!anim) {
            // Nothing is open before the first header, or after a refusal.
            return;
        }
        // An animation with no stored frames has nothing to overrun and skips the check.
        for (uint32_t i = 0; anim->pFrames && i < tracksRead; ++i) {
            const sMBR_DELMORANIMNODE& t = anim->pTracks[i];
            if (t.Offset + DelMorTrackFrameBytes(t) > anim->FrameSize) {
                return refuse("a track's animated values pass its frame");
            }
        }
        // Tracks never filled keep hash 0 and sort with the rest.
        stableSortInPlace(anim->pTracks.get(), anim->pTracks + anim->TrackCount,
                          [](const sMBR_DELMORANIMNODE& a, const sMBR_DELMORANIMNODE& b) {
                              return a.NodeHash < b.NodeHash;
                          });
        // Looked up only after the sort, which moves the records a pointer would refer to. With
        // several event tracks, the first in hash order is taken.
        anim->pEventTrack = nullptr;
        for (uint32_t i = 0; i < anim->TrackCount; ++i) {
            if (anim->pTracks[i].Type == DELMORANIM_TRACK_EVENTS) {
                anim->pEventTrack = &anim->pTracks[i];
                break;
            }
        }
        anim = nullptr;
    }

    void animHeader(const sUFO_ChunkHeader& h) {
        // The next header is what ends the previous animation. This runs before the flag is reset
        // because finish() may itself refuse.
        finish();
        refused = false;
        if (animsRead >= package->AnimSet.AnimCount) {
            hlpERROR("\"Anim\": animation beyond the package's count skipped");
            anim = nullptr;
            return;
        }
        struct {
            uint32_t headerWord, unused, frameCount;
            float frameRate;
            uint32_t trackCount;
        } head;
        // The record is claimed before its header is read, so a refused header still uses up its
        // place and keep() closes the gap.
        CMbr_DelMorAnim* a = &package->AnimSet.pAnims[animsRead++];
        anim = a;
        tracksRead = 0;
        runningOffset = 0;
        if (!readHead(ufo, h, &head, sizeof(head))) {
            return refuse("animation header cut short");
        }
        // Written as a negated comparison so that a NaN rate is refused too.
        if (head.frameCount == 0 || !(head.frameRate > 0.0f)) {
            return refuse("no frames or no frame rate");
        }
        if (head.frameCount > DELMORANIM_MAX_FRAMES) {
            return refuse("more frames than a frame number names");
        }
        // A track takes at least 24 bytes of file, so 100 bytes left have room for 4. This bounds
        // the allocation below by the data present, not by the count claimed.
        const uint32_t room = delmor::bytesAfter(ufo) / kTrackBytes;
        if (head.trackCount > room) {
            hlpERROR("\"Anim\": %u tracks where the package holds %u at most", head.trackCount,
                     room);
            head.trackCount = room;
        }
        a->HeaderWord = head.headerWord;
        a->FrameCount = head.frameCount;
        a->FrameRate = head.frameRate;
        a->TrackCount = head.trackCount;
        a->FirstBlock = 0xFFFFFFFFu;
        // Only animations with more than 8 frames and a rate above 25 are halved.
        gHalving = head.frameCount > 8 && head.frameRate > 25.0f;
        gFileCountEven = head.frameCount % 2 == 0;
        if (gHalving) {
            // Every second frame is kept, starting with frame 0: 21 frames at 30 become 11 at 15,
            // and 22 frames also become 11.
            a->FrameCount = (head.frameCount - 1) / 2 + 1;
            a->FrameRate = head.frameRate * 0.5f;
        }
        if (head.trackCount) {
            a->pTracks = static_cast<sMBR_DELMORANIMNODE*>(allocate(
                pool, uint64_t(head.trackCount) * sizeof(sMBR_DELMORANIMNODE), "AnimTracks"));
            if (!a->pTracks) {
                // Keeps later loops over the tracks from indexing a null table.
                a->TrackCount = 0;
                return fail("track records not allocated");
            }
            // The file may give fewer tracks than it declared, and the rest must read as empty
            // records.
            std::memset(a->pTracks, 0, head.trackCount * sizeof(sMBR_DELMORANIMNODE));
        }
    }

    void track(const sUFO_ChunkHeader& h) {
        if (!current("track")) {
            return;
        }
        if (tracksRead >= anim->TrackCount) {
            hlpERROR("\"Anim\": track beyond its animation's count skipped");
            return;
        }
        struct {
            uint32_t hash;
            uint16_t type, unused;
            uint32_t frameBytes, unused2;
        } t;
        if (!readHead(ufo, h, &t, sizeof(t))) {
            return refuse("track cut short");
        }
        // Offset is stored in 16 bits. Only the start is limited, so the last track may reach
        // beyond 65535.
        if (runningOffset > 0xFFFF) {
            return refuse("a track's data starts beyond 65535 bytes into the frame");
        }
        sMBR_DELMORANIMNODE& r = anim->pTracks[tracksRead++];
        r.NodeHash = t.hash;
        r.Type = t.type;
        r.Offset = static_cast<uint16_t>(runningOffset);
        runningOffset += t.frameBytes;
        // An unsigned sum smaller than what was just added has wrapped.
        if (runningOffset < t.frameBytes) {
            return refuse("frame size overflows");
        }
    }

    // Stores the first frame's values in the latest track's record. The track's type decides the
    // layout, so the track chunk has to come first.
    void frame0(const sUFO_ChunkHeader& h) {
        sMBR_DELMORANIMNODE* t = currentTrack();
        if (!t) {
            if (!refused) {
                hlpERROR("\"Anim\": frame 0 with no track skipped");
            }
            return;
        }
        switch (t->Type) {
            case DELMORANIM_TRACK_TRANSFORM:
            case DELMORANIM_TRACK_RELATIVE: {
                uint32_t w[4];
                if (!readHead(ufo, h, w, sizeof(w))) {
                    return refuse("transform frame 0 cut short");
                }
                t->Frame0[0] = w[1];
                // The three low bits of w[0] move into the spare top bits of the packed words,
                // each marking one animated 4-byte word per frame. With w[0] = 5, bit 31 is set in
                // both Frame0[1] and Frame0[2], and DelMorTrackFrameBytes() gives 8.
                t->Frame0[1] =
                    (w[2] & 0x3FFFFFFFu) | ((w[0] & 1u) << 31) | ((w[0] >> 1 & 1u) << 30);
                t->Frame0[2] = (w[3] & 0x3FFFFFFFu) | ((w[0] >> 2 & 1u) << 31);
                break;
            }
            case DELMORANIM_TRACK_MORPH: {
                // Checked once for both reads below: 4 bytes of channel mask, then one weight byte
                // for each of the 32 channels.
                if (h.size < 4 + kMorphChannels) {
                    return refuse("morph frame 0 cut short");
                }
                // The gathering area is the package's: past it no weights can be kept.
                if (!scratch || scratchUsed + kMorphChannels > scratchSize) {
                    return fail("no room for the frame-0 morph weights");
                }
                readHead(ufo, h, &t->Frame0[0], 4);
                readHead(ufo, h, scratch + scratchUsed, kMorphChannels);
                // An offset into the gathering area for now; Gdb_DelMorAnimLoadPackage() turns it
                // into an address once the final block exists.
                t->Frame0[1] = scratchUsed;
                // Weights of an animation refused later keep their bytes, so offsets already
                // handed out stay valid.
                scratchUsed += kMorphChannels;
                break;
            }
            case DELMORANIM_TRACK_EVENTS: {
                uint8_t bytes[37];
                if (!readHead(ufo, h, bytes, sizeof(bytes))) {
                    return refuse("event frame 0 cut short");
                }
                std::memcpy(anim->EventTrackFrame0, bytes, sizeof(anim->EventTrackFrame0));
                // An animation id chunk writes the same field, so whichever of the two comes later
                // in the file decides the id.
                anim->Id = anim->EventTrackFrame0[0];
                anim->Frame0EventBits = bytes[36];
                break;
            }
            default:
                break;
        }
    }

    void frames(const sUFO_ChunkHeader& h) {
        if (!current("frames")) {
            return;
        }
        // A second block would replace the first pointer and leak its memory.
        if (anim->pFrames) {
            hlpERROR("\"Anim\": frames given again skipped");
            return;
        }
        // The frame size is fixed here from the tracks seen so far. A track added or widened
        // afterwards is caught by finish().
        anim->FrameSize = runningOffset;
        if (!anim->LoadFrames(ufo, pool, h.id)) {
            refuse("frames not loaded");
        }
    }

    // Reads the nested event container, where the count must come before the events because it
    // sizes their block. It closes the container itself.
    void events(const sUFO_ChunkHeader&) {
        bool counted = false, filled = false;
        sUFO_ChunkHeader h;
        while (ufoGetChunkHeader(ufo, &h)) {
            sUFO_StackEntry* entry = ufo->top;
            if (h.id == kEventCount && anim && !anim->pEvents) {
                uint32_t count = 0;
                // Each event is 8 bytes of the events chunk that follows.
                const uint32_t room = delmor::bytesAfter(ufo);
                // The 8 bytes taken off are the header of the events chunk: 88 bytes left allow
                // (88 - 8) / 8 = 10 events.
                const uint32_t most = room > 8 ? (room - 8) / sizeof(sDELMORANIMEVENT) : 0;
                if (readHead(ufo, h, &count, 4) && count > most) {
                    hlpERROR("\"Anim\": %u events where the list holds %u at most", count, most);
                    count = most;
                }
                if (count) {
                    anim->pEvents = static_cast<sDELMORANIMEVENT*>(
                        allocate(pool, uint64_t(count) * sizeof(sDELMORANIMEVENT), "AnimEvents"));
                    // A failed allocation costs the animation its events only; the package is
                    // still loaded.
                    anim->EventCount = anim->pEvents ? count : 0;
                    counted = true;
                }
            } else if (h.id == kEvents && anim && anim->pEvents) {
                uint64_t bytes = uint64_t(anim->EventCount) * sizeof(sDELMORANIMEVENT);
                if (h.size < bytes) {
                    hlpERROR("\"Anim\": event list cut short");
                    // The count drops to the whole events present, so no unread entry is counted.
                    anim->EventCount = h.size / sizeof(sDELMORANIMEVENT);
                    bytes = uint64_t(anim->EventCount) * sizeof(sDELMORANIMEVENT);
                }
                ufoReadPieces(ufo, anim->pEvents, static_cast<unsigned>(bytes), 4,
                              static_cast<unsigned>(bytes));
                filled = true;
                // Event times follow the halved frame numbers. With 22 file frames 11 are kept:
                // time 20 becomes 10, while time 22 would become 11, past the end, and is held at
                // 10.
                if (gHalving) {
                    float last = float(anim->FrameCount - 1);
                    for (uint32_t i = 0; i < anim->EventCount; ++i) {
                        float t = anim->pEvents[i].Time * 0.5f;
                        anim->pEvents[i].Time = t >= float(anim->FrameCount) ? last : t;
                    }
                }
            } else if (h.id == kEvents && anim) {
                hlpERROR("\"Anim\": events with no event count skipped");
            }
            // Skips the chunk only while it is still the open one on the stack.
            if (ufo->top == entry) {
                ufoSkipChunk(ufo);
            }
        }
        ufoEndMaster(ufo);
        // A count whose events never came leaves no list of whatever the block held.
        if (anim && anim->pEvents && counted && !filled) {
            hlpERROR("\"Anim\": event list never given");
            release(anim->pEvents, pool);
            anim->EventCount = 0;
        }
    }

    // Handles the package's chunks up to its end and then closes the container, which must happen
    // after a failure too so that the stream is left past the package.
    void read() {
        sUFO_ChunkHeader h;
        while (ufoGetChunkHeader(ufo, &h)) {
            sUFO_StackEntry* entry = ufo->top;
            if (!failed) {
                switch (h.id) {
                    case kAnimHeader:
                        animHeader(h);
                        break;
                    case kTrack:
                        track(h);
                        break;
                    case kFrame0:
                        frame0(h);
                        break;
                    case kFrames:
                        frames(h);
                        break;
                    // Without a current animation the id and the box are passed over without a
                    // trace.
                    case kAnimId:
                        if (anim) {
                            readHead(ufo, h, &anim->Id, 4);
                        }
                        break;
                    case kBBox:
                        if (anim && readHead(ufo, h, anim->BBox, sizeof(anim->BBox))) {
                            for (float& v : anim->BBox) {
                                v *= kWorldScale;
                            }
                        }
                        break;
                    case kEventList:
                        events(h);
                        break;
                    default:
                        break;
                }
            }
            // A refused package is still walked to its end.
            if (ufo->top == entry) {
                ufoSkipChunk(ufo);
            }
        }
        ufoEndMaster(ufo);
        // The last animation has no following header to complete it.
        if (!failed) {
            finish();
        }
    }

    // The animations kept move to the front of the table, in file order; false when none is.
    bool keep() {
        CMbr_DelMorAnimSet& set = package->AnimSet;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < set.AnimCount; ++i) {
            // Zero covers dropped animations and those declared but never found in the file; an
            // accepted header has at least one frame.
            if (set.pAnims[i].FrameCount == 0) {
                continue;
            }
            if (kept != i) {
                // A plain record move: tracks, frames and events lie in blocks of their own, so
                // pointers to them stay valid, pEventTrack included. The old place is cleared so
                // that only one record refers to each block.
                set.pAnims[kept] = set.pAnims[i];
                std::memset(&set.pAnims[i], 0, sizeof(CMbr_DelMorAnim));
            }
            ++kept;
        }
        if (kept < set.AnimCount) {
            hlpERROR("\"Anim\": %u of the package's %u animations kept", kept, set.AnimCount);
        }
        set.AnimCount = kept;
        if (!kept) {
            fail("no animation kept");
        }
        return kept != 0;
    }
};

// Copes with a package that is only partly built, as long as its record was zeroed at the start.
void freeAnims(sGDBMBA* package, sMEMX* pool) {
    CMbr_DelMorAnimSet& set = package->AnimSet;
    for (uint32_t i = 0; set.pAnims && i < set.AnimCount; ++i) {
        freeAnim(set.pAnims[i], pool);
    }
    release(set.pAnims, pool);
    set.AnimCount = 0;
    // The tracks only point into this block, which belongs to the package, so it is released once
    // here.
    release(package->pMorphFrame0, pool);
}

uint32_t field10(uint32_t word, int shift) {
    return (word >> shift) & 0x3FFu;
}

} // namespace

// Bytes one track takes in each stored frame, worked out from its frame-0 flags. Transform tracks
// take 4 for each flag set, 0 to 12 in all; morph tracks take one for each bit of the channel
// mask, so a mask of 0xB gives 3.
uint32_t DelMorTrackFrameBytes(const sMBR_DELMORANIMNODE& t) {
    switch (t.Type) {
        case DELMORANIM_TRACK_TRANSFORM:
        case DELMORANIM_TRACK_RELATIVE:
            return 4u * ((t.Frame0[1] >> 31) + ((t.Frame0[1] >> 30) & 1) + (t.Frame0[2] >> 31));
        case DELMORANIM_TRACK_MORPH:
            return static_cast<uint32_t>(std::popcount(t.Frame0[0]));
        case DELMORANIM_TRACK_EVENTS:
            return 1;
        default:
            return 0;
    }
}

// Returns a complete package or null. On failure whatever was built is released here, so the
// package loader can simply return false.
sGDBMBA* delmorAnimation_Load(sUFO* ufo, sMEMX* pool) {
    if (!ufo) {
        return nullptr;
    }
    auto* package = static_cast<sGDBMBA*>(allocate(pool, sizeof(sGDBMBA), "GdbMBA"));
    if (!package) {
        return nullptr;
    }
    // The clean-up below relies on null pointers and zero counts for parts not yet reached.
    std::memset(package, 0, sizeof(*package));
    bool loaded = false;
    sUFO_ChunkHeader h;
    if (ufoGetChunkHeader(ufo, &h)) {
        if (h.id == kPackage) {
            bool taken = false;
            while (ufoGetChunkHeader(ufo, &h)) {
                if (h.id == kPackageHeader) {
                    // The package loader reads the container to its end and closes it.
                    taken = true;
                    loaded = Gdb_DelMorAnimLoadPackage(ufo, pool, package);
                    // The container is already closed, so asking for another chunk here would read
                    // from whatever encloses it.
                    break;
                }
                // Chunks ahead of the package header are passed over.
                ufoSkipChunk(ufo);
            }
            if (!taken) {
                hlpERROR("\"Anim\": package with no header refused");
                ufoEndMaster(ufo);
            }
        } else {
            ufoSkipChunk(ufo);
        }
    }
    if (!loaded) {
        freeAnims(package, pool);
        void* p = package;
        memxFree(p, pool);
        return nullptr;
    }
    return package;
}

// Expects the header chunk to be open on the stack, and consumes the rest of the container whether
// or not the package is accepted. On false, the caller releases what the package holds.
bool Gdb_DelMorAnimLoadPackage(sUFO* ufo, sMEMX* pool, sGDBMBA* package) {
    uint32_t head[2] = {0, 0};
    sUFO_ChunkHeader h{kPackageHeader, ufo->top ? ufo->top->size : 0};
    bool headOk = readHead(ufo, h, head, sizeof(head));
    PackageReader r{ufo, pool, package};
    // Every animation needs its header chunk in the rest of the package.
    const uint32_t room = delmor::bytesAfter(ufo) / kAnimHeaderBytes;
    if (headOk && head[1] > room) {
        hlpERROR("\"Anim\": %u animations where the package holds %u at most", head[1], room);
        head[1] = room;
    }
    // A count cut down to zero just above is refused here as well.
    if (!headOk || head[0] != kVersion || head[1] == 0) {
        hlpERROR("\"Anim\": package version %u with %u animations refused", head[0], head[1]);
        // The reader still runs below, but only to skip the chunks and close the container.
        r.failed = true;
    } else {
        package->AnimSet.pAnims = static_cast<CMbr_DelMorAnim*>(
            allocate(pool, uint64_t(head[1]) * sizeof(CMbr_DelMorAnim), "AnimSet"));
        if (!package->AnimSet.pAnims) {
            r.fail("animation table not allocated");
        } else {
            package->AnimSet.AnimCount = head[1];
            std::memset(package->AnimSet.pAnims, 0, head[1] * sizeof(CMbr_DelMorAnim));
            for (uint32_t i = 0; i < head[1]; ++i) {
                package->AnimSet.pAnims[i].FirstBlock = 0xFFFFFFFFu;
            }
        }
        package->pMorphFrame0 = nullptr;
        CDMA::EndDisplayList2();
        // Borrowed working memory, not an allocation: weights gathered here have to be copied out
        // before the load returns. If there is none, the first morph track fails the package.
        r.scratch = static_cast<uint8_t*>(ps2_sys_GetGlobalMemoryPool(1));
        r.scratchSize = r.scratch ? ps2_sys_GetGlobalMemoryPoolSize() : 0;
    }
    // Closes the header chunk so that the reader starts on the one after it.
    ufoSkipChunk(ufo);
    r.read();
    // After a failure the table is not packed, since it is about to be released.
    if (r.failed || !r.keep()) {
        return false;
    }
    if (r.scratchUsed) {
        package->pMorphFrame0 =
            static_cast<uint8_t*>(allocate(pool, r.scratchUsed, "AnimMorphFrame0"));
        if (!package->pMorphFrame0) {
            hlpERROR("\"Anim\": package refused: frame-0 morph weights not allocated");
            return false;
        }
        // Copied at its final size, which is known only after the whole package has been read.
        std::memcpy(package->pMorphFrame0, r.scratch, r.scratchUsed);
        CMbr_DelMorAnimSet& set = package->AnimSet;
        for (uint32_t i = 0; i < set.AnimCount; ++i) {
            CMbr_DelMorAnim& a = set.pAnims[i];
            for (uint32_t k = 0; a.pTracks && k < a.TrackCount; ++k) {
                if (a.pTracks[k].Type == DELMORANIM_TRACK_MORPH) {
                    // Offset 64 becomes the address of byte 64 of the new block. This must run
                    // exactly once per track.
                    a.pTracks[k].Frame0[1] =
                        hostAddr(package->pMorphFrame0 + a.pTracks[k].Frame0[1]);
                }
            }
        }
    }
    // GetAnimIndex() bisects on the id. Equal ids stay in file order, thanks to the stable sort.
    stableSortInPlace(
        package->AnimSet.pAnims.get(), package->AnimSet.pAnims + package->AnimSet.AnimCount,
        [](const CMbr_DelMorAnim& a, const CMbr_DelMorAnim& b) { return a.Id < b.Id; });
    return true;
}

// Releases what the package holds but not the package record itself.
void Gdb_FreeDelMorAnimPackage(sGDBMBA* package, sMEMX* pool) {
    if (package) {
        freeAnims(package, pool);
    }
}

bool CMbr_DelMorAnim::LoadFrames(sUFO* ufo, sMEMX* pool, uint32_t chunkId) {
    return LoadFrames_Old(ufo, pool, chunkId);
}

// Loads the frames after frame 0, whose values are kept in the track records. FrameCount and
// FrameSize must be set already, and the halving flags must belong to this animation.
bool CMbr_DelMorAnim::LoadFrames_Old(sUFO* ufo, sMEMX* pool, uint32_t chunkId) {
    uint64_t size = uint64_t(FrameCount - 1) * FrameSize;
    // A single frame, or tracks with no animated bytes, needs no block. This counts as success and
    // leaves pFrames null.
    if (size == 0) {
        return true;
    }
    // The whole of the file's frames must be there, frame 0 included.
    uint32_t fileCount =
        gHalving ? 2 * (FrameCount - 1) + 1 + (gFileCountEven ? 1 : 0) : FrameCount;
    uint64_t needed = uint64_t(fileCount) * FrameSize;
    uint32_t payload = ufo->top ? ufo->top->size : 0;
    // Under another chunk id the data is taken to start at frame 1.
    if (chunkId != kFrames) {
        needed -= FrameSize;
    }
    if (needed > payload) {
        hlpERROR("\"Anim\": %u frames of %u bytes do not fit in %u bytes", fileCount, FrameSize,
                 payload);
        return false;
    }
    pFrames = static_cast<uint8_t*>(allocate(pool, size, "AnimFrames"));
    if (!pFrames) {
        return false;
    }
    if (chunkId == kFrames) {
        uint8_t drop[256];
        // Frame 0 is read and thrown away in pieces of up to 256 bytes, so a frame of any size
        // needs no allocation.
        for (uint32_t left = FrameSize; left;) {
            unsigned piece = std::min<uint32_t>(left, sizeof(drop));
            ufoReadPieces(ufo, drop, piece, 1, sizeof(drop));
            left -= piece;
        }
    }
    if (!gHalving) {
        ufoReadPieces(ufo, pFrames, static_cast<unsigned>(size), 4, static_cast<unsigned>(size));
        return true;
    }
    // File frames 1 and 2 go to the first place, 3 and 4 to the next, leaving the even ones. With
    // an even count, the last file frame is left unread.
    for (uint32_t i = 0; i + 1 < FrameCount; ++i) {
        uint8_t* place = pFrames + uint64_t(i) * FrameSize;
        // The dropped frame is read into the place the kept one then overwrites.
        ufoReadPieces(ufo, place, FrameSize, 4, FrameSize);
        ufoReadPieces(ufo, place, FrameSize, 4, FrameSize);
    }
    return true;
}

// Finds a track's animated bytes in a stored frame, or null when there are none to read.
const uint8_t* CMbr_DelMorAnim::GetFrame(const sMBR_DELMORANIMNODE* track, int frame) const {
    if (!pFrames || !track || FrameCount < 2 ||
        track->Offset + DelMorTrackFrameBytes(*track) > FrameSize) {
        return nullptr;
    }
    int last = static_cast<int>(FrameCount) - 1;
    // Frame 0 is not in the block, so 0 or a negative number gets frame 1, and a number past the
    // end gets the last.
    int f = std::clamp(frame, 1, last);
    // With frames of 20 bytes and a track at offset 4, frame 3 starts at 2 * 20 + 4 = 44.
    return pFrames + uint32_t(f - 1) * FrameSize + track->Offset;
}

// Bisects the tracks, so it holds only after finish() has sorted them. Where hashes repeat, it may
// return any of the matches.
int32_t CMbr_DelMorAnim::NodeIndexFromNodeHash(uint32_t hash) const {
    if (!pTracks || TrackCount == 0) {
        return -1;
    }
    // Signed bounds, because high goes to -1 when the hash is below the first track's.
    int32_t low = 0, high = static_cast<int32_t>(TrackCount) - 1;
    while (low <= high) {
        int32_t mid = (low + high) / 2;
        uint32_t probe = pTracks[mid].NodeHash;
        if (hash == probe) {
            return mid;
        }
        if (hash < probe) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return -1;
}

sMBR_DELMORANIMNODE* CMbr_DelMorAnim::pNodeFromNodeHash(uint32_t hash) const {
    int32_t i = NodeIndexFromNodeHash(hash);
    return i < 0 ? nullptr : &pTracks[i];
}

// Needs the table sorted by id, as loading leaves it; returns -1 when the id is absent.
int32_t CMbr_DelMorAnimSet::GetAnimIndex(uint32_t id) const {
    if (!pAnims) {
        return -1;
    }
    // The upper bound is exclusive, so these unsigned values never drop below zero, even with an
    // empty table.
    uint32_t low = 0, high = AnimCount;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        uint32_t probe = pAnims[mid].Id;
        if (id == probe) {
            return static_cast<int32_t>(mid);
        }
        if (id < probe) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return -1;
}

CMbr_DelMorAnim* CMbr_DelMorAnimSet::GetAnim(uint32_t id) const {
    int32_t i = GetAnimIndex(id);
    return i < 0 ? nullptr : &pAnims[i];
}

int DelMorAnimIDCompare(const void* a, const void* b) {
    uint32_t x = static_cast<const CMbr_DelMorAnim*>(a)->Id;
    uint32_t y = static_cast<const CMbr_DelMorAnim*>(b)->Id;
    // Compared rather than subtracted: the difference of two unsigned ids may not fit in an int
    // and could give the wrong sign.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int NodeHashCompare(const void* a, const void* b) {
    uint32_t x = static_cast<const sMBR_DELMORANIMNODE*>(a)->NodeHash;
    uint32_t y = static_cast<const sMBR_DELMORANIMNODE*>(b)->NodeHash;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Unpacks a unit quaternion from 32 bits. The top two bits name the component left out, and the
// other three are stored in 10 bits each, then the fourth follows from the unit length. 0xC0000000
// leaves out component 3 and gives (0, 0, 0, 1).
sMTHQUAT DecompQuaternion(uint32_t word) {
    static const float k = std::bit_cast<float>(0x3AD7B0D6u);
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int missing = static_cast<int>(word >> 30);
    float sum = 0.0f;
    int field = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == missing) {
            continue;
        }
        // The shift follows the count of stored components, not i, so the fields are read at 20,
        // 10 and 0 whichever one is missing.
        uint32_t bits = field10(word, 20 - 10 * field++);
        float m = float(bits & 0x1FFu) * k;
        // Bit 9 is the sign and the low nine bits hold a scaled square root, which makes steps
        // finer near zero. The largest value, 511, comes out at about 0.7071.
        c[i] = (bits & 0x200u) ? -(m * m) : m * m;
        sum += c[i] * c[i];
    }
    // Three large components can pass unit length, and the root below would then be of a negative
    // number. Three fields of 511 sum to about 1.5 and are scaled back to about 0.577 each.
    if (sum >= 1.0f) {
        float inv = 1.0f / std::sqrt(sum);
        for (int i = 0; i < 4; ++i) {
            c[i] *= inv;
        }
        c[missing] = 0.0f;
    } else {
        // The root is never negative, so the component left out has no stored sign.
        c[missing] = std::sqrt(1.0f - sum);
    }
    return {c[0], c[1], c[2], c[3]};
}

// Adds a fine and a coarse offset for each axis, both packed as three 10-bit fields with 512 as
// zero. A coarse step is 5 units and the fine field spans about -5 to 5: coarse 514 and fine 768
// give 10 + 2.5 = 12.5.
MTH_VECTOR3 DecompFullTranslation(uint32_t fine, uint32_t coarse) {
    auto component = [&](int shift) {
        return (float(field10(fine, shift)) - 512.0f) * 0.009765625f +
               (float(field10(coarse, shift)) - 512.0f) * 5.0f;
    };
    return {component(20), component(10), component(0)};
}
