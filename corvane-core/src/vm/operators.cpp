/*
 * Implements the machine's operators over values. binary_op dispatches on the operator. Add, Sub
 * and Mul keep two Ints as an Int while the 64-bit result fits, and give a Float when it
 * overflows. The other arithmetic works on the operands' numeric forms. Bitwise operators first
 * saturate their operands to 32 bits through i32sat and u32sat. Add with a String operand, and
 * concat_values, build text under kMaxStringBytes, reading Strings and Ints through plain_text
 * without a temporary string.
 */
#include "vm/operators.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "value_convert.h"

namespace corvane {

namespace {

// NaN gives 0; anything else is truncated toward zero and then clamped, so 3.9 gives 3, -3.9 gives
// -3, and 1e10 with hi 2147483647 gives 2147483647. Infinities land on the bounds.
double truncate_clamped(double d, double lo, double hi) {
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    if (d < lo) return lo;
    if (d > hi) return hi;
    return d;
}

// Concatenation for Add when one operand is a String; it fails with allocation_limit_exceeded
// rather than build a text over kMaxStringBytes.
Result<Value> add_strings(const Value& a, const Value& b) {
    // Texts and Ints (`"key" + i`): the result is built in one cell.
    std::array<char, 24> left_digits;
    // 24 bytes hold any int64 in decimal, which is at most 20 characters with the sign.
    std::array<char, 24> right_digits;
    if (auto l = plain_text(a, left_digits)) {
        if (auto r = plain_text(b, right_digits)) {
            // The test is written as a subtraction so the sum of the sizes is never formed and
            // cannot wrap; the first test keeps kMaxStringBytes - l->size() from going below zero.
            if (l->size() > kMaxStringBytes || r->size() > kMaxStringBytes - l->size()) {
                return fail(CorvaneError::allocation_limit_exceeded());
            }
            return Value::string(Str::joined(*l, *r));
        }
    }
    // Build only what fits: each side is converted with the remaining budget.
    std::optional<std::string> left = to_js_string_limited(a, kMaxStringBytes);
    if (!left) return fail(CorvaneError::allocation_limit_exceeded());
    // The right side gets only what the left side leaves of the budget, so the joined text never
    // passes kMaxStringBytes.
    std::optional<std::string> right = to_js_string_limited(b, kMaxStringBytes - left->size());
    if (!right) return fail(CorvaneError::allocation_limit_exceeded());
    left->append(*right);
    return Value::string(*left);
}

// Only the ordering operators reach here; anything other than Lt, LtEq and Gt is treated as GtEq.
// With NaN on either side every branch gives false.
bool compare(Op op, double x, double y) {
    switch (op) {
        case Op::Lt: return x < y;
        case Op::LtEq: return x <= y;
        case Op::Gt: return x > y;
        default: return x >= y;
    }
}

// Adding in unsigned arithmetic wraps modulo 2^64, so INT64_MAX + 1 gives INT64_MIN.
int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

// A String yields its own bytes. An Int is written into the caller's digits buffer and the view
// points into that buffer, so the view is usable only while the buffer lives.
std::optional<std::string_view> plain_text(const Value& v, std::array<char, 24>& digits) {
    if (v.is_string()) return v.as_str_view();
    if (!v.is_int()) return std::nullopt;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), v.as_int());
    if (ec != std::errc()) return std::nullopt;
    return std::string_view(digits.data(), static_cast<size_t>(end - digits.data()));
}

// Converts to a number, then saturates: 3.7 gives 3, NaN gives 0, and 5e9 gives 2147483647.
int32_t i32sat(const Value& v) {
    return static_cast<int32_t>(truncate_clamped(to_number(v), -2147483648.0, 2147483647.0));
}

// Negative inputs saturate to 0, so -1 gives 0, and 4294967296.5 gives 4294967295.
uint32_t u32sat(const Value& v) {
    return static_cast<uint32_t>(truncate_clamped(to_number(v), 0.0, 4294967295.0));
}

Result<Value> binary_op(Op op, const Value& a, const Value& b) {
    const bool ints = a.is_int() && b.is_int();
    switch (op) {
        case Op::Add: {
            if (ints) {
                int64_t r;
                // On overflow the sum is redone in double, so INT64_MAX + 1 becomes the Float
                // 9223372036854775808.
                if (!__builtin_add_overflow(a.as_int(), b.as_int(), &r)) return Value::integer(r);
                return Value::number(static_cast<double>(a.as_int()) + static_cast<double>(b.as_int()));
            }
            // When both are numbers and at least one is a Float, they add as doubles before any
            // string check.
            if (a.is_number() && b.is_number()) return Value::number(a.as_number() + b.as_number());
            // Any String operand turns Add into concatenation, so "key" + 3 gives "key3".
            if (a.is_string() || b.is_string()) return add_strings(a, b);
            return Value::number(to_number(a) + to_number(b));
        }
        case Op::Sub: {
            if (ints) {
                int64_t r;
                if (!__builtin_sub_overflow(a.as_int(), b.as_int(), &r)) return Value::integer(r);
                return Value::number(static_cast<double>(a.as_int()) - static_cast<double>(b.as_int()));
            }
            return Value::number(to_number(a) - to_number(b));
        }
        case Op::Mul: {
            if (ints) {
                int64_t r;
                if (!__builtin_mul_overflow(a.as_int(), b.as_int(), &r)) return Value::integer(r);
                return Value::number(static_cast<double>(a.as_int()) * static_cast<double>(b.as_int()));
            }
            return Value::number(to_number(a) * to_number(b));
        }
        case Op::Div:
            // The result is always a Float, even for two Ints: 7 / 2 gives 3.5, and 1 / 0 gives
            // infinity.
            return Value::number(to_number(a) / to_number(b));
        case Op::Mod: {
            if (ints && b.as_int() != 0) {
                // INT64_MIN % -1 would trap in hardware; its remainder is 0.
                if (b.as_int() == -1) return Value::integer(0);
                // The C++ remainder takes the sign of the dividend, so -7 % 3 gives -1.
                return Value::integer(a.as_int() % b.as_int());
            }
            // A zero Int divisor also comes here, where fmod gives NaN.
            return Value::number(std::fmod(to_number(a), to_number(b)));
        }
        case Op::Pow:
            return Value::number(std::pow(to_number(a), to_number(b)));
        case Op::BitAnd: return Value::integer(i32sat(a) & i32sat(b));
        case Op::BitOr: return Value::integer(i32sat(a) | i32sat(b));
        case Op::BitXor: return Value::integer(i32sat(a) ^ i32sat(b));
        case Op::Shl: {
            // The value is shifted as uint32, so no negative signed value is shifted. The count is
            // taken mod 32, so 1 << 33 gives 2, and 1 << 31 becomes -2147483648 after the cast
            // back.
            uint32_t bits = static_cast<uint32_t>(i32sat(a)) << (u32sat(b) % 32);
            return Value::integer(static_cast<int32_t>(bits));
        }
        // The arithmetic shift keeps the sign: -8 >> 1 gives -4.
        case Op::Shr: return Value::integer(i32sat(a) >> (u32sat(b) % 32));
        // The result is widened to int64, so results above INT32_MAX stay positive.
        case Op::UShr: return Value::integer(static_cast<int64_t>(u32sat(a) >> (u32sat(b) % 32)));
        case Op::Eq:
        case Op::StrictEq: return Value::boolean(strict_eq(a, b));
        case Op::NotEq:
        case Op::StrictNotEq: return Value::boolean(!strict_eq(a, b));
        case Op::Lt:
        case Op::LtEq:
        case Op::Gt:
        case Op::GtEq: return Value::boolean(compare(op, to_number(a), to_number(b)));
        default:
            return fail(CorvaneError::runtime_error("not a binary operator"));
    }
}

Value unary_op(Op op, const Value& a) {
    switch (op) {
        case Op::Neg:
            // Negation in unsigned arithmetic wraps, so negating INT64_MIN gives INT64_MIN.
            if (a.is_int()) return Value::integer(static_cast<int64_t>(0 - static_cast<uint64_t>(a.as_int())));
            return Value::number(-to_number(a));
        case Op::BitNot: return Value::integer(~i32sat(a));
        case Op::Not: return Value::boolean(!is_truthy(a));
        case Op::TypeOf: return Value::string(type_name(a));
        case Op::Increment:
            // Int increments and decrements wrap at the 64-bit edge rather than moving to Float.
            if (a.is_int()) return Value::integer(wrap_add(a.as_int(), 1));
            return Value::number(to_number(a) + 1);
        case Op::Decrement:
            if (a.is_int()) return Value::integer(wrap_add(a.as_int(), -1));
            return Value::number(to_number(a) - 1);
        // Void, and any operator not listed here, yields undefined.
        default: return Value();  // Void
    }
}

// Strings are appended directly after a size check; other values are converted with only the
// remaining budget. Either way the output never passes kMaxStringBytes.
Result<Value> concat_values(std::span<const Value> values) {
    std::string out;
    for (const Value& v : values) {
        if (v.is_string()) {
            if (v.as_str_view().size() > kMaxStringBytes - out.size()) {
                return fail(CorvaneError::allocation_limit_exceeded());
            }
            out.append(v.as_str_view());
            continue;
        }
        std::optional<std::string> text = to_js_string_limited(v, kMaxStringBytes - out.size());
        if (!text) return fail(CorvaneError::allocation_limit_exceeded());
        out.append(*text);
    }
    return Value::string(out);
}

}  // namespace corvane
