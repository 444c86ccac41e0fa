// Calls of in-place array methods whose result is discarded (`xs.push(v);`). Built-in
// methods never change their receiver, so such a statement does nothing; the compiler
// guards it with FailIfArrayMethod and this message, which says what to write instead.
#include <optional>
#include <string>
#include <vector>

#include "compiler/compiler_state.h"
#include "number_text.h"

namespace corvane::compiler_detail {

namespace {

using ir::Expr;

// Texts longer than this are not repeated in a message.
constexpr size_t kMaxRendered = 40;
// Caps recursion in render_path. The top call has depth 0 and each member or index step adds one,
// so a chain nested deeper than eight reads gives nullopt. Callers then fall back to "..." or to
// the message that names only the method.
constexpr int kMaxPathDepth = 8;

// Gives the source text of a literal, or nullopt for any other expression so that callers can try
// render_path next. Strings are put in double quotes, with quote and backslash escaped and a
// newline written as \n, so a"b becomes "a\"b". Other control characters are copied unchanged.
std::optional<std::string> render_literal(const Expr& e) {
    if (e.is<Expr::Number>()) return number_to_text(e.as<Expr::Number>().value);
    if (e.is<Expr::Integer>()) return std::to_string(e.as<Expr::Integer>().value);
    if (e.is<Expr::Bool>()) return e.as<Expr::Bool>().value ? "true" : "false";
    if (e.is<Expr::Null>()) return "null";
    if (e.is<Expr::Undefined>()) return "undefined";
    if (e.is<Expr::String>()) {
        std::string out = "\"";
        for (char ch : e.as<Expr::String>().value) {
            if (ch == '"' || ch == '\\') out += '\\';
            if (ch == '\n') {
                out += "\\n";
                continue;
            }
            out += ch;
        }
        return out + "\"";
    }
    return std::nullopt;
}

// The source form of a variable, `this` or a chain of member and index reads on one.
std::optional<std::string> render_path(const Expr& e, int depth = 0) {
    // The depth check comes before the kind checks, so even a plain identifier reached at depth
    // nine yields nullopt.
    if (depth > kMaxPathDepth) return std::nullopt;
    if (e.is<Expr::Ident>()) return e.as<Expr::Ident>().name;
    if (e.is<Expr::Member>()) {
        const auto& m = e.as<Expr::Member>();
        auto object = render_path(m.object.get(), depth + 1);
        if (!object) return std::nullopt;
        return *object + "." + m.property;
    }
    if (e.is<Expr::Index>()) {
        const auto& x = e.as<Expr::Index>();
        auto object = render_path(x.object.get(), depth + 1);
        if (!object) return std::nullopt;
        // A key is tried as a literal first and then as a path, so xs[0] and xs[i] both render. A
        // computed key such as xs[i + 1] makes the whole path unrenderable.
        auto key = render_literal(x.index.get());
        if (!key) key = render_path(x.index.get(), depth + 1);
        if (!key) return std::nullopt;
        return *object + "[" + *key + "]";
    }
    return std::nullopt;
}

// Returns a literal or a path of at most kMaxRendered (40) characters, otherwise the placeholder
// "...". arg_or and the spread handling recognise that placeholder by comparing against this exact
// string.
std::string render_arg(const Expr& e) {
    auto text = render_literal(e);
    if (!text) text = render_path(e);
    if (!text || text->size() > kMaxRendered) return "...";
    return *text;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// Returns args[i] when it exists and was rendered, otherwise the fallback word. For example,
// xs.splice(i + 1) renders its start as "...", so it becomes "start".
std::string arg_or(const std::vector<std::string>& args, size_t i, const char* fallback) {
    return i < args.size() && args[i] != "..." ? args[i] : fallback;
}

// What to write instead, for receiver `r`.
std::string replacement(const std::string& method, const std::string& r,
                        const std::vector<std::string>& args) {
    if (method == "push") {
        // With exactly one argument, xs.push(v) suggests xs[xs.length] = v. With none or several
        // it rebuilds the array: xs.push(a, b) gives xs = [...xs, a, b].
        if (args.size() == 1) return r + "[" + r + ".length] = " + arg_or(args, 0, "value");
        return r + " = [..." + r + (args.empty() ? "" : ", " + join(args)) + "]";
    }
    if (method == "unshift")
        return r + " = [" + join(args) + (args.empty() ? "" : ", ") + "..." + r + "]";
    if (method == "pop") {
        return r + " = " + r + ".slice(0, -1) (read " + r + "[" + r +
               ".length - 1] first to keep the element)";
    }
    if (method == "shift")
        return r + " = " + r + ".slice(1) (read " + r + "[0] first to keep the element)";
    // With fewer than two arguments, everything from start onward is dropped. Otherwise the result
    // is the kept head, then the items from the third argument on, then the tail after start +
    // count. For example, xs.splice(1, 2, v) gives xs = [...xs.slice(0, 1), v, ...xs.slice(1 +
    // 2)].
    if (method == "splice") {
        const std::string start = arg_or(args, 0, "start");
        if (args.size() < 2) return r + " = " + r + ".slice(0, " + start + ")";
        std::string out = r + " = [..." + r + ".slice(0, " + start + "), ";
        for (size_t i = 2; i < args.size(); ++i) out += args[i] + ", ";
        return out + "..." + r + ".slice(" + start + " + " + arg_or(args, 1, "count") + ")]";
    }
    // fill, reverse and sort return the changed copy.
    return r + " = " + r + "." + method + "(" + join(args) + ")";
}

// A name outside this list makes discarded_array_call_message return nullopt. Names in the list
// without their own branch in replacement use its closing copy-and-assign form.
bool is_in_place_method(const std::string& name) {
    static constexpr const char* kNames[] = {"push",   "pop",  "shift",   "unshift",
                                             "splice", "fill", "reverse", "sort"};
    for (const char* n : kNames) {
        if (name == n) return true;
    }
    return false;
}

}  // namespace

// Only the shape of the call is examined: it must be a call of a member read whose property is an
// in-place method name. The receiver's type is not known here.
std::optional<std::string> discarded_array_call_message(const Expr& e) {
    if (!e.is<Expr::Call>()) return std::nullopt;
    const auto& call = e.as<Expr::Call>();
    if (!call.callee->is<Expr::Member>()) return std::nullopt;
    const auto& member = call.callee->as<Expr::Member>();
    const std::string& method = member.property;
    if (!is_in_place_method(method)) return std::nullopt;
    std::vector<std::string> args;
    for (const auto& arg : call.args) {
        // A spread argument is rendered from its operand and given a "..." prefix, so
        // xs.push(...ys) shows ...ys. An unrenderable operand stays the single placeholder "..."
        // rather than "......".
        if (!arg.is<Expr::Spread>()) {
            args.push_back(render_arg(arg));
            continue;
        }
        std::string spread = render_arg(arg.as<Expr::Spread>().argument.get());
        args.push_back(spread == "..." ? spread : "..." + spread);
    }
    std::optional<std::string> receiver = render_path(member.object.get());
    // Without a readable receiver of at most 40 characters, no assignment target can be spelled
    // out, so the message names only the method.
    if (!receiver || receiver->size() > kMaxRendered) {
        return method +
               "() does not change the array it is called on: arrays are values here; "
               "build the new array and assign it to the variable that holds the array";
    }
    const std::string& r = *receiver;
    // For example, xs.push(1); gives "xs.push(1) does not change xs: arrays are values here; write
    // xs[xs.length] = 1".
    return r + "." + method + "(" + join(args) + ") does not change " + r +
           ": arrays are values here; write " + replacement(method, r, args);
}

}  // namespace corvane::compiler_detail
