// Shrinking a failing model: reductions that keep its answer certain (a
// row folded into the objective with its multiplier, a variable fixed at
// the answer, an atom replaced by its linearisation there, a bound dropped
// with its multiplier moved into the objective; mixed-integer models are
// enumerated afresh), kept while the run still fails the same way.
#pragma once

#include <functional>
#include <vector>

#include "differential/dt_model.h"

namespace dt {

// The candidate reductions of a model, each verified (its answer holds);
// the smaller ones first.
std::vector<Model> reductions(const Model& md);

// Repeats: try the candidates (stillFails runs a batch and returns the index
// of the first that still fails, or -1) and keep the first that does, up to
// maxTrials runs in all.
Model shrink(const Model& md, const std::function<int(const std::vector<Model>&)>& stillFails, int maxTrials,
             int batch);

}  // namespace dt
