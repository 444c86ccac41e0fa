// Runs TypeScript source through the front end, the compiler and the machine, for tests of
// behaviour that needs whole programs; keeps the machine so tests can inspect its state.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "compiler/compiler.h"
#include "corvane_run.h"
#include "parser/front_end.h"
#include "value_convert.h"
#include "vm/builtins/globals.h"
#include "vm/vm.h"

namespace corvane::test {

struct SourceRun {
    std::unique_ptr<Vm> vm;
    // The result's string form, "error: {display}" for a failure, or "suspended: {name}".
    std::string text;
};

inline SourceRun run_program(std::string_view source,
                             Limits limits = Limits{size_t{1} << 32, 10000, 512, 100000000},
                             const std::unordered_set<std::string>& externals = {}) {
    SourceRun out;
    auto program = front_end::parse(source);
    if (!program) {
        out.text = "error: " + program.error().display();
        return out;
    }
    auto compiled = compile_with_externals(*program, externals);
    if (!compiled) {
        out.text = "error: " + compiled.error().display();
        return out;
    }
    out.vm = std::make_unique<Vm>(std::move(*compiled), limits, externals);
    Vm& vm = *out.vm;
    register_globals(vm.globals);
    vm.start_clock();
    vm.push_top_frame();
    auto outcome = vm.execute();
    if (!outcome) {
        out.text = "error: " + outcome.error().display();
    } else if (auto* suspended = std::get_if<VmSuspended>(&*outcome)) {
        out.text = "suspended: " + suspended->function_name.str();
    } else {
        out.text = to_js_string(std::get<VmComplete>(*outcome).value);
    }
    return out;
}

inline std::string run_text(std::string_view source,
                            const std::unordered_set<std::string>& externals = {}) {
    return run_program(source, Limits{size_t{1} << 32, 10000, 512, 100000000}, externals).text;
}

// Runs `run` to its end, answering every host call with `answer` after a dump and a load of
// the snapshot; each loaded snapshot is resumed `resumes_each` times and the last resume
// goes on. The final value's string form (or "error: ..."), and the number of suspensions.
struct ResumedRun {
    std::string text;
    int suspensions = 0;
};
inline ResumedRun run_resumed_through_bytes(CorvaneRun& run, const Value& answer,
                                            int resumes_each = 1) {
    ResumedRun out;
    auto first = run.run({});
    if (!first) return {"error: " + first.error().display(), 0};
    VmState state = std::move(first->state);
    while (auto* s = std::get_if<Suspended>(&state)) {
        ++out.suspensions;
        auto bytes = s->snapshot.dump();
        if (!bytes) return {"error: " + bytes.error().display(), out.suspensions};
        auto loaded = CorvaneSnapshot::load(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
        if (!loaded) return {"error: " + loaded.error().display(), out.suspensions};
        for (int i = 0; i < resumes_each; ++i) {
            auto resumed = loaded->resume(answer);
            if (!resumed) return {"error: " + resumed.error().display(), out.suspensions};
            if (i + 1 == resumes_each) state = std::move(resumed->state);
        }
    }
    out.text = to_js_string(std::get<Complete>(state).value);
    return out;
}

struct SourceCase {
    const char* source;
    const char* expected;
};

}  // namespace corvane::test
