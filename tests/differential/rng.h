// The tester's random numbers: xoshiro256** seeded through splitmix64, and
// every draw derived from raw 64-bit words by this file's own arithmetic, so
// a seed gives the same models on every platform and library version (the
// standard distributions do not promise that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dt {

inline uint64_t splitmix64(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// One word from several: seeds of sub-streams (model k of seed s, run r).
inline uint64_t mixSeed(uint64_t a, uint64_t b, uint64_t c = 0) {
  uint64_t s = a * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL;
  uint64_t h = splitmix64(&s);
  s ^= b + 0x2545f4914f6cdd1dULL;
  h ^= splitmix64(&s);
  s ^= c + 0x8cb92ba72f3d8dd7ULL;
  return h ^ splitmix64(&s);
}

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    uint64_t s = seed;
    for (uint64_t& w : st_) w = splitmix64(&s);
  }

  uint64_t next() {
    const uint64_t result = rotl(st_[1] * 5, 7) * 9;
    const uint64_t t = st_[1] << 17;
    st_[2] ^= st_[0];
    st_[3] ^= st_[1];
    st_[1] ^= st_[2];
    st_[0] ^= st_[3];
    st_[2] ^= t;
    st_[3] = rotl(st_[3], 45);
    return result;
  }

  // Uniform in [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Uniform integer in [lo, hi] (inclusive); the modulo bias of a 64-bit
  // word over ranges this small is far below anything a test can see.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  bool chance(double p) { return uniform() < p; }
  // A multiple of step in [lo, hi].
  double grid(double lo, double hi, double step) {
    const int k0 = static_cast<int>(lo / step), k1 = static_cast<int>(hi / step);
    return range(k0, k1) * step;
  }
  // A non-zero integer in [-k, k].
  int nonzero(int k) {
    const int v = range(1, k);
    return chance(0.5) ? v : -v;
  }
  // Index by weights (not all zero).
  int pick(const std::vector<double>& w) {
    double total = 0.0;
    for (double v : w) total += v;
    double u = uniform() * total;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (u < w[i]) return static_cast<int>(i);
      u -= w[i];
    }
    return static_cast<int>(w.size()) - 1;
  }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) {
      const std::size_t j = next() % i;
      std::swap(v[i - 1], v[j]);
    }
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t st_[4];
};

}  // namespace dt
