/*
 * Turns any value into text or a number. `append_scalar` writes each non-array value, and
 * `append_text` flattens nested arrays with its own stack, checking a byte cap after each element.
 * `to_js_string` takes that cap from the active memory meter and `to_js_string_limited` from its
 * caller. `to_number` maps each tag to a double.
 */
#include "value_convert.h"

#include <cmath>
#include <limits>
#include <vector>

#include "memory_meter.h"
#include "number_text.h"

namespace corvane {

namespace {

void append_scalar(std::string& out, const Value& v) {
    switch (v.tag()) {
        case Tag::Undefined: out += "undefined"; break;
        case Tag::Null: out += "null"; break;
        case Tag::Bool: out += v.as_bool() ? "true" : "false"; break;
        case Tag::Int: out += std::to_string(v.as_int()); break;
        case Tag::Float: out += number_to_text(v.as_float()); break;
        case Tag::String: out += v.as_str_view(); break;
        case Tag::Object: out += "[object Object]"; break;
        case Tag::Function:
        case Tag::BuiltinMethod: out += "function"; break;
        case Tag::Generator: out += "[object Generator]"; break;
        // Arrays write nothing here; `append_text` walks their elements.
        case Tag::Array: break;  // handled by the walk
    }
}

// Appends the text of v; arrays are flattened with an explicit stack of positions.
bool append_text(std::string& out, const Value& v, size_t max_bytes) {
    if (!v.is_array()) {
        append_scalar(out, v);
        return out.size() <= max_bytes;
    }
    struct Position {
        const Array* array;
        size_t next;
    };
    // Example: [1,[2,3]] gives "1", then ",", then the inner array pushed, then "2,3", so "1,2,3";
    // an empty inner array still leaves its comma, so [1,[]] gives "1,".
    std::vector<Position> stack{{&v.as_array(), 0}};
    while (!stack.empty()) {
        Position& top = stack.back();
        if (top.next == top.array->size()) {
            stack.pop_back();
            continue;
        }
        if (top.next > 0) out += ',';
        // `next` is advanced before any push_back, since a push can move the stack and leave `top`
        // dangling.
        const Value& element = (*top.array)[top.next++];
        if (element.is_array()) {
            stack.push_back({&element.as_array(), 0});
        } else {
            append_scalar(out, element);
        }
        // The cap is checked after a whole element, so the text may pass it by one element before
        // giving up.
        if (out.size() > max_bytes) return false;
    }
    return true;
}

}  // namespace

std::string to_js_string(const Value& v) {
    std::string out;
    MemoryMeter* meter = MemoryMeter::active();
    if (!meter) {
        append_text(out, v, std::numeric_limits<size_t>::max());
    } else if (!append_text(out, v, meter->remaining())) {
        meter->refuse();
        // The partial text is released so a refused conversion keeps no bytes.
        out.clear();
        out.shrink_to_fit();
    }
    return out;
}

std::optional<std::string> to_js_string_limited(const Value& v, size_t max_bytes) {
    std::string out;
    if (!append_text(out, v, max_bytes)) return std::nullopt;
    return out;
}

double to_number(const Value& v) {
    switch (v.tag()) {
        case Tag::Null: return 0;
        case Tag::Bool: return v.as_bool() ? 1 : 0;
        case Tag::Int: return static_cast<double>(v.as_int());
        case Tag::Float: return v.as_float();
        case Tag::String: return parse_decimal_literal(v.as_str_view());
        // Undefined and every container give NaN.
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace corvane
