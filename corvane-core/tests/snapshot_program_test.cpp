// Compiled code and IR through the snapshot codec: instructions, constants, functions and
// every IR alternative.
#include <gtest/gtest.h>

#include <set>

#include "compiler/compiler.h"
#include "ir_builders.h"
#include "parser/front_end.h"
#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/codec_messages.h"
#include "snapshot/ir_codec.h"
#include "snapshot/program_codec.h"
#include "snapshot_test_util.h"

namespace corvane {
namespace {

using namespace ir::build;
using test::as_span;
using test::bytes;
using test::hex;

// Writes value, reads it back into back, and requires the reader to consume every byte. Bytes the
// writer emits but the reader leaves unread therefore fail the test. The encoding is returned for
// further checks.
template <class T, class Write, class Read>
std::string round_trip(const T& value, Write write, Read read, T& back) {
    codec::ByteWriter w;
    EXPECT_TRUE(write(w, value));
    const std::string encoded = w.take();
    codec::ByteReader r(as_span(encoded));
    EXPECT_TRUE(read(r, back)) << r.error();
    EXPECT_EQ(r.remaining(), 0u);
    return encoded;
}

// The result of write_instruction is not checked here; callers compare the bytes instead.
std::string encode_instruction(const Instruction& i) {
    codec::ByteWriter w;
    codec::write_instruction(w, i);
    return w.take();
}

// One instruction of every position, with payloads that are not all zero.
std::vector<Instruction> every_instruction() {
    std::vector<Instruction> out;
    // Position i of the instruction variant is filled in turn, so the returned list is indexed by
    // opcode.
    for (size_t i = 0; i < kInstructionCount; ++i) {
        Instruction ins;
        switch (static_cast<Op>(i)) {
            case Op::PushConst:
                ins = ins::PushConst{Constant::string(Str("k"))};
                break;
            case Op::LoadLocal:
                ins = ins::LoadLocal{3};
                break;
            case Op::StoreLocal:
                ins = ins::StoreLocal{300};
                break;
            case Op::LoadGlobal:
                ins = ins::LoadGlobal{Str("g")};
                break;
            case Op::StoreGlobal:
                ins = ins::StoreGlobal{Str("h")};
                break;
            case Op::DeclareLocal:
                ins = ins::DeclareLocal{Str("d")};
                break;
            case Op::MakeArray:
                ins = ins::MakeArray{2};
                break;
            case Op::MakeObject:
                ins = ins::MakeObject{1};
                break;
            case Op::GetProperty:
                ins = ins::GetProperty{Str("p")};
                break;
            case Op::SetProperty:
                ins = ins::SetProperty{Str("q")};
                break;
            case Op::MakeClosure:
                ins = ins::MakeClosure{1};
                break;
            case Op::Call:
                ins = ins::Call{4};
                break;
            case Op::CallExternal:
                ins = ins::CallExternal{Str("fetch"), 2};
                break;
            case Op::Jump:
                ins = ins::Jump{5};
                break;
            case Op::JumpIfFalse:
                ins = ins::JumpIfFalse{6};
                break;
            case Op::JumpIfTrue:
                ins = ins::JumpIfTrue{7};
                break;
            case Op::JumpIfNullish:
                ins = ins::JumpIfNullish{8};
                break;
            case Op::TryStart:
                ins = ins::TryStart{9, 10};
                break;
            case Op::Concat:
                ins = ins::Concat{3};
                break;
            case Op::DestructureObject:
                ins = ins::DestructureObject{{Str("a"), Str("b")}};
                break;
            case Op::DestructureArray:
                ins = ins::DestructureArray{2};
                break;
            case Op::MakeClass:
                ins = ins::MakeClass{Str("A"), 1, 2, true};
                break;
            case Op::New:
                ins = ins::New{1};
                break;
            case Op::SuperCall:
                ins = ins::SuperCall{2};
                break;
            case Op::Reserved69:
                ins = ins::Reserved69{69};
                break;
            case Op::FailIfArrayMethod:
                ins = ins::FailIfArrayMethod{Str("xs.push(v) does not change xs")};
                break;
            case Op::ObjectRest:
                ins = ins::ObjectRest{{Str("a"), Str("b")}};
                break;
            default: {
                // Payload-free alternatives: activate position i.
                InstructionVariant v;
                [&]<size_t... I>(std::index_sequence<I...>) {
                    ((i == I ? (void)v.emplace<I>() : (void)0), ...);
                }
                (std::make_index_sequence<kInstructionCount>{});
                ins.node = v;
            }
        }
        out.push_back(ins);
    }
    return out;
}

TEST(SnapshotProgram, EveryInstructionRoundTrips) {
    const std::vector<Instruction> all = every_instruction();
    for (size_t i = 0; i < all.size(); ++i) {
        // node.index() equals the position, so the first encoded byte, the opcode, must equal i. A
        // single byte holds it only while every index is below 128; position 75 is refused in a
        // later test.
        ASSERT_EQ(all[i].node.index(), i);
        const std::string encoded = encode_instruction(all[i]);
        EXPECT_EQ(static_cast<unsigned char>(encoded[0]), i) << op_name(all[i].op());
        codec::ByteReader r(as_span(encoded));
        codec::TextInterner names;
        Instruction back;
        ASSERT_TRUE(codec::read_instruction(r, names, back))
            << op_name(all[i].op()) << ": " << r.error();
        // Equality covers the payload, and remaining() == 0 shows that no payload bytes were left
        // unread.
        EXPECT_EQ(back, all[i]) << debug_string(all[i]);
        EXPECT_EQ(r.remaining(), 0u) << op_name(all[i].op());
    }
}

TEST(SnapshotProgram, InstructionPayloadsFollowTheTableOrder) {
    struct Case {
        Instruction ins;
        std::string expected;
    };
    // After the opcode, the fields follow in the order the constructors take them. PushConst's
    // constant uses the same kind bytes as values (1 null, 2 boolean, 3 integer, 4 float), and -1
    // zigzags to 01. TryStart writes its target and then an optional: 00 when absent, or 01 and
    // the value when present. Names are a length then bytes. Opcodes 0x45 and 0x48 are 69 and 72,
    // matching the reserved names.
    const Case cases[] = {
        {ins::Pop{}, bytes({0x01})},
        {ins::PushConst{Constant::integer(-1)}, bytes({0x00, 0x03, 0x01})},
        {ins::PushConst{Constant::number(1.5)}, bytes({0x00, 0x04, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        {ins::PushConst{Constant::boolean(true)}, bytes({0x00, 0x02, 0x01})},
        {ins::PushConst{Constant::null()}, bytes({0x00, 0x01})},
        {ins::LoadLocal{300}, bytes({0x03, 0xAC, 0x02})},
        {ins::LoadGlobal{Str("x")}, bytes({0x05, 0x01, 'x'})},
        {ins::CallExternal{Str("f"), 2}, bytes({0x2B, 0x01, 'f', 0x02})},
        {ins::TryStart{7, std::nullopt}, bytes({0x36, 0x07, 0x00})},
        {ins::TryStart{7, 9}, bytes({0x36, 0x07, 0x01, 0x09})},
        {ins::DestructureObject{{Str("a"), Str("bc")}},
         bytes({0x3E, 0x02, 0x01, 'a', 0x02, 'b', 'c'})},
        {ins::MakeClass{Str("A"), 1, 2, true}, bytes({0x40, 0x01, 'A', 0x01, 0x02, 0x01})},
        {ins::Reserved69{5}, bytes({0x45, 0x05})},
        {ins::Reserved72{}, bytes({0x48})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encode_instruction(c.ins)), hex(c.expected)) << debug_string(c.ins);
    }
}

TEST(SnapshotProgram, MalformedCodeIsRefused) {
    struct Case {
        const char* what;
        std::string data;
        std::string_view message;
    };
    // Opcode 75 (0x4B) lies past the table. 200 needs two bytes, C8 01, and is refused the same
    // way. A flag must be 0 or 1 and an optional tag must be 0 or 1. A lone C3 lead byte is bad
    // UTF-8, and a CallExternal missing its argument count runs out of buffer.
    const Case cases[] = {
        {"position 75", bytes({0x4B}), codec::kMismatch},
        {"position 200", bytes({0xC8, 0x01}), codec::kMismatch},
        {"constant kind 6", bytes({0x00, 0x06}), codec::kMismatch},
        {"flag 2", bytes({0x40, 0x01, 'A', 0x01, 0x02, 0x02}), codec::kBadBool},
        {"optional tag 2", bytes({0x36, 0x07, 0x02}), codec::kBadOptionalTag},
        {"cut name", bytes({0x05, 0x03, 'x'}), codec::kEndOfBuffer},
        {"bad name", bytes({0x05, 0x01, 0xC3}), codec::kBadUtf8},
        {"cut payload", bytes({0x2B, 0x01, 'f'}), codec::kEndOfBuffer},
    };
    for (const Case& c : cases) {
        codec::ByteReader r(as_span(c.data));
        codec::TextInterner names;
        Instruction back;
        EXPECT_FALSE(codec::read_instruction(r, names, back)) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
}

// One expression of every kind (in declared order), including nested class bodies.
ir::Vec<ir::Expr> every_expression() {
    using namespace ir;
    // The class case fills a constructor, a method and a static method; the default-constructed
    // Class checks the empty form.
    Expr::Class cls;
    cls.name = "C";
    cls.super_class = "B";
    cls.constructor = Box<FunctionDef>(fn("constructor", {pid("v")}, {}, sp(10, 20)));
    cls.methods.push_back(ClassMethod{"m", fn("m", {}, {ret(num(1), sp(1, 2))}, sp(3, 4))});
    cls.static_methods.push_back(ClassMethod{"s", fn("s", {}, {}, sp(5, 6), false, true, true)});
    Expr::Class anonymous;
    // Several entries share a kind (two classes, two yields), and kinds() counts each kind once.
    // -0.0 checks that the sign survives, and INT64_MAX checks the largest Integer. The tags
    // follow this order: num is 0x00, id 0x07, bin 0x0B, await 0x18 and yield 0x19, so expression
    // 30 (0x1E) in the refusal cases is one past the last kind.
    return {
        num(-0.0),
        str("text \xE2\x9C\x93"),
        boolean(true),
        null(),
        undef(),
        templ({"a", "b"}, {id("x")}),
        regexp("ab+c", "gi"),
        id("x"),
        array({num(1), std::nullopt, spread(id("xs"))}),
        object({init("a", num(1)), prop(PropKind::Shorthand, "b", id("b")),
                prop(PropKind::Spread, "", id("o")), prop(PropKind::Method, "k", func(2), true)}),
        spread(id("xs")),
        bin(BinOp::InstanceOf, num(1), num(2)),
        unary(UnaryOp::Void, id("x")),
        update(UpdateOp::Decrement, true, id("i")),
        logical(LogicalOp::Nullish, id("a"), id("b")),
        cond(id("t"), num(1), num(2)),
        assign(AssignOp::OrAssign, member(id("o"), "p"), num(1)),
        seq({num(1), num(2)}),
        member(id("a"), "b", true),
        index(id("a"), num(0), true),
        call(id("f"), {num(1), spread(id("r"))}, true),
        new_(id("C"), {num(1)}),
        arrow(3),
        func(400),
        await_(id("p")),
        yield(id("v"), true),
        typeof_(id("x")),
        cls,
        anonymous,
        yield(std::nullopt),
        Expr(Expr::ComputedProperty{Box<Expr>(str("k")), Box<Expr>(num(1))}),
        Expr(Expr::Integer{INT64_MAX})};
}

// One statement of every kind (in declared order).
ir::Vec<ir::Statement> every_statement() {
    using namespace ir;
    // The full for loop and the empty one, with every part left out, share a kind.
    Statement::For for_loop{Box<Statement>(var(VarKind::Let, {decl(tid("i"), num(0))}, sp(5, 14))),
                            bin(BinOp::Lt, id("i"), num(3)),
                            update(UpdateOp::Increment, false, id("i")),
                            {brk(sp(30, 36))},
                            sp(0, 40)};
    Statement::For empty_for{std::nullopt, std::nullopt, std::nullopt, {}, sp(1, 2)};
    Statement::Try try_stmt{{expr_stmt(call(id("f"), {}), sp(6, 9))},
                            "e",
                            {throw_(id("e"), sp(20, 28))},
                            List{expr_stmt(call(id("g"), {}), sp(40, 43))},
                            sp(0, 45)};
    // The second case has no test value, which is the default form.
    Statement::Switch switch_stmt{
        id("x"),
        {SwitchCase{num(1), {brk(sp(20, 26))}}, SwitchCase{std::nullopt, {cont(sp(36, 45))}}},
        sp(0, 50)};
    Statement::ClassDecl class_decl{
        "A", "Base", Box<FunctionDef>(fn(std::nullopt, {}, {}, sp(1, 2))), {}, {}, sp(0, 10)};
    class_decl.methods.push_back(ClassMethod{"m", fn("m", {}, {}, sp(10, 16))});
    AssignTarget::Object object_target{{field("a"), field("b", "c", num(1))}};
    AssignTarget::Array array_target{{tid("x"), std::nullopt, AssignTarget(object_target)}};
    ParamPattern::Object object_pattern{{field("k", std::nullopt, str("d"))}};
    // Nested patterns under keys, defaults and an object rest element.
    ParamPattern::Props props_pattern{
        {PropBinding{"p", ParamPattern(ParamPattern::Props{{PropBinding{"q", pid("q")}}, std::nullopt})},
         PropBinding{"d", ParamPattern(ParamPattern::Default{Box<ParamPattern>(pid("d")), num(5)})}},
        std::string("others")};
    AssignTarget::Pattern pattern_target{ParamPattern(props_pattern)};
    // Statement tags follow this order too: ret is 0x02, brk 0x0A and cont 0x0B, as the byte cases
    // below show. The sixteen kinds make statement 16 the first unknown tag. The span of
    // UINT32_MAX exercises the largest 32-bit span value.
    return {
        var(VarKind::Var, {decl(tid("a"), num(1)), decl(array_target)}, sp(0, 12)),
        var(VarKind::Const, {decl(AssignTarget(pattern_target), id("src"))}, sp(0, 30)),
        expr_stmt(id("x"), sp(0, 1)),
        ret(std::nullopt, sp(0, 6)),
        if_(id("x"), {expr_stmt(num(1), sp(7, 8))}, List{}, sp(0, 20)),
        while_(id("x"), {}, sp(0, 12)),
        for_of(ForBinding::Pattern{ParamPattern::Array{{pid("k"), ParamPattern(object_pattern)}}},
               id("pairs"), {}, sp(0, 30)),
        for_loop,
        block({var(VarKind::Let, {decl(tid("a"), num(1))}, sp(2, 12))}, sp(0, 14)),
        throw_(str("boom"), sp(0, 13)),
        try_stmt,
        brk(sp(0, 6)),
        cont(sp(0, 9)),
        fdecl(7, sp(0, 16)),
        switch_stmt,
        do_while({expr_stmt(id("y"), sp(4, 5))}, id("x"), sp(0, 20)),
        class_decl,
        empty_for,
        if_(id("z"), {}, std::nullopt, sp(UINT32_MAX, UINT32_MAX)),
        for_of(ForBinding::Ident{"v"}, id("list"), {}, sp(3, 4))};
}

template <class List>
std::set<size_t> kinds(const List& list) {
    std::set<size_t> out;
    for (const auto& x : list) out.insert(x.node.index());
    return out;
}

TEST(SnapshotProgram, EveryExpressionAlternativeRoundTrips) {
    const auto all = every_expression();
    // An alternative added without a test case makes the count fall short of variant_size_v, and
    // this check fails.
    EXPECT_EQ(kinds(all).size(), std::variant_size_v<ir::Expr::Node>)
        << "an alternative has no test case";
    for (const ir::Expr& e : all) {
        ir::Expr back;
        round_trip(e, codec::write_expr, codec::read_expr, back);
        EXPECT_EQ(back, e) << e;
    }
}

TEST(SnapshotProgram, EveryStatementAlternativeRoundTrips) {
    // As with expressions, the kind count must match. Each statement must then be read back with
    // every byte consumed and compare equal.
    const auto all = every_statement();
    EXPECT_EQ(kinds(all).size(), std::variant_size_v<ir::Statement::Node>)
        << "an alternative has no test case";
    for (const ir::Statement& s : all) {
        ir::Statement back;
        round_trip(s, codec::write_statement, codec::read_statement, back);
        EXPECT_EQ(back, s) << s;
    }
}

TEST(SnapshotProgram, IrRecordsHaveTheirDeclaredBytes) {
    struct Case {
        const char* what;
        std::function<bool(codec::ByteWriter&)> write;
        std::string expected;
    };
    // Expression fields follow the tag in order. Binary is tag 0x0B, operator 0x01, then Null 03
    // and Undefined 04. Member is the object, the name, then the optional flag. Yield is an
    // absent-argument 00 followed by a flag. Spans are two uvarints, so 300 and 301 become AC 02
    // and AD 02. The array target is tag 02, count 2, a present element 01 holding Ident x as 00
    // 01 'x', then a hole 00.
    const Case cases[] = {
        {"Ident expression", [](auto& w) { return codec::write_expr(w, id("a")); },
         bytes({0x07, 0x01, 'a'})},
        {"Binary",
         [](auto& w) { return codec::write_expr(w, bin(ir::BinOp::Sub, null(), undef())); },
         bytes({0x0B, 0x01, 0x03, 0x04})},
        {"Member", [](auto& w) { return codec::write_expr(w, member(null(), "p", true)); },
         bytes({0x12, 0x03, 0x01, 'p', 0x01})},
        {"Yield without argument",
         [](auto& w) { return codec::write_expr(w, yield(std::nullopt)); },
         bytes({0x19, 0x00, 0x00})},
        {"Break with span 300..301",
         [](auto& w) { return codec::write_statement(w, brk(sp(300, 301))); },
         bytes({0x0A, 0xAC, 0x02, 0xAD, 0x02})},
        {"Return of nothing",
         [](auto& w) { return codec::write_statement(w, ret(std::nullopt, sp(1, 2))); },
         bytes({0x02, 0x00, 0x01, 0x02})},
        {"For-of binding",
         [](auto& w) { return codec::write_for_binding(w, ir::ForBinding::Ident{"v"}); },
         bytes({0x00, 0x01, 'v'})},
        {"array target with a hole",
         [](auto& w) {
             return codec::write_assign_target(w,
                                               ir::AssignTarget::Array{{tid("x"), std::nullopt}});
         },
         bytes({0x02, 0x02, 0x01, 0x00, 0x01, 'x', 0x00})},
        {"function",
         [](auto& w) {
             return codec::write_function_def(w,
                                              fn(std::nullopt, {prest("r")}, {}, sp(0, 5), true));
         },
         bytes({0x00, 0x01, 0x03, 0x01, 'r', 0x00, 0x00, 0x00, 0x01, 0x00, 0x05})},
    };
    // write returns false when a tree cannot be encoded, so it is asserted before the bytes are
    // compared.
    for (const Case& c : cases) {
        codec::ByteWriter w;
        ASSERT_TRUE(c.write(w)) << c.what;
        EXPECT_EQ(hex(w.take()), hex(c.expected)) << c.what;
    }
}

TEST(SnapshotProgram, MalformedIrIsRefused) {
    struct Case {
        const char* what;
        std::string data;
        std::string_view message;
    };
    // Out-of-range operator and kind bytes give kMismatch. Three cases run out of buffer: a list
    // count of 0x0FFFFFFF (FF FF FF 7F) with nothing behind it, an Await with no operand, and a
    // Number with two of its eight bytes.
    const Case cases[] = {
        {"expression 30", bytes({0x1E}), codec::kMismatch},
        {"binary operator 22", bytes({0x0B, 0x16, 0x03, 0x03}), codec::kMismatch},
        {"unary operator 4", bytes({0x0C, 0x04, 0x03}), codec::kMismatch},
        {"update operator 2", bytes({0x0D, 0x02, 0x00, 0x03}), codec::kMismatch},
        {"logical operator 3", bytes({0x0E, 0x03, 0x03, 0x03}), codec::kMismatch},
        {"assignment operator 16", bytes({0x10, 0x10, 0x03, 0x03}), codec::kMismatch},
        {"property kind 6", bytes({0x09, 0x01, 0x06, 0x00, 0x03, 0x00}), codec::kMismatch},
        {"bool 2", bytes({0x02, 0x02}), codec::kBadBool},
        {"optional element tag 2", bytes({0x08, 0x01, 0x02}), codec::kBadOptionalTag},
        {"cut number", bytes({0x00, 0x00, 0x00}), codec::kEndOfBuffer},
        {"await without operand", bytes({0x18}), codec::kEndOfBuffer},
        {"huge list", bytes({0x11, 0xFF, 0xFF, 0xFF, 0x7F}), codec::kEndOfBuffer},
    };
    for (const Case& c : cases) {
        codec::ByteReader r(as_span(c.data));
        ir::Expr back;
        EXPECT_FALSE(codec::read_expr(r, back)) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
    // Span fields are 32-bit. A start of six varint bytes is a bad varint, and so is an end whose
    // fifth byte 0x10 exceeds the 0x0F that 4×7 + 4 bits allow. Continue (0x0B) with no span bytes
    // runs out of buffer.
    const Case statements[] = {
        {"statement 16", bytes({0x10}), codec::kMismatch},
        {"variable kind 3", bytes({0x00, 0x03, 0x00, 0x00, 0x00}), codec::kMismatch},
        {"span start of six bytes", bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00}),
         codec::kBadVarint},
        {"span end above 32 bits", bytes({0x0A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}),
         codec::kBadVarint},
        {"missing span", bytes({0x0B}), codec::kEndOfBuffer},
    };
    for (const Case& c : statements) {
        codec::ByteReader r(as_span(c.data));
        ir::Statement back;
        EXPECT_FALSE(codec::read_statement(r, back)) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
}

// Compiles with "ext" as the only external name.
CompiledProgram compile(const std::string& source) {
    auto program = front_end::parse(source);
    EXPECT_TRUE(program.has_value()) << (program ? "" : program.error().display());
    auto compiled = compile_with_externals(*program, {"ext"});
    EXPECT_TRUE(compiled.has_value()) << (compiled ? "" : compiled.error().display());
    return std::move(*compiled);
}

// Round-trips a whole program and requires every byte to be consumed. The encoded bytes are moved
// into encoded only when it is non-null.
CompiledProgram program_round_trip(const CompiledProgram& p, std::string* encoded = nullptr) {
    codec::ByteWriter w;
    EXPECT_TRUE(codec::write_compiled_program(w, p));
    std::string bytes = w.take();
    codec::ByteReader r(as_span(bytes));
    codec::TextInterner names;
    CompiledProgram back;
    EXPECT_TRUE(codec::read_compiled_program(r, names, back)) << r.error();
    EXPECT_EQ(r.remaining(), 0u);
    if (encoded) *encoded = std::move(bytes);
    return back;
}

// Each source stresses a different part of the code. The cases are: destructuring parameters with
// holes and rest, nested arrows, a class expression inside a default value, await in a default
// with for-of and try/finally, a switch inside a loop, and an object literal with computed, spread
// and method members.
TEST(SnapshotProgram, CompiledProgramsRoundTrip) {
    const char* sources[] = {
        "function f(a, {b, c: d = 1}, [e, , f], ...rest) { return a + d; } f(1, {}, [])",
        "const f = () => () => 1; f()()",
        "class A { constructor(x = class { m(y = [1, ...z]) { return `t${y}`; } }) { this.x = x; } "
        "static s({k} = {k: 2}) { return k ?? 0; } } class B extends A {} new B()",
        "async function g(x = await ext(1)) { for (const [k, v] of x) { try { throw k } catch (e) "
        "{ } "
        "finally { v } } } g()",
        "let s = 0; for (let i = 0; i < 3; i++) { switch (i) { case 1: s += i; break; default: s "
        "-= 1; } } s",
        "const o = {a: 1, ['b']: 2, ...{c: 3}, m() { return this.a }}; o.m()",
    };
    for (const char* source : sources) {
        const CompiledProgram p = compile(source);
        const CompiledProgram back = program_round_trip(p);
        // Wrapping both programs in otherwise default snapshots lets same_snapshot do the deep
        // comparison.
        VmSnapshot a, b;
        a.program = p;
        b.program = back;
        EXPECT_TRUE(test::same_snapshot(a, b)) << source;
    }
}

TEST(SnapshotProgram, FunctionsWithoutPatternsKeepTheirParameterCount) {
    CompiledProgram p;
    CompiledFunction f;
    // This parameter list has no patterns (nullptr) but a count of 3 and the rest flag set. The
    // round trip must keep both, even though no pattern carries them.
    f.params = ParamList(nullptr, 3, true);
    f.local_names = {Str("a"), Str("b")};
    f.local_count = 2;
    p.functions.push_back(f);
    const CompiledProgram back = program_round_trip(p);
    ASSERT_EQ(back.functions.size(), 1u);
    EXPECT_EQ(back.functions[0].params.count(), 3u);
    EXPECT_TRUE(back.functions[0].params.has_rest());
}

}  // namespace
}  // namespace corvane
