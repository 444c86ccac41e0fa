// IR shapes produced by parse: whole trees compared against trees built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ir_builders.h"
#include "parser/front_end.h"

using namespace corvane::ir;
using namespace corvane::ir::build;
using corvane::front_end::parse;

namespace {

// Parses source and returns its Program. On failure it records a non-fatal failure with the
// displayed error and returns an empty Program, so the calling test keeps running. gtest evaluates
// the streamed message only when the expectation fails, so error() is read only in that case.
Program lower(const std::string& source) {
    auto result = parse(source);
    EXPECT_TRUE(result.has_value()) << source << "\n -> " << result.error().display();
    return result.has_value() ? std::move(*result) : Program{};
}

// The expression of the program's last statement, which must be an expression statement.
Expr last_expr(const std::string& source) {
    Program p = lower(source);
    // Both an empty program (failed lowering) and one ending in another statement kind land here.
    // Returning undef() makes the caller's comparison fail too, instead of reading an absent
    // statement.
    if (p.body.empty() || !p.body.back().is<Statement::Expr>()) {
        ADD_FAILURE() << "no final expression statement: " << source;
        return undef();
    }
    return p.body.back().as<Statement::Expr>().expr;
}

// These are the expected values for the NaN and Infinity literals, since lowering turns reads of
// those global names into number literals.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// A read of NaN becomes a number literal even under a local const of that name. As an assignment
// target, the name stays an identifier ("undefined = 1"). Unary plus becomes multiplication by 1,
// so "+\"3\"" is "3" * 1. TypeScript wrappers leave only the inner expression: as, satisfies, the
// non-null !, and type arguments. The optional flag sits only on the link written with ?.
TEST(Lower, Expressions) {
    struct Case {
        const char* source;
        Expr expected;
    };
    // A literal key becomes the property name as text, with numbers in plain digits without an
    // exponent (1e21 is written as 1 and 21 zeros). A computed literal key keeps the computed
    // flag. A non-literal computed key is named "<computed>" and its key and value are wrapped
    // together by computed(). A function appears only as its index in the function table, as
    // arrow(0) for the async arrow.
    const Case cases[] = {
        {"1.5", num(1.5)},
        {"'a\\nb'", str("a\nb")},
        {"true", boolean(true)},
        {"null", null()},
        {"undefined", undef()},
        {"NaN", num(kNaN)},
        {"Infinity", num(kInf)},
        {"x = NaN", assign(AssignOp::Assign, id("x"), num(kNaN))},
        {"const NaN = 1; NaN", num(kNaN)},
        {"undefined = 1", assign(AssignOp::Assign, id("undefined"), num(1))},
        {"this", id("this")},
        {"+\"3\"", bin(BinOp::Mul, str("3"), num(1))},
        {"-x", unary(UnaryOp::Neg, id("x"))},
        {"void 0", unary(UnaryOp::Void, num(0))},
        {"!~x", unary(UnaryOp::Not, unary(UnaryOp::BitNot, id("x")))},
        {"typeof x", typeof_(id("x"))},
        {"`a\\tb${1}`", templ({"a\tb", ""}, {num(1)})},
        {"`plain`", templ({"plain"}, {})},
        {"a ** b >>> c", bin(BinOp::UShr, bin(BinOp::Exp, id("a"), id("b")), id("c"))},
        {"a in b", bin(BinOp::In, id("a"), id("b"))},
        {"a instanceof b", bin(BinOp::InstanceOf, id("a"), id("b"))},
        {"a !== b & c", bin(BinOp::BitAnd, bin(BinOp::StrictNotEq, id("a"), id("b")), id("c"))},
        {"(a ?? b) || c",
         logical(LogicalOp::Or, logical(LogicalOp::Nullish, id("a"), id("b")), id("c"))},
        {"a ? b : c", cond(id("a"), id("b"), id("c"))},
        {"a, b, c", seq({id("a"), id("b"), id("c")})},
        {"x++", update(UpdateOp::Increment, false, id("x"))},
        {"--o.n", update(UpdateOp::Decrement, true, member(id("o"), "n"))},
        {"a[i] ?\?= 1", assign(AssignOp::NullishAssign, index(id("a"), id("i")), num(1))},
        {"x >>>= 2", assign(AssignOp::UShrAssign, id("x"), num(2))},
        {"x ||= y", assign(AssignOp::OrAssign, id("x"), id("y"))},
        {"a?.b.c", member(member(id("a"), "b", true), "c")},
        {"a?.[0]?.(1)", call(index(id("a"), num(0), true), {num(1)}, true)},
        {"a.b?.()", call(member(id("a"), "b"), {}, true)},
        {"(a as any).b!", member(id("a"), "b")},
        {"(x satisfies T)!", id("x")},
        {"f<string>", id("f")},
        {"a!?.b", member(id("a"), "b", true)},
        {"f(1, ...xs)", call(id("f"), {num(1), spread(id("xs"))})},
        {"new C", new_(id("C"), {})},
        {"new C(1)", new_(id("C"), {num(1)})},
        {"[1, , ...b]", array({num(1), std::nullopt, spread(id("b"))})},
        {"x = { a: 1, b, ...c, 'd': 2, 3: 4, [k]: 5, [\"e\"]: 6, [7]: 8 }",
         assign(AssignOp::Assign, id("x"),
                object({init("a", num(1)), prop(PropKind::Shorthand, "b", id("b")),
                        prop(PropKind::Spread, "", id("c")), init("d", num(2)), init("3", num(4)),
                        prop(PropKind::Init, "<computed>", computed(id("k"), num(5)), true),
                        prop(PropKind::Init, "e", num(6), true),
                        prop(PropKind::Init, "7", num(8), true)}))},
        {"x = { 1e21: 1, 1.5: 2, 0.0000001: 3 }",
         assign(AssignOp::Assign, id("x"),
                object({init("1000000000000000000000", num(1)), init("1.5", num(2)),
                        init("0.0000001", num(3))}))},
        // A shorthand reads its key without the special names or the sandbox check.
        {"x = { eval, undefined }",
         assign(AssignOp::Assign, id("x"),
                object({prop(PropKind::Shorthand, "eval", id("eval")),
                        prop(PropKind::Shorthand, "undefined", id("undefined"))}))},
        {"async () => { await p }", arrow(0)},
        {"x = class Named extends Base {}",
         assign(AssignOp::Assign, id("x"), Expr::Class{"Named", "Base", std::nullopt, {}, {}})},
    };
    for (const auto& c : cases) EXPECT_EQ(last_expr(c.source), c.expected) << c.source;
}

// Function expressions and object methods enter p.functions in source order and are referenced
// from the tree by index. Methods get PropKind::Method, while "x: function" is an Init property.
// The span 20..28 covers "return 1", counted from the opening parenthesis at 0.
TEST(Lower, ObjectMethods) {
    Program p = lower("({ x: function () { return 1 }, m() {}, async *g() {} }).x");
    const Expr expected = member(object({init("x", func(0)), prop(PropKind::Method, "m", func(1)),
                                         prop(PropKind::Method, "g", func(2))}),
                                 "x");
    EXPECT_EQ(p.body.back().as<Statement::Expr>().expr, expected);
    ASSERT_EQ(p.functions.size(), 3u);
    EXPECT_EQ(p.functions[0].body, List{ret(num(1), sp(20, 28))});
    EXPECT_FALSE(p.functions[1].is_async || p.functions[1].is_generator);
    // Writing async and * together sets both flags on g.
    EXPECT_TRUE(p.functions[2].is_async && p.functions[2].is_generator);
}

// A function is appended only after the functions inside it. So the inner arrow of "() => () => 1"
// is entry 0, the outer is entry 1, and the declaration holds arrow(1). An expression body becomes
// a single return with the arrow's own span. The inner arrow starts after "const f = () => ", at
// 16, and ends at 23.
TEST(Lower, FunctionTableOrder) {
    Program p = lower("const f = () => () => 1");
    ASSERT_EQ(p.functions.size(), 2u);
    EXPECT_EQ(p.functions[0], fn(std::nullopt, {}, {ret(num(1), sp(16, 23))}, sp(16, 23), true));
    EXPECT_EQ(p.functions[1],
              fn(std::nullopt, {}, {ret(arrow(0), sp(10, 23))}, sp(10, 23), true));
    EXPECT_EQ(p.body, List{var(VarKind::Const, {decl(tid("f"), arrow(1))}, sp(0, 23))});

    // The entries follow the order in which functions finish: inner (0), the arrow (1), then outer
    // (2), which the top-level declaration refers to.
    Program q = lower("function outer() { function inner() {} return () => 1 }");
    ASSERT_EQ(q.functions.size(), 3u);
    EXPECT_EQ(q.functions[0].name, std::optional<std::string>("inner"));
    EXPECT_EQ(q.functions[1].name, std::nullopt);
    EXPECT_EQ(q.functions[2].name, std::optional<std::string>("outer"));
    EXPECT_EQ(q.body, List{fdecl(2, sp(0, 55))});

    // An empty source lowers to a default-constructed Program.
    EXPECT_EQ(lower(""), Program{});
}

// An object pattern whose keys each bind a plain name, with an optional default, uses the flat
// ParamPattern::Object of fields. A nested pattern under a key or a rest element switches the
// whole pattern to props(): pbind for each key, with the rest name as the second argument.
// TypeScript's this parameter, optional markers and type annotations leave no trace. A literal
// computed key such as ['k'] becomes a field name.
TEST(Lower, Parameters) {
    struct Case {
        const char* source;
        Vec<ParamPattern> params;
    };
    const Case cases[] = {
        {"function f(a, b = 2, ...c) {}", {pid("a"), pdefault(pid("b"), num(2)), prest("c")}},
        {"function f({ a, b: c, d = 1, e: g = 2 }) {}",
         {ParamPattern::Object{{field("a"), field("b", "c"), field("d", std::nullopt, num(1)),
                                field("e", "g", num(2))}}}},
        // Nested patterns under keys and rest elements need the richer Props form.
        {"function f({ a: { b } }) {}", {props({pbind("a", ParamPattern::Object{{field("b")}})})}},
        {"function f({ a: a, ['k']: v, 'q': r }) {}",
         {ParamPattern::Object{{field("a"), field("k", "v"), field("q", "r")}}}},
        {"function f({ a: [x] = [] }) {}",
         {props({pbind("a", pdefault(ParamPattern::Array{{pid("x")}}, array({})))})}},
        {"function f({ a, ...rest }) {}", {props({pbind("a", pid("a"))}, "rest")}},
        {"function f({ a: { b: [c = 2] }, d = 1, ...e }) {}",
         {props({pbind("a", props({pbind("b", ParamPattern::Array{{pdefault(pid("c"), num(2))}})})),
                 pbind("d", pdefault(pid("d"), num(1)))},
                "e")}},
        {"function f({ ...all }) {}", {props({}, "all")}},
        {"function f(a, {b, c: d = 1}, [e, , f], ...rest) {}",
         {pid("a"), ParamPattern::Object{{field("b"), field("c", "d", num(1))}},
          ParamPattern::Array{{pid("e"), std::nullopt, pid("f")}}, prest("rest")}},
        {"function f([a = 1, [b], ...r]) {}",
         {ParamPattern::Array{
             {pdefault(pid("a"), num(1)), ParamPattern::Array{{pid("b")}}, prest("r")}}}},
        {"function g([h, ...t]: number[]) {}", {ParamPattern::Array{{pid("h"), prest("t")}}}},
        {"function f(this: Window, a?: number, b: string = 'x') {}",
         {pid("a"), pdefault(pid("b"), str("x"))}},
        {"class P { constructor(public x: number, private readonly y = 1) {} }", {}},
    };
    // For the class case, the table's expected list is empty and the constructor's parameters are
    // checked instead. The public and private readonly modifiers leave a plain x and y = 1.
    for (const auto& c : cases) {
        Program p = lower(c.source);
        // An empty body means lowering already failed and lower() has reported it.
        if (p.body.empty()) continue;
        if (p.body[0].is<Statement::ClassDecl>()) {
            const auto& ctor = p.body[0].as<Statement::ClassDecl>().constructor;
            ASSERT_TRUE(ctor.has_value());
            EXPECT_EQ((*ctor)->params,
                      (Vec<ParamPattern>{pid("x"), pdefault(pid("y"), num(1))}));
            continue;
        }
        ASSERT_FALSE(p.functions.empty()) << c.source;
        // The function under test is the last table entry, because enclosing functions are
        // appended after their contents. Each source here declares one.
        EXPECT_EQ(p.functions.back().params, c.params) << c.source;
    }
}

// A declaration target stays an AssignTarget Array or Object while every element is a name, a
// hole, a nested target, or an object field with an optional default. Array defaults, rest
// elements and nested patterns under object keys turn it into tpattern. For example, "var [, x, ,
// y]" keeps its holes as nullopt in an Array target, but adding "...r" makes it a pattern.
TEST(Lower, DeclarationPatterns) {
    struct Case {
        const char* source;
        AssignTarget target;
    };
    const Case cases[] = {
        {"const [a, [b, c]] = xs",
         AssignTarget::Array{{tid("a"), AssignTarget(AssignTarget::Array{{tid("b"), tid("c")}})}}},
        // Forms the declared targets cannot express are held as a whole pattern.
        {"const [a = 1, [b, c]] = xs",
         tpattern(ParamPattern::Array{
             {pdefault(pid("a"), num(1)), ParamPattern::Array{{pid("b"), pid("c")}}}})},
        {"const { x, ...rest } = o", tpattern(props({pbind("x", pid("x"))}, "rest"))},
        {"const { p: { q } } = o",
         tpattern(props({pbind("p", ParamPattern::Object{{field("q")}})}))},
        {"let { a = 5, b: c } = o",
         AssignTarget::Object{{field("a", std::nullopt, num(5)), field("b", "c")}}},
        {"var [, x, , ...r] = xs",
         tpattern(ParamPattern::Array{{std::nullopt, pid("x"), std::nullopt, prest("r")}})},
        {"var [, x, , y] = xs",
         AssignTarget::Array{{std::nullopt, tid("x"), std::nullopt, tid("y")}}},
        {"const [{ a }] = xs",
         AssignTarget::Array{{AssignTarget(AssignTarget::Object{{field("a")}})}}},
    };
    for (const auto& c : cases) {
        Program p = lower(c.source);
        ASSERT_EQ(p.body.size(), 1u) << c.source;
        EXPECT_EQ(p.body[0].as<Statement::VarDecl>().declarations[0].target, c.target)
            << c.source;
    }
    // A declarator without an initialiser gets decl with no value. An ambient declare and the
    // definite-assignment ! also yield plain declarations spanning the whole statement.
    EXPECT_EQ(lower("let a, b = 2;").body,
              List{var(VarKind::Let, {decl(tid("a")), decl(tid("b"), num(2))}, sp(0, 13))});
    EXPECT_EQ(lower("declare const x: number;").body,
              List{var(VarKind::Const, {decl(tid("x"))}, sp(0, 24))});
    EXPECT_EQ(lower("var y!: string").body, List{var(VarKind::Var, {decl(tid("y"))}, sp(0, 14))});
}

// An empty statement lowers to expr_stmt(undef()) with span 0..0 wherever it stands, as the second
// statement of "1;;" shows. Interfaces and type aliases lower to the same undefined statement over
// their own text. Labels are dropped: the outer for-of starts at 7, after "outer: ", and "continue
// outer" becomes a plain continue. for await lowers as a plain for-of.
TEST(Lower, Statements) {
    struct Case {
        const char* source;
        List body;
    };
    // A for loop's expression initialiser is wrapped in a statement spanning the whole loop
    // (0..26), while a let initialiser keeps its own span (5..14). In the "{ a: 1 }" case the
    // object spans 1..11, past the source's eight characters, so that span counts positions in the
    // rewritten text.
    const Case cases[] = {
        {"'use strict'", {expr_stmt(str("use strict"), sp(0, 12))}},
        {";", {expr_stmt(undef(), sp(0, 0))}},
        {"1;;", {expr_stmt(num(1), sp(0, 2)), expr_stmt(undef(), sp(0, 0))}},
        {"{ let a = 1; }",
         {block({var(VarKind::Let, {decl(tid("a"), num(1))}, sp(2, 12))}, sp(0, 14))}},
        {"if (x) y(); else { z(); w(); }",
         {if_(id("x"), {expr_stmt(call(id("y"), {}), sp(7, 11))},
              List{expr_stmt(call(id("z"), {}), sp(19, 23)),
                   expr_stmt(call(id("w"), {}), sp(24, 28))},
              sp(0, 30))}},
        {"while (a) { break }", {while_(id("a"), {brk(sp(12, 17))}, sp(0, 19))}},
        {"do x(); while (y)",
         {do_while({expr_stmt(call(id("x"), {}), sp(3, 7))}, id("y"), sp(0, 17))}},
        {"for (;;) {}", {Statement::For{std::nullopt, std::nullopt, std::nullopt, {}, sp(0, 11)}}},
        {"for (i = 0; i < 3; i++) {}",
         {Statement::For{
             Box<Statement>(expr_stmt(assign(AssignOp::Assign, id("i"), num(0)), sp(0, 26))),
             bin(BinOp::Lt, id("i"), num(3)),
             update(UpdateOp::Increment, false, id("i")),
             {},
             sp(0, 26)}}},
        {"for (let i = 0;;) continue;",
         {Statement::For{Box<Statement>(var(VarKind::Let, {decl(tid("i"), num(0))}, sp(5, 14))),
                         std::nullopt,
                         std::nullopt,
                         {cont(sp(18, 27))},
                         sp(0, 27)}}},
        {"outer: for (const a of xs) { for (const b of ys) { if (b) continue outer; } }",
         {for_of(ForBinding::Ident{"a"}, id("xs"),
                 {for_of(ForBinding::Ident{"b"}, id("ys"),
                         {if_(id("b"), {cont(sp(58, 73))}, std::nullopt, sp(51, 73))}, sp(29, 75))},
                 sp(7, 77))}},
        {"for await (const x of xs) {}", {for_of(ForBinding::Ident{"x"}, id("xs"), {}, sp(0, 28))}},
        {"for (const [k, v] of m) {}",
         {for_of(ForBinding::Pattern{ParamPattern::Array{{pid("k"), pid("v")}}}, id("m"), {},
                 sp(0, 26))}},
        {"for (var { a = 1 } of m) {}",
         {for_of(ForBinding::Pattern{ParamPattern::Object{{field("a", std::nullopt, num(1))}}},
                 id("m"), {}, sp(0, 27))}},
        // A destructuring catch parameter: the error goes to a hidden name that the
        // handler's first statement destructures.
        {"try { f() } catch ({ message }) { }",
         {Statement::Try{
             {expr_stmt(call(id("f"), {}), sp(6, 9))},
             "%error",
             {var(VarKind::Let, {decl(AssignTarget::Object{{field("message")}}, id("%error"))},
                  sp(19, 30))},
             std::nullopt,
             sp(0, 35)}}},
        {"try { f() } finally { g() }",
         {Statement::Try{{expr_stmt(call(id("f"), {}), sp(6, 9))},
                         std::nullopt,
                         {},
                         List{expr_stmt(call(id("g"), {}), sp(22, 25))},
                         sp(0, 27)}}},
        {"try {} catch (e) { throw e }",
         {Statement::Try{{}, "e", {throw_(id("e"), sp(19, 26))}, std::nullopt, sp(0, 28)}}},
        {"try {} catch { }", {Statement::Try{{}, std::nullopt, {}, std::nullopt, sp(0, 16)}}},
        {"switch (x) { case 1: y; break; default: z }",
         {Statement::Switch{id("x"),
                            {SwitchCase{num(1), {expr_stmt(id("y"), sp(21, 23)), brk(sp(24, 30))}},
                             SwitchCase{std::nullopt, {expr_stmt(id("z"), sp(40, 41))}}},
                            sp(0, 43)}}},
        {"interface I { a: T }\ntype T = number;",
         {expr_stmt(undef(), sp(0, 20)), expr_stmt(undef(), sp(21, 37))}},
        {"function f() { return }", {fdecl(0, sp(0, 23))}},
        {"declare function f(): void;", {fdecl(0, sp(0, 27))}},
        {"throw 'x'", {throw_(str("x"), sp(0, 9))}},
        // The trailing object: the inserted `;` is an empty statement of its own.
        {"{ a: 1 }",
         {expr_stmt(undef(), sp(0, 0)), expr_stmt(object({init("a", num(1))}), sp(1, 11))}},
    };
    for (const auto& c : cases) EXPECT_EQ(lower(c.source).body, c.body) << c.source;

    // A function without a body has an empty one.
    Program p = lower("declare function f(): void;");
    ASSERT_EQ(p.functions.size(), 1u);
    EXPECT_EQ(p.functions[0], fn("f", {}, {}, sp(0, 27)));
}

// A class lowers to a ClassDecl that holds its constructor, instance methods and static members
// separately. Methods keep source order, and a string-literal name 'q' becomes "q". The computed
// [k], private #p and numeric 1 methods are left out. Static fields and static methods share one
// list in source order, so y precedes m.
TEST(Lower, Classes) {
    Program p = lower(
        "class A { x = 1; static y = 2; constructor(v) { } z() { return 1 } static m() { } "
        "[k]() {} #p() {} 'q'() {} 1() {} w(v) {} *gen() { yield 1 } }");
    ASSERT_EQ(p.body.size(), 1u);
    const auto& c = p.body[0].as<Statement::ClassDecl>();
    EXPECT_EQ(c.name, "A");
    EXPECT_EQ(c.super_class, std::nullopt);
    ASSERT_TRUE(c.constructor.has_value());
    EXPECT_EQ((*c.constructor)->name, std::optional<std::string>("constructor"));
    EXPECT_EQ((*c.constructor)->params, Vec<ParamPattern>{pid("v")});
    // The instance field is assigned at the start of the constructor.
    EXPECT_EQ(
        (*c.constructor)->body,
        List{expr_stmt(assign(AssignOp::Assign, member(id("this"), "x"), num(1)), sp(10, 16))});
    std::vector<std::string> names;
    for (const auto& m : c.methods) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"z", "q", "w", "gen"}));
    // The static field is a static member whose function is an arrow returning its value.
    ASSERT_EQ(c.static_methods.size(), 2u);
    EXPECT_EQ(c.static_methods[0].name, "y");
    // The static field's span 17..30 runs from "static" to its semicolon.
    EXPECT_EQ(c.static_methods[0].function,
              fn("y", {}, {ret(num(2), sp(17, 30))}, sp(17, 30), /*is_arrow=*/true));
    EXPECT_EQ(c.static_methods[1].name, "m");
    EXPECT_TRUE(c.methods[3].function.is_generator);
    // The expected yield reuses the actual statement's span, so only the shape is compared.
    EXPECT_EQ(c.methods[3].function.body,
              List{expr_stmt(yield(num(1)), sp(c.methods[3].function.body[0].span().start,
                                               c.methods[3].function.body[0].span().end))});
    EXPECT_FALSE(c.methods[0].function.is_arrow);
    // Class members are not entries of the function table; functions inside them are.
    EXPECT_TRUE(p.functions.empty());
    Program q = lower("class B extends A { m() { return () => 1 } }");
    // The arrow inside m is the only table entry. super_class holds the plain name A.
    EXPECT_EQ(q.functions.size(), 1u);
    EXPECT_EQ(q.body[0].as<Statement::ClassDecl>().super_class,
              std::optional<std::string>("A"));

    // The last constructor definition wins (overload signatures come first).
    Program r = lower("class C { constructor(a: string); constructor(a: any, b?: any) { } }");
    const auto& ctor = r.body[0].as<Statement::ClassDecl>().constructor;
    ASSERT_TRUE(ctor.has_value());
    // Two parameters show that the second, implemented constructor was kept.
    EXPECT_EQ((*ctor)->params.size(), 2u);

    // Abstract members and declared classes have empty bodies.
    Program s = lower("abstract class D { abstract m(): void; }");
    EXPECT_TRUE(s.body[0].as<Statement::ClassDecl>().methods[0].function.body.empty());

    // An anonymous class expression with no members equals a default Expr::Class.
    EXPECT_EQ(last_expr("x = class {}"),
              assign(AssignOp::Assign, id("x"), Expr::Class{}));
}

// The rewrite's fallback: a trailing brace group after an operator parses as written.
TEST(Lower, RewriteFallsBackWhenTheRewrittenTextDoesNotParse) {
    // The brace group after || stays an object literal, and so does the one after throw.
    EXPECT_EQ(last_expr("a = b || { c: 1 }"),
              assign(AssignOp::Assign, id("a"),
                     logical(LogicalOp::Or, id("b"), object({init("c", num(1))}))));
    Program p = lower("throw { code: 1 }");
    EXPECT_EQ(p.body, List{throw_(object({init("code", num(1))}), sp(0, 17))});
    // A return followed by an identifier still parses.
    EXPECT_TRUE(parse("function f() { return x }").has_value());
}

namespace {

// Builds the expected statement "this.name = value;" with span s, the form that field and
// parameter-property initialisers take.
Statement this_set(const std::string& name, Expr value, Span s) {
    return expr_stmt(assign(AssignOp::Assign, member(id("this"), name), std::move(value)), s);
}

// Returns the constructor of the class that must be the program's first statement. If the class
// has none, it records a failure and returns a static empty FunctionDef so callers can still
// compare against it.
const FunctionDef& constructor_of(const Program& p) {
    static const FunctionDef none;
    const auto& c = p.body[0].as<Statement::ClassDecl>();
    if (!c.constructor) {
        ADD_FAILURE() << "no constructor";
        return none;
    }
    return **c.constructor;
}

}  // namespace

// Instance fields and parameter properties become assignments to `this` at the start of
// the constructor (after its super(...) statement), parameter properties first.
TEST(Lower, ClassFieldsInitialiseInTheConstructor) {
    // Statements before super(x) stay before it. Next come the parameter property x (39..56,
    // "private x: number"), then field y (20..26, including its semicolon), then the rest of the
    // body.
    Program a = lower(
        "class B extends A { y = 2; constructor(private x: number) { log(); super(x); more() } }");
    EXPECT_EQ(constructor_of(a).body,
              (List{expr_stmt(call(id("log"), {}), sp(60, 66)),
                    expr_stmt(call(id("super"), {id("x")}), sp(67, 76)),
                    this_set("x", id("x"), sp(39, 56)), this_set("y", num(2), sp(20, 26)),
                    expr_stmt(call(id("more"), {}), sp(77, 83))}));

    // Without a constructor: one that passes its arguments to the parent's.
    Program b = lower("class B extends A { y = 2 }");
    // The implicit constructor of a derived class takes a rest parameter "%args", spreads it into
    // super(...), and spans the whole class, 0..27.
    EXPECT_EQ(constructor_of(b), fn("constructor", {prest("%args")},
                                    {expr_stmt(call(id("super"), {spread(id("%args"))}), sp(0, 27)),
                                     this_set("y", num(2), sp(20, 25))},
                                    sp(0, 27)));
    Program c = lower("class C { n = 5; items: number[] = [] }");
    // A class without a superclass gets a constructor holding only the field assignments, in
    // declaration order, spanning the class.
    EXPECT_EQ(constructor_of(c),
              fn("constructor", {},
                 {this_set("n", num(5), sp(10, 16)), this_set("items", array({}), sp(17, 37))},
                 sp(0, 39)));

    Program d = lower("class P { constructor(public x: number, readonly y = 1, z) {} }");
    // z has no modifier, so it is only a parameter, with no assignment to this.
    EXPECT_EQ(constructor_of(d).body,
              (List{this_set("x", id("x"), sp(22, 38)), this_set("y", id("y"), sp(40, 54))}));
    EXPECT_EQ(constructor_of(d).params,
              (Vec<ParamPattern>{pid("x"), pdefault(pid("y"), num(1)), pid("z")}));

    // Keys that are literals name the property.
    Program e = lower("class R { ['k'] = 1; 2 = 3; 'a-b' = 4 }");
    // ['k'] names the field "k", the number 2 names it "2", and 'a-b' is kept as written.
    EXPECT_EQ(constructor_of(e).body,
              (List{this_set("k", num(1), sp(10, 20)), this_set("2", num(3), sp(21, 27)),
                    this_set("a-b", num(4), sp(28, 37))}));

    // Fields without initialiser, declared and private fields create nothing.
    Program f =
        lower("class Q { a?: number; b!: string; declare c: number; static d: number; #e = 1 }");
    const auto& q = f.body[0].as<Statement::ClassDecl>();
    // No field here has an initialiser that lowers, so no constructor is synthesised and static d
    // adds no static member.
    EXPECT_FALSE(q.constructor.has_value());
    EXPECT_TRUE(q.static_methods.empty());

    // A class expression gets its fields the same way.
    Expr g = last_expr("x = class { v = 1 }");
    // The class is the value on the right side of the assignment expression.
    const auto& cls = g.as<Expr::Assign>().value->as<Expr::Class>();
    ASSERT_TRUE(cls.constructor.has_value());
    EXPECT_EQ((*cls.constructor)->body, List{this_set("v", num(1), sp(12, 17))});
}

// A literal becomes integer() when its value is at most 2^63 − 1 and a double cannot hold it
// exactly; otherwise it becomes num(). 9007199254740993 is 2^53 + 1, so it is an Int. 2^53 itself
// is exact, and 9223372036854775808 is 2^63, one past the largest Int, so both stay Numbers. The
// binary literal is 1, then 52 zeros, then 1, which is again 2^53 + 1. Separators are accepted in
// every base shown.
TEST(Lower, IntegerLiterals) {
    struct Case {
        const char* source;
        Expr expected;
    };
    const Case cases[] = {
        {"9223372036854775807", integer(9223372036854775807)},
        {"9007199254740993", integer(9007199254740993)},
        {"0x7fff_ffff_ffff_ffff", integer(9223372036854775807)},
        {"0b1"
         "0000000000"
         "0000000000"
         "0000000000"
         "0000000000"
         "0000000000"
         "001",
         integer(9007199254740993)},
        // Values a double holds exactly, and values outside the Int range, stay Numbers.
        {"9007199254740992", num(9007199254740992.0)},
        {"9223372036854775808", num(9223372036854775808.0)},
        {"99999999999999999999", num(1e20)},
        {"1_000", num(1000)},
        {"1e3", num(1000)},
        {"12.0", num(12)},
        {"0o17", num(15)},
    };
    for (const auto& c : cases) EXPECT_EQ(last_expr(c.source), c.expected) << c.source;
}
