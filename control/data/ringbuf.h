// Fixed-element ring buffers over caller-provided storage.
//
// A process-wide table of entries addressed by an unsigned handle. Entries are
// never released; the table has no lock and belongs to one thread. Every
// function answers a status number and never throws:
// 0 done, 1 bad handle / full table / zero size, 2 null pointer,
// 3 full (write refused), 4 empty.
#pragma once

// Entries the process-wide table holds.
inline constexpr unsigned int RINGBUF_MAX_BUFFERS = 1000;

// Handle value written on a failed init.
inline constexpr unsigned int RINGBUF_BAD_HANDLE = 0xFFFFFFFFu;

// Registers buffer (capacity x element_size bytes, kept alive by the caller) and hands out its handle.
unsigned int ringbuf_init(unsigned int* handle, unsigned int element_size, unsigned int capacity, void* buffer,
                          bool refuse_when_full);

// Appends one element; an overwriting buffer replaces its oldest slot when full.
unsigned int ringbuf_write(unsigned int handle, const void* element);

// Takes the oldest unread element out.
unsigned int ringbuf_read(unsigned int handle, void* element);

// Copies the oldest unread element without taking it.
unsigned int ringbuf_peek(unsigned int handle, void* element);

// Slot the next write will use (head modulo capacity); 4 when empty.
unsigned int ringbuf_get_head_idx(unsigned int handle, unsigned int* index);

// Slot of the oldest unread element (tail modulo capacity); 4 when empty.
unsigned int ringbuf_get_tail_idx(unsigned int handle, unsigned int* index);
