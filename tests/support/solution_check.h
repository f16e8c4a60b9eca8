// The suite's independent check of an answer. It judges a returned point and
// its multipliers by the user's model alone: bounds, rows, objective and
// integrality, evaluated afresh at the point by code the test supplies. It
// reads nothing of what the solver says of itself (no error measure, no
// status), so a solver that fools itself cannot fool the check.
//
// Multiplier convention (the one the header documents): with f the user's
// objective, grad f + J^T lambda_c + lambda_x = 0 at a KKT point. In a
// minimisation a multiplier of a lower bound is <= 0 and one of an upper
// bound >= 0; in a maximisation the signs are reversed. An equality takes
// either sign; an item without finite bounds carries none.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ulmora.h"

namespace models {
struct Model;
}

namespace check {

// Bounds at or beyond this magnitude are infinite (the library's default
// bndrange).
constexpr double kInf = 1e20;

struct Entry {
  int row;
  int var;
  double val;
};

// The model as the user wrote it.
struct Problem {
  int n = 0;
  int m = 0;
  std::vector<double> xlo, xup;  // n each; missing: infinite
  std::vector<double> clo, cup;  // m each
  std::vector<int> types;        // empty, or per variable: 0 continuous, 1 integer, 2 binary
  bool maximise = false;
  // Objective and the m row values at x.
  std::function<void(const double* x, double* f, double* c)> values;
  // Objective gradient (n, dense) and the Jacobian entries at x; entries of
  // one (row, var) add up. Needed only when multipliers are checked.
  std::function<void(const double* x, double* g, std::vector<Entry>* jac)> derivatives;
};

// What the solver handed back.
struct Answer {
  double obj = 0.0;            // reported objective
  std::vector<double> x;       // n
  std::vector<double> lambda;  // m + n (rows first), or empty: no dual checks
  std::vector<double> c;       // reported row values, or empty: not compared
};

struct Tolerances {
  // Row and bound violation allowed, relative to max(1, |the bound passed|,
  // the row's activity sum |a_ij x_j|).
  double feas = 1e-6;
  // Lagrangian gradient residual allowed, relative to max(1, |grad f|_inf)
  // (the dual scale), plus the rounding of its terms.
  double dual = 1e-6;
  // |multiplier| * distance to its bound, relative to the dual scale and
  // max(1, |bound|); counted only where the multiplier is above the dual
  // tolerance and the distance above the feasibility tolerance.
  double comp = 1e-6;
  // Distance of an integer variable from the nearest integer.
  double integer = 1e-6;
  // Reported objective and row values against f(x) and c(x), relative.
  double values = 1e-8;
  // Optional extra allowance on the residual of each variable (n), for
  // models where rounding x to doubles alone moves the gradient.
  std::vector<double> dualExtra;
  // The dual scale max(1, |grad f|_inf) also takes |f(x)|, for a stop test
  // that is relative to the objective's size.
  bool dualScaleWithObjective = false;
  // Complementarity on the distance itself, not relative to max(1, |bound|).
  bool compAbsoluteDistance = false;
};

struct Report {
  double f = 0.0;            // the user's objective at x
  double primal = 0.0;       // largest scaled row or bound violation
  double dual = 0.0;         // largest scaled Lagrangian gradient residual
  double comp = 0.0;         // largest scaled complementarity product
  double sign = 0.0;         // largest scaled multiplier of the wrong sign
  double integrality = 0.0;  // largest distance from an integer
  double valueGap = 0.0;     // largest relative gap of a reported value
  std::vector<std::string> faults;
  bool ok() const { return faults.empty(); }
  std::string summary() const;  // the faults, one per line
};

Report checkAnswer(const Problem& pb, const Answer& ans, const Tolerances& tol = Tolerances());

// gtest form: success, or a failure that lists every fault.
::testing::AssertionResult answerIsRight(const Problem& pb, const Answer& ans, const Tolerances& tol = Tolerances());

// The same, and the objective at x within rtol (relative to max(1, |fstar|))
// of a known optimum of the user's objective.
::testing::AssertionResult answerIsOptimal(const Problem& pb, const Answer& ans, double fstar, double rtol,
                                           const Tolerances& tol = Tolerances());

// A known fault of an answer's multipliers, kept in a test until it is
// mended: success while the answer without its multipliers is optimal as
// above and with them fails the check; failure once the multipliers pass
// (the fault is mended: expect the check to pass instead) or when anything
// else is wrong.
::testing::AssertionResult multipliersKnownWrong(const Problem& pb, const Answer& ans, double fstar, double rtol,
                                                 const Tolerances& tol = Tolerances());

// The answer a context holds after a solve: UM_get_solution and the row
// values; withDuals false leaves lambda empty (mixed-integer answers). The
// row values only when the context has m rows, m 0 for none.
Answer readAnswer(UM_context* ctx, int n, int m, bool withDuals = true);

// The incumbent of a mixed-integer solve (UM_get_mip_incumbent_obj and
// UM_get_mip_incumbent_x) with the row values as above; no multipliers.
Answer readIncumbent(UM_context* ctx, int n, int m);

// A problem of linear and quadratic data: objective constant + c^T x +
// sum q x_a x_b, rows sum a x + sum q x_a x_b. The view callbacks fill in
// values and derivatives; the terms are copied.
struct QuadTerm {
  int row;  // unused for the objective
  int var1;
  int var2;
  double coef;
};
Problem fromTerms(int n, std::vector<double> xlo, std::vector<double> xup, std::vector<double> clo,
                  std::vector<double> cup, double objConst, std::vector<double> objLin,
                  std::vector<QuadTerm> objQuad, std::vector<Entry> rowLin, std::vector<QuadTerm> rowQuad,
                  bool maximise = false);

// pb with a constant added to each row's value (one per row), as the
// library's row constants do; the bounds stay as given.
Problem withRowConstants(Problem pb, std::vector<double> constants);

// The model-table record (tests/models/test_model.h), as minimised, or its
// maximisation twin max -f. The record must outlive the problem.
Problem fromModel(const models::Model& md, bool maximise = false);

}  // namespace check
