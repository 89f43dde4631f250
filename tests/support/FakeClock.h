#pragma once

#include "SystemFormats.h"

// A clock the test sets and moves by hand.
class FakeClock : public velk::Clock {
public:
    explicit FakeClock(velk::DateTime start = {2026, 12, 13, 22, 15, 50, 123}) : now_(start) {}
    velk::DateTime now() const override { return now_; }
    void set(velk::DateTime t) { now_ = t; }
    void advanceMsecs(int64_t ms) { now_ = now_.addMsecs(ms); }

private:
    velk::DateTime now_;
};
