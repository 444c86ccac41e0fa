// Helpers for the compiler tests: short builders for IR statements that ir_builders.h does
// not cover, and a readable listing of instruction lists so a mismatch shows the whole code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/compiler.h"
#include "ir_builders.h"

namespace corvane::compiler_test {

using namespace corvane::ir::build;
using ir::AssignOp;
using ir::BinOp;
using ir::Expr;
using ir::FunctionDef;
using ir::LogicalOp;
using ir::Program;
using ir::Statement;
using ir::UpdateOp;
using ir::VarKind;
using Code = std::vector<Instruction>;

// Every shorthand below attaches this empty span, so the nodes they build carry no source
// position.
inline const ir::Span s0{0, 0};

// ---- IR shorthands ----
inline Statement es(Expr e) { return expr_stmt(std::move(e), s0); }
// Declares one `let` whose target is a plain identifier; passing std::nullopt as init declares it
// without an initializer, which compiles to pushing undefined and storing it.
inline Statement let(std::string name, std::optional<Expr> init) {
    return var(VarKind::Let, {decl(tid(std::move(name)), std::move(init))}, s0);
}
// Uses VarKind::Const, not Let, and takes a whole destructuring target, so the tests' `const [x, ,
// z] = xs` forms come from here.
inline Statement let_pattern(ir::AssignTarget target, Expr init) {
    return var(VarKind::Const, {decl(std::move(target), std::move(init))}, s0);
}
inline Statement ret_(Expr e) { return ret(std::move(e), s0); }
// A plain `=` assignment; the target is any expression, such as id("y") or a member access.
inline Expr set(Expr target, Expr value) {
    return assign(AssignOp::Assign, std::move(target), std::move(value));
}
inline Expr add(Expr l, Expr r) { return bin(BinOp::Add, std::move(l), std::move(r)); }
inline Statement while_s(Expr test, List body) { return while_(std::move(test), std::move(body), s0); }
// The loop node is filled field by field, and every clause may be absent: `for (;;)` is
// for_s(std::nullopt, std::nullopt, std::nullopt, body). An absent init leaves f.init unset rather
// than boxing an empty statement.
inline Statement for_s(std::optional<Statement> init, std::optional<Expr> test,
                       std::optional<Expr> update, List body) {
    Statement::For f;
    if (init) f.init = ir::Box<Statement>(std::move(*init));
    f.test = std::move(test);
    f.update = std::move(update);
    f.body = std::move(body);
    return f;
}
// Binds each iterated value to a plain name; patterns go through for_of with ForBinding::Pattern
// instead.
inline Statement for_of_s(std::string name, Expr iterable, List body) {
    return for_of(ir::ForBinding::Ident{std::move(name)}, std::move(iterable), std::move(body), s0);
}
// A std::nullopt test makes this the default case.
inline ir::SwitchCase case_(std::optional<Expr> test, List body) {
    return ir::SwitchCase{std::move(test), std::move(body)};
}
inline Statement switch_s(Expr d, ir::Vec<ir::SwitchCase> cases) {
    return Statement::Switch{std::move(d), std::move(cases), s0};
}
// A std::nullopt param gives a catch without a binding, and a std::nullopt finally_body gives no
// finally block; an empty handler list is still a catch clause.
inline Statement try_s(List block, std::optional<std::string> param, List handler,
                       std::optional<List> finally_body) {
    return Statement::Try{std::move(block), std::move(param), std::move(handler),
                          std::move(finally_body), s0};
}
// The constructor is boxed only when given; statics go to static_methods, apart from the instance
// methods.
inline Statement class_s(std::string name, std::optional<std::string> super_class,
                         std::optional<FunctionDef> ctor, ir::Vec<ir::ClassMethod> methods,
                         ir::Vec<ir::ClassMethod> statics) {
    Statement::ClassDecl c;
    c.name = std::move(name);
    c.super_class = std::move(super_class);
    if (ctor) c.constructor = ir::Box<FunctionDef>(std::move(*ctor));
    c.methods = std::move(methods);
    c.static_methods = std::move(statics);
    c.span = s0;
    return c;
}
// The same name is used for the method and its function, which takes no parameters.
inline ir::ClassMethod method(std::string name, List body = {}) {
    return ir::ClassMethod{name, fn(name, {}, std::move(body), s0)};
}
// A std::nullopt name makes an anonymous function, whose declaration stores no global.
inline FunctionDef function(std::optional<std::string> name, ir::Vec<ir::ParamPattern> params,
                            List body) {
    return fn(std::move(name), std::move(params), std::move(body), s0);
}
// Statements refer to entries of `functions` by index, so fdecl(0, s0) and MakeClosure{0} mean
// functions[0].
inline Program program(List body, std::vector<FunctionDef> functions = {}) {
    return Program{std::move(body), std::move(functions)};
}

// ---- instruction shorthands ----
inline Instruction I(int64_t v) { return ins::PushConst{Constant::integer(v)}; }
inline Instruction F(double v) { return ins::PushConst{Constant::number(v)}; }
inline Instruction S(const char* v) { return ins::PushConst{Constant::string(Str(v))}; }
inline Instruction B(bool v) { return ins::PushConst{Constant::boolean(v)}; }
inline Instruction U() { return ins::PushConst{Constant::undefined()}; }
inline Instruction N() { return ins::PushConst{Constant::null()}; }
// Slot numbers follow declaration order in the tests: the first `let` is slot 0, the next slot 1.
inline Instruction LL(size_t slot) { return ins::LoadLocal{slot}; }
inline Instruction SL(size_t slot) { return ins::StoreLocal{slot}; }
inline Instruction LG(const char* name) { return ins::LoadGlobal{Str(name)}; }
inline Instruction SG(const char* name) { return ins::StoreGlobal{Str(name)}; }
inline Instruction GP(const char* name) { return ins::GetProperty{Str(name)}; }
inline Instruction SP(const char* name) { return ins::SetProperty{Str(name)}; }

// Writes one line per instruction as "index: debug_string", so comparing two listings checks the
// length and every instruction, and a failure prints both whole listings with the same numbers
// that jump targets use. For {I(0), SL(0)} it gives two lines, numbered 0 and 1.
inline std::string listing(const Code& code) {
    std::string out;
    for (size_t i = 0; i < code.size(); ++i) {
        out += std::to_string(i) + ": " + debug_string(code[i]) + "\n";
    }
    return out;
}

// A failed compile records a non-fatal failure carrying the error's display text and returns an
// empty CompiledProgram, so the test goes on and its later checks fail against empty code.
inline CompiledProgram compile_ok(const Program& p,
                                  const std::unordered_set<std::string>& externals = {}) {
    auto result = compile_with_externals(p, externals);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().display());
    return result ? std::move(*result) : CompiledProgram{};
}

// On success it returns "(compiled)", so a test that expects an error message fails by showing
// that text.
inline std::string compile_error(const Program& p) {
    auto result = compile_with_externals(p, {});
    return result ? std::string("(compiled)") : result.error().display();
}

// Turns Str values into std::string so they can be compared with plain string lists.
inline std::vector<std::string> names(const std::vector<Str>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.str());
    return out;
}

}  // namespace corvane::compiler_test

// The trailing arguments become one Code initializer list, and the two listings are compared as
// strings.
#define EXPECT_CODE(actual, ...) \
    EXPECT_EQ(::corvane::compiler_test::listing(actual), \
              ::corvane::compiler_test::listing(::corvane::compiler_test::Code{__VA_ARGS__}))
