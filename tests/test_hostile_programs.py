"""Tiny programs that once took down or stalled the embedding process. Each ends with its
result or a clean error on the 512 KiB thread stack every test body runs on (conftest.py),
the stack a host thread often has."""

import pytest

from corvane import Corvane
from helpers import SANITIZED, run_in_child


def outcome(code, **limits):
    """("ok", output) or ("error", text)."""
    try:
        return "ok", Corvane(code, **limits).run()["output"]
    except RuntimeError as error:
        return "error", str(error)


def nest(opening, middle, closing, n):
    return opening * n + middle + closing * n


BIG = {"max_allocations": 10**8, "time_limit_ms": 60_000, "memory_limit_bytes": 1 << 30}

DEEP_VALUES = [
    ("let a=[];for(let i=0;i<6e3;i++)a=[a,a]", None),
    ("let a=[];for(let i=0;i<6e4;i++)a=[a,a]", None),
    ("let o: any = {}; for (let i = 0; i < 6000; i++) o = {x: o, y: o}; 1", 1),
    ("let o: any = {}; for (let i = 0; i < 60000; i++) o = {x: o, y: o}; 1", 1),
    ("let f = () => 0; for (let i = 0; i < 50000; i++) { const g = f; f = () => g; }", None),
    ("let f = () => 0; for (let i = 0; i < 500000; i++) { const g = f; f = () => g; }", None),
    ("let f: any = 0; for (let i = 0; i < 100000; i++) { const g = f; f = () => [g, g]; } 2", 2),
]


@pytest.mark.parametrize("code, expected", DEEP_VALUES, ids=[c[:40] for c, _ in DEEP_VALUES])
def test_deep_shared_values_are_released(code, expected):
    assert outcome(code, **BIG) == ("ok", expected)


def test_deep_values_stopped_by_the_allocation_limit_are_released():
    assert outcome("let a=[];while(true)a=[a,a]") == ("error", "allocation limit exceeded")


def issue_program(levels):
    return "let x=0,s=0,i=0; x=" + nest("s<i<(x=", "1", ")", levels)


def test_nested_less_than_parentheses_parse_quickly():
    assert outcome(issue_program(14)) == ("ok", True)


def test_ten_times_deeper_less_than_parentheses_are_a_clean_error():
    kind, text = outcome(issue_program(140))
    assert kind == "error"
    assert text.startswith("parse error: Nesting too deep")


# Programs that try to make the host grow. Each runs in a child process on a 512 KiB thread
# with the default limits unless named; it must end in its result or the expected error
# within the wall-time bound, with the child's resident memory growing by at most the
# memory limit plus 32 MiB.
MiB = 1 << 20
DEFAULT_LIMIT = 32 * MiB
LIMIT_ERROR = ("error", "allocation limit exceeded")
MANY = {"max_allocations": 10**9}
SHARED_60 = "let a: any = [1]; for (let i = 0; i < 60; i++) a = [a, a]; "
CAPTURES = "".join(f"let g{i} = {i}; " for i in range(60))
WIDE_CLOSURE = "() => " + " + ".join(f"g{i}" for i in range(60))

AMPLIFICATION = [
    ("repeated line printed forever",
     'const line = "z".repeat(9000000); for (;;) console.log(line);', {}, LIMIT_ERROR),
    ("short lines printed forever", 'for (;;) console.log("z".repeat(1000));', MANY,
     LIMIT_ERROR),
    ("concat doubling", "let a = [1, 2]; for (;;) a = a.concat(a);", {}, LIMIT_ERROR),
    ("spread doubling", "let a = [1, 2]; for (;;) a = [...a, ...a];", {}, LIMIT_ERROR),
    ("flat doubling", "let a: any = [1, 2]; for (;;) a = [a, a].flat();", {}, LIMIT_ERROR),
    ("text spread into characters",
     'const s = "ab".repeat(5000000); const c = [...s]; c.length', {}, LIMIT_ERROR),
    ("Object.assign growth",
     'let o: any = {}; for (let i = 0; ; i++) o = Object.assign({}, o, {["k" + i]: "v".repeat(100000 + i)});',
     MANY, LIMIT_ERROR),
    ("a large array held in every frame",
     "function f(n: number): number { const a = 'x'.repeat(30000).split(''); return f(n + 1) + a.length; } f(0)",
     {}, LIMIT_ERROR),
    ("100,000 closures capturing 60 globals",
     CAPTURES + "let fs: any[] = []; for (let i = 0; i < 100000; i++) fs[i] = " + WIDE_CLOSURE
     + "; fs.length", MANY, LIMIT_ERROR),
    ("JSON.parse of a long flat list",
     'const t = "[" + "0,".repeat(4999998) + "0]"; JSON.parse(t).length', {}, LIMIT_ERROR),
    ("a small limit holds too", "let a = [1, 2]; for (;;) a = a.concat(a);",
     {"memory_limit_bytes": 4 * MiB}, LIMIT_ERROR),
    ("within the limit the program completes",
     "let a = [1, 2]; for (let i = 0; i < 15; i++) a = a.concat(a); a.length", {},
     ("ok", "65536")),
]

SHARED_EXPANSION = [
    ("printed", SHARED_60 + "console.log(a);", LIMIT_ERROR),
    ("joined", SHARED_60 + "a.join('-').length", LIMIT_ERROR),
    ("stringified", SHARED_60 + "JSON.stringify(a).length", LIMIT_ERROR),
    ("used as a key", SHARED_60 + "const o: any = {}; o[a] = 1;", LIMIT_ERROR),
    ("concatenated", SHARED_60 + "('' + a).length", LIMIT_ERROR),
    ("thrown", SHARED_60 + "throw a;", LIMIT_ERROR),
    ("returned to Python", SHARED_60 + "a", LIMIT_ERROR),
    ("passed to a host function", SHARED_60 + "fetch(a);", LIMIT_ERROR),
    ("kept across a snapshot dump", SHARED_60 + "fetch(1); a.length", ("ok", "2")),
    ("sorted as text", SHARED_60 + "[a, a].sort().length", LIMIT_ERROR),
    ("small sharing converts", "let a: any = [1]; for (let i = 0; i < 10; i++) a = [a, a]; ('' + a).length",
     ("ok", "2047")),
]

DEEP_AND_SHARED = [
    ("deep array", "let a: any = []; for (let i = 0; i < 1e5; i++) a = [a]; 1", ("ok", "1")),
    ("deep array printed",
     "let a: any = []; for (let i = 0; i < 1e5; i++) a = [a, 1]; ('' + a).length",
     ("ok", "200000")),
    ("deep object stringified",
     "let o: any = {}; for (let i = 0; i < 1e5; i++) o = {o}; JSON.stringify(o).length",
     ("ok", "600002")),
    ("deep closure chain",
     "let f = () => 0; for (let i = 0; i < 200000; i++) { const g = f; f = () => g; } 1",
     ("ok", "1")),
    ("shared children", "let a: any = []; for (let i = 0; i < 1e5; i++) a = [a, a]; 1",
     ("ok", "1")),
    ("deep value returned to Python",
     "let a: any = []; for (let i = 0; i < 1e5; i++) a = [a]; a", None),
    ("deep value kept across a snapshot dump",
     "let a: any = []; for (let i = 0; i < 1e5; i++) a = [a]; fetch(1); 1", ("ok", "1")),
]


def check_bounded(code, limits, expected, wall_s=30):
    kind, text, growth = run_in_child(code, timeout_s=wall_s, **limits)
    if expected is not None:
        assert (kind, text) == expected
    bound = limits.get("memory_limit_bytes", DEFAULT_LIMIT) + 32 * MiB
    if not SANITIZED:
        assert growth <= bound, f"resident memory grew by {growth / MiB:.0f} MiB"
    return kind, text


@pytest.mark.parametrize("name, code, limits, expected", AMPLIFICATION,
                         ids=[c[0] for c in AMPLIFICATION])
def test_memory_amplification_stops_at_the_memory_limit(name, code, limits, expected):
    check_bounded(code, limits, expected)


@pytest.mark.parametrize("name, code, expected", SHARED_EXPANSION,
                         ids=[c[0] for c in SHARED_EXPANSION])
def test_shared_cells_are_never_expanded_past_the_limit(name, code, expected):
    check_bounded(code, {}, expected, wall_s=20)


@pytest.mark.parametrize("name, code, expected", DEEP_AND_SHARED,
                         ids=[c[0] for c in DEEP_AND_SHARED])
def test_deep_and_shared_values_pass_every_walk(name, code, expected):
    kind, text = check_bounded(code, {**MANY, "memory_limit_bytes": 256 * MiB}, expected)
    if expected is None:  # a deep result is too deep for Python's own conversion guard
        assert kind == "ok" or text.startswith("maximum recursion depth exceeded")


KEEP_16_MIB = "let a = [1]; for (let i = 0; i < 20; i++) a = a.concat(a); fetch(1); "


@pytest.mark.parametrize("through_bytes", [False, True], ids=["in memory", "through bytes"])
def test_what_a_run_keeps_across_a_suspension_counts_after_resuming(through_bytes):
    from helpers import drive

    def answer(name, args):
        return None

    result, calls, _ = drive(KEEP_16_MIB + "a.length", answer, through_bytes=through_bytes)
    assert result["output"] == 1 << 20
    with pytest.raises(RuntimeError, match="^allocation limit exceeded$"):
        drive(KEEP_16_MIB + "a = a.concat(a); a.length", answer, through_bytes=through_bytes)
    result, _, _ = drive(KEEP_16_MIB + "a = a.concat(a); a.length", answer,
                         through_bytes=through_bytes, memory_limit_bytes=128 << 20)
    assert result["output"] == 1 << 21


def test_python_inputs_that_repeat_a_list_convert_once():
    shared = [1]
    for _ in range(60):
        shared = [shared, shared]
    run = Corvane("a.length", max_allocations=10**6)
    assert run.run({"a": shared})["output"] == 2
    with pytest.raises(RuntimeError, match="^allocation limit exceeded$"):
        Corvane("a").run({"a": shared})
    small = [[1, 2]] * 3
    assert Corvane("a").run({"a": small})["output"] == small


def test_a_caught_memory_error_lets_the_program_go_on():
    code = ("let n = 0, r = ''; try { let a = [1]; for (;;) { a = a.concat(a); n++; } } "
            "catch (e) { r = n + ':' + e; } r")
    assert outcome(code) == ("ok", "20:allocation limit exceeded")
    assert outcome(code, memory_limit_bytes=1 << 20) == ("ok", "15:allocation limit exceeded")
