package main

/*
#include "svo.h"
*/
import "C"

import (
	"context"
	"encoding/json"
	"time"

	"tailscale.com/ipn/ipnstate"
)

// The status as the C side reads it (JSON keys match the C++ NodeStatus).
type peerStatus struct {
	HostName string   `json:"hostName"`
	DNSName  string   `json:"dnsName"`
	IPs      []string `json:"ips"`
	Online   bool     `json:"online"`
	Relay    string   `json:"relay"`
	CurAddr  string   `json:"curAddr"`
}

type nodeStatus struct {
	BackendState  string       `json:"backendState"`
	AuthURL       string       `json:"authURL"`
	IPs           []string     `json:"ips"`
	UserLoginName string       `json:"userLoginName"`
	Peers         []peerStatus `json:"peers"`
}

func (n *node) status(ctx context.Context) (*ipnstate.Status, error) {
	srv, err := n.running()
	if err != nil {
		return nil, err
	}
	lc, err := srv.LocalClient()
	if err != nil {
		return nil, err
	}
	return lc.Status(ctx)
}

func convertStatus(st *ipnstate.Status) nodeStatus {
	out := nodeStatus{
		BackendState: st.BackendState,
		AuthURL:      st.AuthURL,
		IPs:          []string{},
		Peers:        []peerStatus{},
	}
	for _, ip := range st.TailscaleIPs {
		out.IPs = append(out.IPs, ip.String())
	}
	if st.Self != nil {
		if u, ok := st.User[st.Self.UserID]; ok {
			out.UserLoginName = u.LoginName
		}
	}
	for _, p := range st.Peer {
		ps := peerStatus{
			HostName: p.HostName,
			DNSName:  p.DNSName,
			IPs:      []string{},
			Online:   p.Online,
			Relay:    p.Relay,
			CurAddr:  p.CurAddr,
		}
		for _, ip := range p.TailscaleIPs {
			ps.IPs = append(ps.IPs, ip.String())
		}
		out.Peers = append(out.Peers, ps)
	}
	return out
}

// svo_node_status writes the node's status, peers included, as JSON to
// *jsonOut (free with svo_free); it fails after timeoutMs.
//
//export svo_node_status
func svo_node_status(h C.longlong, timeoutMs C.longlong, jsonOut **C.char, errOut **C.char) C.int {
	n, ok := lookup[*node](int64(h))
	if !ok {
		return fail(errNoHandle, errOut)
	}
	ctx, cancel := context.WithTimeout(context.Background(), time.Duration(timeoutMs)*time.Millisecond)
	defer cancel()
	st, err := n.status(ctx)
	if err != nil {
		return fail(err, errOut)
	}
	b, err := json.Marshal(convertStatus(st))
	if err != nil {
		return fail(err, errOut)
	}
	*jsonOut = C.CString(string(b))
	return C.SVO_OK
}
