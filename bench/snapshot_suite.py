"""Suspend-resume benchmarks: the cost of one host call, in memory and through bytes.

Rows:
  - one suspend-resume cycle of a small agent program, resumed in memory, and with
    dump() + CorvaneSnapshot.load() before every resume (microseconds per cycle);
  - an agent loop of 20 host calls run to the end both ways, beside QuickJS running the
    same JavaScript with the host function as a Python callable (when `quickjs` imports);
  - snapshot sizes of programs whose cells are reached from many places (they stay
    linear in the live data) and of one holding about 2 MB of records.

    python bench/snapshot_suite.py
"""
import json
import time

import corvane

from timing import best_of

try:
    import quickjs  # optional reference
except ImportError:  # pragma: no cover - optional
    quickjs = None

HELPERS = "\n".join(
    f"function helper{i}(x: number): number {{ return (x * {i + 3} + {i}) % 1000; }}" for i in range(10)
)

# 20 host calls; ten helpers and a growing memory array, as an agent's program would have.
AGENT = HELPERS + """
let memory: string[] = [];
let score = 0;
for (let step = 0; step < 20; step++) {
  const reply = callTool("search", `q${step}`);
  const data = JSON.parse(reply);
  score = (score + helper0(data.n) + helper5(data.n) + helper9(step)) % 100000;
  memory = memory.concat([data.note]).slice(-5);
}
`${score}:${memory.join("|")}`
"""

AGENT_JS = AGENT.replace(": number", "").replace(": string[]", "")


def call_tool(tool, query):
    n = sum(map(ord, query)) % 997
    return json.dumps({"n": n, "note": f"{tool}-{n}"})


def run_corvane(code, through_bytes):
    result = corvane.Corvane(code, external_functions=["callTool"]).run()
    while "suspended" in result:
        snapshot = result["snapshot"]
        if through_bytes:
            snapshot = corvane.CorvaneSnapshot.load(snapshot.dump())
        result = snapshot.resume(call_tool(*result["args"]))
    return result["output"]


def run_quickjs(code):
    context = quickjs.Context()
    context.add_callable("callTool", call_tool)
    return context.eval(code)


def cycle_figures():
    """One suspension of a program in the middle of its loop, resumed to the next one."""
    first = corvane.Corvane(AGENT, external_functions=["callTool"]).run()
    snapshot = first["snapshot"].resume(call_tool("search", "q0"))["snapshot"]
    answer = call_tool("search", "q1")
    n = 2000
    started = time.perf_counter()
    for _ in range(n):
        snapshot.resume(answer)
    memory = (time.perf_counter() - started) / n
    data = snapshot.dump()
    started = time.perf_counter()
    for _ in range(n):
        corvane.CorvaneSnapshot.load(snapshot.dump()).resume(answer)
    through_bytes = (time.perf_counter() - started) / n
    return memory, through_bytes, len(data)


def size_rows():
    functions = "\n".join(f"function f{i}(x) {{ return x + {i} }}" for i in range(40))
    rows = {
        "40 top-level functions": functions + "\nfetch(1)",
        "a = [a, a] x30": "let a = [1];\n" + "a = [a, a];\n" * 30 + "fetch(1)",
        "2 MB of records": (
            "let rows = []; for (let i = 0; i < 20000; i++) "
            "rows[i] = { id: i, name: 'customer-' + i, city: 'city of ' + (i % 97), note: 'x'.repeat(40) };"
            "fetch(1)"
        ),
    }
    for name, code in rows.items():
        run = corvane.Corvane(code, external_functions=["fetch"], max_allocations=10**9, time_limit_ms=60000)
        snapshot = run.run()["snapshot"]
        data = snapshot.dump()
        dump_s = best_of(lambda: run.run()["snapshot"].dump(), 3) - best_of(run.run, 3)
        resume_s = best_of(lambda: corvane.CorvaneSnapshot.load(data).resume(0), 3)
        print(f"  {name:26} {len(data):>10} bytes   dump {dump_s * 1e3:7.2f} ms"
              f"   load + resume {resume_s * 1e3:7.2f} ms")


def main():
    assert run_corvane(AGENT, False) == run_corvane(AGENT, True)
    memory, through_bytes, size = cycle_figures()
    print(f"one suspend-resume cycle (snapshot {size} bytes)")
    print(f"  in memory               {memory * 1e6:9.1f} us")
    print(f"  with dump() + load()    {through_bytes * 1e6:9.1f} us")

    print("agent loop, 20 host calls (best of 7)")
    t_memory = best_of(lambda: run_corvane(AGENT, False), 7)
    t_bytes = best_of(lambda: run_corvane(AGENT, True), 7)
    print(f"  corvane in memory       {t_memory * 1e3:9.3f} ms")
    print(f"  corvane dump + load     {t_bytes * 1e3:9.3f} ms")
    if quickjs is not None:
        assert run_quickjs(AGENT_JS) == run_corvane(AGENT, False)
        t_qjs = best_of(lambda: run_quickjs(AGENT_JS), 7)
        print(f"  quickjs (Python callable) {t_qjs * 1e3:7.3f} ms   ratios {t_memory / t_qjs:.2f} / {t_bytes / t_qjs:.2f}")

    print("snapshot sizes")
    size_rows()


if __name__ == "__main__":
    main()
