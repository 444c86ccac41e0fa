"""Generators as a program sees them: next/return, for ... of, spread, errors in bodies."""
import pytest

from helpers import error_text, output


G = "function* g() { yield 1; yield 2; return 3 } "
DONE = {"value": None, "done": True}


@pytest.mark.parametrize(
    "code, expected",
    [
        (G + "const it = g(); [it.next(), it.next(), it.next(), it.next()]",
         [{"value": 1, "done": False}, {"value": 2, "done": False}, {"value": 3, "done": True}, DONE]),
        ("function* g() { yield 1 } const it = g(); it.next(); it.next()", DONE),
        ("function* h() { const x = yield 1; yield x * 2 } const it = h(); it.next('ignored'); it.next(21)",
         {"value": 42, "done": False}),
        (G + "const a = g(); const b = a; b.next(); a.next().value", 2),
        (G + "const it = g(); [it.return(9), it.next()]", [{"value": 9, "done": True}, DONE]),
        (G + "const it = g(); it.next(); it.next(); it.next(); it.return(9)", {"value": 9, "done": True}),
        (G + "const r = []; let s = 0; for (const x of g()) s = s * 10 + x; s", 12),
        (G + "[...g()]", [1, 2]),
        (G + "Array.from(g())", [1, 2]),
        (G + "[0, ...g(), ...g()]", [0, 1, 2, 1, 2]),
        ("function* g() { } g().next()", DONE),
        ("function* pages(n) { for (let i = 1; i <= n; i++) yield { page: i } } "
         "let total = 0; for (const p of pages(4)) total += p.page; total", 10),
        ("function* inner() { yield 'a'; yield 'b' } function* g() { yield* inner(); yield* [1, 2] } [...g()]",
         ["a", "b", 1, 2]),
        ("function* fib() { let a = 0, b = 1; while (true) { yield a; const t = a + b; a = b; b = t } } "
         "const it = fib(); const r = []; for (let i = 0; i < 10; i++) r[i] = it.next().value; r",
         [0, 1, 1, 2, 3, 5, 8, 13, 21, 34]),
        # parameters take their arguments, whatever globals of the same name hold
        ("const n = 10; function* count(n) { for (let i = 0; i < n; i++) yield i } [...count(3)]", [0, 1, 2]),
        ("function* p(n) { yield n } p(5).next(); n", 5),
        ("function* d({a, b}, c = 4) { yield a + b + c } d({a: 1, b: 2}).next().value", 7),
        ("const o = { *items() { yield 1; yield 2 } }; [...o.items()]", [1, 2]),
        ("class Bag { *each() { yield 'x' } } [...new Bag().each()]", ["x"]),
        # a generator method's body sees its receiver as `this`, across pauses
        ("class Bag { constructor() { this.xs = [1, 2] } *each() { for (const x of this.xs) yield x * 2 } } "
         "[...new Bag().each()]", [2, 4]),
        ("const c = { n: 0, *tick() { while (true) { this.n = this.n + 1; yield this.n } } }; "
         "const t = c.tick(); t.next(); [t.next().value, c.n]", [2, 0]),
        ("function* g() { yield typeof this } g().next().value", "undefined"),
        # a method called on `this` with a yield in its arguments updates `this` after the pause
        ("const c = { xs: [], add(x) { this.xs = [...this.xs, x] }, *fill() { this.add(yield 0); this.add(yield 1); "
         "yield this.xs } }; const it = c.fill(); it.next(); it.next('a'); it.next('b').value", ["a", "b"]),
        # a paused body keeps its expression temporaries, receivers and open try blocks
        ("function* g() { const t = 10 + (yield 1) * 2; yield t } const it = g(); it.next(); it.next(4).value", 18),
        ("function* g() { const a = [1]; yield a.concat(yield 0) } const it = g(); it.next(); it.next([2]).value",
         [1, 2]),
        ("function* g() { try { yield 1; throw 'x' } catch (e) { yield 'caught: ' + e } } "
         "const it = g(); it.next(); it.next().value", "caught: runtime error: x"),
        # a finished generator stays finished, even after calling closures made earlier
        (G + "const it = g(); const f = () => 1; it.next(); it.next(); it.next(); f(); it.next()", DONE),
        # a body that calls next() on itself finds nothing: it is running
        ("function* g() { yield it.next().done } it = g(); it.next().value", True),
    ],
)
def test_generators(code, expected):
    assert output(code) == expected


@pytest.mark.parametrize(
    "code, expected",
    [
        ("function* g() { yield fetchThing(1) } g().next()", "runtime error: cannot suspend inside a generator"),
        ("function f() { return fetchThing(1) } function* g() { yield f() } [...g()]",
         "runtime error: cannot suspend inside a generator"),
        ("function* g() { yield 1 } g().throw('x')", "type error: __generator__.throw is not a function"),
        ("function* g(x) { yield x } [1].map(g)", "runtime error: yield can only be used inside a generator function"),
        ("function* g() { yield 1; throw 'bad' } for (const x of g()) { }", "runtime error: bad"),
        ("[...5]", "type error: number is not iterable"),
    ],
)
def test_generator_errors(code, expected):
    assert error_text(code, external_functions=["fetchThing"]) == expected


def test_uncaught_error_ends_the_generator_and_reaches_the_caller():
    code = (
        "function* g() { yield 1; null.x; yield 2 } const it = g(); it.next(); let m = ''; "
        "try { it.next() } catch (e) { m = e } [m, it.next()]"
    )
    assert output(code) == ["type error: Cannot read properties of null (reading 'x')", DONE]
    # a handler in the caller's function, with the caller's locals intact afterwards
    code = (
        "function* g() { throw 'early' } function f() { const keep = 41; let r = 0; "
        "try { g().next() } catch (e) { r = keep + 1 } return r } f()"
    )
    assert output(code) == 42


@pytest.mark.parametrize(
    "code",
    [
        "function* g(n) { yield* g(n + 1) } g(0).next()",
        "function* g(n) { for (const x of g(n + 1)) yield x } [...g(0)]",
        "function* g(n) { yield [1].map(() => g(n + 1).next()) } g(0).next()",
        "function f(n) { return [...g(n)] } function* g(n) { yield f(n + 1) } f(0)",
    ],
)
def test_recursion_through_generators_is_a_clean_error(code):
    # each test body runs on a 512 KiB thread (conftest); a huge depth limit leaves the
    # bound on nested executions to stop the recursion
    for depth in (512, 10**6):
        text = error_text(code, max_stack_depth=depth, max_allocations=10**9)
        assert text.startswith("stack overflow (depth "), text


def test_generator_loops_keep_the_limits():
    import time

    started = time.perf_counter()
    assert error_text("function* g() { while (true) yield 1 } for (const x of g()) { }", time_limit_ms=100,
                      max_allocations=10**12) == "execution time limit exceeded"
    assert error_text("function* g() { while (true) { } } g().next()", time_limit_ms=100,
                      max_allocations=10**12) == "execution time limit exceeded"
    assert time.perf_counter() - started < 1.0
    assert error_text("function* g() { while (true) yield 1 } for (const x of g()) { }",
                      max_allocations=10_000) == "allocation limit exceeded"
    assert error_text("function* g() { while (true) yield 1 } [...g()]",
                      max_allocations=10_000) == "allocation limit exceeded"
