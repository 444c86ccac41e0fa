// Capture of a suspended machine, and the snapshot's encoded and external byte forms.
#include "snapshot.h"
#include "snapshot/program_cache.h"
#include "snapshot/vm_snapshot.h"
#include "vm/vm.h"

namespace corvane {

namespace {

// The program is encoded once per run (and per process): every later capture of the same
// machine, and of machines resumed from its snapshots here, reuses the bytes.
Result<std::shared_ptr<const ProgramCache>> program_cache_of(Vm& vm) {
    if (!vm.program_cache || vm.program_cache->program != vm.shared_program()) {
        CodecResult program_bytes = encode_program(vm.program);
        if (!program_bytes)
            return fail(CorvaneError::snapshot_error("capture failed: " + program_bytes.error()));
        vm.program_cache = std::make_shared<const ProgramCache>(
            ProgramCache{std::move(*program_bytes), vm.shared_program()});
    }
    return vm.program_cache;
}

}  // namespace

Result<CorvaneSnapshot> CorvaneSnapshot::capture(Vm& vm) {
    auto cache = program_cache_of(vm);
    if (!cache) return fail(std::move(cache.error()));
    CorvaneSnapshot snapshot;
    snapshot.program_cache_ = std::move(*cache);
    // Only generator values have no encoding, and none can exist while no generator was
    // created in this stretch (a snapshot never holds one). Otherwise encode now, so that
    // the failure is the host call's error, as it must be.
    if (vm.next_generator_id == 0) {
        snapshot.machine_ = std::make_shared<const Vm>(vm.persistent_copy());
        return snapshot;
    }
    CodecResult bytes = encode_machine(vm, snapshot.program_cache_->encoded);
    if (!bytes) return fail(CorvaneError::snapshot_error("capture failed: " + bytes.error()));
    snapshot.data_ = std::move(*bytes);
    return snapshot;
}

Result<std::string_view> CorvaneSnapshot::data() const {
    if (!data_) {
        if (!machine_ || !program_cache_) return std::string_view();
        CodecResult bytes = encode_machine(*machine_, program_cache_->encoded);
        if (!bytes) return fail(CorvaneError::snapshot_error("dump failed: " + bytes.error()));
        data_ = std::move(*bytes);
    }
    return std::string_view(*data_);
}

Result<std::string> CorvaneSnapshot::dump() const {
    auto bytes = data();
    if (!bytes) return fail(std::move(bytes.error()));
    return encode_external_form(*bytes);
}

Result<CorvaneSnapshot> CorvaneSnapshot::load(std::span<const uint8_t> external) {
    auto data = decode_external_form(external);
    if (!data) return fail(CorvaneError::snapshot_error("load failed: " + data.error()));
    return CorvaneSnapshot(std::move(*data));
}

Result<void> CorvaneSnapshot::detach() {
    auto bytes = data();
    if (!bytes) return fail(std::move(bytes.error()));
    machine_.reset();
    program_cache_.reset();
    return {};
}

}  // namespace corvane
