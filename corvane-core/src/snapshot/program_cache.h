// The program of a run, kept beside the snapshots a process takes of it.
//
// A program never changes while it runs, so its encoding is made once, at the first
// capture, and every later capture of the same run (resumed in the same process) reuses
// it. A resume in memory whose bytes start with that encoding takes the compiled program
// from here instead of decoding it again.
#pragma once

#include <memory>
#include <string>

#include "compiler/compiled_program.h"

namespace corvane {

struct ProgramCache {
    std::string encoded;                             // the first bytes of every snapshot's data
    std::shared_ptr<const CompiledProgram> program;  // the same program, compiled
};

}  // namespace corvane
