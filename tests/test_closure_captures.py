"""What closures capture, and what calling them makes global.

A closure takes a copy of every variable in scope when it is created and makes each
captured name a global, unless one of that name exists, when it is called. Each program
below is run to its end, answering every host call; at every suspension the snapshot's
bytes are fingerprinted (a snapshot cannot hold a generator, so programs that keep one
in scope are pinned by their values), so the captured lists, the globals present and the machine state
are all pinned as well as the values the closures find. The table covers closures made in
loops, after writes (plain, in place, through a method's receiver), in nested and
recursive functions, inside generators and array callbacks, across host calls, around
try blocks, and in scopes wide enough to span many hundred variables.
"""
import hashlib

import pytest

from corvane import Corvane, CorvaneSnapshot


def wide(n, prefix="v"):
    return "".join(f"let {prefix}{j} = {j}; " for j in range(n))


PROGRAMS = {
    "loop closures keep the first installed value":
        "let fs: any[] = []; for (let i = 0; i < 5; i++) fs[fs.length] = () => i; "
        "fetch(0); fs.map(f => f())",
    "write after creation is not seen":
        "let a = 1; const f = () => a; a = 2; const g = () => a; fetch(0); const r = [f(), g()]; a = 3; "
        "const h = () => a; [r, h(), a]",
    "assignment inside a closure writes the global":
        "let n = 0; const inc = () => { n = n + 1; return n }; inc(); inc(); fetch(n); "
        "const peek = () => n; [n, inc(), peek()]",
    "closure returned from a function":
        "function outer(x: number) { const k = x * 2; const inner = (y: number) => x + y + k; return inner } "
        "const h = outer(5); const h2 = outer(7); fetch(0); [h(1), h2(1)]",
    "undefined locals are not captured":
        "let u: any; let w = 1; const f = () => typeof u; u = 3; const g = () => u; fetch(0); [g(), f(), w]",
    "in-place writes through a member and an index":
        "let o: any = { a: [1, 2] }; const f = () => o.a[0]; o.a[0] = 5; const g = () => o.a[0]; "
        "o.b = 9; const h = () => o.b; fetch(o); [g(), f(), h()]",
    "receiver write-back after a method call":
        "class C { n: number; constructor() { this.n = 0 } inc() { this.n = this.n + 1 } } "
        "let c = new C(); const f = () => c.n; c.inc(); const g = () => c.n; c.inc(); fetch(c.n); "
        "[g(), f(), c.n]",
    "closures capturing closures":
        "let a = 1; const f1 = () => a; const f2 = () => f1() + 1; const f3 = () => f2() + f1(); "
        "a = 10; fetch(0); [f3(), f2(), a]",
    "recursion creates closures at every depth":
        "function rec(d: number): any { const here = d * 10; const f = () => here + d; "
        "if (d === 0) { fetch(d); return [f()] } const rest = rec(d - 1); return [f(), ...rest] } rec(4)",
    "closures made inside array callbacks":
        "const xs = [1, 2, 3]; const ys = xs.map(x => { const y = x * 2; const f = () => x + y; return f() }); "
        "const order = [3, 1, 2].sort((p, q) => { const c = () => p - q; return c() }); "
        "const found = xs.filter(x => { const t = () => x > 1; return t() }); fetch(ys); [ys, order, found]",
    "closures made inside generators":
        "function* gen() { let k = 0; while (k < 3) { const f = () => k * 100; yield f(); k++ } } "
        "let it: any = gen(); const a = it.next().value; const b = it.next().value; const mk = () => b; "
        "const c = it.next().value; const d = it.next().done; [a, b, c, d, mk()]",
    "closures yielded by a generator":
        "let seed = 2; function* makers() { let j = 0; while (j < 3) { const m = (x: number) => x * j + seed; "
        "yield m; j++; seed = seed + 1 } } const ms = [...makers()]; seed = 50; fetch(0); "
        "[ms[0](1), ms[1](1), ms[2](1), seed]",
    "generator created by a closure":
        "let base = 4; const mkgen = function* () { yield base; yield base + 1 }; fetch(0); let it: any = mkgen(); "
        "base = 8; const g = () => base; const first = it.next().value; "
        "[first, g(), it.next().value, base, it.next().done]",
    "closure across host calls and async callbacks":
        "let total = 0; const rs = [1, 2].map(async x => { const f = () => x + total; "
        "const got = await fetch(x); total = total + got; return f() }); const after = () => total; "
        "[rs, total, after()]",
    "try blocks unwinding before a closure":
        "function boom(x: number) { const inner = () => x; if (x > 1) throw 'no'; return inner() } "
        "let out: any[] = []; for (let i = 0; i < 4; i++) { try { out[out.length] = boom(i) } "
        "catch (e) { const g = () => e + i; out[out.length] = g() } } fetch(out); out",
    "closure created before and after a global is installed":
        "let x = 1; const f = () => x; const g = () => { const h = () => x; return h }; "
        "x = 2; const hh = g(); f(); x = 3; fetch(0); [hh(), x, f()]",
    "closures held by objects and arrays":
        "let k = 1; const o: any = { m: () => k }; k = 2; const arr = [() => k, o]; k = 3; fetch(0); "
        "[arr[0](), o.m(), arr[1].m(), k]",
    "class methods and constructors capture the enclosing scope":
        "let unit = 'cm'; class Box { w: number; constructor(w: number) { this.w = w } "
        "show() { return this.w + unit } } unit = 'mm'; const b = new Box(3); fetch(0); [b.show(), unit]",
    "a hundred variables, one changing":
        wide(100) + "let fs: any[] = []; for (let i = 0; i < 3; i++) { v50 = v50 + 1; "
        "fs[i] = () => v50 + v99 + i } fetch(0); [fs[2](), fs[0](), fs[1](), v50]",
    "wide scope with writes at chunk edges":
        wide(140) + "const a = () => v0 + v31 + v32 + v63 + v64 + v139; v31 = 100; v64 = 200; "
        "const b = () => v0 + v31 + v32 + v63 + v64 + v139; v139 = 1; const c = () => v139; "
        "fetch(0); [c(), b(), a()]",
    "very wide scope":
        wide(2100) + "const a = () => v2099 + v5; v2099 = 0; v2050 = -1; const b = () => v2099 + v2050; "
        "fetch(0); [b(), a()]",
    "a thousand variables and a closure per iteration":
        wide(1000) + "let s = 0; for (let i = 0; i < 50; i++) { const f = (x: number) => x + 1 + v999; "
        "s = f(s) } fetch(s); s",
    "wide globals installed and then written":
        wide(80, "g") + "const install = () => g0 + g79; install(); "
        "const w = () => { g5 = 500; g70 = 700 }; w(); const r = () => g5 + g70; fetch(0); [r(), g5, g70]",
    "function declarations at the top level":
        "let m = 3; function times(x: number) { return x * m } m = 4; const t = times; fetch(0); "
        "[times(2), t(2)]",
    "closures in nested functions with locals beyond parameters":
        "function a(p: number) { let q = p + 1; function b(r: number) { let s = r + q; "
        "return () => p + q + r + s } return b(10) } const f = a(1); fetch(0); f()",
    "a global erased by a finished generator":
        "function* one() { yield 1 } const pre = () => 'p'; fetch(0); let it: any = one(); "
        "const f = () => 'x'; it.next(); it.next(); const g = () => f() + pre(); [g(), f(), pre()]",
    "closure stored into its own variable":
        "let f: any = 0; f = () => typeof f; const g = f; fetch(0); [g(), f()]",
}

# For every program: its final output and the SHA-256 of the snapshot bytes at each host
# call, in order.
EXPECTED = {
    'loop closures keep the first installed value': ([5, 5, 5, 5, 5], ['610de1bc935269ea']),
    'write after creation is not seen': ([[1, 1], 1, 3], ['a1c268de8281dffb']),
    'assignment inside a closure writes the global': ([0, 3, 3], ['8ad3fa847e3994f4']),
    'closure returned from a function': ([16, 16], ['08c58c46d6d4ea5a']),
    'undefined locals are not captured': ([3, 'number', 1], ['78148c01485d0db5']),
    'in-place writes through a member and an index': ([5, 5, None], ['7bfe0598bb2ec791']),
    'receiver write-back after a method call': ([1, 1, 2], ['99648f1d13aaaf2d']),
    'closures capturing closures': ([3, 2, 10], ['86a58f6e2c347262']),
    'recursion creates closures at every depth': ([44, 44, 44, 44, 44], ['ac84b72c1e6b47c9']),
    'closures made inside array callbacks': ([[3, 3, 3], [2, 1, 3], []], ['4c7681918f550fd0']),
    'closures made inside generators': ([0, 0, 0, True, 0], []),
    'closures yielded by a generator': ([5, 5, 5, 50], ['b57deee3fbc1393d']),
    'generator created by a closure': ([4, 4, 5, 8, True], ['df806972af3becff']),
    'closure across host calls and async callbacks': ([[2, 4], 0, 3], ['47b7520fe1c821f4', 'a651c87804849084']),
    'try blocks unwinding before a closure': ([0, 0, 'runtime error: no0', 'runtime error: no0'], ['a081667de5d18fca']),
    'closure created before and after a global is installed': ([1, 3, 1], ['46942bb20529d544']),
    'closures held by objects and arrays': ([2, 2, 2, 3], ['ef9cb014ca5e0bc8']),
    'class methods and constructors capture the enclosing scope': (['3cm', 'mm'], ['70f551f103a1e3f3']),
    'a hundred variables, one changing': ([154, 154, 154, 53], ['81d67561a2ee4979']),
    'wide scope with writes at chunk edges': ([1, 396, 396], ['56a2e3cc3e17644b']),
    'very wide scope': ([-1, 5], ['5aa595b69ffffd50']),
    'a thousand variables and a closure per iteration': (50000, ['4aff831a2e273b9f']),
    'wide globals installed and then written': ([1200, 5, 70], ['afd7e9ee16b5fdfe']),
    'function declarations at the top level': ([6, 6], ['e504d506ed9cf865']),
    'closures in nested functions with locals beyond parameters': (25, ['3bb83027323e5334']),
    'a global erased by a finished generator': (['xp', 'x', 'p'], ['13f973f3c8422076']),
    'closure stored into its own variable': (['number', 'number'], ['b4feb44113e63131']),
}


def fingerprints(code):
    result = Corvane(code, external_functions=["fetch"]).run()
    prints = []
    while "suspended" in result:
        data = result["snapshot"].dump()
        prints.append(hashlib.sha256(data).hexdigest()[:16])
        answer = result["args"][0] if result["args"] else None
        result = CorvaneSnapshot.load(data).resume(answer)
    return result["output"], prints


@pytest.mark.parametrize("name", list(PROGRAMS))
def test_captured_values_globals_and_snapshots_are_pinned(name):
    output, prints = fingerprints(PROGRAMS[name])
    assert (output, prints) == EXPECTED[name]


@pytest.mark.parametrize("name", list(PROGRAMS))
def test_resuming_in_memory_gives_the_same_result(name):
    result = Corvane(PROGRAMS[name], external_functions=["fetch"]).run()
    while "suspended" in result:
        result = result["snapshot"].resume(result["args"][0] if result["args"] else None)
    assert result["output"] == EXPECTED[name][0]
