/*
 * Implements RunBudget's slow paths: the clock check, which also reports a failure recorded by the
 * active memory meter, and memory-fit checks that ask that meter, with no limit when none is
 * active.
 */
#include "vm/builtins/run_budget.h"

#include <limits>

#include "memory_meter.h"
#include "trace.h"
#include "value.h"

namespace corvane {

Result<void> RunBudget::check_time() {
    // The interval restarts before either check, so even a failing check leaves the next reading
    // kClockInterval units away.
    until_clock_ = kClockInterval;
    if (MemoryMeter* meter = MemoryMeter::active(); meter && meter->take_failure()) {
        return fail(CorvaneError::allocation_limit_exceeded());
    }
    if (!deadline_ns_) return {};
    ++clock_reads_;
    if (monotonic_now_ns() > *deadline_ns_) return fail(CorvaneError::time_limit_exceeded());
    return {};
}

Result<void> RunBudget::reserve_bytes(size_t bytes) {
    const MemoryMeter* meter = MemoryMeter::active();
    if (meter && !meter->fits(bytes)) return fail(CorvaneError::allocation_limit_exceeded());
    return {};
}

Result<void> RunBudget::reserve_values(size_t count) {
    // A count whose byte size would wrap size_t fails here instead of reaching reserve_bytes as a
    // small number.
    if (count > std::numeric_limits<size_t>::max() / sizeof(Value)) {
        return fail(CorvaneError::allocation_limit_exceeded());
    }
    return reserve_bytes(count * sizeof(Value));
}

size_t RunBudget::memory_left() {
    const MemoryMeter* meter = MemoryMeter::active();
    return meter ? meter->remaining() : std::numeric_limits<size_t>::max();
}

}  // namespace corvane
