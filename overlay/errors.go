package main

import (
	"context"
	"errors"
	"net"
	"os"
	"strings"
)

// Error kinds, the same numbers as the SVO_ERR_* codes of the C header.
const (
	kindOther    = 1
	kindTimeout  = 2
	kindCanceled = 3
	kindClosed   = 4
	kindNotFound = 5
	kindRefused  = 6
)

var (
	errNoHandle   = errors.New("no such overlay object")
	errNodeClosed = errors.New("overlay node is closed")
	errNotStarted = errors.New("overlay node is not started")
)

// notPeerError is the refusal of a dial to an address that no overlay peer
// holds.
type notPeerError struct{ addr string }

func (e notPeerError) Error() string { return e.addr + " is not an overlay peer's address" }

func kindOf(err error) int {
	var np notPeerError
	var ne net.Error
	switch {
	case errors.As(err, &np), errors.Is(err, errNoHandle):
		return kindNotFound
	case errors.Is(err, context.Canceled):
		return kindCanceled
	case errors.Is(err, context.DeadlineExceeded), errors.Is(err, os.ErrDeadlineExceeded):
		return kindTimeout
	case errors.As(err, &ne) && ne.Timeout():
		return kindTimeout
	case errors.Is(err, net.ErrClosed), errors.Is(err, errNodeClosed):
		return kindClosed
	case strings.Contains(err.Error(), "connection was refused"):
		return kindRefused
	}
	return kindOther
}
