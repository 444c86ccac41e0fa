# Type stub of the extension module `corvane`. The names below that the module does not
# define at run time (Value, TraceSpan, CompletedResult, SuspendedResult, RunResult) exist
# for type checkers only.
from typing import Literal, NotRequired, Sequence, TypedDict, final

# What the program's values become in Python, and what Python values may be passed in.
# Going in, `None` becomes null; coming out, both null and undefined become `None`.
# Functions and generators come out as the texts "<function>" and "<generator>".
Value = None | bool | int | float | str | list["Value"] | dict[str, "Value"]

class TraceSpan(TypedDict):
    name: str
    start_time_ms: int
    end_time_ms: int
    duration_us: int
    status: Literal["ok", "error"]
    attributes: dict[str, str]
    children: list["TraceSpan"]

class CompletedResult(TypedDict):
    output: Value
    stdout: str
    trace: NotRequired[TraceSpan]  # from run() and start(), not from resume()

class SuspendedResult(TypedDict):
    suspended: Literal[True]
    function_name: str
    args: list[Value]
    snapshot: "CorvaneSnapshot"
    stdout: str
    trace: NotRequired[TraceSpan]  # from run() and start(), not from resume()

RunResult = CompletedResult | SuspendedResult

@final
class Corvane:
    def __init__(
        self,
        code: str,
        inputs: Sequence[str] | None = None,
        external_functions: Sequence[str] | None = None,
        memory_limit_bytes: int | None = None,
        time_limit_ms: int | None = None,
        max_stack_depth: int | None = None,
        max_allocations: int | None = None,
    ) -> None: ...
    def run(self, inputs: dict[str, Value] | None = None) -> RunResult:
        """Run the program to completion.

        Args:
            inputs: Optional dict of input name -> value mappings.

        Returns:
            A dict with keys "output" (the final value) and "stdout" (captured output).
            If execution suspends on an external function, returns a dict with
            "suspended", "function_name", "args", and "snapshot" keys instead.
        """
    def start(self, inputs: dict[str, Value] | None = None) -> RunResult:
        """Start execution, returning raw state (for suspension / snapshot handling).

        Args:
            inputs: Optional dict of input name -> value mappings.

        Returns:
            Same shape as `run()`.
        """

# Created only by a suspended result and by load(); calling CorvaneSnapshot() raises TypeError.
@final
class CorvaneSnapshot:
    def dump(self) -> bytes:
        """Serialize the snapshot to bytes."""
    @staticmethod
    def load(bytes: bytes | bytearray | Sequence[int]) -> CorvaneSnapshot:
        """Deserialize a snapshot from bytes."""
    def resume(self, return_value: Value) -> RunResult:
        """Resume execution with a return value from the external function.

        Args:
            return_value: The value to return to the suspended external call.

        Returns:
            A dict with either "output" or "suspended" keys (same shape as Corvane.run()).
        """
