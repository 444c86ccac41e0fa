// The six builtin globals (console, JSON, Object, Array, Promise, Math) and their methods.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "value.h"
#include "vm/builtins/run_budget.h"
#include "vm/vm.h"

namespace corvane {

// The six namespace objects with their names, made once so that a host running many
// programs one after another can install the same cells into each machine instead of
// making fresh ones every run. Sharing the cells is invisible to programs (values are
// copy-on-write, and a machine finds its namespaces by cell among its own globals), but
// their counts are not atomic: one set must only be used by runs that never overlap,
// and no run may outlive it unsynchronised (see CorvaneRun::run).
struct BuiltinNamespaces {
    static constexpr size_t kCount = 6;
    struct Entry {
        Str name;
        Value value;
    };
    Entry entries[kCount];

    // Fresh cells (charged to the memory meter of a run executing on this thread, if any,
    // like every cell: a set meant for sharing is made outside runs).
    static BuiltinNamespaces make();
};

// Installs the six namespace objects, replacing entries of the same names: fresh ones, or
// the given shared ones.
void register_globals(GlobalMap& globals);
void register_globals(GlobalMap& globals, const BuiltinNamespaces& namespaces);

// Carries out `object.method(...args)` for a namespace object. Console methods append to
// `output`; long work (JSON) is charged to `budget`. nullopt means there is no such method.
Result<std::optional<Value>> call_global_method(std::string_view object, std::string_view method,
                                                std::span<const Value> args, std::string& output,
                                                RunBudget& budget);

// JSON.stringify / JSON.parse; nullopt for other names.
Result<std::optional<Value>> call_json_method(RunBudget& budget, std::string_view method,
                                              std::span<const Value> args);

// The time budget of builtins called by this machine: its deadline is the run's time limit.
RunBudget budget_of(const Vm& vm);

// A promise object: {"__promise__": true, "status": ..., "value"/"reason": ...}.
bool is_promise(const Value& v);
Value make_promise(bool resolved, Value payload);

}  // namespace corvane
