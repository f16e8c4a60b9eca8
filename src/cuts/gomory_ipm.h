// Gomory cuts after an interior-point node solve: a basis is identified
// from the constraints and bounds active at the solution (nonlinear rows by
// their linearisation there), and each basic fractional integer variable's
// row of the inverse basis gives one cut.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "linalg/symindef_solver.h"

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
// nonzero, with more rows than columns, drops the dependent rows that a
// KKT factorisation with pivot data (the interior point's kit) reports and
// uses the square rest; otherwise, and with fewer rows than columns, the
// least-squares or minimum-norm row, without correction.
// 0 processed, -1 nothing to cut, -2 not available.
int ipmGomoryFromActiveRows(UM_context* ctx, const double* x, const std::vector<IpmActiveRow>& rows, int nonSquare,
                            std::vector<double>* coefs, std::vector<double>* rhs);

// Dependent rows of a factored KKT matrix: among the rows marked 1 in
// marks (one per row of the matrix, in its order), first those whose pivot
// lies beyond the factor's rank, then those whose inverse-pivot magnitude
// exceeds 1/t for a threshold t from 2^-52 growing by factors of 1.1 up to
// 1e-6, until wanted rows are chosen. Chosen rows are marked 2 and listed
// in chosen (room for wanted). kkt null: the interior point's KKT factors.
// Returns the number chosen, -1 when the factors report no pivot data.
int determineDependentRows_GGMI(UM_context* ctx, const SymIndefSolver* kkt, int8_t* marks, int* chosen, int wanted);

// Post-processing of a node solved by the interior point: 0 processed, -1
// nothing to cut, -2 not available.
int barrierPostprocess_GGMI(UM_context* ctx);
// Prepares the cuts the node's options ask for after a direct interior-point
// solve (Gomory cuts not for an LP) and records what each preparation gave.
void prepareInteriorNodeCuts(UM_context* ctx);
