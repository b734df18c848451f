package main

import "sync"

// Objects handed to the C side, by integer handle. Handle 0 is never used.
var handles struct {
	mu   sync.RWMutex // every read and write looks its handle up
	next int64
	objs map[int64]any
}

func putHandle(v any) int64 {
	handles.mu.Lock()
	defer handles.mu.Unlock()
	if handles.objs == nil {
		handles.objs = make(map[int64]any)
	}
	handles.next++
	handles.objs[handles.next] = v
	return handles.next
}

func dropHandle(h int64) any {
	handles.mu.Lock()
	defer handles.mu.Unlock()
	v := handles.objs[h]
	delete(handles.objs, h)
	return v
}

func lookup[T any](h int64) (T, bool) {
	handles.mu.RLock()
	defer handles.mu.RUnlock()
	v, ok := handles.objs[h].(T)
	return v, ok
}
