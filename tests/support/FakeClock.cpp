/*
 * Replaces the host's cycle source and sleep with static functions that work on the live instance
 * through current_, and puts the previous ones back when destroyed.
 */
#include "support/FakeClock.h"

FakeClock* FakeClock::current_ = nullptr;

FakeClock::FakeClock() {
    current_ = this;
    previous_ = hostSetCycleSource(&read);
    previousSleep_ = hostSetCycleSleep(&sleep);
}

FakeClock::~FakeClock() {
    hostSetCycleSource(previous_);
    hostSetCycleSleep(previousSleep_);
    current_ = nullptr;
}

uint32_t FakeClock::read() {
    // The caller gets the value from before the step.
    uint32_t v = current_->now_;
    current_->now_ += current_->step_;
    return v;
}

void FakeClock::sleep(uint32_t cycles) {
    current_->now_ += cycles + current_->oversleep_;
    ++current_->sleeps_;
}
