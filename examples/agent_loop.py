"""The host loop: run a program, answer each host call it makes, resume until it is done.

Copy `run_agent` into your host; `tools` maps each host function's name to a Python
function that answers it.
"""
import corvane


def run_agent(code: str, tools: dict, **limits) -> dict:
    result = corvane.Corvane(code, external_functions=list(tools), **limits).run()
    stdout = result["stdout"]
    while "suspended" in result:
        answer = tools[result["function_name"]](*result["args"])
        result = result["snapshot"].resume(answer)
        stdout += result["stdout"]
    return {"output": result["output"], "stdout": stdout}


if __name__ == "__main__":
    program = """
    const user = await lookupUser("ada");
    const orders = await listOrders(user.id);
    console.log(`${user.name} has ${orders.length} orders`);
    orders.reduce((sum, o) => sum + o.total, 0)
    """
    tools = {
        "lookupUser": lambda name: {"id": 7, "name": name.title()},
        "listOrders": lambda uid: [{"total": 12.5}, {"total": 30}],
    }
    result = run_agent(program, tools, time_limit_ms=1000)
    print(result["stdout"], end="")
    print("result:", result["output"])
