"""The start-up layout list: the module prefetches the stretch between its two markers, so
both must be listed once, in order, around the functions of a small run."""
import os

LIST = os.path.join(os.path.dirname(__file__), "..", "corvane-python", "startup_functions.txt")


def sections():
    with open(LIST) as listing:
        return [line.strip() for line in listing if line.strip() and not line.startswith("#")]


def test_markers_frame_the_small_run():
    listed = sections()
    begin, end = ".text.corvane_startup_code_begin", ".text.corvane_startup_code_end"
    assert listed.count(begin) == 1 and listed.count(end) == 1
    assert listed[0] == begin
    small_run = listed[1 : listed.index(end)]
    assert any("corvane_vectorcall" in name for name in small_run)
    assert any("CorvaneRun3run" in name for name in small_run)


def test_sections_are_listed_once_under_their_own_names():
    listed = sections()
    assert len(listed) == len(set(listed))
    assert all(name.startswith(".text.") and "'" not in name for name in listed)
