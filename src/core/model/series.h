#pragma once
// The ordered container behind every series: records keyed by time stamp, ascending, at most one
// per key. It offers the map operations the model needs (find, find-or-create, lower/upper bound,
// erase, ordered iteration) but keeps its records flat, in chunks of consecutive keys, because a
// three-year installation holds millions of minute samples: a node per record would cost more
// memory than the files they come from.
//
// Appending a key greater than every other one is the fast path (readers and generators do that);
// a key in the middle moves at most one chunk. Unlike a std::map, inserting or erasing invalidates
// iterators and references into the series; look records up again after changing the series.
//
// While an undo step records, a series keeps, before any record changes, that record as it was
// (or that its key was free): every changing member notes the key it is about to change, so a
// command needs no copy of the data it might touch. A non-const iterator could change any record:
// asking for one (begin, lower_bound, ...) keeps the whole series once. `end()` and the const
// members keep nothing; use them (or std::as_const) where a loop only reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model/calendar.h"
#include "core/model/chunk_pool.h"

namespace kv {

template <class R>
struct SeriesRecorder;

template <class R>
class Series {
 public:
  using key_type = Stamp;
  using mapped_type = R;
  using value_type = std::pair<Stamp, R>;  // the key must not be changed through an iterator
  using size_type = size_t;

 private:
  using Chunk = std::vector<value_type, ChunkAllocator<value_type>>;
  using ChunkList = std::vector<Chunk>;
  // Chunks are never empty; keys ascend within a chunk and from one chunk to the next. A full
  // chunk fills a 32 KiB block: moving it costs little, and the pool hands out such blocks.
  static constexpr size_t kChunk = std::max<size_t>(16, 32 * 1024 / sizeof(value_type));

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Series::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iter() = default;
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other) : chunks_(other.chunks_), ci_(other.ci_), p_(other.p_), end_(other.end_) {}

    reference operator*() const { return *p_; }
    pointer operator->() const { return p_; }
    Iter& operator++() {
      if (++p_ == end_) enter(ci_ + 1, false);
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    Iter& operator--() {
      if (!p_) {
        enter(chunks_->size() - 1, true);
      } else if (p_ == (*chunks_)[ci_].data()) {
        enter(ci_ - 1, true);
      } else {
        --p_;
      }
      return *this;
    }
    Iter operator--(int) {
      Iter old = *this;
      --*this;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.p_ == b.p_; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.p_ != b.p_; }

   private:
    friend class Series;
    template <bool>
    friend class Iter;
    using Chunks = std::conditional_t<Const, const ChunkList, ChunkList>;

    Iter(Chunks* chunks, size_t ci, size_t index) : chunks_(chunks) {
      if (ci < chunks->size() && index >= (*chunks)[ci].size()) {
        ++ci;
        index = 0;
      }
      enter(ci, false);
      if (p_) p_ += index;
    }
    // Points at the first (or last) record of chunk `ci`, or at the end past the last chunk.
    void enter(size_t ci, bool last) {
      ci_ = ci;
      if (ci < chunks_->size()) {
        auto& chunk = (*chunks_)[ci];
        p_ = chunk.data() + (last ? chunk.size() - 1 : 0);
        end_ = chunk.data() + chunk.size();
      } else {
        p_ = nullptr;
        end_ = nullptr;
      }
    }
    size_t index() const { return p_ ? static_cast<size_t>(p_ - (*chunks_)[ci_].data()) : 0; }

    Chunks* chunks_ = nullptr;
    size_t ci_ = 0;
    pointer p_ = nullptr;  // null at the end
    pointer end_ = nullptr;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Series() = default;
  Series(const Series& o) : chunks_(o.chunks_), size_(o.size_) {}
  Series(Series&& o) noexcept {
    o.touchAll();  // the records stay with this copy
    chunks_ = std::move(o.chunks_);
    size_ = o.size_;
    o.chunks_.clear();
    o.size_ = 0;
  }
  Series& operator=(const Series& o) {
    if (this == &o) return *this;
    discard();
    chunks_ = o.chunks_;
    size_ = o.size_;
    return *this;
  }
  Series& operator=(Series&& o) noexcept {
    if (this == &o) return *this;
    discard();
    o.touchAll();
    chunks_ = std::move(o.chunks_);
    size_ = o.size_;
    o.chunks_.clear();
    o.size_ = 0;
    return *this;
  }

  // How often a record could have changed: every access that may change one (insert, erase,
  // non-const lookup or iteration, clear) counts. Equal before and after some work: nothing in
  // the series changed.
  uint64_t writeAccesses() const { return accesses_; }

  // Starts keeping what changes in `recorder` (nullptr: stops). The recorder outlives the
  // recording; a copy of the series does not record.
  void record(SeriesRecorder<R>* recorder) {
    rec_ = recorder;
    if (!rec_) return;
    rec_->emptyBefore = empty();
    if (!empty()) rec_->lastKeyBefore = chunks_.back().back().first;
  }
  const SeriesRecorder<R>* recorder() const { return rec_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    discard();
    chunks_.clear();
    size_ = 0;
  }

  iterator begin() {
    touchAll();
    return iterator(&chunks_, 0, 0);
  }
  iterator end() { return iterator(&chunks_, chunks_.size(), 0); }
  const_iterator begin() const { return const_iterator(&chunks_, 0, 0); }
  const_iterator end() const { return const_iterator(&chunks_, chunks_.size(), 0); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() {
    touchAll();
    return reverse_iterator(end());
  }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // The first record with a key >= `key` (lower_bound) or > `key` (upper_bound).
  iterator lower_bound(Stamp key) {
    touchAll();
    return iter(locate(key, false));
  }
  const_iterator lower_bound(Stamp key) const { return iter(locate(key, false)); }
  iterator upper_bound(Stamp key) {
    touchAll();
    return iter(locate(key, true));
  }
  const_iterator upper_bound(Stamp key) const { return iter(locate(key, true)); }

  iterator find(Stamp key) {
    touch(key);
    auto pos = locate(key, false);
    return matches(pos, key) ? iter(pos) : end();
  }
  const_iterator find(Stamp key) const {
    auto pos = locate(key, false);
    return matches(pos, key) ? iter(pos) : end();
  }
  size_t count(Stamp key) const { return matches(locate(key, false), key) ? 1 : 0; }
  bool contains(Stamp key) const { return count(key) != 0; }

  R& at(Stamp key) {
    touch(key);
    auto pos = locate(key, false);
    if (!matches(pos, key)) throw std::out_of_range("Series::at: no record for this key");
    return chunks_[pos.first][pos.second].second;
  }
  const R& at(Stamp key) const {
    auto pos = locate(key, false);
    if (!matches(pos, key)) throw std::out_of_range("Series::at: no record for this key");
    return chunks_[pos.first][pos.second].second;
  }

  // Find-or-create: a missing key gets a record with every field zero.
  R& operator[](Stamp key) { return try_emplace(key).first->second; }

  // Inserts a record built from `args` unless the key exists; the bool tells whether it did.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(Stamp key, Args&&... args) {
    touch(key);
    if (appendsAtEnd(key)) return {append(key, std::forward<Args>(args)...), true};
    auto pos = locate(key, false);
    if (matches(pos, key)) return {iter(pos), false};
    return {insertAt(pos, key, std::forward<Args>(args)...), true};
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(Stamp key, Args&&... args) {
    return try_emplace(key, std::forward<Args>(args)...);
  }
  template <class... Args>
  iterator emplace_hint(const_iterator, Stamp key, Args&&... args) {
    return try_emplace(key, std::forward<Args>(args)...).first;
  }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(Stamp key, M&& record) {
    auto r = try_emplace(key, std::forward<M>(record));
    if (!r.second) r.first->second = std::forward<M>(record);
    return r;
  }

  // Stores every record of `records`, each replacing the record with its key; of keys repeated
  // in `records`, the later entry wins. The way to add many records in any order, e.g. from files
  // that list the newest sample first: runs of keys that fall between two stored keys are put in
  // as whole chunks instead of one by one.
  void insertOrAssignAll(std::vector<value_type>&& records) {
    const auto byKey = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (!std::is_sorted(records.begin(), records.end(), byKey)) {
      // Newest first, as files list minutes: reversed, as long as no key repeats (its entries
      // would change places).
      const auto notNewer = [](const value_type& a, const value_type& b) { return a.first <= b.first; };
      if (std::adjacent_find(records.begin(), records.end(), notNewer) == records.end())
        std::reverse(records.begin(), records.end());
      else
        std::stable_sort(records.begin(), records.end(), byKey);
    }
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (i + 1 < records.size() && records[i + 1].first == records[i].first) continue;
      if (kept != i) records[kept] = std::move(records[i]);
      ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    if (rec_)
      for (const auto& r : records) touch(r.first);
    for (size_t i = 0; i < records.size();) {
      const Stamp key = records[i].first;
      if (appendsAtEnd(key)) {
        for (; i < records.size(); ++i) append(records[i].first, std::move(records[i].second));
        break;
      }
      const Place pos = locate(key, false);
      const Stamp next = chunks_[pos.first][pos.second].first;
      if (next == key) {
        chunks_[pos.first][pos.second].second = std::move(records[i].second);
        ++i;
        continue;
      }
      // Records i .. j-1 all go before `next` and after the stored key before it.
      size_t j = i;
      while (j < records.size() && records[j].first < next) ++j;
      if (j - i < kChunk / 8) {
        for (; i < j; ++i) insertAt(locate(records[i].first, false), records[i].first, std::move(records[i].second));
      } else {
        spliceBefore(pos, records.begin() + static_cast<std::ptrdiff_t>(i), records.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
  }

  size_t erase(Stamp key) {
    touch(key);
    auto pos = locate(key, false);
    if (!matches(pos, key)) return 0;
    eraseRange(pos, {pos.first, pos.second + 1});
    return 1;
  }
  iterator erase(const_iterator it) { return eraseRange(place(it), next(place(it))); }
  iterator erase(iterator it) { return erase(const_iterator(it)); }
  iterator erase(const_iterator first, const_iterator last) { return eraseRange(place(first), place(last)); }

  friend bool operator==(const Series& a, const Series& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const Series& a, const Series& b) { return !(a == b); }

 private:
  using Place = std::pair<size_t, size_t>;  // chunk, index within it; {chunks, 0} is the end

  bool appendsAtEnd(Stamp key) const { return chunks_.empty() || chunks_.back().back().first < key; }

  // The place of the first key >= `key` (or > `key` when `after`).
  Place locate(Stamp key, bool after) const {
    auto beyond = [after](Stamp a, Stamp b) { return after ? a > b : a >= b; };
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {  // first chunk whose last key is beyond
      const size_t mid = lo + (hi - lo) / 2;
      if (beyond(chunks_[mid].back().first, key))
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo == chunks_.size()) return {lo, 0};
    const Chunk& c = chunks_[lo];
    auto it = after ? std::upper_bound(c.begin(), c.end(), key, [](Stamp k, const value_type& v) { return k < v.first; })
                    : std::lower_bound(c.begin(), c.end(), key, [](const value_type& v, Stamp k) { return v.first < k; });
    return {lo, static_cast<size_t>(it - c.begin())};
  }
  bool matches(Place pos, Stamp key) const {
    return pos.first < chunks_.size() && chunks_[pos.first][pos.second].first == key;
  }
  iterator iter(Place pos) { return iterator(&chunks_, pos.first, pos.second); }
  const_iterator iter(Place pos) const { return const_iterator(&chunks_, pos.first, pos.second); }
  static Place place(const const_iterator& it) { return {it.ci_, it.index()}; }
  Place next(Place pos) const { return {pos.first, pos.second + 1}; }

  template <class... Args>
  iterator append(Stamp key, Args&&... args) {
    if (chunks_.empty() || chunks_.back().size() >= kChunk) {
      chunks_.emplace_back();
      // The first chunk grows as needed, so that short series stay small.
      if (chunks_.size() > 1) chunks_.back().reserve(kChunk);
    }
    Chunk& c = chunks_.back();
    c.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::forward<Args>(args)...));
    ++size_;
    return iterator(&chunks_, chunks_.size() - 1, c.size() - 1);
  }

  template <class... Args>
  iterator insertAt(Place pos, Stamp key, Args&&... args) {
    auto [ci, index] = pos;  // ci < chunks_.size(): keys beyond the last go through append
    if (chunks_[ci].size() >= kChunk) {
      if (index == 0 && ci > 0 && chunks_[ci - 1].size() < kChunk) {
        --ci;  // the key falls between two chunks: the earlier one has room at its end
        index = chunks_[ci].size();
      } else {
        split(ci);
        if (index > chunks_[ci].size()) {
          index -= chunks_[ci].size();
          ++ci;
        }
      }
    }
    Chunk& c = chunks_[ci];
    c.emplace(c.begin() + static_cast<std::ptrdiff_t>(index), std::piecewise_construct, std::forward_as_tuple(key),
              std::forward_as_tuple(std::forward<Args>(args)...));
    ++size_;
    return iterator(&chunks_, ci, index);
  }

  // Puts the sorted records [first, last) in as chunks of their own before the record at `pos`.
  template <class It>
  void spliceBefore(Place pos, It first, It last) {
    size_t ci = pos.first;
    if (pos.second > 0) {  // cut the chunk: the records from pos on go to a chunk after it
      Chunk& c = chunks_[ci];
      const auto cut = c.begin() + static_cast<std::ptrdiff_t>(pos.second);
      Chunk tail;
      tail.reserve(kChunk);
      tail.insert(tail.end(), std::make_move_iterator(cut), std::make_move_iterator(c.end()));
      c.erase(cut, c.end());
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(ci) + 1, std::move(tail));
      ++ci;
    }
    ChunkList fresh;
    for (It it = first; it != last;) {
      const size_t n = std::min<size_t>(kChunk, static_cast<size_t>(last - it));
      Chunk c;
      c.reserve(kChunk);
      c.insert(c.end(), std::make_move_iterator(it), std::make_move_iterator(it + static_cast<std::ptrdiff_t>(n)));
      fresh.push_back(std::move(c));
      it += static_cast<std::ptrdiff_t>(n);
    }
    size_ += static_cast<size_t>(last - first);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(ci), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
  }

  // Moves the upper half of a full chunk into a new chunk after it.
  void split(size_t ci) {
    Chunk upper;
    upper.reserve(kChunk);
    Chunk& c = chunks_[ci];
    const auto half = c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2);
    upper.insert(upper.end(), std::make_move_iterator(half), std::make_move_iterator(c.end()));
    c.erase(half, c.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(ci) + 1, std::move(upper));
  }

  // Erases [first, last); returns the iterator to the record after them.
  iterator eraseRange(Place first, Place last) {
    if (first == last) return iter(first);
    if (rec_)
      for (auto it = iter(first), stop = iter(last); it != stop; ++it) touch(it->first);
    const size_t lastChunk = std::min(last.first, chunks_.size() - 1);
    for (size_t ci = first.first; ci <= lastChunk; ++ci) {
      Chunk& c = chunks_[ci];
      const size_t from = ci == first.first ? first.second : 0;
      const size_t to = ci == last.first ? last.second : c.size();
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to));
      size_ -= to - from;
    }
    const auto from = chunks_.begin() + static_cast<std::ptrdiff_t>(first.first);
    const auto to = chunks_.begin() + static_cast<std::ptrdiff_t>(lastChunk) + 1;
    chunks_.erase(std::remove_if(from, to, [](const Chunk& c) { return c.empty(); }), to);
    // The head chunk is gone only when the range began at its start; the iterator steps over the
    // end of a remaining head chunk to the next one.
    return iterator(&chunks_, first.first, first.second);
  }

  // Keeps the record under `key` (or that the key is free) before it changes, once per step.
  void touch(Stamp key) {
    ++accesses_;
    if (!rec_) return;
    SeriesRecorder<R>& r = *rec_;
    if (r.emptyBefore || r.wholesale || key > r.lastKeyBefore || !r.seen.insert(key).second) return;
    const Place pos = locate(key, false);
    if (matches(pos, key))
      r.before.push_back(chunks_[pos.first][pos.second]);
    else
      r.freeBefore.push_back(key);
  }
  // Before every record goes: a recorder that kept nothing yet takes the records over whole.
  void discard() {
    ++accesses_;
    if (!rec_) return;
    SeriesRecorder<R>& r = *rec_;
    if (r.emptyBefore || r.wholesale || !r.seen.empty()) return touchAll();
    r.discarded.chunks_ = std::move(chunks_);
    r.discarded.size_ = size_;
    chunks_.clear();
    size_ = 0;
    r.wholesale = true;
  }
  // Keeps every record not kept yet: anything may change now.
  void touchAll() {
    ++accesses_;
    if (!rec_) return;
    SeriesRecorder<R>& r = *rec_;
    if (r.emptyBefore || r.wholesale) return;
    r.before.reserve(r.before.size() + size_);
    for (const Chunk& c : chunks_)
      for (const value_type& v : c) {
        if (v.first > r.lastKeyBefore) break;
        if (r.seen.empty() || !r.seen.count(v.first)) r.before.push_back(v);
      }
    r.wholesale = true;
    r.seen.clear();
  }

  ChunkList chunks_;
  size_t size_ = 0;
  SeriesRecorder<R>* rec_ = nullptr;
  uint64_t accesses_ = 0;  // see writeAccesses()

  template <class>
  friend class Series;
};

// What a series was before the changes of one undo step: the records under the keys about to
// change, as they were, and the keys that were free. Keys above `lastKeyBefore` were all free.
// A series cleared or replaced before anything else changed hands its records over whole
// (`discarded`) instead of copying them.
template <class R>
struct SeriesRecorder {
  bool emptyBefore = true;
  bool wholesale = false;  // every record was kept (the series may have been replaced as a whole)
  Stamp lastKeyBefore = 0;
  std::unordered_set<Stamp> seen;
  std::vector<std::pair<Stamp, R>> before;
  std::vector<Stamp> freeBefore;
  Series<R> discarded;  // with `wholesale`: the records as they were (keys up to lastKeyBefore)
};

}  // namespace kv
