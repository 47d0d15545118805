#include "core/model/minute_extras.h"

#include <cstdlib>
#include <new>

namespace kv {

namespace {

// Words of a block holding `count` fields: room for five (the smallest block the allocator hands
// out holds six words anyway), or for all of them; so a record whose fields are set one by one
// moves its block at most twice.
constexpr unsigned kSmallFields = 5;
size_t wordsFor(unsigned count) { return 1 + (count <= kSmallFields ? kSmallFields : kMinuteExtraCount); }

uint32_t* allocateWords(size_t words) {
  auto* b = static_cast<uint32_t*>(std::malloc(words * sizeof(uint32_t)));
  if (!b) throw std::bad_alloc();
  return b;
}

}  // namespace

void MinuteExtras::insert(MinuteExtra field, uint32_t value) {
  uint32_t* b = block();
  const uint32_t bit = 1u << static_cast<unsigned>(field);
  const uint32_t mask = b ? b[0] : 0;
  const unsigned count = static_cast<unsigned>(__builtin_popcount(mask));
  if (!b || wordsFor(count + 1) > wordsFor(count)) {
    uint32_t* grown = allocateWords(wordsFor(count + 1));
    grown[0] = mask;
    if (b) std::memcpy(grown + 1, b + 1, count * sizeof(uint32_t));
    std::free(b);
    setBlock(grown);
    b = grown;
  }
  const unsigned at = static_cast<unsigned>(__builtin_popcount(mask & (bit - 1)));
  std::memmove(b + 2 + at, b + 1 + at, (count - at) * sizeof(uint32_t));
  b[1 + at] = value;
  b[0] = mask | bit;
}

void MinuteExtras::copyFrom(const MinuteExtras& other) {
  const uint32_t* from = other.block();
  const unsigned count = static_cast<unsigned>(__builtin_popcount(from[0]));
  uint32_t* b = allocateWords(wordsFor(count));
  std::memcpy(b, from, (1 + count) * sizeof(uint32_t));
  setBlock(b);
}

void MinuteExtras::freeBlock() noexcept {
  std::free(block());
  setBlock(nullptr);
}

}  // namespace kv
