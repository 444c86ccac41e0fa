#include "vm/captures.h"

#include <cstdio>
#include <cstdlib>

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

// Brings a frame's parts up to date with its locals; returns the number of slots read.
size_t refresh_frame(const Vm& vm, CallFrame& frame) {
    FrameCaptures& fc = frame.captures;
    const std::vector<Str>& names = vm.local_names_of(frame);
    const size_t n = std::min(names.size(), frame.locals.size());
    if (n != fc.slots) {
        // The run that held the old end and every run after it change.
        const size_t from = std::min<size_t>(std::min(n, fc.slots) / kRun, 63);
        fc.dirty |= ~((uint64_t{1} << from) - 1);
        fc.parts.resize((n + kRun - 1) / kRun);
        fc.slots = n;
    }
    if (fc.dirty == 0) return 0;
    size_t work = 0;
    for (size_t r = 0; r < fc.parts.size(); ++r) {
        if (!fc.is_dirty(r)) continue;
        const size_t lo = r * kRun;
        const size_t hi = std::min(n, lo + kRun);
        fc.parts[r] = local_run(fc.parts[r], names, frame.locals, lo, hi);
        work += hi - lo;
    }
    fc.dirty = 0;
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

}  // namespace

void Vm::rebuild_global_captures() {
    GlobalCaptures& gc = global_captures_;
    gc.parts.clear();
    gc.run_starts.clear();
    gc.run_of.clear();
    CapturePart* run = nullptr;
    for (auto it = captured_from(globals, globals.begin()); it != globals.end();
         it = captured_from(globals, std::next(it))) {
        if (!run) {
            run = CapturePart::make(kRun);
            gc.run_starts.push_back(it);
        }
        run->entries.emplace_back(it->first, it->second);
        gc.run_of.emplace(&it->second, static_cast<uint32_t>(gc.parts.size()));
        if (run->entries.size() == kRun) {
            gc.parts.push_back(CapturePartRef::adopt(run));
            run = nullptr;
        }
    }
    if (run) gc.parts.push_back(CapturePartRef::adopt(run));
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
        for (size_t r = 0; intact && r < gc.parts.size(); ++r) {
            intact = refresh_run(globals, gc.run_starts[r], gc.parts[r]);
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
            intact = intact && refresh_run(globals, gc.run_starts[r], gc.parts[r]);
            work += kRun;
        }
        if (!intact) rebuild_global_captures();
    }
    globals_written_.clear();
    globals_written_overflow_ = false;
    return work;
}

CaptureList capture_scope(Vm& vm, size_t& work) {
    work = 0;
    size_t count = 0;
    for (CallFrame& frame : vm.frames) {
        work += refresh_frame(vm, frame);
        count += frame.captures.parts.size();
    }
    work += vm.refresh_global_captures();
    const std::vector<CapturePartRef>& global_parts = vm.global_capture_parts();
    CaptureList list;
    list.reserve_parts(count + global_parts.size());
    for (const CallFrame& frame : vm.frames) {
        for (const CapturePartRef& part : frame.captures.parts) list.append_part(part);
    }
    for (const CapturePartRef& part : global_parts) list.append_part(part);
#ifdef CORVANE_CHECK_CAPTURES
    check_against_direct_build(vm, list);
#endif
    return list;
}

}  // namespace corvane
