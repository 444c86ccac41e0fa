// The instructions the execution loop carries out inline, without a call to `dispatch`.
//
// `run_inline` returns true when it carried out the instruction (and advanced the frame's
// instruction index), false when the instruction must go to `dispatch` (nothing has been
// changed then). An instruction that would fail (an empty stack, the allocation limit)
// always goes to `dispatch`, which raises the error. Each inline form does exactly what
// `dispatch` does for the cases it accepts: the same result kinds, the same counted
// pushes, the same bookkeeping of load sources.
#pragma once

#include <cstdint>

#include "compiler/instruction.h"
#include "value.h"
#include "vm/vm.h"

namespace corvane {

namespace inline_detail {

[[gnu::always_inline]] inline int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// A two-operand operator over two numbers, when its result is computed here; false leaves
// it to the general operator code.
[[gnu::always_inline]] inline bool number_binary(Op op, const Value& a, const Value& b,
                                                 Value& out) {
    if (a.is_int() && b.is_int()) {
        const int64_t x = a.as_int();
        const int64_t y = b.as_int();
        int64_t r;
        switch (op) {
            case Op::Add:
                if (__builtin_add_overflow(x, y, &r)) return false;
                out = Value::integer(r);
                return true;
            case Op::Sub:
                if (__builtin_sub_overflow(x, y, &r)) return false;
                out = Value::integer(r);
                return true;
            case Op::Mul:
                if (__builtin_mul_overflow(x, y, &r)) return false;
                out = Value::integer(r);
                return true;
            case Op::Mod:
                if (y == 0 || y == -1) return false;
                out = Value::integer(x % y);
                return true;
            case Op::BitAnd:
            case Op::BitOr:
            case Op::BitXor:
                if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y)) return false;
                out = Value::integer(op == Op::BitAnd  ? (x & y)
                                     : op == Op::BitOr ? (x | y)
                                                       : (x ^ y));
                return true;
            case Op::Eq:
            case Op::StrictEq:
                out = Value::boolean(x == y);
                return true;
            case Op::NotEq:
            case Op::StrictNotEq:
                out = Value::boolean(x != y);
                return true;
            default:
                break;
        }
    }
    if (!a.is_number() || !b.is_number()) return false;
    const double x = a.as_number();
    const double y = b.as_number();
    switch (op) {
        case Op::Add:
            out = Value::number(x + y);
            return true;
        case Op::Sub:
            out = Value::number(x - y);
            return true;
        case Op::Mul:
            out = Value::number(x * y);
            return true;
        case Op::Div:
            out = Value::number(x / y);
            return true;
        case Op::Lt:
            out = Value::boolean(x < y);
            return true;
        case Op::LtEq:
            out = Value::boolean(x <= y);
            return true;
        case Op::Gt:
            out = Value::boolean(x > y);
            return true;
        case Op::GtEq:
            out = Value::boolean(x >= y);
            return true;
        default:
            return false;
    }
}

// A two-operand operator over two Ints whose result only decides a jump; false leaves it
// to number_binary.
[[gnu::always_inline]] inline bool int_condition(Op op, const Value& a, const Value& b,
                                                 bool& truthy) {
    if (!a.is_int() || !b.is_int()) return false;
    const int64_t x = a.as_int();
    const int64_t y = b.as_int();
    // Order comparisons are numeric comparisons of the two values as doubles, as in the
    // general operator code (two Ints past 2^53 may compare equal).
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    switch (op) {
        case Op::Lt:
            truthy = dx < dy;
            return true;
        case Op::LtEq:
            truthy = dx <= dy;
            return true;
        case Op::Gt:
            truthy = dx > dy;
            return true;
        case Op::GtEq:
            truthy = dx >= dy;
            return true;
        case Op::Eq:
        case Op::StrictEq:
            truthy = x == y;
            return true;
        case Op::NotEq:
        case Op::StrictNotEq:
            truthy = x != y;
            return true;
        default:
            return false;
    }
}

[[gnu::always_inline]] inline bool fast_truthy(const Value& v) {
    switch (v.tag()) {
        case Tag::Bool:
            return v.as_bool();
        case Tag::Int:
            return v.as_int() != 0;
        default:
            return is_truthy(v);
    }
}

// Appends a value whose allocation event the caller has checked with allocations_left.
[[gnu::always_inline]] inline void push_counted(Vm& vm, Value v) {
    ++vm.allocation_count;
    vm.stack.push_back(std::move(v));
}

// Whether `k` more allocation events stay within the maximum while the memory limit is not
// passed (the meter's mask is zero exactly when it is).
[[gnu::always_inline]] inline bool events_fit(const Vm& vm, size_t k) {
    const size_t cap = vm.limits.max_allocations & vm.memory.allocation_mask();
    return cap >= k && vm.allocation_count <= cap - k;
}

// Removes the top value, dropping a spread mark or pending receiver recorded for it.
[[gnu::always_inline]] inline void pop_top(Vm& vm) {
    vm.stack.pop_back();
    if (!vm.unmarked_from(vm.stack.size())) vm.truncate_stack(vm.stack.size());
}

}  // namespace inline_detail

[[gnu::always_inline]] inline bool run_inline(Vm& vm, const Instruction& instruction,
                                              CallFrame& frame, size_t frame_index) {
    using namespace inline_detail;
    const InstructionVariant& node = instruction.node;
    std::vector<Value>& stack = vm.stack;
    const Op op = instruction.op();
    switch (op) {
        case Op::PushConst: {
            const Constant& c = std::get_if<ins::PushConst>(&node)->value;
            Value v;
            switch (c.value.index()) {
                case 0:
                    break;
                case 1:
                    v = Value::null();
                    break;
                case 2:
                    v = Value::boolean(*std::get_if<bool>(&c.value));
                    break;
                case 3:
                    v = Value::integer(*std::get_if<int64_t>(&c.value));
                    break;
                case 4:
                    v = Value::number(*std::get_if<double>(&c.value));
                    break;
                default:
                    v = Value::string(*std::get_if<Str>(&c.value));
                    break;
            }
            if (!events_fit(vm, 1)) return false;
            ++frame.ip;
            push_counted(vm, std::move(v));
            return true;
        }
        case Op::LoadLocal: {
            const size_t slot = std::get_if<ins::LoadLocal>(&node)->slot;
            if (!events_fit(vm, 1)) return false;
            ++frame.ip;
            push_counted(vm, slot < frame.locals.size() ? frame.locals[slot] : Value());
            vm.last_load_source.set_local(frame_index, slot);
            return true;
        }
        case Op::StoreLocal: {
            if (stack.empty()) return false;
            const size_t slot = std::get_if<ins::StoreLocal>(&node)->slot;
            ++frame.ip;
            Value v = std::move(stack.back());
            vm.truncate_stack(stack.size() - 1);
            if (slot >= frame.locals.size()) frame.locals.resize(slot + 1);
            frame.locals[slot] = std::move(v);
            frame.captures.note_write(slot);
            return true;
        }
        case Op::LoadGlobal: {
            const Str& name = std::get_if<ins::LoadGlobal>(&node)->name;
            if (!events_fit(vm, 1)) return false;
            auto it = vm.globals.find(name);
            ++frame.ip;
            push_counted(vm, it != vm.globals.end() ? it->second : Value());
            vm.last_load_source.set_global(name);
            return true;
        }
        case Op::Dup: {
            if (stack.empty() || !events_fit(vm, 1)) return false;
            ++frame.ip;
            Value copy = stack.back();
            push_counted(vm, std::move(copy));
            return true;
        }
        case Op::Pop: {
            if (stack.empty()) return false;
            ++frame.ip;
            vm.truncate_stack(stack.size() - 1);
            return true;
        }
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
        case Op::BitAnd:
        case Op::BitOr:
        case Op::BitXor:
        case Op::Eq:
        case Op::NotEq:
        case Op::StrictEq:
        case Op::StrictNotEq:
        case Op::Lt:
        case Op::LtEq:
        case Op::Gt:
        case Op::GtEq: {
            const size_t n = stack.size();
            if (n < 2 || !vm.unmarked_from(n - 2) || !events_fit(vm, 1)) return false;
            Value result;
            if (!number_binary(op, stack[n - 2], stack[n - 1], result)) return false;
            ++frame.ip;
            ++vm.allocation_count;
            stack.pop_back();
            stack.back() = std::move(result);
            return true;
        }
        case Op::Increment:
        case Op::Decrement:
        case Op::Not: {
            const size_t n = stack.size();
            if (n < 1 || !vm.unmarked_from(n - 1) || !events_fit(vm, 1)) return false;
            Value& top = stack.back();
            if (op == Op::Not) {
                top = Value::boolean(!fast_truthy(top));
            } else if (top.is_int()) {
                top = Value::integer(wrap_add(top.as_int(), op == Op::Increment ? 1 : -1));
            } else {
                return false;
            }
            ++frame.ip;
            ++vm.allocation_count;
            return true;
        }
        case Op::Jump:
            frame.ip = std::get_if<ins::Jump>(&node)->target;
            return true;
        case Op::JumpIfFalse:
        case Op::JumpIfTrue: {
            if (stack.empty()) return false;
            const bool truthy = fast_truthy(stack.back());
            vm.truncate_stack(stack.size() - 1);
            if (op == Op::JumpIfTrue) {
                frame.ip = truthy ? std::get_if<ins::JumpIfTrue>(&node)->target : frame.ip + 1;
            } else {
                frame.ip = truthy ? frame.ip + 1 : std::get_if<ins::JumpIfFalse>(&node)->target;
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace corvane
