/*
 * Holds the single process-wide WriteClocks, built on first use.
 */
#include "admin_write/clocks.h"

namespace sv {

WriteClocks& writeClocks() {
    static WriteClocks clocks;
    return clocks;
}

}  // namespace sv
