// Conversions between Python objects and engine values, and the result dictionaries.
#include <pthread.h>

#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "binding.h"

namespace corvane::py {

namespace {

// Nesting bound of our own on top of the interpreter's recursion guard: a host whose
// recursion limit was raised must still not exhaust the native stack here.
constexpr int kMaxNesting = 5000;
// Stack kept free below the deepest conversion level, for the interpreter calls it makes.
constexpr uintptr_t kStackReserve = 96 * 1024;

// The lowest usable stack address of the calling thread (plus the reserve), 0 when unknown.
// Threads may have small stacks (512 KiB is common), where 5000 levels do not fit.
uintptr_t stack_floor() {
    thread_local uintptr_t floor = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
        void* low = nullptr;
        size_t size = 0;
        const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
        pthread_attr_destroy(&attr);
        return ok ? reinterpret_cast<uintptr_t>(low) + kStackReserve : uintptr_t{0};
    }();
    return floor;
}

// Reads the frame address rather than that of a local: AddressSanitizer may keep locals on
// a separate heap-allocated stack, which would look like a stack used to its end.
bool stack_nearly_used() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_floor();
}

// Enters one level of a nested conversion; false with RecursionError set when too deep.
class NestingGuard {
public:
    NestingGuard(int& depth, const char* where) : depth_(depth) {
        if (++depth_ > kMaxNesting || stack_nearly_used()) {
            PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
            return;
        }
        entered_ = Py_EnterRecursiveCall(where) == 0;
    }
    ~NestingGuard() {
        --depth_;
        if (entered_) Py_LeaveRecursiveCall();
    }
    bool ok() const { return entered_; }

private:
    int& depth_;
    bool entered_ = false;
};

bool str_to_text(PyObject* object, Str& out) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object, &size);
    if (!text) return false;
    out = Str(std::string_view(text, static_cast<size_t>(size)));
    return true;
}

// One conversion of a Python value: its nesting depth, and the containers already
// converted. A list or dict reached again (a structure that holds one list many times
// over) becomes the same shared value, so the conversion stays linear in the Python
// objects instead of expanding every repetition; values are copied on use anyway.
struct InWalk {
    int depth = 0;
    std::unordered_map<PyObject*, Value> seen;

    InWalk() = default;
    InWalk(const InWalk&) = delete;
    InWalk& operator=(const InWalk&) = delete;
    ~InWalk() {
        for (auto& entry : seen) Py_DECREF(entry.first);
    }
    // Keeps a reference, so the address cannot be reused by another object meanwhile.
    void remember(PyObject* object, const Value& value) {
        if (seen.emplace(object, value).second) Py_INCREF(object);
    }
};

bool convert_in(PyObject* object, Value& out, InWalk& walk);

bool convert_list_in(PyObject* list, Value& out, InWalk& walk) {
    Array elements;
    elements.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        Py_INCREF(item);
        Value element;
        bool ok = convert_in(item, element, walk);
        Py_DECREF(item);
        if (!ok) return false;
        elements.push_back(std::move(element));
    }
    out = Value::array(std::move(elements));
    return true;
}

bool convert_dict_in(PyObject* dict, Value& out, InWalk& walk) {
    ObjectMap map;
    PyObject *key, *item;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &item)) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "dict keys must be str, not %.200s",
                         Py_TYPE(key)->tp_name);
            return false;
        }
        Str name;
        if (!str_to_text(key, name)) return false;
        Py_INCREF(item);
        Value v;
        bool ok = convert_in(item, v, walk);
        Py_DECREF(item);
        if (!ok) return false;
        map.set(std::move(name), std::move(v));
    }
    out = Value::object(std::move(map));
    return true;
}

bool convert_in(PyObject* object, Value& out, InWalk& walk) {
    if (object == Py_None) {
        out = Value::null();
    } else if (PyBool_Check(object)) {
        out = Value::boolean(object == Py_True);
    } else if (PyLong_Check(object)) {
        long long i = PyLong_AsLongLong(object);
        if (i == -1 && PyErr_Occurred()) return false;
        out = Value::integer(i);
    } else if (PyFloat_Check(object)) {
        out = Value::number(PyFloat_AS_DOUBLE(object));
    } else if (PyUnicode_Check(object)) {
        Str text;
        if (!str_to_text(object, text)) return false;
        out = Value::string(std::move(text));
    } else if (PyList_Check(object) || PyDict_Check(object)) {
        if (auto seen = walk.seen.find(object); seen != walk.seen.end()) {
            out = seen->second;  // the same Python container again: share its value
            return true;
        }
        NestingGuard guard(walk.depth, " while converting a Python value to a Corvane value");
        if (!guard.ok()) return false;
        const bool ok = PyList_Check(object) ? convert_list_in(object, out, walk)
                                             : convert_dict_in(object, out, walk);
        if (ok) walk.remember(object, out);
        return ok;
    } else {
        PyErr_Format(PyExc_RuntimeError, "cannot convert Python type '%s' to Corvane value",
                     Py_TYPE(object)->tp_name);
        return false;
    }
    return true;
}

PyObject* text_to_py(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// One conversion of engine values to Python: its nesting depth, and the bytes it may
// still produce. A value that shares one array or object many times over (each level
// of `a = [a, a]` doubles it) would expand into exponentially many Python objects; the
// conversion counts the Python objects it makes at about their size (below) and stops
// with the run's allocation-limit error once that would pass the run's memory limit.
constexpr size_t kPyObjectBytes = 48;     // a number, a text's header, a container's header
constexpr size_t kPyListSlotBytes = 8;    // one element slot of a list
constexpr size_t kPyDictEntryBytes = 80;  // one entry of a dict with its share of the table
struct OutWalk {
    int depth = 0;
    size_t bytes_left = 0;

    bool take(size_t bytes) {
        if (bytes > bytes_left) {
            PyErr_SetString(PyExc_RuntimeError,
                            CorvaneError::allocation_limit_exceeded().display().c_str());
            return false;
        }
        bytes_left -= bytes;
        return true;
    }
};

PyObject* convert_out(const Value& value, OutWalk& walk);
PyObject* values_to_py_list(const std::vector<Value>& values, size_t limit);

PyObject* convert_container_out(const Value& value, OutWalk& walk) {
    int& depth = walk.depth;
    NestingGuard guard(depth, " while converting a Corvane value to Python");
    if (!guard.ok()) return nullptr;
    if (value.is_array()) {
        const Array& elements = value.as_array();
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(elements.size()));
        if (!list) return nullptr;
        for (size_t i = 0; i < elements.size(); ++i) {
            PyObject* item = convert_out(elements[i], walk);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
        return list;
    }
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    for (const auto& entry : value.as_object()) {
        if (!walk.take(kPyObjectBytes + entry.key.size())) {
            Py_DECREF(dict);
            return nullptr;
        }
        PyObject* key = text_to_py(entry.key.view());
        PyObject* item = key ? convert_out(entry.value, walk) : nullptr;
        int rc = item ? PyDict_SetItem(dict, key, item) : -1;
        Py_XDECREF(key);
        Py_XDECREF(item);
        if (rc < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

PyObject* convert_out(const Value& value, OutWalk& walk) {
    size_t bytes = kPyObjectBytes;
    if (value.is_string()) bytes += value.as_str_view().size();
    if (value.is_array()) bytes += value.as_array().size() * kPyListSlotBytes;
    if (value.is_object()) bytes += value.as_object().size() * kPyDictEntryBytes;
    if (!walk.take(bytes)) return nullptr;
    switch (value.tag()) {
        case Tag::Undefined:
        case Tag::Null: Py_RETURN_NONE;
        case Tag::Bool: return PyBool_FromLong(value.as_bool());
        case Tag::Int: return PyLong_FromLongLong(value.as_int());
        case Tag::Float: return PyFloat_FromDouble(value.as_float());
        case Tag::String: return text_to_py(value.as_str_view());
        case Tag::Array:
        case Tag::Object: return convert_container_out(value, walk);
        case Tag::Function:
        case Tag::BuiltinMethod: return PyUnicode_FromString("<function>");
        case Tag::Generator: return PyUnicode_FromString("<generator>");
    }
    Py_RETURN_NONE;
}

PyObject* values_to_py_list(const std::vector<Value>& values, size_t limit) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (!list) return nullptr;
    OutWalk walk{0, limit};  // the values share one limit
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject* item = convert_out(values[i], walk);
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

}  // namespace

bool py_to_value(PyObject* object, Value& out) {
    InWalk walk;
    return convert_in(object, out, walk);
}

PyObject* value_to_py(const Value& value, size_t limit) {
    OutWalk walk{0, limit};
    return convert_out(value, walk);
}

bool extract_inputs(PyObject* dict_or_none, RunInputs& out) {
    if (dict_or_none == nullptr || dict_or_none == Py_None) return true;
    PyObject *key, *item;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict_or_none, &pos, &key, &item)) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "input names must be str, not %.200s",
                         Py_TYPE(key)->tp_name);
            return false;
        }
        Py_ssize_t size = 0;
        const char* name = PyUnicode_AsUTF8AndSize(key, &size);
        if (!name) return false;
        Py_INCREF(item);
        Value value;
        bool ok = py_to_value(item, value);
        Py_DECREF(item);
        if (!ok) return false;
        out.emplace_back(std::string(name, static_cast<size_t>(size)), std::move(value));
    }
    return true;
}

namespace {

// Sets dict[key] = value for an interned key and drops the reference to value.
bool set_named(PyObject* dict, const ModuleState& module, Name key, PyObject* value) {
    if (!value) return false;
    int rc = PyDict_SetItem(dict, module.name(key), value);
    Py_DECREF(value);
    return rc == 0;
}

// The run's own spans, in the order of their templates (1 to 4, see ModuleState).
constexpr std::pair<std::string_view, Name> kKnownSpans[] = {
    {"corvane.run", Name::RootSpan},
    {"parse", Name::ParseSpan},
    {"compile", Name::CompileSpan},
    {"execute", Name::ExecuteSpan},
};
static_assert(std::size(kKnownSpans) + 1 == ModuleState::kSpanTemplates);

// The index of a span's template with its name and status filled in, or 0 for none.
size_t span_template_of(const TraceSpan& span) {
    if (span.status != SpanStatus::Ok) return 0;
    for (size_t i = 0; i < std::size(kKnownSpans); ++i) {
        if (span.name == kKnownSpans[i].first) return i + 1;
    }
    return 0;
}

// A span's name: the interned text for the run's own spans, a new string otherwise.
PyObject* span_name_to_py(const ModuleState& module, std::string_view name) {
    for (const auto& [text, key] : kKnownSpans) {
        if (name == text) return Py_NewRef(module.name(key));
    }
    return text_to_py(name);
}

}  // namespace

namespace {

// A time as an int: the one converted last when it has the same value.
PyObject* time_to_py(uint64_t value, TimeInts& times) {
    if (times.object && times.value == value) return Py_NewRef(times.object);
    PyObject* object = PyLong_FromUnsignedLongLong(value);
    if (object) times = {value, object};
    return object;
}

}  // namespace

PyObject* trace_span_to_py(const ModuleState& module, const TraceSpan& span) {
    TimeInts times;
    return trace_span_to_py(module, span, times);
}

PyObject* trace_span_to_py(const ModuleState& module, const TraceSpan& span, TimeInts& times) {
    // A copy of a template already holds every key in order, so each value below
    // replaces one in place instead of growing the dictionary key by key; the run's own
    // spans come with their name and status.
    const size_t kind = span_template_of(span);
    PyObject* dict = PyDict_Copy(module.span_templates[kind]);
    if (!dict) return nullptr;
    PyObject* attributes = PyDict_New();
    bool ok = attributes != nullptr;
    for (const auto& [key, value] : span.attributes) {
        if (!ok) break;
        PyObject* k = text_to_py(key);
        PyObject* v = k ? text_to_py(value) : nullptr;
        ok = v && PyDict_SetItem(attributes, k, v) == 0;
        Py_XDECREF(k);
        Py_XDECREF(v);
    }
    PyObject* children = ok ? PyList_New(static_cast<Py_ssize_t>(span.children.size())) : nullptr;
    ok = ok && children;
    for (size_t i = 0; ok && i < span.children.size(); ++i) {
        PyObject* child = trace_span_to_py(module, span.children[i], times);
        ok = child != nullptr;
        if (ok) PyList_SET_ITEM(children, static_cast<Py_ssize_t>(i), child);
    }
    if (ok && kind == 0) {
        const Name status = span.status == SpanStatus::Ok ? Name::Ok : Name::Error;
        ok = set_named(dict, module, Name::SpanName, span_name_to_py(module, span.name)) &&
             set_named(dict, module, Name::Status, Py_NewRef(module.name(status)));
    }
    // The times are set only once the children are built: an int made for a child is reused
    // only while the dictionary holding it is alive (it is, inside this span's children).
    ok = ok && set_named(dict, module, Name::StartTimeMs, time_to_py(span.start_time_ms, times)) &&
         set_named(dict, module, Name::EndTimeMs, time_to_py(span.end_time_ms, times)) &&
         set_named(dict, module, Name::DurationUs, PyLong_FromUnsignedLongLong(span.duration_us));
    if (ok) {
        ok = set_named(dict, module, Name::Attributes, attributes);
        attributes = nullptr;
    }
    if (ok) {
        ok = set_named(dict, module, Name::Children, children);
        children = nullptr;
    }
    Py_XDECREF(attributes);
    Py_XDECREF(children);
    if (!ok) {
        Py_DECREF(dict);
        return nullptr;
    }
    return dict;
}

PyObject* run_result_to_py(const ModuleState& module, VmState state, const std::string& stdout_text,
                           const ExecutionTrace* trace, size_t limit) {
    auto* complete = std::get_if<Complete>(&state);
    // A completed run with its trace copies a template that has its keys in order already.
    PyObject* dict = complete && trace ? PyDict_Copy(module.complete_template) : PyDict_New();
    if (!dict) return nullptr;
    bool ok;
    if (complete) {
        ok = set_named(dict, module, Name::Output, value_to_py(complete->value, limit));
    } else {
        auto& suspended = std::get<Suspended>(state);
        ok = set_named(dict, module, Name::Suspended, Py_NewRef(Py_True)) &&
             set_named(dict, module, Name::FunctionName, text_to_py(suspended.function_name)) &&
             set_named(dict, module, Name::Args, values_to_py_list(suspended.args, limit)) &&
             set_named(dict, module, Name::Snapshot,
                       new_snapshot(module.snapshot_type, std::move(suspended.snapshot)));
    }
    PyObject* printed = stdout_text.empty() ? Py_NewRef(module.name(Name::EmptyText))
                                            : text_to_py(stdout_text);
    ok = ok && set_named(dict, module, Name::Stdout, printed);
    if (ok && trace)
        ok = set_named(dict, module, Name::Trace, trace_span_to_py(module, trace->root));
    if (!ok) {
        Py_DECREF(dict);
        return nullptr;
    }
    return dict;
}

bool init_names(ModuleState* state) {
    static constexpr const char* kTexts[] = {
        "output",      "stdout",      "trace",      "suspended",     "function_name",
        "args",        "snapshot",    "name",       "start_time_ms", "end_time_ms",
        "duration_us", "status",      "attributes", "children",      "ok",
        "error",       "corvane.run", "parse",      "compile",       "execute",
        "",            "code",        "inputs",      "external_functions", "memory_limit_bytes",
        "time_limit_ms", "max_stack_depth", "max_allocations",
    };
    static_assert(std::size(kTexts) == static_cast<size_t>(Name::Count));
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        state->names[i] = PyUnicode_InternFromString(kTexts[i]);
        if (!state->names[i]) return false;
    }
    state->complete_template = PyDict_New();
    if (!state->complete_template) return false;
    for (Name key : {Name::Output, Name::Stdout, Name::Trace}) {
        if (PyDict_SetItem(state->complete_template, state->name(key), Py_None) < 0) return false;
    }
    for (size_t i = 0; i < ModuleState::kSpanTemplates; ++i) {
        PyObject* dict = PyDict_New();
        state->span_templates[i] = dict;
        if (!dict) return false;
        for (Name key : {Name::SpanName, Name::StartTimeMs, Name::EndTimeMs, Name::DurationUs,
                         Name::Status, Name::Attributes, Name::Children}) {
            PyObject* value = Py_None;
            if (i > 0 && key == Name::SpanName) value = state->name(kKnownSpans[i - 1].second);
            if (i > 0 && key == Name::Status) value = state->name(Name::Ok);
            if (PyDict_SetItem(dict, state->name(key), value) < 0) return false;
        }
    }
    return true;
}

void clear_names(ModuleState* state) {
    for (PyObject*& name : state->names) Py_CLEAR(name);
    for (PyObject*& span : state->span_templates) Py_CLEAR(span);
    Py_CLEAR(state->complete_template);
}

}  // namespace corvane::py
