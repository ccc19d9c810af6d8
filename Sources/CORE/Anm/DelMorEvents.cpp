/*
 * Answers event queries from one of two stores: a list of timed events, each flipping its event on
 * or off, or an event track with one byte of eight bits per frame. The public functions take the
 * list when the animation has one and otherwise pass the query to their V1 form. Times arrive in
 * seconds and are multiplied by the frame rate; the list compares fractional frames, while the
 * track works on whole ones. Nothing is kept between calls.
 */
#include "CORE/Anm/DelMorEvents.h"

#include <algorithm>
#include <cstring>

#include "CORE/Anm/DelMorAnimSet.h"

namespace {

bool hasList(const CMbr_DelMorAnim* anim) {
    return anim->pEvents && anim->EventCount;
}

// Event bits of frame f (frame 0's live with the animation).
uint8_t eventByte(const CMbr_DelMorAnim* anim, int frame) {
    // Packed frames start at 1, so frame 0 must be answered here. Track data that cannot be found
    // reads as all events off.
    if (frame <= 0) {
        return anim->Frame0EventBits;
    }
    const uint8_t* p = anim->GetFrame(anim->pEventTrack, frame);
    return p ? *p : 0;
}

// Whole frame at a time. Rates come from files and times from anywhere: a frame no int holds
// is kept at a billion either way (past any animation's end), no frame at all is frame 0.
int wholeFrame(float seconds, float rate) {
    float f = seconds * rate;
    // Only NaN differs from itself. It has to be caught before the clamp, whose comparisons would
    // let it through to the cast.
    if (!(f == f)) {
        return 0;
    }
    f = f < -1e9f ? -1e9f : (f > 1e9f ? 1e9f : f);
    return static_cast<int>(f);
}

int lastFrame(const CMbr_DelMorAnim* anim) {
    return anim->FrameCount ? static_cast<int>(anim->FrameCount) - 1 : 0;
}

// Flips the state for each event of this id up to and including the given frame. With events at
// frames 5 and 10, frame 7 gives 1 and frame 10 gives 0. The loop stops at the first later event,
// so the list must be sorted by time.
int listState(const CMbr_DelMorAnim* anim, uint32_t id, float frame) {
    int state = 0;
    for (uint32_t i = 0; i < anim->EventCount && !(anim->pEvents[i].Time > frame); ++i) {
        if (anim->pEvents[i].Id == id) {
            state ^= 1;
        }
    }
    return state;
}

} // namespace

uint8_t delmorGetEventMask(const CMbr_DelMorAnim* anim, uint32_t id) {
    if (!anim) {
        return 0;
    }
    for (int i = 0; i < 8; ++i) {
        // Word 0 is the track's id, so bit i belongs to word 1 + i: an id found in word 3 gives
        // mask 4.
        if (anim->EventTrackFrame0[1 + i] == id) {
            return static_cast<uint8_t>(1u << i);
        }
    }
    return 0;
}

int delmorGetEventStateV1(const CMbr_DelMorAnim* anim, uint32_t id, float seconds) {
    if (!anim || !anim->pEventTrack) {
        return 0;
    }
    // Times before the start read frame 0 and times past the end hold the last frame.
    int f = std::max(wholeFrame(seconds, anim->FrameRate), 0);
    if (f > lastFrame(anim)) {
        f = lastFrame(anim);
    }
    return eventByte(anim, f) & delmorGetEventMask(anim, id);
}

int delmorGetEventState(const CMbr_DelMorAnim* anim, uint32_t id, float seconds) {
    if (!anim) {
        return 0;
    }
    if (!hasList(anim)) {
        return delmorGetEventStateV1(anim, id, seconds);
    }
    return listState(anim, id, seconds * anim->FrameRate);
}

void delmorGetEventReportV1(const CMbr_DelMorAnim* anim, float start, float end, bool wrap,
                            _DELMORANM_EVT_REPORT* report) {
    std::memset(report, 0, sizeof(*report));
    if (!anim || end < start || !anim->pEventTrack || anim->FrameCount == 0) {
        return;
    }
    int n = static_cast<int>(anim->FrameCount);
    int f0 = wholeFrame(start, anim->FrameRate);
    int f1 = wholeFrame(end, anim->FrameRate);
    if (f0 >= n) {
        if (!wrap) {
            return;
        }
        // Whole turns are taken off both ends so that the span keeps its length: with 30 frames,
        // 65..70 becomes 5..10.
        int turns = f0 / n;
        f0 -= turns * n;
        f1 -= turns * n;
    }
    uint8_t previous = eventByte(anim, f0);
    for (int i = 0; i < 8; ++i) {
        _DELMORANM_EVT_REPORT_ENTRY& e = report->Entries[i];
        e.Id = anim->EventTrackFrame0[1 + i];
        e.StartState = e.EndState = previous & (1u << i);
    }
    for (int f = f0 + 1; f <= f1; ++f) {
        if (f >= n) {
            if (!wrap) {
                break;
            }
            // Going round moves the end back by one turn and carries on at frame 0. With 10
            // frames, a span from 8 to 12 visits 9, 0, 1 and 2.
            f1 -= n;
            f = 0;
        }
        uint8_t byte = eventByte(anim, f);
        for (int i = 0; i < 8; ++i) {
            // Each frame is compared with the one before, so an event that goes on and off again
            // shows two changes although its start and end states match.
            if ((byte ^ previous) & (1u << i)) {
                ++report->Entries[i].Changes;
            }
            report->Entries[i].EndState = byte & (1u << i);
        }
        previous = byte;
    }
}

void delmorGetEventReport(const CMbr_DelMorAnim* anim, float start, float end, bool wrap,
                          _DELMORANM_EVT_REPORT* report) {
    if (!anim || !hasList(anim)) {
        delmorGetEventReportV1(anim, start, end, wrap, report);
        return;
    }
    std::memset(report, 0, sizeof(*report));
    float f0 = start * anim->FrameRate, f1 = end * anim->FrameRate;
    for (uint32_t k = 0; k < anim->EventCount; ++k) {
        const sDELMORANIMEVENT& ev = anim->pEvents[k];
        // The start is exclusive and the end inclusive, so back-to-back spans count an event on
        // their shared boundary once.
        if (!(ev.Time > f0)) {
            continue;
        }
        if (ev.Time > f1) {
            break;
        }
        _DELMORANM_EVT_REPORT_ENTRY* entry = nullptr;
        for (auto& e : report->Entries) {
            if ((e.Id || e.Zero) && e.Id == ev.Id) {
                entry = &e;
                break;
            }
        }
        // The first event of an id claims a free entry, with its state at the start of the span;
        // later ones only flip EndState. Once all eight entries are taken, further ids are left
        // out.
        if (!entry) {
            for (auto& e : report->Entries) {
                if (!e.Id && !e.Zero) {
                    entry = &e;
                    entry->Id = ev.Id;
                    entry->StartState = entry->EndState =
                        static_cast<uint8_t>(listState(anim, ev.Id, f0));
                    break;
                }
            }
        }
        if (entry) {
            ++entry->Changes;
            entry->EndState ^= 1;
        }
    }
}

// Searches forward to the last frame without wrapping. A change at frame 12 with 30 frames per
// second gives 0.4 seconds; 0 means that none was found.
float delmorGetNextEventStateChangeV1(const CMbr_DelMorAnim* anim, uint32_t id, float seconds) {
    uint8_t mask = delmorGetEventMask(anim, id);
    if (!anim || !anim->pEventTrack || !mask || !(anim->FrameRate != 0.0f)) {
        return 0.0f;
    }
    int n = static_cast<int>(anim->FrameCount);
    int f = std::max(wholeFrame(seconds, anim->FrameRate), 0);
    if (f >= n) {
        return 0.0f;
    }
    int state = eventByte(anim, f) & mask;
    for (int k = f + 1; k < n; ++k) {
        if ((eventByte(anim, k) & mask) != state) {
            return float(k) / anim->FrameRate;
        }
    }
    return 0.0f;
}

float delmorGetNextEventStateChange(const CMbr_DelMorAnim* anim, uint32_t id, float seconds) {
    if (!anim || !hasList(anim)) {
        return delmorGetNextEventStateChangeV1(anim, id, seconds);
    }
    float frame = seconds * anim->FrameRate;
    for (uint32_t k = 0; k < anim->EventCount; ++k) {
        const sDELMORANIMEVENT& ev = anim->pEvents[k];
        // Every event of the id is a change of state, so the first later one in the sorted list is
        // the answer.
        if (ev.Time > frame && ev.Id == id && anim->FrameRate != 0.0f) {
            return ev.Time / anim->FrameRate;
        }
    }
    return 0.0f;
}
