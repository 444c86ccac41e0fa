// Shared declarations of the extension module `corvane`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string>

#include "corvane_run.h"
#include "error.h"
#include "snapshot.h"
#include "trace.h"
#include "value.h"

namespace corvane::py {

// The texts that every result dictionary uses (keys, span names, status values), made once
// per module as interned strings: building a result then neither decodes nor hashes them.
// The constructor's parameter names follow, in parameter order.
enum class Name : uint8_t {
    Output,
    Stdout,
    Trace,
    Suspended,
    FunctionName,
    Args,
    Snapshot,
    SpanName,
    StartTimeMs,
    EndTimeMs,
    DurationUs,
    Status,
    Attributes,
    Children,
    Ok,
    Error,
    RootSpan,
    ParseSpan,
    CompileSpan,
    ExecuteSpan,
    EmptyText,  // "", the stdout of most runs
    ParamCode,
    ParamInputs,
    ParamExternalFunctions,
    ParamMemoryLimitBytes,
    ParamTimeLimitMs,
    ParamMaxStackDepth,
    ParamMaxAllocations,
    Count,
};

// Per-module state: the snapshot class, which results need in order to build instances,
// and the interned texts of the result dictionaries.
struct ModuleState {
    PyTypeObject* snapshot_type;
    PyObject* names[static_cast<size_t>(Name::Count)];
    // Copied for every span: [0] holds a span's keys in their order, each mapped to None;
    // [1] to [4] the same with "name" and "status" already those of the run's own spans
    // ("corvane.run", "parse", "compile", "execute", status "ok"), which every returned
    // trace consists of.
    static constexpr size_t kSpanTemplates = 5;
    PyObject* span_templates[kSpanTemplates];
    // Copied for every completed run's result: "output", "stdout" and "trace" in their order,
    // each mapped to None.
    PyObject* complete_template;
    // The builtin namespaces that every run of this module installs (owned; null on
    // interpreters without the global interpreter lock, where runs may overlap and each
    // makes its own). Every run, result conversion and snapshot release happens under the
    // lock, which is what sharing their cells across runs requires (CorvaneRun::run).
    BuiltinNamespaces* namespaces;

    PyObject* name(Name n) const { return names[static_cast<size_t>(n)]; }
};

// Fills `state->names` and the templates; false with an exception set.
bool init_names(ModuleState* state);
void clear_names(ModuleState* state);

extern PyModuleDef module_def;

// The module state reached from an instance of one of the module's classes; NULL with an
// exception set when there is none or it was cleared.
ModuleState* state_of(PyObject* self);

PyTypeObject* create_corvane_type(PyObject* module);
PyTypeObject* create_snapshot_type(PyObject* module);

// A new CorvaneSnapshot owning the given bytes, or NULL with an exception set.
PyObject* new_snapshot(PyTypeObject* type, CorvaneSnapshot snapshot);

// Raises RuntimeError with the error's display text; returns NULL.
PyObject* corvane_err(const CorvaneError& error);

// Conversions. The Python-to-engine direction returns false with an exception set.
bool py_to_value(PyObject* object, Value& out);
// `limit`: the bytes the converted value may take, counted as the run's memory meter
// counts values; past it the conversion raises the allocation-limit RuntimeError.
PyObject* value_to_py(const Value& value, size_t limit);
bool extract_inputs(PyObject* dict_or_none, RunInputs& out);
// The result dictionary; `limit` bounds the conversion of its values (see value_to_py).
PyObject* run_result_to_py(const ModuleState& module, VmState state, const std::string& stdout_text,
                           const ExecutionTrace* trace, size_t limit);
PyObject* trace_span_to_py(const ModuleState& module, const TraceSpan& span);
// The same, where `times` keeps the last time converted: the spans of one run mostly share
// their start and end milliseconds, which then become one int object instead of one each.
struct TimeInts {
    uint64_t value = 0;
    PyObject* object = nullptr;  // borrowed from a span already built
};
PyObject* trace_span_to_py(const ModuleState& module, const TraceSpan& span, TimeInts& times);

// Requests the code a small run executes when a use finds it out of the caches (see
// startup_prefetch.cpp), and tells whether it did; cheap when it is cached.
bool prefetch_startup_code();
// Requests the module's objects a run reads (its state, type, result templates and key
// texts); for a use that found the caches cold.
void prefetch_module_data(const ModuleState& state, PyTypeObject* type);

// Runs `body`, turning any C++ exception into a Python exception (MemoryError for
// std::bad_alloc) so that none ever reaches the interpreter.
template <class F>
PyObject* guarded(F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_Format(PyExc_RuntimeError, "internal error: %s", e.what());
        return nullptr;
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "internal error");
        return nullptr;
    }
}

}  // namespace corvane::py
