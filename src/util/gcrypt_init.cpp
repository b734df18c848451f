/*
 * The function-local static runs the version check and setup once per process; C++ serialises
 * concurrent first calls.
 */
#include "util/gcrypt_init.h"

#include <gcrypt.h>

namespace sv {

void gcryptInit() {
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

}  // namespace sv
