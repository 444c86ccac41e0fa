// Generator bodies: next/return, for ... of, the live state in the globals, errors inside
// bodies, and what a paused body keeps (try blocks, pending method receivers, spreads).
#include <gtest/gtest.h>

#include "source_run.h"
#include "vm/generators.h"

namespace corvane {
namespace {

using test::run_program;
using test::run_text;
using test::SourceCase;

void run_cases(std::initializer_list<SourceCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(run_text(c.source), c.expected) << c.source;
}

TEST(Generators, NextAndReturn) {
    run_cases({
        {"function* g() { yield 1; yield 2; return 3 } const it = g(); "
         "JSON.stringify([it.next(), it.next(), it.next(), it.next()])",
         "[{\"value\":1,\"done\":false},{\"value\":2,\"done\":false},{\"value\":3,\"done\":true},"
         "{\"value\":undefined,\"done\":true}]"},
        {"function* g() { yield 1 } const it = g(); it.next(); JSON.stringify(it.next())",
         "{\"value\":undefined,\"done\":true}"},
        // The argument of the first next() is never seen; later ones become the yield's value.
        {"function* h() { const x = yield 1; yield x * 2 } const it = h(); it.next('ignored'); "
         "it.next(21).value",
         "42"},
        {"function* h() { const x = yield 1; yield x } const it = h(); it.next(); it.next().value",
         "undefined"},
        // Copies of a generator are handles of one live state.
        {"function* g() { yield 1; yield 2 } const a = g(); const b = a; b.next(); a.next().value",
         "2"},
        {"function* g() { yield 1; yield 2 } const it = g(); JSON.stringify([it.return(9), "
         "it.next()])",
         "[{\"value\":9,\"done\":true},{\"value\":undefined,\"done\":true}]"},
        {"function* g() { yield 1 } const it = g(); it.next(); it.next(); it.return(9).value", "9"},
        {"function* g() { try { yield 1 } finally { console.log('f') } } const it = g(); "
         "it.next(); "
         "it.return(2).done",
         "true"},
        {"function* g() { yield 1 } typeof g().throw", "function"},
        {"function* g() { yield 1 } const it = g(); it.throw('x')",
         "error: type error: __generator__.throw is not a function"},
        {"function* g() { yield 1 } const it = g(); it.foo()",
         "error: type error: undefined is not a function"},
    });
}

TEST(Generators, ForOfSpreadAndArrayFrom) {
    run_cases({
        {"function* g() { yield 1; yield 2; return 3 } const r = []; for (const x of g()) "
         "r[r.length] = x; "
         "let s = ''; for (const x of g()) s += x; s",
         "12"},
        {"function* g() { yield 1; yield 2; return 3 } `${[...g()]}`", "1,2"},
        {"function* g() { yield 1; yield 2 } `${[0, ...g(), 3]}`", "0,1,2,3"},
        {"function* g() { yield 1; yield 2 } `${Array.from(g())}`", "1,2"},
        {"function* g() { yield 1; yield 2 } Math.max(...g())", "2"},
        // A for ... of left by break keeps the generator paused where it was.
        {"function* g() { yield 1; yield 2; yield 3 } const it = g(); for (const x of it) { break "
         "} "
         "it.next().value",
         "2"},
        // yield* hands on each value of its operand.
        {"function* inner() { yield 'a'; yield 'b' } function* g() { yield* inner(); yield* [1, 2] "
         "} "
         "`${[...g()]}`",
         "a,b,1,2"},
        {"function* range(n) { for (let i = 0; i < n; i++) yield i } let t = 0; "
         "for (const i of range(100000)) t += i; t",
         "4999950000"},
        {"function* g() { } JSON.stringify(g().next())", "{\"value\":undefined,\"done\":true}"},
        {"function* g() { yield } JSON.stringify(g().next())",
         "{\"value\":undefined,\"done\":false}"},
    });
}

TEST(Generators, ParametersAndCaptures) {
    run_cases({
        // A parameter takes the argument even when a variable of the same name exists.
        {"const n = 10; function* count(n) { for (let i = 0; i < n; i++) yield i } "
         "[...count(3)].length",
         "3"},
        {"function* p(n) { yield n } p(5).next(); n", "5"},
        {"const n = 1; function* p(n) { yield n } p(5).next(); n", "1"},
        {"function* r(a, ...rest) { yield rest.length; yield a } `${[...r(1, 2, 3)]}`", "2,1"},
        {"function* d({a, b}, [c] = [7], e = 4) { yield a + b + c + e } d({a: 1, b: "
         "2}).next().value",
         "14"},
        // Captured variables follow the same rule as for plain functions.
        {"let base = 100; function* g() { yield base + 1 } function f() { return base + 1 } base = "
         "5; "
         "`${g().next().value === f()}`",
         "true"},
        {"function mk(k) { return function* () { yield k; yield k * 2 } } `${[...mk(4)()]}`",
         "4,8"},
        {"const o = { *gen() { yield 1; yield 2 } }; `${[...o.gen()]}`", "1,2"},
    });
}

TEST(Generators, IdsAndLiveState) {
    auto r = run_program("function* g() { yield 1 } const a = g(); const b = g(); b.next(); 0");
    ASSERT_EQ(r.text, "0");
    ASSERT_TRUE(r.vm->globals.contains("__gen_0"));
    ASSERT_TRUE(r.vm->globals.contains("__gen_1"));
    EXPECT_FALSE(r.vm->globals.find("__gen_0")->second.as_generator().suspended.has_value());
    EXPECT_TRUE(r.vm->globals.find("__gen_1")->second.as_generator().suspended.has_value());
    // A finished generator leaves no state behind.
    r = run_program("function* g() { yield 1 } const a = g(); a.next(); a.next(); 0");
    EXPECT_FALSE(r.vm->globals.contains("__gen_0"));
    r = run_program("function* g() { yield 1 } const a = g(); a.return(1); 0");
    EXPECT_FALSE(r.vm->globals.contains("__gen_0"));
}

TEST(Generators, ClosuresDoNotBringBackAFinishedGenerator) {
    run_cases({
        {"function* g() { yield 1; yield 2 } const it = g(); const f = () => 0; "
         "it.next(); it.next(); it.next(); f(); JSON.stringify(it.next())",
         "{\"value\":undefined,\"done\":true}"},
        // A body that calls next() on itself finds nothing: it is running.
        {"function* g() { const again = it.next(); yield again.done } it = g(); it.next().value",
         "true"},
        {"function* g() { const f = () => it.next().done; yield f() } it = g(); it.next().value",
         "true"},
    });
}

TEST(Generators, ErrorsInsideBodies) {
    run_cases({
        // Caught inside the body, across a yield.
        {"function* g() { try { yield 1; throw 'x' } catch (e) { yield 'caught ' + e } } const it "
         "= g(); "
         "it.next(); it.next().value",
         "caught runtime error: x"},
        // Not caught inside: the generator is finished and next() throws to the caller.
        {"function* g() { yield 1; throw 'bad' } const it = g(); it.next(); let m = ''; "
         "try { it.next() } catch (e) { m = e } m + ' / ' + JSON.stringify(it.next())",
         "runtime error: bad / {\"value\":undefined,\"done\":true}"},
        // The caller's try block catches; the caller's frames are intact afterwards.
        {"function* g() { throw 'early' } function f() { let r = 'none'; try { g().next() } catch "
         "(e) { r = e } "
         "return r + '!' } f()",
         "runtime error: early!"},
        {"function* g() { for (const x of [1, 2]) { yield x } null.p } let out = []; "
         "try { for (const v of g()) out = [...out, v] } catch (e) { out = [...out, e] } `${out}`",
         "1,2,type error: Cannot read properties of null (reading 'p')"},
        {"function* g() { yield 1; throw 'x' } const r = []; for (const v of g()) r[r.length] = v",
         "error: runtime error: x"},
        // Errors thrown by functions the body calls unwind to the body's handler.
        {"function boom() { throw 'deep' } function* g() { try { boom() } catch (e) { yield e } } "
         "g().next().value",
         "runtime error: deep"},
        {"function* g() { yield 1 } function* h() { yield 1 } const it = g(); it.next(); "
         "[1, 2].map(x => x * 2).length",
         "2"},
    });
}

TEST(Generators, PausedBodiesKeepTheirPendingWork) {
    run_cases({
        // A method call whose argument yields keeps its receiver across the pause.
        {"function* g() { const a = [1]; const b = a.concat(yield 0); yield b.length } const it = "
         "g(); it.next(); "
         "it.next([2, 3]).value",
         "3"},
        {"function* g() { const o = { n: 1, add(k) { this.n = this.n + k } }; o.add(yield 0); "
         "yield o.n } "
         "const it = g(); it.next(); it.next(5).value",
         "6"},
        // A spread before the yield in the same list.
        {"function* g() { const xs = [1, 2]; const ys = [...xs, yield 0]; yield `${ys}` } const it "
         "= g(); "
         "it.next(); it.next(3).value",
         "1,2,3"},
        // Temporaries of an expression survive the pause.
        {"function* g() { const t = 10 + (yield 1) * 2; yield t } const it = g(); it.next(); "
         "it.next(4).value",
         "18"},
    });
}

TEST(Generators, HostCallsAndYieldOutsideGenerators) {
    std::unordered_set<std::string> ext{"fetchThing"};
    EXPECT_EQ(run_text("function* g() { yield fetchThing(1) } g().next()", ext),
              "error: runtime error: cannot suspend inside a generator");
    EXPECT_EQ(
        run_text("function f() { return fetchThing(1) } function* g() { yield f() } g().next()",
                 ext),
        "error: runtime error: cannot suspend inside a generator");
    EXPECT_EQ(run_text("function* g() { yield [1].map(x => fetchThing(x)) } g().next()", ext),
              "error: runtime error: cannot suspend inside array callback");
    EXPECT_EQ(
        run_text("function* g() { try { fetchThing(1) } catch (e) { yield e } } g().next().value",
                 ext),
        "runtime error: cannot suspend inside a generator");
    // A generator function run as a plain function (as an array callback).
    EXPECT_EQ(run_text("function* g(x) { yield x } [1].map(g)"),
              "error: runtime error: yield can only be used inside a generator function");
}

TEST(Generators, MachineStateIsRestoredAfterEachStep) {
    const char* programs[] = {
        "function* g() { yield 1; yield 2 } const it = g(); it.next(); it.next(); it.next(); 0",
        ("function* g() { try { yield 1 } catch (e) { } throw 'x' } const it = g(); it.next(); "
         "try { it.next() } catch (e) { } 0"),
        "function f() { throw 'deep' } function* g() { f() } try { g().next() } catch (e) { } 0",
    };
    for (const char* source : programs) {
        auto r = run_program(source);
        ASSERT_EQ(r.text, "0") << source;
        EXPECT_EQ(r.vm->call_depth, 0u) << source;
        EXPECT_EQ(r.vm->frames.size(), 1u) << source;
        EXPECT_TRUE(r.vm->try_stack.empty()) << source;
        EXPECT_TRUE(r.vm->stack.empty()) << source;
        EXPECT_EQ(r.vm->nested_depth(), 0u) << source;
    }
}

}  // namespace
}  // namespace corvane
