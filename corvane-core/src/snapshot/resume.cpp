// Resumption: a machine rebuilt from a snapshot continues after the host call.
#include "snapshot.h"
#include "snapshot/byte_reader.h"
#include "snapshot/program_cache.h"
#include "snapshot/program_codec.h"
#include "snapshot/text_interner.h"
#include "snapshot/vm_snapshot.h"
#include "vm/builtins/globals.h"
#include "vm/vm.h"
#include "vm_state.h"

namespace corvane {

Vm Vm::from_snapshot(VmSnapshot s, std::shared_ptr<const CompiledProgram> known_program) {
    std::unordered_set<std::string> externals(std::make_move_iterator(s.external_functions.begin()),
                                              std::make_move_iterator(s.external_functions.end()));
    if (!known_program)
        known_program = std::make_shared<const CompiledProgram>(std::move(s.program));
    Vm vm(std::move(known_program), s.limits, std::move(externals));
    for (auto& [name, value] : s.globals) vm.set_global(name, std::move(value));
    vm.stack = std::move(s.stack);
    vm.frames = std::move(s.frames);
    vm.try_stack = std::move(s.try_stack);
    vm.continuations = std::move(s.continuations);
    vm.stdout_text = std::move(s.stdout_text);
    vm.spread_marks = std::move(s.spread_marks);
    vm.pending_receivers = std::move(s.pending_receivers);
    vm.prepare_resume();
    return vm;
}

Vm Vm::persistent_copy() const {
    Vm vm(shared_program_, limits, external_functions);
    vm.stack = stack;
    vm.frames = frames;
    vm.stdout_text = stdout_text;
    vm.try_stack = try_stack;
    vm.continuations = continuations;
    vm.spread_marks = spread_marks;
    vm.pending_receivers = pending_receivers;
    vm.globals = globals;
    vm.program_cache = program_cache;
    return vm;
}

void Vm::charge_held_state() {
    MemoryMeter::Scope metering(memory);
    HeldCells cells;
    for (const Value& v : stack) cells.add(v);
    for (const CallFrame& f : frames) {
        for (const Value& v : f.locals) cells.add(v);
        if (f.this_value) cells.add(*f.this_value);
        if (f.home_class) cells.add(*f.home_class);
    }
    for (const auto& entry : globals) cells.add(entry.second);
    for (const PendingReceiver& r : pending_receivers) cells.add(r.this_value);
    for (const Continuation& c : continuations) {
        std::visit(
            [&](const auto& node) {
                cells.add(node.callback);
                for (const Value& v : node.items) cells.add(v);
                if constexpr (requires { node.results; }) {
                    for (const Value& v : node.results) cells.add(v);
                }
            },
            c.node);
    }
    memory.add(stdout_text.capacity());
}

void Vm::prepare_resume() {
    // The six namespaces are never saved: a resumed run gets fresh ones, also where the
    // program had shadowed one of them.
    register_globals(globals);
    // Frames copied from another machine come with that machine's captured parts, which
    // its memory meter was charged for: this run builds its own.
    for (CallFrame& frame : frames) frame.captures.reset();
    // Every frame above the top-level one is a function frame that counted toward the
    // depth when it was entered; counting them again keeps the limit on active frames
    // exact across any number of suspensions.
    call_depth = frames.empty() ? 0 : frames.size() - 1;
}

namespace {

CorvaneError decode_failed(const std::string& message) {
    return CorvaneError::snapshot_error("resume decode failed: " + message);
}

// The program at the start of `data`, decoded and checked, together with its bytes, so
// that the rest of the snapshot is decoded against it and the resumed run's captures reuse
// those bytes instead of encoding the program again. Null when the program does not decode
// (decoding the whole snapshot then reports why).
Result<std::shared_ptr<const ProgramCache>> read_program(std::span<const uint8_t> data) {
    codec::ByteReader r(data);
    codec::TextInterner names;
    auto program = std::make_shared<CompiledProgram>();
    if (!codec::read_compiled_program(r, names, *program)) return nullptr;
    if (auto ok = validate_program(*program); !ok) return fail(decode_failed(ok.error()));
    std::string encoded(reinterpret_cast<const char*>(data.data()), r.offset());
    return std::make_shared<const ProgramCache>(
        ProgramCache{std::move(encoded), std::move(program)});
}

// Decodes and checks the saved machine. A program known from this process is neither
// decoded nor checked again; any other program is checked before it can run.
Result<Vm> restore(const std::string& bytes, std::shared_ptr<const ProgramCache> cache) {
    auto data =
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const bool known = cache && bytes.starts_with(cache->encoded);
    if (!known) {
        auto read = read_program(data);
        if (!read) return fail(std::move(read.error()));
        cache = std::move(*read);
    }
    bool program_reused = false;
    auto decoded = decode_vm_snapshot(
        data, cache ? std::string_view(cache->encoded) : std::string_view(), program_reused);
    if (!decoded) return fail(decode_failed(decoded.error()));
    if (!program_reused) return fail(decode_failed("the program does not decode"));
    if (auto ok = validate_vm_state(*decoded, *cache->program); !ok)
        return fail(decode_failed(ok.error()));
    Vm vm = Vm::from_snapshot(std::move(*decoded), cache->program);
    vm.program_cache = std::move(cache);
    return vm;
}

}  // namespace

Result<ResumeResult> CorvaneSnapshot::resume(Value return_value) const {
    Result<Vm> machine = machine_ ? Result<Vm>(machine_->persistent_copy())
                                  : restore(data_ ? *data_ : std::string(), program_cache_);
    if (!machine) return fail(std::move(machine.error()));
    Vm& vm = *machine;
    if (machine_) vm.prepare_resume();
    vm.charge_held_state();
    const size_t printed_before = vm.stdout_text.size();
    // The host's answer is the value of the call expression; delivering it is not an
    // allocation of the program's.
    vm.stack.push_back(std::move(return_value));
    vm.start_clock();
    Result<VmOutcome> outcome = vm.execute();
    if (!outcome) return fail(std::move(outcome.error()));

    ResumeResult result;
    if (auto* complete = std::get_if<VmComplete>(&*outcome)) {
        result.state = Complete{std::move(complete->value)};
    } else {
        auto& suspended = std::get<VmSuspended>(*outcome);
        result.state = Suspended{suspended.function_name.str(), std::move(suspended.args),
                                 std::move(suspended.snapshot)};
    }
    result.stdout_text = vm.stdout_text.substr(printed_before);
    result.memory_limit_bytes = vm.limits.memory_limit_bytes;
    return result;
}

}  // namespace corvane
