// The array methods that call a function of the program per element. Ordinary callbacks
// run to completion in a nested execution; an async callback of map/forEach runs through a
// continuation on the machine's own frame stack, so it may suspend.
#include <algorithm>
#include <string>

#include "value_convert.h"
#include "vm/builtins/array_sort.h"
#include "vm/builtins/hooks.h"
#include "vm/vm.h"

namespace corvane {

namespace {

// Async only for a function whose closure index lies inside the program's function table and names
// a function flagged async; an out-of-range index gives false.
bool is_async_closure(const Vm& vm, const Value& v) {
    return v.is_function() && v.as_closure().func_index < vm.program.functions.size() &&
           vm.program.functions[v.as_closure().func_index].is_async;
}

// Wraps an already finished result; false marks that no continuation was started.
Result<ArrayCallbackOutcome> value(Value v) { return ArrayCallbackOutcome{std::move(v), false}; }

// Begins an async map/forEach with a frame for element 0 alone (the element and index 0). It then
// records a continuation with the callback, the items, position 0, the frame count before the push
// and the new frame's index, plus an empty result array for map. The true flag with no value means
// the result arrives later through that continuation.
Result<ArrayCallbackOutcome> start_continuation(Vm& vm, const Value& callback, const Array& items, bool map) {
    // With no elements nothing is pushed: map yields an empty array and forEach undefined at once.
    if (items.empty()) return value(map ? Value::array({}) : Value());
    size_t depth = vm.frames.size();
    auto ok = vm.push_call_frame(callback, {items[0], Value::integer(0)}, std::nullopt, std::nullopt);
    if (!ok) return fail(ok.error());
    size_t frame = vm.frames.size() - 1;
    if (map) {
        vm.continuations.push_back(Continuation{Continuation::Map{callback, items, {}, 0, depth, frame}});
    } else {
        vm.continuations.push_back(Continuation{Continuation::ForEach{callback, items, 0, depth, frame}});
    }
    return ArrayCallbackOutcome{std::nullopt, true};
}

// An async map/forEach inside a builtin's callback or a generator body: nothing can suspend
// there and the continuation step does not run, so each callback runs to completion in
// turn and its result is settled as the continuation would settle it.
Result<ArrayCallbackOutcome> run_async_in_place(Vm& vm, const Value& callback, const Array& items, bool map) {
    Array out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (auto ok = vm.charge(1); !ok) return fail(ok.error());
        Value a[2] = {items[i], Value::integer(static_cast<int64_t>(i))};
        auto r = vm.call_function_internal(callback, a);
        if (!r) return fail(r.error());
        auto settled = settle_async_result(std::move(*r));
        if (!settled) return fail(settled.error());
        if (map) out.push_back(std::move(*settled));
    }
    return value(map ? Value::array(std::move(out)) : Value());
}

}  // namespace

bool is_array_callback_method(std::string_view method) {
    constexpr std::string_view names[] = {"map",       "filter", "reduce", "forEach", "find",
                                          "findIndex", "some",   "every",  "sort",    "flatMap"};
    return std::find(std::begin(names), std::end(names), method) != std::end(names);
}

// The receiver must hold an array. An async callback is accepted only by map and forEach; any
// other method fails with a runtime error such as ".filter() does not support async callbacks
// ...". Otherwise sort and reduce have their own paths and the rest share one loop.
Result<ArrayCallbackOutcome> execute_array_callback_method(Vm& vm, const Value& receiver, std::string_view m,
                                                           std::span<const Value> args) {
    const Array& items = receiver.as_array();
    // A missing callback becomes undefined, which is not a function, so sort falls back to
    // ordering by text.
    const Value callback = args.empty() ? Value() : args[0];
    if (is_async_closure(vm, callback)) {
        if (m == "map" || m == "forEach") {
            if (vm.nested_depth() == 0) return start_continuation(vm, callback, items, m == "map");
            return run_async_in_place(vm, callback, items, m == "map");
        }
        std::string message = ".";
        message.append(m);
        message.append("() does not support async callbacks \u2014 use .map() or a for-of loop instead");
        return fail(CorvaneError::runtime_error(std::move(message)));
    }
    // The arguments are moved into the callback's frame.
    auto call = [&](std::span<Value> a) -> Result<Value> {
        if (auto ok = vm.charge(1); !ok) return fail(ok.error());
        return vm.call_function_internal(callback, a);
    };
    auto idx = [](size_t i) { return Value::integer(static_cast<int64_t>(i)); };

    if (m == "sort") {
        // Either sort works on its own copy of the items, and the sorted array comes back as a new
        // value.
        auto sorted = callback.is_function() ? sort_by_comparator(vm, items, callback) : sort_by_text(vm, items);
        if (!sorted) return fail(sorted.error());
        return value(Value::array(std::move(*sorted)));
    }
    // With a second argument that argument is the starting accumulator, even if undefined; without
    // one the first element is, and the calls start at index 1. Example [1,2,3] with (a,b)=>a+b:
    // acc=1, call (1,2,1) gives 3, call (3,3,2) gives 6.
    if (m == "reduce") {
        size_t start = 0;
        Value acc;
        if (args.size() >= 2) {
            acc = args[1];
        } else {
            if (items.empty()) return fail(CorvaneError::type_error("Reduce of empty array with no initial value"));
            acc = items[0];
            start = 1;
        }
        for (size_t i = start; i < items.size(); ++i) {
            // The accumulator is moved into the call and replaced by its result.
            Value a[3] = {std::move(acc), items[i], idx(i)};
            auto r = call(a);
            if (!r) return fail(r.error());
            acc = std::move(*r);
        }
        return value(std::move(acc));
    }
    Array out;
    // find, findIndex, some and every return from inside the loop as soon as a result decides;
    // forEach only calls.
    for (size_t i = 0; i < items.size(); ++i) {
        Value a[2] = {items[i], idx(i)};
        auto r = call(a);
        if (!r) return fail(r.error());
        if (m == "map") {
            out.push_back(std::move(*r));
        } else if (m == "filter") {
            if (is_truthy(*r)) out.push_back(items[i]);
        } else if (m == "find") {
            if (is_truthy(*r)) return value(items[i]);
        } else if (m == "findIndex") {
            if (is_truthy(*r)) return value(idx(i));
        } else if (m == "some") {
            if (is_truthy(*r)) return value(Value::boolean(true));
        } else if (m == "every") {
            if (!is_truthy(*r)) return value(Value::boolean(false));
        } else if (m == "flatMap") {
            // Only one level is flattened: a result [[1],2] adds [1] and 2.
            if (r->is_array()) {
                const Array& inner = r->as_array();
                out.insert(out.end(), inner.begin(), inner.end());
            } else {
                out.push_back(std::move(*r));
            }
        }
    }
    // Reached only when the loop ran to the end: nothing found gives undefined or -1, some gives
    // false and every true, also for an empty array.
    if (m == "map" || m == "filter" || m == "flatMap") return value(Value::array(std::move(out)));
    if (m == "find" || m == "forEach") return value(Value());
    if (m == "findIndex") return value(Value::integer(-1));
    if (m == "some") return value(Value::boolean(false));
    return value(Value::boolean(true));  // every
}

}  // namespace corvane
