#include "core/model/chunk_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kv {
namespace chunk_pool {
namespace {

constexpr size_t kSlab = 2 * 1024 * 1024;  // one huge page
constexpr size_t kMaxPooled = kSlab / 8;   // larger blocks would leave too much of a slab unused

struct Slab;

// The slabs of one block size.
struct SizeClass {
  size_t blockSize = 0;
  Slab* partial = nullptr;  // slabs with a free block, doubly linked
  Slab* spare = nullptr;    // one empty slab kept back, so that a series shrinking and growing
                            // around a slab border does not map and unmap it every time
  size_t mapped = 0;        // slabs mapped so far
};

// The bookkeeping of a slab, kept apart from it: every byte of the slab is blocks (a header in
// the slab would cost it a whole block, and a huge page is resident in full).
struct Slab {
  SizeClass* sizeClass;
  char* base;                // the slab's memory, kSlab bytes, kSlab-aligned
  Slab* prev = nullptr;
  Slab* next = nullptr;
  void* freeList = nullptr;  // released blocks, each holding the address of the next
  uint32_t live = 0;         // blocks given out
  uint32_t unused = 0;       // the first block never given out
  uint32_t capacity;
  bool listed = false;       // in sizeClass->partial

  Slab(SizeClass* c, char* memory, uint32_t n) : sizeClass(c), base(memory), capacity(n) {}
};

std::mutex& poolMutex() {
  static std::mutex m;
  return m;
}

// Every mapped slab by its address.
std::unordered_map<uintptr_t, Slab*>& slabs() {
  static std::unordered_map<uintptr_t, Slab*> all;
  return all;
}

std::vector<std::unique_ptr<SizeClass>>& sizeClasses() {
  static std::vector<std::unique_ptr<SizeClass>> classes;  // few: one per record type in practice
  return classes;
}

SizeClass& classFor(size_t blockSize) {
  auto& classes = sizeClasses();
  for (auto& c : classes)
    if (c->blockSize == blockSize) return *c;
  classes.push_back(std::make_unique<SizeClass>());
  classes.back()->blockSize = blockSize;
  return *classes.back();
}

Slab* mapSlab(SizeClass& c) {
  // Twice the size, trimmed to a slab-aligned slab: the kernel can then back it with one huge
  // page, and a block finds its slab by rounding its address down.
  void* raw = ::mmap(nullptr, 2 * kSlab, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kSlab - 1) & ~(uintptr_t{kSlab} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + 2 * kSlab;
  if (end > aligned + kSlab) ::munmap(reinterpret_cast<void*>(aligned + kSlab), end - aligned - kSlab);
#ifdef MADV_HUGEPAGE
  // A huge page is resident in full once touched: only a block size that needs more than one slab
  // gets them, so the few blocks of short series do not hold 2 MiB each.
  if (c.mapped > 0) ::madvise(reinterpret_cast<void*>(aligned), kSlab, MADV_HUGEPAGE);  // advice only
#endif
  ++c.mapped;
  auto slab = std::make_unique<Slab>(&c, reinterpret_cast<char*>(aligned), static_cast<uint32_t>(kSlab / c.blockSize));
  slabs().emplace(aligned, slab.get());
  return slab.release();
}

void unmapSlab(Slab* s) {
  slabs().erase(reinterpret_cast<uintptr_t>(s->base));
  ::munmap(s->base, kSlab);
  delete s;
}

void link(Slab* s) {
  SizeClass& c = *s->sizeClass;
  s->prev = nullptr;
  s->next = c.partial;
  if (c.partial) c.partial->prev = s;
  c.partial = s;
  s->listed = true;
}

void unlink(Slab* s) {
  SizeClass& c = *s->sizeClass;
  if (s->prev) s->prev->next = s->next;
  else c.partial = s->next;
  if (s->next) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
  s->listed = false;
}

// Powers of two, so that chunks of any length share a few block sizes.
size_t blockSizeFor(size_t bytes) {
  size_t size = kMinPooled;
  while (size < bytes) size *= 2;
  return size;
}

// Under the address sanitizer every block comes from the heap, where it is watched.
#if defined(__SANITIZE_ADDRESS__)
#define KV_POOL_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_POOL_BLOCKS 0
#endif
#endif
#ifndef KV_POOL_BLOCKS
#define KV_POOL_BLOCKS 1
#endif

bool pooled(size_t bytes) { return KV_POOL_BLOCKS && bytes >= kMinPooled && bytes <= kMaxPooled; }

}  // namespace

void* allocate(size_t bytes) {
  if (!pooled(bytes)) return ::operator new(bytes);
  std::lock_guard<std::mutex> lock(poolMutex());
  SizeClass& c = classFor(blockSizeFor(bytes));
  Slab* s = c.partial;
  if (!s) {
    s = c.spare ? c.spare : mapSlab(c);
    c.spare = nullptr;
    link(s);
  }
  void* block;
  if (s->freeList) {
    block = s->freeList;
    s->freeList = *static_cast<void**>(block);
  } else {
    block = s->base + size_t{s->unused++} * c.blockSize;
  }
  if (++s->live == s->capacity) unlink(s);
  return block;
}

void release(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (!pooled(bytes)) {
    ::operator delete(block);
    return;
  }
  std::lock_guard<std::mutex> lock(poolMutex());
  Slab* s = slabs().at(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlab} - 1));
  *static_cast<void**>(block) = s->freeList;
  s->freeList = block;
  if (!s->listed) link(s);  // it was full
  if (--s->live > 0) return;
  unlink(s);
  SizeClass& c = *s->sizeClass;
  if (!c.spare) {
    s->freeList = nullptr;
    s->unused = 0;
    c.spare = s;
  } else {
    unmapSlab(s);
  }
}

}  // namespace chunk_pool
}  // namespace kv
