// Package main is the connector's thin C binding over tailscale.com/tsnet,
// built as a C archive. Every object crosses the boundary as an integer
// handle; errors come back as malloc'd C strings (freed with svo_free) plus a
// kind code. Blocking calls block the calling C++ thread only.
package main

/*
#include <stdlib.h>
#include "svo.h"
*/
import "C"

import (
	"unsafe"

	"tailscale.com/envknob"
)

func init() {
	// No log upload, ever: this must hold before any node exists.
	envknob.Setenv("TS_NO_LOGS_NO_SUPPORT", "true")
}

func main() {}

// fail stores err's text in *errOut (when asked for) and returns its code.
func fail(err error, errOut **C.char) C.int {
	if errOut != nil {
		*errOut = C.CString(err.Error())
	}
	return C.int(kindOf(err))
}

//export svo_free
func svo_free(p unsafe.Pointer) {
	C.free(p)
}
