// Bounded ordered pool of the best solutions known at one time stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace treesearch {

class AbstractMachineGlobalData;

class AbstractSolution {
 public:
  virtual ~AbstractSolution() = default;
  // True when this solution is better than other; must be a strict weak order.
  virtual bool operator<(const AbstractSolution& other) const = 0;
};

struct SolutionPoolComparator {
  bool operator()(const std::shared_ptr<AbstractSolution>& a,
                  const std::shared_ptr<AbstractSolution>& b) const {
    return *a < *b;
  }
};

class SolutionPool {
 public:
  using Set = std::set<std::shared_ptr<AbstractSolution>, SolutionPoolComparator>;

  SolutionPool(AbstractMachineGlobalData& machine, int64_t capacity);
  virtual ~SolutionPool() = default;

  // Keeps one solution of each of the best `capacity` classes of equivalent
  // solutions, whatever the order of the additions; null is ignored.
  void add(std::shared_ptr<AbstractSolution> solution);
  // The best solution; empty when the pool is empty.
  std::shared_ptr<AbstractSolution> get_best_solution() const;
  const Set& get_solutions() const { return solutions_; }
  int64_t get_capacity() const { return capacity_; }

 private:
  [[maybe_unused]] AbstractMachineGlobalData& machine_;  // machine whose stamp data owns the pool
  int64_t capacity_;                    // most solutions kept
  Set solutions_;                       // best first
};

}  // namespace treesearch
