package main

/*
#include "svo.h"
*/
import "C"

import (
	"sync"
	"unsafe"

	"tailscale.com/tsnet"
)

// node guards a tsnet.Server: tsnet must not be closed before or while it
// starts, nor after a failed start, and only once.
type node struct {
	srv *tsnet.Server
	log *logSink

	mu       sync.Mutex
	started  bool
	startErr error
	closed   bool
}

// svo_node_new makes an unstarted node; nothing is contacted yet. Both of
// tsnet's log streams go to fn, line by line.
//
//export svo_node_new
func svo_node_new(dir, hostname, controlURL *C.char, fn C.svo_log_fn, ctx unsafe.Pointer) C.longlong {
	sink := &logSink{fn: fn, ctx: ctx}
	n := &node{
		srv: &tsnet.Server{
			Dir:        C.GoString(dir),
			Hostname:   C.GoString(hostname),
			ControlURL: C.GoString(controlURL),
			Logf:       sink.logf,
			UserLogf:   sink.logf,
		},
		log: sink,
	}
	return C.longlong(putHandle(n))
}

// svo_node_start starts the node once; later calls return the first result.
//
//export svo_node_start
func svo_node_start(h C.longlong, errOut **C.char) C.int {
	n, ok := lookup[*node](int64(h))
	if !ok {
		return fail(errNoHandle, errOut)
	}
	if err := n.start(); err != nil {
		return fail(err, errOut)
	}
	return C.SVO_OK
}

func (n *node) start() error {
	n.mu.Lock()
	defer n.mu.Unlock()
	if !n.started {
		if n.closed {
			return errNodeClosed
		}
		n.started = true
		n.startErr = n.srv.Start()
	}
	return n.startErr
}

// running returns the server when it started well and is not closed.
func (n *node) running() (*tsnet.Server, error) {
	n.mu.Lock()
	defer n.mu.Unlock()
	switch {
	case n.closed:
		return nil, errNodeClosed
	case !n.started:
		return nil, errNotStarted
	case n.startErr != nil:
		return nil, n.startErr
	}
	return n.srv, nil
}

// svo_node_close leaves the network: listeners close, pending accepts fail.
// Safe before start, after a failed start and more than once. No log line is
// delivered once it returns.
//
//export svo_node_close
func svo_node_close(h C.longlong) {
	n, ok := lookup[*node](int64(h))
	if !ok {
		return
	}
	n.mu.Lock()
	if n.closed {
		n.mu.Unlock()
		return
	}
	n.closed = true
	// Holding mu keeps a concurrent start from racing the close.
	if n.started && n.startErr == nil {
		n.srv.Close()
	}
	n.mu.Unlock()
	n.log.detach()
}

// svo_node_free closes the node and forgets its handle.
//
//export svo_node_free
func svo_node_free(h C.longlong) {
	svo_node_close(h)
	dropHandle(int64(h))
}
