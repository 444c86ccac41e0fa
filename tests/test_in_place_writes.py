"""Writes that the machine carries out in place (appending to a text held by one variable,
element writes through `o.a[i]` and `this.items[i]`) behave exactly like the copying
writes they replace: the same results and the same allocation counts."""
import pytest

from helpers import drive, error_text, output

# (program, smallest max_allocations that lets it complete, its result)
COUNTED = [
    ("let s = 0; for (let i = 0; i < 50; i++) { s = (s * 31 + i % 7) % 1009; "
     "if ((i & 1) === 1) { s += 1 } } s", 1156, 996),
    ('let s = ""; for (let i = 0; i < 40; i++) { s += "x" + i } s.length', 487, 110),
    ('let s = ""; for (let i = 0; i < 40; i++) { s += `${i % 10}${i % 7 === 0 ? "!" : ","}` } '
     "s.length", 767, 80),
    ("let o = { a: [] }; for (let i = 0; i < 30; i++) { o.a[i] = i } o.a.length", 432, 30),
    ("class Box { items: number[]; constructor() { this.items = [] } "
     "fill(n: number) { for (let i = 0; i < n; i++) { this.items[i] = i } } } "
     "const b = new Box(); b.fill(30); b.items.length", 445, 30),
    ('let o = {}; for (let i = 0; i < 30; i++) { o["k" + i] = i } Object.keys(o).length', 401, 30),
    ("class Bag { items: number[]; constructor() { this.items = [] } "
     "add(v: number) { this.items[this.items.length] = v } } "
     "const b = new Bag(); for (let i = 0; i < 30; i++) { b.add(i) } b.items.length", 650, 30),
    ("function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(10)", 1593, 55),
    ("let a = 1; let b = 2; const f = (x) => x + a + b; let s = 0; "
     "for (let i = 0; i < 20; i++) { s = f(s) } s", 310, 60),
    ("class Log { text: string; constructor() { this.text = '' } "
     "add(n: number) { for (let i = 0; i < n; i++) { this.text += 'ab' } } } "
     "const l = new Log(); l.add(20); l.text.length", 284, 40),
]


@pytest.mark.parametrize("code,limit,result", COUNTED)
def test_allocation_counts_are_those_of_copying_writes(code, limit, result):
    assert output(code, max_allocations=limit) == result
    assert error_text(code, max_allocations=limit - 1) == "allocation limit exceeded"


@pytest.mark.parametrize(
    "code,expected",
    [
        # The old text stays with every other holder.
        ('let a = "ab"; let b = a; b += "c"; [a, b]', ["ab", "abc"]),
        ('let s = "x"; const keep = [s]; s += "y"; s += "z"; [keep[0], s]', ["x", "xyz"]),
        ('let s = "q"; const o = { s }; s += "r"; [o.s, s]', ["q", "qr"]),
        ('let s = "ab"; s += s; s += s; s', "abababab"),
        ('let s = "k"; const m = {}; m[s] = 1; s += "2"; [Object.keys(m), s]', [["k"], "k2"]),
        ('let s = ""; let t = ""; for (let i = 0; i < 3; i++) { s += i; t = s } [s, t]',
         ["012", "012"]),
        # Appending numbers, booleans, arrays and objects uses their text forms.
        ('let s = "n"; s += 1.5; s += true; s += [1, 2]; s += {}; s += null; s',
         "n1.5true1,2[object Object]null"),
        # A text used as an object key before the append still finds its entry.
        ('let k = "a"; const o = { ab: 1 }; k += "b"; [o[k], k]', [1, "ab"]),
        # The inner array stays with every other holder of the outer object.
        ("let o = { a: [1] }; const p = o; o.a[1] = 2; [p.a, o.a]", [[1], [1, 2]]),
        ("let o = { a: [1] }; const inner = o.a; o.a[0] = 9; [inner, o.a]", [[1], [9]]),
        ("class C { items: number[]; constructor() { this.items = [0] } "
         "set(i: number) { this.items[i] = i; return this.items } } "
         "const c = new C(); const before = c.items; c.set(1); c.set(2); [before, c.items]",
         [[0], [0, 1, 2]]),
        ('let o = { s: "a" }; const t = o.s; o.s += "b"; [t, o.s]', ["a", "ab"]),
        # A function writes into its own installed copy; the top-level variable keeps its own.
        ("let g = { a: [] }; function put(i) { g.a[i] = i; return g.a } [put(0), put(1), g.a]",
         [[0], [0, 1], []]),
    ],
)
def test_in_place_writes_keep_copy_semantics(code, expected):
    assert output(code) == expected


def test_closure_reinstalls_captures_after_a_generator_key_was_removed():
    # A local named like a generator's machine key is captured and installed as a global;
    # the generator stored and removed under that key takes the global away; the next
    # call installs the capture again.
    code = """
    function* g() { yield 1 }
    let __gen_0 = 5;
    const f = () => __gen_0;
    const first = f();
    const it = g();
    const step = it.next().value;
    const done = it.next().done;
    [first, step, done, f()]
    """
    assert output(code) == [5, 1, True, 5]


# A method called on a variable writes into `this` in place while nothing else can look at
# that variable; wherever something can (a catch in its frame or below, a host call and its
# snapshot), the variable still holds the receiver from before the call.
BAG = (
    "class Bag { items: number[]; constructor() { this.items = [] } "
    "add(v: number) { this.items[this.items.length] = v } "
    "twice(v: number) { this.add(v); this.add(v) } } "
)
THROWER = (
    "class C { n: number; constructor() { this.n = 0 } "
    "bump() { this.n = 5; throw 'stop' } } "
)


@pytest.mark.parametrize(
    "code,expected",
    [
        (BAG + "const b = new Bag(); for (let i = 0; i < 4; i++) { b.add(i) } b.items", [0, 1, 2, 3]),
        (BAG + "function fill() { const b = new Bag(); for (let i = 0; i < 3; i++) { b.twice(i) } "
         "return b.items } fill()", [0, 0, 1, 1, 2, 2]),
        (BAG + "const b = new Bag(); const keep = b; b.add(1); [keep.items, b.items]", [[], [1]]),
        (THROWER + "const c = new C(); let e = ''; try { c.bump() } catch (x) { e = x } [e, c.n]",
         ["runtime error: stop", 0]),
        (THROWER + "function run(c: C) { c.bump() } const c = new C(); "
         "try { run(c) } catch (x) {} c.n", 0),
        ("class K { n: number; constructor() { this.n = 0 } "
         "outer() { try { this.inner() } catch (x) { return this.n } } "
         "inner() { this.n = 5; throw 'x' } } new K().outer()", 0),
        ("class K { n: number; constructor() { this.n = 0 } "
         "outer() { this.inner(); this.inner(); return this.n } "
         "inner() { this.n = this.n + 1 } } new K().outer()", 2),
    ],
)
def test_method_receivers_keep_copy_semantics(code, expected):
    assert output(code) == expected


@pytest.mark.parametrize("through_bytes", [False, True])
def test_method_with_a_host_call_writes_its_receiver_back(through_bytes):
    code = (
        "class C { n: number; constructor() { this.n = 0 } "
        "bump() { this.n = this.n + fetch(this.n) } } "
        "function run() { const c = new C(); c.bump(); c.bump(); return c.n } run()"
    )
    result, calls, _ = drive(code, lambda name, args: args[0] + 10, through_bytes=through_bytes)
    assert result["output"] == 30
    assert calls == [("fetch", [0]), ("fetch", [10])]
