#pragma once
// libgcrypt wants its version check before any other call, once per process.

namespace sv {

// Safe to call from any thread, any number of times.
void gcryptInit();

}  // namespace sv
