"""Everyday TypeScript forms: each works as TypeScript says, or is refused with a message
that says what to write instead. Never a silently wrong value."""
import pathlib

import pytest

from helpers import error_text, run

from test_language import same

ACCESSORS = (
    "getters and setters are not supported; write a plain method such as getTotal() and call it"
)
REGEXP = (
    "regular expressions are not supported; use the string methods with plain text "
    "(split, indexOf, includes, startsWith, replace, replaceAll)"
)


WORKS_AS_TYPESCRIPT = [
    ("const [first, ...rest] = [1, 2, 3]; rest", [2, 3]),
    ("const { a, ...others } = { a: 1, b: 2 }; others", {"b": 2}),
    ("const [x = 5, y = 6] = [1]; y", 6),
    ("const { p: { q } } = { p: { q: 1 } }; q", 1),
    ("function g([h, ...t]: number[]) { return t } g([1, 2, 3])", [2, 3]),
    ('const k = "id"; ({ [k]: 1, [`${k}2`]: 2 })', {"id": 1, "id2": 2}),
    ("class C { n = 5; items: number[] = []; get() { return this.n } } new C().get()", 5),
    ("class D { constructor(private x: number) {} get() { return this.x } } new D(3).get()", 3),
    (
        "const f = (xs) => { const s = xs.reduce((a, b) => a + b, 0); return xs.map(x => x - s) }; f([1, 3])",
        [-3, -1],
    ),
]


@pytest.mark.parametrize("code, expected", WORKS_AS_TYPESCRIPT)
def test_forms_that_work_as_typescript_says(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


@pytest.mark.parametrize(
    "code, expected",
    [
        ("class E { get v() { return 7 } } new E().v", f"unsupported syntax at 10..30: {ACCESSORS}"),
        ('"a b".split(/\\s/)', f"unsupported syntax at 12..16: {REGEXP}"),
        (
            "const a = [1]; a.push(2); a",
            "runtime error: a.push(2) does not change a: arrays are values here; write a[a.length] = 2",
        ),
    ],
)
def test_forms_that_are_refused_with_what_to_write(code, expected):
    assert error_text(code) == expected


PATTERNS = [
    # Array patterns: rest elements, defaults, holes, nesting.
    ("const [a, ...r] = []; [a, r]", [None, []]),
    ("const [, ...r] = 'abc'; r", ["b", "c"]),
    ("const [a = 1, [b = 2, ...c] = [], ...d] = [undefined, [null, 3, 4], 5]; [a, b, c, d]",
     [1, None, [3, 4], [5]]),
    ("let n = 0; const [a = ++n, b = ++n] = [7]; [a, b, n]", [7, 1, 1]),  # defaults only when needed
    ("const [{ x }, [y]] = [{ x: 1 }, [2]]; [x, y]", [1, 2]),
    # Object patterns: nested keys, defaults under keys, rest in order.
    ("const { p: { q = 4, r: [s] } } = { p: { r: [5] } }; [q, s]", [4, 5]),
    ("const { a: { b } = { b: 9 } } = {}; b", 9),
    ("const { b, ...rest } = { a: 1, b: 2, c: 3 }; [b, rest]", [2, {"a": 1, "c": 3}]),
    ("const { ...all } = { z: 1, y: 2 }; all", {"z": 1, "y": 2}),
    ("const { x: renamed, ...rest } = { x: 1 }; [renamed, rest]", [1, {}]),
    ("const { 0: first, ...rest } = ['a', 'b']; [first, rest]", ["a", {"1": "b"}]),
    # Parameters.
    ("function f({ a, ...o }, [b, ...c] = [8, 9]) { return [a, o, b, c] } f({ a: 1, z: 2 })",
     [1, {"z": 2}, 8, [9]]),
    ("const f = ({ p: { q } = { q: 3 } }) => q; [f({}), f({ p: { q: 4 } })]", [3, 4]),
    # for ... of heads and catch parameters.
    ("let out = []; for (const [k, ...v] of [[1, 2, 3], [4]]) { out = [...out, k, v] } out",
     [1, [2, 3], 4, []]),
    ("let out = []; for (const { id, ...rest } of [{ id: 1, n: 'a' }]) { out = [id, rest] } out",
     [1, {"n": "a"}]),
    ("let r = 0; try { throw 'x' } catch ({ length }) { r = length } r", 16),  # "runtime error: x"
    ("let r = ''; try { throw 'ab' } catch ([c, ...more]) { r = c + more.length } r", "r16"),
]


@pytest.mark.parametrize("code, expected", PATTERNS)
def test_patterns_bind_as_typescript_does(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


@pytest.mark.parametrize(
    "code, expected",
    [
        ("const { a, ...r } = undefined", "type error: Cannot read properties of undefined (reading 'a')"),
        ("const { ...r } = null", "type error: Cannot destructure null"),
        ("const [a, ...r] = 5", "type error: number is not iterable"),
        ("const { [k]: v } = o", "unsupported syntax at 8..14: computed keys in destructuring patterns are "
         "not supported; read the property with obj[key] instead"),
        ("const [a, ...[b]] = xs", "unsupported syntax at 10..16: a rest element in a pattern must be a "
         "plain name (...rest); destructure rest in a separate declaration"),
    ],
)
def test_pattern_failures_are_loud(code, expected):
    assert error_text(code) == expected


COMPUTED_KEYS = [
    ("const k = 'a'; ({ [k + 1]: 1, [k]: 2, b: 3 })", {"a1": 1, "a": 2, "b": 3}),
    ("({ [2 * 3]: 'six', [`t`]: true, [String]: 1 })", {"6": "six", "t": True, "undefined": 1}),
    ("const k = 'm'; const o = { [k](x) { return x * 2 } }; o.m(4)", 8),
    ("let n = 0; const o = { [n++]: n, [n++]: n }; [o, n]", [{"0": 1, "1": 2}, 2]),  # key before value
    ("const k = 'a'; ({ a: 1, [k]: 2 })", {"a": 2}),  # a later key replaces in place
    ("const ks = ['x', 'y']; ({ [ks[0]]: 1, [ks[1]]: 2 })", {"x": 1, "y": 2}),
]


@pytest.mark.parametrize("code, expected", COMPUTED_KEYS)
def test_computed_keys_are_evaluated(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


CLASS_FIELDS = [
    # Fields initialise every instance in order, before the constructor body.
    ("class A { a = 1; b = this.a + 1; constructor() { this.c = this.b + 1 } } const x = new A(); [x.a, x.b, x.c]",
     [1, 2, 3]),
    ("class A { list: number[] = []; add(v) { this.list = [...this.list, v] } } const a = new A(); a.add(1); a.add(2); a.list",
     [1, 2]),
    ("class A { n = 0 } const a = new A(); const b = new A(); a.n = 5; [a.n, b.n]", [5, 0]),
    ("class A { x?: number; y!: string; declare z: number } Object.keys(new A())", ["__class__"]),
    # Parameter properties come first, then fields, so a field may use one.
    ("class P { double = this.v * 2; constructor(public v: number) {} } const p = new P(4); [p.v, p.double]",
     [4, 8]),
    ("class P { constructor(private readonly a: string, protected b = 'd', c?: number) {} } const p = new P('x'); [p.a, p.b, p.c]",
     ["x", "d", None]),
    # Derived classes: fields after super(...), with or without a constructor of their own.
    ("class A { constructor(v) { this.v = v } } class B extends A { w = this.v + 1 } const b = new B(1); [b.v, b.w]",
     [1, 2]),
    ("class A { constructor(v) { this.v = v } } class B extends A { w = 0; constructor() { super(7); this.w = this.v } } new B().w",
     7),
    ("class A { n = 1 } class B extends A { m = this.n + 1 } const b = new B(); [b.n, b.m]", [1, 2]),
    # Static fields are properties of the class value, like static methods.
    ("class S { static count = 3; static label = `n${1 + 1}`; } [S.count, S.label]", [3, "n2"]),
    ("class S { static limits = { max: 10 }; static twice(v) { return v * 2 } } [S.limits.max, S.twice(S.limits.max)]",
     [10, 20]),
    ("const K = class { v = 'e'; static s = 's' }; [new K().v, K.s]", ["e", "s"]),
    ("function make() { class L { items = [1] } return new L().items } make()", [1]),
]


@pytest.mark.parametrize("code, expected", CLASS_FIELDS)
def test_class_fields_initialise_instances(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


def test_derived_class_with_fields_needs_a_super_statement():
    code = "class A {} class B extends A { y = 1; constructor() { if (true) super() } }"
    assert error_text(code) == (
        "unsupported syntax at 38..73: a derived class with fields or parameter properties must "
        "call super(...) as a statement of its constructor body"
    )


IN_PLACE = "arrays are values here; write "


@pytest.mark.parametrize(
    "code, expected",
    [
        ("const xs = [1]; xs.push(v); 0", "xs.push(v) does not change xs: " + IN_PLACE + "xs[xs.length] = v"),
        ("const xs = [1]; xs.push(2, 3); 0", "xs.push(2, 3) does not change xs: " + IN_PLACE + "xs = [...xs, 2, 3]"),
        ("const xs = [1]; xs.unshift(0); 0", "xs.unshift(0) does not change xs: " + IN_PLACE + "xs = [0, ...xs]"),
        ("const xs = [1]; xs.pop(); 0",
         "xs.pop() does not change xs: " + IN_PLACE + "xs = xs.slice(0, -1) (read xs[xs.length - 1] first to keep the element)"),
        ("const xs = [1]; xs.shift(); 0",
         "xs.shift() does not change xs: " + IN_PLACE + "xs = xs.slice(1) (read xs[0] first to keep the element)"),
        ("const xs = [1]; xs.splice(1, 2); 0",
         "xs.splice(1, 2) does not change xs: " + IN_PLACE + "xs = [...xs.slice(0, 1), ...xs.slice(1 + 2)]"),
        ("const xs = [1]; xs.splice(i, 1, 'a'); 0",
         "xs.splice(i, 1, \"a\") does not change xs: " + IN_PLACE + "xs = [...xs.slice(0, i), \"a\", ...xs.slice(i + 1)]"),
        ("const xs = [1]; xs.splice(2); 0", "xs.splice(2) does not change xs: " + IN_PLACE + "xs = xs.slice(0, 2)"),
        ("const xs = [1]; xs.fill(0); 0", "xs.fill(0) does not change xs: " + IN_PLACE + "xs = xs.fill(0)"),
        ("const xs = [1]; xs.reverse(); 0", "xs.reverse() does not change xs: " + IN_PLACE + "xs = xs.reverse()"),
        ("const xs = [1]; xs.sort((a, b) => a - b); 0",
         "xs.sort(...) does not change xs: " + IN_PLACE + "xs = xs.sort(...)"),
        ("const o = { list: [[1]] }; o.list[0].push(o.n); 0",
         "o.list[0].push(o.n) does not change o.list[0]: " + IN_PLACE + "o.list[0][o.list[0].length] = o.n"),
        ("class Q { items = []; add(x) { this.items.push(x) } } new Q().add(1); 0",
         "this.items.push(x) does not change this.items: " + IN_PLACE + "this.items[this.items.length] = x"),
        ("function get() { return [] } get().push(1); 0",
         "push() does not change the array it is called on: arrays are values here; build the new array and "
         "assign it to the variable that holds the array"),
        ("const xs = [1]; xs?.push(...[2]); 0", "xs.push(...) does not change xs: " + IN_PLACE + "xs[xs.length] = value"),
    ],
)
def test_discarded_in_place_array_calls_fail(code, expected):
    # Each call is a statement of its own; the program then ends with `0`.
    assert error_text(code) == "runtime error: " + expected


@pytest.mark.parametrize(
    "code, expected",
    [
        ("let xs = [1]; xs[xs.length] = 2; xs", [1, 2]),
        ("let xs = [1]; xs = [...xs, 2, 3]; xs", [1, 2, 3]),
        ("let xs = [1]; xs = [0, ...xs]; xs", [0, 1]),
        ("let xs = [1, 2, 3]; xs = xs.slice(0, -1); xs", [1, 2]),
        ("let xs = [1, 2, 3]; xs = xs.slice(1); xs", [2, 3]),
        ("let xs = [1, 2, 3, 4]; const i = 1; xs = [...xs.slice(0, i), 'a', ...xs.slice(i + 1)]; xs",
         [1, "a", 3, 4]),
        ("let xs = [1, 2]; xs = xs.fill(0); xs", [0, 0]),
        ("let xs = [1, 2]; xs = xs.reverse(); xs", [2, 1]),
        ("let xs = [2, 1]; xs = xs.sort((a, b) => a - b); xs", [1, 2]),
        ("const o = { list: [[1]], n: 2 }; o.list[0][o.list[0].length] = o.n; o.list", [[1, 2]]),
        ("class Q { items = []; add(x) { this.items[this.items.length] = x } } "
         "const q = new Q(); q.add(1); q.add(2); q.items", [1, 2]),
    ],
)
def test_what_the_messages_suggest_does_what_typescript_does(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


@pytest.mark.parametrize(
    "code, expected",
    [
        # The result is used: the method returns its value and the receiver is unchanged.
        ("const xs = [1, 2]; const n = xs.push(3); [n, xs]", [3, [1, 2]]),
        ("const xs = [3, 1, 2]; const ys = xs.sort((a, b) => a - b); [xs, ys]", [[3, 1, 2], [1, 2, 3]]),
        ("let xs = [1]; xs = [...xs, 2]; xs[xs.length] = 3; xs", [1, 2, 3]),
        ("const xs = [1]; xs.push(2)", 2),  # the program's result is used
        # A user method of the same name keeps working.
        ("class Stack { items = []; push(x) { this.items = [...this.items, x] } } const s = new Stack(); s.push(1); s.push(2); s.items",
         [1, 2]),
        ("const o = { n: 0, push(v) { this.n = this.n + v } }; o.push(2); o.pop?.(); o.n", 2),
        # The error can be caught like any other.
        ("let r = ''; try { const xs = []; xs.pop() } catch (e) { r = e.slice(0, 25) } r",
         "runtime error: xs.pop() d"),
        # A missing receiver still fails as before, not with the array message.
        ("let u; u?.push(1); 'ok'", "ok"),
    ],
)
def test_in_place_methods_whose_result_is_used(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


@pytest.mark.parametrize(
    "code, expected",
    [
        # A closure made before a variable is assigned does not pin it to undefined.
        ("function f(xs) { const g = () => 1; g(); const s = xs.length; return xs.map(x => x + s) } f([1, 2])",
         [3, 4]),
        ("let t; const early = () => 0; t = 5; early(); const late = () => t; late()", 5),
        ("const f = (xs) => { const s = xs.reduce((a, b) => a + b, 0); return xs.map(x => x - s) }; f([1, 3])",
         [-3, -1]),
    ],
)
def test_closures_do_not_capture_unassigned_locals(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


@pytest.mark.parametrize(
    "code, expected",
    [
        ("9223372036854775807", 2**63 - 1),
        ("-9223372036854775807", -(2**63 - 1)),
        ("9007199254740993", 9007199254740993),
        ("0x7fffffffffffffff", 2**63 - 1),
        ("9223372036854775808", 9223372036854775808.0),
        ("18446744073709551615", 18446744073709551615.0),
        ("1e3", 1000),
        ("Math.cbrt(27)", 3.0),
        ("Math.cbrt(-8)", -2.0),
        ("Math.cbrt(1000)", 10.0),
        ("Math.cbrt(0.001)", 0.1),
        ("Math.cbrt(2)", 1.2599210498948732),
        ("Math.cbrt(7)", 1.9129311827723892),
        ("Math.cbrt(1e-300)", 1e-100),
    ],
)
def test_numbers(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


@pytest.mark.parametrize(
    "code, expected",
    [
        ("const id = <T = string,>(x: T) => x; id(1)", 1),
        ("const id = <T extends object = {},>(x: T) => x; id(2)", 2),
        ("const id = <T extends X = Y>(x: T) => x; id(3)", 3),
        ("const pair = <A = number, B = A>(a: A, b: B) => [a, b]; pair(1, 2)", [1, 2]),
    ],
)
def test_generic_arrows_with_defaults_in_tsx_mode(code, expected):
    got = run(code)["output"]
    assert same(got, expected), got


PROGRAMS = pathlib.Path(__file__).parent / "programs"


@pytest.mark.parametrize("name", ["order_report"])
def test_model_style_program_prints_what_node_prints(name):
    source = (PROGRAMS / f"{name}.ts").read_text()
    expected = (PROGRAMS / f"{name}.out").read_text()
    assert run(source)["stdout"] == expected
