// The captured-variable parts a frame keeps for the closures it creates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "value.h"

namespace corvane {

// Parts by run number under a tree of nodes with CaptureNode::kFan children each. Changing
// one run copies only the nodes on its path that a closure still holds (the others are
// changed in place), so a closure takes the whole tree as one reference whatever its size.
class RunTree {
  public:
    // The slot of a run; null when no node holds it yet.
    const CapturePartRef* get(size_t run) const;
    void set(size_t run, CapturePartRef part);
    const CaptureNodeRef& top() const { return top_; }
    void clear() { top_ = CaptureNodeRef(); }

  private:
    // The top covers kFan^height runs.
    uint32_t height() const { return top_ ? top_->height : 0; }

    CaptureNodeRef top_;
};

// A closure captures every local of every frame that holds a value. Each frame keeps its
// locals as parts of kRun slots under a RunTree; a closure shares the tree, and the next
// closure rebuilds only the runs whose slots were written since. Every write to a local
// must go through `note_write` (a frame made afresh has every run marked).
struct FrameCaptures {
    static constexpr size_t kRun = 8;
    static constexpr size_t kNearRuns = 64;  // runs marked in `dirty`; later ones in `far`

    RunTree runs;
    size_t slots = 0;       // the number of slots the parts were built from
    bool all_dirty = true;  // every run is to be built
    uint64_t dirty = 0;     // bit r: run r (below kNearRuns) written since
    // The marks of the runs from kNearRuns on, made when such a run is first written.
    struct FarMarks {
        std::vector<uint64_t> words;  // bit r of word w: run kNearRuns + 64 w + r
        uint32_t lo = 0;              // the words that may hold a mark: [lo, hi)
        uint32_t hi = 0;
        uint32_t last = 0;  // the run marked last (0: none), marked again for free
    };
    // Owns the far marks; a copy of a frame gets a copy of them.
    class FarRef {
      public:
        FarRef() = default;
        FarRef(const FarRef& o) : p_(o.p_ ? std::make_unique<FarMarks>(*o.p_) : nullptr) {}
        FarRef(FarRef&&) noexcept = default;
        FarRef& operator=(const FarRef& o) {
            if (this != &o) p_ = o.p_ ? std::make_unique<FarMarks>(*o.p_) : nullptr;
            return *this;
        }
        FarRef& operator=(FarRef&&) noexcept = default;
        explicit operator bool() const { return p_ != nullptr; }
        FarMarks* operator->() const { return p_.get(); }
        FarMarks& operator*() const { return *p_; }
        void make() {
            if (!p_) p_ = std::make_unique<FarMarks>();
        }
        void reset() { p_.reset(); }

      private:
        std::unique_ptr<FarMarks> p_;
    };
    FarRef far;
    // The last list made from this frame's scope (every frame up to this one, and the
    // globals): the next closure made here with nothing changed shares it.
    CaptureNodeRef scope;

    void note_write(size_t slot) {
        const size_t run = slot / kRun;
        if (run < kNearRuns) [[likely]] {
            dirty |= uint64_t{1} << run;
        } else if (!far || run != far->last) {
            note_far_write(run);
        }
    }
    void note_far_write(size_t run);
    void reset() {
        runs.clear();
        slots = 0;
        all_dirty = true;
        dirty = 0;
        far.reset();
        scope = CaptureNodeRef();
    }
};

}  // namespace corvane
