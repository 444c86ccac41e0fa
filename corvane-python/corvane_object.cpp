// The class `Corvane`: one program with its host function names and limits.
#include <limits>
#include <new>
#include <type_traits>

#include "binding.h"

namespace corvane::py {

namespace {

// The run lives inside the instance: creating one costs the interpreter's allocation only.
struct CorvaneObject {
    PyObject_HEAD
    CorvaneRun run;
};
static_assert(std::is_nothrow_move_constructible_v<CorvaneRun>);

// A list of names: None, or any sequence of str except a str itself.
bool convert_names(PyObject* arg, const char* param, std::vector<std::string>& out) {
    if (arg == nullptr || arg == Py_None) return true;
    if (PyUnicode_Check(arg) || !PySequence_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "argument '%s' must be a sequence of str, not %.200s",
                     param, Py_TYPE(arg)->tp_name);
        return false;
    }
    PyObject* items = PySequence_Fast(arg, "");
    if (!items) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "argument '%s' must be a sequence of str, not %.200s",
                     param, Py_TYPE(arg)->tp_name);
        return false;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items, i);
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "argument '%s' must contain only str, not %.200s",
                         param, Py_TYPE(item)->tp_name);
            Py_DECREF(items);
            return false;
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(item, &size);
        if (!text) {
            Py_DECREF(items);
            return false;
        }
        out.emplace_back(text, static_cast<size_t>(size));
    }
    Py_DECREF(items);
    return true;
}

// A limit: None keeps the default; otherwise a non-negative int no larger than `max`.
template <class T>
bool convert_limit(PyObject* arg, const char* param, T& out) {
    if (arg == nullptr || arg == Py_None) return true;
    if (!PyLong_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "argument '%s' must be int or None, not %.200s", param,
                     Py_TYPE(arg)->tp_name);
        return false;
    }
    // Negative and too large values both surface as OverflowError naming the parameter.
    unsigned long long value = PyLong_AsUnsignedLongLong(arg);
    bool failed = value == static_cast<unsigned long long>(-1) && PyErr_Occurred();
    if (failed && !PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    if (failed || value > std::numeric_limits<T>::max()) {
        PyErr_Clear();
        PyErr_Format(PyExc_OverflowError, "argument '%s' must be between 0 and %llu", param,
                     static_cast<unsigned long long>(std::numeric_limits<T>::max()));
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

constexpr const char* kNewKeywords[] = {
    "code",          "inputs",          "external_functions", "memory_limit_bytes",
    "time_limit_ms", "max_stack_depth", "max_allocations",    nullptr};
constexpr Py_ssize_t kNewParams = 7;

// The index of the parameter named `key`, or kNewParams for none. A call site's keyword
// names are interned like the module's copies in `state` (when given), so most are found by
// identity without comparing texts.
Py_ssize_t parameter_index(PyObject* key, const ModuleState* state) {
    constexpr auto first = static_cast<size_t>(Name::ParamCode);
    static_assert(static_cast<size_t>(Name::ParamMaxAllocations) == first + kNewParams - 1);
    for (Py_ssize_t i = 0; state && i < kNewParams; ++i) {
        if (key == state->names[first + static_cast<size_t>(i)]) return i;
    }
    Py_ssize_t index = 0;
    while (index < kNewParams && PyUnicode_CompareWithASCIIString(key, kNewKeywords[index]) != 0) {
        ++index;
    }
    return index;
}

// The arguments of a well-formed call (`code` given, every keyword one of the parameters
// and not given twice) placed by parameter position without the general parser; false for
// any other call, which the general parser then handles with its own messages.
bool place_arguments(PyObject* args, PyObject* kwargs, PyObject* (&slots)[kNewParams]) {
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    if (positional > kNewParams) return false;
    for (Py_ssize_t i = 0; i < positional; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (kwargs && PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) return false;
        const Py_ssize_t index = parameter_index(key, nullptr);
        if (index == kNewParams || slots[index] != nullptr) return false;
        slots[index] = value;
    }
    return slots[0] != nullptr;
}

// Builds the instance from the kNewParams arguments placed by parameter position (absent
// ones null).
PyObject* construct(PyTypeObject* type, PyObject* const* slots) {
    PyObject *code = slots[0], *inputs = slots[1], *externals = slots[2], *memory = slots[3],
             *time = slots[4], *depth = slots[5], *allocations = slots[6];
    return guarded([&]() -> PyObject* {
        // Filled in here first, so that every argument error comes before the allocation
        // as it always did; then moved into the instance (moving allocates nothing).
        CorvaneRun run;
        if (!PyUnicode_Check(code)) {
            PyErr_Format(PyExc_TypeError, "argument 'code' must be str, not %.200s",
                         Py_TYPE(code)->tp_name);
            return nullptr;
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(code, &size);
        if (!text) return nullptr;
        run.code.assign(text, static_cast<size_t>(size));
        if (!convert_names(inputs, "inputs", run.inputs) ||
            !convert_names(externals, "external_functions", run.external_functions) ||
            !convert_limit(memory, "memory_limit_bytes", run.memory_limit_bytes) ||
            !convert_limit(time, "time_limit_ms", run.time_limit_ms) ||
            !convert_limit(depth, "max_stack_depth", run.max_stack_depth) ||
            !convert_limit(allocations, "max_allocations", run.max_allocations)) {
            return nullptr;
        }
        auto* self = reinterpret_cast<CorvaneObject*>(type->tp_alloc(type, 0));
        if (!self) return nullptr;
        new (&self->run) CorvaneRun(std::move(run));
        return reinterpret_cast<PyObject*>(self);
    });
}

// The arguments of a fast-protocol call as the tuple and dictionary (null without keywords)
// the general parsers take; false with an exception set. Either may be set on failure.
bool general_arguments(PyObject* const* args, Py_ssize_t positional, PyObject* kwnames,
                       PyObject*& tuple, PyObject*& kwargs) {
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    tuple = PyTuple_New(positional);
    if (!tuple) return false;
    for (Py_ssize_t i = 0; i < positional; ++i) PyTuple_SET_ITEM(tuple, i, Py_NewRef(args[i]));
    kwargs = keywords ? PyDict_New() : nullptr;
    bool ok = !keywords || kwargs;
    for (Py_ssize_t i = 0; ok && i < keywords; ++i) {
        ok = PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, i), args[positional + i]) == 0;
    }
    return ok;
}

PyObject* corvane_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* slots[kNewParams] = {};
    if (!place_arguments(args, kwargs, slots)) {
        for (PyObject*& slot : slots) slot = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOOOO:Corvane",
                                         const_cast<char**>(kNewKeywords), &slots[0], &slots[1],
                                         &slots[2], &slots[3], &slots[4], &slots[5], &slots[6])) {
            return nullptr;
        }
    }
    return construct(type, slots);
}

// `Corvane(...)` called directly: the arguments arrive as an array with the keyword names
// apart, so a well-formed call is placed without the argument tuple, the keyword dictionary
// and the generic type call that a call through tp_new needs. Any other call goes through
// tp_new and its parser, which raises the usual errors.
PyObject* corvane_vectorcall(PyObject* type, PyObject* const* args, size_t nargsf,
                             PyObject* kwnames) {
    const bool cold = prefetch_startup_code();
    const Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    PyObject* slots[kNewParams] = {};
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    const auto* state = static_cast<const ModuleState*>(PyType_GetModuleState(cls));
    if (!state) PyErr_Clear();  // the names are then compared as texts
    if (cold && state) prefetch_module_data(*state, cls);
    bool placed = positional <= kNewParams;
    for (Py_ssize_t i = 0; placed && i < positional; ++i) slots[i] = args[i];
    for (Py_ssize_t i = 0; placed && i < keywords; ++i) {
        const Py_ssize_t index = parameter_index(PyTuple_GET_ITEM(kwnames, i), state);
        placed = index < kNewParams && slots[index] == nullptr;
        if (placed) slots[index] = args[positional + i];
    }
    if (placed && slots[0] != nullptr) return construct(cls, slots);
    PyObject* tuple = nullptr;
    PyObject* kwargs = nullptr;
    const bool ok = general_arguments(args, positional, kwnames, tuple, kwargs);
    PyObject* result = ok ? corvane_new(cls, tuple, kwargs) : nullptr;
    Py_XDECREF(tuple);
    Py_XDECREF(kwargs);
    return result;
}

void corvane_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<CorvaneObject*>(self)->run.~CorvaneRun();
    type->tp_free(self);
    Py_DECREF(type);
}

// The `inputs` argument of run() and start(), called through the fast call protocol. The
// usual calls (none, one positional, `inputs=` alone) are read from the argument array;
// any other goes through the general parser over a tuple and a dictionary, which raises
// its usual errors. Returns a new reference (None when absent), NULL with an exception.
PyObject* inputs_argument(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                          const char* format) {
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nargs + keywords == 0) return Py_NewRef(Py_None);
    if (nargs == 1 && keywords == 0) return Py_NewRef(args[0]);
    if (nargs == 0 && keywords == 1 &&
        PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "inputs") == 0) {
        return Py_NewRef(args[0]);
    }
    static const char* names[] = {"inputs", nullptr};
    PyObject* tuple = nullptr;
    PyObject* kwargs = nullptr;
    bool ok = general_arguments(args, nargs, kwnames, tuple, kwargs);
    PyObject* inputs = Py_None;
    ok = ok && PyArg_ParseTupleAndKeywords(tuple, kwargs, format, const_cast<char**>(names),
                                           &inputs);
    if (ok) Py_INCREF(inputs);  // borrowed from the tuple or dictionary released below
    Py_XDECREF(tuple);
    Py_XDECREF(kwargs);
    return ok ? inputs : nullptr;
}

// run() and start(): convert the inputs, run once, build the result dictionary.
PyObject* run_program(PyObject* self, PyObject* inputs) {
    if (inputs != Py_None && !PyDict_Check(inputs)) {
        PyErr_Format(PyExc_TypeError, "argument 'inputs' must be dict or None, not %.200s",
                     Py_TYPE(inputs)->tp_name);
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        const CorvaneRun& run = reinterpret_cast<CorvaneObject*>(self)->run;
        RunInputs values;
        if (!extract_inputs(inputs, values)) return nullptr;
        ModuleState* state = state_of(self);
        if (!state) return nullptr;
        Result<RunResult> result = run.run(std::move(values), state->namespaces);
        if (!result) return corvane_err(result.error());
        return run_result_to_py(*state, std::move(result->state), result->stdout_text,
                                &result->trace, run.memory_limit_bytes);
    });
}

PyObject* run_with_arguments(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames, const char* format) {
    PyObject* inputs = inputs_argument(args, nargs, kwnames, format);
    if (!inputs) return nullptr;
    PyObject* result = run_program(self, inputs);
    Py_DECREF(inputs);
    return result;
}

PyObject* corvane_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return run_with_arguments(self, args, PyVectorcall_NARGS(nargs), kwnames, "|O:run");
}

PyObject* corvane_start(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    return run_with_arguments(self, args, PyVectorcall_NARGS(nargs), kwnames, "|O:start");
}

PyMethodDef corvane_methods[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(corvane_run)),
     METH_FASTCALL | METH_KEYWORDS,
     "run($self, inputs=None)\n--\n\n"
     "Run the program to completion.\n"
     "\n"
     "Args:\n"
     "    inputs: Optional dict of input name -> value mappings.\n"
     "\n"
     "Returns:\n"
     "    A dict with keys \"output\" (the final value) and \"stdout\" (captured output).\n"
     "    If execution suspends on an external function, returns a dict with\n"
     "    \"suspended\", \"function_name\", \"args\", and \"snapshot\" keys instead."},
    {"start", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(corvane_start)),
     METH_FASTCALL | METH_KEYWORDS,
     "start($self, inputs=None)\n--\n\n"
     "Start execution, returning raw state (for suspension / snapshot handling).\n"
     "\n"
     "Args:\n"
     "    inputs: Optional dict of input name -> value mappings.\n"
     "\n"
     "Returns:\n"
     "    Same shape as `run()`."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot corvane_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(corvane_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(corvane_dealloc)},
    {Py_tp_methods, corvane_methods},
    {Py_tp_doc,
     const_cast<char*>("Corvane(code, inputs=None, external_functions=None, "
                       "memory_limit_bytes=None, time_limit_ms=None, max_stack_depth=None, "
                       "max_allocations=None)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec corvane_spec = {
    "corvane.Corvane",
    sizeof(CorvaneObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    corvane_slots,
};

}  // namespace

PyTypeObject* create_corvane_type(PyObject* module) {
    auto* type =
        reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &corvane_spec, nullptr));
    // Calls of the class go straight to corvane_vectorcall (the type cannot be subclassed,
    // so every call creates exactly this type).
    if (type) type->tp_vectorcall = corvane_vectorcall;
    return type;
}

}  // namespace corvane::py
