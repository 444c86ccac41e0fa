// Calls, closures and classes: MakeClosure, Call, New, SuperCall, MakeClass, this, instanceof
// and await.
#include <cmath>
#include <string>

#include "value_convert.h"
#include "vm/builtins/globals.h"
#include "vm/builtins/hooks.h"
#include "vm/captures.h"
#include "vm/exec.h"
#include "vm/generators.h"

namespace corvane {

namespace {

// Builds the TypeError message "object.method is not a function"; for example, object "__array__"
// with method "foo" gives "__array__.foo is not a function". It is used whenever a builtin yields
// no result or the receiver has the wrong kind.
CorvaneError not_a_function(std::string_view object, std::string_view method) {
    return CorvaneError::type_error(std::string(object) + "." + std::string(method) + " is not a function");
}

// Pops `argc` argument entries and then the callee; hands out the receiver recorded for the
// callee (when the callee is the method value a GetProperty pushed).
struct CallParts {
    std::vector<Value> args;
    Value callee;
    // Set only when the last recorded pending receiver sits exactly at the callee's stack
    // position; otherwise the call has no receiver.
    std::optional<PendingReceiver> receiver;
};

// The arguments come off first, so the callee is then the top entry, and its position is what a
// pending receiver is matched against.
Result<CallParts> take_call(Vm& vm, size_t argc) {
    auto args = take_list_entries(vm, argc);
    if (!args) return fail(args.error());
    if (vm.stack.empty()) return fail(CorvaneError::runtime_error("stack underflow"));
    CallParts parts{std::move(*args), Value(), std::nullopt};
    size_t callee_pos = vm.stack.size() - 1;
    // Only the last recorded receiver is compared, and it is consumed only on a position match;
    // one recorded elsewhere stays for a later call.
    if (!vm.pending_receivers.empty() && vm.pending_receivers.back().stack_pos == callee_pos) {
        parts.receiver = std::move(vm.pending_receivers.back());
        vm.pending_receivers.pop_back();
    }
    parts.callee = std::move(vm.stack.back());
    // Truncating to callee_pos drops the moved-from callee slot as well.
    vm.truncate_stack(callee_pos);
    return parts;
}

// An error passes through. An empty optional means the builtin has no such method and becomes a
// TypeError. Otherwise the value is pushed.
Result<void> push_result(Vm& vm, Result<std::optional<Value>> r, const BuiltinMethod& m) {
    if (!r) return fail(r.error());
    if (!*r) return fail(not_a_function(m.object, m.method));
    return vm.push(std::move(**r));
}

// Declared ahead because array_from_source uses it before its definition further down.
const Value* member(const Value& object, std::string_view key);

// The elements `Array.from` starts from: a generator's values (its body runs on the
// machine), n elements of an array-like object such as `{ length: n }` (missing indices are
// undefined), else what the runtime library makes of the argument.
Result<std::optional<Value>> array_from_source(Vm& vm, std::span<const Value> args) {
    // Generators are drained first, running their body on the machine, before any length lookup.
    if (!args.empty() && args[0].is_generator()) {
        std::vector<Value> items;
        if (auto ok = drain_generator(vm, args[0], items); !ok) return fail(ok.error());
        return Value::array(std::move(items));
    }
    // A non-object, or an object without "length", goes to the runtime library's Array.from
    // instead.
    const Value* length = args.empty() ? nullptr : member(args[0], "length");
    if (!length) {
        RunBudget budget = budget_of(vm);
        return call_global_method("Array", "from", args, vm.stdout_text, budget);
    }
    // The length is truncated, so { length: 2.7 } gives 2. NaN and values at or below zero fail n
    // > 0 and give an empty array; for example, { length: -1 } gives [].
    double n = std::trunc(to_number(*length));
    if (!(n > 0)) return Value::array({});
    // 4294967295 is 2^32 - 1, the largest JavaScript array length. A longer length and a failed
    // memory reservation for count Values both report the allocation limit.
    constexpr double kMaxArrayLength = 4294967295.0;
    if (n > kMaxArrayLength || !vm.reserve_memory(static_cast<size_t>(n) * sizeof(Value))) {
        return fail(CorvaneError::allocation_limit_exceeded());
    }
    const auto count = static_cast<size_t>(n);
    // One budget unit per 16 elements; for example, a length of 1000 charges 62.
    if (auto ok = vm.charge(count / 16); !ok) return fail(ok.error());
    const ObjectMap& source = args[0].as_object();
    Array items(count);
    // An object of size 1 holds only "length", so the index lookups are skipped and every element
    // keeps its default value.
    if (source.size() > 1) {
        for (size_t i = 0; i < count; ++i) {
            // Indices are found under their decimal string keys "0", "1" and so on.
            if (const Value* v = source.find(std::to_string(i))) items[i] = *v;
        }
    }
    return Value::array(std::move(items));
}

// `Array.from(source, mapFn)` maps like `map` does (element and index), so an async mapping
// function suspends the same way.
Result<void> call_array_from(Vm& vm, std::span<const Value> args, const BuiltinMethod& m) {
    auto base = array_from_source(vm, args);
    if (!base) return fail(base.error());
    if (!*base) return fail(not_a_function(m.object, m.method));
    // Without a mapping function (absent or undefined), the source array itself is the result.
    if (args.size() < 2 || args[1].is_undefined()) return vm.push(std::move(**base));
    // Only args[1] goes to map, which passes each element and its index; a further argument is not
    // forwarded.
    auto r = execute_array_callback_method(vm, **base, "map", args.subspan(1, 1));
    if (!r) return fail(r.error());
    // When the mapping reports it has started, this returns without pushing anything.
    if (r->started) return {};
    if (!r->value) return fail(not_a_function(m.object, m.method));
    return vm.push(std::move(*r->value));
}

// Dispatches on the method's object name. "__array__", "__string__" and "__generator__" require a
// receiver of that kind, and "__promise__" requires only some receiver. Any other name is a global
// object called through the runtime library without a receiver.
Result<void> call_builtin_method(Vm& vm, const BuiltinMethod& m, std::optional<Value> receiver,
                                 std::span<const Value> args) {
    std::string_view object = m.object;
    std::string_view method = m.method;
    if (object == "__array__") {
        if (!receiver || !receiver->is_array()) return fail(not_a_function(object, method));
        // Callback methods go through execute_array_callback_method, which may start the callback
        // on the machine instead of returning a value.
        if (is_array_callback_method(method)) {
            auto r = execute_array_callback_method(vm, *receiver, method, args);
            if (!r) return fail(r.error());
            if (r->started) return {};
            if (!r->value) return fail(not_a_function(object, method));
            return vm.push(std::move(*r->value));
        }
        return push_result(vm, call_builtin(vm, *receiver, method, args), m);
    }
    if (object == "__string__") {
        if (!receiver || !receiver->is_string()) return fail(not_a_function(object, method));
        return push_result(vm, call_builtin(vm, *receiver, method, args), m);
    }
    if (object == "__promise__") {
        if (!receiver) return fail(not_a_function(object, method));
        return push_result(vm, execute_promise_method(vm, *receiver, method, args), m);
    }
    if (object == "__generator__") {
        if (!receiver || !receiver->is_generator()) return fail(not_a_function(object, method));
        return push_result(vm, call_generator_method(vm, *receiver, method, args), m);
    }
    // Array.from is intercepted so generator sources, array-like objects and the mapping callback
    // are handled on the machine.
    if (object == "Array" && method == "from") return call_array_from(vm, args, m);
    // The output length is sampled before the call, and each 64 bytes written are charged one
    // unit; 640 bytes charge 10. The charge comes before the result is checked, so a failing call
    // still pays for its output.
    size_t before = vm.stdout_text.size();
    RunBudget budget = budget_of(vm);
    auto r = call_global_method(object, method, args, vm.stdout_text, budget);
    if (auto ok = vm.charge((vm.stdout_text.size() - before) / 64); !ok) return ok;
    return push_result(vm, std::move(r), m);
}

// Only plain objects have members here; every other value gives null.
const Value* member(const Value& object, std::string_view key) {
    return object.is_object() ? object.as_object().find(key) : nullptr;
}

// A function value is usable only when its index falls inside the program's function table;
// check_function turns the same test into a runtime error.
bool valid_function(const Vm& vm, const Value& v) {
    return v.is_function() && v.as_closure().func_index < vm.program.functions.size();
}

Result<void> check_function(const Vm& vm, const Value& v) {
    if (!valid_function(vm, v)) return fail(CorvaneError::runtime_error("invalid function index"));
    return {};
}

}  // namespace

// The verdict is cached per function in self_contained_: 0 means unknown, 1 means self-contained
// and 2 means not. The cache is reset whenever its size no longer matches the function count, and
// the scan stops at the first listed opcode.
bool Vm::self_contained(size_t func_index) {
    if (self_contained_.size() != program.functions.size())
        self_contained_.assign(program.functions.size(), 0);
    uint8_t& known = self_contained_[func_index];
    if (known == 0) {
        known = 1;
        for (const Instruction& instruction : program.functions[func_index].instructions) {
            switch (instruction.op()) {
                // What runs other code (calls, spreads and iteration that may run a
                // generator body), reads every variable in scope (closures) or may take a
                // snapshot of the machine.
                case Op::Call:
                case Op::New:
                case Op::SuperCall:
                case Op::CallExternal:
                case Op::MakeClosure:
                case Op::MakeClass:
                case Op::Spread:
                case Op::GetIterator:
                case Op::IteratorNext:
                case Op::IteratorDone:
                case Op::DestructureArray:
                case Op::Yield:
                    known = 2;
                    break;
                default:
                    break;
            }
            if (known == 2) break;
        }
    }
    return known == 1;
}

// Empties the caller's local or `this` slot that the receiver was read from. This happens only
// when the slot still holds the same cell as this_value and the callee is self-contained.
void Vm::lend_receiver(const std::optional<ReceiverSource>& source, const Value& this_value,
                       size_t func_index) {
    // Only object and array receivers are considered; primitives never touch their slot.
    if (!source || !(this_value.is_object() || this_value.is_array())) return;
    Value* place = nullptr;
    size_t frame_index = 0;
    if (const auto* l = std::get_if<ReceiverSource::Local>(&source->node)) {
        frame_index = l->frame_index;
        // A frame index or slot that no longer exists leaves everything as it is.
        if (frame_index >= frames.size() || l->slot >= frames[frame_index].locals.size()) return;
        place = &frames[frame_index].locals[l->slot];
    } else if (const auto* t = std::get_if<ReceiverSource::This>(&source->node)) {
        frame_index = t->frame_index;
        if (frame_index >= frames.size() || !frames[frame_index].this_value) return;
        place = &*frames[frame_index].this_value;
    } else {
        // A global can be read from anywhere while the callee runs.
        return;
    }
    // A try block opened in the place's frame or above it would let that frame go on after
    // an error, with the place still holding the value from before the call.
    if (!try_stack.empty() && try_stack.back().frame_depth > frame_index) return;
    // A self-contained callee runs no other code and captures no scope, so nothing reads the
    // emptied slot while it runs.
    if (!place->same_cell(this_value) || !self_contained(func_index)) return;
    *place = Value();
}

// Scans from the newest frame down and returns the first one holding a `this`, or nullopt when no
// frame has one.
std::optional<size_t> innermost_this_frame(const Vm& vm) {
    for (size_t i = vm.frames.size(); i-- > 0;) {
        if (vm.frames[i].this_value) return i;
    }
    return std::nullopt;
}

// capture_scope reports the slots it read through `work`, charged one unit per 16; for example,
// 100 slots charge 6.
Result<void> exec_make_closure(Vm& vm, size_t func_id) {
    if (func_id >= vm.program.functions.size()) return fail(CorvaneError::runtime_error("invalid function index"));
    Closure closure;
    closure.func_index = func_id;
    size_t work = 0;
    closure.captures = capture_scope(vm, work);
    if (auto ok = vm.charge(work / 16); !ok) return ok;
    return vm.push(Value::function(std::move(closure)));
}

// A generator function's body is not entered: a generator object is built from the arguments and
// receiver. Other closures get a new frame, carrying the receiver's `this` and source when the
// callee was read as a property. Builtin methods run at once.
Result<void> exec_call(Vm& vm, size_t argc) {
    auto parts = take_call(vm, argc);
    if (!parts) return fail(parts.error());
    Value& callee = parts->callee;
    if (callee.is_function()) {
        if (auto ok = check_function(vm, callee); !ok) return ok;
        if (vm.program.functions[callee.as_closure().func_index].is_generator) {
            std::optional<Value> receiver;
            if (parts->receiver) receiver = std::move(parts->receiver->this_value);
            auto gen = create_generator(vm, callee, parts->args, std::move(receiver));
            if (!gen) return fail(gen.error());
            return vm.push(std::move(*gen));
        }
        if (parts->receiver) {
            return vm.push_call_frame(callee, std::move(parts->args), std::move(parts->receiver->this_value),
                                      std::move(parts->receiver->source));
        }
        return vm.push_call_frame(callee, std::move(parts->args), std::nullopt, std::nullopt);
    }
    if (callee.is_builtin_method()) {
        std::optional<Value> receiver;
        if (parts->receiver) receiver = std::move(parts->receiver->this_value);
        return call_builtin_method(vm, callee.as_builtin_method(), std::move(receiver), parts->args);
    }
    return fail(CorvaneError::type_error(to_js_string(callee) + " is not a function"));
}

// `new` on a plain closure runs it as an ordinary call with no `this`. An object with
// __class_name__ builds an instance, and anything else is a TypeError.
Result<void> exec_new(Vm& vm, size_t argc) {
    auto parts = take_call(vm, argc);
    if (!parts) return fail(parts.error());
    Value& callee = parts->callee;
    if (callee.is_function()) {
        if (auto ok = check_function(vm, callee); !ok) return ok;
        return vm.push_call_frame(callee, std::move(parts->args), std::nullopt, std::nullopt);
    }
    if (const Value* name = member(callee, "__class_name__")) {
        ObjectMap instance;
        if (const Value* proto = member(callee, "__prototype__"); proto && proto->is_object()) {
            // The instance starts from the prototype's members, so methods become entries of each
            // instance. __class__ then holds the class name that instanceof compares.
            instance = proto->as_object();
        }
        instance.set("__class__", *name);
        Value object = Value::object(std::move(instance));
        const Value* ctor = member(callee, "__constructor__");
        if (ctor && ctor->is_function()) {
            if (auto ok = check_function(vm, *ctor); !ok) return ok;
            Value ctor_value = *ctor;
            // The constructor runs with the new object as `this` and the class as its home class,
            // which is where a super() inside it looks for the parent.
            return vm.push_call_frame(ctor_value, std::move(parts->args), std::move(object), std::nullopt,
                                      std::move(callee));
        }
        // A class without a constructor function yields the instance directly.
        return vm.push(std::move(object));
    }
    return fail(CorvaneError::type_error(to_js_string(callee) + " is not a constructor"));
}

Result<void> exec_super_call(Vm& vm, size_t argc) {
    auto args = take_list_entries(vm, argc);
    if (!args) return fail(args.error());
    std::optional<size_t> this_frame = innermost_this_frame(vm);
    // With no frame holding a `this`, the parent constructor runs with undefined as its receiver
    // and no source.
    Value receiver = this_frame ? *vm.frames[*this_frame].this_value : Value();
    std::optional<ReceiverSource> source;
    if (this_frame) source = ReceiverSource{ReceiverSource::This{*this_frame}};

    // The class whose constructor is running decides the parent; a parent without its own
    // constructor passes the call on to its parent.
    const Value* home = nullptr;
    // The newest frame with a home class decides which parent super() reaches.
    for (size_t i = vm.frames.size(); i-- > 0;) {
        if (vm.frames[i].home_class) {
            home = &*vm.frames[i].home_class;
            break;
        }
    }
    if (home) {
        const Value* parent = member(*home, "__super__");
        // Climbs __super__ links to the first valid constructor. For example, if C extends B
        // extends A and only A has a constructor, super() in C skips B and runs A's constructor
        // with A as home class. The guard stops after 100000 steps, so a cyclic chain ends.
        for (size_t guard = 0; parent && parent->is_object() && guard < 100000; ++guard) {
            const Value* ctor = member(*parent, "__constructor__");
            if (ctor && valid_function(vm, *ctor)) {
                Value ctor_value = *ctor;
                Value parent_class = *parent;
                return vm.push_call_frame(ctor_value, std::move(*args), std::move(receiver), std::move(source),
                                          std::move(parent_class));
            }
            parent = member(*parent, "__super__");
        }
        // No constructor anywhere in the chain makes super() evaluate to undefined.
        return vm.push(Value());
    }
    // No class context (code that was not entered through `new`): the last parent
    // constructor found among the globals.
    std::optional<Value> found;
    // Keeps the constructor of the last global, in map order, whose __super__ has one; earlier
    // matches are overwritten.
    for (const auto& [name, value] : vm.globals) {
        const Value* super = member(value, "__super__");
        if (!super) continue;
        if (const Value* ctor = member(*super, "__constructor__")) found = *ctor;
    }
    if (found && valid_function(vm, *found)) {
        return vm.push_call_frame(*found, std::move(*args), std::move(receiver), std::move(source));
    }
    return vm.push(Value());
}

// Pops from the top down: the constructor, then method_count (function, name) pairs, then
// static_count pairs, then the parent when has_super is set. Pairs whose name is not a string are
// dropped.
Result<void> exec_make_class(Vm& vm, const ins::MakeClass& mc) {
    auto ctor = vm.pop();
    if (!ctor) return fail(ctor.error());
    auto pop_pairs = [&vm](size_t n, ObjectMap& into) -> Result<void> {
        for (size_t i = 0; i < n; ++i) {
            auto fn = vm.pop();
            if (!fn) return fail(fn.error());
            auto name = vm.pop();
            if (!name) return fail(name.error());
            if (name->is_string()) into.set(name->as_string(), std::move(*fn));
        }
        return {};
    };
    ObjectMap methods;
    ObjectMap statics;
    if (auto ok = pop_pairs(mc.method_count, methods); !ok) return ok;
    if (auto ok = pop_pairs(mc.static_count, statics); !ok) return ok;
    std::optional<Value> parent;
    ObjectMap prototype;
    if (mc.has_super) {
        auto p = vm.pop();
        if (!p) return fail(p.error());
        parent = std::move(*p);
        // With a parent prototype, the child's methods override same-named parent methods on that
        // prototype. A parent without an object prototype contributes no methods.
        if (const Value* pp = member(*parent, "__prototype__"); pp && pp->is_object()) {
            prototype = pp->as_object();
            for (const auto& e : methods) prototype.set(e.key, e.value);
        } else {
            prototype = std::move(methods);
        }
    } else {
        prototype = std::move(methods);
    }
    ObjectMap cls;
    cls.set("__class_name__", Value::string(mc.name));
    cls.set("__constructor__", std::move(*ctor));
    cls.set("__prototype__", Value::object(std::move(prototype)));
    if (parent) cls.set("__super__", std::move(*parent));
    // Statics are set last, as ordinary keys beside the reserved ones.
    for (const auto& e : statics) cls.set(e.key, e.value);
    return vm.push(Value::object(std::move(cls)));
}

// Also records the source frame in last_load_source, the same frame index that
// ReceiverSource::This refers to.
Result<void> exec_load_this(Vm& vm) {
    std::optional<size_t> f = innermost_this_frame(vm);
    Value v = f ? *vm.frames[*f].this_value : Value();
    if (auto ok = vm.push(std::move(v)); !ok) return ok;
    if (f) vm.last_load_source.set_this(*f);
    return {};
}

Result<void> exec_store_this(Vm& vm) {
    auto v = vm.pop();
    if (!v) return fail(v.error());
    // Writes to the frame that LoadThis reads; with no such frame, the value is dropped.
    if (std::optional<size_t> f = innermost_this_frame(vm)) vm.frames[*f].this_value = std::move(*v);
    return {};
}

// Compares the instance's __class__ with the class's __class_name__. Only the exact class matches,
// so a subclass instance is not an instance of its parent, and two classes with the same name are
// not told apart.
Result<void> exec_instance_of(Vm& vm) {
    auto cls = vm.pop();
    if (!cls) return fail(cls.error());
    auto v = vm.pop();
    if (!v) return fail(v.error());
    const Value* a = member(*v, "__class__");
    const Value* b = member(*cls, "__class_name__");
    return vm.push(Value::boolean(a && b && eq(*a, *b)));
}

// Never suspends. A non-promise passes through, a resolved promise gives its value and a rejected
// one raises. A pending promise, or one without a status string, is pushed back unchanged.
Result<void> exec_await(Vm& vm) {
    auto v = vm.pop();
    if (!v) return fail(v.error());
    if (!is_promise(*v)) return vm.push(std::move(*v));
    const Value* status = member(*v, "status");
    std::string_view s = status && status->is_string() ? status->as_str_view() : std::string_view("pending");
    if (s == "resolved") {
        const Value* value = member(*v, "value");
        return vm.push(value ? *value : Value());
    }
    if (s == "rejected") {
        const Value* reason = member(*v, "reason");
        return fail(CorvaneError::runtime_error("Unhandled promise rejection: " +
                                                to_js_string(reason ? *reason : Value())));
    }
    return vm.push(std::move(*v));
}

}  // namespace corvane
