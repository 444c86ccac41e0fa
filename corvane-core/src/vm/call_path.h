// The execution loop's own forms of `Call` and `Return`.
//
// `enter_call_fast` carries out a call of a function value that is no generator, with
// plain arguments (none marked by a spread): the arguments move from
// the operand stack straight into the new frame's locals (a list a finished frame left
// behind), with no list made for them on the way. `return_fast` removes a function frame
// and pushes its result. Both have exactly the effect of the general path (`exec_call` +
// `push_call_frame`, `Return` + `finish_frame`): the same frame, the same receiver
// handling and write-back, the same counted push. When they would not, or when the
// instruction would fail, they return false having changed nothing, and the instruction
// goes to `dispatch`, which also raises every error.
#pragma once

#include <algorithm>
#include <cstddef>

#include "compiler/instruction.h"
#include "vm/vm.h"

namespace corvane {

// `caller` is the current frame, whose instruction index moves past the call.
// Binds `argc` arguments (moved from) to the parameters of `fn` in `locals` (empty): parameter
// i gets argument i, or undefined when there are fewer; a final rest parameter gets an array
// of the arguments from its position on; extra arguments are dropped; every other slot
// starts undefined.
[[gnu::always_inline]] inline void bind_arguments(const CompiledFunction& fn, Value* args,
                                                  size_t argc, std::vector<Value>& locals) {
    const size_t param_count = fn.params.count();
    const size_t slot_count = std::max(fn.local_count, param_count);
    // A rest flag on an empty parameter list (only hand-assembled code has one) binds nothing.
    const bool rest = fn.params.has_rest() && param_count > 0;
    const size_t plain = rest ? param_count - 1 : param_count;
    const size_t bound = std::min(argc, plain);
    // One range move and one fill: no capacity check per slot.
    locals.insert(locals.end(), std::make_move_iterator(args),
                  std::make_move_iterator(args + bound));
    if (!rest) {
        locals.resize(slot_count);
        return;
    }
    locals.resize(plain);
    Array rest_items;
    if (argc > plain)
        rest_items.assign(std::make_move_iterator(args + plain),
                          std::make_move_iterator(args + argc));
    locals.push_back(Value::array(std::move(rest_items)));
    locals.resize(slot_count);
}

[[gnu::always_inline]] inline bool enter_call_fast(Vm& vm, size_t argc, CallFrame& caller) {
    const size_t n = vm.stack.size();
    if (n <= argc) return false;
    const size_t callee_pos = n - argc - 1;
    const Value& callee = vm.stack[callee_pos];
    if (!callee.is_function()) return false;
    if (!vm.spread_marks.empty() && vm.spread_marks.back() >= callee_pos) return false;
    // A receiver recorded for the callee makes this a method call; one recorded for an
    // argument (a method value passed on) is dropped by the general path.
    const bool method =
        !vm.pending_receivers.empty() && vm.pending_receivers.back().stack_pos >= callee_pos;
    if (method && vm.pending_receivers.back().stack_pos != callee_pos) return false;
    const size_t func_index = callee.as_closure().func_index;
    if (func_index >= vm.program.functions.size()) return false;
    const CompiledFunction& fn = vm.program.functions[func_index];
    if (fn.is_generator || vm.call_depth >= vm.limits.max_stack_depth) return false;

    vm.install_captures(callee);
    std::vector<Value> locals = vm.take_locals();
    bind_arguments(fn, vm.stack.data() + callee_pos + 1, argc, locals);
    vm.stack.erase(vm.stack.begin() + static_cast<std::ptrdiff_t>(callee_pos),
                   vm.stack.end());  // the callee, the arguments moved from and extra ones
    ++caller.ip;
    ++vm.call_depth;
    if (method) {
        const PendingReceiver& receiver = vm.pending_receivers.back();
        vm.lend_receiver(receiver.source, receiver.this_value, func_index);
    }
    // Built in place with its locals: no default list to replace.
    CallFrame& frame = vm.frames.emplace_back(func_index, std::move(locals), callee_pos);
    if (method) {
        // The receiver moves straight from its record into the frame.
        PendingReceiver& receiver = vm.pending_receivers.back();
        frame.this_value = std::move(receiver.this_value);
        frame.receiver_source = std::move(receiver.source);
        vm.pending_receivers.pop_back();
    }
    return true;
}

[[gnu::always_inline]] inline bool return_fast(Vm& vm) {
    CallFrame& frame = vm.frames.back();
    if (&frame == vm.frames.data() || !vm.can_allocate()) return false;  // the top-level frame
    Value value;
    if (vm.stack.size() > frame.stack_base) value = std::move(vm.stack.back());
    if (frame.this_value || frame.home_class) {
        // A method or constructor: the general removal writes the receiver back.
        Vm::LeftFrame left;
        Value result = vm.leave_frame(std::move(value), left);
        ++vm.allocation_count;
        vm.stack.push_back(std::move(result));
        vm.recycle_locals(std::move(left.locals));
        return true;
    }
    if (vm.call_depth > 0) --vm.call_depth;
    if (!vm.try_stack.empty()) {
        const size_t remaining = vm.frames.size() - 1;  // frames once this one is gone
        while (!vm.try_stack.empty() && vm.try_stack.back().frame_depth > remaining) {
            vm.try_stack.pop_back();
        }
    }
    // The stack may already be shorter than the frame's base: code from a snapshot is not
    // the compiler's, and a function of it can pop below its base.
    vm.truncate_stack(frame.stack_base);
    ++vm.allocation_count;
    vm.stack.push_back(std::move(value));
    // The frame's locals are released after the push (until then their memory counts),
    // straight from the frame into the pool.
    vm.recycle_locals(std::move(frame.locals));
    vm.frames.pop_back();
    return true;
}

// The execution loop's hook: carries out `instruction` when it is a Call or a Return that
// the forms above take. True when it did: the frames have changed.
[[gnu::always_inline]] inline bool run_call_inline(Vm& vm, const Instruction& instruction,
                                                   CallFrame& frame) {
    switch (instruction.op()) {
        case Op::Call:
            return enter_call_fast(vm, std::get_if<ins::Call>(&instruction.node)->argc, frame);
        case Op::Return:
            return return_fast(vm);
        default:
            return false;
    }
}

}  // namespace corvane
