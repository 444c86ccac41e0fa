// The engine-side snapshot: the encoded state of a suspended machine, as immutable bytes.
//
// A host receives one when a run stops at a call of a host function. It can resume it in
// memory, or write it out (`dump`), read it back in any process (`load`) and resume that.
// Resuming never changes the snapshot: each resume starts from the same saved state.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "error.h"
#include "value.h"

namespace corvane {

class Vm;
struct ProgramCache;
struct ResumeResult;  // vm_state.h

struct CorvaneSnapshot {
    // The encoded machine state (`data`).
    std::string bytes;
    // The program of the run that took this snapshot, already compiled and encoded, when
    // the snapshot was taken in this process. A program never changes during a run, so a
    // capture reuses its encoding and a resume in memory skips decoding it. Never part of
    // the bytes and never consulted unless the bytes start with exactly that encoding.
    std::shared_ptr<const ProgramCache> program_cache;

    // Records the machine (suspended at a host call) as bytes. Fails with "capture failed:
    // ..." when the state holds a value that has no encoding (a generator).
    static Result<CorvaneSnapshot> capture(Vm& vm);
    // The external form: the length of `bytes` as a variable-length integer, then `bytes`.
    Result<std::string> dump() const;
    // Reads the external form; bytes after the declared length are ignored. The machine
    // state inside is only decoded when the snapshot is resumed.
    static Result<CorvaneSnapshot> load(std::span<const uint8_t> external);
    // Rebuilds the machine, delivers `return_value` as the host call's result and runs
    // until the program completes, suspends again or fails.
    Result<ResumeResult> resume(Value return_value) const;
};

}  // namespace corvane
