/*
 * Keeps fixed-size element queues in one static table, each over storage the caller supplies. A
 * successful init takes the next table entry and returns its index as the handle, which the other
 * calls resolve before touching anything. Writes copy in at head and reads copy out at tail, both
 * through the same slot calculation.
 */
#include "ringbuf.h"

#include <cstdint>
#include <cstring>

namespace {

// head and tail count elements rather than slots, so equal counts mean empty while a difference of
// capacity means full, though both map to the same slot.
struct ringbuf_entry_t {
  uint8_t* buffer;
  uint32_t head;  // elements written so far (wraps)
  uint32_t tail;  // elements read so far (wraps)
  uint32_t element_size;
  uint32_t capacity;
  bool refuse_when_full;
};

// Static so nothing is allocated after start.
ringbuf_entry_t g_table[RINGBUF_MAX_BUFFERS];
unsigned int g_count = 0;

enum : unsigned int { RB_OK = 0, RB_BAD = 1, RB_NULL = 2, RB_FULL = 3, RB_EMPTY = 4 };

// The entry of a handed-out handle, else null.
ringbuf_entry_t* entry_of(unsigned int handle) {
  // Bounding by g_count rather than the table size also rejects entries not yet set up, whose zero
  // capacity would break the modulo.
  if (handle >= g_count) return nullptr;
  return &g_table[handle];
}

bool is_empty(const ringbuf_entry_t& e) { return e.head == e.tail; }

// Unsigned difference stays right across the 32-bit wrap.
bool is_full(const ringbuf_entry_t& e) { return e.head - e.tail >= e.capacity; }

uint8_t* slot_of(const ringbuf_entry_t& e, uint32_t n) {
  // With capacity 3 and 3-byte elements, n = 4 gives slot 1, byte offset 3.
  return e.buffer + static_cast<size_t>(n % e.capacity) * e.element_size;
}

}  // namespace

unsigned int ringbuf_init(unsigned int* handle, unsigned int element_size, unsigned int capacity, void* buffer,
                          bool refuse_when_full) {
  // A null handle is never written through, whatever else is wrong.
  if (handle == nullptr) return RB_NULL;
  if (g_count >= RINGBUF_MAX_BUFFERS || element_size == 0 || capacity == 0) {
    *handle = RINGBUF_BAD_HANDLE;
    return RB_BAD;
  }
  if (buffer == nullptr) {
    *handle = RINGBUF_BAD_HANDLE;
    return RB_NULL;
  }
  ringbuf_entry_t& e = g_table[g_count];
  e.buffer = static_cast<uint8_t*>(buffer);
  e.head = 0;
  e.tail = 0;
  e.element_size = element_size;
  e.capacity = capacity;
  e.refuse_when_full = refuse_when_full;
  *handle = g_count;
  // Advanced only on success, so a refused init uses up no entry.
  ++g_count;
  return RB_OK;
}

unsigned int ringbuf_write(unsigned int handle, const void* element) {
  ringbuf_entry_t* e = entry_of(handle);
  if (e == nullptr) return RB_BAD;
  if (element == nullptr) return RB_NULL;
  if (e->refuse_when_full && is_full(*e)) return RB_FULL;
  std::memcpy(slot_of(*e, e->head), element, e->element_size);
  ++e->head;
  return RB_OK;
}

unsigned int ringbuf_peek(unsigned int handle, void* element) {
  ringbuf_entry_t* e = entry_of(handle);
  if (e == nullptr) return RB_BAD;
  if (element == nullptr) return RB_NULL;
  if (is_empty(*e)) return RB_EMPTY;
  std::memcpy(element, slot_of(*e, e->tail), e->element_size);
  return RB_OK;
}

unsigned int ringbuf_read(unsigned int handle, void* element) {
  const unsigned int rc = ringbuf_peek(handle, element);
  // A successful peek has already validated the handle; on failure tail stays put and nothing is
  // consumed.
  if (rc == RB_OK) ++g_table[handle].tail;
  return rc;
}

unsigned int ringbuf_get_head_idx(unsigned int handle, unsigned int* index) {
  ringbuf_entry_t* e = entry_of(handle);
  if (e == nullptr) return RB_BAD;
  if (index == nullptr) return RB_NULL;
  if (is_empty(*e)) return RB_EMPTY;
  *index = e->head % e->capacity;
  return RB_OK;
}

unsigned int ringbuf_get_tail_idx(unsigned int handle, unsigned int* index) {
  ringbuf_entry_t* e = entry_of(handle);
  if (e == nullptr) return RB_BAD;
  if (index == nullptr) return RB_NULL;
  // An empty ring leaves *index untouched.
  if (is_empty(*e)) return RB_EMPTY;
  *index = e->tail % e->capacity;
  return RB_OK;
}
