// What a closure captures when it is created: every local of every frame that holds a
// value (bottom frame first, slot order), then every global except the builtin namespaces
// and the live generator states (the map's order). The list is assembled from parts the
// frames and the machine keep, so a closure made in a wide scope costs only the runs of
// variables written since the previous one.
#pragma once

#include <cstddef>

#include "value.h"
#include "vm/vm.h"

namespace corvane {

// The captured list for a closure created now; `work` receives the number of variables
// that had to be copied.
CaptureList capture_scope(Vm& vm, size_t& work);

// Makes every captured name below `top` that is not a global yet one with its captured
// value, skipping the nodes and parts stamped with `epoch` (installed since the last
// removal of a global), and stamps what it went through. Returns the names it went through.
size_t install_captured(GlobalMap& globals, const CaptureNode* top, uint64_t epoch);

// Whether a global of this name is left out of captured lists.
bool is_uncaptured_global(std::string_view name);

}  // namespace corvane
