// End-to-end solves of the model table with the interior-point direct
// algorithm: return code, and the returned point, multipliers and values
// judged by the independent check from the model's own functions, with the
// objective against the published optimum. Variants: presolve off, the maximisation twin,
// Hessian-vector products by finite differences and limited-memory BFGS,
// the linear-solver settings, and the conjugate-gradient algorithm without
// and with its incomplete-Cholesky preconditioner; the active-set and SQP
// algorithms and the interior point followed by crossover, each also without
// presolve and maximised, SQP also with BFGS and limited-memory BFGS; the
// multi-algorithm mode on one thread. Known failures of the table run too,
// each held to its contract (its codes or success, a finite point, honest
// values); one that now passes is reported. Then the vertex check of the LPs
// and QPs, the same LPs, QPs and HS71 with the LPs on the Gorvat library,
// and repeated solves in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "activeset/fake_lp_access.h"
#include "models/model_table.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

using models::Model;

// Default runs the library's own LDL^T; OwnLdlt its parallel setting; Mumps
// the setting that keeps MUMPS behind the same layer.
enum class Variant {
  Default, PresolveOff, Maximise, HessFDProduct, Lbfgs, OwnLdlt, Mumps, Cg, CgPrecond,
  ActiveSet, ActiveSetPresolveOff, ActiveSetMaximise,
  Sqp, SqpPresolveOff, SqpMaximise, SqpBfgs, SqpLbfgs,
  Crossover, CrossoverPresolveOff, CrossoverMaximise, Multi
};

const char* variantName(Variant v) {
  switch (v) {
    case Variant::Default: return "Default";
    case Variant::PresolveOff: return "PresolveOff";
    case Variant::Maximise: return "Maximise";
    case Variant::HessFDProduct: return "HessFDProduct";
    case Variant::Lbfgs: return "Lbfgs";
    case Variant::OwnLdlt: return "OwnLdlt";
    case Variant::Mumps: return "Mumps";
    case Variant::Cg: return "Cg";
    case Variant::CgPrecond: return "CgPrecond";
    case Variant::ActiveSet: return "ActiveSet";
    case Variant::ActiveSetPresolveOff: return "ActiveSetPresolveOff";
    case Variant::ActiveSetMaximise: return "ActiveSetMaximise";
    case Variant::Sqp: return "Sqp";
    case Variant::SqpPresolveOff: return "SqpPresolveOff";
    case Variant::SqpMaximise: return "SqpMaximise";
    case Variant::SqpBfgs: return "SqpBfgs";
    case Variant::SqpLbfgs: return "SqpLbfgs";
    case Variant::Crossover: return "Crossover";
    case Variant::CrossoverPresolveOff: return "CrossoverPresolveOff";
    case Variant::CrossoverMaximise: return "CrossoverMaximise";
    case Variant::Multi: return "Multi";
  }
  return "?";
}

// Solver tolerances of the suite; the checks allow a margin over them.
constexpr double kOptTol = 1e-8;
constexpr double kFeasTol = 1e-8;
constexpr double kMargin = 100.0;

bool isMaximise(Variant v) {
  return v == Variant::Maximise || v == Variant::ActiveSetMaximise || v == Variant::SqpMaximise ||
         v == Variant::CrossoverMaximise;
}

bool isPresolveOff(Variant v) {
  return v == Variant::PresolveOff || v == Variant::ActiveSetPresolveOff || v == Variant::SqpPresolveOff ||
         v == Variant::CrossoverPresolveOff;
}

// Observed failures of the active-set, SQP and crossover variants, by model:
// the variant, the return code seen and why.
struct ExtraFailure {
  const char* model;
  Model::KnownFailure failure;
};
const std::vector<ExtraFailure>& activeSetFailures() {
  // The code or the point each run ends with, and the cause where it is known.
  // clang-format off
  static const std::vector<ExtraFailure> f = {
      {"HS13", {"ActiveSet", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 4.3e-5, f = 0.999914, with a multiplier of 3.6e8"}},
      {"HS13", {"ActiveSetMaximise", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 4.3e-5, f = -0.999914, with a multiplier of 3.6e8"}},
      {"HS13", {"ActiveSetPresolveOff", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 4.3e-5, f = 0.999914, with a multiplier of 3.6e8"}},
      {"HS13", {"Crossover", -100, "no KKT point at the minimiser (1, 0): crossover stalls at x1 = 1 + 4.3e-5 with multipliers of 3.7e8, f = 0.999914"}},
      {"HS13", {"CrossoverMaximise", -100, "no KKT point at the minimiser (1, 0): crossover stalls at x1 = 1 + 4.3e-5 with multipliers of 3.7e8, f = -0.999914"}},
      {"HS13", {"CrossoverPresolveOff", -100, "no KKT point at the minimiser (1, 0): crossover stalls at x1 = 1 + 4.3e-5 with multipliers of 3.7e8, f = 0.999914"}},
      {"HS13", {"Sqp", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 2.2e-5, f = 0.999955, with a multiplier of 1.3e9"}},
      {"HS13", {"SqpMaximise", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 2.2e-5, f = -0.999955, with a multiplier of 1.3e9"}},
      {"HS13", {"SqpPresolveOff", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 2.2e-5, f = 0.999955, with a multiplier of 1.3e9"}},
      {"HS13", {"SqpBfgs", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 2.7e-6, f = 0.999995, with a multiplier of 9.5e10"}},
      {"HS13", {"SqpLbfgs", -100, "no KKT point at the minimiser (1, 0): stalls at x1 = 1 + 8.2e-6, f = 0.999984, with a multiplier of 1e10"}},
      {"HS25", {"SqpBfgs", -103, "stops with code -103"}},
      {"HS33", {"ActiveSet", 0, "ends at f = -4 at x = (0, 0, 2), a degenerate KKT point: the bound multiplier of x2 is 0 and the Lagrangian curves downwards along x2, a saddle that a first-order test accepts"}},
      {"HS33", {"ActiveSetMaximise", 0, "ends at f = -4 at x = (0, 0, 2), a degenerate KKT point: the bound multiplier of x2 is 0 and the Lagrangian curves downwards along x2, a saddle that a first-order test accepts"}},
      {"HS33", {"ActiveSetPresolveOff", 0, "ends at f = -4 at x = (0, 0, 2), a degenerate KKT point: the bound multiplier of x2 is 0 and the Lagrangian curves downwards along x2, a saddle that a first-order test accepts"}},
      {"HS33", {"SqpBfgs", 0, "ends at f = -4 at x = (0, 0, 2), a degenerate KKT point: the bound multiplier of x2 is 0 and the Lagrangian curves downwards along x2, a saddle that a first-order test accepts"}},
      {"HS33", {"SqpLbfgs", 0, "ends at f = -4 at x = (0, 0, 2), a degenerate KKT point: the bound multiplier of x2 is 0 and the Lagrangian curves downwards along x2, a saddle that a first-order test accepts"}},
      {"HS36", {"Sqp", 0, "the QP steps of the nonconvex model (-x1 x2 x3) first jump to a corner of the box and then end at x2 = x3 = 0, f = 0, where the gradient vanishes: a KKT saddle point"}},
      {"HS36", {"SqpMaximise", 0, "the QP steps of the nonconvex model (-x1 x2 x3) first jump to a corner of the box and then end at x2 = x3 = 0, f = 0, where the gradient vanishes: a KKT saddle point"}},
      {"HS36", {"SqpPresolveOff", 0, "the QP steps of the nonconvex model (-x1 x2 x3) first jump to a corner of the box and then end at x2 = x3 = 0, f = 0, where the gradient vanishes: a KKT saddle point"}},
      {"HS37", {"Sqp", 0, "the QP steps of the nonconvex model (-x1 x2 x3) first jump to a corner of the box and then end at x2 = x3 = 0, f = 0, where the gradient vanishes: a KKT saddle point"}},
      {"HS37", {"SqpMaximise", 0, "the QP steps of the nonconvex model (-x1 x2 x3) first jump to a corner of the box and then end at x2 = x3 = 0, f = 0, where the gradient vanishes: a KKT saddle point"}},
      {"HS37", {"SqpPresolveOff", 0, "the QP steps of the nonconvex model (-x1 x2 x3) first jump to a corner of the box and then end at x2 = x3 = 0, f = 0, where the gradient vanishes: a KKT saddle point"}},
      {"HS41", {"Sqp", 0, "the first QP step of the nonconvex model reaches x = 0, f = 2, where the gradient vanishes: a KKT saddle point"}},
      {"HS41", {"SqpMaximise", 0, "the first QP step of the nonconvex model reaches x = 0, f = 2, where the gradient vanishes: a KKT saddle point"}},
      {"HS41", {"SqpPresolveOff", 0, "the first QP step of the nonconvex model reaches x = 0, f = 2, where the gradient vanishes: a KKT saddle point"}},
      {"HS54", {"ActiveSet", 0, "the first step takes x5 to its bound 1, where f = -3e-88 and the gradient underflows, and stops there"}},
      {"HS54", {"ActiveSetMaximise", 0, "the first step takes x5 to its bound 1, where f = 3e-88 and the gradient underflows, and stops there"}},
      {"HS54", {"ActiveSetPresolveOff", 0, "the first step takes x5 to its bound 1, where f = -3e-88 and the gradient underflows, and stops there"}},
      {"HS54", {"Sqp", -400, "every step is 3.54 long with the optimality error at 3.5e-8, while x3 must move by 2e6: f creeps from -0.8674 to -0.8678 until the iteration limit"}},
      {"HS54", {"SqpMaximise", -400, "every step is 3.54 long with the optimality error at 3.5e-8, while x3 must move by 2e6: f creeps from 0.8674 to 0.8678 until the iteration limit"}},
      {"HS54", {"SqpPresolveOff", -400, "every step is 3.54 long with the optimality error at 3.5e-8, while x3 must move by 2e6: f creeps from -0.8674 to -0.8678 until the iteration limit"}},
      {"HS54", {"SqpBfgs", 0, "the second step takes x5 to -0.61, where f = -7e-34 and the gradient vanishes, and stops there"}},
      {"HS54", {"SqpLbfgs", 0, "the second step takes x5 to -0.61, where f = -7e-34 and the gradient vanishes, and stops there"}},
      {"HS88", {"SqpLbfgs", -200, "the steps reach x = 0, where the gradients of f and of h both vanish, and the run ends as infeasible"}},
      {"HS90", {"SqpLbfgs", -200, "the steps reach x = 0, where the gradients of f and of h both vanish, and the run ends as infeasible"}},
      {"HS92", {"SqpLbfgs", -200, "the steps reach x = 0, where the gradients of f and of h both vanish, and the run ends as infeasible"}},
      {"HS101", {"SqpBfgs", -101, "BFGS steps stall at f = 1813.30, 1e-6 infeasible, 0.2% above f*, and stop on small steps"}},
      {"MGH10Meyer", {"ActiveSet", -100, "stalls (-100, the held point past the near-optimal band) at f = 103.97163, away from the published optimum"}},
      {"MGH10Meyer", {"ActiveSetMaximise", -100, "stalls (-100, the held point past the near-optimal band) at f = -103.97163, away from the published optimum"}},
      {"MGH10Meyer", {"ActiveSetPresolveOff", -100, "stalls (-100, the held point past the near-optimal band) at f = 103.97163, away from the published optimum"}},
      {"MGH10Meyer", {"Sqp", -100, "stalls (-100) with a stationarity residual above the suite's margin, past the near-optimal band"}},
      {"MGH10Meyer", {"SqpBfgs", 0, "returns 0 with a gradient in x2 of 1e-4, above the suite's margin, or stops near f = 87.9488 on small steps (-100, -101, by the BLAS kernel's rounding)", {-100, -101}}},
      {"MGH10Meyer", {"SqpLbfgs", -101, "stops near f = 88.06, a gradient of 0.5 in the user's units", {-100}}},
      {"MGH10Meyer", {"SqpMaximise", -100, "stalls (-100) with a stationarity residual above the suite's margin, past the near-optimal band"}},
      {"MGH10Meyer", {"SqpPresolveOff", -100, "stalls (-100) with a stationarity residual above the suite's margin, past the near-optimal band"}},
      {"MGH18BiggsExp6", {"ActiveSet", 0, "returns 0 at f = 0.24267726, away from the published optimum"}},
      {"MGH18BiggsExp6", {"ActiveSetMaximise", 0, "returns 0 at f = -0.24267726, away from the published optimum"}},
      {"MGH18BiggsExp6", {"ActiveSetPresolveOff", 0, "returns 0 at f = 0.24267726, away from the published optimum"}},
      {"MGH17Osborne1", {"SqpLbfgs", -100, "converges, or, where the BLAS kernel rounds its sums otherwise, stalls near f* with the optimality error within 100 opttol"}},
      {"MGH19Osborne2", {"SqpLbfgs", -100, "stops on small steps near f* with the optimality error within 100 opttol, short of stationarity in the user's units"}},
      {"MGH20Watson9", {"SqpLbfgs", -100, "stops on small steps near f* = 1.4e-6 with the optimality error within 100 opttol, short of stationarity in the user's units"}},
      {"MGH23Penalty1n10", {"ActiveSet", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH23Penalty1n10", {"ActiveSetMaximise", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH23Penalty1n10", {"ActiveSetPresolveOff", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH23Penalty1n10", {"Sqp", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH23Penalty1n10", {"SqpMaximise", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH23Penalty1n10", {"SqpPresolveOff", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH31BroydenBanded", {"SqpBfgs", 0, "returns 0 at f = 3.0572784, away from the published optimum"}},
      {"MGH31BroydenBanded", {"SqpLbfgs", 0, "returns 0 at f = 3.0572784, away from the published optimum"}},
      {"MGH3PowellBadlyScaled", {"ActiveSet", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH3PowellBadlyScaled", {"ActiveSetMaximise", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH3PowellBadlyScaled", {"ActiveSetPresolveOff", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH3PowellBadlyScaled", {"Sqp", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH3PowellBadlyScaled", {"SqpLbfgs", -101, "converges, or, where the BLAS kernel rounds its sums otherwise, stalls near the minimiser with the step below its tests"}},
      {"MGH3PowellBadlyScaled", {"SqpMaximise", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH3PowellBadlyScaled", {"SqpPresolveOff", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH4BrownBadlyScaled", {"Sqp", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH4BrownBadlyScaled", {"SqpLbfgs", -101, "limited-memory BFGS steps stall with x1 x2 - 2 still 1e-11 at x1 = 1e6, a gradient of 1e-5 in x2: stops on small steps", {-100}}},
      {"MGH4BrownBadlyScaled", {"SqpMaximise", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH4BrownBadlyScaled", {"SqpPresolveOff", 0, "returns 0 with a stationarity residual above the suite's margin"}},
      {"MGH6JennrichSampson", {"SqpBfgs", 0, "returns 0 at f = 2020, away from the published optimum"}},
      {"MGH6JennrichSampson", {"SqpLbfgs", 0, "returns 0 at f = 2020, away from the published optimum"}},
  };
  // clang-format on
  return f;
}

const std::vector<Model>& table() {
  static const std::vector<Model> t = [] {
    std::vector<Model> tab = models::modelTable();
    for (const ExtraFailure& ef : activeSetFailures())
      for (Model& md : tab)
        if (md.name == ef.model) md.knownFailures.push_back(ef.failure);
    return tab;
  }();
  return t;
}

struct Case {
  size_t model;
  Variant variant;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (size_t i = 0; i < table().size(); ++i) {
    const Model& md = table()[i];
    cases.push_back({i, Variant::Default});
    cases.push_back({i, Variant::PresolveOff});
    cases.push_back({i, Variant::OwnLdlt});
    cases.push_back({i, Variant::Mumps});
    cases.push_back({i, Variant::Cg});
    cases.push_back({i, Variant::CgPrecond});
    if (!md.isLsq()) cases.push_back({i, Variant::Maximise});
    // Second-derivative alternatives only where the model has nonlinear
    // callbacks (structure carries exact second derivatives anyway).
    if (md.hasCallback() && !md.isLsq()) {
      cases.push_back({i, Variant::HessFDProduct});
      cases.push_back({i, Variant::Lbfgs});
    }
    for (Variant v : {Variant::ActiveSet, Variant::ActiveSetPresolveOff, Variant::Sqp, Variant::SqpPresolveOff,
                      Variant::Crossover, Variant::CrossoverPresolveOff})
      cases.push_back({i, v});
    if (!md.isLsq()) {
      cases.push_back({i, Variant::ActiveSetMaximise});
      cases.push_back({i, Variant::SqpMaximise});
      cases.push_back({i, Variant::CrossoverMaximise});
    }
    if (md.hasCallback() && !md.isLsq()) {
      cases.push_back({i, Variant::SqpBfgs});
      cases.push_back({i, Variant::SqpLbfgs});
    }
    // The multi-algorithm mode on one thread runs the interior point first
    // and stops at its optimum: where that run fails, the mode goes on to
    // the other algorithms and its answer is theirs.
    bool defaultFails = false;
    for (const Model::KnownFailure& kf : md.knownFailures)
      if (kf.variant == "Default") defaultFails = true;
    if (!defaultFails) cases.push_back({i, Variant::Multi});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << table()[c.model].name << "/" << variantName(c.variant); }

class ModelSuite : public ::testing::TestWithParam<Case> {};

int setOptions(UM_context* ctx, Variant v) {
  int rc = 0;
  rc |= UM_set_int_param_by_name(ctx, "outlev", std::getenv("ULM_SUITE_OUTLEV") ? std::atoi(std::getenv("ULM_SUITE_OUTLEV")) : 0);
  rc |= UM_set_int_param_by_name(ctx, "algorithm", 1);
  rc |= UM_set_double_param_by_name(ctx, "opttol", kOptTol);
  rc |= UM_set_double_param_by_name(ctx, "feastol", kFeasTol);
  rc |= UM_set_int_param_by_name(ctx, "maxit", 3000);
  if (isPresolveOff(v)) rc |= UM_set_int_param_by_name(ctx, "presolve", 0);
  if (v == Variant::HessFDProduct) rc |= UM_set_int_param_by_name(ctx, "hessopt", 4);
  if (v == Variant::Lbfgs) rc |= UM_set_int_param_by_name(ctx, "hessopt", 6);
  if (v == Variant::OwnLdlt) rc |= UM_set_int_param_by_name(ctx, "linsolver", 7);
  if (v == Variant::Mumps) rc |= UM_set_int_param_by_name(ctx, "linsolver", 6);
  if (v == Variant::Cg || v == Variant::CgPrecond) {
    rc |= UM_set_int_param_by_name(ctx, "algorithm", 2);
  }
  if (v == Variant::CgPrecond) rc |= UM_set_int_param_by_name(ctx, "cg_precond", 1);
  if (v == Variant::ActiveSet || v == Variant::ActiveSetPresolveOff || v == Variant::ActiveSetMaximise)
    rc |= UM_set_int_param_by_name(ctx, "algorithm", 3);
  if (v == Variant::Sqp || v == Variant::SqpPresolveOff || v == Variant::SqpMaximise || v == Variant::SqpBfgs ||
      v == Variant::SqpLbfgs)
    rc |= UM_set_int_param_by_name(ctx, "algorithm", 4);
  if (v == Variant::SqpBfgs) rc |= UM_set_int_param_by_name(ctx, "hessopt", 2);
  if (v == Variant::SqpLbfgs) rc |= UM_set_int_param_by_name(ctx, "hessopt", 6);
  if (v == Variant::Crossover || v == Variant::CrossoverPresolveOff || v == Variant::CrossoverMaximise)
    rc |= UM_set_int_param_by_name(ctx, "bar_maxcrossit", 20);
  if (v == Variant::Multi) {
    rc |= UM_set_int_param_by_name(ctx, "algorithm", 5);
    rc |= UM_set_int_param_by_name(ctx, "numthreads", 1);
  }
  return rc;
}

// The suite's strictness in the independent check's terms: its solver
// tolerances with the margin, the dual scale with |f| (the stop test is
// relative to the objective's size), complementarity on the distance to
// the bound itself, and ten times what rounding x to doubles alone can
// leave in the gradient: negligible on a well-scaled model, the real limit
// on a badly scaled one (Meyer's x1 = 0.0056 against x2 = 6181).
check::Tolerances suiteTolerances(const Model& md, const check::Answer& ans) {
  check::Tolerances tol;
  tol.feas = kMargin * kFeasTol;
  tol.dual = kMargin * kOptTol;
  tol.comp = kMargin * kOptTol;
  tol.dualScaleWithObjective = true;
  tol.compAbsoluteDistance = true;
  tol.dualExtra = models::stationarityFloor(md, ans.x.data(), ans.lambda.data());
  for (double& v : tol.dualExtra) v *= 10.0;
  return tol;
}

// The answer judged from the model alone, and its objective at the
// published optimum or at a documented other local minimum.
check::Report judge(const Model& md, bool maximise, const check::Answer& ans) {
  const check::Problem pb = check::fromModel(md, maximise);
  check::Report rep = check::checkAnswer(pb, ans, suiteTolerances(md, ans));
  const double s = maximise ? -1.0 : 1.0;
  const auto atValue = [&](double f) { return std::fabs(rep.f - s * f) <= 1e-6 * std::max(1.0, std::fabs(f)); };
  if (!atValue(md.fstar) && !(!std::isnan(md.otherFstar) && atValue(md.otherFstar))) {
    std::ostringstream os;
    os.precision(17);
    os << "objective at x " << rep.f << ", published " << s * md.fstar
       << (std::isnan(md.otherFstar) ? "" : ", or " + md.otherMinimum);
    rep.faults.push_back(os.str());
  }
  return rep;
}

// The contract of a known failure: the run ends with one of the row's codes
// or succeeds; the point is finite and the objective and row values read
// back are those of the point, whatever the code, and feasible when the
// code says so; a success passes the
// independent check, unless the row documents a success with a wrong
// answer. A row whose run passes outright is reported, not failed.
void expectContract(const Model& md, const Model::KnownFailure& kf, int rc, const check::Answer& ans,
                    const check::Report& rep) {
  std::vector<int> allowed = {0, kf.rc};
  allowed.insert(allowed.end(), kf.otherCodes.begin(), kf.otherCodes.end());
  std::ostringstream codes;
  for (int c : allowed) codes << " " << c;
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), rc), allowed.end())
      << "known failure (" << kf.why << ") ended with code " << rc << ", not one of" << codes.str();
  for (size_t j = 0; j < ans.x.size(); ++j) EXPECT_TRUE(std::isfinite(ans.x[j])) << "x[" << j << "] = " << ans.x[j];
  EXPECT_TRUE(std::isfinite(ans.obj)) << "objective " << ans.obj;
  EXPECT_LE(rep.valueGap, check::Tolerances().values) << "the values read back are not those of the point:\n"
                                                       << rep.summary();
  // The codes of the hundreds, the objective-range stop and the limits met
  // at a feasible point say that the point is feasible: it must be.
  const bool saysFeasible = (rc <= -100 && rc > -200) || rc == -300 || (rc <= -400 && rc > -410);
  if (saysFeasible) {
    EXPECT_LE(rep.primal, kMargin * kFeasTol) << "code " << rc << " says the point is feasible:\n" << rep.summary();
  }
  if (rc != 0) return;
  if (rep.ok()) {
    const std::string row = md.name + "/" + kf.variant;
    ::testing::Test::RecordProperty("known_failure_passes", row);
    std::printf("NOTE: known failure %s passes now (code 0, the answer passes the independent check): %s\n",
                row.c_str(), kf.why.c_str());
    return;
  }
  if (kf.rc != 0) ADD_FAILURE() << "known failure (" << kf.why << ") returned 0, but the answer fails the "
                                << "independent check:\n" << rep.summary();
}

TEST_P(ModelSuite, SolvesToThePublishedOptimumWithKktPoint) {
  const Case& cs = GetParam();
  const Model& md = table()[cs.model];
  SCOPED_TRACE(md.name + "/" + variantName(cs.variant) + " (" + md.source + ")");

  const bool maximise = isMaximise(cs.variant);
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(ctx, md, maximise, &data), 0);
  ASSERT_EQ(setOptions(ctx, cs.variant), 0);

  const Model::KnownFailure* known = nullptr;
  for (const Model::KnownFailure& kf : md.knownFailures)
    if (kf.variant == variantName(cs.variant)) known = &kf;

  const int rc = UM_solve(ctx);
  const check::Answer ans = check::readAnswer(ctx, md.n, md.m());
  const check::Report rep = judge(md, maximise, ans);
  if (known != nullptr) {
    expectContract(md, *known, rc, ans, rep);
    return;
  }
  ASSERT_EQ(rc, 0) << "solve returned " << rc;
  int status = -1;
  double obj = 0.0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &obj, nullptr, nullptr), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(rep.ok()) << "the answer fails the independent check:\n" << rep.summary();
}

INSTANTIATE_TEST_SUITE_P(Models, ModelSuite, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return table()[info.param.model].name + "_" + variantName(info.param.variant);
                         });

// Every case without a known failure must pass above, so the known failures
// fix each setting's pass level: the default interior point, the CG
// algorithm, limited-memory BFGS and each active-set, SQP and crossover form
// keep at least these shares of the Hock-Schittkowski and
// Moré-Garbow-Hillstrom problems they run on, and of all their cases.
TEST(ModelSuiteLevels, KnownFailuresStayWithinEachSettingsPassLevel) {
  struct Level {
    Variant variant;
    double hs, mgh, all;  // least shares solved
  };
  const Level levels[] = {{Variant::Default, 0.97, 1.0, 0.97},
                          {Variant::Cg, 0.93, 0.90, 0.93},
                          {Variant::Lbfgs, 0.96, 0.70, 0.89},
                          {Variant::ActiveSet, 0.95, 0.85, 0.90},
                          {Variant::ActiveSetPresolveOff, 0.95, 0.85, 0.90},
                          {Variant::ActiveSetMaximise, 0.95, 0.85, 0.90},
                          {Variant::Sqp, 0.93, 0.85, 0.90},
                          {Variant::SqpPresolveOff, 0.93, 0.85, 0.90},
                          {Variant::SqpMaximise, 0.93, 0.85, 0.90},
                          {Variant::SqpBfgs, 0.94, 0.85, 0.90},
                          {Variant::SqpLbfgs, 0.93, 0.75, 0.88},
                          {Variant::Crossover, 0.95, 0.95, 0.90},
                          {Variant::CrossoverPresolveOff, 0.95, 0.95, 0.90},
                          {Variant::CrossoverMaximise, 0.95, 0.95, 0.90}};
  for (const Level& lv : levels) {
    SCOPED_TRACE(variantName(lv.variant));
    int runs[2] = {0, 0}, solved[2] = {0, 0}, other = 0, otherSolved = 0;
    for (const Case& c : allCases()) {
      if (c.variant != lv.variant) continue;
      const Model& md = table()[c.model];
      bool known = false;
      for (const Model::KnownFailure& kf : md.knownFailures) known = known || kf.variant == variantName(c.variant);
      const bool hs = md.source.find("Hock") != std::string::npos;
      const bool mgh = md.source.find("Garbow") != std::string::npos;
      if (hs || mgh) {
        ++runs[mgh];
        solved[mgh] += !known;
      } else {
        ++other;
        otherSolved += !known;
      }
    }
    ASSERT_GT(runs[0], 0);
    ASSERT_GT(runs[1], 0);
    EXPECT_GE(solved[0], lv.hs * runs[0]) << solved[0] << " of " << runs[0] << " Hock-Schittkowski";
    EXPECT_GE(solved[1], lv.mgh * runs[1]) << solved[1] << " of " << runs[1] << " More-Garbow-Hillstrom";
    const int all = runs[0] + runs[1] + other, allSolved = solved[0] + solved[1] + otherSolved;
    EXPECT_GE(allSolved, lv.all * all) << allSolved << " of " << all;
  }
}

}  // namespace

namespace {

// LPs and QPs of the table: linear constraints, no callback.
bool isLpOrQp(const Model& md) {
  return !md.hasCallback() && !md.isLsq() && md.conQuad.empty() && !md.xstar.empty();
}

std::vector<Case> vertexCases() {
  std::vector<Case> cases;
  for (size_t i = 0; i < table().size(); ++i) {
    if (!isLpOrQp(table()[i])) continue;
    cases.push_back({i, Variant::ActiveSet});
    cases.push_back({i, Variant::Crossover});
  }
  return cases;
}

// Minimisers that are no vertex: crossover's last step onto them is the
// projected-CG EQP step, which does not start once the projected gradient is
// below 1e-10, so crossover keeps what the interior point left there.
// Distance allowed from the published minimiser. HS76's minimiser is no
// vertex: the projected gradient after the interior point is 8e-12, below
// the projected CG's 1e-10 start threshold, so crossover takes no EQP step
// and ends 3e-12 (x[0]) and 5e-12 (x[3]) from it.
double vertexTolerance(const std::string& name, Variant v) {
  return v == Variant::Crossover && name == "HS76" ? 1e-10 : 1e-12;
}

class VertexCheck : public ::testing::TestWithParam<Case> {};

// The active-set method and crossover end on the exact minimiser, and a
// variable strictly inside its bounds carries no bound multiplier at all.
TEST_P(VertexCheck, ReturnsThePublishedMinimiserWithExactZeroBoundMultipliers) {
  const Case& cs = GetParam();
  const Model& md = table()[cs.model];
  SCOPED_TRACE(md.name + "/" + variantName(cs.variant) + " (" + md.source + ")");
  const double tol = vertexTolerance(md.name, cs.variant);
  ModelFixture fixture;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(fixture.ctx, md, false, &data), 0);
  ASSERT_EQ(setOptions(fixture.ctx, cs.variant), 0);
  ASSERT_EQ(UM_solve(fixture.ctx), 0);
  const int n = md.n, m = md.m();
  const check::Answer ans = check::readAnswer(fixture.ctx, n, m);
  const check::Report rep = judge(md, false, ans);
  EXPECT_TRUE(rep.ok()) << "the answer fails the independent check:\n" << rep.summary();
  const std::vector<double>& x = ans.x;
  const std::vector<double>& lambda = ans.lambda;
  for (int j = 0; j < n; ++j) {
    EXPECT_LE(std::fabs(x[j] - md.xstar[j]), tol * std::max(1.0, std::fabs(md.xstar[j]))) << "x[" << j << "]";
    if (x[j] > md.xlo[j] && x[j] < md.xup[j]) {
      EXPECT_EQ(lambda[m + j], 0.0) << "bound multiplier " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, VertexCheck, ::testing::ValuesIn(vertexCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return table()[info.param.model].name + "_" + variantName(info.param.variant);
                         });

}  // namespace

namespace {

// One solve of md with the given options; the answer (point, all
// multipliers, objective, row values) and the iteration count.
struct SolveResult {
  int rc = -1;
  int iters = -1;
  check::Answer ans;
};

SolveResult solveOnce(const Model& md, int algorithm, int lpsolver, const char* gorvatLib) {
  SolveResult r;
  ModelFixture fixture;
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(fixture.ctx, md, false, &data), 0);
  EXPECT_EQ(setOptions(fixture.ctx, Variant::Default), 0);
  EXPECT_EQ(UM_set_int_param_by_name(fixture.ctx, "algorithm", algorithm), 0);
  EXPECT_EQ(UM_set_int_param_by_name(fixture.ctx, "act_lpsolver", lpsolver), 0);
  if (gorvatLib != nullptr) {
    EXPECT_EQ(UM_set_char_param_by_name(fixture.ctx, "gorvatlibname", gorvatLib), 0);
  }
  r.rc = UM_solve(fixture.ctx);
  r.ans = check::readAnswer(fixture.ctx, md.n, md.m());
  EXPECT_EQ(UM_get_number_iters(fixture.ctx, &r.iters), 0);
  return r;
}

std::vector<size_t> lpQpAndHs71() {
  std::vector<size_t> idx;
  for (size_t i = 0; i < table().size(); ++i)
    if (isLpOrQp(table()[i]) || table()[i].name == "HS71") idx.push_back(i);
  return idx;
}

class ExternalEngine : public ::testing::TestWithParam<size_t> {};

// The active-set method with its LPs on the Gorvat library (a fake over the
// same simplex engine) ends where the internal engine ends.
TEST_P(ExternalEngine, GorvatLibraryAgreesWithTheInternalEngine) {
  const Model& md = table()[GetParam()];
  SCOPED_TRACE(md.name + " (" + md.source + ")");
  const SolveResult internal = solveOnce(md, 3, 1, nullptr);
  fakeLpReset(ULMORA_FAKE_GRVT);
  const SolveResult external = solveOnce(md, 3, 3, ULMORA_FAKE_GRVT);
  ASSERT_EQ(internal.rc, 0);
  ASSERT_EQ(external.rc, 0);
  EXPECT_NE(fakeLpLog(ULMORA_FAKE_GRVT).find("GRVTlpoptimize"), std::string::npos) << "the LPs went to the library";
  for (const SolveResult* r : {&internal, &external}) {
    const check::Report rep = judge(md, false, r->ans);
    EXPECT_TRUE(rep.ok()) << (r == &internal ? "internal" : "external")
                          << " engine: the answer fails the independent check:\n"
                          << rep.summary();
  }
  const check::Answer &in = internal.ans, &ex = external.ans;
  const auto near = [](double a, double e) { return std::fabs(a - e) <= 1e-8 * std::max(1.0, std::fabs(e)); };
  EXPECT_TRUE(near(ex.obj, in.obj)) << ex.obj << " vs " << in.obj;
  EXPECT_TRUE(near(in.obj, md.fstar)) << in.obj << ", published " << md.fstar;
  for (size_t j = 0; j < in.x.size(); ++j)
    EXPECT_TRUE(near(ex.x[j], in.x[j])) << "x[" << j << "] " << ex.x[j] << " vs " << in.x[j];
  for (size_t k = 0; k < in.lambda.size(); ++k)
    EXPECT_TRUE(near(ex.lambda[k], in.lambda[k])) << "multiplier " << k << " " << ex.lambda[k] << " vs " << in.lambda[k];
}

INSTANTIATE_TEST_SUITE_P(Models, ExternalEngine, ::testing::ValuesIn(lpQpAndHs71()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return table()[info.param].name; });

// Nothing of one solve leaks into the next: the same model solved twice in
// one process by the active-set and SQP algorithms gives the same bits and
// the same iteration count.
TEST(ActiveSetRepeat, SecondSolveRepeatsTheFirstBitForBit) {
  for (const char* name : {"HS71", "HS35", "LPTransport", "HS100"}) {
    for (int algorithm : {3, 4}) {
      SCOPED_TRACE(std::string(name) + "/algorithm " + std::to_string(algorithm));
      const auto it = std::find_if(table().begin(), table().end(), [&](const Model& m) { return m.name == name; });
      ASSERT_NE(it, table().end());
      const SolveResult first = solveOnce(*it, algorithm, 1, nullptr);
      const SolveResult second = solveOnce(*it, algorithm, 1, nullptr);
      ASSERT_EQ(first.rc, 0);
      const check::Report rep = judge(*it, false, first.ans);
      EXPECT_TRUE(rep.ok()) << "the answer fails the independent check:\n" << rep.summary();
      EXPECT_EQ(second.rc, first.rc);
      EXPECT_EQ(second.iters, first.iters);
      EXPECT_GT(first.iters, 0);
      const check::Answer &a = first.ans, &b = second.ans;
      EXPECT_EQ(std::memcmp(&b.obj, &a.obj, sizeof(double)), 0);
      ASSERT_EQ(b.x.size(), a.x.size());
      EXPECT_EQ(std::memcmp(b.x.data(), a.x.data(), a.x.size() * sizeof(double)), 0);
      ASSERT_EQ(b.lambda.size(), a.lambda.size());
      EXPECT_EQ(std::memcmp(b.lambda.data(), a.lambda.data(), a.lambda.size() * sizeof(double)), 0);
    }
  }
}

}  // namespace
