#pragma once
// The battle's generator: a 32-bit Mersenne Twister that counts what it has given, so that its
// place (the seed and the count) is a pair of numbers a replay records and a check sets again.
#include <cstdint>
#include <random>

namespace kv {

class TGenerator {
 public:
  using result_type = std::uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xFFFFFFFFu; }

  // Seeded with seed, then draws numbers given and forgotten.
  explicit TGenerator(std::uint32_t seed = std::mt19937::default_seed, std::uint64_t draws = 0)
      : seed_(seed), engine_(seed) {
    engine_.discard(draws);
    draws_ = draws;
  }

  result_type operator()() {
    ++draws_;
    return static_cast<result_type>(engine_());
  }
  // Uniform in 0..k-1 (k >= 1): the high half of a draw times k, drawn again while the low half
  // falls in the few values that would favour some results.
  int Below(int k) {
    const auto range = static_cast<std::uint32_t>(k);
    std::uint64_t m = std::uint64_t{(*this)()} * range;
    if (static_cast<std::uint32_t>(m) < range) {
      const std::uint32_t threshold = (0u - range) % range;
      while (static_cast<std::uint32_t>(m) < threshold) m = std::uint64_t{(*this)()} * range;
    }
    return static_cast<int>(m >> 32);
  }

  std::uint32_t Seed() const { return seed_; }
  std::uint64_t Draws() const { return draws_; }

 private:
  std::uint32_t seed_;
  std::uint64_t draws_ = 0;
  std::mt19937 engine_;
};

}  // namespace kv
