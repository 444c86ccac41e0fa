// Writes in place into values that are about to be stored back where they came from.
//
// Values are copy-on-write: `xs[i] = v` loads a copy of `xs` (sharing its cell with the
// variable), writes into the copy and stores it back. The write would clone the whole
// array because the variable still holds the cell. When the instructions that follow store
// the result straight back into that variable (or into the property of a variable it was
// read from, as in `o.a[i] = v` and `this.items[i] = v`), nothing can observe the old
// value in between, so the variable's reference is dropped first and the write happens in
// the cell itself. The release happens only when the rest of the sequence up to the store
// cannot fail (its allocation events fit in the budget), so a caught error never sees a
// variable or property emptied by it.
#include "vm/exec.h"

namespace corvane {

namespace {

// The variable that a load or store instruction names: a local slot of the current frame,
// a global, or the innermost `this`.
struct Target {
    enum class Kind : uint8_t { None, Local, Global, This };
    Kind kind = Kind::None;
    size_t slot = 0;
    const Str* name = nullptr;
    bool operator==(const Target& o) const {
        if (kind != o.kind) return false;
        if (kind == Kind::Local) return slot == o.slot;
        if (kind == Kind::Global) return *name == *o.name;
        return true;
    }
};

Target store_target(const Instruction& ins) {
    switch (ins.op()) {
        case Op::StoreLocal:
            return {Target::Kind::Local, ins.as<ins::StoreLocal>().slot, nullptr};
        case Op::StoreGlobal:
            return {Target::Kind::Global, 0, &ins.as<ins::StoreGlobal>().name};
        case Op::StoreThis:
            return {Target::Kind::This, 0, nullptr};
        default:
            return {};
    }
}

Target load_target(const Instruction& ins) {
    switch (ins.op()) {
        case Op::LoadLocal:
            return {Target::Kind::Local, ins.as<ins::LoadLocal>().slot, nullptr};
        case Op::LoadGlobal:
            return {Target::Kind::Global, 0, &ins.as<ins::LoadGlobal>().name};
        case Op::LoadThis:
            return {Target::Kind::This, 0, nullptr};
        default:
            return {};
    }
}

// The value the target currently holds, or null when it does not exist.
Value* target_value(Vm& vm, const Target& t) {
    switch (t.kind) {
        case Target::Kind::Local: {
            CallFrame& frame = vm.frames.back();
            if (t.slot >= frame.locals.size()) return nullptr;
            frame.captures.note_write(t.slot);
            return &frame.locals[t.slot];
        }
        case Target::Kind::Global: {
            auto it = vm.globals.find(*t.name);
            if (it == vm.globals.end()) return nullptr;
            vm.note_global_write(&it->second);
            return &it->second;
        }
        case Target::Kind::This: {
            std::optional<size_t> f = innermost_this_frame(vm);
            return f ? &*vm.frames[*f].this_value : nullptr;
        }
        default:
            return nullptr;
    }
}

}  // namespace

void release_store_target(Vm& vm, const Value& container, size_t pending_events) {
    if (container.ref_count() < 2) return;
    CallFrame& frame = vm.frames.back();
    const std::vector<Instruction>& code = vm.code_of(frame);
    size_t ip = frame.ip;
    if (ip >= code.size()) return;
    // An assignment used as a statement keeps a copy of its value (`s += x` is ... Add,
    // Dup, StoreLocal s, Pop): the copy shares the result, not the old value.
    if (code[ip].op() == Op::Dup) {
        ++ip;
        ++pending_events;
        if (ip >= code.size()) return;
    }
    // The result goes straight into a variable: `xs[i] = v`, `s += x`.
    if (Target t = store_target(code[ip]); t.kind != Target::Kind::None) {
        if (!vm.allocations_left(pending_events)) return;
        Value* held = target_value(vm, t);
        if (held && held->same_cell(container)) *held = Value();
        return;
    }
    // The result becomes a property of a variable that is stored back right away:
    // `o.a[i] = v`, `this.items[i] = v`, `o.s += x` (load X, SetProperty name, store X).
    if (ip + 2 >= code.size() || code[ip + 1].op() != Op::SetProperty) return;
    Target t = load_target(code[ip]);
    if (t.kind == Target::Kind::None || !(store_target(code[ip + 2]) == t)) return;
    // The load pushes one value and SetProperty counts one event.
    if (!vm.allocations_left(pending_events + 2)) return;
    Value* held = target_value(vm, t);
    if (!held || !held->is_object()) return;
    const Str& name = code[ip + 1].as<ins::SetProperty>().name;
    const Value* property = held->as_object().find(name);
    if (!property || !property->same_cell(container)) return;
    if (Value* slot = held->object_mut().find_mut(name)) *slot = Value();
}

}  // namespace corvane
