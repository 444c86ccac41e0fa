"""A batch of programs run and resumed in a pool of worker processes.

A run holds the interpreter lock from start to end, so threads never run two programs at
once; processes do. Each step of a run (start it, or resume it with an answer) is a task
for a `ProcessPoolExecutor`. Between steps a run is nothing but snapshot bytes, so it goes
back to the host, which answers the host call, and the next step may run in any worker.
"""
import os
from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait

import corvane

TOOLS = {
    "lookup": lambda key: {"alpha": 3, "beta": 5, "gamma": 8}.get(key, 0),
    "square": lambda n: n * n,
}


def step(code: str | None, snapshot: bytes | None, answer: object, inputs: dict) -> dict:
    """Runs in a worker: starts a program or resumes one, up to its next host call or its end.

    Only plain data crosses the process boundary: texts, numbers and snapshot bytes.
    """
    if snapshot is None:
        result = corvane.Corvane(code, external_functions=list(TOOLS), time_limit_ms=1000).run(inputs)
    else:
        result = corvane.CorvaneSnapshot.load(snapshot).resume(answer)
    done = {"worker": os.getpid(), "stdout": result["stdout"]}
    if "suspended" in result:
        done.update(call=(result["function_name"], result["args"]), snapshot=result["snapshot"].dump())
    else:
        done.update(output=result["output"])
    return done


PROGRAMS = {
    "sum-of-lookups": "let s = 0;\nfor (const k of keys) s += await lookup(k);\ns",
    "squares": "const out: number[] = [];\nfor (let i = 1; i <= 3; i++) out[out.length] = square(i);\nout",
    "no-calls": "const words = text.split(' ');\nwords.map((w) => w.toUpperCase()).join('-')",
    "mixed": "const n = lookup(key);\nconsole.log(`looked up ${key}`);\nsquare(n) + 1",
}
INPUTS = {
    "sum-of-lookups": {"keys": ["alpha", "beta", "gamma"]},
    "squares": {},
    "no-calls": {"text": "run them in parallel"},
    "mixed": {"key": "beta"},
}


def main() -> None:
    outputs, calls, workers = {}, {}, set()
    with ProcessPoolExecutor(max_workers=2) as pool:
        pending = {pool.submit(step, code, None, None, INPUTS[name]): name
                   for name, code in PROGRAMS.items()}
        while pending:
            finished, _ = wait(pending, return_when=FIRST_COMPLETED)
            for future in finished:
                name = pending.pop(future)
                done = future.result()
                workers.add(done["worker"])
                if done["stdout"]:
                    print(f"[{name}] {done['stdout']}", end="")
                if "output" in done:
                    outputs[name] = done["output"]
                    continue
                # The host answers the call here and hands the run to the next free worker.
                function_name, args = done["call"]
                calls[name] = calls.get(name, 0) + 1
                answer = TOOLS[function_name](*args)
                pending[pool.submit(step, None, done["snapshot"], answer, {})] = name
    for name in PROGRAMS:
        print(f"{name:15} {calls.get(name, 0)} host calls -> {outputs[name]}")
    print("worker processes used:", len(workers))


if __name__ == "__main__":
    main()
