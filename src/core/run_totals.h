// Run counters and mixed-integer results that a context takes over whole
// from elsewhere: the sums of a multistart, multi-algorithm, tuner or
// modified-model run's children, the tree search's publication, the
// classic search's record, and the values a solve or a load starts from.
// The counting itself (evaluations, iterations) stays with whoever counts.
#pragma once

#include <cstdint>
#include <optional>

#include "core/context.h"

// The counters to replace; an empty field keeps the context's value.
struct UmRunTotals {
  std::optional<int32_t> numFCevals;
  std::optional<int32_t> numGAevals;
  std::optional<int32_t> numHevals;
  std::optional<int32_t> numHVevals;
  std::optional<int32_t> numIters;
  std::optional<int32_t> numMinorIters;
  std::optional<int32_t> numCGiters;
  std::optional<int32_t> mipNumNodes;
  std::optional<int32_t> mipNumSolves;
  std::optional<int32_t> numLPSubproblems;
  std::optional<int32_t> numLPIters;
};
void ulm_store_run_totals(UM_context* ctx, const UmRunTotals& totals);

// The mixed-integer results to replace; an empty field keeps its value.
struct UmMipTotals {
  std::optional<int32_t> incumbentExists;
  std::optional<double> absGap;
  std::optional<double> relGap;
  std::optional<double> incumbentObj;
  std::optional<double> relaxationBnd;
  std::optional<double> lastNodeObj;
};
void ulm_store_mip_totals(UM_context* ctx, const UmMipTotals& totals);
