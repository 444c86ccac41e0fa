// GCC 12 reports a false "may be used uninitialized" for moves of the outcome variant
// (its vector member) when the sanitizers are enabled.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "vm/dispatch.h"


#include <array>
#include <string>

#include "value_convert.h"
#include "vm/exec.h"
#include "vm/operators.h"

namespace corvane {

namespace {

using Outcome = Result<bool>;

// Turns a step's Result<void> into the loop's Outcome: its error passes through, and success gives
// false, which means keep running. True is kept for steps that stop the run with `out` filled in.
Outcome done(Result<void> r) {
    if (!r) return fail(r.error());
    return false;
}

// A jump only sets the current frame's ip. The jump target becomes the next instruction, and false
// keeps the loop going.
Outcome jump_to(Vm& vm, size_t target) {
    vm.frames.back().ip = target;
    return false;
}

// `a + b` with a String on the left, appended in place when the left text is held only by
// the operand stack, or also by the variable (or property) that the next instructions
// overwrite with the result (`s += x`, `s = s + x`, `this.s += x`). Returns false, having
// changed nothing, when the general path must run: another holder, a marked operand, the
// length limit or the allocation limit about to be passed.
bool append_in_place(Vm& vm) {
    // The caller has already checked that the stack holds at least two values. `a` is the left
    // operand, one below the top, and `b` is the right operand on top.
    const size_t n = vm.stack.size();
    Value& a = vm.stack[n - 2];
    const Value& b = vm.stack[n - 1];
    // A marked operand, a non-String left side, or an exhausted allocation budget sends the work
    // to binary_op. There, `a + b` builds a new value instead.
    if (!a.is_string() || !vm.unmarked_from(n - 2) || !vm.allocations_left(1)) return false;
    // The release below drops at most one holder (the variable stored to next).
    if (a.ref_count() > 2) return false;
    // Room is what the left text may still grow by. For a left text of 10 bytes, the right side's
    // text may add at most kMaxStringBytes - 10 bytes.
    const size_t room = kMaxStringBytes - a.as_str_view().size();
    std::optional<std::string> converted;
    std::array<char, 24> digits;
    std::string_view tail;
    // When plain_text can give `b`'s text directly, using `digits` as scratch, nothing is
    // converted. Otherwise to_js_string_limited converts `b` within `room`, and no result sends
    // the work to the general path.
    if (auto plain = plain_text(b, digits)) {
        tail = *plain;
    } else {
        converted = to_js_string_limited(b, room);
        if (!converted) return false;
        tail = *converted;
    }
    // This check covers the plain text, which was not limited by `room` as it was read.
    if (tail.size() > room) return false;
    // A larger cell must fit the memory limit; else the general path decides.
    if (const size_t grow = a.string_grown_bytes(tail.size()); grow && !vm.memory.fits(grow)) return false;
    // This drops the store target's hold on the text so that the stack's copy can become the only
    // holder.
    release_store_target(vm, a, 1);
    // The text is changed in place only when the stack's copy is its sole holder. Any other holder
    // would see the change.
    if (a.ref_count() != 1) return false;
    a.append_to_unique_string(tail);
    ++vm.allocation_count;
    // Dropping `b` leaves the grown `a` on top as the result of `a + b`.
    vm.truncate_stack(n - 1);
    return true;
}

// Pops the right operand first because it sits on top. For `x - y`, y is popped into `b` and then
// x into `a`. The result is pushed in their place.
Outcome binary(Vm& vm, Op op) {
    if (vm.stack.size() < 2) return fail(CorvaneError::runtime_error("stack underflow"));
    // A String concatenation that can grow its left text in place skips the copy that binary_op
    // would make.
    if (op == Op::Add && append_in_place(vm)) return false;
    Value b = std::move(vm.stack.back());
    vm.truncate_stack(vm.stack.size() - 1);
    Value a = std::move(vm.stack.back());
    vm.truncate_stack(vm.stack.size() - 1);
    auto r = binary_op(op, a, b);
    if (!r) return fail(r.error());
    return done(vm.push(std::move(*r)));
}

// Pops one operand and pushes the operator's result. A pop failure is returned as the error.
Outcome unary(Vm& vm, Op op) {
    auto a = vm.pop();
    if (!a) return fail(a.error());
    return done(vm.push(unary_op(op, *a)));
}

// The return value is the top of the stack only when the frame pushed something above its
// stack_base. Otherwise the frame returns undefined.
Outcome do_return(Vm& vm, VmOutcome& out) {
    CallFrame& frame = vm.frames.back();
    Value value;
    if (vm.stack.size() > frame.stack_base) {
        value = std::move(vm.stack.back());
        vm.truncate_stack(vm.stack.size() - 1);
    }
    // Returning from the outermost frame ends the whole run. `out` carries the value, and true
    // stops the loop.
    if (vm.frames.size() == 1) {
        out = VmComplete{std::move(value)};
        return true;
    }
    // Any other return hands the value to finish_frame, which resumes the caller.
    return done(vm.finish_frame(std::move(value)));
}

// Checks that the name is registered before taking any arguments, so an unknown name fails with
// the stack unchanged.
Outcome call_external(Vm& vm, const ins::CallExternal& ce, VmOutcome& out) {
    if (!vm.external_functions.contains(std::string(ce.name.view()))) {
        return fail(CorvaneError::unknown_external_function(ce.name.str()));
    }
    auto args = take_list_entries(vm, ce.argc);
    if (!args) return fail(args.error());
    // A nested run cannot be suspended. The error message names a generator or an array callback,
    // following the innermost nested run.
    if (vm.nested_depth() > 0) {
        return fail(CorvaneError::runtime_error(vm.innermost_nested() == NestedRun::Generator
                                                    ? "cannot suspend inside a generator"
                                                    : "cannot suspend inside array callback"));
    }
    // After a suspension, no earlier load is treated as the source of the next value.
    vm.last_load_source.reset();
    auto outcome = suspend_for_external(vm, ce.name, std::move(*args));
    if (!outcome) return fail(outcome.error());
    // Suspension hands `out` to the host, and true stops the loop until the host resumes it.
    out = std::move(*outcome);
    return true;
}

}  // namespace

// Runs one declared instruction. It returns true when the run stops with `out` set, false to go on
// to the next instruction, and an error for a failure.
Outcome dispatch(Vm& vm, const Instruction& instruction, VmOutcome& out) {
    const InstructionVariant& node = instruction.node;
    switch (instruction.op()) {
        case Op::PushConst: {
            const Constant& c = std::get_if<ins::PushConst>(&node)->value;
            Value v;
            // The constant's alternative index picks the value: 0 leaves `v` undefined, 1 is null,
            // 2 is a boolean, 3 is an Int, 4 is a Number, and any other index is a String.
            switch (c.value.index()) {
                case 0: break;
                case 1: v = Value::null(); break;
                case 2: v = Value::boolean(std::get<bool>(c.value)); break;
                case 3: v = Value::integer(std::get<int64_t>(c.value)); break;
                case 4: v = Value::number(std::get<double>(c.value)); break;
                default: v = Value::string(std::get<Str>(c.value)); break;
            }
            return done(vm.push(std::move(v)));
        }
        case Op::Pop: {
            auto v = vm.pop();
            if (!v) return fail(v.error());
            return false;
        }
        case Op::Dup: {
            auto top = vm.peek();
            if (!top) return fail(top.error());
            // The copy is taken before the push, since a push may move the stack and leave `*top`
            // dangling.
            Value copy = **top;
            return done(vm.push(std::move(copy)));
        }
        case Op::LoadLocal: {
            size_t slot = std::get_if<ins::LoadLocal>(&node)->slot;
            CallFrame& frame = vm.frames.back();
            // A slot past the frame's locals reads as undefined rather than failing. The dense
            // entries read a local the same way.
            Value v = slot < frame.locals.size() ? frame.locals[slot] : Value();
            if (auto ok = vm.push(std::move(v)); !ok) return fail(ok.error());
            vm.last_load_source.set_local(vm.frames.size() - 1, slot);
            return false;
        }
        case Op::StoreLocal: {
            size_t slot = std::get_if<ins::StoreLocal>(&node)->slot;
            auto v = vm.pop();
            if (!v) return fail(v.error());
            CallFrame& frame = vm.frames.back();
            // A store past the end grows the locals, with undefined in the new slots in between.
            // note_write then reports the write to the frame's captures.
            if (slot >= frame.locals.size()) frame.locals.resize(slot + 1);
            frame.locals[slot] = std::move(*v);
            frame.captures.note_write(slot);
            return false;
        }
        case Op::LoadGlobal: {
            const Str& name = std::get_if<ins::LoadGlobal>(&node)->name;
            auto it = vm.globals.find(name);
            // A missing global reads as undefined.
            Value v = it != vm.globals.end() ? it->second : Value();
            if (auto ok = vm.push(std::move(v)); !ok) return fail(ok.error());
            vm.last_load_source.set_global(name);
            return false;
        }
        case Op::StoreGlobal: {
            auto v = vm.pop();
            if (!v) return fail(v.error());
            auto it = vm.globals.insert_or_assign(std::get_if<ins::StoreGlobal>(&node)->name, std::move(*v)).first;
            // insert_or_assign creates the global when it is missing. The place written is
            // reported through note_global_write.
            vm.note_global_write(&it->second);
            return false;
        }
        case Op::DeclareLocal:
            // Each declaration adds one undefined slot at the end of the current frame's locals.
            vm.frames.back().locals.emplace_back();
            return false;
        case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow:
        case Op::BitAnd: case Op::BitOr: case Op::BitXor: case Op::Shl: case Op::Shr:
        case Op::UShr: case Op::Eq: case Op::NotEq: case Op::StrictEq: case Op::StrictNotEq:
        case Op::Lt: case Op::LtEq: case Op::Gt: case Op::GtEq:
            return binary(vm, instruction.op());
        case Op::Neg: case Op::BitNot: case Op::Not: case Op::TypeOf: case Op::Void:
        case Op::Increment: case Op::Decrement:
            return unary(vm, instruction.op());
        case Op::MakeArray:
            return done(exec_make_array(vm, std::get_if<ins::MakeArray>(&node)->count));
        case Op::MakeObject:
            return done(exec_make_object(vm, std::get_if<ins::MakeObject>(&node)->count));
        case Op::GetProperty:
            return done(exec_get_property(vm, std::get_if<ins::GetProperty>(&node)->name));
        case Op::SetProperty:
            return done(exec_set_property(vm, std::get_if<ins::SetProperty>(&node)->name));
        case Op::GetIndex:
            return done(exec_get_index(vm));
        case Op::SetIndex:
            return done(exec_set_index(vm));
        case Op::Spread: {
            if (vm.stack.empty()) return fail(CorvaneError::runtime_error("stack underflow"));
            size_t pos = vm.stack.size() - 1;
            // Marks the stack position of the value to spread. A position at or below the last
            // mark is not recorded again.
            if (vm.spread_marks.empty() || vm.spread_marks.back() < pos) vm.spread_marks.push_back(pos);
            return false;
        }
        case Op::In:
            return done(exec_in(vm));
        case Op::InstanceOf:
            return done(exec_instance_of(vm));
        case Op::MakeClosure:
            return done(exec_make_closure(vm, std::get_if<ins::MakeClosure>(&node)->func_id));
        case Op::Call:
            return done(exec_call(vm, std::get_if<ins::Call>(&node)->argc));
        case Op::Return:
            return do_return(vm, out);
        case Op::CallExternal:
            return call_external(vm, *std::get_if<ins::CallExternal>(&node), out);
        case Op::Jump:
            return jump_to(vm, std::get_if<ins::Jump>(&node)->target);
        case Op::JumpIfFalse:
        case Op::JumpIfTrue: {
            auto v = vm.pop();
            if (!v) return fail(v.error());
            bool want = instruction.op() == Op::JumpIfTrue;
            if (is_truthy(*v) == want) {
                return jump_to(vm, want ? std::get_if<ins::JumpIfTrue>(&node)->target
                                        : std::get_if<ins::JumpIfFalse>(&node)->target);
            }
            return false;
        }
        case Op::JumpIfNullish: {
            auto top = vm.peek();
            if (!top) return fail(top.error());
            if ((*top)->is_nullish()) return jump_to(vm, std::get_if<ins::JumpIfNullish>(&node)->target);
            return false;
        }
        case Op::GetIterator:
            return done(exec_get_iterator(vm));
        case Op::IteratorNext:
            return done(exec_iterator_next(vm));
        case Op::IteratorDone:
            return done(exec_iterator_done(vm));
        case Op::TryStart:
            // The record keeps the catch target together with the frame count and stack height at
            // the point the try began.
            vm.try_stack.push_back(TryInfo{std::get_if<ins::TryStart>(&node)->catch_target, vm.frames.size(),
                                           vm.stack.size()});
            return false;
        case Op::Throw: {
            auto v = vm.pop();
            if (!v) return fail(v.error());
            // The thrown value becomes a runtime error whose message is the value converted to
            // text.
            return fail(CorvaneError::runtime_error(to_js_string(*v)));
        }
        case Op::TryEnd:
            // Only a record of the current frame can be closed by its code.
            if (!vm.try_stack.empty() && vm.try_stack.back().frame_depth == vm.frames.size()) {
                vm.try_stack.pop_back();
            }
            return false;
        case Op::Concat: {
            size_t count = std::get_if<ins::Concat>(&node)->count;
            if (vm.stack.size() < count) return fail(CorvaneError::runtime_error("stack underflow"));
            // Concatenates the top `count` values, with the deepest first. The values are dropped
            // before an error is returned.
            size_t base = vm.stack.size() - count;
            auto r = concat_values(std::span<const Value>(vm.stack).subspan(base));
            vm.truncate_stack(base);
            if (!r) return fail(r.error());
            return done(vm.push(std::move(*r)));
        }
        case Op::DestructureObject:
            return done(exec_destructure_object(vm, std::get_if<ins::DestructureObject>(&node)->names));
        case Op::DestructureArray:
            return done(exec_destructure_array(vm, std::get_if<ins::DestructureArray>(&node)->count));
        case Op::MakeClass:
            return done(exec_make_class(vm, *std::get_if<ins::MakeClass>(&node)));
        case Op::New:
            return done(exec_new(vm, std::get_if<ins::New>(&node)->argc));
        case Op::LoadThis:
            return done(exec_load_this(vm));
        case Op::StoreThis:
            return done(exec_store_this(vm));
        case Op::SuperCall:
            return done(exec_super_call(vm, std::get_if<ins::SuperCall>(&node)->argc));
        case Op::Yield:
            return fail(CorvaneError::runtime_error("yield can only be used inside a generator function"));
        case Op::Await:
            return done(exec_await(vm));
        // These ops do nothing and the run goes on.
        case Op::Reserved48: case Op::Reserved49: case Op::Reserved50: case Op::Reserved69:
        case Op::Reserved72:
            return false;
        case Op::FailIfArrayMethod: {
            auto top = vm.peek();
            if (!top) return fail(top.error());
            // Peeks and does not pop. The run fails with the instruction's message only when the
            // top is a built-in method whose object is "__array__".
            if ((*top)->is_builtin_method() &&
                (*top)->as_builtin_method().object.view() == "__array__") {
                return fail(CorvaneError::runtime_error(
                    std::get_if<ins::FailIfArrayMethod>(&node)->message.str()));
            }
            return false;
        }
        case Op::ObjectRest:
            return done(exec_object_rest(vm, std::get_if<ins::ObjectRest>(&node)->excluded));
    }
    // Reached only for an op value that no case names, and it goes on without effect.
    return false;
}

}  // namespace corvane
