// The bytes a run holds live, against its memory limit.
//
// What counts: every value cell (texts, arrays, objects, closures and their captures,
// generator states with their saved frames, builtin method values) at its allocated size:
// the cell itself plus the capacity of its lists, not the allocator's own overhead. Cells
// are charged where they are created and cloned, re-measured when their owner mutates them
// again after a growth, and credited when they are freed; the console output is charged as
// it grows. The operand stack and the call frames are bounded by the allocation count and
// the depth limit instead.
//
// The meter of the running machine is reached through a thread-local pointer, set for the
// duration of `Vm::execute`, because cells are made and freed by code that has no machine
// at hand (value factories, copy-on-write clones, releases). Each cell records in its
// header what it was charged, so freeing it gives back exactly that, and a cell made
// outside any run (an input, a constant) gives back nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "str.h"

namespace corvane {

class MemoryMeter {
public:
    explicit MemoryMeter(size_t limit_bytes) : limit_(limit_bytes) {}

    size_t live() const { return live_; }
    size_t limit() const { return limit_; }
    // True once the live bytes have passed the limit, or a walk was refused (the machine
    // then fails at its next allocation check).
    bool over_limit() const { return refused_ || live_ > limit_; }
    // Records that something could not be built within the limit. Code that cannot fail
    // on the spot (a total conversion) gives back a cut-short result and calls this; the
    // machine's next allocation check fails the instruction before the result is used.
    void refuse() { refused_ = true; }
    // For the check that turns the state into an error: whether the limit is passed, and
    // forgets a refusal, which that error reports (a program that catches it goes on).
    bool take_failure() {
        const bool failed = over_limit();
        refused_ = false;
        return failed;
    }
    // Whether `bytes` more would still be within the limit: walks and builders ask before
    // they build, so a result that would pass the limit is never made.
    bool fits(size_t bytes) const { return !over_limit() && bytes <= limit_ - live_; }
    // Bytes still available before the limit (0 once it is passed).
    size_t remaining() const { return over_limit() ? 0 : limit_ - live_; }

    void add(size_t bytes) { live_ += bytes; }
    // Never goes below zero: a cell charged by another run may be freed by this one.
    void remove(size_t bytes) { live_ = bytes < live_ ? live_ - bytes : 0; }

    // The meter of the run executing on this thread, or null outside a run.
    static MemoryMeter* active() { return active_; }

    // Makes `meter` the active one for its lifetime, restoring the previous one after.
    class Scope {
    public:
        explicit Scope(MemoryMeter& meter) : previous_(active_) { active_ = &meter; }
        ~Scope() { active_ = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        MemoryMeter* previous_;
    };

private:
    [[gnu::tls_model("initial-exec")]] static thread_local MemoryMeter* active_;
    size_t live_ = 0;
    size_t limit_;
    bool refused_ = false;
};

namespace detail {

// What a cell's header can record (the header's spare word); larger cells record this
// and are credited no more than it.
inline constexpr size_t kMaxRecordedBytes = UINT32_MAX;

// Charges a new cell of `bytes` to the active meter and records the charge in the cell.
inline void charge_cell(CellHeader* cell, size_t bytes) noexcept {
    MemoryMeter* meter = MemoryMeter::active();
    if (!meter) return;
    const size_t recorded = bytes < kMaxRecordedBytes ? bytes : kMaxRecordedBytes;
    meter->add(recorded);
    cell->spare = static_cast<uint32_t>(recorded);
}

// Brings a cell's recorded charge up (or down) to its present size `bytes`, after its
// owner grew or shrank it. A cell made outside any run is charged in full here.
inline void remeasure_cell(CellHeader* cell, size_t bytes) noexcept {
    MemoryMeter* meter = MemoryMeter::active();
    if (!meter || bytes == cell->spare) return;
    const size_t recorded = bytes < kMaxRecordedBytes ? bytes : kMaxRecordedBytes;
    meter->remove(cell->spare);
    meter->add(recorded);
    cell->spare = static_cast<uint32_t>(recorded);
}

// Gives back what a dying cell was charged; called before its header is reused.
inline void credit_cell(const CellHeader* cell) noexcept {
    MemoryMeter* meter = MemoryMeter::active();
    if (meter && cell->spare) meter->remove(cell->spare);
}

}  // namespace detail

}  // namespace corvane
