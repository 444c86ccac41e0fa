"""The six builtin namespace objects are the same cells in every run of a module: a change a
program makes to them stays inside that run (copy-on-write), and the next run, or a
snapshot resumed later, sees them as they were built."""
import pytest

from corvane import Corvane, CorvaneSnapshot

PRISTINE_CHECK = (
    "[Math.PI, Math.E, Math.SQRT2, JSON.stringify([console, JSON, Object, Array, Promise]), "
    "Object.keys(Math).length, Math.max(1, 2)]"
)
PRISTINE = [3.141592653589793, 2.718281828459045, 1.4142135623730951, "[{},{},{},{},{}]", 8, 2]

# Every way a program can reach a namespace object and write into it (or what it holds).
CHANGES = [
    ("Math.PI = 4; Math.PI", 4),
    ("Math.extra = [1, 2]; Object.keys(Math).length", 9),
    ("console.x = 1; JSON['y'] = 2; Array.z = {a: 1}; Promise.q = 1; Object.w = Object; "
     "JSON.stringify([console, JSON, Array, Promise, Object])",
     '[{"x":1},{"y":2},{"z":{"a":1}},{"q":1},{"w":{}}]'),
    ("const M = Math; M.PI = 0; [M.PI, Math.max(1, 2)]", [0, 2]),
    ("Math.PI += 1; Math.PI++; Math.PI > 5", True),
    ("Math = 5; Math", 5),
    ("function f() { Math.PI = 1; return Math.PI } f()", 1),
    ("Math.E = Math; Math.E.PI", 3.141592653589793),
    ("const xs = [Math, Math]; xs[0].PI = 9; [xs[0].PI, xs[1].PI]", [9, 3.141592653589793]),
    ("const o = {m: Math}; o.m.PI = 7; o.m.PI", 7),
    ("let c = console; c.log = 1; c.log", 1),
    ("const g = (x) => { x.PI = 3; return x.PI }; g(Math)", 3),
    ("[...[Math]].map(m => { m.PI = 5; return m.PI })", [5]),
    ("Math.SQRT2 = 1; let r = 0; try { Math.PI = 2; throw 'x' } catch (e) { r = Math.PI } r", 2),
]


@pytest.mark.parametrize("code, expected", CHANGES)
def test_changes_to_namespaces_stay_in_their_run(code, expected):
    assert Corvane(code).run()["output"] == expected
    assert Corvane(PRISTINE_CHECK).run()["output"] == PRISTINE


def test_failed_runs_leave_namespaces_untouched():
    for code in ["Math.PI = 1; undefinedName.x", "Math.PI = 1; while (true) {}"]:
        with pytest.raises(RuntimeError):
            Corvane(code, time_limit_ms=20).run()
        assert Corvane(PRISTINE_CHECK).run()["output"] == PRISTINE


@pytest.mark.parametrize("through_bytes", [False, True])
def test_namespace_kept_across_a_suspension(through_bytes):
    # The suspended run holds a changed copy of Math and a plain alias of it while other
    # runs execute in between; each side keeps its own view.
    code = "const M = Math; Math.PI = 1; const got = fetch(); [Math.PI, M.PI, got, Math.E]"
    first = Corvane(code, external_functions=["fetch"]).run()
    snapshot = first["snapshot"]
    if through_bytes:
        snapshot = CorvaneSnapshot.load(snapshot.dump())
    assert Corvane(PRISTINE_CHECK).run()["output"] == PRISTINE
    assert snapshot.resume(10)["output"] == [3.141592653589793, 3.141592653589793, 10, 2.718281828459045]
    assert snapshot.resume(11)["output"][2] == 11
    assert Corvane(PRISTINE_CHECK).run()["output"] == PRISTINE


def test_namespace_alias_calls_methods_in_every_run():
    for _ in range(3):
        assert Corvane("const M = Math; const J = JSON; [M.max(7, 2), J.stringify(M.PI)]").run()[
            "output"
        ] == [7, "3.141592653589793"]
