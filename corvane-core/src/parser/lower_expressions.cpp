// Lowering of expressions, with the identifier-level sandbox policy.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "parser/lower.h"

namespace corvane::front_end {

using parser::kNoNode;
using parser::NodeId;
using parser::NodeKind;

namespace {

// Lowers expression nodes of the syntax tree into IR expressions that are built in place inside
// their parent. lower_expr dispatches on the node kind to helpers, and each helper calls
// lower_expr again for its operands, so every level of nesting passes through the DepthGuard taken
// there. Each helper returns false at the first refusal and every caller stops at once, leaving
// the partly built output unused. Identifier references go through the sandbox name checks;
// assignment targets and shorthand property values are built directly and skip them. Function
// expressions and arrows are placed in the function table, and the expression keeps only their
// index.
ir::BinOp binary_op(parser::BinaryOp op) {
    switch (op) {
        case parser::BinaryOp::Add: return ir::BinOp::Add;
        case parser::BinaryOp::Sub: return ir::BinOp::Sub;
        case parser::BinaryOp::Mul: return ir::BinOp::Mul;
        case parser::BinaryOp::Div: return ir::BinOp::Div;
        case parser::BinaryOp::Mod: return ir::BinOp::Mod;
        case parser::BinaryOp::Exp: return ir::BinOp::Exp;
        case parser::BinaryOp::Eq: return ir::BinOp::Eq;
        case parser::BinaryOp::NotEq: return ir::BinOp::NotEq;
        case parser::BinaryOp::StrictEq: return ir::BinOp::StrictEq;
        case parser::BinaryOp::StrictNotEq: return ir::BinOp::StrictNotEq;
        case parser::BinaryOp::Lt: return ir::BinOp::Lt;
        case parser::BinaryOp::LtEq: return ir::BinOp::LtEq;
        case parser::BinaryOp::Gt: return ir::BinOp::Gt;
        case parser::BinaryOp::GtEq: return ir::BinOp::GtEq;
        case parser::BinaryOp::Shl: return ir::BinOp::Shl;
        case parser::BinaryOp::Shr: return ir::BinOp::Shr;
        case parser::BinaryOp::UShr: return ir::BinOp::UShr;
        case parser::BinaryOp::BitAnd: return ir::BinOp::BitAnd;
        case parser::BinaryOp::BitOr: return ir::BinOp::BitOr;
        case parser::BinaryOp::BitXor: return ir::BinOp::BitXor;
        case parser::BinaryOp::In: return ir::BinOp::In;
        case parser::BinaryOp::InstanceOf: return ir::BinOp::InstanceOf;
    }
    // Reached only by a value that names no enumerator; every BinaryOp has its own case above.
    return ir::BinOp::Add;
}

ir::AssignOp assign_op(parser::AssignOp op) {
    switch (op) {
        case parser::AssignOp::Assign: return ir::AssignOp::Assign;
        case parser::AssignOp::AddAssign: return ir::AssignOp::AddAssign;
        case parser::AssignOp::SubAssign: return ir::AssignOp::SubAssign;
        case parser::AssignOp::MulAssign: return ir::AssignOp::MulAssign;
        case parser::AssignOp::DivAssign: return ir::AssignOp::DivAssign;
        case parser::AssignOp::ModAssign: return ir::AssignOp::ModAssign;
        case parser::AssignOp::ExpAssign: return ir::AssignOp::ExpAssign;
        case parser::AssignOp::BitAndAssign: return ir::AssignOp::BitAndAssign;
        case parser::AssignOp::BitOrAssign: return ir::AssignOp::BitOrAssign;
        case parser::AssignOp::BitXorAssign: return ir::AssignOp::BitXorAssign;
        case parser::AssignOp::ShlAssign: return ir::AssignOp::ShlAssign;
        case parser::AssignOp::ShrAssign: return ir::AssignOp::ShrAssign;
        case parser::AssignOp::UShrAssign: return ir::AssignOp::UShrAssign;
        case parser::AssignOp::NullishAssign: return ir::AssignOp::NullishAssign;
        case parser::AssignOp::AndAssign: return ir::AssignOp::AndAssign;
        case parser::AssignOp::OrAssign: return ir::AssignOp::OrAssign;
    }
    // As in binary_op, reached only by a value outside the enumeration.
    return ir::AssignOp::Assign;
}

// The three short-circuit operators stay separate from Binary so the IR can keep their lazy
// evaluation of the right operand.
ir::LogicalOp logical_op(parser::LogicalOp op) {
    switch (op) {
        case parser::LogicalOp::And: return ir::LogicalOp::And;
        case parser::LogicalOp::Or: return ir::LogicalOp::Or;
        case parser::LogicalOp::Nullish: return ir::LogicalOp::Nullish;
    }
    return ir::LogicalOp::And;
}

// Message for a regular expression literal, refused in lower_expr.
constexpr const char* kRegExp =
    "regular expressions are not supported; use the string methods with plain text "
    "(split, indexOf, includes, startsWith, replace, replaceAll)";
// Message for getter and setter properties of object literals.
constexpr const char* kAccessors =
    "getters and setters are not supported; write a plain method such as getTotal() and "
    "call it";

// The value of an integer literal written in decimal, hexadecimal, octal or binary digits
// (separators allowed), when it fits a signed 64-bit integer; nothing for any other
// literal (fractions, exponents, legacy octal, too large).
std::optional<int64_t> integer_literal_value(std::string_view raw) {
    // A literal starting with "0" and a letter selects a base; `| 0x20` lowercases an ASCII
    // letter, so "0X1F" and "0x1F" both give base 16 and leave "1F" to be read.
    unsigned base = 10;
    if (raw.size() > 2 && raw[0] == '0') {
        const char p = static_cast<char>(raw[1] | 0x20);
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        if (base == 0) return std::nullopt;
        raw.remove_prefix(2);
    } else if (raw.size() > 1 && raw[0] == '0') {
        return std::nullopt;
    }
    // `any` tells a literal that has digits from one made only of separators, such as "0x__",
    // which has no value.
    uint64_t value = 0;
    bool any = false;
    for (char ch : raw) {
        if (ch == '_') continue;
        unsigned digit = 0;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<unsigned>(ch - '0');
        } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f') {
            digit = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= base) return std::nullopt;
        // Overflow test without overflowing: value * base + digit fits INT64_MAX exactly when
        // value <= (INT64_MAX - digit) / base. For base 10 and value 922337203685477580, digit 7
        // gives (9223372036854775807 - 7) / 10 = 922337203685477580, so it is accepted and yields
        // INT64_MAX; digit 8 gives 922337203685477579, so it is refused.
        if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / base) return std::nullopt;
        value = value * base + digit;
        any = true;
    }
    // An empty digit string is rejected the same way.
    if (!any) return std::nullopt;
    return static_cast<int64_t>(value);
}

}  // namespace

// A numeric literal is a Number, except an integer literal whose value fits an Int but is
// not a double (beyond 2^53): that one keeps its exact value as an Integer.
void AstLowerer::lower_number(const parser::Node& n, ir::Expr& out) {
    // 2^63 is the smallest double outside int64; converting a double at or above it to int64_t is
    // undefined behaviour, so the comparison below must come first and short-circuit the cast.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // Below 2^53 the rounded value of an integer literal is the literal itself (the
    // rounding is monotone and 2^53 is a double), so no literal there needs an Integer.
    constexpr double kTwoTo53 = 9007199254740992.0;
    // Fractions, small integers and literals below 1 all take this path, so integer_literal_value
    // runs only for large values.
    if (n.num < kTwoTo53) {
        out.node.emplace<ir::Expr::Number>(n.num);
        return;
    }
    // Example: the literal 9007199254740993 (2^53 + 1) parses to the double 9007199254740992;
    // exact is ...993, the cast gives ...992, so it is not representable and becomes an Integer.
    // The literal 9007199254740992 matches and stays a Number. 9223372036854775807 rounds to 2^63,
    // fails the bound and becomes an Integer.
    if (std::optional<int64_t> exact = integer_literal_value(str(n.str))) {
        const bool representable = n.num < kTwoTo63 && static_cast<int64_t>(n.num) == *exact;
        if (!representable) {
            out.node.emplace<ir::Expr::Integer>(*exact);
            return;
        }
    }
    // Large fractions, exponent forms and integers beyond int64 keep the parsed, possibly rounded
    // double.
    out.node.emplace<ir::Expr::Number>(n.num);
}

// The guard raises the depth for the lifetime of this call and lowers it on every return path. It
// is tested before the node is read, so the refusal happens at the first level past
// kMaxLoweringDepth.
bool AstLowerer::lower_expr(NodeId id, ir::Expr& out) {
    DepthGuard guard(*this);
    if (!guard.ok()) return refuse_too_deep();
    const parser::Node& n = node(id);
    switch (n.kind) {
        case NodeKind::Identifier: return lower_identifier_reference(id, out);
        case NodeKind::NullLit: out.node.emplace<ir::Expr::Null>(); return true;
        case NodeKind::BoolLit:
            // A boolean literal carries its value as the kFlagTrue flag; without the flag it is
            // false.
            out.node.emplace<ir::Expr::Bool>(n.has(parser::kFlagTrue));
            return true;
        case NodeKind::NumberLit:
            lower_number(n, out);
            return true;
        case NodeKind::StringLit:
            out.node.emplace<ir::Expr::String>(std::string(str(n.str)));
            return true;
        case NodeKind::RegExpLit:
            return refuse(n.span, kRegExp);
        case NodeKind::Template: return lower_template(id, out);
        case NodeKind::TaggedTemplate:
            return refuse(n.span, "tagged template expressions are not supported");
        // `this` and `super` become identifiers with those reserved names; install_field_inits
        // finds a derived constructor's super(...) call by this Ident named "super".
        case NodeKind::This: out.node.emplace<ir::Expr::Ident>("this"); return true;
        case NodeKind::Super: out.node.emplace<ir::Expr::Ident>("super"); return true;
        case NodeKind::ArrayLit: return lower_array_literal(id, out);
        case NodeKind::ObjectLit: return lower_object_literal(id, out);
        case NodeKind::FunctionExpr:
        case NodeKind::Arrow: {
            const bool is_arrow = n.kind == NodeKind::Arrow;
            size_t index = 0;
            // The whole function is lowered and appended before this expression is filled, so on
            // failure `out` is left without the function node.
            if (!lower_function_into_table(id, is_arrow, index)) return false;
            if (is_arrow) {
                out.node.emplace<ir::Expr::Arrow>(index);
            } else {
                out.node.emplace<ir::Expr::Function>(index);
            }
            return true;
        }
        case NodeKind::ClassExpr: return lower_class_expr(id, out);
        case NodeKind::Unary: return lower_unary(id, out);
        case NodeKind::Update:
        case NodeKind::Binary:
        case NodeKind::Logical:
        case NodeKind::Assign:
        case NodeKind::Conditional:
        case NodeKind::Sequence: return lower_operator(id, out);
        case NodeKind::Member:
        case NodeKind::Index:
        case NodeKind::Call:
        case NodeKind::New: return lower_member_like(id, out);
        // A chain node wraps its outermost link in `a`; the links carry their own optional flags.
        case NodeKind::Chain: return lower_chain_expr(n.a, out);
        case NodeKind::Await: {
            auto& e = out.node.emplace<ir::Expr::Await>();
            // The argument box already exists in the new Await node and is filled in place.
            return lower_expr(n.a, *e.argument);
        }
        case NodeKind::Yield: {
            auto& e = out.node.emplace<ir::Expr::Yield>();
            e.delegate = n.has(parser::kFlagDelegate);
            // A bare `yield` keeps an empty argument; `yield*` is marked by the delegate flag.
            if (n.a == kNoNode) return true;
            return lower_expr(n.a, *e.argument.emplace());
        }
        case NodeKind::MetaProperty:
            return refuse(n.span, "meta properties are not supported");
        case NodeKind::ImportCall:
            return refuse_sandbox_at("dynamic import() is", n.span);
        // Wrappers that only exist for the type checker or for grouping.
        case NodeKind::Paren:
        case NodeKind::AsExpr:
        case NodeKind::Satisfies:
        case NodeKind::NonNull:
        // These wrappers lower their inner expression into the same `out`, so parentheses and type
        // assertions leave no node in the IR.
        case NodeKind::Instantiation: return lower_expr(n.a, out);
        default:
            // BigInt literals, JSX, a private name as operand (`#x in o`), and anything
            // else without a lowering.
            return refuse_expression();
    }
}

// The names are matched by their text alone, wherever the reference appears.
bool AstLowerer::lower_identifier_reference(NodeId id, ir::Expr& out) {
    const std::string_view name = str(node(id).str);
    if (name == "undefined") {
        out.node.emplace<ir::Expr::Undefined>();
    } else if (name == "NaN") {
        out.node.emplace<ir::Expr::Number>(std::numeric_limits<double>::quiet_NaN());
    } else if (name == "Infinity") {
        out.node.emplace<ir::Expr::Number>(std::numeric_limits<double>::infinity());
    } else if (name == "eval") {
        // These are sandbox refusals rather than unsupported syntax, and they carry no source
        // position.
        return refuse_sandbox("eval is forbidden in the sandbox");
    } else if (name == "require") {
        return refuse_sandbox("require is forbidden in the sandbox");
    } else if (name == "process") {
        return refuse_sandbox("process is forbidden in the sandbox");
    } else if (name == "globalThis" || name == "global") {
        return refuse_sandbox("globalThis/global is forbidden in the sandbox");
    } else if (name == "Function") {
        return refuse_sandbox("Function constructor is forbidden in the sandbox");
    } else {
        out.node.emplace<ir::Expr::Ident>(std::string(name));
    }
    return true;
}

// The literal text pieces come from `list` and the embedded expressions from `list2`, each list in
// source order.
bool AstLowerer::lower_template(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    auto& t = out.node.emplace<ir::Expr::Template>();
    t.quasis.reserve(n.list.count);
    for (NodeId element : ast_.list(n.list)) t.quasis.emplace_back(str(node(element).str));
    t.exprs.reserve(n.list2.count);
    for (NodeId e : ast_.list(n.list2)) {
        if (!lower_expr(e, t.exprs.emplace_back())) return false;
    }
    return true;
}

// Elements are appended one by one as they are lowered, so each keeps its source position.
bool AstLowerer::lower_array_literal(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    auto& array = out.node.emplace<ir::Expr::Array>();
    array.elements.reserve(n.list.count);
    for (NodeId element : ast_.list(n.list)) {
        std::optional<ir::Expr>& slot = array.elements.emplace_back();
        // A hole stays as an empty slot, so later elements keep their indices; [1, , 3] has three
        // slots.
        if (element == kNoNode) continue;  // a hole
        // A spread element is lowered through its inner expression under a Spread node, the same
        // shape lower_args builds for calls.
        if (node(element).kind == NodeKind::Spread) {
            auto& spread = slot.emplace().node.emplace<ir::Expr::Spread>();
            if (!lower_expr(node(element).a, *spread.argument)) return false;
        } else if (!lower_expr(element, slot.emplace())) {
            return false;
        }
    }
    return true;
}

bool AstLowerer::lower_object_literal(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    auto& object = out.node.emplace<ir::Expr::Object>();
    object.properties.reserve(n.list.count);
    for (NodeId prop_id : ast_.list(n.list)) {
        const parser::Node& p = node(prop_id);
        ir::ObjProperty& lowered = object.properties.emplace_back();
        switch (p.op_as<parser::PropKind>()) {
            case parser::PropKind::Spread:
                lowered.kind = ir::PropKind::Spread;
                if (!lower_expr(p.b, lowered.value)) return false;
                break;
            case parser::PropKind::Shorthand:
                // The value is built from the key itself: no special names, no sandbox check.
                lowered.kind = ir::PropKind::Shorthand;
                // The shorthand's key node is read as plain text.
                lowered.key = std::string(str(node(p.a).str));
                lowered.value.node.emplace<ir::Expr::Ident>(lowered.key);
                break;
            case parser::PropKind::Getter:
            case parser::PropKind::Setter:
                return refuse(p.span, kAccessors);
            case parser::PropKind::Method:
            case parser::PropKind::Init: {
                lowered.kind = p.op_as<parser::PropKind>() == parser::PropKind::Method
                                   ? ir::PropKind::Method
                                   : ir::PropKind::Init;
                lowered.computed = p.has(parser::kFlagComputed);
                // The key text is computed even for computed keys; for a dynamic key it is not
                // used to place the value.
                lowered.key = property_key_to_string_from_key(ast_, p.a, lowered.computed);
                // A plain key, or a computed key that is a string or numeric literal such as
                // ['a'], is known before run time and needs only its value.
                if (!lowered.computed || !is_dynamic_key(p.a, true)) {
                    if (!lower_expr(p.b, lowered.value)) return false;
                    break;
                }
                // A key known only at run time is evaluated first, then the value.
                auto& entry = lowered.value.node.emplace<ir::Expr::ComputedProperty>();
                if (!lower_expr(p.a, *entry.key) || !lower_expr(p.b, *entry.value)) return false;
                break;
            }
        }
    }
    return true;
}

bool AstLowerer::lower_class_expr(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    // The class node is boxed in the expression, and its fields are filled through this reference.
    auto& c = *out.node.emplace<ir::Box<ir::Expr::Class>>();
    if (n.a != kNoNode) c.name = std::string(str(node(n.a).str));
    // The `extends` clause is lowered before the body, so an error there is reported first.
    if (!lower_super_class(id, c.super_class)) return false;
    // Allocating the ClassBody on the heap keeps its three containers out of this recursive frame.
    auto body = std::make_unique<ClassBody>();
    if (!lower_class_body(id, *body)) return false;
    c.constructor = std::move(body->constructor);
    c.methods = std::move(body->methods);
    c.static_methods = std::move(body->static_methods);
    return true;
}

// Targets of assignment and update: a name (not a reference, so no special names and no
// sandbox check), `o.p` or `o[k]`. Anything else is refused with `message`.
bool AstLowerer::lower_assignment_target(NodeId id, const char* message, ir::Expr& out) {
    // Only these three forms are accepted. `o?.p = 1`, `o.#x = 1` (a non-identifier property) and
    // destructuring targets all fall to the refusal at the end.
    const parser::Node& n = node(id);
    if (n.kind == NodeKind::Identifier) {
        out.node.emplace<ir::Expr::Ident>(std::string(str(n.str)));
        return true;
    }
    if (n.kind == NodeKind::Member && !n.has(parser::kFlagOptional) &&
        node(n.b).kind == NodeKind::Identifier) {
        auto& m = out.node.emplace<ir::Expr::Member>();
        m.property = std::string(str(node(n.b).str));
        return lower_expr(n.a, *m.object);
    }
    if (n.kind == NodeKind::Index && !n.has(parser::kFlagOptional)) {
        auto& i = out.node.emplace<ir::Expr::Index>();
        return lower_expr(n.a, *i.object) && lower_expr(n.b, *i.index);
    }
    // This refusal carries only `message` and no span.
    return refuse_compile(message);
}

bool AstLowerer::lower_unary(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    // The initial Neg is overwritten by each case that reaches the switch's end; the others
    // return.
    ir::UnaryOp op = ir::UnaryOp::Neg;
    switch (n.op_as<parser::UnaryOp>()) {
        case parser::UnaryOp::Delete:
            return refuse(n.span, "delete operator is not supported");
        case parser::UnaryOp::Typeof: {
            auto& e = out.node.emplace<ir::Expr::TypeOf>();
            return lower_expr(n.a, *e.argument);
        }
        case parser::UnaryOp::Plus: {
            // Numeric conversion by multiplication with 1.
            auto& e = out.node.emplace<ir::Expr::Binary>();
            e.op = ir::BinOp::Mul;
            e.right->node.emplace<ir::Expr::Number>(1.0);
            return lower_expr(n.a, *e.left);
        }
        case parser::UnaryOp::Neg: op = ir::UnaryOp::Neg; break;
        case parser::UnaryOp::Not: op = ir::UnaryOp::Not; break;
        case parser::UnaryOp::BitNot: op = ir::UnaryOp::BitNot; break;
        case parser::UnaryOp::Void: op = ir::UnaryOp::Void; break;
    }
    auto& e = out.node.emplace<ir::Expr::Unary>();
    e.op = op;
    return lower_expr(n.a, *e.operand);
}

bool AstLowerer::lower_operator(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    switch (n.kind) {
        case NodeKind::Update: {
            auto& e = out.node.emplace<ir::Expr::Update>();
            // Only Increment maps to Increment; every other update operator becomes Decrement.
            e.op = n.op_as<parser::UpdateOp>() == parser::UpdateOp::Increment
                       ? ir::UpdateOp::Increment
                       : ir::UpdateOp::Decrement;
            e.prefix = n.has(parser::kFlagPrefix);
            // The operand is an assignment target, so `++a.b` and `a[i]--` are accepted and
            // `++f()` is refused.
            return lower_assignment_target(n.a, "unsupported update target", *e.target);
        }
        case NodeKind::Binary: {
            auto& e = out.node.emplace<ir::Expr::Binary>();
            e.op = binary_op(n.op_as<parser::BinaryOp>());
            // With &&, the right operand is not lowered once the left fails, so the error recorded
            // is the first in source order.
            return lower_expr(n.a, *e.left) && lower_expr(n.b, *e.right);
        }
        case NodeKind::Logical: {
            auto& e = out.node.emplace<ir::Expr::Logical>();
            e.op = logical_op(n.op_as<parser::LogicalOp>());
            return lower_expr(n.a, *e.left) && lower_expr(n.b, *e.right);
        }
        case NodeKind::Assign: {
            auto& e = out.node.emplace<ir::Expr::Assign>();
            e.op = assign_op(n.op_as<parser::AssignOp>());
            // The target is lowered before the value, so a bad target is reported even when the
            // value is also refused.
            return lower_assignment_target(n.a, "unsupported assignment target", *e.target) &&
                   lower_expr(n.b, *e.value);
        }
        case NodeKind::Conditional: {
            auto& e = out.node.emplace<ir::Expr::Conditional>();
            return lower_expr(n.a, *e.test) && lower_expr(n.b, *e.consequent) &&
                   lower_expr(n.c, *e.alternate);
        }
        case NodeKind::Sequence: {
            auto& e = out.node.emplace<ir::Expr::Sequence>();
            e.expressions.reserve(n.list.count);
            // An empty sequence list gives an empty expressions vector.
            for (NodeId item : ast_.list(n.list)) {
                if (!lower_expr(item, e.expressions.emplace_back())) return false;
            }
            return true;
        }
        default: return refuse_expression();
    }
}

// Arguments are appended in source order; a spread argument gets a Spread node over its inner
// expression.
bool AstLowerer::lower_args(parser::ListRef list, ir::Vec<ir::Expr>& out) {
    out.reserve(list.count);
    for (NodeId arg : ast_.list(list)) {
        ir::Expr& slot = out.emplace_back();
        if (node(arg).kind == NodeKind::Spread) {
            auto& spread = slot.node.emplace<ir::Expr::Spread>();
            if (!lower_expr(node(arg).a, *spread.argument)) return false;
        } else if (!lower_expr(arg, slot)) {
            return false;
        }
    }
    return true;
}

// Member access, indexing, calls and `new`. The optional flag is the node's own, so the
// same code serves plain expressions and the links of an optional chain.
bool AstLowerer::lower_member_like(NodeId id, ir::Expr& out) {
    const parser::Node& n = node(id);
    const bool optional = n.has(parser::kFlagOptional);
    switch (n.kind) {
        case NodeKind::Member: {
            // A private name such as `this.#x` is refused here at the member's span; lower_field
            // creates nothing for the field itself.
            if (node(n.b).kind == NodeKind::PrivateName) {
                return refuse(n.span, "private fields are not supported");
            }
            auto& e = out.node.emplace<ir::Expr::Member>();
            // The property name is taken from node `b` as text; it is not lowered as an
            // expression.
            e.property = std::string(str(node(n.b).str));
            e.optional = optional;
            return lower_expr(n.a, *e.object);
        }
        case NodeKind::Index: {
            auto& e = out.node.emplace<ir::Expr::Index>();
            e.optional = optional;
            return lower_expr(n.a, *e.object) && lower_expr(n.b, *e.index);
        }
        case NodeKind::Call: {
            auto& e = out.node.emplace<ir::Expr::Call>();
            e.optional = optional;
            return lower_expr(n.a, *e.callee) && lower_args(n.list, e.args);
        }
        case NodeKind::New: {
            auto& e = out.node.emplace<ir::Expr::New>();
            // A `new` expression has no optional form, so the optional flag is not read for it.
            return lower_expr(n.a, *e.callee) && lower_args(n.list, e.args);
        }
        default: return refuse_expression();
    }
}

// An optional chain, from its outermost link. Member, index and call links carry their own
// optional flag (lower_member_like reads it) and a non-null assertion link is transparent,
// so the chain lowers link by link exactly like the plain forms.
bool AstLowerer::lower_chain_expr(NodeId id, ir::Expr& out) { return lower_expr(id, out); }

}  // namespace corvane::front_end
