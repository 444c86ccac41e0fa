// Prefetching the code of a use when it finds that code out of the caches.
//
// A host that runs a program now and then meets caches that other work has filled: every
// line of the engine's code a use executes then comes from memory, one miss after another
// as execution reaches it. The functions a small run passes through are linked as one
// stretch between two marker functions (corvane-python/startup_functions.txt, see
// bench/startup_layout.py); when its first line is slow to load, the whole stretch is
// requested at once, so the misses overlap instead of following each other.
//
// The line probed is the one of the end marker: the use has not executed it yet when it
// probes, and the previous use's probe loaded it, so it is missing only when the caches were
// refilled with other data since the last use.
#include <cstdint>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "binding.h"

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

}  // namespace

void prefetch_startup_code() {
    const uintptr_t begin = address_of(corvane_startup_code_begin) & ~(kLine - 1);
    const uintptr_t end = address_of(corvane_startup_code_end);
    // A module linked without the layout has the markers elsewhere: nothing to do.
    if (end <= begin || end - begin > (uintptr_t{1} << 20)) return;
    if (!line_is_cold(end & ~(kLine - 1))) return;
    for (uintptr_t line = begin + kLine; line < end; line += kLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
    }
}

}  // namespace corvane::py
