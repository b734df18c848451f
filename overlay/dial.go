package main

/*
#include "svo.h"
*/
import "C"

import (
	"context"
	"errors"
	"fmt"
	"net"
	"net/netip"
	"slices"
	"time"

	"tailscale.com/wgengine/netstack"
)

// svo_node_dial connects to "ip:port" of an overlay peer within timeoutMs,
// abandoned when the cancel token fires (0: no token). An address that no
// peer holds is refused: tsnet's own Dial would try it on the host network.
//
//export svo_node_dial
func svo_node_dial(h C.longlong, network, address *C.char, timeoutMs C.longlong, token C.longlong,
	out *C.longlong, errOut **C.char) C.int {
	n, ok := lookup[*node](int64(h))
	if !ok {
		return fail(errNoHandle, errOut)
	}
	ctx, cancel := context.WithTimeout(tokenContext(token), time.Duration(timeoutMs)*time.Millisecond)
	defer cancel()
	c, err := n.dial(ctx, C.GoString(network), C.GoString(address))
	if err != nil {
		return fail(err, errOut)
	}
	*out = C.longlong(putConn(c))
	return C.SVO_OK
}

func (n *node) dial(ctx context.Context, network, address string) (net.Conn, error) {
	if network != "tcp" {
		return nil, fmt.Errorf("dial %s: unsupported network %q", address, network)
	}
	dst, err := netip.ParseAddrPort(address)
	if err != nil {
		return nil, fmt.Errorf("dial %s: not an ip:port address", address)
	}
	st, err := n.status(ctx)
	if err != nil {
		return nil, err
	}
	isPeer := false
	for _, p := range st.Peer {
		if slices.Contains(p.TailscaleIPs, dst.Addr()) {
			isPeer = true
			break
		}
	}
	if !isPeer {
		return nil, notPeerError{address}
	}
	srv, err := n.running()
	if err != nil {
		return nil, err
	}
	ns, ok := srv.Sys().Netstack.Get().(*netstack.Impl)
	if !ok {
		return nil, errors.New("overlay node has no network stack")
	}
	v4, v6 := srv.TailscaleIPs()
	src := v4
	if dst.Addr().Is6() {
		src = v6
	}
	if !src.IsValid() {
		return nil, fmt.Errorf("dial %s: node has no overlay address of that family", address)
	}
	// Only the overlay's own network stack: never the host's.
	c, err := ns.DialContextTCPWithBind(ctx, src, dst)
	if err != nil {
		if ctxErr := ctx.Err(); ctxErr != nil {
			return nil, fmt.Errorf("dial %s: %w", address, ctxErr)
		}
		return nil, fmt.Errorf("dial %s: %w", address, err)
	}
	return c, nil
}
