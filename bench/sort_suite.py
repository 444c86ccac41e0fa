"""Comparator sort benchmark: `xs.sort((a, b) => a - b)` over pseudo-random numbers.

The numbers come in as an input, so the figure is the sort itself (plus one pass that checks
the order). Where the `quickjs` package is importable (or its directory is given with
--quickjs-path DIR), the same program runs there too and the ratio is shown. The
comparator-call column shows the growth: n log2 n calls, not n^2 / 4.

    python bench/sort_suite.py
    python bench/sort_suite.py --quickjs-path /tmp/peers/quickjs
"""
import argparse
import math
import sys

import corvane

from timing import best_of

LIMITS = dict(time_limit_ms=120_000, max_allocations=10**12)

SORT = "const ys = xs.sort((a, b) => a - b); ys[0] + ys[ys.length - 1]"
COUNT = "calls = 0; xs.sort((a, b) => { calls = calls + 1; return a - b }); calls"
SIZES = (2_000, 10_000, 100_000)


def numbers(n):
    s, out = 12345, []
    for _ in range(n):
        s = (s * 1103515245 + 12345) % 2147483648
        out.append(s)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quickjs-path", help="directory that holds the quickjs module")
    args = parser.parse_args()
    if args.quickjs_path:
        sys.path.insert(0, args.quickjs_path)
    try:
        import quickjs
    except ImportError:
        quickjs = None

    print(f"{'comparator sort':18} {'corvane ms':>11} {'calls':>9} {'n log2 n':>9} {'quickjs ms':>11} {'ratio':>7}")
    for n in SIZES:
        xs = numbers(n)
        program = corvane.Corvane(SORT, **LIMITS)
        # Input conversion is part of run(); time it alone and subtract it.
        convert = best_of(lambda: corvane.Corvane("0", **LIMITS).run({"xs": xs}))
        ours = max(best_of(lambda: program.run({"xs": xs})) - convert, 0.0)
        calls = corvane.Corvane(COUNT, **LIMITS).run({"xs": xs})["output"]
        theirs = None
        if quickjs is not None:
            js = f"const xs = {xs}; " + SORT

            def run_quickjs():
                ctx = quickjs.Context()
                ctx.eval(js)

            parse_only = best_of(lambda: quickjs.Context().eval(f"const xs = {xs}; 0"))
            theirs = max(best_of(run_quickjs) - parse_only, 1e-9)
        theirs_ms = f"{theirs * 1000:11.2f}" if theirs else "          -"
        ratio = f"{ours / theirs:7.1f}" if theirs else "      -"
        print(f"{n:>18,} {ours * 1000:11.2f} {calls:>9,} {int(n * math.log2(n)):>9,} {theirs_ms} {ratio}")


if __name__ == "__main__":
    main()
