// The class `CorvaneSnapshot`: the suspended state of a run as immutable bytes. Only the
// binding creates instances; Python code cannot construct one.
#include "binding.h"
#include "vm_state.h"

namespace corvane::py {

namespace {

// Each instance owns one heap-allocated CorvaneSnapshot; new_snapshot sets the pointer before the
// object is returned, and snapshot_dealloc deletes it.
struct SnapshotObject {
    PyObject_HEAD CorvaneSnapshot* snapshot;
};

// Expects self to be a SnapshotObject whose pointer is set, which holds for every instance because
// only new_snapshot creates them.
const CorvaneSnapshot& snapshot_of(PyObject* self) {
    return *reinterpret_cast<SnapshotObject*>(self)->snapshot;
}

// The type is read before tp_free releases the memory, because each instance of this heap type
// holds a reference to its type, dropped only after the instance is freed.
void snapshot_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<SnapshotObject*>(self)->snapshot;
    type->tp_free(self);
    Py_DECREF(type);
}

// A failed dump becomes a RuntimeError through corvane_err; on success the serialized string is
// copied into a new bytes object.
PyObject* snapshot_dump(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        Result<std::string> bytes = snapshot_of(self).dump();
        if (!bytes) return corvane_err(bytes.error());
        return PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size()));
    });
}

// The bytes of a sequence of ints, each in 0..255; false with TypeError or OverflowError
// naming the argument otherwise.
bool sequence_to_bytes(PyObject* arg, std::string& out) {
    // Non-sequences skip PySequence_Fast, and any error it raises is cleared, so both cases end in
    // the same TypeError naming the argument's type.
    PyObject* items = PySequence_Check(arg) ? PySequence_Fast(arg, "") : nullptr;
    if (!items) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "argument 'bytes' must be bytes, bytearray or a sequence of int, not %.200s",
                     Py_TYPE(arg)->tp_name);
        return false;
    }
    // out is sized up front and filled by index; on failure it keeps whatever was written so far.
    Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
    out.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items, i);
        if (!PyLong_Check(item)) {
            PyErr_Format(PyExc_TypeError, "argument 'bytes' must contain only int, not %.200s",
                         Py_TYPE(item)->tp_name);
            Py_DECREF(items);
            return false;
        }
        int overflow = 0;
        // Out-of-range values set overflow rather than raising, so the -1 check only catches real
        // conversion errors; 256 and 2**70 both reach the OverflowError below.
        long value = PyLong_AsLongAndOverflow(item, &overflow);
        if (value == -1 && PyErr_Occurred()) {
            Py_DECREF(items);
            return false;
        }
        if (overflow != 0 || value < 0 || value > 255) {
            PyErr_SetString(PyExc_OverflowError,
                            "argument 'bytes' must contain only int in range(0, 256)");
            Py_DECREF(items);
            return false;
        }
        // A value such as 200 is stored as the single byte 200 through the char cast.
        out[static_cast<size_t>(i)] = static_cast<char>(value);
    }
    Py_DECREF(items);
    return true;
}

// `load(bytes)`: `module` is the module (see add_static_load).
PyObject* snapshot_load(PyObject* module, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"bytes", nullptr};
    PyObject* arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:load", const_cast<char**>(keywords), &arg)) {
        return nullptr;
    }
    // str is a sequence, so without this check it would reach sequence_to_bytes and fail with
    // 'must contain only int, not str'; this gives the argument-level message instead.
    if (PyUnicode_Check(arg)) {
        PyErr_SetString(PyExc_TypeError,
                        "argument 'bytes' must be bytes, bytearray or a sequence of int, not str");
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        std::string copied;
        std::span<const uint8_t> data;
        // bytes and bytearray are read in place; any other sequence is first copied into `copied`,
        // which lives until the end of the lambda and so outlasts the load that reads `data`.
        if (PyBytes_Check(arg)) {
            data = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(arg)),
                    static_cast<size_t>(PyBytes_GET_SIZE(arg))};
        } else if (PyByteArray_Check(arg)) {
            data = {reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(arg)),
                    static_cast<size_t>(PyByteArray_GET_SIZE(arg))};
        } else {
            if (!sequence_to_bytes(arg, copied)) return nullptr;
            data = {reinterpret_cast<const uint8_t*>(copied.data()), copied.size()};
        }
        Result<CorvaneSnapshot> snapshot = CorvaneSnapshot::load(data);
        if (!snapshot) return corvane_err(snapshot.error());
        // No instance exists yet, so the state is read from the module this function is bound to
        // rather than through state_of.
        auto* state = static_cast<ModuleState*>(PyModule_GetState(module));
        if (!state || !state->snapshot_type) {
            PyErr_SetString(PyExc_RuntimeError, "corvane module is not initialised");
            return nullptr;
        }
        return new_snapshot(state->snapshot_type, std::move(*snapshot));
    });
}

PyObject* snapshot_resume(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"return_value", nullptr};
    PyObject* arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:resume", const_cast<char**>(keywords),
                                     &arg)) {
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        Value value;
        // py_to_value leaves a Python error set when the value cannot be converted.
        if (!py_to_value(arg, value)) return nullptr;
        // Resume is called through the const reference from snapshot_of, so this object keeps its
        // snapshot.
        Result<ResumeResult> result = snapshot_of(self).resume(std::move(value));
        if (!result) return corvane_err(result.error());
        // The state is looked up only after a successful resume; if it is missing, the result is
        // dropped and the error from state_of is raised.
        ModuleState* state = state_of(self);
        if (!state) return nullptr;
        return run_result_to_py(*state, std::move(result->state), result->stdout_text, nullptr,
                                result->memory_limit_bytes);
    });
}

// resume takes keywords, so its three-argument function is cast to PyCFunction by way of a generic
// function pointer.
PyMethodDef snapshot_methods[] = {
    {"dump", snapshot_dump, METH_NOARGS,
     "dump($self)\n--\n\n"
     "Serialize the snapshot to bytes."},
    {"resume", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(snapshot_resume)),
     METH_VARARGS | METH_KEYWORDS,
     "resume($self, return_value)\n--\n\n"
     "Resume execution with a return value from the external function.\n"
     "\n"
     "Args:\n"
     "    return_value: The value to return to the suspended external call.\n"
     "\n"
     "Returns:\n"
     "    A dict with either \"output\" or \"suspended\" keys (same shape as Corvane.run())."},
    {nullptr, nullptr, 0, nullptr},
};

// `load` is a static method that must find its class (to create the instance). A plain
// METH_STATIC function receives no self, so the function is bound to the module, whose
// state holds the class, and wrapped in a staticmethod when the class is created.
PyMethodDef load_def = {"load",
                        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(snapshot_load)),
                        METH_VARARGS | METH_KEYWORDS,
                        "load(bytes)\n--\n\n"
                        "Deserialize a snapshot from bytes."};

// The function is bound to the module, so snapshot_load receives it as its first argument, and its
// __module__ is the module's name; each intermediate reference is released as soon as the next
// object holds it.
bool add_static_load(PyObject* module, PyTypeObject* type) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (!module_name) return false;
    PyObject* function = PyCFunction_NewEx(&load_def, module, module_name);
    Py_DECREF(module_name);
    if (!function) return false;
    PyObject* method = PyStaticMethod_New(function);
    Py_DECREF(function);
    if (!method) return false;
    int rc = PyDict_SetItemString(type->tp_dict, "load", method);
    Py_DECREF(method);
    // tp_dict is changed after the type was created, so the type's cached attribute lookups are
    // invalidated here whether or not the insert succeeded.
    PyType_Modified(type);
    return rc == 0;
}

// There is no tp_new slot; with Py_TPFLAGS_DISALLOW_INSTANTIATION, calling the class raises
// TypeError.
PyType_Slot snapshot_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(snapshot_dealloc)},
    {Py_tp_methods, snapshot_methods},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, which state_of relies on when it
// looks up the instance's own type's module.
PyType_Spec snapshot_spec = {
    "corvane.CorvaneSnapshot",
    sizeof(SnapshotObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    snapshot_slots,
};

}  // namespace

// Returns a new reference, or null with an error set; if adding load fails, the new type is
// released.
PyTypeObject* create_snapshot_type(PyObject* module) {
    auto* type =
        reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &snapshot_spec, nullptr));
    if (type && !add_static_load(module, type)) Py_CLEAR(type);
    return type;
}

// Takes the snapshot by value and moves it into a unique_ptr, so it is destroyed if tp_alloc fails
// and handed to the instance only once allocation succeeds.
PyObject* new_snapshot(PyTypeObject* type, CorvaneSnapshot snapshot) {
#ifdef Py_GIL_DISABLED
    // Without the interpreter lock, threads may resume snapshots at the same time; a
    // snapshot then keeps only its bytes, sharing no (unsynchronised) cell with another.
    if (auto ok = snapshot.detach(); !ok) return corvane_err(ok.error());
#endif
    auto owned = std::make_unique<CorvaneSnapshot>(std::move(snapshot));
    auto* self = reinterpret_cast<SnapshotObject*>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    self->snapshot = owned.release();
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace corvane::py
