"""Start-up benchmark: a whole `Corvane(code).run()` from Python for small programs.

Reports the time per run (best of a few batches of many runs, so the caches are warm) and
the engine's own stages from the run's trace. Where the `quickjs` package is importable,
a fresh `Context()` plus `eval` of the same program is timed too and the ratio is shown.

    python bench/startup_suite.py
"""
import statistics
import time

import corvane

try:
    import quickjs  # optional reference
except ImportError:  # pragma: no cover - optional
    quickjs = None

TYPED = """\
interface Item { name: string; qty: number; price: number }
function lineTotal(item: Item): number { return item.qty * item.price; }
function summarize(items: Item[]): { count: number; total: number } {
  let total: number = 0;
  for (let i: number = 0; i < items.length; i++) total += lineTotal(items[i]);
  return { count: items.length, total: total };
}
const items: Item[] = [{ name: "a", qty: 3, price: 2 }, { name: "b", qty: 2, price: 3 }];
summarize(items).total
"""
TYPED_JS = """\
function lineTotal(item) { return item.qty * item.price; }
function summarize(items) {
  let total = 0;
  for (let i = 0; i < items.length; i++) total += lineTotal(items[i]);
  return { count: items.length, total: total };
}
const items = [{ name: "a", qty: 3, price: 2 }, { name: "b", qty: 2, price: 3 }];
summarize(items).total
"""
SUITE = {"1 + 2": ("1 + 2", "1 + 2"), "typed program": (TYPED, TYPED_JS)}
RUNS = 2000
BATCHES = 5


def per_run(fn):
    """The best time per call of fn over a few batches, in microseconds."""
    best = float("inf")
    for _ in range(BATCHES):
        started = time.perf_counter()
        for _ in range(RUNS):
            fn()
        best = min(best, (time.perf_counter() - started) / RUNS)
    return best * 1e6


def stages(code):
    """Median duration of each traced stage over many runs, in microseconds."""
    children = [corvane.Corvane(code).run()["trace"]["children"] for _ in range(RUNS)]
    names = [child["name"] for child in children[0]]
    return {name: statistics.median(run[i]["duration_us"] for run in children) for i, name in enumerate(names)}


def main():
    for name, (code, js) in SUITE.items():
        corvane.Corvane(code).run()  # warm-up
        mine = per_run(lambda: corvane.Corvane(code).run())
        line = f"{name:16s} corvane {mine:8.2f} us/run"
        if quickjs is not None:
            peer = per_run(lambda: quickjs.Context().eval(js))
            line += f"   quickjs {peer:8.2f} us/run   ratio {mine / peer:5.2f}x"
        print(line)
        print(" " * 17 + "stages (median us): " + ", ".join(f"{k} {v}" for k, v in stages(code).items()))


if __name__ == "__main__":
    main()
