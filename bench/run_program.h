// Runs one program through the whole pipeline with generous limits and prints its result:
// the body of the benchmark mains whose figures are instruction counts under callgrind.
#pragma once

#include <cstdio>
#include <string>
#include <variant>

#include "corvane_run.h"
#include "value_convert.h"

namespace corvane::bench {

// 0 when the program ran to its end, 1 when it failed (the error is printed).
inline int run_and_print(std::string code, size_t max_allocations,
                         size_t memory_limit_bytes = CorvaneRun::kDefaultMemoryLimitBytes) {
    CorvaneRun run;
    run.code = std::move(code);
    run.time_limit_ms = 600'000;
    run.max_allocations = max_allocations;
    run.max_stack_depth = 10'000;
    run.memory_limit_bytes = memory_limit_bytes;
    auto result = run.run({});
    if (!result) {
        std::printf("error: %s\n", result.error().display().c_str());
        return 1;
    }
    if (auto* done = std::get_if<Complete>(&result->state)) {
        std::printf("%s\n", to_js_string(done->value).c_str());
    }
    return 0;
}

}  // namespace corvane::bench
