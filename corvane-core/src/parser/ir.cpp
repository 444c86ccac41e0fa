/*
 * Implements the out-of-line parts of the IR: bitwise equality for number literals, name lookups
 * for the operator and kind enums, Statement::span, and a text renderer for trees. The renderer is
 * a Printer that appends to one string buffer and tracks one indent depth. Each tree type has a
 * member that writes its constructor-like form and recurses into children: through expr for
 * expressions, whose overloads each take one alternative, and through statement, which unboxes
 * before choosing a stmt_node overload. Statement lists, class method lists, switch cases and the
 * program's function table each put an entry on its own indented line; every other list stays on
 * one line. Each debug_string overload passes one Printer member to render, and each operator<<
 * streams the finished string.
 */
#include "parser/ir.h"

#include <bit>
#include <cmath>
#include <sstream>

#include "number_text.h"

namespace corvane::ir {

// Both NaN first: two NaNs can differ in their payload bits, so a bit comparison alone could call
// them unequal. Every other pair is compared by bits, so 0.0 (all bits zero) and -0.0 (only the
// sign bit set) differ, although 0.0 == -0.0 holds for doubles.
bool operator==(const Expr::Number& a, const Expr::Number& b) {
    if (std::isnan(a.value) && std::isnan(b.value)) return true;
    return std::bit_cast<uint64_t>(a.value) == std::bit_cast<uint64_t>(b.value);
}

// The tables in these lookups are indexed by the enumerator's value, so their order must match the
// declaration order in ir.h. For example, BinOp::Exp has value 5 and selects "Exp", and the 22
// names here match the 22 enumerators of BinOp.
const char* to_string(BinOp op) {
    static constexpr const char* kNames[] = {
        "Add",   "Sub",  "Mul", "Div",  "Mod",    "Exp",   "Eq",     "NotEq",
        "StrictEq", "StrictNotEq", "Lt", "LtEq", "Gt", "GtEq", "BitAnd", "BitOr",
        "BitXor", "Shl", "Shr", "UShr", "In",     "InstanceOf",
    };
    return kNames[static_cast<size_t>(op)];
}

const char* to_string(UnaryOp op) {
    static constexpr const char* kNames[] = {"Neg", "Not", "BitNot", "Void"};
    return kNames[static_cast<size_t>(op)];
}

// UpdateOp has two enumerators, so any value other than Increment is named "Decrement".
const char* to_string(UpdateOp op) {
    return op == UpdateOp::Increment ? "Increment" : "Decrement";
}

const char* to_string(LogicalOp op) {
    static constexpr const char* kNames[] = {"And", "Or", "Nullish"};
    return kNames[static_cast<size_t>(op)];
}

// Sixteen names, in the same order as the sixteen AssignOp enumerators, from Assign (0) to
// OrAssign (15).
const char* to_string(AssignOp op) {
    static constexpr const char* kNames[] = {
        "Assign",       "AddAssign",   "SubAssign",    "MulAssign",     "DivAssign",
        "ModAssign",    "ExpAssign",   "BitAndAssign", "BitOrAssign",   "BitXorAssign",
        "ShlAssign",    "ShrAssign",   "UShrAssign",   "NullishAssign", "AndAssign",
        "OrAssign",
    };
    return kNames[static_cast<size_t>(op)];
}

const char* to_string(VarKind kind) {
    static constexpr const char* kNames[] = {"Const", "Let", "Var"};
    return kNames[static_cast<size_t>(kind)];
}

const char* to_string(PropKind kind) {
    static constexpr const char* kNames[] = {"Init",   "Get",       "Set",
                                             "Method", "Shorthand", "Spread"};
    return kNames[static_cast<size_t>(kind)];
}

// The generic lambda is instantiated for every Statement alternative, so each one must have a
// `span` member or this does not compile. unboxed reaches through the Box that holds ClassDecl.
Span Statement::span() const {
    return std::visit([](const auto& alternative) { return unboxed(alternative).span; }, node);
}

namespace {

// Renders trees as nested, indented constructor-like text:
//   If(test: Ident "x", consequent: [
//     Expr(Call(Ident "f", [], optional: false)) @0..4
//   ], alternate: none) @0..20
class Printer {
public:
    // Moves the buffer out, leaving out_ in a valid but unspecified state, so it is meant to be
    // called once, after rendering.
    std::string take() { return std::move(out_); }

    // Writes the string in double quotes, escaping the quote, the backslash, newline, tab and
    // carriage return. Any other byte below 0x20 becomes \x and two lowercase hex digits, so byte
    // 0x1b becomes \x1b. The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8
    // sequences, out of that branch, so they are copied unchanged.
    void text(const std::string& s) {
        out_ += '"';
        for (char c : s) {
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\t': out_ += "\\t"; break;
                case '\r': out_ += "\\r"; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        out_ += "\\x";
                        out_ += kHex[(c >> 4) & 0xf];
                        out_ += kHex[c & 0xf];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    // An absent string prints the bare word none, which cannot be mistaken for a quoted "none".
    void opt_text(const std::optional<std::string>& s) {
        if (s) {
            text(*s);
        } else {
            out_ += "none";
        }
    }

    // Produces e.g. `async: false`; callers write the separating commas.
    void flag(const char* name, bool value) {
        out_ += name;
        out_ += value ? ": true" : ": false";
    }

    // The leading space is part of the output: Span{3, 9} appends " @3..9".
    void span(Span s) {
        out_ += " @" + std::to_string(s.start) + ".." + std::to_string(s.end);
    }

    // Each indent level is two spaces, and the line is started before the next item is written.
    void newline() {
        out_ += '\n';
        out_.append(static_cast<size_t>(indent_) * 2, ' ');
    }

    // An empty list prints [] on the same line. Otherwise each statement goes on its own line one
    // level deeper, and the closing bracket returns to the outer level. indent_ must be restored
    // before the final newline so the bracket lines up with the opening line.
    void statements(const ir::Vec<Statement>& list) {
        if (list.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        ++indent_;
        for (const auto& s : list) {
            newline();
            statement(s);
        }
        --indent_;
        newline();
        out_ += ']';
    }

    void opt_statements(const std::optional<ir::Vec<Statement>>& list) {
        if (list) {
            statements(*list);
        } else {
            out_ += "none";
        }
    }

    // Stays on one line, unlike statements; an empty list prints [].
    void exprs(const ir::Vec<Expr>& list) {
        out_ += '[';
        bool first = true;
        for (const auto& e : list) {
            if (!first) out_ += ", ";
            first = false;
            expr(e);
        }
        out_ += ']';
    }

    // Two overloads because optional expressions come in two shapes: boxed (For's test and update)
    // and inline (Return's value, declarator inits, array elements, destructuring defaults).
    void opt_expr(const std::optional<Box<Expr>>& e) {
        if (e) {
            expr(**e);
        } else {
            out_ += "none";
        }
    }
    void opt_expr(const std::optional<Expr>& e) {
        if (e) {
            expr(*e);
        } else {
            out_ += "none";
        }
    }

    // Renders e.g. {"a", alias: "b", default: none} for `{ a: b }`.
    void field(const DestructureField& f) {
        out_ += '{';
        text(f.key);
        out_ += ", alias: ";
        opt_text(f.alias);
        out_ += ", default: ";
        opt_expr(f.default_value);
        out_ += '}';
    }

    void fields(const ir::Vec<DestructureField>& list) {
        out_ += '[';
        bool first = true;
        for (const auto& f : list) {
            if (!first) out_ += ", ";
            first = false;
            field(f);
        }
        out_ += ']';
    }

    // The if constexpr chain ends in a static_assert, so a new ParamPattern alternative fails to
    // compile here instead of being rendered as a Default.
    void pattern(const ParamPattern& p) {
        std::visit(
            [this](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, ParamPattern::Ident>) {
                    out_ += "Ident ";
                    text(n.name);
                } else if constexpr (std::is_same_v<T, ParamPattern::Object>) {
                    out_ += "Object";
                    fields(n.fields);
                } else if constexpr (std::is_same_v<T, ParamPattern::Array>) {
                    out_ += "Array[";
                    bool first = true;
                    for (const auto& e : n.elements) {
                        if (!first) out_ += ", ";
                        first = false;
                        // A null element is an array hole (`[, b]`) and prints none in its place.
                        if (e) {
                            pattern(*e);
                        } else {
                            out_ += "none";
                        }
                    }
                    out_ += ']';
                } else if constexpr (std::is_same_v<T, ParamPattern::Rest>) {
                    out_ += "Rest ";
                    text(n.name);
                } else if constexpr (std::is_same_v<T, ParamPattern::Props>) {
                    out_ += "Props{";
                    bool first = true;
                    for (const auto& f : n.fields) {
                        if (!first) out_ += ", ";
                        first = false;
                        text(f.key);
                        out_ += ": ";
                        pattern(f.target);
                    }
                    // The rest name comes after all fields with a "..." prefix, and it gets a
                    // comma only when a field precedes it: no fields and rest "r" gives
                    // Props{..."r"}.
                    if (n.rest) {
                        if (!first) out_ += ", ";
                        out_ += "...";
                        text(*n.rest);
                    }
                    out_ += '}';
                } else {
                    static_assert(std::is_same_v<T, ParamPattern::Default>);
                    out_ += "Default(";
                    pattern(*n.pattern);
                    out_ += ", ";
                    expr(n.default_value);
                    out_ += ')';
                }
            },
            p.node);
    }

    // Same shape as pattern, with the final static_assert guarding the Array branch. A Pattern
    // alternative defers to pattern for the forms the other alternatives cannot express.
    void target(const AssignTarget& t) {
        std::visit(
            [this](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, AssignTarget::Ident>) {
                    out_ += "Ident ";
                    text(n.name);
                } else if constexpr (std::is_same_v<T, AssignTarget::Object>) {
                    out_ += "Object";
                    fields(n.fields);
                } else if constexpr (std::is_same_v<T, AssignTarget::Pattern>) {
                    out_ += "Pattern(";
                    pattern(n.pattern);
                    out_ += ')';
                } else {
                    static_assert(std::is_same_v<T, AssignTarget::Array>);
                    out_ += "Array[";
                    bool first = true;
                    for (const auto& e : n.elements) {
                        if (!first) out_ += ", ";
                        first = false;
                        if (e) {
                            target(*e);
                        } else {
                            out_ += "none";
                        }
                    }
                    out_ += ']';
                }
            },
            t.node);
    }

    // Anything that is not Ident is taken as Pattern. If ForBinding gained a third alternative,
    // std::get would throw std::bad_variant_access here at run time rather than failing to
    // compile.
    void binding(const ForBinding& b) {
        if (const auto* ident = std::get_if<ForBinding::Ident>(&b.node)) {
            out_ += "Ident ";
            text(ident->name);
        } else {
            out_ += "Pattern(";
            pattern(std::get<ForBinding::Pattern>(b.node).pattern);
            out_ += ')';
        }
    }

    // Renders e.g. FunctionDef(name: "f", params: [Ident "x"], async: false, generator: false,
    // arrow: false, body: [...]) @0..20. Parameters stay on one line; the body is laid out by
    // statements.
    void function(const FunctionDef& f) {
        out_ += "FunctionDef(name: ";
        opt_text(f.name);
        out_ += ", params: [";
        bool first = true;
        for (const auto& p : f.params) {
            if (!first) out_ += ", ";
            first = false;
            pattern(p);
        }
        out_ += "], ";
        flag("async", f.is_async);
        out_ += ", ";
        flag("generator", f.is_generator);
        out_ += ", ";
        flag("arrow", f.is_arrow);
        out_ += ", body: ";
        statements(f.body);
        out_ += ')';
        span(f.span);
    }

    // Laid out like statements: each `"name": FunctionDef(...)` on its own indented line, and []
    // when empty.
    void methods(const ir::Vec<ClassMethod>& list) {
        if (list.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        ++indent_;
        for (const auto& m : list) {
            newline();
            text(m.name);
            out_ += ": ";
            function(m.function);
        }
        --indent_;
        newline();
        out_ += ']';
    }

    // Shared by class expressions and declarations. The caller writes the opening `Class(name:
    // ...` or `ClassDecl(name: ...`, and this writes the rest, including the closing paren.
    // ClassDecl then adds its span.
    void class_parts(const std::optional<std::string>& super_class,
                     const std::optional<Box<FunctionDef>>& constructor,
                     const ir::Vec<ClassMethod>& instance_methods,
                     const ir::Vec<ClassMethod>& static_methods) {
        out_ += ", extends: ";
        opt_text(super_class);
        out_ += ", constructor: ";
        if (constructor) {
            function(**constructor);
        } else {
            out_ += "none";
        }
        out_ += ", methods: ";
        methods(instance_methods);
        out_ += ", static: ";
        methods(static_methods);
        out_ += ')';
    }

    // Overload resolution on expr_node picks the rendering, so every Node alternative needs an
    // overload, or this fails to compile. The variant is not unboxed here, so the boxed
    // alternatives (RegExp, Class) have overloads taking the Box.
    void expr(const Expr& e) {
        std::visit([this](const auto& n) { expr_node(n); }, e.node);
    }

    // The double's text comes from number_to_text, so its exact form is set there and not here.
    void expr_node(const Expr::Number& n) { out_ += "Number " + number_to_text(n.value); }
    void expr_node(const Expr::String& n) {
        out_ += "String ";
        text(n.value);
    }
    void expr_node(const Expr::Bool& n) { out_ += n.value ? "Bool true" : "Bool false"; }
    void expr_node(const Expr::Null&) { out_ += "Null"; }
    void expr_node(const Expr::Undefined&) { out_ += "Undefined"; }
    void expr_node(const Expr::Template& n) {
        out_ += "Template(quasis: [";
        bool first = true;
        for (const auto& q : n.quasis) {
            if (!first) out_ += ", ";
            first = false;
            text(q);
        }
        out_ += "], exprs: ";
        exprs(n.exprs);
        out_ += ')';
    }
    // Takes the Box itself because expr passes alternatives as they are stored.
    void expr_node(const Box<Expr::RegExp>& boxed) {
        const Expr::RegExp& n = *boxed;
        out_ += "RegExp(";
        text(n.pattern);
        out_ += ", ";
        text(n.flags);
        out_ += ')';
    }
    void expr_node(const Expr::Ident& n) {
        out_ += "Ident ";
        text(n.name);
    }
    void expr_node(const Expr::Array& n) {
        out_ += "Array[";
        bool first = true;
        for (const auto& e : n.elements) {
            if (!first) out_ += ", ";
            first = false;
            // Array elements are optional: a hole prints none.
            opt_expr(e);
        }
        out_ += ']';
    }
    void expr_node(const Expr::Object& n) {
        out_ += "Object{";
        bool first = true;
        for (const auto& p : n.properties) {
            if (!first) out_ += ", ";
            first = false;
            out_ += to_string(p.kind);
            out_ += ' ';
            // Only the computed marker is added. The key is printed as text either way, and a
            // computed entry's key expression appears inside its ComputedProperty value.
            if (p.computed) out_ += "computed ";
            text(p.key);
            out_ += ": ";
            expr(p.value);
        }
        out_ += '}';
    }
    void expr_node(const Expr::Spread& n) {
        out_ += "Spread(";
        expr(*n.argument);
        out_ += ')';
    }
    void expr_node(const Expr::Binary& n) {
        out_ += "Binary(";
        out_ += to_string(n.op);
        out_ += ", ";
        expr(*n.left);
        out_ += ", ";
        expr(*n.right);
        out_ += ')';
    }
    void expr_node(const Expr::Unary& n) {
        out_ += "Unary(";
        out_ += to_string(n.op);
        out_ += ", ";
        expr(*n.operand);
        out_ += ')';
    }
    void expr_node(const Expr::Update& n) {
        out_ += "Update(";
        out_ += to_string(n.op);
        // The prefix flag decides both the word and its surrounding commas: `++x` gives
        // Update(Increment, prefix, Ident "x").
        out_ += n.prefix ? ", prefix, " : ", postfix, ";
        expr(*n.target);
        out_ += ')';
    }
    void expr_node(const Expr::Logical& n) {
        out_ += "Logical(";
        out_ += to_string(n.op);
        out_ += ", ";
        expr(*n.left);
        out_ += ", ";
        expr(*n.right);
        out_ += ')';
    }
    void expr_node(const Expr::Conditional& n) {
        out_ += "Conditional(";
        expr(*n.test);
        out_ += ", ";
        expr(*n.consequent);
        out_ += ", ";
        expr(*n.alternate);
        out_ += ')';
    }
    void expr_node(const Expr::Assign& n) {
        out_ += "Assign(";
        out_ += to_string(n.op);
        out_ += ", ";
        expr(*n.target);
        out_ += ", ";
        expr(*n.value);
        out_ += ')';
    }
    void expr_node(const Expr::Sequence& n) {
        out_ += "Sequence";
        exprs(n.expressions);
    }
    void expr_node(const Expr::Member& n) {
        out_ += "Member(";
        expr(*n.object);
        out_ += ", ";
        text(n.property);
        out_ += ", ";
        flag("optional", n.optional);
        out_ += ')';
    }
    void expr_node(const Expr::Index& n) {
        out_ += "Index(";
        expr(*n.object);
        out_ += ", ";
        expr(*n.index);
        out_ += ", ";
        flag("optional", n.optional);
        out_ += ')';
    }
    void expr_node(const Expr::Call& n) {
        out_ += "Call(";
        expr(*n.callee);
        out_ += ", ";
        exprs(n.args);
        out_ += ", ";
        flag("optional", n.optional);
        out_ += ')';
    }
    void expr_node(const Expr::New& n) {
        out_ += "New(";
        expr(*n.callee);
        out_ += ", ";
        exprs(n.args);
        out_ += ')';
    }
    // Arrow and Function nodes print only their index into Program::functions. The bodies appear
    // once, under that index, in the program's functions list.
    void expr_node(const Expr::Arrow& n) { out_ += "Arrow #" + std::to_string(n.func_index); }
    void expr_node(const Expr::Function& n) {
        out_ += "Function #" + std::to_string(n.func_index);
    }
    void expr_node(const Expr::Await& n) {
        out_ += "Await(";
        expr(*n.argument);
        out_ += ')';
    }
    // A delegating yield (`yield*`) prints YieldDelegate, and an argument-less yield prints none
    // inside the parens.
    void expr_node(const Expr::Yield& n) {
        out_ += n.delegate ? "YieldDelegate(" : "Yield(";
        if (n.argument) {
            expr(**n.argument);
        } else {
            out_ += "none";
        }
        out_ += ')';
    }
    void expr_node(const Expr::TypeOf& n) {
        out_ += "TypeOf(";
        expr(*n.argument);
        out_ += ')';
    }
    void expr_node(const Expr::ComputedProperty& n) {
        out_ += "ComputedProperty(";
        expr(*n.key);
        out_ += ", ";
        expr(*n.value);
        out_ += ')';
    }
    // Printed with std::to_string, so the full int64 value appears without any conversion to
    // double.
    void expr_node(const Expr::Integer& n) { out_ += "Integer " + std::to_string(n.value); }
    void expr_node(const Box<Expr::Class>& boxed) {
        const Expr::Class& n = *boxed;
        out_ += "Class(name: ";
        opt_text(n.name);
        class_parts(n.super_class, n.constructor, n.methods, n.static_methods);
    }

    // Unlike expr, this unboxes first, so the ClassDecl overload takes the plain ClassDecl and no
    // Box overload is needed.
    void statement(const Statement& s) {
        std::visit([this](const auto& n) { stmt_node(unboxed(n)); }, s.node);
    }

    // Each declarator appends `, target = init`, with none for a missing init. `let a, b = 1`
    // gives VarDecl(Let, Ident "a" = none, Ident "b" = Number ...).
    void stmt_node(const Statement::VarDecl& n) {
        out_ += "VarDecl(";
        out_ += to_string(n.kind);
        for (const auto& d : n.declarations) {
            out_ += ", ";
            target(d.target);
            out_ += " = ";
            opt_expr(d.init);
        }
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::Expr& n) {
        out_ += "Expr(";
        expr(n.expr);
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::Return& n) {
        out_ += "Return(";
        opt_expr(n.value);
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::If& n) {
        out_ += "If(";
        expr(n.test);
        out_ += ", then: ";
        statements(n.consequent);
        out_ += ", else: ";
        opt_statements(n.alternate);
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::While& n) {
        out_ += "While(";
        expr(n.test);
        out_ += ", ";
        statements(n.body);
        out_ += ')';
        span(n.span);
    }
    // binding is a Box, so it is dereferenced before rendering.
    void stmt_node(const Statement::ForOf& n) {
        out_ += "ForOf(";
        binding(*n.binding);
        out_ += ", ";
        expr(n.iterable);
        out_ += ", ";
        statements(n.body);
        out_ += ')';
        span(n.span);
    }
    // init is itself a Statement (a declaration or an expression), rendered by recursion without
    // its own label; test and update take the boxed opt_expr overload.
    void stmt_node(const Statement::For& n) {
        out_ += "For(init: ";
        if (n.init) {
            statement(**n.init);
        } else {
            out_ += "none";
        }
        out_ += ", test: ";
        opt_expr(n.test);
        out_ += ", update: ";
        opt_expr(n.update);
        out_ += ", ";
        statements(n.body);
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::Block& n) {
        out_ += "Block";
        statements(n.body);
        span(n.span);
    }
    void stmt_node(const Statement::Throw& n) {
        out_ += "Throw(";
        expr(n.value);
        out_ += ')';
        span(n.span);
    }
    // The catch parameter prints none when the clause binds no name; a missing finally prints
    // none, while an empty finally prints [].
    void stmt_node(const Statement::Try& n) {
        out_ += "Try(";
        statements(n.block);
        out_ += ", catch ";
        opt_text(n.catch_param);
        out_ += ": ";
        statements(n.catch_body);
        out_ += ", finally: ";
        opt_statements(n.finally_body);
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::Break& n) {
        out_ += "Break";
        span(n.span);
    }
    void stmt_node(const Statement::Continue& n) {
        out_ += "Continue";
        span(n.span);
    }
    void stmt_node(const Statement::FunctionDecl& n) {
        out_ += "FunctionDecl #" + std::to_string(n.func_index);
        span(n.span);
    }
    // Each case goes on its own line one level deeper, and a case without a test is printed as
    // default. With no cases the output is still split: "[" followed by a newline and "])".
    void stmt_node(const Statement::Switch& n) {
        out_ += "Switch(";
        expr(n.discriminant);
        out_ += ", [";
        ++indent_;
        for (const auto& c : n.cases) {
            newline();
            if (c.test) {
                out_ += "case ";
                expr(*c.test);
            } else {
                out_ += "default";
            }
            out_ += ": ";
            statements(c.body);
        }
        --indent_;
        newline();
        out_ += "])";
        span(n.span);
    }
    void stmt_node(const Statement::DoWhile& n) {
        out_ += "DoWhile(";
        statements(n.body);
        out_ += ", ";
        expr(n.test);
        out_ += ')';
        span(n.span);
    }
    void stmt_node(const Statement::ClassDecl& n) {
        out_ += "ClassDecl(name: ";
        text(n.name);
        class_parts(n.super_class, n.constructor, n.methods, n.static_methods);
        span(n.span);
    }

    // Functions are numbered by position, which is the func_index that Arrow, Function and
    // FunctionDecl print. The newline before the closing bracket is only written when there are
    // entries, so an empty table renders as `functions: [])`.
    void program(const Program& p) {
        out_ += "Program(body: ";
        statements(p.body);
        out_ += ", functions: [";
        ++indent_;
        for (size_t i = 0; i < p.functions.size(); ++i) {
            newline();
            out_ += '#' + std::to_string(i) + ' ';
            function(p.functions[i]);
        }
        --indent_;
        if (!p.functions.empty()) newline();
        out_ += "])";
    }

private:
    // The whole rendering accumulates here, and take() returns it.
    std::string out_;
    // Nesting depth for newline(); members that raise it lower it again before returning.
    int indent_ = 0;
};

// `method` is a pointer to a Printer member taking const T&. A fresh Printer per call means the
// indentation always starts at zero.
template <class T, class F>
std::string render(const T& value, F method) {
    Printer printer;
    (printer.*method)(value);
    return printer.take();
}

}  // namespace

// The entry points: each renders one kind of tree with the Printer member for that kind.
std::string debug_string(const Program& program) { return render(program, &Printer::program); }
std::string debug_string(const Statement& s) { return render(s, &Printer::statement); }
std::string debug_string(const Expr& e) { return render(e, &Printer::expr); }
std::string debug_string(const FunctionDef& f) { return render(f, &Printer::function); }
std::string debug_string(const ParamPattern& p) { return render(p, &Printer::pattern); }
std::string debug_string(const AssignTarget& t) { return render(t, &Printer::target); }
std::string debug_string(const ForBinding& b) { return render(b, &Printer::binding); }

// Each stream operator builds the full string first, then writes it in one insertion.
std::ostream& operator<<(std::ostream& out, const Program& v) { return out << debug_string(v); }
std::ostream& operator<<(std::ostream& out, const Statement& v) { return out << debug_string(v); }
std::ostream& operator<<(std::ostream& out, const Expr& v) { return out << debug_string(v); }
std::ostream& operator<<(std::ostream& out, const FunctionDef& v) {
    return out << debug_string(v);
}
std::ostream& operator<<(std::ostream& out, const ParamPattern& v) {
    return out << debug_string(v);
}
std::ostream& operator<<(std::ostream& out, const AssignTarget& v) {
    return out << debug_string(v);
}
std::ostream& operator<<(std::ostream& out, const ForBinding& v) {
    return out << debug_string(v);
}

}  // namespace corvane::ir
