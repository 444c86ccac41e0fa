"""Closure benchmark: the cost of creating and of calling a closure with many variables
in scope.

Each row runs with 0, 100, 1,000 and 10,000 other top-level variables. A closure captures every
variable in scope; calling one makes each captured name a global unless it already is one.
The captured lists are shared in parts between closures, so both should cost the same
whatever the number of variables in scope. The figures are microseconds per closure
created or per call. The memory limit is lifted: each closure made in the loop captures
the previous one, so the loop keeps all of them alive.

    python bench/closure_scope_suite.py

The same programs run under callgrind (instruction counts, independent of machine load)
through bench/closure_scope_bench.cpp.
"""
import sys

import corvane

from timing import best_of

LIMITS = dict(time_limit_ms=600_000, max_allocations=10**13, max_stack_depth=10_000,
              memory_limit_bytes=2**36)
N = 20_000
SCOPES = (0, 100, 1000, 10_000)

ROWS = {
    "call f(x) (one closure)": (
        "{decls} const f = (x) => x + 1; let s = 0; "
        "for (let i = 0; i < {n}; i++) {{ s = f(s) }} s"
    ),
    "create a closure": (
        "{decls} let made = 0; "
        "for (let i = 0; i < {n}; i++) {{ const f = (x) => x + i; made++ }} made"
    ),
    "create and call": (
        "{decls} let s = 0; "
        "for (let i = 0; i < {n}; i++) {{ const f = (x) => x + 1; s = f(s) }} s"
    ),
}


def main(selected):
    header = "".join(f"{f'{k} vars':>14}" for k in SCOPES)
    print(f"{'us per closure/call':26}{header}")
    for name, code in ROWS.items():
        if selected and not any(s in name for s in selected):
            continue
        cells = []
        for k in SCOPES:
            decls = " ".join(f"let v{j} = {j};" for j in range(k))
            program = corvane.Corvane(code.format(decls=decls, n=N), **LIMITS)
            result = program.run()
            if result["output"] != N:
                raise SystemExit(f"unexpected result {result['output']!r} in {name!r}")
            cells.append(best_of(program.run) / N * 1e6)
        print(f"{name:26}" + "".join(f"{c:>14.2f}" for c in cells), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
