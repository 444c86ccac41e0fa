"""Async map/forEach callbacks that call host functions: one suspension per call, the
iteration kept in the snapshot across dump() and load(), results in element order."""
import functools

import pytest

import helpers
from corvane import Corvane, CorvaneSnapshot


# Every snapshot goes through dump() and load() unless a test says otherwise.
drive = functools.partial(helpers.drive, externals=("fetchThing",), through_bytes=True)


def fetch_item(name, args):
    return {"id": args[0], "name": f"item-{args[0]}"}


@pytest.mark.parametrize("through_bytes", [False, True], ids=["memory", "bytes"])
def test_async_map_suspends_once_per_element_and_keeps_element_order(through_bytes):
    code = "const ids = [3, 1, 2]; ids.map(async id => await fetchThing(id))"
    result, calls, _ = drive(code, fetch_item, through_bytes=through_bytes)
    assert calls == [("fetchThing", [3]), ("fetchThing", [1]), ("fetchThing", [2])]
    assert result["output"] == [fetch_item("", [i]) for i in (3, 1, 2)]


@pytest.mark.parametrize(
    "code, output, stdout",
    [
        # Promise.all of the mapped array, awaited: the answers in element order
        ("const ids = [1, 2, 3]; const items = await Promise.all(ids.map(async id => await fetchThing(id))); "
         "items.map(i => i.name)", ["item-1", "item-2", "item-3"], ""),
        ("Promise.all([1, 2].map(async id => fetchThing(id)))",
         {"__promise__": True, "status": "resolved", "value": [fetch_item("", [1]), fetch_item("", [2])]}, ""),
        # work before and after the call inside the callback, and in the code around the map
        ("let before = 'b'; const r = [10, 20].map(async (x, i) => { const a = await fetchThing(x); "
         "console.log(`got ${a.id} at ${i}`); return a.id + i }); [before, r]",
         ["b", [10, 21]], "got 10 at 0\ngot 20 at 1\n"),
        # forEach: undefined after every element, in order
        ("[4, 5].forEach(async x => { console.log((await fetchThing(x)).name) })", None, "item-4\nitem-5\n"),
        ("let n = 0; [1, 2, 3].forEach(async x => { await fetchThing(x) }); 'done'", "done", ""),
        # several host calls in one callback
        ("[1, 2].map(async x => { const a = await fetchThing(x); const b = await fetchThing(x * 10); "
         "return a.id + b.id })", [11, 22], ""),
        # inside a function, with its locals intact across the suspensions
        ("async function load(ids) { const prefix = 'p'; const got = await Promise.all(ids.map(async id => "
         "(await fetchThing(id)).name)); return got.map(g => prefix + g) } await load([7, 8])",
         ["pitem-7", "pitem-8"], ""),
        # an async map nested in an async map callback
        ("[[1, 2], [3]].map(async xs => xs.map(async x => (await fetchThing(x)).id * 2))", [[2, 4], [6]], ""),
        # a try block inside the callback catches an error thrown after the resume
        ("[1, 2].map(async x => { try { const a = await fetchThing(x); if (x == 2) throw 'bad ' + a.id; "
         "return a.id } catch (e) { return e } })", [1, "runtime error: bad 2"], ""),
        # an error that leaves the callback is caught around the map; the iteration ends
        ("let r = 'none'; try { [1, 2, 3].map(async x => { await fetchThing(x); if (x == 2) throw 'stop'; "
         "return x }) } catch (e) { r = e } [r, 5]", ["runtime error: stop", 5], ""),
        # Array.from with an async mapping function suspends like map
        ("Promise.all(Array.from({length: 2}, async (_, i) => (await fetchThing(i + 5)).name))",
         {"__promise__": True, "status": "resolved", "value": ["item-5", "item-6"]}, ""),
        # an async callback resolving through a promise it returns
        ("[1, 2].map(async x => Promise.resolve((await fetchThing(x)).id + 100))", [101, 102], ""),
    ],
)
def test_async_callbacks_across_dump_and_load(code, output, stdout):
    result, calls, printed = drive(code, fetch_item)
    assert result["output"] == output
    assert printed == stdout


def test_every_snapshot_of_the_iteration_resumes_independently():
    code = "[1, 2, 3].map(async x => (await fetchThing(x)) * 10)"
    program = Corvane(code, external_functions=["fetchThing"])
    snapshots = []
    result = program.run()
    while "suspended" in result:
        snapshots.append(result["snapshot"].dump())
        result = result["snapshot"].resume(result["args"][0])
    assert result["output"] == [10, 20, 30]
    assert len(snapshots) == 3
    # Resuming the second snapshot again, with another answer, redoes only the rest.
    second = CorvaneSnapshot.load(snapshots[1]).resume(7)
    assert second["function_name"] == "fetchThing" and second["args"] == [3]
    assert second["snapshot"].resume(0)["output"] == [10, 70, 0]


@pytest.mark.parametrize(
    "code, message",
    [
        # a rejected promise from an async callback ends the run, try block or not
        ("[1, 2].map(async x => { await fetchThing(x); return Promise.reject('no') })",
         "runtime error: Unhandled promise rejection: no"),
        ("try { [1, 2].map(async x => { await fetchThing(x); return Promise.reject('no') }) } catch (e) { 0 }",
         "runtime error: Unhandled promise rejection: no"),
        # a generator alive at the host call cannot be captured
        ("function* g() { yield 1 } const it = g(); [1].map(async x => await fetchThing(x))",
         "snapshot error: capture failed: "),
        ("[1].map(async x => { const it = (function* () { yield x })(); return await fetchThing(x) })",
         "snapshot error: capture failed: "),
        # an async callback run by a synchronous one cannot suspend
        ("[[1]].map(xs => xs.map(async x => await fetchThing(x)))",
         "runtime error: cannot suspend inside array callback"),
        # (the innermost nested run names the place)
        ("function* g() { yield [1].map(async x => await fetchThing(x)) } g().next()",
         "runtime error: cannot suspend inside array callback"),
        ("function* g() { yield fetchThing(1) } [1].map(async x => g().next())",
         "runtime error: cannot suspend inside a generator"),
    ],
)
def test_async_callback_failures(code, message):
    with pytest.raises(RuntimeError) as info:
        drive(code, fetch_item)
    assert str(info.value).startswith(message), str(info.value)


def test_a_finished_generator_does_not_stop_a_capture():
    code = "function* g() { yield 1; yield 2 } let t = 0; for (const v of g()) t += v; (await fetchThing(t)).id"
    result, calls, _ = drive(code, fetch_item)
    assert result["output"] == 3


def test_the_depth_limit_holds_for_async_callbacks_across_suspensions():
    code = "function f(n) { return [n].map(async x => { await fetchThing(x); return f(x + 1) }) } f(0)"
    with pytest.raises(RuntimeError) as info:
        drive(code, fetch_item, max_stack_depth=20)
    assert str(info.value).startswith("stack overflow (depth ")
