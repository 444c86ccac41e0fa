"""Every runnable example runs and prints what it promises, so none can rot."""
import os
import re
import shutil
import socket
import subprocess
import sys
import time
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


def test_async_host_awaits_coroutine_tools():
    assert run_example("async_host.py") == (
        "tea costs 3.5\n"
        "one run: 7.0\n"
        "tea+cake         -> total 3.5, missing ['cake']\n"
        "bread+jam+tea    -> total 10.75, missing []\n"
        "cake             -> total 0, missing ['cake']\n"
        "jam+jam          -> total 10.0, missing []\n"
        "baskets waited together: True\n")


def test_process_pool_resumes_snapshots_in_workers():
    out = run_example("process_pool.py").splitlines()
    assert out[0] == "[mixed] looked up beta"
    assert out[1:5] == [
        "sum-of-lookups  3 host calls -> 16",
        "squares         3 host calls -> [1, 4, 9]",
        "no-calls        0 host calls -> RUN-THEM-IN-PARALLEL",
        "mixed           2 host calls -> 26",
    ]
    assert re.fullmatch(r"worker processes used: [12]", out[5]), out


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def redis_url(tmp_path):
    server = shutil.which("redis-server")
    if server is None:
        pytest.fail("redis-server is missing: `make deps` installs it")
    port = free_port()
    proc = subprocess.Popen([server, "--port", str(port), "--bind", "127.0.0.1", "--save", "",
                             "--appendonly", "no", "--dir", str(tmp_path)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                if time.monotonic() > deadline or proc.poll() is not None:
                    pytest.fail("redis-server did not start")
                time.sleep(0.05)
        yield f"redis://127.0.0.1:{port}"
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def stop_worker(worker: subprocess.Popen):
    """Asks the queue worker to stop; an idle worker may sit in a blocking read, so kill it
    when it does not stop soon."""
    worker.terminate()
    try:
        return worker.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        worker.kill()
        return worker.communicate(timeout=10)


def test_task_queue_carries_runs_between_worker_processes(redis_url):
    worker = subprocess.Popen([sys.executable, str(EXAMPLES / "task_queue.py"), "worker",
                               "--url", redis_url], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    try:
        out = run_example("task_queue.py", "host", "--url", redis_url)
    finally:
        _, err = stop_worker(worker)
    assert out == (
        "order ord-1: 2 lines\n"
        "  -> {'order': 'ord-1', 'total': 21.0} after 4 queue steps\n"
        "order ord-2: 1 lines\n"
        "  -> {'order': 'ord-2', 'total': 36} after 3 queue steps\n"
        "order ord-3: 3 lines\n"
        "  -> {'order': 'ord-3', 'total': 17.5} after 5 queue steps\n"), err
    assert "Traceback" not in err, err


def test_task_queue_worker_refuses_a_forged_snapshot():
    env = dict(os.environ, CORVANE_SNAPSHOT_KEY="test key")
    probe = (
        "import base64, task_queue, corvane\n"
        "mine = corvane.Corvane('await f()', external_functions=['f']).run()['snapshot'].dump()\n"
        "theirs = corvane.Corvane('await g()', external_functions=['g']).run()['snapshot'].dump()\n"
        "token = task_queue.seal(mine)\n"
        "print(task_queue.unseal(token).resume(5)['output'])\n"
        "tag = base64.b64decode(token)[:32]\n"
        "for forged in [base64.b64encode(tag + theirs).decode(), base64.b64encode(theirs).decode(), '']:\n"
        "    try:\n"
        "        task_queue.unseal(forged)\n"
        "    except ValueError as e:\n"
        "        print(e)\n")
    done = subprocess.run([sys.executable, "-c", probe], cwd=EXAMPLES, env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "5\n" + "snapshot signature mismatch: refusing to load\n" * 3


def test_every_example_has_a_test_and_a_mention_in_the_readme():
    source = Path(__file__).read_text(encoding="utf-8")
    readme = (EXAMPLES.parent / "README.md").read_text(encoding="utf-8")
    for example in sorted(EXAMPLES.glob("*.py")):
        assert f'"{example.name}"' in source, f"{example.name} is not run by a test"
        assert example.name in readme, f"{example.name} is not listed in the README"
