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
#include <string_view>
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
// have no encoding (generators) and for parameter patterns nested beyond what the reader
// accepts back (never produced by the front end).
CodecResult encode_vm_snapshot(const VmSnapshot& snapshot);

// Decodes `data`; bytes after the snapshot are ignored. Decoding checks every length against
// the remaining input and bounds nesting; it does not check cross-references (see below).
std::expected<VmSnapshot, std::string> decode_vm_snapshot(std::span<const uint8_t> data);

// Checks every index the machine will trust (function indices, instruction targets, frames,
// slots, stack bases, try records, continuations, receivers, spread marks) so that an
// inconsistent snapshot is refused before it runs.
std::expected<void, std::string> validate_vm_snapshot(const VmSnapshot& snapshot);

// ---- reusing the encoded program ----
// The program never changes during a run, so its encoding (the first record of every
// snapshot) can be made once and reused at every capture.
CodecResult encode_program(const CompiledProgram& program);
// Encodes a snapshot whose program part is `program_bytes` (from encode_program);
// `snapshot.program` is not read.
CodecResult encode_vm_snapshot(const VmSnapshot& snapshot, std::string_view program_bytes);
// Encodes the state of a suspended machine directly (no VmSnapshot copy): its stack, frames,
// globals except the six builtin namespaces, try blocks, continuations, output, limits,
// external names, spread marks, pending receivers and frame classes. The program part is
// `program_bytes` (from encode_program of `vm.program`).
CodecResult encode_machine(const Vm& vm, std::string_view program_bytes);

// Decodes `data` like decode_vm_snapshot; when `data` begins with `known_program_bytes`
// (the output of encode_program for a program P) the program part is skipped instead of
// decoded: `program` is left empty and `program_reused` set, and the caller supplies P.
// Pass an empty view to always decode.
std::expected<VmSnapshot, std::string> decode_vm_snapshot(std::span<const uint8_t> data,
                                                          std::string_view known_program_bytes,
                                                          bool& program_reused);

// The two halves of validate_vm_snapshot: the program's own code (function indices, jump
// and handler targets, slots, counts), which needs checking once per distinct program, and
// the machine state against a program (frames, stack bases, receivers, try records,
// continuations, closures' function indices).
std::expected<void, std::string> validate_program(const CompiledProgram& program);
std::expected<void, std::string> validate_vm_state(const VmSnapshot& snapshot,
                                                   const CompiledProgram& program);

// The external form: the length of `data` as a variable-length unsigned integer, then `data`.
std::string encode_external_form(std::string_view data);
// Reads the external form; bytes after the declared length are ignored.
std::expected<std::string, std::string> decode_external_form(std::span<const uint8_t> bytes);

}  // namespace corvane
