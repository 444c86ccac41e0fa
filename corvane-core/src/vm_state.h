// The state in which execution stopped: completed with a value, or suspended on a call
// of a host function with the snapshot to continue from.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "snapshot.h"
#include "value.h"

namespace corvane {

struct Complete {
    Value value;
};

struct Suspended {
    std::string function_name;
    std::vector<Value> args;
    CorvaneSnapshot snapshot;
};

using VmState = std::variant<Complete, Suspended>;

// What a resumed stretch of execution ended in, and what it printed. The output written
// before the suspension was handed out with the suspended result, so only the output of
// this stretch is returned.
struct ResumeResult {
    VmState state;
    std::string stdout_text;
    // The run's memory limit, which also bounds the result's conversion for the host.
    size_t memory_limit_bytes = 0;
};

}  // namespace corvane
