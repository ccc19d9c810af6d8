#pragma once
// Animation events: whether an event is on at a time of an animation, what changed between
// two times, and when it next changes. Animations with an event list use it; the others their
// event track of eight event bits per frame.

#include <cstdint>

class CMbr_DelMorAnim;

struct _DELMORANM_EVT_REPORT_ENTRY {
    uint32_t Id;
    uint32_t Zero;
    uint8_t StartState;
    uint8_t EndState;
    uint16_t Changes;
};
static_assert(sizeof(_DELMORANM_EVT_REPORT_ENTRY) == 12);

// An entry whose first two words are 0 is free.
struct _DELMORANM_EVT_REPORT {
    _DELMORANM_EVT_REPORT_ENTRY Entries[8];
};

int delmorGetEventState(const CMbr_DelMorAnim* anim, uint32_t id, float seconds);
// The event track's form: the masked bit itself, not 0 or 1.
int delmorGetEventStateV1(const CMbr_DelMorAnim* anim, uint32_t id, float seconds);
uint8_t delmorGetEventMask(const CMbr_DelMorAnim* anim, uint32_t id);
void delmorGetEventReport(const CMbr_DelMorAnim* anim, float start, float end, bool wrap,
                          _DELMORANM_EVT_REPORT* report);
void delmorGetEventReportV1(const CMbr_DelMorAnim* anim, float start, float end, bool wrap,
                            _DELMORANM_EVT_REPORT* report);
float delmorGetNextEventStateChange(const CMbr_DelMorAnim* anim, uint32_t id, float seconds);
float delmorGetNextEventStateChangeV1(const CMbr_DelMorAnim* anim, uint32_t id, float seconds);
