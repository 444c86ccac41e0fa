"""The module's public surface: names, signatures, docstrings, construction rules."""
import inspect

import pytest

import corvane
from corvane import Corvane, CorvaneSnapshot

RUN_DOC = (
    "Run the program to completion.\n"
    "\n"
    "Args:\n"
    "    inputs: Optional dict of input name -> value mappings.\n"
    "\n"
    "Returns:\n"
    '    A dict with keys "output" (the final value) and "stdout" (captured output).\n'
    "    If execution suspends on an external function, returns a dict with\n"
    '    "suspended", "function_name", "args", and "snapshot" keys instead.'
)
START_DOC = (
    "Start execution, returning raw state (for suspension / snapshot handling).\n"
    "\n"
    "Args:\n"
    "    inputs: Optional dict of input name -> value mappings.\n"
    "\n"
    "Returns:\n"
    "    Same shape as `run()`."
)


def test_module_exposes_only_the_two_classes():
    public = [name for name in dir(corvane) if not name.startswith("__")]
    assert public == ["Corvane", "CorvaneSnapshot"]
    assert corvane.__doc__ == ""


def test_class_names_signatures_and_docstrings():
    assert Corvane.__name__ == "Corvane"
    assert CorvaneSnapshot.__name__ == "CorvaneSnapshot"
    assert Corvane.__text_signature__ == (
        "(code, inputs=None, external_functions=None, memory_limit_bytes=None, "
        "time_limit_ms=None, max_stack_depth=None, max_allocations=None)"
    )
    assert not Corvane.__doc__
    assert Corvane.run.__text_signature__ == "($self, inputs=None)"
    assert Corvane.start.__text_signature__ == "($self, inputs=None)"
    assert Corvane.run.__doc__ == RUN_DOC
    assert Corvane.start.__doc__ == START_DOC
    assert str(inspect.signature(Corvane.run)) == "(self, /, inputs=None)"


def test_help_renders(capsys):
    help(Corvane)
    text = capsys.readouterr().out
    assert "Corvane(code, inputs=None, external_functions=None" in text
    assert "Run the program to completion." in text


def test_classes_are_sealed():
    with pytest.raises(TypeError):
        CorvaneSnapshot()
    with pytest.raises(TypeError):
        type("Sub", (Corvane,), {})
    with pytest.raises(TypeError):
        type("Sub", (CorvaneSnapshot,), {})
    c = Corvane("1")
    with pytest.raises(AttributeError):
        c.extra = 1
    with pytest.raises(TypeError):
        Corvane.run = None


@pytest.mark.parametrize(
    "kwargs, exception",
    [
        ({}, TypeError),  # code is required
        ({"code": 1}, TypeError),
        ({"code": b"1"}, TypeError),
        ({"code": "x", "inputs": "x"}, TypeError),
        ({"code": "x", "inputs": 5}, TypeError),
        ({"code": "x", "inputs": ["a", 1]}, TypeError),
        ({"code": "x", "external_functions": "fetch"}, TypeError),
        ({"code": "x", "external_functions": [b"fetch"]}, TypeError),
        ({"code": "x", "memory_limit_bytes": "1"}, TypeError),
        ({"code": "x", "time_limit_ms": 1.5}, TypeError),
        ({"code": "x", "time_limit_ms": -1}, OverflowError),
        ({"code": "x", "time_limit_ms": 2**64}, OverflowError),
        ({"code": "x", "max_stack_depth": -5}, OverflowError),
        ({"code": "x", "max_allocations": 2**64}, OverflowError),
        ({"code": "x", "code2": 1}, TypeError),
    ],
)
def test_constructor_refusals(kwargs, exception):
    with pytest.raises(exception):
        Corvane(**kwargs)


def test_constructor_errors_name_the_parameter():
    with pytest.raises(TypeError, match="inputs"):
        Corvane("x", inputs="x")
    with pytest.raises(TypeError, match="external_functions"):
        Corvane("x", external_functions=[1])
    with pytest.raises(OverflowError, match="time_limit_ms"):
        Corvane("x", time_limit_ms=-1)


def test_constructor_is_checked_in_parameter_order():
    # inputs is converted before the limits, so its error wins
    with pytest.raises(TypeError, match="inputs"):
        Corvane("x", inputs="x", time_limit_ms=-1)
    with pytest.raises(OverflowError, match="memory_limit_bytes"):
        Corvane("x", memory_limit_bytes=-1, time_limit_ms=-1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Corvane("1", code="2"), "argument for Corvane() given by name ('code') and position (1)"),
        (lambda: Corvane("1", *[None] * 7), "Corvane() takes at most 7 arguments (8 given)"),
        (lambda: Corvane("1", nope=1), "'nope' is an invalid keyword argument for Corvane()"),
        (lambda: Corvane(inputs=None), "Corvane() missing required argument 'code' (pos 1)"),
        (lambda: Corvane("1").run(None, None), "run() takes at most 1 argument (2 given)"),
        (lambda: Corvane("1").run(bogus=1), "'bogus' is an invalid keyword argument for run()"),
        (lambda: Corvane("1").start(inputs=None, x=1), "start() takes at most 1 keyword argument (2 given)"),
    ],
)
def test_argument_binding_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "make",
    [
        lambda code, **limits: Corvane(code, **limits),
        lambda code, **limits: Corvane(code=code, **limits),
        lambda code, external_functions=None, max_allocations=None: Corvane(
            code, None, external_functions, None, None, None, max_allocations
        ),
    ],
)
def test_arguments_take_effect_by_position_and_keyword(make):
    with pytest.raises(RuntimeError, match="allocation limit exceeded"):
        make("[1, 2, 3].map((x) => x + 1)", max_allocations=2).run()
    assert make("f(1)", external_functions=["f"]).start()["function_name"] == "f"
    for result in (make("2 + 3").run(), make("2 + 3").run(None), make("2 + 3").run(inputs={})):
        assert (result["output"], result["stdout"]) == (5, "")


def test_constructor_accepts_every_argument_by_position_and_keyword():
    Corvane("1", ("a",), ["f"], 0, 0, 0, 0)
    Corvane(
        code="1",
        inputs=None,
        external_functions=None,
        memory_limit_bytes=2**64 - 1,
        time_limit_ms=2**64 - 1,
        max_stack_depth=None,
        max_allocations=None,
    )


# A call of the class and a call of its __new__ take different paths into the constructor;
# both bind and check the arguments alike.
@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {}),
        ((1,), {}),
        (("x",), {"inputs": "x"}),
        (("x",), {"foo": 1}),
        (("x",), {"code": "y"}),
        (("1",) * 8, {}),
        ((), {"code": "1 + 2", "external_functions": None}),
        (("1",), {"time_limit_ms": -1}),
        (("1 + 2", None, ["f"], 10, 20, 30, 40), {}),
        (("1",), {"max_allocations": "x"}),
        (("1", None), {"inputs": None}),
        ((), {"inputs": ["a"]}),
        (("1 + 2",), {"external_functions": ("a", "b"), "memory_limit_bytes": 2**64}),
        (("[1, 2].map((x) => x)",), {"max_allocations": 2, "max_stack_depth": 3}),
    ],
)
def test_class_call_and_new_bind_arguments_alike(args, kwargs):
    outcomes = []
    for make in (Corvane, lambda *a, **k: Corvane.__new__(Corvane, *a, **k)):
        try:
            outcomes.append(("output", make(*args, **kwargs).run()["output"]))
        except (TypeError, OverflowError, RuntimeError) as error:
            outcomes.append((type(error), str(error)))
    assert outcomes[0] == outcomes[1]


def test_constructor_does_not_parse():
    Corvane("let x = ;")


@pytest.mark.parametrize("method", ["run", "start"])
def test_run_refuses_non_dict_inputs(method):
    c = Corvane("1")
    with pytest.raises(TypeError, match="inputs"):
        getattr(c, method)([("a", 1)])
    with pytest.raises(TypeError, match="inputs"):
        getattr(c, method)(inputs="a")
    with pytest.raises(TypeError):
        getattr(c, method)({}, {})


# run() and start() read their usual argument forms directly and leave every other one to
# the general parser: each form binds `inputs` alike, and each wrong one names the method.
@pytest.mark.parametrize("method", ["run", "start"])
@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((), {}, 1),
        ((None,), {}, 1),
        ((), {"inputs": None}, 1),
        (({"x": 5},), {}, 6),
        ((), {"inputs": {"x": 5}}, 6),
        ((None,), {"inputs": None}, "{m}() takes at most 1 argument (2 given)"),
        (({"x": 5}, None), {}, "{m}() takes at most 1 argument (2 given)"),
        ((), {"input": {}}, "'input' is an invalid keyword argument for {m}()"),
        ((), {"Inputs": {}}, "'Inputs' is an invalid keyword argument for {m}()"),
        ((), {"inputs": {}, "x": 1}, "{m}() takes at most 1 keyword argument (2 given)"),
        ((3,), {}, "argument 'inputs' must be dict or None, not int"),
        ((), {"inputs": [1]}, "argument 'inputs' must be dict or None, not list"),
    ],
)
def test_run_and_start_bind_inputs(method, args, kwargs, expected):
    bound = getattr(Corvane("typeof x === 'number' ? x + 1 : 1", inputs=["x"]), method)
    if isinstance(expected, int):
        assert bound(*args, **kwargs)["output"] == expected
        return
    with pytest.raises(TypeError) as caught:
        bound(*args, **kwargs)
    assert str(caught.value) == expected.format(m=method)


# Keyword names made at run time are not the interned texts a call site passes; they bind
# the same parameters.
@pytest.mark.parametrize("build", [lambda name: name, lambda name: "".join(list(name))])
def test_constructor_keywords_bind_whether_interned_or_not(build):
    kwargs = {
        build("code"): "f(x)",
        build("inputs"): ["x"],
        build("external_functions"): ["f"],
        build("memory_limit_bytes"): 1 << 20,
        build("time_limit_ms"): 1000,
        build("max_stack_depth"): 50,
        build("max_allocations"): 1000,
    }
    result = Corvane(**kwargs).start({"x": 4})
    assert (result["function_name"], result["args"]) == ("f", [4])
    with pytest.raises(TypeError) as caught:
        Corvane("1", **{build("nope"): 1})
    assert str(caught.value) == "'nope' is an invalid keyword argument for Corvane()"
