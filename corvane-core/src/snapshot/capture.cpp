// Capture of a suspended machine, and the snapshot's external byte form.
#include <unordered_set>

#include "snapshot.h"
#include "snapshot/program_cache.h"
#include "snapshot/vm_snapshot.h"
#include "vm/vm.h"

namespace corvane {

namespace {

bool is_namespace_name(std::string_view name) {
    for (std::string_view n : kNamespaceNames) {
        if (n == name) return true;
    }
    return false;
}

// The machine's state as a snapshot record. Values are copy-on-write, so copying them
// here shares their cells instead of copying contents.
VmSnapshot snapshot_of(const Vm& vm) {
    VmSnapshot s;
    s.program = vm.program;
    s.stack = vm.stack;
    s.frames = vm.frames;
    s.globals.reserve(vm.globals.size());
    for (const auto& [name, value] : vm.globals) {
        if (!is_namespace_name(name.view())) s.globals.emplace_back(name.str(), value);
    }
    s.try_stack = vm.try_stack;
    s.continuations = vm.continuations;
    s.stdout_text = vm.stdout_text;
    s.limits = vm.limits;
    s.external_functions.assign(vm.external_functions.begin(), vm.external_functions.end());
    s.spread_marks = vm.spread_marks;
    s.pending_receivers = vm.pending_receivers;
    return s;
}

}  // namespace

Result<CorvaneSnapshot> CorvaneSnapshot::capture(Vm& vm) {
    CodecResult bytes = encode_vm_snapshot(snapshot_of(vm));
    if (!bytes) return fail(CorvaneError::snapshot_error("capture failed: " + bytes.error()));
    return CorvaneSnapshot{std::move(*bytes), vm.program_cache};
}

Result<std::string> CorvaneSnapshot::dump() const { return encode_external_form(bytes); }

Result<CorvaneSnapshot> CorvaneSnapshot::load(std::span<const uint8_t> external) {
    auto data = decode_external_form(external);
    if (!data) return fail(CorvaneError::snapshot_error("load failed: " + data.error()));
    return CorvaneSnapshot{std::move(*data), nullptr};
}

}  // namespace corvane
