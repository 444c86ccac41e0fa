// Runs a function on a thread with a small native stack, the stack a host thread often
// has: code that recurses once per level of a value or a text overflows it quickly.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace corvane::test {

// Sanitizer builds pad every frame with red zones, so they get a proportionally larger
// stack; the 512 KiB figure applies to ordinary builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kSmallStackScale = 8;
#else
inline constexpr size_t kSmallStackScale = 1;
#endif
inline constexpr size_t kSmallStackBytes = 512 * 1024 * kSmallStackScale;

inline void* run_small_stack_thunk(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

// Runs fn to completion on a fresh thread with a 512 KiB stack.
inline void run_on_small_stack(std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kSmallStackBytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_small_stack_thunk, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace corvane::test
