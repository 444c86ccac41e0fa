"""Host calls suspend a run; the snapshot resumes it in memory or after dump() and load()."""
import inspect
import subprocess
import sys
import textwrap

import pytest

from corvane import Corvane, CorvaneSnapshot
from helpers import drive

RESUME_DOC = (
    "Resume execution with a return value from the external function.\n"
    "\n"
    "Args:\n"
    "    return_value: The value to return to the suspended external call.\n"
    "\n"
    "Returns:\n"
    '    A dict with either "output" or "suspended" keys (same shape as Corvane.run()).'
)
END_OF_BUFFER = "Hit the end of buffer, expected more data"


def start(code, externals=("fetch",), inputs=None, **limits):
    return Corvane(code, external_functions=list(externals), **limits).run(inputs)


def error_of(callable_, *args):
    with pytest.raises(RuntimeError) as info:
        callable_(*args)
    return str(info.value)


# ---- suspension and resumption ----


def test_suspends_with_name_and_arguments_then_completes():
    result = start('const r = fetch("a", 2); r + 1')
    assert list(result) == ["suspended", "function_name", "args", "snapshot", "stdout", "trace"]
    assert result["suspended"] is True
    assert result["function_name"] == "fetch"
    assert result["args"] == ["a", 2]
    assert isinstance(result["snapshot"], CorvaneSnapshot)
    execute = result["trace"]["children"][2]
    assert execute["name"] == "execute" and execute["status"] == "ok"
    assert execute["attributes"] == {"corvane.suspended_on": "fetch", "corvane.args_count": "2"}
    assert list(execute["attributes"]) == ["corvane.suspended_on", "corvane.args_count"]
    assert result["snapshot"].resume(40) == {"output": 41, "stdout": ""}


def test_resume_results_never_carry_a_trace():
    snapshot = start("fetch(1); fetch(2); 3")["snapshot"]
    again = snapshot.resume(None)
    assert list(again) == ["suspended", "function_name", "args", "snapshot", "stdout"]
    assert again["args"] == [2]
    assert list(again["snapshot"].resume(None)) == ["output", "stdout"]


@pytest.mark.parametrize(
    "code, args",
    [
        ("fetch()", []),
        ("fetch(...[1, 2], 3)", [1, 2, 3]),
        ("const xs = []; fetch(...xs)", []),
        ("const xs = [1, 2]; fetch(0, ...xs, ...'ab')", [0, 1, 2, "a", "b"]),
        ("fetch(undefined, null, {a: [1]})", [None, None, {"a": [1]}]),
        ("const f = () => 1; fetch(f, Math.max)", ["<function>", "<function>"]),
    ],
)
def test_arguments_arrive_in_call_order_with_spreads_expanded(code, args):
    result = start(code)
    assert result["args"] == args
    assert result["trace"]["children"][2]["attributes"]["corvane.args_count"] == str(len(args))


def test_try_block_stays_active_across_the_suspension():
    code = 'let r = "none"; try { const v = fetch(1); throw "got " + v } catch (e) { r = e } r'
    assert start(code)["snapshot"].resume(5)["output"] == "runtime error: got 5"


def test_an_error_thrown_after_the_resume_reaches_the_host():
    snapshot = start('const v = fetch(); throw "bad " + v')["snapshot"]
    assert error_of(snapshot.resume, 1) == "runtime error: bad 1"


def test_two_calls_in_sequence_and_the_second_snapshot_holds_the_first_answer():
    code = "let total = 0; total += fetch(1); total += fetch(2); total"
    first = start(code)
    second = first["snapshot"].resume(10)
    assert second["args"] == [2]
    assert second["snapshot"].resume(5)["output"] == 15
    assert CorvaneSnapshot.load(second["snapshot"].dump()).resume(7)["output"] == 17


def test_the_same_snapshot_resumes_independently_with_different_values():
    snapshot = start("let seen = [1]; const n = seen.push(fetch()); seen = seen.concat([fetch()]); seen")["snapshot"]
    before = snapshot.dump()
    a = snapshot.resume("a")
    b = snapshot.resume("b")
    assert a["args"] == [] and b["args"] == []
    assert a["snapshot"].resume("x")["output"] == [1, "x"]
    assert b["snapshot"].resume("y")["output"] == [1, "y"]
    assert snapshot.dump() == before  # resuming never changes the snapshot
    assert snapshot.resume("c")["snapshot"].resume("z")["output"] == [1, "z"]


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, ["null", True]),
        (True, ["boolean", False]),
        (2**63 - 1, ["number", False]),
        (2.5, ["number", False]),
        ("", ["string", False]),
        ({"a": [1, 2.5, "x"]}, ["object", False]),
        ([], ["object", False]),
    ],
)
def test_returned_values_arrive_converted(value, expected):
    snapshot = start("const r = fetch(); [typeof r, r === null]")["snapshot"]
    assert snapshot.resume(value)["output"] == expected
    assert start("fetch()")["snapshot"].resume(value)["output"] == value


@pytest.mark.parametrize(
    "value, exception, text",
    [
        ((1, 2), RuntimeError, "cannot convert Python type 'tuple' to Corvane value"),
        ({1: "x"}, TypeError, None),
        (2**63, OverflowError, None),
        ([b"x"], RuntimeError, "cannot convert Python type 'bytes' to Corvane value"),
    ],
)
def test_unconvertible_return_values_are_refused_before_running(value, exception, text):
    snapshot = start("fetch()")["snapshot"]
    with pytest.raises(exception) as info:
        snapshot.resume(value)
    if text:
        assert str(info.value) == text
    assert snapshot.resume(1)["output"] == 1  # the snapshot is unchanged


def test_globals_survive_and_the_builtin_namespaces_are_fresh():
    code = "counter = 41; const r = fetch(); [counter + r, Math.max(1, 2), JSON.stringify([r])]"
    assert start(code)["snapshot"].resume(1)["output"] == [42, 2, "[1]"]
    # An input that shadows a builtin namespace is not carried across the suspension.
    code = "const before = typeof Math; fetch(); [before, typeof Math.max]"
    assert start(code, inputs={"Math": 5})["snapshot"].resume(0)["output"] == ["number", "function"]


def test_each_resumed_stretch_gets_a_fresh_allocation_budget():
    code = "let s = 0; for (let i = 0; i < 300; i++) s += i; fetch(); for (let i = 0; i < 300; i++) s += i; s"
    with pytest.raises(RuntimeError, match="allocation limit exceeded"):
        start(code.replace("fetch();", ""), max_allocations=4000)
    result = start(code, max_allocations=4000)
    assert result["snapshot"].resume(0)["output"] == 2 * sum(range(300))


def test_each_resumed_stretch_gets_the_time_limit_afresh():
    code = "fetch(); while (true) {}"
    snapshot = start(code, time_limit_ms=30, max_allocations=10**12)["snapshot"]
    assert error_of(snapshot.resume, 0) == "execution time limit exceeded"


def test_the_stack_depth_limit_holds_across_suspensions():
    # Each level suspends once; the frames restored from a snapshot still count toward the
    # limit, so suspending cannot be used to nest deeper than max_stack_depth.
    code = "function down(n) { fetch(n); return n >= 10 ? n : down(n + 1) } down(1)"
    with pytest.raises(RuntimeError, match=r"^stack overflow \(depth 4\)$"):
        drive(code, lambda name, args: 0, max_stack_depth=3)
    result, calls, _ = drive(code, lambda name, args: 0, max_stack_depth=10)
    assert result["output"] == 10 and len(calls) == 10


# ---- where a host call cannot suspend ----


@pytest.mark.parametrize(
    "code, message",
    [
        ("[1].map(x => fetch(x))", "runtime error: cannot suspend inside array callback"),
        ("[1].forEach(x => { fetch(x) })", "runtime error: cannot suspend inside array callback"),
        ("[2, 1].sort((a, b) => fetch(a))", "runtime error: cannot suspend inside array callback"),
    ],
)
def test_callbacks_run_by_builtins_cannot_suspend(code, message):
    assert error_of(start, code) == message


def test_a_live_generator_cannot_be_captured():
    code = "function* g() { yield 1 } const it = g(); fetch(1)"
    text = error_of(start, code)
    assert text.startswith("snapshot error: capture failed: ")
    # ... and the failure is the call's error, which a try block catches.
    code = 'function* g() { yield 1 } const it = g(); let r = "no"; try { fetch(1) } catch (e) { r = e } r'
    assert start(code)["output"].startswith("snapshot error: capture failed: ")


# ---- method values, receivers, spreads and constructors across a suspension ----

SOUND_CASES = [
    # a builtin method value waits on the operand stack during the call
    ('console.log(await getWeather("Paris")); 1', {"getWeather": lambda c: c + ": sunny"}, 1,
     "Paris: sunny\n"),
    ("let all = []; for (let i = 0; i < 3; i++) { all = all.concat(await fetchPage(i)); } all",
     {"fetchPage": lambda i: [i, i * 10]}, [0, 0, 1, 10, 2, 20], ""),
    ('const a = "x"; const b = "yy"; Math.max(await score(a), await score(b))',
     {"score": len}, 2, ""),
    ("const max = Math.max; tool(); max(1, 2)", {"tool": lambda: None}, 2, ""),
    ('const up = "abc".toUpperCase; tool(); const log = console.log; tool(); log("hi"); 3',
     {"tool": lambda: None}, 3, "hi\n"),
    # a user method call whose receiver is written back after the call returns
    ("const acc = { n: 1, add(x) { this.n = this.n + x; } }; acc.add(tool(2)); acc.add(tool(3)); acc.n",
     {"tool": lambda x: x * 10}, 51, ""),
    ("let box = { items: [], put(x) { this.items = this.items.concat([x]); return this.items.length } };"
     "const k = box.put(await tool(1)); [k, box.put(await tool(2)), box.items]",
     {"tool": lambda x: "v" + str(x)}, [1, 2, ["v1", "v2"]], ""),
    ("class Stack { constructor() { this.xs = []; } push(v) { this.xs = [...this.xs, v]; }"
     " fill(n) { for (let i = 0; i < n; i++) this.push(tool(i)); } }"
     "const s = new Stack(); s.fill(3); s.xs",
     {"tool": lambda i: i * i}, [0, 1, 4], ""),
    # spread lists around the call
    ("const xs = [1, 2]; const ys = [5]; [...xs, tool(), ...ys]", {"tool": lambda: 3}, [1, 2, 3, 5], ""),
    ("function f(...a) { return a } const xs = [1]; f(...xs, tool(), ...xs)", {"tool": lambda: 2},
     [1, 2, 1], ""),
    ("const o = { a: 1 }; const r = { ...o, b: tool(), ...{ c: 3 } }; r", {"tool": lambda: 2},
     {"a": 1, "b": 2, "c": 3}, ""),
    ("Math.max(...[1, 2], tool(), ...[3])", {"tool": lambda: 9}, 9, ""),
    # constructors, including the parent found through the class whose constructor runs
    ("class P { constructor(v) { this.v = v; } } class C extends P { constructor() { const x = tool();"
     " super(x); this.w = tool(); } } class D extends P { constructor() { super(0) } } const c = new C();"
     " [c.v, c.w, c.__class__]",
     {"tool": lambda: 7}, [7, 7, "C"], ""),
    ("class A { constructor() { this.a = tool('a'); } } class B extends A { constructor() { super();"
     " this.b = tool('b'); } } const b = new B(); [b.a, b.b]",
     {"tool": lambda s: s.upper()}, ["A", "B"], ""),
    # async map callbacks keep their iteration on the machine's own stack
    ("const ids = [1, 2, 3]; await Promise.all(ids.map(async id => await fetchThing(id)))",
     {"fetchThing": lambda i: {"id": i}}, [{"id": 1}, {"id": 2}, {"id": 3}], ""),
]


@pytest.mark.parametrize("through_bytes", [False, True], ids=["memory", "bytes"])
@pytest.mark.parametrize("code, tools, output, stdout", SOUND_CASES)
def test_resumes_exactly_as_if_the_call_had_returned(code, tools, output, stdout, through_bytes):
    result, calls, printed = drive(code, lambda name, args: tools[name](*args), externals=tools,
                                   through_bytes=through_bytes)
    assert calls, "the program never suspended"
    assert result["output"] == output
    assert printed == stdout


# ---- console output of resumed stretches ----


def test_each_result_carries_the_output_of_its_own_stretch():
    code = 'console.log("before"); const a = fetch(1); console.log("got", a); fetch(2); console.log("end"); 0'
    first = start(code)
    assert first["stdout"] == "before\n"
    second = first["snapshot"].resume("x")
    assert second["stdout"] == "got x\n"
    assert second["snapshot"].resume(0) == {"output": 0, "stdout": "end\n"}
    # Resuming the same snapshot again prints the same stretch again, not the whole history.
    assert first["snapshot"].resume("y")["stdout"] == "got y\n"
    loaded = CorvaneSnapshot.load(first["snapshot"].dump())
    assert loaded.resume("z")["stdout"] == "got z\n"


def test_a_silent_stretch_has_empty_output():
    snapshot = start('console.log("a"); fetch(); 5')["snapshot"]
    assert snapshot.resume(0) == {"output": 5, "stdout": ""}


# ---- the CorvaneSnapshot surface ----


def test_snapshot_methods_signatures_and_docstrings():
    assert CorvaneSnapshot.dump.__text_signature__ == "($self)"
    assert CorvaneSnapshot.dump.__doc__ == "Serialize the snapshot to bytes."
    assert CorvaneSnapshot.load.__text_signature__ == "(bytes)"
    assert CorvaneSnapshot.load.__doc__ == "Deserialize a snapshot from bytes."
    assert CorvaneSnapshot.resume.__text_signature__ == "($self, return_value)"
    assert CorvaneSnapshot.resume.__doc__ == RESUME_DOC
    assert str(inspect.signature(CorvaneSnapshot.load)) == "(bytes)"
    assert str(inspect.signature(CorvaneSnapshot.resume)) == "(self, /, return_value)"
    assert isinstance(inspect.getattr_static(CorvaneSnapshot, "load"), staticmethod)
    assert not CorvaneSnapshot.__doc__


def test_dump_is_the_length_prefixed_state_and_is_stable():
    snapshot = start("fetch(1)")["snapshot"]
    data = snapshot.dump()
    assert isinstance(data, bytes) and data == snapshot.dump()
    length, shift, i = 0, 0, 0
    while True:
        length |= (data[i] & 0x7F) << shift
        shift += 7
        i += 1
        if data[i - 1] < 0x80:
            break
    assert length == len(data) - i


@pytest.mark.parametrize("convert", [bytes, bytearray, list, tuple, lambda d: memoryview(d)],
                         ids=["bytes", "bytearray", "list", "tuple", "memoryview"])
def test_load_accepts_bytes_bytearray_and_sequences_of_ints(convert):
    data = start("fetch(1) + 1")["snapshot"].dump()
    assert CorvaneSnapshot.load(convert(data)).resume(1)["output"] == 2
    assert CorvaneSnapshot.load(bytes=convert(data)).resume(return_value=2)["output"] == 3


def test_load_ignores_bytes_after_the_declared_length():
    data = start("fetch(1) + 1")["snapshot"].dump()
    assert CorvaneSnapshot.load(data + b"\xff\x00 trailing").resume(1)["output"] == 2


@pytest.mark.parametrize(
    "argument, exception",
    [
        ("abc", TypeError),
        (5, TypeError),
        (None, TypeError),
        ({1, 2}, TypeError),
        ([1, "a"], TypeError),
        ([1.0], TypeError),
        ([256], OverflowError),
        ([-1], OverflowError),
        ([2**70], OverflowError),
    ],
)
def test_load_refuses_what_is_not_a_sequence_of_bytes(argument, exception):
    with pytest.raises(exception, match="bytes"):
        CorvaneSnapshot.load(argument)


def test_load_and_resume_of_empty_data():
    assert error_of(CorvaneSnapshot.load, b"") == "snapshot error: load failed: " + END_OF_BUFFER
    assert error_of(CorvaneSnapshot.load, b"\x05abc") == "snapshot error: load failed: " + END_OF_BUFFER
    empty = CorvaneSnapshot.load(b"\x00")
    assert empty.dump() == b"\x00"
    assert error_of(empty.resume, 1) == "snapshot error: resume decode failed: " + END_OF_BUFFER


def test_load_of_an_endless_length_is_refused():
    assert error_of(CorvaneSnapshot.load, b"\xff" * 11).startswith("snapshot error: load failed: ")


def test_methods_take_their_arguments_by_position_or_keyword_only_once():
    snapshot = start("fetch()")["snapshot"]
    with pytest.raises(TypeError):
        snapshot.resume()
    with pytest.raises(TypeError):
        snapshot.resume(1, 2)
    with pytest.raises(TypeError):
        snapshot.resume(value=1)
    with pytest.raises(TypeError):
        snapshot.dump(1)
    with pytest.raises(TypeError):
        CorvaneSnapshot.load()


def test_a_dumped_run_continues_in_a_fresh_process(tmp_path):
    code = 'let notes = ["start"]; for (const c of ["a", "b"]) { notes = notes.concat([await ask(c)]); } notes.join("-")'
    result = start(code, externals=["ask"])
    path = tmp_path / "run.snapshot"
    path.write_bytes(result["snapshot"].dump())
    script = textwrap.dedent(
        f"""
        from corvane import CorvaneSnapshot
        r = CorvaneSnapshot.load(open({str(path)!r}, "rb").read()).resume("A")
        print(r["function_name"], r["args"])
        print(r["snapshot"].resume("B")["output"])
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ask ['b']\nstart-A-B\n"


# ---- snapshot size follows the live data, not the ways of reaching it ----


def functions_program(n):
    helpers = "\n".join(f"function f{i}(x) {{ return x + {i} }}" for i in range(n))
    return helpers + "\nconst r = fetch(1);\nf0(r)"


def doubling_program(n):
    return "let a = [1];\n" + "a = [a, a];\n" * n + "fetch(1); a[0][0].length"


@pytest.mark.parametrize("make", [functions_program, doubling_program])
def test_snapshot_size_is_linear_in_the_live_data(make):
    # Every closure captures every variable in scope, so the capture lists of n functions
    # hold n * n entries; what must not happen is a cell written out once per path to it.
    small = len(start(make(20))["snapshot"].dump())
    large = len(start(make(40))["snapshot"].dump())
    assert large < 5 * small, (small, large)
    assert large < 32 * 1024


def test_shared_cells_come_back_shared_and_correct():
    code = "let a = [1];\n" + "a = [a, a];\n" * 30 + "fetch(1);\nlet d = 0; let x = a; while (Array.isArray(x)) { x = x[1]; d++; } d"
    result, _, _ = drive(code, lambda n, a: 0, through_bytes=True)
    assert result["output"] == 31
    code = functions_program(40) + " + f39(1)"
    result, _, _ = drive(code, lambda n, a: 0, through_bytes=True)
    assert result["output"] == 0 + 40


# ---- untrusted bytes ----

FUZZ_SEEDS = [
    'let xs = [1, "two", {three: 3.5}]; const r = fetch(xs.length); xs.concat([r])',
    "function f(n) { try { return fetch(n) * 2 } catch (e) { return e } } let t = 0; for (let i = 0; i < 2; i++) t += f(i); t",
    "class A { constructor(v) { this.v = v } get() { return this.v } } const a = new A(fetch()); a.get()",
    "const m = Math.max; const o = { k: [1, 2] }; const n = o.k.push(fetch(...o.k)); m(...o.k, n)",
]


def fuzz_variants(data, rng):
    n = len(data)
    for cut in sorted(set([0, 1, 2, n // 3, n // 2, n - 2, n - 1] + [rng.randrange(n) for _ in range(20)])):
        yield data[:cut]
    for _ in range(80):
        flipped = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            flipped[rng.randrange(1, n)] ^= 1 << rng.randrange(8)
        yield bytes(flipped)
    for _ in range(20):
        a, b = sorted(rng.randrange(1, n) for _ in range(2))
        yield data[:a] + data[b:]


def test_damaged_snapshots_end_in_a_result_or_a_clean_error():
    # Runs in a child process so that a crash shows as a failure instead of ending the suite.
    script = textwrap.dedent(
        f"""
        import random
        from corvane import Corvane, CorvaneSnapshot
        seeds = {FUZZ_SEEDS!r}
        rng = random.Random(9)
        outcomes = {{"ok": 0, "error": 0}}
        for code in seeds:
            data = Corvane(code, external_functions=["fetch"], time_limit_ms=50).run()["snapshot"].dump()
            for variant in fuzz_variants(data, rng):
                try:
                    r = CorvaneSnapshot.load(variant).resume(1)
                    for _ in range(5):  # a damaged loop may call the host for ever
                        if "suspended" not in r:
                            break
                        r = r["snapshot"].resume(1)
                    outcomes["ok"] += 1
                except RuntimeError as e:
                    assert str(e), "an error without a text"
                    outcomes["error"] += 1
        print(outcomes["ok"], outcomes["error"])
        """
    )
    script = inspect.getsource(fuzz_variants) + script
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    ok, errors = map(int, done.stdout.split())
    assert ok + errors >= 4 * 120 and errors > 0
