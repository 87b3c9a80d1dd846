/*
 * Represents a span of time as whole seconds plus nanoseconds, with one pair of values set aside
 * for infinity. The constructor goes through the range-checking setters, so a negative span is
 * refused. Arithmetic first settles infinite operands, then works on a total nanosecond count and
 * returns through durationFromNanos, where a result too large to store becomes infinite. The
 * binary +, - and * copy an operand and reuse the compound forms.
 */
#include "dds/core/Duration.hpp"

#include <string>

#include "isocpp/TimeSpan.h"
#include "vexa/core/Exception.hpp"

namespace dds {
namespace core {

namespace timespan = vexa::core::timespan;

namespace {

constexpr char DURATION_SEC_OUT_OF_BOUNDS[] =
    "dds::core::Duration::sec out of bounds:  at Duration:79";

// A non-negative span in nanoseconds; 2^31 s or more is infinite.
Duration durationFromNanos(unsigned __int128 ns) {
    unsigned __int128 const sec = ns / timespan::NS_PER_SEC;
    if (sec > timespan::MAX_SEC) {
        return Duration::infinite();
    }
    // The quotient is the seconds and the remainder the nanoseconds: 4500000000 ns becomes 4 s and
    // 500000000 ns.
    return Duration(static_cast<long>(sec), static_cast<unsigned>(ns % timespan::NS_PER_SEC));
}

void refuseDurationSeconds(std::string const& value) {
    throw InvalidDataError(DURATION_SEC_OUT_OF_BOUNDS + value);
}

}  // namespace

Duration::Duration(long sec, unsigned nanosec) {
    this->sec(sec);
    this->nanosec(nanosec);
}

void Duration::sec(long s) {
    // The test runs on the wide argument, before the cast to int32_t could cut off high bits and
    // make a bad value look valid.
    if (s < 0 || s > timespan::MAX_SEC) {
        refuseDurationSeconds(std::to_string(s));
    }
    sec_ = static_cast<int32_t>(s);
}

void Duration::nanosec(unsigned n) {
    // 0x7fffffff lies outside the normal range but must pass, because infinite() is built through
    // this same setter.
    if (n > 999999999u && n != 0x7fffffffu) {
        throw InvalidDataError("dds::core::Duration::nanosec out of bounds:  at Duration:94" +
                               std::to_string(n));
    }
    nanosec_ = n;
}

// Infinity needs no special case: its seconds are the largest storable, and its nanosecond part
// 0x7fffffff exceeds 999999999, so it sorts after every finite span.
int Duration::compare(Duration const& other) const {
    if (sec_ != other.sec_) {
        return sec_ < other.sec_ ? -1 : 1;
    }
    if (nanosec_ != other.nanosec_) {
        return nanosec_ < other.nanosec_ ? -1 : 1;
    }
    return 0;
}

Duration& Duration::operator+=(Duration const& other) {
    if (is_infinite() || other.is_infinite()) {
        return *this = infinite();
    }
    return *this = durationFromNanos(timespan::toNanos(sec_, nanosec_) +
                                     timespan::toNanos(other.sec_, other.nanosec_));
}

Duration& Duration::operator-=(Duration const& other) {
    // The order of these two tests decides that infinite minus infinite stays infinite, while
    // finite minus infinite throws.
    if (is_infinite()) {
        return *this;
    }
    if (other.is_infinite()) {
        throw InvalidDataError("dds::core::Duration subtrahend is infinite at Duration:173");
    }
    // The difference is kept signed so that a negative result is caught here; cast to unsigned
    // first, it would look like a huge span and turn infinite.
    int64_t const diff =
        timespan::toNanos(sec_, nanosec_) - timespan::toNanos(other.sec_, other.nanosec_);
    if (diff < 0) {
        throw IllegalOperationError(
            "dds::core::Duration Arithmetic operation resulted in a out of bounds at "
            "Duration:189");
    }
    return *this = durationFromNanos(static_cast<unsigned __int128>(diff));
}

// An infinite span stays infinite even for factor 0, and a finite product beyond the range becomes
// infinite instead of throwing.
Duration& Duration::operator*=(unsigned long factor) {
    if (is_infinite()) {
        return *this;
    }
    // 128 bits hold any span times any factor, so nothing wraps before the range test.
    return *this = durationFromNanos(
               static_cast<unsigned __int128>(timespan::toNanos(sec_, nanosec_)) * factor);
}

Duration Duration::operator+(Duration const& other) const {
    Duration d(*this);
    return d += other;
}

Duration Duration::operator-(Duration const& other) const {
    Duration d(*this);
    return d -= other;
}

int64_t Duration::to_millisecs() const {
    if (is_infinite()) {
        throw IllegalOperationError("dds::core::Duration is infinite at Duration:241");
    }
    // Widened to 64 bits before multiplying, as the seconds in milliseconds can exceed 32 bits.
    // The remainder is cut, not rounded: 1 s and 1999999 ns give 1001.
    return int64_t{sec_} * 1000 + nanosec_ / 1000000;
}

int64_t Duration::to_microsecs() const {
    if (is_infinite()) {
        throw IllegalOperationError("dds::core::Duration is infinite at Duration:251");
    }
    return int64_t{sec_} * 1000000 + nanosec_ / 1000;
}

double Duration::to_secs() const {
    if (is_infinite()) {
        throw IllegalOperationError("dds::core::Duration is infinite at Duration:261");
    }
    return sec_ + nanosec_ / 1e9;
}

Duration const& Duration::zero() {
    static Duration const value(0, 0);
    return value;
}

Duration const& Duration::infinite() {
    static Duration const value(0x7fffffff, 0x7fffffffu);
    return value;
}

// Negative input is refused by the setters: -1500 gives -1 seconds, and -500 gives 0 seconds but a
// nanosecond part that wraps to 3794967296, above the limit.
Duration Duration::from_millisecs(long ms) {
    return Duration(ms / 1000, static_cast<unsigned>((ms % 1000) * 1000000));
}

Duration Duration::from_microsecs(long us) {
    return Duration(us / 1000000, static_cast<unsigned>((us % 1000000) * 1000));
}

Duration Duration::from_secs(double s) {
    // The range has to be tested before the cast below, since converting a double that does not
    // fit in a long is undefined.
    if (!timespan::secondsFit(s)) {
        refuseDurationSeconds(timespan::describe(s));
    }
    return Duration(static_cast<long>(s), timespan::fractionNanos(s));
}

Duration operator*(Duration const& d, unsigned long factor) {
    Duration r(d);
    return r *= factor;
}

Duration operator*(unsigned long factor, Duration const& d) {
    return d * factor;
}

// The zero test comes first, so dividing infinity by zero throws as well. The result is truncated:
// 1 s divided by 3 is 333333333 ns.
Duration operator/(Duration const& d, unsigned long divider) {
    if (divider == 0) {
        throw InvalidDataError("dds::core::Duration divider is zero at Duration:278");
    }
    if (d.is_infinite()) {
        return d;
    }
    return durationFromNanos(
        static_cast<unsigned __int128>(timespan::toNanos(d.sec(), d.nanosec())) / divider);
}

}  // namespace core
}  // namespace dds
