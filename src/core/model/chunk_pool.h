#pragma once
// Memory for the chunks of big series. A three-year installation holds hundreds of megabytes of
// minute samples; taking that memory from the kernel 4 KiB page by page costs more than reading
// the file they come from. Blocks of 16 KiB to 256 KiB are therefore carved from 2 MiB slabs that
// the kernel may back with huge pages, each block rounded up to a power of two so that a few
// block sizes serve every series; other sizes come from the usual heap. A slab whose blocks are
// all free goes back to the system (one empty slab per block size is kept). Thread-safe.
#include <cstddef>
#include <new>

namespace kv {
namespace chunk_pool {

constexpr size_t kMinPooled = 16 * 1024;

// A block of `bytes` (aligned for any record); throws std::bad_alloc when there is no memory.
void* allocate(size_t bytes);
// Returns a block that allocate gave out for the same `bytes`.
void release(void* block, size_t bytes) noexcept;

}  // namespace chunk_pool

// The allocator of series chunks: std::vector<T, ChunkAllocator<T>>.
template <class T>
struct ChunkAllocator {
  using value_type = T;
  ChunkAllocator() = default;
  template <class U>
  ChunkAllocator(const ChunkAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(chunk_pool::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { chunk_pool::release(p, n * sizeof(T)); }
  friend bool operator==(const ChunkAllocator&, const ChunkAllocator&) { return true; }
  friend bool operator!=(const ChunkAllocator&, const ChunkAllocator&) { return false; }
};

}  // namespace kv
