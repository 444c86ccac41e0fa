// The saved state of a suspended machine, and its byte codec.
//
// `VmSnapshot` is everything a rebuilt machine needs to continue: the program, the operand
// stack, the frames, the globals (minus the six builtin namespaces), the try blocks, the
// pending array-callback continuations, the console output, the limits and the host
// function names. The fields after `external_functions` are machine state that the basic
// record layout has no place for; the codec writes them in a marked trailing section so that
// a snapshot without such state is exactly the basic layout.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiled_program.h"
#include "value.h"
#include "vm/vm.h"

namespace corvane {

struct VmSnapshot {
    CompiledProgram program;
    std::vector<Value> stack;
    std::vector<CallFrame> frames;  // CallFrame::home_class travels in the trailing section
    std::vector<std::pair<std::string, Value>> globals;
    std::vector<TryInfo> try_stack;
    std::vector<Continuation> continuations;
    std::string stdout_text;
    Limits limits;
    std::vector<std::string> external_functions;
    // ---- trailing section ----
    std::vector<size_t> spread_marks;
    std::vector<PendingReceiver> pending_receivers;
};

// Codec messages are plain texts; callers prefix them ("capture failed: ", ...).
using CodecResult = std::expected<std::string, std::string>;

// Encodes the whole snapshot (the `data` of a CorvaneSnapshot). Fails only for values that
// have no encoding (generators).
CodecResult encode_vm_snapshot(const VmSnapshot& snapshot);

// Decodes `data`; bytes after the snapshot are ignored. Decoding checks every length against
// the remaining input and bounds nesting; it does not check cross-references (see below).
std::expected<VmSnapshot, std::string> decode_vm_snapshot(std::span<const uint8_t> data);

// Checks every index the machine will trust (function indices, instruction targets, frames,
// slots, stack bases, try records, continuations, receivers, spread marks) so that an
// inconsistent snapshot is refused before it runs.
std::expected<void, std::string> validate_vm_snapshot(const VmSnapshot& snapshot);

// The external form: the length of `data` as a variable-length unsigned integer, then `data`.
std::string encode_external_form(std::string_view data);
// Reads the external form; bytes after the declared length are ignored.
std::expected<std::string, std::string> decode_external_form(std::span<const uint8_t> bytes);

}  // namespace corvane
