"""corvane.pyi describes the module as it is: the same classes, methods, parameters,
defaults and docstrings."""
import ast
import inspect
import pathlib

import pytest

import corvane

STUB = pathlib.Path(__file__).resolve().parent.parent / "corvane-python" / "corvane.pyi"


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def is_typed_dict(node):
    return any(isinstance(b, ast.Name) and b.id == "TypedDict" for b in node.bases)


def runtime_classes():
    """The stub's classes that the module defines (TypedDicts and aliases are for checkers)."""
    return {n.name: n for n in stub_tree().body if isinstance(n, ast.ClassDef) and not is_typed_dict(n)}


def stub_signature(func: ast.FunctionDef) -> str:
    """The stub's parameters written the way a __text_signature__ writes them."""
    args = func.args
    plain = args.posonlyargs + args.args
    defaults = [None] * (len(plain) - len(args.defaults)) + list(args.defaults)
    parts = []
    for arg, default in zip(plain, defaults):
        name = "$" + arg.arg if arg.arg in ("self", "cls") else arg.arg
        parts.append(name if default is None else f"{name}={ast.unparse(default)}")
    return "(" + ", ".join(parts) + ")"


def stub_methods():
    return [pytest.param(cls.name, node, id=f"{cls.name}.{node.name}")
            for cls in runtime_classes().values()
            for node in cls.body if isinstance(node, ast.FunctionDef)]


def test_stub_declares_exactly_the_module_classes():
    public = {n for n in dir(corvane) if not n.startswith("_")}
    assert set(runtime_classes()) == public


def test_typing_only_names_are_not_claimed_by_the_module():
    tree = stub_tree()
    typing_only = {n.name for n in tree.body if isinstance(n, ast.ClassDef) and is_typed_dict(n)}
    typing_only |= {t.id for n in tree.body if isinstance(n, ast.Assign) for t in n.targets}
    assert typing_only == {"Value", "TraceSpan", "CompletedResult", "SuspendedResult", "RunResult"}
    assert not typing_only & set(dir(corvane))


@pytest.mark.parametrize("cls_name", ["Corvane", "CorvaneSnapshot"])
def test_stub_declares_every_public_method(cls_name):
    cls = getattr(corvane, cls_name)
    in_module = {n for n in vars(cls) if not n.startswith("_")}
    in_stub = {n.name for n in runtime_classes()[cls_name].body
               if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")}
    assert in_stub == in_module


@pytest.mark.parametrize("cls_name,func", stub_methods())
def test_signatures_match_the_module(cls_name, func):
    cls = getattr(corvane, cls_name)
    if func.name == "__init__":
        expected = cls.__text_signature__
        assert stub_signature(func).replace("$self, ", "") == expected
        return
    member = getattr(cls, func.name)
    is_static = isinstance(inspect.getattr_static(cls, func.name), staticmethod)
    declared_static = any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in func.decorator_list)
    assert declared_static == is_static
    assert stub_signature(func) == member.__text_signature__


@pytest.mark.parametrize("cls_name,func", stub_methods())
def test_docstrings_match_the_module(cls_name, func):
    doc = ast.get_docstring(func)
    if doc is None:
        return  # the stub states no docstring here
    assert doc == inspect.getdoc(getattr(getattr(corvane, cls_name), func.name))


def test_every_documented_method_has_its_docstring_in_the_stub():
    for cls_name in ("Corvane", "CorvaneSnapshot"):
        cls = getattr(corvane, cls_name)
        for node in runtime_classes()[cls_name].body:
            if isinstance(node, ast.FunctionDef) and getattr(cls, node.name).__doc__ and node.name != "__init__":
                assert ast.get_docstring(node), f"{cls_name}.{node.name} has no docstring in the stub"


def test_classes_are_final_like_the_module():
    for name, node in runtime_classes().items():
        with pytest.raises(TypeError):
            type("Sub", (getattr(corvane, name),), {})
        assert any(isinstance(d, ast.Name) and d.id == "final" for d in node.decorator_list), name


def test_result_shapes_match_the_stub():
    tree = stub_tree()
    fields = {n.name: [s.target.id for s in n.body if isinstance(s, ast.AnnAssign)]
              for n in tree.body if isinstance(n, ast.ClassDef) and is_typed_dict(n)}
    done = corvane.Corvane("1").run()
    assert list(done) == fields["CompletedResult"]
    assert list(done["trace"]) == fields["TraceSpan"]
    stopped = corvane.Corvane("f(1)", external_functions=["f"]).run()
    assert list(stopped) == fields["SuspendedResult"]
    assert list(stopped["snapshot"].resume(2)) == [k for k in fields["CompletedResult"] if k != "trace"]


def test_the_stub_is_installed_beside_the_module():
    installed = pathlib.Path(corvane.__file__).with_name("corvane.pyi")
    assert installed.read_text(encoding="utf-8") == STUB.read_text(encoding="utf-8")
