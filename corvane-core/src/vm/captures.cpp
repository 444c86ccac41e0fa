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

// A frame's or the globals' runs when they hold a variable.
const RunTree* scope_runs(const RunTree* runs) {
    return runs && runs->parts() > 0 ? runs : nullptr;
}

// Calls `f` with the runs in scope that hold a variable, in capture order: every frame's
// (the first first), then the globals'.
template <class F>
void for_each_scope_tree(const Vm& vm, F&& f) {
    for (const CallFrame& frame : vm.frames) {
        if (const RunTree* t = scope_runs(frame.captures.runs())) f(*t);
    }
    if (const RunTree* t = scope_runs(&vm.global_capture_runs())) f(*t);
}

// Whether `cached` was made from exactly the trees and patches the scope has now.
bool same_scope(const CaptureNode* cached, const Vm& vm, size_t count, size_t patches) {
    if (!cached || cached->over_parts() || cached->capacity != count ||
        cached->patches != patches) {
        return false;
    }
    uint32_t k = 0;
    uint32_t p = 0;
    bool same = true;
    for_each_scope_tree(vm, [&](const RunTree& t) {
        same = same && cached->node_slots()[k].get() == t.top().get();
        for (uint32_t i = 0; same && i < t.patch_count(); ++i, ++p) {
            same = cached->patch_parts()[p].get() == t.patch_part(i).get() &&
                   cached->patch_keys()[p] == CaptureNode::patch_key(k, t.patch_run(i));
        }
        ++k;
    });
    return same;
}

// A node over the trees in scope with their patches. It vouches for the installation of
// the names below it when every tree and every patch vouches for the same.
CaptureNodeRef join_scope(const Vm& vm, size_t count, size_t patches) {
    CaptureNode* top = CaptureNode::make_patched(static_cast<uint32_t>(count),
                                                 static_cast<uint32_t>(patches), 2);
    uint32_t k = 0;
    uint32_t p = 0;
    uint32_t height = 2;
    bool first = true;
    auto vouch = [&](uint64_t epoch) {
        top->installed_in = first || top->installed_in == epoch ? epoch : 0;
        first = false;
    };
    for_each_scope_tree(vm, [&](const RunTree& t) {
        height = std::max(height, t.top()->height + 1u);
        top->entries += t.entries();
        top->parts += t.parts();
        vouch(t.top()->installed_in);
        top->node_slots()[k] = t.top();
        for (uint32_t i = 0; i < t.patch_count(); ++i, ++p) {
            const CapturePartRef& part = t.patch_part(i);
            if (part) vouch(part->installed_in);
            top->patch_parts()[p] = part;
            top->patch_keys()[p] = CaptureNode::patch_key(k, t.patch_run(i));
        }
        ++k;
    });
    top->height = static_cast<uint16_t>(height);
    return CaptureNodeRef::adopt(top);
}

// Up to this many parts in scope, a closure's list is one node over the parts themselves:
// copying a few references costs less than sharing the trees, and the trees, held by their
// frame alone, then change in place. Past it, the list is one node over the trees and
// their patches, whose cost does not grow with the number of parts.
constexpr size_t kFlatParts = 4;

// Past this many patches in scope, the trees take their patches in.
constexpr size_t kMaxScopePatches = 32;

// Appends the non-empty parts below `n` to `out` (the walk stops at the last of them).
void gather_parts(const CaptureNode& n, const CapturePartRef** out, size_t& count) {
    size_t left = n.parts;
    for (uint32_t i = 0; i < n.capacity && left > 0; ++i) {
        if (n.over_parts()) {
            const CapturePartRef& p = n.part_slots()[i];
            if (p && !p->entries.empty()) {
                --left;
                if (count < kFlatParts) out[count++] = &p;
            }
        } else if (const CaptureNodeRef& c = n.node_slots()[i]; c && c->parts > 0) {
            left -= c->parts;
            gather_parts(*c.get(), out, count);
        }
    }
}

// Appends the non-empty parts of the runs below `n` to `out`, the patches of `t` in place
// of their runs; `n` starts at run `first` and `next` is the next patch of `t` to meet.
void gather_runs(const CaptureNode& n, size_t first, const RunTree& t, uint32_t& next,
                 const CapturePartRef** out, size_t& count) {
    const size_t covered = n.over_parts() ? 1 : CaptureNode::run_span(n.height - 1u);
    for (uint32_t i = 0; i < n.capacity; ++i) {
        const size_t lo = first + i * covered;
        const bool patched_below = next < t.patch_count() && t.patch_run(next) >= lo &&
                                   t.patch_run(next) < lo + covered;
        if (n.over_parts()) {
            const CapturePartRef* p = patched_below ? &t.patch_part(next++) : &n.part_slots()[i];
            if (*p && !(*p)->entries.empty() && count < kFlatParts) out[count++] = p;
        } else if (const CaptureNodeRef& c = n.node_slots()[i]; c && (c->parts > 0 || patched_below)) {
            gather_runs(*c.get(), lo, t, next, out, count);
        }
    }
}

// The list over the parts of a small scope: the last one made in this frame when it holds
// the same parts.
CaptureList flat_scope(Vm& vm) {
    const CapturePartRef* parts[kFlatParts];
    size_t count = 0;
    for_each_scope_tree(vm, [&](const RunTree& t) {
        uint32_t next = 0;
        if (t.patch_count() == 0) {
            gather_parts(*t.top().get(), parts, count);
        } else {
            gather_runs(*t.top().get(), 0, t, next, parts, count);
        }
    });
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
    size_t patches = 0;
    const RunTree* only = nullptr;
    const auto add = [&](const RunTree& t) {
        if (t.parts() == 0) return;
        only = &t;
        ++count;
        parts += t.parts();
        patches += t.patch_count();
    };
    for (CallFrame& frame : vm.frames) {
        work += refresh_frame(vm, frame);
        add(frame.captures.get().runs);
    }
    work += vm.refresh_global_captures();
    add(vm.global_capture_runs());
    if (patches > kMaxScopePatches) {
        // Many frames with patches (deep recursion): the trees take them in.
        for (CallFrame& frame : vm.frames) frame.captures.get().runs.fold();
        vm.global_capture_runs().fold();
        patches = 0;
    }
    CaptureList list;
    if (count == 0) {
        // nothing in scope
    } else if (parts <= kFlatParts) {
        list = flat_scope(vm);
    } else if (count == 1 && patches == 0) {
        list = CaptureList(only->top());
    } else {
        CaptureNodeRef& cached = vm.frames.back().captures.get().scope;
        if (!same_scope(cached.get(), vm, count, patches)) {
            cached = join_scope(vm, count, patches);
        }
        list = CaptureList(cached);
    }
#ifdef CORVANE_CHECK_CAPTURES
    check_against_direct_build(vm, list);
#endif
    return list;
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

size_t install_patched(GlobalMap& globals, const CaptureNode& top, uint64_t epoch);

// The recursion is as deep as the tree is high (a few levels).
size_t install_captured(GlobalMap& globals, const CaptureNode* top, uint64_t epoch) {
    if (!top || top->installed_in == epoch) return 0;
    if (top->patches > 0) return install_patched(globals, *top, epoch);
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

namespace {

// Installs the runs below `n`, tree `tree` of the patched top `top` starting at run `first`,
// with the patches of `top` from `next` on in place of their runs. A node with no patched
// run below it is installed (and marked) as any other; one with a patched run below is not
// marked, since the names of the run it holds were not installed.
size_t install_runs(GlobalMap& globals, const CaptureNode* n, size_t first, uint32_t tree,
                    const CaptureNode& top, uint32_t& next, uint64_t epoch) {
    if (!n) return 0;
    const auto patched_below = [&](size_t lo, size_t covered) {
        if (next == top.patches) return false;
        const uint64_t key = top.patch_keys()[next];
        const size_t run = CaptureNode::patch_run(key);
        return CaptureNode::patch_tree(key) == tree && run >= lo && run < lo + covered;
    };
    if (!patched_below(first, CaptureNode::run_span(n->height))) {
        return install_captured(globals, n, epoch);
    }
    size_t work = 0;
    const size_t covered = n->over_parts() ? 1 : CaptureNode::run_span(n->height - 1u);
    for (uint32_t i = 0; i < n->capacity; ++i) {
        const size_t lo = first + i * covered;
        if (!n->over_parts()) {
            work += install_runs(globals, n->node_slots()[i].get(), lo, tree, top, next, epoch);
            continue;
        }
        const CapturePart* p =
            patched_below(lo, 1) ? top.patch_parts()[next++].get() : n->part_slots()[i].get();
        if (p) work += install_part(globals, *p, epoch);
    }
    return work;
}

}  // namespace

size_t install_patched(GlobalMap& globals, const CaptureNode& top, uint64_t epoch) {
    size_t work = 0;
    uint32_t next = 0;
    for (uint32_t k = 0; k < top.capacity; ++k) {
        work += install_runs(globals, top.node_slots()[k].get(), 0, k, top, next, epoch);
    }
    top.installed_in = epoch;
    return work;
}

}  // namespace corvane
