package main

/*
#include "svo.h"
*/
import "C"

import "context"

// A cancel token lets the C side abandon a blocking dial from another thread.
type cancelToken struct {
	ctx    context.Context
	cancel context.CancelFunc
}

//export svo_cancel_new
func svo_cancel_new() C.longlong {
	ctx, cancel := context.WithCancel(context.Background())
	return C.longlong(putHandle(&cancelToken{ctx, cancel}))
}

//export svo_cancel_fire
func svo_cancel_fire(h C.longlong) {
	if t, ok := lookup[*cancelToken](int64(h)); ok {
		t.cancel()
	}
}

//export svo_cancel_free
func svo_cancel_free(h C.longlong) {
	if t, ok := dropHandle(int64(h)).(*cancelToken); ok {
		t.cancel()
	}
}

func tokenContext(h C.longlong) context.Context {
	if t, ok := lookup[*cancelToken](int64(h)); ok {
		return t.ctx
	}
	return context.Background()
}
