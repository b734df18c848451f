#pragma once
// The defaults that the console and the service share: the state folder and
// the name the PC has on the overlay network.
#include <string>

namespace sv {

// "ProgramData" (or C:\ProgramData when it is empty or unset) joined with
// Velquor\Sorvane, Windows style. Creates nothing.
std::string defaultDir();
std::string defaultDirFrom(const std::string& programData);

// "bi-" and the PC's host name cleaned for the overlay network.
std::string defaultHostname();
// The cleaning: the part before the first dot, lower-cased rune by rune,
// every character outside a-z and 0-9 made one "-", "-" stripped from both
// ends, "pc" when nothing is left.
std::string hostnameFrom(const std::string& osHostName);

}  // namespace sv
