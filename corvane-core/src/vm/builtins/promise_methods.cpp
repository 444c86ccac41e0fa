// The promise methods then, catch and finally. Every promise is settled when it is made, so
// a method runs its callback at once, in a nested execution, and returns a settled promise.
// A callback that throws makes the method call throw; nothing becomes a rejected promise by
// itself.
#include <string_view>

#include "value_convert.h"
#include "vm/builtins/globals.h"
#include "vm/builtins/hooks.h"
#include "vm/vm.h"

namespace corvane {

namespace {

using MethodResult = Result<std::optional<Value>>;

// The text of the promise's "status" when it is a String, else "pending".
std::string_view status_of(const ObjectMap& promise) {
    const Value* status = promise.find("status");
    return status && status->is_string() ? status->as_str_view() : std::string_view("pending");
}

Value member_or_undefined(const ObjectMap& promise, std::string_view key) {
    const Value* v = promise.find(key);
    return v ? *v : Value();
}

// A promise stays as it is; anything else becomes a promise resolved with it.
Value make_resolved_promise(Value v) {
    return is_promise(v) ? v : make_promise(true, std::move(v));
}

// Calls `callback` with the settled payload and wraps what it returns.
MethodResult settle_through(Vm& vm, const Value& callback, Value payload) {
    auto r = vm.call_function_internal(callback, {std::move(payload)});
    if (!r) return fail(r.error());
    return std::optional<Value>(make_resolved_promise(std::move(*r)));
}

const Value& arg(std::span<const Value> args, size_t i) {
    static const Value kUndefined;
    return i < args.size() ? args[i] : kUndefined;
}

}  // namespace

Result<Value> settle_async_result(Value v) {
    if (!is_promise(v)) return v;
    const ObjectMap& p = v.as_object();
    const std::string_view status = status_of(p);
    if (status == "resolved") return member_or_undefined(p, "value");
    if (status == "rejected") {
        return fail(CorvaneError::runtime_error("Unhandled promise rejection: " +
                                                to_js_string(member_or_undefined(p, "reason"))));
    }
    return v;
}

MethodResult execute_promise_method(Vm& vm, const Value& promise, std::string_view method,
                                    std::span<const Value> args) {
    if (!promise.is_object()) return std::optional<Value>();
    const ObjectMap& p = promise.as_object();
    const std::string_view status = status_of(p);
    if (method == "then") {
        if (status == "resolved" && arg(args, 0).is_function()) {
            return settle_through(vm, arg(args, 0), member_or_undefined(p, "value"));
        }
        if (status == "rejected" && arg(args, 1).is_function()) {
            return settle_through(vm, arg(args, 1), member_or_undefined(p, "reason"));
        }
        return std::optional<Value>(promise);
    }
    if (method == "catch") {
        if (status == "rejected" && arg(args, 0).is_function()) {
            return settle_through(vm, arg(args, 0), member_or_undefined(p, "reason"));
        }
        return std::optional<Value>(promise);
    }
    if (method == "finally") {
        if (arg(args, 0).is_function()) {
            auto r = vm.call_function_internal(arg(args, 0), std::span<Value>());
            if (!r) return fail(r.error());
        }
        return std::optional<Value>(promise);
    }
    return std::optional<Value>();
}

}  // namespace corvane
