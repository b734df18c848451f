package main

/*
#include "svo.h"

// Go cannot call a C function pointer itself.
static inline void svo_call_log(svo_log_fn fn, void* ctx, const char* line, size_t len) {
	fn(ctx, line, len);
}
*/
import "C"

import (
	"fmt"
	"strings"
	"sync"
	"unsafe"
)

// logSink hands a node's log lines to the C function registered for it. Each
// message is split into its lines, each delivered once, unchanged, without
// its line feed.
type logSink struct {
	mu  sync.RWMutex // held for reading during a call, for writing to detach
	fn  C.svo_log_fn
	ctx unsafe.Pointer // the C side's own pointer, passed back untouched
}

func (l *logSink) logf(format string, args ...any) {
	msg := fmt.Sprintf(format, args...)
	msg = strings.TrimSuffix(msg, "\n")
	l.mu.RLock()
	defer l.mu.RUnlock()
	if l.fn == nil {
		return
	}
	for line := range strings.SplitSeq(msg, "\n") {
		C.svo_call_log(l.fn, l.ctx, (*C.char)(unsafe.Pointer(unsafe.StringData(line))), C.size_t(len(line)))
	}
}

// detach stops all further calls; it returns once no call is running.
func (l *logSink) detach() {
	l.mu.Lock()
	defer l.mu.Unlock()
	l.fn = nil
	l.ctx = nil
}
