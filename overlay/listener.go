package main

/*
#include "svo.h"
*/
import "C"

import (
	"net"
)

// svo_node_listen listens on "tcp" ":port" of the node's overlay addresses
// (never on a host socket) and writes the listener's handle to *out.
//
//export svo_node_listen
func svo_node_listen(h C.longlong, network, address *C.char, out *C.longlong, errOut **C.char) C.int {
	n, ok := lookup[*node](int64(h))
	if !ok {
		return fail(errNoHandle, errOut)
	}
	ln, err := n.listen(C.GoString(network), C.GoString(address))
	if err != nil {
		return fail(err, errOut)
	}
	*out = C.longlong(putHandle(ln))
	return C.SVO_OK
}

func (n *node) listen(network, address string) (net.Listener, error) {
	// Under mu, so that a listener never outlives a node closed meanwhile.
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
	return n.srv.Listen(network, address)
}

// svo_listener_accept waits for the next connection and writes its handle to
// *out; it fails once the listener or its node is closed.
//
//export svo_listener_accept
func svo_listener_accept(h C.longlong, out *C.longlong, errOut **C.char) C.int {
	ln, ok := lookup[net.Listener](int64(h))
	if !ok {
		return fail(errNoHandle, errOut)
	}
	c, err := ln.Accept()
	if err != nil {
		return fail(err, errOut)
	}
	*out = C.longlong(putConn(c))
	return C.SVO_OK
}

// svo_listener_addr returns "ip:port" of the listener (free with svo_free).
//
//export svo_listener_addr
func svo_listener_addr(h C.longlong) *C.char {
	ln, ok := lookup[net.Listener](int64(h))
	if !ok {
		return C.CString("")
	}
	return C.CString(ln.Addr().String())
}

//export svo_listener_close
func svo_listener_close(h C.longlong) {
	if ln, ok := lookup[net.Listener](int64(h)); ok {
		ln.Close()
	}
}

//export svo_listener_free
func svo_listener_free(h C.longlong) {
	if ln, ok := dropHandle(int64(h)).(net.Listener); ok {
		ln.Close()
	}
}
