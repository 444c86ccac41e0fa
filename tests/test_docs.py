"""Every code example in docs/ and the README runs and gives the result its text claims.

Conventions of the documents:
- A ```ts block is one program. A final comment `// → <json>` states the result (compared
  with json.dumps of the run's "output"), `// error: <text>` the error text, and
  `// stdout: <line>` lines state the console output.
- A ```ts host block calls host functions; the run is driven by a host that answers from
  HOST_ANSWERS below.
- A ```python block runs in a fresh interpreter; when a ```text block follows it directly,
  that is its expected standard output.
"""

import json
import pathlib
import re
import subprocess
import sys

import pytest

import corvane

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
PAGES = sorted(DOCS.glob("*.md")) + [ROOT / "README.md"]
FENCE = re.compile(r"^```([a-z]*)( [a-z]+)?\n(.*?)^```\n(?:\n?```text\n(.*?)^```\n)?", re.M | re.S)

HOST_ANSWERS = {
    "getUser": {"id": 7, "name": "Ada"},
    "search": ["a", "b", "c"],
    "listCities": ["Lisbon", "Oslo"],
    "getWeather": 21,
    "fetchThing": "thing",
}


def blocks(kind):
    found = []
    for path in PAGES:
        text = path.read_text(encoding="utf-8")
        for m in FENCE.finditer(text):
            if m.group(1) != kind:
                continue
            line = text.count("\n", 0, m.start()) + 1
            flavour = (m.group(2) or "").strip()
            found.append(pytest.param(flavour, m.group(3), m.group(4), id=f"{path.name}:{line}"))
    return found


def expectations(program):
    result = error = None
    stdout = []
    for line in program.splitlines():
        line = line.strip()
        if line.startswith("// → "):
            result = line[len("// → "):]
        elif line.startswith("// error: "):
            error = line[len("// error: "):]
        elif line.startswith("// stdout: "):
            stdout.append(line[len("// stdout: "):])
    return result, error, stdout


CODE_CELL = r"(?:`` (.+?) ``|`([^`]+)`)"  # a code span; the double form may hold backticks
REFUSAL_ROW = re.compile(rf"^\| {CODE_CELL} \| `([^`]+)` \|$")


def refusal_rows():
    """Rows of the tables headed `| program | error |`: each program fails with its text."""
    found = []
    for path in PAGES:
        text = path.read_text(encoding="utf-8")
        for table in re.finditer(r"^\| program \| error \|\n\|---\|---\|\n((?:\|.*\n)+)", text, re.M):
            for line in table.group(1).splitlines():
                row = REFUSAL_ROW.match(line)
                assert row, f"{path.name}: a row the test cannot read: {line}"
                program = row.group(1) or row.group(2)
                found.append(pytest.param(program, row.group(3), id=f"{path.name}:{program}"))
    return found


@pytest.mark.parametrize("program,error", refusal_rows())
def test_refused_program(program, error):
    with pytest.raises(RuntimeError) as info:
        corvane.Corvane(program).run()
    assert str(info.value) == error


def test_refusal_tables_are_found():
    assert len(refusal_rows()) >= 20


def run_with_host(program):
    names = list(HOST_ANSWERS)
    r = corvane.Corvane(program, external_functions=names).run()
    out = r["stdout"]
    while r.get("suspended"):
        r = r["snapshot"].resume(HOST_ANSWERS[r["function_name"]])
        out += r["stdout"]
    return r["output"], out


@pytest.mark.parametrize("flavour,program,_", blocks("ts"))
def test_typescript_example(flavour, program, _):
    result, error, stdout = expectations(program)
    if error is not None:
        with pytest.raises(RuntimeError) as info:
            run_with_host(program)
        assert str(info.value) == error
        return
    output, out = run_with_host(program)
    if result is not None:
        assert json.dumps(output, ensure_ascii=False) == result
    if stdout:
        assert out.splitlines() == stdout
    assert result is not None or stdout or flavour == "host", "example states no result"


@pytest.mark.parametrize("flavour,program,expected", blocks("python"))
def test_python_example(flavour, program, expected, tmp_path):
    done = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    if expected is not None:
        assert done.stdout == expected


def test_every_page_has_examples():
    for path in PAGES:
        assert FENCE.search(path.read_text(encoding="utf-8")), path.name


def marked_block(path, name):
    text = path.read_text(encoding="utf-8")
    begin, end = f"<!-- {name}: begin -->", f"<!-- {name}: end -->"
    assert text.count(begin) == 1 and text.count(end) == 1, path.name
    return text[text.index(begin):text.index(end)]


def test_benchmark_table_is_the_same_in_readme_and_guide():
    # The figures are refreshed in one place and copied: both copies must agree.
    assert marked_block(ROOT / "README.md", "benchmark table") == \
        marked_block(DOCS / "guide.md", "benchmark table")


def test_text_for_models_stays_short():
    text = (DOCS / "for-models.md").read_text(encoding="utf-8")
    prompt = text.split("\n---\n", 1)[1]  # what a host pastes: everything after the rule
    assert len(text.split()) < 800, len(text.split())
    assert len(prompt.split()) < 800


def test_relative_links_lead_somewhere():
    link = re.compile(r"\]\(([^)#:]+)(#[^)]*)?\)")
    for path in PAGES:
        text = re.sub(r"^```.*?^```$", "", path.read_text(encoding="utf-8"), flags=re.M | re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        for m in link.finditer(text):
            target = (path.parent / m.group(1)).resolve()
            assert target.exists(), f"{path.name}: {m.group(1)}"
            if m.group(2) and target.suffix == ".md":
                heading = m.group(2)[1:].replace("-", " ")
                headings = [h.lower() for h in re.findall(r"^#+ (.*)$", target.read_text(encoding="utf-8"), re.M)]
                assert heading in headings, f"{path.name}: {m.group(0)}"
