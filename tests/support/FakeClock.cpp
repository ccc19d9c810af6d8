#include "support/FakeClock.h"

FakeClock* FakeClock::current_ = nullptr;

FakeClock::FakeClock() {
    current_ = this;
    previous_ = hostSetCycleSource(&read);
}

FakeClock::~FakeClock() {
    hostSetCycleSource(previous_);
    current_ = nullptr;
}

uint32_t FakeClock::read() {
    uint32_t v = current_->now_;
    current_->now_ += current_->step_;
    return v;
}
