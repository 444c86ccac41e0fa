// Shared by the fuzz targets: each input runs on a fresh thread with a small native stack
// (a host thread often has 512 KiB; the 8 MiB main stack would hide a release or a walk that
// recurses once per level), under tight limits, and a failed check aborts with a message
// so that libFuzzer keeps the input.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane_run.h"
#include "error.h"
#include "value_convert.h"

namespace corvane::fuzz {

// The stack a host thread often has, also in the instrumented build: the machine bounds
// its native recursion in bytes of stack, and its parser and walks must fit in 512 KiB
// even with the sanitizer's larger frames.
inline constexpr size_t kStackBytes = 512 * 1024;

// Limits small enough that one input costs milliseconds, large enough to reach every part
// of the machine (calls, classes, generators, suspension).
inline constexpr uint64_t kTimeLimitMs = 20;
inline constexpr size_t kMemoryLimitBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxAllocations = 20000;
inline constexpr size_t kMaxStackDepth = 64;
// Resumes followed after a suspension (each answered with the same value).
inline constexpr int kMaxResumes = 4;

[[noreturn]] inline void fail_check(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n%.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void* run_thunk(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

// Runs fn to completion on a fresh thread with a kStackBytes stack.
inline void on_small_stack(std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_thunk, &fn) != 0) fail_check("pthread_create", "");
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

inline CorvaneRun tight_run(std::string code) {
    CorvaneRun run;
    run.code = std::move(code);
    run.external_functions = {"fetch", "log"};
    run.time_limit_ms = kTimeLimitMs;
    run.memory_limit_bytes = kMemoryLimitBytes;
    run.max_allocations = kMaxAllocations;
    run.max_stack_depth = kMaxStackDepth;
    return run;
}

// An error is clean when it has a display text (what the host and a catch clause see).
template <class T>
void check_clean_error(const Result<T>& r, std::string_view where) {
    if (!r && r.error().display().empty()) fail_check(where, "error without a message");
}

// What a stretch of execution ended in, as text: the value (bounded), the host call with
// its arguments, or the error. Used to compare two routes to the same state.
inline std::string outcome_text(const VmState& state) {
    if (const auto* done = std::get_if<Complete>(&state)) {
        return "value " + to_js_string_limited(done->value, 1 << 16).value_or("<long>");
    }
    const auto& s = std::get<Suspended>(state);
    std::string out = "call " + s.function_name;
    for (const Value& a : s.args) out += " " + to_js_string_limited(a, 1 << 12).value_or("<long>");
    return out;
}

// True when the error comes from a limit that depends on the clock: runs that differ
// only in timing may then legitimately end differently.
inline bool timing_dependent(const CorvaneError& e) {
    return e.display().find("time limit") != std::string::npos;
}

}  // namespace corvane::fuzz
