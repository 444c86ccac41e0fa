// Async map/forEach iterations: after each callback frame returns, collect its result and
// start the next element's callback, or push the method's result.
//
// A continuation's fields must fit the machine: its callback frame sits right above the
// `frame_depth` frames it started from, so the frame count never drops below `frame_depth`
// while it is pending, and its index names an element. Only a corrupted snapshot breaks
// this; such a continuation ends the run with a clean error instead of consuming an
// unrelated value or reading past its items.
#include <type_traits>

#include "value_convert.h"
#include "vm/builtins/hooks.h"
#include "vm/vm.h"

namespace corvane {

namespace {

CorvaneError invalid_continuation() { return CorvaneError::runtime_error("invalid continuation state"); }

// Whether a continuation that is about to take its callback's result is well formed.
template <class K>
bool fits(const Vm& vm, const K& k) {
    const Value& cb = k.callback;
    if (!cb.is_function() || cb.as_closure().func_index >= vm.program.functions.size()) return false;
    if (k.index >= k.items.size()) return false;
    if constexpr (std::is_same_v<K, Continuation::Map>) {
        if (k.results.size() != k.index) return false;
    }
    return true;
}

}  // namespace

Result<void> Vm::process_continuation() {
    if (continuations.empty()) return {};
    Continuation& top = continuations.back();
    auto [frame_depth, callback_frame] = std::visit(
        [](const auto& c) { return std::pair<size_t, size_t>(c.frame_depth, c.callback_frame); }, top.node);
    if (callback_frame != frame_depth || frame_depth == 0 || frames.size() < frame_depth) {
        continuations.pop_back();
        return fail(invalid_continuation());
    }
    if (frames.size() != frame_depth) return {};
    if (!std::visit([this](const auto& k) { return fits(*this, k); }, top.node)) {
        continuations.pop_back();
        return fail(invalid_continuation());
    }

    auto popped = pop();
    if (!popped) {
        continuations.pop_back();
        return fail(popped.error());
    }
    auto settled = settle_async_result(std::move(*popped));
    if (!settled) {
        continuations.pop_back();
        return fail(settled.error());
    }
    Value value = std::move(*settled);
    Continuation c = std::move(continuations.back());
    continuations.pop_back();
    return std::visit(
        [&](auto& k) -> Result<void> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Continuation::Map>) k.results.push_back(std::move(value));
            size_t next = k.index + 1;
            if (next < k.items.size()) {
                size_t depth = frames.size();
                auto ok = push_call_frame(k.callback, {k.items[next], Value::integer(static_cast<int64_t>(next))},
                                          std::nullopt, std::nullopt);
                if (!ok) return ok;
                k.index = next;
                k.frame_depth = depth;
                k.callback_frame = frames.size() - 1;
                continuations.push_back(Continuation{std::move(k)});
                return {};
            }
            if constexpr (std::is_same_v<K, Continuation::Map>) {
                return push(Value::array(std::move(k.results)));
            } else {
                return push(Value());
            }
        },
        c.node);
}

}  // namespace corvane
