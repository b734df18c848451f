package main

/*
#include "svo.h"
*/
import "C"

import (
	"errors"
	"fmt"
	"io"
	"net"
	"sync/atomic"
	"time"
	"unsafe"
)

// conn remembers that this side closed it: the overlay stack then reports
// the end of the stream on a read, which would read as the peer's end.
type conn struct {
	net.Conn
	closed atomic.Bool
}

func (c *conn) Close() error {
	c.closed.Store(true)
	return c.Conn.Close()
}

func (c *conn) Read(b []byte) (int, error) {
	n, err := c.Conn.Read(b)
	if n == 0 && c.closed.Load() {
		return 0, fmt.Errorf("read %s: %w", c.RemoteAddr(), net.ErrClosed)
	}
	return n, err
}

func putConn(c net.Conn) int64 { return putHandle(&conn{Conn: c}) }

func connOf(h C.longlong) (*conn, error) {
	c, ok := lookup[*conn](int64(h))
	if !ok {
		return nil, errNoHandle
	}
	return c, nil
}

// svo_conn_read reads up to n bytes into buf; *got 0 with SVO_OK means the
// peer ended its sending side.
//
//export svo_conn_read
func svo_conn_read(h C.longlong, buf unsafe.Pointer, n C.size_t, got *C.size_t, errOut **C.char) C.int {
	*got = 0
	c, err := connOf(h)
	if err != nil {
		return fail(err, errOut)
	}
	if n == 0 {
		return C.SVO_OK
	}
	k, err := c.Read(unsafe.Slice((*byte)(buf), int(n)))
	*got = C.size_t(k)
	if k > 0 || errors.Is(err, io.EOF) {
		return C.SVO_OK
	}
	if err != nil {
		return fail(err, errOut)
	}
	return C.SVO_OK
}

// svo_conn_write writes all n bytes of buf.
//
//export svo_conn_write
func svo_conn_write(h C.longlong, buf unsafe.Pointer, n C.size_t, errOut **C.char) C.int {
	c, err := connOf(h)
	if err != nil {
		return fail(err, errOut)
	}
	if n == 0 {
		return C.SVO_OK
	}
	if _, err := c.Write(unsafe.Slice((*byte)(buf), int(n))); err != nil {
		return fail(err, errOut)
	}
	return C.SVO_OK
}

// svo_conn_close_write ends the sending side only.
//
//export svo_conn_close_write
func svo_conn_close_write(h C.longlong, errOut **C.char) C.int {
	c, err := connOf(h)
	if err != nil {
		return fail(err, errOut)
	}
	cw, ok := c.Conn.(interface{ CloseWrite() error })
	if !ok {
		return fail(errors.New("connection cannot half-close"), errOut)
	}
	if err := cw.CloseWrite(); err != nil {
		return fail(err, errOut)
	}
	return C.SVO_OK
}

// svo_conn_set_deadline sets the read and write deadline to fromNowNs
// nanoseconds from now (negative: already passed), or removes it when has is 0.
//
//export svo_conn_set_deadline
func svo_conn_set_deadline(h C.longlong, has C.int, fromNowNs C.longlong) {
	c, err := connOf(h)
	if err != nil {
		return
	}
	if has == 0 {
		c.SetDeadline(time.Time{})
		return
	}
	c.SetDeadline(time.Now().Add(time.Duration(fromNowNs)))
}

// svo_conn_remote_addr returns "ip:port" of the other side (free with svo_free).
//
//export svo_conn_remote_addr
func svo_conn_remote_addr(h C.longlong) *C.char {
	c, err := connOf(h)
	if err != nil {
		return C.CString("")
	}
	return C.CString(c.RemoteAddr().String())
}

// svo_conn_close ends both directions; waiting reads and writes fail.
//
//export svo_conn_close
func svo_conn_close(h C.longlong) {
	if c, err := connOf(h); err == nil {
		c.Close()
	}
}

//export svo_conn_free
func svo_conn_free(h C.longlong) {
	if c, ok := dropHandle(int64(h)).(*conn); ok {
		c.Close()
	}
}
