/*
 * Implements a range-checked point in time held as seconds and nanoseconds. Values enter through
 * the setters, apart from the invalid marker of -1 s and 0xffffffff ns, which the constructor
 * accepts only as a pair. Arithmetic goes through a 64-bit nanosecond count and back by
 * timeFromNanos. An invalid time passes through arithmetic unchanged but makes the conversions
 * throw.
 */
#include "dds/core/Time.hpp"

#include <string>

#include "isocpp/TimeSpan.h"
#include "vexa/core/Exception.hpp"

namespace dds {
namespace core {

namespace timespan = vexa::core::timespan;

namespace {

constexpr char TIME_SEC_OUT_OF_BOUNDS[] = "dds::core::Time::sec out of bounds:  at Time:78";

// A non-negative point in nanoseconds; 2^31 s or more cannot be held and is the invalid time.
Time timeFromNanos(int64_t ns) {
    // 2500000000 ns splits into 2 s here and 500000000 ns below.
    int64_t const sec = ns / timespan::NS_PER_SEC;
    if (sec > timespan::MAX_SEC) {
        return Time::invalid();
    }
    return Time(static_cast<long>(sec), static_cast<unsigned>(ns % timespan::NS_PER_SEC));
}

void refuseTimeSeconds(std::string const& value) {
    throw InvalidDataError(TIME_SEC_OUT_OF_BOUNDS + value);
}

}  // namespace

Time::Time(long sec, unsigned nanosec) {
    // The marker must bypass sec(), which refuses -1; invalid() depends on this branch.
    if (sec == -1 && nanosec == 0xffffffffu) {
        sec_ = -1;
        nanosec_ = 0xffffffffu;
        return;
    }
    this->sec(sec);
    this->nanosec(nanosec);
}

void Time::sec(long s) {
    // Tested while still a long, because the cast to 32 bits could turn a value that is too large
    // into a valid one.
    if (s < 0 || s > timespan::MAX_SEC) {
        refuseTimeSeconds(std::to_string(s));
    }
    sec_ = static_cast<int32_t>(s);
}

void Time::nanosec(unsigned n) {
    if (n > 999999999u && n != 0xffffffffu) {
        throw InvalidDataError("dds::core::Time::nanosec out of bounds at Time:93" +
                               std::to_string(n));
    }
    nanosec_ = n;
}

int Time::compare(Time const& other) const {
    // Seconds decide first, so the invalid time, at -1 s, sorts before any time of 0 s or more.
    if (sec_ != other.sec_) {
        return sec_ < other.sec_ ? -1 : 1;
    }
    if (nanosec_ != other.nanosec_) {
        return nanosec_ < other.nanosec_ ? -1 : 1;
    }
    return 0;
}

Time& Time::operator+=(Duration const& d) {
    if (is_invalid()) {
        return *this;
    }
    if (d.is_infinite()) {
        return *this = invalid();
    }
    // Both spans are below 2^31 s plus 4.3 s, so the sum fits in 64 bits.
    return *this = timeFromNanos(timespan::toNanos(sec_, nanosec_) +
                                 timespan::toNanos(d.sec(), d.nanosec()));
}

Time& Time::operator-=(Duration const& d) {
    if (is_invalid()) {
        return *this;
    }
    if (d.is_infinite()) {
        throw InvalidDataError("dds::core::Time subtrahend is infinite at Time:172");
    }
    int64_t const diff =
        timespan::toNanos(sec_, nanosec_) - timespan::toNanos(d.sec(), d.nanosec());
    // Throws before the assignment, so the time keeps its value. A difference of exactly 0 is
    // allowed.
    if (diff < 0) {
        throw IllegalOperationError(
            "dds::core::Time Arithmetic operation resulted in a out of bounds at Time:188");
    }
    return *this = timeFromNanos(diff);
}

int64_t Time::to_millisecs() const {
    if (is_invalid()) {
        throw IllegalOperationError("dds::core::Time is invalid at Time:200");
    }
    // Widened before multiplying, as 2147483647 * 1000 overflows 32 bits. The rest is cut, not
    // rounded: 1 s and 999999 ns gives 1000 ms.
    return int64_t{sec_} * 1000 + nanosec_ / 1000000;
}

int64_t Time::to_microsecs() const {
    if (is_invalid()) {
        throw IllegalOperationError("dds::core::Time is invalid at Time:210");
    }
    return int64_t{sec_} * 1000000 + nanosec_ / 1000;
}

double Time::to_secs() const {
    if (is_invalid()) {
        throw IllegalOperationError("dds::core::Time is invalid at Time:220");
    }
    // A double cannot keep each nanosecond of a large time: above 2^30 s its steps are about 240
    // ns.
    return sec_ + nanosec_ / 1e9;
}

Time const& Time::invalid() {
    static Time const value(-1, 0xffffffffu);
    return value;
}

Time Time::from_millisecs(long ms) {
    // 1500 ms becomes 1 s and 500000000 ns. Negative input throws: -500 gives 0 s, but its
    // nanoseconds wrap to 3794967296, which nanosec() refuses.
    return Time(ms / 1000, static_cast<unsigned>((ms % 1000) * 1000000));
}

Time Time::from_microsecs(long us) {
    return Time(us / 1000000, static_cast<unsigned>((us % 1000000) * 1000));
}

Time Time::from_secs(double s) {
    // Must come before the cast, since converting a double that does not fit in a long is
    // undefined.
    if (!timespan::secondsFit(s)) {
        refuseTimeSeconds(timespan::describe(s));
    }
    return Time(static_cast<long>(s), timespan::fractionNanos(s));
}

Time operator+(Time const& t, Duration const& d) {
    Time r(t);
    return r += d;
}

Time operator+(Duration const& d, Time const& t) {
    return t + d;
}

Time operator-(Time const& t, Duration const& d) {
    Time r(t);
    return r -= d;
}

}  // namespace core
}  // namespace dds
