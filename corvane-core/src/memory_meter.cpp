/*
 * Defines the active-meter pointer, null on each thread until a Scope sets it.
 */
#include "memory_meter.h"

namespace corvane {

thread_local MemoryMeter* MemoryMeter::active_ = nullptr;

}  // namespace corvane
