// Runs of captured parts under a tree of nodes, with a few changed runs kept aside.
#include <algorithm>

#include "vm/frame_captures.h"

namespace corvane {

namespace {

constexpr uint32_t kMaxHeight = 12;  // 8^12 runs: far beyond any machine

size_t size_of(const CapturePart* p) {
    return p ? p->entries.size() : 0;
}
size_t counted(const CapturePart* p) {
    return p && !p->entries.empty() ? 1 : 0;
}

}  // namespace

// Drops the tree and every kept-aside run, releasing their references, and zeroes the differences
// those runs added.
void RunTree::clear() {
    top_ = CaptureNodeRef();
    for (uint32_t i = 0; i < patch_count_; ++i) patch_parts_[i] = CapturePartRef();
    patch_count_ = 0;
    extra_entries_ = 0;
    extra_parts_ = 0;
}

void RunTree::set_shared(size_t run, CapturePartRef&& part) {
    // When the top node is shared, the change is kept aside instead. Otherwise, or when it cannot
    // be kept aside, the pending changes go in first, so this newer part lands last and wins for
    // its run.
    if (top_ && top_->refs > 1 && patch(run, part)) return;
    if (patch_count_ > 0) fold();
    set_in_tree(run, std::move(part));
}

bool RunTree::patch(size_t run, CapturePartRef& part) {
    const CapturePartRef* slot = tree_slot(run);
    if (!slot) return false;  // a run the tree has no node for: its path is made
    // Runs kept aside stay sorted, so a scan finds the insertion point. A run already kept aside
    // is replaced in place and needs no free room.
    uint32_t i = 0;
    while (i < patch_count_ && patch_runs_[i] < run) ++i;
    const bool replaces = i < patch_count_ && patch_runs_[i] == run;
    if (!replaces && patch_count_ == kMaxPatches) return false;
    const CapturePart* was = replaces ? patch_parts_[i].get() : slot->get();
    const CapturePart* fresh = part.get();
    // The totals hold the difference from the tree: a new run compares with the tree part, a kept
    // run with its earlier change. Example: tree part of 3 entries, then 5, then an empty one
    // gives +2 then -5, so -3 entries and -1 part.
    extra_entries_ += static_cast<std::ptrdiff_t>(size_of(fresh)) -
                      static_cast<std::ptrdiff_t>(size_of(was));
    extra_parts_ +=
        static_cast<std::ptrdiff_t>(counted(fresh)) - static_cast<std::ptrdiff_t>(counted(was));
    if (!replaces) {
        // Shifts the later entries up one place to open slot i. The room check above keeps j below
        // kMaxPatches.
        for (uint32_t j = patch_count_; j > i; --j) {
            patch_runs_[j] = patch_runs_[j - 1];
            patch_parts_[j] = std::move(patch_parts_[j - 1]);
        }
        ++patch_count_;
        patch_runs_[i] = run;
    }
    patch_parts_[i] = std::move(part);
    return true;
}

void RunTree::fold() {
    const uint32_t count = patch_count_;
    // Emptied first because once the writes are done the tree holds every change and no difference
    // remains.
    patch_count_ = 0;
    extra_entries_ = 0;
    extra_parts_ = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CapturePartRef part = std::move(patch_parts_[i]);
        set_in_tree(patch_runs_[i], std::move(part));
    }
}

void RunTree::set_in_tree(size_t run, CapturePartRef&& part) {
    const CapturePartRef* slot = tree_slot(run);
    const CapturePart* old = slot ? slot->get() : nullptr;
    // Writing nothing over nothing builds no nodes.
    if (!old && !part) return;
    if (!top_) {
        top_ = CaptureNodeRef::adopt(CaptureNode::make(CaptureNode::kFan, 1));
    }
    // Grows the tree upward until the run fits. Each new top takes the old top as its first child
    // and starts with its totals.
    while (run >= CaptureNode::run_span(height()) && height() < kMaxHeight) {
        CaptureNode* higher = CaptureNode::make(CaptureNode::kFan, height() + 1);
        higher->entries = top_->entries;
        higher->parts = top_->parts;
        higher->installed_in = top_->installed_in;
        higher->node_slots()[0] = std::move(top_);
        top_ = CaptureNodeRef::adopt(higher);
    }
    const CapturePart* fresh = part.get();
    CaptureNode* n = &top_.own();
    for (uint32_t h = height();; --h) {
        // Every node on the path takes the same change. For example, replacing 3 entries with 5
        // adds 2 at each level.
        n->entries = n->entries + size_of(fresh) - size_of(old);
        n->parts = n->parts + counted(fresh) - counted(old);
        // The node vouches for its names' installation only while the new part does too.
        if (fresh && n->installed_in != fresh->installed_in) n->installed_in = 0;
        if (h == 1) {
            n->part_slots()[CaptureNode::run_digit(run, 0)] = std::move(part);
            return;
        }
        CaptureNodeRef& child = n->node_slots()[CaptureNode::run_digit(run, h - 1)];
        // Missing nodes on the path are made during the descent.
        if (!child) child = CaptureNodeRef::adopt(CaptureNode::make(CaptureNode::kFan, h - 1));
        n = &child.own();
    }
}

}  // namespace corvane
