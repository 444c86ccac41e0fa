// The module `corvane`: multi-phase initialisation adding the two classes.
#include "binding.h"
#include "vm/builtins/globals.h"

namespace corvane::py {

namespace {

// The classes are created under their dotted names so that they know their module
// (help() and pickling need __module__), then show their bare names in messages.
int add_type(PyObject* module, PyTypeObject* type, const char* bare_name) {
    type->tp_name = bare_name;
    return PyModule_AddType(module, type);
}

bool make_namespaces(ModuleState* state) {
#ifndef Py_GIL_DISABLED
    try {
        state->namespaces = new BuiltinNamespaces(BuiltinNamespaces::make());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
#else
    (void)state;
#endif
    return true;
}

int module_exec(PyObject* module) {
    ModuleState* state = static_cast<ModuleState*>(PyModule_GetState(module));
    state->snapshot_type = nullptr;
    for (PyObject*& name : state->names) name = nullptr;
    for (PyObject*& span : state->span_templates) span = nullptr;
    state->complete_template = nullptr;
    state->namespaces = nullptr;
    if (!init_names(state)) return -1;
    if (!make_namespaces(state)) return -1;
    PyTypeObject* corvane_type = create_corvane_type(module);
    if (!corvane_type) return -1;
    int rc = add_type(module, corvane_type, "Corvane");
    Py_DECREF(corvane_type);
    if (rc < 0) return -1;
    PyTypeObject* snapshot_type = create_snapshot_type(module);
    if (!snapshot_type) return -1;
    if (add_type(module, snapshot_type, "CorvaneSnapshot") < 0) {
        Py_DECREF(snapshot_type);
        return -1;
    }
    state->snapshot_type = snapshot_type;  // keeps the reference from create
    return 0;
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
    ModuleState* state = static_cast<ModuleState*>(PyModule_GetState(module));
    if (state) Py_VISIT(state->snapshot_type);
    return 0;
}

int module_clear(PyObject* module) {
    ModuleState* state = static_cast<ModuleState*>(PyModule_GetState(module));
    if (state) {
        Py_CLEAR(state->snapshot_type);
        clear_names(state);
        delete state->namespaces;
        state->namespaces = nullptr;
    }
    return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

}  // namespace

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "corvane",
    "",
    sizeof(ModuleState),
    nullptr,
    module_slots,
    module_traverse,
    module_clear,
    module_free,
};

ModuleState* state_of(PyObject* self) {
    // Neither class can be subclassed: an instance's own type is the one the module made,
    // whose module is found directly rather than by a search of the type's bases.
    PyObject* module = PyType_GetModule(Py_TYPE(self));
    if (!module) return nullptr;
    if (PyModule_GetDef(module) != &module_def) {
        PyErr_SetString(PyExc_TypeError, "not an instance of a corvane class");
        return nullptr;
    }
    auto* state = static_cast<ModuleState*>(PyModule_GetState(module));
    // Cleared while the interpreter shuts down; nothing can be built from it any more.
    if (!state || !state->snapshot_type || !state->span_templates[0]) {
        PyErr_SetString(PyExc_RuntimeError, "corvane module is not initialised");
        return nullptr;
    }
    return state;
}

PyObject* corvane_err(const CorvaneError& error) {
    PyErr_SetString(PyExc_RuntimeError, error.display().c_str());
    return nullptr;
}

}  // namespace corvane::py

PyMODINIT_FUNC PyInit_corvane(void) { return PyModuleDef_Init(&corvane::py::module_def); }
