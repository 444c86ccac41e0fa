"""An asyncio host: the tools are coroutines, and several runs wait on them at once.

A run holds the interpreter lock while it executes, but it executes only between host calls
and for a few microseconds at a time. While a run waits for a tool, it is only a snapshot
in a local variable: the event loop is free to drive other runs and other tasks. So the
host loop becomes a coroutine that awaits the tool's coroutine and then resumes.
"""
import asyncio
import inspect

import corvane


async def run_agent(code: str, tools: dict, inputs: dict | None = None, **limits) -> dict:
    """Runs `code` to its end, awaiting each host call's answer from `tools`."""
    result = corvane.Corvane(code, external_functions=list(tools), **limits).run(inputs)
    stdout = result["stdout"]
    while "suspended" in result:
        answer = tools[result["function_name"]](*result["args"])
        if inspect.isawaitable(answer):  # coroutine tools and plain functions both work
            answer = await answer
        result = result["snapshot"].resume(answer)
        stdout += result["stdout"]
    return {"output": result["output"], "stdout": stdout}


PRICES = {"tea": 3.5, "cake": 4.0, "bread": 2.25, "jam": 5.0}
STOCK = {"tea": 12, "cake": 0, "bread": 30, "jam": 7}


LATENCY = {"getPrice": 0.1, "inStock": 0.05}  # seconds each tool call takes


async def get_price(item: str) -> float:
    await asyncio.sleep(LATENCY["getPrice"])  # stands for an HTTP request or a database query
    return PRICES[item]


async def in_stock(item: str) -> int:
    await asyncio.sleep(LATENCY["inStock"])
    return STOCK[item]


def log_event(text: str) -> bool:  # a synchronous tool beside the coroutines
    return True


PROGRAM = """
let total = 0;
let missing: string[] = [];
for (const item of basket) {
  const count = await inStock(item);
  if (count === 0) {
    missing = [...missing, item];
    continue;
  }
  total += await getPrice(item);
}
logEvent(`priced ${basket.length} items`);
({ total, missing })
"""

TOOLS = {"getPrice": get_price, "inStock": in_stock, "logEvent": log_event}

# 8 stock checks and 6 price look-ups over the four baskets below.
WAIT_ONE_BY_ONE = 8 * LATENCY["inStock"] + 6 * LATENCY["getPrice"]


async def main() -> None:
    out = await run_agent(
        'const p = await getPrice("tea");\nconsole.log(`tea costs ${p}`);\np * 2', TOOLS)
    print(out["stdout"], end="")
    print("one run:", out["output"])

    baskets = [["tea", "cake"], ["bread", "jam", "tea"], ["cake"], ["jam", "jam"]]
    loop = asyncio.get_running_loop()
    started = loop.time()
    runs = [run_agent(PROGRAM, TOOLS, {"basket": b}, time_limit_ms=1000) for b in baskets]
    results = await asyncio.gather(*runs)
    elapsed = loop.time() - started
    for basket, result in zip(baskets, results):
        out = result["output"]
        print(f"{'+'.join(basket):16} -> total {out['total']}, missing {out['missing']}")
    # One after the other, the baskets would wait WAIT_ONE_BY_ONE seconds on their tools;
    # gathered, their waits overlap.
    print("baskets waited together:", elapsed < WAIT_ONE_BY_ONE)


if __name__ == "__main__":
    asyncio.run(main())
