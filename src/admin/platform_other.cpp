#include "admin/platform.h"

namespace sv {

// No registry, no reg tool, no service manager: every slot stays empty.
void installPlatform() {}

}  // namespace sv
