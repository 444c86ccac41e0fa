/*
 * Compares virtual-machine snapshots part by part for the codec tests, and builds one fixed sample
 * snapshot that the tests encode, corrupt and compare. same_value walks two value trees side by
 * side using an explicit work list. The file-local helpers same_values, same_optional,
 * same_function and same_continuation build on same_value. same_snapshot checks the snapshot parts
 * in a fixed order and returns a gtest failure naming the first part that differs. sample_snapshot
 * fills every part with values that refer to one another consistently, for example frames naming
 * existing functions and a pending map naming its callback frame.
 */
#include "snapshot_test_util.h"

#include <bit>
#include <memory>
#include <sstream>

#include "parser/ir.h"

namespace corvane::test {

// Pairs still to compare are kept on a vector rather than on the call stack, so deep nesting costs
// heap space, not recursion depth. A container's children are pushed only after its size, and any
// keys or names, have matched. The first mismatch anywhere returns false at once. Pairs are popped
// last-in, first-out, so later children are compared before earlier ones.
bool same_value(const Value& a0, const Value& b0) {
    std::vector<std::pair<const Value*, const Value*>> todo{{&a0, &b0}};
    while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        // Differing tags end the comparison before any accessor is called, so each case below can
        // read both sides as the same kind.
        if (a->tag() != b->tag()) return false;
        switch (a->tag()) {
            case Tag::Undefined:
            case Tag::Null:
                break;
            case Tag::Bool:
                if (a->as_bool() != b->as_bool()) return false;
                break;
            case Tag::Int:
                if (a->as_int() != b->as_int()) return false;
                break;
            case Tag::Float:
                // Doubles are compared by their 64-bit patterns. This makes 0.0 and -0.0 unequal
                // (the sample stores -0.0 under key n), while two NaNs with identical bits are
                // equal.
                if (std::bit_cast<uint64_t>(a->as_float()) !=
                    std::bit_cast<uint64_t>(b->as_float())) {
                    return false;
                }
                break;
            case Tag::String:
                if (a->as_str_view() != b->as_str_view()) return false;
                break;
            case Tag::Array: {
                const Array& x = a->as_array();
                const Array& y = b->as_array();
                if (x.size() != y.size()) return false;
                for (size_t i = 0; i < x.size(); ++i) todo.emplace_back(&x[i], &y[i]);
                break;
            }
            case Tag::Object: {
                // Objects match only if they hold the same keys in the same entry order. The same
                // entries in a different order count as unequal.
                const auto& x = a->as_object().entries();
                const auto& y = b->as_object().entries();
                if (x.size() != y.size()) return false;
                for (size_t i = 0; i < x.size(); ++i) {
                    if (x[i].key.view() != y[i].key.view()) return false;
                    todo.emplace_back(&x[i].value, &y[i].value);
                }
                break;
            }
            case Tag::Function: {
                const Closure& x = a->as_closure();
                const Closure& y = b->as_closure();
                // Closures match on function index, then on their captures, compared pairwise by
                // name and by position. The captured values go on the work list.
                if (x.func_index != y.func_index || x.captures.size() != y.captures.size())
                    return false;
                for (size_t i = 0; i < x.captures.size(); ++i) {
                    if (x.captures[i].first.view() != y.captures[i].first.view()) return false;
                    todo.emplace_back(&x.captures[i].second, &y.captures[i].second);
                }
                break;
            }
            case Tag::BuiltinMethod:
                if (a->as_builtin_method().object.view() != b->as_builtin_method().object.view() ||
                    a->as_builtin_method().method.view() != b->as_builtin_method().method.view()) {
                    return false;
                }
                break;
            case Tag::Generator:
                // Generator values are never equal, not even to themselves, so a snapshot holding
                // one can never pass same_snapshot.
                return false;
        }
    }
    return true;
}

namespace {

bool same_values(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!same_value(a[i], b[i])) return false;
    }
    return true;
}

bool same_optional(const std::optional<Value>& a, const std::optional<Value>& b) {
    // Two empty optionals are equal, and one empty with one full are not. The values are compared
    // only when both sides hold one, which is the only case where *b is read.
    return a.has_value() == b.has_value() && (!a || same_value(*a, *b));
}

bool same_function(const CompiledFunction& a, const CompiledFunction& b) {
    // Parameter lists match on count and on the rest flag. The pattern lists are compared only
    // when both sides have them; if just one side has patterns, count and rest flag decide alone.
    bool same_params =
        a.params.count() == b.params.count() && a.params.has_rest() == b.params.has_rest();
    if (a.params.patterns() && b.params.patterns()) {
        same_params = same_params && *a.params.patterns() == *b.params.patterns();
    }
    return a.name == b.name && same_params && a.instructions == b.instructions &&
           a.local_count == b.local_count && a.local_names == b.local_names &&
           a.is_async == b.is_async && a.is_generator == b.is_generator;
}

bool same_continuation(const Continuation& a, const Continuation& b) {
    // The variant alternatives must match first. After that, a node that is not a Map is read as a
    // ForEach on both sides.
    if (a.node.index() != b.node.index()) return false;
    if (const auto* x = std::get_if<Continuation::Map>(&a.node)) {
        const auto& y = std::get<Continuation::Map>(b.node);
        return same_value(x->callback, y.callback) && same_values(x->items, y.items) &&
               same_values(x->results, y.results) && x->index == y.index &&
               x->frame_depth == y.frame_depth && x->callback_frame == y.callback_frame;
    }
    const auto& x = std::get<Continuation::ForEach>(a.node);
    const auto& y = std::get<Continuation::ForEach>(b.node);
    return same_value(x.callback, y.callback) && same_values(x.items, y.items) &&
           x.index == y.index && x.frame_depth == y.frame_depth &&
           x.callback_frame == y.callback_frame;
}

}  // namespace

::testing::AssertionResult same_snapshot(const VmSnapshot& a, const VmSnapshot& b) {
    // Builds a message of the form "<what> differ", for example "stacks differ". Checks that carry
    // an index build their own message instead.
    auto differ = [](const char* what) {
        return ::testing::AssertionFailure() << what << " differ";
    };
    // The order of these checks decides which difference is reported when several exist: the
    // program first, then stack, frames, globals, try blocks, continuations, output, limits,
    // external names, spread marks and pending receivers.
    if (a.program.instructions != b.program.instructions) return differ("top-level instructions");
    if (a.program.local_names != b.program.local_names) return differ("top-level local names");
    if (a.program.functions.size() != b.program.functions.size()) return differ("function counts");
    for (size_t i = 0; i < a.program.functions.size(); ++i) {
        if (!same_function(a.program.functions[i], b.program.functions[i])) {
            return ::testing::AssertionFailure() << "function " << i << " differs";
        }
    }
    if (!same_values(a.stack, b.stack)) return differ("stacks");
    if (a.frames.size() != b.frames.size()) return differ("frame counts");
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const CallFrame& x = a.frames[i];
        const CallFrame& y = b.frames[i];
        // Every frame field takes part. That includes the optional this value and home class,
        // where a value present on only one side counts as a difference.
        if (x.func_id != y.func_id || x.ip != y.ip || !same_values(x.locals, y.locals) ||
            x.stack_base != y.stack_base || !same_optional(x.this_value, y.this_value) ||
            x.receiver_source != y.receiver_source || !same_optional(x.home_class, y.home_class)) {
            return ::testing::AssertionFailure() << "frame " << i << " differs";
        }
    }
    if (a.globals.size() != b.globals.size()) return differ("global counts");
    for (size_t i = 0; i < a.globals.size(); ++i) {
        // Globals are compared as an ordered list, so the same names in a different order count as
        // a difference.
        if (a.globals[i].first != b.globals[i].first ||
            !same_value(a.globals[i].second, b.globals[i].second)) {
            return ::testing::AssertionFailure() << "global " << a.globals[i].first << " differs";
        }
    }
    if (a.try_stack != b.try_stack) return differ("try stacks");
    if (a.continuations.size() != b.continuations.size()) return differ("continuation counts");
    for (size_t i = 0; i < a.continuations.size(); ++i) {
        if (!same_continuation(a.continuations[i], b.continuations[i]))
            return differ("continuations");
    }
    if (a.stdout_text != b.stdout_text) return differ("outputs");
    // Only these four limit fields are compared.
    if (a.limits.memory_limit_bytes != b.limits.memory_limit_bytes ||
        a.limits.time_limit_ms != b.limits.time_limit_ms ||
        a.limits.max_stack_depth != b.limits.max_stack_depth ||
        a.limits.max_allocations != b.limits.max_allocations) {
        return differ("limits");
    }
    if (a.external_functions != b.external_functions) return differ("external names");
    if (a.spread_marks != b.spread_marks) return differ("spread marks");
    if (a.pending_receivers.size() != b.pending_receivers.size())
        return differ("pending receiver counts");
    for (size_t i = 0; i < a.pending_receivers.size(); ++i) {
        const auto& x = a.pending_receivers[i];
        const auto& y = b.pending_receivers[i];
        if (x.stack_pos != y.stack_pos || !same_value(x.this_value, y.this_value) ||
            x.source != y.source) {
            return differ("pending receivers");
        }
    }
    return ::testing::AssertionSuccess();
}

// Every reference inside the sample points at something that exists, so validate_vm_snapshot
// accepts it. The validation tests change one part of it at a time.
VmSnapshot sample_snapshot() {
    using namespace ir;
    VmSnapshot s;
    // Top-level code: a closure in slot 0, a try block, a method call with a host call inside.
    s.program.instructions = {
        ins::MakeClosure{1},
        ins::StoreLocal{0},
        ins::TryStart{9, std::nullopt},
        ins::LoadLocal{0},
        ins::GetProperty{Str("m")},
        ins::PushConst{Constant::string(Str("q"))},
        ins::CallExternal{Str("fetch"), 1},
        ins::Call{1},
        ins::TryEnd{},
        ins::Pop{},
    };
    // The top-level code has two local slots, and StoreLocal{0} writes the closure into the first.
    s.program.local_names = {Str("obj"), Str("e")};
    // Function 0: an async map callback (x, i) => ext(x).
    CompiledFunction cb;
    // The two identifier parameters correspond to the two local names and to local_count 2.
    cb.params = ParamList::from({ParamPattern::Ident{"x"}, ParamPattern::Ident{"i"}});
    cb.instructions = {ins::LoadLocal{0}, ins::CallExternal{Str("ext"), 1}, ins::Await{},
                       ins::Return{}};
    cb.local_names = {Str("x"), Str("i")};
    // local_count equals the number of local names. A validation test sets a much larger count to
    // break this.
    cb.local_count = 2;
    cb.is_async = true;
    // Function 1: a method with a destructuring parameter and a default value.
    CompiledFunction m;
    m.name = Str("m");
    ir::Vec<ParamPattern> params;
    params.emplace_back(
        ParamPattern::Object{{DestructureField{"a", std::string("b"), Expr(Expr::Number{1.5})}}});
    params.emplace_back(ParamPattern::Default{
        ParamPattern(ParamPattern::Ident{"c"}),
        Expr(Expr::Binary{BinOp::Add, Expr(Expr::Ident{"a"}), Expr(Expr::String{"x"})})});
    params.emplace_back(ParamPattern::Rest{"more"});
    m.params = ParamList::from(params);
    // JumpIfFalse{3} targets the last of these four instructions. A validation test changes the
    // target to 5 so that it leaves the code.
    m.instructions = {ins::LoadThis{}, ins::MakeArray{1}, ins::JumpIfFalse{3}, ins::Return{}};
    m.local_names = {Str("%arg0"), Str("%arg1"), Str("more"), Str("b"), Str("c")};
    // There are five local names and local_count is 5.
    m.local_count = 5;
    // The position in this list is the func_index that closures and frames use: 0 is the callback
    // and 1 is the method.
    s.program.functions = {cb, m};

    // The same value is reused in the stack, in a method local and in a global array.
    Value shared_text = Value::string("shared text");
    // A closure of function 1 that captures obj as null; it is stored both in obj and in a global
    // array.
    Value method_closure = closure(1, {{"obj", Value::null()}});
    s.stack = {Value::integer(1), shared_text, Value::builtin_method("__array__", "push")};
    CallFrame top;
    // ip 7 is the index of Call{1} within the ten top-level instructions.
    top.ip = 7;
    top.locals = {obj({{"m", method_closure}, {"n", Value::number(-0.0)}}), Value()};
    CallFrame method;
    method.func_id = 1;
    method.ip = 2;
    method.locals = {Value(), Value(), arr({}), Value::boolean(true), shared_text};
    // Stack bases rise from frame to frame (2 here, 3 for the callback) and stay within the three
    // stack values.
    method.stack_base = 2;
    // The method's receiver is the top frame's obj. receiver_source records it as frame 0, slot 0,
    // which is a frame below this one.
    method.this_value = top.locals[0];
    method.receiver_source = ReceiverSource{ReceiverSource::Local{0, 0}};
    CallFrame callback;
    callback.func_id = 0;
    // Frame 2 runs function 0, the same function as the pending map's callback closure.
    callback.ip = 2;
    callback.locals = {Value::integer(2), Value::integer(1)};
    callback.stack_base = 3;
    s.frames = {top, method, callback};
    s.globals = {{"g", arr({Value::integer(-7), shared_text, method_closure})},
                 {"name", Value::string("Ünïcödé ✓")}};
    s.try_stack = {TryInfo{9, 1, 1}};
    Continuation::Map map;
    map.callback = closure(0, {{"g", Value::integer(3)}});
    map.items = {Value::integer(1), Value::integer(2), Value::integer(3)};
    map.results = {Value::string("one")};
    map.index = 1;
    // frame_depth and callback_frame are both 2 and so name the callback frame. index 1 with one
    // result keeps the result count equal to the index, below the three items.
    map.frame_depth = 2;
    map.callback_frame = 2;
    s.continuations = {Continuation{map}};
    s.stdout_text = "hello\n";
    s.limits = Limits{1 << 20, 2000, 512, 100000};
    // Both host names that the code calls: fetch at top level and ext inside the callback.
    s.external_functions = {"fetch", "ext"};
    return s;
}

}  // namespace corvane::test
