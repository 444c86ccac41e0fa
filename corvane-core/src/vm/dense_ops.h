// The loop's code for the entries of the execution form (see dense_code.h).
//
// `run_dense` carries out the instructions starting at `ip` from their entry and moves `ip`
// past them (or to a jump target). It returns false, having changed nothing, when the entry
// must not run here (an operand kind it does not cover, a marked stack value, the allocation
// limit within reach of its counted pushes): the loop then runs the declared instruction
// at `ip` alone. Every entry has exactly the effect of its instructions run one by one.
#pragma once

#include <cstdint>

#include "vm/dense_code.h"
#include "vm/exec.h"
#include "vm/inline_ops.h"

namespace corvane {

namespace dense_detail {

using namespace inline_detail;

// The number constant of an entry.
[[gnu::always_inline]] inline Value constant_of(const DenseOp& d) {
    return d.b_float ? Value::number(d.b.f) : Value::integer(d.b.i);
}

// A local as LoadLocal reads it: undefined past the frame's slots.
inline const Value kUndefinedLocal{};
[[gnu::always_inline]] inline const Value& local_at(const CallFrame& frame, uint32_t slot) {
    return slot < frame.locals.size() ? frame.locals[slot] : kUndefinedLocal;
}

// Whether the result of `a op b` (two numbers) is truthy; false when the operator or the
// operands are not computed inline.
[[gnu::always_inline]] inline bool number_condition(Op op, const Value& a, const Value& b,
                                                    bool& truthy) {
    if (int_condition(op, a, b, truthy)) return true;
    Value result;
    if (!number_binary(op, a, b, result)) return false;
    truthy = fast_truthy(result);
    return true;
}

// The instruction index after a conditional jump on `truthy`.
[[gnu::always_inline]] inline size_t jump_on(const DenseOp& d, bool truthy, size_t next) {
    return truthy == d.jump_if_true ? d.a : next;
}

// The place of the global a LoadGlobal/StoreGlobal entry names, from its cache while the
// machine's globals epoch is unchanged, else looked up (and cached when found); null when
// there is no such global.
[[gnu::always_inline]] inline Value* global_place_of(Vm& vm, const DenseOp& d) {
    GlobalPlace& cached = vm.global_place(d.a);
    if (cached.epoch == vm.globals_epoch()) return cached.value;
    auto it = vm.globals.find(*d.b.text);
    if (it == vm.globals.end()) return nullptr;
    cached = GlobalPlace{&it->second, vm.globals_epoch()};
    return &it->second;
}

// The member `name` of an Object as GetProperty reads it when it is a plain value; null
// for a missing or undefined member and for a method (which records its receiver).
[[gnu::always_inline]] inline const Value* plain_member(const Value& object, const Str& name) {
    const Value* v = object.as_object().find_key(name);
    if (!v || v->is_undefined() || v->is_function() || v->is_builtin_method()) return nullptr;
    return v;
}

constexpr uint8_t H(DenseKind kind) {
    return static_cast<uint8_t>(kind);
}

static_assert(static_cast<size_t>(DenseKind::SetThisProperty) < kFirstOperatorHandler);
static_assert(kFirstOperatorHandler + 8 * kNumberOperatorCount <= 256);

// The entries with an operator, one instantiation per operator.
template <Op O>
struct OperatorEntry {
    // op (two stack values)
    [[gnu::always_inline]] static bool binary(Vm& vm, const DenseOp&, CallFrame&, size_t,
                                              size_t& ip) {
        std::vector<Value>& stack = vm.stack;
        const size_t n = stack.size();
        if (n < 2 || !vm.unmarked_from(n - 2) || !events_fit(vm, 1)) return false;
        Value result;
        if (!number_binary(O, stack[n - 2], stack[n - 1], result)) return false;
        ++vm.allocation_count;
        stack.pop_back();
        stack.back() = std::move(result);
        ip += 1;
        return true;
    }
    // LoadLocal slot; PushConst b; op
    [[gnu::always_inline]] static bool local_const(Vm& vm, const DenseOp& d, CallFrame& frame,
                                                   size_t frame_index, size_t& ip) {
        if (!events_fit(vm, 3)) return false;
        Value result;
        if (!number_binary(O, local_at(frame, d.slot), constant_of(d), result)) return false;
        vm.allocation_count += 3;
        vm.stack.push_back(std::move(result));
        vm.last_load_source.set_local(frame_index, d.slot);
        ip += 3;
        return true;
    }
    // LoadLocal slot; LoadLocal a; op
    [[gnu::always_inline]] static bool local_local(Vm& vm, const DenseOp& d, CallFrame& frame,
                                                   size_t frame_index, size_t& ip) {
        if (!events_fit(vm, 3)) return false;
        Value result;
        if (!number_binary(O, local_at(frame, d.slot), local_at(frame, d.a), result)) {
            return false;
        }
        vm.allocation_count += 3;
        vm.stack.push_back(std::move(result));
        vm.last_load_source.set_local(frame_index, d.a);
        ip += 3;
        return true;
    }
    // LoadLocal slot; op (the left operand on the stack)
    [[gnu::always_inline]] static bool local(Vm& vm, const DenseOp& d, CallFrame& frame,
                                             size_t frame_index, size_t& ip) {
        std::vector<Value>& stack = vm.stack;
        const size_t n = stack.size();
        if (n == 0 || !vm.unmarked_from(n - 1) || !events_fit(vm, 2)) return false;
        Value result;
        if (!number_binary(O, stack[n - 1], local_at(frame, d.slot), result)) return false;
        vm.allocation_count += 2;
        stack.back() = std::move(result);
        vm.last_load_source.set_local(frame_index, d.slot);
        ip += 2;
        return true;
    }
    // PushConst b; op (the left operand on the stack)
    [[gnu::always_inline]] static bool with_const(Vm& vm, const DenseOp& d, CallFrame&, size_t,
                                                  size_t& ip) {
        std::vector<Value>& stack = vm.stack;
        const size_t n = stack.size();
        if (n == 0 || !vm.unmarked_from(n - 1) || !events_fit(vm, 2)) return false;
        Value result;
        if (!number_binary(O, stack[n - 1], constant_of(d), result)) return false;
        vm.allocation_count += 2;
        stack.back() = std::move(result);
        ip += 2;
        return true;
    }
    // op; jump a
    [[gnu::always_inline]] static bool jump(Vm& vm, const DenseOp& d, CallFrame&, size_t,
                                            size_t& ip) {
        std::vector<Value>& stack = vm.stack;
        const size_t n = stack.size();
        if (n < 2 || !vm.unmarked_from(n - 2) || !events_fit(vm, 1)) return false;
        bool truthy;
        if (!number_condition(O, stack[n - 2], stack[n - 1], truthy)) return false;
        ++vm.allocation_count;
        stack.pop_back();
        stack.pop_back();
        ip = jump_on(d, truthy, ip + 2);
        return true;
    }
    // PushConst b; op; jump a
    [[gnu::always_inline]] static bool const_jump(Vm& vm, const DenseOp& d, CallFrame&, size_t,
                                                  size_t& ip) {
        std::vector<Value>& stack = vm.stack;
        const size_t n = stack.size();
        if (n == 0 || !vm.unmarked_from(n - 1) || !events_fit(vm, 2)) return false;
        bool truthy;
        if (!number_condition(O, stack[n - 1], constant_of(d), truthy)) return false;
        vm.allocation_count += 2;
        stack.pop_back();
        ip = jump_on(d, truthy, ip + 3);
        return true;
    }
    // LoadLocal slot; PushConst b; op; jump a
    [[gnu::always_inline]] static bool local_const_jump(Vm& vm, const DenseOp& d, CallFrame& frame,
                                                        size_t frame_index, size_t& ip) {
        if (!events_fit(vm, 3)) return false;
        bool truthy;
        if (!number_condition(O, local_at(frame, d.slot), constant_of(d), truthy)) return false;
        vm.allocation_count += 3;
        vm.last_load_source.set_local(frame_index, d.slot);
        ip = jump_on(d, truthy, ip + 4);
        return true;
    }
};

}  // namespace dense_detail

inline GlobalPlace& Vm::global_place(uint32_t index) {
    return dense_->global_places[index];
}

[[gnu::always_inline]] inline bool run_dense(Vm& vm, const DenseOp& d, CallFrame& frame,
                                             size_t frame_index, size_t& ip) {
    using namespace dense_detail;
    std::vector<Value>& stack = vm.stack;
    switch (d.handler) {
        case H(DenseKind::General):
            return false;
        case H(DenseKind::PushNumber):
            if (!events_fit(vm, 1)) return false;
            push_counted(vm, constant_of(d));
            ip += 1;
            return true;
        case H(DenseKind::PushString):
            if (!events_fit(vm, 1)) return false;
            push_counted(vm, Value::string(*d.b.text));
            ip += 1;
            return true;
        case H(DenseKind::GetProperty): {
            // A plain value read from an Object, or an Array's length; methods (which record
            // their receiver) and missing names go to the general path.
            const size_t n = stack.size();
            if (n == 0 || !vm.unmarked_from(n - 1) || !events_fit(vm, 1)) return false;
            Value& top = stack.back();
            Value result;
            if (top.is_object()) {
                const Value* v = plain_member(top, *d.b.text);
                if (!v) return false;
                result = *v;
            } else if (top.is_array() && d.length_name) {
                result = Value::integer(static_cast<int64_t>(top.as_array().size()));
            } else {
                return false;
            }
            top = std::move(result);
            ++vm.allocation_count;
            vm.last_load_source.reset();
            ip += 1;
            return true;
        }
        case H(DenseKind::LoadThis): {
            // `this` held by the current frame (an arrow's `this` is its enclosing method's).
            if (!frame.this_value || !events_fit(vm, 1)) return false;
            push_counted(vm, *frame.this_value);
            vm.last_load_source.set_this(frame_index);
            ip += 1;
            return true;
        }
        case H(DenseKind::ThisProperty): {
            if (!frame.this_value || !frame.this_value->is_object() || !events_fit(vm, 2)) {
                return false;
            }
            const Value* v = plain_member(*frame.this_value, *d.b.text);
            if (!v) return false;
            vm.allocation_count += 2;
            vm.stack.push_back(*v);
            vm.last_load_source.reset();
            ip += 2;
            return true;
        }
        case H(DenseKind::SetThisProperty): {
            // The value moves into `this` (copied first when something else shares it, as
            // the general path's write into the loaded copy would); the load leaves `this`
            // as the last load's source.
            const size_t n = stack.size();
            if (n == 0 || !vm.unmarked_from(n - 1) || !frame.this_value ||
                !frame.this_value->is_object() || !events_fit(vm, 2)) {
                return false;
            }
            Value value = std::move(stack.back());
            stack.pop_back();
            vm.allocation_count += 2;
            frame.this_value->object_mut().set(*d.b.text, std::move(value));
            vm.last_load_source.set_this(frame_index);
            ip += 3;
            return true;
        }
        case H(DenseKind::GetIndex): {
            // An Array element by Int index, or an Object entry by text key.
            const size_t n = stack.size();
            if (n < 2 || !vm.unmarked_from(n - 2) || !events_fit(vm, 1)) return false;
            const Value& container = stack[n - 2];
            const Value& key = stack[n - 1];
            const Value* found = nullptr;
            if (container.is_array() && key.is_int()) {
                const Array& a = container.as_array();
                const int64_t i = key.as_int();
                if (i >= 0 && static_cast<uint64_t>(i) < a.size())
                    found = &a[static_cast<size_t>(i)];
            } else if (container.is_object() && key.is_string()) {
                found = container.as_object().find_string(key);
            } else {
                return false;
            }
            Value result = found ? *found : Value();
            stack.pop_back();
            stack.back() = std::move(result);
            ++vm.allocation_count;
            ip += 1;
            return true;
        }
        case H(DenseKind::SetIndex):
            if (!set_array_element_inline(vm, frame, ip + 1)) return false;
            ip += 1;
            return true;
        case H(DenseKind::LoadGlobal): {
            if (!events_fit(vm, 1)) return false;
            const Value* place = global_place_of(vm, d);
            push_counted(vm, place ? *place : Value());
            vm.last_load_source.set_global(*d.b.text);
            ip += 1;
            return true;
        }
        case H(DenseKind::StoreGlobal): {
            if (stack.empty()) return false;
            Value v = std::move(stack.back());
            pop_top(vm);
            Value* place = global_place_of(vm, d);
            if (place) {
                *place = std::move(v);
            } else {
                place = &vm.globals.insert_or_assign(*d.b.text, std::move(v)).first->second;
            }
            vm.note_global_write(place);
            ip += 1;
            return true;
        }
        case H(DenseKind::LoadLocal):
            if (!events_fit(vm, 1)) return false;
            push_counted(vm, Value(local_at(frame, d.slot)));
            vm.last_load_source.set_local(frame_index, d.slot);
            ip += 1;
            return true;
        case H(DenseKind::StoreLocal): {
            const size_t n = stack.size();
            if (n == 0) return false;
            Value v = std::move(stack.back());
            pop_top(vm);
            if (d.slot >= frame.locals.size()) frame.locals.resize(d.slot + 1);
            frame.locals[d.slot] = std::move(v);
            frame.captures.note_write(d.slot);
            ip += 1;
            return true;
        }
        case H(DenseKind::Dup): {
            const size_t n = stack.size();
            if (n == 0 || !events_fit(vm, 1)) return false;
            Value copy = stack.back();
            push_counted(vm, std::move(copy));
            ip += 1;
            return true;
        }
        case H(DenseKind::Pop): {
            const size_t n = stack.size();
            if (n == 0) return false;
            pop_top(vm);
            ip += 1;
            return true;
        }
        case H(DenseKind::Jump):
            ip = d.a;
            return true;
        case H(DenseKind::JumpIfFalse):
        case H(DenseKind::JumpIfTrue): {
            const size_t n = stack.size();
            if (n == 0) return false;
            const bool truthy = fast_truthy(stack.back());
            pop_top(vm);
            if (d.kind == DenseKind::JumpIfTrue) {
                ip = truthy ? d.a : ip + 1;
            } else {
                ip = truthy ? ip + 1 : d.a;
            }
            return true;
        }
        case H(DenseKind::StoreLocalKeep): {
            const size_t n = stack.size();
            if (n == 0 || !events_fit(vm, 1)) return false;
            ++vm.allocation_count;
            if (d.slot >= frame.locals.size()) frame.locals.resize(d.slot + 1);
            frame.locals[d.slot] = std::move(stack.back());
            frame.captures.note_write(d.slot);
            pop_top(vm);
            ip += 3;
            return true;
        }
        case H(DenseKind::StepLocal): {
            if (d.slot >= frame.locals.size() || !events_fit(vm, 3)) return false;
            Value& local = frame.locals[d.slot];
            if (!local.is_int()) return false;
            local = Value::integer(wrap_add(local.as_int(), d.op == Op::Increment ? 1 : -1));
            frame.captures.note_write(d.slot);
            vm.allocation_count += 3;
            vm.last_load_source.set_local(frame_index, d.slot);
            ip += 5;
            return true;
        }
// One case per operator for the kind at position CORVANE_FAMILY, running its
// OperatorEntry function CORVANE_ENTRY.
#define CORVANE_OPERATOR_CASE(name)                  \
    case operator_handler(CORVANE_FAMILY, Op::name): \
        return OperatorEntry<Op::name>::CORVANE_ENTRY(vm, d, frame, frame_index, ip);
#define CORVANE_FAMILY operator_family(DenseKind::Binary)
#define CORVANE_ENTRY binary
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::LocalConstBinary)
#define CORVANE_ENTRY local_const
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::LocalLocalBinary)
#define CORVANE_ENTRY local_local
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::LocalBinary)
#define CORVANE_ENTRY local
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::ConstBinary)
#define CORVANE_ENTRY with_const
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::BinaryJump)
#define CORVANE_ENTRY jump
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::ConstBinaryJump)
#define CORVANE_ENTRY const_jump
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#define CORVANE_FAMILY operator_family(DenseKind::LocalConstBinaryJump)
#define CORVANE_ENTRY local_const_jump
            CORVANE_NUMBER_OPERATORS(CORVANE_OPERATOR_CASE)
#undef CORVANE_FAMILY
#undef CORVANE_ENTRY
#undef CORVANE_OPERATOR_CASE
        default:
            return false;
    }
}

}  // namespace corvane
