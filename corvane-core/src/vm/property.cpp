// Objects, arrays and property access: literals (with spread entries), named and computed
// reads and writes, membership, destructuring.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "value_convert.h"
#include "vm/exec.h"
#include "vm/generators.h"
#include "vm/utf8.h"

namespace corvane {

namespace {

// Names for which a String value answers with a builtin method reference; listed searches them one
// by one.
constexpr std::string_view kStringMethods[] = {
    "at",        "trim",      "slice",      "split",      "match",      "charAt",
    "substr",    "padEnd",    "repeat",     "concat",     "search",     "indexOf",
    "trimEnd",   "replace",   "includes",   "endsWith",   "trimLeft",   "padStart",
    "substring", "trimStart", "trimRight",  "normalize",  "charCodeAt", "startsWith",
    "replaceAll", "lastIndexOf", "toUpperCase", "toLowerCase"};
// The method names for arrays; any other name falls through to the index lookup.
constexpr std::string_view kArrayMethods[] = {
    "at",     "pop",     "map",    "push",     "join",    "sort",    "find",
    "some",   "flat",    "fill",   "keys",     "shift",   "slice",   "every",
    "splice", "concat",  "filter", "reduce",   "values",  "unshift", "reverse",
    "indexOf", "forEach", "flatMap", "entries", "includes", "findIndex", "lastIndexOf"};

template <size_t N>
bool listed(const std::string_view (&table)[N], std::string_view name) {
    return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

// An object counts as a promise only when its "__promise__" entry is the boolean true; a missing
// key or a non-bool value gives false.
bool is_promise_object(const Value& v) {
    if (!v.is_object()) return false;
    const Value* flag = v.as_object().find("__promise__");
    return flag && flag->is_bool() && flag->as_bool();
}

// "+"? digits, fitting 64 bits.
std::optional<uint64_t> parse_index_name(std::string_view name) {
    // One leading '+' is accepted, so "+3" reads as 3. "", "+", "-1" and "1.5" give none. Each
    // step checks for overflow, so a value above 2^64-1 gives none instead of wrapping.
    if (!name.empty() && name[0] == '+') name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, uint64_t(c - '0'), &n)) {
            return std::nullopt;
        }
    }
    return n;
}

// The scalar at position `index` of a text, if any.
std::optional<std::string_view> scalar_at(std::string_view s, uint64_t index) {
    // i counts scalars while pos counts bytes, so the index is a scalar position. An index past
    // the last scalar gives none.
    uint64_t i = 0;
    for (size_t pos = 0; pos < s.size(); ++i) {
        size_t n = utf8::scalar_bytes(s, pos);
        if (i == index) return s.substr(pos, n);
        pos += n;
    }
    return std::nullopt;
}

// A String key is used as it is; any other key goes through to_js_string, so the key 1 and the key
// "1" name the same entry.
Str key_text(const Value& key) {
    return key.is_string() ? key.as_string() : Str(to_js_string(key));
}

// A null slot gives false; otherwise the test is identity of the cell, not equal contents.
bool holds_same(const Value* slot, const Value& v) { return slot && slot->same_cell(v); }

// Whether the variable a receiver source names still holds `v`'s cell.
bool source_holds(const Vm& vm, const ReceiverSource& source, const Value& v) {
    // A frame index or slot beyond the current ones counts as not holding the value.
    if (const auto* g = std::get_if<ReceiverSource::Global>(&source.node)) {
        auto it = vm.globals.find(g->name);
        return it != vm.globals.end() && it->second.same_cell(v);
    }
    if (const auto* l = std::get_if<ReceiverSource::Local>(&source.node)) {
        if (l->frame_index >= vm.frames.size()) return false;
        const auto& locals = vm.frames[l->frame_index].locals;
        return l->slot < locals.size() && holds_same(&locals[l->slot], v);
    }
    // Any source that is neither Global nor Local is taken to be This.
    const auto& t = std::get<ReceiverSource::This>(source.node);
    if (t.frame_index >= vm.frames.size()) return false;
    const auto& tv = vm.frames[t.frame_index].this_value;
    return tv && tv->same_cell(v);
}

// Positions of spread-marked values at or above `base`, ascending (a view into the marks).
std::span<const size_t> marks_from(const Vm& vm, size_t base) {
    // Relies on spread_marks being sorted in ascending order. With marks {2,5,9} and base 4, the
    // view is {5,9}.
    auto it = std::lower_bound(vm.spread_marks.begin(), vm.spread_marks.end(), base);
    return {it, vm.spread_marks.end()};
}

// Bytes a one-character text value takes (its cell and its slot in a list), for the
// memory check before a text is spread into characters.
constexpr size_t kCharValueBytes = sizeof(Value) + 32;

Result<void> append_iterable(Vm& vm, std::vector<Value>& out, Value v) {
    if (v.is_array()) {
        // Memory for the whole combined list is reserved before anything is copied.
        if (auto ok = vm.reserve_memory((out.size() + v.as_array().size()) * sizeof(Value)); !ok) {
            return ok;
        }
        // When this is the only reference, the elements are moved out rather than copied.
        if (v.ref_count() == 1) {
            Array& a = v.array_mut();
            out.insert(out.end(), std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()));
        } else {
            const Array& a = v.as_array();
            out.insert(out.end(), a.begin(), a.end());
        }
        return {};
    }
    if (v.is_string()) {
        // The reserve uses the byte length, which is never less than the scalar count, so a text
        // of n bytes reserves room for n one-character values.
        if (auto ok = vm.reserve_memory(out.size() * sizeof(Value) +
                                        v.as_str_view().size() * kCharValueBytes);
            !ok) {
            return ok;
        }
        utf8::for_each_scalar(v.as_str_view(), [&](std::string_view c) { out.push_back(Value::string(c)); });
        return {};
    }
    // A generator is drained by running it, and running it can change the stack and the spread
    // marks.
    if (v.is_generator()) return drain_generator(vm, v, out);
    // Every other kind fails with a TypeError that names its type.
    return fail(CorvaneError::type_error(std::string(type_name(v)) + " is not iterable"));
}

void spread_into_object(ObjectMap& map, const Value& v) {
    if (v.is_object()) {
        // Object entries overwrite existing keys, so a later spread wins.
        for (const auto& e : v.as_object()) map.set(e.key, e.value);
    } else if (v.is_array()) {
        const Array& a = v.as_array();
        // Arrays and texts become entries keyed "0", "1" and so on; a text's keys count scalars.
        // Other kinds add nothing.
        for (size_t i = 0; i < a.size(); ++i) map.set(Str(std::to_string(i)), a[i]);
    } else if (v.is_string()) {
        size_t i = 0;
        utf8::for_each_scalar(v.as_str_view(), [&](std::string_view c) {
            map.set(Str(std::to_string(i++)), Value::string(c));
        });
    }
}

// Gives the stack position where the top n values start, or a runtime error when fewer than n are
// present.
Result<size_t> require(const Vm& vm, size_t n) {
    if (vm.stack.size() < n) return fail(CorvaneError::runtime_error("stack underflow"));
    return vm.stack.size() - n;
}

}  // namespace

// Returns the name of the global in kNamespaceNames that is bound to this very object cell; an
// object with equal contents does not match.
std::optional<Str> namespace_of(const Vm& vm, const Value& object) {
    if (!object.is_object()) return std::nullopt;
    for (std::string_view name : kNamespaceNames) {
        auto it = vm.globals.find(name);
        if (it != vm.globals.end() && it->second.same_cell(object)) return it->first;
    }
    return std::nullopt;
}

// undefined and null raise a TypeError. Strings and Arrays answer "length" and their method names,
// and arrays also answer index names. Any name not found gives undefined.
Result<Value> get_property(const Vm& vm, const Value& object, const Str& name_str) {
    const std::string_view name = name_str;
    switch (object.tag()) {
        case Tag::Undefined:
        case Tag::Null:
            return fail(CorvaneError::type_error("Cannot read properties of " + to_js_string(object) +
                                                 " (reading '" + name_str.str() + "')"));
        case Tag::String:
            if (name == "length") {
                // The length of a String counts scalars, not bytes.
                return Value::integer(static_cast<int64_t>(utf8::count_scalars(object.as_str_view())));
            }
            if (listed(kStringMethods, name)) return Value::builtin_method("__string__", name_str);
            return Value();
        case Tag::Array: {
            const Array& a = object.as_array();
            if (name == "length") return Value::integer(static_cast<int64_t>(a.size()));
            if (listed(kArrayMethods, name)) return Value::builtin_method("__array__", name_str);
            std::optional<uint64_t> i = parse_index_name(name);
            // Index names go through parse_index_name, so "+1" and "01" both read element 1.
            if (i && *i < a.size()) return a[*i];
            return Value();
        }
        case Tag::Object: {
            const ObjectMap& map = object.as_object();
            // An own entry that holds undefined is treated as absent, so the read can still reach
            // the promise or namespace methods.
            if (const Value* v = map.find_key(name_str); v && !v->is_undefined()) return *v;
            if ((name == "then" || name == "catch" || name == "finally") && is_promise_object(object)) {
                return Value::builtin_method("__promise__", name_str);
            }
            if (std::optional<Str> ns = namespace_of(vm, object)) return Value::builtin_method(*ns, name_str);
            return Value();
        }
        case Tag::Generator:
            if (name == "next" || name == "throw" || name == "return") {
                return Value::builtin_method("__generator__", name_str);
            }
            return Value();
        default:
            return Value();
    }
}

// The last load source is taken and cleared first, so it applies only to this read.
Result<void> exec_get_property(Vm& vm, const Str& name) {
    std::optional<ReceiverSource> source = vm.last_load_source.receiver_source();
    vm.last_load_source.reset();
    auto object = vm.pop();
    if (!object) return fail(object.error());
    auto result = get_property(vm, *object, name);
    if (!result) return fail(result.error());
    // A plain value is pushed alone; only a function or builtin method records a pending receiver.
    if (!result->is_function() && !result->is_builtin_method()) return vm.push(std::move(*result));
    // The source is kept only while its variable still holds the object that was read.
    if (source && !source_holds(vm, *source, *object)) source.reset();
    // pos is the stack slot the callable will take, which ties the receiver to that slot.
    size_t pos = vm.stack.size();
    if (auto ok = vm.push(std::move(*result)); !ok) return ok;
    vm.pending_receivers.push_back(PendingReceiver{pos, std::move(*object), std::move(source)});
    return {};
}

// Before the call the stack holds the value below the object; afterwards it holds the updated
// object alone. The call fails unless the top is an object.
Result<void> exec_set_property(Vm& vm, const Str& name) {
    auto base = require(vm, 2);
    if (!base) return fail(base.error());
    if (!vm.stack.back().is_object()) {
        return fail(CorvaneError::type_error("cannot set property '" + name.str() + "' on " +
                                             std::string(type_name(vm.stack.back()))));
    }
    // The allocation is counted before anything moves, so a failure leaves the stack as it was.
    if (auto ok = vm.count_allocation(); !ok) return ok;
    Value container = std::move(vm.stack.back());
    Value value = std::move(vm.stack[*base]);
    vm.truncate_stack(*base);
    // Releasing the store target first can leave the container as the only holder, so that
    // object_mut can write in place.
    release_store_target(vm, container, 0);
    container.object_mut().set(name, std::move(value));
    vm.stack.push_back(std::move(container));
    return {};
}

// Pops the key, then the container, and always pushes one value. A missing entry, an index out of
// range or an unsupported container gives undefined.
Result<void> exec_get_index(Vm& vm) {
    auto key = vm.pop();
    if (!key) return fail(key.error());
    auto container = vm.pop();
    if (!container) return fail(container.error());
    Value result;
    if (container->is_object()) {
        const ObjectMap& map = container->as_object();
        // Keys that are not Strings are turned into text, so obj[1] finds the key "1".
        if (const Value* v = key->is_string() ? map.find_string(*key) : map.find(to_js_string(*key))) {
            result = *v;
        }
    } else if (container->is_array()) {
        const Array& a = container->as_array();
        std::optional<uint64_t> index;
        if (key->is_int()) {
            if (key->as_int() >= 0) index = static_cast<uint64_t>(key->as_int());
        } else if (key->is_float()) {
            double d = key->as_float();
            // Float keys are truncated: 2.7 reads element 2, NaN and values up to 0 read element
            // 0, and huge values become UINT64_MAX, which is past any array.
            if (std::isnan(d) || d <= 0) index = 0;
            else if (d >= 18446744073709551615.0) index = UINT64_MAX;
            else index = static_cast<uint64_t>(d);
        }
        if (index && *index < a.size()) result = a[*index];
    } else if (container->is_string() && key->is_int() && key->as_int() >= 0) {
        if (auto c = scalar_at(container->as_str_view(), static_cast<uint64_t>(key->as_int()))) {
            result = Value::string(*c);
        }
    }
    return vm.push(std::move(result));
}

namespace {
// Element `index` of the array `c` set to `value`, the array grown with undefined elements up
// to it; the variable the array is stored back into is released first, so that a sole holder
// writes in place instead of copying.
void store_array_element(Vm& vm, Value& c, uint64_t index, Value value) {
    release_store_target(vm, c, 0);
    Array& a = c.array_mut();
    if (index >= a.size()) a.resize(index + 1);
    a[index] = std::move(value);
}
}  // namespace

// From bottom to top the stack holds the value, the container and the key; afterwards it holds the
// container alone. A write to something that is not an object or array, or an array write whose
// key is not a non-negative whole number, leaves the container unchanged.
Result<void> exec_set_index(Vm& vm) {
    auto base = require(vm, 3);
    if (!base) return fail(base.error());
    Value& key = vm.stack[*base + 2];
    Value& container = vm.stack[*base + 1];
    std::optional<uint64_t> index;
    if (container.is_array()) {
        if (key.is_int() && key.as_int() >= 0) {
            index = static_cast<uint64_t>(key.as_int());
        } else if (key.is_float() && key.as_float() >= 0 && std::trunc(key.as_float()) == key.as_float() &&
                   std::isfinite(key.as_float())) {
            index = key.as_float() >= 18446744073709551615.0 ? UINT64_MAX
                                                              : static_cast<uint64_t>(key.as_float());
        }
        size_t length = container.as_array().size();
        // Growth is capped at 1024 past the current length. With length 10, index 1034 is allowed
        // and index 1035 fails.
        if (index && *index > length + 1024) {
            return fail(CorvaneError::runtime_error("array index " + std::to_string(*index) +
                                                    " too far beyond length " + std::to_string(length)));
        }
    }
    if (auto ok = vm.count_allocation(); !ok) return ok;
    Value value = std::move(vm.stack[*base]);
    Value c = std::move(container);
    Value k = std::move(key);
    // Truncating before the store drops the stack's references, so the release can leave a sole
    // holder.
    vm.truncate_stack(*base);
    if (c.is_object()) {
        // The key text is computed before the release.
        Str name = key_text(k);
        release_store_target(vm, c, 0);
        c.object_mut().set(std::move(name), std::move(value));
    } else if (c.is_array() && index) {
        store_array_element(vm, c, *index, std::move(value));
    }
    vm.stack.push_back(std::move(c));
    return {};
}

// A fast path for array element stores. Returning false leaves the stack untouched so that
// exec_set_index can handle the store. It returns false when any operand is spread-marked, when no
// allocation is left, when the container is not an array, or when the key is not a non-negative
// Int.
bool set_array_element_inline(Vm& vm, CallFrame& frame, size_t next_ip) {
    std::vector<Value>& stack = vm.stack;
    const size_t n = stack.size();
    if (n < 3 || !vm.unmarked_from(n - 3) || !vm.allocations_left(1)) return false;
    const Value& key = stack[n - 1];
    if (!stack[n - 2].is_array() || !key.is_int() || key.as_int() < 0) return false;
    const auto index = static_cast<uint64_t>(key.as_int());
    if (index > stack[n - 2].as_array().size() + 1024) return false;  // fails in the general path
    // The allocation is counted directly because allocations_left(1) has already confirmed there
    // is room.
    ++vm.allocation_count;
    Value value = std::move(stack[n - 3]);
    Value c = std::move(stack[n - 2]);
    stack.resize(n - 3);
    // The release reads the instructions that follow this one.
    frame.ip = next_ip;
    store_array_element(vm, c, index, std::move(value));
    stack.push_back(std::move(c));
    return true;
}

// Moves the top count values into a list, expanding each spread-marked value in place through
// append_iterable. The stack is cut back to the base on success and on failure.
Result<std::vector<Value>> take_list_entries(Vm& vm, size_t count) {
    auto base = require(vm, count);
    if (!base) return fail(base.error());
    // A copy: spreading a generator runs its body, which may push and pop marks above.
    std::span<const size_t> mark_view = marks_from(vm, *base);
    const std::vector<size_t> marks(mark_view.begin(), mark_view.end());
    std::vector<Value> out;
    if (marks.empty()) {
        out.assign(std::make_move_iterator(vm.stack.begin() + static_cast<std::ptrdiff_t>(*base)),
                   std::make_move_iterator(vm.stack.end()));
    } else {
        // count is only a size hint, since a spread can produce more or fewer elements.
        out.reserve(count);
        size_t m = 0;
        for (size_t p = *base; p < vm.stack.size(); ++p) {
            // The marks are ascending, so one cursor that advances with p meets them in order.
            if (m < marks.size() && marks[m] == p) {
                ++m;
                if (auto ok = append_iterable(vm, out, std::move(vm.stack[p])); !ok) {
                    vm.truncate_stack(*base);
                    return fail(ok.error());
                }
            } else {
                out.push_back(std::move(vm.stack[p]));
            }
        }
    }
    vm.truncate_stack(*base);
    return out;
}

Result<void> exec_make_array(Vm& vm, size_t count) {
    if (auto ok = vm.count_allocation(); !ok) return ok;
    auto items = take_list_entries(vm, count);
    if (!items) return fail(items.error());
    // The charge grows with the length: 40 elements charge 2.
    if (auto ok = vm.charge(items->size() / 16); !ok) return ok;
    return vm.push(Value::array(std::move(*items)));
}

namespace {

// An object literal without spread entries: `count` (key, value) pairs on top of the stack.
Result<void> make_plain_object(Vm& vm, size_t count) {
    // The caller has already checked that at least 2 * count values are present.
    const size_t base = vm.stack.size() - 2 * count;
    ObjectMap map;
    map.reserve(count);
    for (size_t pos = base; pos < vm.stack.size(); pos += 2) {
        // Pairs are applied in source order, so a later duplicate key overwrites an earlier one.
        map.set(key_text(vm.stack[pos]), std::move(vm.stack[pos + 1]));
    }
    vm.truncate_stack(base);
    if (auto ok = vm.charge(map.size() / 16); !ok) return ok;
    return vm.push(Value::object(std::move(map)));
}

}  // namespace

Result<void> exec_make_object(Vm& vm, size_t count) {
    if (auto ok = vm.count_allocation(); !ok) return ok;
    // No spread entry among the operands: every entry is a key with its value.
    if (count <= vm.stack.size() / 2 &&
        (vm.spread_marks.empty() || vm.spread_marks.back() < vm.stack.size() - 2 * count)) {
        return make_plain_object(vm, count);
    }
    // Walk down from the top: a marked value is a spread entry (one value), anything else a
    // value with its key below it.
    size_t p = vm.stack.size();
    auto marks = vm.spread_marks.rbegin();
    std::vector<std::pair<size_t, bool>> entries(count);  // (position, is_spread), top first
    for (size_t i = 0; i < count; ++i) {
        if (p == 0) return fail(CorvaneError::runtime_error("stack underflow"));
        size_t top = p - 1;
        while (marks != vm.spread_marks.rend() && *marks > top) ++marks;
        if (marks != vm.spread_marks.rend() && *marks == top) {
            entries[i] = {top, true};
            p = top;
        } else {
            if (top == 0) return fail(CorvaneError::runtime_error("stack underflow"));
            entries[i] = {top - 1, false};
            p = top - 1;
        }
    }
    ObjectMap map;
    map.reserve(count);
    // Entries were collected top first, so walking them backwards applies them in source order,
    // and later keys and spreads override earlier ones.
    for (size_t i = count; i-- > 0;) {
        auto [pos, spread] = entries[i];
        if (spread) {
            spread_into_object(map, vm.stack[pos]);
        } else {
            map.set(key_text(vm.stack[pos]), std::move(vm.stack[pos + 1]));
        }
    }
    // p is the lowest position used, so every entry's operands are dropped.
    vm.truncate_stack(p);
    if (auto ok = vm.charge(map.size() / 16); !ok) return ok;
    return vm.push(Value::object(std::move(map)));
}

// Pops the container, then the key, and pushes a boolean. Arrays answer true only for an Int key
// in range; every other kind gives false.
Result<void> exec_in(Vm& vm) {
    auto container = vm.pop();
    if (!container) return fail(container.error());
    auto key = vm.pop();
    if (!key) return fail(key.error());
    bool found = false;
    if (container->is_object()) {
        found = container->as_object().contains(key->is_string() ? key->as_str_view()
                                                                  : std::string_view(to_js_string(*key)));
    } else if (container->is_array() && key->is_int()) {
        found = key->as_int() >= 0 && static_cast<uint64_t>(key->as_int()) < container->as_array().size();
    }
    return vm.push(Value::boolean(found));
}

// Pushes one value per name, in order, each read through get_property. A null or undefined source
// fails with its TypeError, and a missing name pushes undefined.
Result<void> exec_destructure_object(Vm& vm, const std::vector<Str>& names) {
    auto source = vm.pop();
    if (!source) return fail(source.error());
    for (const Str& name : names) {
        auto v = get_property(vm, *source, name);
        if (!v) return fail(v.error());
        if (auto ok = vm.push(std::move(*v)); !ok) return ok;
    }
    return {};
}

Result<void> exec_object_rest(Vm& vm, const std::vector<Str>& excluded) {
    auto source = vm.pop();
    if (!source) return fail(source.error());
    // Other kinds that are not objects spread only as spread_into_object allows, so a number
    // yields an empty object.
    if (source->is_nullish()) {
        return fail(CorvaneError::type_error("Cannot destructure " + to_js_string(*source)));
    }
    ObjectMap rest;
    spread_into_object(rest, *source);
    // The charge scales with the entries collected times one more than the number of excluded
    // names.
    if (auto ok = vm.charge(rest.size() * (excluded.size() + 1)); !ok) return ok;
    for (const Str& name : excluded) rest.erase(name.view());
    return vm.push(Value::object(std::move(rest)));
}

// Always pushes exactly count values; a source that is not an array, or a short array, pads with
// undefined.
Result<void> exec_destructure_array(Vm& vm, size_t count) {
    auto source = vm.pop();
    if (!source) return fail(source.error());
    for (size_t i = 0; i < count; ++i) {
        Value v;
        if (source->is_array() && i < source->as_array().size()) v = source->as_array()[i];
        if (auto ok = vm.push(std::move(v)); !ok) return ok;
    }
    return {};
}

}  // namespace corvane
