/*
 * Judges a solver's answer from the model alone: it evaluates objective, rows and derivatives at
 * the reported point and tests them against the reported values, the bounds and the optimality
 * conditions. A Problem carries these evaluations as functions, built from explicit terms or from
 * a test model. The read functions copy results out of a context, checkAnswer turns Problem and
 * Answer into a Report of worst errors and fault messages, and the assertion functions turn that
 * into a test result. Multipliers are stored rows first, then variables; an empty multiplier
 * vector switches the dual tests off.
 */
#include "support/solution_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

#include "models/test_model.h"

namespace check {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

bool finiteLo(double v) { return v > -kInf; }
bool finiteUp(double v) { return v < kInf; }

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// One item (row or variable): value v within [lo, up], multiplier g in the
// minimisation convention (lower <= 0, upper >= 0).
struct Item {
  const char* kind;
  int index;
  double v, lo, up, g;
  double feasScale;  // a violation is measured against max(this, |the bound it passes|)
};

// Tests feasibility first, then the multiplier's sign, then complementarity. Each return ends the
// tests that no longer apply, and a violation or sign error goes into rep even when it is within
// tolerance.
void checkItem(const Item& it, bool withDual, double dualScale, const Tolerances& tol, Report* rep) {
  const bool hasLo = finiteLo(it.lo), hasUp = finiteUp(it.up);
  // Feasibility.
  double viol = 0.0, scaledViol = 0.0;
  if (hasLo && it.lo - it.v > viol) {
    viol = it.lo - it.v;
    scaledViol = viol / std::max(it.feasScale, std::fabs(it.lo));
  }
  if (hasUp && it.v - it.up > viol) {
    viol = it.v - it.up;
    scaledViol = viol / std::max(it.feasScale, std::fabs(it.up));
  }
  // Both comparisons above are false for NaN, so it is carried into scaledViol by hand for the
  // negated test below to catch. std::max keeps its first argument here, so rep->primal does not
  // become NaN.
  if (std::isnan(it.v)) scaledViol = it.v;
  rep->primal = std::max(rep->primal, scaledViol);
  if (!(scaledViol <= tol.feas))  // also catches NaN
    rep->faults.push_back(fmt("%s %d: value %.17g violates [%.17g, %.17g] by %.3g", it.kind, it.index, it.v, it.lo,
                              it.up, viol));
  if (!withDual) return;
  const double g = it.g;
  if (!std::isfinite(g)) {
    rep->faults.push_back(fmt("%s %d: multiplier %g", it.kind, it.index, g));
    return;
  }
  if (hasLo && hasUp && it.lo == it.up) return;  // an equality takes either sign
  const double signTol = tol.dual * dualScale;
  // The bound a multiplier of this sign belongs to, and whether it exists.
  const bool lowerSide = g < 0.0;
  const bool sideExists = lowerSide ? hasLo : hasUp;
  if (!sideExists) {
    const double wrong = std::fabs(g) / dualScale;
    rep->sign = std::max(rep->sign, wrong);
    if (std::fabs(g) > signTol)
      rep->faults.push_back(fmt("%s %d: multiplier %.6g has the sign of a missing %s bound", it.kind, it.index, g,
                                lowerSide ? "lower" : "upper"));
    return;
  }
  const double bound = lowerSide ? it.lo : it.up;
  const double dist = std::fabs(it.v - bound);
  // Complementarity fails only where neither side can give way: a multiplier
  // below the dual tolerance may be taken as zero, and an item within the
  // feasibility tolerance of its bound as active.
  if (std::fabs(g) <= signTol || dist <= tol.feas * std::max(it.feasScale, std::fabs(bound))) return;
  // With g = -0.01, lo = 2, v = 2.5 and dualScale = 1 the product is 0.01 * 0.5 / 2 = 0.0025, or
  // 0.005 when the distance is taken as absolute.
  const double prod =
      std::fabs(g) * dist / (dualScale * (tol.compAbsoluteDistance ? 1.0 : std::max(1.0, std::fabs(bound))));
  rep->comp = std::max(rep->comp, prod);
  if (prod > tol.comp)
    rep->faults.push_back(fmt("%s %d: multiplier %.6g of its %s bound %.17g, but the value %.17g is %.3g from it",
                              it.kind, it.index, g, lowerSide ? "lower" : "upper", bound, it.v, dist));
}

}  // namespace

std::string Report::summary() const {
  std::ostringstream os;
  for (const std::string& fault : faults) os << fault << "\n";
  return os.str();
}

// The size and finiteness tests return at once because the code after them indexes by n and m and
// evaluates the model at x. Later faults are collected, so one report can name several.
Report checkAnswer(const Problem& pb, const Answer& ans, const Tolerances& tol) {
  Report rep;
  const int n = pb.n, m = pb.m;
  if (static_cast<int>(ans.x.size()) != n) {
    rep.faults.push_back(fmt("the answer has %zu values for %d variables", ans.x.size(), n));
    return rep;
  }
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(ans.x[j])) {
      rep.faults.push_back(fmt("variable %d: value %g", j, ans.x[j]));
      return rep;
    }
  if (!ans.c.empty() && static_cast<int>(ans.c.size()) != m) {
    rep.faults.push_back(fmt("the answer has %zu row values for %d rows", ans.c.size(), m));
    return rep;
  }
  const bool withDual = !ans.lambda.empty();
  if (withDual && static_cast<int>(ans.lambda.size()) != m + n) {
    rep.faults.push_back(fmt("the answer has %zu multipliers for %d rows and %d variables", ans.lambda.size(), m, n));
    return rep;
  }
  const auto lo = [](const std::vector<double>& v, int i) { return v.empty() ? -kInf : v[i]; };
  const auto up = [](const std::vector<double>& v, int i) { return v.empty() ? kInf : v[i]; };

  // These are the model's own row values; feasibility is judged on them and not on ans.c, so a
  // wrong reported value cannot hide a violated row.
  std::vector<double> c(m, 0.0);
  double f = 0.0;
  pb.values(ans.x.data(), &f, c.data());
  rep.f = f;
  if (!std::isfinite(f)) rep.faults.push_back(fmt("the objective at x is %g", f));

  // Derivatives give the rows' activity sums (the scale of their rounding)
  // and the Lagrangian gradient.
  std::vector<double> g(n, 0.0);
  std::vector<Entry> jac;
  const bool haveDerivs = static_cast<bool>(pb.derivatives);
  if (haveDerivs) pb.derivatives(ans.x.data(), g.data(), &jac);
  // For 1e6 x0 - 1e6 x1 at (1, 1) the row value is 0 but the activity 2e6, the size against which
  // rounding has to be measured. A product of two variables counts twice, through its derivative
  // in each factor. Without derivatives the activities stay 0.
  std::vector<double> activity(m, 0.0);
  for (const Entry& e : jac) activity[e.row] += std::fabs(e.val * ans.x[e.var]);

  // Reported values against the model's.
  const double objGap = std::fabs(ans.obj - f) / std::max(1.0, std::fabs(f));
  rep.valueGap = objGap;
  if (!(objGap <= tol.values))
    rep.faults.push_back(fmt("reported objective %.17g is not f(x) = %.17g", ans.obj, f));
  if (!ans.c.empty()) {
    for (int i = 0; i < m; ++i) {
      const double gap = std::fabs(ans.c[i] - c[i]) / std::max({1.0, std::fabs(c[i]), activity[i]});
      rep.valueGap = std::max(rep.valueGap, gap);
      if (!(gap <= tol.values))
        rep.faults.push_back(fmt("row %d: reported value %.17g is not c(x) = %.17g", i, ans.c[i], c[i]));
    }
  }

  // Integrality.
  for (int j = 0; j < n && !pb.types.empty(); ++j) {
    if (pb.types[j] == 0) continue;
    const double d = std::fabs(ans.x[j] - std::round(ans.x[j]));
    rep.integrality = std::max(rep.integrality, d);
    if (d > tol.integer) rep.faults.push_back(fmt("variable %d: %.17g is not integral", j, ans.x[j]));
    // A binary at 2 is integral and passes the test above, so its range is tested as well.
    if (pb.types[j] == 2 && (ans.x[j] < -tol.integer || ans.x[j] > 1.0 + tol.integer))
      rep.faults.push_back(fmt("variable %d: binary at %.17g", j, ans.x[j]));
  }

  // Stationarity: grad f + J^T lambda_c + lambda_x = 0.
  double gradNorm = 0.0;
  for (double v : g) gradNorm = std::max(gradNorm, std::fabs(v));
  // Dual errors are measured against the largest gradient entry, at least 1: with an entry of 50
  // and tol.dual = 1e-6, a residual of 5e-5 still passes.
  const double dualScale = std::max({1.0, gradNorm, tol.dualScaleWithObjective ? std::fabs(f) : 0.0});
  const bool checkDual = withDual && haveDerivs;
  if (checkDual) {
    std::vector<double> r(g), terms(n, 0.0);
    for (int j = 0; j < n; ++j) {
      r[j] += ans.lambda[m + j];
      terms[j] = std::fabs(g[j]) + std::fabs(ans.lambda[m + j]);
    }
    for (const Entry& e : jac) {
      r[e.var] += e.val * ans.lambda[e.row];
      terms[e.var] += std::fabs(e.val * ans.lambda[e.row]);
    }
    for (int j = 0; j < n; ++j) {
      const double extra = tol.dualExtra.empty() ? 0.0 : tol.dualExtra[j];
      // Large terms that cancel leave rounding behind: terms of 1e12 add about 0.014 to the
      // allowance through the 64 epsilons.
      const double allowed = tol.dual * dualScale + 64.0 * kEps * terms[j] + extra;
      rep.dual = std::max(rep.dual, std::fabs(r[j]) / dualScale);
      if (!(std::fabs(r[j]) <= allowed))
        rep.faults.push_back(fmt("variable %d: Lagrangian gradient %.6g (allowed %.3g)", j, r[j], allowed));
    }
  }

  // Rows and bounds: feasibility, multiplier signs, complementarity.
  const double s = pb.maximise ? -1.0 : 1.0;
  for (int i = 0; i < m; ++i) {
    const double l = lo(pb.clo, i), u = up(pb.cup, i);
    const Item it{"row", i, c[i], l, u, checkDual ? s * ans.lambda[i] : 0.0, std::max(1.0, activity[i])};
    checkItem(it, checkDual, dualScale, tol, &rep);
  }
  for (int j = 0; j < n; ++j) {
    double l = lo(pb.xlo, j), u = up(pb.xup, j);
    if (!pb.types.empty() && pb.types[j] == 2) {
      // A binary is held to [0, 1] even when the model gives wider bounds or none, and a
      // multiplier at 0 or 1 then has a bound to belong to.
      l = std::max(l, 0.0);
      u = std::min(u, 1.0);
    }
    const Item it{"variable", j, ans.x[j], l, u, checkDual ? s * ans.lambda[m + j] : 0.0, 1.0};
    checkItem(it, checkDual, dualScale, tol, &rep);
  }
  return rep;
}

::testing::AssertionResult answerIsRight(const Problem& pb, const Answer& ans, const Tolerances& tol) {
  const Report rep = checkAnswer(pb, ans, tol);
  if (rep.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the answer fails the independent check:\n" << rep.summary();
}

::testing::AssertionResult answerIsOptimal(const Problem& pb, const Answer& ans, double fstar, double rtol,
                                           const Tolerances& tol) {
  Report rep = checkAnswer(pb, ans, tol);
  // Judged on the f evaluated at x, not on ans.obj. A value better than fstar fails as well; with
  // fstar = -7.75 and rtol = 1e-6 the gap may be 7.75e-6.
  if (!(std::fabs(rep.f - fstar) <= rtol * std::max(1.0, std::fabs(fstar))))
    rep.faults.push_back(fmt("objective at x %.17g, optimum %.17g", rep.f, fstar));
  if (rep.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the answer fails the independent check:\n" << rep.summary();
}

namespace {

// The context's own row count: the getters write that many values.
int contextRows(UM_context* ctx) {
  int rows = 0;
  if (UM_get_number_cons(ctx, &rows) != 0) rows = 0;
  return rows;
}

// The row values when the context has the m rows asked for; else none.
std::vector<double> rowValues(UM_context* ctx, int m, int rows) {
  std::vector<double> c;
  if (m > 0 && m == rows) {
    c.assign(m, 0.0);
    if (UM_get_con_values_all(ctx, c.data()) != 0) c.clear();
  }
  return c;
}

}  // namespace

::testing::AssertionResult multipliersKnownWrong(const Problem& pb, const Answer& ans, double fstar, double rtol,
                                                 const Tolerances& tol) {
  // The point must first pass without its multipliers, so this expectation cannot cover up a wrong
  // x or objective. It then holds only as long as the full check fails.
  Answer primal = ans;
  primal.lambda.clear();
  const ::testing::AssertionResult withoutDuals = answerIsOptimal(pb, primal, fstar, rtol, tol);
  if (!withoutDuals) return withoutDuals;
  if (ans.lambda.empty()) return ::testing::AssertionFailure() << "the answer has no multipliers to be wrong";
  const Report rep = checkAnswer(pb, ans, tol);
  if (rep.ok())
    return ::testing::AssertionFailure() << "the known fault of the multipliers is mended: expect the check to pass";
  return ::testing::AssertionSuccess() << rep.summary();
}

Answer readAnswer(UM_context* ctx, int n, int m, bool withDuals) {
  Answer a;
  a.x.assign(n, 0.0);
  const int rows = contextRows(ctx);
  // Sized by the context's rows, not by m, since the getter fills rows + n values. If the two
  // differ, checkAnswer reports the multiplier count.
  std::vector<double> lambda(static_cast<size_t>(rows) + n, 0.0);
  int status = 0;
  UM_get_solution(ctx, &status, &a.obj, a.x.data(), lambda.data());
  if (withDuals) a.lambda = std::move(lambda);
  a.c = rowValues(ctx, m, rows);
  return a;
}

Answer readIncumbent(UM_context* ctx, int n, int m) {
  Answer a;
  // NaN instead of 0 makes a failed read show up as a fault, where zeros could pass as a feasible
  // point.
  a.x.assign(n, std::nan(""));
  if (UM_get_mip_incumbent_obj(ctx, &a.obj) != 0) a.obj = std::nan("");
  if (UM_get_mip_incumbent_x(ctx, a.x.data()) != 0) a.x.assign(n, std::nan(""));
  a.c = rowValues(ctx, m, contextRows(ctx));
  return a;
}

Problem fromTerms(int n, std::vector<double> xlo, std::vector<double> xup, std::vector<double> clo,
                  std::vector<double> cup, double objConst, std::vector<double> objLin,
                  std::vector<QuadTerm> objQuad, std::vector<Entry> rowLin, std::vector<QuadTerm> rowQuad,
                  bool maximise) {
  Problem pb;
  pb.n = n;
  pb.m = static_cast<int>(clo.size());
  pb.xlo = std::move(xlo);
  pb.xup = std::move(xup);
  pb.clo = std::move(clo);
  pb.cup = std::move(cup);
  // The flag turns the multiplier signs in checkAnswer but leaves the objective terms as given,
  // whereas fromModel negates its objective.
  pb.maximise = maximise;
  struct Data {
    int n, m;
    double objConst;
    std::vector<double> objLin;
    std::vector<QuadTerm> objQuad;
    std::vector<Entry> rowLin;
    std::vector<QuadTerm> rowQuad;
  };
  // Both functions share one Data, so the terms are stored once and live as long as any copy of
  // the Problem holds them.
  auto d = std::make_shared<Data>(
      Data{n, pb.m, objConst, std::move(objLin), std::move(objQuad), std::move(rowLin), std::move(rowQuad)});
  d->objLin.resize(n, 0.0);
  pb.values = [d](const double* x, double* f, double* c) {
    double obj = d->objConst;
    for (int j = 0; j < d->n; ++j) obj += d->objLin[j] * x[j];
    for (const QuadTerm& t : d->objQuad) obj += t.coef * x[t.var1] * x[t.var2];
    *f = obj;
    std::fill(c, c + d->m, 0.0);
    for (const Entry& e : d->rowLin) c[e.row] += e.val * x[e.var];
    for (const QuadTerm& t : d->rowQuad) c[t.row] += t.coef * x[t.var1] * x[t.var2];
  };
  pb.derivatives = [d](const double* x, double* g, std::vector<Entry>* jac) {
    for (int j = 0; j < d->n; ++j) g[j] = d->objLin[j];
    // For a square var1 equals var2 and the two lines together give the factor 2: coef 3 at x = 2
    // adds 6 + 6 = 12.
    for (const QuadTerm& t : d->objQuad) {
      g[t.var1] += t.coef * x[t.var2];
      g[t.var2] += t.coef * x[t.var1];
    }
    *jac = d->rowLin;
    for (const QuadTerm& t : d->rowQuad) {
      jac->push_back({t.row, t.var1, t.coef * x[t.var2]});
      jac->push_back({t.row, t.var2, t.coef * x[t.var1]});
    }
  };
  return pb;
}

// Derivatives stay as they are because a constant does not change them. Resizing fills up missing
// constants with 0 and drops surplus ones.
Problem withRowConstants(Problem pb, std::vector<double> constants) {
  constants.resize(pb.m, 0.0);
  const auto values = std::move(pb.values);
  pb.values = [values, constants](const double* x, double* f, double* c) {
    values(x, f, c);
    for (size_t i = 0; i < constants.size(); ++i) c[i] += constants[i];
  };
  return pb;
}

Problem fromModel(const models::Model& md, bool maximise) {
  Problem pb;
  pb.n = md.n;
  pb.m = md.m();
  pb.xlo = md.xlo;
  pb.xup = md.xup;
  pb.clo = md.clo;
  pb.cup = md.cup;
  pb.types = md.types;
  pb.maximise = maximise;
  const double s = maximise ? -1.0 : 1.0;
  // Only the pointer is kept, so md must outlive the Problem and each copy of it.
  const models::Model* mp = &md;
  pb.values = [mp, s](const double* x, double* f, double* c) {
    std::vector<double> cv;
    models::evalModel(*mp, x, f, cv);
    *f *= s;
    std::copy(cv.begin(), cv.end(), c);
  };
  pb.derivatives = [mp, s](const double* x, double* g, std::vector<Entry>* jac) {
    std::vector<double> gv, J;
    models::evalModelGradient(*mp, x, gv, J);
    const int n = mp->n;
    for (int j = 0; j < n; ++j) g[j] = s * gv[j];
    jac->clear();
    for (int i = 0; i < mp->m(); ++i)
      for (int j = 0; j < n; ++j) {
        // J is dense and stored by rows: with n = 3, row 1 and variable 2 sit at 1 * 3 + 2 = 5.
        // Zeros are dropped.
        const double v = J[static_cast<size_t>(i) * n + j];
        if (v != 0.0) jac->push_back({i, j, v});
      }
  };
  return pb;
}

}  // namespace check
