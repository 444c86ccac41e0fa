// Compiled functions (slots, parameter prologue, flags) and classes (member order, table
// indices, MakeClass payload).
#include "compiler_test_support.h"

namespace corvane::compiler_test {
namespace {

using ins::Dup;
using ins::JumpIfFalse;
using ins::Pop;

// Wraps one function in a program with no top-level statements and returns table entry 0. An empty
// table yields a default CompiledFunction, so the expectations below fail instead of indexing past
// the end.
CompiledFunction compile_one(FunctionDef f) {
    auto out = compile_ok(program({}, {std::move(f)}));
    return out.functions.empty() ? CompiledFunction{} : out.functions[0];
}

TEST(CompilerFunctions, PlainParametersAreTheFirstSlots) {
    // Plain parameters take slots 0 and 1 directly, with no prologue. The body is LL(0) LL(1) Add
    // Return, and the trailing U() Return is the implicit `return undefined` placed after the
    // body, as in the other tests here.
    auto f = compile_one(function("f", {pid("a"), pid("b")}, {ret_(add(id("a"), id("b")))}));
    EXPECT_EQ(f.name->str(), "f");
    EXPECT_EQ(names(f.local_names), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.local_count, 2u);
    EXPECT_EQ(f.params.count(), 2u);
    EXPECT_FALSE(f.params.has_rest());
    ASSERT_NE(f.params.patterns(), nullptr);
    EXPECT_EQ(*f.params.patterns(), (ir::Vec<ir::ParamPattern>{pid("a"), pid("b")}));
    EXPECT_CODE(f.instructions, LL(0), LL(1), ins::Add{}, ins::Return{}, U(), ins::Return{});
}

TEST(CompilerFunctions, DefaultValueIsAppliedByAPrologue) {
    // function f(x = 10) { return x; }
    auto f = compile_one(function("f", {pdefault(pid("x"), num(10))}, {ret_(id("x"))}));
    EXPECT_EQ(names(f.local_names), std::vector<std::string>{"x"});
    // Prologue trace: LL(0) loads x, Dup copies it, and StrictEq against U() leaves a boolean.
    // JumpIfFalse{7} goes to absolute index 7 (SL(0)) with the argument still on the stack. On
    // undefined, Pop drops it and I(10) pushes the default. Both paths store into slot 0 before
    // the body's LL(0) Return.
    EXPECT_CODE(f.instructions, LL(0), Dup{}, U(), ins::StrictEq{}, JumpIfFalse{7}, Pop{}, I(10),
                /*7*/ SL(0), LL(0), ins::Return{}, U(), ins::Return{});
}

TEST(CompilerFunctions, PatternParametersGetHiddenSlotsAndAPrologue) {
    // function f({ a, b: c }, [d, e], ...r) { }
    ir::ParamPattern::Object object;
    object.fields.push_back(field("a"));
    object.fields.push_back(field("b", "c"));
    ir::ParamPattern::Array array;
    array.elements.emplace_back(pid("d"));
    array.elements.emplace_back(pid("e"));
    auto f = compile_one(function("f", {object, array, prest("r")}, {}));
    // Each pattern parameter gets a hidden %argN slot at its parameter position (0 and 1). The
    // rest name r sits at its own position (2), and the names bound inside the patterns follow
    // from slot 3: a, c, d, e. params.count() is 3 because the rest parameter is counted.
    EXPECT_EQ(names(f.local_names),
              (std::vector<std::string>{"%arg0", "%arg1", "r", "a", "c", "d", "e"}));
    EXPECT_EQ(f.params.count(), 3u);
    EXPECT_TRUE(f.params.has_rest());
    // The object argument is loaded once, each field is read with Dup GP(key) SL(slot), and a
    // final Pop drops it. `b: c` stores key b into slot 4, named c. The array argument uses Dup
    // I(index) GetIndex SL instead. The rest parameter r needs no prologue code.
    EXPECT_CODE(f.instructions, LL(0), Dup{}, GP("a"), SL(3), Dup{}, GP("b"), SL(4), Pop{},
                LL(1), Dup{}, I(0), ins::GetIndex{}, SL(5), Dup{}, I(1), ins::GetIndex{}, SL(6),
                Pop{}, U(), ins::Return{});
}

TEST(CompilerFunctions, DefaultOfAPatternAndRepeatedNames) {
    // function f({ a } = o, a) { }: the later `a` wins, through the prologue.
    ir::ParamPattern::Object object;
    object.fields.push_back(field("a"));
    auto f = compile_one(function("f", {pdefault(object, id("o")), pid("a")}, {}));
    // The pattern's `a` and the second parameter `a` resolve to the same slot 1, so only one local
    // of that name exists besides the hidden %arg0.
    EXPECT_EQ(names(f.local_names), (std::vector<std::string>{"%arg0", "a"}));
    // The default check matches the one above and jumps to index 7. The default `o` is not a
    // local, so it compiles to LG("o"). The destructuring then writes property a into slot 1.
    EXPECT_CODE(f.instructions, LL(0), Dup{}, U(), ins::StrictEq{}, JumpIfFalse{7}, Pop{}, LG("o"),
                /*7*/ Dup{}, GP("a"), SL(1), Pop{}, U(), ins::Return{});

    // function f(a, a) { }: slot 1 is hidden and copied into `a`.
    auto g = compile_one(function("g", {pid("a"), pid("a")}, {}));
    // The first `a` keeps slot 0. The repeated name makes slot 1 a hidden %arg1, and the prologue
    // LL(1) SL(0) copies the second argument into `a`. The run test `f(1, 2)` therefore gives 2.
    EXPECT_EQ(names(g.local_names), (std::vector<std::string>{"a", "%arg1"}));
    EXPECT_CODE(g.instructions, LL(1), SL(0), U(), ins::Return{});
}

TEST(CompilerFunctions, FlagsAndNames) {
    // The trailing booleans of fn are, in order, is_arrow, is_async and is_generator. The
    // expectations here and in the generator below confirm the second and third.
    auto arrow_def = fn(std::nullopt, {}, {ret_(num(1))}, s0, true, true, false);
    auto f = compile_one(arrow_def);
    EXPECT_FALSE(f.name.has_value());
    EXPECT_TRUE(f.is_async);
    EXPECT_FALSE(f.is_generator);
    auto gen = compile_one(fn("g", {}, {es(yield(num(1)))}, s0, false, false, true));
    EXPECT_TRUE(gen.is_generator);
    EXPECT_FALSE(gen.is_async);
}

TEST(CompilerFunctions, EnclosingLocalsAreGlobalsInsideAFunction) {
    // let v = 1; function f() { return v; }
    auto out = compile_ok(program({let("v", num(1)), fdecl(0, s0)},
                                  {function("f", {}, {ret_(id("v"))})}));
    // Inside f, the top-level `v` is read by name with LoadGlobal, not through a slot of the
    // enclosing program.
    EXPECT_CODE(out.functions[0].instructions, LG("v"), ins::Return{}, U(), ins::Return{});
}

TEST(CompilerClasses, MembersInOrderStaticsMethodsConstructor) {
    // class A extends B { constructor() { super(); } m() { } static s() { } }
    auto ctor = function("constructor", {}, {es(call(id("super"), {}))});
    auto out = compile_ok(program({class_s("A", "B", ctor, {method("m")}, {method("s")})}));
    // Emission order: the superclass first (only when there is one), then each static as S(name)
    // plus its closure, then each method the same way. The unnamed constructor closure comes last.
    // MakeClass takes the name, the method count, the static count, and whether a superclass was
    // pushed. Dup SL(0) SG("A") binds the class both as local and global.
    EXPECT_CODE(out.instructions, LG("B"), S("s"), ins::MakeClosure{0}, S("m"), ins::MakeClosure{1},
                ins::MakeClosure{2}, ins::MakeClass{Str("A"), 1, 1, true}, Dup{}, SL(0), SG("A"));
    ASSERT_EQ(out.functions.size(), 3u);
    // Table indices follow emission order: static s is 0, method m is 1, the constructor is 2.
    // `super()` becomes SuperCall{0} with zero arguments, and its result is popped as an
    // expression statement.
    EXPECT_CODE(out.functions[2].instructions, ins::SuperCall{0}, Pop{}, U(), ins::Return{});
}

TEST(CompilerClasses, LocalSuperclassIsLoadedFromItsSlot) {
    auto out = compile_ok(program({class_s("B", std::nullopt, std::nullopt, {}, {}),
                                   class_s("A", "B", function("constructor", {}, {}), {}, {})}));
    // B has no superclass and no constructor, so U() stands in for the constructor. A's superclass
    // B is a top-level local in slot 0, so it is loaded with LL(0), not LG.
    EXPECT_CODE(out.instructions, U(), ins::MakeClass{Str("B"), 0, 0, false}, Dup{}, SL(0),
                SG("B"), LL(0), ins::MakeClosure{0}, ins::MakeClass{Str("A"), 0, 0, true}, Dup{},
                SL(1), SG("A"));
}

TEST(CompilerClasses, DerivedClassWithoutConstructorPassesItsArgumentsOn) {
    auto out = compile_ok(program({class_s("A", "B", std::nullopt, {}, {})}));
    // A derived class with no constructor still gets one: a synthesized function, table entry 0,
    // pushed with MakeClosure{0}.
    EXPECT_CODE(out.instructions, LG("B"), ins::MakeClosure{0}, ins::MakeClass{Str("A"), 0, 0, true},
                Dup{}, SL(0), SG("A"));
    ASSERT_EQ(out.functions.size(), 1u);
    const auto& ctor = out.functions[0];
    EXPECT_EQ(ctor.params.count(), 1u);
    EXPECT_TRUE(ctor.params.has_rest());
    // The synthesized constructor takes one rest parameter in slot 0 and spreads it. SuperCall{1}
    // counts that spread as its single argument entry.
    EXPECT_CODE(ctor.instructions, LL(0), ins::Spread{}, ins::SuperCall{1}, Pop{}, U(),
                ins::Return{});
}

TEST(CompilerClasses, ClassExpressionWithoutNameIsAnonymousClass) {
    Expr::Class k;
    k.methods.push_back(method("m"));
    auto out = compile_ok(program({es(Expr(k))}));
    // The nameless class expression gets the name "AnonymousClass", with one method and no
    // statics. As the final expression statement it stays on the stack, with no Dup, SL or SG.
    EXPECT_CODE(out.instructions, S("m"), ins::MakeClosure{0}, U(),
                ins::MakeClass{Str("AnonymousClass"), 1, 0, false});
}

TEST(CompilerClasses, ConsecutiveClassesGetConsecutiveIndices) {
    auto out = compile_ok(program(
        {class_s("A", std::nullopt, function("constructor", {}, {}), {method("a1"), method("a2")},
                 {method("as")}),
         class_s("B", std::nullopt, function("constructor", {}, {}), {method("b1")}, {})},
        {function("f", {}, {})}));
    std::vector<std::string> table;
    for (const auto& f : out.functions) table.push_back(f.name ? f.name->str() : "-");
    // Program functions come first (f). Each class then appends its statics, methods and
    // constructor in that order: A gives as, a1, a2, constructor, and B gives b1, constructor. The
    // two classes get consecutive indices.
    EXPECT_EQ(table, (std::vector<std::string>{"f", "as", "a1", "a2", "constructor", "b1",
                                               "constructor"}));
}

TEST(CompilerClasses, MethodBodiesUseThisAndSeeOnlyTheirOwnLocals) {
    // function outer() { let k = 1; class C { m() { return this.x + k; } } }
    auto m = ir::ClassMethod{"m", function("m", {}, {ret_(add(member(id("this"), "x"), id("k")))})};
    auto outer = function("outer", {}, {let("k", num(1)), class_s("C", std::nullopt, std::nullopt,
                                                                  {m}, {})});
    auto out = compile_ok(program({}, {outer}));
    ASSERT_EQ(out.functions.size(), 2u);
    // Entry 0 is outer and entry 1 is method m. `this` compiles to LoadThis, and outer's local k
    // is read by name with LG("k"), not through outer's slots.
    EXPECT_CODE(out.functions[1].instructions, ins::LoadThis{}, GP("x"), LG("k"), ins::Add{},
                ins::Return{}, U(), ins::Return{});
}

}  // namespace
}  // namespace corvane::compiler_test

namespace corvane::compiler_test {
namespace {

TEST(CompilerClasses, StaticFieldValuesAreComputedWhereTheClassIsBuilt) {
    // class A { static n = 1 + 2; static m() { } }
    ir::ClassMethod field{"n", fn("n", {}, {ret(add(num(1), num(2)), s0)}, s0, /*is_arrow=*/true)};
    auto out =
        compile_ok(program({class_s("A", std::nullopt, std::nullopt, {}, {field, method("m")})}));
    EXPECT_CODE(out.instructions, S("n"), I(1), I(2), ins::Add{}, S("m"), ins::MakeClosure{0}, U(),
                ins::MakeClass{Str("A"), 0, 2, false}, Dup{}, SL(0), SG("A"));
    ASSERT_EQ(out.functions.size(), 1u);  // only the method is a function
}

TEST(CompilerPatterns, RestElementsAndProps) {
    // const [a, ...r] = xs;
    auto code =
        compile_ok(program({let_pattern(tpattern(ir::ParamPattern::Array{{pid("a"), prest("r")}}),
                                        id("xs")),
                            es(num(0))}))
            .instructions;
    // Trace: xs is loaded once, and `a` is read with I(0) GetIndex into slot 0. For the rest, Dup
    // Spread MakeArray{1} copies the source, and GP("slice") with I(1) Call{1} slices from the
    // rest's position 1 into slot 1. Pop drops xs, and I(0) is the final statement.
    EXPECT_CODE(code, LG("xs"), Dup{}, I(0), ins::GetIndex{}, SL(0),
                /* rest: [...xs].slice(1) */ Dup{}, ins::Spread{}, ins::MakeArray{1}, GP("slice"),
                I(1), ins::Call{1}, SL(1), Pop{}, I(0));

    // const { a: { b = 1 }, ...rest } = o;
    auto props_code =
        compile_ok(
            program({let_pattern(tpattern(props({pbind("a", ir::ParamPattern::Object{{field(
                                                                "b", std::nullopt, num(1))}})},
                                                "rest")),
                                 id("o")),
                     es(num(0))}))
            .instructions;
    // Stack trace: [o] → Dup GP a → [o, o.a] → Dup GP b → [o, o.a, b]. A default check jumping to
    // absolute index 11 (SL(0)) stores b into slot 0. Pop leaves [o], and ObjectRest consumes o,
    // excluding key a, into slot 1. The key `a` itself binds no local.
    EXPECT_CODE(props_code, LG("o"), Dup{}, GP("a"),
                /* { b = 1 } */ Dup{}, GP("b"), Dup{}, U(), ins::StrictEq{}, ins::JumpIfFalse{11},
                Pop{}, I(1), SL(0), Pop{},
                /* ...rest */ ins::ObjectRest{{Str("a")}}, SL(1), I(0));
}

}  // namespace
}  // namespace corvane::compiler_test
