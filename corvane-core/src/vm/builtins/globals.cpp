/*
 * Runs the methods of the builtin namespaces and builds the namespace objects. call_global_method
 * picks a handler by namespace name, with JSON going on to call_json_method; each handler answers
 * a name it knows with a value and any other name with nullopt. The installed objects are plain:
 * five are empty and Math holds only its eight numeric constants. Promises are plain objects with
 * a __promise__ flag, a status and a value or reason, made already settled; Promise.all reads
 * those fields directly.
 */
#include "vm/builtins/globals.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "memory_meter.h"
#include "value_convert.h"
#include "vm/utf8.h"

namespace corvane {

namespace {

using MethodResult = Result<std::optional<Value>>;

const Value& arg(std::span<const Value> args, size_t i) {
    static const Value kUndefined;  // never mutated; a Value without a cell holds no count
    return i < args.size() ? args[i] : kUndefined;
}

// A missing argument reads as NaN, so Math.sqrt() gives NaN.
double num_arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? to_number(args[i]) : std::numeric_limits<double>::quiet_NaN();
}

MethodResult some(Value v) { return std::optional<Value>(std::move(v)); }
MethodResult none() { return std::optional<Value>(); }

// Appends a console line to the run's output, which the memory meter counts at its
// capacity; a line that would pass the memory limit is refused before it is added.
MethodResult append_output(std::string& output, std::string_view line) {
    MemoryMeter* meter = MemoryMeter::active();
    if (!meter) {
        output += line;
        return some(Value());
    }
    // A failure the meter already holds also refuses the line, as does a line whose length does
    // not fit.
    if (meter->take_failure() || !meter->fits(line.size())) {
        return fail(CorvaneError::allocation_limit_exceeded());
    }
    // Only growth of the string's capacity is counted: growing from 64 to 128 adds 64, and an
    // append that fits the current capacity adds nothing.
    const size_t before = output.capacity();
    output += line;
    if (output.capacity() > before) meter->add(output.capacity() - before);
    return some(Value());
}

MethodResult console_method(std::string_view method, std::span<const Value> args, std::string& output) {
    // All five names write alike; any other name is reported as missing.
    if (method != "log" && method != "info" && method != "warn" && method != "error" && method != "debug") {
        return none();
    }
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        // Arguments are joined by single spaces and end in a newline: log("a", 1) writes "a 1\n".
        if (i > 0) line += ' ';
        line += to_js_string(args[i]);
    }
    line += '\n';
    return append_output(output, line);
}

// The cube root, exact for perfect cubes: the platform's cbrt can be one unit in the last
// place off (27 gives 3.0000000000000004), so of its result and the two neighbouring
// doubles the one whose cube lies closest to x is taken.
double cube_root(double x) {
    const double r = std::cbrt(x);
    // NaN, infinities and both zeros are returned unchanged, which keeps the sign of -0.
    if (!std::isfinite(r) || r == 0) return r;
    auto distance = [x](double c) {
        // Cubes are compared in long double, which is at least as precise as double.
        const long double lc = c;
        return std::fabs(lc * lc * lc - static_cast<long double>(x));
    };
    double best = r;
    for (double c : {std::nextafter(r, -INFINITY), std::nextafter(r, INFINITY)}) {
        if (distance(c) < distance(best)) best = c;
    }
    return best;
}

MethodResult math_method(std::string_view m, std::span<const Value> args) {
    const double x = num_arg(args, 0);
    const double y = num_arg(args, 1);
    double r;
    // Each name maps to one standard function of x, with y used only by atan2 and pow; a name not
    // in the chain returns none.
    if (m == "abs") r = std::fabs(x);
    else if (m == "floor") r = std::floor(x);
    else if (m == "ceil") r = std::ceil(x);
    else if (m == "trunc") r = std::trunc(x);
    else if (m == "round") r = std::round(x);
    else if (m == "sign") r = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    else if (m == "sqrt") r = std::sqrt(x);
    else if (m == "cbrt")
        r = cube_root(x);
    else if (m == "exp") r = std::exp(x);
    else if (m == "log") r = std::log(x);
    else if (m == "log2") r = std::log2(x);
    else if (m == "log10") r = std::log10(x);
    else if (m == "sin") r = std::sin(x);
    else if (m == "cos") r = std::cos(x);
    else if (m == "tan") r = std::tan(x);
    else if (m == "asin") r = std::asin(x);
    else if (m == "acos") r = std::acos(x);
    else if (m == "atan") r = std::atan(x);
    else if (m == "atan2") r = std::atan2(x, y);
    else if (m == "pow") r = std::pow(x, y);
    else if (m == "random") r = 0.5;
    else if (m == "PI") r = 3.141592653589793;
    else if (m == "E") r = 2.718281828459045;
    else if (m == "max" || m == "min") {
        // With no arguments max is -Infinity and min is Infinity. Otherwise each argument replaces
        // r when strictly greater (or smaller): max(3,7,5) goes 3, then 7, and stays 7.
        const bool max = m == "max";
        if (args.empty()) {
            r = max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        } else {
            r = to_number(args[0]);
            for (size_t i = 1; i < args.size(); ++i) {
                double v = to_number(args[i]);
                if (max ? v > r : v < r) r = v;
            }
        }
    } else {
        return none();
    }
    return some(Value::number(r));
}

// One string per UTF-8 scalar, so a multi-byte character stays a single element.
Value string_chars(std::string_view s) {
    Array out;
    utf8::for_each_scalar(s, [&](std::string_view c) { out.push_back(Value::string(c)); });
    return Value::array(std::move(out));
}

MethodResult array_method(std::string_view m, std::span<const Value> args) {
    const Value& a = arg(args, 0);
    if (m == "isArray") return some(Value::boolean(a.is_array()));
    if (m == "of") return some(Value::array(Array(args.begin(), args.end())));
    if (m == "from") {
        // Only text is split; an array comes back as the same value, and anything else as [].
        if (a.is_string()) return some(string_chars(a.as_str_view()));
        if (a.is_array()) return some(a);
        return some(Value::array({}));
    }
    return none();
}

MethodResult object_method(std::string_view m, std::span<const Value> args) {
    const Value& a = arg(args, 0);
    // Entries follow the object's map order, a non-object gives [], and entries yields [key,
    // value] pairs.
    if (m == "keys" || m == "values" || m == "entries") {
        Array out;
        if (a.is_object()) {
            const ObjectMap& map = a.as_object();
            out.reserve(map.size());
            for (const auto& e : map) {
                if (m == "keys") out.push_back(Value::string(e.key));
                else if (m == "values") out.push_back(e.value);
                else out.push_back(Value::array({Value::string(e.key), e.value}));
            }
        }
        return some(Value::array(std::move(out)));
    }
    if (m == "assign") {
        // The entries of the target and of every object source are counted and reserved before
        // anything is copied, so an over-limit assign fails with nothing changed.
        size_t entries = a.is_object() ? a.as_object().size() : 0;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i].is_object()) entries += args[i].as_object().size();
        }
        if (auto ok = RunBudget::reserve_bytes(entries * sizeof(ObjectMap::Entry)); !ok) {
            return fail(ok.error());
        }
        // An object target is the base of the result; any other target is replaced by a fresh
        // object. Non-object sources are skipped, and later sources overwrite earlier keys.
        Value result = a.is_object() ? a : Value::object(ObjectMap{});
        for (size_t i = 1; i < args.size(); ++i) {
            if (!args[i].is_object()) continue;
            ObjectMap& target = result.object_mut();
            for (const auto& e : args[i].as_object()) target.set(e.key, e.value);
        }
        return some(std::move(result));
    }
    if (m == "freeze" || m == "seal") {
        if (args.empty()) return none();
        return some(a);
    }
    return none();
}

MethodResult promise_method(std::string_view m, std::span<const Value> args) {
    const Value& a = arg(args, 0);
    // resolve passes a promise through unchanged and wraps anything else as resolved.
    if (m == "resolve") return some(is_promise(a) ? a : make_promise(true, a));
    if (m == "reject") return some(make_promise(false, a));
    // Non-promises are kept as values, and the first rejected promise is returned as it is.
    // Otherwise a resolved promise holds the values in order, with undefined where a promise has
    // no value: all([1, resolved 2]) gives resolved [1,2]. A non-array argument gives resolved [].
    if (m == "all") {
        Array values;
        if (a.is_array()) {
            for (const Value& e : a.as_array()) {
                if (!is_promise(e)) {
                    values.push_back(e);
                    continue;
                }
                const ObjectMap& p = e.as_object();
                const Value* status = p.find("status");
                if (status && status->is_string() && status->as_str_view() == "rejected") return some(e);
                const Value* v = p.find("value");
                values.push_back(v ? *v : Value());
            }
        }
        return some(make_promise(true, Value::array(std::move(values))));
    }
    return none();
}

}  // namespace

bool is_promise(const Value& v) {
    if (!v.is_object()) return false;
    const Value* flag = v.as_object().find("__promise__");
    // The flag must be the boolean true; a truthy value of another kind does not count.
    return flag && flag->is_bool() && flag->as_bool();
}

Value make_promise(bool resolved, Value payload) {
    ObjectMap m;
    m.set("__promise__", Value::boolean(true));
    m.set("status", Value::string(resolved ? "resolved" : "rejected"));
    m.set(resolved ? "value" : "reason", std::move(payload));
    return Value::object(std::move(m));
}

BuiltinNamespaces BuiltinNamespaces::make() {
    // One loop over tables rather than a statement per entry: the set-up runs once per
    // run, where the amount of code it passes through matters more than a few branches.
    static constexpr std::string_view kEmptyNamespaces[] = {"console", "JSON", "Object", "Array",
                                                            "Promise"};
    static constexpr std::pair<std::string_view, double> kMathConstants[] = {
        {"PI", 3.141592653589793},     {"E", 2.718281828459045},
        {"LN2", 0.6931471805599453},   {"LN10", 2.302585092994046},
        {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518},
        {"SQRT2", 1.4142135623730951}, {"SQRT1_2", 0.7071067811865475},
    };
    // Five empty namespaces plus Math must equal kCount, so a new namespace needs both the table
    // and the count changed.
    static_assert(std::size(kEmptyNamespaces) + 1 == kCount);
    BuiltinNamespaces out;
    for (size_t i = 0; i < std::size(kEmptyNamespaces); ++i) {
        out.entries[i] = {Str(kEmptyNamespaces[i]), Value::object(ObjectMap{})};
    }
    ObjectMap math;
    math.reserve(std::size(kMathConstants));
    for (const auto& [name, value] : kMathConstants) math.set(Str(name), Value::number(value));
    out.entries[kCount - 1] = {Str("Math"), Value::object(std::move(math))};
    return out;
}

void register_globals(GlobalMap& globals, const BuiltinNamespaces& namespaces) {
    for (const BuiltinNamespaces::Entry& e : namespaces.entries) {
        // Entries are copied in, so the shared set stays whole for later runs.
        globals.insert_or_assign(e.name, e.value);
    }
}

void register_globals(GlobalMap& globals) {
    BuiltinNamespaces fresh = BuiltinNamespaces::make();
    // The set is made for this call alone, so its names and values are moved in.
    for (BuiltinNamespaces::Entry& e : fresh.entries) {
        globals.insert_or_assign(std::move(e.name), std::move(e.value));
    }
}

Result<std::optional<Value>> call_global_method(std::string_view object, std::string_view method,
                                                std::span<const Value> args, std::string& output,
                                                RunBudget& budget) {
    // Names are matched exactly; only JSON uses the budget, and only console uses the output.
    if (object == "console") return console_method(method, args, output);
    if (object == "Math") return math_method(method, args);
    if (object == "Array") return array_method(method, args);
    if (object == "Object") return object_method(method, args);
    if (object == "Promise") return promise_method(method, args);
    if (object == "JSON") return call_json_method(budget, method, args);
    return none();
}

}  // namespace corvane
