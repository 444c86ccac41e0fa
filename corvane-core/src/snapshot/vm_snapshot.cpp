// Encoding and decoding of whole snapshots and of their external form.
#include "snapshot/vm_snapshot.h"

#include <cstring>

#include "snapshot/byte_reader.h"
#include "snapshot/byte_writer.h"
#include "snapshot/codec_messages.h"
#include "snapshot/program_codec.h"
#include "snapshot/state_codec.h"
#include "snapshot/value_codec.h"

namespace corvane {

namespace {

using codec::ByteReader;
using codec::ByteWriter;
using codec::TextInterner;
using codec::ValueReader;
using codec::ValueWriter;

// Everything after the program, from whichever holder the state lives in.
struct StateRefs {
    // The spans borrow the holder's storage, so a StateRefs is usable only while that VmSnapshot
    // or Vm is alive and unchanged; limits is held by value.
    std::span<const Value> stack;
    std::span<const CallFrame> frames;
    std::span<const TryInfo> try_stack;
    std::span<const Continuation> continuations;
    std::string_view stdout_text;
    Limits limits;
    std::span<const size_t> spread_marks;
    std::span<const PendingReceiver> pending_receivers;
};

// `globals(w, values)` and `externals(w)` write those two lists (count first).
template <class Globals, class Externals>
CodecResult encode_state(std::string_view program_bytes, const StateRefs& s, Globals&& globals,
                         Externals&& externals) {
    // The argument grows with the program and the stack: a 1000-byte program and 10 stack values
    // give 1000 + 256 + 160 = 1416.
    ByteWriter w(program_bytes.size() + 256 + 16 * s.stack.size());
    // One ValueWriter serves every section, so ordinals run across stack, frames, globals,
    // continuations and the trailing section, and a cell shared between two of them is written
    // once; decode_vm_snapshot reads the sections in this same order through one ValueReader.
    ValueWriter values(w);
    auto failed = [&values]() { return std::unexpected(std::string(values.error())); };
    w.raw(program_bytes);
    w.uvarint(s.stack.size());
    for (const Value& v : s.stack) {
        if (!values.write(v)) return failed();
    }
    w.uvarint(s.frames.size());
    for (const CallFrame& f : s.frames) {
        if (!codec::write_call_frame(w, values, f)) return failed();
    }
    if (!globals(w, values)) return failed();
    w.uvarint(s.try_stack.size());
    for (const TryInfo& t : s.try_stack) codec::write_try_info(w, t);
    w.uvarint(s.continuations.size());
    for (const Continuation& c : s.continuations) {
        if (!codec::write_continuation(w, values, c)) return failed();
    }
    w.text(s.stdout_text);
    // The four limits go in this order, which decode_vm_snapshot reads back in the same order.
    w.uvarint(s.limits.memory_limit_bytes);
    w.uvarint(s.limits.time_limit_ms);
    w.uvarint(s.limits.max_stack_depth);
    w.uvarint(s.limits.max_allocations);
    externals(w);
    const codec::ExtensionRefs ext{s.spread_marks, s.pending_receivers, s.frames};
    // The trailing section is written only when extension_needed reports state that needs it, so
    // other snapshots end after the external names.
    if (codec::extension_needed(ext) && !codec::write_extension(w, values, ext)) return failed();
    return w.take();
}

StateRefs refs_of(const VmSnapshot& s) {
    return StateRefs{s.stack,       s.frames, s.try_stack,    s.continuations,
                     s.stdout_text, s.limits, s.spread_marks, s.pending_receivers};
}

bool is_namespace_name(std::string_view name) {
    // A linear scan over the namespace names, used to leave those globals out of a machine
    // encoding.
    for (std::string_view n : kNamespaceNames) {
        if (n == name) return true;
    }
    return false;
}

std::unexpected<std::string> decode_error(const ByteReader& r) {
    return std::unexpected(std::string(r.error()));
}

}  // namespace

CodecResult encode_program(const CompiledProgram& program) {
    ByteWriter w;
    // Every failure of write_compiled_program is reported with the too-deep message.
    if (!codec::write_compiled_program(w, program)) {
        return std::unexpected(std::string(codec::kWriteTooDeep));
    }
    return w.take();
}

CodecResult encode_vm_snapshot(const VmSnapshot& snapshot, std::string_view program_bytes) {
    return encode_state(
        program_bytes, refs_of(snapshot),
        [&snapshot](ByteWriter& w, ValueWriter& values) {
            w.uvarint(snapshot.globals.size());
            for (const auto& [name, value] : snapshot.globals) {
                w.text(name);
                if (!values.write(value)) return false;
            }
            return true;
        },
        [&snapshot](ByteWriter& w) {
            w.uvarint(snapshot.external_functions.size());
            for (const std::string& name : snapshot.external_functions) w.text(name);
        });
}

CodecResult encode_vm_snapshot(const VmSnapshot& snapshot) {
    auto program = encode_program(snapshot.program);
    // An error from encoding the program is returned unchanged.
    if (!program) return program;
    return encode_vm_snapshot(snapshot, *program);
}

CodecResult encode_machine(const Vm& vm, std::string_view program_bytes) {
    const StateRefs refs{vm.stack,       vm.frames, vm.try_stack,    vm.continuations,
                         vm.stdout_text, vm.limits, vm.spread_marks, vm.pending_receivers};
    return encode_state(
        program_bytes, refs,
        [&vm](ByteWriter& w, ValueWriter& values) {
            // The count precedes the entries, so a first pass counts the globals that are not
            // namespace names and the second writes exactly those; both passes use the same test,
            // so the count and the entries agree.
            size_t count = 0;
            for (const auto& entry : vm.globals) count += !is_namespace_name(entry.first);
            w.uvarint(count);
            for (const auto& [name, value] : vm.globals) {
                if (is_namespace_name(name)) continue;
                w.text(name.view());
                if (!values.write(value)) return false;
            }
            return true;
        },
        [&vm](ByteWriter& w) {
            w.uvarint(vm.external_functions.size());
            for (const std::string& name : vm.external_functions) w.text(name);
        });
}

std::expected<VmSnapshot, std::string> decode_vm_snapshot(std::span<const uint8_t> data,
                                                          std::string_view known_program_bytes,
                                                          bool& program_reused) {
    // Set false first; only the prefix match below sets it.
    program_reused = false;
    ByteReader r(data);
    TextInterner names;
    VmSnapshot s;
    // Records are self-delimiting and read without look-ahead, so input that begins with
    // the bytes of a known program would decode to exactly that program.
    if (!known_program_bytes.empty() && data.size() >= known_program_bytes.size() &&
        std::memcmp(data.data(), known_program_bytes.data(), known_program_bytes.size()) == 0) {
        r.skip(known_program_bytes.size());
        program_reused = true;
    } else if (!codec::read_compiled_program(r, names, s.program)) {
        return decode_error(r);
    }
    // Created after the program is read; program bytes never pass through a value writer, so on
    // both sides ordinals start at 0 with the first stack value.
    ValueReader values(r, names);
    size_t n;
    if (!r.count(n)) return decode_error(r);
    s.stack.resize(n);
    for (Value& v : s.stack) {
        if (!values.read(v)) return decode_error(r);
    }
    // The second argument of count is the least number of bytes each item takes, as for value
    // counts: 6 per frame here, then 2 per global, 3 per try record and 6 per continuation.
    if (!r.count(n, 6)) return decode_error(r);
    s.frames.resize(n);
    for (CallFrame& f : s.frames) {
        if (!codec::read_call_frame(r, values, names, f)) return decode_error(r);
    }
    if (!r.count(n, 2)) return decode_error(r);
    s.globals.resize(n);
    for (auto& [name, value] : s.globals) {
        std::string_view t;
        if (!r.text(t)) return decode_error(r);
        name.assign(t);
        if (!values.read(value)) return decode_error(r);
    }
    if (!r.count(n, 3)) return decode_error(r);
    s.try_stack.resize(n);
    for (TryInfo& t : s.try_stack) {
        if (!codec::read_try_info(r, t)) return decode_error(r);
    }
    if (!r.count(n, 6)) return decode_error(r);
    s.continuations.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // read_continuation fills an existing Continuation, so each one starts as a ForEach and is
        // overwritten.
        Continuation c{Continuation::ForEach{}};
        if (!codec::read_continuation(r, values, c)) return decode_error(r);
        s.continuations.push_back(std::move(c));
    }
    std::string_view out;
    if (!r.text(out)) return decode_error(r);
    s.stdout_text.assign(out);
    Limits& l = s.limits;
    uint64_t time_limit;
    if (!r.size(l.memory_limit_bytes) || !r.uvarint(time_limit) || !r.size(l.max_stack_depth) ||
        !r.size(l.max_allocations)) {
        return decode_error(r);
    }
    l.time_limit_ms = time_limit;
    if (!r.count(n)) return decode_error(r);
    s.external_functions.resize(n);
    for (std::string& name : s.external_functions) {
        std::string_view t;
        if (!r.text(t)) return decode_error(r);
        name.assign(t);
    }
    // Bytes after the basic layout are ours only when they start with the marker.
    const auto* rest = reinterpret_cast<const char*>(r.position());
    // Otherwise the remaining bytes are left unread and the two trailing fields stay empty.
    if (r.remaining() >= codec::kExtensionMarker.size() &&
        std::string_view(rest, codec::kExtensionMarker.size()) == codec::kExtensionMarker) {
        r.skip(codec::kExtensionMarker.size());
        if (!codec::read_extension(r, values, names, s.spread_marks, s.pending_receivers,
                                   s.frames)) {
            return decode_error(r);
        }
    }
    return s;
}

std::expected<VmSnapshot, std::string> decode_vm_snapshot(std::span<const uint8_t> data) {
    bool reused;
    // An empty known program never matches, so the program is always decoded and the reuse flag is
    // discarded.
    return decode_vm_snapshot(data, {}, reused);
}

std::string encode_external_form(std::string_view data) {
    // The argument allows for the data plus up to 10 bytes of length prefix.
    ByteWriter w(data.size() + 10);
    w.text(data);
    return w.take();
}

std::expected<std::string, std::string> decode_external_form(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    size_t n;
    if (!r.size(n)) return decode_error(r);
    // A declared length longer than the remaining input fails with the end-of-buffer message
    // instead of reading past the end; otherwise exactly n bytes are copied.
    if (n > r.remaining()) return std::unexpected(std::string(codec::kEndOfBuffer));
    return std::string(reinterpret_cast<const char*>(r.position()), n);
}

}  // namespace corvane
