// The captured-variable parts a frame keeps for the closures it creates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "value.h"

namespace corvane {

// Parts by run number under a tree of nodes with CaptureNode::kFan children each. While a
// closure holds the tree, a changed run is kept aside as a patch (up to kMaxPatches of
// them) and the tree stays as it is: the next closure shares the tree and takes the
// patches, so making one costs the runs written since, not their paths in the tree. Past
// that many patches, or once nothing else holds the tree, the patches go into the tree,
// copying only the nodes on their paths that a closure still holds.
class RunTree {
  public:
    static constexpr uint32_t kMaxPatches = 8;

    RunTree() = default;
    RunTree(const RunTree& other) = default;
    RunTree& operator=(const RunTree& other) = default;

    // The part of a run as it reads now (its patch if any); null when there is no slot.
    const CapturePartRef* get(size_t run) const;
    void set(size_t run, CapturePartRef part) {
        if (patch_count_ == 0 && (!top_ || top_->refs == 1)) {
            set_in_tree(run, std::move(part));
        } else {
            set_shared(run, std::move(part));
        }
    }
    // The tree under the patches.
    const CaptureNodeRef& top() const { return top_; }
    void clear();
    // Moves every patch into the tree.
    void fold();

    // The patches, by ascending run.
    uint32_t patch_count() const { return patch_count_; }
    size_t patch_run(uint32_t i) const { return patch_runs_[i]; }
    const CapturePartRef& patch_part(uint32_t i) const { return patch_parts_[i]; }
    // Pairs and non-empty parts as the runs read now.
    size_t entries() const { return top_ ? top_->entries + extra_entries_ : 0; }
    size_t parts() const { return top_ ? top_->parts + extra_parts_ : 0; }

  private:
    // The top covers kFan^height runs.
    uint32_t height() const { return top_ ? top_->height : 0; }
    // The slot of a run in the tree, ignoring the patches.
    const CapturePartRef* tree_slot(size_t run) const;
    // Changes a run in the tree itself.
    void set_in_tree(size_t run, CapturePartRef&& part);
    // `set` while a closure holds the tree or patches are kept.
    void set_shared(size_t run, CapturePartRef&& part);
    // Keeps `part` as the patch of `run`, whose tree slot exists; false when full.
    bool patch(size_t run, CapturePartRef& part);

    CaptureNodeRef top_;
    uint32_t patch_count_ = 0;
    // Differences the patches make to the tree's counts.
    std::ptrdiff_t extra_entries_ = 0;
    std::ptrdiff_t extra_parts_ = 0;
    size_t patch_runs_[kMaxPatches] = {};
    CapturePartRef patch_parts_[kMaxPatches];
};

inline const CapturePartRef* RunTree::tree_slot(size_t run) const {
    const uint32_t h = height();
    if (h == 0 || run >= CaptureNode::run_span(h)) return nullptr;
    const CaptureNode* n = top_.get();
    for (uint32_t level = h; level > 1; --level) {
        n = n->node_slots()[CaptureNode::run_digit(run, level - 1)].get();
        if (!n) return nullptr;
    }
    return &n->part_slots()[CaptureNode::run_digit(run, 0)];
}

inline const CapturePartRef* RunTree::get(size_t run) const {
    if (patch_count_ > 0) [[unlikely]] {
        for (uint32_t i = 0; i < patch_count_; ++i) {
            if (patch_runs_[i] == run) return &patch_parts_[i];
        }
    }
    return tree_slot(run);
}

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
