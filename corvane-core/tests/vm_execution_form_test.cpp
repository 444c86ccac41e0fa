// The execution form of the code: its fused entries must have exactly the effect of the
// instructions they cover, run one at a time.
//
// The reference run interleaves a no-op (Reserved48) after every instruction, with every
// jump target moved along, so no sequence can be fused and every instruction runs alone.
// Both runs must give the same result, the same error and the same allocation count, also
// with the allocation maximum at every value around the count the run needs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "corvane_run.h"
#include "source_run.h"
#include "vm/dense_code.h"
#include "vm_test_util.h"

namespace corvane::test {
namespace {

// The counted pushes of one declared instruction of the kinds that fused entries cover.
size_t pushes_of(Op op) {
    switch (op) {
        case Op::StoreLocal:
        case Op::StoreThis:
        case Op::Pop:
        case Op::Jump:
        case Op::JumpIfFalse:
        case Op::JumpIfTrue:
            return 0;
        default:
            return 1;
    }
}

// Moves every instruction index `i` to `2 * i` and puts a no-op after each instruction.
void spread_out(std::vector<Instruction>& code) {
    std::vector<Instruction> out;
    out.reserve(code.size() * 2);
    for (Instruction instruction : code) {
        switch (instruction.op()) {
            case Op::Jump:
                instruction.as<ins::Jump>().target *= 2;
                break;
            case Op::JumpIfFalse:
                instruction.as<ins::JumpIfFalse>().target *= 2;
                break;
            case Op::JumpIfTrue:
                instruction.as<ins::JumpIfTrue>().target *= 2;
                break;
            case Op::JumpIfNullish:
                instruction.as<ins::JumpIfNullish>().target *= 2;
                break;
            case Op::TryStart: {
                auto& t = instruction.as<ins::TryStart>();
                t.catch_target *= 2;
                if (t.finally_target) *t.finally_target *= 2;
                break;
            }
            default:
                break;
        }
        out.push_back(std::move(instruction));
        out.push_back(ins::Reserved48{});
    }
    code = std::move(out);
}

CompiledProgram compile_source(const std::string& source) {
    auto parsed = front_end::parse(source);
    EXPECT_TRUE(parsed.has_value()) << source;
    auto compiled = compile_with_externals(*parsed, {});
    EXPECT_TRUE(compiled.has_value()) << source;
    return std::move(*compiled);
}

struct Outcome {
    std::string text;
    size_t allocations = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome run_compiled(CompiledProgram program, size_t max_allocations) {
    Vm vm(std::move(program), Limits{size_t{1} << 32, 10000, 512, max_allocations}, {});
    register_globals(vm.globals);
    vm.start_clock();
    vm.push_top_frame();
    auto r = vm.execute();
    Outcome out;
    out.allocations = vm.allocation_count;
    if (!r) {
        out.text = "error: " + r.error().display();
    } else if (auto* done = std::get_if<VmComplete>(&*r)) {
        out.text = to_js_string(done->value);
    } else {
        out.text = "suspended";
    }
    return out;
}

// Runs `source` as compiled and spread out; both must agree at the unlimited maximum and at
// every maximum from a little below the count the run needs to that count.
void expect_same_as_one_at_a_time(const std::string& program, const char* expected) {
    // Top-level code gets its execution form only when it has a loop.
    const std::string source = "for (let once = 0; once < 1; once++) {}\n" + program;
    const CompiledProgram compiled = compile_source(source);
    CompiledProgram spread = compiled;
    spread_out(spread.instructions);
    for (CompiledFunction& f : spread.functions) spread_out(f.instructions);

    const Outcome fused = run_compiled(compiled, 100000000);
    EXPECT_EQ(fused.text, expected) << source;
    EXPECT_EQ(fused, run_compiled(spread, 100000000)) << source;
    const size_t needed = fused.allocations;
    for (size_t limit = needed > 12 ? needed - 12 : 0; limit <= needed; ++limit) {
        const Outcome a = run_compiled(compiled, limit);
        EXPECT_EQ(a, run_compiled(spread, limit)) << source << " at maximum " << limit;
        EXPECT_EQ(a.text == expected, limit == needed) << source << " at maximum " << limit;
    }
}

TEST(ExecutionForm, ProgramsGiveTheSameResultsAndCountsAsOneInstructionAtATime) {
    const SourceCase cases[] = {
        {"let s = 0; for (let i = 0; i < 300; i++) { s = (s + i * 3) % 1000003 } s", "134550"},
        {"let acc = 0; let odd = 0;\n"
         "for (let i = 0; i < 200; i++) {\n"
         "  acc = (acc * 31 + (i % 1000)) % 1000003;\n"
         "  if ((i & 1) === 1) { odd += 1; }\n"
         "}\n"
         "acc * 10000000 + odd",
         "5378960000100"},
        // Floats in every fused position.
        {"let x = 0.5; for (let i = 0; i < 10; i++) { x = x * 1.5 + i / 4 } x < 100.5", "true"},
        {"let x = 2.5; let y = 0.25; let n = 0; while (x > y) { x = x - 0.5; n++ } n + ':' + x",
         "5:0"},
        // Int overflow goes to Float.
        {"let x = 3; for (let i = 0; i < 45; i++) { x = x * 3 } x > 1e20", "true"},
        {"let x = 9223372036854775000; let n = 0; while (n < 3) { x = x + 400; n++ } x > 0",
         "true"},
        // Order comparisons of Ints past 2^53 are comparisons of doubles, equality is exact.
        {"let a = 9007199254740992; let b = a + 1; (a < b) + ':' + (a <= b) + ':' + (a == b)",
         "false:true:false"},
        {"let a = 9007199254740992; let b = 9007199254740993; let n = 0;\n"
         "while (a < b) { n++; b = b + 1; if (n > 3) break } n",
         "0"},
        // NaN, undefined and strings through the fused forms.
        {"let n = 0 / 0; (n < 1) + ':' + (n >= 1) + ':' + (n == n)", "false:false:false"},
        {"let u; let v = u + 1; let w = u < 1; v + ':' + w", "NaN:false"},
        {"let s = ''; for (let i = 0; i < 5; i++) { s = s + i } s", "01234"},
        // (order comparisons are numeric: a text that is no number compares false)
        {"let s = 'a'; for (let i = 0; i < 4; i++) { s += 'b' } s + (s < 'b')", "abbbbfalse"},
        {"let s = 'x'; let t = s + 1; let c = 1 < s; t + c", "x1false"},
        // Bitwise operators past 32 bits (operands saturate to 32 bits), remainders by -1
        // and 0, decrements.
        {"let x = 4294967297; (x & 1) + ':' + (x | 0) + ':' + (x ^ 3)", "1:2147483647:2147483644"},
        {"let x = -7; [x % 2, x % -1, x % 0, x % 2.5].join(',')", "-1,0,NaN,-2"},
        {"let n = 0; for (let i = 10; i > 0; i--) { n = n + i } n", "55"},
        {"let i = 1.5; i++; i--; i--; i", "0.5"},
        {"let b = true; let n = 0; while (b) { n++; b = n < 3 } n", "3"},
        // Marked stack values under the operands: spreads and pending receivers.
        {"let xs = [1, 2]; let ys = [...xs, xs.length + 1, 2 * 3]; ys.join(',')", "1,2,3,6"},
        {"let xs = [1, 2, 3, 4]; let n = 1; xs.slice(n + 0, n + 2).join(',')", "2,3"},
        {"function f(a, b, c) { return a + b * c } let xs = [1]; f(...xs, 2 + 1, 4)", "13"},
        {"class C { constructor() { this.n = 0 } inc() { this.n = this.n + 1; return this.n * 2 } "
         "}\n"
         "let c = new C(); let t = 0; for (let i = 0; i < 3; i++) { t = t + c.inc() } t + ':' + "
         "c.n",
         "12:3"},
        // Property and index reads: plain values inline, methods, missing names, other keys
        // and receivers through the general path.
        {"let o = { a: 1, b: [5, 6], u: undefined, f() { return 2 } };\n"
         "[o.a, o.b[1], o.f(), o.u, o.missing, o['a'], o[1], o.b.length].join(',')",
         "1,6,2,undefined,undefined,1,undefined,2"},
        {"let xs = [1, 2, 3]; [xs[0], xs[5], xs[-1], xs[1.5], 'abc'[1], xs['1']].join(',')",
         "1,undefined,undefined,2,b,undefined"},
        {"let n = 0; for (let i = 0; i < 20; i++) { const o = { a: i, c: [i, i + 1] }; n = n + o.a "
         "+ "
         "o.c[1] } n + ':' + (Math.PI > 3)",
         "400:true"},
        {"let o = { then: 1 }; let p = { k: { k: { k: 7 } } }; o.then + p.k.k.k", "8"},
        // `this` in methods and constructors: plain members read and written inline; methods,
        // missing members, a shared `this`, marked values and arrows through the general path.
        {"class Bag { constructor() { this.items = []; this.n = 0 }\n"
         "  add(v) { this.items[this.items.length] = v; this.n = this.n + v } }\n"
         "const b = new Bag(); for (let i = 0; i < 6; i++) { b.add(i) }\n"
         "b.items.join(',') + ':' + b.n + ':' + b.items.length",
         "0,1,2,3,4,5:15:6"},
        {"class P { constructor(x) { this.x = x; this.u = undefined }\n"
         "  twice() { return this.x * 2 }\n"
         "  go() { let t = this.twice() + (this.u === undefined ? 1 : 0); this.self = this;\n"
         "    const f = () => this.x + 100; this.x = this.x + 1; return t + f() + this.self.x } }\n"
         "let p = new P(3); let r = 0; for (let i = 0; i < 3; i++) { r = r + p.go() } r + ':' + p.x",
         "354:6"},
        {"class Q { constructor() { this.k = 1 } m() { return 5 }\n"
         "  grab(o) { this.h = o.m; this.s = 'ab'; return this.s.length + this.k } }\n"
         "let q = new Q(); let o = new Q(); let n = 0; for (let i = 0; i < 2; i++) { n = n + q.grab(o) }"
         " n + ':' + q.h()",
         "6:5"},
        {"class R { constructor() { this.v = 1 } bump() { this.v = this.v * 2 } }\n"
         "let a = new R(); let b = a; for (let i = 0; i < 3; i++) { a.bump() } a.v + ':' + b.v",
         "8:1"},
        // Array element writes: in place when the variable is stored right back, a copy for
        // an array shared with another variable, the general path for other keys and errors.
        {"let xs = []; for (let i = 0; i < 5; i++) { xs[i] = i * i } let ys = xs; xs[1] = 7; "
         "xs[8] = 1; xs[-1] = 3;\n"
         "ys.join(',') + ':' + xs.join(',') + ':' + xs.length",
         "0,1,4,9,16:0,7,4,9,16,undefined,undefined,undefined,1:9"},
        {"let o = { a: [1, 2] }; for (let i = 0; i < 3; i++) { o.a[i] = i + 10 } o.a[1.0] = 5; "
         "o.a.join(',')",
         "10,5,12"},
        {"let xs = [1]; let r = ''; try { for (let i = 0; i < 2; i++) { xs[2000 * i] = 1 } } "
         "catch (e) { r = e } r + ':' + xs.length",
         "runtime error: array index 2000 too far beyond length 1:1"},
        // Functions, try blocks and a thrown error inside a loop of fused forms.
        {"function f(n) { let s = 0; for (let i = 0; i < n; i++) s += i; return s } f(100) + f(3)",
         "4953"},
        {"let n = 0; for (let i = 0; i < 5; i++) { try { if (i % 2 == 1) throw 'x'; n = n + 1 }"
         " catch (e) { n = n + 10 } } n",
         "23"},
        {"let xs = [3, 1, 2]; xs.map(x => x * 2 + 1).filter(x => x % 3 == 1).reduce((a, b) => a + "
         "b, 0)",
         "7"},
    };
    for (const SourceCase& c : cases) expect_same_as_one_at_a_time(c.source, c.expected);
}

// Every operator in every fused position, over operand kinds the entries compute (Ints,
// Floats, Ints past 2^53, overflows, zero divisors) and kinds they leave to the general
// path (texts, undefined, booleans).
std::string every_position_program(const char* op, const char* x, const char* y) {
    const std::string o = std::string(" ") + op + " ";
    std::string p = std::string("let x = ") + x + "; let y = " + y + "; let r = '';\n";
    p += "r = r + (x" + o + "3) + ',';\n";              // load, constant, operator
    p += "r = r + (x" + o + "y) + ',';\n";              // load, load, operator
    p += "r = r + ((x + 0)" + o + "y) + ',';\n";        // load, operator
    p += "r = r + ((x + 0)" + o + "3) + ',';\n";        // constant, operator
    p += "r = r + ((x + 0)" + o + "(y + 0)) + ',';\n";  // operator alone
    p += "if (x" + o + "3) { r = r + 'a' }\n";          // ... and a conditional jump
    p += "if ((x + 0)" + o + "3) { r = r + 'b' }\n";
    p += "if ((x + 0)" + o + "(y + 0)) { r = r + 'c' }\n";
    p += "while (!((x + 0)" + o + "(y + 0))) { r = r + 'd'; break }\n";
    p += "r";
    return p;
}

TEST(ExecutionForm, EveryOperatorInEveryPositionMatchesOneInstructionAtATime) {
    const char* operators[] = {"+",  "-",  "*",   "/",   "%", "&",  "|", "^",
                               "==", "!=", "===", "!==", "<", "<=", ">", ">="};
    const std::pair<const char*, const char*> operands[] = {
        {"7", "3"},
        {"-7", "2"},
        {"2.5", "0.5"},
        {"0", "0"},
        {"1e308", "1e308"},
        {"9007199254740993", "9007199254740992"},
        {"9223372036854775807", "2"},
        {"'5'", "2"},
        {"undefined", "1"},
        {"true", "1"},
    };
    for (const char* op : operators) {
        for (const auto& [x, y] : operands) {
            const std::string source = every_position_program(op, x, y);
            const CompiledProgram compiled = compile_source(source);
            // The program has an entry of every kind with an operator.
            std::set<DenseKind> kinds;
            for (const DenseOp& d : build_dense_code(compiled.instructions)) kinds.insert(d.kind);
            for (DenseKind k :
                 {DenseKind::Binary, DenseKind::LocalConstBinary, DenseKind::LocalLocalBinary,
                  DenseKind::LocalBinary, DenseKind::ConstBinary, DenseKind::BinaryJump,
                  DenseKind::ConstBinaryJump, DenseKind::LocalConstBinaryJump}) {
                EXPECT_TRUE(kinds.contains(k)) << source << " has no entry of kind " << int(k);
            }
            CompiledProgram spread = compiled;
            spread_out(spread.instructions);
            const Outcome fused = run_compiled(compiled, 100000000);
            EXPECT_EQ(fused, run_compiled(spread, 100000000)) << source;
            for (size_t limit = fused.allocations > 8 ? fused.allocations - 8 : 0;
                 limit <= fused.allocations; ++limit) {
                EXPECT_EQ(run_compiled(compiled, limit), run_compiled(spread, limit))
                    << source << " at maximum " << limit;
            }
        }
    }
}

TEST(ExecutionForm, FusedEntriesCoverTheirInstructionsAndKeepTheirOwn) {
    struct FormCase {
        Code code;
        DenseKind kind;
        uint8_t span;
    };
    const ins::LoadLocal x{0};
    const FormCase cases[] = {
        {{x, C(1), ins::Add{}}, DenseKind::LocalConstBinary, 3},
        {{x, F(1.5), ins::Lt{}, ins::JumpIfFalse{0}}, DenseKind::LocalConstBinaryJump, 4},
        {{x, C(1), ins::Lt{}, ins::JumpIfTrue{0}}, DenseKind::LocalConstBinaryJump, 4},
        {{x, ins::LoadLocal{1}, ins::Mul{}}, DenseKind::LocalLocalBinary, 3},
        {{x, ins::Sub{}}, DenseKind::LocalBinary, 2},
        {{C(2), ins::Mod{}}, DenseKind::ConstBinary, 2},
        {{C(2), ins::StrictEq{}, ins::JumpIfFalse{0}}, DenseKind::ConstBinaryJump, 3},
        {{ins::GtEq{}, ins::JumpIfFalse{0}}, DenseKind::BinaryJump, 2},
        {{ins::Dup{}, ins::StoreLocal{0}, ins::Pop{}}, DenseKind::StoreLocalKeep, 3},
        {{x, ins::Dup{}, ins::Increment{}, ins::StoreLocal{0}, ins::Pop{}},
         DenseKind::StepLocal,
         5},
        {{x, ins::Dup{}, ins::Decrement{}, ins::StoreLocal{0}, ins::Pop{}},
         DenseKind::StepLocal,
         5},
        // Not fused: another slot stored, a string constant, an operator kept general.
        {{x, ins::Dup{}, ins::Increment{}, ins::StoreLocal{1}, ins::Pop{}},
         DenseKind::LoadLocal,
         1},
        {{x, S("a"), ins::Add{}}, DenseKind::LoadLocal, 1},
        {{x, C(1), ins::Pow{}}, DenseKind::LoadLocal, 1},
        {{C(1), ins::Shl{}}, DenseKind::PushNumber, 1},
        {{S("a")}, DenseKind::PushString, 1},
        {{U()}, DenseKind::General, 1},
        {{ins::GetProperty{Str("a")}}, DenseKind::GetProperty, 1},
        {{ins::GetIndex{}}, DenseKind::GetIndex, 1},
        {{ins::SetIndex{}}, DenseKind::SetIndex, 1},
        {{ins::LoadThis{}}, DenseKind::LoadThis, 1},
        {{ins::LoadThis{}, ins::GetProperty{Str("a")}}, DenseKind::ThisProperty, 2},
        {{ins::LoadThis{}, ins::SetProperty{Str("a")}, ins::StoreThis{}},
         DenseKind::SetThisProperty,
         3},
        // Not fused: the written object goes elsewhere than back into `this`.
        {{ins::LoadThis{}, ins::SetProperty{Str("a")}, ins::Pop{}}, DenseKind::LoadThis, 1},
    };
    for (const FormCase& c : cases) {
        const std::vector<DenseOp> form = build_dense_code(c.code);
        ASSERT_EQ(form.size(), c.code.size() + 1);
        EXPECT_EQ(form.back().kind, DenseKind::General);
        const DenseOp& head = form[0];
        EXPECT_EQ(head.kind, c.kind) << debug_string(c.code[0]);
        EXPECT_EQ(head.span, c.span) << debug_string(c.code[0]);
        size_t pushes = 0;
        for (size_t i = 0; i < head.span; ++i) pushes += pushes_of(c.code[i].op());
        if (head.kind != DenseKind::General) {
            EXPECT_EQ(head.events, pushes) << debug_string(c.code[0]);
        }
        // Every covered instruction keeps an entry of its own, for jumps into the sequence.
        for (size_t i = 1; i < c.code.size(); ++i) {
            EXPECT_EQ(form[i].span,
                      build_dense_code(Code(c.code.begin() + i, c.code.end()))[0].span);
        }
    }
}

TEST(ExecutionForm, JumpIntoTheMiddleOfAFusedSequenceRunsItFromThere) {
    // 5; jump over the load; then `+ 10` on the 5: 15 (the load would have given 7 + 10).
    Program p;
    p.local_names = {Str("x")};
    // (The jump back, never reached, gives the code a loop, hence an execution form.)
    Code code = {C(7),  ins::StoreLocal{0}, C(5),         ins::Jump{5}, ins::LoadLocal{0},
                 C(10), ins::Add{},         ins::Jump{9}, ins::Jump{8}};
    ASSERT_EQ(build_dense_code(code)[4].kind, DenseKind::LocalConstBinary);
    EXPECT_EQ(run(code, p).text(), "15");
    // A jump to the end of the code ends the frame.
    EXPECT_EQ(run({C(1), ins::Jump{3}, ins::Jump{2}}).text(), "1");
}

TEST(ExecutionForm, TimeLimitStopsALoopOfFusedEntries) {
    Program p;
    p.limits.time_limit_ms = 20;
    p.local_names = {Str("i")};
    // let i = 0; while (i >= 0) i++;
    Code loop = {C(0),
                 ins::StoreLocal{0},
                 ins::LoadLocal{0},
                 C(0),
                 ins::GtEq{},
                 ins::JumpIfFalse{11},
                 ins::LoadLocal{0},
                 ins::Dup{},
                 ins::Increment{},
                 ins::StoreLocal{0},
                 ins::Pop{}};
    loop.push_back(ins::Jump{2});
    const auto start = std::chrono::steady_clock::now();
    auto m = run(loop, p);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(m.error(), "execution time limit exceeded");
    EXPECT_LT(ms, 25 + 200);  // generous for loaded machines; the overshoot itself is tiny
}

TEST(ExecutionForm, HostCallInsideAFusedLoopResumesAtTheSameInstruction) {
    CorvaneRun run;
    run.code =
        "let s = 0; for (let i = 0; i < 6; i++) { s = s * 2 + i; if (i % 3 == 2) s = s + "
        "fetch(i) } s";
    run.external_functions = {"fetch"};
    const ResumedRun r = run_resumed_through_bytes(run, Value::integer(100));
    EXPECT_EQ(r.suspensions, 2);
    // i=0: 0, i=1: 1, i=2: 4 + 100, i=3: 211, i=4: 426, i=5: 857 + 100.
    EXPECT_EQ(r.text, "957");
}

}  // namespace
}  // namespace corvane::test
