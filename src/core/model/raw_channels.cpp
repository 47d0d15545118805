/*
 * Handles the cases where a pair list needs heap memory. The Heap record overlays the inline
 * bytes, so each function edits a local copy, and setHeap stores it and marks the form.
 */
#include "core/model/raw_channels.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kv {

void RawChannels::appendBeyondInline(const uint8_t* data, size_t n) {
  if (!onHeap()) {
    // Moves to the heap with room for as much again.
    Heap h;
    h.size = len_;
    h.capacity = static_cast<uint32_t>(std::max<size_t>(64, 2 * (len_ + n)));
    // Counted before setHeap overwrites the inline bytes and len_, which countInline reads.
    h.count = static_cast<uint32_t>(countInline());
    h.data = static_cast<uint8_t*>(std::malloc(h.capacity));
    if (!h.data) throw std::bad_alloc();
    std::memcpy(h.data, bytes_, len_);
    setHeap(h);
  }
  Heap h = heap();
  if (h.size + n > h.capacity) {
    const size_t capacity = 2 * (static_cast<size_t>(h.size) + n);
    auto* grown = static_cast<uint8_t*>(std::realloc(h.data, capacity));
    // The stored Heap still names the old block, which a failed realloc leaves intact, so the list
    // is unchanged.
    if (!grown) throw std::bad_alloc();
    h.data = grown;
    h.capacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(h.data + h.size, data, n);
  h.size += static_cast<uint32_t>(n);
  ++h.count;
  setHeap(h);
}

void RawChannels::copyFrom(const RawChannels& other) {
  if (!other.onHeap()) {
    copyBytes(other);
    return;
  }
  Heap h = other.heap();  // a block of its own, exactly as large as the pairs
  auto* data = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(h.size, 1)));
  if (!data) throw std::bad_alloc();
  std::memcpy(data, h.data, h.size);
  h.data = data;
  h.capacity = std::max<uint32_t>(h.size, 1);
  setHeap(h);
}

void RawChannels::freeHeap() noexcept {
  std::free(heap().data);
  // Back to the empty inline form, so a later release does not free the block twice.
  len_ = 0;
}

}  // namespace kv
