/*
 * Holds the process's one Platform in a function-local static that setPlatformSlots replaces
 * whole.
 */
#include "admin/platform.h"

namespace sv {

namespace {
Platform& slots() {
    static Platform p;
    return p;
}
}  // namespace

const Platform& platformSlots() { return slots(); }

void setPlatformSlots(Platform p) { slots() = std::move(p); }

}  // namespace sv
