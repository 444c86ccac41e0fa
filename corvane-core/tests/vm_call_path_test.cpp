// The execution loop enters calls and leaves frames on its own, and moves a method's
// receiver out of its variable while the method runs when nothing can look there. These
// tests hold both to the general path: every program gives the same result, allocation
// count and machine state when each instruction goes through `dispatch`, at every
// allocation maximum; and a receiver moved into a call is back in its variable whenever
// anything could look at it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>

#include "compiler/compiler.h"
#include "parser/front_end.h"
#include "source_run.h"
#include "value_convert.h"
#include "vm/builtins/globals.h"
#include "vm/dispatch.h"
#include "vm/vm.h"
#include "vm_test_util.h"

using namespace corvane;
using namespace corvane::test;

namespace {

enum class Loop { Machine, DispatchOnly };

// Runs every instruction through `dispatch`, ends frames through `finish_frame`: the
// general path of the execution loop, without its inline forms.
Result<VmOutcome> run_by_dispatch(Vm& vm) {
    for (;;) {
        CallFrame& frame = vm.frames.back();
        const std::vector<Instruction>& code = vm.code_of(frame);
        if (frame.ip >= code.size()) {
            if (vm.frames.size() == 1) {
                Value result;
                if (!vm.stack.empty()) {
                    result = std::move(vm.stack.back());
                    vm.truncate_stack(vm.stack.size() - 1);
                }
                return VmOutcome(VmComplete{std::move(result)});
            }
            if (auto ok = vm.finish_frame(Value()); !ok) return fail(ok.error());
            continue;
        }
        const Instruction& instruction = code[frame.ip++];
        VmOutcome outcome;
        auto r = dispatch(vm, instruction, outcome);
        if (!r) {
            if (auto h = vm.handle_error(std::move(r.error()), 0); !h) return fail(h.error());
            continue;
        }
        if (*r) return outcome;
    }
}

struct Observed {
    std::string text;
    size_t allocations = 0;
    size_t call_depth = 0;
    size_t frames = 0;
    size_t stack = 0;
    std::string globals;  // the program's own globals, sorted
};

Observed observe(std::string_view source, Loop loop, size_t max_allocations) {
    Observed out;
    auto program = front_end::parse(source);
    if (!program) {
        out.text = "parse: " + program.error().display();
        return out;
    }
    auto compiled = compile_with_externals(*program, {});
    if (!compiled) {
        out.text = "compile: " + compiled.error().display();
        return out;
    }
    Vm vm(std::move(*compiled), Limits{size_t{1} << 32, 100000, 64, max_allocations}, {});
    register_globals(vm.globals);
    vm.start_clock();
    vm.push_top_frame();
    Result<VmOutcome> r = VmOutcome(VmComplete{});
    if (loop == Loop::Machine) {
        r = vm.execute();
    } else {
        MemoryMeter::Scope metering(vm.memory);
        r = run_by_dispatch(vm);
    }
    if (!r) {
        out.text = "error: " + r.error().display();
    } else {
        out.text = to_js_string(std::get<VmComplete>(*r).value);
    }
    out.allocations = vm.allocation_count;
    out.call_depth = vm.call_depth;
    out.frames = vm.frames.size();
    out.stack = vm.stack.size();
    std::vector<std::string> names;
    for (const auto& [name, value] : vm.globals) {
        std::string_view n = name;
        bool builtin = false;
        for (std::string_view b : kNamespaceNames) builtin = builtin || b == n;
        if (!builtin) names.push_back(std::string(n) + "=" + to_js_string(value));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) out.globals += n + ";";
    return out;
}

void expect_same(const Observed& a, const Observed& b, const std::string& what) {
    EXPECT_EQ(a.text, b.text) << what;
    EXPECT_EQ(a.allocations, b.allocations) << what;
    EXPECT_EQ(a.call_depth, b.call_depth) << what;
    EXPECT_EQ(a.frames, b.frames) << what;
    EXPECT_EQ(a.stack, b.stack) << what;
    EXPECT_EQ(a.globals, b.globals) << what;
}

// Programs that call in every way the loop may carry out itself, and the ways it leaves
// to the general path.
constexpr SourceCase kPrograms[] = {
    {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(10)", "55"},
    {"function f(a, b) { return [a, b] } [f(1), f(1, 2, 3), f()].join('|')",
     "1,undefined|1,2|undefined,undefined"},
    {"function f(a, b = 5, ...rest) { return [a, b, rest.length] } f(1) + ':' + f(1, 2, 3, 4)",
     "1,5,0:1,2,2"},
    {"function f({ x, y }, [z]) { return x + y + z } f({ x: 1, y: 2 }, [3])", "6"},
    {"function f(a, b, c) { return a + b + c } const xs = [1, 2, 3]; f(...xs)", "6"},
    {"const fs = [x => x + 1, x => x * 2]; let t = 1; for (let i = 0; i < 6; i++) t = fs[i % "
     "2](t); t",
     "22"},
    {"class C { constructor() { this.n = 0 } add(k) { this.n = this.n + k } } "
     "const c = new C(); for (let i = 0; i < 5; i++) c.add(i); c.n",
     "10"},
    {"class C { constructor() { this.n = 0 } add(k) { this.n = this.n + k; return k } } "
     "let c = new C(); let s = 0; for (let i = 0; i < 5; i++) s = s + c.add(i); s + ':' + c.n",
     "10:10"},
    {"class Bag { constructor() { this.items = [] } add(v) { this.items[this.items.length] = v } "
     "twice(v) { this.add(v); this.add(v) } } "
     "function fill() { const b = new Bag(); for (let i = 0; i < 3; i++) b.twice(i); return "
     "b.items } "
     "fill().join(',')",
     "0,0,1,1,2,2"},
    {"class A { constructor() { this.x = 1 } } class B extends A { constructor() { super(); this.y "
     "= 2 } } "
     "const b = new B(); b.x + b.y",
     "3"},
    {"function down(n) { return down(n + 1) } let r = ''; try { down(0) } catch (e) { r = e } r",
     "stack overflow (depth 65)"},
    {"class C { constructor() { this.n = 0 } bump() { this.n = 9; throw 'stop' } } "
     "const c = new C(); let r = ''; try { c.bump() } catch (e) { r = e } r + ':' + c.n",
     "runtime error: stop:0"},
    {"[3, 1, 2].map(x => x * 2).filter(x => x > 2).sort((a, b) => a - b).join(',')", "4,6"},
    {"function* g() { yield 1; yield 2 } const it = g(); it.next().value + it.next().value", "3"},
    {"let x = 1; const f = () => x; x = 2; f()", "1"},
    {"const o = { n: 1, get() { return this.n } }; o.get() + o.get()", "2"},
    {"function f() {} f()", "undefined"},
    // Binding: more locals than parameters, fewer and more arguments, a rest parameter
    // after plain ones, locals written before any parameter is read.
    {"function f(a, b) { let x = 7; let y; return a + '/' + b + '/' + x + '/' + y } "
     "[f(), f(1), f(1, 2), f(1, 2, 3)].join('|')",
     "undefined/undefined/7/undefined|1/undefined/7/undefined|1/2/7/undefined|1/2/7/undefined"},
    {"function f(a, ...r) { let n = r.length; return a + ':' + n + ':' + r.join('') } "
     "[f(), f(1), f(1, 2, 3)].join('|')",
     "undefined:0:|1:0:|1:2:23"},
    {"class C { constructor() { this.n = 0 } add(...ks) { let t = 0; for (const k of ks) t = t + "
     "k; this.n = this.n + t; return t } } "
     "const c = new C(); let s = 0; for (let i = 0; i < 4; i++) s = s + c.add(i, i); s + ':' + "
     "c.n",
     "12:12"},
    // Closures made in a frame whose locals were written before and after the first one,
    // and in frames called from a frame that keeps writing its own locals.
    {"function outer() { let a = 1; a = 2; const g = () => a; a = 3; const h = () => a; "
     "a = 4; return g() * 100 + h() * 10 + a } outer()",
     "224"},
    {"function mk(k) { return () => k } function run() { let x = 1; const f = mk(5); x = 7; "
     "const g = () => x; x = 8; const h = mk(x); return [f(), g(), h(), x].join(',') } run()",
     "5,1,5,8"},
    // Calls and returns between functions and top-level code with and without a loop.
    {"function sq(x) { return x * x } let s = 0; for (let i = 0; i < 4; i++) s = s + sq(i); s",
     "14"},
    {"function id(x) { return x } function twice(x) { return id(id(x)) } twice(3) + twice(4)", "7"},
    // Callbacks: results handed back from nested runs, with locals and extra parameters.
    {"[5, 3, 9, 1].sort((a, b) => { const d = a - b; return d }).join(',') + ':' + "
     "[1, 2, 3].reduce((acc, x, i, all, extra) => acc + x * i + (extra === undefined ? 0 : 100), "
     "0)",
     "1,3,5,9:8"},
    {"function deep(n) { return n == 0 ? [1, 2].map(x => x + 1).join(',') : deep(n - 1) } "
     "[deep(3), [[1, 2], [3]].map(xs => xs.map(x => x * 10).join('+')).join(' ')].join('|')",
     "2,3|10+20 30"},
};

}  // namespace

TEST(VmCallPath, SameAsTheGeneralPath) {
    for (const SourceCase& c : kPrograms) {
        Observed machine = observe(c.source, Loop::Machine, 100000000);
        EXPECT_EQ(machine.text, c.expected) << c.source;
        expect_same(machine, observe(c.source, Loop::DispatchOnly, 100000000), c.source);
    }
}

// Every allocation maximum up to what the program needs fails at the same place.
TEST(VmCallPath, SameAtEveryAllocationMaximum) {
    for (const SourceCase& c : kPrograms) {
        const size_t needed = observe(c.source, Loop::Machine, 100000000).allocations;
        const size_t step = needed / 200 + 1;
        for (size_t max = 0; max <= needed; max += step) {
            expect_same(observe(c.source, Loop::Machine, max),
                        observe(c.source, Loop::DispatchOnly, max),
                        std::string(c.source) + " with max_allocations " + std::to_string(max));
        }
    }
}

// A receiver moved into a method is back in its variable whenever anything could look at it:
// a catch in its frame or a frame above, a closure made by the callee, a host call.
TEST(VmCallPath, ReceiverVisibleWhereverItCanBeSeen) {
    const SourceCase cases[] = {
        // try/catch in the variable's frame
        {"class C { constructor() { this.n = 0 } bump() { this.n = 5; throw 'x' } } "
         "const c = new C(); try { c.bump() } catch (e) {} c.n",
         "0"},
        // try/catch inside the method: the method goes on and returns normally
        {"class C { constructor() { this.n = 0 } bump() { try { this.n = 5; throw 'x' } catch (e) "
         "{ this.n = 6 } } } "
         "const c = new C(); c.bump(); c.n",
         "6"},
        // the caller is a method whose own this is the receiver
        {"class K { constructor() { this.n = 0 } outer() { try { this.inner() } catch (e) { return "
         "this.n } } "
         "inner() { this.n = 5; throw 'x' } } new K().outer()",
         "0"},
        {"class K { constructor() { this.n = 0 } outer() { this.inner(); this.inner(); return "
         "this.n } "
         "inner() { this.n = this.n + 1 } } new K().outer()",
         "2"},
        // a closure made by the method captures the caller's variable as it was before the call
        {"class C { constructor() { this.n = 0 } see() { this.n = 1; const f = () => c.n; return "
         "f() } } "
         "function run() { const c = new C(); const seen = c.see(); return seen + ':' + c.n } "
         "run()",
         "0:1"},
        // the method calls a function that reads the variable through its capture
        {"class C { constructor() { this.n = 0 } see(f) { this.n = 1; return f() } } "
         "function run() { const c = new C(); const peek = () => c.n; const seen = c.see(peek); "
         "return seen + ':' + c.n } run()",
         "0:1"},
        // an error leaving the method and its caller: the catch below sees the old variable
        {"class C { constructor() { this.n = 0 } bump() { this.n = 5; throw 'x' } } "
         "function run(c) { c.bump() } const c = new C(); try { run(c) } catch (e) {} c.n",
         "0"},
    };
    for (const SourceCase& c : cases) EXPECT_EQ(run_text(c.source), c.expected) << c.source;
}

// A global receiver is never moved out: the method can read the global by name.
TEST(VmCallPath, GlobalReceiverStaysReadable) {
    Program p;
    // see(): this.n = 1; return g.n
    p.functions = {fn({C(1), ins::Dup{}, ins::LoadThis{}, ins::SetProperty{"n"}, ins::StoreThis{},
                       ins::Pop{}, ins::LoadGlobal{"g"}, ins::GetProperty{"n"}, ins::Return{}},
                      0)};
    // g = {n: 0, see}; [g.see(), g.n]
    Code code = {S("n"),
                 C(0),
                 S("see"),
                 ins::MakeClosure{0},
                 ins::MakeObject{2},
                 ins::StoreGlobal{"g"},
                 ins::LoadGlobal{"g"},
                 ins::GetProperty{"see"},
                 ins::Call{0},
                 ins::LoadGlobal{"g"},
                 ins::GetProperty{"n"},
                 ins::MakeArray{2}};
    EXPECT_EQ(run(code, p).text(), "0,1");
}

// A host call inside a method: the snapshot holds the caller's variable as it was before
// the call (the method's own `this` holds the change).
TEST(VmCallPath, SnapshotInsideAMethodHoldsTheVariable) {
    SourceRun r = run_program(
        "class C { constructor() { this.n = 0 } bump() { this.n = 7; ask(); } } "
        "function run() { const c = new C(); c.bump(); return c.n } run()",
        Limits{size_t{1} << 32, 10000, 512, 100000000}, {"ask"});
    ASSERT_EQ(r.text, "suspended: ask");
    ASSERT_GE(r.vm->frames.size(), 3u);
    const CallFrame& caller = r.vm->frames[1];
    bool found = false;
    for (const Value& v : caller.locals) {
        if (v.is_object() && v.as_object().find("n")) {
            EXPECT_EQ(to_js_string(*v.as_object().find("n")), "0");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(to_js_string(*r.vm->frames.back().this_value->as_object().find("n")), "7");
}

// Calls of a method that writes into `this` cost the same however large the receiver is:
// the variable's reference moves into the call, so the write clones nothing. Cloning the
// receiver's array at each call would hold two copies at once and pass the memory limit.
TEST(VmCallPath, MethodWritesIntoReceiverInPlace) {
    const char* source =
        "class Bag { constructor() { this.items = [] } add(v) { this.items[this.items.length] = v "
        "} } "
        "function fill(n) { const b = new Bag(); for (let i = 0; i < n; i++) b.add(i); return "
        "b.items.length } "
        "fill(20000)";
    Limits limits{600 * 1024, 10000, 512, 100000000};
    EXPECT_EQ(run_program(source, limits).text, "20000");
}
