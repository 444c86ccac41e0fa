"""The inputs kept from fuzzing (seeds and findings under corvane-core/fuzz) replayed
through the module, on the 512 KiB thread stack every test body runs on (conftest.py):
each ends in its result, a host call or a clean error, also when every snapshot goes
through its bytes."""
import pathlib

import pytest

from corvane import Corvane, CorvaneSnapshot

FUZZ = pathlib.Path(__file__).resolve().parent.parent / "corvane-core" / "fuzz"
# The limits the fuzz targets run with.
LIMITS = {"time_limit_ms": 20, "memory_limit_bytes": 4 * 1024 * 1024,
          "max_allocations": 20000, "max_stack_depth": 64}
RESUMES = 4


def inputs(*dirs):
    found = [p for d in dirs for p in sorted((FUZZ / d).iterdir()) if p.name != ".keep"]
    return pytest.mark.parametrize("path", found, ids=[f"{p.parent.name}/{p.name}" for p in found])


def text_of(path):
    # Fuzzed bytes need not be UTF-8; the module only takes text.
    return path.read_bytes().decode("utf-8", errors="replace")


def follow(start, through_bytes):
    """Resumes every host call with 1 (up to RESUMES times); the outcome as comparable data."""
    try:
        result = start()
        for _ in range(RESUMES):
            if "suspended" not in result:
                break
            snapshot = result["snapshot"]
            if through_bytes:
                snapshot = CorvaneSnapshot.load(snapshot.dump())
            result = snapshot.resume(1)
    except RuntimeError as error:
        return ("error", str(error))
    if "suspended" in result:
        return ("call", result["function_name"])
    return ("ok", repr(result["output"]))


def clean(outcome):
    return outcome[0] != "error" or outcome[1] != ""


@inputs("corpus/program", "regressions/program")
def test_program_inputs_end_cleanly_in_memory_and_through_bytes(path):
    code = text_of(path)
    run = Corvane(code, external_functions=["fetch", "log"], **LIMITS)
    in_memory = follow(run.run, through_bytes=False)
    assert clean(in_memory)
    through_bytes = follow(run.run, through_bytes=True)
    if "time limit" not in in_memory[1] + through_bytes[1]:
        assert through_bytes == in_memory


JSON_PROGRAM = ("const v = JSON.parse(text); const s = JSON.stringify(v); "
                "console.log(v); [s, String(v), typeof v, v]")


@inputs("corpus/json", "regressions/json")
def test_json_inputs_end_cleanly(path):
    run = Corvane(JSON_PROGRAM, inputs=["text"], **LIMITS)
    assert clean(follow(lambda: run.run({"text": text_of(path)}), through_bytes=False))


@inputs("regressions/snapshot")
def test_snapshot_inputs_end_cleanly(path):
    try:
        snapshot = CorvaneSnapshot.load(path.read_bytes())
    except RuntimeError as error:
        assert str(error).startswith("snapshot error: load failed: ")
        return
    assert clean(follow(lambda: snapshot.resume(1), through_bytes=True))
