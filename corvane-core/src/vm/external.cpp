// The hand-over of the machine at a call of a host function.
#include "vm/exec.h"

namespace corvane {

Result<VmOutcome> suspend_for_external(Vm& vm, Str name, std::vector<Value> args) {
    // The arguments are off the stack and the frame's ip is past the call, so the saved
    // machine continues right after the call once the host's answer is pushed.
    auto snapshot = CorvaneSnapshot::capture(vm);
    if (!snapshot) return fail(snapshot.error());
    return VmOutcome(VmSuspended{std::move(name), std::move(args), std::move(*snapshot)});
}

}  // namespace corvane
