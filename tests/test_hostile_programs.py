"""Tiny programs that once took down or stalled the embedding process. Each ends with its
result or a clean error on the 512 KiB thread stack every test body runs on (conftest.py),
the stack a host thread often has."""

import pytest

from corvane import Corvane


def outcome(code, **limits):
    """("ok", output) or ("error", text)."""
    try:
        return "ok", Corvane(code, **limits).run()["output"]
    except RuntimeError as error:
        return "error", str(error)


def nest(opening, middle, closing, n):
    return opening * n + middle + closing * n


BIG = {"max_allocations": 10**8, "time_limit_ms": 60_000, "memory_limit_bytes": 1 << 30}

DEEP_VALUES = [
    ("let a=[];for(let i=0;i<6e3;i++)a=[a,a]", None),
    ("let a=[];for(let i=0;i<6e4;i++)a=[a,a]", None),
    ("let o: any = {}; for (let i = 0; i < 6000; i++) o = {x: o, y: o}; 1", 1),
    ("let o: any = {}; for (let i = 0; i < 60000; i++) o = {x: o, y: o}; 1", 1),
    ("let f = () => 0; for (let i = 0; i < 50000; i++) { const g = f; f = () => g; }", None),
    ("let f = () => 0; for (let i = 0; i < 500000; i++) { const g = f; f = () => g; }", None),
    ("let f: any = 0; for (let i = 0; i < 100000; i++) { const g = f; f = () => [g, g]; } 2", 2),
]


@pytest.mark.parametrize("code, expected", DEEP_VALUES, ids=[c[:40] for c, _ in DEEP_VALUES])
def test_deep_shared_values_are_released(code, expected):
    assert outcome(code, **BIG) == ("ok", expected)


def test_deep_values_stopped_by_the_allocation_limit_are_released():
    assert outcome("let a=[];while(true)a=[a,a]") == ("error", "allocation limit exceeded")


def issue_program(levels):
    return "let x=0,s=0,i=0; x=" + nest("s<i<(x=", "1", ")", levels)


def test_nested_less_than_parentheses_parse_quickly():
    assert outcome(issue_program(14)) == ("ok", True)


def test_ten_times_deeper_less_than_parentheses_are_a_clean_error():
    kind, text = outcome(issue_program(140))
    assert kind == "error"
    assert text.startswith("parse error: Nesting too deep")
