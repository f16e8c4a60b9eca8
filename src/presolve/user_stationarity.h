// Stationarity of the presolved point measured in the user's units.
#pragma once

#include <vector>

#include "core/context.h"

// The Lagrangian gradient of the presolved point xPre with ctx->pre_lambda,
// per variable in the user's objective and variable units: its largest
// entry beyond the rounding that x's own rounding leaves in it (residual),
// and the largest sum of the sizes of its terms (objective gradient,
// multiplier times Jacobian, bound multiplier).
struct UserStationarity {
  double residual = 0.0;
  double terms = 0.0;
  // The same per variable, in the user's units.
  std::vector<double> residuals, sizes;
};
UserStationarity presolveUserStationarity(const UM_context* ctx, const double* xPre);

// The largest ratio of a variable's residual to max(floor, the sizes of its
// own terms). A gradient of 1e9 on a steep square is no scale for another
// variable's residual: against the largest gradient a unit slope that
// nothing balances passes for rounding, and the point for stationary while
// the objective still falls along that variable without end.
double userResidualToOwnTerms(const UserStationarity& st, double floor);

// A nonlinear model's point is plainly not stationary when that residual is
// above sqrt(opttol) of the model's own scale at the point (the objective
// value, the terms, 1): with curvature of that scale the objective is then
// still more than opttol above a stationary value. The scaled problem's
// test cannot see this where the objective factor, taken from the start
// point's gradient, is far below the gradients near the answer (1e-8 from a
// start gradient of 1e10 lets a scaled error of 1e-8 stand for 1 in the
// user's units). An LP has its own test against its costs; cone and
// complementarity terms have their own measures.
bool presolveUserStationary(const UM_context* ctx, const double* xPre, double objApp);
