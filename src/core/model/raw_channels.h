#pragma once
// The channel/value pairs of one minute sample exactly as a backup line gave them, in line order.
// Every minute sample of a backup carries a handful of them, so they are kept compact: each number
// as a zig-zag variable-length integer (small codes and values take one or two bytes), a usual
// line's worth inside the object and only longer lists on the heap. The object has no alignment
// needs, so it packs tightly into the minute record; it keeps no count of its own inline (every
// number ends in a byte below 0x80, so the bytes tell how many pairs they hold), which lets the
// minute record close without padding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace kv {

class RawChannels {
 public:
  using Pair = std::pair<int32_t, int32_t>;

  // Reads the pairs in order; dereferencing decodes the pair (by value).
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Pair;

    const_iterator() = default;
    Pair operator*() const {
      const uint8_t* p = p_;
      const int32_t code = decode(p);
      return {code, decode(p)};
    }
    const_iterator& operator++() {
      p_ = skip(skip(p_));
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const_iterator a, const_iterator b) { return a.p_ == b.p_; }
    friend bool operator!=(const_iterator a, const_iterator b) { return a.p_ != b.p_; }

   private:
    friend class RawChannels;
    explicit const_iterator(const uint8_t* p) : p_(p) {}
    const uint8_t* p_ = nullptr;
  };

  RawChannels() = default;
  RawChannels(std::initializer_list<Pair> pairs) {
    for (const Pair& p : pairs) push_back(p);
  }
  RawChannels(const RawChannels& other) { copyFrom(other); }
  RawChannels(RawChannels&& other) noexcept { takeFrom(other); }
  RawChannels& operator=(const RawChannels& other) {
    if (this != &other) {
      release();
      copyFrom(other);
    }
    return *this;
  }
  RawChannels& operator=(RawChannels&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }
  RawChannels& operator=(std::initializer_list<Pair> pairs) {
    clear();
    for (const Pair& p : pairs) push_back(p);
    return *this;
  }
  ~RawChannels() { release(); }

  size_t size() const { return onHeap() ? heap().count : countInline(); }
  bool empty() const { return size() == 0; }
  void clear() {
    release();
    len_ = 0;
  }

  void push_back(Pair pair) { emplace_back(pair.first, pair.second); }
  void emplace_back(int32_t code, int32_t value) {
    const uint32_t c = zigzag(code), v = zigzag(value);
    const size_t n = varintSize(c) + varintSize(v);
    if (len_ + n <= kInline) {  // inline with room (on the heap len_ is kOnHeap, above kInline)
      put(put(bytes_ + len_, c), v);
      len_ = static_cast<uint8_t>(len_ + n);
    } else {
      uint8_t buf[2 * kMaxVarint];
      put(put(buf, c), v);
      appendBeyondInline(buf, n);
    }
  }

  const_iterator begin() const { return const_iterator(bytes()); }
  const_iterator end() const { return const_iterator(bytes() + byteSize()); }

  // The pair at `index` (walks from the first pair).
  Pair operator[](size_t index) const {
    auto it = begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return *it;
  }
  std::vector<Pair> toVector() const { return std::vector<Pair>(begin(), end()); }

  // The encoding is unique, so equal lists have equal bytes.
  friend bool operator==(const RawChannels& a, const RawChannels& b) {
    return a.size() == b.size() && a.byteSize() == b.byteSize() && std::memcmp(a.bytes(), b.bytes(), a.byteSize()) == 0;
  }
  friend bool operator!=(const RawChannels& a, const RawChannels& b) { return !(a == b); }

 private:
  static constexpr size_t kInline = 25;
  static constexpr size_t kMaxVarint = 5;
  static constexpr uint8_t kOnHeap = 0xFF;  // a len_ beyond any inline length
  // The heap form, kept in the inline bytes (copied in and out: they have no alignment).
  struct Heap {
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
    uint32_t count;
  };
  static_assert(sizeof(Heap) <= kInline, "the heap form must fit the inline bytes");
  static_assert(kOnHeap > 2 * kInline, "emplace_back tells the forms apart by len_ + n <= kInline");

  static uint32_t zigzag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
  static size_t varintSize(uint32_t z) { return z < (1u << 7) ? 1 : z < (1u << 14) ? 2 : z < (1u << 21) ? 3 : z < (1u << 28) ? 4 : 5; }
  static uint8_t* put(uint8_t* out, uint32_t z) {
    while (z >= 0x80) {
      *out++ = static_cast<uint8_t>(z | 0x80);
      z >>= 7;
    }
    *out++ = static_cast<uint8_t>(z);
    return out;
  }
  static int32_t decode(const uint8_t*& p) {
    uint32_t z = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = *p++;
      z |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return static_cast<int32_t>(z >> 1) ^ -static_cast<int32_t>(z & 1);
  }
  static const uint8_t* skip(const uint8_t* p) {
    while (*p & 0x80) ++p;
    return p + 1;
  }

  bool onHeap() const { return len_ == kOnHeap; }
  Heap heap() const {
    Heap h;
    std::memcpy(&h, bytes_, sizeof h);
    return h;
  }
  void setHeap(const Heap& h) {
    std::memcpy(bytes_, &h, sizeof h);
    len_ = kOnHeap;
  }
  const uint8_t* bytes() const { return onHeap() ? heap().data : bytes_; }
  // The pairs of the inline form: every number's last byte is below 0x80.
  size_t countInline() const {
    size_t ends = 0;
    for (size_t i = 0; i < len_; ++i) ends += bytes_[i] < 0x80;
    return ends / 2;
  }
  size_t byteSize() const { return onHeap() ? heap().size : len_; }

  void appendBeyondInline(const uint8_t* data, size_t n);  // n <= 2 * kMaxVarint
  void copyFrom(const RawChannels& other);
  // Takes over the other's bytes as they are (on the heap: its block).
  void copyBytes(const RawChannels& other) noexcept {
    std::memcpy(bytes_, other.bytes_, kInline);
    len_ = other.len_;
  }
  void takeFrom(RawChannels& other) noexcept {
    copyBytes(other);
    other.len_ = 0;
  }
  void release() noexcept {
    if (onHeap()) freeHeap();
  }
  void freeHeap() noexcept;

  uint8_t bytes_[kInline]{};  // only the first len_ bytes (or the heap form) are meaningful
  uint8_t len_ = 0;
};

}  // namespace kv
