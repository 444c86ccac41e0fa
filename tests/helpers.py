"""Small helpers shared by the Python tests: one run's output or error text, and a host
loop that answers every host call."""
import pytest

from corvane import Corvane, CorvaneSnapshot


def run(code, **kwargs):
    return Corvane(code, **kwargs).run()


def output(code, **kwargs):
    return run(code, **kwargs)["output"]


def error_text(code, **kwargs):
    with pytest.raises(RuntimeError) as info:
        run(code, **kwargs)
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
