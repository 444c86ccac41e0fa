"""Cold start-up of several module builds side by side: one whole `Corvane(code).run()` per
round in worker processes that sleep between rounds, as a host's do.

A use that follows other work finds the engine's code and data out of the caches and the
processor's branch history filled by other code, so its cost moves with whatever else the
machine does; two builds timed minutes apart differ by more than most changes do. Here every
build has its own worker process (a module cannot be loaded twice into one process), and the
workers take turns in a fresh random order every round: each is woken, evicts the caches,
collects garbage, times one use and reports back.

    python bench/startup_ab.py BEFORE_DIR AFTER_DIR          # directories holding a built module
    python bench/startup_ab.py installed build/py-cp311-cp311-linux_x86_64/corvane-python
    python bench/startup_ab.py installed floor               # against a stand-in that does no work

`installed` is the module the interpreter imports; `floor` is a pure-Python stand-in that
returns a result of the same shape without parsing or running anything (what a host's own
calls and dictionary handling cost). A directory may carry `:NAME=VALUE` to set an int
variable the module exports before timing (for switches built into an experiment).

Prints, per build, the median, 25th and 10th percentile of the use in microseconds and the
median over rounds of its time divided by the first build's time in the same round.
"""
import argparse
import random
import statistics
import subprocess
import sys

from startup_cold_suite import SUITE

WORKER = r'''
import gc, sys, time
where, code = sys.argv[1], sys.argv[2]
where, _, switch = where.partition(":")
if where == "floor":
    class Corvane:
        def __init__(self, code, inputs=None, external_functions=None, **limits):
            self.code = code
        def run(self, inputs=None):
            spans = [{"name": n, "start_time_ms": 0, "end_time_ms": 0, "duration_us": 0,
                      "status": "ok", "attributes": {}, "children": []}
                     for n in ("parse", "compile", "execute")]
            return {"output": 3, "stdout": "", "trace": {"name": "corvane.run", "start_time_ms": 0,
                    "end_time_ms": 0, "duration_us": 0, "status": "ok", "attributes": {},
                    "children": spans}}
else:
    if where != "installed":
        sys.path.insert(0, where)
    import corvane
    Corvane = corvane.Corvane
    if switch:
        import ctypes
        name, _, value = switch.partition("=")
        ctypes.c_int.in_dll(ctypes.CDLL(corvane.__file__), name).value = int(value)
buffer = bytearray(64 << 20)
zeros = bytes(len(range(0, len(buffer), 64)))
def use():
    return Corvane(code, external_functions=[]).run()["output"]
use()
for line in sys.stdin:
    memoryview(buffer)[::64] = zeros
    gc.collect()
    gc.disable()
    started = time.perf_counter()
    use()
    seconds = time.perf_counter() - started
    gc.enable()
    sys.stdout.write("%r\n" % seconds)
    sys.stdout.flush()
'''


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("builds", nargs="+", help="module directories, 'installed' or 'floor'")
    parser.add_argument("--program", choices=list(SUITE), default="1 + 2")
    parser.add_argument("--rounds", type=int, default=1000)
    args = parser.parse_args()
    workers = [subprocess.Popen([sys.executable, "-c", WORKER, build, SUITE[args.program]],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                bufsize=1)
               for build in args.builds]
    times = [[] for _ in workers]
    order = list(range(len(workers)))
    for _ in range(args.rounds):
        random.shuffle(order)
        for k in order:
            workers[k].stdin.write("go\n")
            workers[k].stdin.flush()
            times[k].append(float(workers[k].stdout.readline()))
    for worker in workers:
        worker.stdin.close()
        worker.wait()
    for build, own in zip(args.builds, times):
        ranked = sorted(own)
        paired = statistics.median(t / first for t, first in zip(own, times[0]))
        print(f"{build:50s} median {statistics.median(ranked) * 1e6:6.1f} us  "
              f"p25 {ranked[len(ranked) // 4] * 1e6:6.1f}  p10 {ranked[len(ranked) // 10] * 1e6:6.1f}  "
              f"vs first {paired:.3f}")


if __name__ == "__main__":
    main()
