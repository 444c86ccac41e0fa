"""Every runnable example runs and prints what it promises, so none can rot."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


def run_example(name: str, *args: str) -> str:
    done = subprocess.run([sys.executable, str(EXAMPLES / name), *args], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_agent_loop():
    assert run_example("agent_loop.py") == "Ada has 2 orders\nresult: 42.5\n"


def test_demo_resumes_in_another_process():
    out = run_example("demo.py")
    assert out.splitlines()[-1] == "output: warmest: Lisbon (21 C)"
    pids = set(re.findall(r"\[host pid (\d+)\]", out))
    assert len(pids) == 2, out  # the run was finished by a second process
    assert "parked the run at getWeather('Lisbon',)" in out
    for city in ("Lisbon: 21 C, sunny", "Oslo: 4 C, snow", "Rome: 18 C, cloudy"):
        assert out.count(city) == 1, out


def test_signed_snapshots():
    assert run_example("signed_snapshots.py") == (
        "resumed: 42\ntampered: snapshot signature mismatch: refusing to load\n")


def test_quickstart_runs():
    out = run_example("quickstart.py")
    assert "output: 7.5" in out
