// The captured-variable parts a frame keeps for the closures it creates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "value.h"

namespace corvane {

// A closure captures every local of every frame that holds a value. Each frame keeps its
// locals as parts of kRun slots; a closure shares the parts, and the next closure rebuilds
// only the runs whose slots were written since. Every write to a local must go through
// `note_write` (a frame made afresh has every run marked).
struct FrameCaptures {
    static constexpr size_t kRun = 32;

    std::vector<CapturePartRef> parts;  // by run of slots; empty where no slot holds a value
    size_t slots = 0;                   // the number of slots the parts were built from
    uint64_t dirty = ~uint64_t{0};      // bit r: run r written since (bit 63: every run from 63 on)

    void note_write(size_t slot) { dirty |= uint64_t{1} << std::min<size_t>(slot / kRun, 63); }
    bool is_dirty(size_t run) const { return (dirty >> std::min<size_t>(run, 63)) & 1; }
    void reset() {
        parts.clear();
        slots = 0;
        dirty = ~uint64_t{0};
    }
};

}  // namespace corvane
