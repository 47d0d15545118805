#pragma once
// The fields of a minute sample that most devices never fill: the totals' sums, the temperature,
// values 18 and 19, channels 35 to 38 and the demo data's fields. A three-year installation holds
// millions of minute samples whose devices carry none of them, so a record keeps them in a block
// of its own, made only when one of them is set to something other than 0, holding only those set.
// Reading a field the record does not hold gives 0, the model's "no value", as before.
//
// The block is one array of 32-bit words: a mask of the fields it holds, then their values in the
// order of MinuteExtra. Its address is kept as bytes, so the object needs no alignment and the
// minute record packs without padding.
#include <cstdint>
#include <cstring>

namespace kv {

enum class MinuteExtra : uint8_t {
  Consumption,      // uint32
  SelfConsumption,  // uint32
  Channel35Int,     // uint32
  Temperature,      // float
  Value18,          // float
  Value19,          // float
  PacBeforeLimit,   // uint32
  WeatherType,      // int32
  Channel35,        // float
  Channel36,        // float
  Channel37,        // float
  Channel38,        // float
};
constexpr unsigned kMinuteExtraCount = 12;

class MinuteExtras {
 public:
  MinuteExtras() = default;
  MinuteExtras(const MinuteExtras& other) {
    if (other.block()) copyFrom(other);
  }
  MinuteExtras(MinuteExtras&& other) noexcept {
    std::memcpy(p_, other.p_, sizeof p_);
    other.setBlock(nullptr);
  }
  MinuteExtras& operator=(const MinuteExtras& other) {
    if (this != &other) {
      release();
      if (other.block()) copyFrom(other);
    }
    return *this;
  }
  MinuteExtras& operator=(MinuteExtras&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(p_, other.p_, sizeof p_);
      other.setBlock(nullptr);
    }
    return *this;
  }
  ~MinuteExtras() { release(); }

  // The field's 32 bits; 0 where the record holds none.
  uint32_t bits(MinuteExtra field) const {
    const uint32_t* b = block();
    if (!b) return 0;
    const uint32_t bit = 1u << static_cast<unsigned>(field);
    return (b[0] & bit) ? b[1 + __builtin_popcount(b[0] & (bit - 1))] : 0;
  }
  void setBits(MinuteExtra field, uint32_t value) {
    uint32_t* b = block();
    const uint32_t bit = 1u << static_cast<unsigned>(field);
    if (b && (b[0] & bit)) {
      b[1 + __builtin_popcount(b[0] & (bit - 1))] = value;
    } else if (value != 0) {  // a field not held reads as 0 already
      insert(field, value);
    }
  }
  float real(MinuteExtra field) const {
    const uint32_t u = bits(field);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  void setReal(MinuteExtra field, float value) {
    uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    setBits(field, u);
  }

  // Whether a block is held (some field was set to something other than 0).
  bool any() const { return block() != nullptr; }

  // Equal when every field has the same bits (a field held as 0 equals one not held).
  friend bool operator==(const MinuteExtras& a, const MinuteExtras& b) {
    if (!a.block() && !b.block()) return true;
    for (unsigned f = 0; f < kMinuteExtraCount; ++f)
      if (a.bits(static_cast<MinuteExtra>(f)) != b.bits(static_cast<MinuteExtra>(f))) return false;
    return true;
  }
  friend bool operator!=(const MinuteExtras& a, const MinuteExtras& b) { return !(a == b); }

 private:
  uint32_t* block() const {
    uint32_t* b;
    std::memcpy(&b, p_, sizeof b);
    return b;
  }
  void setBlock(uint32_t* b) noexcept { std::memcpy(p_, &b, sizeof b); }
  void insert(MinuteExtra field, uint32_t value);
  void copyFrom(const MinuteExtras& other);
  void release() noexcept {
    if (block()) freeBlock();
  }
  void freeBlock() noexcept;

  unsigned char p_[sizeof(uint32_t*)]{};
};

}  // namespace kv
