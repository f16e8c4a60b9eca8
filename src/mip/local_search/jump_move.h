// Jump values: for one non-binary variable, the value that minimises the
// weighted violation of its rows with every other variable fixed.
#pragma once

#include <utility>
#include <vector>

#include "mip/local_search/problem.h"

namespace ulmora {

struct Move {
  double value = 0.0;  // jump value
  double score = 0.0;  // weighted improvement of moving there
};

class JumpMove {
 public:
  explicit JumpMove(const Problem& problem) : moves(problem.variables.size()), problem_(problem) {}

  // Computes, stores and returns the jump value of variable j; its score is
  // left alone.
  double update_value(long j);

  std::vector<Move> moves;  // one per variable

 private:
  std::vector<std::pair<double, double>> breakpoints_;  // (position, slope change), reused
  const Problem& problem_;                              // not owned
};

}  // namespace ulmora
