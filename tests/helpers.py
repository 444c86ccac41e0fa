"""Small helpers shared by the Python tests: one run's output or error text, and a host
loop that answers every host call."""
import os

import pytest

from corvane import Corvane, CorvaneSnapshot

# Set for the run against the module built with AddressSanitizer (make test-python-asan),
# which reserves terabytes of address space for its shadow memory, holds freed memory in
# quarantine and runs several times slower: address-space caps, resident-memory bounds and
# timings against default time limits do not apply to it.
SANITIZED = bool(os.environ.get("CORVANE_SANITIZED"))


def run(code, inputs=None, **kwargs):
    return Corvane(code, **kwargs).run(inputs)


def output(code, inputs=None, **kwargs):
    return run(code, inputs, **kwargs)["output"]


def error_text(code, inputs=None, **kwargs):
    with pytest.raises(RuntimeError) as info:
        run(code, inputs, **kwargs)
    return str(info.value)


def drive(code, answer, externals=("fetch",), through_bytes=False, **limits):
    """Runs `code`, answering every host call with answer(name, args); with through_bytes,
    every snapshot goes through dump() and load(). Returns the final result, the list of
    calls and the whole console output."""
    result = Corvane(code, external_functions=list(externals), **limits).run()
    calls, stdout = [], result["stdout"]
    while "suspended" in result:
        calls.append((result["function_name"], result["args"]))
        snapshot = result["snapshot"]
        if through_bytes:
            snapshot = CorvaneSnapshot.load(snapshot.dump())
        result = snapshot.resume(answer(result["function_name"], result["args"]))
        stdout += result["stdout"]
    return result, calls, stdout


# A child process that runs one program on a 512 KiB thread and reports its outcome and how
# much its resident memory grew. The child's address space is capped, so a program that
# escapes its limits fails the test instead of taking the machine down.
_CHILD = r"""
import json, resource, sys, threading
request = json.loads(sys.stdin.read())
cap = request["address_space_cap"]
if cap:
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
from corvane import Corvane, CorvaneSnapshot

def describe(value):
    text = repr(value)
    return text if len(text) <= 200 else text[:200] + "..."

report = {}
def body():
    report["baseline_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        result = Corvane(request["code"], external_functions=["fetch"], **request["limits"]).run()
        if "suspended" in result:
            data = result["snapshot"].dump()
            result = CorvaneSnapshot.load(data).resume(None)
        report["outcome"] = ["ok", describe(result["output"])]
    except RuntimeError as error:
        report["outcome"] = ["error", str(error)[:200]]
    except MemoryError:
        report["outcome"] = ["memory-error", ""]
    report["peak_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

threading.stack_size(512 * 1024)
thread = threading.Thread(target=body)
thread.start()
thread.join()
print(json.dumps(report))
"""


def run_in_child(code, timeout_s=60, address_space_cap=3 << 30, **limits):
    """(kind, text, growth in bytes of the child's peak resident memory during the run)."""
    import json
    import subprocess
    import sys

    request = json.dumps({"code": code, "limits": limits,
                          "address_space_cap": 0 if SANITIZED else address_space_cap})
    done = subprocess.run([sys.executable, "-c", _CHILD], input=request, capture_output=True,
                          text=True, timeout=timeout_s)
    assert done.returncode == 0, done.stderr[-2000:]
    report = json.loads(done.stdout)
    kind, text = report["outcome"]
    return kind, text, (report["peak_kib"] - report["baseline_kib"]) * 1024
