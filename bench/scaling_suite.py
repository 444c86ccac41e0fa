"""Scaling benchmark: cost per element of the language-level loops that build a value.

Each row runs one program at 10,000, 100,000 and 1,000,000 elements and prints the time
per element. A linear implementation keeps the figure flat as the size grows; a row that
clones or copies its whole value at every step grows tenfold per size and is cut off once
one size takes longer than a few seconds.

    python bench/scaling_suite.py            # all rows
    python bench/scaling_suite.py "o.a"      # rows whose name contains "o.a"
"""
import sys
import time

import corvane

# The memory limit is raised too: a million-key object outgrows the default 32 MiB.
LIMITS = dict(time_limit_ms=600_000, max_allocations=10**13, max_stack_depth=10_000,
              memory_limit_bytes=1 << 31)
SIZES = (10_000, 100_000, 1_000_000)
BUDGET_S = 4.0  # a size slower than this stops the row

ROWS = {
    "s += x": 'let s = ""; for (let i = 0; i < {n}; i++) {{ s += "x" }} s.length',
    "xs[xs.length] = v": (
        "let xs = []; for (let i = 0; i < {n}; i++) {{ xs[xs.length] = i }} xs.length"
    ),
    "o.a[i] = v": "let o = {{ a: [] }}; for (let i = 0; i < {n}; i++) {{ o.a[i] = i }} o.a.length",
    "this.items[i] = v": (
        "class Box {{ items: number[]; constructor() {{ this.items = [] }} "
        "fill(n: number) {{ for (let i = 0; i < n; i++) {{ this.items[i] = i }} }} }} "
        "const b = new Box(); b.fill({n}); b.items.length"
    ),
    "b.add(v), this.items": (
        "class Bag {{ items: number[]; constructor() {{ this.items = [] }} "
        "add(v: number) {{ this.items[this.items.length] = v }} }} "
        "const b = new Bag(); for (let i = 0; i < {n}; i++) {{ b.add(i) }} b.items.length"
    ),
    "o[key] = v": (
        'let o = {{}}; for (let i = 0; i < {n}; i++) {{ o["k" + i] = i }} Object.keys(o).length'
    ),
}


def run_once(code, n):
    program = corvane.Corvane(code.format(n=n), **LIMITS)
    started = time.perf_counter()
    result = program.run()
    elapsed = time.perf_counter() - started
    if result["output"] != n:
        raise SystemExit(f"unexpected result {result['output']!r} for n={n}")
    return elapsed


def main(selected):
    header = "".join(f"{n:>14,}" for n in SIZES)
    print(f"{'ns per element':22}{header}")
    for name, code in ROWS.items():
        if selected and not any(s in name for s in selected):
            continue
        cells = []
        for n in SIZES:
            elapsed = run_once(code, n)
            cells.append(elapsed / n * 1e9)
            if elapsed > BUDGET_S:  # the next size is ten times as large
                break
        cells = (cells + [None] * len(SIZES))[: len(SIZES)]
        text = "".join(f"{c:>14.1f}" if c is not None else f"{'(skipped)':>14}" for c in cells)
        print(f"{name:22}{text}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
