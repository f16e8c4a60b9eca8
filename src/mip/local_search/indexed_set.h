// Fixed-capacity index set and index map with O(1) membership, insertion and
// removal and no allocation after construction: the local search adds and
// removes variables on every move of its inner loop.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace optimizationtools {

// Members are the first size() entries of a permutation of 0..n-1.
class IndexedSet {
 public:
  explicit IndexedSet(long n = 0) : elements_(static_cast<size_t>(n)), positions_(static_cast<size_t>(n)) {
    for (long i = 0; i < n; ++i) elements_[static_cast<size_t>(i)] = positions_[static_cast<size_t>(i)] = i;
  }

  bool contains(long i) const { return positions_[static_cast<size_t>(i)] < size_; }
  long size() const { return static_cast<long>(size_); }
  bool empty() const { return size_ == 0; }

  bool add(long i) {
    if (contains(i)) return false;
    swap_positions(positions_[static_cast<size_t>(i)], size_);
    ++size_;
    return true;
  }

  void remove(long i) {
    if (!contains(i)) return;
    swap_positions(positions_[static_cast<size_t>(i)], size_ - 1);
    --size_;
  }

  // The permutation is left as it is.
  void clear() { size_ = 0; }

  // k-th member, k < size().
  long operator[](long k) const { return static_cast<long>(elements_[static_cast<size_t>(k)]); }
  const int64_t* begin() const { return elements_.data(); }
  const int64_t* end() const { return elements_.data() + size_; }

  // Swaps the entries at positions p and q (both positions updated).
  void swap_positions(int64_t p, int64_t q) {
    const int64_t a = elements_[static_cast<size_t>(p)];
    const int64_t b = elements_[static_cast<size_t>(q)];
    elements_[static_cast<size_t>(p)] = b;
    elements_[static_cast<size_t>(q)] = a;
    positions_[static_cast<size_t>(a)] = q;
    positions_[static_cast<size_t>(b)] = p;
  }

 private:
  std::vector<int64_t> elements_;   // permutation of 0..n-1, members first
  std::vector<int64_t> positions_;  // inverse permutation
  int64_t size_ = 0;                // number of members
};

// Keys whose value differs from the default are the first size() pairs of a
// permutation of 0..n-1; every other key reads as the default.
template <typename T>
class IndexedMap {
 public:
  IndexedMap(long n = 0, T defaultValue = T())
      : elements_(static_cast<size_t>(n)), positions_(static_cast<size_t>(n)), default_(defaultValue) {
    for (long i = 0; i < n; ++i) {
      elements_[static_cast<size_t>(i)] = {i, defaultValue};
      positions_[static_cast<size_t>(i)] = i;
    }
  }

  bool contains(long k) const { return positions_[static_cast<size_t>(k)] < size_; }
  long size() const { return static_cast<long>(size_); }

  T get(long k) const { return contains(k) ? elements_[static_cast<size_t>(positions_[static_cast<size_t>(k)])].second : default_; }

  void set(long k, T v) {
    const int64_t p = positions_[static_cast<size_t>(k)];
    if (v == default_) {
      if (p >= size_) return;
      swap_positions(p, size_ - 1);
      elements_[static_cast<size_t>(size_ - 1)].second = default_;
      --size_;
    } else if (p < size_) {
      elements_[static_cast<size_t>(p)].second = v;
    } else {
      swap_positions(p, size_);
      elements_[static_cast<size_t>(size_)].second = v;
      ++size_;
    }
  }

  // k-th member pair (key, value), k < size().
  const std::pair<int64_t, T>& operator[](long k) const { return elements_[static_cast<size_t>(k)]; }

 private:
  void swap_positions(int64_t p, int64_t q) {
    std::swap(elements_[static_cast<size_t>(p)], elements_[static_cast<size_t>(q)]);
    positions_[static_cast<size_t>(elements_[static_cast<size_t>(p)].first)] = p;
    positions_[static_cast<size_t>(elements_[static_cast<size_t>(q)].first)] = q;
  }

  std::vector<std::pair<int64_t, T>> elements_;  // keys form a permutation of 0..n-1, members first
  std::vector<int64_t> positions_;               // positions[key] = slot of key in elements_
  int64_t size_ = 0;                             // keys whose value is not the default
  T default_;                                    // value of every non-member key
};

}  // namespace optimizationtools
