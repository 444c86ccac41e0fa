// The engine-side snapshot: the encoded state of a suspended machine, as immutable bytes.
//
// A host receives one when a run stops at a call of a host function. It can resume it in
// memory, or write it out (`dump`), read it back in any process (`load`) and resume that.
// Resuming never changes the snapshot: each resume starts from the same saved state.
//
// A snapshot taken in this process also keeps the machine itself (its values share their
// copy-on-write cells with the run, so keeping it costs no copying of contents). Resuming in
// memory then continues from that machine without decoding anything, and the bytes are only
// written when they are first asked for. Observable behaviour is that of the bytes: the
// machine kept is exactly what the bytes decode to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "value.h"

namespace corvane {

class Vm;
struct ProgramCache;
struct ResumeResult;  // vm_state.h

class CorvaneSnapshot {
  public:
    CorvaneSnapshot() = default;
    // A snapshot of encoded bytes only (`data`), as `load` makes.
    explicit CorvaneSnapshot(std::string data) : data_(std::move(data)) {}

    // Records the machine (suspended at a host call). Fails with "capture failed: ..." when
    // the state holds a value that has no encoding (a generator).
    static Result<CorvaneSnapshot> capture(Vm& vm);
    // Reads the external form; bytes after the declared length are ignored. The machine
    // state inside is only decoded when the snapshot is resumed.
    static Result<CorvaneSnapshot> load(std::span<const uint8_t> external);

    // The encoded machine state (`data`), written now if it has not been yet.
    Result<std::string_view> data() const;
    // The external form: the length of `data` as a variable-length integer, then `data`.
    Result<std::string> dump() const;
    // Rebuilds the machine, delivers `return_value` as the host call's result and runs
    // until the program completes, suspends again or fails.
    Result<ResumeResult> resume(Value return_value) const;

    // Writes the bytes now and lets go of the machine and the program kept beside them, so
    // that the snapshot shares no cell with any other (for hosts whose threads use
    // snapshots without a common lock: cell counts are not atomic).
    Result<void> detach();

  private:
    // Encoded state; empty until first asked for when `machine_` is kept.
    mutable std::optional<std::string> data_;
    // The suspended machine, when the snapshot was taken in this process.
    std::shared_ptr<const Vm> machine_;
    // The program's encoding and compiled form: a capture reuses the encoding, a resume
    // whose bytes start with it takes the compiled program instead of decoding it.
    std::shared_ptr<const ProgramCache> program_cache_;
};

}  // namespace corvane
