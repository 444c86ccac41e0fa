"""Array methods that take a callback: the synchronous way, async map/forEach, sort."""
import pytest

from corvane import Corvane
from helpers import SANITIZED, error_text, output


ASYNC_REFUSED = "() does not support async callbacks \u2014 use .map() or a for-of loop instead"


@pytest.mark.parametrize(
    "code, expected",
    [
        ("[1, 2, 3].map((x, i) => x * i)", [0, 2, 6]),
        ("[1, 2, 3].map((...a) => a.length)", [2, 2, 2]),
        ("[3, 1, 2].sort()", [1, 2, 3]),
        ("[10, 9, 1].sort()", [1, 10, 9]),
        ("[10, 9, 1].sort((a, b) => a - b)", [1, 9, 10]),
        ("[2, 1].sort(() => NaN)", [2, 1]),
        ("[2, 1].sort(5)", [1, 2]),
        ("[2, 1].sort(undefined)", [1, 2]),
        ("['b', 'a', 'B', 'é', ''].sort()", ["", "B", "a", "b", "é"]),
        ("[[2, 1], [1, 9], 1].sort()", [1, [1, 9], [2, 1]]),
        # comparator results: only a number above 0 swaps
        ("[3, 1, 2].sort((a, b) => a > b)", [1, 2, 3]),
        ("[3, 1, 2].sort((a, b) => `${a - b}`)", [1, 2, 3]),
        ("[3, 1, 2].sort((a, b) => null)", [3, 1, 2]),
        ("[3, 1, 2].sort((a, b) => 'x')", [3, 1, 2]),
        ("[3, 1, 2].sort((a, b) => { })", [3, 1, 2]),
        ("[3, 1, 2].sort((a, b) => -1)", [3, 1, 2]),
        ("[3, 1, 2].sort((a, b) => 0)", [3, 1, 2]),
        ("[3, 1, 2].sort((a, b) => b - a)", [3, 2, 1]),
        # stable: equal keys keep their order
        ("[{k: 1, n: 'a'}, {k: 0, n: 'b'}, {k: 1, n: 'c'}, {k: 0, n: 'd'}].sort((x, y) => x.k - y.k).map(o => o.n)",
         ["b", "d", "a", "c"]),
        ("const xs = [3, 1, 2]; const ys = xs.sort((a, b) => a - b); xs", [3, 1, 2]),  # the receiver is unchanged
        ("[].sort((a, b) => a - b)", []),
        ("[].reduce((a, b) => a + b, 0)", 0),
        ("[5].reduce((a, b) => { throw 'never' })", 5),
        ("[1, 2, 3].reduce((acc, x, i) => acc + x * i, 0)", 8),
        ("[].map(5)", []),
        ("[0, '', NaN, null, 'a'].filter(x => x)", ["a"]),
        ("[].every(x => false)", True),
        ("[].some(x => true)", False),
        ("[[1], 2, [[3]]].flatMap(x => x)", [1, 2, [3]]),
        ("[1, 2, 3].find(x => x > 1)", 2),
        ("[1, 2, 3].findIndex(x => x > 5)", -1),
        # async map/forEach at top level run through continuations
        ("[1, 2].map(async x => x * 2)", [2, 4]),
        ("[1, 2].map(async x => Promise.resolve(x + 1))", [2, 3]),
        ("[].map(async x => x)", []),
        ("[1, 2].forEach(async x => { out = (typeof out == 'undefined' ? 0 : out) + x }); out", 3),
        ("await Promise.all([1, 2, 3].map(async x => await Promise.resolve(x * x)))", [1, 4, 9]),
        ("async function f(xs) { return xs.map(async x => x + 1) } await f([1, 2])", [2, 3]),
        ("[[1, 2], [3]].map(async xs => xs.map(async x => x * 10))", [[10, 20], [30]]),
        # inside a synchronous callback or a generator body they run in place
        ("[[1, 2], [3]].map(xs => xs.map(async x => x * 10))", [[10, 20], [30]]),
        ("[[1, 2]].map(xs => xs.map(async x => Promise.resolve(x)))", [[1, 2]]),
        ("function* g() { yield [1, 2].map(async x => x + 1) } g().next().value", [2, 3]),
        ("Promise.resolve([1, 2]).then(xs => xs.map(async x => -x))",
         {"__promise__": True, "status": "resolved", "value": [-1, -2]}),
    ],
)
def test_callback_methods(code, expected):
    assert output(code) == expected


@pytest.mark.parametrize(
    "code, expected",
    [
        ("[1, 2].filter(async x => true)", "runtime error: .filter" + ASYNC_REFUSED),
        ("[].filter(async x => true)", "runtime error: .filter" + ASYNC_REFUSED),
        ("[1].sort(async (a, b) => 0)", "runtime error: .sort" + ASYNC_REFUSED),
        ("[].reduce((a, b) => a + b)", "type error: Reduce of empty array with no initial value"),
        ("[1].map(5)", "type error: 5 is not a function"),
        ("[1].map()", "type error: undefined is not a function"),
        ("[1].map(x => fetchThing(x))", "runtime error: cannot suspend inside array callback"),
        ("[2, 1].sort((a, b) => fetchThing(a))", "runtime error: cannot suspend inside array callback"),
        ("[1, 2].map(async x => Promise.reject('bad'))", "runtime error: Unhandled promise rejection: bad"),
        # the rejection of an async callback is not offered to try blocks
        ("try { [1, 2].map(async x => Promise.reject('bad')) } catch (e) { 0 }",
         "runtime error: Unhandled promise rejection: bad"),
        ("[[1]].map(xs => xs.map(async x => Promise.reject('in place')))",
         "runtime error: Unhandled promise rejection: in place"),
    ],
)
def test_callback_errors(code, expected):
    assert error_text(code, external_functions=["fetchThing"]) == expected


@pytest.mark.parametrize(
    "code",
    [
        "function f(n) { return [1].map(() => f(n + 1)) } f(0)",
        "function f(n) { return [2, 1].sort((a, b) => f(n + 1)) } f(0)",
        "function f(n) { return [1].reduce((a, x) => f(n + 1), 0) } f(0)",
        "function f(n) { return [1].map(async () => f(n + 1)) } f(0)",
        "function f(n) { return [[1]].map(xs => xs.map(async () => f(n + 1))) } f(0)",
    ],
)
def test_recursion_through_callbacks_is_a_clean_error(code):
    text = error_text(code, max_allocations=10**9)
    assert text.startswith("stack overflow (depth "), text
    # with a huge depth limit, the bound on nested executions stops native recursion; an
    # async map at the top level nests nothing natively and meets a limit of its own
    text = error_text(code, max_stack_depth=10**6, max_allocations=10**9, time_limit_ms=500,
                      memory_limit_bytes=1 << 40)
    assert text.startswith("stack overflow (depth ") or text == "execution time limit exceeded", text
    # under the default memory limit, what the pending calls hold may reach it first
    text = error_text(code, max_stack_depth=10**6, max_allocations=10**9, time_limit_ms=500)
    assert (text.startswith("stack overflow (depth ") or text in
            ("execution time limit exceeded", "allocation limit exceeded")), text


@pytest.mark.skipif(SANITIZED, reason="timed by the default time limit; instrumented code is slower")
def test_sort_of_many_numbers_with_a_comparator():
    code = (
        "const xs = []; let s = 12345; for (let i = 0; i < 100000; i++) { s = (s * 1103515245 + 12345) % 2147483648; "
        "xs[i] = s } const ys = xs.sort((a, b) => a - b); let ok = true; "
        "for (let i = 1; i < ys.length; i++) { if (ys[i - 1] > ys[i]) ok = false } [ys.length, ok]"
    )
    assert output(code, max_allocations=10**9) == [100000, True]


@pytest.mark.parametrize(
    "code",
    [
        "xs.sort((a, b) => a - b)",
        "while (true) xs.map(x => x)",
        "xs.sort()",
        "xs.map(x => [x]).sort()",
        "while (true) [1, 2, 3].map(async x => x)",
        "while (true) Promise.resolve(1).then(x => x)",
    ],
)
def test_callback_loops_keep_the_time_limit(code):
    import time

    # the inputs are bound before the clock starts
    xs = list(range(1_000_000, 0, -1))
    program = Corvane(code, time_limit_ms=50, max_allocations=10**12)
    started = time.perf_counter()
    with pytest.raises(RuntimeError) as info:
        program.run({"xs": xs})
    assert str(info.value) == "execution time limit exceeded"
    assert time.perf_counter() - started < 0.5


def test_callback_loops_count_allocations():
    for code in [
        "const xs = []; for (let i = 0; i < 1000; i++) xs[i] = i; while (true) xs.map(x => x)",
        "while (true) [1, 2, 3].map(async x => x)",
        "const xs = []; for (let i = 0; i < 1000; i++) xs[i] = -i; let ys = xs; while (true) ys = xs.sort((a, b) => a - b)",
    ]:
        assert error_text(code, max_allocations=100_000) == "allocation limit exceeded"
