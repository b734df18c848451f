#pragma once
// The overlay node that the program itself runs, and the coordination server
// it registers with.
#include <string>

#include "overlay/overlay_node.h"

namespace sv::overlay {

// The control URL built into the program, unless the environment variable
// SORVANE_CONTROL_URL names another one (self-hosted Headscale, tests).
std::string controlURL();

// Makes the program's overlay node.
Factory programNodeFactory();

}  // namespace sv::overlay
