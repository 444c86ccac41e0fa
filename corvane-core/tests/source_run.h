// Runs TypeScript source through the front end, the compiler and the machine, for tests of
// behaviour that needs whole programs; keeps the machine so tests can inspect its state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "compiler/compiler.h"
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

struct SourceCase {
    const char* source;
    const char* expected;
};

}  // namespace corvane::test
