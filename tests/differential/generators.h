// Model generators with a certain answer, one per family, each a pure
// function of its seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "differential/dt_model.h"

namespace dt {

// Family names in a fixed order, and how often the default mix draws each.
const std::vector<std::string>& familyNames();

// The model of a seed: the family drawn from the default mix, or the one
// named (empty: drawn).
Model generate(uint64_t seed, const std::string& family = "");

// Checks the answer a model was built around from its data alone: the KKT
// point (by the independent check, with tight tolerances), the enumerated
// optimum, the unbounded ray, the certificate of infeasibility. Returns an
// empty text when it holds.
std::string verifyAnswer(const Model& md);

// Enumerates a mixed-integer model whose continuous variables are
// separable once the integers are fixed: each row holds at most one of
// them, linearly, and each objective term that holds one is a square of an
// affine form in it and integers. Fills fstar and xstar; false when no
// lattice point is feasible. unbounded is set when a fixed-integer part
// falls without end, ambiguous (may be null) when a lattice point misses a
// row by so little that a solver's tolerance could take it as feasible.
bool enumerate(const Model& md, double* fstar, std::vector<double>* xstar, bool* unbounded, bool* ambiguous);

}  // namespace dt
