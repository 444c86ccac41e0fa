// Helpers for the snapshot codec tests: byte strings, a small machine state, comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/vm_snapshot.h"
#include "value_convert.h"

namespace corvane::test {

inline std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

inline std::span<const uint8_t> as_span(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline Value arr(std::vector<Value> items) {
    return Value::array(std::move(items));
}

inline Value obj(std::vector<std::pair<std::string, Value>> entries) {
    ObjectMap m;
    for (auto& [k, v] : entries) m.set(Str(k), std::move(v));
    return Value::object(std::move(m));
}

inline Value closure(size_t func, std::vector<std::pair<std::string, Value>> captures) {
    Closure c;
    c.func_index = func;
    for (auto& [k, v] : captures) c.captures.emplace_back(Str(k), std::move(v));
    return Value::function(std::move(c));
}

// Structural equality of values (containers by contents, doubles by bits).
bool same_value(const Value& a, const Value& b);
// Field-by-field equality of two snapshots; the first difference is reported.
::testing::AssertionResult same_snapshot(const VmSnapshot& a, const VmSnapshot& b);

// A small, consistent machine state: a program with two functions, a method frame, a try
// block, a pending async map, globals and output.
VmSnapshot sample_snapshot();

}  // namespace corvane::test
