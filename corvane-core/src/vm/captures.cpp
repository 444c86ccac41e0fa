#include "vm/captures.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "vm/generators.h"
#include "vm/vm.h"

namespace corvane {

namespace {

constexpr size_t kRun = FrameCaptures::kRun;

bool same_entry(const CaptureList::Entry& e, const Str& name, const Value& value) {
    return e.first.data() == name.data() && e.second.same_bits(value);
}

// A part holding the slots [lo, hi) of `locals` that hold a value; `old` is kept when it
// holds exactly those already.
CapturePartRef local_run(const CapturePartRef& old, const std::vector<Str>& names,
                         const std::vector<Value>& locals, size_t lo, size_t hi) {
    size_t count = 0;
    bool same = true;
    bool same_names = true;
    for (size_t i = lo; i < hi; ++i) {
        if (locals[i].is_undefined()) continue;
        const bool in_old = old && count < old->entries.size();
        same_names = same_names && in_old && old->entries[count].first.data() == names[i].data();
        same = same && in_old && same_entry(old->entries[count], names[i], locals[i]);
        ++count;
    }
    const size_t old_count = old ? old->entries.size() : 0;
    if (same && old_count == count) return old;
    if (count == 0) return {};
    CapturePart* part = CapturePart::make(count);
    for (size_t i = lo; i < hi; ++i) {
        if (!locals[i].is_undefined()) part->entries.emplace_back(names[i], locals[i]);
    }
    // Installing cares only for the names: the same names are as installed as before.
    if (same_names && old_count == count) part->installed_in = old->installed_in;
    return CapturePartRef::adopt(part);
}

// Builds run `r` of a frame's locals anew (none past the end); returns the slots read.
size_t refresh_run_of_frame(const std::vector<Str>& names, const std::vector<Value>& locals,
                            size_t n, FrameCaptures& fc, size_t r) {
    const CapturePartRef* slot = fc.runs.get(r);
    const CapturePart* before = slot ? slot->get() : nullptr;
    const size_t lo = r * kRun;
    if (lo >= n) {
        if (before) fc.runs.set(r, CapturePartRef());
        return 0;
    }
    const size_t hi = std::min(n, lo + kRun);
    CapturePartRef old = slot ? *slot : CapturePartRef();
    CapturePartRef fresh = local_run(old, names, locals, lo, hi);
    if (fresh.get() != before) fc.runs.set(r, std::move(fresh));
    return hi - lo;
}

// Marks the runs [from, to) as written.
void mark_runs(FrameCaptures& fc, size_t from, size_t to) {
    for (size_t r = from; r < to; ++r) fc.note_write(r * kRun);
}

// Brings a frame's parts up to date with its locals; returns the number of slots read.
size_t refresh_frame(const Vm& vm, CallFrame& frame) {
    FrameCaptures& fc = frame.captures.get();
    const std::vector<Str>& names = vm.local_names_of(frame);
    const std::vector<Value>& locals = frame.locals;
    const size_t n = std::min(names.size(), locals.size());
    if (n != fc.slots) {
        // The run that held the old end and every run up to the new end change.
        const size_t lo = std::min(n, fc.slots) / kRun;
        const size_t hi = (std::max(n, fc.slots) + kRun - 1) / kRun;
        if (!fc.all_dirty) mark_runs(fc, lo, hi);
        fc.slots = n;
    }
    size_t work = 0;
    if (fc.all_dirty) {
        fc.runs.clear();
        for (size_t r = 0; r * kRun < n; ++r) work += refresh_run_of_frame(names, locals, n, fc, r);
        fc.all_dirty = false;
        fc.dirty = 0;
        if (fc.far) {
            for (size_t w = fc.far->lo; w < fc.far->hi; ++w) fc.far->words[w] = 0;
            fc.far->lo = fc.far->hi = fc.far->last = 0;
        }
        return work;
    }
    for (uint64_t bits = fc.dirty; bits != 0; bits &= bits - 1) {
        work +=
            refresh_run_of_frame(names, locals, n, fc, static_cast<size_t>(std::countr_zero(bits)));
    }
    fc.dirty = 0;
    if (!fc.far) return work;
    FrameCaptures::FarMarks& m = *fc.far;
    for (size_t w = m.lo; w < m.hi; ++w) {
        for (uint64_t bits = std::exchange(m.words[w], 0); bits != 0; bits &= bits - 1) {
            const size_t r =
                FrameCaptures::kNearRuns + w * 64 + static_cast<size_t>(std::countr_zero(bits));
            work += refresh_run_of_frame(names, locals, n, fc, r);
        }
    }
    m.lo = m.hi = m.last = 0;
    return work;
}

#ifdef CORVANE_CHECK_CAPTURES
// The list built directly from the machine, entry by entry: every shared list must read
// exactly as this one.
void check_against_direct_build(const Vm& vm, const CaptureList& list) {
    std::vector<std::pair<const Str*, const Value*>> direct;
    for (const CallFrame& frame : vm.frames) {
        const std::vector<Str>& names = vm.local_names_of(frame);
        size_t n = std::min(names.size(), frame.locals.size());
        for (size_t i = 0; i < n; ++i) {
            if (!frame.locals[i].is_undefined()) direct.emplace_back(&names[i], &frame.locals[i]);
        }
    }
    for (const auto& [name, value] : vm.globals) {
        if (!is_uncaptured_global(name)) direct.emplace_back(&name, &value);
    }
    bool same = direct.size() == list.size();
    size_t i = 0;
    for (auto it = list.begin(); same && it != list.end(); ++it, ++i) {
        same =
            it->first.view() == direct[i].first->view() && it->second.same_bits(*direct[i].second);
    }
    if (!same) {
        std::fprintf(stderr,
                     "captured list differs from the scope at entry %zu of %zu (%zu expected)\n", i,
                     list.size(), direct.size());
        std::abort();
    }
}
#endif

}  // namespace

bool is_uncaptured_global(std::string_view n) {
    if (n == "Math" || n == "JSON" || n == "Object" || n == "console" || n == "Array") return true;
    // A generator's live state is machine state: a captured copy would bring a finished
    // or running generator back when the closure is called.
    return is_generator_key(n);
}

namespace {

// The captured global at or after `it`.
GlobalMap::const_iterator captured_from(const GlobalMap& globals, GlobalMap::const_iterator it) {
    while (it != globals.end() && is_uncaptured_global(it->first)) ++it;
    return it;
}

// Compares run `part` with the captured globals from `start` on and replaces it by a fresh
// part when any differs. The names are the same as when the part was built; false if the
// map ends early all the same (the caller then rebuilds every run).
bool refresh_run(const GlobalMap& globals, GlobalMap::const_iterator start, CapturePartRef& part) {
    auto it = start;
    bool same = true;
    for (const auto& e : part->entries) {
        it = captured_from(globals, it);
        if (it == globals.end()) return false;
        same = same && same_entry(e, it->first, it->second);
        ++it;
    }
    if (same) return true;
    CapturePart* fresh = CapturePart::make(part->entries.size());
    for (it = start; fresh->entries.size() < part->entries.size(); ++it) {
        it = captured_from(globals, it);
        fresh->entries.emplace_back(it->first, it->second);
    }
    fresh->installed_in = part->installed_in;  // the same names
    part = CapturePartRef::adopt(fresh);
    return true;
}

// Brings run `r` of the globals up to date in the tree; false as refresh_run.
bool refresh_global_run(const GlobalMap& globals, GlobalMap::const_iterator start, RunTree& runs,
                        size_t r) {
    const CapturePartRef* slot = runs.get(r);
    if (!slot || !*slot) return false;
    CapturePartRef part = *slot;
    const CapturePart* before = part.get();
    if (!refresh_run(globals, start, part)) return false;
    if (part.get() != before) runs.set(r, std::move(part));
    return true;
}

}  // namespace

void Vm::rebuild_global_captures() {
    GlobalCaptures& gc = global_captures_;
    gc.runs.clear();
    gc.run_starts.clear();
    gc.run_of.clear();
    CapturePart* run = nullptr;
    size_t count = 0;
    for (auto it = captured_from(globals, globals.begin()); it != globals.end();
         it = captured_from(globals, std::next(it))) {
        if (!run) {
            run = CapturePart::make(kRun);
            gc.run_starts.push_back(it);
        }
        run->entries.emplace_back(it->first, it->second);
        gc.run_of.emplace(&it->second, static_cast<uint32_t>(count));
        if (run->entries.size() == kRun) {
            gc.runs.set(count++, CapturePartRef::adopt(run));
            run = nullptr;
        }
    }
    if (run) gc.runs.set(count++, CapturePartRef::adopt(run));
    gc.run_count = count;
    gc.valid = true;
    gc.erasures = global_erasures_;
    gc.size = globals.size();
}

size_t Vm::refresh_global_captures() {
    GlobalCaptures& gc = global_captures_;
    size_t work = 0;
    if (!gc.valid || gc.erasures != global_erasures_ || gc.size != globals.size()) {
        // A global was added or removed, which may reorder the map: every run anew.
        rebuild_global_captures();
        work = globals.size();
    } else if (globals_written_overflow_) {
        bool intact = true;
        for (size_t r = 0; intact && r < gc.run_count; ++r) {
            intact = refresh_global_run(globals, gc.run_starts[r], gc.runs, r);
        }
        if (!intact) rebuild_global_captures();
        work = globals.size();
    } else {
        // Only the runs holding a global written since.
        bool intact = true;
        for (const Value* slot : globals_written_) {
            auto found = gc.run_of.find(slot);
            if (found == gc.run_of.end()) continue;  // a global that is not captured
            const uint32_t r = found->second;
            intact = intact && refresh_global_run(globals, gc.run_starts[r], gc.runs, r);
            work += kRun;
        }
        if (!intact) rebuild_global_captures();
    }
    globals_written_.clear();
    globals_written_overflow_ = false;
    return work;
}

namespace {

// The top of a frame's or the globals' tree when it holds a variable.
const CaptureNode* scope_part(const CaptureNodeRef& top) {
    return top && top->parts > 0 ? top.get() : nullptr;
}

// Whether `cached` was made from exactly the trees the scope has now.
bool same_scope(const CaptureNode* cached, const Vm& vm, const CaptureNode* globals, size_t count) {
    if (!cached || cached->over_parts() || cached->capacity != count) return false;
    size_t k = 0;
    for (const CallFrame& frame : vm.frames) {
        if (const CaptureNode* t = scope_part(frame.captures.top())) {
            if (cached->node_slots()[k++].get() != t) return false;
        }
    }
    return !globals || cached->node_slots()[k].get() == globals;
}

// A node over the given trees. It vouches for the installation of the names below it when
// every tree vouches for the same.
CaptureNodeRef join_scope(const Vm& vm, const CaptureNodeRef& globals, size_t count) {
    CaptureNode* top = CaptureNode::make(static_cast<uint32_t>(count), 2);
    size_t k = 0;
    bool first = true;
    auto add = [&](const CaptureNodeRef& t) {
        top->height = std::max(top->height, t->height + 1);
        top->entries += t->entries;
        top->parts += t->parts;
        top->installed_in = first || top->installed_in == t->installed_in ? t->installed_in : 0;
        first = false;
        top->node_slots()[k++] = t;
    };
    for (const CallFrame& frame : vm.frames) {
        if (scope_part(frame.captures.top())) add(frame.captures.top());
    }
    if (scope_part(globals)) add(globals);
    return CaptureNodeRef::adopt(top);
}

}  // namespace

namespace {

// Up to this many parts in scope, a closure's list is one node over the parts themselves:
// copying a few references costs less than sharing the trees, and the trees, held by their
// frame alone, then change in place.
constexpr size_t kFlatParts = 16;

// Appends the non-empty parts below `n` to `out`.
void gather_parts(const CaptureNode& n, const CapturePartRef** out, size_t& count) {
    for (uint32_t i = 0; i < n.capacity; ++i) {
        if (n.over_parts()) {
            const CapturePartRef& p = n.part_slots()[i];
            if (p && !p->entries.empty() && count < kFlatParts) out[count++] = &p;
        } else if (const CaptureNodeRef& c = n.node_slots()[i]; c && c->parts > 0) {
            gather_parts(*c.get(), out, count);
        }
    }
}

// The list over the parts of a small scope: the last one made in this frame when it holds
// the same parts.
CaptureList flat_scope(Vm& vm, const CaptureNodeRef& globals) {
    const CapturePartRef* parts[kFlatParts];
    size_t count = 0;
    for (const CallFrame& frame : vm.frames) {
        if (const CaptureNode* t = scope_part(frame.captures.top())) gather_parts(*t, parts, count);
    }
    if (const CaptureNode* t = scope_part(globals)) gather_parts(*t, parts, count);
    const size_t total = count;
    CaptureNodeRef& cached = vm.frames.back().captures.get().scope;
    bool same = cached && cached->over_parts() && cached->capacity == total;
    for (size_t i = 0; same && i < total; ++i)
        same = cached->part_slots()[i].get() == parts[i]->get();
    if (!same) {
        cached = CaptureNodeRef::over_parts(parts, total);
    }
    return CaptureList(cached);
}

}  // namespace

CaptureList capture_scope(Vm& vm, size_t& work) {
    work = 0;
    size_t count = 0;
    size_t parts = 0;
    const CaptureNodeRef* only = nullptr;
    for (CallFrame& frame : vm.frames) {
        work += refresh_frame(vm, frame);
        if (const CaptureNode* t = scope_part(frame.captures.top())) {
            only = &frame.captures.top();
            ++count;
            parts += t->parts;
        }
    }
    work += vm.refresh_global_captures();
    const CaptureNodeRef& globals = vm.global_capture_top();
    if (const CaptureNode* t = scope_part(globals)) {
        only = &globals;
        ++count;
        parts += t->parts;
    }
    CaptureList list;
    if (count == 0) {
        // nothing in scope
    } else if (parts <= kFlatParts) {
        list = flat_scope(vm, globals);
    } else if (count == 1) {
        list = CaptureList(*only);
    } else {
        CaptureNodeRef& cached = vm.frames.back().captures.get().scope;
        if (!same_scope(cached.get(), vm, scope_part(globals), count)) {
            cached = join_scope(vm, globals, count);
        }
        list = CaptureList(cached);
    }
#ifdef CORVANE_CHECK_CAPTURES
    check_against_direct_build(vm, list);
#endif
    return list;
}

// ---------------------------------------------------------------------------
// Runs of parts under a tree

namespace {

constexpr uint32_t kFanBits = 3;
static_assert(CaptureNode::kFan == 1u << kFanBits);
constexpr uint32_t kMaxHeight = 12;  // 8^12 runs: far beyond any machine

size_t span(uint32_t height) {
    return size_t{1} << (kFanBits * height);
}

size_t digit(size_t run, uint32_t level) {
    return (run >> (kFanBits * level)) & (CaptureNode::kFan - 1);
}

}  // namespace

const CapturePartRef* RunTree::get(size_t run) const {
    if (!top_ || run >= span(height())) return nullptr;
    const CaptureNode* n = top_.get();
    for (uint32_t h = height(); h > 1; --h) {
        n = n->node_slots()[digit(run, h - 1)].get();
        if (!n) return nullptr;
    }
    return &n->part_slots()[digit(run, 0)];
}

void RunTree::set(size_t run, CapturePartRef part) {
    const CapturePartRef* slot = get(run);
    const CapturePart* old = slot ? slot->get() : nullptr;
    if (!old && !part) return;
    if (!top_) {
        top_ = CaptureNodeRef::adopt(CaptureNode::make(CaptureNode::kFan, 1));
    }
    while (run >= span(height()) && height() < kMaxHeight) {
        CaptureNode* higher = CaptureNode::make(CaptureNode::kFan, height() + 1);
        higher->entries = top_->entries;
        higher->parts = top_->parts;
        higher->installed_in = top_->installed_in;
        higher->node_slots()[0] = std::move(top_);
        top_ = CaptureNodeRef::adopt(higher);
    }
    const auto size_of = [](const CapturePart* p) { return p ? p->entries.size() : 0; };
    const auto counted = [](const CapturePart* p) -> size_t {
        return p && !p->entries.empty() ? 1 : 0;
    };
    const CapturePart* fresh = part.get();
    CaptureNode* n = &top_.own();
    for (uint32_t h = height();; --h) {
        n->entries = n->entries + size_of(fresh) - size_of(old);
        n->parts = n->parts + counted(fresh) - counted(old);
        // The node vouches for its names' installation only while the new part does too.
        if (fresh && n->installed_in != fresh->installed_in) n->installed_in = 0;
        if (h == 1) {
            n->part_slots()[digit(run, 0)] = std::move(part);
            return;
        }
        CaptureNodeRef& child = n->node_slots()[digit(run, h - 1)];
        if (!child) child = CaptureNodeRef::adopt(CaptureNode::make(CaptureNode::kFan, h - 1));
        n = &child.own();
    }
}

void FrameCaptures::note_far_write(size_t run) {
    far.make();
    FarMarks& m = *far;
    const size_t bit = run - kNearRuns;
    const size_t word = bit / 64;
    if (m.words.size() <= word) m.words.resize(word + 1);
    m.words[word] |= uint64_t{1} << (bit % 64);
    m.last = static_cast<uint32_t>(run);
    const auto w = static_cast<uint32_t>(word);
    if (m.lo >= m.hi) {
        m.lo = w;
        m.hi = w + 1;
    } else {
        m.lo = std::min(m.lo, w);
        m.hi = std::max(m.hi, w + 1);
    }
}

namespace {

size_t install_part(GlobalMap& globals, const CapturePart& part, uint64_t epoch) {
    if (part.installed_in == epoch) return 0;
    for (const auto& [name, value] : part.entries) globals.try_emplace(name, value);
    part.installed_in = epoch;
    return part.entries.size();
}

}  // namespace

// The recursion is as deep as the tree is high (a few levels).
size_t install_captured(GlobalMap& globals, const CaptureNode* top, uint64_t epoch) {
    if (!top || top->installed_in == epoch) return 0;
    size_t work = 0;
    for (uint32_t i = 0; i < top->capacity; ++i) {
        if (top->over_parts()) {
            if (const CapturePart* p = top->part_slots()[i].get())
                work += install_part(globals, *p, epoch);
        } else {
            work += install_captured(globals, top->node_slots()[i].get(), epoch);
        }
    }
    top->installed_in = epoch;
    return work;
}

}  // namespace corvane
