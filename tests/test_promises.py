"""Promises and await: every promise is settled when made; then/catch/finally run their
callbacks at once."""
import pytest

from helpers import error_text, output, run


def resolved(v):
    return {"__promise__": True, "status": "resolved", "value": v}


def rejected(r):
    return {"__promise__": True, "status": "rejected", "reason": r}


@pytest.mark.parametrize(
    "code, expected",
    [
        ("await 5", 5),
        ("await Promise.resolve(5)", 5),
        ("const v = await {__promise__: true, status: 'resolved', value: 7}; v", 7),
        ("const v = await {__promise__: 1, status: 'resolved', value: 7}; v",
         {"__promise__": 1, "status": "resolved", "value": 7}),
        ("const v = await {__promise__: true, status: 'pending'}; v", {"__promise__": True, "status": "pending"}),
        ("const v = await {__promise__: true, status: 'resolved'}; v", None),
        ("let e = ''; try { await Promise.reject('no') } catch (x) { e = x } e",
         "runtime error: Unhandled promise rejection: no"),
        ("Promise.resolve(2).then(x => x * 3)", resolved(6)),
        ("Promise.resolve(2).then(x => Promise.reject('bad'))", rejected("bad")),
        ("Promise.resolve(2).then(x => Promise.resolve(x + 1))", resolved(3)),
        ("Promise.resolve(2).then()", resolved(2)),
        ("Promise.resolve(2).then(5)", resolved(2)),
        ("Promise.resolve(2).then(null, r => 0)", resolved(2)),
        ("Promise.resolve(2).then(x => { })", resolved(None)),
        ("Promise.reject('e').then(x => 1)", rejected("e")),
        ("Promise.reject('e').then(null, r => r + '!')", resolved("e!")),
        ("Promise.reject('e').catch(r => 0)", resolved(0)),
        ("Promise.reject('e').catch()", rejected("e")),
        ("Promise.resolve(1).catch(r => 0)", resolved(1)),
        ("Promise.resolve(1).finally(() => 5)", resolved(1)),
        ("Promise.reject('r').finally(() => 5)", rejected("r")),
        ("Promise.resolve(1).finally((...a) => { out = a.length }); out", 0),
        ("Promise.resolve(1).then(x => x + 1).then(x => x * 10).catch(r => -1)", resolved(20)),
        ("await Promise.resolve(4).then(x => x * x)", 16),
        ("const p = Promise.reject('x'); 1", 1),
        # a hand-made promise works like one from Promise.resolve
        ("({__promise__: true, status: 'resolved', value: 2}).then(x => x + 1)", resolved(3)),
        # a status other than resolved/rejected passes through
        ("({__promise__: true, status: 'pending'}).then(x => 1)", {"__promise__": True, "status": "pending"}),
        # a promise that holds its own "then" member keeps it
        ("({__promise__: true, status: 'resolved', value: 1, then: 9}).then", 9),
        ("async function f() { return 1 } await f()", 1),
        ("async function f() { return 1 } f().then", None),
        ("async function f(x) { const y = await Promise.resolve(x); return y * 2 } "
         "await Promise.all([f(1), f(2), 3])", [2, 4, 3]),
        ("Promise.all([1, Promise.reject('no'), Promise.reject('later')])", rejected("no")),
        ("for await (const x of [Promise.resolve(1)]) { out = x } out", resolved(1)),
    ],
)
def test_promises(code, expected):
    assert output(code) == expected


def test_callbacks_run_before_the_next_statement():
    result = run("Promise.resolve(1).then(() => console.log('a')); console.log('b')")
    assert result["stdout"] == "a\nb\n"
    result = run("Promise.resolve(1).finally(() => console.log('f'))")
    assert result["stdout"] == "f\n"


@pytest.mark.parametrize(
    "code, expected",
    [
        ("Promise.reject('no').then(x => x)", None),  # no error: nothing tracks rejections
        ("await Promise.reject('no')", "runtime error: Unhandled promise rejection: no"),
        ("await Promise.reject({a: 1})", "runtime error: Unhandled promise rejection: [object Object]"),
        ("Promise.resolve(1).then(x => { throw 'boom' })", "runtime error: boom"),
        ("Promise.reject(1).catch(x => { throw 'again' })", "runtime error: again"),
        ("Promise.resolve(1).finally(() => null.x)", "type error: Cannot read properties of null (reading 'x')"),
        ("Promise.resolve(1).then(x => fetchThing(x))", "runtime error: cannot suspend inside array callback"),
        ("async function f() { return 1 } f().then(x => x)", "type error: undefined is not a function"),
        ("const t = Promise.resolve(1).then; t(x => x)", "type error: __promise__.then is not a function"),
    ],
)
def test_promise_errors(code, expected):
    if expected is None:
        run(code, external_functions=["fetchThing"])
        return
    assert error_text(code, external_functions=["fetchThing"]) == expected


def test_errors_in_callbacks_can_be_caught():
    code = "let m = ''; try { Promise.resolve(1).then(x => { throw 'boom' }) } catch (e) { m = e } m"
    assert output(code) == "runtime error: boom"


def test_recursion_through_promise_callbacks_is_a_clean_error():
    code = "function f(n) { return Promise.resolve(n).then(x => f(x + 1)) } f(0)"
    for depth in (512, 10**6):
        text = error_text(code, max_stack_depth=depth, max_allocations=10**9)
        assert text.startswith("stack overflow (depth "), text
