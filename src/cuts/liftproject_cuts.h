// Lift-and-project cuts: a cut-generating LP over a linear outer
// approximation of the node problem separates the interior-point point x*
// from the hull of the disjunction x_i <= d or x_i >= d+1; nonlinear
// constraints enter through gradient linearisations refined over at most
// three rounds at the disjunctive points the LP finds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "activeset/clp_adapter.h"
#include "core/context.h"

// A row l <= a.x <= u of the node problem's outer approximation (dense a
// over the N variables of the data).
struct LiftProjectRow {
  std::vector<double> a;  // N coefficients
  double lo, up;          // sides; beyond bndrange: none
};

// What one candidate's cut-generating LP is built from, over N variables.
struct LiftProjectData {
  int N = 0;
  std::vector<double> xStar;    // the point to separate
  std::vector<double> lo, up;   // variable bounds
  std::vector<int32_t> types;   // 0 continuous, 1 integer, 2 binary
  std::vector<int32_t> marks;   // 1 candidate, 2 strictly inside its bounds, 0 at a bound
  std::vector<LiftProjectRow> linear;  // active linear rows (enter as they are)
  std::vector<double> nlLo, nlUp;      // sides of the active nonlinear rows
  // Values and gradients of the active nonlinear rows at a point (0 ok):
  // g has one entry per nonlinear row, grad N entries per row.
  std::function<int(const double* x, double* g, double* grad)> evalNonlinear;
};

// Limit handed to the LP engine: the time left of the smaller of the two
// limits, never below 0.01 seconds.
double liftProjectTimeLimit(const UM_context* ctx);

// Builds and solves the LP of candidate i with disjunction value d and
// appends its cut to out (alpha over the N variables, then beta: alpha.x <=
// beta). savedStatus carries the final row statuses of round 1 from one
// candidate to the next. 0 cut stored, 1 failure.
int process_LiftProject(UM_context* ctx, const LiftProjectData& data, int i, double d,
                        std::vector<unsigned char>* savedStatus, std::vector<double>* out);

// Disjunction value of a candidate: 0 for a binary, floor(x) otherwise.
double liftProjectDisjunctionValue(int32_t type, double x);

// Post-processing of a node solved by the interior point: 0 prepared, -3
// not available, -1 nothing to cut, 1 failure.
int postprocess_LiftProjectF(UM_context* ctx);
