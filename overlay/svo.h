/* Types of the overlay binding's C interface; the functions themselves are
   declared in the header that the Go build writes beside the archive. */
#ifndef SVO_H
#define SVO_H
#include <stddef.h>

/* Receives one log line of a node, without its line feed. Called from the
   node's own threads, several at once. */
typedef void (*svo_log_fn)(void* ctx, const char* line, size_t len);

/* Result codes of the calls that can fail. */
enum {
    SVO_OK = 0,
    SVO_ERR_OTHER = 1,
    SVO_ERR_TIMEOUT = 2,
    SVO_ERR_CANCELED = 3,
    SVO_ERR_CLOSED = 4,
    SVO_ERR_NOT_FOUND = 5,
    SVO_ERR_REFUSED = 6
};

#endif
