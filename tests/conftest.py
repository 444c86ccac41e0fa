"""Every test body runs on a thread with a 512 KiB stack, the smallest a host might give
the module: deep recursion in a program must end in a clean error there, never in a crash
of the host process."""
import threading

import pytest

SMALL_STACK = 512 * 1024


@pytest.hookimpl(hookwrapper=True)
def pytest_pyfunc_call(pyfuncitem):
    original = pyfuncitem.obj
    outcome = {}

    def on_small_stack(*args, **kwargs):
        def body():
            try:
                outcome["value"] = original(*args, **kwargs)
            except BaseException as error:  # handed back to the test's own thread
                outcome["error"] = error

        previous = threading.stack_size(SMALL_STACK)
        try:
            thread = threading.Thread(target=body)
            thread.start()
        finally:
            threading.stack_size(previous)
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome.get("value")

    pyfuncitem.obj = on_small_stack
    try:
        yield
    finally:
        pyfuncitem.obj = original
