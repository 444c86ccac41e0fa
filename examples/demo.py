"""The whole agent loop, end to end.

A model wrote PROGRAM: it awaits host tools at top level, loops over their answers and
prints as it goes. This host answers the first tool call in memory, then parks the run
at the second call: the snapshot goes to a file, and a fresh Python process loads it and
carries the run to its end.
"""
import json
import os
import subprocess
import sys
import tempfile

import corvane

PROGRAM = """
interface Forecast { city: string; celsius: number; sky: string }

const cities: string[] = await listCities("Europe", 3);
let forecasts: Forecast[] = [];
for (const city of cities) {
  const forecast: Forecast = await getWeather(city);
  console.log(`${city}: ${forecast.celsius} C, ${forecast.sky}`);
  forecasts = forecasts.concat([forecast]);
}
const warmest = forecasts.reduce((best, f) => (f.celsius > best.celsius ? f : best));
`warmest: ${warmest.city} (${warmest.celsius} C)`
"""

WEATHER = {"Lisbon": (21, "sunny"), "Oslo": (4, "snow"), "Rome": (18, "cloudy")}

# The host's tools: plain Python functions, looked up by the name the program called.
TOOLS = {
    "listCities": lambda region, n: sorted(WEATHER)[:n],
    "getWeather": lambda city: {"city": city, "celsius": WEATHER[city][0], "sky": WEATHER[city][1]},
}


def answer(result: dict) -> object:
    name, args = result["function_name"], result["args"]
    reply = TOOLS[name](*args)
    print(f"[host pid {os.getpid()}] {name}{tuple(args)} -> {reply}")
    return reply


def finish(result: dict) -> None:
    """Answers calls in this process until the run completes."""
    print(result["stdout"], end="")
    while "suspended" in result:
        result = result["snapshot"].resume(answer(result))
        print(result["stdout"], end="")
    print("output:", result["output"])


def main() -> None:
    run = corvane.Corvane(PROGRAM, external_functions=list(TOOLS), time_limit_ms=1000)
    result = run.run()
    print(result["stdout"], end="")
    result = result["snapshot"].resume(answer(result))  # first call: answered in memory
    print(result["stdout"], end="")

    # Second call: park the whole machine as bytes and let another process take over.
    # The pending call travels beside the bytes, so whoever picks the run up can answer it.
    path = os.path.join(tempfile.mkdtemp(), "run.snapshot")
    with open(path, "wb") as f:
        f.write(result["snapshot"].dump())
    with open(path + ".call.json", "w") as f:
        json.dump({"function_name": result["function_name"], "args": result["args"]}, f)
    print(f"[host pid {os.getpid()}] parked the run at {result['function_name']}"
          f"{tuple(result['args'])}: {os.path.getsize(path)} bytes in {path}")
    subprocess.run([sys.executable, __file__, "--resume", path], check=True)


def resume_from(path: str) -> None:
    with open(path, "rb") as f:
        snapshot = corvane.CorvaneSnapshot.load(f.read())
    with open(path + ".call.json") as f:
        call = json.load(f)
    print(f"[host pid {os.getpid()}] loaded the run from {path}")
    finish(snapshot.resume(answer(call)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--resume":
        resume_from(sys.argv[2])
    else:
        main()
