"""Runs that outgrow one machine: suspended runs travel as snapshot bytes through RQ.

Every step of a run is a job on a Redis-backed RQ queue, so any number of worker processes
on any number of machines share the work:

- `advance` starts a program or resumes its snapshot with an answer. When the program
  calls a host function, the job enqueues `call_tool` with the call and the snapshot.
- `call_tool` performs the host call and enqueues `advance` with the answer.
- When the program ends, `advance` pushes its result onto a Redis list the host waits on.

Whatever a worker reads from Redis must not be able to run code of someone else's choice:
jobs are JSON (RQ's default, pickle, would execute whatever a writer to Redis put there),
and snapshots, which are as powerful as program text, are signed with a key that only the
host and its workers know; a worker refuses one whose signature does not match. In JSON
the signed snapshot travels as base64 text.

Try it (needs `redis-server`, and `pip install rq`):

    redis-server --port 6399 --bind 127.0.0.1 --save '' &
    python examples/task_queue.py worker --url redis://127.0.0.1:6399 &   # start several
    python examples/task_queue.py host --url redis://127.0.0.1:6399
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import sys
import uuid

import corvane
from redis import Redis
from rq import Queue, Worker
from rq.serializers import JSONSerializer

QUEUE = "corvane"
RESULTS = "corvane:results"
# In production the key comes from the host's secret store; all workers share it.
KEY = os.environ.get("CORVANE_SNAPSHOT_KEY", "example key: replace me").encode()

ORDERS = {
    "ord-1": [{"sku": "A1", "qty": 2}, {"sku": "B7", "qty": 1}],
    "ord-2": [{"sku": "B7", "qty": 3}],
    "ord-3": [{"sku": "A1", "qty": 1}, {"sku": "C2", "qty": 4}, {"sku": "B7", "qty": 1}],
}
PRICES = {"A1": 4.5, "B7": 12, "C2": 0.25}

TOOLS = {
    "fetchOrder": lambda order_id: {"id": order_id, "items": ORDERS[order_id]},
    "unitPrice": lambda sku: PRICES[sku],
}

PROGRAM = """
const order = await fetchOrder(orderId);
let total = 0;
for (const item of order.items) {
  total += item.qty * (await unitPrice(item.sku));
}
console.log(`order ${order.id}: ${order.items.length} lines`);
({ order: order.id, total })
"""


def seal(data: bytes) -> str:
    """Snapshot bytes -> signed text for a JSON job."""
    return base64.b64encode(hmac.new(KEY, data, hashlib.sha256).digest() + data).decode()


def unseal(token: str) -> corvane.CorvaneSnapshot:
    blob = base64.b64decode(token)
    tag, data = blob[:32], blob[32:]
    if not hmac.compare_digest(tag, hmac.new(KEY, data, hashlib.sha256).digest()):
        raise ValueError("snapshot signature mismatch: refusing to load")
    return corvane.CorvaneSnapshot.load(data)


def redis() -> Redis:
    return Redis.from_url(os.environ["CORVANE_REDIS_URL"])


def queue() -> Queue:
    return Queue(QUEUE, connection=redis(), serializer=JSONSerializer)


def advance(run_id: str, sealed: str | None, answer: object, inputs: dict, log: dict) -> None:
    """A job: starts the program (no snapshot yet) or resumes it with the host's answer.

    `log` travels with the run: the console output of all its stretches so far and the
    number of steps it took.
    """
    if sealed is None:
        result = corvane.Corvane(PROGRAM, external_functions=list(TOOLS), time_limit_ms=1000).run(inputs)
    else:
        result = unseal(sealed).resume(answer)
    log = {"stdout": log["stdout"] + result["stdout"], "steps": log["steps"] + 1}
    if "suspended" in result:
        call = [result["function_name"], result["args"]]
        queue().enqueue("task_queue.call_tool", run_id, call, seal(result["snapshot"].dump()), log)
        return
    done = {"run": run_id, "output": result["output"], **log}
    redis().rpush(RESULTS, json.dumps(done))


def call_tool(run_id: str, call: list, sealed: str, log: dict) -> None:
    """A job: performs one host call of a suspended run, then hands the run on."""
    name, args = call
    answer = TOOLS[name](*args)
    queue().enqueue("task_queue.advance", run_id, sealed, answer, {}, log)


def host(orders: list[str]) -> None:
    results_list = redis()
    results_list.delete(RESULTS)
    for order_id in orders:
        run_id = str(uuid.uuid4())
        queue().enqueue("task_queue.advance", run_id, None, None, {"orderId": order_id}, {"stdout": "", "steps": 0})
    results = []
    for _ in orders:
        item = results_list.blpop([RESULTS], timeout=60)
        if item is None:
            sys.exit("no result within 60 s: is a worker running?")
        results.append(json.loads(item[1]))
    for done in sorted(results, key=lambda d: d["output"]["order"]):
        print(done["stdout"], end="")
        print(f"  -> {done['output']} after {done['steps']} queue steps")


def worker() -> None:
    Worker([queue()], connection=redis(), serializer=JSONSerializer).work(logging_level="WARNING")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("role", choices=["host", "worker"])
    parser.add_argument("--url", default="redis://127.0.0.1:6379")
    parser.add_argument("orders", nargs="*", default=["ord-1", "ord-2", "ord-3"])
    options = parser.parse_args()
    os.environ["CORVANE_REDIS_URL"] = options.url  # workers' jobs read it too
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))  # jobs import task_queue
    if options.role == "host":
        host(options.orders)
    else:
        worker()


if __name__ == "__main__":
    main()
