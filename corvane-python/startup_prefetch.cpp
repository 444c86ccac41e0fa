// Prefetching what a use touches when it finds it out of the caches.
//
// A host that runs a program now and then meets caches that other work has filled: every
// line of code and data a use reaches then comes from memory, one miss after another as
// execution gets there. The functions a small run passes through are linked as one
// stretch between two marker functions (corvane-python/startup_functions.txt, see
// bench/startup_layout.py); when its first line is slow to load, the whole stretch is
// requested at once, together with the first lines of the library functions a run calls
// and the module's own objects a run reads, so the misses overlap instead of following
// each other.
//
// The line probed is the one of the end marker: the use has not executed it yet when it
// probes, and the previous use's probe loaded it, so it is missing only when the caches were
// refilled with other data since the last use.
#include <cstdint>
#include <link.h>
#include <cstring>
#include <ctime>
#include <new>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "binding.h"
#include "vm/builtins/globals.h"

// Only their addresses matter: the layout puts their sections around the stretch. Each
// has a body of its own so that no two are folded into one.
extern "C" {
__attribute__((used, noinline)) void corvane_startup_code_begin() { __asm__ volatile(""); }
__attribute__((used, noinline)) void corvane_startup_code_end() { __asm__ volatile("nop"); }
}

namespace corvane::py {

namespace {

constexpr uintptr_t kLine = 64;
// A load that takes longer than this came from memory rather than from a cache; a cache hit
// takes well under 100 cycles even at the last level.
constexpr uint64_t kMemoryCycles = 250;

uintptr_t address_of(void (*function)()) { return reinterpret_cast<uintptr_t>(function); }

// True when `line` is not in the caches (timed load); false where the time-stamp counter is
// not available.
bool line_is_cold(uintptr_t line) {
#if defined(__x86_64__)
    // The fences keep the load between the two readings (rdtsc and lfence are part of
    // every x86-64 processor; rdtscp is not).
    _mm_lfence();
    const uint64_t before = __rdtsc();
    (void)*reinterpret_cast<const volatile unsigned char*>(line);
    _mm_lfence();
    const uint64_t after = __rdtsc();
    return after - before > kMemoryCycles;
#else
    (void)line;
    return false;
#endif
}

// The library functions a small run calls, from the interpreter, the C and the C++
// runtimes: each one's first lines are requested with the stretch.
const void* const kLibraryEntries[] = {
    reinterpret_cast<const void*>(&PyDict_Copy),
    reinterpret_cast<const void*>(&PyDict_New),
    reinterpret_cast<const void*>(&PyDict_SetItem),
    reinterpret_cast<const void*>(&PyList_New),
    reinterpret_cast<const void*>(&PyLong_FromLongLong),
    reinterpret_cast<const void*>(&PyLong_FromUnsignedLongLong),
    reinterpret_cast<const void*>(&PyModule_GetDef),
    reinterpret_cast<const void*>(&PyModule_GetState),
    reinterpret_cast<const void*>(&PyObject_Malloc),
    reinterpret_cast<const void*>(&PyObject_Free),
    reinterpret_cast<const void*>(&PyObject_GC_Del),
    reinterpret_cast<const void*>(&PySequence_Check),
    reinterpret_cast<const void*>(&PySequence_Fast),
    reinterpret_cast<const void*>(&PyType_GenericAlloc),
    reinterpret_cast<const void*>(&PyType_GetModule),
    reinterpret_cast<const void*>(&PyType_GetModuleState),
    reinterpret_cast<const void*>(&PyUnicode_AsUTF8AndSize),
    reinterpret_cast<const void*>(&_Py_Dealloc),
    reinterpret_cast<const void*>(&malloc),
    reinterpret_cast<const void*>(&free),
    reinterpret_cast<const void*>(static_cast<const void* (*)(const void*, int, size_t)>(&memchr)),
    reinterpret_cast<const void*>(&memcpy),
    reinterpret_cast<const void*>(&memset),
    reinterpret_cast<const void*>(&clock_gettime),
    reinterpret_cast<const void*>(static_cast<void* (*)(size_t)>(&::operator new)),
    reinterpret_cast<const void*>(static_cast<void (*)(void*) noexcept>(&::operator delete)),
    reinterpret_cast<const void*>(
        static_cast<void (*)(void*, size_t) noexcept>(&::operator delete)),
};
constexpr uintptr_t kEntryLines = 3;

void prefetch_bytes(const void* start, size_t size) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(kLine - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(start) + size;
    for (uintptr_t line = first; line < last; line += kLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
    }
}

// The module's writable segment (its pointer tables: the calls into other libraries, the
// tables behind virtual and variant dispatch, and its data), found once from the program
// headers of the object that holds this code.
struct Segment {
    uintptr_t start = 0;
    size_t size = 0;
};

int find_writable_segment(dl_phdr_info* info, size_t, void* data) {
    auto* found = static_cast<Segment*>(data);
    const uintptr_t code = address_of(corvane_startup_code_begin);
    bool ours = false;
    for (int i = 0; i < info->dlpi_phnum && !ours; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        ours = ph.p_type == PT_LOAD && code >= start && code - start < ph.p_memsz;
    }
    if (!ours) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) != 0) {
            found->start = info->dlpi_addr + ph.p_vaddr;
            found->size = ph.p_memsz;
        }
    }
    return 1;
}

const Segment& writable_segment() {
    static const Segment segment = [] {
        Segment found;
        dl_iterate_phdr(find_writable_segment, &found);
        // Only a segment of the usual few pages is worth requesting whole.
        if (found.size > (size_t{64} << 10)) found = Segment{};
        return found;
    }();
    return segment;
}

}  // namespace

bool prefetch_startup_code() {
    const uintptr_t begin = address_of(corvane_startup_code_begin) & ~(kLine - 1);
    const uintptr_t end = address_of(corvane_startup_code_end);
    // A module linked without the layout has the markers elsewhere: nothing to do.
    if (end <= begin || end - begin > (uintptr_t{1} << 20)) return false;
    if (!line_is_cold(end & ~(kLine - 1))) return false;
    const Segment& data = writable_segment();
    prefetch_bytes(reinterpret_cast<const void*>(data.start), data.size);
    for (const void* entry : kLibraryEntries) prefetch_bytes(entry, kEntryLines * kLine);
    prefetch_bytes(reinterpret_cast<const void*>(begin + kLine), end - begin - kLine);
    return true;
}

void prefetch_module_data(const ModuleState& state, PyTypeObject* type) {
    prefetch_bytes(&state, sizeof state);
    prefetch_bytes(type, sizeof(PyHeapTypeObject));
    // A dictionary copied for every result: its object and its table of keys.
    auto prefetch_dict = [](PyObject* dict) {
        if (!dict) return;
        prefetch_bytes(dict, sizeof(PyDictObject));
        prefetch_bytes(reinterpret_cast<PyDictObject*>(dict)->ma_keys, 4 * kLine);
    };
    prefetch_dict(state.complete_template);
    for (PyObject* dict : state.span_templates) prefetch_dict(dict);
    // Every key and text of a result is one of these; each is read for its hash.
    for (PyObject* name : state.names) {
        if (name) prefetch_bytes(name, sizeof(PyASCIIObject));
    }
    if (state.namespaces) prefetch_bytes(state.namespaces, sizeof *state.namespaces);
}

}  // namespace corvane::py
