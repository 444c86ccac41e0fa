"""Start-up with cold caches: one whole `Corvane(code).run()` after the caches were flushed.

A host that runs a program now and then finds none of the engine's code or data in the
processor's caches, so a single run costs several times what a loop of runs shows. Before
every timed run this evicts the caches by writing a buffer larger than them, collects
garbage and disables the collector (as a host timing one use would), then times one
complete use: create the engine, run, read the result.

    python bench/startup_cold_suite.py                 # median and minimum per program, in us
    python bench/startup_cold_suite.py --evict-mb 4    # evict the per-core caches only
    python bench/startup_cold_suite.py --once          # one warm-up, one eviction, one run

`--once` is meant for a cache simulator: under
`valgrind --tool=callgrind --cache-sim=yes --collect-atstart=no --toggle-collect=map_next
python bench/startup_cold_suite.py --once` (the cold run is the only one called through map()) the
I1 misses of the collected part count the distinct instruction lines one cold run touches.
"""
import argparse
import gc
import statistics
import time

import corvane

TYPED = """\
interface Item { name: string; qty: number; price: number }
interface Summary { names: string; count: number; total: number }
function lineTotal(item: Item): number {
  return item.qty * item.price;
}
function upper(items: Item[]): string[] {
  const out: string[] = [];
  for (const item of items) {
    out[out.length] = item.name.toUpperCase();
  }
  return out;
}
function summarize(items: Item[]): Summary {
  let total: number = 0;
  for (let i: number = 0; i < items.length; i++) {
    total += lineTotal(items[i]);
  }
  return { names: upper(items).join(","), count: items.length, total: total };
}
const items: Item[] = [
  { name: "apple", qty: 3, price: 1.2 },
  { name: "pear", qty: 2, price: 2.5 },
  { name: "plum", qty: 10, price: 0.9 },
  { name: "fig", qty: 4, price: 5.1 },
];
const s: Summary = summarize(items);
`${s.names}:${s.count}:${Math.round(s.total * 10) / 10}`
"""
SUITE = {"1 + 2": "1 + 2\n", "typed program": TYPED}


def evict(buffer):
    """Writes one byte in every 64-byte line of `buffer`, pushing older lines out of the caches."""
    view = memoryview(buffer)
    view[::64] = bytes(len(range(0, len(buffer), 64)))


def use(code):
    result = corvane.Corvane(code, external_functions=[]).run()
    return result["output"]


def cold_times(code, buffer, reps):
    times = []
    for _ in range(reps):
        evict(buffer)
        gc.collect()
        gc.disable()
        started = time.perf_counter()
        use(code)
        times.append(time.perf_counter() - started)
        gc.enable()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--evict-mb", type=int, default=64)
    parser.add_argument("--reps", type=int, default=200)
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--program", choices=list(SUITE), default=None)
    args = parser.parse_args()
    buffer = bytearray(args.evict_mb << 20)
    suite = {args.program: SUITE[args.program]} if args.program else SUITE
    if args.once:
        for code in suite.values():
            use(code)
            evict(buffer)
            # The cold run alone goes through map(), so a profiler can collect just it.
            list(map(use, [code]))
        return
    for name, code in suite.items():
        use(code)  # warm-up: first-use costs (page faults, lazy binding) are not start-up
        cold = cold_times(code, buffer, args.reps)
        started = time.perf_counter()
        for _ in range(args.reps):
            use(code)
        warm = (time.perf_counter() - started) / args.reps
        print(f"{name:14s} cold median {statistics.median(cold) * 1e6:7.1f} us  "
              f"min {min(cold) * 1e6:7.1f} us   warm {warm * 1e6:6.1f} us/run")


if __name__ == "__main__":
    main()
