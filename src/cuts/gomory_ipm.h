// Gomory cuts after an interior-point node solve: a basis is identified
// from the constraints and bounds active at the solution (nonlinear rows by
// their linearisation there), and each basic fractional integer variable's
// row of the inverse basis gives one cut.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"

// One active row: a.x + sigma s = h with s >= 0 (sigma 0: an equality).
struct IpmActiveRow {
  std::vector<double> a;  // n coefficients over the variables as given
  double sigma;           // -1 lower side active, +1 upper side, 0 equality
  double h;               // the active side (of the linearisation)
};

// The cuts of a basis of the given active rows at x (variables as given):
// one per basic fractional integer candidate, appended to coefs (n each)
// and rhs. The basic variables are those with an entry in an active row.
// nonSquare 0 refuses a basis whose row and column counts differ (-2);
// nonzero uses the minimum-norm row there, without correction.
// 0 processed, -1 nothing to cut, -2 not available.
int ipmGomoryFromActiveRows(UM_context* ctx, const double* x, const std::vector<IpmActiveRow>& rows, int nonSquare,
                            std::vector<double>* coefs, std::vector<double>* rhs);

// Post-processing of a node solved by the interior point: 0 processed, -1
// nothing to cut, -2 not available.
int barrierPostprocess_GGMI(UM_context* ctx);
