// Capture of a suspended machine, and the snapshot's external byte form.
#include "snapshot.h"
#include "snapshot/program_cache.h"
#include "snapshot/vm_snapshot.h"
#include "vm/vm.h"

namespace corvane {

Result<CorvaneSnapshot> CorvaneSnapshot::capture(Vm& vm) {
    // The program is encoded once per run (and per process): every later capture of the
    // same machine, and of machines resumed from its snapshots here, reuses the bytes.
    if (!vm.program_cache || vm.program_cache->program != vm.shared_program()) {
        CodecResult program_bytes = encode_program(vm.program);
        if (!program_bytes) return fail(CorvaneError::snapshot_error("capture failed: " + program_bytes.error()));
        vm.program_cache = std::make_shared<const ProgramCache>(ProgramCache{std::move(*program_bytes), vm.shared_program()});
    }
    CodecResult bytes = encode_machine(vm, vm.program_cache->encoded);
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
