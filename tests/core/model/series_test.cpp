// The flat series container against std::map as the reference, and the compact raw pair lists.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/model/chunk_pool.h"
#include "core/model/inverter.h"

using namespace kv;

namespace {

// A record as wide as a minute sample, so that its chunks come from the slab pool.
struct Wide {
  int v = 0;
  std::array<char, 104> pad{};
  Wide() = default;
  Wide(int x) : v(x) { pad.fill(static_cast<char>(x)); }
  Wide& operator+=(int x) { return *this = Wide(v + x); }
  bool operator==(const Wide& o) const { return v == o.v && pad == o.pad; }
  friend std::ostream& operator<<(std::ostream& os, const Wide& w) { return os << w.v; }
};

template <class R>
void expectSame(const Series<R>& s, const std::map<Stamp, R>& ref, const std::string& where) {
  ASSERT_EQ(s.size(), ref.size()) << where;
  auto a = s.begin();
  for (const auto& [k, v] : ref) {
    ASSERT_TRUE(a != s.end()) << where;
    ASSERT_EQ(a->first, k) << where;
    ASSERT_EQ(a->second, v) << where;
    ++a;
  }
  EXPECT_TRUE(a == s.end()) << where;
  // Backwards from the end as well: decrementing crosses the chunk borders.
  auto r = ref.rbegin();
  for (auto it = s.rbegin(); it != s.rend(); ++it, ++r) ASSERT_EQ(it->first, r->first) << where;
}

// The iterator's key, or INT_MIN for the end.
template <class It, class End>
long keyOr(It it, End end) {
  return it == end ? LONG_MIN : long{it->first};
}

struct Pattern {
  const char* name;
  // The key of step i of n.
  Stamp (*key)(int i, int n, std::mt19937& rng);
};

const Pattern kPatterns[] = {
    {"ascending", [](int i, int, std::mt19937&) { return Stamp(i * 300); }},
    {"descending", [](int i, int n, std::mt19937&) { return Stamp((n - i) * 300); }},
    {"random", [](int, int, std::mt19937& rng) { return Stamp(rng() % 5000); }},
    {"older data after newer", [](int i, int n, std::mt19937&) { return Stamp(i < n / 2 ? n + i : i); }},
    {"gaps filled later", [](int i, int n, std::mt19937&) { return Stamp(i < n / 2 ? 2 * i : 2 * (i - n / 2) + 1); }},
    {"narrow keys, many repeats", [](int, int, std::mt19937& rng) { return Stamp(rng() % 40) - 20; }},
};

}  // namespace

template <class R>
class SeriesOf : public ::testing::Test {};
using RecordTypes = ::testing::Types<int, Wide>;
TYPED_TEST_SUITE(SeriesOf, RecordTypes);

TYPED_TEST(SeriesOf, BehavesLikeAnOrderedMap) {
  for (const Pattern& p : kPatterns) {
    std::mt19937 rng(7);
    Series<TypeParam> s;
    std::map<Stamp, TypeParam> ref;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      const Stamp k = p.key(i, n, rng);
      switch (rng() % 8) {
        case 0: {  // insert_or_assign replaces
          s.insert_or_assign(k, i);
          ref.insert_or_assign(k, i);
          break;
        }
        case 1: {  // emplace keeps what is there
          auto [it, inserted] = s.emplace(k, i);
          auto [rit, rinserted] = ref.emplace(k, i);
          ASSERT_EQ(inserted, rinserted) << p.name;
          ASSERT_EQ(it->second, rit->second) << p.name;
          break;
        }
        case 2: {  // erase by key
          ASSERT_EQ(s.erase(k), ref.erase(k)) << p.name;
          break;
        }
        case 3: {  // erase a range: the returned iterator is the record after it
          // Mostly short ranges, so chunks fill up; now and then one over several chunks.
          const Stamp to = k + static_cast<Stamp>(rng() % 16 == 0 ? rng() % 900 : rng() % 20);
          auto it = s.erase(s.lower_bound(k), s.upper_bound(to));
          auto rit = ref.erase(ref.lower_bound(k), ref.upper_bound(to));
          ASSERT_EQ(keyOr(it, s.end()), keyOr(rit, ref.end())) << p.name;
          break;
        }
        case 4: {  // erase through an iterator
          auto it = s.find(k);
          auto rit = ref.find(k);
          ASSERT_EQ(it == s.end(), rit == ref.end()) << p.name;
          if (rit != ref.end()) {
            ASSERT_EQ(keyOr(s.erase(it), s.end()), keyOr(ref.erase(rit), ref.end())) << p.name;
          }
          break;
        }
        default: {  // find-or-create
          s[k] += i;
          ref[k] += i;
        }
      }
      const Stamp probe = p.key(n - 1 - i, n, rng);
      ASSERT_EQ(keyOr(s.lower_bound(probe), s.end()), keyOr(ref.lower_bound(probe), ref.end())) << p.name;
      ASSERT_EQ(keyOr(s.upper_bound(probe), s.end()), keyOr(ref.upper_bound(probe), ref.end())) << p.name;
      ASSERT_EQ(s.count(probe), ref.count(probe)) << p.name;
      if (i % 250 == 0) expectSame(s, ref, p.name);
    }
    expectSame(s, ref, p.name);
    const Series<TypeParam> copy = s;
    EXPECT_TRUE(copy == s) << p.name;
    s.erase(s.begin(), s.end());
    EXPECT_TRUE(s.empty()) << p.name;
    EXPECT_TRUE(s.begin() == s.end()) << p.name;
    EXPECT_EQ(copy.size(), ref.size()) << p.name;
  }
}

// Full chunks from an in-order fill, then the gaps between their keys filled in either direction.
TYPED_TEST(SeriesOf, FillsTheGapsBetweenFullChunks) {
  for (const bool ascending : {true, false}) {
    Series<TypeParam> s;
    std::map<Stamp, TypeParam> ref;
    for (int i = 0; i < 4000; ++i) {
      s[2 * i] = i;
      ref[2 * i] = i;
    }
    for (int j = 0; j < 4000; ++j) {
      const Stamp k = ascending ? 2 * j + 1 : 2 * (3999 - j) + 1;
      s.try_emplace(k, -j);
      ref.try_emplace(k, -j);
    }
    expectSame(s, ref, ascending ? "ascending" : "descending");
  }
}

// Batches as files bring them (a day newest first, days in any order, repeated keys) against
// storing the same records one by one.
TYPED_TEST(SeriesOf, StoresBatchesLikeOneByOne) {
  std::mt19937 rng(11);
  Series<TypeParam> s;
  std::map<Stamp, TypeParam> ref;
  for (int round = 0; round < 60; ++round) {
    std::vector<std::pair<Stamp, TypeParam>> batch;
    const Stamp day = static_cast<Stamp>(rng() % 40) * 1000;
    const int length = round % 5 == 0 ? 3 : static_cast<int>(rng() % 900);
    for (int i = 0; i < length; ++i) {
      // Newest first within the day; in most rounds now and then a repeated or stray key.
      Stamp k = day + (length - i) * 3 + static_cast<Stamp>(round % 3);
      if (round % 4 != 1 && rng() % 16 == 0) k = day + static_cast<Stamp>(rng() % 3000);
      batch.emplace_back(k, TypeParam(round * 10000 + i));
    }
    for (const auto& [k, v] : batch) ref.insert_or_assign(k, v);
    s.insertOrAssignAll(std::move(batch));
    expectSame(s, ref, "round " + std::to_string(round));
  }
}

TEST(Series, MissingKeysAndEmptySeries) {
  Series<int> s;
  EXPECT_TRUE(s.find(5) == s.end());
  EXPECT_TRUE(s.lower_bound(5) == s.end());
  EXPECT_EQ(s.erase(5), 0u);
  EXPECT_THROW(s.at(5), std::out_of_range);
  EXPECT_EQ(s[5], 0);  // find-or-create gives a zero record
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.rbegin()->first, 5);
  EXPECT_EQ(std::prev(s.end())->first, 5);
  int sum = 0;
  forEachInRange(s, 6, 10, [&](int v) { sum += v + 1; });
  EXPECT_EQ(sum, 0);
}

TEST(RawChannels, KeepsEveryPairInOrder) {
  const std::vector<std::vector<std::pair<int32_t, int32_t>>> cases = {
      {},
      {{0, 1234}, {11, -3}},
      // A usual line: fits inside the object.
      {{0, 5000}, {1, 2600}, {2, 2500}, {4, 30000}, {12, 600}, {13, 610}, {11, 35}},
      // Exactly the bytes held inside the object (3 x 6 + 4 + 3); the copy's extra pair moves to the heap.
      {{1000000, 1000000}, {1000000, -1000000}, {-1000000, 1000000}, {0, 70000}, {0, 100}},
      // Extremes of the 32-bit range and a list long enough for the heap.
      {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {-1, 0}, {0, -1}, {127, 128}, {-64, -65}, {8191, 8192},
       {16384, -16385}, {1 << 30, -(1 << 30)}, {300, 70000}},
  };
  for (const auto& pairs : cases) {
    RawChannels raw;
    for (const auto& p : pairs) raw.push_back(p);
    ASSERT_EQ(raw.size(), pairs.size());
    EXPECT_EQ(raw.toVector(), pairs);
    EXPECT_EQ(raw.empty(), pairs.empty());
    if (!pairs.empty()) {
      EXPECT_EQ(raw[pairs.size() - 1], pairs.back());
    }

    RawChannels copy = raw;
    EXPECT_TRUE(copy == raw);
    copy.emplace_back(9, 9);
    EXPECT_FALSE(copy == raw);
    EXPECT_EQ(raw.toVector(), pairs);  // the copy owns its own pairs

    RawChannels moved = std::move(copy);
    EXPECT_EQ(moved.size(), pairs.size() + 1);
    EXPECT_EQ(moved[pairs.size()], std::make_pair(9, 9));
    moved = raw;
    EXPECT_TRUE(moved == raw);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(moved.begin() == moved.end());
  }
}

// The fields few devices have, set in random order to random bits (0, -0.0 and NaN among them),
// read back through every accessor as a plain array of the twelve fields would; copies and moves
// keep them, and equality goes by the fields' bits.
TEST(MinuteExtras, SeededSetsReadBackAsPlainFields) {
  struct Field {
    std::function<void(MinuteData&, uint32_t)> set;
    std::function<uint32_t(const MinuteData&)> get;
  };
  auto real = [](float (MinuteData::*get)() const, void (MinuteData::*set)(float)) {
    return Field{[set](MinuteData& m, uint32_t u) {
                   float f;
                   std::memcpy(&f, &u, sizeof f);
                   (m.*set)(f);
                 },
                 [get](const MinuteData& m) {
                   const float f = (m.*get)();
                   uint32_t u;
                   std::memcpy(&u, &f, sizeof u);
                   return u;
                 }};
  };
  auto u32 = [](uint32_t (MinuteData::*get)() const, void (MinuteData::*set)(uint32_t)) {
    return Field{[set](MinuteData& m, uint32_t u) { (m.*set)(u); }, [get](const MinuteData& m) { return (m.*get)(); }};
  };
  const std::vector<Field> fields = {
      u32(&MinuteData::consumption, &MinuteData::setConsumption),
      u32(&MinuteData::selfConsumption, &MinuteData::setSelfConsumption),
      u32(&MinuteData::channel35Int, &MinuteData::setChannel35Int),
      real(&MinuteData::temperature, &MinuteData::setTemperature),
      real(&MinuteData::value18, &MinuteData::setValue18),
      real(&MinuteData::value19, &MinuteData::setValue19),
      u32(&MinuteData::pacBeforeLimit, &MinuteData::setPacBeforeLimit),
      Field{[](MinuteData& m, uint32_t u) { m.setWeatherType(static_cast<int32_t>(u)); },
            [](const MinuteData& m) { return static_cast<uint32_t>(m.weatherType()); }},
      real(&MinuteData::channel35, &MinuteData::setChannel35),
      real(&MinuteData::channel36, &MinuteData::setChannel36),
      real(&MinuteData::channel37, &MinuteData::setChannel37),
      real(&MinuteData::channel38, &MinuteData::setChannel38),
  };
  ASSERT_EQ(fields.size(), kMinuteExtraCount);
  const std::array<uint32_t, 6> special = {0, 0x80000000u, 0x7FC00000u, 0xFFFFFFFFu, 1, 0x41200000u};
  std::mt19937 rng(35);
  for (int round = 0; round < 300; ++round) {
    MinuteData m;
    m.pac = 17;
    m.rawChannels.emplace_back(0, 17);
    std::array<uint32_t, kMinuteExtraCount> plain{};
    bool everSet = false;
    const int sets = static_cast<int>(rng() % 30);
    for (int k = 0; k < sets; ++k) {
      const size_t f = rng() % fields.size();
      const uint32_t u = rng() % 3 ? special[rng() % special.size()] : static_cast<uint32_t>(rng());
      fields[f].set(m, u);
      plain[f] = u;
      everSet |= u != 0;
    }
    for (size_t f = 0; f < fields.size(); ++f) ASSERT_EQ(fields[f].get(m), plain[f]) << "round " << round << ", field " << f;
    EXPECT_EQ(m.extras().any(), everSet);  // a block only once a field held something (set back to 0, it stays)

    MinuteData copy = m;
    EXPECT_TRUE(copy.extras() == m.extras());
    const size_t f = rng() % fields.size();
    fields[f].set(copy, plain[f] ^ 1u);
    EXPECT_FALSE(copy.extras() == m.extras());
    EXPECT_EQ(fields[f].get(m), plain[f]);  // the copy owns its own block
    MinuteData moved = std::move(copy);
    EXPECT_EQ(fields[f].get(moved), plain[f] ^ 1u);
    moved = m;
    for (size_t g = 0; g < fields.size(); ++g) EXPECT_EQ(fields[g].get(moved), plain[g]);
    EXPECT_EQ(moved.pac, 17);
    EXPECT_EQ(moved.rawChannels, m.rawChannels);
    // Zero set on a field not held, and a record without any, equal a fresh one.
    MinuteData zero;
    for (const Field& field : fields) field.set(zero, 0);
    EXPECT_FALSE(zero.extras().any());
    EXPECT_TRUE(zero.extras() == MinuteData().extras());
  }
}

// Blocks of two sizes over several slabs, released in a shuffled order and taken again: every
// live block keeps what was written to it, so no two live blocks overlap.
TEST(ChunkPool, LiveBlocksNeverOverlap) {
  struct Block {
    unsigned char* p;
    size_t bytes;
    unsigned char mark;
  };
  std::mt19937 rng(3);
  std::vector<Block> live;
  unsigned char mark = 0;
  auto take = [&](size_t bytes) {
    auto* p = static_cast<unsigned char*>(chunk_pool::allocate(bytes));
    ++mark;
    std::memset(p, mark, bytes);
    live.push_back({p, bytes, mark});
  };
  auto intact = [](const Block& b) {
    for (size_t i = 0; i < b.bytes; ++i)
      if (b.p[i] != b.mark) return false;
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 300; ++i) take(i % 3 ? 28672 : 70000);
    std::shuffle(live.begin(), live.end(), rng);
    for (size_t i = live.size() / 2; i < live.size(); ++i) chunk_pool::release(live[i].p, live[i].bytes);
    live.resize(live.size() / 2);
    for (int i = 0; i < 100; ++i) take(i % 2 ? 28672 : 4000);  // small blocks come from the heap
    for (const Block& b : live) ASSERT_TRUE(intact(b)) << "round " << round;
  }
  for (const Block& b : live) chunk_pool::release(b.p, b.bytes);
}
